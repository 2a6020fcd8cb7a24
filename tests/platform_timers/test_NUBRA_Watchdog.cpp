// The watchdog on a real bus and a real clock: its register map, the interrupt and reset
// sequence against SystemC time, the lock, the reset input and the halt-on-reset mode.
#include <gtest/gtest.h>

#include <memory>
#include <systemc>
#include <vector>

#include "framework/skiv/SKIVBase.h"
#include "models/timers/NUBRA_Watchdog.h"
#include "tests/platform_timers/TimerBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace watchdog {

using timer_bench::kAsserted;
using timer_bench::kClear;
using Ticks = std::vector<uint64_t>;
using States = std::vector<uint32_t>;
using W = Component__NUBRA_Watchdog;

constexpr uint32_t kLoad = 0x000, kValue = 0x004, kControl = 0x008, kIntClr = 0x00C,
                   kRawStatus = 0x010, kMaskedStatus = 0x014, kLock = 0xC00;

// The engine's side of the debug interface's stop hook.
struct StopProbe {
    explicit StopProbe(const timer_bench::Rig& rig) : rig(rig) {
        simExec.stop.bindMember<&StopProbe::stop>(this);
    }
    // Notes the tick and returns without stopping anything, so a test can go on running the clock
    // after a halt was requested.
    void stop() { ticks.push_back(rig.ticksNow()); }
    const timer_bench::Rig& rig;
    tq::SimExecutionControlProtocolTrask simExec;
    Ticks ticks;
};

// Looks at every state sent, not just the last. Control writes also send clear states, so an empty
// list would be too strict a test for a line that was not asserted.
bool asserted(const timer_bench::Line& line) {
    for (uint32_t s : line.states())
        if (s == kAsserted) return true;
    return false;
}

// Connects the lines, the reset input and the stop hook before init and reset, then drops what the
// reset sent. The reset leaves the watchdog counting from 0xFFFFFFFF, so here, unlike with the
// other timers, a count is already running when a test begins.
struct WatchdogRig {
    explicit WatchdogRig(const tq::Params& params = tq::Params())
        : irq(rig), reset(rig), stops(rig) {
        wdog = std::make_unique<W>("top.wdog", &rig.clock.sim, params);
        rig.attach(*wdog, "pvbus_s", "clk_in");
        EXPECT_TRUE(wdog->findPort("irq_out")->connectTo(irq.port()));
        EXPECT_TRUE(wdog->findPort("reset_out")->connectTo(reset.port()));
        EXPECT_TRUE(resetIn.port.connectTo(wdog->findPort("reset_in")));
        wdog->configure(tq::Params());
        EXPECT_TRUE(wdog->debugInterface()->getSimExecPort().connectTo(&stops.simExec));
        wdog->init();
        wdog->reset(0);
        irq.clear();
        reset.clear();
        start = rig.ticksNow();
    }
    // The destructor body runs ahead of the member destructors, so terminate finds the component
    // and everything connected to it still alive.
    ~WatchdogRig() { wdog->terminate(); }
    Ticks since(const timer_bench::Line& line) const {
        Ticks out;
        for (uint64_t t : line.ticks()) out.push_back(t - start);
        return out;
    }
    // From now on.
    void restartClock() { start = rig.ticksNow(); }

    timer_bench::Rig rig;
    timer_bench::Line irq, reset;
    StopProbe stops;
    platform_basic::SignalDriver resetIn;
    std::unique_ptr<W> wdog;
    uint64_t start = 0;
};

TEST(NUBRA_Watchdog, RecordAndParameter) {
    const ComponentDescription& d = W::description;
    EXPECT_STREQ(d.name, "NUBRA_Watchdog");
    EXPECT_STREQ(d.text, "ZYL Watchdog Module");
    EXPECT_STREQ(d.componentType, "Peripheral");
    ASSERT_EQ(d.parameterTable.size(), 1u);
    const ParameterSpec& p = d.parameterTable.items[0];
    EXPECT_EQ(p.id, 0x1000007Bu);
    EXPECT_STREQ(p.name, "simhalt");
    EXPECT_STREQ(p.description, "Halt on reset.");
    EXPECT_EQ(p.dataType(), static_cast<uint32_t>(ksnapi::SKIV_PARAM_BOOL));

    tq::Params params;
    params["simhalt"] = "true";
    // The text given for simhalt is read back as the integer 1 through the parameter number
    // checked above. Another test passes "1" for the same mode.
    WatchdogRig t(params);
    int64_t value = 0;
    EXPECT_EQ(t.wdog->parameter_read_func(0x1000007B, &value), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, 1);
    std::vector<std::string> children;
    for (tq::ComponentBase* c : t.wdog->getChildren()) children.push_back(c->getName());
    EXPECT_EQ(children, (std::vector<std::string>{"busslave", "clocktimer"}));
}

TEST(NUBRA_Watchdog, RegistersAfterResetAndIdentification) {
    WatchdogRig t;
    struct Case {
        uint32_t offset, value;
    };
    const Case cases[] = {
        {kLoad, 0xFFFFFFFF}, {kValue, 0xFFFFFFFF}, {kControl, 0}, {kIntClr, 0},  {kRawStatus, 0},
        {kMaskedStatus, 0},  {kLock, 0},           {0x018, 0},    {0xFD0, 0x04}, {0xFD4, 0},
        {0xFDC, 0},          {0xFE0, 0x24},        {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFEC, 0},
        {0xFF0, 0x0D},       {0xFF4, 0xF0},        {0xFF8, 0x05}, {0xFFC, 0xB1},
    };
    // The value register still shows the full load because the count is running but the clock has
    // not advanced; register accesses take no clock ticks.
    for (const Case& c : cases) EXPECT_EQ(t.rig.read32(c.offset), c.value) << std::hex << c.offset;
    // The value 3 would set both enables if it reached the control register, and bit 0 would show
    // in the raw status.
    for (uint32_t offset : {kValue, kRawStatus, kMaskedStatus, 0xFE0u, 0x018u})
        t.rig.write32(offset, 0x3);
    EXPECT_EQ(t.rig.read32(kRawStatus), 0u);
    EXPECT_EQ(t.rig.read32(0xFE0), 0x24u);
    EXPECT_EQ(t.irq.states(), States{});
}

TEST(NUBRA_Watchdog, OnlyWordWritesAreTaken) {
    WatchdogRig t;
    // A zero load makes the raw status pending without running the clock, which gives the refused
    // writes below something they could wrongly clear.
    t.rig.write32(kLoad, 0);  // pending at once
    ASSERT_EQ(t.rig.read32(kRawStatus), 1u);
    uint64_t v = 0;
    EXPECT_FALSE(t.rig.write(kIntClr, 0, 1));
    EXPECT_FALSE(t.rig.write(kIntClr, 1, 1));
    EXPECT_FALSE(t.rig.write(kIntClr, 3, 1));
    EXPECT_FALSE(t.rig.write(kIntClr + 2, 1, 1));
    EXPECT_EQ(t.rig.read32(kRawStatus), 1u) << "a refused write clears nothing";
    t.rig.write32(kControl, 3);
    // Reads are less strict than writes: any aligned byte, halfword or word is served, while a
    // halfword at an odd offset and an eight-byte read are refused.
    ASSERT_TRUE(t.rig.read(kControl, 0, v));
    EXPECT_EQ(v, 3u);
    ASSERT_TRUE(t.rig.read(kControl + 1, 0, v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(t.rig.read(kControl + 1, 1, v));
    EXPECT_FALSE(t.rig.read(kControl, 3, v));
}

// Load 100, then CONTROL 3: the interrupt 100 ticks after the second write, the reset request
// 100 later; clearing drops both and counts again from the load.
TEST(NUBRA_Watchdog, InterruptThenResetRequest) {
    WatchdogRig t;
    t.rig.write32(kLoad, 100);
    t.rig.runTicks(40);
    // Moves the origin of since and leaves the watchdog alone. A state recorded earlier would give
    // t - start below zero, which wraps to a huge unsigned number, so the interrupt line is
    // emptied along with it.
    t.restartClock();
    t.irq.clear();
    const uint64_t deltas = sc_core::sc_delta_count();
    // Turning the interrupt on restarts the count from 100, although 40 ticks had already gone by.
    // Without that restart the value below would be 0 after 60 ticks and not 40. The write also
    // sends the current level of both lines, hence the clear states at tick 0.
    t.rig.write32(kControl, 3);
    t.rig.runTicks(60);
    EXPECT_EQ(t.rig.read32(kValue), 40u);
    t.rig.runTicks(40);
    EXPECT_EQ(t.rig.read32(kRawStatus), 1u);
    EXPECT_EQ(t.rig.read32(kMaskedStatus), 1u);
    // The first expiry at 100 was not cleared, so the second one at 200 raises the reset request.
    // Clearing in time is what keeps a watchdog from resetting the system.
    t.rig.runTicks(100);
    EXPECT_EQ(t.since(t.irq), (Ticks{0, 100}));
    EXPECT_EQ(t.irq.states(), (States{kClear, kAsserted}));
    EXPECT_EQ(t.since(t.reset), (Ticks{0, 200}));
    EXPECT_EQ(t.reset.states(), (States{kClear, kAsserted}));
    EXPECT_LE(sc_core::sc_delta_count() - deltas, 20u) << "one event per expiry, not per tick";

    t.rig.runTicks(30);
    // The written value does not matter. At tick 230 the write releases both lines and starts a
    // full count, so the next interrupt comes at 230 + 100 = 330, and it is again a first expiry
    // that leaves the reset line clear.
    t.rig.write32(kIntClr, 0x1234);
    EXPECT_EQ(t.irq.last(), static_cast<int>(kClear));
    EXPECT_EQ(t.reset.last(), static_cast<int>(kClear));
    EXPECT_EQ(t.rig.read32(kValue), 100u) << "restarted";
    t.rig.runTicks(100);
    EXPECT_EQ(t.since(t.irq).back(), 330u);
    EXPECT_EQ(t.reset.last(), static_cast<int>(kClear));
    EXPECT_TRUE(t.stops.ticks.empty());
}

TEST(NUBRA_Watchdog, ZeroLoadRaisesTheInterruptAtOnce) {
    WatchdogRig t;
    // Bit 0 alone enables the interrupt without the reset output. The write sends a clear state,
    // which is dropped so that the list below holds just the effect of the load.
    t.rig.write32(kControl, 1);
    t.irq.clear();
    t.rig.write32(kLoad, 0);
    EXPECT_EQ(t.rig.read32(kRawStatus), 1u);
    EXPECT_EQ(t.irq.states(), States{kAsserted});
    t.rig.runTicks(1000);
    EXPECT_EQ(t.irq.states(), States{kAsserted}) << "no clock timer runs";
    EXPECT_FALSE(asserted(t.reset));
}

TEST(NUBRA_Watchdog, ControlRestartsOnlyWhenTheInterruptIsTurnedOn) {
    WatchdogRig t;
    t.rig.write32(kLoad, 100);
    t.rig.write32(kControl, 1);
    t.rig.runTicks(30);
    // The interrupt was already on, so the count goes on at 70; software cannot keep the watchdog
    // quiet by rewriting the same control value.
    t.rig.write32(kControl, 1);
    EXPECT_EQ(t.rig.read32(kValue), 70u) << "runs on";
    // Turning the interrupt off stops the count with 70 left. The 500 ticks would have been enough
    // for several expiries, and turning it on again starts from the full 100.
    t.rig.write32(kControl, 0);
    t.rig.runTicks(500);
    EXPECT_EQ(t.rig.read32(kRawStatus), 0u) << "stopped";
    t.rig.write32(kControl, 1);
    EXPECT_EQ(t.rig.read32(kValue), 100u);
}

TEST(NUBRA_Watchdog, LockedWritesAnswerOkAndChangeNothing) {
    WatchdogRig t;
    t.rig.write32(kLoad, 500);
    // The lock register reads 1 while locked and 0 while open, whatever was written to it. It
    // stays writable under the lock, since that is the way to open it again.
    t.rig.write32(kLock, 1);
    EXPECT_EQ(t.rig.read32(kLock), 1u);
    // A locked write succeeds on the bus, so software learns of the lock by reading the lock
    // register and not from an error. The same holds for debug writes, both over the bus and
    // through the register routine.
    t.rig.write32(kLoad, 20);  // OK on the bus, ignored
    t.rig.write32(kControl, 3);
    t.rig.write32(kIntClr, 0);
    EXPECT_TRUE(t.rig.write(kLoad, 2, 30, true)) << "debugger writes too";
    uint64_t debugValue = 40;
    t.wdog->registerDebugWrite(kLoad, &debugValue, true);
    EXPECT_EQ(t.rig.read32(kLoad), 500u);
    EXPECT_EQ(t.rig.read32(kControl), 0u);
    t.rig.write32(kLock, 0x1ACCE551);
    EXPECT_EQ(t.rig.read32(kLock), 1u) << "any other value locks";
    t.rig.write32(kLock, W::kUnlockValue);
    EXPECT_EQ(t.rig.read32(kLock), 0u);
    t.rig.write32(kLoad, 20);
    EXPECT_EQ(t.rig.read32(kLoad), 20u);
}

// With no register written the count runs from 0xFFFFFFFF with both enables clear.
TEST(NUBRA_Watchdog, FreeRunningAfterResetAssertsNothing) {
    WatchdogRig t(tq::Params{});
    // So long a run is practical because the count costs one event per expiry. The first pass sets
    // the raw status and the second the internal reset request; the enables decide just whether
    // the lines follow.
    t.rig.runTicks(0xFFFFFFFFull);
    EXPECT_EQ(t.rig.read32(kRawStatus), 1u);
    EXPECT_FALSE(t.wdog->resetRequest);
    t.rig.runTicks(0xFFFFFFFFull);
    EXPECT_TRUE(t.wdog->resetRequest);
    EXPECT_FALSE(asserted(t.irq));
    EXPECT_FALSE(asserted(t.reset));
}

TEST(NUBRA_Watchdog, HaltOnResetStopsTheSimulationInstead) {
    tq::Params params;
    params["simhalt"] = "1";
    WatchdogRig t(params);
    t.rig.write32(kLoad, 100);
    t.rig.write32(kControl, 3);
    // The interrupt at 100 does not halt anything. The stop hook is called at the second expiry,
    // 200 ticks after the control write.
    t.rig.runTicks(150);
    EXPECT_TRUE(t.stops.ticks.empty());
    t.rig.runTicks(50);
    EXPECT_EQ(t.stops.ticks, Ticks{t.start + 200});
    // In this mode not even the clear state that a control write otherwise sends appears on the
    // reset line.
    EXPECT_EQ(t.reset.states(), States{}) << "reset_out is never driven";
    EXPECT_EQ(t.irq.last(), static_cast<int>(kAsserted));
}

TEST(NUBRA_Watchdog, ResetInputResetsAtOnce) {
    WatchdogRig t;
    t.rig.write32(kLoad, 50);
    t.rig.write32(kControl, 3);
    t.rig.write32(kLock, 1);
    // Two periods of 50 pass, so both lines are asserted, and the lock is closed as well. The
    // reset input has to undo all of it despite the lock.
    t.rig.runTicks(100);
    ASSERT_EQ(t.reset.last(), static_cast<int>(kAsserted));
    // The input acts on the asserted level it is sent, so releasing it must leave the lock and the
    // pending state untouched.
    t.resetIn.send(kClear);
    EXPECT_EQ(t.rig.read32(kLock), 1u) << "a clear input does nothing";
    t.resetIn.send(kAsserted);
    EXPECT_EQ(t.irq.last(), static_cast<int>(kClear));
    EXPECT_EQ(t.reset.last(), static_cast<int>(kClear));
    EXPECT_EQ(t.rig.read32(kLock), 0u);
    EXPECT_EQ(t.rig.read32(kLoad), 0xFFFFFFFFu);
    EXPECT_EQ(t.rig.read32(kControl), 0u);
    EXPECT_EQ(t.rig.read32(kRawStatus), 0u);
    EXPECT_EQ(t.rig.read32(kValue), 0xFFFFFFFFu) << "counting again from the reset load";
}

// What each child is told: the control-protocol reset passes its own level on, an asserted
// "reset_in" level 1. The probe runs beside the child's own reset on the same connector.
struct ChildResetProbe {
    void reset(int level) { levels.push_back(level); }
    std::vector<int> levels;
};

TEST(NUBRA_Watchdog, ResetLevelsReachingTheChildren) {
    WatchdogRig t;
    ASSERT_NE(t.wdog->childControlPort(0), nullptr);
    // Sized once, before binding: each connector keeps the address of its probe, and a vector that
    // grew later would move the probes away.
    std::vector<ChildResetProbe> probes(t.wdog->getChildren().size());
    for (size_t i = 0; i < probes.size(); ++i)
        t.wdog->childControlPort(i)->reset.bindMember<&ChildResetProbe::reset>(&probes[i]);
    // Gives the first entry, 3. The clear input adds none, the asserted input adds 1 whatever
    // level came before, and the last reset adds 0.
    t.wdog->reset(3);
    t.resetIn.send(kClear);
    t.resetIn.send(kAsserted);
    t.wdog->reset(0);
    for (const ChildResetProbe& p : probes) EXPECT_EQ(p.levels, (std::vector<int>{3, 1, 0}));
}

TEST(NUBRA_Watchdog, DebugRegistersReachTheSameRoutines) {
    WatchdogRig t;
    // The load write starts a count even with the control register at 0, so after 25 ticks the
    // debug read finds 75.
    t.rig.write32(kLoad, 100);
    t.rig.runTicks(25);
    uint64_t value = 0;
    EXPECT_EQ(t.wdog->registerDebugRead(kValue, &value, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, 75u);
    uint64_t zero = 0;
    // Has the same effect as a zero load over the bus: the raw status is pending at once, with no
    // tick in between.
    t.wdog->registerDebugWrite(kLoad, &zero, true);
    EXPECT_EQ(t.rig.read32(kRawStatus), 1u);
}

}  // namespace watchdog
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
