#include "models/scheduling/ClockTimerThread64.h"

#include "framework/tq/clock/ClockFactories.h"
#include "models/scheduling/SchedulerThread.h"
#include "models/scheduling/SchedulerThreadEvent.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

struct ClockTimerThread64Tables {
    using T = Component__ClockTimerThread64;
    static constexpr ChildSpec children[] = {
        child("timer", &factoryOf<&tq::ClockTimer64_GetFactory>),
        child("thread", &SchedulerThread_GetFactory),
        child("thread_event", &SchedulerThreadEvent_GetFactory),
    };
    static constexpr PortSpec ports[] = {
        port<&T::timer_callback>("timer_callback", Master),
        port<&T::timer_control>("timer_control", Slave),
        port<&T::clk_in>("clk_in", Slave),
    };
    static constexpr ConnectionSpec wiring[] = {
        connection(own<&T::clk_in>(), at("thread", "clk_in")),
        connection(own<&T::clk_in>(), at("timer", "clk_in")),
        connection(own<&T::threadControl>(), at("thread", "control")),
        connection(own<&T::eventControl>(), at("thread_event", "control")),
        connection(at("timer", "timer_callback"), own<&T::innerCallback>()),
        connection(own<&T::innerControl>(), at("timer", "timer_control")),
    };
};

const ComponentDescription Component__ClockTimerThread64::description =
    QN_DESCRIPTION(ClockTimerThread64)
        .record("11.8.59",
                "A ClockTimerThread64 is a drop-in replacement for ClockTimer64. The main "
                "difference to the ClockTimer component is that the ClockTimerThread runs the "
                "signal() callback from a proper scheduler thread. This mean that the signal() "
                "function may directly or indirectly invoke wait() functions to wait for time or "
                "events. This is not allowed for the ClockTimer component which does not use a "
                "thread. Components which issue bus transactions from within the timer signal() "
                "callback must use ClockTimerThread(64) rather than ClockTimer(64).",
                "Clocking")
        .children(ClockTimerThread64Tables::children)
        .ports(ClockTimerThread64Tables::ports)
        .connections(ClockTimerThread64Tables::wiring);

Component__ClockTimerThread64::Component__ClockTimerThread64(const char* name,
                                                             tq::SimulationContext* context,
                                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__ClockTimerThread64::bindBehaviours() {
    using T = Component__ClockTimerThread64;
    timer_control.cancel.bindMember<&T::cancel>(this);
    timer_control.set.bindMember<&T::set>(this);
    timer_control.isSet.bindMember<&T::isSet>(this);
    timer_control.remaining.bindMember<&T::remaining>(this);
    innerCallback.signal.bindMember<&T::innerExpired>(this);
    threadControl.threadProc.bindMember<&T::expiryLoop>(this);
}

// In the inner timer's own context, where waiting is not allowed: hand over to the thread and
// leave the timer unarmed.
uint64_t Component__ClockTimerThread64::innerExpired() {
    timerExpired = true;
    eventControl.notify();
    return 0;
}

// Runs on the scheduler thread for ever. The next interval counts from the callback's return.
void Component__ClockTimerThread64::expiryLoop(uint32_t, void*) {
    for (;;) {
        if (!timerExpired) eventControl.wait();
        timerExpired = false;
        const uint64_t next = timer_callback.signal();
        if (next != 0) innerControl.set(next);
    }
}

QN_DEFINE_GENERATED_COMPONENT(ClockTimerThread64)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
