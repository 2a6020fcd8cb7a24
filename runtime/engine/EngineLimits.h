// The run limits (host CPU time, wall-clock time, a cycle count of the first core) watched by
// the limit thread, the stop-timeout thread of a stop at a debug point, and the run statistics.
//
// Threads: the limit thread reads and writes only the two time limits and reads the cycle
// limit; the simulation thread touches them only before starting the thread and after
// joining it. A limit that runs out is handed to the simulation thread as a posted stop. The
// statistics run on the simulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/HostSync.h"

namespace ksnapi {
class CAInterface;
class SKIV;
}  // namespace ksnapi

namespace vov {

// What the limits and statistics need of the engine.
class EngineLimitsHost {
  public:
    struct SoftwareTarget {
        uint32_t id;
        std::string instanceName;
    };
    struct HostTimes {
        uint64_t userMicros = 0;
        uint64_t systemMicros = 0;
        uint64_t wallMicros = 0;
    };

    virtual ~EngineLimitsHost() = default;

    virtual std::string componentName() = 0;
    // The limit thread's body: the engine's virtual runThread, which runs EngineLimits::runThread.
    virtual void runThread() = 0;
    // Any thread: has the engine's stop run on the simulation thread.
    virtual void postStop() = 0;
    // The target records that execute software, in registration order.
    virtual std::vector<SoftwareTarget> softwareTargets() = 0;
    // The interface source registered under an instance name (m_skivByInstance), or null.
    virtual ksnapi::CAInterface* skivByInstance(const std::string& instanceName) = 0;
    // The engine's GetTarget for a record id, or null.
    virtual ksnapi::CAInterface* getTarget(uint32_t id) = 0;
    // Whether an exported subsystem is registered.
    virtual bool hasSubsystems() = 0;
    // The scheduler's current simulated time in seconds.
    virtual double simulatedSeconds() = 0;

    // Stop-timeout thread: the names of the control targets not halted at a debug point (in
    // the state map's order), and the controller's stop, posted to the simulation thread.
    virtual std::vector<std::string> controlTargetsNotAtDebugPoint() = 0;
    virtual void postControllerStop() = 0;

    // The process's user and system times and the wall clock.
    virtual HostTimes hostTimes();
};

class EngineLimits {
  public:
    static constexpr const char* kStopType = "Simulation is stopping. Reason";
    static constexpr const char* kCpuExceeded = "CPU time has been exceeded.";
    static constexpr const char* kRunExceeded = "Run time has been exceeded.";
    static constexpr const char* kCycleReached = "Cycle limit has been reached.";
    static constexpr const char* kStepFailed =
        "Fatal Error: SKIVExecSingleStep(..) returned error.\n";
    static constexpr const char* kStopTimeoutVariable = "VQ_VOV_STOP_TIMEOUT_SEC";
    static constexpr const char* kStopTimeoutDefault = "3";
    static constexpr const char* kStopTimeoutType = "stop at a debug point failed";
    static constexpr const char* kStopTimeoutText =
        "Simulation suspended before these target(s) could reach debug point: ";
    static constexpr uint32_t kCycleStep = 0xFFFFFFFFu;
    // The most whole steps asked for: 65536 of them are 2.8e14 cycles, days of host time at
    // any core's pace, and take a few milliseconds to ask.
    static constexpr uint64_t kMostWholeSteps = uint64_t(1) << 16;
    // A single wait of the limit thread never exceeds this; the loop then waits again.
    static constexpr uint64_t kLongestWaitMs = 0x7FFFFFFFu;

    explicit EngineLimits(EngineLimitsHost& host);
    // Ends both threads when they still run.
    ~EngineLimits();
    EngineLimits(const EngineLimits&) = delete;
    EngineLimits& operator=(const EngineLimits&) = delete;

    // Written by the command line before the simulation starts.
    void setCpuTimeLimit(double seconds) { m_cpuTimeLimit = seconds; }
    void setRunTimeLimit(double seconds) { m_runTimeLimit = seconds; }
    void setCycleLimit(uint64_t cycles) { m_cycleLimit = cycles; }
    double cpuTimeLimit() const { return m_cpuTimeLimit; }
    double runTimeLimit() const { return m_runTimeLimit; }
    uint64_t cycleLimit() const { return m_cycleLimit; }

    // Limit thread: started once by init, ended by end.
    void initCpuTimeLimits();
    void endCpuTimeLimits();
    bool limitThreadRunning() const { return m_limitThread.joinable(); }
    void runThread();
    void runCycleLimit();
    // Simulation thread, at a stop and at the end of the run: once the first core has run the
    // cycles the limit asked for since the run started, reports the reason (once, and not
    // after a time limit has reported its own).
    void noteStop();

    // Stop timer: the thread starts when a control target registers.
    void initializeStopTimeoutThread();
    void threadStopTimeout();
    // The destructor's step: asks the thread to end and joins it.
    void endStopTimeoutThread();
    void startStopTimer();
    // 0, or the host's error code of signalling the reset event.
    int resetStopTimer();
    uint32_t stopTimeoutMs() const { return m_stopTimeoutMs; }
    bool stopTimerStarted() const { return m_stopTimerStarted.load(); }
    bool stopTimeoutThreadStarted() const { return m_stopTimeoutThreadStarted.load(); }

    // Statistics: requested before init, started by init, collected and printed by end.
    void setStatisticsRequest(bool on) { m_statEnabled = on; }
    bool statisticsRequested() const { return m_statEnabled; }
    void initStatistics();
    // The instruction counts this run starts from, read again once a checkpoint is restored:
    // the rates count only the instructions run since. The first core's cycle count, which
    // the cycle limit counts from, likewise.
    void markStatisticsRunStart();
    void collectStatistics();
    void printStatistics();

    // The statistics block for the given figures; counts by core instance name. A core's rate
    // counts the instructions past its start count (none given: all of them); its total is shown.
    static std::string formatStatistics(const std::string& componentName, double simulatedSeconds,
                                        const EngineLimitsHost::HostTimes& start,
                                        const EngineLimitsHost::HostTimes& end, bool hasSubsystems,
                                        const std::map<std::string, uint64_t>& instructionCounts,
                                        const std::map<std::string, uint64_t>& startCounts = {});
    // The wait of one pass of the limit thread, in milliseconds; a negative limit is unset.
    static uint64_t waitMilliseconds(double cpuTimeLimit, double runTimeLimit);

  private:
    // By core instance name; cores that cannot count are left out (a later record of one name
    // wins).
    void readInstructionCounts(std::map<std::string, uint64_t>& counts);
    // The first core's debug interface and its cycle count (false: none, or it cannot count).
    ksnapi::SKIV* firstCore();
    bool firstCoreCycles(uint64_t& cycles);

    EngineLimitsHost& m_host;

    double m_cpuTimeLimit = -1.0;
    double m_runTimeLimit = -1.0;
    uint64_t m_cycleLimit = 0;
    // The cycles the steps asked for (0: none), the first core's count they run from, and
    // whether a reason for the stop has been reported (the limit thread sets it too).
    uint64_t m_cyclesAsked = 0;
    uint64_t m_cycleStart = 0;
    bool m_cycleStartKnown = false;
    std::atomic<bool> m_stopReported{false};
    HostEvent m_limitEndEvent{true, false};
    std::thread m_limitThread;

    uint32_t m_stopTimeoutMs = 0;
    std::atomic<bool> m_stopTimerStarted{false};
    std::atomic<bool> m_stopTimeoutThreadStarted{false};
    std::thread m_stopTimeoutThread;
    HostEvent m_stopTimerStartEvent{true, false};
    HostEvent m_stopTimerResetEvent{true, false};

    bool m_statEnabled = false;
    bool m_statHasSubsystems = false;
    EngineLimitsHost::HostTimes m_statStart;
    EngineLimitsHost::HostTimes m_statEnd;
    std::map<std::string, uint64_t> m_statInstructionCounts;
    std::map<std::string, uint64_t> m_statStartCounts;
};

}  // namespace vov
