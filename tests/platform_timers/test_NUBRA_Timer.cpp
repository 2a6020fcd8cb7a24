// The single timer on a real bus and a real clock: its register map and access checks, counting
// and interrupts against SystemC time, and its reset.
#include <gtest/gtest.h>

#include <memory>
#include <systemc>

#include "models/timers/NUBRA_Timer.h"
#include "tests/platform_timers/TimerBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace single_timer {

using timer_bench::kAsserted;
using timer_bench::kClear;
using Ticks = std::vector<uint64_t>;
using States = std::vector<uint32_t>;

constexpr uint32_t kControl = 0x0, kValue = 0x4, kReload = 0x8, kStatus = 0xC;

// The lines refer to rig, so rig is declared first, and the component is declared after both so
// that it is destroyed before them. Parameters go to the constructor, which lets a test configure
// the children as well.
struct TimerRig {
    explicit TimerRig(const tq::Params& params = tq::Params()) : irq(rig) {
        timer = std::make_unique<Component__NUBRA_Timer>("top.timer0", &rig.clock.sim, params);
        rig.attach(*timer, "pvbus", "clock");
        EXPECT_TRUE(timer->findPort("irq_out")->connectTo(irq.port()));
        timer->init();
        timer->reset(0);
        // States sent during the reset are dropped here, so a test sees just what follows the
        // setup.
        irq.clear();
        start = rig.ticksNow();
    }
    // Ticks counted from the end of the setup, one for every state sent, clear states included.
    Ticks since() const {
        Ticks out;
        for (uint64_t t : irq.ticks()) out.push_back(t - start);
        return out;
    }
    timer_bench::Rig rig;
    timer_bench::Line irq;
    std::unique_ptr<Component__NUBRA_Timer> timer;
    uint64_t start = 0;
};

TEST(NUBRA_Timer, RecordChildrenAndPorts) {
    const ComponentDescription& d = Component__NUBRA_Timer::description;
    EXPECT_STREQ(d.name, "NUBRA_Timer");
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "ZYL Timer Module");
    EXPECT_STREQ(d.componentType, "Peripheral");
    TimerRig t;
    std::vector<std::string> children;
    for (tq::ComponentBase* c : t.timer->getChildren()) children.push_back(c->getName());
    EXPECT_EQ(children, (std::vector<std::string>{"clk_div", "busslave", "counter"}));
    for (const char* name : {"irq_out", "clock", "pvbus"})
        EXPECT_NE(t.timer->findPort(name), nullptr) << name;
}

TEST(NUBRA_Timer, RegistersAfterResetAndIdentification) {
    TimerRig t;
    struct Case {
        uint32_t offset, value;
    };
    const Case cases[] = {
        {kControl, 0}, {kValue, 0},   {kReload, 0},  {kStatus, 0},  {0xFD0, 0x04}, {0xFD4, 0},
        {0xFDC, 0},    {0xFE0, 0x22}, {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFEC, 0},    {0xFF0, 0x0D},
        {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1}, {0x010, 0},    {0x800, 0},
    };
    // The identification words and the two empty offsets are first written with all ones, to show
    // that their values stay. The four real registers are just read, since a write would change
    // what later rows expect.
    for (const Case& c : cases) {
        if (c.offset >= 0xFD0 || c.offset == 0x010 || c.offset == 0x800)
            t.rig.write32(c.offset, 0xFFFFFFFF);  // ignored
        EXPECT_EQ(t.rig.read32(c.offset), c.value) << std::hex << c.offset;
    }
    // Starts as a value that neither read should deliver, so a read that left it untouched would
    // be noticed.
    uint64_t v = 0xFF;
    ASSERT_TRUE(t.rig.read(0xFE0, 0, v));
    EXPECT_EQ(v, 0x22u);
    ASSERT_TRUE(t.rig.read(0xFE1, 0, v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(t.irq.states(), States{}) << "writes to the identification words do nothing";
}

TEST(NUBRA_Timer, AccessWidthsAndAlignment) {
    TimerRig t;
    t.rig.write32(kReload, 0x11223344);
    uint64_t v = 0;
    struct Case {
        bool write;
        uint32_t offset;
        int32_t log2Width;
        bool ok;
    };
    // Writes must be whole words: even an aligned halfword is refused. Reads may be one, two or
    // four bytes wide but must be aligned to their width, so a halfword at offset 2 passes and one
    // at offset 1 fails.
    const Case cases[] = {
        {true, kReload, 0, false},      {true, kReload, 1, false},
        {true, kReload + 2, 1, false},  {true, kReload, 3, false},
        {false, kReload, 3, false},     {false, kReload + 1, 1, false},
        {false, kReload + 2, 2, false}, {false, kReload + 3, 0, true},
        {false, kReload + 2, 1, true},
    };
    for (const Case& c : cases) {
        const bool ok = c.write ? t.rig.write(c.offset, c.log2Width, 0x55)
                                : t.rig.read(c.offset, c.log2Width, v);
        EXPECT_EQ(ok, c.ok) << (c.write ? "write " : "read ") << std::hex << c.offset << " w"
                            << c.log2Width;
    }
    EXPECT_EQ(t.rig.read32(kReload), 0x11223344u) << "refused writes change nothing";
    // Narrow reads follow little-endian order: in 0x11223344 the byte at offset 3 is 0x11 and the
    // halfword at offset 2 is 0x1122.
    ASSERT_TRUE(t.rig.read(kReload + 3, 0, v));
    EXPECT_EQ(v, 0x11u);
    ASSERT_TRUE(t.rig.read(kReload + 2, 1, v));
    EXPECT_EQ(v, 0x1122u);
    ASSERT_TRUE(t.rig.read(kControl + 2, 1, v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(t.rig.read(kValue, 0, v));
    EXPECT_EQ(v, 0x44u) << "disabled: the value is the reload";
}

// Reload 100, enabled with the interrupt: the line asserts at 100 and stays asserted over later
// zeros; each period is one timed event.
TEST(NUBRA_Timer, CountsDownPeriodicallyAndInterruptsAtZero) {
    TimerRig t;
    t.rig.write32(kReload, 100);
    const uint64_t deltas = sc_core::sc_delta_count();
    // Bit 0 enables the count and bit 3 the interrupt, so 0x9 sets both. The count starts at this
    // write, and no ticks have passed since the setup, so expiry ticks equal multiples of the
    // reload.
    t.rig.write32(kControl, 0x9);
    t.rig.runTicks(30);
    EXPECT_EQ(t.rig.read32(kValue), 70u);
    uint64_t low = 0;
    ASSERT_TRUE(t.rig.read(kValue, 0, low));
    EXPECT_EQ(low, 70u);
    t.rig.runTicks(70);
    EXPECT_EQ(t.since(), Ticks{100});
    EXPECT_EQ(t.irq.states(), States{kAsserted});
    EXPECT_EQ(t.rig.read32(kStatus), 1u);
    // At the tick of the zero the register already shows the new period, so software reads 100
    // here and not 0.
    EXPECT_EQ(t.rig.read32(kValue), 100u) << "reloaded";
    // Runs on to tick 1050: nine more zeros at 200 to 1000, then 50 ticks into the next period.
    // The line is sent its asserted state at each of them although nothing cleared it.
    t.rig.runTicks(1000 - 100 + 50);
    EXPECT_EQ(t.since(), (Ticks{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(t.rig.read32(kValue), 50u);
    EXPECT_LE(sc_core::sc_delta_count() - deltas, 40u) << "one event per period, not per tick";

    // The status is cleared by writing a one to bit 0, so a zero leaves both the status and the
    // line as they were.
    t.rig.write32(kStatus, 0);  // bit 0 clear: nothing
    EXPECT_EQ(t.rig.read32(kStatus), 1u);
    EXPECT_EQ(t.irq.last(), static_cast<int>(kAsserted));
    t.rig.write32(kStatus, 1);
    EXPECT_EQ(t.rig.read32(kStatus), 0u);
    EXPECT_EQ(t.irq.last(), static_cast<int>(kClear));
}

TEST(NUBRA_Timer, InterruptEnableGatesOnlyTheNextZero) {
    TimerRig t;
    t.rig.write32(kReload, 10);
    t.rig.write32(kControl, 0x1);  // enabled, interrupt disabled
    t.rig.runTicks(10);
    EXPECT_EQ(t.rig.read32(kStatus), 1u) << "raw status, not masked";
    EXPECT_EQ(t.irq.states(), States{});
    // The first zero was at tick 10 and left the status set. This write starts a new count of 10,
    // and the line waits for its zero at tick 20.
    t.rig.write32(kControl, 0x9);  // restarts the count too
    EXPECT_EQ(t.irq.states(), States{}) << "enabling with the status pending does not assert";
    EXPECT_EQ(t.rig.read32(kControl), 0x9u);
    t.rig.runTicks(10);
    EXPECT_EQ(t.irq.states(), States{kAsserted});
    // Restarts the count at tick 20, so zeros follow at 30 and 40 within the 25 ticks. With the
    // interrupt off they send nothing, and the line keeps its one entry.
    t.rig.write32(kControl, 0x1);
    t.rig.runTicks(25);
    EXPECT_EQ(t.irq.states(), States{kAsserted}) << "disabling does not clear the line";
    EXPECT_EQ(t.rig.read32(kStatus), 1u);
    // Bit 0 is what counts; the other ones in the value do not prevent the clear, which also
    // releases the line while the interrupt is disabled.
    t.rig.write32(kStatus, 0xFFFFFFFF);
    EXPECT_EQ(t.irq.states(), (States{kAsserted, kClear}));
}

TEST(NUBRA_Timer, WritesThatRestartTheCount) {
    TimerRig t;
    t.rig.write32(kReload, 100);
    t.rig.write32(kControl, 0x9);
    t.rig.runTicks(60);
    t.rig.write32(kControl, 0x9);  // bit 0 again: restart from the reload
    EXPECT_EQ(t.rig.read32(kValue), 100u);
    t.rig.runTicks(60);
    // This is tick 120 and the count stood at 40. The write replaces the reload as well as the
    // count, so the single zero so far comes at 120 + 80 = 200.
    t.rig.write32(kValue, 80);  // the reload too, and a restart
    EXPECT_EQ(t.rig.read32(kReload), 80u);
    EXPECT_EQ(t.rig.read32(kValue), 80u);
    t.rig.runTicks(80);
    EXPECT_EQ(t.since(), Ticks{200});
    t.rig.runTicks(30);
    // The stop comes at tick 230, ahead of the zero due at 280, so the 500 ticks that follow add
    // no entry.
    t.rig.write32(kControl, 0x8);  // stop: the value reads the reload
    EXPECT_EQ(t.rig.read32(kValue), 80u);
    t.rig.runTicks(500);
    EXPECT_EQ(t.since(), Ticks{200});
    EXPECT_EQ(t.rig.read32(kControl), 0x8u);
}

TEST(NUBRA_Timer, ReloadZeroExpiresAtOnceAndStays) {
    TimerRig t;
    t.rig.write32(kControl, 0x9);
    // Running zero ticks still lets the kernel handle events pending at the current instant, which
    // is how the zero shows up at tick 0.
    t.rig.runTicks(0);
    EXPECT_EQ(t.rig.read32(kStatus), 1u);
    EXPECT_EQ(t.since(), Ticks{0});
    // A reload of zero must not expire over and over: after 100 more ticks the line still holds a
    // single entry.
    t.rig.runTicks(100);
    EXPECT_EQ(t.rig.read32(kValue), 0u);
    EXPECT_EQ(t.irq.states(), States{kAsserted});
}

// The divider's parameters reach the child: half the input rate.
TEST(NUBRA_Timer, CountsTicksOfItsClockDivider) {
    tq::Params params;
    // The key is the child's name, a dot and the child's own parameter, with the value given as
    // text.
    params["clk_div.div"] = "2";
    TimerRig t(params);
    t.rig.write32(kReload, 50);
    t.rig.write32(kControl, 0x9);
    // Sixty input ticks are 30 counts, leaving 50 - 30 = 20. The other 20 counts take 40 input
    // ticks, which puts the zero at input tick 100.
    t.rig.runTicks(60);
    EXPECT_EQ(t.rig.read32(kValue), 20u);
    t.rig.runTicks(40);
    EXPECT_EQ(t.since(), Ticks{100});
}

TEST(NUBRA_Timer, DebugAccessesHaveTheBusEffects) {
    TimerRig t;
    t.rig.write32(kControl, 0x9);  // reload 0: pending at once
    t.rig.runTicks(0);
    ASSERT_EQ(t.irq.states(), States{kAsserted});
    uint64_t v = 0;
    // Reading the status as a debugger leaves it pending, as the later write still finds something
    // to clear.
    ASSERT_TRUE(t.rig.read(kStatus, 2, v, true));
    EXPECT_EQ(v, 1u);
    EXPECT_FALSE(t.rig.write(kStatus, 0, 1, true)) << "the same width check";
    // The debug register routine takes the bus offset as its register number and the value through
    // a pointer. Its write clears the status and releases the line just as a bus write does.
    uint64_t one = 1;
    EXPECT_EQ(t.timer->registerDebugWrite(kStatus, &one, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(t.irq.states(), (States{kAsserted, kClear}));
    uint64_t reload = 0;
    t.rig.write32(kReload, 77);
    EXPECT_EQ(t.timer->registerDebugRead(kReload, &reload, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(reload, 77u);
}

TEST(NUBRA_Timer, ResetStopsAndClears) {
    TimerRig t;
    t.rig.write32(kReload, 20);
    t.rig.write32(kControl, 0x9);
    // One zero at tick 20 and five ticks of the next period, so the reset meets a pending
    // interrupt and a count in progress.
    t.rig.runTicks(25);
    ASSERT_EQ(t.irq.states(), States{kAsserted});
    t.timer->reset(0);
    EXPECT_EQ(t.irq.states(), (States{kAsserted, kClear}));
    for (uint32_t offset : {kControl, kValue, kReload, kStatus})
        EXPECT_EQ(t.rig.read32(offset), 0u) << std::hex << offset;
    // Ten periods of the old reload would fit in here, so a count still running would show on the
    // line.
    t.rig.runTicks(200);
    EXPECT_EQ(t.irq.states(), (States{kAsserted, kClear}));
    // The registers read zero after the reset, yet the counter child keeps its periodic bit, which
    // the repeated zeros of the other tests rely on.
    EXPECT_EQ(t.timer->counter().getControl() & 0x40, 0x40u) << "periodic";
}

}  // namespace single_timer
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
