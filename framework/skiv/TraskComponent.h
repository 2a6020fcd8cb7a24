// The base of every generated component: names and stored path, construction parameters and
// static properties, the "$control" port with the internal control port its children hang on,
// the message channel with its queue, the debug hook-up (debug interface tables, the Orvi
// instance "component.<path>" and its adapter) and the multi-threading-domain check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/checkpoint/SerializationInterface.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/skiv/SKIVProtocols.h"
#include "framework/tq/component/ComponentWithPorts.h"
#include "framework/tq/component/MTDomainsSpec.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "framework/tq/param/Params.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace orvi {
namespace r0master {
class OrviInstance;
class OrviConnectionInterface;
}  // namespace r0master
}  // namespace orvi

namespace tq {

class EventSourceBase;
class SimulationContext;

// The adapter that serves a component's Orvi instance from its debug interface. The Orvi
// transport layer supplies it; until one is installed, components get no adapter.
class ComponentOrviAdapter {
  public:
    virtual ~ComponentOrviAdapter() = default;
    // Adds event sources for the event classes of a component trace.
    virtual void addEventSourcesFromTrace(ksnapi::CAInterface* trace) = 0;
};
class ComponentOrviAdapterFactory {
  public:
    virtual ~ComponentOrviAdapterFactory() = default;
    virtual std::unique_ptr<ComponentOrviAdapter> createAdapter(
        orvi::r0master::OrviInstance* instance, ksnapi::SKIV* skiv,
        v1_scheduler::SchedulerInterfaceForComponents* scheduler) = 0;
};
// Process-wide; null removes it. Set at start-up, before components are configured.
void setComponentOrviAdapterFactory(ComponentOrviAdapterFactory* factory);
ComponentOrviAdapterFactory* getComponentOrviAdapterFactory();

class TraskComponent : public ComponentWithPorts, public cp::Serializable {
  public:
    // One entry of a generated property table; a null key ends the table. Length 0: the value
    // is a zero-terminated text; otherwise exactly that many characters (zero bytes included).
    struct PropertyEntry {
        const char* key;
        const char* value;
        size_t length;
    };
    struct QueuedMessage {
        std::string text;
        int32_t level;
    };
    enum Level : int32_t { Fatal = -2, Error = -1, Warning = 0, Info = 1, Debug = 2 };

    static constexpr const char* kPriorErrorsShutdown = "Shutting down due to prior errors.";
    static constexpr const char* kFatalPrefix = "FATAL ERROR: ";
    static constexpr const char* kNoSerialization =
        "%s : component needs serialization, but it hasn't been implemented yet!\n";
    static constexpr const char* kOrviNamePrefix = "component.";
    // The printed prefix of a level ("" for levels without one; FATAL is printed by message).
    static const char* levelPrefix(int32_t level);

    using PropertyMap = std::map<std::string, std::string>;
    // The properties of a table (null: none), for a caller that hands one map to many
    // components.
    static PropertyMap propertyMapOf(const PropertyEntry* table);

    // "parent.path:name" gives the node name "name" and the path "parent.path.name". The
    // component keeps a map of its own made from the table.
    TraskComponent(const char* instanceName, SimulationContext* context, const Params& params,
                   const PropertyEntry* properties);
    // The same with the caller's map, which outlives the component and does not change.
    TraskComponent(const char* instanceName, SimulationContext* context, const Params& params,
                   const PropertyMap& sharedProperties);
    ~TraskComponent() override;

    std::string getHierarchicalName() const override { return instancePath; }
    // The path below the top component (the whole path when it has no dot).
    std::string getInstanceName() const;
    // The instance name for a child made through a factory: the path, ":" and the child name.
    std::string childInstanceName(const std::string& child) const {
        return instancePath + ":" + child;
    }

    // The internal control port follows every child's "$control".
    bool childAdded(ComponentBase* child) override;
    void childRemoved(ComponentBase* child) override;
    // Asks the children (through the internal control port) to enter their debug targets, under
    // the node name and "." (the given prefix when the node name is empty).
    void populateChildSKIVMaps(SKIVMap& map, const std::string& prefix) override;
    void collectChildren(SKIVMap& map, const std::string& prefix) {
        populateChildSKIVMaps(map, prefix);
    }

    // Sends the message through "$control".message, or queues it until the platform is
    // initialised; a fatal message nobody can receive prints the queue and aborts.
    void message(const std::string& text, int32_t level);
    void messagef(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void forwardQueuedMessages();
    void flushQueuedMessages(bool print);
    void markPriorErrors() { priorErrors = true; }
    bool hasPriorErrors() const { return priorErrors; }
    bool isQueueingMessages() const { return queueMessages; }
    const std::list<QueuedMessage>& queuedMessages() const { return messageQueue; }

    // Checks "mtdomains" and "mtdomains_tool_config"; problems become one ERROR message and
    // the prior-errors flag.
    void parseMTDomains(MTDomainsSpec& spec);

    // Hands the generated tables to the debug interface `skiv` (set before), creates the Orvi
    // instance "component.<path>" and its adapter, copies the component properties into it.
    // Throws std::invalid_argument / std::out_of_range for a bad "executes_software".
    void initDebugInterfaces(const SKIVBase::RegisterEntry* registers, uint32_t registerCount,
                             const SKIVBase::RegisterAccess* accessTable, uint32_t accessCount,
                             const SKIVBase::ParameterHandler* handlers, uint32_t handlerCount);
    void registerTraceSource(EventSourceBase* source);
    ksnapi::SKIV* getSSKIV();
    void ensureScheduler();
    void breakpointHit(uint32_t breakpoint);
    void simShutdown();
    void skivRefresh(uint32_t reason);

    // The default checkpoint hook: reports that nothing is saved.
    void serialize(const char* name, cp::SerializationInterface& visitor) override;

    TQControlProtocol& getControlPort() { return controlPort; }
    TQControlProtocol& getInternalControlPort() { return internalControlPort; }
    SKIVProtocol& getSKIVPort() { return skivPort; }
    SimulationContext* getSimulationContext() const { return simulationContext; }
    const PropertyMap& getProperties() const { return properties; }
    const Params& getParams() const { return params; }
    orvi::r0master::OrviInstance* getOrviInstance() const { return orviInstance.get(); }
    ComponentOrviAdapter* getOrviAdapter() const { return orviAdapter.get(); }
    v1_scheduler::SchedulerInterfaceForComponents* getScheduler() const { return scheduler; }

  protected:
    SimulationContext* simulationContext;
    SKIVBase* skiv = nullptr;  // not owned
    SKIVMap skivMap;
    Params params;

  private:
    PropertyMap ownProperties;  // empty when the properties are shared

  protected:
    const PropertyMap& properties;  // read-only after construction
    SKIVProtocol skivPort;
    std::map<std::string, std::string> behaviourProperties;
    std::map<std::string, std::string> applications;
    std::unique_ptr<orvi::r0master::OrviInstance> orviInstance;
    std::unique_ptr<ComponentOrviAdapter> orviAdapter;
    std::string namePrefix;
    std::string skivNamePrefix;
    std::string extendedTargetFeatures;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    std::vector<ksnapi::SKIVParameterInfo_t> parameterDescriptions;
    std::string instancePath;
    TQControlProtocol controlPort;
    TQControlProtocol internalControlPort;
    std::list<QueuedMessage> messageQueue;
    bool queueMessages = true;
    bool priorErrors = false;

  private:
    void hookUpControlPort();
    void forwardOne(const QueuedMessage& entry);
};

}  // namespace tq
