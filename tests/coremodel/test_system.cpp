// The exception model at instruction level: reset, stacking and return, stack limits,
// invalid returns, priority grouping, the system registers, SysTick, lockup and traps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/checkpoint/MemoryStreams.h"
#include "tests/coremodel/CoreCheckpoint.h"
#include "tests/coremodel/FlatBench.h"

namespace test_system {

using coremodel::RunStatus;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

constexpr uint32_t kVtor = 0x8000;  // the bench's vector table (INITVTOR)
constexpr uint32_t kThread = 0x1000;
constexpr uint32_t kCfsr = 0xE000ED28u, kHfsr = 0xE000ED2Cu, kBfar = 0xE000ED38u,
                   kShcsr = 0xE000ED24u, kIcsr = 0xE000ED04u, kCcr = 0xE000ED14u,
                   kAircr = 0xE000ED0Cu;

// A core in the exception model with code assembled at fixed addresses.
struct SysBench : coremodeltest::CodeBench {
    coremodel::CoreSystemConfig config{16, kVtor, 100000000, 25000};

    void start(uint32_t sp = 0x30000) {
        memory.setWord(kVtor, sp);
        memory.setWord(kVtor + 4, kThread | 1);
        core.configure(config);
        core.reset();
    }
};

TEST(CoreSystem, ResetTakesTheStackAndEntryFromTheVectorTableAtInitVtor) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("movs r0, #7\nbkpt #0", kThread));
    b.start(0x20000);
    EXPECT_EQ(b.core.reg(13), 0x20000u);
    EXPECT_EQ(b.core.reg(15), kThread);
    EXPECT_EQ(b.sys(0xE000ED08u), kVtor);
    EXPECT_EQ(b.sys(0xE000ED00u), 0x000F0010u);
    EXPECT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(0), 7u);
}

// The frame of eight words, its 8-byte alignment (xPSR bit 9) and the return to the
// stack pointer as it was.
TEST(CoreSystem, StackingBuildsTheFrameAndReturnRestoresIt) {
    REQUIRE_TOOLCHAIN();
    for (uint32_t sp : {0x30000u, 0x2FFFCu}) {
        SCOPED_TRACE(sp);
        SysBench b;
        ASSERT_TRUE(
            b.code("movs r0, #10\nmovs r1, #11\nmovs r2, #12\nmovs r3, #13\n"
                   "mov r12, r3\nmovs r4, #1\nmov lr, r4\nadds r4, #1\nsvc #5\n"
                   "movs r4, #9\nbkpt #0",
                   kThread));
        ASSERT_TRUE(
            b.handler(11, "mov r5, sp\nmov r6, lr\nmrs r7, ipsr\nmovs r0, #99\nbx lr", 0x2000));
        b.start(sp);
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
        uint32_t frame = (sp - 32) & ~7u;
        EXPECT_EQ(b.core.reg(5), frame);
        EXPECT_EQ(b.core.reg(6), 0xFFFFFFF9u);
        EXPECT_EQ(b.core.reg(7), 11u);
        const uint32_t expect[7] = {10, 11, 12, 13, 13, 1, kThread + 18};
        for (unsigned k = 0; k < 7; ++k) EXPECT_EQ(b.memory.word(frame + 4 * k), expect[k]) << k;
        uint32_t xpsr = b.memory.word(frame + 28);
        EXPECT_EQ(xpsr & (1u << 24), 1u << 24);
        EXPECT_EQ((xpsr >> 9) & 1, (sp & 4) ? 1u : 0u);
        // Back in Thread mode: the registers of the frame, r4 as the thread left it.
        EXPECT_EQ(b.core.reg(0), 10u);
        EXPECT_EQ(b.core.reg(4), 9u);
        EXPECT_EQ(b.core.reg(13), sp);
        EXPECT_EQ(b.core.ipsr(), 0u);
    }
}

// A frame stacked over instructions the core has run drops their records, whether the frame
// lies inside one page (written at once through the cached host page) or across two (word by
// word): the first word, r0, holds "movs r0, #42; bx lr" where "movs r0, #1; bx lr" ran.
TEST(CoreSystem, AFrameStackedOverRunCodeDropsItsRecords) {
    REQUIRE_TOOLCHAIN();
    for (uint32_t f : {0x3100u, 0x3FF0u}) {
        SCOPED_TRACE(f);
        SysBench b;
        const std::string at = std::to_string(f);
        ASSERT_TRUE(b.code("ldr r4, =" + at + " + 1\nblx r4\nmov r8, r0\nldr r5, =" + at +
                               " + 0x40\nstr r0, [r5]\nmov r6, sp\nldr r5, =" + at +
                               " + 32\nmov sp, r5\nldr r0, =0x4770202A\nsvc #0\n"
                               "mov sp, r6\nblx r4\nbkpt #0\n.ltorg",
                           kThread));
        ASSERT_TRUE(b.code("movs r0, #1\nbx lr", f));
        ASSERT_TRUE(b.handler(11, "bx lr", 0x2000));
        b.start();
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
        EXPECT_EQ(b.core.reg(8), 1u);
        EXPECT_EQ(b.memory.word(f), 0x4770202Au);
        EXPECT_EQ(b.core.reg(0), 42u) << "the stacked code ran as it was before";
    }
}

// A fault of the entry itself (a vector without the Thumb bit: INVSTATE) is taken before the
// handler's first instruction.
TEST(CoreSystem, AFaultOfTheEntryIsTakenBeforeTheHandlersFirstInstruction) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("svc #0\nbkpt #0", kThread));
    ASSERT_TRUE(b.code("movs r6, #1\nbkpt #1", 0x2000));
    ASSERT_TRUE(b.handler(3, "mrs r7, ipsr\nbkpt #2", 0x2100));
    b.memory.setWord(kVtor + 4 * 11, 0x2000);
    b.start();
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(7), 3u);
    EXPECT_EQ(b.core.reg(6), 0u) << "the handler's first instruction ran";
    EXPECT_EQ(b.sys(kCfsr), 1u << 17);  // INVSTATE
    EXPECT_EQ(b.sys(kHfsr), 1u << 30);  // FORCED
}

// The vector table page read on entry (privileged) is asked for again, unprivileged, when an
// unprivileged thread reads it after the return.
TEST(CoreSystem, AnUnprivilegedThreadReadsTheVectorTableUnprivilegedAfterAnException) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(
        b.code("ldr r1, =0x8000\nmovs r0, #1\nmsr control, r0\nisb\nsvc #0\n"
               "ldr r2, [r1, #4]\nbkpt #0\n.ltorg",
               kThread));
    ASSERT_TRUE(b.handler(11, "ldr r5, [r1]\nbx lr", 0x2000));
    b.start();
    b.memory.hostPageRequests.clear();
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(2), kThread | 1);
    EXPECT_EQ(b.core.reg(5), 0x30000u);
    std::vector<uint32_t> asked;
    for (const auto& r : b.memory.hostPageRequests)
        if (r.pageAddress == kVtor) asked.push_back(r.attributes);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), 0u) << "the thread read through a page granted to the handler";
}

TEST(CoreSystem, StackingBelowMsplimWritesNothingAndEscalates) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("ldr r0, =0x2ff00\nmsr msplim, r0\nsvc #0\nbkpt #0\n.ltorg", kThread));
    ASSERT_TRUE(b.handler(11, "bkpt #1", 0x2000));
    ASSERT_TRUE(b.handler(3, "mrs r7, ipsr\nmov r5, sp\nbkpt #2", 0x2100));
    b.start(0x2FF10);
    b.memory.setWord(0x2FEF0, 0xA5A5A5A5u);
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(7), 3u);
    EXPECT_EQ(b.core.reg(5), 0x2FF00u);
    EXPECT_EQ(b.sys(kCfsr), 1u << 20);  // STKOF
    EXPECT_EQ(b.sys(kHfsr), 1u << 30);  // FORCED
    EXPECT_EQ(b.memory.word(0x2FEF0), 0xA5A5A5A5u);
}

TEST(CoreSystem, APushBelowPsplimFaultsWithoutStoring) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(
        b.code("ldr r0, =0x20000\nmsr psp, r0\nldr r0, =0x1fff8\nmsr psplim, r0\n"
               "movs r0, #2\nmsr control, r0\nisb\npush {r0, r1}\npush {r0, r1}\n"
               "bkpt #0\n.ltorg",
               kThread));
    ASSERT_TRUE(b.handler(6, "mrs r7, ipsr\nmrs r5, psp\nbkpt #1", 0x2000));
    b.start();
    b.setSys(kShcsr, 7u << 16);
    b.memory.setWord(0x1FFF4, 0xA5A5A5A5u);
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(7), 6u);
    EXPECT_EQ(b.sys(kCfsr), 1u << 20);
    EXPECT_EQ(b.memory.word(0x1FFF4), 0xA5A5A5A5u);
    // The exception frame would cross the limit as well: PSP is left at it.
    EXPECT_EQ(b.core.reg(5), 0x1FFF8u);
}

TEST(CoreSystem, InvalidExceptionReturnIsAnInvpcUsageFault) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("svc #0\nbkpt #0", kThread));
    // Handler mode on the process stack does not exist.
    ASSERT_TRUE(b.handler(11, "ldr r0, =0xFFFFFFF5\nbx r0\n.ltorg", 0x2000));
    ASSERT_TRUE(b.handler(6, "mrs r7, ipsr\nbkpt #1", 0x2100));
    b.start();
    b.setSys(kShcsr, 7u << 16);
    b.setSys(0xE000ED1Cu, 0x80000000u);  // SVCall below UsageFault
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(7), 6u);
    EXPECT_EQ(b.sys(kCfsr), 1u << 18);
    // Thread mode: the same value is a plain (execute-never) branch target.
    SysBench t;
    ASSERT_TRUE(t.code("ldr r0, =0xFFFFFFF9\nbx r0\n.ltorg", kThread));
    ASSERT_TRUE(t.handler(4, "mrs r7, ipsr\nbkpt #1", 0x2100));
    t.start();
    t.setSys(kShcsr, 7u << 16);
    ASSERT_EQ(t.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(t.core.reg(7), 4u);
    EXPECT_EQ(t.sys(kCfsr), 1u);  // IACCVIOL
}

// Priority grouping: within a group a pending interrupt waits, across groups it preempts.
TEST(CoreSystem, PrigroupDecidesWhetherAPendingInterruptPreempts) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        uint32_t prigroup;
        bool preempts;
    } cases[] = {{4, true}, {5, false}, {6, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.prigroup);
        SysBench b;
        ASSERT_TRUE(b.code("1: b 1b", kThread));
        // Line 5 (0x60) pends line 7 (0x40) and notes whether 7 ran before it goes on.
        ASSERT_TRUE(b.handler(16 + 5,
                              "ldr r1, =0xE000E200\nmovs r0, #0x80\nstr r0, [r1]\nmov r6, r8\n"
                              "bkpt #0\n.ltorg",
                              0x2000));
        ASSERT_TRUE(b.handler(16 + 7, "movs r0, #7\nmov r8, r0\nbx lr", 0x2100));
        b.start();
        b.setSys(kAircr, 0x05FA0000u | k.prigroup << 8);
        b.setSys(0xE000E404u, 0x40006000u);  // IPR1: line 5 0x60, line 7 0x40
        b.setSys(0xE000E100u, 0xA0);
        b.core.setIrqLine(5, true);
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
        EXPECT_EQ(b.core.reg(6), k.preempts ? 7u : 0u);
        // ICSR: line 5 active; line 7 still pending when it did not preempt.
        uint32_t icsr = b.sys(kIcsr);
        EXPECT_EQ(icsr & 0x1FF, 21u);
        EXPECT_EQ((icsr >> 12) & 0x1FF, k.preempts ? 0u : 23u);
        EXPECT_EQ(b.sys(kAircr), 0xFA050000u | k.prigroup << 8);
    }
}

TEST(CoreSystem, SysTickCountsCoreCyclesAndFlagsTheWrap) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("1: b 1b", kThread));
    b.start();
    b.setSys(0xE000E014u, 999);
    b.setSys(0xE000E018u, 123);  // any write clears it
    EXPECT_EQ(b.sys(0xE000E018u), 0u);
    b.setSys(0xE000E010u, 5);  // core clock, no interrupt, enable
    b.core.run(500);
    EXPECT_EQ(b.sys(0xE000E018u), 500u);
    EXPECT_EQ(b.sys(0xE000E010u) >> 16, 0u);
    b.core.run(500);
    EXPECT_EQ(b.sys(0xE000E018u), 0u);
    EXPECT_EQ(b.sys(0xE000E010u), (1u << 16) | 5);
    EXPECT_EQ(b.sys(0xE000E010u), 5u);  // reading cleared COUNTFLAG
    b.core.run(1);
    EXPECT_EQ(b.sys(0xE000E018u), 999u);
    EXPECT_EQ(b.sys(0xE000E01Cu), 249u);
    // No reference clock: NOREF, and CLKSOURCE stays 1.
    SysBench n;
    n.config.stclkHz = 0;
    ASSERT_TRUE(n.code("1: b 1b", kThread));
    n.start();
    EXPECT_EQ(n.sys(0xE000E01Cu), 1u << 31);
    n.setSys(0xE000E010u, 1);
    EXPECT_EQ(n.sys(0xE000E010u), 5u);
}

TEST(CoreSystem, LockupHoldsTheCoreUntilAnNmiOrAReset) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("udf #0", kThread));
    ASSERT_TRUE(b.handler(3, "udf #1", 0x2000));
    ASSERT_TRUE(b.handler(2, "mrs r7, ipsr\nmov r5, sp\nbkpt #0", 0x2100));
    b.start();
    EXPECT_EQ(b.core.run(100), RunStatus::Lockup);
    EXPECT_TRUE(b.core.lockedUp());
    EXPECT_EQ(b.core.reg(15), 0xEFFFFFFEu);
    uint64_t count = b.core.instructionCount();
    EXPECT_EQ(b.core.run(100), RunStatus::Lockup);
    EXPECT_EQ(b.core.instructionCount(), count);
    b.core.setNmi(true);
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_FALSE(b.core.lockedUp());
    EXPECT_EQ(b.core.reg(7), 2u);
    EXPECT_EQ(b.memory.word(b.core.reg(5) + 24), 0xEFFFFFFEu);  // the stacked return address
    // A fault in the NMI handler: locked up for good, until reset.
    SysBench n;
    ASSERT_TRUE(n.code("1: b 1b", kThread));
    ASSERT_TRUE(n.handler(2, "udf #2", 0x2100));
    n.start();
    n.core.setNmi(true);
    EXPECT_EQ(n.core.run(100), RunStatus::Lockup);
    n.core.setNmi(false);
    n.core.setNmi(true);
    EXPECT_EQ(n.core.run(100), RunStatus::Lockup);
    n.core.reset();
    EXPECT_FALSE(n.core.lockedUp());
    EXPECT_EQ(n.core.run(10), RunStatus::LimitReached);
}

// Faults on data accesses: the unprivileged system space, UNALIGN_TRP, the reserved space.
TEST(CoreSystem, AccessFaultsSetTheirStatusBits) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* name;
        const char* code;
        uint32_t ccr;
        uint32_t ipsr, cfsr, bfar;
    } cases[] = {
        {"unprivileged SCS store",
         "movs r0, #1\nmsr control, r0\nisb\nldr r1, =0xE000ED08\n"
         "str r0, [r1]\nbkpt #0\n.ltorg",
         0x201, 5, 0x8200, 0xE000ED08u},
        {"unaligned word under UNALIGN_TRP", "ldr r1, =0x4001\nldr r0, [r1]\nbkpt #0\n.ltorg",
         0x209, 6, 0x01000000, 0},
        {"unaligned word allowed", "ldr r1, =0x4001\nldr r0, [r1]\nmovs r7, #0\nbkpt #0\n.ltorg",
         0x201, 0, 0, 0},
        {"reserved system space reads 0",
         "ldr r1, =0xE0001000\nstr r1, [r1]\nldr r7, [r1]\n"
         "bkpt #0\n.ltorg",
         0x201, 0, 0, 0},
        {"private bus abort", "ldr r1, =0xE0040000\nldr r0, [r1]\nbkpt #0\n.ltorg", 0x201, 5,
         0x8200, 0xE0040000u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SysBench b;
        ASSERT_TRUE(b.code(k.code, kThread));
        for (unsigned exc : {4u, 5u, 6u})
            ASSERT_TRUE(b.handler(exc, "mrs r7, ipsr\nbkpt #1", 0x2000 + 0x100 * exc));
        b.start();
        b.setSys(kShcsr, 7u << 16);
        b.setSys(kCcr, k.ccr);
        ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
        EXPECT_EQ(b.core.reg(7), k.ipsr);
        EXPECT_EQ(b.sys(kCfsr), k.cfsr);
        if (k.bfar) {
            EXPECT_EQ(b.sys(kBfar), k.bfar);
        }
    }
}

// WFE takes a set event register without sleeping; SEVONPEND makes a new pending line an
// event even while it is disabled; WFI ends on a line masked by PRIMASK without taking it.
TEST(CoreSystem, WaitForEventAndInterruptWakeOnTheirConditions) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(
        b.code("sev\nwfe\nmovs r0, #1\nwfe\nmovs r0, #2\ncpsid i\nwfi\nmovs r0, #3\n"
               "cpsie i\nbkpt #0",
               kThread));
    ASSERT_TRUE(b.handler(16 + 3, "movs r6, #33\nbx lr", 0x2000));
    b.start();
    EXPECT_EQ(b.core.run(100), RunStatus::Sleeping);  // the second WFE
    EXPECT_EQ(b.core.reg(0), 1u);
    EXPECT_TRUE(b.core.sleeping());
    uint64_t count = b.core.instructionCount();
    b.core.advanceSleep(1000);
    EXPECT_EQ(b.core.run(100), RunStatus::Sleeping);
    EXPECT_EQ(b.core.instructionCount(), count);
    EXPECT_EQ(b.core.cycleCount(), count + 1000);
    b.setSys(0xE000ED10u, 0x10);                      // SEVONPEND
    b.core.setIrqLine(3, true);                       // pending, not enabled
    EXPECT_EQ(b.core.run(100), RunStatus::Sleeping);  // now in WFI
    EXPECT_EQ(b.core.reg(0), 2u);
    b.core.setIrqLine(3, false);  // released: the pending state stays
    b.setSys(0xE000E100u, 1u << 3);
    ASSERT_EQ(b.toBreakpoint(), RunStatus::Fault);
    EXPECT_EQ(b.core.reg(0), 3u);
    EXPECT_EQ(b.core.reg(6), 33u);  // taken once PRIMASK was cleared
}

TEST(CoreSystem, SleepOnExitSleepsWhenTheLastHandlerReturns) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(
        b.code("ldr r0, =0xE000ED10\nmovs r1, #2\nstr r1, [r0]\nldr r0, =0xE000E100\n"
               "movs r1, #1\nstr r1, [r0]\n1: adds r7, #1\nb 1b\n.ltorg",
               kThread));
    ASSERT_TRUE(b.handler(16, "adds r6, #1\nbx lr", 0x2000));
    b.start();
    b.core.run(50);
    uint32_t thread = b.core.reg(7);
    b.core.setIrqLine(0, true);
    b.core.setIrqLine(0, false);
    EXPECT_EQ(b.core.run(1000), RunStatus::Sleeping);
    EXPECT_EQ(b.core.reg(6), 1u);
    EXPECT_EQ(b.core.reg(7), thread);
    b.core.setIrqLine(0, true);
    b.core.setIrqLine(0, false);
    EXPECT_EQ(b.core.run(1000), RunStatus::Sleeping);
    EXPECT_EQ(b.core.reg(6), 2u);
    EXPECT_EQ(b.core.reg(7), thread);
}

// The rules of exception entry and return, each case run with its frames on a cached host page
// (the common entry and return) and through the memory word by word (the full ones). The
// thread pends line 0 where a case needs it (ISPR); a fault handler notes its exception in r7.
// The monitor's rows tell the entry's clear from the return's: a STREX in the handler after
// the thread's LDREX sees only the entry's, the thread's after the handler's only the return's.
TEST(CoreSystem, ExceptionEntryAndReturnKeepTheirRules) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kResume = 0x1800, kIser = 0xE000E100u, kIpr0 = 0xE000E400u,
                       kShpr1 = 0xE000ED18u, kShpr2 = 0xE000ED1Cu, kScr = 0xE000ED10u;
    const std::string pendLine0 = "ldr r2, =0xE000E200\nmovs r3, #1\nstr r3, [r2]\nisb\n";
    const std::string noteFault = "mrs r7, ipsr\nbkpt #1";
    // A handler that returns to Thread mode at kResume on a frame of its own making, whatever
    // else is active.
    const std::string toThreadAtResume =
        "sub sp, #32\nldr r0, =0x1801\nstr r0, [sp, #24]\nldr r0, =0x01000000\n"
        "str r0, [sp, #28]\nldr r0, =0xFFFFFFF9\nbx r0\n.ltorg";
    struct Reg {
        unsigned r;
        uint32_t value;
    };
    struct Sys {
        uint32_t address, value;
    };
    struct Case {
        const char* name;
        std::string thread;
        std::vector<std::pair<unsigned, std::string>> handlers;
        std::vector<Sys> writes;  // after reset
        RunStatus status;
        std::vector<Reg> regs;
        std::vector<Sys> sys = {};
        std::function<void(SysBench&)> setup = nullptr;
        uint32_t stored = 0;  // the word at 0x4000 after
    };
    const uint32_t usageFaultAt40 = 0x40u << 16, svcAt40 = 0x40u << 24;
    const Case cases[] = {
        {"a handler's STREX after the thread's LDREX fails",
         "ldr r0, =0x4000\nldrex r1, [r0]\n" + pendLine0 + "bkpt #0\n.ltorg",
         {{16, "ldr r0, =0x4000\nmovs r3, #5\nstrex r6, r3, [r0]\nbx lr\n.ltorg"}},
         {{kIser, 1}},
         RunStatus::Fault,
         {{6, 1}}},
        {"a handler's STREX after its own LDREX stores",
         pendLine0 + "bkpt #0\n.ltorg",
         {{16, "ldr r0, =0x4000\nldrex r1, [r0]\nmovs r3, #5\nstrex r6, r3, [r0]\nbx lr\n.ltorg"}},
         {{kIser, 1}},
         RunStatus::Fault,
         {{6, 0}},
         {},
         nullptr,
         5},
        {"the thread's STREX after a handler's LDREX fails",
         pendLine0 + "ldr r0, =0x4000\nmovs r3, #5\nstrex r6, r3, [r0]\nbkpt #0\n.ltorg",
         {{16, "ldr r0, =0x4000\nldrex r1, [r0]\nbx lr\n.ltorg"}},
         {{kIser, 1}},
         RunStatus::Fault,
         {{6, 1}}},
        // Non-secure BASEPRI 0x40 is 0xA0 under PRIS, below a Secure line at 0x60.
        {"a Secure line preempts the Non-secure BASEPRI that PRIS lowers",
         "movs r0, #0x40\nmsr basepri_ns, r0\n" + pendLine0 + "bkpt #0\n.ltorg",
         {{16, "movs r6, #1\nbx lr"}},
         {{kAircr, 0x05FA0000u | 1u << 14}, {kIpr0, 0x60}, {kIser, 1}},
         RunStatus::Fault,
         {{6, 1}}},
        {"the Non-secure BASEPRI holds a Secure line off without PRIS",
         "movs r0, #0x40\nmsr basepri_ns, r0\n" + pendLine0 + "bkpt #0\n.ltorg",
         {{16, "movs r6, #1\nbx lr"}},
         {{kIpr0, 0x60}, {kIser, 1}},
         RunStatus::Fault,
         {{6, 0}}},
        // Held off by a mask, the pending line is taken right after the MSR that lowers
        // it, before the next instruction (r6 still 0 there), not after the writes that keep
        // it off; twice, the second time by the records the first decoded. The handler notes
        // r6 in r7 at each entry, a digit each.
        {"a pending line is taken right after the MSR that clears BASEPRI",
         "movs r5, #2\n1: movs r6, #0\nmovs r0, #0x40\nmsr basepri, r0\n" + pendLine0 +
             "movs r1, #0x20\nmsr basepri_max, r1\nmsr psp, r1\nmovs r0, #0\n"
             "msr basepri, r0\nmovs r6, #1\nsubs r5, #1\nbne 1b\nbkpt #0\n.ltorg",
         {{16, "lsls r7, r7, #4\nadds r7, r6\nadds r7, #1\nbx lr"}},
         {{kIpr0, 0x40}, {kIser, 1}},
         RunStatus::Fault,
         {{7, 0x11}}},
        {"a pending line is taken right after the MSR that clears PRIMASK",
         "movs r5, #2\n1: movs r6, #0\nmovs r0, #1\nmsr primask, r0\n" + pendLine0 +
             "mrs r1, msp\nmsr msp, r1\nmovs r0, #0\nmsr primask, r0\nmovs r6, #1\n"
             "subs r5, #1\nbne 1b\nbkpt #0\n.ltorg",
         {{16, "lsls r7, r7, #4\nadds r7, r6\nadds r7, #1\nbx lr"}},
         {{kIpr0, 0x40}, {kIser, 1}},
         RunStatus::Fault,
         {{7, 0x11}}},
        // PendSV set through ICSR is taken right after the store; held off by PRIMASK, right
        // after the MSR that clears it (r6 1 there). Twice each, as above.
        {"PendSV set through ICSR is taken right after the store",
         "ldr r2, =0xE000ED04\nmov.w r3, #0x10000000\nmovs r5, #2\n1: movs r6, #0\n"
         "str r3, [r2]\nmovs r6, #1\nsubs r5, #1\nbne 1b\nbkpt #0\n.ltorg",
         {{14, "lsls r7, r7, #4\nadds r7, r6\nadds r7, #1\nbx lr"}},
         {},
         RunStatus::Fault,
         {{7, 0x11}}},
        {"PendSV set through ICSR under PRIMASK is taken once it is cleared",
         "ldr r2, =0xE000ED04\nmov.w r3, #0x10000000\nmovs r5, #2\n1: movs r6, #0\n"
         "movs r0, #1\nmsr primask, r0\nstr r3, [r2]\nmovs r6, #1\nmovs r0, #0\n"
         "msr primask, r0\nmovs r6, #2\nsubs r5, #1\nbne 1b\nbkpt #0\n.ltorg",
         {{14, "lsls r7, r7, #4\nadds r7, r6\nadds r7, #1\nbx lr"}},
         {},
         RunStatus::Fault,
         {{7, 0x22}}},
        {"SLEEPONEXIT sleeps on the return to Thread mode",
         pendLine0 + "movs r7, #1\nbkpt #0\n.ltorg",
         {{16, "movs r6, #1\nbx lr"}},
         {{kScr, 2}, {kIser, 1}},
         RunStatus::Sleeping,
         {{6, 1}, {7, 0}}},
        // Line 0 (0x80) calls SVC (0x40), which returns to Thread mode with line 0 active.
        {"a return to Thread mode with another exception active is INVPC",
         pendLine0 + "bkpt #0\n.ltorg",
         {{16, "svc #0\nbkpt #3"}, {11, toThreadAtResume}, {6, noteFault}},
         {{kCcr, 0x200}, {kShcsr, 7u << 16}, {kShpr2, svcAt40}, {kIpr0, 0x80}, {kIser, 1}},
         RunStatus::Fault,
         {{7, 6}, {6, 0}},
         {{kCfsr, 1u << 18}}},
        {"NONBASETHRDENA lets it return to Thread mode",
         pendLine0 + "bkpt #0\n.ltorg",
         {{16, "svc #0\nbkpt #3"}, {11, toThreadAtResume}, {6, noteFault}},
         {{kCcr, 0x201}, {kShcsr, 7u << 16}, {kShpr2, svcAt40}, {kIpr0, 0x80}, {kIser, 1}},
         RunStatus::Fault,
         {{7, 0}, {6, 0x77}},
         {{kCfsr, 0}}},
        // A fault of the priority the processor runs at escalates; one above it is taken.
        {"a UsageFault at the execution priority escalates to HardFault",
         pendLine0 + "bkpt #0\n.ltorg",
         {{16, "udf #0"}, {6, noteFault}, {3, noteFault}},
         {{kShcsr, 7u << 16}, {kShpr1, usageFaultAt40}, {kIpr0, 0x40}, {kIser, 1}},
         RunStatus::Fault,
         {{7, 3}},
         {{kHfsr, 1u << 30}, {kCfsr, 1u << 16}}},
        {"a UsageFault above the execution priority is taken",
         pendLine0 + "bkpt #0\n.ltorg",
         {{16, "udf #0"}, {6, noteFault}, {3, noteFault}},
         {{kShcsr, 7u << 16}, {kShpr1, usageFaultAt40}, {kIpr0, 0x60}, {kIser, 1}},
         RunStatus::Fault,
         {{7, 6}},
         {{kHfsr, 0}, {kCfsr, 1u << 16}}},
        // The entry's own fault (a vector without the Thumb bit), of the entered exception's
        // priority.
        {"an entry's INVSTATE at the entered priority escalates to HardFault",
         "svc #0\nbkpt #0",
         {{11, "movs r6, #1\nbkpt #2"}, {6, noteFault}, {3, noteFault}},
         {{kShcsr, 7u << 16}, {kShpr1, usageFaultAt40}, {kShpr2, svcAt40}},
         RunStatus::Fault,
         {{7, 3}, {6, 0}},
         {{kHfsr, 1u << 30}, {kCfsr, 1u << 17}},
         [](SysBench& b) { b.memory.setWord(kVtor + 4 * 11, 0x2000); }},
        {"an entry's INVSTATE above the entered priority is taken",
         "svc #0\nbkpt #0",
         {{11, "movs r6, #1\nbkpt #2"}, {6, noteFault}, {3, noteFault}},
         {{kShcsr, 7u << 16}, {kShpr1, usageFaultAt40}, {kShpr2, 0x60u << 24}},
         RunStatus::Fault,
         {{7, 6}, {6, 0}},
         {{kHfsr, 0}, {kCfsr, 1u << 17}},
         [](SysBench& b) { b.memory.setWord(kVtor + 4 * 11, 0x2000); }},
    };
    // A case's fatal failure ends that case only.
    auto run = [&](const Case& k, bool hostPages) {
        SysBench b;
        b.memory.hostPages = hostPages;
        ASSERT_TRUE(b.code("movs r6, #0\nmovs r7, #0\n" + k.thread, kThread));
        ASSERT_TRUE(b.code("mrs r7, ipsr\nmovs r6, #0x77\nbkpt #4", kResume));
        uint32_t at = 0x2000;
        for (const auto& [exc, source] : k.handlers) {
            ASSERT_TRUE(b.handler(exc, source, at));
            at += 0x100;
        }
        if (k.setup) k.setup(b);
        b.start();
        for (const Sys& w : k.writes) b.setSys(w.address, w.value);
        const RunStatus status = b.core.run(1000);
        ASSERT_EQ(status, k.status) << b.core.faultText();
        if (status == RunStatus::Fault) {
            EXPECT_EQ(b.core.faultKind(), coremodel::FaultKind::Breakpoint) << b.core.faultText();
        }
        for (const Reg& r : k.regs) EXPECT_EQ(b.core.reg(r.r), r.value) << "r" << r.r;
        for (const Sys& r : k.sys) EXPECT_EQ(b.sys(r.address), r.value) << std::hex << r.address;
        EXPECT_EQ(b.memory.word(0x4000), k.stored);
    };
    for (const Case& k : cases)
        for (bool hostPages : {true, false}) {
            SCOPED_TRACE(std::string(k.name) + (hostPages ? "" : ", frames word by word"));
            run(k, hostPages);
        }
}

// The run of exceptions a bench takes, in slices of 1 to 7 instructions: SysTick every 37
// cycles, whose handler pends a line that preempts it (nested, returning to the handler) and, on
// other ticks, one that waits for it (tail-chained). The thread pushes and pops on the stack
// CONTROL selects, gives each register of the frame a value of its own, holds the local monitor
// over two instructions (a STREX after an interrupt fails and leaves the word) and waits for an
// event every eighth pass, which the tail-chained line sends. With `hostPages` off every frame
// goes word by word through the memory, the way the full entry and return take it.
struct RunShape {
    const char* name;
    uint32_t control;   // the thread's CONTROL
    bool fp;            // the thread and the tail-chained handler use the floating-point unit
    bool nonSecure;     // the thread runs Non-secure, the handlers Secure
    uint32_t spOffset;  // the stacks start this far above a page boundary
};

struct ExceptionRun {
    SysBench b;
    ExceptionRun(const RunShape& shape, bool hostPages) {
        b.memory.hostPages = hostPages;
        const std::string fp = shape.fp ? "vmov s0, r4\nvadd.f32 s1, s0, s0\n" : "";
        const uint32_t psp = 0x28000 + shape.spOffset, msp = 0x30000 + shape.spOffset;
        EXPECT_TRUE(
            b.code("ldr r0, =" + std::to_string(psp) + "\nmsr psp, r0\nmovs r0, #" +
                       std::to_string(shape.control) +
                       "\nmsr control, r0\nisb\nmovs r4, #0\nmovs r5, #0\n"
                       "1: adds r4, #1\nadds r1, r4, #1\nadds r2, r4, #2\nadds r3, r4, #3\n" +
                       fp +
                       "mov r12, r5\nmov lr, r6\npush {r4, r5}\nldrex r0, [sp]\n"
                       "eors r5, r4\nstrex r0, r5, [sp]\npop {r6, r7}\n"
                       "adds r5, r5, r6\nlsls r6, r4, #31\nbne 2f\nsub sp, #4\nadd sp, #4\n"
                       "2: tst r4, #7\nbne 3f\nwfe\nwfe\n3: cmp r4, #250\nblt 1b\nbkpt #0\n.ltorg",
                   kThread));
        EXPECT_TRUE(b.handler(15,
                              "add r8, #1\nmov r0, r8\nmovs r1, #3\nands r0, r1\n"
                              "ldr r1, =0xE000EF00\ncmp r0, #1\nbhi 3f\nstr r0, [r1]\n"
                              "3: bx lr\n.ltorg",
                              0x2000));
        EXPECT_TRUE(b.handler(16, "add r9, #1\nbx lr", 0x2100));
        EXPECT_TRUE(b.handler(17,
                              "add r11, #1\nmov r0, r11\n" +
                                  std::string(shape.fp ? "vmov s2, r0\n" : "") + "sev\nbx lr",
                              0x2200));
        b.start(msp);
        if (shape.fp) b.setSys(0xE000ED88u, 0xFu << 20);  // CPACR: the unit on
        b.setSys(0xE000ED20u, 0x80u << 24);               // SysTick 0x80
        b.setSys(0xE000E400u, 0xC040u);  // line 0 0x40 (preempts), line 1 0xC0 (waits)
        b.setSys(0xE000E100u, 3);
        b.setSys(0xE000E014u, 36);
        b.setSys(0xE000E018u, 0);
        b.setSys(0xE000E010u, 7);
        if (shape.nonSecure) {
            // The thread's code and stacks Non-secure; the vectors, handlers and their stack
            // Secure.
            const uint32_t regions[2][2] = {{kThread, (kThread + 0xFE0) | 1},
                                            {0x20000, 0x3FFE0 | 1}};
            for (uint32_t n = 0; n < 2; ++n) {
                b.setSys(0xE000EDD8u, n);
                b.setSys(0xE000EDDCu, regions[n][0]);
                b.setSys(0xE000EDE0u, regions[n][1]);
            }
            b.setSys(0xE000EDD0u, 1);
            if (shape.fp) {
                b.setSys(0xE000ED8Cu, 3u << 10);  // NSACR: the unit Non-secure too
                b.setSys(0xE000ED88u, 0xFu << 20, coremodel::SystemView::NonSecure);
            }
            EXPECT_TRUE(b.core.setBanked(coremodel::kBankedMSP, true, msp));
            // The handlers' own stack in Secure memory.
            EXPECT_TRUE(b.core.setBanked(coremodel::kBankedMSP, false, 0x48000 + shape.spOffset));
            b.core.setNonSecure(true);
        }
    }
};

// The core's whole architectural state as its checkpoint holds it: the registers of both
// states, the local monitor, the exception model's pending and active bits and registers, sleep
// and the event register, the floating-point context.
std::string architecturalState(ThumbCore& core) {
    cptest::MemoryStreams streams;
    EXPECT_TRUE(coremodeltest::CoreCheckpoint(core).save(&streams));
    return streams.files["core"];
}

// The common entry and return take shortcuts, and the full ones read and write a frame inside
// one cached host page at once: run against the same exceptions taken word by word through the
// memory, the two cores hold the same registers and ICSR after every slice, the same whole
// architectural state after every slice that moved the exceptions, and the same memory at the
// end. Thread mode on MSP, on PSP, and unprivileged on PSP; then the frames the
// common entry and return leave to the full ones, through host pages: floating-point frames,
// a Non-secure thread under Secure handlers, and frames across a page boundary.
TEST(CoreSystem, QuickEntryAndReturnMatchTheFullOnes) {
    REQUIRE_TOOLCHAIN();
    const coremodeltest::Deadline deadline(300);
    const RunShape shapes[] = {
        {"on MSP", 0, false, false, 4},
        {"on PSP", 2, false, false, 4},
        {"unprivileged on PSP", 3, false, false, 4},
        {"floating-point frames", 2, true, false, 4},
        {"Non-secure thread on MSP", 0, false, true, 4},
        {"unprivileged Non-secure thread on PSP", 3, false, true, 4},
        {"frames across a page boundary on MSP", 0, false, false, 0x14},
        {"frames across a page boundary on PSP", 2, false, false, 0x14},
        {"Non-secure floating-point frames across a page boundary", 3, true, true, 0x14},
    };
    for (const RunShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ExceptionRun quick(shape, true), full(shape, false);
        ThumbCore &q = quick.b.core, &f = full.b.core;
        RunStatus status = RunStatus::LimitReached;
        unsigned sleeps = 0;
        uint32_t lastIcsr = 0;
        for (unsigned slice = 0; slice < 20000 && status != RunStatus::Fault; ++slice) {
            const uint64_t n = slice % 7 + 1;
            status = q.run(n);
            ASSERT_EQ(status, f.run(n)) << "slice " << slice;
            if (status == RunStatus::Sleeping) {
                ++sleeps;
                q.advanceSleep(9);
                f.advanceSleep(9);
            }
            ASSERT_EQ(q.instructionCount(), f.instructionCount()) << "slice " << slice;
            for (unsigned r = 0; r < 16; ++r)
                ASSERT_EQ(q.reg(r), f.reg(r)) << "r" << r << ", slice " << slice;
            const uint32_t icsr = quick.b.sys(kIcsr);
            ASSERT_EQ(icsr, full.b.sys(kIcsr)) << "slice " << slice;
            // The whole state where an exception was entered or returned from, or the core
            // woke or slept, and every 16th slice besides.
            if (icsr != lastIcsr || status == RunStatus::Sleeping || slice % 16 == 0) {
                ASSERT_EQ(architecturalState(q), architecturalState(f)) << "slice " << slice;
            }
            lastIcsr = icsr;
        }
        ASSERT_EQ(status, RunStatus::Fault) << q.lockupText();
        EXPECT_EQ(q.faultKind(), coremodel::FaultKind::Breakpoint) << q.faultText();
        EXPECT_EQ(q.reg(4), 250u);
        // Every kind happened: ticks, nested and tail-chained lines, sleep.
        EXPECT_GT(q.reg(8), 40u);
        EXPECT_GT(q.reg(9), 10u);
        EXPECT_GT(q.reg(11), 10u);
        EXPECT_GT(sleeps, 0u);
        EXPECT_TRUE(quick.b.memory.ram == full.b.memory.ram);
    }
}

// A kernel's switches as the fast loop takes them: PendSV pended through ICSR inside critical
// sections by BASEPRI and PRIMASK, taken at the MSR that ends them (or at once, outside one),
// with SysTick preempting every 37 cycles, its wraps falling on every instruction of the
// thread in turn. Run by the fast forms and by the full handlers in slices of every length, the
// two cores hold the same registers, ICSR and count after every slice, and the same whole
// architectural state where an exception was entered or returned from.
TEST(CoreSystem, ExceptionsMadeTakeableInTheFastLoopAreTakenAsBetweenSlices) {
    REQUIRE_TOOLCHAIN();
    const coremodeltest::Deadline deadline(300);
    const std::string thread =
        "ldr r2, =0xE000ED04\nmov.w r3, #0x10000000\nmovs r4, #0\n"
        "1: movs r0, #0x20\nmsr basepri, r0\nstr r3, [r2]\nadds r5, r4, #1\nadds r6, r5, r4\n"
        "movs r0, #0\nmsr basepri, r0\nadds r7, r6, #3\ntst r4, #3\nbne 2f\nstr r3, [r2]\n"
        "2: movs r1, #1\nmsr primask, r1\nstr r3, [r2]\nmovs r1, #0\nmsr primask, r1\n"
        "adds r4, #1\ncmp r4, #200\nblt 1b\nbkpt #0\n.ltorg";
    struct Bench {
        SysBench b;
        coremodeltest::OneCycleEach fullHandlers;
        explicit Bench(bool full, const std::string& thread) {
            EXPECT_TRUE(b.code(thread, kThread));
            EXPECT_TRUE(b.handler(14, "add r8, #1\nmov r0, r8\nadds r0, r4\nbx lr", 0x2000));
            EXPECT_TRUE(b.handler(15, "add r9, #1\nmov r1, r9\nbx lr", 0x2100));
            if (full) b.core.setCpiHandler(&fullHandlers);
            b.start();
            b.setSys(0xE000ED20u, 0x40u << 16);  // PendSV 0x40, SysTick 0 (preempts it)
            b.setSys(0xE000E014u, 36);
            b.setSys(0xE000E018u, 0);
            b.setSys(0xE000E010u, 7);
        }
    };
    for (unsigned phase = 0; phase < 4; ++phase) {
        SCOPED_TRACE(phase);
        // The wraps fall elsewhere in the thread's loop with each phase.
        std::string shifted;
        for (unsigned k = 0; k < phase; ++k) shifted += "nop\n";
        Bench fast(false, shifted + thread), full(true, shifted + thread);
        ThumbCore &q = fast.b.core, &f = full.b.core;
        RunStatus status = RunStatus::LimitReached;
        uint32_t lastIcsr = 0;
        for (unsigned slice = 0; slice < 40000 && status != RunStatus::Fault; ++slice) {
            const uint64_t n = slice % 8 == 7 ? 40 : slice % 8 + 1;
            status = q.run(n);
            ASSERT_EQ(status, f.run(n)) << "slice " << slice;
            ASSERT_EQ(q.instructionCount(), f.instructionCount()) << "slice " << slice;
            for (unsigned r = 0; r < 16; ++r)
                ASSERT_EQ(q.reg(r), f.reg(r)) << "r" << r << ", slice " << slice;
            const uint32_t icsr = fast.b.sys(kIcsr);
            ASSERT_EQ(icsr, full.b.sys(kIcsr)) << "slice " << slice;
            if (icsr != lastIcsr) {
                ASSERT_EQ(architecturalState(q), architecturalState(f)) << "slice " << slice;
            }
            lastIcsr = icsr;
        }
        ASSERT_EQ(status, RunStatus::Fault);
        EXPECT_EQ(q.faultKind(), coremodel::FaultKind::Breakpoint) << q.faultText();
        EXPECT_EQ(q.reg(4), 200u);
        EXPECT_EQ(q.reg(8), 450u) << "PendSV entries";
        EXPECT_GT(q.reg(9), 100u) << "SysTick entries";
    }
}

// Pending exceptions are taken by priority, then number, whatever changed while they waited
// (the core keeps the most urgent pending one between changes): lines 0-3 and SysTick pended
// while PRIMASK holds them off, then changes, then PRIMASK cleared. Each handler notes its
// exception number; the ones left pending are listed after.
TEST(CoreSystem, PendingExceptionsAreTakenInOrderWhateverChangedWhileTheyWaited) {
    REQUIRE_TOOLCHAIN();
    constexpr uint32_t kIser = 0xE000E100u, kIcer = 0xE000E180u, kIspr = 0xE000E200u,
                       kIcpr = 0xE000E280u, kIpr0 = 0xE000E400u, kShpr3 = 0xE000ED20u,
                       kStir = 0xE000EF00u;
    struct Write {
        uint32_t address, value;
    };
    struct Case {
        const char* name;
        std::vector<Write> before;  // then a run with PRIMASK set
        std::vector<Write> after;   // then a run, the input lines asserted, then PRIMASK
        uint32_t basepri;           // cleared (BASEPRI from `basepri`)
        std::vector<uint32_t> taken;
        std::vector<unsigned> lines = {};
    };
    const uint32_t icsrPendSt = 1u << 26;
    const Case cases[] = {
        // Lines 0-3 at 0x80, 0x40, 0x20, 0x60 (IPR0's bytes).
        {"by priority", {{kIpr0, 0x60204080u}, {kIspr, 0xF}}, {}, 0, {18, 17, 19, 16}},
        {"equal priorities by number", {{kIpr0, 0x20202020u}, {kIspr, 0xA}}, {}, 0, {17, 19}},
        {"a priority changed while pending",
         {{kIpr0, 0x60204080u}, {kIspr, 0xF}},
         {{kIpr0, 0x60A04080u}},
         0,
         {17, 19, 16, 18}},
        {"the most urgent one cleared",
         {{kIpr0, 0x60204080u}, {kIspr, 0xF}},
         {{kIcpr, 0x4}},
         0,
         {17, 19, 16}},
        {"the most urgent one disabled",
         {{kIpr0, 0x60204080u}, {kIspr, 0xF}},
         {{kIcer, 0x4}},
         0,
         {17, 19, 16}},
        {"one pended after", {{kIpr0, 0x60204080u}, {kIspr, 0x9}}, {{kStir, 1}}, 0, {17, 19, 16}},
        {"BASEPRI holds the lower ones", {{kIpr0, 0x60204080u}, {kIspr, 0xF}}, {}, 0x40, {18}},
        {"SysTick before a line of lower priority",
         {{kShpr3, 0x30u << 24}, {kIpr0, 0x80}, {kIspr, 0x1}},
         {{kIcsr, icsrPendSt}},
         0,
         {15, 16}},
        {"SysTick after a line of higher priority",
         {{kShpr3, 0xA0u << 24}, {kIpr0, 0x80}, {kIspr, 0x1}},
         {{kIcsr, icsrPendSt}},
         0,
         {16, 15}},
        {"SysTick before a line of its priority",
         {{kShpr3, 0x80u << 24}, {kIpr0, 0x80}, {kIspr, 0x1}},
         {{kIcsr, icsrPendSt}},
         0,
         {15, 16}},
        // Pended at the inputs, beside the one kept as the most urgent.
        {"a line asserted beside SysTick of its priority",
         {{kShpr3, 0x80u << 24}, {kIpr0, 0x80}, {kIcsr, icsrPendSt}},
         {},
         0,
         {15, 16},
         {0}},
        {"a line asserted above the waiting one",
         {{kIpr0, 0x8040}, {kIspr, 0x2}},
         {},
         0,
         {16, 17},
         {0}},
        {"a line asserted below the waiting one",
         {{kIpr0, 0x8040}, {kIspr, 0x1}},
         {},
         0,
         {16, 17},
         {1}},
        {"a line of its priority asserted before the waiting one",
         {{kIpr0, 0x4040}, {kIspr, 0x2}},
         {},
         0,
         {16, 17},
         {0}},
        {"a line of its priority asserted after the waiting one",
         {{kIpr0, 0x404040}, {kIspr, 0x2}},
         {},
         0,
         {17, 18},
         {2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SysBench b;
        ASSERT_TRUE(b.code("1: b 1b", kThread));
        const std::string note = "mrs r0, ipsr\nstr r0, [r7]\nadds r7, #4\nbx lr";
        for (unsigned exc : {15u, 16u, 17u, 18u, 19u})
            ASSERT_TRUE(b.handler(exc, note, 0x2000 + 0x40 * exc));
        b.start();
        b.core.setReg(7, 0x20000);
        b.setSys(kIser, 0xF);
        ASSERT_TRUE(b.core.setSystemRegister(coremodel::kBankedPRIMASK, 1));
        for (const Write& w : k.before) b.setSys(w.address, w.value);
        b.core.run(5);
        for (const Write& w : k.after) b.setSys(w.address, w.value);
        b.core.run(5);
        for (unsigned line : k.lines) {
            b.core.setIrqLine(line, true);
            b.core.setIrqLine(line, false);
        }
        b.core.run(5);
        ASSERT_EQ(b.core.reg(7), 0x20000u) << "taken under PRIMASK";
        ASSERT_TRUE(b.core.setSystemRegister(coremodel::kBankedBASEPRI, k.basepri));
        ASSERT_TRUE(b.core.setSystemRegister(coremodel::kBankedPRIMASK, 0));
        b.core.run(200);
        std::vector<uint32_t> taken;
        for (uint32_t a = 0x20000; a < b.core.reg(7); a += 4) taken.push_back(b.memory.word(a));
        EXPECT_EQ(taken, k.taken);
        EXPECT_EQ(b.core.ipsr(), 0u);
    }
}

// SysTick on the processor clock interrupts once a period, the next wrap following the last
// by the period, across a change of the reload value and a write of the counter; on the
// reference clock (one tick per 4000 cycles) once per so many ticks.
TEST(CoreSystem, SysTickInterruptsOncePerPeriodAcrossChanges) {
    REQUIRE_TOOLCHAIN();
    SysBench b;
    ASSERT_TRUE(b.code("1: b 1b", kThread));
    ASSERT_TRUE(b.handler(15, "add r8, #1\nbx lr", 0x2000));  // two cycles
    b.start();
    // Wraps of a counter cleared at cycle `from`, reloading `reload`, whose handler has counted
    // by cycle `to` (it counts in its first cycle).
    auto wraps = [](uint64_t from, uint64_t to, uint64_t reload) {
        return (to - 1 - from) / (reload + 1);
    };
    b.setSys(0xE000E014u, 49);
    b.setSys(0xE000E018u, 0);
    b.setSys(0xE000E010u, 7);
    b.core.run(5001);
    EXPECT_EQ(b.core.reg(8), wraps(0, 5001, 49));
    b.setSys(0xE000E014u, 29);  // from the counter's value at the next wrap
    b.setSys(0xE000E018u, 0);   // cleared: wraps one period from now
    const uint64_t from = b.core.cycleCount(), count = b.core.reg(8);
    b.core.run(3001);
    EXPECT_EQ(b.core.reg(8), count + wraps(from, from + 3001, 29));
    EXPECT_EQ(b.core.nextTimerEvent(), from + (wraps(from, from + 3001, 29) + 1) * 30);
    // The reference clock: 25 kHz against 100 MHz.
    b.setSys(0xE000E010u, 0);
    b.setSys(0xE000E014u, 9);
    b.setSys(0xE000E018u, 0);
    b.setSys(0xE000E010u, 3);
    const uint64_t refFrom = b.core.cycleCount(), refCount = b.core.reg(8);
    b.core.run(400000 + 1000);
    EXPECT_EQ(b.core.reg(8), refCount + 10);
    EXPECT_EQ(b.core.nextTimerEvent(), (refFrom / 4000 + 110) * 4000);
}

}  // namespace test_system
