// The engine's side of the host interfaces of its parts (see SimulationEngineHosts.h).
#include "runtime/engine/SimulationEngineHosts.h"

#include "debug/orvi/adapter/SKIVOrviAdapterManager.h"
#include "protocol/orvi/OrviInstance.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/SKIVUtils.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

namespace {

// Answers the questions that the engine's parts ask and carries out their requests, so that a part
// needs only its own host interface and not the engine class. A call runs from the part to its
// host, then to the engine's members or on to a sibling part, and the result comes back the same
// way. Many answers are containers filled at the moment of the call; the pointers in them still
// lead to objects the engine keeps track of. Unknown names are handled differently from host to
// host: some calls throw, others ignore the name or return null, so callers must know which one
// they use.
std::vector<const ksnapi::SKIVTargetInfo_t*> recordsOf(const SimulationEngine& engine) {
    return std::vector<const ksnapi::SKIVTargetInfo_t*>(engine.targetInfos().begin(),
                                                        engine.targetInfos().end());
}

// Copies the names, so the caller can go through them while the engine's map changes; a subsystem
// added later is missing from the list.
std::vector<std::string> subsystemNamesOf(const SimulationEngine& engine) {
    std::vector<std::string> names;
    for (const auto& entry : engine.subsystems()) names.push_back(entry.first);
    return names;
}

// The host interface carries a control target as an opaque const void pointer, which is turned
// back into the engine's type here. The const_cast is needed because static_cast cannot remove
// const. The cast is valid only for pointers that started out as ControlTarget pointers, such as
// those handed out by controlTargets().
ControlTarget* controlTargetOf(EngineDebugServersHost::ControlTarget target) {
    return static_cast<ControlTarget*>(const_cast<void*>(target));
}

}  // namespace

// --- Hand-over ------------------------------------------------------------------------------

SimulationEngineHosts::HandOver::HandOver(SimulationEngine& e) : e_(e), name_(e.getName()) {}
// Points into the copy of the name taken at construction, so the pointer stays valid for as long
// as this host exists. A name the engine took on later would not show up here.
const char* SimulationEngineHosts::HandOver::handOverName() const { return name_.c_str(); }
bool SimulationEngineHosts::HandOver::handOverEnded() const { return e_.ended(); }
bool SimulationEngineHosts::HandOver::handOverStopping() const { return e_.stopping(); }
void SimulationEngineHosts::HandOver::handOverResetSubsystems() {
    // The Orvi instance is created after the hand-over and destroyed before it, so at both ends of
    // the engine's life the hand-over can exist without one; there is nothing to reset then.
    if (e_.m_orviInstance) e_.m_orviInstance->resetSubsystems();
}
void SimulationEngineHosts::HandOver::handOverIdleSubsystems() {
    for (auto& entry : e_.m_subsystems) {
        // Asked before each subsystem, so a stop takes effect between two of them. With three
        // subsystems and a stop during the first idle call, the second and third are not called.
        if (e_.stopping()) break;
        entry.second->idle();
    }
}

// --- The engine's Orvi instance ------------------------------------------------------------

std::vector<orvi::r0master::ResourceInfo> SimulationEngineHosts::Orvi::getOrviParameterInfos() {
    // Goes directly to the parameters part, whose answer is already in the Orvi form.
    return e_.m_parameters->getOrviParameterInfos();
}
bool SimulationEngineHosts::Orvi::setParameter(const std::string& name, const std::string& value) {
    return e_.setParameter(name, value);
}
bool SimulationEngineHosts::Orvi::isSingleSubsystem() const { return e_.isSingleSubsystem(); }
bool SimulationEngineHosts::Orvi::isStopping() const { return e_.stopping(); }
void SimulationEngineHosts::Orvi::requestStop() { e_.stop(); }
void SimulationEngineHosts::Orvi::resetEachSubsystem() {
    for (auto& entry : e_.m_subsystems) {
        // A stop request cuts the loop short, so the subsystems that follow are left without a
        // reset; the caller gets no sign of this and can ask isStopping.
        if (e_.stopping()) break;
        entry.second->reset();
    }
}
void SimulationEngineHosts::Orvi::callbackReset(uint32_t level) {
    // The port need not be bound. The callback is invoked only when someone has bound it;
    // otherwise the reset goes unannounced.
    if (!e_.m_skivExecPort->callbackReset.isUnbound()) e_.m_skivExecPort->callbackReset(level);
}
void SimulationEngineHosts::Orvi::startOrviServer(uint16_t minPort, uint16_t maxPort) {
    // The request leaves the Orvi part and reaches the debug servers through the engine. Widening
    // the ports from 16 bits to unsigned loses nothing.
    e_.startOrviServer(minPort, maxPort);
}
uint32_t SimulationEngineHosts::Orvi::initThreadId() const { return e_.initThreadId(); }

// --- Plug-ins ---------------------------------------------------------------------------------

std::string SimulationEngineHosts::Plugins::engineName() { return e_.getName(); }
// The engine's Orvi instance offers no plug-in loading calls: Orvi plug-ins are not loaded.
tq::OrviPluginCalls* SimulationEngineHosts::Plugins::pluginOrviCalls() { return nullptr; }
bool SimulationEngineHosts::Plugins::skivServerEnabled() { return e_.skivServerEnabled(); }
bool SimulationEngineHosts::Plugins::debugEnabled() { return e_.debugEnabled(); }
bool SimulationEngineHosts::Plugins::hasSubsystems() { return !e_.m_subsystems.empty(); }
void SimulationEngineHosts::Plugins::registerPluginTarget(const ksnapi::SKIVTargetInfo_t& info,
                                                          ksnapi::CAInterface* target) {
    // The engine stores a pointer, so the plug-in's info is copied to the heap first and may
    // disappear after the call.
    auto* record = new ksnapi::SKIVTargetInfo_t(info);
    // Ownership passes to the engine only when registration succeeds; a refused record is deleted
    // here. Here the plug-in's interface goes along, and the last argument is false, where targets
    // registered from outside pass true.
    if (!e_.registerTarget(record, target, false)) delete record;
}
// Returns a reference to the engine's live map and not a copy, so a caller that keeps it sees
// later changes and must not iterate over it while targets are added or removed.
const tq::SKIVMap& SimulationEngineHosts::Plugins::debugTargets() { return e_.m_skivByInstance; }
ksnapi::CAInterfaceRegistry* SimulationEngineHosts::Plugins::pxtInterfaceRegistry() {
    return &e_.m_pxtInterfaceRegistry;
}

// --- Parameters -------------------------------------------------------------------------------

std::vector<std::string> SimulationEngineHosts::Parameters::subsystemNames() {
    return subsystemNamesOf(e_);
}
bool SimulationEngineHosts::Parameters::singleSubsystem() { return e_.isSingleSubsystem(); }
bool SimulationEngineHosts::Parameters::resetDone() { return e_.isReset(); }
bool SimulationEngineHosts::Parameters::subsystemSetParameter(const std::string& subsystem,
                                                              const std::string& name,
                                                              const std::string& value) {
    // at() throws std::out_of_range for an unknown subsystem, so callers should pass names
    // obtained from subsystemNames(). The same holds for the three lookups that follow.
    return e_.m_subsystems.at(subsystem)->setParameter(name, value);
}
bool SimulationEngineHosts::Parameters::subsystemGetParameter(const std::string& subsystem,
                                                              const std::string& name,
                                                              std::string& value) {
    return e_.m_subsystems.at(subsystem)->getParameter(name, value);
}
std::vector<ksnapi::SKIVParameterInfo_t> SimulationEngineHosts::Parameters::subsystemParameterInfos(
    const std::string& subsystem) {
    return e_.m_subsystems.at(subsystem)->getParameterInfos();
}
std::map<std::string, std::string> SimulationEngineHosts::Parameters::subsystemParameters(
    const std::string& subsystem) {
    return e_.m_subsystems.at(subsystem)->getParameters();
}
std::map<std::string, ksnapi::CAInterface*> SimulationEngineHosts::Parameters::externalTargets() {
    // The map is copied, but the interface pointers in it are the engine's own entries.
    return e_.m_externalTargets;
}

// --- Debug servers ----------------------------------------------------------------------------

std::string SimulationEngineHosts::DebugServers::componentName() { return e_.getName(); }
bool SimulationEngineHosts::DebugServers::initialised() { return e_.initialised(); }
bool SimulationEngineHosts::DebugServers::skivLogEnabled() { return e_.m_skivLogEnabled; }
void SimulationEngineHosts::DebugServers::setSkivLogEnabled(bool on) { e_.m_skivLogEnabled = on; }
orvi::r0master::OrviCallAdapter* SimulationEngineHosts::DebugServers::orviCallAdapter() {
    // Two things can be absent: the part itself, before creation or after release, and the
    // instance inside it. Either way the result is null, so the caller has to test it.
    orvi::r0master::OrviInstance* instance =
        e_.m_orviInstance ? e_.m_orviInstance->instance() : nullptr;
    return instance ? &instance->getNonThrowingCallAdapter() : nullptr;
}
std::vector<std::pair<std::string, ksnapi::CAInterface*>>
SimulationEngineHosts::DebugServers::debugTargets() {
    // A copy of the map as a list of pairs, so registering or removing a target does not disturb a
    // caller that is going through it.
    return std::vector<std::pair<std::string, ksnapi::CAInterface*>>(e_.m_skivByInstance.begin(),
                                                                     e_.m_skivByInstance.end());
}
std::unique_ptr<ksnapi::SKIVCallbackObj> SimulationEngineHosts::DebugServers::createCallbackObject(
    ksnapi::SKIV* skiv, const std::string& instanceName) {
    // The caller owns the new object, but the object is given a pointer to this host, which must
    // therefore outlive it. Destroying the hosts last in releaseConcerns fits this.
    return std::make_unique<vov::SKIVCallbackObj>(this, skiv, instanceName);
}
void SimulationEngineHosts::DebugServers::skivExecPortStop() { e_.skivExecPortStop(); }
// This host can only switch the state on; it offers no way back.
void SimulationEngineHosts::DebugServers::setDebuggable() { e_.m_handOver->setDebuggable(true); }
bool SimulationEngineHosts::DebugServers::proxyingEnabled() { return e_.proxyingEnabled(); }
void SimulationEngineHosts::DebugServers::processDebug(bool reject) {
    e_.m_handOver->processDebug(reject);
}
void SimulationEngineHosts::DebugServers::removeSchedulerCallback() {
    // Without a scheduler there is nothing to remove. Otherwise the callback object belongs to the
    // hand-over, so it must be taken off while the hand-over still exists, or the scheduler would
    // be left with a pointer to a destroyed object.
    if (e_.m_scheduler) e_.m_scheduler->removeCallback(e_.m_handOver->schedulerCallbackObject());
}
void SimulationEngineHosts::DebugServers::releaseSkivOrviAdapters() {
    e_.releaseSkivOrviAdapters();
}
std::vector<EngineDebugServersHost::ControlTargetEntry>
SimulationEngineHosts::DebugServers::controlTargets() {
    // Each entry holds the target as an opaque pointer, a name and the state as an int; the
    // pointer can be handed back to debugStop or setControlTargetState.
    std::vector<ControlTargetEntry> entries;
    for (const auto& [target, state] : e_.m_controlTargetStates)
        entries.push_back({target, e_.controlTargetName(target), static_cast<int>(state)});
    return entries;
}
bool SimulationEngineHosts::DebugServers::debugStop(ControlTarget target) {
    // A null target gives false without a call, the same answer as a target whose debug_stop
    // returns false.
    return target ? controlTargetOf(target)->debug_stop() : false;
}
void SimulationEngineHosts::DebugServers::setControlTargetState(ControlTarget target, int state) {
    // Reverses the conversion made in controlTargets(), so a state read there and written back
    // here is unchanged.
    e_.setControlTargetState(controlTargetOf(target), static_cast<uint32_t>(state));
}
bool SimulationEngineHosts::DebugServers::hasTargetDescription(const std::string& instanceName) {
    return e_.m_targetInfoByInstance.count(instanceName) != 0;
}

// --- Limits, stop timeout, statistics ---------------------------------------------------------

std::string SimulationEngineHosts::Limits::componentName() { return e_.getName(); }
// A round trip: the engine passes this straight back to the runThread of the limits part, so the
// thread's work is done there.
void SimulationEngineHosts::Limits::runThread() { e_.runThread(); }
void SimulationEngineHosts::Limits::postStop() { e_.postStop(); }
std::vector<EngineLimitsHost::SoftwareTarget> SimulationEngineHosts::Limits::softwareTargets() {
    std::vector<SoftwareTarget> targets;
    // Only targets that execute software are listed, each with its id and a copy of its name. With
    // four registered targets of which two execute software, the list has two entries.
    for (const ksnapi::SKIVTargetInfo_t* record : e_.m_targetInfos)
        if (record->executesSoftware) targets.push_back({record->id, record->instanceName});
    return targets;
}
ksnapi::CAInterface* SimulationEngineHosts::Limits::skivByInstance(
    const std::string& instanceName) {
    return e_.findSkiv(instanceName);
}
ksnapi::CAInterface* SimulationEngineHosts::Limits::getTarget(uint32_t id) {
    return e_.GetTarget(id);
}
bool SimulationEngineHosts::Limits::hasSubsystems() { return !e_.m_subsystems.empty(); }
double SimulationEngineHosts::Limits::simulatedSeconds() {
    // Without a scheduler no time has passed, so the answer is zero and not an error.
    if (!e_.m_scheduler) return 0.0;
    // The tick count becomes a double before the multiplication. At 0.000000001 seconds per tick,
    // for example, 2,000,000 ticks give 0.002 seconds.
    return static_cast<double>(e_.m_scheduler->getCurrentTime()) *
           e_.m_scheduler->getSecondsPerTick();
}
// The stop-timeout thread: the maps are read under the lock their writers take.
std::vector<std::string> SimulationEngineHosts::Limits::controlTargetsNotAtDebugPoint() {
    std::vector<std::string> names;
    // Held across the whole loop, because the states and the names are two maps that have to
    // match. The names are copied into the result, which can be used after the lock is gone.
    std::lock_guard<std::mutex> lock(e_.m_controlTargetMutex);
    for (const auto& [target, state] : e_.m_controlTargetStates) {
        if (state == kControlTargetHaltedAtDebug) continue;
        // A target without a recorded name is still reported, with an empty string, so the length
        // of the list equals the number of targets not yet halted. With three targets and one
        // halted there are two entries.
        auto name = e_.m_controlTargetNames.find(target);
        names.push_back(name == e_.m_controlTargetNames.end() ? std::string() : name->second);
    }
    return names;
}
void SimulationEngineHosts::Limits::postControllerStop() { e_.postControllerStop(); }

// --- Applications, data, start addresses, breakpoints, dumps ---------------------------------

std::vector<std::string> SimulationEngineHosts::LoadRequests::subsystemNames() {
    return subsystemNamesOf(e_);
}
bool SimulationEngineHosts::LoadRequests::singleSubsystem() { return e_.isSingleSubsystem(); }
bool SimulationEngineHosts::LoadRequests::findSubsystemForParameter(std::string& path,
                                                                    std::string& subsystem) {
    // The lookup belongs to the parameters part, so load requests and parameter names are matched
    // to subsystems by the same rule. Both strings are passed by reference and can be changed by
    // the call.
    return e_.m_parameters->findSubsystemForParameter(path, subsystem);
}
void SimulationEngineHosts::LoadRequests::subsystemLoadApplication(const std::string& subsystem,
                                                                   const std::string& path,
                                                                   const std::string& file) {
    // Uses find and not at(): an unknown subsystem is skipped without an exception and without a
    // report, unlike in the parameters host.
    auto it = e_.m_subsystems.find(subsystem);
    if (it != e_.m_subsystems.end()) it->second->loadApplication(path, file);
}
void SimulationEngineHosts::LoadRequests::subsystemLoadData(const std::string& subsystem,
                                                            const std::string& path,
                                                            const std::string& file,
                                                            const std::string& address) {
    auto it = e_.m_subsystems.find(subsystem);
    if (it != e_.m_subsystems.end()) it->second->loadData(path, file, address);
}
std::vector<const ksnapi::SKIVTargetInfo_t*> SimulationEngineHosts::LoadRequests::targetRecords() {
    return recordsOf(e_);
}
ksnapi::CAInterface* SimulationEngineHosts::LoadRequests::targetByInstance(
    const std::string& instance) {
    return e_.findSkiv(instance);
}
ksnapi::CAInterface* SimulationEngineHosts::LoadRequests::externalTarget(
    const std::string& instance) {
    // find leaves the map as it is, whereas operator[] would insert a null entry for an unknown
    // name. The caller gets null when there is no such target.
    auto it = e_.m_externalTargets.find(instance);
    return it == e_.m_externalTargets.end() ? nullptr : it->second;
}
bool SimulationEngineHosts::LoadRequests::setTargetBreakpoint(ksnapi::CAInterface* target,
                                                              uint64_t address, bool threadGiven,
                                                              uint32_t threadId,
                                                              std::string& error) {
    // The helper lives for this one call, so its error text is copied to the caller before it is
    // destroyed. On success the error string is left as the caller passed it.
    SKIVUtils utils(target);
    if (utils.bptSet(address, threadGiven, threadId)) return true;
    error = utils.getError();
    return false;
}
bool SimulationEngineHosts::LoadRequests::setTargetPC(ksnapi::CAInterface* target, uint64_t address,
                                                      std::string& error) {
    // Follows the same pattern as the breakpoint above: error is written only when the result is
    // false.
    SKIVUtils utils(target);
    if (utils.setPC(address)) return true;
    error = utils.getError();
    return false;
}

// --- Listings and checkpoints -----------------------------------------------------------------

std::vector<const ksnapi::SKIVTargetInfo_t*> SimulationEngineHosts::Listings::targetRecords() {
    return recordsOf(e_);
}
ksnapi::CAInterface* SimulationEngineHosts::Listings::GetTarget(uint32_t id) {
    return e_.GetTarget(id);
}
std::vector<const ksnapi::SKIVTargetInfo_t*> SimulationEngineHosts::Checkpoints::targetRecords() {
    return recordsOf(e_);
}
ksnapi::CAInterface* SimulationEngineHosts::Checkpoints::GetTarget(uint32_t id) {
    return e_.GetTarget(id);
}
std::map<std::string, std::string> SimulationEngineHosts::Checkpoints::parameterValues() {
    // Read through the engine at the time of the call, so a checkpoint gets the values the
    // parameters part reports at that moment.
    return e_.getParameterValues();
}
ksnapi::CAInterface* SimulationEngineHosts::Checkpoints::simulationInterface() {
    // Looked up afresh in each call by component name and interface name, so no pointer is kept
    // between checkpoints.
    return obtainComponentInterface(e_.m_simulationContext.getGlobalInterface(), "skivSimulation",
                                    "ksnapi.SKIVSimulation2", 0);
}

}  // namespace vov
