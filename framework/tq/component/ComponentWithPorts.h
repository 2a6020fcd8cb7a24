// Concrete component base with published ports, properties, owned children and debug targets:
// the base of the engine, the exported subsystem and every generated component.
#pragma once

#include <string>
#include <vector>

#include "framework/tq/component/ComponentBase.h"
#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/port/PortTable.h"

namespace tq {

class ComponentWithPorts : public NodeImplWithBase<ComponentBase> {
  public:
    explicit ComponentWithPorts(const std::string& name);
    // Deletes the children, first added first.
    ~ComponentWithPorts() override;

    std::string getTypeName() const override { return typeNameOf(typeid(*this)); }
    Port* findPort(const std::string& name, uint32_t index) override;
    Port* findPort(const std::string& name) override;

    virtual bool childAdded(ComponentBase* child);
    virtual void childRemoved(ComponentBase* child);
    virtual void populateChildSKIVMaps(SKIVMap& map, const std::string& prefix);
    virtual void populateSKIVMap(SKIVMap& map, const std::string& prefix);

    // The kind of port makes no difference; each always returns true.
    bool publishPeerPort(const std::string& name, Port* port);
    bool publishPeerPort(const std::string& name, Port* port, uint32_t index);
    bool publishMasterPort(const std::string& name, Port* port) {
        return publishPeerPort(name, port);
    }
    bool publishMasterPort(const std::string& name, Port* port, uint32_t index) {
        return publishPeerPort(name, port, index);
    }
    bool publishSlavePort(const std::string& name, Port* port) {
        return publishPeerPort(name, port);
    }
    bool publishSlavePort(const std::string& name, Port* port, uint32_t index) {
        return publishPeerPort(name, port, index);
    }
    bool publishPort(const std::string& name, Port* port) { return publishPeerPort(name, port); }
    bool publishPort(const std::string& name, Port* port, uint32_t index) {
        return publishPeerPort(name, port, index);
    }
    Port* unpublishPort(const std::string& name) { return ports_.unpublish(name); }
    bool unpublishPort(Port* port) { return ports_.unpublish(port); }
    void unpublishPorts(const std::string& name, uint32_t count);

    // Takes ownership; a child must be added once only.
    bool addChild(ComponentBase* child);
    // Forgets every occurrence; the child is neither deleted nor re-parented.
    void removeChild(ComponentBase* child);
    const std::vector<ComponentBase*>& getChildren() const { return children_; }

    void registerSKIVTarget(const std::string& sub, ksnapi::CAInterface* target);
    ksnapi::CAInterface* unregisterSKIVTarget(const std::string& sub);

    Params& properties() { return properties_; }
    const Params& properties() const { return properties_; }
    const PortTable& publishedPorts() const { return ports_; }

  private:
    Params properties_;
    PortTable ports_;
    SKIVTargetTable targets_;
    std::vector<ComponentBase*> children_;
};

}  // namespace tq
