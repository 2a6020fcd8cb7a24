// The engine's steps that belong to the parts of the run living in classes of their own
// (plug-ins, parameters, debug servers, limits and statistics, loading requests, listings,
// checkpoints, the hand-over of debugger requests, the engine's Orvi instance, the
// SKIV-to-Orvi adapters). Each step forwards to its part; the parts see the engine through the
// adapters of SimulationEngineHosts.
#include <ostream>

#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/adapter/BusBridgeStatisticsResources.h"
#include "debug/orvi/adapter/SKIVOrviAdapterManager.h"
#include "debug/orvi/adapter/SKIVOrviComponentAdapter.h"
#include "runtime/engine/ParameterFile.h"
#include "runtime/engine/SimulationEngine.h"
#include "runtime/engine/SimulationEngineHosts.h"

namespace vov {

// --- The parts themselves ---------------------------------------------------------------------

void SimulationEngine::createConcerns() {
    // The hosts come first, because each part below is constructed with a reference to one of
    // their members.
    m_hosts.reset(new SimulationEngineHosts(*this));
    // Made before the Orvi instance, which is constructed with a reference to it. The scheduler
    // and controller members are passed on here, so they have to be set before this method runs.
    m_handOver.reset(new EngineRequestHandOver(m_hosts->handOver, m_scheduler, m_simController));
    m_plugins.reset(new EnginePlugins(m_hosts->plugins));
    // The parameters part is given the plug-ins part itself and not just a host, so m_plugins must
    // already be filled; swapping these two lines would dereference an empty pointer.
    m_parameters.reset(new EngineParameters(m_hosts->parameters, *m_plugins));
    m_debugServers.reset(new EngineDebugServers(m_hosts->debugServers));
    m_limits.reset(new EngineLimits(m_hosts->limits));
    m_loadRequests.reset(new EngineLoadRequests(m_hosts->loadRequests));
    m_listings.reset(new EngineListings(m_hosts->listings));
    m_checkpoints.reset(new EngineCheckpoints(m_hosts->checkpoints));
    // This only constructs the part. It becomes usable in setUpOrviInstance, which passes it the
    // global instance, so hosts that ask for the instance before then must cope with finding none.
    m_orviInstance.reset(
        new EngineOrviInstance(m_hosts->orvi, *m_handOver, m_simController, m_scheduler));
}

// Tears the parts down so that none outlives another part it was given: the Orvi instance goes
// before the hand-over, the parameters before the plug-ins, and the hosts last. Resetting an empty
// pointer does nothing, so this also works on a partly built engine or when called twice.
// Afterwards the forwarding methods below must not be called, since they use their part without
// checking for null.
void SimulationEngine::releaseConcerns() {
    // The analytics go before everything else of the engine.
    if (m_debugServers) m_debugServers->releaseAnalytics();
    // Often empty by now, as the debug servers can ask for the same release earlier through their
    // host; a second reset is harmless.
    m_skivOrviAdapters.reset();
    // The Orvi instance hands the global instance its default proxy back before the
    // hand-over goes; the limits join their threads while the engine is still whole.
    m_orviInstance.reset();
    m_checkpoints.reset();
    m_listings.reset();
    m_loadRequests.reset();
    m_limits.reset();
    // Must precede the hand-over: the debug servers' host reaches into m_handOver to process
    // requests and to remove the scheduler callback.
    m_debugServers.reset();
    // Before the plug-ins, because this part was constructed with a reference to them.
    m_parameters.reset();
    m_plugins.reset();
    m_handOver.reset();
    // Last, because a part's destructor may still call back into the engine through its host.
    m_hosts.reset();
}

// The deletes stand in this file because the headers included above supply the part types;
// deleting through a pointer to an incomplete class with a non-trivial destructor is undefined
// behaviour. The pointer type picks the overload, so a new part held with this deleter needs an
// overload of its own.
void SimulationEngine::ConcernDeleter::operator()(EngineRequestHandOver* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EnginePlugins* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineParameters* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineDebugServers* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineLimits* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineLoadRequests* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineListings* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineCheckpoints* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(EngineOrviInstance* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(SimulationEngineHosts* p) const { delete p; }
void SimulationEngine::ConcernDeleter::operator()(orvi::r0master::SKIVOrviAdapterManager* p) const {
    delete p;
}

// --- Plug-ins ---------------------------------------------------------------------------------

void SimulationEngine::loadPlugins() { m_plugins->loadPlugins(); }
bool SimulationEngine::instantiatePlugins() { return m_plugins->instantiatePlugins(); }
void SimulationEngine::createTraceManager() { m_plugins->instantiateTraceManager(); }
// The global interface is fetched from the simulation context at the moment of the call, so the
// context has to be ready by then.
bool SimulationEngine::registerPluginInstances() {
    return m_plugins->registerPluginInstances(m_simulationContext.getGlobalInterface());
}
// Writes the "releasePlugins()" trace.
void SimulationEngine::releasePlugins() { m_plugins->releasePlugins(); }
void SimulationEngine::deletePlugins() { m_plugins->deletePlugins(); }
void SimulationEngine::loadPlugin(const std::string& specification) {
    m_plugins->loadPlugin(specification);
}

// --- Parameters -------------------------------------------------------------------------------

bool SimulationEngine::setParameter(const std::string& name, const std::string& value) {
    return m_parameters->setParameter(name, value);
}
bool SimulationEngine::getParameter(const std::string& name, std::string& value) {
    return m_parameters->getParameter(name, value);
}
std::vector<ksnapi::SKIVParameterInfo_t> SimulationEngine::getParameterInfos() {
    return m_parameters->getParameterInfos();
}
std::map<std::string, std::string> SimulationEngine::getParameterValues() {
    return m_parameters->getParameterValues();
}
bool SimulationEngine::loadParameterFile(const std::string& file) {
    // The vov:: prefix is needed: without it the name would resolve to this member function. Each
    // pair delivered by the reader goes through the engine's own setParameter, so a value from a
    // file takes the same path as one set by a direct call.
    return vov::loadParameterFile(file, [this](const std::string& name, const std::string& value) {
        return setParameter(name, value);
    });
}

// --- The SKIV-to-Orvi adapters ----------------------------------------------------------------

void SimulationEngine::createSkivOrviAdapters() {
    // The factory returns an owning pointer, while the member uses ConcernDeleter, so ownership
    // moves across as a raw pointer through release(). The new manager is fully built before reset
    // destroys an old one; on a second call both exist for a moment.
    m_skivOrviAdapters.reset(orvi::r0master::makeSKIVOrviAdapterManager<ksnapi::SKIVSimulation>(
                                 m_simulationContext.getGlobalInterface())
                                 .release());
}
// May be called at any time and repeatedly; releaseConcerns resets the same pointer again at the
// end.
void SimulationEngine::releaseSkivOrviAdapters() { m_skivOrviAdapters.reset(); }

// --- Debug servers, logging, analytics, the Orvi server --------------------------------------

void SimulationEngine::initDebug() { m_debugServers->initDebug(); }
void SimulationEngine::startDebug() { m_debugServers->startDebug(); }
void SimulationEngine::endDebug() { m_debugServers->endDebug(); }
// The three flags are passed on by position, so their order must match in the access class, here
// and in the debug servers part.
bool SimulationEngine::enableDebug(bool skivServer, bool runSimulation, bool allowDebugPlugin) {
    return m_debugServers->enableDebug(skivServer, runSimulation, allowDebugPlugin);
}
void SimulationEngine::enableLogging(bool on) { m_debugServers->enableLogging(on); }
void SimulationEngine::enableOrviLog(unsigned level) { m_debugServers->enableOrviLog(level); }
void SimulationEngine::printPortNumber(bool on) { m_debugServers->printPortNumber(on); }
void SimulationEngine::doAnalytics() { m_debugServers->doAnalytics(); }
void SimulationEngine::startOrviServer(unsigned firstPort, unsigned lastPort) {
    m_debugServers->startOrviServer(firstPort, lastPort);
}
void SimulationEngine::stopOrviServer() { m_debugServers->stopOrviServer(); }
bool SimulationEngine::debugEnabled() const { return m_debugServers->debugEnabled(); }
bool SimulationEngine::runSimulation() const { return m_debugServers->runSimulation(); }
// The plug-ins part asks this through its host, so the answer travels from the debug servers by
// way of the engine and the two parts need not know each other.
bool SimulationEngine::skivServerEnabled() const { return m_debugServers->skivServerEnabled(); }

// --- Limits, stop timeout, statistics ---------------------------------------------------------

void SimulationEngine::initStatistics() { m_limits->initStatistics(); }
void SimulationEngine::initCpuTimeLimits() { m_limits->initCpuTimeLimits(); }
void SimulationEngine::endCpuTimeLimits() { m_limits->endCpuTimeLimits(); }
void SimulationEngine::collectStatistics() { m_limits->collectStatistics(); }
void SimulationEngine::printStatistics() { m_limits->printStatistics(); }
void SimulationEngine::initializeStopTimeoutThread() { m_limits->initializeStopTimeoutThread(); }
void SimulationEngine::endStopTimeoutThread() { m_limits->endStopTimeoutThread(); }
void SimulationEngine::startStopTimer() { m_limits->startStopTimer(); }
int SimulationEngine::resetStopTimer() { return m_limits->resetStopTimer(); }
bool SimulationEngine::stopTimerStarted() const { return m_limits->stopTimerStarted(); }
bool SimulationEngine::stopTimeoutThreadStarted() const {
    return m_limits->stopTimeoutThreadStarted();
}
// The limit thread's body.
void SimulationEngine::runThread() { m_limits->runThread(); }
void SimulationEngine::setCpuTimeLimit(double seconds) { m_limits->setCpuTimeLimit(seconds); }
// The limits part knows this limit as the run time limit; the value is passed on in seconds
// without conversion.
void SimulationEngine::setWallClockLimit(double seconds) { m_limits->setRunTimeLimit(seconds); }
void SimulationEngine::setCycleLimit(uint64_t cycles) { m_limits->setCycleLimit(cycles); }
void SimulationEngine::setStatisticsRequest(bool on) { m_limits->setStatisticsRequest(on); }

// --- Applications, data, start addresses, breakpoints, dumps ---------------------------------

bool SimulationEngine::setBreakpoint() { return m_loadRequests->setBreakpoint(); }
void SimulationEngine::dumpMemory() { m_loadRequests->dumpMemory(); }
void SimulationEngine::setPC() { m_loadRequests->setPC(); }
void SimulationEngine::loadApplication(const std::string& instance, const std::string& file) {
    m_loadRequests->loadApplication(instance, file);
}
void SimulationEngine::loadApplicationAll(const std::string& file) {
    m_loadRequests->loadApplicationAll(file);
}
void SimulationEngine::loadData(const std::string& instance, const std::string& file,
                                const std::string& address) {
    m_loadRequests->loadData(instance, file, address);
}
void SimulationEngine::loadDataAll(const std::string& file, const std::string& address) {
    m_loadRequests->loadDataAll(file, address);
}
void SimulationEngine::addBreakpoint(const std::string& instance, uint64_t address,
                                     bool threadGiven, int thread) {
    // The flag becomes 1 or 0 and the thread number becomes unsigned. For example, true and 2
    // arrive as 1 and 2, while false and -1 arrive as 0 and 4294967295, so the number says nothing
    // without the flag.
    m_loadRequests->addBreakpoint(instance, address, threadGiven ? 1 : 0,
                                  static_cast<uint32_t>(thread));
}
void SimulationEngine::addStartAddress(const std::string& instance, uint64_t address) {
    m_loadRequests->addStartAddress(instance, address);
}
void SimulationEngine::addMemoryDump(const std::string& instance, const std::string& file,
                                     const std::string& memorySpace, uint64_t address,
                                     uint64_t size) {
    m_loadRequests->addMemoryDump(instance, file, memorySpace, address, size);
}

// --- Listings ---------------------------------------------------------------------------------

void SimulationEngine::setListInstances(const std::string& file) {
    m_listings->setListInstancesFile(file);
}
void SimulationEngine::setListRegisters(const std::string& file, bool checkOnly) {
    // The flag picks one of two separate settings in the listings part: true names the file for
    // the check, false the file for the listing.
    if (checkOnly)
        m_listings->setCheckRegistersFile(file);
    else
        m_listings->setListRegistersFile(file);
}
void SimulationEngine::setListMemory(const std::string& file) {
    m_listings->setListMemoryFile(file);
}
bool SimulationEngine::produceListings() {
    // False means that no listing was requested, not that one failed. When one was requested the
    // result is true however the production went, since produceListings reports nothing that is
    // used here.
    if (!m_listings->listingRequested()) return false;
    m_listings->produceListings();
    return true;
}

// --- Checkpoints ------------------------------------------------------------------------------

void SimulationEngine::setRestoreDirectory(const std::string& directory) {
    m_checkpoints->setRestoreDirectory(directory);
}
void SimulationEngine::setSaveDirectory(const std::string& directory) {
    m_checkpoints->setSaveDirectory(directory);
}
bool SimulationEngine::restoreCheckpoint() {
    // An empty directory means that no restore was requested. That counts as success, so the
    // caller can treat false as a real failure, and the statistics keep their start mark.
    if (m_checkpoints->restoreDirectory().empty()) return true;
    // The result is kept instead of returned at once, so that the statistics mark below is set
    // whether or not the restore succeeded.
    const bool restored = m_checkpoints->restoreCheckpoint();
    m_limits->markStatisticsRunStart();  // the restored instructions were not run here
    return restored;
}
void SimulationEngine::saveCheckpoint() {
    // Without a save directory this does nothing, so it can be called at the end of a run without
    // asking first whether a checkpoint is wanted.
    if (!m_checkpoints->saveDirectory().empty()) m_checkpoints->saveCheckpoint();
}

// --- Hand-over of debugger requests -----------------------------------------------------------

bool SimulationEngine::proxyingEnabled() const { return m_handOver->proxyingEnabled(); }
ksnapi::SKIVReturn_t SimulationEngine::skivExecPortRunRunnable(tq::Runnable& runnable) {
    return m_handOver->skivExecPortRunRunnable(runnable);
}
bool SimulationEngine::skivExecPortGetProxyingOK() { return m_handOver->getProxyingOK(); }
// The hand-over takes a flag, so 0 becomes false and any other value, such as 1 or -1, becomes
// true. The debug servers' host names this flag reject and calls the hand-over directly, without
// this conversion.
void SimulationEngine::processDebug(int reason) { m_handOver->processDebug(reason != 0); }
void SimulationEngine::notify_debuggable() { m_handOver->notifyDebuggable(); }
void SimulationEngine::deliver(orvi::r0master::OrviInterface* receiver, uint64_t destInstId,
                               const uint64_t* message) {
    // No length goes with the message pointer, so its extent has to follow from the message
    // itself.
    m_handOver->deliver(receiver, destInstId, message);
}
orvi::r0master::OrviErrorCode SimulationEngine::processAsyncMessages(bool wait) {
    return m_handOver->processAsyncMessages(wait);
}

// --- The engine's Orvi instance ---------------------------------------------------------------

// Construction step 15: the add-on creators of the Orvi services and the adapter factory of
// the components' own instances and the bus bridges' statistics, then the instance itself (which
// may start the server).
void SimulationEngine::setUpOrviInstance() {
    // Both installations come before setUp, because the server may be running as soon as setUp
    // returns and a client could then ask for resources these creators provide.
    orvi::r0master::installSKIVOrviComponentAdapterFactory();
    orvi::r0master::installBusBridgeStatisticsResources();
    // The global instance is lent as a raw pointer and stays owned by the engine. It must outlive
    // m_orviInstance, which hands the default proxy back to it when it is destroyed.
    m_orviInstance->setUp(m_orviGlobalInstance.get());
}

}  // namespace vov
