// The simulation controller: decides whether the SystemC simulation runs or is held stopped
// for a debugger. A stop always ends on the simulation thread in stop_acknowledge, which
// notifies the callbacks and then holds the simulation thread in the idle loop (the whole
// kernel paused, requests from other threads served each pass) until run or shutdown.
#pragma once

#include <atomic>
#include <vector>

#include "host/HostSync.h"
#include "runtime/SimulationControl.h"

namespace vov {

class scheduler_mapping;

// The controller's two locks, shared by every module of the process through the process
// singleton registry. The status mutex guards state and run pending; the callbacks mutex
// guards the callback list.
struct simulation_controller_mutexes {
    HostMutex callbacks;
    HostMutex status;
};

class vov_simcontroller : public vov_simcontrol_if {
  public:
    enum State : int { kShutDown = 0, kRunning = 1, kRunRequested = 2, kStopped = 3 };

    static constexpr const char* kIdleDisabledMessage =
        "process_idle() disabled as QN_VOV_DISABLE_IDLE was defined";

    // Reads QN_VOV_DISABLE_IDLE and QN_VOV_STOP_PERIOD.
    vov_simcontroller();
    ~vov_simcontroller() override;
    vov_simcontroller(const vov_simcontroller&) = delete;
    vov_simcontroller& operator=(const vov_simcontroller&) = delete;

    ksnapi::CAInterface* get_scheduler() override;
    vov_report_handler_if* get_report_handler() override;
    void run() override;
    void stop() override;
    bool status() override;
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override;
    void notify_debuggable() override;
    void wake() override;
    void process_idle() override;
    // From another host thread the kernel is stopped on the simulation thread: the request
    // travels like a stop, and stop_acknowledge ends the simulation there.
    void shutdown() override;
    void add_callback(vov_simcallback_if* callback) override;
    void remove_callback(vov_simcallback_if* callback) override;

    int state() const { return state_.load(std::memory_order_acquire); }
    bool run_pending() const { return runPending_.load(std::memory_order_acquire); }
    unsigned stop_period() const { return stopPeriod_; }
    bool idle_disabled() const { return idleDisabled_; }

    // The stop period QN_VOV_STOP_PERIOD asks for (null: unset).
    static unsigned stopPeriodFor(const char* value);

  private:
    enum class Notification { Running, Stopped, Debuggable, Idle };
    void notify_all(Notification which);
    void trace(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool onSimulationThread() const;
    bool kernelRunning() const;
    // Asks the engine's scheduler (else this controller's own) to stop.
    void requestStop();
    // On the simulation thread: SystemC's part of a shutdown.
    void stopKernel();

    simulation_controller_mutexes& mutexes_;
    HostEvent wake_;
    std::atomic<int> state_{kRunning};
    std::vector<vov_simcallback_if*> callbacks_;
    scheduler_mapping* scheduler_ = nullptr;
    std::atomic<bool> runPending_{false};
    std::atomic<bool> kernelStopPending_{false};
    unsigned stopPeriod_ = 20;
    bool idleDisabled_ = false;
};

// The controller, constructed on the first call and destroyed at process exit.
vov_simcontroller* vov_simcontroller_instance();

}  // namespace vov
