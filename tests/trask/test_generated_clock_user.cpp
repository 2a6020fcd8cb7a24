// A generated component as the platform writes one: it creates its clock children through their
// factories under childInstanceName, wires them and counts time with the timer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../clocks/ClockBench.h"
#include "framework/skiv/TraskComponent.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/ClockFactories.h"
#include "framework/tq/clock/ClockTimer.h"
#include "framework/tq/clock/TimerPorts.h"
#include "framework/tq/param/ParameterGetters.h"

namespace {

// Builds a small clock tree and lets its timer call back into the component that owns it. The
// constructor reads the rate, creates clock, divider and timer in that order, then chains them by
// their clk_in and clk_out ports. The test starts the timer through control; each expiry arrives
// in expired through callback, and its return value decides whether the timer goes on.
class Peripheral : public tq::TraskComponent {
  public:
    Peripheral(const char* name, tq::SimulationContext* context, const tq::Params& params)
        : TraskComponent(name, context, params, nullptr) {
        // Falls back to 1000 and accepts 1 to 1000000000; the text "2000" from the test becomes
        // the number 2000.
        const int64_t hz = tq::getIntParameter(params, "clock_hz", 1000, 1, 1000000000);
        clock = make(tq::MasterClock_GetFactory, "clock", {});
        tq::Params dividerParams;
        dividerParams["mul"] = static_cast<long long>(hz);
        divider = make(tq::ClockDivider_GetFactory, "divider", dividerParams);
        timer = make(tq::ClockTimer_GetFactory, "timer", {});
        divider->findPort("clk_in")->connectTo(clock->findPort("clk_out"));
        timer->findPort("clk_in")->connectTo(divider->findPort("clk_out"));
        control.connectTo(timer->findPort("timer_control"));
        // Binds to this very object, so it has to stay at its address while the timer can still
        // expire.
        callback.signal.bindMember<&Peripheral::expired>(this);
        callback.connectTo(timer->findPort("timer_callback"));
    }
    uint32_t expired() {
        expiries.push_back(clocktest::nowTicks());
        // The return value is the next interval in timer ticks, and zero ends the series. The
        // expiry is stored first, so sizes 1 and 2 ask for 500 more and size 3 stops.
        return expiries.size() < 3 ? 500 : 0;
    }
    tq::ComponentBase* make(tq::ComponentFactory* (*get)(), const char* child,
                            const tq::Params& params) {
        tq::ComponentFactory* factory = get();
        tq::ComponentBase* c =
            factory->instantiate(childInstanceName(child), getSimulationContext(), params);
        // The factory is needed only for the one instantiate call; the component it made is used
        // long after the release.
        factory->release();
        addChild(c);
        return c;
    }

    // Plain pointers to children registered through addChild; this class never deletes them
    // itself.
    tq::ComponentBase* clock;
    tq::ComponentBase* divider;
    tq::ComponentBase* timer;
    tq::TimerControl control;
    tq::TimerCallbackPort callback;
    std::vector<uint64_t> expiries;
};

}  // namespace

TEST(GeneratedClockUser, ChildrenFromFactoriesCountClockTicks) {
    clocktest::Simulation sim;
    tq::Params params;
    params["clock_hz"] = "2000";
    Peripheral p("top:uart", &sim, params);
    EXPECT_EQ(p.timer->getHierarchicalName(), "top.uart.timer");
    EXPECT_EQ(dynamic_cast<tq::ClockDivider*>(p.divider)->getMultiplier().getFrequency(), 2000.0);
    p.control.set(1000);  // half a second at 2 kHz, then every quarter second
    // Two seconds run well past the third expiry at one second, so an unwanted fourth one would
    // show up in the list.
    sc_core::sc_start(2, sc_core::SC_SEC);
    const uint64_t s = clocktest::kTicksPerSecond;
    // 1000 ticks at 2000 Hz are half a second, and each further 500 add a quarter.
    EXPECT_EQ(p.expiries, (std::vector<uint64_t>{s / 2, s * 3 / 4, s}));
    // Every child answers through the internal control port: a reset reaches the clocks.
    p.getInternalControlPort().reset(0);
    EXPECT_FALSE(p.control.isSet());
}
