/*
 * Holds the run state of the simulation and carries out its changes. run(), stop() and shutdown()
 * only change the state or send a request under the status mutex; stop_acknowledge() completes the
 * change on the simulation thread, waiting on wake_ while stopped. It gives up the mutex around
 * callbacks and waits, so it checks the state again after taking it back. Notifications go to a
 * copy of the callback list, outside both mutexes.
 */
#include "runtime/SimulationController.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "framework/tq/scheduler/SchedulerInterface.h"
#include "host/ProcessSingletonRegistry.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"

namespace vov {

namespace {

constexpr const char* kType = "vov::vov_simcontroller";
constexpr const char* kSourceFile = "gen/vov_simcontroller";
constexpr const char* kStopCalledTwice = "sc_stop has already been called";

std::atomic<vov_simcontroller*> g_controller{nullptr};

}  // namespace

// Unset gives 20, and anything below 2 gives 1, including text that atoi reads as 0: "50" gives
// 50, "-3" and "abc" give 1. stop_acknowledge() compares the result with milliseconds.
unsigned vov_simcontroller::stopPeriodFor(const char* value) {
    if (!value) return 20;
    const int period = std::atoi(value);
    return period < 2 ? 1u : static_cast<unsigned>(period);
}

vov_simcontroller::vov_simcontroller()
    : mutexes_(*getOrCreateProcessSingleton<simulation_controller_mutexes>()), wake_(false, false) {
    idleDisabled_ = std::getenv("QN_VOV_DISABLE_IDLE") != nullptr;
    stopPeriod_ = stopPeriodFor(std::getenv("QN_VOV_STOP_PERIOD"));
}

vov_simcontroller::~vov_simcontroller() {
    delete scheduler_;
    vov_simcontroller* self = this;
    // Clears the global pointer only if it still refers to this controller, so another instance's
    // registration survives.
    g_controller.compare_exchange_strong(self, nullptr);
}

void vov_simcontroller::trace(int line, const char* format, ...) {
    vov_report_handler_if* handler = vov_get_report_handler();
    // Checked before formatting, so quiet runs skip that cost. Longer messages are cut to 1023
    // characters.
    if (handler->get_verbosity_level() < 500) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    handler->info_verbose(500, kType, kSourceFile, line, "%s", text);
}

ksnapi::CAInterface* vov_simcontroller::get_scheduler() {
    if (!scheduler_) scheduler_ = new scheduler_mapping(this);
    return scheduler_;
}

vov_report_handler_if* vov_simcontroller::get_report_handler() {
    return vov_report_handler_instance();
}

// Without a scheduler mapping there is nothing to compare threads with, and the caller counts as
// the simulation thread.
bool vov_simcontroller::onSimulationThread() const {
    return !scheduler_ || scheduler_->isSimulationThread();
}

bool vov_simcontroller::kernelRunning() const {
    if (onSimulationThread()) return sc_core::sc_is_running();
    // scheduler_ cannot be null here, because onSimulationThread() returns true without one.
    return scheduler_->simulationRunning();
}

void vov_simcontroller::requestStop() {
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler();
    if (scheduler) scheduler->stopRequest();
}

void vov_simcontroller::run() {
    trace(__LINE__, "run()");
    LabelledLock lock(mutexes_.status, "status mutex for simcontroller.run");
    if (state_ == kStopped) {
        state_ = kRunRequested;
        wake_.set();
    } else if (state_ == kRunning) {
        // A stop may be requested but not yet acknowledged. The flag makes stop_acknowledge() skip
        // the stopped notification and the idle loop and go straight back to running.
        runPending_ = true;
    }
}

void vov_simcontroller::stop() {
    trace(__LINE__, "stop()");
    LabelledLock lock(mutexes_.status, "status mutex for simcontroller.stop");
    // The state stays kRunning until the simulation thread acknowledges the stop, so repeated
    // calls each send a request.
    if (state_ != kRunning) return;
    requestStop();
    // The last call wins: after stop(), run(), stop() the simulation does stop.
    runPending_ = false;
}

bool vov_simcontroller::status() {
    LabelledLock lock(mutexes_.status, "status mutex for simcontroller.status");
    return state_ == kRunning && kernelRunning();
}

void vov_simcontroller::shutdown() {
    trace(__LINE__, "shutdown()");
    LabelledLock lock(mutexes_.status, "status mutex for simcontroller.shutdown");
    const int state = state_;
    if (state == kShutDown) return;
    const bool here = onSimulationThread();
    if (state == kRunning) {
        // From another thread this request is what brings the simulation thread to
        // stop_acknowledge, which then stops the kernel: without the engine's scheduler,
        // this controller's own carries it.
        tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = vov_get_scheduler();
        if (!scheduler && !here) scheduler = scheduler_;
        if (scheduler) scheduler->stopRequest();
    } else if (state == kStopped) {
        // Ends the wait in the idle loop, which then sees kShutDown without sitting out the
        // period. In kRunRequested, run() has already set the event.
        wake_.set();
    }
    state_ = kShutDown;
    if (here)
        stopKernel();
    else
        kernelStopPending_ = true;  // the simulation thread is (or will be) in stop_acknowledge
}

void vov_simcontroller::stopKernel() {
    kernelStopPending_ = false;
    // SystemC takes the stop mode only before the start; once running, the rest of the
    // current delta cycle completes before the kernel stops.
    if (!sc_core::sc_is_running()) sc_core::sc_set_stop_mode(sc_core::SC_STOP_IMMEDIATE);
    // A second sc_stop() makes SystemC report a warning. It is muted for this call only, and the
    // previous actions are put back afterwards.
    const sc_core::sc_actions old =
        sc_core::sc_report_handler::set_actions(kStopCalledTwice, sc_core::SC_DO_NOTHING);
    sc_core::sc_stop();
    sc_core::sc_report_handler::set_actions(kStopCalledTwice, old);
}

void vov_simcontroller::stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) {
    trace(__LINE__, "stop_acknowledge(runnable=%p)", static_cast<void*>(runnable));
    HostMutex& status = mutexes_.status;
    status.lock();
    if (state_ == kRunning) {
        state_ = kStopped;
        if (!runPending_) {
            // Released so that a callback can call run() or shutdown(). If notify_stopped() calls
            // run(), the state is kRunRequested afterwards and the loop below ends before its
            // first wait.
            status.unlock();
            trace(__LINE__, "stopped");
            notify_all(Notification::Stopped);
            status.lock();
        }
    }
    status.unlock();
    if (runnable) runnable->clearStopRequest();
    status.lock();
    if (state_ == kStopped || state_ == kRunRequested) {
        if (state_ == kStopped && !runPending_) {
            trace(__LINE__, "debuggable");
            double elapsedMs = 0.0;
            while (state_ == kStopped) {
                status.unlock();
                const auto before = std::chrono::steady_clock::now();
                (void)wake_.wait(stopPeriod_);  // a failed wait counts as a time-out
                elapsedMs += std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - before)
                                 .count();
                // Waits can end early, so real time is added up across passes. With a period of
                // 20, two waits of 12 ms make 24, and the second pass notifies idle and restarts
                // the count.
                if (!idleDisabled_ && elapsedMs > stopPeriod_) {
                    process_idle();
                    elapsedMs = 0.0;
                }
                // Served on each pass, also after an early wake, so queued requests need not wait
                // for the idle notification.
                notify_debuggable();
                status.lock();
            }
            trace(__LINE__, "running");
        }
        // kStopped gets here when a pending run skipped the loop. A shutdown during the loop fails
        // this test and sends no running notification.
        if (state_ == kRunRequested || state_ == kStopped) {
            state_ = kRunning;
            status.unlock();
            notify_all(Notification::Running);
            status.lock();
        }
    }
    // The pending run belonged to this stop and must not cancel the next one.
    runPending_ = false;
    if (state_ != kShutDown) {
        status.unlock();
        return;
    }
    trace(__LINE__, "shutdown");
    // True only if shutdown() came from another thread; on the simulation thread it has already
    // stopped the kernel itself.
    const bool stopHere = kernelStopPending_.load();
    status.unlock();
    if (stopHere) stopKernel();
    // Lets the pending sc_stop take effect.
    sc_core::wait(sc_core::SC_ZERO_TIME);
}

void vov_simcontroller::notify_debuggable() { notify_all(Notification::Debuggable); }

// Leaves the state alone: the idle loop finishes its wait, runs notify_debuggable() and waits
// again.
void vov_simcontroller::wake() { wake_.set(); }

void vov_simcontroller::process_idle() {
    if (!idleDisabled_) {
        notify_all(Notification::Idle);
        return;
    }
    static std::atomic<bool> reported{false};
    // exchange() lets only the first caller report, even with several threads.
    if (!reported.exchange(true))
        vov_get_report_handler()->info(kType, kSourceFile, __LINE__, "%s", kIdleDisabledMessage);
}

void vov_simcontroller::add_callback(vov_simcallback_if* callback) {
    if (!callback) return;
    LabelledLock lock(mutexes_.callbacks, "callbacks mutex for simcontroller.add_callback");
    callbacks_.push_back(callback);
}

// Erases every copy of the pointer. add_callback() accepts duplicates, and each copy is notified.
void vov_simcontroller::remove_callback(vov_simcallback_if* callback) {
    LabelledLock lock(mutexes_.callbacks, "callbacks mutex for simcontroller.remove_callback");
    callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), callback), callbacks_.end());
}

void vov_simcontroller::notify_all(Notification which) {
    // Indexed by the value of Notification, so both must keep the same order.
    static const char* const labels[] = {
        "callback mutex for simcontroller.tmpCallbacks",
        "callback mutex for simcontroller.notify_stopped_all",
        "callback mutex for simcontroller.notify_debuggable_all",
        "callbacks mutex for simcontroller.notify_idle_all",
    };
    std::vector<vov_simcallback_if*> copy;
    {
        LabelledLock lock(mutexes_.callbacks, labels[static_cast<int>(which)]);
        // Callbacks may add or remove callbacks while being notified; the change applies from the
        // next notification.
        copy = callbacks_;
    }
    for (vov_simcallback_if* callback : copy) {
        switch (which) {
            case Notification::Running:
                callback->notify_running();
                break;
            case Notification::Stopped:
                callback->notify_stopped();
                break;
            case Notification::Debuggable:
                callback->notify_debuggable();
                break;
            case Notification::Idle:
                callback->notify_idle();
                break;
        }
    }
}

vov_simcontroller* vov_simcontroller_instance() {
    static vov_simcontroller controller;
    g_controller.store(&controller);
    return &controller;
}

}  // namespace vov
