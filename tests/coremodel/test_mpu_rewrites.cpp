// MPU register writes against the core's host pages: a write that changes no answer (the same
// value again, the region number, a region of the disabled MPU) keeps every host page, and a
// region change refuses at once what the old or the new extent no longer allows, through pages
// the program held just before, the running code page included; stores to the MPU run by the
// fast forms as by the full handlers; a context switch that turns the MPU off and on again
// keeps what it leaves as it was and refuses what it changed or what was taken while off; a
// switch back to a protection seen before brings its pages back as they are now (after a read
// while off, a region changed, a revocation, an observer attached, code run there meanwhile);
// and two regions over a whole page refuse it.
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
constexpr uint32_t kSauRnr = 0xE000EDD8u, kSauRbar = 0xE000EDDCu, kSauRlar = 0xE000EDE0u;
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
    // `placed`: the handlers are in memory already.
    void start(bool mpuOff = false, bool placed = false) {
        memory.setWord(kVtor, 0x8000);
        memory.setWord(kVtor + 4, kCode | 1);
        if (!placed) {
            ASSERT_TRUE(code("bkpt #4", 0x2800));
            ASSERT_TRUE(code("bkpt #3", 0x2900));
        }
        memory.setWord(kVtor + 4 * 4, 0x2800 | 1);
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
        const uint64_t filled = b.core.hostPageFills();
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 0);
        EXPECT_EQ(b.memory.word(kData), 50u);
        EXPECT_EQ(b.memory.word(kFar), 50u);
        EXPECT_EQ(b.memory.hostPageRequests.size(), asked)
            << "host pages were asked for again after MPU writes that change nothing";
        EXPECT_EQ(b.core.hostPageFills(), filled)
            << "host pages were filled again after MPU writes that change nothing";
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

// Thread mode runs its page unprivileged, raises its privilege by SVC, makes the page's region
// privileged-only and drops its privilege again: the instruction after that MSR is not run
// (what was worked out for the page unprivileged before the change no longer holds).
TEST(CoreMpuRewrites, PrivilegeDroppedOnAPageTakenFromUnprivilegedCodeStopsAtOnce) {
    REQUIRE_TOOLCHAIN();
    Bench b;
    ASSERT_TRUE(
        b.code("movs r0, #1\nmsr control, r0\nisb\nmovs r6, #0\n1: adds r6, #1\n"
               "cmp r6, #50\nbne 1b\nsvc #0\nldr r0, =0xE000ED98\nmovs r1, #0\n"
               "str r1, [r0]\nstr r1, [r0, #4]\nmovs r5, #2\nmovs r0, #1\n"
               "msr control, r0\nmovs r5, #3\nbkpt #0\n.ltorg",
               kCode));
    ASSERT_TRUE(b.code("mrs r0, control\nbic r0, r0, #1\nmsr control, r0\nbx lr\n", 0x2000));
    b.memory.setWord(kVtor + 4 * 11, 0x2000 | 1);
    b.start();
    b.core.setReg(13, kData + 0x4000);  // the stack where the change leaves it writable
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
    EXPECT_NE(b.get(kCfsr) & kMmIaccViol, 0u);
    EXPECT_EQ(b.core.reg(5), 2u) << "an instruction of the page ran unprivileged";
}

// The program's own word stores to the control register and the region number keep what the
// registers keep: the control register its three bits, the region number a region the unit
// has (a number past them is ignored).
TEST(CoreMpuRewrites, TheControlAndRegionNumberKeepOnlyWhatTheyHold) {
    REQUIRE_TOOLCHAIN();
    Bench b;
    ASSERT_TRUE(
        b.code("ldr r8, =0xE000ED98\nldr r1, =0x1FFFFFF7\nstr r1, [r8, #-4]\n"
               "ldr r6, [r8, #-4]\nldr r2, =0xF03\nstr r2, [r8]\nldr r7, [r8]\n"
               "movs r3, #200\nstr r3, [r8]\nldr r4, [r8]\nldr r0, =0xFFFFFFF9\n"
               "str r0, [r8, #-4]\nldr r10, [r8, #-4]\nbkpt #0\n.ltorg",
               kCode));
    b.start();
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 0);
    EXPECT_EQ(b.core.reg(6), 7u) << "MPU_CTRL after 0x1FFFFFF7";
    EXPECT_EQ(b.core.reg(7), 3u) << "MPU_RNR after 0xF03";
    EXPECT_EQ(b.core.reg(4), 3u) << "MPU_RNR after a region the unit does not have";
    EXPECT_EQ(b.core.reg(10), 1u) << "MPU_CTRL after 0xFFFFFFF9";
    EXPECT_EQ(b.get(kCtrl), 1u);
}

// Two tasks' switches as a kernel makes them: the unit read and turned off, the region
// number, the task's region by one STM to RBAR and RLAR, the unit on again; each task then
// writes its own page. After the first passes each switch finds the task's pages as it left
// them: none is filled again.
TEST(CoreMpuRewrites, SwitchesByOneStmFindEachTasksPagesAgain) {
    REQUIRE_TOOLCHAIN();
    const std::string to =
        "ldr r9, [r8]\nbic r9, r9, #1\nstr r9, [r8]\nmovs r10, #3\n"
        "str r10, [r8, #4]\nadd r11, r8, #8\n";
    const std::string on = "orr r9, r9, #1\nstr r9, [r8]\n";
    Bench b;
    ASSERT_TRUE(
        b.code("ldr r8, =0xE000ED94\nldr r4, =0x30000\nldr r5, =0x32000\n"
               "ldr r0, =0x30002\nldr r1, =0x30FE1\nldr r2, =0x32002\n"
               "ldr r3, =0x32FE1\nmovs r7, #0\n1:\n" +
                   to + "stmia r11, {r0, r1}\n" + on + "ldr r6, [r4]\nadds r6, #1\nstr r6, [r4]\n" +
                   to + "stmia r11, {r2, r3}\n" + on +
                   "ldr r6, [r5]\nadds r6, #1\nstr r6, [r5]\n"
                   "adds r7, #1\ncmp r7, #50\nbne 1b\nbkpt #0\n.ltorg",
               kCode));
    b.start();
    ASSERT_EQ(b.core.run(200), RunStatus::LimitReached);
    const uint64_t filled = b.core.hostPageFills();
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 0);
    EXPECT_EQ(b.memory.word(0x30000), 50u);
    EXPECT_EQ(b.memory.word(0x32000), 50u);
    EXPECT_EQ(b.core.hostPageFills(), filled) << "a task's pages were filled again at a switch";
}

// A context switch's stores to the MPU, run by the fast forms, against the same program run
// by the full handlers (a CPI handler attached), in slices of 1, 2, 3, 7 and 1000
// instructions: after each slice both stand at the same instruction with the same count,
// registers, MPU and memory. The stores reach other pages' regions in a loop, the running
// page's own region (which leaves the fast lookup; it stays allowed), the same inside IT
// blocks, the Non-secure MPU through its alias and by a byte store, regions by one STM through
// the alias registers (RNR among its words, either state's MPU), a switch's eight region words
// by one STM with the MPU off (RNR at a group of four and inside one), an STM that runs on past
// the MPU's registers, the SAU's registers beside the MPU's, loads of either state's MPU
// registers (one with writeback), one record's store, load and STM reaching the MPU's
// registers and memory by turns, and the MPU from unprivileged code by a word, a load and an
// STM (a bus error: HardFault); and a store that takes the running page's execution away
// (MemManage at the next instruction).
TEST(CoreMpuRewrites, StoresToTheMpuRunAsByTheFullHandlers) {
    REQUIRE_TOOLCHAIN();
    const std::string prologue = "ldr r8, =0xE000ED98\nldr r9, =0xE002ED98\nmovs r5, #0\n";
    struct Case {
        const char* what;
        std::string body;
        uint16_t bkpt;       // where the program ends
        uint32_t nsRegion1;  // the Non-secure MPU's region 1 RBAR then (0: not looked at)
    };
    const Case cases[] = {
        {"another page's region, switched in a loop",
         "ldr r4, =0x20000\nldr r10, =0x60000\nmovs r7, #0\n"
         "1: movs r1, #3\nstr r1, [r8]\norr r2, r10, #2\nstr r2, [r8, #4]\n"
         "orr r3, r10, #0xFE0\norr r3, r3, #1\nstr r3, [r8, #8]\nstr r7, [r10]\n"
         "ldr r0, [r4]\nadds r0, r0, r7\nstr r0, [r4]\neor r10, r10, #0x1000\n"
         "adds r7, #1\ncmp r7, #6\nbne 1b\nbkpt #0\n",
         0, 0},
        {"the running page's region",
         "movs r1, #0\nstr r1, [r8]\nldr r2, =0xFFE1\nldr r3, =0x1FFE1\n"
         "1: str r3, [r8, #8]\nadds r5, #1\nadds r6, #2\nstr r2, [r8, #8]\nadds r5, #3\n"
         "cmp r5, #20\nblt 1b\nbkpt #0\n",
         0, 0},
        {"the running page's region inside IT blocks",
         "movs r1, #0\nstr r1, [r8]\nldr r2, =0xFFE1\nldr r3, =0x1FFE1\n"
         "1: cmp r5, r5\nitte eq\nstreq r3, [r8, #8]\naddeq r6, #1\naddne r6, #100\n"
         "str r2, [r8, #8]\ncmp r5, r5\nitt eq\naddeq r6, #3\nstreq r3, [r8, #8]\n"
         "adds r5, #1\ncmp r5, #5\nblt 1b\nbkpt #0\n",
         0, 0},
        {"the running page's region taken away",
         "movs r1, #0\nstr r1, [r8]\nldr r2, =0x0002\nldr r3, =0x2002\n"
         "1: adds r5, #1\ncmp r5, #3\nite lt\nmovlt r0, r2\nmovge r0, r3\n"
         "str r0, [r8, #4]\nadds r6, #1\nadds r6, #1\nb 1b\n",
         4, 0},
        {"the Non-secure MPU through the alias, and a byte store",
         "ldr r2, =0x30002\nldr r3, =0x30FE1\n"
         "1: movs r1, #1\nstrb r1, [r8]\nstr r1, [r9]\nstr r2, [r9, #4]\n"
         "str r3, [r9, #8]\nmovs r1, #5\nstr r1, [r9, #-4]\nadd r2, r2, #0x1000\n"
         "add r3, r3, #0x1000\nadds r5, #1\ncmp r5, #3\nblt 1b\nbkpt #0\n",
         0, 0x32002},
        {"regions by one STM through the aliases, RNR among its words",
         "ldr r10, =0x40000\n"
         "1: movs r0, #4\norr r1, r10, #2\norr r2, r10, #0xFE0\norr r2, r2, #1\n"
         "add r3, r1, #0x1000\nadd r4, r2, #0x1000\nmov r11, r8\nstmia r11!, {r0-r4}\n"
         "movs r0, #6\nstmia r8, {r0-r2}\nadd r10, r10, #0x2000\nadds r5, #1\ncmp r5, #3\n"
         "blt 1b\nbkpt #0\n",
         0, 0},
        {"regions by one STM through the aliases with the MPU off, RNR among its words",
         "ldr r10, =0x40000\n"
         "1: movs r0, #0\nstr r0, [r8, #-4]\nmovs r0, #5\norr r1, r10, #2\n"
         "orr r2, r10, #0xFE0\norr r2, r2, #1\nadd r3, r1, #0x1000\nadd r4, r2, #0x1000\n"
         "mov r11, r8\nstmia r11!, {r0-r4}\nmovs r0, #1\nstr r0, [r8, #-4]\n"
         "add r10, r10, #0x2000\nadds r5, #1\ncmp r5, #3\nblt 1b\nbkpt #0\n",
         0, 0},
        {"a switch's eight region words by one STM with the MPU off, RNR at a group and in it",
         "ldr r10, =0x40000\nadd r11, r8, #4\n"
         "1: movs r0, #0\nstr r0, [r8, #-4]\nand r0, r5, #3\nadds r0, #4\nstr r0, [r8]\n"
         "orr r0, r10, #2\norr r1, r10, #0xFF0\norr r1, r1, #1\nadd r2, r0, #0x1000\n"
         "add r3, r1, #0x1000\nadd r4, r2, #0x1000\nadd r6, r3, #0x1000\nadd r7, r4, #0x1000\n"
         "add r9, r6, #0x1000\nstmia r11, {r0-r4, r6, r7, r9}\nldmia r11, {r0-r4, r6, r7, r9}\n"
         "movs r0, #1\nstr r0, [r8, #-4]\nadd r10, r10, #0x4000\nadds r5, #1\ncmp r5, #8\n"
         "blt 1b\nbkpt #0\n",
         0, 0},
        {"the Non-secure MPU by one STM through the alias",
         "ldr r1, =0x52002\nldr r2, =0x52FE1\n"
         "1: movs r0, #1\nstmia r9, {r0-r2}\nadd r1, r1, #0x1000\nadd r2, r2, #0x1000\n"
         "adds r5, #1\ncmp r5, #3\nblt 1b\nbkpt #0\n",
         0, 0x54002},
        {"one record's store, load and STM to the MPU's registers, then to memory, by turns",
         "ldr r10, =0xE000EDC4\nldr r9, =0xE000EDB4\nldr r11, =0x20000\nmovs r0, #4\n"
         "str r0, [r8]\nmovs r7, #0\n"
         "1: ldr r0, =0x60002\nadd r0, r0, r5, lsl #12\norr r1, r0, #0xFE0\norr r1, r1, #1\n"
         "tst r5, #1\nite eq\nmoveq r4, r10\nmovne r4, r11\nite eq\nmoveq r2, r9\n"
         "addne r2, r11, #16\nstr r5, [r4]\nldr r6, [r4]\nadd r7, r7, r6\n"
         "stmia r2, {r0, r1}\nldr r6, [r11, #20]\nadd r7, r7, r6\nadds r5, #1\n"
         "cmp r5, #6\nblt 1b\nbkpt #0\n",
         0, 0},
        {"an STM from the MPU's registers on past them",
         "ldr r10, =0xE000EDC0\nmovs r0, #0x44\nmovs r1, #0x88\n"
         "1: stmia r10, {r0-r3}\nadds r0, #1\nadds r5, #1\ncmp r5, #3\nblt 1b\nbkpt #0\n",
         0, 0},
        {"the SAU's registers beside the MPU's (the SAU left off)",
         "ldr r10, =0xE000EDD8\nldr r2, =0x70000\nldr r3, =0x70FE0\n"
         "1: str r5, [r10]\nstr r2, [r10, #4]\nstr r3, [r10, #8]\nadd r2, r2, #0x1000\n"
         "add r3, r3, #0x1000\nadds r5, #1\ncmp r5, #4\nblt 1b\nbkpt #0\n",
         0, 0},
        {"loads of the MPU's registers, either state's, then unprivileged",
         "movs r1, #1\nstr r1, [r9]\n"
         "1: ldr r0, [r8, #-4]\nldr r1, [r8]\nldr r2, [r8, #4]\nldr r3, [r9, #-4]\n"
         "mov r11, r8\nldr r4, [r11, #8]!\nldr r10, [r9, #4]\nadd r6, r6, r0\n"
         "add r6, r6, r2\nadd r6, r6, r4\nadds r5, #1\ncmp r5, #2\nbne 2f\nmovs r0, #1\n"
         "msr control, r0\nisb\n2: cmp r5, #4\nblt 1b\nbkpt #0\n",
         3, 0},
        {"unprivileged",
         "1: cmp r5, #2\nbne 2f\nmovs r0, #1\nmsr control, r0\nisb\n"
         "2: movs r1, #1\nstr r1, [r8]\nadds r5, #1\ncmp r5, #4\nblt 1b\nbkpt #0\n",
         3, 0},
        {"an STM to the MPU, unprivileged",
         "movs r0, #4\nmovs r1, #2\nmovs r2, #0\n1: stmia r8, {r0-r2}\nadds r5, #1\n"
         "cmp r5, #3\nbne 2f\nmovs r3, #1\nmsr control, r3\nisb\n2: cmp r5, #6\nblt 1b\n"
         "bkpt #0\n",
         3, 0},
    };
    auto same = [](Bench& fast, Bench& full, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(fast.core.instructionCount(), full.core.instructionCount());
        for (unsigned r = 0; r < 16; ++r) ASSERT_EQ(fast.core.reg(r), full.core.reg(r)) << "r" << r;
        for (uint32_t a : {kCtrl, kRnr}) {
            ASSERT_EQ(fast.get(a), full.get(a)) << std::hex << a;
            ASSERT_EQ(fast.sys(a, coremodel::SystemView::NonSecure),
                      full.sys(a, coremodel::SystemView::NonSecure))
                << std::hex << a;
        }
        ASSERT_TRUE(fast.memory.ram == full.memory.ram);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench proto;
        ASSERT_TRUE(proto.code(prologue + c.body + ".ltorg", kCode));
        proto.start();
        for (uint64_t slice : {1, 2, 3, 7, 1000}) {
            SCOPED_TRACE(::testing::Message() << "slices of " << slice);
            Bench fast, full;
            coremodeltest::OneCycleEach oneCycle;
            full.core.setCpiHandler(&oneCycle);
            for (Bench* b : {&fast, &full}) {
                b->memory.ram = proto.memory.ram;
                b->start(false, true);
            }
            RunStatus a = RunStatus::LimitReached, b = a;
            for (unsigned k = 0; k < 2000 && a == RunStatus::LimitReached; ++k) {
                a = fast.core.run(slice);
                b = full.core.run(slice);
                ASSERT_EQ(a, b);
                same(fast, full, "after a slice");
            }
            ASSERT_EQ(a, RunStatus::Fault) << fast.core.faultText();
            ASSERT_EQ(fast.core.faultKind(), coremodel::FaultKind::Breakpoint)
                << fast.core.faultText();
            fast.core.setReg(15, fast.core.reg(15) + 2);  // as toBreakpoint leaves it
            EXPECT_EQ(fast.bkptNumber(), c.bkpt);
            EXPECT_GT(oneCycle.asked, 0u);
            for (unsigned n = 0; n < 8; ++n) {
                for (Bench* x : {&fast, &full}) {
                    x->set(kRnr, n);
                    x->setSys(kRnr, n, coremodel::SystemView::NonSecure);
                }
                for (uint32_t a : {kRbar, kRlar}) {
                    EXPECT_EQ(fast.get(a), full.get(a)) << "region " << n;
                    EXPECT_EQ(fast.sys(a, coremodel::SystemView::NonSecure),
                              full.sys(a, coremodel::SystemView::NonSecure))
                        << "Non-secure region " << n;
                }
            }
            for (unsigned n = 0; n < 4; ++n) {
                for (Bench* x : {&fast, &full}) x->set(kSauRnr, n);
                for (uint32_t a : {kSauRbar, kSauRlar})
                    EXPECT_EQ(fast.get(a), full.get(a)) << "SAU region " << n;
            }
            if (c.nsRegion1) {
                fast.setSys(kRnr, 1, coremodel::SystemView::NonSecure);
                EXPECT_EQ(fast.sys(kRbar, coremodel::SystemView::NonSecure), c.nsRegion1);
            }
        }
    }
}

// An RTOS's context switch, as its MPU port makes it, in the SVC handler of an unprivileged
// thread's loop: MPU_CTRL read and written with ENABLE clear, MAIR0 written, RNR = 4 and
// regions 4 to 7 stored by one STM through the alias registers from one of two tables (the
// passes alternate), MPU_CTRL written with ENABLE set again; the handler also reads a word
// while the MPU is off and one after it is on, when the case names them. The thread reads and
// writes kData, kData + 0x2000 and a third page each pass. What the switch leaves as it was
// keeps its host pages (no window worked out again after the first passes); what it changes,
// or what was taken while the MPU was off, answers as the MPU now does.
TEST(CoreMpuRewrites, AContextSwitchWithTheMpuOffDropsOnlyWhatAnswersOtherwise) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kTables = 0x9000, kPass = 0x90F0, kReadOff = 0x90F4, kReadOn = 0x90F8;
    constexpr uint32_t kOther = 0x60000, kUncovered = 0x70000;
    struct Table {
        uint32_t mair0;
        uint32_t regions[8];  // RBAR and RLAR of regions 4 to 7
    };
    constexpr uint32_t kRw = 0x2, kOff = 0;
    const Table none = {0xFF, {kOff, kOff, kOff, kOff, kOff, kOff, kOff, kOff}};
    const Table other = {0xFF,
                         {kOther | kRw, (kOther + 0xFE0) | 1, kOff, kOff, kOff, kOff, kOff, kOff}};
    const Table otherNext = {
        0xFF, {(kOther + 0x1000) | kRw, (kOther + 0x1FE0) | 1, kOff, kOff, kOff, kOff, kOff, kOff}};
    const Table otherShort = {
        0xFF, {kOther | kRw, (kOther + 0x7E0) | 1, kOff, kOff, kOff, kOff, kOff, kOff}};
    const Table otherMair = {
        0x4400FF, {other.regions[0], other.regions[1], kOff, kOff, kOff, kOff, kOff, kOff}};
    struct Case {
        const char* what;
        Table a, b;                // the tables of the odd and the even passes
        uint32_t third;            // the thread's third page
        uint32_t readOff, readOn;  // what the handler reads (0: nothing)
        uint32_t refused;          // the address the MPU refuses (0: none; the loop ends)
    };
    const Case cases[] = {
        {"the same regions and attributes", other, other, kOther, 0, 0, 0},
        {"MAIR0 changed where no region looks", other, otherMair, kOther, 0, 0, 0},
        {"a region the thread does not use moved", none, otherNext, kFar, 0, 0, 0},
        {"the region of a page the thread uses moved away", other, otherNext, kOther, 0, 0, kOther},
        {"the limit of the region of a page the thread uses lowered below it", other, otherShort,
         kOther + 0x800, 0, 0, kOther + 0x800},
        {"a page no region covers read while the MPU was off", other, other, kOther, kUncovered,
         kUncovered, kUncovered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_TRUE(
            b.code("movs r0, #1\nmsr control, r0\nisb\n"
                   "ldr r4, =0x20000\nldr r5, =0x22000\nldr r6, =" +
                       std::to_string(c.third) +
                       "\nmovs r7, #0\n"
                       "1: ldr r3, [r4]\nadds r3, #1\nstr r3, [r4]\n"
                       "ldr r3, [r5]\nadds r3, #1\nstr r3, [r5]\n"
                       "ldr r3, [r6]\nadds r3, #1\nstr r3, [r6]\n"
                       "svc #0\nadds r7, #1\ncmp r7, #40\nbne 1b\nbkpt #0\n.ltorg",
                   kCode));
        ASSERT_TRUE(b.code(R"(
            push {r4-r11}
            ldr r2, =0x90F0
            ldr r3, [r2]
            adds r3, #1
            str r3, [r2]
            ldr r12, =0x9000
            tst r3, #1
            it eq
            addeq r12, r12, #0x40
            dmb
            ldr r1, =0xE000ED94
            ldr r0, [r1]
            bic r0, r0, #1
            str r0, [r1]
            ldr r3, [r2, #4]
            cbz r3, 1f
            ldr r3, [r3]
        1:  ldr r3, [r12], #4
            str r3, [r1, #0x2C]
            movs r3, #4
            str r3, [r1, #4]
            adds r1, #8
            ldmia r12, {r4-r11}
            stmia r1, {r4-r11}
            subs r1, #8
            orr r0, r0, #1
            str r0, [r1]
            dsb
            isb
            ldr r3, [r2, #8]
            cbz r3, 2f
            ldr r3, [r3]
        2:  pop {r4-r11}
            bx lr
            .ltorg)",
                           0x2000));
        b.memory.setWord(kVtor + 4 * 11, 0x2000 | 1);
        for (unsigned t = 0; t < 2; ++t) {
            const Table& table = t == 0 ? c.a : c.b;
            b.memory.setWord(kTables + 0x40 * t, table.mair0);
            for (unsigned n = 0; n < 8; ++n)
                b.memory.setWord(kTables + 0x40 * t + 4 + 4 * n, table.regions[n]);
        }
        b.memory.setWord(kReadOff, c.readOff);
        b.memory.setWord(kReadOn, c.readOn);
        b.start();
        b.set(0xE000ED1Cu, 0x80u << 24);  // SVC below MemManage: a refused read in it is taken
        // The first table's regions before the first pass.
        b.set(0xE000EDC0u, c.a.mair0);
        for (unsigned n = 0; n < 4; ++n) {
            b.set(kRnr, 4 + n);
            b.set(kRbar, c.a.regions[2 * n]);
            b.set(kRlar, c.a.regions[2 * n + 1]);
        }
        if (c.refused) {
            ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
            EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
            EXPECT_NE(b.get(kCfsr) & kMmDaccViol, 0u);
            EXPECT_EQ(b.get(kMmfar), c.refused);
            continue;
        }
        // Four passes to hold every page of both tables' regions, then none asked again.
        while (b.memory.word(kPass) < 4 && b.core.run(1) == RunStatus::LimitReached) {
        }
        const uint64_t filled = b.core.hostPageFills();
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 0);
        EXPECT_EQ(b.memory.word(kData), 40u);
        EXPECT_EQ(b.memory.word(c.third), 40u);
        EXPECT_EQ(b.get(kCtrl), 1u);
        EXPECT_EQ(b.core.hostPageFills(), filled)
            << "host pages were filled again after switches that left their answers as they were";
    }
}

// What the core took while the MPU was off (privileged code, no background map for it): a
// page read then, and a page run from then, are refused once the MPU is on again with the
// control value it had, although no region changed.
TEST(CoreMpuRewrites, WhatWasTakenWhileTheMpuWasOffIsAskedAgainWhenItIsOn) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kUncovered = 0x70000;
    struct Case {
        const char* what;
        std::string use;  // made twice: with the MPU off, and on again
        uint32_t cfsr;
    };
    const Case cases[] = {
        {"a read", "ldr r3, [r8]\nadds r9, #1\n", kMmDaccViol},
        {"a write", "str r9, [r8, #4]\nadds r9, #1\n", kMmDaccViol},
        {"code run", "blx r10\n", kMmIaccViol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_TRUE(b.code(
            "ldr r1, =0xE000ED94\nldr r8, =0x70000\nldr r10, =0x70101\n"
            "movs r9, #0\nldr r0, [r1]\nbic r0, r0, #1\ndmb\nstr r0, [r1]\n"
            "dsb\nisb\n" +
                c.use + "orr r0, r0, #1\nstr r0, [r1]\ndsb\nisb\n" + c.use + "bkpt #0\n.ltorg",
            kCode));
        ASSERT_TRUE(b.code("adds r9, #1\nbx lr\n", kUncovered + 0x100));
        b.start();
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
        EXPECT_NE(b.get(kCfsr) & c.cfsr, 0u);
        EXPECT_EQ(b.core.reg(9), 1u) << "the use after the MPU was on again got through";
    }
}

// Context switches between protections seen before, which bring back the host pages kept for
// them: what a task's pages were kept as must still be right when they come back. An
// unprivileged thread uses a data page every protection allows and the page of region 4; the
// SVC handler switches as an RTOS's port does (off, MAIR0, regions 4-7 by one STM, on) to the
// table its pass names, reading a page of the table's with the MPU off and another once on.
namespace switches {

constexpr uint32_t kTables = 0x9000, kPass = 0x90F0, kSequence = 0x9100;
constexpr uint32_t kOther = 0x60000, kUncovered = 0x70000;
struct Table {
    uint32_t mair0;
    uint32_t regions[8];       // RBAR and RLAR of regions 4 to 7
    uint32_t readOff, readOn;  // what the handler reads (0: nothing)
};
constexpr uint32_t kRw = 0x2, kRo = 0x6;
constexpr uint32_t kPage4 = (kOther + 0xFE0) | 1, kPage5 = (kOther + 0x1FE0) | 1;
constexpr Table kA = {0xFF, {kOther | kRw, kPage4, 0, 0, 0, 0, 0, 0}, 0, 0};
constexpr Table kB = {
    0xFF, {kOther | kRw, kPage4, (kOther + 0x1000) | kRw, kPage5, 0, 0, 0, 0}, 0, 0};
constexpr Table kAReadOnly = {0xFF, {kOther | kRo, kPage4, 0, 0, 0, 0, 0, 0}, 0, 0};

// The handler, the tables (the third: kAReadOnly unless named) and the sequence (the table of
// each pass, the first for pass 8 and so on); the bench started with the first table's regions,
// the thread's code at kCode.
void place(Bench& bench, const Table (&two)[2], const unsigned (&sequence)[8],
           const Table& third = kAReadOnly) {
    ASSERT_TRUE(bench.code(R"(
            push {r4-r11}
            ldr r2, =0x90F0
            ldr r3, [r2]
            adds r3, #1
            str r3, [r2]
            and r3, r3, #7
            ldr r12, =0x9100
            ldr r12, [r12, r3, lsl #2]
            dmb
            ldr r1, =0xE000ED94
            ldr r0, [r1]
            bic r0, r0, #1
            str r0, [r1]
            ldr r3, [r12, #36]
            cbz r3, 1f
            ldr r3, [r3]
        1:  ldr r3, [r12]
            str r3, [r1, #0x2C]
            movs r3, #4
            str r3, [r1, #4]
            adds r1, #8
            add r3, r12, #4
            ldmia r3, {r4-r11}
            stmia r1, {r4-r11}
            subs r1, #8
            orr r0, r0, #1
            str r0, [r1]
            dsb
            isb
            ldr r3, [r12, #40]
            cbz r3, 2f
            ldr r3, [r3]
        2:  pop {r4-r11}
            bx lr
            .ltorg)",
                           0x2000));
    bench.memory.setWord(kVtor + 4 * 11, 0x2000 | 1);
    const Table tables[3] = {two[0], two[1], third};
    for (unsigned t = 0; t < 3; ++t) {
        const uint32_t at = kTables + 0x40 * t;
        bench.memory.setWord(at, tables[t].mair0);
        for (unsigned n = 0; n < 8; ++n) bench.memory.setWord(at + 4 + 4 * n, tables[t].regions[n]);
        bench.memory.setWord(at + 36, tables[t].readOff);
        bench.memory.setWord(at + 40, tables[t].readOn);
    }
    for (unsigned k = 0; k < 8; ++k)
        bench.memory.setWord(kSequence + 4 * k, kTables + 0x40 * sequence[k]);
    bench.start();
    bench.set(0xE000ED1Cu, 0x80u << 24);  // SVC below MemManage: a refused read in it is taken
    const Table& first = tables[sequence[0]];
    bench.set(0xE000EDC0u, first.mair0);
    for (unsigned n = 0; n < 4; ++n) {
        bench.set(kRnr, 4 + n);
        bench.set(kRbar, first.regions[2 * n]);
        bench.set(kRlar, first.regions[2 * n + 1]);
    }
}

// Counts the data accesses made to one address.
struct Counter : coremodel::ExecutionObserver {
    uint32_t address = 0;
    unsigned count = 0;
    void flowChanged(uint32_t, unsigned, uint32_t) override {}
    void dataAccess(uint32_t at, unsigned, bool) override { count += at == address; }
};

}  // namespace switches

TEST(CoreMpuRewrites, AProtectionSeenBeforeComesBackAsItIsNow) {
    REQUIRE_TOOLCHAIN();
    using namespace switches;
    Table bReadingOff = kB, aReadingOn = kA;
    bReadingOff.readOff = kUncovered;
    aReadingOn.readOn = kUncovered;
    // What happens after the third pass's switch, both protections' pages held, the second's
    // live.
    enum class Then { Nothing, RevokePage, RevokeAll, Observe };
    struct Case {
        const char* what;
        Table tables[2];
        unsigned sequence[8];
        Then then;
        uint32_t refused;  // the address the MPU refuses (0: none; the loop ends)
        Table third = kAReadOnly;
    };
    // Two protections alike in their digest (the same words, the limits of regions 4 and 5
    // swapped), the second refusing the thread kOther (region 4 off, region 5 ending below
    // its base).
    constexpr uint32_t kFar5 = 0x80000;
    const Table aSwapped = {
        0xFF, {kOther | kRw, kPage4, kFar5 | kRw, kFar5 + 0xFE0, 0, 0, 0, 0}, 0, 0};
    const Table bSwapped = {
        0xFF, {kOther | kRw, kFar5 + 0xFE0, kFar5 | kRw, kPage4, 0, 0, 0, 0}, 0, 0};
    const Case cases[] = {
        {"a page read while the MPU was off, its protection back",
         {aReadingOn, bReadingOff},
         {0, 1, 0, 1, 0, 1, 0, 1},
         Then::Nothing,
         kUncovered},
        {"one region changed while the MPU was off",
         {kA, kB},
         {0, 1, 0, 1, 2, 1, 0, 1},
         Then::Nothing,
         kOther},
        {"a protection alike in its digest to one kept, seen first",
         {aSwapped, bSwapped},
         {0, 2, 1, 1, 1, 1, 1, 1},
         Then::Nothing,
         kOther,
         kA},
        {"a page the memory revoked while its protection was away",
         {kA, kB},
         {0, 1, 0, 1, 0, 1, 0, 1},
         Then::RevokePage,
         0},
        {"everything revoked while a protection was away",
         {kA, kB},
         {0, 1, 0, 1, 0, 1, 0, 1},
         Then::RevokeAll,
         0},
        {"an observer of data accesses attached while a protection was away",
         {kA, kB},
         {0, 1, 0, 1, 0, 1, 0, 1},
         Then::Observe,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        ASSERT_TRUE(
            bench.code("movs r0, #1\nmsr control, r0\nisb\n"
                       "ldr r4, =0x20000\nldr r6, =" +
                           std::to_string(kOther) +
                           "\nmovs r7, #0\n"
                           "1: ldr r3, [r4]\nadds r3, #1\nstr r3, [r4]\n"
                           "ldr r3, [r6]\nadds r3, #1\nstr r3, [r6]\n"
                           "svc #0\nadds r7, #1\ncmp r7, #40\nbne 1b\nbkpt #0\n.ltorg",
                       kCode));
        place(bench, c.tables, c.sequence, c.third);
        if (c.refused) {
            ASSERT_EQ(bench.toBreakpoint(), RunStatus::Fault) << bench.core.faultText();
            EXPECT_EQ(bench.bkptNumber(), 4) << "MemManage was not taken";
            EXPECT_NE(bench.get(kCfsr) & kMmDaccViol, 0u);
            EXPECT_EQ(bench.get(kMmfar), c.refused);
            continue;
        }
        while (bench.memory.word(kPass) < 3 && bench.core.run(1) == RunStatus::LimitReached) {
        }
        ASSERT_EQ(bench.memory.word(kData), 3u);
        Counter counter;
        counter.address = kData;
        // The memory takes the data page back (and gives out no host pointer from then on).
        bench.memory.hostPages = c.then == Then::Observe;
        bench.memory.accesses.clear();
        if (c.then == Then::RevokePage) bench.core.revokeHostPages(kData, kData + 0xFFF);
        if (c.then == Then::RevokeAll) bench.core.revokeHostPages();
        if (c.then == Then::Observe) bench.core.setExecutionObserver(&counter, false, true);
        ASSERT_EQ(bench.toBreakpoint(), RunStatus::Fault) << bench.core.faultText();
        bench.core.setExecutionObserver(nullptr);
        EXPECT_EQ(bench.bkptNumber(), 0);
        EXPECT_EQ(bench.memory.word(kData), 40u);
        EXPECT_EQ(bench.memory.word(kOther), 40u);
        // Each of the 37 rounds left reads the data page and writes it.
        if (c.then == Then::Observe) {
            EXPECT_EQ(counter.count, 2u * 37u) << "accesses were made that the observer missed";
            continue;
        }
        unsigned through = 0;
        for (const auto& access : bench.memory.accesses) through += access.address == kData;
        EXPECT_EQ(through, 2u * 37u) << "the data page was used through a host pointer taken back";
    }
}

// A switch's loads and stores of the MPU's registers (a word store, a load, an STM), run by the
// fast loop for a while, then heard by an observer attached meanwhile: each access of every
// pass after it is told.
TEST(CoreMpuRewrites, AnObserverAttachedLaterHearsEveryAccessToTheMpu) {
    REQUIRE_TOOLCHAIN();
    using switches::Counter;
    constexpr uint32_t kRbarA3 = 0xE000EDB4u;
    struct Case {
        const char* what;
        uint32_t address;
    };
    const Case cases[] = {{"the word store", kRnr}, {"the load", kCtrl}, {"the STM", kRbarA3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        ASSERT_TRUE(
            b.code("ldr r8, =0xE000ED98\nldr r9, =0xE000EDB4\nldr r0, =0x60002\n"
                   "ldr r1, =0x60FE1\nmovs r5, #0\n"
                   "1: movs r3, #4\nstr r3, [r8]\nldr r2, [r8, #-4]\n"
                   "stmia r9, {r0, r1}\nadds r5, #1\ncmp r5, #40\nblt 1b\nbkpt #0\n.ltorg",
                   kCode));
        b.start();
        ASSERT_EQ(b.core.run(60), RunStatus::LimitReached);
        const uint32_t done = b.core.reg(5);
        ASSERT_GT(done, 2u);
        ASSERT_LT(done, 38u);
        Counter counter;
        counter.address = c.address;
        b.core.setExecutionObserver(&counter, false, true);
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
        EXPECT_EQ(b.bkptNumber(), 0);
        EXPECT_GE(counter.count, 40u - done - 1) << "accesses were made that the observer missed";
    }
}

// Code first run on a page while the protection that writes it is away: when that protection
// comes back, its stores over the code drop what was decoded. The thread writes the page each
// round; in round 5 (the second table's) it runs a function there, in round 6 (the first's)
// patches the function's first instruction and runs it again.
TEST(CoreMpuRewrites, CodeRunWhileAProtectionWasAwayIsSeenByItsStores) {
    REQUIRE_TOOLCHAIN();
    using namespace switches;
    constexpr uint32_t kFunction = 0x3100;
    Bench bench;
    ASSERT_TRUE(bench.code("movs r0, #1\nbx lr\n", kFunction));
    ASSERT_TRUE(bench.code(R"(
        movs r0, #1
        msr control, r0
        isb
        ldr r4, =0x3000
        ldr r5, =0x3101
        movs r7, #0
        movs r8, #0
    1:  str r7, [r4]
        cmp r7, #5
        bne 2f
        blx r5
        add r8, r8, r0
    2:  cmp r7, #6
        bne 3f
        movw r3, #0x2002
        strh r3, [r4, #0x100]
        dsb
        isb
        blx r5
        add r8, r8, r0, lsl #4
    3:  svc #0
        adds r7, #1
        cmp r7, #40
        bne 1b
        bkpt #0
        .ltorg)",
                           kCode));
    place(bench, {kA, kB}, {0, 1, 0, 1, 0, 1, 0, 1});
    ASSERT_EQ(bench.toBreakpoint(), RunStatus::Fault) << bench.core.faultText();
    EXPECT_EQ(bench.bkptNumber(), 0);
    EXPECT_EQ(bench.core.reg(8), 1u + (2u << 4)) << "the patched function ran as it was";
}

// Two regions over the whole of a page (no region begins or ends inside it): every access
// there faults, privileged with the background map on as well, however the page's window is
// worked out.
TEST(CoreMpuRewrites, TwoRegionsOverAWholePageRefuseEveryAccessThere) {
    REQUIRE_TOOLCHAIN();
    Bench b;
    ASSERT_TRUE(
        b.code("ldr r4, =0x21800\nmovs r7, #0\n1: ldr r0, [r4]\nadds r7, #1\n"
               "cmp r7, #3\nbne 1b\nbkpt #0\n.ltorg",
               kCode));
    b.start();
    b.region(3, kData + 0x1000, kData + 0x1FFF, 0x2);  // over region 1's second page
    b.set(kCtrl, 5);                                   // ENABLE | PRIVDEFENA
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault) << b.core.faultText();
    EXPECT_EQ(b.bkptNumber(), 4) << "MemManage was not taken";
    EXPECT_NE(b.get(kCfsr) & kMmDaccViol, 0u);
    EXPECT_EQ(b.get(kMmfar), kData + 0x1800);
    EXPECT_EQ(b.core.reg(7), 0u);
}

}  // namespace test_mpu_rewrites
