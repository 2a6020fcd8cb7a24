// The dual timer on a real bus and a real clock: the two register blocks, prescaling, the
// counting modes against SystemC time, the rate inputs and the independence of the two timers.
#include <gtest/gtest.h>

#include <memory>
#include <systemc>

#include "models/timers/NUBRA_DualTimer.h"
#include "tests/platform_timers/TimerBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace dual_timer {

using timer_bench::kAsserted;
using timer_bench::kClear;
using Ticks = std::vector<uint64_t>;
using States = std::vector<uint32_t>;

constexpr uint32_t kLoad = 0x00, kValue = 0x04, kControl = 0x08, kIntClr = 0x0C, kRis = 0x10,
                   kMis = 0x14, kBgLoad = 0x18;
// Offset of each timer's register block, indexed from 0: read(1, kValue) goes to 0x20 + 0x04 =
// 0x24. Several comments below count the timers from 1, so their timer 1 is index 0 here.
constexpr uint32_t kBlock[2] = {0x00, 0x20};
// Control bits.
constexpr uint32_t kOneShot = 0x01, kSize32 = 0x02, kIntEnable = 0x20, kPeriodic = 0x40,
                   kEnable = 0x80;

// Member order matters: the lines keep a reference to rig, so rig comes first, and dual comes
// after the lines and rate inputs it is connected to, so that it is destroyed before them.
struct DualRig {
    DualRig() : irq0(rig), irq1(rig) {
        dual = std::make_unique<Component__NUBRA_DualTimer>("top.dualtimer", &rig.clock.sim,
                                                            tq::Params());
        // The ports are connected before init and reset, so that the line states sent by the reset
        // already reach the probes.
        rig.attach(*dual, "pvbus", "clock");
        EXPECT_TRUE(dual->findPort("irq_out0")->connectTo(irq0.port()));
        EXPECT_TRUE(dual->findPort("irq_out1")->connectTo(irq1.port()));
        for (unsigned n = 0; n < 2; ++n)
            EXPECT_TRUE(rate[n].connectTo(dual->findPort("timer_en", n)));
        dual->init();
        dual->reset(0);
        // The reset sends one clear state per line. Both are checked and then dropped, so each
        // test starts with empty lines and sees just what its own accesses cause.
        EXPECT_EQ(irq0.states(), States{kClear});
        EXPECT_EQ(irq1.states(), States{kClear});
        irq0.clear();
        irq1.clear();
        start = rig.ticksNow();
    }
    uint32_t read(unsigned timer, uint32_t offset) { return rig.read32(kBlock[timer] + offset); }
    void write(unsigned timer, uint32_t offset, uint32_t value) {
        rig.write32(kBlock[timer] + offset, value);
    }
    // Ticks counted from the end of the setup, which lets a test compare expiry times directly
    // with its load values.
    Ticks since(const timer_bench::Line& line) const {
        Ticks out;
        for (uint64_t t : line.ticks()) out.push_back(t - start);
        return out;
    }
    timer_bench::Rig rig;
    timer_bench::Line irq0, irq1;
    ClockRateControl_EA rate[2];
    std::unique_ptr<Component__NUBRA_DualTimer> dual;
    uint64_t start = 0;
};

TEST(NUBRA_DualTimer, RecordChildrenAndPorts) {
    const ComponentDescription& d = Component__NUBRA_DualTimer::description;
    EXPECT_STREQ(d.name, "NUBRA_DualTimer");
    EXPECT_STREQ(d.text, "ZYL Dual-Timer Module");
    EXPECT_STREQ(d.componentType, "Peripheral");
    DualRig t;
    std::vector<std::string> children;
    for (tq::ComponentBase* c : t.dual->getChildren()) children.push_back(c->getName());
    // The order is part of the expectation: the divider of timer 1 is listed ahead of that of
    // timer 0, while the counters come in ascending order.
    EXPECT_EQ(children, (std::vector<std::string>{"clk_div1", "clk_div0", "busslave", "counter0",
                                                  "counter1"}));
}

TEST(NUBRA_DualTimer, RegistersAfterResetAndIdentification) {
    DualRig t;
    struct Case {
        uint32_t offset, value;
    };
    // Both blocks start alike. The control word resets to 0x20, which is kIntEnable alone, so the
    // interrupt is enabled while the timer is stopped, and the interrupt clear word reads as 0xFF.
    const Case cases[] = {
        {0x00, 0},     {0x04, 0xFFFFFFFF}, {0x08, 0x20},  {0x0C, 0xFF},  {0x10, 0},
        {0x14, 0},     {0x18, 0},          {0x1C, 0},     {0x20, 0},     {0x24, 0xFFFFFFFF},
        {0x28, 0x20},  {0x2C, 0xFF},       {0x30, 0},     {0x34, 0},     {0x38, 0},
        {0x3C, 0},     {0x40, 0},          {0xFD0, 0x04}, {0xFDC, 0},    {0xFE0, 0x23},
        {0xFE4, 0xB8}, {0xFE8, 0x1B},      {0xFEC, 0},    {0xFF0, 0x0D}, {0xFF4, 0xF0},
        {0xFF8, 0x05}, {0xFFC, 0xB1},
    };
    for (const Case& c : cases) EXPECT_EQ(t.rig.read32(c.offset), c.value) << std::hex << c.offset;
    // Writes to the read-only, empty and identification words change nothing.
    for (uint32_t offset : {0x04u, 0x10u, 0x14u, 0x1Cu, 0x3Cu, 0xFE0u}) t.rig.write32(offset, 7);
    EXPECT_EQ(t.rig.read32(0x04), 0xFFFFFFFFu);
    EXPECT_EQ(t.rig.read32(0x1C), 0u);
    EXPECT_EQ(t.rig.read32(0xFE0), 0x23u);
    // Reads narrower than a word pick bytes out of it: the word at 0xFE0 is 0x00000023, so its
    // byte 0 is 0x23 and its byte 1 is 0.
    uint64_t v = 0;
    ASSERT_TRUE(t.rig.read(0xFE0, 0, v));
    EXPECT_EQ(v, 0x23u);
    ASSERT_TRUE(t.rig.read(0xFE1, 0, v));
    EXPECT_EQ(v, 0u);
    // A log2Width of 3 is an eight-byte access, refused in both directions. Writes of one or two
    // bytes are refused as well, and 0xE2 would have set kEnable, so the unchanged 0x20 below
    // shows that a refused write leaves no trace.
    EXPECT_FALSE(t.rig.read(0x00, 3, v));
    EXPECT_FALSE(t.rig.write(0x00, 3, 5));
    EXPECT_FALSE(t.rig.write(kControl, 1, 0xE2)) << "a halfword control write";
    EXPECT_FALSE(t.rig.write(kLoad, 0, 5));
    EXPECT_EQ(t.read(0, kControl), 0x20u);
    EXPECT_EQ(t.read(0, kLoad), 0u);
}

// Load 4, one-shot: the zero comes after 4 units of 1, 16, 256 and 256 ticks.
TEST(NUBRA_DualTimer, PrescaleCodes) {
    // Ticks per count for each prescale code; codes 2 and 3 divide alike.
    const uint64_t unit[4] = {1, 16, 256, 256};
    DualRig t;
    for (uint32_t code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        // No ticks pass between this and the control write, so begin is also the tick at which the
        // count starts. Every pass needs its own origin because the clock runs on from the pass
        // before.
        const uint64_t begin = t.rig.ticksNow();
        t.write(0, kLoad, 4);
        // The shift binds tighter than the ors, so the code lands in bits 2 and 3. Code 1 gives
        // 0x04, and the zero then comes after 4 * 16 = 64 ticks.
        t.write(0, kControl, kEnable | kIntEnable | kOneShot | kSize32 | code << 2);
        EXPECT_EQ(t.read(0, kControl), kEnable | kIntEnable | kOneShot | kSize32 | code << 2);
        t.rig.runTicks(2 * unit[code]);
        EXPECT_EQ(t.read(0, kValue), 2u);
        t.rig.runTicks(2 * unit[code]);
        ASSERT_EQ(t.irq0.ticks().size(), 1u);
        EXPECT_EQ(t.irq0.ticks()[0] - begin, 4 * unit[code]);
        EXPECT_EQ(t.read(0, kRis), 1u);
        EXPECT_EQ(t.read(0, kValue), 0u);
        t.rig.runTicks(10 * unit[code]);
        EXPECT_EQ(t.irq0.states().size(), 1u) << "a one-shot does not restart";
        // Writing the clear register drops the status whatever the value, here 0. It also sends a
        // clear state, which is why the line is emptied before the next pass expects exactly one
        // entry.
        t.write(0, kIntClr, 0);
        EXPECT_EQ(t.read(0, kRis), 0u);
        t.irq0.clear();
    }
}

TEST(NUBRA_DualTimer, PeriodicAndFreeRunningReloads) {
    DualRig t;
    // Periodic in 16-bit mode reloads the whole 32-bit load; free-running 16-bit wraps to 0xFFFF
    // after counting the load first.
    t.write(0, kLoad, 0x10005);
    // Leaving out kSize32 selects the 16-bit mode, and timer 1 also leaves out kPeriodic, which
    // makes it free-running.
    t.write(0, kControl, kEnable | kIntEnable | kPeriodic);
    t.write(1, kLoad, 0x100);
    t.write(1, kControl, kEnable | kIntEnable);
    const uint64_t deltas = sc_core::sc_delta_count();
    // This is 196861 ticks: timer 0 passes its third zero at 3 * 0x10005 = 196623, and timer 1
    // reaches its fourth on the last tick.
    t.rig.runTicks(0x100 + 0xFFFF * 3);
    EXPECT_EQ(t.since(t.irq0), (Ticks{0x10005, 0x2000A, 0x3000F}));
    EXPECT_EQ(t.since(t.irq1),
              (Ticks{0x100, 0x100 + 0xFFFF, 0x100 + 2 * 0xFFFF, 0x100 + 3 * 0xFFFF}));
    // The run holds seven expiries, so 40 delta cycles leave ample room, while an event for each
    // tick would need far more.
    EXPECT_LE(sc_core::sc_delta_count() - deltas, 40u) << "one event per period, not per tick";
    // The asserted state is sent again at every zero, even though the line already has that level.
    EXPECT_EQ(t.irq0.states(), States(3, kAsserted)) << "never cleared in between";
}

TEST(NUBRA_DualTimer, BackgroundLoadWaitsForTheNextZeroLoadRestarts) {
    DualRig t;
    t.write(0, kLoad, 100);
    t.write(0, kControl, kEnable | kPeriodic | kSize32);
    t.rig.runTicks(30);
    // The running count is left alone at tick 30, though both load registers read 40 from here on.
    // The zero still comes at tick 100, and ten ticks later the count is 40 - 10 = 30.
    t.write(0, kBgLoad, 40);
    EXPECT_EQ(t.read(0, kValue), 70u);
    EXPECT_EQ(t.read(0, kLoad), 40u);
    EXPECT_EQ(t.read(0, kBgLoad), 40u);
    t.rig.runTicks(70 + 10);
    EXPECT_EQ(t.read(0, kValue), 30u) << "reloaded 40 at the zero";
    t.write(0, kLoad, 500);
    EXPECT_EQ(t.read(0, kValue), 500u) << "a load write restarts at once";
    t.rig.runTicks(100);
    t.write(0, kControl, kEnable | kPeriodic | kSize32);  // the same value: restart too
    EXPECT_EQ(t.read(0, kValue), 500u);
    t.rig.runTicks(100);
    // Clearing kEnable drops the count of 400 reached by then, and the value register shows the
    // load of 500 for as long as the timer is stopped.
    t.write(0, kControl, kPeriodic | kSize32);  // disabled: reads the load
    EXPECT_EQ(t.read(0, kValue), 500u);
    t.rig.runTicks(1000);
    EXPECT_EQ(t.read(0, kValue), 500u);
    EXPECT_EQ(t.read(0, kRis), 1u) << "from the zero at 100";
    EXPECT_EQ(t.irq0.states(), States{}) << "the interrupt enable was clear";
}

TEST(NUBRA_DualTimer, InterruptStatusMaskAndClear) {
    DualRig t;
    t.write(1, kLoad, 10);
    t.write(1, kControl, kEnable | kOneShot | kSize32);  // interrupt disabled
    t.rig.runTicks(10);
    EXPECT_EQ(t.read(1, kRis), 1u);
    EXPECT_EQ(t.read(1, kMis), 0u);
    // The masked status is the raw status gated by the current interrupt enable, so turning the
    // enable on makes the old zero visible here. The line itself is driven at a zero or a clear,
    // which leaves it silent.
    t.write(1, kControl, kIntEnable | kOneShot | kSize32);  // disabled, interrupt enabled
    EXPECT_EQ(t.read(1, kMis), 1u);
    EXPECT_EQ(t.irq1.states(), States{}) << "a control write neither sets nor clears the line";
    // This restarts the count from 10, and the next zero finds the enable set and asserts the
    // line.
    t.write(1, kControl, kEnable | kIntEnable | kOneShot | kSize32);
    t.rig.runTicks(10);
    EXPECT_EQ(t.irq1.states(), States{kAsserted});
    // Dropping the enable leaves an asserted line asserted; it takes the write to the clear
    // register below to release it.
    t.write(1, kControl, kEnable | kOneShot | kSize32);
    EXPECT_EQ(t.irq1.states(), States{kAsserted});
    EXPECT_EQ(t.read(1, kIntClr), 0xFFu);
    t.write(1, kIntClr, 0);
    EXPECT_EQ(t.irq1.states(), (States{kAsserted, kClear}));
    EXPECT_EQ(t.read(1, kRis), 0u);
    EXPECT_EQ(t.irq0.states(), States{}) << "timer 1's line is not touched";
}

// A zero rate on timer_en[0] holds timer 1's count; timer 2 counts on; the rate back resumes it.
TEST(NUBRA_DualTimer, RateInputsActOnTheirOwnTimer) {
    DualRig t;
    for (unsigned n = 0; n < 2; ++n) {
        t.write(n, kLoad, 1000);
        t.write(n, kControl, kEnable | kIntEnable | kPeriodic | kSize32);
    }
    t.rig.runTicks(100);
    // The first argument multiplies the rate and the second divides it: 0 over 1 stops the count,
    // 1 over 1 restores it and 2 over 1 doubles it.
    t.rate[0].set(0, 1);
    t.rig.runTicks(300);
    EXPECT_EQ(t.read(0, kValue), 900u);
    EXPECT_EQ(t.read(1, kValue), 600u);
    // At tick 400 index 1 starts again from 1000 while index 0 is held at 900. With its rate back,
    // index 0 reaches zero at 400 + 900 = 1300, when index 1 has 100 left.
    t.write(1, kLoad, 1000);  // programming timer 2 leaves timer 1 alone
    EXPECT_EQ(t.read(0, kValue), 900u);
    t.rate[0].set(1, 1);
    t.rig.runTicks(900);
    EXPECT_EQ(t.since(t.irq0), Ticks{1300});
    EXPECT_EQ(t.since(t.irq1), Ticks{});
    // The new rate applies to the count in progress: the 100 left pass in 50 ticks, which puts the
    // zero at 1350.
    t.rate[1].set(2, 1);  // timer 2 at twice the rate
    t.rig.runTicks(50);
    EXPECT_EQ(t.since(t.irq1), Ticks{1350});
}

TEST(NUBRA_DualTimer, ResetReturnsBothBlocksToTheirResetValues) {
    DualRig t;
    for (unsigned n = 0; n < 2; ++n) {
        t.write(n, kLoad, 5);
        t.write(n, kControl, kEnable | kIntEnable | kPeriodic);
    }
    // Five ticks bring both timers to their first zero, so the reset has an asserted line, a
    // pending status and a running count to undo.
    t.rig.runTicks(5);
    t.dual->reset(0);
    EXPECT_EQ(t.irq0.states(), (States{kAsserted, kClear}));
    EXPECT_EQ(t.irq1.states(), (States{kAsserted, kClear}));
    for (unsigned n = 0; n < 2; ++n) {
        EXPECT_EQ(t.read(n, kControl), 0x20u);
        EXPECT_EQ(t.read(n, kValue), 0xFFFFFFFFu);
        EXPECT_EQ(t.read(n, kLoad), 0u);
        EXPECT_EQ(t.read(n, kRis), 0u);
    }
    // A count that survived the reset would add entries within these 100 ticks, twenty periods of
    // the old load.
    t.rig.runTicks(100);
    EXPECT_EQ(t.irq0.states().size(), 2u);
}

}  // namespace dual_timer
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
