// Timers on SystemC: each timer has an event and a method process statically sensitive to
// it. The method process finds its wrapper in the mapping's sc_method_map, so a released
// wrapper is never touched again by a late activation.
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"

namespace vov {

namespace {
constexpr const char* kType = "vov::scheduler_mapping";
constexpr const char* kTimerType = "vov::scheduler_mapping_Timer";
constexpr const char* kScMethodType = "vov::scheduler_mapping_sc_method";
constexpr const char* kScEventType = "vov::scheduler_mapping_sc_event";
constexpr const char* kSourceFile = "gen/vov_scheduler_mapping";
}  // namespace

// A null callback is refused with a null result because method_run() calls the callback unchecked.
// The new timer stays in timers_ until its destructor calls remove_timer().
tq::v1_scheduler::Timer* scheduler_mapping::createTimer(const char* name,
                                                        tq::v1_scheduler::TimerCallback* callback) {
    if (!callback) return nullptr;
    if (!name) name = "(anonymous timer)";
    trace(kTraceTimers, kType, __LINE__, "createTimer(name=%s)", name);
    auto* timer = new scheduler_mapping_Timer(this, name, callback);
    timers_.push_back(timer);
    return timer;
}

// Only unlinks the pointer. The timer's destructor is the caller, so deleting the timer here would
// destroy it twice.
void scheduler_mapping::remove_timer(scheduler_mapping_Timer* timer) {
    trace(kTraceTimers, kType, __LINE__, "remove_timer()");
    timers_.remove(timer);
}

void scheduler_mapping::add_sc_method(sc_core::sc_object* process,
                                      scheduler_mapping_sc_method* method) {
    trace(kTraceThreads, kType, __LINE__, "add_sc_method(): sc_method_map[%p] -> %p",
          static_cast<void*>(process), static_cast<void*>(method));
    // Assignment replaces an entry already stored under the same process object, so a lookup
    // yields the wrapper registered last.
    sc_method_map_[process] = method;
}

void scheduler_mapping::remove_sc_method(sc_core::sc_object* process) {
    auto it = sc_method_map_.find(process);
    if (it == sc_method_map_.end()) return;
    trace(kTraceThreads, kType, __LINE__, "remove_sc_method(): erasing sc_method_map[%p] -> %p",
          static_cast<void*>(process), static_cast<void*>(it->second));
    sc_method_map_.erase(it);
}

// Null means that the process is unknown or its wrapper has been released; method_proc() then
// returns without doing anything.
scheduler_mapping_sc_method* scheduler_mapping::find_sc_method(sc_core::sc_object* process) const {
    if (!process) return nullptr;
    auto it = sc_method_map_.find(process);
    return it == sc_method_map_.end() ? nullptr : it->second;
}

// --- scheduler_mapping_Timer ---

scheduler_mapping_Timer::scheduler_mapping_Timer(scheduler_mapping* mapping, const char* name,
                                                 tq::v1_scheduler::TimerCallback* callback)
    : name_(name ? name : ""),
      mapping_(mapping),
      callback_(callback),
      event_(mapping, "timer_loop_event") {
    mapping_->trace(kTraceTimers, kTimerType, __LINE__, "scheduler_mapping_Timer() name=%s",
                    name_.c_str());
    // Done in the constructor body, when event_ and name_ already exist: the wrapper makes its
    // process sensitive to the event and calls back into this timer for its name.
    scMethod_ = new scheduler_mapping_sc_method(mapping_, event_, this);
}

scheduler_mapping_Timer::~scheduler_mapping_Timer() {
    mapping_->trace(kTraceTimers, kTimerType, __LINE__, "~scheduler_mapping_Timer() name=%s",
                    name_.c_str());
    // armed_ stays true here, so the release below reaches disarm() through method_released() and
    // cancels again. Cancelling an event with nothing pending has no effect.
    if (armed_) event_.event.cancel();
    mapping_->remove_timer(this);
    // The pointer is null if the wrapper was released earlier, as happens after an exception in
    // the callback.
    if (scMethod_) scMethod_->release();
}

// Takes a delay relative to the current kernel time, in units of the SystemC time resolution. At
// time 1000, arm(250) stores 1000 and 250 and the event fires at 1250. A delay of 0 becomes a
// delta notification, which fires in the next delta cycle.
void scheduler_mapping_Timer::arm(uint64_t ticks) {
    armed_ = true;
    interval_ = ticks;
    startTime_ = sc_core::sc_time_stamp().value();
    mapping_->trace(kTraceSystemC, kScEventType, __LINE__, "notify('%s'): sc_event::notify(%llu)",
                    event_.name.c_str(), static_cast<unsigned long long>(ticks));
    event_.event.notify(sc_core::sc_time::from_value(ticks));
}

void scheduler_mapping_Timer::disarm() {
    mapping_->trace(kTraceSystemC, kScEventType, __LINE__, "notify('%s'): sc_event::cancel()",
                    event_.name.c_str());
    event_.event.cancel();
    armed_ = false;
    // startTime_ keeps its old value, which does no harm because remaining() reads it only while
    // armed_ is true.
    interval_ = 0;
}

bool scheduler_mapping_Timer::set(uint64_t ticks) {
    mapping_->trace(kTraceTimers, kTimerType, __LINE__, "set(ticks=%llu)=%d name=%s",
                    static_cast<unsigned long long>(ticks), 1, name_.c_str());
    // With local time enabled, the caller may be ahead of the kernel, and the delay is meant from
    // the caller's own time. With a local offset of 30, set(100) arms the event 130 ticks from
    // kernel time. The trace above shows the 100 that was passed in.
    if (!mapping_->taDisabled() && mapping_->timerLocalTime()) {
        uint64_t local = 0;
        tq::v1_scheduler::SchedulerRunnable* runnable = mapping_->current_runnable();
        if (runnable && runnable->getThreadProperty(tq::v1_scheduler::TP_LOCAL_TIME, &local))
            ticks += local;
    }
    // An sc_event holds one pending notification and ignores a later one, so moving the timer
    // further out works only after a cancel.
    if (armed_) disarm();
    arm(ticks);
    return true;
}

void scheduler_mapping_Timer::cancel() {
    mapping_->trace(kTraceTimers, kTimerType, __LINE__, "cancel() name=%s", name_.c_str());
    if (armed_) disarm();
}

bool scheduler_mapping_Timer::isSet() {
    mapping_->trace(kTraceTimers, kTimerType, __LINE__, "isSet()=%d name=%s (timer_interval=%llu)",
                    armed_ ? 1 : 0, name_.c_str(), static_cast<unsigned long long>(interval_));
    return armed_;
}

// Mirrors the local-time shift of set(). Armed at 1000 with 100 ticks and an offset of 30, the end
// is 1130; at kernel time 1050 that leaves 80, and less the offset of 30 the result is 50. Both
// subtractions are clamped at 0 because the values are unsigned. A disarmed timer gives 0.
uint64_t scheduler_mapping_Timer::remaining() {
    const uint64_t now = sc_core::sc_time_stamp().value();
    uint64_t result = 0;
    if (armed_) {
        const uint64_t end = startTime_ + interval_;
        result = end > now ? end - now : 0;
    }
    if (!mapping_->taDisabled() && mapping_->timerLocalTime()) {
        uint64_t local = 0;
        tq::v1_scheduler::SchedulerRunnable* runnable = mapping_->current_runnable();
        if (runnable && runnable->getThreadProperty(tq::v1_scheduler::TP_LOCAL_TIME, &local))
            result = result > local ? result - local : 0;
    }
    mapping_->trace(kTraceTimers, kTimerType, __LINE__, "remaining()=%llu name=%s current=%llu",
                    static_cast<unsigned long long>(result), name_.c_str(),
                    static_cast<unsigned long long>(now));
    return result;
}

void scheduler_mapping_Timer::setFrequency(tq::v1_scheduler::FrequencySource*) {
    vov_get_report_handler()->warning(VOV_ID_QN_DEPRECATION, kSourceFile, __LINE__,
                                      "%s: tq::Timer::setFrequency() is not supported",
                                      name_.c_str());
}

// Called by the wrapper's release(), just before the wrapper deletes itself. Dropping the pointer
// keeps the destructor from releasing it a second time.
void scheduler_mapping_Timer::method_released() {
    scMethod_ = nullptr;
    if (armed_) disarm();
}

void scheduler_mapping_Timer::method_run() {
    // cancel() can run after the event has triggered but before this process gets its turn; that
    // late activation ends here.
    if (!armed_) return;
    // Disarmed before the callback, so that inside it isSet() returns false and set() starts from
    // a clean state.
    disarm();
    const uint64_t next = callback_->timerCallback();
    // Zero means no repeat from the return value, yet a set() made inside the callback stays in
    // force. Any other value is the delay to the next call, counted from kernel time without the
    // local offset.
    if (next == 0) return;
    // The callback's result wins over an arming made inside the callback.
    if (armed_) disarm();
    arm(next);
}

// --- scheduler_mapping_sc_method ---

scheduler_mapping_sc_method::scheduler_mapping_sc_method(
    scheduler_mapping* mapping, scheduler_mapping_sc_event& event,
    scheduler_mapping_sc_method_runnable* timer)
    : mapping_(mapping), timer_(timer) {
    mapping_->trace(kTraceThreads, kScMethodType, __LINE__, "scheduler_mapping_sc_method() name=%s",
                    timer_->sc_method_name());
    mapping_->trace(
        kTraceSystemC, kScMethodType, __LINE__,
        "scheduler_mapping_sc_method('%s'): sc_core::sc_spawn(method_proc, stack_size=%d)",
        timer_->sc_method_name(), static_cast<int>(kDefaultThreadStackSize));
    sc_core::sc_spawn_options options;
    options.spawn_method();
    // Otherwise the process would get a first run without its event, and a timer armed by then
    // would call back too early.
    options.dont_initialize();
    options.set_sensitivity(&event.event);
    options.set_stack_size(static_cast<int>(kDefaultThreadStackSize));
    // The lambda captures the mapping and not this, because the process can outlive the wrapper,
    // which deletes itself in release().
    scheduler_mapping* m = mapping_;
    handle_ = sc_core::sc_spawn([m] { method_proc(m); }, nullptr, &options);
    mapping_->add_sc_method(handle_.get_process_object(), this);
}

void scheduler_mapping_sc_method::method_proc(scheduler_mapping* mapping) {
    scheduler_mapping_sc_method* wrapper =
        mapping->find_sc_method(sc_core::sc_get_current_process_handle().get_process_object());
    if (!wrapper || !wrapper->timer_) return;
    // Copied because the callback may delete the timer and with it the wrapper, while the name is
    // still needed for the messages below.
    const std::string name = wrapper->timer_->sc_method_name();
    mapping->trace(kTraceThreads, kScMethodType, __LINE__, "method_proc() name=%s: enter",
                   name.c_str());
    // Set before the callback, since release() may be called from inside it and checks this flag.
    wrapper->started_ = true;
    try {
        wrapper->timer_->method_run();
    } catch (const sc_core::sc_unwind_exception&) {
        // SystemC throws this to unwind a process being killed or reset, and the kernel has to
        // receive it.
        throw;
    } catch (...) {
        vov_get_report_handler()->warning(name.c_str(), kSourceFile, __LINE__,
                                          "Uncaught exception, method terminated");
        // Looked up again because the callback may have released the wrapper before throwing.
        if (scheduler_mapping_sc_method* still = mapping->find_sc_method(
                sc_core::sc_get_current_process_handle().get_process_object()))
            still->release();
        return;
    }
    mapping->trace(kTraceThreads, kScMethodType, __LINE__, "method_proc() name=%s: leave",
                   name.c_str());
}

// Removes the map entry first, then detaches the timer, and ends with delete this, so a caller
// must not use the wrapper afterwards.
void scheduler_mapping_sc_method::release() {
    mapping_->remove_sc_method(handle_.get_process_object());
    if (timer_) timer_->method_released();
    timer_ = nullptr;
    // An activation after this finds no wrapper and does nothing.
    if (started_ && canSuspendProcess(handle_)) handle_.suspend();
    handle_ = sc_core::sc_process_handle();
    delete this;
}

}  // namespace vov
