// The host pages the core keeps per privilege with the MPU on: what a privileged handler was
// given never serves the unprivileged thread, exceptions from that thread keep both sets, and
// a frame the thread's privilege may not write is not written through the handler's pages.
// The slots of pages that memories far apart put side by side: each keeps its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/coremodel/FlatBench.h"

namespace test_host_pages {

using coremodel::FaultKind;
using coremodel::RunStatus;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

constexpr uint32_t kVtor = 0x8000;
constexpr uint32_t kThread = 0x1000;
constexpr uint32_t kCfsr = 0xE000ED28u, kMmfar = 0xE000ED34u, kShcsr = 0xE000ED24u;
constexpr uint32_t kPrivilegedOnly = 0x20000;  // a page of region 1
constexpr uint32_t kMmStkErr = 1u << 4, kMmDaccViol = 1u << 1;

struct MpuBench : coremodeltest::CodeBench {
    // Reset with the stack at `sp`; the MPU on with three regions: the code, data and vector
    // table (0-0xFFFF, any privilege), one page for privileged code only (0x20000-0x20FFF)
    // and the stacks (0x30000-0x3FFFF, any privilege); MemManage enabled, its handler and
    // HardFault's stopping at a BKPT.
    void start(uint32_t sp) {
        memory.setWord(kVtor, sp);
        memory.setWord(kVtor + 4, kThread | 1);
        ASSERT_TRUE(handler(4, "bkpt #4", 0x2800));
        ASSERT_TRUE(handler(3, "bkpt #3", 0x2900));
        core.configure({16, kVtor, 100000000, 25000});
        core.reset();
        struct Region {
            uint32_t base, limit, ap;
        };
        const Region regions[] = {
            {0x00000, 0x0FFFF, 0x2}, {0x20000, 0x20FFF, 0x1}, {0x30000, 0x3FFFF, 0x3}};
        setSys(0xE000EDC0u, 0xFFu);  // MAIR0 attribute 0: Normal memory
        for (unsigned n = 0; n < 3; ++n) {
            setSys(0xE000ED98u, n);
            setSys(0xE000ED9Cu, regions[n].base | regions[n].ap);
            setSys(0xE000EDA0u, (regions[n].limit & ~31u) | 1);
        }
        setSys(0xE000ED94u, 1);
        setSys(kShcsr, 1u << 16);
    }
    RunStatus toBreakpoint(uint64_t limit = 100000) { return CodeBench::toBreakpoint(limit); }
    uint16_t bkptNumber() {
        uint16_t h = 0;
        std::memcpy(&h, memory.ram.data() + core.reg(15) - 2, 2);
        return h & 0xFF;
    }
};

const char* const kDropPrivilege = "movs r0, #1\nmsr control, r0\nisb\n";

// The handler reads and writes the privileged page (its host page is then held for privileged
// accesses); back in the unprivileged thread a load and a store there still fault, each with
// the address in MMFAR.
TEST(CoreHostPages, AHandlersPagesNeverServeTheUnprivilegedThread) {
    REQUIRE_TOOLCHAIN();
    for (const char* access : {"ldr r2, [r1]", "str r2, [r1]", "ldrb r2, [r1, #5]",
                               "strh r2, [r1, #6]", "ldm r1, {r2, r3}", "stm r1!, {r2, r3}"}) {
        SCOPED_TRACE(access);
        MpuBench b;
        ASSERT_TRUE(b.code(std::string("ldr r1, =0x20000\nmovs r2, #7\n") + kDropPrivilege +
                               "svc #0\n" + access + "\nbkpt #0\n.ltorg",
                           kThread));
        ASSERT_TRUE(b.handler(11, "ldr r5, [r1]\nadds r5, #1\nstr r5, [r1, #8]\nbx lr", 0x2000));
        b.start(0x31000);
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
        EXPECT_EQ(b.memory.word(kPrivilegedOnly + 8), 1u) << "the handler did not run";
        EXPECT_NE(b.sys(kCfsr) & kMmDaccViol, 0u);
        EXPECT_EQ(b.sys(kMmfar) & ~7u, kPrivilegedOnly);
        EXPECT_EQ(b.memory.word(kPrivilegedOnly), 0u) << "the thread's store got through";
    }
}

// Exceptions taken from the unprivileged thread and returned from, over and over: after the
// first pass no host page is asked for again (neither privilege's pages are dropped), and the
// thread's registers and stack come back each time.
TEST(CoreHostPages, ExceptionsFromTheUnprivilegedThreadKeepBothPrivilegesPages) {
    REQUIRE_TOOLCHAIN();
    MpuBench b;
    ASSERT_TRUE(b.code(std::string("ldr r4, =0x4000\nmovs r6, #0\n") + kDropPrivilege +
                           "1: ldr r3, [r4]\nadds r3, #1\nstr r3, [r4]\npush {r3}\npop {r7}\n"
                           "svc #0\nadds r6, #1\ncmp r6, #200\nbne 1b\nbkpt #0\n.ltorg",
                       kThread));
    ASSERT_TRUE(b.handler(11,
                          "ldr r0, =0x4100\nldr r1, [r0]\nadds r1, #1\nstr r1, [r0]\nbx lr\n"
                          ".ltorg",
                          0x2000));
    b.start(0x31000);
    ASSERT_EQ(b.core.run(60), RunStatus::LimitReached);
    const size_t asked = b.memory.hostPageRequests.size();
    const uint64_t filled = b.core.hostPageFills();
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 0);
    EXPECT_EQ(b.memory.word(0x4000), 200u);
    EXPECT_EQ(b.memory.word(0x4100), 200u);
    EXPECT_EQ(b.core.reg(7), 200u);
    EXPECT_EQ(b.core.reg(13), 0x31000u);
    EXPECT_EQ(b.memory.hostPageRequests.size(), asked)
        << "host pages were asked for again after exceptions";
    EXPECT_EQ(b.core.hostPageFills(), filled) << "host pages were filled again after exceptions";
}

// The thread, privileged, uses its stack in the privileged-only page (held for privileged
// accesses then), drops its privilege and takes an exception: the MPU refuses the frame at the
// thread's privilege (MSTKERR), nothing is written there, and the SVC handler never runs.
TEST(CoreHostPages, AFrameTheThreadMayNotWriteIsRefusedThoughTheHandlersPagesHoldIt) {
    REQUIRE_TOOLCHAIN();
    MpuBench b;
    ASSERT_TRUE(b.code(std::string("movs r3, #9\npush {r3}\npop {r3}\nmovs r2, #0x55\n") +
                           kDropPrivilege + "svc #0\nbkpt #0",
                       kThread));
    ASSERT_TRUE(b.handler(11, "movs r5, #1\nbx lr", 0x2000));
    b.start(kPrivilegedOnly + 0x1000);
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
    EXPECT_NE(b.sys(kCfsr) & kMmStkErr, 0u);
    EXPECT_EQ(b.core.reg(5), 0u) << "the SVC handler ran";
    for (uint32_t a = kPrivilegedOnly + 0x1000 - 32; a < kPrivilegedOnly + 0x1000 - 4; a += 4)
        EXPECT_NE(b.memory.word(a), 0x55u) << "the frame was written at " << std::hex << a;
}

// Without the MPU: pages whose numbers match in their low bits (memories 1 MiB, 2 MiB, 16 MiB
// and 256 MiB apart, and the alias), each read and written in turn, are all asked for once.
TEST(CoreHostPages, PagesOfMemoriesFarApartKeepSlotsOfTheirOwn) {
    REQUIRE_TOOLCHAIN();
    struct WideMemory : FlatMemory {
        // The RAM at every megabyte: address bits 20 and up ignored.
        coremodel::AccessStatus fetch16(uint32_t a, uint16_t& v, uint32_t attr) override {
            return FlatMemory::fetch16(a & 0xFFFFF, v, attr);
        }
        coremodel::AccessStatus read(uint32_t a, unsigned s, uint32_t& v, uint32_t attr) override {
            return FlatMemory::read(a & 0xFFFFF, s, v, attr);
        }
        coremodel::AccessStatus write(uint32_t a, unsigned s, uint32_t v, uint32_t attr) override {
            return FlatMemory::write(a & 0xFFFFF, s, v, attr);
        }
        uint8_t* hostPage(uint32_t page, bool forWrite, uint32_t attr) override {
            ++asked;
            return FlatMemory::hostPage(page & 0xFFFFF, forWrite, attr);
        }
        unsigned asked = 0;
    };
    WideMemory memory;
    ThumbCore core(memory);
    // r0-r3, r8: 0x10000 at 0, 1, 2, 16 and 256 MiB up (page numbers equal modulo 256), r9 the
    // code's page through the alias; 300 passes over them.
    std::string error;
    auto bytes = coremodeltest::assemble(
        ".syntax unified\n.thumb\n.text\n"
        "ldr r0, =0x00010000\nldr r1, =0x00110000\nldr r2, =0x00210000\n"
        "ldr r3, =0x01010000\nldr r8, =0x10010000\nldr r9, =0x10000100\nmovs r6, #0\n"
        "1: ldr r4, [r0]\nadds r4, #1\nstr r4, [r0]\nldr r4, [r1]\nadds r4, #2\nstr r4, [r1]\n"
        "ldr r4, [r2]\nstr r4, [r2, #4]\nldr r4, [r3]\nstr r4, [r3, #8]\n"
        "ldr r4, [r8]\nstr r4, [r8, #12]\nldr r4, [r9]\n"
        "adds r6, #1\ncmp r6, #300\nbne 1b\nbkpt #0\n.ltorg",
        error);
    ASSERT_FALSE(bytes.empty()) << error;
    std::memcpy(memory.ram.data(), bytes.data(), bytes.size());
    core.setReg(15, 0);
    ASSERT_EQ(core.run(100000), RunStatus::Fault) << core.faultText();
    EXPECT_EQ(core.faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(core.reg(6), 300u);
    // Five data pages read and written, the code's page read at 0 (the literal pool) and
    // through the alias: twelve grants at most.
    EXPECT_LE(memory.asked, 12u) << "pages took each other's slots";
}

}  // namespace test_host_pages
