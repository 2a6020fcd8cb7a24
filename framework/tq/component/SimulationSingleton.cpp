#include "framework/tq/component/SimulationSingleton.h"

#include <unordered_map>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/HostSync.h"
#include "host/InterfaceRegistry.h"

namespace tq {
namespace details {
namespace SimulationSingletonRegistry {

namespace {
constexpr const char* kComponentName = "SingletonRegistry";
constexpr const char* kInterfaceName = "tq.SingletonRegistry";
}  // namespace

class Registry : public ksnapi::CAInterface {
  public:
    explicit Registry(ComponentRegistry* components)
        : components_(components), interfaces_(kComponentName, true) {
        interfaces_.RegisterInterface(kInterfaceName, 0, this);
    }

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        return interfaces_.ObtainInterface(name, minRevision, revisionOut);
    }

    void* lookup(const std::string& name, bool addReference) {
        enter(1);
        void* result = nullptr;
        auto it = table_.find(name);
        if (it != table_.end()) {
            if (addReference && it->second.count++ == 0) ++references_;
            result = it->second.object;
        }
        leave();
        return result;
    }

    void add(const std::string& name, void* singleton, DestroySingletonCallback* callback) {
        enter(2);  // the operation's and the new entry's
        Entry& entry = table_[name];
        // A replaced callback would never run; its singleton belongs to whoever added it.
        delete entry.callback;
        entry.object = singleton;
        entry.count = 1;
        entry.callback = callback;
        leave();
    }

    void release(const std::string& name) {
        enter(1);
        auto it = table_.find(name);
        Entry* entry = it == table_.end() ? nullptr : &it->second;
        leave();
        if (!entry || entry->count <= 0) return;
        if (--entry->count == 0) drop();
    }

    // One reference less, without the lock; the last destroys the registry.
    void drop() {
        if (--references_ == 0) delete this;
    }

  private:
    struct Entry {
        void* object = nullptr;
        int32_t count = 0;
        DestroySingletonCallback* callback = nullptr;
    };

    ~Registry() override {
        mutex_.lock();
        for (auto& [name, entry] : table_) {
            if (entry.count == 0 && entry.callback) {
                entry.callback->run();
                entry.object = nullptr;
                delete entry.callback;
                entry.callback = nullptr;
            }
        }
        table_.clear();
        components_->unregisterComponent(kComponentName);
        mutex_.unlock();
    }

    void enter(int32_t references) {
        mutex_.lock();
        references_ += references;
    }
    void leave() {
        if (references_ > 1) {
            --references_;
            mutex_.unlock();
        } else {
            mutex_.unlock();
            drop();
        }
    }

    ComponentRegistry* components_;
    ksnapi::CAInterfaceRegistry interfaces_;
    std::unordered_map<std::string, Entry> table_;
    HostMutex mutex_;
    int32_t references_ = 1;
};

Registry* getRegistry(SimulationContext* context) {
    if (!context) return nullptr;
    ComponentRegistry* components = obtainComponentRegistry(context->getGlobalInterface());
    if (!components) return nullptr;
    if (ksnapi::CAInterface* found = components->findComponent(kComponentName))
        return static_cast<Registry*>(found->ObtainInterface(kInterfaceName, 0, nullptr));
    auto* registry = new Registry(components);
    components->registerComponent(kComponentName, registry);
    return registry;
}

void* lookup(const SimulationSingletonBase& holder, const std::string& name, bool addReference) {
    Registry* registry = getRegistry(holder.getContext());
    return registry ? registry->lookup(name, addReference) : nullptr;
}

bool add(const SimulationSingletonBase& holder, const std::string& name, void* singleton,
         DestroySingletonCallback* callback) {
    Registry* registry = getRegistry(holder.getContext());
    if (!registry) {
        delete callback;
        return false;
    }
    registry->add(name, singleton, callback);
    return true;
}

void release(const SimulationSingletonBase& holder, const std::string& name) {
    if (Registry* registry = getRegistry(holder.getContext())) registry->release(name);
}

void dropRegistry(SimulationContext* context) {
    if (Registry* registry = getRegistry(context)) registry->drop();
}

}  // namespace SimulationSingletonRegistry
}  // namespace details
}  // namespace tq
