// The control-port and debug-protocol behaviours every generated component shares: the
// bindings made at construction, the forwarding of each life-cycle behaviour to the children in
// child order, configure with the children's parameter shares and the debug interface, the
// debug map with its parameter proxies, and the simulation-control members.
//
// Everything here runs on the simulation thread. Forwarding nests: a parent's behaviour runs its
// children's to completion inside its own, so a tree is walked depth first.
#include <memory>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/skiv/DebugProxies.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/component/SimulationContext.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {

constexpr const char* kControlPortName = "$control";
constexpr const char* kSKIV2 = "ksnapi.SKIV2";
constexpr const char* kInitLabel = "behavior init";

// Calls behaviour `B` of a per-child control port unless it is unbound; a missing port (a
// child entry whose port could not be made) counts as unbound.
template <auto B, class... A>
void forwardTo(Builtin__ControlProtocol_EA* port, A&&... args) {
    if (!port) return;
    auto& connector = port->*B;
    if (connector.isUnbound()) return;
    connector(std::forward<A>(args)...);
}

}  // namespace

// ---- Construction ----

void GeneratedComponent::bindControlPort() {
    tq::TQControlProtocol& c = controlPort;
    using G = GeneratedComponent;
    c.configure.bindMember<&G::configure>(this);
    c.init.bindMember<&G::init>(this);
    c.interconnect.bindMember<&G::interconnect>(this);
    c.reset.bindMember<&G::reset>(this);
    c.loadApplicationFile.bindMember<&G::loadApplicationFile>(this);
    c.serializeState.bindMember<&G::serializeState>(this);
    c.disconnect.bindMember<&G::disconnect>(this);
    c.terminate.bindMember<&G::terminate>(this);
    c.populateSKIVMap.bindMember<static_cast<void (G::*)(tq::SKIVMap&, const std::string&)>(
        &G::populateSKIVMap)>(this);
    c.step.bindMember<&G::step>(this);
    c.getProperty.bindMember<&G::getProperty>(this);
    c.bypass.bindMember<&G::bypass>(this);
    c.run.bindMember<&G::run>(this);
    c.stop.bindMember<&G::stop>(this);
    c.idle.bindMember<&G::idle>(this);
    c.quit.bindMember<&G::quit>(this);
    c.setSimulationEngine.bindMember<&G::setSimulationEngine>(this);
    c.message.bindMember<&G::controlMessage>(this);
    c.callSimEngine.bindMember<&G::callSimEngine>(this);

    // A call from the parent stays on this component's own method.
    c.configure.setLocal(true);
    c.init.setLocal(true);
    c.interconnect.setLocal(true);
    c.reset.setLocal(true);
    c.loadApplicationFile.setLocal(true);
    c.serializeState.setLocal(true);
    c.disconnect.setLocal(true);
    c.terminate.setLocal(true);
    c.populateSKIVMap.setLocal(true);
    c.step.setLocal(true);
    c.getProperty.setLocal(true);

    skivPort.GetProperty.bindMember<&G::GetProperty>(this);
    skivPort.LoadApplicationFile.bindMember<&G::LoadApplicationFile>(this);
    skivPort.GetApplicationsAndCommandLineParams
        .bindMember<&G::GetApplicationsAndCommandLineParams>(this);

    connectControlPort();
}

void GeneratedComponent::connectControlPort() {
    const std::vector<tq::ComponentBase*>& children = getChildren();
    childControl_.clear();
    for (size_t i = 0; i < description_.childTable.size(); ++i) {
        childControl_.push_back(std::make_unique<Builtin__ControlProtocol_EA>());
        tq::ComponentBase* child = i < children.size() ? children[i] : nullptr;
        // A failed connection is reported by the port layer; the port then stays unbound.
        if (child) childControl_.back()->connectTo(child->findPort(kControlPortName));
    }
}

void GeneratedComponent::runActions(LifeCycleStep step, ActionPlace place, int level) {
    for (const LifeCycleAction& a : description_.actionTable)
        if (a.step == step && a.place == place) a.run(*this, level);
}

// ---- Behaviours travelling down the tree ----

void GeneratedComponent::configure(const tq::Params& parameters) {
    for (size_t i = 0; i < childControl_.size(); ++i) {
        Builtin__ControlProtocol_EA* port = childControl_[i].get();
        if (port->configure.isUnbound()) continue;
        const tq::Params share = parameters.getChildParams(description_.childTable.items[i].name);
        port->configure(share);
    }
    // Configured once: a second configure reaches the children but joins nothing twice.
    if (skiv) return;
    // The debug interface joins the engine's exec ports, found through the simulation context.
    tq::SimulationContext* context = getSimulationContext();
    tq::SKIVBase* object =  // also builds the register table
        createDebugInterface(context ? context->getEngineComponent() : nullptr);
    if (!object) return;
    object->getSKIVPort().connectBehaviours(&skivPort, tq::InterceptorHandle());
    tq::SKIVMap discarded;
    populateSKIVMap(discarded, "");
    // The merge shows each child's view (its own children included) under "<child>.".
    for (const ChildSpec& c : description_.childTable) {
        auto it = skivMap.find(skivNamePrefix + c.name);
        if (it == skivMap.end() || !it->second) continue;
        tq::SKIVMap one{{c.name, it->second}};
        object->addChildTarget(c.name, findChildSKIV(c.name, one));
    }
    object->requestChildMerge();
}

void GeneratedComponent::init() {
    forwardQueuedMessages();
    runActions(LifeCycleStep::Init, BeforeChildren, 0);
    for (auto& port : childControl_) forwardTo<&Builtin__ControlProtocol_EA::init>(port.get());
    runActions(LifeCycleStep::Init, AfterChildren, 0);
}

void GeneratedComponent::interconnect() {
    for (auto& port : childControl_)
        forwardTo<&Builtin__ControlProtocol_EA::interconnect>(port.get());
}

void GeneratedComponent::reset(int level) {
    flushQueuedMessages(false);
    if (priorErrors) message(kPriorErrorsShutdown, Fatal);
    resetRegisters();
    runActions(LifeCycleStep::Reset, BeforeChildren, level);
    resetChildren(level);
    runActions(LifeCycleStep::Reset, AfterChildren, level);
}

void GeneratedComponent::resetChildren(int level) {
    for (auto& port : childControl_)
        forwardTo<&Builtin__ControlProtocol_EA::reset>(port.get(), level);
}

void GeneratedComponent::loadApplicationFile(const std::string& file) {
    for (auto& port : childControl_)
        forwardTo<&Builtin__ControlProtocol_EA::loadApplicationFile>(port.get(), file);
}

void GeneratedComponent::serializeState(const char* name, cp::SerializationInterface* serializer) {
    if (serializer) {
        serialize(name, *serializer);
    } else {
        // Nothing to write into; the report is the same.
        messagef(Error, kNoSerialization, getName().c_str());
    }
}

void GeneratedComponent::disconnect() {
    runActions(LifeCycleStep::Disconnect, BeforeChildren, 0);
    for (auto& port : childControl_)
        forwardTo<&Builtin__ControlProtocol_EA::disconnect>(port.get());
    runActions(LifeCycleStep::Disconnect, AfterChildren, 0);
}

void GeneratedComponent::terminate() {
    runActions(LifeCycleStep::Terminate, BeforeChildren, 0);
    terminateChildren();
    runActions(LifeCycleStep::Terminate, AfterChildren, 0);
    // Proxies first, then the debug interface; the cached map would otherwise hand out the
    // released objects (and the children's, released by their terminate) to a later caller.
    releaseDebugInterface();
    skivMap.clear();
}

void GeneratedComponent::terminateChildren() {
    for (auto& port : childControl_) forwardTo<&Builtin__ControlProtocol_EA::terminate>(port.get());
}

void GeneratedComponent::step() {
    for (auto& port : childControl_) forwardTo<&Builtin__ControlProtocol_EA::step>(port.get());
}

std::string GeneratedComponent::getProperty(const std::string& name) {
    auto it = properties.find(name);
    return it == properties.end() ? std::string() : it->second;
}

std::string GeneratedComponent::bypass(const std::string&) { return std::string(); }

std::string GeneratedComponent::callSimEngine(const std::string&) { return std::string(); }

// ---- Debug map ----

void GeneratedComponent::populateSKIVMap(tq::SKIVMap& map, const std::string& prefix) {
    if (skivMap.empty()) {
        skivMap[getName()] = skiv;
        for (size_t i = 0; i < childControl_.size(); ++i) {
            tq::SKIVMap childMap;
            Builtin__ControlProtocol_EA* port = childControl_[i].get();
            if (!port->populateSKIVMap.isUnbound()) port->populateSKIVMap(childMap, "");
            mergeChildSKIVMap(skivNamePrefix, childMap);
            const ChildSpec& c = description_.childTable.items[i];
            if (!c.makeFilter) continue;
            if (ksnapi::SKIV* target = findChildSKIV(c.name, childMap))
                cleanup_.adoptProxy(new SKIVParameterProxy(target, filters_[i].get()));
        }
    }
    // An entry the caller already holds keeps its value.
    for (const auto& [key, target] : skivMap) map.emplace(prefix + key, target);
}

void GeneratedComponent::mergeChildSKIVMap(std::string prefix, const tq::SKIVMap& childMap) {
    for (const auto& [key, target] : childMap) skivMap[prefix + key] = target;
}

ksnapi::SKIV* GeneratedComponent::findChildSKIV(const std::string& name, tq::SKIVMap& map) {
    auto it = map.find(name);
    if (it == map.end() || !it->second) return nullptr;
    return static_cast<ksnapi::SKIV*>(it->second->ObtainInterface(kSKIV2, 0, nullptr));
}

// ---- Debug-protocol port ----

ksnapi::SKIVReturn_t GeneratedComponent::GetProperty(const std::string& name, std::string& value) {
    auto it = properties.find(name);
    if (it == properties.end()) {
        value.clear();
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    value = it->second;
    return ksnapi::SKIV_STATUS_OK;
}

void GeneratedComponent::LoadApplicationFile(const std::string& file) {
    loadApplicationFile(file);
    applications[file].clear();
}

void GeneratedComponent::GetApplicationsAndCommandLineParams(
    std::map<std::string, std::string>& out) {
    if (&out == &applications) return;
    out = applications;
}

// ---- Simulation control ----

ksnapi::SKIVReturn_t GeneratedComponent::stopSimulation() {
    return skiv ? skiv->stopSimulation() : ksnapi::SKIV_STATUS_GeneralError;
}

bool GeneratedComponent::isSimulationRunning() {
    if (!skiv) return false;
    uint32_t mode = 0;
    skiv->SKIVExecGetMode(&mode);
    return mode != 0;
}

ksnapi::SKIVReturn_t GeneratedComponent::resetSimulation(uint32_t level) {
    return skiv ? skiv->SKIVExecReset(level) : ksnapi::SKIV_STATUS_GeneralError;
}

ksnapi::SKIVReturn_t GeneratedComponent::runSimulation() {
    return skiv ? skiv->SKIVExecContinue() : ksnapi::SKIV_STATUS_GeneralError;
}

tq::v1_scheduler::SchedulerInterfaceForComponents* GeneratedComponent::schedulerForInit() {
    return tq::findSchedulerInterface(simulationContext, kInitLabel, getInstanceName().c_str());
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
