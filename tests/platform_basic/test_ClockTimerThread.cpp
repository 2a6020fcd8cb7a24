// The threaded clock timers against real SystemC time: the callback runs on a scheduler thread,
// may wait, and its answer re-arms the timer from the moment it returns. Each scenario runs on
// the 64-bit and the 32-bit component side by side on one clock (one kernel per process).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <systemc>
#include <vector>

#include "models/scheduling/ClockTimerThread.h"
#include "models/scheduling/ClockTimerThread64.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_basic/PlatformBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace clock_timer_thread {

using platform_basic::ClockBench;
using Ticks = std::vector<uint64_t>;

constexpr uint64_t kHz = 1000000;
constexpr uint64_t kPsPerTick = 1000000;

// What sits in front of one timer: its control, and a callback that records the tick of each
// call and answers through `answer` (given the call's number, from 0).
template <class Component, class Control, class Callback, class Count>
struct Client {
    Client(ClockBench& bench, const char* name) : bench(bench), timer(name, &bench.sim, {}) {
        timer.clk_in.connectTo(bench.clockOut());
        control.connectTo(&timer.timer_control);
        callback.signal.template bindMember<&Client::signal>(this);
        callback.connectTo(&timer.timer_callback);
        timer.init();
        timer.reset(0);
    }
    Count signal() {
        calls.push_back(clocktest::nowTicks() / kPsPerTick);
        return answer ? static_cast<Count>(answer(calls.size() - 1)) : 0;
    }
    // From inside the callback: waits on the scheduler thread it runs on.
    void waitTicks(uint64_t ticks) { bench.sim.scheduler->wait(ticks * kPsPerTick); }

    ClockBench& bench;
    Component timer;
    Control control;
    Callback callback;
    Ticks calls;
    std::function<uint64_t(size_t)> answer;
};
using Client64 =
    Client<Component__ClockTimerThread64, TimerControl64_EA, TimerCallback64_EA, uint64_t>;
using Client32 = Client<Component__ClockTimerThread, TimerControl_EA, TimerCallback_EA, uint32_t>;

struct Pair {
    Pair() : c64(bench, "top.ctt64"), c32(bench, "top.ctt") {}
    template <class F>
    void both(F f) {
        f(c64);
        f(c32);
    }
    ClockBench bench{kHz};
    Client64 c64;
    Client32 c32;
};

TEST(ClockTimerThread, RecordsAndPortLists) {
    const ComponentDescription* descriptions[] = {&Component__ClockTimerThread64::description,
                                                  &Component__ClockTimerThread::description};
    for (const ComponentDescription* d : descriptions) {
        SCOPED_TRACE(d->name);
        EXPECT_STREQ(d->componentType, "Clocking");
        EXPECT_NE(std::string(d->text).find("drop-in replacement"), std::string::npos);
        const port_lists::ExpectedComponent* expected = port_lists::findPortList(d->name);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(port_lists::compareDescription(*d, *expected), "");
    }
    EXPECT_EQ(std::string(Component__ClockTimerThread64::description.text).substr(0, 64),
              "A ClockTimerThread64 is a drop-in replacement for ClockTimer64. ");
}

TEST(ClockTimerThread, AnswerReArmsFromTheCallbacksReturn) {
    Pair p;
    p.both([](auto& c) {
        c.answer = [](size_t) { return 5; };
        c.control.set(10);
    });
    p.bench.runTicks(27);
    EXPECT_EQ(p.c64.calls, (Ticks{10, 15, 20, 25}));
    EXPECT_EQ(p.c32.calls, (Ticks{10, 15, 20, 25}));
}

TEST(ClockTimerThread, TimeTheCallbackWaitsIsAddedToThePeriod) {
    Pair p;
    p.both([](auto& c) {
        c.answer = [&c](size_t) {
            c.waitTicks(3);
            return 10;
        };
        c.control.set(10);
    });
    p.bench.runTicks(40);
    EXPECT_EQ(p.c64.calls, (Ticks{10, 23, 36}));
    EXPECT_EQ(p.c32.calls, (Ticks{10, 23, 36}));
}

TEST(ClockTimerThread, AnswerZeroStopsUntilSetAgain) {
    Pair p;
    std::vector<bool> setInside;
    p.both([&](auto& c) {
        c.answer = [&c, &setInside](size_t) {
            setInside.push_back(c.control.isSet());
            return 0;
        };
        c.control.set(10);
    });
    p.bench.runTicks(50);
    EXPECT_EQ(p.c64.calls, (Ticks{10}));
    EXPECT_EQ(p.c32.calls, (Ticks{10}));
    EXPECT_FALSE(p.c64.control.isSet());
    EXPECT_FALSE(p.c32.control.isSet());
    EXPECT_EQ(setInside, (std::vector<bool>{false, false}));
    p.both([](auto& c) { c.control.set(4); });
    p.bench.runTicks(10);
    EXPECT_EQ(p.c64.calls, (Ticks{10, 54}));
    EXPECT_EQ(p.c32.calls, (Ticks{10, 54}));
}

// The callback sets the timer for 2 and waits 5: the expiry at +2 finds the thread busy; it is
// kept and taken as soon as the callback returns.
TEST(ClockTimerThread, AnExpiryDuringTheCallbackIsNotLost) {
    Pair p;
    p.both([](auto& c) {
        c.answer = [&c](size_t call) {
            if (call == 0) {
                c.control.set(2);
                c.waitTicks(5);
            }
            return 0;
        };
        c.control.set(10);
    });
    p.bench.runTicks(40);
    EXPECT_EQ(p.c64.calls, (Ticks{10, 15}));
    EXPECT_EQ(p.c32.calls, (Ticks{10, 15}));
}

TEST(ClockTimerThread, ThirtyTwoBitCountsAreWidenedNotSignExtended) {
    ClockBench bench(kHz);
    Client32 c(bench, "top.ctt");
    ASSERT_EQ(c.timer.getChildren().size(), 1u);
    TimerControl64_EA inner;
    inner.connectTo(c.timer.getChildren()[0]->findPort("timer_control"));
    c.control.set(0xFFFFFFFFu);
    EXPECT_EQ(inner.remaining(), 0x00000000FFFFFFFFull);
    EXPECT_EQ(c.control.remaining(), 0xFFFFFFFFu);
    inner.set(0x100000005ull);
    EXPECT_EQ(c.control.remaining(), 5u) << "the low 32 bits";
    EXPECT_TRUE(c.control.isSet());
    c.control.cancel();
    EXPECT_FALSE(inner.isSet());
}

}  // namespace clock_timer_thread
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
