// The version 0 power policy unit, made by its factory and driven over a real bus and its
// signal ports: reset values from the parameters, the ON/OFF policy with and without standby,
// wake requests and their event sensitivity, the interrupt status, the debugger's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/SKIVRecords.h"
#include "models/power/PPUv0.h"
#include "tests/power/PowerBench.h"

namespace test_ppuv0 {

using tq::Signal;
using States = std::vector<Signal::State>;
using Values = std::vector<uint32_t>;
constexpr Signal::State kSet = Signal::Set, kClear = Signal::Clear;

// Byte offsets into the unit's bus window. The enum is unscoped so that its names convert directly
// to the uint64_t arguments of read and write and mix with the bare offsets used in the tables.
enum Offset : uint64_t {
    PWPR = 0x000,
    PWSR = 0x004,
    SCSR = 0x008,
    UNLK = 0x018,
    PWCR = 0x020,
    IMR = 0x030,
    ISR = 0x034,
    IESR = 0x038,
};

// Builds the parameter map from literal pairs. Entries are assigned in order, so a name given
// twice keeps its last value.
tq::Params params(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = value;
    return p;
}

// A unit from its factory on the bus, with probes on its outputs and drivers on its inputs.
struct Rig {
    // The factory is released as soon as the unit exists, so the unit must not depend on it
    // afterwards. The probes are attached before the optional reset because the logs can only hold
    // what is driven after they are connected.
    explicit Rig(const tq::Params& p = {}, bool resetNow = true) {
        PPUv0NS::PPUv0ComponentFactory* factory = new PPUv0NS::PPUv0ComponentFactory;
        unit.reset(static_cast<PPUv0NS::PPUv0*>(factory->instantiate("top.ppu", &simulation, p)));
        factory->release();
        EXPECT_TRUE(bus.map(*unit, 0x10000));
        EXPECT_TRUE(irq.attach(unit->irq()));
        EXPECT_TRUE(powerdown.attach(unit->powerdown()));
        EXPECT_TRUE(hwstat.attach(unit->ppuhwstat()));
        EXPECT_TRUE(standbywfi.attach(unit->standbywfi()));
        EXPECT_TRUE(smpen.attach(unit->smpen()));
        EXPECT_TRUE(wakerequest.attach(unit->wakerequest()));
        if (resetNow) reset();
    }
    void reset() { unit->getControlPort().reset(0); }
    // Empties only the logs of the unit's outputs. The other three probes drive inputs, so the
    // tests use their ports and not their logs.
    void clearProbes() {
        irq.clear();
        powerdown.clear();
        hwstat.clear();
    }
    uint32_t read(uint64_t offset) { return bus.read32(offset); }
    void write(uint64_t offset, uint32_t value) { bus.write32(offset, value); }

    // The unit receives this object's address when it is instantiated. Members are destroyed in
    // reverse order, so declaring the simulation first keeps it alive until the unit and the
    // probes are gone.
    powerbench::Simulation simulation;
    powerbench::BusWindow bus;
    std::unique_ptr<PPUv0NS::PPUv0> unit;
    powerbench::SignalLog irq, powerdown, standbywfi, smpen, wakerequest;
    powerbench::ValueLog hwstat;
};

TEST(PPUv0, ResetTakesItsConfigurationFromTheParameters) {
    // For powerdown only the final level is compared, but hwstat is the whole sequence of values
    // seen during the first reset. A unit that defaults to ON reports 0x40 twice there, and a
    // change in the number of reports fails the case.
    struct Case {
        const char* what;
        tq::Params p;
        uint32_t pwpr, pwsr, scsr, pwcr, imr;
        Signal::State powerdown;
        Values hwstat;
    };
    // The channel count shows up in two places. Three Q-channels put 3 in the low byte of PPU_SCSR
    // (0xC103) and three ones, 7, in each of the two low bytes of PPU_PWCR (0x00010707); eight
    // channels give 8 and two full bytes (0x0001FFFF). With no channels the low byte of PPU_PWCR
    // is instead filled by the dynamic features, and with channels those features leave it alone.
    const std::vector<Case> cases = {
        {"defaults", {}, 0, 0, 0x0000C100, 0x00010001, 0x7A, kSet, {0x01}},
        {"default ON",
         params({{"default_power_state_on", "true"}}),
         6,
         6,
         0x0000C100,
         0x00010001,
         0x7A,
         kClear,
         {0x40, 0x40}},
        {"revision r0p8",
         params({{"revision", "r0p8"}}),
         0,
         0,
         0xC100,
         0x10001,
         0x0100007A,
         kSet,
         {0x01}},
        {"three Q-channels",
         params({{"device_channels", "3"}}),
         0,
         0,
         0xC103,
         0x00010707,
         0x7A,
         kSet,
         {0x01}},
        {"eight Q-channels",
         params({{"device_channels", "8"}}),
         0,
         0,
         0xC108,
         0x0001FFFF,
         0x7A,
         kSet,
         {0x01}},
        {"every dynamic feature on a P-channel",
         params({{"func_ret", "2"},
                 {"mem_off", "2"},
                 {"full_ret", "2"},
                 {"mem_ret", "2"},
                 {"logic_ret", "2"},
                 {"dynamic_off", "1"},
                 {"dynamic_on", "1"},
                 {"dynamic_warm_reset", "1"}}),
         0,
         0,
         0x00FFFF00,
         0x000100FF,
         0x7A,
         kSet,
         {0x01}},
        {"static features on two Q-channels (no logic retention, no warm reset bit)",
         params({{"device_channels", "2"},
                 {"func_ret", "1"},
                 {"logic_ret", "2"},
                 {"dynamic_warm_reset", "1"}}),
         0,
         0,
         0x0000E102,
         0x00010303,
         0x7A,
         kSet,
         {0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.p, false);
        rig.reset();
        EXPECT_EQ(rig.read(PWPR), c.pwpr);
        EXPECT_EQ(rig.read(PWSR), c.pwsr);
        EXPECT_EQ(rig.read(SCSR), c.scsr) << std::hex << rig.read(SCSR);
        EXPECT_EQ(rig.read(PWCR), c.pwcr) << std::hex << rig.read(PWCR);
        EXPECT_EQ(rig.read(IMR), c.imr);
        EXPECT_EQ(rig.read(ISR), 0u);
        EXPECT_EQ(rig.powerdown.last(), int(c.powerdown));
        // Reset drives the interrupt low exactly once, even though it was never raised.
        EXPECT_EQ(rig.irq.states, States{kClear});
        EXPECT_EQ(rig.hwstat.values, c.hwstat);
        // A second reset gives the same registers: nothing accumulates.
        rig.write(PWCR, 0);
        // PPU_PWCR was just overwritten with 0, so finding the table's value again shows that
        // reset reloads it from the parameters.
        rig.reset();
        EXPECT_EQ(rig.read(PWCR), c.pwcr);
        EXPECT_EQ(rig.read(SCSR), c.scsr);
    }
}

TEST(PPUv0, IdentificationAndPlainRegisters) {
    Rig rig;
    const std::pair<uint64_t, uint32_t> ids[] = {
        {0xFC8, 0x0B40043B}, {0xFCC, 0},    {0xFD0, 0x04}, {0xFD4, 0}, {0xFD8, 0},    {0xFDC, 0},
        {0xFE0, 0xB4},       {0xFE4, 0xB0}, {0xFE8, 0x07}, {0xFEC, 0}, {0xFF0, 0x0D}, {0xFF4, 0xF0},
        {0xFF8, 0x05},       {0xFFC, 0xB1}, {0x00C, 0},    {0x010, 0}, {0x014, 0},
    };
    for (const auto& [offset, value] : ids) {
        // Writing all ones first makes the check stronger than a plain read: a register that
        // stored even one bit would no longer match its listed value.
        rig.write(offset, 0xFFFFFFFF);  // read-only: refused
        EXPECT_EQ(rig.read(offset), value) << std::hex << offset;
    }
    const std::pair<uint64_t, uint32_t> masks[] = {
        {0x050, 0xFF},   {0x054, 0xFF},       {0x058, 0xFF},   {0x060, 0xFFFFFFFF},
        {0x064, 0xFFFF}, {0x070, 0x00FFFFFF}, {0x074, 0xFFFF}, {IMR, 0x010000FF},
    };
    for (const auto& [offset, mask] : masks) {
        // All ones reveal which bits a register can hold. For example, 0x064 keeps only its low
        // sixteen bits and reads back 0xFFFF.
        rig.write(offset, 0xFFFFFFFF);
        EXPECT_EQ(rig.read(offset), mask) << std::hex << offset;
    }
    rig.reset();
    EXPECT_EQ(rig.read(0x060), 0u);

    // PPU_UNLK takes a write and changes nothing; reading it is refused as write-only.
    powerbench::TraceLog trace(rig.unit->debugInterface()->getComponentTrace());
    // The probes are cleared and the log is attached just before the accesses, so the checks below
    // see only the effects of this one write and two reads.
    rig.clearProbes();
    rig.write(UNLK, 1);
    EXPECT_EQ(rig.read(UNLK), 0u);
    EXPECT_EQ(rig.read(PWSR), 0u);
    EXPECT_TRUE(rig.irq.states.empty() && rig.hwstat.values.empty());
    ASSERT_EQ(trace.records.size(), 3u);
    EXPECT_EQ(trace.records[0].source, "PPU_RegWrite");
    // The first three numbers are the offset, the value before the write and the value after it.
    // The record carries the 1 that was written although the register itself reads as 0.
    EXPECT_EQ(trace.records[0].fields, (std::vector<uint64_t>{UNLK, 0, 1, 9}));
    EXPECT_EQ(trace.records[1].source, "PPU_ReadToWriteOnlyRegister");
}

// Without the active signal a policy write completes its transition before the write returns, so
// each step can be checked straight away. The probes are cleared between steps to separate the
// effects of one policy from those of the next.
TEST(PPUv0, SoftwarePolicyTurnsTheDomainOnAndOff) {
    Rig rig;
    rig.clearProbes();
    rig.write(PWPR, 6);
    EXPECT_EQ(rig.read(PWSR), 6u);
    EXPECT_EQ(rig.powerdown.states, States{kClear});
    EXPECT_EQ(rig.hwstat.values, Values{0x40});
    EXPECT_TRUE(rig.irq.states.empty());  // no wake-event sensitivity: no report

    rig.clearProbes();
    rig.write(PWPR, 0);
    EXPECT_EQ(rig.read(PWSR), 0u);
    EXPECT_EQ(rig.powerdown.states, States{kSet});
    // The OFF mode in the one-hot form that reset reports.
    EXPECT_EQ(rig.hwstat.values, Values{0x01});
    // The reset value of PPU_IMR, 0x7A, has bit 0 clear, so a software OFF is unmasked and reaches
    // both the status register and the interrupt output.
    EXPECT_EQ(rig.read(ISR), 0x1u);
    EXPECT_EQ(rig.irq.states, States{kSet});

    // Write one to clear; the interrupt falls with the last bit.
    rig.write(ISR, 0x1);
    EXPECT_EQ(rig.read(ISR), 0u);
    EXPECT_EQ(rig.irq.states, (States{kSet, kClear}));

    // Repeating a policy repeats its transition.
    rig.clearProbes();
    // The domain is already off, yet the policy is carried out again: the status bit that was just
    // cleared returns and the interrupt rises a second time.
    rig.write(PWPR, 0);
    EXPECT_EQ(rig.read(ISR), 0x1u);
    EXPECT_EQ(rig.irq.states, States{kSet});
    EXPECT_EQ(rig.hwstat.values, Values{0x01});
    rig.write(PWPR, 6);
    rig.write(PWPR, 6);
    // The log was last cleared before the repeated OFF, so it holds that 0x01 followed by one 0x40
    // for each of the two ON writes.
    EXPECT_EQ(rig.hwstat.values, (Values{0x01, 0x40, 0x40}));

    // Other policies are stored and do nothing; the PWPR write traces what was kept.
    powerbench::TraceLog trace(rig.unit->debugInterface()->getComponentTrace());
    rig.clearProbes();
    // Of all ones the register keeps 0x1307, whose low three bits are 7. That is neither 0 (OFF)
    // nor 6 (ON), so the domain stays on and no output is driven.
    rig.write(PWPR, 0xFFFFFFFF);
    EXPECT_EQ(rig.read(PWPR), 0x1307u);
    EXPECT_EQ(rig.read(PWSR) & 7u, 6u);
    EXPECT_TRUE(rig.hwstat.values.empty() && rig.powerdown.states.empty());
    ASSERT_FALSE(trace.records.empty());
    // This is the first access after the log was attached, so it is record 0: old policy 6, then
    // the kept 0x1307 and not the written 0xFFFFFFFF.
    EXPECT_EQ(trace.records[0].fields, (std::vector<uint64_t>{PWPR, 6, 0x1307, 9}));
}

// With use_active_signal an OFF policy is only remembered until the standby input allows it. The
// test covers standby arriving after the request, standby already present, and the extra condition
// that dynamic transitions add.
TEST(PPUv0, OffWaitsForStandbyWhenTheActiveSignalIsUsed) {
    Rig rig(params({{"use_active_signal", "true"}, {"default_power_state_on", "true"}}));
    rig.clearProbes();
    rig.write(PWPR, 0);
    EXPECT_EQ(rig.read(PWSR), 6u);
    EXPECT_TRUE(rig.unit->offPending());
    EXPECT_TRUE(rig.powerdown.states.empty());
    // Driving the input to its inactive level must not complete the pending OFF; only the asserted
    // level below does.
    rig.standbywfi.port.setValue(kClear);
    EXPECT_EQ(rig.read(PWSR), 6u);
    rig.standbywfi.port.setValue(kSet);
    EXPECT_EQ(rig.read(PWSR), 0u);
    EXPECT_FALSE(rig.unit->offPending());
    EXPECT_EQ(rig.powerdown.states, States{kSet});
    EXPECT_EQ(rig.read(ISR), 0x1u);
    EXPECT_EQ(rig.irq.states, States{kSet});

    // Already in standby: the OFF request takes effect at once.
    rig.write(ISR, 1);
    // Powers the domain on again while standby stays asserted from the step above, which sets up
    // an OFF request that has nothing to wait for.
    rig.write(PWPR, 6);
    rig.clearProbes();
    rig.write(PWPR, 0);
    EXPECT_EQ(rig.read(PWSR), 0u);
    EXPECT_EQ(rig.irq.states, States{kSet});

    // With dynamic transitions and SMP enabled (reset sets it) standby is not enough.
    rig.reset();
    rig.standbywfi.port.setValue(kSet);
    // 0x100 is policy OFF (low bits 0) with bit 8 enabling dynamic transitions. The request stays
    // pending although standby is asserted.
    rig.write(PWPR, 0x100);
    EXPECT_TRUE(rig.unit->offPending());
    rig.standbywfi.port.setValue(kSet);
    EXPECT_EQ(rig.read(PWSR) & 7u, 6u);
    rig.smpen.port.setValue(kClear);
    // Standby is driven once more after SMP is cleared, and the state is read only then. The test
    // therefore fixes the result of the two together and says nothing about SMP falling on its
    // own.
    rig.standbywfi.port.setValue(kSet);
    EXPECT_EQ(rig.read(PWSR) & 7u, 0u);
    // A dynamic OFF reports in bit 24, unless PPU_IMR masks it.
    EXPECT_EQ(rig.read(ISR), 1u << 24);
}

TEST(PPUv0, InterruptMasksAndDeviceChannels) {
    Rig rig(params({{"device_channels", "2"}}));
    // Masks bit 0, the software OFF, and bit 24, the dynamic OFF. Masked events are missing from
    // PPU_ISR itself and not just from the interrupt output, as the exact comparisons below show.
    rig.write(IMR, 0x01000001);
    rig.write(PWPR, 6);
    rig.clearProbes();
    rig.write(PWPR, 0);
    EXPECT_EQ(rig.read(ISR), 1u << 16);  // OFF with device channels; bit 0 masked
    EXPECT_TRUE(rig.irq.states.empty());
    rig.write(ISR, 1u << 16);
    // Clearing the last status bit drives the interrupt low even though bit 16 had never raised
    // it.
    EXPECT_EQ(rig.irq.states, States{kClear});
    // The domain is already off, so this repeats the OFF as a dynamic one. Bit 16 is set again,
    // PPU_PWSR mirrors the dynamic bit as 0x100, and the interrupt log still holds just the one
    // earlier low.
    rig.write(PWPR, 0x100);  // dynamic OFF, masked too
    EXPECT_EQ(rig.read(ISR), 1u << 16);
    EXPECT_EQ(rig.read(PWSR), 0x100u);
    EXPECT_EQ(rig.irq.states, States{kClear});
}

TEST(PPUv0, WakeRequestsPowerOnAndRaiseTheirEvent) {
    // IESR bits 13:12: 1 on assertion, 2 on release, 3 on both (the release too).
    struct Case {
        uint32_t sensitivity;
        bool onAssert, onRelease;
    };
    // Each sensitivity gets a fresh unit, so no status or policy carries over. Value 3 placed at
    // bits 13:12 is written as 0x3000.
    for (const Case c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
        SCOPED_TRACE(testing::Message() << "sensitivity " << c.sensitivity);
        Rig rig;
        rig.write(IESR, c.sensitivity << 12);
        rig.write(PWPR, 0x100);  // dynamic transitions on, policy OFF
        // Writing the policy is itself a dynamic OFF of a domain that is already off, and it
        // reports in bit 24. It is cleared next so that the later status checks see only the wake
        // event.
        EXPECT_EQ(rig.read(ISR), 1u << 24);
        rig.write(ISR, 0xFFFFFFFF);
        rig.clearProbes();

        rig.wakerequest.port.setValue(kSet);
        // The wake request rewrites the policy as well as the state: 0x100 becomes 0x106, ON with
        // dynamic transitions still enabled.
        EXPECT_EQ(rig.read(PWPR), 0x106u);
        EXPECT_EQ(rig.read(PWSR), 0x106u);
        EXPECT_EQ(rig.hwstat.values, Values{0x40});
        EXPECT_EQ(rig.powerdown.states, States{kClear});
        EXPECT_EQ(rig.read(ISR), c.onAssert ? 1u << 22 : 0u);
        // The transition itself reports nothing; only the event raises the interrupt.
        EXPECT_EQ(rig.irq.states, c.onAssert ? States{kSet} : States{});

        // Only the log is cleared here, not PPU_ISR. With sensitivity 1 the bit set on assertion
        // is therefore expected to read 0 after the release without a write to clear it, and with
        // no further interrupt state driven.
        rig.irq.clear();
        rig.wakerequest.port.setValue(kClear);
        EXPECT_EQ(rig.read(ISR), c.onRelease ? 1u << 22 : 0u);
        EXPECT_EQ(rig.irq.states, c.onRelease ? States{kSet} : States{});
        EXPECT_EQ(rig.read(PWSR), 0x106u);  // a release does not power off
    }
}

// Bit 8 of the policy is clear after reset, so the request leaves the domain off and sends no new
// mode. The wake event is independent of that and still sets bit 22.
TEST(PPUv0, WakeRequestsWithoutDynamicTransitionsOnlyRaiseTheEvent) {
    Rig rig;
    rig.write(IESR, 1u << 12);
    rig.clearProbes();
    rig.wakerequest.port.setValue(kSet);
    EXPECT_EQ(rig.read(PWSR), 0u);
    EXPECT_TRUE(rig.hwstat.values.empty());
    EXPECT_EQ(rig.read(ISR), 1u << 22);
    EXPECT_EQ(rig.irq.states, States{kSet});
    // Turning the sensitivity off drops the event and, with nothing else pending, the interrupt.
    rig.write(IESR, 0);
    EXPECT_EQ(rig.read(ISR), 0u);
    EXPECT_EQ(rig.irq.states, (States{kSet, kClear}));

    // With a sensitivity set, a software ON reports itself: interrupt, event bit, bit 16 cleared.
    Rig q(params({{"device_channels", "1"}}));
    // Masks bit 0 alone, so of the two OFF reports only bit 16 remains once the policy below is
    // written.
    q.write(IMR, 0x1);
    q.write(PWPR, 0);  // OFF sets bit 16
    q.write(IESR, 3u << 12);
    q.clearProbes();
    q.write(PWPR, 6);
    // The exact comparison proves two things at once: the ON set bit 22, and bit 16 from the
    // earlier OFF is gone.
    EXPECT_EQ(q.read(ISR), 1u << 22);
    EXPECT_EQ(q.irq.states, States{kSet});
}

// Walks the debugger's register list and checks name, width, access mode and order, then writes
// through the same interface to show that it reaches the unit's normal write path.
TEST(PPUv0, DebuggerListsTheThirtyTwoRegisters) {
    Rig rig;
    tq::SKIVMap map;
    // The map is keyed by instance name, here the "top.ppu" given to the factory. The count is
    // asserted first because indexing a missing key would insert an empty entry.
    rig.unit->getControlPort().populateSKIVMap(map, "");
    ASSERT_EQ(map.count("top.ppu"), 1u);
    auto* skiv = static_cast<ksnapi::SKIV*>(map["top.ppu"]);
    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(features.targetName, "PPUv0");
    ksnapi::SKIVRegGroup_t group;
    uint32_t n = 0;
    ASSERT_EQ(skiv->SKIVRegGetGroups(0, 1, &n, &group), ksnapi::SKIV_STATUS_OK);
    // Room for 40 entries where 32 are expected lets a register too many show up in n. The
    // assertion on n also guards the indexing of names in the loop.
    std::vector<ksnapi::SKIVRegInfo_t> infos(40);
    ASSERT_EQ(skiv->SKIVRegGetMap(group.groupID, 0, 40, &n, infos.data()), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 32u);
    const char* names[32] = {
        "PPU_PWPR",       "PPU_PWSR",      "PPU_SCSR",    "PPU_DISR",       "PPU_MISR",
        "PPU_STSR",       "PPU_UNLK",      "PPU_PWCR",    "PPU_IMR",        "PPU_ISR",
        "PPU_IESR",       "PPU_FUNRR",     "PPU_FULRR",   "PPU_MEMRR",      "PPU_EDTR0",
        "PPU_EDTR1",      "PPU_DCCR0",     "PPU_DCCR1",   "PPU_IIDR",       "PPU_AIDR",
        "PERIPH_ID_4",    "PERIPH_ID_5",   "PERIPH_ID_6", "PERIPH_ID_7",    "PERIPH_ID_0",
        "PERIPH_ID_1",    "PERIPH_ID_2",   "PERIPH_ID_3", "COMPONENT_ID_0", "COMPONENT_ID_1",
        "COMPONENT_ID_2", "COMPONENT_ID_3"};
    uint32_t lastId = 0;
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(infos[i].name, names[i]);
        EXPECT_STREQ(infos[i].description, "");
        EXPECT_EQ(infos[i].bitsWide, 32u);
        // The debugger's register number is resolved through its binding to the register's offset.
        // Requiring strictly rising offsets also rules out duplicates; the last one must be 0xFFC.
        const uint32_t id = rig.unit->debugInterface()->getBinding(infos[i].regNumber)->value;
        if (i > 0) {
            EXPECT_GT(id, lastId);
        }
        lastId = id;
        const std::string name = names[i];
        // Indexes 11 to 17 are the run from PPU_FUNRR to PPU_DCCR1, all writable. Inserting or
        // reordering names above shifts this range, so both must change together.
        const bool readWrite = name == "PPU_PWPR" || name == "PPU_PWCR" || name == "PPU_IMR" ||
                               name == "PPU_ISR" || name == "PPU_IESR" || (i >= 11 && i <= 17);
        const uint32_t mode = name == "PPU_UNLK" ? ksnapi::SKIV_REG_WRITE_ONLY
                              : readWrite        ? ksnapi::SKIV_REG_READ_WRITE
                                                 : ksnapi::SKIV_REG_READ_ONLY;
        EXPECT_EQ(infos[i].attribute, mode);
    }
    EXPECT_EQ(rig.unit->debugInterface()->getBinding(infos[31].regNumber)->value, 0xFFCu);

    // A debugger write has the bus write's side effects.
    ksnapi::SKIVReg_t r;
    r.regNumber = infos[0].regNumber;
    r.bytes[0] = 6;
    uint32_t done = 0;
    rig.clearProbes();
    ASSERT_EQ(skiv->SKIVRegWrite(1, &r, &done, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.read(PWSR), 6u);
    EXPECT_EQ(rig.hwstat.values, Values{0x40});
}

TEST(PPUv0, FactoryDescribesOneTarget) {
    auto* factory = new PPUv0NS::PPUv0ComponentFactory;
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* e = factory->getTargetInfo(0);
    ASSERT_NE(e, nullptr);
    // The lookup goes by instance name, which is empty for this target. Its target name "PPUv0"
    // therefore finds nothing.
    EXPECT_EQ(factory->findTargetInfo(""), e);
    EXPECT_EQ(factory->findTargetInfo("PPUv0"), nullptr);
    EXPECT_EQ(factory->getTargetInfo(1), nullptr);
    EXPECT_STREQ(e->targetInfo->targetName, "PPUv0");
    EXPECT_STREQ(e->targetInfo->instanceName, "");
    EXPECT_STREQ(e->targetInfo->version, "unreleased");
    EXPECT_STREQ(e->targetInfo->description, "ZYL Power Policy Unit (PPU) architectural model");
    EXPECT_STREQ(e->targetInfo->componentType, "Peripheral");
    EXPECT_EQ(e->targetInfo->numberOfParameters, 12u);
    EXPECT_EQ(e->parameterCount, 12u);
    // Compares pointers, not contents: the entry must refer to the base class's own parameter
    // table and not to a copy.
    EXPECT_EQ(e->parameters, PPUBaseNS::PowerPolicyUnitBase::parameterInfos());
    EXPECT_EQ(e->instanceName, "");
    // Created with one reference: a second one keeps it through the first release.
    factory->addRef();
    factory->release();
    EXPECT_EQ(factory->getTargetInfoCount(), 1u);
    // Drops the last reference, so the factory must not be used after this call.
    factory->release();
}

TEST(PPUv0, UnconnectedOutputsAreDrivenSilently) {
    powerbench::Simulation simulation;
    powerbench::BusWindow bus;
    tq::Params p;
    p["default_power_state_on"] = "1";
    p["use_active_signal"] = "1";
    // Capture starts before the unit is constructed, and the inner scope destroys the unit before
    // the output is collected. Messages from construction, use and destruction would all fail the
    // test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        PPUv0NS::PPUv0 unit("top.lone", &simulation, p);
        ASSERT_TRUE(bus.map(unit, 0x10000));
        unit.getControlPort().reset(0);
        bus.write32(IESR, 3u << 12);
        // With the sensitivity set just above, a software ON reports itself, so this write
        // exercises the unconnected interrupt output as well as the power outputs.
        bus.write32(PWPR, 0x106);
        bus.write32(PWPR, 0);
        bus.write32(ISR, 0xFFFFFFFF);
        EXPECT_EQ(bus.read32(PWSR), 6u);  // the OFF request waits for standby
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PPUv0, InitAndTerminateAreAnswered) {
    Rig rig;
    // Capture begins after the rig is built and reset, so only what init and terminate print
    // counts. Both are called on a unit that has already been reset.
    testing::internal::CaptureStdout();
    rig.unit->getControlPort().init();
    rig.unit->getControlPort().terminate();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace test_ppuv0
