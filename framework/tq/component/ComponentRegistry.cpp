#include "framework/tq/component/ComponentRegistry.h"

#include <cstring>

namespace tq {

int32_t ComponentRegistry::adjustComponentCount(const char*, int32_t) { return 0; }

SimpleComponentRegistry::SimpleComponentRegistry(ksnapi::CAInterface* delegate)
    : delegate_(delegate) {}

ksnapi::CAInterface* SimpleComponentRegistry::ObtainInterface(ksnapi::if_name_t name,
                                                              ksnapi::if_rev_t minRevision,
                                                              ksnapi::if_rev_t* revisionOut) {
    if (delegate_) return delegate_->ObtainInterface(name, minRevision, revisionOut);
    if (!name || minRevision != 0) return nullptr;
    if (std::strcmp(name, "ksnapi.CAInterface") != 0 && std::strcmp(name, IFNAME()) != 0)
        return nullptr;
    if (revisionOut) *revisionOut = 0;
    return this;
}

ksnapi::CAInterface* SimpleComponentRegistry::findComponent(const char* name) {
    if (!name) return nullptr;
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : it->second.component;
}

void SimpleComponentRegistry::registerComponent(const char* name, ksnapi::CAInterface* component) {
    if (!name || !component) return;
    table_[name] = Entry{true, 0, component};
}

void SimpleComponentRegistry::unregisterComponent(const char* name) {
    if (name) table_.erase(name);
}

void SimpleComponentRegistry::enumerateComponents(Visitor* visitor) {
    if (!visitor) return;
    for (const auto& [name, entry] : table_)
        if (entry.listed) visitor->visit(name.c_str(), entry.component);
}

void SimpleComponentRegistry::unlistComponent(const char* name) {
    if (!name) return;
    auto it = table_.find(name);
    if (it != table_.end()) it->second.listed = false;
}

int32_t SimpleComponentRegistry::adjustComponentCount(const char* name, int32_t delta) {
    if (!name) return 0;
    auto it = table_.find(name);
    if (it == table_.end()) return 0;
    it->second.count += delta;
    return it->second.count;
}

ComponentRegistry* obtainComponentRegistry(ksnapi::CAInterface* registry) {
    if (!registry) return nullptr;
    return static_cast<ComponentRegistry*>(registry->ObtainInterface(
        ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION(), nullptr));
}

}  // namespace tq
