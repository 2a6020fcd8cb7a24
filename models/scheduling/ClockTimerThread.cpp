#include "models/scheduling/ClockTimerThread.h"

#include "models/scheduling/ClockTimerThread64.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

// The child's control behaviours are reached through one internal port joined to its
// "timer_control", as the callback comes back through another.
struct ClockTimerThreadTables {
    using T = Component__ClockTimerThread;
    static constexpr ChildSpec children[] = {
        child("timer", &ClockTimerThread64_GetFactory),
    };
    static constexpr PortSpec ports[] = {
        port<&T::timer_callback>("timer_callback", Master),
        port<&T::timer_control>("timer_control", Slave),
        port<&T::clk_in>("clk_in", Slave),
    };
    static constexpr ConnectionSpec wiring[] = {
        connection(own<&T::clk_in>(), at("timer", "clk_in")),
        connection(at("timer", "timer_callback"), own<&T::innerCallback>()),
        connection(own<&T::innerControl>(), at("timer", "timer_control")),
    };
};

const ComponentDescription Component__ClockTimerThread::description =
    QN_DESCRIPTION(ClockTimerThread)
        .record("11.8.59",
                "A ClockTimerThread(64) is a drop-in replacement for a ClockTimer(64) component. "
                "The main difference to the ClockTimer component is that the ClockTimerThread "
                "runs the signal() callback from a proper scheduler thread. This mean that the "
                "signal() function may directly or indirectly invoke wait() functions to wait for "
                "time or events. This is not allowed for the ClockTimer component which does not "
                "use a thread. Components which issue bus transactions from within the timer "
                "signal() callback must use ClockTimerThread(64) rather than ClockTimer(64).",
                "Clocking")
        .children(ClockTimerThreadTables::children)
        .ports(ClockTimerThreadTables::ports)
        .connections(ClockTimerThreadTables::wiring);

Component__ClockTimerThread::Component__ClockTimerThread(const char* name,
                                                         tq::SimulationContext* context,
                                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__ClockTimerThread::bindBehaviours() {
    using T = Component__ClockTimerThread;
    timer_control.cancel.bindMember<&T::cancel>(this);
    timer_control.set.bindMember<&T::set>(this);
    timer_control.isSet.bindMember<&T::isSet>(this);
    timer_control.remaining.bindMember<&T::remaining>(this);
    innerCallback.signal.bindMember<&T::innerExpired>(this);
}

QN_DEFINE_GENERATED_COMPONENT(ClockTimerThread)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
