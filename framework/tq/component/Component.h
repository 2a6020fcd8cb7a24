// Base of the components written by hand: name and stored path, message streams and levels,
// the "$control" port and the internal control port its children connect to, owned children,
// published ports and debug targets.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/tq/component/ComponentBase.h"
#include "framework/tq/component/MessageStreams.h"
#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "framework/tq/port/PortTable.h"

namespace tq {

class SimulationContext;

class Component : public NodeImplWithBase<ComponentBase> {
  public:
    // Message levels.
    enum Level : int { Fatal = -2, Error = -1, Warning = 0, Info = 1, Debug = 2 };
    // Prefix printed for a level when nothing is bound to the "message" behaviour.
    static const char* levelPrefix(int level);

    struct stream_t : ComponentMessageStream<Component> {
        using ComponentMessageStream<Component>::ComponentMessageStream;
    };

    // "parent.path:name" gives the node name "name" and the path "parent.path.name".
    Component(const std::string& name, SimulationContext* context);
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    std::string getTypeName() const override { return typeNameOf(typeid(*this)); }
    std::string getHierarchicalName() const override { return hierarchicalName; }
    Port* findPort(const std::string& name, uint32_t index) override;
    Port* findPort(const std::string& name) override;
    // Enters the registered targets, then asks the children through the internal port.
    virtual void populateSKIVMap(SKIVMap& map, const std::string& prefix);

    // Takes ownership and connects the internal control port to the child's "$control".
    void addChild(ComponentBase* child);
    const std::vector<ComponentBase*>& getChildren() const { return children; }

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

    void registerSKIVTarget(const std::string& sub, ksnapi::CAInterface* target);
    ksnapi::CAInterface* unregisterSKIVTarget(const std::string& sub);

    // Through the bound "message" behaviour, or printed with the level's prefix; a fatal
    // message without a binding aborts the process.
    void message(const std::string& text, int level);
    void messagef(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The stream of a level (-2 .. 2); each flushed piece becomes one message.
    std::ostream& messageStream(int level) { return *messageStreams[level + 2]; }

    // The instance name for a child this component creates for itself.
    std::string subcomponentName(const std::string& child) const {
        return hierarchicalName + ":" + child;
    }
    SimulationContext* getSimulationContext() const { return simulationContext; }
    TQControlProtocol& getControlPort() { return controlPort; }
    TQControlProtocol& getInternalControlPort() { return internalControlPort; }

  protected:
    // Binds "$control".populateSKIVMap to the virtual populateSKIVMap.
    void bindPopulateSKIVMap();

  private:
    static void populateSKIVMapThunk(void* self, SKIVMap& map, const std::string& prefix);

    std::unique_ptr<stream_t> streams[5];
    std::string hierarchicalName;
    SimulationContext* simulationContext;
    std::vector<ComponentBase*> children;
    TQControlProtocol controlPort;
    TQControlProtocol internalControlPort;
    std::ostream* messageStreams[5];
    PortTable ports;
    SKIVTargetTable skivTargets;
};

// A component that only groups its children.
class GroupComponent : public Component {
  public:
    explicit GroupComponent(const std::string& name) : Component(name, nullptr) {}
};

}  // namespace tq
