// The simulated-time limit, the minimum synchronisation latency and vov_sync.
#include <gtest/gtest.h>

#include "RuntimeBench.h"
#include "runtime/SimulationController.h"
#include "runtime/SimulationLimits.h"
#include "tests/support/ExpectedReports.h"
#include "tests/support/RunProgram.h"

using namespace qntest;

TEST(SimulationLimits, TimeLimitShutsTheRunDownAndTheFirstLimitWins) {
    // The process's controller: the limit, made after it, is destroyed before it at exit.
    vov::vov_simcontroller& controller = *vov::vov_simcontroller_instance();
    // The process's controller lives on after this test body, so the engine attached to it is
    // static and does so too.
    static EngineDouble engine(&controller);
    ReportCapture capture;
    vov_set_simlimit(0);     // no effect
    vov_set_simlimit(-1.0);  // no effect
    EXPECT_EQ(vov::vov_get_simlimit(), nullptr);
    vov_set_simlimit(1e-3);
    vov_set_simlimit(5e-4);  // the first limit stays
    ASSERT_NE(vov::vov_get_simlimit(), nullptr);
    // At the default resolution of 1 ps, 1e-3 s is 1000000000 ticks. Had the second limit replaced
    // the first, this would be 500000000.
    EXPECT_EQ(vov::vov_get_simlimit()->ticks(), 1000000000u);
    // No end time is given, so the limit alone ends the run.
    sc_core::sc_start();
    EXPECT_EQ(sc_core::sc_time_stamp(), sc_core::sc_time(1, sc_core::SC_MS));
    EXPECT_EQ(controller.state(), vov::vov_simcontroller::kShutDown);
    auto reports = capture.reports();
    ASSERT_EQ(capture.count("Simulation is stopping. Reason", "Simulated time has been exceeded."),
              1);
    for (const auto& r : reports) {
        if (r.type == "Simulation is stopping. Reason") {
            EXPECT_EQ(r.severity, sc_core::SC_INFO);
            EXPECT_EQ(r.file, "Framework/Runtime/vov_sched");
        }
    }
}

TEST(SimulationLimits, MinSyncLatencyInSecondsAndTicks) {
    // The default time unit of 1 ns is finer than the new resolution of 10 ns, so SystemC raises
    // it and reports that. The resolution has to be set before any time value is made, hence
    // before the controller.
    qntest::ExpectReports reports("default time unit changed to time resolution");
    sc_core::sc_set_time_resolution(10, sc_core::SC_NS);
    vov::vov_simcontroller controller;
    EngineDouble engine(&controller);
    vov_set_min_sync_latency(1e-6);
    // 1e-6 s divided by 10 ns is 100 ticks.
    EXPECT_EQ(vov_get_min_sync_latency_ticks(), 100u);
    EXPECT_NEAR(vov_get_min_sync_latency(), 1e-6, 1e-15);
    vov_set_min_sync_latency_ticks(7);
    // Ticks go to the scheduler unconverted; 7 of them are 70 ns here.
    EXPECT_EQ(engine.engineScheduler()->getMinSyncLatency(), 7u);
}

TEST(SimulationLimits, VovSyncOnlyWarns) {
    vov::vov_simcontroller controller;
    EngineDouble engine(&controller);
    ReportCapture capture;
    vov::vov_sync(1e-6);
    EXPECT_EQ(capture.count("/ZYL/Quillon/deprecated",
                            "vov::vov_sync(): deprecated, use "
                            "sc_core::sc_prim_channel::async_request_update() instead."),
              1);
    // The call leaves no latency behind: the 1e-6 s it was given is not taken over.
    EXPECT_EQ(engine.engineScheduler()->getMinSyncLatency(), 0u);
}

TEST(SimulationLimitsProgram, RunEndsAtTheLimitWithStatusZero) {
    // The probe is a process of its own, so its exit status and printed text can be checked, which
    // a run inside this test could not show.
    ProgramResult r =
        runProgram(buildDir() + "/tests/runtime/runtime_probe", {"simlimit", "0.001", "0.5"},
                   {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}}, {}, 30);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("Info: Simulation is stopping. Reason: Simulated time has been exceeded."),
              std::string::npos);
    EXPECT_NE(r.out.find("stopped at 0.001 s"), std::string::npos) << r.out;
}
