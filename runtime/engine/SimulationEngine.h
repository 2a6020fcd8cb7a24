// The simulation engine: the one object per process that owns a simulation run. The export
// layer creates it; the platform wrapper's SystemC phase callbacks drive it through connect,
// init, reset and end; between them the simulation controller runs the kernel. The engine
// registers the exported subsystems and their debug targets, offers them to debuggers (the
// SKIV simulation and broker parts) and to Orvi (the Orvi-connection part), and publishes the
// execution-control ports "skivExec" and "simExec" through which every component debug
// interface runs, stops and resets the simulation.
//
// Threads: everything runs on the simulation thread except what is marked otherwise. The SKIV
// simulation and broker parts may be called from a debugger's thread; stop and destroy called
// from another thread are posted to the simulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/skiv/Runnable.h"
#include "framework/skiv/SKIVProtocols.h"
#include "framework/tq/component/ComponentWithPorts.h"
#include "framework/tq/plugin/OrviPluginHelpers.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "host/HostSync.h"
#include "host/InterfaceRegistry.h"
#include "host/SKIVTypes.h"
#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviInterface.h"
#include "runtime/SimulationControl.h"
#include "runtime/engine/SKIVSimulation.h"
#include "runtime/engine/VovSimulationContext.h"

namespace orvi {
namespace r0master {
class OrviGlobalInstance;
class SKIVOrviAdapterManager;
}  // namespace r0master
}  // namespace orvi

namespace vov {

class ExportedVirtualSubsystem;
class SimulationEngineAccess;

// The parts of the run that live in classes of their own; each is wired in by its own file.
class EngineRequestHandOver;
class EnginePlugins;
class EngineParameters;
class EngineDebugServers;
class EngineLimits;
class EngineLoadRequests;
class EngineListings;
class EngineCheckpoints;
class EngineOrviInstance;
// The concerns' views of the engine (SimulationEngineHosts.cpp).
class SimulationEngineHosts;

// A target that the engine runs, steps and stops itself (registerControlTarget).
class ControlTarget {
  public:
    virtual ~ControlTarget() = default;
    // True when it started running / stepping.
    virtual bool run() = 0;
    virtual bool step(uint64_t count) = 0;
    // False when it stopped at once, true when the stop is pending.
    virtual bool debug_stop() = 0;
    virtual bool is_debuggable() = 0;
};

// Where the engine's simulation-phase events go besides the engine's Orvi instance (tests).
class EnginePhaseSink {
  public:
    virtual ~EnginePhaseSink() = default;
    virtual void simulationPhase(uint64_t time, int32_t phase) = 0;
};

// Stop modes.
constexpr uint32_t VOV_STOP_ONE_DEBUGGABLE = 0;
constexpr uint32_t VOV_STOP_ALL_DEBUGGABLE = 1;

// States of a control target.
enum ControlTargetState : uint32_t {
    kControlTargetRunning = 1,
    kControlTargetHaltedAtDebug = 2,
    kControlTargetHaltedElsewhere = 3,
};

class SimulationEngine;
// The export layer's view of the engine (SimulationEngineAccess.cpp).
std::unique_ptr<SimulationEngineAccess> makeEngineAccess(SimulationEngine& engine);

// The 32-bit OS id of the calling thread.
uint32_t currentOsThreadId();

class SimulationEngine : public tq::ComponentWithPorts,
                         public ksnapi::SKIVSimulation,
                         public ksnapi::SKIVBroker,
                         public tq::CAOrviInterface,
                         public orvi::r0master::OrviProxyInterface,
                         public vov_simcallback_if {
  public:
    // --- Process-wide life cycle ---
    // Creates the engine on the first call and publishes it; later calls change nothing.
    static void create(const char* name, vov_simcontrol_if* controller);
    // Destroys the engine and clears the pointer. From a thread that is not a simulation
    // thread while the kernel may be inside the engine, the destruction is posted to the
    // simulation thread.
    static void destroy();
    // The published engine, or null.
    static SimulationEngine* instance();

    SimulationEngine(const char* name, vov_simcontrol_if* controller);
    ~SimulationEngine() override;
    SimulationEngine(const SimulationEngine&) = delete;
    SimulationEngine& operator=(const SimulationEngine&) = delete;

    // --- Phases (each runs its body once) ---
    void connect();
    void init();
    void reset();
    void end();
    // Ends the run once: interrupts every subsystem, shuts the controller down. From a thread
    // that is not a simulation thread it is posted (postStop).
    void stop();
    // Any thread: has stop() run on the simulation thread, whether the kernel runs or the
    // controller holds it stopped.
    void postStop();

    // The one list of simulation threads is the hand-over's.
    void addSimulationThread(uint32_t threadId);
    bool isSimulationThread(uint32_t threadId) const;
    bool onSimulationThread() const { return isSimulationThread(currentOsThreadId()); }
    // On a thread that may touch the simulation: a simulation thread or the one that called
    // connect (or constructed the engine).
    bool maySimulate() const;
    void initStopMode();

    // --- Registration ---
    void registerSubsystem(ExportedVirtualSubsystem* subsystem);
    void unregisterSubsystem(ExportedVirtualSubsystem* subsystem);
    // The record is taken (the engine owns it unless external is set) unless a target of that
    // instance name is registered already; answers whether it was taken.
    bool registerTarget(ksnapi::SKIVTargetInfo_t* targetInfo, ksnapi::CAInterface* skiv,
                        bool external);
    void unregisterTarget(const std::string& instanceName);
    void registerControlTarget(ControlTarget* target, const std::string& instanceName);
    bool isControlTargetAtDebug(ControlTarget* target) const;
    bool hasSkivConnections() const;
    // A debugger can see a stop: one holds the simulation now, or came to a debug server during
    // the run (a server's run that a debugger started has one). Without, a stop ends the run.
    bool debuggerAttached() const;
    void setSingleSubsystem(bool single) { m_singleSubsystem = single; }
    bool isSingleSubsystem() const { return m_singleSubsystem; }

    // --- ksnapi::SKIVSimulation, ksnapi::SKIVBroker, tq::CAOrviInterface ---
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    void Release(bool shutdown) override;
    void AddCallbackObject(ksnapi::SKIVSimulationCallback* callbackObj) override;
    void RemoveCallbackObject(ksnapi::SKIVSimulationCallback* callbackObj) override;
    ksnapi::SKIVReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        ksnapi::SKIVTargetInfo_t* targetInfosOut,
                                        uint32_t* actualNumberOfTargetInfos) override;
    ksnapi::CAInterface* GetTarget(uint32_t id) override;
    void Release() override;
    ksnapi::SKIVReturn_t GetSimulationFactories(
        uint32_t startIndex, uint32_t desiredNumber, uint32_t* actualNumber,
        ksnapi::SKIVSimulationFactory** factoriesOut) override;
    ksnapi::SKIVReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumber,
                                            ksnapi::SKIVSimulationInfo_t* simulationInfosOut,
                                            uint32_t* actualNumber) override;
    ksnapi::SKIVSimulation* SelectSimulation(uint32_t simulationId,
                                             ksnapi::SKIVErrorCallback* errorCallbackObj,
                                             ksnapi::SKIVSimulationCallback* simulationCallbackObj,
                                             const uint8_t* callbackEnables = nullptr) override;
    orvi::r0master::OrviConnectionInterface* getGlobalOrviInterface() override;

    // --- Execution-control ports ---
    void bindMethods();
    bool requestStop(ControlTarget* target);
    bool broadcastRunOrStep(ControlTarget* stepTarget, uint64_t count);
    bool runAll() { return broadcastRunOrStep(nullptr, 0); }
    bool stepTarget(ControlTarget* target, uint64_t count) {
        return broadcastRunOrStep(target, count);
    }
    void controlTargetHalted(ControlTarget* target, bool atDebug);
    // A message of the platform: -2 fatal (then stop), -1 error, 0 warning, 2 trace level,
    // others information.
    void message(const std::string& text, int level);

    ksnapi::SKIVReturn_t skivExecPortRun();
    ksnapi::SKIVReturn_t skivExecPortStepCycle(uint64_t cycles);
    ksnapi::SKIVReturn_t skivExecPortStop();
    ksnapi::SKIVReturn_t skivExecPortReset(uint32_t level);
    std::string skivExecPortGetSystemProperty(const std::string& name);
    ksnapi::SKIVReturn_t skivExecPortGetTargetInfo(ksnapi::SKIV* skiv,
                                                   ksnapi::SKIVTargetInfo_t* targetInfo);
    uint32_t skivExecPortGetExecMode();
    void* skivExecPortLockSimState();
    void skivExecPortReleaseSimState(void* state);
    ksnapi::SKIVReturn_t skivExecPortRunRunnable(tq::Runnable& runnable);  // hand-over
    bool skivExecPortGetProxyingOK();                                      // hand-over

    void simExecPortStop();
    void simExecPortStopAndFatalError(const std::string& text);
    void simExecPortSimShutdown();
    void simExecPortSimMessage(const char* text);
    void simExecPortSimKilled();
    ksnapi::CAInterface* simExecPortGetGlobalInterface();
    bool simExecPortDebuggerAttached();

    // --- vov_simcallback_if ---
    void notify_running() override;
    void notify_stopped() override;
    void notify_debuggable() override;  // hand-over
    void notify_idle() override;        // posted requests first, then the hand-over

    // --- orvi::r0master::OrviProxyInterface (hand-over) ---
    void deliver(orvi::r0master::OrviInterface* receiver, uint64_t destInstId,
                 const uint64_t* message) override;
    orvi::r0master::OrviErrorCode processAsyncMessages(bool wait) override;

    // The subsystem's idle handler calls it: serves queued debugger requests (hand-over);
    // a reason other than 0 rejects them.
    void processDebug(int reason);

    // Added after the inherited operations: the limit thread's body (limits).
    virtual void runThread();

    // --- Steps owned by the concerns (SimulationEngineConcerns.cpp) ---
    // Plug-ins.
    void loadPlugins();
    bool instantiatePlugins();
    void createTraceManager();
    // The SKIV-to-Orvi adapter manager over the simulation context (one Orvi instance per
    // debug target); deleted when debugging ends.
    void createSkivOrviAdapters();
    void releaseSkivOrviAdapters();
    orvi::r0master::SKIVOrviAdapterManager* skivOrviAdapters() const {
        return m_skivOrviAdapters.get();
    }
    bool registerPluginInstances();
    void releasePlugins();
    void deletePlugins();
    void loadPlugin(const std::string& specification);
    // Parameters.
    bool setParameter(const std::string& name, const std::string& value);
    bool getParameter(const std::string& name, std::string& value);
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterInfos();
    std::map<std::string, std::string> getParameterValues();
    // False after an error: the command line ends the program before the run.
    bool loadParameterFile(const std::string& file);
    // Debug servers, logging, analytics, the Orvi server.
    void initDebug();
    void startDebug();
    void endDebug();
    bool enableDebug(bool skivServer, bool runSimulation, bool allowDebugPlugin);
    void enableLogging(bool on);
    void enableOrviLog(unsigned level);
    void printPortNumber(bool on);
    void doAnalytics();
    void startOrviServer(unsigned firstPort, unsigned lastPort);
    void stopOrviServer();
    // Limits, stop timeout, statistics.
    void initStatistics();
    void initCpuTimeLimits();
    void endCpuTimeLimits();
    void collectStatistics();
    void printStatistics();
    void initializeStopTimeoutThread();
    void endStopTimeoutThread();
    void startStopTimer();
    int resetStopTimer();
    void setCpuTimeLimit(double seconds);
    void setWallClockLimit(double seconds);
    void setCycleLimit(uint64_t cycles);
    void setStatisticsRequest(bool on);
    // Applications, data, start addresses, breakpoints, dumps.
    bool setBreakpoint();
    void dumpMemory();
    void setPC();
    void loadApplication(const std::string& instance, const std::string& file);
    void loadApplicationAll(const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);
    void loadDataAll(const std::string& file, const std::string& address);
    void addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven, int thread);
    void addStartAddress(const std::string& instance, uint64_t address);
    void addMemoryDump(const std::string& instance, const std::string& file,
                       const std::string& memorySpace, uint64_t address, uint64_t size);
    // Listings (init step 8): true when any was asked for.
    bool produceListings();
    // Checkpoints.
    // False when a restore was asked for and failed (reported): the run must not start.
    bool restoreCheckpoint();
    void saveCheckpoint();
    // The engine's own Orvi instance (construction step 15).
    void setUpOrviInstance();

    // --- Listing and checkpoint requests of the command line ---
    void setListInstances(const std::string& file);
    void setListRegisters(const std::string& file, bool checkOnly);
    void setListMemory(const std::string& file);
    void setRestoreDirectory(const std::string& directory);
    void setSaveDirectory(const std::string& directory);

    // --- State, for the concerns and the export layer ---
    std::string name() const { return getName(); }
    vov_simcontrol_if* controller() const { return m_simController; }
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler() const { return m_scheduler; }
    SimulationContext& simulationContext() { return m_simulationContext; }
    ksnapi::CAInterfaceRegistry& skivSimulationRegistry() {
        return m_skivSimulationInterfaceRegistry;
    }
    ksnapi::CAInterfaceRegistry& pxtRegistry() { return m_pxtInterfaceRegistry; }
    ksnapi::CAInterfaceRegistry& schedulerRegistry() { return m_schedulerInterfaceRegistry; }
    orvi::r0master::OrviGlobalInstance* orviGlobalInstance() { return m_orviGlobalInstance.get(); }
    tq::SKIVExecutionControlProtocolTrask& skivExecPort() { return *m_skivExecPort; }
    tq::SimExecutionControlProtocolTrask& simExecPort() { return *m_simExecPort; }
    const std::unordered_map<std::string, ExportedVirtualSubsystem*>& subsystems() const {
        return m_subsystems;
    }
    // Registered targets in id order (after init: the matched ones).
    const std::vector<ksnapi::SKIVTargetInfo_t*>& targetInfos() const { return m_targetInfos; }
    const std::map<std::string, ksnapi::CAInterface*>& skivByInstance() const {
        return m_skivByInstance;
    }
    ksnapi::CAInterface* findSkiv(const std::string& instanceName) const;
    const std::map<std::string, ksnapi::CAInterface*>& externalTargets() const {
        return m_externalTargets;
    }
    bool connected() const { return m_connected; }
    bool initialised() const { return m_initialised; }
    bool isReset() const { return m_reset; }
    bool ended() const { return m_ended; }
    bool stopping() const { return m_stopping.load(); }
    uint32_t stopMode() const { return m_stopMode; }
    uint32_t configuredStopMode() const { return m_configuredStopMode; }
    bool proxyingEnabled() const;
    bool skivLogEnabled() const { return m_skivLogEnabled; }
    uint32_t initThreadId() const { return m_initThreadId; }
    bool shutdownRequested() const { return m_shutdownRequested.load(); }
    void setMessageFromControlPort(bool on) { m_messageFromControlPort = on; }
    // With on, the last debugger's release ends the run (as after a shutdown request).
    void setShutdownOnRelease(bool on) {
        if (on) m_shutdownRequested = true;
    }
    // Set by enableDebug (the debug servers hold them).
    bool debugEnabled() const;
    bool runSimulation() const;
    bool skivServerEnabled() const;
    // The stop timer (the limits hold it).
    bool stopTimerStarted() const;
    bool stopTimeoutThreadStarted() const;
    const std::map<ControlTarget*, uint32_t>& controlTargetStates() const {
        return m_controlTargetStates;
    }
    const std::map<ControlTarget*, std::string>& controlTargetNames() const {
        return m_controlTargetNames;
    }
    std::vector<ksnapi::SKIVSimulationCallback*> callbackObjects() const;

    // Tests and tools: a second receiver of the simulation-phase events.
    void setPhaseSink(EnginePhaseSink* sink) { m_phaseSink = sink; }
    // Passes the current simulated time and the phase to the phase receivers.
    void emitPhase(int32_t phase);

    // The export layer's view of this engine.
    SimulationEngineAccess& access() { return *m_access; }

    // The concern objects, made by the constructor (createConcerns) and deleted in
    // SimulationEngineConcerns.cpp, where their classes are complete.
    struct ConcernDeleter {
        void operator()(EngineRequestHandOver* p) const;
        void operator()(EnginePlugins* p) const;
        void operator()(EngineParameters* p) const;
        void operator()(EngineDebugServers* p) const;
        void operator()(EngineLimits* p) const;
        void operator()(EngineLoadRequests* p) const;
        void operator()(EngineListings* p) const;
        void operator()(EngineCheckpoints* p) const;
        void operator()(EngineOrviInstance* p) const;
        void operator()(SimulationEngineHosts* p) const;
        void operator()(orvi::r0master::SKIVOrviAdapterManager* p) const;
    };
    template <class T>
    using Concern = std::unique_ptr<T, ConcernDeleter>;
    Concern<EngineRequestHandOver> m_handOver;
    Concern<EnginePlugins> m_plugins;
    Concern<EngineParameters> m_parameters;
    Concern<EngineDebugServers> m_debugServers;
    Concern<EngineLimits> m_limits;
    Concern<EngineLoadRequests> m_loadRequests;
    Concern<EngineListings> m_listings;
    Concern<EngineCheckpoints> m_checkpoints;
    Concern<EngineOrviInstance> m_orviInstance;
    // Creates the concerns (construction, once the scheduler is known or known to be missing)
    // and deletes them (destructor, before the members go), in SimulationEngineConcerns.cpp.
    void createConcerns();
    void releaseConcerns();

  private:
    friend class SimulationEngineHosts;

    // Construction steps 8 to 13; false when the controller gave no scheduler.
    bool setUpWithScheduler();
    void matchTargets();
    void releaseTargetRecords();
    void interruptSubsystemsAndShutDown();
    // The copy of the callback list, taken under the lock.
    std::vector<ksnapi::SKIVSimulationCallback*> copyCallbackObjects();
    void runPostedRequests();
    // Any thread: has the controller's stop run on the simulation thread (stop timeout).
    void postControllerStop();
    // Has the scheduler (while time runs) or the controller's idle loop serve them.
    void wakeForPostedRequests();
    void setControlTargetState(ControlTarget* target, uint32_t state);
    std::string controlTargetName(ControlTarget* target) const;

    // The control targets; written on the simulation thread under the lock, which the
    // stop-timeout thread takes to read them.
    std::map<ControlTarget*, uint32_t> m_controlTargetStates;
    std::map<ControlTarget*, std::string> m_controlTargetNames;
    mutable std::mutex m_controlTargetMutex;
    uint32_t m_stopMode = VOV_STOP_ALL_DEBUGGABLE;
    uint32_t m_configuredStopMode = VOV_STOP_ALL_DEBUGGABLE;
    bool m_messageFromControlPort = false;
    bool m_singleSubsystem = false;
    std::unordered_map<std::string, ExportedVirtualSubsystem*> m_subsystems;
    SimulationContext m_simulationContext;
    ksnapi::CAInterfaceRegistry m_skivSimulationInterfaceRegistry;
    ksnapi::CAInterfaceRegistry m_pxtInterfaceRegistry;
    ksnapi::CAInterfaceRegistry m_schedulerInterfaceRegistry;
    vov_simcontrol_if* m_simController;
    tq::v1_scheduler::SchedulerInterfaceForComponents* m_scheduler = nullptr;
    std::map<std::string, ksnapi::CAInterface*> m_skivByInstance;
    std::map<ksnapi::CAInterface*, std::string> m_instanceBySkiv;
    std::vector<ksnapi::SKIVTargetInfo_t*> m_targetInfos;
    std::map<std::string, ksnapi::SKIVTargetInfo_t*> m_targetInfoByInstance;
    std::map<uint32_t, std::string> m_instanceByTargetId;
    std::unique_ptr<tq::SKIVExecutionControlProtocolTrask> m_skivExecPort;
    std::unique_ptr<tq::SimExecutionControlProtocolTrask> m_simExecPort;
    std::vector<ksnapi::SKIVSimulationCallback*> m_skivCallbackObjects;
    mutable std::recursive_mutex m_skivCallbackMutex;
    std::map<std::string, ksnapi::CAInterface*> m_externalTargets;
    std::unique_ptr<orvi::r0master::OrviGlobalInstance> m_orviGlobalInstance;
    Concern<orvi::r0master::SKIVOrviAdapterManager> m_skivOrviAdapters;
    EnginePhaseSink* m_phaseSink = nullptr;
    bool m_connected = false;
    bool m_initialised = false;
    bool m_reset = false;
    std::atomic<bool> m_ended{false};  // also read by debuggers' threads
    std::atomic<bool> m_stopping{false};
    std::atomic<uint32_t> m_initThreadId{0};
    bool m_skivLogEnabled = false;
    std::atomic<bool> m_shutdownRequested{false};
    uint32_t m_skivConnections = 0;
    mutable std::mutex m_skivConnectionsMutex;
    // Requests posted from other threads, run on the simulation thread.
    std::atomic<bool> m_stopPosted{false};
    std::atomic<bool> m_controllerStopPosted{false};
    // stop() came before the kernel started: the controller is told at connect.
    bool m_shutdownPending = false;
    std::unique_ptr<SimulationEngineAccess> m_access;
    // The adapters through which the concerns see the engine; they go after the concerns.
    Concern<SimulationEngineHosts> m_hosts;
};

}  // namespace vov

// The engine; before vov_initialize: "Fatal: simulation not properly initialized: did you
// forget to call vov_initialize()?" on standard error and exit status 1.
vov::SimulationEngine* vov_get_simulation_engine();
