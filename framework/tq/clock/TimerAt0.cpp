#include "framework/tq/clock/TimerAt0.h"

namespace tq {

TimerAt0::TimerAt0(v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                   const std::string& name, Time0Callback* callback)
    : name(name + "_at_0"), callback(callback) {
    if (!scheduler) return;
    timer.reset(scheduler->createTimer(this->name.c_str(), this));
    if (timer) timer->set(0);
}

TimerAt0::~TimerAt0() { timer.reset(); }

uint64_t TimerAt0::timerCallback() {
    if (callback) callback->time0Callback();
    return 0;
}

}  // namespace tq
