// The FPGA system controller between a real clock and a real bus: its registers through bus
// accesses, the lines and the LED value it sends, the free-running counter against the clock's
// ticks, and the 100 Hz tick against SystemC time in the engine's order (init, then reset).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockDivider.h"
#include "models/system/FPGA_SysCtrl.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_basic/PlatformBench.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace fpga_sysctrl {

using platform_basic::ClockBench;
using platform_basic::SignalProbe;
using Seen = std::vector<uint32_t>;

constexpr uint32_t kAsserted = 0;
constexpr uint32_t kClear = 1;
constexpr uint64_t kClockHz = 10000000;  // the board's 10 MHz
constexpr uint64_t kTicksPer100Hz = kClockHz / 100;

constexpr uint32_t LED = 0x00, BUTTON = 0x08, CLK1HZ = 0x10, CLK100HZ = 0x14, COUNTER = 0x18,
                   PRESCALE = 0x1C, PSCNTR = 0x20, MISC = 0x4C;

struct ValueProbe {
    ValueProbe() { port.setValue.bindMember<&ValueProbe::take>(this); }
    void take(uint32_t v) { seen.push_back(v); }
    Value_EA port;
    Seen seen;
};

// The board panel's side of the buttons: answers its pressed buttons, ignores what it is sent.
struct ButtonPanel {
    ButtonPanel() {
        port.setValue.bindMember<&ButtonPanel::ignore>(this);
        port.getValue.bindMember<&ButtonPanel::pressedButtons>(this);
    }
    void ignore(uint32_t) {}
    uint32_t pressedButtons() { return pressed; }
    ValueState_EA port;
    uint32_t pressed = 0;
};

struct FpgaRig {
    explicit FpgaRig(const tq::Params& params = tq::Params())
        : clock(kClockHz),
          fpga(std::make_unique<Component__FPGA_SysCtrl>("top.fpga", &clock.sim, params)) {
        bus.attach(*fpga, "pvBus");
        EXPECT_TRUE(fpga->findPort("clock")->connectTo(clock.clockOut()));
        EXPECT_TRUE(fpga->findPort("FPGA_LED")->connectTo(&led.port));
        EXPECT_TRUE(fpga->findPort("LCD_CS")->connectTo(&lcdCs.port));
        EXPECT_TRUE(fpga->findPort("LCD_RESET")->connectTo(&lcdReset.port));
    }
    // The engine's order.
    void start() {
        fpga->init();
        fpga->reset(0);
    }
    void runTicks(uint64_t ticks) {
        clock.runTicks(ticks);
        // The events of the last instant (an expiry at exactly the end).
        if (sc_core::sc_pending_activity_at_current_time())
            sc_core::sc_start(sc_core::SC_ZERO_TIME);
    }
    Component__CounterModule& tick() { return fpga->tickCounter(); }

    ClockBench clock;
    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__FPGA_SysCtrl> fpga;
    ValueProbe led;
    SignalProbe lcdCs, lcdReset;
};

TEST(FPGA_SysCtrl, RecordPortsChildrenAndTheFixedDivider) {
    const ComponentDescription& d = Component__FPGA_SysCtrl::description;
    EXPECT_EQ(findDescribedComponent("FPGA_SysCtrl"), &d);
    EXPECT_EQ(findGeneratedSKIVClass("FPGA_SysCtrl"), nullptr);
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "FPGA SysCtrl timers LEDs and switches.");
    EXPECT_STREQ(d.componentType, "Peripheral");
    EXPECT_EQ(d.parameterTable.size(), 0u);
    EXPECT_EQ(d.etfrRegisterId(), 1u);

    using port_lists::ExpectedPort;
    const port_lists::ExpectedComponent expected{
        "FPGA_SysCtrl",
        {ExpectedPort{"clock", Slave, "ClockSignal", 1, false},
         ExpectedPort{"pvBus", Slave, "PVBus", 1, false},
         ExpectedPort{"device", Slave, "PVDevice", 1, false},
         ExpectedPort{"FPGA_LED", Master, "Value", 1, false},
         ExpectedPort{"FPGA_BUTTON", Master, "ValueState", 1, false},
         ExpectedPort{"LCD_CS", Master, "Signal", 1, false},
         ExpectedPort{"LCD_RESET", Master, "Signal", 1, false},
         ExpectedPort{"CallBack100Hz", Slave, "TimerCallback", 1, false}}};
    EXPECT_EQ(port_lists::compareDescription(d, expected), "");

    ASSERT_EQ(d.childTable.size(), 3u);
    const char* children[] = {"clockdivider", "pvbusslave", "callBack100HzCounter"};
    for (size_t i = 0; i < 3; ++i) EXPECT_STREQ(d.childTable.items[i].name, children[i]);

    // The divider's rate is the component's, whatever the user gives.
    const ParameterFilter_clockdivider_of_ClockDivider_to_FPGA_SysCtrl filter;
    const struct {
        const char* key;
        uint32_t id;
        const char* description;
    } rows[] = {
        {"div", 0x90000052,
         "Clock Rate Divider. This parameter is not exposed via SKIV and can only be set in Vesk"},
        {"mul", 0x90000053,
         "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set in "
         "Vesk"},
    };
    for (const auto& r : rows) {
        const ksnapi::SKIVParameterInfo_t* e = filter.findEntry(r.key);
        ASSERT_NE(e, nullptr) << r.key;
        EXPECT_EQ(e->id, r.id);
        EXPECT_EQ(e->dataType, ksnapi::SKIV_PARAM_INT);
        EXPECT_EQ(e->defaultValue, 1);
        EXPECT_STREQ(e->description, r.description);
    }
    tq::ComponentFactory* factory = d.getFactory();
    const tq::TargetInfoEntry* divider = factory->findTargetInfo("clockdivider");
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->parameterCount, 0u) << "neither div nor mul is listed";
    factory->release();

    tq::Params params;
    params["clockdivider.mul"] = 5;
    params["clockdivider.div"] = 7;
    FpgaRig rig(params);
    auto* made = dynamic_cast<tq::ClockDivider*>(rig.fpga->getChildren().at(0));
    ASSERT_NE(made, nullptr);
    EXPECT_DOUBLE_EQ(made->getMultiplier().getOutputFrequency(), kClockHz * 100.0 / 1000000.0);
}

// Made by its factory and taken through the life cycle.
TEST(FPGA_SysCtrl, LivesThroughItsLifeCycleFromItsFactory) {
    clocktest::Simulation sim;
    tq::ComponentFactory* factory = FPGA_SysCtrl_GetFactory();
    std::unique_ptr<tq::ComponentBase> made(factory->instantiate("top:fpga", &sim, tq::Params()));
    factory->release();
    auto* fpga = dynamic_cast<Component__FPGA_SysCtrl*>(made.get());
    ASSERT_NE(fpga, nullptr);
    fpga->configure(tq::Params());
    ASSERT_NE(fpga->debugInterface(), nullptr);
    fpga->init();
    fpga->reset(0);
    fpga->terminate();
    EXPECT_EQ(fpga->debugInterface(), nullptr);
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
}

TEST(FPGA_SysCtrl, RegistersThroughTheBus) {
    FpgaRig rig;
    rig.start();
    rig.bus.write32(LED, 0xA5);
    rig.bus.write32(LED, 0xA5);  // sent on every write
    EXPECT_EQ(rig.led.seen, (Seen{0xA5, 0xA5}));
    EXPECT_EQ(rig.bus.read32(LED), 0xA5u);

    const uint32_t stored[] = {BUTTON, CLK1HZ, CLK100HZ};
    for (uint32_t offset : stored) {
        rig.bus.write32(offset, 0x1234500 + offset);
        EXPECT_EQ(rig.bus.read32(offset), 0x1234500 + offset) << std::hex << offset;
    }
    // Outside the map: 0 and ignored.
    for (uint32_t offset : {0x04u, 0x0Cu, 0x24u, 0x28u, 0x48u, 0x50u, 0x100u, 0xFFFCu}) {
        rig.bus.write32(offset, 0xFFFFFFFF);
        EXPECT_EQ(rig.bus.read32(offset), 0u) << std::hex << offset;
    }
    // No width or alignment check. A write off a word boundary selects nothing; a narrow write
    // takes the bytes written, zero-extended; a read answers the word of its address.
    uint64_t value = 0;
    ASSERT_TRUE(rig.bus.write(LED + 1, 0, 0x77));
    EXPECT_EQ(rig.fpga->led, 0xA5u);
    ASSERT_TRUE(rig.bus.write(CLK1HZ, 0, 0x12));
    EXPECT_EQ(rig.fpga->clk1Hz, 0x12u);
    ASSERT_TRUE(rig.bus.write(CLK1HZ, 3, 0x1111111122222222ull));
    EXPECT_EQ(rig.fpga->clk1Hz, 0x22222222u);
    ASSERT_TRUE(rig.bus.read(CLK100HZ + 2, 1, value));
    ASSERT_TRUE(rig.bus.read(CLK100HZ, 3, value));
    EXPECT_EQ(value & 0xFFFFFFFF, 0x1234514u);
    EXPECT_EQ(rig.led.seen.size(), 2u);
}

TEST(FPGA_SysCtrl, MiscDrivesTheLcdLines) {
    FpgaRig rig;
    rig.start();
    EXPECT_EQ(rig.lcdCs.seen, Seen{}) << "init and reset drive nothing";
    EXPECT_EQ(rig.lcdReset.seen, Seen{});
    const struct {
        uint32_t misc, reset, cs;
    } cases[] = {
        {0x9, kClear, kAsserted},  // bit 3 releases the reset, bit 0 selects
        {0x0, kAsserted, kClear},
        {0x8, kClear, kClear},
        {0xFFFFFFF7, kAsserted, kAsserted},
    };
    for (const auto& c : cases) {
        rig.bus.write32(MISC, c.misc);
        EXPECT_EQ(rig.bus.read32(MISC), c.misc);
        EXPECT_EQ(rig.lcdReset.seen.back(), c.reset) << std::hex << c.misc;
        EXPECT_EQ(rig.lcdCs.seen.back(), c.cs) << std::hex << c.misc;
    }
    EXPECT_EQ(rig.lcdReset.seen.size(), 4u);  // each once per write
    EXPECT_EQ(rig.lcdCs.seen.size(), 4u);

    // Unconnected lines are skipped.
    ASSERT_TRUE(rig.fpga->findPort("LCD_CS")->disconnectFrom(&rig.lcdCs.port));
    rig.bus.write32(MISC, 0x9);
    EXPECT_EQ(rig.lcdCs.seen.size(), 4u);
    EXPECT_EQ(rig.lcdReset.seen.size(), 5u);
}

// The read asks the peer whichever side of the connection called first; without a peer that
// answers, the stored state stands.
TEST(FPGA_SysCtrl, ButtonReadsThePeersState) {
    FpgaRig rig;
    ButtonPanel panel;
    ASSERT_TRUE(rig.fpga->findPort("FPGA_BUTTON")->connectTo(&panel.port));
    rig.start();
    panel.pressed = 3;
    EXPECT_EQ(rig.bus.read32(BUTTON), 3u);
    EXPECT_EQ(rig.fpga->button, 3u);
    rig.bus.write32(BUTTON, 0x10);  // stored, not sent
    EXPECT_EQ(rig.fpga->button, 0x10u);
    panel.port.setValue(2);  // the peer pushes its state
    EXPECT_EQ(rig.fpga->button, 2u);
    // The panel asking first orders it before the controller in the connection's call list.
    ASSERT_TRUE(panel.port.disconnectFrom(rig.fpga->findPort("FPGA_BUTTON")));
    ASSERT_TRUE(panel.port.connectTo(rig.fpga->findPort("FPGA_BUTTON")));
    (void)panel.port.getValue();
    panel.pressed = 1;
    EXPECT_EQ(rig.bus.read32(BUTTON), 1u);
    panel.pressed = 0;
    EXPECT_EQ(rig.bus.read32(BUTTON), 0u);

    ASSERT_TRUE(panel.port.disconnectFrom(rig.fpga->findPort("FPGA_BUTTON")));
    rig.bus.write32(BUTTON, 6);
    EXPECT_EQ(rig.bus.read32(BUTTON), 6u);
    EXPECT_EQ(rig.fpga->FPGA_BUTTON.getValue(), 6u) << "the peer side reads the stored state";
}

TEST(FPGA_SysCtrl, CounterCounts25SubTicksPerClockTickOverPrescale) {
    FpgaRig rig;
    rig.start();
    EXPECT_EQ(rig.fpga->prescale, 0u) << "cleared by the reset that follows init";
    rig.runTicks(4);
    EXPECT_EQ(rig.bus.read32(COUNTER), 100u);
    // Within one tick each access moves one sub-tick on, up to the tick's last one.
    EXPECT_EQ(rig.bus.read32(COUNTER), 101u);
    for (uint32_t i = 0; i < 30; ++i) rig.bus.read32(COUNTER);
    EXPECT_EQ(rig.bus.read32(COUNTER), 124u);
    rig.runTicks(1);
    EXPECT_EQ(rig.bus.read32(COUNTER), 125u);

    // PRESCALE 4 sets PSCNTR too; then one count per 5 sub-ticks, the rest in PSCNTR.
    // (The write's own update took one sub-tick of the current tick: 24 are left of it.)
    rig.bus.write32(PRESCALE, 4);
    EXPECT_EQ(rig.fpga->prescaleCounter, 4u);
    const uint32_t base = rig.fpga->counter;
    rig.runTicks(1);
    EXPECT_EQ(rig.bus.read32(COUNTER), base + 5);  // (4 + 24) / 5
    EXPECT_EQ(rig.fpga->prescaleCounter, 3u);      // (4 + 24) mod 5
    rig.runTicks(3);
    EXPECT_EQ(rig.bus.read32(PSCNTR), 3u);  // (3 + 75) mod 5
    EXPECT_EQ(rig.fpga->counter, base + 5 + 15);
    EXPECT_EQ(rig.bus.read32(PRESCALE), 4u);

    // PRESCALE 2 within one tick: PSCNTR runs 0, 1, 2 and COUNTER steps on every third.
    rig.runTicks(1);
    rig.bus.write32(PRESCALE, 2);
    const uint32_t at = rig.fpga->counter;
    const struct { uint32_t pscntr, counter; } steps[] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}};
    for (const auto& s : steps) {
        EXPECT_EQ(rig.bus.read32(PSCNTR), s.pscntr);
        EXPECT_EQ(rig.fpga->counter - at, s.counter);
    }

    // The widest prescale divides by 2^32: nothing counts, nothing faults.
    rig.bus.write32(PRESCALE, 0xFFFFFFFF);
    rig.bus.write32(PSCNTR, 0);
    const uint64_t from = rig.fpga->subTicks;
    const uint32_t still = rig.fpga->counter;
    rig.runTicks(10);
    const uint32_t pscntr = rig.bus.read32(PSCNTR);
    EXPECT_EQ(pscntr, rig.clock.ticksNow() * 25 - from);
    EXPECT_GT(pscntr, 240u);
    EXPECT_EQ(rig.fpga->counter, still);

    // 32 bits wrap.
    rig.bus.write32(PRESCALE, 0);
    rig.bus.write32(COUNTER, 0xFFFFFFF0);
    const uint64_t wrapFrom = rig.fpga->subTicks;
    rig.runTicks(1);
    EXPECT_EQ(rig.bus.read32(COUNTER),
              static_cast<uint32_t>(0xFFFFFFF0 + (rig.clock.ticksNow() * 25 - wrapFrom)));
    EXPECT_LT(rig.fpga->counter, 25u);
}

TEST(FPGA_SysCtrl, ResetClearsTheNineWordsAndDrivesNothing) {
    FpgaRig rig;
    rig.start();
    for (uint32_t offset : {LED, BUTTON, CLK1HZ, CLK100HZ, COUNTER, PRESCALE, PSCNTR, MISC})
        rig.bus.write32(offset, 7);
    const size_t leds = rig.led.seen.size(), cs = rig.lcdCs.seen.size(),
                 resets = rig.lcdReset.seen.size();
    rig.runTicks(2);
    Component__FPGA_SysCtrl& f = *rig.fpga;
    const uint64_t lastAccess = f.subTicks;
    rig.fpga->reset(0);
    for (uint32_t v :
         {f.led, f.button, f.clk1Hz, f.clk100Hz, f.counter, f.prescale, f.prescaleCounter, f.misc})
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(rig.bus.read32(0x24), 0u);
    EXPECT_EQ(rig.led.seen.size(), leds);
    EXPECT_EQ(rig.lcdCs.seen.size(), cs);
    EXPECT_EQ(rig.lcdReset.seen.size(), resets);
    // The tick bookkeeping stays: the next access counts every sub-tick since the last one
    // before the reset, at PRESCALE 0.
    EXPECT_EQ(f.subTicks, lastAccess);
    rig.runTicks(2);
    EXPECT_EQ(rig.bus.read32(COUNTER), 4 * 25 - lastAccess);
}

// Init arms the counter child for 10 ticks of the divided clock (100,000 ticks of `clock`); the
// reset that follows stops the child, and the controller arms it again.
TEST(FPGA_SysCtrl, HundredHertzTickSurvivesTheResetAfterInitAndRunsOneSecond) {
    FpgaRig rig;
    rig.fpga->init();
    EXPECT_EQ(rig.fpga->prescale, 2u);
    EXPECT_EQ(rig.fpga->prescaleCounter, 2u);
    EXPECT_EQ(rig.tick().getControl(), Component__FPGA_SysCtrl::kTickControl);
    EXPECT_TRUE(rig.tick().timer_control.isSet());
    EXPECT_EQ(rig.tick().timer_control.remaining(), 10u);
    rig.fpga->reset(0);
    ASSERT_TRUE(rig.tick().timer_control.isSet());
    EXPECT_EQ(rig.tick().timer_control.remaining(), 10u);

    const uint64_t deltasBefore = sc_core::sc_delta_count();
    rig.runTicks(kTicksPer100Hz - 1);
    EXPECT_EQ(rig.bus.read32(CLK100HZ), 0u);
    rig.runTicks(1);
    EXPECT_EQ(rig.bus.read32(CLK100HZ), 1u);
    EXPECT_EQ(rig.tick().timer_control.remaining(), 10u) << "re-armed from its own expiry";
    rig.runTicks(98 * kTicksPer100Hz);
    EXPECT_EQ(rig.bus.read32(CLK100HZ), 99u);
    EXPECT_EQ(rig.bus.read32(CLK1HZ), 0u);
    rig.runTicks(kTicksPer100Hz + 1);  // just after one simulated second
    EXPECT_EQ(rig.clock.ticksNow(), kClockHz + 1);
    EXPECT_EQ(rig.bus.read32(CLK100HZ), 100u);
    EXPECT_EQ(rig.bus.read32(CLK1HZ), 1u);
    // One timer event per tick, not one per clock tick.
    EXPECT_LE(sc_core::sc_delta_count() - deltasBefore, 100u * 4);

    // CLK1HZ is worked out from CLK100HZ at each tick.
    rig.bus.write32(CLK100HZ, 299);
    rig.runTicks(kTicksPer100Hz);
    EXPECT_EQ(rig.bus.read32(CLK1HZ), 3u);

    // A reset while running clears the counts and restarts the tick from its own time.
    rig.runTicks(kTicksPer100Hz / 2);
    rig.fpga->reset(0);
    rig.runTicks(kTicksPer100Hz - 1);
    EXPECT_EQ(rig.bus.read32(CLK100HZ), 0u);
    rig.runTicks(1);
    EXPECT_EQ(rig.bus.read32(CLK100HZ), 1u);
}

// The debugger lists the registers under their ids, which from FpgaPRESCALE on are one
// register past the bus offsets, and reaches them through the bus operations at those ids.
TEST(FPGA_SysCtrl, DebugRegistersAreTheBusRegisters) {
    FpgaRig rig;
    tq::SKIVBase* skiv = rig.fpga->createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    rig.start();
    const struct {
        const char* name;
        uint32_t id;
    } expected[] = {
        {"FpgaLED", 0x00},     {"FpgaBUTTON", 0x08},
        {"FpgaCLK1HZ", 0x10},  {"FpgaCLK100HZ", 0x14},
        {"FpgaCOUNTER", 0x18}, {"FpgaPRESCALE", 0x20},
        {"FpgaPSCNTR", 0x24},  {"FpgaRESERVED4", 0x28},
        {"FpgaMISC", 0x4C},    {"ETFR", 1},
    };
    const auto& table = skiv->registerTable();
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].registerId, expected[i].id) << expected[i].name;
    }

    auto debugRead = [&](uint32_t number) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = number;
        uint32_t n = 0;
        EXPECT_EQ(skiv->SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
        uint32_t value = 0;
        std::memcpy(&value, reg.bytes, 4);
        return value;
    };
    auto debugWrite = [&](uint32_t number, uint32_t value) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = number;
        std::memcpy(reg.bytes, &value, 4);
        uint32_t n = 0;
        EXPECT_EQ(skiv->SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    };
    // A debugger access runs the bus operation at the listed id: FpgaPRESCALE (0x20) is the
    // prescale counter, FpgaPSCNTR (0x24) and FpgaRESERVED4 (0x28) hit nothing. Every access of
    // the counter registers moves the counter one sub-tick on within a tick; PRESCALE at its
    // widest keeps PSCNTR from wrapping.
    rig.bus.write32(PRESCALE, 0xFFFFFFFF);
    rig.bus.write32(PSCNTR, 100);
    EXPECT_EQ(debugRead(5), 101u);  // FpgaPRESCALE
    EXPECT_EQ(debugRead(6), 0u);    // FpgaPSCNTR
    debugWrite(6, 0x55);
    debugWrite(7, 0x55);  // FpgaRESERVED4
    EXPECT_EQ(debugRead(7), 0u);
    EXPECT_EQ(rig.fpga->prescale, 0xFFFFFFFFu);
    debugWrite(5, 7);
    EXPECT_EQ(rig.fpga->prescaleCounter, 7u);
    EXPECT_EQ(rig.fpga->prescale, 0xFFFFFFFFu);
    rig.bus.write32(PRESCALE, 0);
    rig.runTicks(2);
    const uint32_t viaBus = rig.bus.read32(COUNTER);
    EXPECT_EQ(debugRead(4), viaBus + 1);  // FpgaCOUNTER
    rig.bus.write32(CLK100HZ, 0x77);
    EXPECT_EQ(debugRead(3), 0x77u);
    debugWrite(8, 0x9);  // FpgaMISC
    EXPECT_EQ(rig.lcdReset.seen, Seen{kClear});
    EXPECT_EQ(rig.lcdCs.seen, Seen{kAsserted});
    debugWrite(0, 0x42);  // FpgaLED
    EXPECT_EQ(rig.led.seen, Seen{0x42});
}

}  // namespace fpga_sysctrl
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
