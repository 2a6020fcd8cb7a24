// A component shell that stands in for a target component it owns and forwards every component
// operation to it. Whether the shell creates the target itself is decided by the component's
// multi-threading domains.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/tq/component/ComponentBase.h"
#include "framework/tq/component/MTDomainsSpec.h"
#include "framework/tq/param/Params.h"

namespace tq {

class ComponentFactory;
class Port;
class SimulationContext;

class ComponentBaseForwarder : public ComponentBase {
  public:
    // What instantiateTarget made: all zero when nothing was created.
    struct InstantiationResult {
        uint8_t flag = 0;
        ComponentBase* component = nullptr;
        ComponentBase* target = nullptr;
    };
    // Kinds of connectPort: the target drives the shell's port, or the shell's port drives it.
    enum PortKind : int { TargetDrives = 0, DrivesTarget = 1, DrivesTargetToo = 2 };

    explicit ComponentBaseForwarder(ComponentBase* target = nullptr) : target(target) {}
    // Deletes the target.
    ~ComponentBaseForwarder() override;

    // Without a target (it could not be created) the shell answers for itself: an empty name,
    // its own type, the parent it was given, the null port.
    std::string getName() const override;
    std::string getTypeName() const override;
    Node* getParent() const override;
    void setParent(Node* parent) override;
    std::string getHierarchicalName() const override;
    Port* findPort(const std::string& name, uint32_t index) override;
    Port* findPort(const std::string& name) override;

    // Takes ownership; a previous target is not deleted.
    void setTarget(ComponentBase* newTarget) { target = newTarget; }
    ComponentBase* getTarget() const { return target; }

    // A spec with errors or an empty domain name: the component is created directly. Otherwise
    // the first "tool" domain decides: "no_wrap" creates it directly, anything else (no "tool"
    // domain included) creates nothing. A "tool" domain without members throws
    // std::out_of_range.
    static InstantiationResult instantiateTarget(ComponentFactory* factory,
                                                 const MTDomainsSpec& spec,
                                                 const std::string& domainName,
                                                 const std::string& instanceName,
                                                 SimulationContext* context, const Params& params);

    // Connects the given port with the target's port of that name; false when the target has no
    // such port (or there is no target).
    bool connectPort(int kind, const std::string& name, Port* port);
    bool connectPortArray(int kind, const std::string& name, Port** ports, uint32_t count);

  private:
    bool connectFound(int kind, Port* targetPort, Port* port);

    ComponentBase* target;
    Node* parent = nullptr;
};

}  // namespace tq
