// The scheduler thread components on the real scheduler: the thread started at init, waits
// counted in clock ticks, clean-up of ended threads, and the event's wait and notify.
#include <gtest/gtest.h>

#include <functional>
#include <systemc>
#include <vector>

#include "models/scheduling/SchedulerThread.h"
#include "models/scheduling/SchedulerThreadEvent.h"
#include "tests/platform_basic/PlatformBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace scheduler_thread {

using platform_basic::ClockBench;

// Times from nowTicks() are compared in picoseconds, so one microsecond is 1000000.
constexpr uint64_t kPsPerUs = 1000000;

// The side that provides threadProc and drives the two components.
struct ThreadUser {
    // The callback is bound to this very object, so a ThreadUser has to stay where it was built
    // while it is connected.
    ThreadUser() { control.threadProc.bindMember<&ThreadUser::threadProc>(this); }
    void threadProc(uint32_t id, void* userData) {
        // Recorded before the body runs, so a body that blocks in waitTicks still leaves the time
        // and delta cycle at which its thread entered.
        calls.push_back({id, userData, clocktest::nowTicks(), sc_core::sc_delta_count()});
        // The body is optional; calling an empty std::function would throw.
        if (body) body(id);
    }
    struct Call {
        uint32_t id;
        void* userData;
        uint64_t time;
        uint64_t delta;
    };
    SchedulerThreadControl_EA control;
    SchedulerThreadEventControl_EA event;
    std::vector<Call> calls;
    std::function<void(uint32_t)> body;
};

// The bench runs at 25 MHz, so one tick is 40 ns. With clocked false, clk_in stays unconnected,
// which is the case where waitTicks has nothing to count. The bench comes first because the thread
// is given its simulation, and so it is also destroyed last.
struct ThreadRig {
    explicit ThreadRig(bool clocked) : bench(25000000), thread("top.thread", &bench.sim, {}) {
        if (clocked) thread.clk_in.connectTo(bench.clockOut());
        user.control.connectTo(&thread.control);
    }
    ClockBench bench;
    Component__SchedulerThread thread;
    ThreadUser user;
};

TEST(SchedulerThread, RecordsOfBothComponents) {
    EXPECT_STREQ(Component__SchedulerThread::description.text,
                 "A SchedulerThread instance represents a co-routine thread in the simulation.");
    EXPECT_STREQ(Component__SchedulerThread::description.componentType, "Other");
    EXPECT_STREQ(Component__SchedulerThreadEvent::description.text,
                 "A SchedulerThreadEvent instance is an auto-reset boolean condition variable "
                 "other threads can wait on.");
    EXPECT_STREQ(Component__SchedulerThreadEvent::description.componentType, "Other");
}

TEST(SchedulerThread, InitStartsOneThreadThatYieldsOnceThenRunsThreadProc) {
    ThreadRig rig(true);
    rig.thread.init();
    // init() creates the runnable at once, but threadProc is entered only when the simulation
    // runs.
    ASSERT_EQ(rig.thread.liveRunnables.size(), 1u);
    tq::v1_scheduler::SchedulerRunnable* runnable = rig.thread.liveRunnables[0];
    // Starts at 1 so that the refused TP_LOCAL_TIME query below can be seen to leave 0.
    uint64_t value = 1;
    EXPECT_TRUE(runnable->getThreadProperty(tq::v1_scheduler::TP_STACK_SIZE, &value));
    EXPECT_EQ(value, 0x200000u);
    EXPECT_FALSE(runnable->getThreadProperty(tq::v1_scheduler::TP_LOCAL_TIME, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_STREQ(runnable->getName(), rig.thread.getInstanceName().c_str());

    // Taken before time runs: threadProc must be entered exactly one delta cycle later, still at
    // time 0.
    const uint64_t deltaBefore = sc_core::sc_delta_count();
    rig.bench.runTicks(10);
    ASSERT_EQ(rig.user.calls.size(), 1u);
    EXPECT_EQ(rig.user.calls[0].id, 0u);
    EXPECT_EQ(rig.user.calls[0].userData, nullptr);
    EXPECT_EQ(rig.user.calls[0].time, 0u);
    EXPECT_EQ(rig.user.calls[0].delta, deltaBefore + 1) << "one zero-time wait first";
    // Its threadProc returned: it waits to be deleted by the next setupThread.
    EXPECT_EQ(rig.thread.finishedRunnables.size(), 1u);
    EXPECT_TRUE(rig.thread.liveRunnables.empty());

    // Only the address of token matters; it has to come back unchanged as userData.
    int token = 0;
    tq::SchedulerThreadParameters parameters;
    // Twice the default of 0x200000, so the size read back can only come from these parameters.
    parameters.stackSize = 0x400000;
    rig.user.control.setupThread(5, &token, &parameters);
    // setupThread deletes the ended first thread, which leaves just the new one alive.
    EXPECT_TRUE(rig.thread.finishedRunnables.empty());
    ASSERT_EQ(rig.thread.liveRunnables.size(), 1u);
    EXPECT_TRUE(rig.thread.liveRunnables[0]->getThreadProperty(128, &value));
    EXPECT_EQ(value, 0x400000u);
    rig.bench.runTicks(10);
    ASSERT_EQ(rig.user.calls.size(), 2u);
    EXPECT_EQ(rig.user.calls[1].id, 5u);
    EXPECT_EQ(rig.user.calls[1].userData, &token);
    EXPECT_EQ(rig.thread.finishedRunnables.size(), 1u);
    // No further setupThread follows the second thread's end, so terminate() has to delete that
    // one.
    rig.thread.terminate();
    EXPECT_TRUE(rig.thread.finishedRunnables.empty());
}

TEST(SchedulerThread, WaitTicksCountsTicksOfTheClock) {
    ThreadRig rig(true);
    std::vector<uint64_t> seen;
    rig.user.body = [&](uint32_t) {
        seen.push_back(clocktest::nowTicks());
        rig.user.control.waitTicks(100);  // 4 us at 25 MHz
        seen.push_back(clocktest::nowTicks());
        // Zero ticks return at the same time, hence 4 us appears twice in the expected list.
        rig.user.control.waitTicks(0);
        seen.push_back(clocktest::nowTicks());
        // 25 ticks of 40 ns are 1 us, which moves the time from 4 us to 5 us.
        rig.user.control.waitTicks(25);
        seen.push_back(clocktest::nowTicks());
        rig.bench.divider.setRate(0, 1);  // a stopped clock: no time to wait
        rig.user.control.waitTicks(100);
        seen.push_back(clocktest::nowTicks());
    };
    rig.thread.init();
    rig.bench.runTicks(1000);
    EXPECT_EQ(seen,
              (std::vector<uint64_t>{0, 4 * kPsPerUs, 4 * kPsPerUs, 5 * kPsPerUs, 5 * kPsPerUs}));
}

TEST(SchedulerThread, WithoutAClockWaitTicksReturnsAtOnceAndCleansUp) {
    ThreadRig rig(false);
    std::vector<uint64_t> seen;
    rig.user.body = [&](uint32_t) {
        // At the bench's 25 MHz this would take 40 ms, far beyond the 1 us simulated, so the
        // recorded 0 shows that the call did not wait.
        rig.user.control.waitTicks(1000000);
        seen.push_back(clocktest::nowTicks());
    };
    rig.thread.init();
    sc_core::sc_start(1, sc_core::SC_US);
    EXPECT_EQ(seen, std::vector<uint64_t>{0});
    EXPECT_EQ(rig.thread.finishedRunnables.size(), 1u);
    rig.user.control.waitTicks(7);  // no clock: callable from anywhere, and it deletes
    EXPECT_TRUE(rig.thread.finishedRunnables.empty());
}

// Both threads wait 2 ticks, then on the event; a notify at 1 reaches nobody and is lost, the
// one at 3 wakes both, the one at 5 wakes both again.
TEST(SchedulerThreadEvent, OneNotifyWakesEveryWaiterAndIsNotRemembered) {
    // At 1 MHz one tick is 1 us, so tick counts and the microseconds in woken are the same
    // numbers.
    ClockBench bench(1000000);
    Component__SchedulerThread thread("top.thread", &bench.sim, {});
    Component__SchedulerThreadEvent event("top.thread_event", &bench.sim, {});
    thread.clk_in.connectTo(bench.clockOut());
    ThreadUser user;
    user.control.connectTo(&thread.control);
    user.event.connectTo(&event.control);
    // Indexed by thread id: 0 is the thread started by init(), 1 the one from setupThread.
    std::vector<uint64_t> woken[2];
    user.body = [&](uint32_t id) {
        // Keeps both threads away from the event until 2 us. If the notify at 1 us were
        // remembered, the first wake would be at 2 instead of 3.
        user.control.waitTicks(2);
        for (int k = 0; k < 2; ++k) {
            user.event.wait();
            woken[id].push_back(clocktest::nowTicks() / kPsPerUs);
        }
    };
    user.event.notify();  // before init: no signal yet, nothing happens
    event.init();
    thread.init();
    // Null parameters are accepted; this thread then runs beside the first with the same body.
    user.control.setupThread(1, nullptr, nullptr);
    // The callbacks run later, inside runTicks. They use only user, which is still alive then; us
    // is used up while scheduling and is not captured.
    for (uint64_t us : {1, 3, 5}) clocktest::at(us * kPsPerUs, [&] { user.event.notify(); });
    bench.runTicks(10);
    EXPECT_EQ(woken[0], (std::vector<uint64_t>{3, 5}));
    EXPECT_EQ(woken[1], (std::vector<uint64_t>{3, 5}));
    event.terminate();
    // terminate() clears the signal, which brings notify() back to doing nothing, as before
    // init().
    EXPECT_EQ(event.threadSignal, nullptr);
    user.event.notify();  // after terminate: nothing to wake
}

}  // namespace scheduler_thread
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
