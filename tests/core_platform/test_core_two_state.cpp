// Two-state firmware on the test platform, run by the real engine program: a Secure service
// with a stack per Non-secure thread and Non-secure images that use it from their SysTick
// and PendSV handlers and from preemptive threads. Each image checks itself and prints
// "sched ok" when every check held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace test_core_two_state {

std::string firmwareImage(const std::string& name) {
    return std::string(QN_CORE_PLATFORM_FIRMWARE_DIR) + "/" + name + ".elf";
}

#define REQUIRE_TWO_STATE_FIRMWARE()                        \
    if (std::string(QN_CORE_PLATFORM_FIRMWARE_DIR).empty()) \
    GTEST_SKIP() << "no arm-none-eabi toolchain"

struct PairRun {
    int status = -1;
    std::string out, err;
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
};

std::ostream& operator<<(std::ostream& os, const PairRun& r) {
    return os << "status " << r.status << "\n--- out:\n" << r.out << "\n--- err:\n" << r.err;
}

// The Non-secure image first, the Secure one (whose vector table starts the core) last.
PairRun runPair(const std::string& ns, const std::string& s) {
    const std::vector<std::string> args = {
        "-a", "cpu0=" + firmwareImage(ns), "-a", "cpu0=" + firmwareImage(s), "--simlimit", "3"};
    qntest::ProgramResult p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                                                 {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 240);
    return PairRun{p.exitStatus, p.out, p.err};
}

// The Non-secure SysTick handler ends with a call of a Secure entry, which the compiler makes a
// tail call (b.w to its veneer): the Secure function's BXNS LR, LR holding the handler's
// EXC_RETURN, returns from the handler. Every tick reaches the Secure count once.
TEST(CoreTwoStateFirmware, ASecureFunctionTailCalledFromAHandlerReturnsFromIt) {
    REQUIRE_TWO_STATE_FIRMWARE();
    const PairRun r = runPair("sched_ns_tick", "sched_s");
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("ticks 50 secure ticks 50 errors 0\nsched ok\nexit 0\n")) << r;
}

// Two Non-secure threads on their own PSP_NS call a Secure function that runs for many ticks:
// PendSV switches them while they are inside it (the frame then on the thread's PSP_S) and
// switches their Secure stacks through the service. Each thread comes back on its own
// stacks in both states, and the Secure function finds itself on its thread's stack.
TEST(CoreTwoStateFirmware, ThreadsSwitchedInsideSecureCallsComeBackOnTheirOwnStacks) {
    REQUIRE_TWO_STATE_FIRMWARE();
    const PairRun r = runPair("sched_ns_threads", "sched_s");
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has(" errors 0\nsched ok\nexit 0\n")) << r;
    EXPECT_FALSE(r.has(" inside 0 ")) << r;
}

// The whole scheduler: unprivileged threads with an MPU region each for their stack (reads
// of the other thread's stack, of the word below the thread's own and of the word past it
// fault), floating point in every thread (stacked lazily, also in frames on the Secure
// stacks), the tick's tail call into the Secure image, and the Secure stack selected for
// Secure Thread mode by MSR CONTROL in the Secure function that PendSV calls. At -O2 and
// -Os, with stacks of 2 KiB (two to a page) and of 1 KiB at 32-byte boundaries inside it.
TEST(CoreTwoStateFirmware, APreemptiveTwoStateSchedulerChecksItself) {
    REQUIRE_TWO_STATE_FIRMWARE();
    for (const auto& [ns, s] :
         {std::pair<const char*, const char*>{"sched_ns_full_short", "sched_s_handler"},
          {"sched_ns_full_os_short", "sched_s_handler_os"},
          {"sched_ns_small_short", "sched_s_handler"},
          {"sched_ns_small_os_short", "sched_s_handler_os"}}) {
        SCOPED_TRACE(ns);
        const PairRun r = runPair(ns, s);
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.has(" errors 0\nsched ok\nexit 0\n")) << r;
        EXPECT_FALSE(r.has(" inside 0 ")) << r;
        EXPECT_FALSE(r.has(" fp frames 0 ")) << r;
        EXPECT_TRUE(r.has(" probe faults 3 ")) << r;
    }
}

}  // namespace test_core_two_state
