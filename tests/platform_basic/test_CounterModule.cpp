// The down-counter against real SystemC time: a master clock and divider drive its timer child,
// and the reads, the interrupt line and the timer child's settings are checked as time passes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <systemc>
#include <vector>

#include "models/timers/CounterModule.h"
#include "tests/platform_basic/PlatformBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace counter_module {

using platform_basic::ClockBench;
using platform_basic::SignalProbe;
using Seen = std::vector<uint32_t>;

constexpr uint32_t kAsserted = 0;
constexpr uint32_t kClear = 1;

struct CounterRig {
    explicit CounterRig(uint64_t hz = 1000000)
        : bench(hz), counter("top.counter", &bench.sim, tq::Params()) {
        counter.clk_in.connectTo(bench.clockOut());
        counter.intr_out.connectTo(&probe.port);
        counter.init();
        counter.reset(0);
        probe.seen.clear();
        probe.times.clear();
    }
    // Ticks of the clock between the start and each state sent on intr_out.
    std::vector<uint64_t> lineTicks() const {
        std::vector<uint64_t> out;
        const uint64_t unit = clocktest::kTicksPerSecond / bench.hz;
        for (uint64_t t : probe.times) out.push_back(t / unit);
        return out;
    }
    bool timerSet() { return counter.timer_control.isSet(); }
    uint32_t timerRemaining() { return counter.timer_control.remaining(); }

    ClockBench bench;
    Component__CounterModule counter;
    SignalProbe probe;
};

TEST(CounterModule, RecordAndStateAfterReset) {
    const ComponentDescription& d = Component__CounterModule::description;
    EXPECT_STREQ(d.name, "CounterModule");
    EXPECT_STREQ(d.text, "Internal component used by SQ611 Timer module");
    EXPECT_STREQ(d.componentType, "Other");

    CounterRig rig;
    rig.counter.setLoad(7);
    rig.counter.setControl(0xE3);
    rig.counter.reset(0);
    EXPECT_EQ(rig.counter.getLoad(), 0u);
    EXPECT_EQ(rig.counter.getValue(), 0xFFFFFFFFu);
    EXPECT_EQ(rig.counter.getControl(), 0x20u);
    EXPECT_EQ(rig.counter.getRawInterrupt(), 0u);
    EXPECT_FALSE(rig.counter.getMaskedInterrupt());
    EXPECT_EQ(rig.probe.seen, Seen{kClear});
}

TEST(CounterModule, ControlWordKeepsItsFieldsAndDropsTheRest) {
    CounterRig rig;
    const struct {
        uint32_t written, read;
    } cases[] = {
        {0xEB, 0xEB},  // every flag, prescale 2, 32-bit, periodic
        {0xFFFFFFFF, 0xEF}, {0x10, 0x00}, {0x0C, 0x0C}, {0x40, 0x40},
    };
    for (const auto& c : cases) {
        rig.counter.setControl(c.written);
        EXPECT_EQ(rig.counter.getControl(), c.read) << std::hex << c.written;
        EXPECT_EQ(rig.counter.registerRead(0x08), c.read);
    }
}

// Load 5, enabled: 5 ticks later the expiry answers the next interval the mode asks for. One
// kernel per process: the four counters share the clock.
TEST(CounterModule, ExpiryAnswersTheNextIntervalOfTheMode) {
    struct Case {
        uint32_t control;
        bool setAfter;
        uint32_t remainingAfter;
    };
    const Case cases[] = {
        {0x81, false, 0},          // one-shot: stays stopped
        {0xC0, true, 5},           // periodic: the load again
        {0x80, true, 0xFFFF},      // free-running, 16-bit
        {0x82, true, 0xFFFFFFFF},  // free-running, 32-bit
    };
    ClockBench bench(1000000);
    std::vector<std::unique_ptr<Component__CounterModule>> counters;
    for (const Case& c : cases) {
        counters.push_back(std::make_unique<Component__CounterModule>(
            ("top.counter" + std::to_string(counters.size())).c_str(), &bench.sim, tq::Params()));
        Component__CounterModule& counter = *counters.back();
        counter.clk_in.connectTo(bench.clockOut());
        counter.init();
        counter.reset(0);
        counter.setLoad(5);
        counter.setControl(c.control);
        ASSERT_TRUE(counter.timer_control.isSet());
        EXPECT_EQ(counter.timer_control.remaining(), 5u);
    }
    bench.runTicks(4);
    for (auto& counter : counters) {
        EXPECT_EQ(counter->getValue(), 1u);
        EXPECT_EQ(counter->getRawInterrupt(), 0u);
    }
    bench.runTicks(1);
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    for (size_t k = 0; k < counters.size(); ++k) {
        Component__CounterModule& counter = *counters[k];
        const Case& c = cases[k];
        SCOPED_TRACE(c.control);
        EXPECT_EQ(counter.getRawInterrupt(), 1u);
        EXPECT_EQ(counter.timer_control.isSet(), c.setAfter);
        if (c.setAfter) {
            EXPECT_EQ(counter.timer_control.remaining(), c.remainingAfter);
        }
    }
    // One-shot: reads 0, stays enabled, no second expiry.
    EXPECT_EQ(counters[0]->getValue(), 0u);
    EXPECT_EQ(counters[0]->getEnable(), 1u);
    EXPECT_EQ(counters[1]->getValue(), 5u);
    EXPECT_EQ(counters[2]->getValue(), 0xFFFFu);
    EXPECT_EQ(counters[3]->getValue(), 0xFFFFFFFFu);
}

TEST(CounterModule, PeriodicInterruptsOncePerIntervalWithOneTimerEventEach) {
    CounterRig rig;
    rig.counter.setLoad(1000);
    const uint64_t deltasBefore = sc_core::sc_delta_count();
    rig.counter.setControl(0xE2);  // enabled, periodic, interrupt enable, 32-bit
    rig.bench.runTicks(10500);
    EXPECT_EQ(rig.lineTicks(),
              (std::vector<uint64_t>{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}));
    EXPECT_EQ(rig.probe.seen, Seen(10, kAsserted));
    EXPECT_EQ(rig.counter.getValue(), 500u);
    // Each expiry is one timed event; counting per tick would take 10500.
    EXPECT_LE(sc_core::sc_delta_count() - deltasBefore, 40u);
    EXPECT_TRUE(rig.counter.getMaskedInterrupt());
    rig.counter.clearInterrupt();
    EXPECT_EQ(rig.probe.seen.back(), kClear);
    EXPECT_FALSE(rig.counter.getMaskedInterrupt());
}

// 0x01000000 counts at ÷256 are 2^32 ticks: one chunk of 0xFFFFFFFF, then one of 1.
TEST(CounterModule, LongIntervalRunsInChunksAndInterruptsAtTheSecondExpiry) {
    CounterRig rig(100000000);
    rig.counter.setLoad(0x01000000);
    const uint64_t deltasBefore = sc_core::sc_delta_count();
    rig.counter.setControl(0xA9);  // enabled, interrupt enable, prescale 2, one-shot
    EXPECT_EQ(rig.timerRemaining(), 0xFFFFFFFFu);
    rig.bench.runTicks(0x80000000ull);
    EXPECT_EQ(rig.counter.getValue(), 0x00800000u);
    rig.bench.runTicks(0x7FFFFFFFull);
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    EXPECT_EQ(rig.counter.getRawInterrupt(), 0u);
    EXPECT_TRUE(rig.timerSet());
    EXPECT_EQ(rig.timerRemaining(), 1u);
    EXPECT_EQ(rig.counter.getValue(), 0u);  // one tick left is less than one count
    rig.bench.runTicks(1);
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    EXPECT_EQ(rig.counter.getRawInterrupt(), 1u);
    EXPECT_EQ(rig.lineTicks(), std::vector<uint64_t>{0x100000000ull});
    EXPECT_LE(sc_core::sc_delta_count() - deltasBefore, 20u);
}

TEST(CounterModule, FreeRunningCountsTheLoadFirstThenTheFullRange) {
    CounterRig rig;
    rig.counter.setLoad(10);
    rig.counter.setControl(0xA4);  // enabled, interrupt enable, prescale 1 (÷16), 16-bit
    rig.bench.runTicks(160 + 16 * 0xFFFF + 1);
    EXPECT_EQ(rig.lineTicks(), (std::vector<uint64_t>{160, 160 + 16 * 0xFFFF}));
    EXPECT_EQ(rig.counter.getValue(), 0xFFFFu - 1);  // one tick into a 16-tick count
}

TEST(CounterModule, PrescaleCodeThreeDividesLikeCodeTwo) {
    CounterRig rig;
    rig.counter.setLoad(2);
    rig.counter.setControl(0xAD);  // enabled, interrupt enable, prescale 3, one-shot
    EXPECT_EQ(rig.timerRemaining(), 512u);
    rig.bench.runTicks(300);
    EXPECT_EQ(rig.counter.getValue(), 0u);  // 212 ticks left: under one count of 256
    rig.bench.runTicks(300);
    EXPECT_EQ(rig.lineTicks(), std::vector<uint64_t>{512});
}

TEST(CounterModule, ValueIsComputedOnDemandAndLoadsRestartIt) {
    CounterRig rig;
    rig.counter.setLoad(100);
    EXPECT_EQ(rig.counter.getValue(), 100u) << "disabled: reads the load";
    EXPECT_FALSE(rig.timerSet());
    rig.counter.setControl(0xC0);
    rig.bench.runTicks(30);
    EXPECT_EQ(rig.counter.getValue(), 70u);
    rig.counter.setBackgroundLoad(40);  // next reload only
    EXPECT_EQ(rig.counter.getValue(), 70u);
    EXPECT_EQ(rig.counter.getBackgroundLoad(), 40u);
    rig.bench.runTicks(70);
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    EXPECT_EQ(rig.counter.getValue(), 40u);
    rig.bench.runTicks(10);
    EXPECT_EQ(rig.counter.getValue(), 30u);
    rig.counter.setLoad(90);  // restarts from the new load
    EXPECT_EQ(rig.counter.getValue(), 90u);
    rig.counter.setEnable(false);
    EXPECT_FALSE(rig.timerSet());
    rig.bench.runTicks(200);
    EXPECT_EQ(rig.counter.getValue(), 90u);
    EXPECT_EQ(rig.counter.getRawInterrupt(), 1u);  // from the reload at 100
    EXPECT_EQ(rig.probe.seen, Seen{}) << "interrupt enable is clear";
}

TEST(CounterModule, InterruptLineFollowsEnableAndClear) {
    CounterRig rig;
    rig.counter.clearInterrupt();  // drives clear even with nothing raised
    EXPECT_EQ(rig.probe.seen, Seen{kClear});
    rig.counter.setLoad(0);
    rig.counter.setControl(0xE0);  // load 0: expires at once, then stays stopped
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
    EXPECT_EQ(rig.probe.seen, (Seen{kClear, kAsserted}));
    EXPECT_FALSE(rig.timerSet());
    EXPECT_EQ(rig.counter.getValue(), 0u);
    rig.counter.setInterruptEnable(false);
    EXPECT_EQ(rig.probe.seen.size(), 2u) << "the line is not re-driven";
    EXPECT_FALSE(rig.counter.getMaskedInterrupt());
    EXPECT_EQ(rig.counter.getRawInterrupt(), 1u);
    rig.counter.registerWrite(0x10C, 0);  // the interrupt clear, offset modulo 256
    EXPECT_EQ(rig.probe.seen.back(), kClear);
    EXPECT_EQ(rig.counter.getRawInterrupt(), 0u);
}

TEST(CounterModule, RegisterViewMapsOntoTheOperations) {
    CounterRig rig;
    rig.counter.registerWrite(0x200, 50);   // load
    rig.counter.registerWrite(0x08, 0x2A);  // control, not enabled
    rig.counter.registerWrite(0x18, 60);    // background load
    rig.counter.registerWrite(0x04, 99);    // ignored
    const struct {
        uint32_t offset, value;
    } reads[] = {
        {0x00, 60}, {0x04, 50}, {0x08, 0x2A}, {0x0C, 0},   {0x10, 0},
        {0x14, 0},  {0x18, 60}, {0x1C, 0},    {0x118, 60},
    };
    for (const auto& r : reads)
        EXPECT_EQ(rig.counter.registerRead(r.offset), r.value) << std::hex << r.offset;
}

// The timer child does not stop on reset; the counter cancels it, so a reset counter neither
// counts on nor raises a stale interrupt.
TEST(CounterModule, ResetStopsARunningCount) {
    CounterRig rig;
    rig.counter.setLoad(100);
    rig.counter.setControl(0xE0);
    rig.bench.runTicks(50);
    rig.counter.reset(0);
    EXPECT_FALSE(rig.timerSet());
    rig.bench.runTicks(500);
    EXPECT_EQ(rig.counter.getValue(), 0xFFFFFFFFu);
    EXPECT_EQ(rig.counter.getRawInterrupt(), 0u);
    EXPECT_EQ(rig.probe.seen, Seen{kClear});
}

}  // namespace counter_module
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
