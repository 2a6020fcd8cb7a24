// The two interfaces between the simulation controller, the scheduler mapping and the
// simulation engine: what the controller offers, and what it calls back.
#pragma once

namespace ksnapi {
class CAInterface;
}
namespace tq {
namespace v1_scheduler {
class SchedulerRunnable;
}
}  // namespace tq

namespace vov {

class vov_report_handler_if;

// A simulation callback: the engine implements it and registers itself with the controller.
class vov_simcallback_if {
  public:
    virtual void notify_running() = 0;
    virtual void notify_stopped() = 0;
    // Runs requests queued from other threads; called on the simulation thread.
    virtual void notify_debuggable() {}
    virtual void notify_idle() = 0;
    virtual ~vov_simcallback_if() = default;
};

// The simulation controller as the engine and the scheduler mapping see it.
class vov_simcontrol_if {
  public:
    // The scheduler; ask it for "tq.SchedulerInterfaceForComponents" revision 1.
    virtual ksnapi::CAInterface* get_scheduler() = 0;
    virtual vov_report_handler_if* get_report_handler() = 0;
    virtual void run() = 0;
    virtual void stop() = 0;
    virtual bool status() = 0;
    // On the simulation thread, inside a SystemC thread process: the stop has been reached;
    // returns when the simulation resumes or is shut down. runnable may be null.
    virtual void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) = 0;
    virtual void notify_debuggable() {}
    virtual void wake() {}
    virtual void process_idle() = 0;
    virtual void shutdown() = 0;
    virtual void add_callback(vov_simcallback_if* callback) = 0;
    virtual void remove_callback(vov_simcallback_if* callback) = 0;
    virtual ~vov_simcontrol_if() = default;
};

}  // namespace vov
