// The SVC's exception entry as a plain run makes it: taken at the same instruction and in the
// same order as by a core running every instruction by its full handler (a CPI handler
// attached), with SysTick wrapping at each instruction around it, from a handler with an
// interrupt of its own priority pending, inside an IT block, masked by BASEPRI or PRIMASK
// (HardFault), with an interrupt above it raised between runs, with SLEEPONEXIT set on its
// return, and in runs of every length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/coremodel/FlatBench.h"

namespace test_svc_entry {

using coremodel::FaultKind;
using coremodel::RunStatus;

constexpr uint32_t kVtor = 0x8000, kThread = 0x1000, kLog = 0x20000;
constexpr uint32_t kShpr2 = 0xE000ED1Cu, kShpr3 = 0xE000ED20u, kIpr0 = 0xE000E400u;
constexpr uint32_t kSystRvr = 0xE000E014u, kSystCvr = 0xE000E018u, kSystCsr = 0xE000E010u;

// A handler's entry in the log at kLog (a byte count, then per entry: its number, its LR,
// its SP), followed by `rest`.
std::string logged(unsigned id, const std::string& rest) {
    return "ldr r0, =" + std::to_string(kLog) + "\nldr r1, [r0]\nadd r2, r0, r1\nmovs r3, #" +
           std::to_string(id) +
           "\nstr r3, [r2, #4]\nstr lr, [r2, #8]\nmov r3, sp\nstr r3, [r2, #12]\n"
           "adds r1, #12\nstr r1, [r0]\n" +
           rest + "\n.ltorg";
}

struct Case {
    const char* name;
    std::string thread;
    std::string svcHandler;  // besides its log entry
    std::string irq0Handler;
    uint32_t shpr2, shpr3, ipr0;      // priorities: SVC; SysTick; interrupts 0-3
    uint32_t sysTickReload;           // 0: SysTick off
    bool raiseIrq2;                   // interrupt 2 held during every 16th run
    std::string sysTickHandler = "";  // besides its log entry
};

// The case's code and vector table, assembled once.
struct Image : coremodeltest::CodeBench {
    bool assemble(const Case& c) {
        vtor = kVtor;
        memory.setWord(kVtor, 0x30000);
        memory.setWord(kVtor + 4, kThread | 1);
        return code(c.thread, kThread) &&
               handler(11, logged(11, c.svcHandler + "\nbx lr"), 0x2000) &&
               handler(3, logged(3, "bkpt #3"), 0x2400) &&
               handler(15, logged(15, c.sysTickHandler + "\nbx lr"), 0x2800) &&
               handler(16, logged(16, c.irq0Handler + "\nbx lr"), 0x2C00) &&
               handler(17, logged(17, "bx lr"), 0x3000) && handler(18, logged(18, "bx lr"), 0x3400);
    }
};

struct SvcBench : coremodeltest::CodeBench {
    void start(const Case& c, const Image& image) {
        memory.ram = image.memory.ram;
        core.configure({16, kVtor, 100000000, 25000});
        core.reset();
        setSys(kShpr2, c.shpr2);
        setSys(kShpr3, c.shpr3);
        setSys(kIpr0, c.ipr0);
        if (c.sysTickReload) {
            setSys(kSystRvr, c.sysTickReload);
            setSys(kSystCvr, 0);
            setSys(kSystCsr, 7);
        }
    }
};

// Runs the case on both cores in runs of `piece` instructions until the thread's BKPT (or
// HardFault's), comparing what each run leaves.
void inLockstep(const Case& c, const Image& image, uint64_t piece) {
    SvcBench fast, full;
    coremodeltest::OneCycleEach oneCycle;
    full.core.setCpiHandler(&oneCycle);
    fast.start(c, image);
    full.start(c, image);
    for (unsigned run = 0; run < 20000; ++run) {
        if (c.raiseIrq2) {
            fast.core.setIrqLine(2, run % 16 == 1);
            full.core.setIrqLine(2, run % 16 == 1);
        }
        const RunStatus a = fast.core.run(piece), b = full.core.run(piece);
        if (a == RunStatus::Sleeping && b == a) {  // until SysTick wakes both
            fast.core.advanceSleep(piece);
            full.core.advanceSleep(piece);
        }
        ASSERT_EQ(a, b) << "run " << run;
        for (unsigned r = 0; r < 16; ++r)
            ASSERT_EQ(fast.core.reg(r), full.core.reg(r)) << "r" << r << ", run " << run;
        ASSERT_EQ(fast.core.xpsr(), full.core.xpsr()) << "run " << run;
        ASSERT_EQ(fast.core.ipsr(), full.core.ipsr()) << "run " << run;
        ASSERT_EQ(fast.core.control(), full.core.control()) << "run " << run;
        ASSERT_EQ(fast.core.instructionCount(), full.core.instructionCount()) << "run " << run;
        ASSERT_EQ(fast.core.cycleCount(), full.core.cycleCount()) << "run " << run;
        if (a == RunStatus::Fault) {
            ASSERT_EQ(fast.core.faultKind(), FaultKind::Breakpoint) << fast.core.faultText();
            break;
        }
        if (a != RunStatus::Sleeping) {
            ASSERT_EQ(a, RunStatus::LimitReached) << fast.core.lockupText();
        }
    }
    ASSERT_EQ(fast.core.faultKind(), FaultKind::Breakpoint) << "the program did not end";
    const uint32_t bytes = full.memory.word(kLog);
    ASSERT_EQ(fast.memory.word(kLog), bytes);
    ASSERT_LT(bytes, 0x8000u);
    for (uint32_t at = kLog + 4; at < kLog + 4 + bytes; at += 4)
        ASSERT_EQ(fast.memory.word(at), full.memory.word(at))
            << "log entry " << (at - kLog - 4) / 12 << " word " << (at - kLog - 4) % 12 / 4;
    for (uint32_t at : {0x2EF00u, 0x2FF00u})  // the frames below PSP and MSP
        for (uint32_t k = 0; k < 0x100; k += 4)
            ASSERT_EQ(fast.memory.word(at + k), full.memory.word(at + k)) << std::hex << at + k;
}

// The thread's loop of kernel calls, unprivileged on PSP as an MPU port's tasks run.
const std::string kCalls =
    "ldr r0, =0x2F000\nmsr psp, r0\nmovs r0, #3\nmsr control, r0\nisb\n"
    "movs r4, #0\nmovs r6, #0\n"
    "1: adds r4, #1\nmovs r5, r4\nsvc #1\nadds r6, r6, r4\ncmp r4, #40\nbne 1b\nbkpt #0\n.ltorg";

TEST(CoreSvcEntry, AnSvcIsTakenWhereAndWhenTheFullRulesTakeIt) {
    REQUIRE_TOOLCHAIN();
    const coremodeltest::Deadline deadline(300);
    std::vector<Case> cases;
    // SysTick above the SVC, its wrap falling on each instruction of the loop in turn: at
    // the SVC it is taken first and the SVC after it (tail-chained), not inside the SVC.
    for (uint32_t reload = 30; reload <= 49; ++reload)
        cases.push_back(Case{"SysTick above the SVC", kCalls, "", "", 0x80u << 24, 0x40u << 24, 0,
                             reload, false});
    // ... and below it: the SVC's handler runs first either way.
    for (uint32_t reload : {30u, 41u, 47u})
        cases.push_back(Case{"SysTick below the SVC", kCalls, "", "", 0x40u << 24, 0x80u << 24, 0,
                             reload, false});
    // An interrupt above the SVC raised between runs.
    cases.push_back(Case{"an interrupt above it raised between runs",
                         "ldr r0, =0xE000E100\nmovs r1, #4\nstr r1, [r0]\n" + kCalls, "", "",
                         0x80u << 24, 0, 0x20u << 16, 0, true});
    // From an interrupt's handler with another interrupt of its priority pended: the SVC
    // preempts, the other waits until the handler returns.
    cases.push_back(Case{"from a handler, another interrupt of its priority pending",
                         "ldr r0, =0xE000E100\nmovs r1, #3\nstr r1, [r0]\n"
                         "ldr r0, =0xE000E200\nmovs r1, #1\nstr r1, [r0]\n"
                         "adds r7, #1\nbkpt #0\n.ltorg",
                         "", "ldr r0, =0xE000E200\nmovs r1, #2\nstr r1, [r0]\nsvc #2\nnop",
                         0x40u << 24, 0, 0x8080u, 0, false});
    // Inside IT blocks: the return goes on in the block as it stood after the SVC.
    cases.push_back(Case{"inside IT blocks",
                         "movs r6, #0\nmovs r0, #0\ncmp r0, #0\nitte eq\naddeq r6, #1\n"
                         "svceq #3\naddne r6, #2\nadds r6, #4\ncmp r0, #0\nit eq\nsvceq #4\n"
                         "itt eq\nsvceq #5\naddeq r6, #8\nbkpt #0",
                         "movs r3, #1\ncmp r3, #0", "", 0x80u << 24, 0, 0, 0, false});
    // Masked: BASEPRI at its priority or PRIMASK escalate it to HardFault (the second time
    // round, once its record is decoded); BASEPRI below it lets it in.
    cases.push_back(Case{"BASEPRI at its priority",
                         "movs r0, #0\nmovs r7, #0\n1: msr basepri, r0\nsvc #6\nmovs r0, #0x80\n"
                         "adds r7, #1\ncmp r7, #3\nbne 1b\nbkpt #0",
                         "", "", 0x80u << 24, 0, 0, 0, false});
    cases.push_back(Case{"BASEPRI below its priority",
                         "movs r0, #0xC0\nmsr basepri, r0\nsvc #6\nbkpt #0", "", "", 0x80u << 24, 0,
                         0, 0, false});
    cases.push_back(
        Case{"PRIMASK", "movs r7, #0\n1: svc #7\ncpsid i\nadds r7, #1\ncmp r7, #3\nbne 1b\nbkpt #0",
             "", "", 0x80u << 24, 0, 0, 0, false});
    // SLEEPONEXIT set by the SVC's handler: the core sleeps on its return to the thread, until
    // SysTick's handler (which clears it) wakes it.
    for (uint32_t reload : {40u, 43u}) {
        Case c{"SLEEPONEXIT on the SVC's return",
               kCalls,
               "ldr r0, =0xE000ED10\nmovs r1, #2\nstr r1, [r0]",
               "",
               0x80u << 24,
               0x40u << 24,
               0,
               reload,
               false};
        c.sysTickHandler = "ldr r0, =0xE000ED10\nmovs r1, #0\nstr r1, [r0]";
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.assemble(c)) << c.name;
        for (uint64_t piece : {1000000u, 1u, 2u, 3u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + ", SysTick reload " +
                         std::to_string(c.sysTickReload) + ", runs of " + std::to_string(piece));
            ASSERT_NO_FATAL_FAILURE(inLockstep(c, image, piece));
        }
    }
}

}  // namespace test_svc_entry
