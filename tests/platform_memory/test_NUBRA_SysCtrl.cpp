// The system controller on a real bus: its register map, the output signals each control write
// drives, the reset-request record and its life cycle.
#include <gtest/gtest.h>

#include "models/system/NUBRA_SysCtrl.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace sys_ctrl {

using State = tq::Signal::State;

// Records every value an output sends.
struct Probe {
    Probe() { port.setValue.bindMember<&Probe::take>(this); }
    void take(State s) { seen.push_back(s); }
    Signal_EA port;
    std::vector<State> seen;
};

struct Rig {
    Rig() {
        ctrl = std::make_unique<Component__NUBRA_SysCtrl>("top.sysctrl", &bus.bench.context,
                                                          tq::Params());
        bus.attach(*ctrl);
        for (auto [name, probe] : {std::pair{"remap_out", &remap},
                                   {"pmue_out", &pmue},
                                   {"lockupreset_out", &lockupReset}})
            EXPECT_TRUE(ctrl->findPort(name)->connectTo(&probe->port)) << name;
        for (auto [name, driver] :
             {std::pair{"sysreset", &sysreset}, {"wdogreset", &wdogreset}, {"lockup", &lockup}})
            EXPECT_TRUE(driver->connectTo(ctrl->findPort(name))) << name;
        ctrl->init();
    }
    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__NUBRA_SysCtrl> ctrl;
    Probe remap, pmue, lockupReset;
    Signal_EA sysreset, wdogreset, lockup;
};

TEST(NUBRA_SysCtrl, RegisterMap) {
    Rig rig;
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    const Case ids[] = {
        {0xFD0, 0x04}, {0xFD4, 0},    {0xFD8, 0}, {0xFDC, 0},    {0xFE0, 0x26},
        {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFEC, 0}, {0xFF0, 0x0D}, {0xFF4, 0xF0},
        {0xFF8, 0x05}, {0xFFC, 0xB1}, {0x014, 0}, {0x800, 0},
    };
    for (const Case& c : ids) {
        rig.bus.write32(c.offset, 0xFFFFFFFF);  // ignored
        EXPECT_EQ(rig.bus.read32(c.offset), c.value) << std::hex << c.offset;
    }
    const uint32_t stored[] = {0x000, 0x004, 0x008, 0x00C};
    for (uint32_t offset : stored) {
        rig.bus.write32(offset, 0xA5A50000 | offset);
        EXPECT_EQ(rig.bus.read32(offset), 0xA5A50000 | offset) << std::hex << offset;
    }
}

TEST(NUBRA_SysCtrl, ControlWritesDriveTheirOutputs) {
    Rig rig;
    EXPECT_TRUE(rig.remap.seen.empty());  // init drives nothing
    rig.bus.write32(0x000, 2);            // any non-zero value asserts
    rig.bus.write32(0x000, 0);
    rig.bus.write32(0x004, 0);  // sent even though it was clear already
    rig.bus.write32(0x004, 0);
    rig.bus.write32(0x008, 0x80000000);
    rig.bus.write32(0x00C, 1);  // EMICTRL has no output
    EXPECT_EQ(rig.remap.seen, (std::vector<State>{State::Set, State::Clear}));
    EXPECT_EQ(rig.pmue.seen, (std::vector<State>{State::Clear, State::Clear}));
    EXPECT_EQ(rig.lockupReset.seen, std::vector<State>{State::Set});
    // A debugger write drives as well.
    uint64_t value = 1;
    ASSERT_TRUE(rig.bus.write(0x004, 2, value, true));
    EXPECT_EQ(rig.pmue.seen.back(), State::Set);
}

TEST(NUBRA_SysCtrl, ResetRequestsAreRecordedAndClearedByOnes) {
    Rig rig;
    EXPECT_EQ(rig.bus.read32(0x010), 0u);
    rig.sysreset.setValue(State::Clear);  // a clear input changes nothing
    EXPECT_EQ(rig.bus.read32(0x010), 0u);
    rig.sysreset.setValue(State::Set);
    EXPECT_EQ(rig.bus.read32(0x010), 0x1u);
    rig.lockup.setValue(State::Set);  // keeps the earlier request
    EXPECT_EQ(rig.bus.read32(0x010), 0x5u);
    rig.bus.write32(0x010, 0x3);
    EXPECT_EQ(rig.bus.read32(0x010), 0x4u);
    rig.wdogreset.setValue(State::Set);
    rig.wdogreset.setValue(State::Clear);
    EXPECT_EQ(rig.bus.read32(0x010), 0x6u);
    rig.bus.write32(0x010, 0xFFFFFFF8);  // bits above 2 clear nothing that is set
    EXPECT_EQ(rig.bus.read32(0x010), 0x6u);
}

TEST(NUBRA_SysCtrl, InitAndReset) {
    Rig rig;
    EXPECT_EQ(rig.bus.read32(0x000), 1u);
    rig.bus.write32(0x004, 7);
    rig.bus.write32(0x00C, 9);
    rig.lockup.setValue(State::Set);
    const size_t sent = rig.pmue.seen.size();
    rig.ctrl->reset(0);
    for (uint32_t offset : {0x000u, 0x004u, 0x008u, 0x00Cu, 0x010u})
        EXPECT_EQ(rig.bus.read32(offset), 0u) << std::hex << offset;
    EXPECT_EQ(rig.pmue.seen.size(), sent);  // reset drives nothing
}

TEST(NUBRA_SysCtrl, AccessChecks) {
    Rig rig;
    uint64_t value = 0;
    EXPECT_FALSE(rig.bus.write(0x005, 0, 0x55));
    EXPECT_FALSE(rig.bus.write(0x006, 1, 0x55));
    EXPECT_FALSE(rig.bus.read(0x001, 1, value));
    EXPECT_FALSE(rig.bus.read(0x000, 3, value));
    EXPECT_EQ(rig.bus.read32(0x004), 0u);
    // A byte write at a word writes the whole register with the byte, zero-extended: the bytes
    // past the access (0xEE on the bench) are not read.
    ASSERT_TRUE(rig.bus.write(0x004, 0, 0x12));
    EXPECT_EQ(rig.bus.read32(0x004), 0x12u);
    ASSERT_TRUE(rig.bus.read(0xFE5 - 1, 0, value));
    EXPECT_EQ(value, 0xB8u);
}

TEST(NUBRA_SysCtrl, Described) {
    const ComponentDescription* d = findDescribedComponent("NUBRA_SysCtrl");
    ASSERT_EQ(d, &Component__NUBRA_SysCtrl::description);
    EXPECT_EQ(findGeneratedSKIVClass("NUBRA_SysCtrl"), nullptr);
    EXPECT_EQ(d->etfrRegisterId(), 1u);
}

}  // namespace sys_ctrl
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
