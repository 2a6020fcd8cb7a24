// The board's address map as processor 0 sees it: accesses from a transaction generator on
// cpu0's own bus master inside the real top, for each platform type and extra memory size.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "models/memory/RAMDevice.h"
#include "tests/board/TopBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace map_test {

using topbench::MasterOf;
using topbench::Top;

enum class Reach {
    Memory,    // a word written at the address lands in `memory` at `offset` and reads back
    Register,  // the word read there is `offset`
    Answers,   // a device answers the read
    Abort,     // the read is refused
};

struct Row {
    uint32_t type;
    uint32_t extraPsram;
    uint64_t address;
    Reach reach;
    const char* memory = "";
    uint64_t offset = 0;
    bool ungated = false;  // the board's DISABLE_GATING set
};

constexpr uint32_t kExtra = 0x02000000;

// Secure privileged accesses with master id 0 and the controllers as reset leaves them.
const Row kRows[] = {
    // Type 0: the board's own side. The secure block's gating filter sits on the way: it
    // serves secure accesses on the secure aliases and refuses them on the non-secure ones.
    {0, kExtra, 0x10000000, Reach::Memory, "ssram1", 0x000000},
    {0, kExtra, 0x10400000, Reach::Memory, "ssram1", 0x000000},
    {0, kExtra, 0x107FFFF8, Reach::Memory, "ssram1", 0x3FFFF8},
    {0, kExtra, 0x30000000, Reach::Memory, "ssram2", 0x20000000},
    {0, kExtra, 0x30400004, Reach::Memory, "ssram2", 0x20000004},
    {0, kExtra, 0x21000000, Reach::Memory, "PSRAM", 0x21000000},
    {0, kExtra, 0x22000000, Reach::Memory, "PSRAM", 0x22000000},
    {0, kExtra, 0x40004FE0, Reach::Register, "", 0x21},  // UART0
    {0, kExtra, 0x50004FE0, Reach::Register, "", 0x21},
    {0, kExtra, 0x50010FE0, Reach::Register, "", 0x20},  // GPIO0
    {0, kExtra, 0x50018FE0, Reach::Register, "", 0x80},  // dma0
    {0, kExtra, 0x5001FFE0, Reach::Register, "", 0x26},  // nubra_sysctrl
    {0, kExtra, 0x50008FE0, Reach::Register, "", 0x24},  // nubra_watchdog
    {0, kExtra, 0x5800700C, Reach::Register, "", 2},     // the board's secure block: CPUWAIT
    {0, kExtra, 0x40010FE0, Reach::Register, "", 0},     // refused by the filter: reads zero
    {0, kExtra, 0x48007000, Reach::Answers},
    {0, kExtra, 0x5800B000, Reach::Answers},
    {0, kExtra, 0x40200000, Reach::Answers},  // smsc_91c111
    {0, kExtra, 0x51000000, Reach::Answers},  // VGA_interface
    {0, kExtra, 0x5113FFFC, Reach::Answers},
    {0, kExtra, 0x41000000, Reach::Register, "", 0},  // refused by the filter: reads zero
    {0, kExtra, 0x00000000, Reach::Abort},            // refused by the filter
    {0, kExtra, 0x60000000, Reach::Abort},            // refused by the filter
    {0, kExtra, 0x40003000, Reach::Abort},
    {0, kExtra, 0x41140000, Reach::Abort},
    {0, kExtra, 0x40114000, Reach::Abort},
    {0, kExtra, 0x5800C000, Reach::Abort},
    {0, kExtra, 0x80000000, Reach::Abort},
    {0, 0, 0x22000000, Reach::Abort},
    {0, 0, 0x21000000, Reach::Memory, "PSRAM", 0x21000000},
    {0, 1, 0x22000000, Reach::Memory, "PSRAM", 0x22000000},
    {0, 1, 0x22FFFFFC, Reach::Memory, "PSRAM", 0x22FFFFFC},
    // Type 0 with the filter out of the way: the non-secure aliases.
    {0, kExtra, 0x00000000, Reach::Memory, "ssram1", 0x000000, true},
    {0, kExtra, 0x00400000, Reach::Memory, "ssram1", 0x000000, true},
    {0, kExtra, 0x00000010, Reach::Memory, "ssram1", 0x000010, true},
    {0, kExtra, 0x003FFFF0, Reach::Memory, "ssram1", 0x3FFFF0, true},
    {0, kExtra, 0x20000000, Reach::Memory, "ssram2", 0x20000000, true},
    {0, kExtra, 0x20400000, Reach::Memory, "ssram2", 0x20000000, true},
    {0, kExtra, 0x60000000, Reach::Memory, "PSRAM_M7", 0x000000, true},
    {0, kExtra, 0x60FFFFFC, Reach::Memory, "PSRAM_M7", 0xFFFFFC, true},
    {0, kExtra, 0x40010FE0, Reach::Register, "", 0x20, true},
    {0, kExtra, 0x41000000, Reach::Answers, "", 0, true},
    {0, kExtra, 0x40114000, Reach::Abort, "", 0, true},
    // Types 1-3: through the subsystem and its external port.
    {1, kExtra, 0x00000000, Reach::Memory, "ssram1", 0x000000},
    {1, kExtra, 0x00400000, Reach::Memory, "ssram1", 0x000000},
    {1, kExtra, 0x10400000, Reach::Memory, "ssram1", 0x000000},
    {1, kExtra, 0x28000000, Reach::Memory, "ssram2", 0x28000000},
    {1, kExtra, 0x38000000, Reach::Memory, "ssram2", 0x28000000},
    {1, kExtra, 0x28200000, Reach::Memory, "ssram2", 0x28200000},
    {1, kExtra, 0x38200004, Reach::Memory, "ssram2", 0x28200004},
    {1, kExtra, 0x81000000, Reach::Memory, "PSRAM", 0x81000000},
    {1, kExtra, 0x82FFFFFC, Reach::Memory, "PSRAM", 0x82FFFFFC},
    {1, kExtra, 0x40100FE0, Reach::Register, "", 0x20},  // GPIO0
    {1, kExtra, 0x40110FE0, Reach::Register, "", 0x80},  // dma0
    {1, kExtra, 0x40200FE0, Reach::Register, "", 0x21},  // UART0
    {1, kExtra, 0x40201FE0, Reach::Register, "", 0x21},  // UART1
    {1, kExtra, 0x58007FE0, Reach::Register, "", 0x62},  // the MPC configurations
    {1, kExtra, 0x58008FE0, Reach::Register, "", 0x62},
    {1, kExtra, 0x58009FE0, Reach::Register, "", 0x62},
    {1, kExtra, 0x40302000, Reach::Answers},  // fpga_sysctrl
    {1, kExtra, 0x41000000, Reach::Answers},  // VGA_interface
    {1, kExtra, 0x5103FFFC, Reach::Answers},
    {1, kExtra, 0x40113000, Reach::Abort},
    {1, kExtra, 0x40309000, Reach::Abort},
    {1, kExtra, 0x83000000, Reach::Abort},
    {1, kExtra, 0x80000000, Reach::Abort},
    {1, kExtra, 0x41140000, Reach::Abort},
    {1, kExtra, 0x40114000, Reach::Abort},
    {1, 0, 0x81000000, Reach::Abort},
    {2, kExtra, 0x40200FE0, Reach::Register, "", 0x21},
    {2, kExtra, 0x40113000, Reach::Abort},
    {2, kExtra, 0x40114000, Reach::Abort},
    {3, kExtra, 0x40113000, Reach::Answers},  // pelta_dualtimer
    {3, kExtra, 0x40114000, Reach::Abort},
    {3, kExtra, 0x50113000, Reach::Answers},
    {3, kExtra, 0x28000000, Reach::Memory, "ssram2", 0x28000000},
};

Component__RAMDevice* memoryOf(Top& t, const std::string& name) {
    GeneratedComponent& board = t.generated("kdr_tqb2");
    for (tq::ComponentBase* c : board.getChildren())
        if (c->getName() == name) return dynamic_cast<Component__RAMDevice*>(c);
    ADD_FAILURE() << "no memory " << name;
    return nullptr;
}

using Configuration = std::tuple<uint32_t, uint32_t, bool>;

std::string describe(const Configuration& c) {
    return "platform_type " + std::to_string(std::get<0>(c)) + ", extra_psram_size " +
           std::to_string(std::get<1>(c)) + (std::get<2>(c) ? ", gating disabled" : "");
}

// One row; `stamp` is the word a memory row writes.
void checkRow(Top& t, pv::TransactionGenerator& bus, const Row& r, uint32_t stamp) {
    uint32_t word = 0;
    switch (r.reach) {
        case Reach::Memory: {
            Component__RAMDevice* memory = memoryOf(t, r.memory);
            ASSERT_NE(memory, nullptr);
            ASSERT_TRUE(bus.write32(r.address, stamp));
            uint8_t bytes[4] = {};
            ASSERT_TRUE(memory->readBytes(r.offset, bytes, 4));
            EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24, stamp)
                << r.memory;
            ASSERT_TRUE(bus.read32(r.address, &word));
            EXPECT_EQ(word, stamp);
            return;
        }
        case Reach::Register:
            ASSERT_TRUE(bus.read32(r.address, &word));
            EXPECT_EQ(word, r.offset);
            return;
        case Reach::Answers:
            EXPECT_TRUE(bus.read32(r.address, &word));
            return;
        case Reach::Abort:
            EXPECT_FALSE(bus.read32(r.address, &word));
            EXPECT_FALSE(bus.write32(r.address, 0));
            return;
    }
}

TEST(BoardMap, EveryRowFromProcessorZerosBusPort) {
    std::map<Configuration, std::vector<const Row*>> byConfiguration;
    for (const Row& r : kRows) byConfiguration[{r.type, r.extraPsram, r.ungated}].push_back(&r);
    uint32_t stamp = 0x5A000000;
    for (const auto& [key, rows] : byConfiguration) {
        SCOPED_TRACE(describe(key));
        topbench::Params given = {{"kdr_tqb2.platform_type", std::to_string(std::get<0>(key))},
                                  {"kdr_tqb2.extra_psram_size", std::to_string(std::get<1>(key))}};
        if (std::get<2>(key)) given["kdr_tqb2.DISABLE_GATING"] = "1";
        Top t(given);
        ASSERT_NE(t.made, nullptr);
        EXPECT_EQ(t.said.find("not made"), std::string::npos) << t.said;
        t.made->init();
        MasterOf bus(t.child("cpu0"), "pvbus_m");
        ASSERT_NE(bus.generator, nullptr);
        bus.generator->setMasterId(0);
        bus.generator->setNonSecure(false);
        bus.generator->setPrivileged(true);
        for (const Row* r : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << "0x" << r->address);
            checkRow(t, *bus.generator, *r, ++stamp);
        }
    }
}

// A non-secure access to a controller's port is refused until a secure write opens it, as a
// secure image would (platform type 1).
TEST(BoardMap, NonSecureAccessesOnceTheControllerIsOpened) {
    struct Case {
        const char* what;
        uint64_t address;    // read (or written, for a memory) non-secure
        const char* memory;  // "" for a register that reads `expected`
        uint64_t offset;     // in the memory
        uint32_t expected;
        uint64_t opener;  // written secure with `opening`
        uint32_t opening;
    };
    const Case cases[] = {
        {"UART0 behind apb_ppc_qubis_expansion1 (APBNSPPCEXP1 bit 5)", 0x40200FE0, "", 0, 0x21,
         0x50080084, 1u << 5},
        {"ssram1 behind mpc_qubis_ssram1 (BLK_LUT word 0: its first 8 KiB non-secure)", 0x40,
         "ssram1", 0x40, 0, 0x5800701C, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Top t(topbench::Params{{"kdr_tqb2.platform_type", "1"}});
        ASSERT_NE(t.made, nullptr);
        t.made->init();
        t.made->reset(0);
        MasterOf bus(t.child("cpu0"), "pvbus_m");
        ASSERT_NE(bus.generator, nullptr);
        pv::TransactionGenerator& g = *bus.generator;
        g.setMasterId(0);
        g.setPrivileged(true);
        Component__RAMDevice* memory = *c.memory ? memoryOf(t, c.memory) : nullptr;
        // What one non-secure access achieves: the register's value, or the word landing.
        auto reaches = [&](uint32_t stamp) {
            g.setNonSecure(true);
            uint32_t word = 0;
            bool ok;
            if (memory) {
                ok = g.write32(c.address, stamp);
                uint8_t bytes[4] = {};
                EXPECT_TRUE(memory->readBytes(c.offset, bytes, 4));
                ok = ok && (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24) ==
                               stamp;
            } else {
                ok = g.read32(c.address, &word) && word == c.expected;
            }
            g.setNonSecure(false);
            return ok;
        };
        EXPECT_FALSE(reaches(0x11223344)) << "before";
        ASSERT_TRUE(g.write32(c.opener, c.opening));
        EXPECT_TRUE(reaches(0x55667788)) << "after";
    }
}

// The last two DMA controllers always enter the subsystem, the first two only on the
// subsystem's platform types. With type 0 a secure read of the subsystem's processor-wait
// register (0x50021118, 2 at reset) from dma2 or dma3 reaches it; one from dma0 or dma1 reaches
// the board's map, where the serial port at 0x50021000 refuses the offset and reads zero. Each
// controller is made a secure master through its line from the subsystem (as the subsystem's
// NSMSCEXP register sets it, out of processor 0's reach with type 0); the labeller marks the
// address secure.
TEST(BoardMap, TheLastTwoDmaControllersReachTheSubsystemOnEveryType) {
    struct Case {
        const char* dma;
        const char* secureLine;
        uint32_t expected;
    };
    const Case cases[] = {{"dma0", "dma0_secure", 0},
                          {"dma1", "dma1_secure", 0},
                          {"dma2", "dma2_secure", 2},
                          {"dma3", "dma3_secure", 2}};
    Top t(topbench::Params{{"kdr_tqb2.platform_type", "0"}});
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    t.made->reset(0);
    GeneratedComponent& board = t.generated("kdr_tqb2");
    GeneratedComponent* subsystem = nullptr;
    for (tq::ComponentBase* child : board.getChildren())
        if (child->getName() == "ktx700") subsystem = dynamic_cast<GeneratedComponent*>(child);
    ASSERT_NE(subsystem, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dma);
        GeneratedComponent* dma = nullptr;
        for (tq::ComponentBase* child : board.getChildren())
            if (child->getName() == c.dma) dma = dynamic_cast<GeneratedComponent*>(child);
        ASSERT_NE(dma, nullptr);
        tq::Signal secure;
        ASSERT_TRUE(secure.connectTo(subsystem->findPort(c.secureLine)));
        secure.setValue(tq::Signal::State::Set);
        // A generator on the controller's first bus master, made as the controller makes its own.
        tq::Port* masterControl = nullptr;
        for (tq::ComponentBase* child : dma->getChildren())
            if (child->getName() == "busmaster0") masterControl = child->findPort("control");
        ASSERT_NE(masterControl, nullptr);
        pv::TransactionMasterControl control;
        ASSERT_TRUE(control.connectTo(masterControl));
        pv::TransactionGenerator* generator = control.createTransactionGenerator();
        ASSERT_NE(generator, nullptr);
        generator->setMasterId(0);
        generator->setNonSecure(false);
        generator->setPrivileged(true);
        uint32_t word = 0xFFFFFFFF;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(generator->read32(0x50021118, &word));
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(word, c.expected);
        EXPECT_EQ(said.find("sq417_ssp_tqb2") != std::string::npos, c.expected == 0) << said;
    }
}

// The expansion's warning memory sits under later windows everywhere its decoder is reached
// (also through the extra memory's switch, above the extra memory or without it): with it
// answering a mark instead of zero, no read of processor 0 on the subsystem's types returns
// the mark (a word of every 4 KiB of the two peripheral ranges, of every 1 MiB elsewhere;
// the memory puts its value in the low word of a doubleword).
TEST(BoardMap, TheExpansionWarningMemoryIsNeverReached) {
    constexpr int64_t kMark = 0x3BADC0DE;
    const std::pair<const char*, const char*> configurations[] = {
        {"1", "0x2000000"}, {"2", "0x2000000"}, {"3", "0x2000000"}, {"1", "0"}};
    for (const auto& [type, size] : configurations) {
        SCOPED_TRACE(std::string("platform_type ") + type + ", extra_psram_size " + size);
        Top t(topbench::Params{{"kdr_tqb2.platform_type", type},
                               {"kdr_tqb2.extra_psram_size", size}});
        ASSERT_NE(t.made, nullptr);
        t.made->init();
        t.made->reset(0);
        GeneratedComponent* memory = nullptr;
        for (tq::ComponentBase* child : t.generated("kdr_tqb2").getChildren())
            if (child->getName() == "expansion_warning_memory")
                memory = dynamic_cast<GeneratedComponent*>(child);
        ASSERT_NE(memory, nullptr);
        int64_t mark = kMark;
        ASSERT_EQ(memory->parameter_write_func(memory->parameterIdFromName("read_data"), &mark),
                  ksnapi::SKIV_STATUS_OK);
        MasterOf bus(t.child("cpu0"), "pvbus_m");
        ASSERT_NE(bus.generator, nullptr);
        bus.generator->setMasterId(0);
        bus.generator->setNonSecure(false);
        bus.generator->setPrivileged(true);
        std::vector<uint64_t> addresses;
        for (uint64_t base : {0x40100000ull, 0x50100000ull})
            for (uint64_t a = base; a < base + 0x01040000; a += 0x1000)
                addresses.push_back(a + 0xFF8);
        for (uint64_t a = 0; a < (1ull << 32); a += 0x100000) addresses.push_back(a + 0xFFFF8);
        int marked = 0;
        for (uint64_t a : addresses) {
            uint32_t word = 0;
            if (bus.generator->read32(a, &word) && word == uint32_t(kMark)) {
                if (++marked <= 4) ADD_FAILURE() << std::hex << "0x" << a << " reads the mark";
            }
        }
        EXPECT_EQ(marked, 0);
    }
}

// The outputs of the serial-peripheral controller that lead nowhere (3, 4 and 12 to 15 of
// apb_ppc_qubis_expansion1) end an access with an abort; a connected one (5, UART0) answers.
// A bus master of the test's own on each of the controller's inputs, with the subsystem's
// platform type.
TEST(BoardMap, AProtectionControllersUnconnectedOutputsAbort) {
    Top t(topbench::Params{{"kdr_tqb2.platform_type", "1"}});
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    t.made->reset(0);
    GeneratedComponent* ppc = nullptr;
    for (tq::ComponentBase* child : t.generated("kdr_tqb2").getChildren())
        if (child->getName() == "apb_ppc_qubis_expansion1")
            ppc = dynamic_cast<GeneratedComponent*>(child);
    ASSERT_NE(ppc, nullptr);
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    struct Case {
        uint32_t input;
        bool answers;
    };
    const Case cases[] = {{5, true},   {3, false},  {4, false}, {12, false},
                          {13, false}, {14, false}, {15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << c.input);
        std::unique_ptr<pv::BusMaster> master(static_cast<pv::BusMaster*>(
            factory->instantiate("probe" + std::to_string(c.input), &t.context, {})));
        ASSERT_NE(master, nullptr);
        tq::Port* input = ppc->findPort("pvbus_s", c.input);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(master->pvbus_m().connectTo(input));
        pv::TransactionGenerator* generator = master->createTransactionGenerator();
        ASSERT_NE(generator, nullptr);
        generator->setMasterId(0);
        generator->setNonSecure(false);
        generator->setPrivileged(true);
        uint32_t word = 0;
        EXPECT_EQ(generator->read32(0xFE0, &word), c.answers);
        if (c.answers) {
            EXPECT_EQ(word, 0x21u);
        }
    }
    factory->release();
}

}  // namespace map_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
