// Firmware on the flat bench with the exception model: SysTick, interrupts and their
// priorities, NMI, faults and their status registers, lockup, reset requests and sleep.
#include <gtest/gtest.h>

#include "tests/coremodel/FlatBench.h"
#include "tests/coremodel/firmware/scenarios.h"
#include "tests/support/RunProgram.h"

namespace test_system_firmware {

using coremodel::RunStatus;
using coremodeltest::runSystemFirmware;
using coremodeltest::SystemResult;
using coremodeltest::SystemRun;

// Takes the run by value and overwrites only its scenario, so a caller's other settings, such as
// config.numIrq or maxInstructions, carry through. It is tied to the "exceptions" firmware; the
// "faults" and "mpu" tests call runSystemFirmware themselves.
SystemResult runScenario(unsigned scenario, SystemRun run = {}) {
    run.scenario = scenario;
    return runSystemFirmware("exceptions", run);
}

TEST(CoreSystemFirmware, ScenariosPrintTheirKnownOutput) {
    REQUIRE_TOOLCHAIN();
    struct Case {
        const char* name;
        unsigned scenario;
        std::string output;
    } cases[] = {
        {"SysTick at 1 kHz from the 25 kHz reference", kSysTick,
         "tenms 249\ntick 1\ntick 2\ntick 3\nthread ipsr 0\nexit 0\n"},
        {"a line pends its handler", kIrq5, "irq 5\nback ipsr 0\nexit 0\n"},
        {"two pended lines run by priority, tail-chained on one frame", kTailChain,
         "pending 000000a0\nirq 7\nirq 5\norder 7 5 same sp 1\nexit 0\n"},
        {"a line held asserted pends again after return", kHeldLine, "irq 3 entries 3\nexit 0\n"},
        {"NMI", kNmi, "nmi\nafter nmi\nexit 0\n"},
        {"division by zero under DIV_0_TRP", kDivZero, "usagefault cfsr 02000000\nexit 6\n"},
        {"undefined instruction", kUndefined, "usagefault cfsr 00010000\nexit 6\n"},
        {"load from an aborting slave", kBusFault,
         "busfault cfsr 00008200 bfar e0040000\nexit 5\n"},
        {"that load with BusFault disabled escalates", kBusFaultDisabled,
         "hardfault hfsr 40000000 cfsr 00008200\nexit 3\n"},
        {"SVC, then PendSV tail-chained", kSvcPendSv,
         "svc lr fffffff9\nsvc done\npendsv\nafter svc\nexit 0\n"},
        {"a higher-priority line preempts a handler", kPreempt,
         "irq 5 start\nirq 7 lr fffffff1\nirq 5 end\nexit 0\n"},
        {"BASEPRI masks the lower priority only", kBasepri,
         "masked 0\nirq 7\nseven 1\nirq 5\nfive 1\nexit 0\n"},
        {"Thread mode on the process stack", kProcessStack,
         "irq 9 lr fffffffd\nsvc lr fffffffd\nsvc done\npendsv\ncontrol 2\nexit 0\n"},
        {"a delayed line wakes WFI", kDelayedLine, "waiting\nirq 12\nwoken 1\nexit 0\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SystemResult r = runScenario(k.scenario);
        // A failed ASSERT leaves the whole test, so the later scenarios do not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, RunStatus::Stopped);
        EXPECT_EQ(r.output, k.output);
        EXPECT_FALSE(r.lockup);
    }
}

TEST(CoreSystemFirmware, SysTickTicksAtTheReferenceRate) {
    REQUIRE_TOOLCHAIN();
    SystemResult r = runScenario(kSysTick);
    // The cycle bounds below depend on this calibration value, so a mismatch ends the test first.
    // The prefix is exactly ten characters, newline included.
    ASSERT_EQ(r.output.substr(0, 10), "tenms 249\n");
    // Three ticks of 1 ms at 100 MHz: the run ends just after the third.
    EXPECT_GE(r.cycles, 300000u);
    // One tick is 100000 cycles, so a fourth would come at about 400000; this bound leaves 10% for
    // start-up and printing and still rules it out.
    EXPECT_LT(r.cycles, 330000u);
}

TEST(CoreSystemFirmware, AFaultInHardFaultLocksUp) {
    REQUIRE_TOOLCHAIN();
    SystemResult r = runScenario(kLockup);
    EXPECT_EQ(r.status, RunStatus::Lockup);
    EXPECT_TRUE(r.lockup);
    // The architecture's lockup address, which the core reports as its PC instead of the faulting
    // instruction's address.
    EXPECT_EQ(r.pc, 0xEFFFFFFEu);
    // No exit line follows, because the core locks up before the firmware can finish.
    EXPECT_EQ(r.output, "in hardfault\n");
}

TEST(CoreSystemFirmware, ResetRequestRebootsFromTheVectorTable) {
    REQUIRE_TOOLCHAIN();
    SystemResult r = runScenario(kSysReset);
    // One reset gives two boots, and the numbering goes on across it: the second boot prints 2,
    // not 1 again.
    EXPECT_EQ(r.resets, 1u);
    EXPECT_EQ(r.output, "boot 1\nboot 2\nexit 0\n");

    SystemRun held;
    // With rebooting turned off, the same request ends the run and is reported as its status, so
    // only the first boot prints.
    held.resetOnRequest = false;
    held.maxInstructions = 200000;
    r = runScenario(kSysReset, held);
    EXPECT_EQ(r.status, RunStatus::ResetRequested);
    EXPECT_EQ(r.output, "boot 1\n");
}

TEST(CoreSystemFirmware, SleepingRetiresOnlyTheHandlers) {
    REQUIRE_TOOLCHAIN();
    SystemResult r = runScenario(kSleep);
    ASSERT_EQ(r.output, "slept 1000 ticks\nexit 0\n");
    // One second of local time passed, nearly all of it asleep.
    EXPECT_GE(r.cycles, 100000000u);
    EXPECT_LT(r.cycles, 101000000u);
    // At least one sleep for each of the 1000 ticks; more are allowed.
    EXPECT_GE(r.sleeps, 1000u);
    // Sleep adds cycles but not instructions: the whole run, start-up and printing included, must
    // average under 60 instructions a tick, against 100000 cycles a tick.
    EXPECT_LT(r.instructions, 1000u * 60);
}

TEST(CoreSystemFirmware, LinesFromNumIrqUpAreIgnored) {
    REQUIRE_TOOLCHAIN();
    SystemRun run;
    run.config.numIrq = 64;
    SystemResult r = runScenario(kNumIrq64, run);
    EXPECT_EQ(r.output, "iser3 0 ictr 1\nispr3 0\nirq 40\nexit 0\n");
}

}  // namespace test_system_firmware

namespace test_system_firmware {

// The flat bench takes straddling accesses whole; the answers are the architecture's all the
// same (the platform's test runs them on the bus, whose pages refuse them whole).
TEST(CoreSystemFirmware, FaultScenariosGetTheArchitecturesAnswers) {
    REQUIRE_TOOLCHAIN();
    // In the even-branch cases cfsr 00020000 is INVSTATE, raised because bit 0 of the address is
    // clear and so clears the T bit. The fault is taken at the destination, so the stacked pc is
    // the target and not the branch.
    const std::pair<unsigned, std::string> cases[] = {
        {kUnalignedAcrossPages, "unaligned ok\nexit 0\n"},
        {kStackLimits, "stack limits ok\nexit 0\n"},
        {kEvenBranches,
         "bx: faults 1 cfsr 00020000 pc target t 0\n"
         "blx: faults 1 cfsr 00020000 pc target t 0\n"
         "pop pc: faults 1 cfsr 00020000 pc target t 0\n"
         "ldr pc: faults 1 cfsr 00020000 pc target t 0\n"
         "exception return: faults 1 cfsr 00020000 pc after svc t 0\n"
         "even branches ok\nexit 0\n"},
    };
    for (const auto& [scenario, output] : cases) {
        SCOPED_TRACE(output);
        // Built by hand because runScenario would load the "exceptions" firmware.
        SystemRun run;
        run.scenario = scenario;
        SystemResult r = runSystemFirmware("faults", run);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.output, output);
    }
}

}  // namespace test_system_firmware

namespace test_system_firmware {

// The memory protection unit: each refused access with the status and address the
// architecture gives, the fast path refusing what the regions refuse, and MSTKERR.
TEST(CoreSystemFirmware, MpuFaultsCarryTheirStatusAndAddress) {
    REQUIRE_TOOLCHAIN();
    SystemResult r = runSystemFirmware("mpu", {});
    // In cfsr, 82 is a data access violation with a valid mmfar, 01 an instruction access
    // violation, which leaves mmfar at 0, and 10 a stacking error. An address covered by two
    // regions faults even for a read.
    EXPECT_EQ(r.output,
              "type 00000800\n"
              "region 5 00093002 00093fe3\n"
              "unprivileged write, read-only region: faults 1 cfsr 00000082 mmfar 00090010\n"
              "read back 1234\n"
              "unprivileged write after a read, read-only page: faults 1 cfsr 00000082 "
              "mmfar 00094010\n"
              "unprivileged run, read-only region: faults 0 cfsr 00000000 mmfar 00000000\n"
              "unprivileged run, execute-never region: faults 1 cfsr 00000001 mmfar 00000000 "
              "pc 00091000\n"
              "unprivileged run, Device memory: faults 1 cfsr 00000001 mmfar 00000000 "
              "pc 00093000\n"
              "unprivileged read, no region in the page: faults 1 cfsr 00000082 mmfar 00090800\n"
              "privileged read, no region, no background: faults 1 cfsr 00000082 mmfar 00092044\n"
              "privileged read, no region, background: faults 0 cfsr 00000000 mmfar 00000000\n"
              "unprivileged read, no region, background: faults 1 cfsr 00000082 mmfar 00092048\n"
              "read in two regions: faults 1 cfsr 00000082 mmfar 00090010\n"
              "read next to them: faults 0 cfsr 00000000 mmfar 00000000\n"
              "ns ctrl 1 rnr 2 rbar 00012340; s ctrl 5 rbar 00000000\n"
              "stacking: cfsr 00000010 psp 000903e0\n"  // SP moved to the frame
              "mpu ok\n"
              "exit 0\n");
    EXPECT_EQ(r.exitStatus, 0);
}

// The same firmware on the platform, its processor's memory on the bus: the same answers with
// the default 8 regions; the MPU_REGIONS parameter sets how many MPU_TYPE shows.
TEST(CoreSystemFirmware, MpuOnThePlatformAndItsRegionsParameter) {
    REQUIRE_TOOLCHAIN();
    // The region count sits in bits 8 to 15 of MPU_TYPE, so 8 shows as 800, 4 as 400 and 16 as
    // 1000.
    const std::pair<const char*, const char*> cases[] = {
        {"", "type 00000800\n"}, {"4", "type 00000400\n"}, {"16", "type 00001000\n"}};
    for (const auto& [regions, type] : cases) {
        SCOPED_TRACE(regions);
        std::vector<std::string> args = {"-a", "cpu0=" + coremodeltest::firmwarePath("mpu"),
                                         "--simlimit", "3"};
        // The option is passed only when a count is given; the first case therefore checks the
        // platform's own default.
        if (*regions) args.insert(args.end(), {"-C", std::string("cpu0.MPU_REGIONS=") + regions});
        auto p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                                    {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
        // Searched for rather than compared whole, so other text in the platform's output does not
        // matter.
        EXPECT_NE(p.out.find(type), std::string::npos) << p.out << p.err;
        // Any mention of a parameter on stderr fails the case, even if the type line matched. The
        // check after it works both ways: the closing lines must appear with 8 and 16 regions and
        // must be absent with 4.
        EXPECT_EQ(p.err.find("parameter"), std::string::npos) << p.err;
        // With fewer than 8 regions the firmware's regions 4 to 7 are not there.
        EXPECT_EQ(p.out.find("stacking: cfsr 00000010 psp 000903e0\nmpu ok\nexit 0\n") !=
                      std::string::npos,
                  std::string(regions) != "4")
            << p.out;
    }
}

}  // namespace test_system_firmware
