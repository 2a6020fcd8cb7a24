// The simulation controller driving a real SystemC run: stop, the idle loop while stopped,
// run, shutdown, requests from other host threads.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "RuntimeBench.h"
#include "runtime/SimulationController.h"

using namespace qntest;
using vov::vov_simcontroller;

#include "tests/support/Eventually.h"

namespace {

using Clock = std::chrono::steady_clock;

using qntest::eventually;
using qntest::Ticker;

// The controller's traces that carry no pointer, in order.
std::vector<std::string> controllerTraces(ReportCapture& capture) {
    std::vector<std::string> out;
    for (const auto& r : capture.reports()) {
        if (r.type != "vov::vov_simcontroller") continue;
        // rfind with start position 0 is a starts-with test. The argument of this trace differs
        // from run to run, so only the bare name goes into the list. These entries also skip the
        // file check that the others get below.
        if (r.message.rfind("stop_acknowledge(", 0) == 0) {
            out.push_back("stop_acknowledge");
            continue;
        }
        out.push_back(r.message);
        EXPECT_EQ(r.file, "gen/vov_simcontroller");
    }
    return out;
}

// Runs the simulation until shut down; the test's other thread does the driving.
void runUntilShutdown() { sc_core::sc_start(sc_core::sc_time(1000, sc_core::SC_SEC)); }

}  // namespace

// An unset variable gives the default of 20, and anything that does not read as a number of at
// least 1 is raised to 1: "0", "-5" and "abc" all end there, so the idle loop never gets a period
// of zero.
TEST(SimulationControllerSettings, StopPeriod) {
    struct Case {
        const char* value;
        unsigned period;
    } cases[] = {{nullptr, 20}, {"0", 1}, {"1", 1}, {"-5", 1}, {"abc", 1}, {"2", 2}, {"250", 250}};
    for (const auto& c : cases)
        EXPECT_EQ(vov_simcontroller::stopPeriodFor(c.value), c.period)
            << (c.value ? c.value : "unset");
}

// Both settings are read when a controller is constructed. The first controller keeps period 1 and
// no idle; the second, built after the variables are unset, has the defaults. Any test that sets a
// variable therefore has to do so before its controller is made.
TEST(SimulationControllerSettings, EnvironmentAtConstruction) {
    setenv("QN_VOV_STOP_PERIOD", "-5", 1);
    setenv("QN_VOV_DISABLE_IDLE", "", 1);
    vov_simcontroller controller;
    EXPECT_EQ(controller.stop_period(), 1u);
    EXPECT_TRUE(controller.idle_disabled());
    EXPECT_EQ(controller.state(), vov_simcontroller::kRunning);
    unsetenv("QN_VOV_STOP_PERIOD");
    unsetenv("QN_VOV_DISABLE_IDLE");
    vov_simcontroller plain;
    EXPECT_EQ(plain.stop_period(), 20u);
    EXPECT_FALSE(plain.idle_disabled());
}

TEST(SimulationController, InstanceIsOneProcessWideObject) {
    vov_simcontroller* a = vov::vov_simcontroller_instance();
    vov_set_report_handler(a->get_report_handler());
    EXPECT_EQ(a, vov::vov_simcontroller_instance());
    // Two calls must hand out the same scheduler, not a new one for each caller.
    EXPECT_EQ(a->get_scheduler(), a->get_scheduler());
    EXPECT_EQ(a->get_report_handler(), vov::vov_report_handler_instance());
}

TEST(SimulationController, StateChangesWithoutSimulation) {
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    EXPECT_FALSE(controller.status());  // not started
    controller.run();                   // running: only marks a run pending
    EXPECT_TRUE(controller.run_pending());
    controller.stop();  // clears it again
    EXPECT_FALSE(controller.run_pending());
    // The stop was used up by cancelling the pending run, so the state does not leave kRunning.
    EXPECT_EQ(controller.state(), vov_simcontroller::kRunning);
    controller.shutdown();
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
    // Shut down is final: run() neither changes the state nor leaves a run pending.
    controller.run();
    controller.stop();
    controller.shutdown();
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
    EXPECT_FALSE(controller.run_pending());
}

// The host thread drives and the main thread runs the kernel. Each step waits on a counter of the
// engine or the ticker before the next request goes out, so the trace order at the end is fixed
// although two threads take part.
TEST(SimulationController, StopIdleRunAndShutdownFromAnotherThread) {
    // The tests that compare traces raise the verbosity to this level first.
    setenv("QN_VOV_VERBOSITY_LEVEL", "500", 1);
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    ReportCapture capture;
    Ticker ticker;
    // Both flags start at the opposite of what is expected, so a debugger thread that ended early
    // cannot pass for a good run.
    bool statusWhileRunning = false, statusWhileStopped = true;
    uint64_t stoppedAt = 0, stillAt = 0;
    std::thread debugger([&] {
        // ASSERT_TRUE returns from the lambda only, so a wait that times out ends this thread's
        // work and not the test body.
        ASSERT_TRUE(eventually([&] { return ticker.now > 10000; }));
        statusWhileRunning = controller.status();
        controller.stop();
        // Three passes show that the idle loop is really turning before the status and the ticker
        // are read.
        ASSERT_TRUE(eventually([&] { return engine.stopped == 1 && engine.debuggable >= 3; }));
        statusWhileStopped = controller.status();
        stoppedAt = ticker.now;
        const int passes = engine.debuggable;
        // Five more passes give a kernel that was not really paused the time to move the ticker,
        // which would make stillAt differ from stoppedAt.
        ASSERT_TRUE(eventually([&] { return engine.debuggable >= passes + 5; }));
        stillAt = ticker.now;
        controller.run();
        ASSERT_TRUE(eventually([&] { return engine.running == 1; }));
        const uint64_t resumedFrom = ticker.now;
        // The engine's notification alone does not prove that the kernel moves again; 5000 further
        // ticks of the ticker do.
        ASSERT_TRUE(eventually([&] { return ticker.now > resumedFrom + 5000; }));
        controller.shutdown();
    });
    runUntilShutdown();
    debugger.join();
    EXPECT_TRUE(statusWhileRunning);
    EXPECT_FALSE(statusWhileStopped);
    EXPECT_EQ(stoppedAt, stillAt);  // the kernel is paused while stopped
    EXPECT_GT(engine.idle, 0);
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
    EXPECT_EQ(sc_core::sc_get_status(), sc_core::SC_STOPPED);
    // The engine has counted at least 3 + 5 = 8 debuggable passes by then, yet the trace appears
    // once per stop. The second stop_acknowledge belongs to the shutdown, which reaches a running
    // simulation through the same stop request.
    EXPECT_EQ(
        controllerTraces(capture),
        (std::vector<std::string>{"stop()", "stop_acknowledge", "stopped", "debuggable", "run()",
                                  "running", "shutdown()", "stop_acknowledge", "shutdown"}));
}

// A run() that arrives before the stop is acknowledged wins over it: the stop is acknowledged, the
// engine hears running once, and the idle loop is never entered.
TEST(SimulationController, RunPendingCancelsTheStop) {
    setenv("QN_VOV_VERBOSITY_LEVEL", "500", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    ReportCapture capture;
    FunctionRunnable body([&] {
        controller.run();  // while running: run pending
        // The stop is requested from the scheduler directly, because controller.stop() would clear
        // the pending run instead of meeting it.
        engine.engineScheduler()->stopRequest();
        engine.engineScheduler()->wait(uint64_t(1000));
        controller.shutdown();
    });
    // The thread works on a pointer to body, so body is declared first and outlives it.
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> thread(
        engine.engineScheduler()->createThread("driver", &body));
    thread->start();
    runUntilShutdown();
    EXPECT_EQ(engine.stopped, 0);
    EXPECT_EQ(engine.debuggable, 0);
    EXPECT_EQ(engine.running, 1);
    EXPECT_EQ(body.stopRequests, 2);  // its own request, then the shutdown's
    EXPECT_EQ(controllerTraces(capture),
              (std::vector<std::string>{"run()", "stop_acknowledge", "shutdown()"}));
    // The driver waited 1000 ticks, and value() counts in ticks too. A stop that had held the
    // kernel would not show here, which is why the engine's counters are checked as well.
    EXPECT_EQ(sc_core::sc_time_stamp().value(), 1000u);
}

// Here the shutdown comes from inside a callback of the idle loop itself, on the simulation
// thread, so it must take effect without waiting for another thread to let the loop go.
TEST(SimulationController, ShutdownWhileStoppedEndsTheIdleLoop) {
    setenv("QN_VOV_VERBOSITY_LEVEL", "500", 1);
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    ReportCapture capture;
    Ticker ticker;
    engine.onDebuggable = [&] {
        // The second pass is chosen so that the loop has gone round once before it is ended.
        if (engine.debuggable == 2) controller.shutdown();  // on the simulation thread
    };
    sc_core::sc_spawn([&] {
        sc_core::wait(5, sc_core::SC_NS);
        controller.stop();
    });
    runUntilShutdown();
    EXPECT_EQ(engine.stopped, 1);
    // The "running" trace below marks the way out of the idle loop; on a shutdown the engine is
    // not told that the simulation runs again.
    EXPECT_EQ(engine.running, 0);
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
    EXPECT_EQ(controllerTraces(capture),
              (std::vector<std::string>{"stop()", "stop_acknowledge", "stopped", "debuggable",
                                        "shutdown()", "running", "shutdown"}));
}

// The simulation thread sits in the idle loop when the request comes from the host thread. The
// loop has to end and the kernel has to stop, or sc_start would not return and the join would not
// be reached.
TEST(SimulationController, ShutdownFromAnotherThreadWhileStopped) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    Ticker ticker;
    std::thread debugger([&] {
        ASSERT_TRUE(eventually([&] { return ticker.now > 3000; }));
        controller.stop();
        ASSERT_TRUE(eventually([&] { return engine.debuggable >= 2; }));
        controller.shutdown();
        controller.shutdown();  // a second one does nothing
    });
    runUntilShutdown();
    debugger.join();
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
    EXPECT_EQ(sc_core::sc_get_status(), sc_core::SC_STOPPED);
}

// With a period of 100000 ms, a pass within the 2000 ms allowed below can come only from wake()
// and not from the timer running out.
TEST(SimulationController, WakeShortensTheIdleWait) {
    setenv("QN_VOV_STOP_PERIOD", "100000", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    Ticker ticker;
    std::chrono::milliseconds served{0};
    std::thread debugger([&] {
        ASSERT_TRUE(eventually([&] { return ticker.now > 3000; }));
        controller.stop();
        ASSERT_TRUE(eventually([&] { return engine.stopped == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(engine.debuggable, 0);  // the first wait lasts a whole period
        const auto before = Clock::now();
        controller.wake();
        ASSERT_TRUE(eventually([&] { return engine.debuggable == 1; }));
        served = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
        controller.shutdown();
    });
    runUntilShutdown();
    debugger.join();
    EXPECT_LT(served.count(), 2000);
    // The one pass was brought on by wake(), and it gives no idle notification.
    EXPECT_EQ(engine.idle, 0);
}

TEST(SimulationController, IdleDisabledNeverCallsNotifyIdle) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    setenv("QN_VOV_DISABLE_IDLE", "", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    ReportCapture capture;
    engine.onDebuggable = [&] {
        // Twenty passes give the loop ample chance to notify idle if the setting were ignored.
        if (engine.debuggable == 20) controller.shutdown();
    };
    sc_core::sc_spawn([&] { controller.stop(); });
    runUntilShutdown();
    EXPECT_EQ(engine.idle, 0);
    // Calling it directly, and twice, shows that the message is reported once per controller and
    // not on each call.
    controller.process_idle();
    controller.process_idle();
    EXPECT_EQ(capture.count("vov::vov_simcontroller", vov_simcontroller::kIdleDisabledMessage), 1);
    EXPECT_STREQ(vov_simcontroller::kIdleDisabledMessage,
                 "process_idle() disabled as QN_VOV_DISABLE_IDLE was defined");
}

// The engine registered itself when it was built on the controller, so one more add_callback makes
// two entries. Each entry counts: one stop gives stopped 2 and debuggable 2.
TEST(SimulationController, CallbackRegisteredTwiceIsCalledTwice) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    controller.add_callback(&engine);
    controller.add_callback(nullptr);  // ignored
    engine.onDebuggable = [&] {
        controller.remove_callback(&engine);  // both entries; this pass still runs the copy
        controller.run();
    };
    // The process calls stop() and then waits, which lets the stop take effect. After the resume
    // the remaining 10 ns pass, which is 10000 ticks at the default resolution of 1 ps.
    sc_core::sc_spawn([&] {
        controller.stop();
        sc_core::wait(10, sc_core::SC_NS);
        controller.shutdown();
    });
    runUntilShutdown();
    EXPECT_EQ(engine.stopped, 2);
    EXPECT_EQ(engine.debuggable, 2);
    // Both entries were gone before the resume, so nobody was left to hear it.
    EXPECT_EQ(engine.running, 0);
    EXPECT_EQ(sc_core::sc_time_stamp().value(), 10000u);
}

// SystemC warns about a second sc_stop. The shutdown makes that second call harmless to the
// output: if the report is raised at all, it must carry no action.
TEST(SimulationController, ShutdownAfterScStopReportsNothing) {
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    ReportCapture capture;
    sc_core::sc_spawn([&] {
        sc_core::wait(1, sc_core::SC_NS);
        sc_core::sc_stop();
        controller.shutdown();
    });
    runUntilShutdown();
    for (const auto& r : capture.reports()) {
        if (r.type == "sc_stop has already been called") {
            EXPECT_EQ(r.actions, sc_core::SC_DO_NOTHING);
        }
    }
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
}

namespace {
// This is the processor time of all threads of the process, so a simulation thread that spins
// shows up while the measuring thread sleeps.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

TEST(SimulationController, StoppedSimulationWaitsWithoutSpinning) {
    vov_simcontroller controller;  // stop period 20 ms
    EngineDouble engine(&controller);
    Ticker ticker;
    // The start value is far above the limit, so a thread that never measured fails the check.
    double cpu = 1e9;
    std::thread debugger([&] {
        ASSERT_TRUE(eventually([&] { return ticker.now > 3000; }));
        controller.stop();
        ASSERT_TRUE(eventually([&] { return engine.stopped == 1; }));
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cpu = processCpuSeconds() - before;
        controller.shutdown();
    });
    runUntilShutdown();
    debugger.join();
    // A spinning thread would use about 0.4 s in the 400 ms measured. At 20 ms a period there is
    // room for about 20 passes, and asking for 5 leaves slack for a busy host.
    EXPECT_LT(cpu, 0.2);
    EXPECT_GE(engine.debuggable, 5);  // about one pass per stop period
}

TEST(SimulationController, IdleKernelWaitsForHostRequests) {
    // Nothing is scheduled: without the host-request wait the run would end at once.
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    engine.mapping()->waitForHostRequests(true);
    struct Shutdown : tq::v1_scheduler::SchedulerCallback {
        vov_simcontroller* controller;
        std::atomic<bool> ran{false};
        const char* getName() const override { return "shutdown"; }
        void schedulerCallback() override {
            ran = true;
            controller->shutdown();
        }
    } shutdown;
    // Set before the host thread starts, since the callback uses it as soon as it is added.
    shutdown.controller = &controller;
    double cpu = 1e9;
    std::thread host([&] {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cpu = processCpuSeconds() - before;
        engine.engineScheduler()->addCallback(&shutdown);
    });
    // Without an end time sc_start returns when no activity is left, so only the wait for host
    // requests keeps it going until the callback is added after 300 ms.
    sc_core::sc_start();
    host.join();
    EXPECT_TRUE(shutdown.ran);
    EXPECT_LT(cpu, 0.15);
    EXPECT_EQ(controller.state(), vov_simcontroller::kShutDown);
}

// Stopping holds back the scheduler's callbacks too: one added from the host thread stays queued
// over the idle passes and runs exactly once after run().
TEST(SimulationController, CallbackAddedWhileStoppedRunsAfterTheResume) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    vov_simcontroller controller;
    EngineDouble engine(&controller);
    Ticker ticker;
    struct Count : tq::v1_scheduler::SchedulerCallback {
        std::atomic<int> runs{0};
        const char* getName() const override { return "count"; }
        void schedulerCallback() override { ++runs; }
    } callback;
    // The value -1 tells "never measured" from the expected 0.
    int runsWhileStopped = -1;
    std::thread debugger([&] {
        ASSERT_TRUE(eventually([&] { return ticker.now > 3000; }));
        controller.stop();
        ASSERT_TRUE(eventually([&] { return engine.debuggable >= 1; }));
        engine.engineScheduler()->addCallback(&callback);
        const int passes = engine.debuggable;
        ASSERT_TRUE(eventually([&] { return engine.debuggable >= passes + 5; }));
        runsWhileStopped = callback.runs;
        controller.run();
        ASSERT_TRUE(eventually([&] { return callback.runs == 1; }));
        controller.shutdown();
    });
    runUntilShutdown();
    debugger.join();
    EXPECT_EQ(runsWhileStopped, 0);
    EXPECT_EQ(callback.runs, 1);
}
