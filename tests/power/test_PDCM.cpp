// The power dependency control matrix over a real bus and its ports, alone and wired to power
// policy units: dependency registers, domain states from the hwstate inputs, the requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "host/SKIVRecords.h"
#include "models/power/PDCM.h"
#include "models/power/PPUv0.h"
#include "tests/power/PowerBench.h"

namespace test_pdcm {

using tq::Signal;
using States = std::vector<Signal::State>;
constexpr Signal::State kSet = Signal::Set, kClear = Signal::Clear;

const char* const kRequests[7] = {
    "pd_sys_powerrequest",   "pd_cpu0core_powerrequest", "pd_cpu1core_powerrequest",
    "pd_sram0_powerrequest", "pd_sram1_powerrequest",    "pd_sram2_powerrequest",
    "pd_sram3_powerrequest",
};
const char* const kHwstates[8] = {
    "pd_sys_hwstate",           "pd_cpu0core_hwstate",
    "pd_cpu1core_hwstate",      "combinedpd_sram0_hwstate",
    "combinedpd_sram1_hwstate", "combinedpd_sram2_hwstate",
    "combinedpd_sram3_hwstate", "pd_zk_hwstate",
};

// A matrix from its factory on the bus, a probe on each published request and a driver on
// each hwstate input.
struct Rig {
    explicit Rig(const char* ppuVersion = nullptr, bool resetNow = true) {
        tq::Params p;
        if (ppuVersion) p["ppu_version"] = ppuVersion;
        auto* factory = new PDCM::PDCMComponentFactory;
        pdcm.reset(static_cast<PDCM::PDCM*>(factory->instantiate("top.pdcm", &simulation, p)));
        factory->release();
        EXPECT_TRUE(bus.map(*pdcm, 0x1000));
        for (int i = 0; i < 7; ++i) {
            tq::Port* out = pdcm->findPort(kRequests[i]);
            EXPECT_TRUE(out && requests[i].attach(*out)) << kRequests[i];
        }
        for (int i = 0; i < 8; ++i) {
            tq::Port* in = pdcm->findPort(kHwstates[i]);
            EXPECT_TRUE(in && hwstate[i].connectTo(in)) << kHwstates[i];
        }
        if (resetNow) pdcm->getControlPort().reset(0);
    }
    // The last state of each published request, as a bit set (1: asserted).
    uint32_t asserted() const {
        uint32_t bits = 0;
        for (int i = 0; i < 7; ++i)
            if (requests[i].last() == int(kSet)) bits |= 1u << i;
        return bits;
    }
    void clearProbes() {
        for (auto& r : requests) r.clear();
    }

    powerbench::Simulation simulation;
    powerbench::BusWindow bus;
    std::unique_ptr<PDCM::PDCM> pdcm;
    powerbench::SignalLog requests[7];
    tq::ValuePort hwstate[8];
};

TEST(PDCM, ResetSetsTheSysDependenciesAndClearsEveryRequest) {
    Rig rig(nullptr, false);
    EXPECT_EQ(rig.bus.read32(0x200), 0x0000107Eu);
    rig.pdcm->getControlPort().reset(0);
    EXPECT_EQ(rig.bus.read32(0x200), 0x0000107Fu);
    for (uint64_t offset = 0x204; offset <= 0x24C; offset += 4)
        EXPECT_EQ(rig.bus.read32(offset), 0u) << std::hex << offset;
    for (const auto& r : rig.requests) EXPECT_EQ(r.states, States{kClear});
}

TEST(PDCM, WritesKeepTheWritableBitsAndTheFixedOnes) {
    const struct {
        uint64_t offset;
        uint32_t value, readBack;
    } cases[] = {
        {0x200, 0xFFFFFFFF, 0x000F107F}, {0x200, 0x00000000, 0x0000107E},
        {0x204, 0xFFFFFFFF, 0x000F0001}, {0x208, 0xFFFFFFFF, 0x000F0001},
        {0x20C, 0xFFFFFFFF, 0x000F000F}, {0x210, 0xFFFFFFFF, 0x000F0017},
        {0x214, 0xFFFFFFFF, 0x000F0027}, {0x218, 0xFFFFFFFF, 0x000F0047},
        {0x230, 0xFFFFFFFF, 0},          {0x240, 0xFFFFFFFF, 0x000F0001},
        {0x244, 0xFFFFFFFF, 0x000F0001}, {0x248, 0xFFFFFFFF, 0x000F0001},
        {0x24C, 0xFFFFFFFF, 0x000F0001}, {0x21C, 0xFFFFFFFF, 0},
        {0x000, 0xFFFFFFFF, 0},          {0xFFC, 0xFFFFFFFF, 0},
    };
    for (bool debug : {false, true}) {
        Rig rig;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.offset << (debug ? " debug" : ""));
            rig.clearProbes();
            rig.bus.write32(c.offset, c.value, debug);
            EXPECT_EQ(rig.bus.read32(c.offset, debug), c.readBack);
            // Every write re-drives every request, inside the table or not.
            for (const auto& r : rig.requests) EXPECT_EQ(r.states, States{kClear});
        }
    }
}

TEST(PDCM, OtherWidthsAndMisalignedAccessesAbort) {
    Rig rig;
    rig.clearProbes();
    const struct {
        int32_t log2Width;
        uint64_t offset;
    } cases[] = {{1, 0x200}, {3, 0x200}, {0, 0x200}, {2, 0x202}, {3, 0x208}};
    for (const auto& c : cases) {
        for (bool debug : {false, true}) {
            uint64_t v = 0;
            EXPECT_FALSE(rig.bus.read(c.offset, c.log2Width, v, debug));
            EXPECT_FALSE(rig.bus.write(c.offset, c.log2Width, 0, debug));
        }
    }
    EXPECT_EQ(rig.bus.read32(0x200), 0x107Fu);
    for (const auto& r : rig.requests) EXPECT_TRUE(r.states.empty());
}

TEST(PDCM, TheOnValueDependsOnThePPUVersion) {
    const struct {
        const char* version;
        uint32_t value;
        bool on;
    } cases[] = {
        {nullptr, 0x40, true}, {"0", 0x40, true},  {"0", 0x100, false}, {"0", 0x01, false},
        {"1", 0x40, false},    {"1", 0x100, true}, {"2", 0x40, false},  {"2", 0x100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.version ? c.version : "default") << " 0x" << std::hex << c.value);
        Rig rig(c.version);
        rig.hwstate[0].setValue(c.value);
        EXPECT_EQ(rig.pdcm->domainOn(0), c.on);
        // sys names all seven published domains and cc.
        EXPECT_EQ(rig.asserted(), c.on ? 0x7Fu : 0u);
        EXPECT_EQ(rig.pdcm->requested(12), c.on);
        for (uint32_t d : {16u, 17u, 18u, 19u}) EXPECT_FALSE(rig.pdcm->requested(d));
        rig.hwstate[0].setValue(0x2);  // any other value: off again
        EXPECT_EQ(rig.asserted(), 0u);
    }
}

TEST(PDCM, DependenciesFollowTheRegistersOfTheDomainsThatAreOn) {
    Rig rig;
    rig.hwstate[0].setValue(0x40);
    rig.bus.write32(0x200, 0);  // sys no longer requests itself
    EXPECT_EQ(rig.asserted(), 0x7Eu);

    rig.hwstate[0].setValue(0x01);
    EXPECT_EQ(rig.asserted(), 0u);
    rig.bus.write32(0x20C, 0x1);  // sram0 requests sys
    EXPECT_EQ(rig.asserted(), 0u);
    rig.hwstate[3].setValue(0x40);
    EXPECT_EQ(rig.asserted(), 0x01u);
    rig.bus.write32(0x210, 0x00F0016);  // sram1 requests cpu0core, cpu1core, sram1 and 16..19
    rig.hwstate[4].setValue(0x40);
    EXPECT_EQ(rig.asserted(), 0x17u);
    EXPECT_TRUE(rig.pdcm->requested(16) && rig.pdcm->requested(19));
    rig.hwstate[3].setValue(0);
    EXPECT_EQ(rig.asserted(), 0x16u);
    // The cc input counts too; its register stays 0 and requests nothing.
    rig.hwstate[7].setValue(0x40);
    EXPECT_TRUE(rig.pdcm->domainOn(12));
    EXPECT_EQ(rig.asserted(), 0x16u);

    // Reset forgets every domain.
    rig.pdcm->getControlPort().reset(0);
    EXPECT_EQ(rig.asserted(), 0u);
    EXPECT_FALSE(rig.pdcm->domainOn(4));
    EXPECT_EQ(rig.bus.read32(0x210), 0u);
}

TEST(PDCM, FactoryDescribesOneTarget) {
    auto* factory = new PDCM::PDCMComponentFactory;
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* e = factory->findTargetInfo("");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->targetInfo->targetName, "PDCM");
    EXPECT_STREQ(e->targetInfo->version, "unreleased");
    EXPECT_STREQ(e->targetInfo->description, "ZYL Power Dependency Control Matrix (PDCM) model");
    EXPECT_STREQ(e->targetInfo->componentType, "Peripheral");
    EXPECT_EQ(e->targetInfo->numberOfParameters, 1u);
    ASSERT_EQ(e->parameterCount, 1u);
    EXPECT_EQ(e->parameters[0].id, 0u);
    EXPECT_STREQ(e->parameters[0].name, "ppu_version");
    EXPECT_EQ(e->parameters[0].dataType, uint32_t(ksnapi::SKIV_PARAM_INT));
    EXPECT_STREQ(e->parameters[0].description,
                 "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)");
    EXPECT_EQ(e->parameters[0].minValue, 0);
    EXPECT_EQ(e->parameters[0].maxValue, 1);
    EXPECT_EQ(e->parameters[0].defaultValue, 0);
    EXPECT_EQ(factory->getTargetInfo(1), nullptr);
    factory->release();
}

// A generated value port (the platform's glue) drives a hwstate input like a unit's own port.
TEST(PDCM, GeneratedValuePortsDriveTheHwstateInputs) {
    Rig rig;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA generated;
    ASSERT_TRUE(generated.connectTo(rig.pdcm->findPort("pd_sys_hwstate")));
    generated.protocol().setValue(0x40);
    EXPECT_EQ(rig.asserted(), 0x7Fu);
}

// Units and the matrix as the security subsystem wires them: each unit's mode to its hwstate
// input, the matrix's requests back to the units' wake requests.
struct Wired {
    Wired() {
        tq::Params on;
        on["default_power_state_on"] = "true";
        sys = std::make_unique<PPUv0NS::PPUv0>("top.ppu_sys", &rig.simulation, on);
        cpu0 = std::make_unique<PPUv0NS::PPUv0>("top.ppu_cpu0", &rig.simulation, tq::Params());
        EXPECT_TRUE(sys->ppuhwstat().connectTo(rig.pdcm->findPort("pd_sys_hwstate")));
        EXPECT_TRUE(cpu0->ppuhwstat().connectTo(rig.pdcm->findPort("pd_cpu0core_hwstate")));
        EXPECT_TRUE(rig.pdcm->findPort("pd_sys_powerrequest")->connectTo(&sys->wakerequest()));
        EXPECT_TRUE(
            rig.pdcm->findPort("pd_cpu0core_powerrequest")->connectTo(&cpu0->wakerequest()));
        EXPECT_TRUE(sysBus.map(*sys, 0x10000));
        EXPECT_TRUE(cpu0Bus.map(*cpu0, 0x10000));
    }
    Rig rig;
    powerbench::BusWindow sysBus, cpu0Bus;
    std::unique_ptr<PPUv0NS::PPUv0> sys, cpu0;
};

TEST(PDCM, UnitsAndMatrixWiredTogether) {
    Wired w;
    EXPECT_EQ(w.rig.asserted(), 0u);
    w.sys->getControlPort().reset(0);
    w.cpu0->getControlPort().reset(0);
    // The sys unit resets ON: the matrix asserts the seven requests.
    EXPECT_EQ(w.rig.asserted(), 0x7Fu);
    EXPECT_TRUE(w.rig.pdcm->domainOn(0));
    EXPECT_FALSE(w.rig.pdcm->domainOn(1));
    EXPECT_EQ(w.cpu0Bus.read32(0x004), 0u);  // no dynamic transitions yet: the request waits

    // With dynamic transitions, the next evaluation wakes cpu0, which then counts as on.
    w.cpu0Bus.write32(0x000, 0x100);
    w.rig.bus.write32(0x204, 0);
    EXPECT_EQ(w.cpu0Bus.read32(0x004), 0x106u);
    EXPECT_TRUE(w.rig.pdcm->domainOn(1));

    // The sys unit woken by its own request reports ON again; that settles instead of waking
    // it without end.
    w.sysBus.write32(0x000, 0x106);
    w.rig.bus.write32(0x204, 0);
    EXPECT_EQ(w.sysBus.read32(0x004), 0x106u);
    EXPECT_EQ(w.rig.asserted(), 0x7Fu);

    // sys OFF: the requests fall; cpu0 stays ON until told otherwise.
    w.sysBus.write32(0x000, 0x0);
    EXPECT_FALSE(w.rig.pdcm->domainOn(0));
    EXPECT_EQ(w.rig.asserted(), 0u);
    EXPECT_EQ(w.cpu0Bus.read32(0x004), 0x106u);
}

}  // namespace test_pdcm
