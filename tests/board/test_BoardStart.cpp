// How the second processor starts on the real top: held at boot by the block that owns its
// wait line on the platform type, asleep while held, and started from the vector table it is
// given once released. The test writes the registers through cpu0's own bus port, as cpu0's
// software would, between runs of the real kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <systemc>

#include "framework/tq/component/Component.h"
#include "host/SKIV.h"
#include "models/display/TQB2_Visualisation.h"
#include "tests/board/TopBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace start_test {

using topbench::MasterOf;
using topbench::Top;

ksnapi::SKIV* skivOf(tq::ComponentBase* component) {
    auto* c = dynamic_cast<tq::Component*>(component);
    if (!c) return nullptr;
    tq::SKIVMap map;
    c->populateSKIVMap(map, "");
    ksnapi::CAInterface* entry = map[c->getName()];
    return entry ? static_cast<ksnapi::SKIV*>(entry->ObtainInterface("ksnapi.SKIV2", 0, nullptr))
                 : nullptr;
}

uint64_t instructionsOf(ksnapi::SKIV& cpu) {
    uint64_t n = 0;
    EXPECT_EQ(cpu.SKIVGetInstructionCount(&n), ksnapi::SKIV_STATUS_OK);
    return n;
}

uint64_t cyclesOf(ksnapi::SKIV& cpu) {
    uint64_t n = 0;
    EXPECT_EQ(cpu.SKIVGetCycleCount(&n, false), ksnapi::SKIV_STATUS_OK);
    return n;
}

void runFor(double ms) { sc_core::sc_start(sc_core::sc_time(ms, sc_core::SC_MS)); }

// A vector table at `table` whose reset handler, just behind it, branches to itself.
void writeIdleImage(pv::TransactionGenerator& bus, uint32_t table) {
    ASSERT_TRUE(bus.write32(table, table + 0x8000));           // initial stack pointer
    ASSERT_TRUE(bus.write32(table + 4, (table + 0x100) | 1));  // reset, Thumb
    ASSERT_TRUE(bus.write32(table + 0x100, 0xE7FEE7FE));       // b .
}

constexpr uint32_t kCpu0Table = 0x10000000;  // both processors' INITVTOR_S at boot
constexpr uint32_t kCpu1Table = 0x10002000;

struct Case {
    const char* what;
    topbench::Params given;
    uint64_t powerPolicy;     // cpu1's core power unit, set ON first (0: none)
    uint64_t vectorRegister;  // then written with cpu1's table (0: none)
    uint64_t waitRegister;    // then written with 0
};

// On the full subsystem (type 2) the wait at boot also keeps cpu1's core powered down:
// software powers it on, gives the table, then lets it go.
constexpr uint64_t kCpu1CorePolicy = 0x50025000;
constexpr uint64_t kInitSvtor1 = 0x50021114, kSubsystemCpuWait = 0x50021118;
const Case kCases[] = {
    {"type0",
     {{"kdr_tqb2.platform_type", "0"}, {"cpu1.INITVTOR_S", std::to_string(kCpu1Table)}},
     0,
     0,
     0x5800700C},
    {"type1", {{"kdr_tqb2.platform_type", "1"}}, 0, kInitSvtor1, kSubsystemCpuWait},
    {"type2", {{"kdr_tqb2.platform_type", "2"}}, kCpu1CorePolicy, kInitSvtor1, kSubsystemCpuWait},
    {"type3", {{"kdr_tqb2.platform_type", "3"}}, 0, kInitSvtor1, kSubsystemCpuWait},
};

// One top per process: the kernel takes no new channels once it has run.
class BoardStart : public testing::TestWithParam<Case> {};

// Type 0: the board's secure block holds it, its INITVTOR_S gives the table; types 1-3: the
// subsystem's system control holds it and gives the table.
TEST_P(BoardStart, TheSecondProcessorSleepsWhileHeldAndStartsFromItsVectorOnceReleased) {
    const Case& c = GetParam();
    Top t(c.given);
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    ksnapi::SKIV* cpu0 = skivOf(t.child("cpu0"));
    ksnapi::SKIV* cpu1 = skivOf(t.child("cpu1"));
    ASSERT_NE(cpu0, nullptr);
    ASSERT_NE(cpu1, nullptr);
    MasterOf master(t.child("cpu0"), "pvbus_m");
    ASSERT_NE(master.generator, nullptr);
    pv::TransactionGenerator& bus = *master.generator;
    bus.setMasterId(0);
    bus.setNonSecure(false);
    bus.setPrivileged(true);
    // In memory before the reset, as a boot image is.
    writeIdleImage(bus, kCpu0Table);
    writeIdleImage(bus, kCpu1Table);
    t.made->reset(0);

    // Held: not one instruction, and no time counted either, since a held processor waits
    // for its line instead of looking again every quantum.
    runFor(1);
    EXPECT_GT(instructionsOf(*cpu0), 0u);
    EXPECT_EQ(cpu0->SKIVGetPC(), kCpu0Table + 0x100);
    EXPECT_EQ(instructionsOf(*cpu1), 0u);
    EXPECT_EQ(cyclesOf(*cpu1), 0u);
    uint32_t wait = 0;
    ASSERT_TRUE(bus.read32(c.waitRegister, &wait));
    EXPECT_EQ(wait, 2u);

    // The writes come while the processors run, as cpu0's software makes them.
    auto writeDuringTheRun = [&](uint64_t address, uint32_t value) {
        bool written = false;
        clocktest::at(0, [&] { written = bus.write32(address, value); });
        runFor(1);
        EXPECT_TRUE(written) << std::hex << address;
    };
    if (c.powerPolicy) {
        writeDuringTheRun(c.powerPolicy, 6);  // ON
        EXPECT_EQ(instructionsOf(*cpu1), 0u) << "powered, but still waiting";
    }
    if (c.vectorRegister) {
        writeDuringTheRun(c.vectorRegister, kCpu1Table);
        EXPECT_EQ(instructionsOf(*cpu1), 0u) << "the table alone does not release it";
    }
    writeDuringTheRun(c.waitRegister, 0);
    EXPECT_GT(instructionsOf(*cpu1), 0u);
    EXPECT_EQ(cpu1->SKIVGetPC(), kCpu1Table + 0x100);

    // The board's instruction count (the panel's) is processor 0's alone.
    Component__TQB2_Visualisation* panel = nullptr;
    for (tq::ComponentBase* child : t.generated("kdr_tqb2").getChildren())
        if (child->getName() == "tqb2_visualisation")
            panel = dynamic_cast<Component__TQB2_Visualisation*>(child);
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->ticks.getValue.isUnbound());
    EXPECT_EQ(panel->ticks.getValue(), instructionsOf(*cpu0));
    t.made->terminate();
}

INSTANTIATE_TEST_SUITE_P(PlatformTypes, BoardStart, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.what; });

}  // namespace start_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
