// The CPU identity block (who reads, on the bus and through the debugger) and the message
// handling unit (its two doorbells and their interrupt lines), over the bus bench.
#include <gtest/gtest.h>

#include "models/system/QUBIS_CPUIdentity.h"
#include "models/system/QUBIS_MessageHandlingUnit.h"
#include "tests/platform_qubis/QubisBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace qubis_identity {

using qubis_bench::Block;
using qubis_bench::paramsOf;
using qubis_bench::SignalProbe;
using qubis_bench::State;
using qubis_bench::States;

TEST(QUBIS_CPUIdentity, ReadsTheMastersIdBusAndDebugger) {
    struct Case {
        const char* type;
        const char* debuggerId;  // null: the default
        uint32_t master;
        uint32_t bus;
        uint32_t debugger;
    };
    const Case cases[] = {
        {"2", nullptr, 0x11, 0x1, 0xF}, {"2", nullptr, 0x0, 0x0, 0xF},
        {"3", nullptr, 0x7, 0x7, 0xF},  {"4", "0x23", 0xFE, 0xE, 0x3},
        {"1", nullptr, 0x11, 0x0, 0x0}, {"0", "0x23", 0x11, 0x0, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type ") + c.type);
        tq::Params p = paramsOf({{"platform_type", c.type}});
        if (c.debuggerId) p["debugger_master_id"] = c.debuggerId;
        Block b("QUBIS_CPUIdentity", p);
        b.bus.bench.generator->setMasterId(c.master);
        EXPECT_EQ(b.bus.read32(0x000), c.bus);
        // A debug bus access carries its master id as well.
        uint64_t value = 0;
        ASSERT_TRUE(b.bus.read(0x000, 2, value, true));
        EXPECT_EQ(value, c.bus);
        ASSERT_TRUE(b.bus.read(0x000, 0, value));
        EXPECT_EQ(value, c.bus);
        ASSERT_TRUE(b.bus.read(0x001, 0, value));
        EXPECT_EQ(value, 0u);
        const uint32_t at = b.positionOf("CPU_IDENTITY");
        EXPECT_EQ(b.debugRead(at), c.debugger);
        b.debugWrite(at, 0x5);  // accepted, changes nothing
        EXPECT_EQ(b.debugRead(at), c.debugger);
        b.bus.write32(0x000, 0xFFFFFFFF);
        EXPECT_EQ(b.bus.read32(0x000), c.bus);
    }
}

struct Doorbell {
    explicit Doorbell(const char* type = "2")
        : b("QUBIS_MessageHandlingUnit", paramsOf({{"platform_type", type}})) {
        b.probe("intr_out[0]", line[0]);
        b.probe("intr_out[1]", line[1]);
    }
    Block b;
    SignalProbe line[2];
};

TEST(QUBIS_MessageHandlingUnit, SetAndClearDriveTheLine) {
    Doorbell d;
    d.b.bus.write32(0x014, 0xFF);
    EXPECT_EQ(d.b.bus.read32(0x010), 0xFu);
    EXPECT_EQ(d.line[1].seen, States{State::Set});
    d.b.bus.write32(0x018, 0x3);
    EXPECT_EQ(d.b.bus.read32(0x010), 0xCu);
    EXPECT_EQ(d.line[1].seen, (States{State::Set, State::Set}));
    d.b.bus.write32(0x018, 0xC);
    EXPECT_EQ(d.b.bus.read32(0x010), 0u);
    EXPECT_EQ(d.line[1].seen.back(), State::Clear);
    d.b.bus.write32(0x018, 0);  // a CLR of nothing re-drives the level
    EXPECT_EQ(d.line[1].seen, (States{State::Set, State::Set, State::Clear, State::Clear}));
    // SET and CLR read 0; STAT ignores writes; index 0 never touches line 1.
    d.b.bus.write32(0x004, 0x5);
    EXPECT_EQ(d.b.bus.read32(0x004), 0u);
    EXPECT_EQ(d.b.bus.read32(0x008), 0u);
    d.b.bus.write32(0x000, 0xF);
    EXPECT_EQ(d.b.bus.read32(0x000), 0x5u);
    d.b.bus.write32(0x008, 0x5);
    EXPECT_EQ(d.line[0].seen, (States{State::Set, State::Clear}));
    EXPECT_EQ(d.line[1].seen.size(), 4u);
}

TEST(QUBIS_MessageHandlingUnit, ResetClearsTheStatusButLeavesTheLine) {
    Doorbell d;
    d.b.bus.write32(0x004, 0x1);
    d.b->reset(0);
    EXPECT_EQ(d.b.bus.read32(0x000), 0u);
    EXPECT_EQ(d.line[0].seen, States{State::Set});  // still asserted
    d.b.bus.write32(0x008, 0x0);
    EXPECT_EQ(d.line[0].seen.back(), State::Clear);
}

TEST(QUBIS_MessageHandlingUnit, InertBeforeTheSubsystem) {
    for (const char* type : {"0", "1"}) {
        Doorbell d(type);
        d.b.bus.write32(0x004, 0x1);
        d.b.bus.write32(0x014, 0x1);
        EXPECT_EQ(d.b.bus.read32(0x000), 0u);
        EXPECT_EQ(d.b.bus.read32(0xFE0), 0u);
        EXPECT_TRUE(d.line[0].seen.empty());
        EXPECT_TRUE(d.line[1].seen.empty());
    }
}

TEST(QUBIS_MessageHandlingUnit, DebuggerWritesRingTheBell) {
    Doorbell d;
    d.b.debugWrite(d.b.positionOf("CPU1INTR_SET"), 0x2);
    EXPECT_EQ(d.line[1].seen, States{State::Set});
    EXPECT_EQ(d.b.debugRead(d.b.positionOf("CPU1INTR_STAT")), 0x2u);
    EXPECT_EQ(d.b.debugRead(d.b.positionOf("CPU1INTR_SET")), 0u);
    d.b.debugWrite(d.b.positionOf("CPU1INTR_STAT"), 0x0);  // accepted, changes nothing
    EXPECT_EQ(d.b.bus.read32(0x010), 0x2u);
    // A debug bus write has the same effect.
    ASSERT_TRUE(d.b.bus.write(0x018, 2, 0x2, true));
    EXPECT_EQ(d.line[1].seen.back(), State::Clear);
}

// An unconnected line is never driven (the block has no peer in a bare rig).
TEST(QUBIS_MessageHandlingUnit, UnconnectedLinesAreLeftAlone) {
    Block b("QUBIS_MessageHandlingUnit", paramsOf({{"platform_type", "2"}}));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    b.bus.write32(0x004, 0x1);
    b.bus.write32(0x014, 0x1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(b.bus.read32(0x010), 0x1u);
}

}  // namespace qubis_identity
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
