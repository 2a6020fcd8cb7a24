// The engine's construction, destruction and life cycle: the phases connect, init, reset and
// end, each run once, and stop.
#include "runtime/engine/SimulationEngine.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>

#include "debug/orvi/OrviGlobalInstance.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "host/EnvironmentVariables.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineCheckpoints.h"
#include "runtime/engine/EngineOrviInstance.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"

namespace vov {

namespace {

// The engine lives in storage reserved once for the process.
alignas(SimulationEngine) unsigned char g_storage[sizeof(SimulationEngine)];
std::atomic<SimulationEngine*> g_engine{nullptr};
std::mutex g_createMutex;
bool g_exitHandlerRegistered = false;

void destroyAtExit() {
    if (SimulationEngine::instance()) SimulationEngine::destroy();
}

// The Orvi TCP server outlives the run (a debugger may watch the end), but not the objects of
// the process that its worker thread uses: it stops at exit before they are destroyed (they
// come into being with the first connection, after the engine's own exit handler).
void stopOrviServerAtExit() {
    if (SimulationEngine* engine = SimulationEngine::instance()) engine->stopOrviServer();
}

// A destruction asked for from a thread that may not touch the simulation: run on the
// simulation thread by the scheduler (the object is static, so it outlives the engine).
struct PostedDestroy : tq::v1_scheduler::SchedulerCallback {
    const char* getName() const override { return "vov::SimulationEngine::destroy"; }
    void schedulerCallback() override { SimulationEngine::destroy(); }
};
PostedDestroy g_postedDestroy;

}  // namespace

uint32_t currentOsThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------------------------
// Process-wide life cycle

void SimulationEngine::create(const char* name, vov_simcontrol_if* controller) {
    ENGINE_TRACE("create('%s', %p)", name ? name : "", static_cast<void*>(controller));
    std::lock_guard<std::mutex> lock(g_createMutex);
    if (g_engine.load(std::memory_order_acquire)) return;
    auto* engine = ::new (static_cast<void*>(g_storage)) SimulationEngine(name, controller);
    if (!g_exitHandlerRegistered) {
        g_exitHandlerRegistered = true;
        std::atexit(destroyAtExit);
    }
    g_engine.store(engine, std::memory_order_release);
}

void SimulationEngine::destroy() {
    ENGINE_TRACE("destroy()");
    SimulationEngine* engine = g_engine.load(std::memory_order_acquire);
    if (!engine) return;
    // Another thread must not pull the engine away under the simulation thread: hand the
    // destruction over while the kernel can still run it.
    // While the controller holds the simulation stopped the kernel serves no callback: the
    // posted stop ends the run then, and the destruction comes at process exit.
    if (!engine->maySimulate() && engine->m_scheduler && !engine->m_ended) {
        engine->m_scheduler->addCallback(&g_postedDestroy);
        engine->postStop();
        return;
    }
    engine->~SimulationEngine();
    g_engine.store(nullptr, std::memory_order_release);
}

SimulationEngine* SimulationEngine::instance() { return g_engine.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------------
// Construction and destruction

SimulationEngine::SimulationEngine(const char* name, vov_simcontrol_if* controller)
    : tq::ComponentWithPorts(name ? name : ""),
      m_skivSimulationInterfaceRegistry("vov::SimulationEngine::m_skivSimulationInterfaceRegistry",
                                        true),
      m_pxtInterfaceRegistry("vov::SimulationEngine::m_pxtInterfaceRegistry", true),
      m_schedulerInterfaceRegistry("vov::SimulationEngine::m_schedulerInterfaceRegistry", true),
      m_simController(controller),
      m_skivExecPort(new tq::SKIVExecutionControlProtocolTrask()),
      m_simExecPort(new tq::SimExecutionControlProtocolTrask()),
      m_orviGlobalInstance(new orvi::r0master::OrviGlobalInstance()),
      m_access(makeEngineAccess(*this)) {
    m_initThreadId = currentOsThreadId();
    m_skivLogEnabled = QNEnvironmentVariables::is_env_present("TQ_ENABLE_SKIV_LOG");
    ENGINE_TRACE("SimulationEngine('%s', %p)", getName().c_str(), static_cast<void*>(controller));
    m_simulationContext.setEngine(this);
    // The concerns come once the scheduler is known (the hand-over and the Orvi instance
    // keep it); without one they still exist, so that every request finds its part.
    const bool withScheduler = setUpWithScheduler();
    createConcerns();
    if (!withScheduler) return;
    addSimulationThread(m_initThreadId);
    setUpOrviInstance();
    initStopMode();
}

bool SimulationEngine::setUpWithScheduler() {
    ksnapi::CAInterface* mapping = m_simController ? m_simController->get_scheduler() : nullptr;
    if (!mapping) {
        vov_get_report_handler()->error("get scheduler failed", kEngineSource, __LINE__,
                                        "%s: null pointer returned", getName().c_str());
        return false;
    }
    m_scheduler =
        static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(mapping->ObtainInterface(
            tq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(),
            tq::v1_scheduler::SchedulerInterfaceForComponents::IFREVISION(), nullptr));
    if (!m_scheduler) {
        vov_get_report_handler()->error(
            "get scheduler failed", kEngineSource, __LINE__, "%s: %s:%u: interface not found",
            getName().c_str(), tq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(),
            tq::v1_scheduler::SchedulerInterfaceForComponents::IFREVISION());
        return false;
    }

    m_simulationContext.registerComponent("scheduler", &m_schedulerInterfaceRegistry, false);
    m_schedulerInterfaceRegistry.RegisterInterface(
        tq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(),
        tq::v1_scheduler::SchedulerInterfaceForComponents::IFREVISION(), m_scheduler);
    m_simulationContext.registerComponent("skivSimulation", &m_skivSimulationInterfaceRegistry,
                                          false);
    m_simulationContext.registerComponent("pxtRegistry", &m_pxtInterfaceRegistry, false);
    m_skivSimulationInterfaceRegistry.RegisterInterface(ksnapi::SKIVSimulation::IFNAME(),
                                                        ksnapi::SKIVSimulation::IFREVISION(),
                                                        static_cast<ksnapi::SKIVSimulation*>(this));
    m_skivSimulationInterfaceRegistry.RegisterInterface(ksnapi::SKIVBroker::IFNAME(),
                                                        ksnapi::SKIVBroker::IFREVISION(),
                                                        static_cast<ksnapi::SKIVBroker*>(this));
    m_simulationContext.interfaceRegistry().RegisterInterface(
        tq::CAOrviInterface::kInterfaceName, tq::CAOrviInterface::kRevision,
        static_cast<tq::CAOrviInterface*>(this));

    m_simController->add_callback(this);

    bindMethods();
    publishSlavePort("skivExec", m_skivExecPort.get());
    publishSlavePort("simExec", m_simExecPort.get());
    // QN_VOV_DISABLE_SKIV_PROXYING is read by the hand-over, which holds the switch.
    return true;
}

void SimulationEngine::initStopMode() {
    m_configuredStopMode = VOV_STOP_ALL_DEBUGGABLE;
    if (QNEnvironmentVariables::is_env_present("VQ_VOV_DEBUG_ONE"))
        m_configuredStopMode = VOV_STOP_ONE_DEBUGGABLE;
    ENGINE_TRACE(m_configuredStopMode == VOV_STOP_ONE_DEBUGGABLE
                     ? "Using stop_mode=VOV_STOP_ONE_DEBUGGABLE."
                     : "Using stop_mode=VOV_STOP_ALL_DEBUGGABLE.");
    m_stopMode = VOV_STOP_ALL_DEBUGGABLE;
}

SimulationEngine::~SimulationEngine() {
    ENGINE_TRACE("~SimulationEngine()");
    if (instance()) {
        endStopTimeoutThread();  // joins the thread when it was started
        end();
        deletePlugins();
        releaseTargetRecords();
    }
    // The debuggers' callback objects are theirs; the engine only forgets them.
    {
        std::lock_guard<std::recursive_mutex> lock(m_skivCallbackMutex);
        m_skivCallbackObjects.clear();
    }
    releaseConcerns();
    // Components may still hold the ports; they go with the engine after the controller has
    // forgotten it.
    if (m_scheduler) m_simController->remove_callback(this);
}

void SimulationEngine::releaseTargetRecords() {
    for (ksnapi::SKIVTargetInfo_t* record : m_targetInfos)
        if (m_externalTargets.find(record->instanceName) == m_externalTargets.end()) delete record;
    m_targetInfos.clear();
    m_targetInfoByInstance.clear();
    m_instanceByTargetId.clear();
}

// ---------------------------------------------------------------------------------------------
// Threads

void SimulationEngine::addSimulationThread(uint32_t threadId) {
    if (m_handOver) m_handOver->addSimulationThread(threadId);
}

bool SimulationEngine::maySimulate() const {
    const uint32_t thread = currentOsThreadId();
    return thread == m_initThreadId.load() || isSimulationThread(thread);
}

bool SimulationEngine::isSimulationThread(uint32_t threadId) const {
    if (!m_handOver) return false;
    for (uint32_t id : m_handOver->simulationThreadIds())
        if (id == threadId) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Phases

void SimulationEngine::emitPhase(int32_t phase) {
    if (m_orviInstance) m_orviInstance->emitSimPhase(phase);
    if (m_phaseSink)
        m_phaseSink->simulationPhase(m_scheduler ? m_scheduler->getCurrentTime() : 0, phase);
}

void SimulationEngine::connect() {
    ENGINE_TRACE("connect()");
    const uint32_t thread = currentOsThreadId();
    if (thread != m_initThreadId) {
        ENGINE_TRACE(
            "connect(): simulation started in a thread different from where vov_initialize() "
            "was called");
        m_initThreadId = thread;
    }
    if (m_connected) return;
    m_connected = true;
    if (m_shutdownPending) {
        m_shutdownPending = false;
        if (m_simController) m_simController->shutdown();
    }

    loadPlugins();
    if (!instantiatePlugins()) {
        stop();
        return;
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE);
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INSTANTIATE_ENTER);
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INSTANTIATE);
    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        entry.second->instantiate();
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INSTANTIATE_LEAVE);
    if (m_orviInstance && m_orviInstance->simulation())
        m_orviInstance->simulation()->enterInstantiatedState();

    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        entry.second->configure();
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INIT_ENTER);
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INIT);
    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        entry.second->init();
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INIT_LEAVE);
    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        entry.second->interconnect();
    }
    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        entry.second->populateSkivMap();
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_BEFORE_END_OF_ELABORATION);
}

void SimulationEngine::init() {
    ENGINE_TRACE("init()");
    if (m_initialised) return;
    m_initialised = true;

    matchTargets();
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_END_OF_ELABORATION);
    createTraceManager();
    createSkivOrviAdapters();
    if (!registerPluginInstances()) {
        vov_get_report_handler()->error("register plug-ins failed", kEngineSource, __LINE__, "%s",
                                        getName().c_str());
        stop();
        return;
    }
    initDebug();
    initStatistics();
    if (produceListings()) {
        stop();
        return;
    }
    initCpuTimeLimits();
    if (!setBreakpoint()) {
        // The reasons have been reported: the run does not start without its breakpoints.
        stop();
        return;
    }
    dumpMemory();
}

void SimulationEngine::reset() {
    ENGINE_TRACE("reset()");
    if (m_reset) return;
    m_reset = true;

    if (!m_subsystems.empty() && m_scheduler) {
        if (m_scheduler->getGlobalQuantum() < 100)
            vov_get_report_handler()->warning(
                getName().c_str(), kEngineSource, __LINE__, "%s",
                "global quantum too small, simulation speed might be impacted");
        if (m_scheduler->getMinSyncLatency() < 100)
            vov_get_report_handler()->warning(
                getName().c_str(), kEngineSource, __LINE__, "%s",
                "minimum synchronization latency too small, simulation speed might be impacted");
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INITIAL_RESET_ENTER);
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INITIAL_RESET);
    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        entry.second->reset();
    }
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_INITIAL_RESET_LEAVE);
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_START_OF_SIMULATION);
    unsigned notLoaded = 0;
    const std::string& restoring = m_checkpoints->restoreDirectory();
    for (auto& entry : m_subsystems) {
        if (m_stopping) break;
        if (!restoring.empty()) entry.second->refusePendingApplicationsAndData(restoring);
        entry.second->loadPendingApplicationsAndData();
        notLoaded += entry.second->applicationsNotLoaded();
    }
    if (notLoaded != 0) {
        // Running without the software the command line named would report a run that did
        // not happen: the run ends here, as a failed one.
        vov_get_report_handler()->error(
            VOV_ID_LOAD_APPLICATION_FAILED, kEngineSource, __LINE__,
            "%u application%s not loaded: the simulation does not start", notLoaded,
            notLoaded == 1 ? "" : "s");
        stop();
        return;
    }
    setPC();
    startDebug();
    if (!restoreCheckpoint()) {
        // A half-restored platform would run from a state nobody saved: the run ends here,
        // as a failed one (the reason has been reported).
        stop();
        return;
    }
    if (!debugEnabled() || runSimulation()) skivExecPortRun();
}

void SimulationEngine::interruptSubsystemsAndShutDown() {
    for (auto& entry : m_subsystems) entry.second->interrupt();
    // Before the kernel starts (connect is its first phase) there is nothing to stop, and
    // SystemC would still announce a stop when the program ends without simulating (--help,
    // --version, an option error): the shutdown waits for connect.
    if (!m_connected) {
        m_shutdownPending = true;
        return;
    }
    if (m_simController) m_simController->shutdown();
}

void SimulationEngine::stop() {
    if (!maySimulate()) {
        postStop();
        return;
    }
    if (m_stopping.exchange(true)) return;
    interruptSubsystemsAndShutDown();
}

void SimulationEngine::end() {
    ENGINE_TRACE("end()");
    if (m_ended) return;
    m_ended = true;
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(stopOrviServerAtExit); });

    // The hand-over stays the global instance's proxy: from here on it refuses what debuggers
    // send (nothing of theirs may run on a network thread), and answers still reach the
    // simulation thread's waits.
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_END_OF_SIMULATION);
    simExecPortSimShutdown();
    stop();
    if (m_scheduler) m_simController->remove_callback(this);
    endCpuTimeLimits();
    collectStatistics();
    saveCheckpoint();  // when a save directory is set
    endDebug();
    for (auto& entry : m_subsystems) entry.second->disconnect();
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_TERMINATE_ENTER);
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_TERMINATE);
    for (auto& entry : m_subsystems) entry.second->terminate();
    emitPhase(orvi::r0master::ORVI_SIM_PHASE_TERMINATE_LEAVE);
    releasePlugins();  // writes the "releasePlugins()" trace
    printStatistics();
    // The engine's reference to the simulation's singleton registry.
    if (m_simulationContext.componentRegistry().findComponent("SingletonRegistry"))
        tq::details::SimulationSingletonRegistry::dropRegistry(&m_simulationContext);
}

// ---------------------------------------------------------------------------------------------
// Requests from other threads

void SimulationEngine::postStop() {
    m_stopPosted.store(true);
    wakeForPostedRequests();
}

void SimulationEngine::wakeForPostedRequests() {
    struct PostedStop : tq::v1_scheduler::SchedulerCallback {
        const char* getName() const override { return "vov::SimulationEngine::stop"; }
        void schedulerCallback() override {
            if (SimulationEngine* engine = SimulationEngine::instance())
                engine->runPostedRequests();
        }
    };
    static PostedStop posted;
    // While the kernel runs the scheduler's callback serves it; while the controller holds the
    // simulation stopped, its idle loop does (notify_idle), once woken.
    if (m_scheduler) m_scheduler->addCallback(&posted);
    if (m_simController) m_simController->wake();
}

void SimulationEngine::postControllerStop() {
    m_controllerStopPosted.store(true);
    wakeForPostedRequests();
}

void SimulationEngine::notify_idle() {
    runPostedRequests();
    if (m_handOver) m_handOver->notifyIdle();
}

void SimulationEngine::runPostedRequests() {
    if (m_controllerStopPosted.exchange(false) && m_simController) m_simController->stop();
    if (m_stopPosted.exchange(false)) stop();
}

}  // namespace vov

vov::SimulationEngine* vov_get_simulation_engine() {
    vov::SimulationEngine* engine = vov::SimulationEngine::instance();
    if (!engine) {
        std::cerr << "Fatal: " << vov::kNotInitialised << std::endl;
        std::exit(1);
    }
    return engine;
}
