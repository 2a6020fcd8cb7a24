// The asynchronous signal: host threads queue runs of the owner's function, which run on the
// simulation thread; and the time-zero callback.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClockBench.h"
#include "framework/tq/clock/TimerAt0.h"
#include "framework/tq/port/AsyncSignal.h"

using namespace clocktest;

namespace {

// The owner: binds its function on "async_callback" (as an embedding component does) and
// drives "async_control" through a port of its own.
struct Owner {
    explicit Owner(Simulation& sim) : signal("host:async", &sim) {
        signal.async_callback.signal.bindMember<&Owner::run>(this);
        control.connectTo(&signal.async_control);
    }
    void run() {
        runs.push_back(std::this_thread::get_id());
        times.push_back(nowTicks());
    }
    tq::AsyncSignal signal;
    tq::AsyncControl control;
    std::vector<std::thread::id> runs;
    std::vector<uint64_t> times;
};

}  // namespace

TEST(AsyncSignal, SignalsFromAnotherThreadRunOnTheSimulationThread) {
    Simulation sim;
    Owner owner(sim);
    const std::thread::id simulationThread = std::this_thread::get_id();
    std::atomic<bool> sent{false};
    std::thread host;
    sim.scheduler->waitForHostRequests(true);
    // A SystemC thread starts the host thread once the kernel runs, and ends the run once the
    // three runs have arrived.
    sc_core::sc_spawn([&] {
        host = std::thread([&] {
            for (int i = 0; i < 3; ++i) owner.control.signal();
            sent = true;
        });
        while (owner.runs.size() < 3) sc_core::wait(sc_core::sc_time(1, sc_core::SC_US));
        sim.scheduler->waitForHostRequests(false);
        sc_core::sc_stop();
    });
    sc_core::sc_start(1, sc_core::SC_SEC);
    host.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(owner.runs.size(), 3u);
    for (const auto& id : owner.runs) EXPECT_EQ(id, simulationThread);
}

TEST(AsyncSignal, ASignalOnTheSimulationThreadRunsLater) {
    Simulation sim;
    Owner owner(sim);
    size_t runsInsideTheCall = 99;
    sc_core::sc_spawn([&] {
        sc_core::wait(sc_core::sc_time(5, sc_core::SC_NS));
        owner.control.signal();
        runsInsideTheCall = owner.runs.size();
    });
    sc_core::sc_start(1, sc_core::SC_US);
    EXPECT_EQ(runsInsideTheCall, 0u);
    ASSERT_EQ(owner.runs.size(), 1u);
    EXPECT_EQ(owner.times[0], 5000u);
}

TEST(AsyncSignal, DestroyingTheSignalDropsQueuedRuns) {
    Simulation sim;
    int runs = 0;
    struct Counter {
        int* runs;
        void run() { ++*runs; }
    } counter{&runs};
    auto signal = std::make_unique<tq::AsyncSignal>("a", &sim);
    signal->async_callback.signal.bindMember<&Counter::run>(&counter);
    signal->async_control.signal();
    signal->async_control.signal();
    signal.reset();
    sc_core::sc_start(1, sc_core::SC_US);
    EXPECT_EQ(runs, 0);
}

TEST(AsyncSignal, NothingBoundIsHarmless) {
    Simulation sim;
    tq::AsyncSignal signal("a", &sim);
    ASSERT_TRUE(signal.async_callback.signal.isUnresolved());
    testing::internal::CaptureStderr();
    signal.async_control.signal();
    sc_core::sc_start(1, sc_core::SC_US);
    const std::string err = testing::internal::GetCapturedStderr();
    // The queued run was made and reached the signal's own silent default.
    EXPECT_FALSE(signal.async_callback.signal.isUnresolved());
    EXPECT_EQ(signal.async_callback.signal.getCachedObject(), static_cast<void*>(&signal));
    EXPECT_EQ(err.find("Call to undefined behaviour"), std::string::npos) << err;
}

TEST(TimerAt0, RunsOnceAtTimeZeroUnderItsName) {
    Simulation sim;
    struct Hook : tq::TimerAt0::Time0Callback {
        void time0Callback() override { times.push_back(nowTicks()); }
        std::vector<uint64_t> times;
    } hook;
    tq::TimerAt0 timer(sim.scheduler, "top.uart", &hook);
    EXPECT_STREQ(timer.getName(), "top.uart_at_0");
    sc_core::sc_start(1, sc_core::SC_MS);
    EXPECT_EQ(hook.times, std::vector<uint64_t>{0});
}
