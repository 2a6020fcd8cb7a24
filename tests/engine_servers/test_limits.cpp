// ctest-labels: threads
// The limit thread against a real SystemC run (its stop is posted to the simulation thread and
// shuts the real controller down), the cycle limit's steps, and the stop-timeout thread.
#include <sys/resource.h>

#include <systemc>

#include "runtime/AsyncRequest.h"
#include "runtime/SimulationController.h"
#include "tests/engine_servers/ServersBench.h"

using namespace servers;
using vov::EngineLimits;

namespace {

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Advances simulated time for ever; between steps it either burns host CPU or sleeps.
struct Workload : sc_core::sc_module {
    SC_HAS_PROCESS(Workload);
    Workload(sc_core::sc_module_name name, bool busy) : sc_core::sc_module(name), busy(busy) {
        SC_THREAD(run);
    }
    void run() {
        for (;;) {
            wait(10, sc_core::SC_US);
            if (busy) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
                while (std::chrono::steady_clock::now() < until) {
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    bool busy;
};

// The engine's posted stop: raised on any thread, served on the simulation thread, where it
// shuts the controller down as the engine's stop does.
struct PostedStop : sc_core::sc_module {
    SC_HAS_PROCESS(PostedStop);
    PostedStop(sc_core::sc_module_name name, vov::scheduler_mapping* mapping,
               vov::vov_simcontroller& controller)
        : sc_core::sc_module(name), request("request", mapping), controller(controller) {
        SC_METHOD(serve);
        sensitive << request.event();
        dont_initialize();
    }
    void serve() {
        request.clear();
        ++served;
        controller.shutdown();
    }
    vov::async_request request;
    vov::vov_simcontroller& controller;
    int served = 0;
};

struct LimitCase {
    const char* what;
    double cpu, wall;
    bool busy;
    const char* reason;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class LimitThreadStopsTheRun : public ::testing::TestWithParam<LimitCase> {};

const LimitCase kLimitCases[] = {
    {"wall", -1, 0.3, false, EngineLimits::kRunExceeded},
    {"cpu", 0.3, -1, true, EngineLimits::kCpuExceeded},
    {"both_wall_first", 20, 0.3, false, EngineLimits::kRunExceeded},
    {"both_cpu_first", 0.3, 20, true, EngineLimits::kCpuExceeded},
    {"zero_is_a_limit", 0, -1, false, EngineLimits::kCpuExceeded},
};

}  // namespace

TEST_P(LimitThreadStopsTheRun, WithTheReason) {
    const LimitCase& c = GetParam();
    vov::vov_simcontroller controller;
    qntest::EngineDouble engine(&controller);
    qntest::ReportCapture capture;
    LimitsHost host;
    host.limits.setCpuTimeLimit(c.cpu);
    host.limits.setRunTimeLimit(c.wall);
    Workload work("work", c.busy);
    PostedStop stop("stop", engine.mapping(), controller);
    host.onStop = [&] { stop.request.requestChannel(); };

    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    host.limits.initCpuTimeLimits();  // at the end of elaboration
    sc_core::sc_start();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpuUsed = processCpuSeconds() - cpu0;
    host.limits.endCpuTimeLimits();

    EXPECT_EQ(stop.served, 1);
    EXPECT_EQ(host.stops.load(), 1);
    EXPECT_EQ(controller.state(), vov::vov_simcontroller::kShutDown);
    // A limit of 0 may stop the run before the first time step.
    if (c.cpu != 0 && c.wall != 0) {
        EXPECT_GT(sc_core::sc_time_stamp(), sc_core::SC_ZERO_TIME);
    }
    EXPECT_EQ(capture.messagesOfType("Simulation is stopping. Reason"),
              std::vector<std::string>{c.reason});
    for (const auto& r : capture.reports()) {
        if (r.type == "Simulation is stopping. Reason") {
            EXPECT_EQ(r.severity, sc_core::SC_INFO);
        }
    }
    if (c.reason == EngineLimits::kRunExceeded) {
        EXPECT_GE(elapsed, c.wall - 0.02);
        EXPECT_LT(elapsed, c.wall + 5);
    } else {
        EXPECT_GE(cpuUsed, c.cpu - 0.02);
        EXPECT_LT(elapsed, c.cpu + 15);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitThreadStopsTheRun, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& i) {
                             return std::string(i.param.what);
                         });

TEST(LimitThread, WithoutLimitsItOnlyWaitsForTheEnd) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    vov::vov_report_handler_instance()->set_verbosity_level(500);
    qntest::ReportCapture capture;
    LimitsHost host;
    host.limits.initCpuTimeLimits();
    host.limits.initCpuTimeLimits();  // once per run
    EXPECT_TRUE(host.limits.limitThreadRunning());
    ASSERT_TRUE(eventually([&] {
        return capture.count("SimulationEngine", "runThread(): CPU time=-1, Run time=-1") == 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host.limits.endCpuTimeLimits();
    EXPECT_FALSE(host.limits.limitThreadRunning());
    EXPECT_EQ(host.stops.load(), 0);
    EXPECT_TRUE(capture.messagesOfType("Simulation is stopping. Reason").empty());
    EXPECT_EQ(capture.count("SimulationEngine", "endCpuTimeLimits()"), 1);
    host.limits.endCpuTimeLimits();  // no thread: only the trace
}

TEST(LimitThread, WhatEachWaitUsesUpDecidesTheReason) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    struct Case {
        double cpu, wall;
        uint64_t userStep, wallStep;  // host time used per wait, microseconds
        const char* reason;
        double cpuLeft, wallLeft;
    };
    const Case cases[] = {
        {0.05, 0.05, 1000000, 1000000, EngineLimits::kCpuExceeded, -0.95, -0.95},  // CPU wins a tie
        {0.05, 0.05, 0, 1000000, EngineLimits::kRunExceeded, 0.05, -0.95},
        {0.015, -1, 10000, 0, EngineLimits::kCpuExceeded, -0.005, -1},      // two waits
        {-1, 0.02, 1000000, 15000, EngineLimits::kRunExceeded, -1, -0.01},  // unset stays unset
    };
    for (const Case& c : cases) {
        qntest::ReportCapture capture;
        LimitsHost host;
        host.fakeClock = true;
        host.userStep = c.userStep;
        host.wallStep = c.wallStep;
        host.limits.setCpuTimeLimit(c.cpu);
        host.limits.setRunTimeLimit(c.wall);
        host.limits.initCpuTimeLimits();
        ASSERT_TRUE(eventually([&] { return host.stops.load() == 1; }));
        host.limits.endCpuTimeLimits();
        EXPECT_EQ(capture.messagesOfType("Simulation is stopping. Reason"),
                  std::vector<std::string>{c.reason});
        EXPECT_NEAR(host.limits.cpuTimeLimit(), c.cpuLeft, 1e-9);
        EXPECT_NEAR(host.limits.runTimeLimit(), c.wallLeft, 1e-9);
    }
}

TEST(LimitThread, WaitIsTheSmallerLimit) {
    const std::tuple<double, double, uint64_t> cases[] = {
        {-1, 2, 2000},      {2, -1, 2000},
        {1.5, 0.25, 250},   {0.25, 1.5, 250},
        {0, 5, 0},          {0.0009, -1, 0},
        {2.0009, -1, 2000}, {1e12, -1, EngineLimits::kLongestWaitMs},
        {-1, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineLimits::waitMilliseconds(std::get<0>(c), std::get<1>(c)), std::get<2>(c))
            << std::get<0>(c) << " " << std::get<1>(c);
}

TEST(LimitThread, CycleLimitStepsTheFirstCore) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    using Step = TestCore::Step;
    const uint32_t full = 0xFFFFFFFFu;
    // "-5" read as unsigned: the most whole steps and the rest, asked at once.
    const uint64_t huge = ~uint64_t(0) - 4;
    std::vector<Step> most(EngineLimits::kMostWholeSteps, Step{full, true, false});
    most.push_back({uint32_t(huge % full), true, false});
    struct Case {
        const char* what;
        uint64_t limit;
        int failingSteps;
        bool firstCoreHasInterface;
        std::vector<Step> steps;
        int errors;
    };
    const Case cases[] = {
        {"two whole steps and a rest",
         2ull * full + 5,
         0,
         true,
         {{full, true, false}, {full, true, false}, {5, true, false}},
         0},
        {"exactly one step", full, 0, true, {{full, true, false}}, 0},
        {"a multiple of the step",
         3ull * full,
         0,
         true,
         {{full, true, false}, {full, true, false}, {full, true, false}},
         0},
        {"below one step", 5, 0, true, {{5, true, false}}, 0},
        {"a failing step ends the whole steps, not the rest",
         3ull * full + 1,
         1,
         true,
         {{full, true, false}, {1, true, false}},
         1},
        {"the rest fails too",
         uint64_t(full) + 1,
         2,
         true,
         {{full, true, false}, {1, true, false}},
         2},
        {"no interface for the first core", 7, 0, false, {}, 0},
        {"more whole steps than are asked for", huge, 0, true, most, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestCore first, second;
        NoInterface none;
        first.failingSteps = c.failingSteps;
        LimitsHost host;
        // Registration order, not name order: "zcore" is the first core.
        host.software = {{0, "zcore"}, {1, "acore"}};
        host.byInstance = {
            {"zcore", c.firstCoreHasInterface ? static_cast<ksnapi::CAInterface*>(&first) : &none},
            {"acore", &second}};
        host.limits.setCycleLimit(c.limit);
        testing::internal::CaptureStderr();
        host.limits.initCpuTimeLimits();
        host.limits.endCpuTimeLimits();  // the steps come before the thread waits for the end
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first.stepsTaken(), c.steps);
        EXPECT_TRUE(second.stepsTaken().empty());
        std::string expected;
        for (int i = 0; i < c.errors; ++i)
            expected += "Fatal Error: SKIVExecSingleStep(..) returned error.\n";
        EXPECT_EQ(err, expected);
        EXPECT_EQ(host.stops.load(), 0);
    }
    LimitsHost noCore;  // no target executes software: nothing to step
    noCore.limits.setCycleLimit(100);
    noCore.limits.initCpuTimeLimits();
    noCore.limits.endCpuTimeLimits();
}

TEST(StopTimeout, TimeoutFromTheEnvironment) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    vov::vov_report_handler_instance()->set_verbosity_level(500);
    struct Case {
        const char* value;
        uint32_t ms;
        bool ignored;
    };
    const Case cases[] = {{nullptr, 3000, false}, {"2.5", 2500, false},        {"1", 1000, false},
                          {"0.5", 1000, true},    {"-4", 1000, true},          {"abc", 1000, true},
                          {"nan", 1000, true},    {"1e30", 0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        ScopedEnvironment e;
        e.set("VQ_VOV_STOP_TIMEOUT_SEC", c.value);
        qntest::ReportCapture capture;
        LimitsHost host;
        host.limits.initializeStopTimeoutThread();
        EXPECT_TRUE(host.limits.stopTimeoutThreadStarted());
        EXPECT_EQ(host.limits.stopTimeoutMs(), c.ms) << (c.value ? c.value : "(unset)");
        host.limits.endStopTimeoutThread();
        EXPECT_FALSE(host.limits.stopTimeoutThreadStarted());
        const std::string ignored =
            std::string("initializeStopTimeoutThread():VQ_VOV_STOP_TIMEOUT_SEC=") +
            (c.value ? c.value : "") + " ignored.Minimum timeout=1";
        EXPECT_EQ(capture.count("SimulationEngine", ignored), c.ignored ? 1 : 0);
        EXPECT_EQ(capture.count("SimulationEngine", "Quiting threadStopTimeout."), 1);
    }
}

TEST(StopTimeout, ReportsTheTargetsThatDidNotHaltAndForcesTheStop) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    vov::vov_report_handler_instance()->set_verbosity_level(500);
    ScopedEnvironment e{{"VQ_VOV_STOP_TIMEOUT_SEC", "1"}};
    qntest::ReportCapture capture;
    LimitsHost host;
    host.notHalted = {"core0", "dma"};
    host.limits.initializeStopTimeoutThread();
    ASSERT_TRUE(
        eventually([&] { return capture.count("SimulationEngine", "threadStopTimeout()") == 1; }));

    const auto t0 = std::chrono::steady_clock::now();
    host.limits.startStopTimer();
    host.limits.startStopTimer();  // already started: nothing more
    EXPECT_TRUE(host.limits.stopTimerStarted());
    ASSERT_TRUE(eventually([&] { return host.controllerStops.load() == 1; }));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.95);
    std::vector<qntest::CapturedReport> warnings;
    for (const auto& r : capture.reports())
        if (r.severity == sc_core::SC_WARNING) warnings.push_back(r);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, "stop at a debug point failed");
    EXPECT_EQ(warnings[0].message,
              "Simulation suspended before these target(s) could reach debug point: core0;dma;");
    ASSERT_TRUE(eventually([&] { return !host.limits.stopTimerStarted(); }));
    EXPECT_EQ(
        capture.count("SimulationEngine", "startStopTimer():clear reset_event; set start_event"),
        1);

    // A stop that completes in time: the reset cancels the timer.
    host.limits.startStopTimer();
    ASSERT_TRUE(eventually([&] {
        return capture.count("SimulationEngine",
                             "threadStopTimeout(): TimedWait for reset_event") == 2;
    }));
    EXPECT_EQ(host.limits.resetStopTimer(), 0);
    ASSERT_TRUE(eventually([&] {
        return capture.count("SimulationEngine",
                             "threadStopTimeout(): reset_event received; cleared") == 1;
    }));
    EXPECT_EQ(host.controllerStops.load(), 1);
    EXPECT_EQ(capture.count("SimulationEngine", "resetStopTimer():set reset_event"), 1);

    host.limits.endStopTimeoutThread();
    EXPECT_EQ(capture.count("SimulationEngine", "Quiting threadStopTimeout."), 1);
    EXPECT_EQ(host.controllerStops.load(), 1);
}
