// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/HostSync.h"

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Long enough for threads started just before to be inside their wait.
void letWaitersSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// Runs `count` threads that each wait up to `ms` and records which were signalled.
struct Waiters {
    std::vector<std::thread> threads;
    std::atomic<int> signalled{0}, timedOut{0};
    Waiters(HostEvent& event, int count, unsigned ms) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&event, ms, this] { (event.wait(ms) ? timedOut : signalled)++; });
    }
    void join() {
        for (auto& t : threads) t.join();
    }
};

}  // namespace

TEST(HostEvent, ImmediateWaitsFollowTheResetKind) {
    struct Case {
        bool manual, initial;
        std::vector<bool> waits;  // results of successive wait(0)
    } cases[] = {
        {false, false, {true, true}},
        {true, false, {true, true}},
        {false, true, {false, true, true}},          // auto reset: one wait passes
        {true, true, {false, false, false, false}},  // manual: stays signalled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        HostEvent event(c.manual, c.initial);
        EXPECT_NE(event.handle(), nullptr);
        for (bool expected : c.waits) EXPECT_EQ(event.wait(0), expected);
    }
}

TEST(HostEvent, SetResetAndPulseWithNobodyWaiting) {
    HostEvent manual(true, false);
    EXPECT_EQ(manual.set(), 0);
    EXPECT_FALSE(manual.wait());
    EXPECT_FALSE(manual.wait(0));
    EXPECT_EQ(manual.reset(), 0);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_EQ(manual.pulse(), 0);  // nobody waits: nothing passes, event left clear
    EXPECT_TRUE(manual.wait(0));
    EXPECT_EQ(manual.set(), 0);
    EXPECT_EQ(manual.pulse(), 0);  // a pulse also clears a set event
    EXPECT_TRUE(manual.wait(0));

    HostEvent automatic(false, false);
    EXPECT_EQ(automatic.set(), 0);
    EXPECT_EQ(automatic.set(), 0);  // twice before anybody waits: one wait passes
    EXPECT_FALSE(automatic.wait(0));
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_EQ(automatic.pulse(), 0);
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_EQ(automatic.set(), 0);
    EXPECT_EQ(automatic.reset(), 0);
    EXPECT_TRUE(automatic.wait(0));
}

TEST(HostEvent, TimedWaitTellsTheTimeOutApart) {
    HostEvent event(false, false);
    auto start = Clock::now();
    EXPECT_TRUE(event.wait(80));
    EXPECT_GE(msSince(start), 80);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.set();
    });
    start = Clock::now();
    EXPECT_FALSE(event.wait(10000));
    EXPECT_LT(msSince(start), 5000);
    setter.join();

    std::thread setter2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.set();
    });
    EXPECT_FALSE(event.wait());  // without limit
    setter2.join();
}

TEST(HostEvent, AutoResetReleasesOneWaiterPerSignal) {
    HostEvent event(false, false);
    Waiters both(event, 2, 10000);
    letWaitersSettle();
    event.set();
    event.set();  // both waiting: each signal releases one of them
    both.join();
    EXPECT_EQ(both.signalled, 2);
    EXPECT_TRUE(event.wait(0));

    Waiters pulsed(event, 2, 1500);
    letWaitersSettle();
    event.pulse();
    pulsed.join();
    EXPECT_EQ(pulsed.signalled, 1);
    EXPECT_EQ(pulsed.timedOut, 1);
    EXPECT_TRUE(event.wait(0));
}

TEST(HostEvent, ManualResetReleasesEveryWaiter) {
    HostEvent event(true, false);
    Waiters pulsed(event, 3, 10000);
    letWaitersSettle();
    event.pulse();
    pulsed.join();
    EXPECT_EQ(pulsed.signalled, 3);
    EXPECT_TRUE(event.wait(0));

    // Reset right after set: the threads that waited at the set still pass.
    Waiters setThenReset(event, 3, 10000);
    letWaitersSettle();
    event.set();
    event.reset();
    setThenReset.join();
    EXPECT_EQ(setThenReset.signalled, 3);
    EXPECT_TRUE(event.wait(0));
}

TEST(HostMutex, IsRecursiveAndTryLockHasTheInvertedSense) {
    HostMutex mutex;
    auto busyForOthers = [&] {
        bool busy = false;
        std::thread([&] {
            busy = mutex.tryLock();
            if (!busy) mutex.unlock();
        }).join();
        return busy;
    };
    EXPECT_FALSE(busyForOthers());
    mutex.lock();
    mutex.lock();
    EXPECT_FALSE(mutex.tryLock());  // already ours: taken again
    mutex.unlock();
    mutex.unlock();
    EXPECT_TRUE(busyForOthers());  // one level still held
    mutex.unlock();
    EXPECT_FALSE(busyForOthers());
}

TEST(HostMutex, ExcludesOtherThreads) {
    HostMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                mutex.lock();
                mutex.lock();
                ++counter;
                mutex.unlock();
                mutex.unlock();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

// A waiter may destroy the event as soon as its wait returns, while the setter is still on its
// way out of set(), waking waiters after releasing the lock: the setter must not touch what the
// waiter freed (ThreadSanitizer reports it at once if it does; AddressSanitizer only by chance).
TEST(HostEvent, AWaiterMayDestroyTheEventOnceReleased) {
    for (bool manual : {false, true}) {
        for (int round = 0; round < 2000; ++round) {
            auto* event = new HostEvent(manual, false);
            std::thread waiter([event] {
                EXPECT_FALSE(event->wait(5000));
                delete event;
            });
            if (round % 2) std::this_thread::yield();
            event->set();
            waiter.join();
        }
    }
}
