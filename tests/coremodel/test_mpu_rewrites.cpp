// MPU register writes against the core's host pages: a write that changes no answer (the same
// value again, the region number, a region of the disabled MPU) keeps every host page, and a
// region change refuses at once what the old or the new extent no longer allows, through pages
// the program held just before, the running code page included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/coremodel/FlatBench.h"

namespace test_mpu_rewrites {

using coremodel::RunStatus;

constexpr uint32_t kVtor = 0x8000;
constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kCfsr = 0xE000ED28u, kMmfar = 0xE000ED34u, kShcsr = 0xE000ED24u;
constexpr uint32_t kRnr = 0xE000ED98u, kRbar = 0xE000ED9Cu, kRlar = 0xE000EDA0u;
constexpr uint32_t kCtrl = 0xE000ED94u;
constexpr uint32_t kMmDaccViol = 1u << 1, kMmIaccViol = 1u << 0;
// Region 0: code, vectors and the stack (0-0xFFFF); region 1: the data pages (0x20000-0x23FFF);
// region 2: a page far away (0x50000-0x50FFF). All read-write at any privilege.
constexpr uint32_t kData = 0x20000, kFar = 0x50000;

struct Bench : coremodeltest::CodeBench {
    void set(uint32_t address, uint32_t v) { setSys(address, v); }
    uint32_t get(uint32_t address) { return sys(address); }
    void region(unsigned n, uint32_t base, uint32_t limit, uint32_t ap) {
        set(kRnr, n);
        set(kRbar, base | ap);
        set(kRlar, (limit & ~31u) | 1);
    }
    // Reset; MemManage (its handler stops at BKPT #4) enabled; the regions above, the MPU on
    // unless `mpuOff`.
    void start(bool mpuOff = false) {
        memory.setWord(kVtor, 0x8000);
        memory.setWord(kVtor + 4, kCode | 1);
        ASSERT_TRUE(code("bkpt #4", 0x2800));
        memory.setWord(kVtor + 4 * 4, 0x2800 | 1);
        ASSERT_TRUE(code("bkpt #3", 0x2900));
        memory.setWord(kVtor + 4 * 3, 0x2900 | 1);
        core.configure({16, kVtor, 100000000, 25000});
        core.reset();
        set(0xE000EDC0u, 0xFFu);  // MAIR0 attribute 0: Normal memory
        region(0, 0x00000, 0x0FFFF, 0x2);
        region(1, kData, kData + 0x3FFF, 0x2);
        region(2, kFar, kFar + 0xFFF, 0x2);
        if (!mpuOff) set(kCtrl, 1);
        set(kShcsr, 1u << 16);
    }
    RunStatus toBreakpoint(uint64_t limit = 200000) { return CodeBench::toBreakpoint(limit); }
    uint16_t bkptNumber() {
        uint16_t h = 0;
        std::memcpy(&h, memory.ram.data() + core.reg(15) - 2, 2);
        return h & 0xFF;
    }
};

// A privileged loop of context switches that change nothing: each pass reads and writes the
// data pages and the far page, then writes RNR, rewrites regions 1 and 2 with the values they
// hold (through RBAR/RLAR and their aliases) and, with the MPU off, gives region 1 other
// values. After the first pass no host page is asked for again.
TEST(CoreMpuRewrites, WritesThatChangeNoAnswerKeepEveryHostPage) {
    REQUIRE_TOOLCHAIN();
    const std::string touch =
        "ldr r3, [r4]\nadds r3, #1\nstr r3, [r4]\nldr r3, [r5]\nadds r3, #1\nstr r3, [r5]\n"
        "ldr r3, [r6]\nadds r3, #1\nstr r3, [r6]\n";
    struct Case {
        const char* what;
        bool mpuOff;
        std::string rewrite;
    };
    const Case cases[] = {
        {"the region number", false, "movs r0, #2\nstr r0, [r8]\nmovs r0, #1\nstr r0, [r8]\n"},
        {"the same values", false,
         "movs r0, #1\nstr r0, [r8]\nldr r0, [r8, #4]\nstr r0, [r8, #4]\nldr r0, [r8, #8]\n"
         "str r0, [r8, #8]\nldr r0, [r8, #12]\nstr r0, [r8, #12]\nldr r0, [r8, #16]\n"
         "str r0, [r8, #16]\nmovs r0, #0\nstr r0, [r8]\n"},
        {"another region of the disabled MPU", true,
         "movs r0, #1\nstr r0, [r8]\nldr r0, =0x60000\nstr r0, [r8, #4]\nldr r0, =0x60fe1\n"
         "str r0, [r8, #8]\nldr r0, =0x20002\nstr r0, [r8, #4]\nldr r0, =0x23fe1\n"
         "str r0, [r8, #8]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_TRUE(
            b.code("ldr r4, =0x20000\nldr r5, =0x22000\nldr r6, =0x50000\n"
                   "ldr r0, =0xE000ED98\nmov r8, r0\nmovs r7, #0\n1:\n" +
                       touch + c.rewrite + "adds r7, #1\ncmp r7, #50\nbne 1b\nbkpt #0\n.ltorg",
                   kCode));
        b.start(c.mpuOff);
        ASSERT_EQ(b.core.run(60), RunStatus::LimitReached);
        const size_t asked = b.memory.hostPageRequests.size();
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 0);
        EXPECT_EQ(b.memory.word(kData), 50u);
        EXPECT_EQ(b.memory.word(kFar), 50u);
        EXPECT_EQ(b.memory.hostPageRequests.size(), asked)
            << "host pages were asked for again after MPU writes that change nothing";
    }
}

// The program reads and writes a page (it holds the page's host page then), and a region
// change takes the page's access away: through the region's new access permissions, its new
// base or limit, or its disable. The next store there faults with the address in MMFAR, and
// nothing is written. The page is in the old extent only, in both, or in the new one only (a
// region moved over it that refuses the thread what the background allowed).
TEST(CoreMpuRewrites, ARegionChangeRefusesAtOnceWhatItNoLongerAllows) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* what;
        uint32_t region, rbar, rlar;  // the region's new value
        uint32_t target;              // the page the program used
    };
    const Case cases[] = {
        {"read-only now", 1, kData | 0x6, (kData + 0x3FE0) | 1, kData + 0x2000},
        {"moved away", 1, 0x60000 | 0x2, 0x63FE1, kData + 0x2000},
        {"limit lowered", 1, kData | 0x2, (kData + 0x1FE0) | 1, kData + 0x2000},
        {"base raised", 1, (kData + 0x3000) | 0x2, (kData + 0x3FE0) | 1, kData + 0x2000},
        {"disabled", 1, kData | 0x2, (kData + 0x3FE0), kData + 0x2000},
        {"far page, read-only", 2, kFar | 0x6, (kFar + 0xFE0) | 1, kFar + 0x800},
        {"moved over the far page, privileged only", 1, (kFar - 0x1000) | 0x0, (kFar + 0xFE0) | 1,
         kFar + 0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        // Unprivileged: the background map refuses it what no region allows. The SVC handler
        // makes the change (r9: the region, r10, r11: its RBAR and RLAR).
        ASSERT_TRUE(b.code("ldr r4, =" + std::to_string(c.target) +
                               "\nmovs r0, #1\nmsr control, r0\nisb\n"
                               "movs r3, #5\nstr r3, [r4]\nldr r3, [r4]\n"
                               "svc #0\nmovs r3, #9\nstr r3, [r4]\nbkpt #0\n.ltorg",
                           kCode));
        ASSERT_TRUE(
            b.code("ldr r0, =0xE000ED98\nstr r9, [r0]\nstr r10, [r0, #4]\n"
                   "str r11, [r0, #8]\nbx lr\n.ltorg",
                   0x2000));
        b.memory.setWord(kVtor + 4 * 11, 0x2000 | 1);
        b.start();
        b.core.setReg(9, c.region);
        b.core.setReg(10, c.rbar);
        b.core.setReg(11, c.rlar);
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
        EXPECT_NE(b.get(kCfsr) & kMmDaccViol, 0u);
        EXPECT_EQ(b.get(kMmfar), c.target);
        EXPECT_EQ(b.memory.word(c.target), 5u) << "the store after the change got through";
    }
}

// Privileged code moves its region's base past its own page (which the background map then
// refuses it, the default map being off): the instruction after the store that does it is
// not run, whatever the fast loop held of the page.
TEST(CoreMpuRewrites, TheRunningPageLeftByItsRegionStopsAtOnce) {
    REQUIRE_TOOLCHAIN();
    Bench b;
    ASSERT_TRUE(
        b.code("movs r6, #0\n1: adds r6, #1\ncmp r6, #100\nbne 1b\n"
               "ldr r0, =0xE000ED98\nmovs r1, #0\nstr r1, [r0]\nldr r1, =0x2002\n"
               "str r1, [r0, #4]\nmovs r5, #1\nmovs r5, #2\nbkpt #0\n.ltorg",
               kCode));
    b.start();
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
    EXPECT_NE(b.get(kCfsr) & kMmIaccViol, 0u);
    EXPECT_EQ(b.core.reg(5), 0u) << "an instruction of the page ran after the change";
}

}  // namespace test_mpu_rewrites
