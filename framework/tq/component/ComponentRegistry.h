// The simulation's table of named simulation-wide components ("scheduler", "skivSimulation",
// "pxtRegistry", "SingletonRegistry", ...), reached as "tq.ComponentRegistry" revision 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/InterfaceRegistry.h"

namespace tq {

class ComponentRegistry : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "tq.ComponentRegistry"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    class Visitor {
      public:
        virtual ~Visitor() = default;
        virtual void visit(const char* name, ksnapi::CAInterface* component) = 0;
    };

    // A null name makes every operation do nothing or answer null / 0.
    virtual ksnapi::CAInterface* findComponent(const char* name) = 0;
    virtual void registerComponent(const char* name, ksnapi::CAInterface* component) = 0;
    virtual void unregisterComponent(const char* name) = 0;
    virtual void enumerateComponents(Visitor* visitor) = 0;
    virtual void unlistComponent(const char* name) = 0;
    virtual int32_t adjustComponentCount(const char* name, int32_t delta);
};

class SimpleComponentRegistry : public ComponentRegistry {
  public:
    // The delegate (may be null) answers ObtainInterface for the registry.
    explicit SimpleComponentRegistry(ksnapi::CAInterface* delegate);
    // The registered interfaces are not released.
    ~SimpleComponentRegistry() override = default;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    ksnapi::CAInterface* findComponent(const char* name) override;
    void registerComponent(const char* name, ksnapi::CAInterface* component) override;
    void unregisterComponent(const char* name) override;
    // Listed entries only, in name order; the visitor must not change the registry.
    void enumerateComponents(Visitor* visitor) override;
    void unlistComponent(const char* name) override;
    int32_t adjustComponentCount(const char* name, int32_t delta) override;

  private:
    struct Entry {
        bool listed;
        int32_t count;
        ksnapi::CAInterface* component;
    };
    ksnapi::CAInterface* delegate_;
    std::map<std::string, Entry> table_;
};

// "tq.ComponentRegistry" revision 0 of an interface registry, or null.
ComponentRegistry* obtainComponentRegistry(ksnapi::CAInterface* registry);

}  // namespace tq
