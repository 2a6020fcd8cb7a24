// The engine's debug switches and the operations that bring debugging up and down with the
// engine's phases: the Orvi TCP server, log switches, usage analytics, the per-target callback
// objects (and call loggers) of initDebug, and the stop of control targets at a debug point.
//
// Threads: the switch and server operations and doAnalytics run while the command line is
// processed, before the kernel starts; initDebug, startDebug and endDebug run on the
// simulation thread in the engine's phases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ksnapi {
class CAInterface;
class SKIV;
class SKIVCallbackObj;
}  // namespace ksnapi
namespace orvi {
namespace r0master {
class OrviCallAdapter;
}
}  // namespace orvi

namespace vov {

class UsageAnalytics;

// What the debug operations need of the engine. The engine implements it when it holds an
// EngineDebugServers.
class EngineDebugServersHost {
  public:
    // A control target as the engine's maps key it; only compared and handed back.
    using ControlTarget = const void*;
    // One entry of the control-target state map, with its name.
    struct ControlTargetEntry {
        ControlTarget target;
        std::string name;
        int state;  // 1 running, 2 halted at the debug point
    };

    virtual ~EngineDebugServersHost() = default;

    virtual std::string componentName() = 0;
    // The init phase has run (m_initialised).
    virtual bool initialised() = 0;
    // m_skivLogEnabled: every debug target gets a SKIV call logger in initDebug.
    virtual bool skivLogEnabled() = 0;
    virtual void setSkivLogEnabled(bool on) = 0;
    // The call adapter of the engine's own Orvi instance; null when the instance is missing.
    virtual orvi::r0master::OrviCallAdapter* orviCallAdapter() = 0;

    // m_skivByInstance in name order: instance name and interface source (may be null).
    virtual std::vector<std::pair<std::string, ksnapi::CAInterface*>> debugTargets() = 0;
    // A new callback object for this engine over the target's interface (null on failure).
    virtual std::unique_ptr<ksnapi::SKIVCallbackObj> createCallbackObject(
        ksnapi::SKIV* skiv, const std::string& instanceName) = 0;
    // Traces "skivExecPortStop()" and runs the stop procedure for no particular target.
    virtual void skivExecPortStop() = 0;

    // Sets m_debuggable under m_requestMutex.
    virtual void setDebuggable() = 0;
    virtual bool proxyingEnabled() = 0;
    // Runs the queued debugger requests, or rejects them all.
    virtual void processDebug(bool reject) = 0;
    // Removes m_schedulerCallback from the scheduler.
    virtual void removeSchedulerCallback() = 0;
    // Clears and deletes the SKIV-to-Orvi adapter manager.
    virtual void releaseSkivOrviAdapters() = 0;

    // m_controlTargetStates in key order, with the names of m_controlTargetNames.
    virtual std::vector<ControlTargetEntry> controlTargets() = 0;
    // The target's debug_stop: false when it stopped at once, true when the stop is pending.
    virtual bool debugStop(ControlTarget target) = 0;
    // Sets the target's state, adding the entry when missing.
    virtual void setControlTargetState(ControlTarget target, int state) = 0;
};

// Makes the SKIV call logger over a target's interface; the logger forwards every call to the
// target. Null when the logger could not be made.
using SkivLoggerFactory = std::unique_ptr<ksnapi::SKIV> (*)(ksnapi::SKIV* target,
                                                            const std::string& logName,
                                                            const std::string& parameterFile);
// Installed by the call-logger library; null removes it. Without a factory, initDebug wraps no
// target even when call logging is on.
void setSkivLoggerFactory(SkivLoggerFactory factory);
SkivLoggerFactory skivLoggerFactory();

class EngineDebugServers {
  public:
    static constexpr const char* kAllowDebugPluginVariable = "QN_ALLOW_DEBUG_PLUGIN";
    static constexpr const char* kPrintPortVariable = "ORVI_PRINT_PORT_NUMBER";
    static constexpr const char* kSkivPrintPortVariable = "SERVER_SKIV_PRINT_PORT";
    static constexpr const char* kGlobalLogVariable = "ORVI_GLOBAL_INSTANCE_LOG_MESSAGES";
    static constexpr const char* kServerVerboseVariable = "ORVI_TCP_SERVER_VERBOSE";
    static constexpr const char* kClientVerboseVariable = "ORVI_TCP_CLIENT_VERBOSE";
    static constexpr const char* kSkivLogVariable = "TQ_ENABLE_SKIV_LOG";
    static constexpr const char* kServerStartedText = "Orvi server started listening to port %d\n";
    static constexpr const char* kStartFailedType = "start Orvi TCP server failed";
    static constexpr const char* kGetPortFailedType = "Orvi tcpServer_getPort() failed";
    static constexpr const char* kStopFailedType = "stop Orvi TCP server failed";
    static constexpr const char* kAddCallbackFailedType = "add callback failed";
    static constexpr const char* kSkivServerStartedText =
        "SKIV Debug Server started for ZYL Models...";
    static constexpr const char* kSkivLogPrefix = "SKIVlog-";
    static constexpr int kControlTargetRunning = 1;
    static constexpr int kControlTargetHalted = 2;
    // The callback kinds of SKIVXfaceAddCallback's enable table; initDebug enables String.
    static constexpr unsigned kCallbackKinds = 16;
    static constexpr unsigned kStringCallback = 4;

    explicit EngineDebugServers(EngineDebugServersHost& host);
    ~EngineDebugServers();
    EngineDebugServers(const EngineDebugServers&) = delete;
    EngineDebugServers& operator=(const EngineDebugServers&) = delete;

    // Before init: whether a debug server is enabled.
    bool enableDebug(bool skivServer, bool runSimulation, bool debugOnly);
    // Ports outside 0..65535 are refused as a failed start.
    void startOrviServer(unsigned lowestPort, unsigned highestPort);
    void stopOrviServer();
    void printPortNumber(bool on);
    void enableOrviLog(unsigned level);
    void enableLogging(bool on);
    void doAnalytics();

    // Phase steps: init, reset, end.
    void initDebug();
    void startDebug();
    void endDebug();

    // The stop procedure's halting of control targets.
    bool stopAllAtDebug();
    bool stopOneAtDebug(EngineDebugServersHost::ControlTarget target);

    bool debugEnabled() const { return m_debugEnabled; }
    bool runSimulation() const { return m_runSimulation; }
    bool skivServerEnabled() const { return m_skivServerEnabled; }
    // reset starts the simulation unless a debug server waits for a debugger (--run overrides).
    bool runAtStart() const { return !m_debugEnabled || m_runSimulation; }

    size_t callbackObjectCount() const { return m_debugCallbackObjects.size(); }
    size_t loggerCount() const { return m_skivLoggers.size(); }
    const UsageAnalytics* analytics() const { return m_analytics.get(); }
    // The engine's destructor releases the analytics before its other members.
    void releaseAnalytics();

    // Whether ORVI_PRINT_PORT_NUMBER asks for the port to be printed (a number other than 0,
    // read with base prefixes).
    static bool portPrintingRequested();

  private:
    void printPort(int port);

    EngineDebugServersHost& m_host;
    bool m_debugEnabled = false;
    bool m_runSimulation = true;
    bool m_skivServerEnabled = false;
    // The callback objects refer to the loggers: they go first.
    std::vector<std::unique_ptr<ksnapi::SKIV>> m_skivLoggers;
    std::vector<std::unique_ptr<ksnapi::SKIVCallbackObj>> m_debugCallbackObjects;
    std::unique_ptr<UsageAnalytics> m_analytics;
};

}  // namespace vov
