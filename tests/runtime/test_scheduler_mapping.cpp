// The scheduler mapping on a real SystemC kernel: threads, signals, waits, timers, quanta,
// callbacks from other host threads and stop requests.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <tlm>

#include "RuntimeBench.h"
#include "tests/support/ControllerDouble.h"

using namespace qntest;
using tq::v1_scheduler::SchedulerInterfaceForComponents;

namespace {

// Counts stop acknowledges; each one lowers the request as the real controller does.
class ControllerDouble : public qntest::SchedulerControllerDouble {
  public:
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable* runnable) override {
        ++acknowledges;
        acknowledgedBy.push_back(runnable ? runnable->getName() : "(null)");
        acknowledgeTimes.push_back(sc_core::sc_time_stamp().value());
        qntest::SchedulerControllerDouble::stop_acknowledge(runnable);
    }

    int acknowledges = 0;
    std::vector<std::string> acknowledgedBy;
    std::vector<uint64_t> acknowledgeTimes;
};

struct MappingBench {
    MappingBench() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        controller.get_scheduler();
        scheduler = controller.mapping.get();
    }
    ControllerDouble controller;
    vov::scheduler_mapping* scheduler;
};

class FixedSource : public tq::v1_scheduler::FrequencySource {
  public:
    explicit FixedSource(double hz) : hz_(hz) {}
    const char* getName() const override { return "fixed"; }
    void addFrequencyObserver(tq::v1_scheduler::FrequencyObserver* o) override { observer = o; }
    void removeFrequencyObserver(tq::v1_scheduler::FrequencyObserver*) override {
        observer = nullptr;
    }
    double getFrequency() override { return hz_; }
    void notifyFrequencyObservers() override {}
    tq::v1_scheduler::FrequencyObserver* observer = nullptr;

  private:
    double hz_;
};

class FunctionTimerCallback : public tq::v1_scheduler::TimerCallback {
  public:
    explicit FunctionTimerCallback(std::function<uint64_t()> f) : f_(std::move(f)) {}
    const char* getName() const override { return "timer callback"; }
    uint64_t timerCallback() override { return f_(); }

  private:
    std::function<uint64_t()> f_;
};

class FunctionCallback : public tq::v1_scheduler::SchedulerCallback {
  public:
    explicit FunctionCallback(std::function<void()> f) : f_(std::move(f)) {}
    const char* getName() const override { return "callback"; }
    void schedulerCallback() override { f_(); }

  private:
    std::function<void()> f_;
};

}  // namespace

TEST(SchedulerMappingPure, StackSizeAndQuantumCycles) {
    struct StackCase {
        uint64_t asked;
        uint64_t stack;
    } stackCases[] = {
        {0, 131072}, {65536, 131072}, {131072, 131072}, {131073, 135168}, {200000, 200704}};
    for (const auto& c : stackCases) {
        FunctionRunnable r([] {});
        r.stackSize = c.asked;
        EXPECT_EQ(vov::threadStackSizeFor(&r), c.stack) << c.asked;
    }
    EXPECT_EQ(vov::threadStackSizeFor(nullptr), 131072u);

    struct CycleCase {
        double seconds, hz;
        uint64_t cycles;
    } cycleCases[] = {{0, 100e6, 0}, {1e-9, 100e6, 1},   {1e-9, 0, 1},
                      {5, 0, 1},     {1e-6, 100e6, 100}, {1.5e-8, 100e6, 2}};
    for (const auto& c : cycleCases)
        EXPECT_EQ(vov::secondsToThreadCycles(c.seconds, c.hz), c.cycles)
            << c.seconds << " s at " << c.hz;
}

TEST(SchedulerMapping, InterfacesByNameAndRevision) {
    MappingBench bench;
    auto* s = bench.scheduler;
    ksnapi::if_rev_t rev = 99;
    EXPECT_EQ(s->ObtainInterface("tq.SchedulerInterfaceForComponents", 0, &rev), s);
    EXPECT_EQ(rev, 1u);
    EXPECT_EQ(s->ObtainInterface("tq.SchedulerInterfaceForComponents", 1, nullptr), s);
    EXPECT_EQ(s->ObtainInterface("tq.SchedulerInterfaceForComponents", 2, nullptr), nullptr);
    ksnapi::CAInterface* base = s->ObtainInterface("ksnapi.CAInterface", 0, nullptr);
    EXPECT_NE(base, nullptr);
    EXPECT_NE(base, static_cast<ksnapi::CAInterface*>(s));
    EXPECT_EQ(s->ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), nullptr);
    EXPECT_EQ(s->createThread("t", nullptr), nullptr);
    EXPECT_EQ(s->createTimer("t", nullptr), nullptr);
    EXPECT_DOUBLE_EQ(s->getSecondsPerTick(), 1e-12);
}

TEST(SchedulerMapping, VerboseFlagsSelectTraceGroups) {
    setenv("VOV_EVS_VERBOSE", "0x20", 1);
    setenv("QN_VOV_VERBOSITY_LEVEL", "500", 1);
    ReportCapture capture;
    MappingBench bench;
    auto* s = bench.scheduler;
    EXPECT_EQ(s->verboseFlags(), 0x20u);
    EXPECT_TRUE(s->tracing(vov::kTraceThreads));
    EXPECT_FALSE(s->tracing(vov::kTraceSignals));
    FunctionRunnable r([] {});
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t(s->createThread(nullptr, &r));
    std::unique_ptr<tq::v1_scheduler::ThreadSignal> sig(s->createThreadSignal(nullptr));
    EXPECT_STREQ(t->getName(), "(anonymous thread)");
    EXPECT_STREQ(sig->getName(), "(anonymous thread signal)");
    auto traces = capture.messagesOfType("vov::scheduler_mapping");
    EXPECT_EQ(std::count(traces.begin(), traces.end(),
                         "scheduler_mapping(): enabled verbose messages (flags 0x0020)"),
              1);
    EXPECT_EQ(std::count(traces.begin(), traces.end(),
                         "createThread(name=(anonymous thread), runnable=test runnable)"),
              1);
    EXPECT_EQ(std::count(traces.begin(), traces.end(),
                         "createThreadSignal(name=(anonymous thread signal))"),
              0);
    for (const auto& r : capture.reports()) {
        if (r.type.rfind("vov::scheduler_mapping", 0) == 0) {
            EXPECT_EQ(r.file, "gen/vov_scheduler_mapping");
        }
    }
}

TEST(SchedulerMapping, VerboseFlagsInCNotation) {
    for (const char* text : {"33", "0x21", "041"}) {
        setenv("VOV_EVS_VERBOSE", text, 1);
        // Each mapping spawns its own SystemC thread: all made during elaboration, never run.
        ControllerDouble controller;
        vov_set_report_handler(vov::vov_report_handler_instance());
        ReportCapture quiet;
        controller.get_scheduler();
        EXPECT_EQ(controller.mapping->verboseFlags(), 0x21u) << text;
    }
}

TEST(SchedulerMapping, ThreadsWaitsAndCurrentThread) {
    MappingBench bench;
    auto* s = bench.scheduler;
    FixedSource ghz(1e9);
    std::vector<uint64_t> times;
    tq::v1_scheduler::SchedulerThread* self = nullptr;
    tq::v1_scheduler::SchedulerThread* seenInside = nullptr;
    uint64_t deltaBefore = 0, deltaAfter = 0;
    FunctionRunnable r([&] {
        seenInside = s->getCurrentThread();
        s->wait(100, &ghz);
        times.push_back(nowTicks());
        deltaBefore = sc_core::sc_delta_count();
        s->wait(100, nullptr);  // no source: zero time, one delta cycle
        deltaAfter = sc_core::sc_delta_count();
        times.push_back(nowTicks());
        s->wait(uint64_t(5));
        times.push_back(nowTicks());
    });
    r.stackSize = 200000;
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> thread(s->createThread("worker", &r));
    self = thread.get();
    thread->start();
    thread->start();  // a second start does nothing
    tq::v1_scheduler::SchedulerThread* seenFromPlainThread = self;
    sc_core::sc_spawn([&] { seenFromPlainThread = s->getCurrentThread(); });
    EXPECT_EQ(s->getCurrentThread(), nullptr);  // not running
    sc_core::sc_start(1, sc_core::SC_US);
    EXPECT_EQ(seenInside, self);
    EXPECT_EQ(seenFromPlainThread, nullptr);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0], 100000u);
    EXPECT_EQ(times[1], 100000u);
    EXPECT_EQ(deltaAfter, deltaBefore + 1);
    EXPECT_EQ(times[2], 100005u);
    auto* mapped = static_cast<vov::scheduler_mapping_Thread*>(self);
    EXPECT_TRUE(mapped->terminated());
    EXPECT_FALSE(mapped->hasProcess());
}

// A mapping gone before the kernel ever ran leaves nothing behind that the next run would call:
// the second mapping's run goes as usual.
TEST(SchedulerMapping, AMappingDestroyedBeforeTheFirstRunLeavesNothingToRun) {
    { MappingBench first; }
    MappingBench bench;
    auto* s = bench.scheduler;
    bool ran = false;
    FunctionRunnable r([&] {
        s->wait(uint64_t(5));
        ran = true;
    });
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> thread(s->createThread("worker", &r));
    thread->start();
    sc_core::sc_start(1, sc_core::SC_US);
    EXPECT_TRUE(ran);
}

TEST(SchedulerMapping, UncaughtExceptionEndsOnlyThatThread) {
    MappingBench bench;
    auto* s = bench.scheduler;
    ReportCapture capture;
    bool otherRan = false;
    FunctionRunnable bad([] { throw 42; });
    FunctionRunnable good([&] {
        bench.scheduler->wait(uint64_t(10));
        otherRan = true;
    });
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t1(s->createThread("bad thread", &bad));
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t2(s->createThread("good thread", &good));
    t1->start();
    t2->start();
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(capture.count("bad thread", "Uncaught exception, thread terminated"), 1);
    EXPECT_TRUE(static_cast<vov::scheduler_mapping_Thread*>(t1.get())->terminated());
}

TEST(SchedulerMapping, ThreadDestroyedWhileBlockedNeverResumes) {
    MappingBench bench;
    auto* s = bench.scheduler;
    bool resumed = false;
    FunctionRunnable r([&] {
        s->wait(uint64_t(1000));
        resumed = true;
    });
    auto* thread = s->createThread("doomed", &r);
    thread->start();
    sc_core::sc_spawn([&] {
        sc_core::wait(10, sc_core::SC_PS);
        delete thread;
    });
    sc_core::sc_start(1, sc_core::SC_NS);
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_FALSE(resumed);
}

TEST(SchedulerMapping, SignalsWakeOnlyCurrentWaiters) {
    MappingBench bench;
    auto* s = bench.scheduler;
    std::unique_ptr<tq::v1_scheduler::ThreadSignal> signal(s->createThreadSignal("sig"));
    std::vector<uint64_t> woke;
    FunctionRunnable waiter([&] {
        for (;;) {
            s->wait(signal.get());
            woke.push_back(nowTicks());
        }
    });
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t(s->createThread("waiter", &waiter));
    t->start();
    signal->notify();  // before the start: wakes nobody, and is not kept for later
    sc_core::sc_spawn([&] {
        sc_core::wait(20, sc_core::SC_PS);
        signal->notify();
        sc_core::wait(10, sc_core::SC_PS);
        signal->notify();
    });
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(woke, (std::vector<uint64_t>{20, 30}));
    s->wait(static_cast<tq::v1_scheduler::ThreadSignal*>(nullptr));  // returns at once
}

TEST(SchedulerMapping, SetFrequencyWarnsAndTracksTheSource) {
    MappingBench bench;
    ReportCapture capture;
    FunctionRunnable r([] {});
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t(
        bench.scheduler->createThread("clocked", &r));
    FixedSource mhz(100e6);
    t->setFrequency(&mhz);
    auto* mapped = static_cast<vov::scheduler_mapping_Thread*>(t.get());
    EXPECT_DOUBLE_EQ(mapped->frequency(), 100e6);
    EXPECT_EQ(mhz.observer, static_cast<tq::v1_scheduler::FrequencyObserver*>(mapped));
    EXPECT_EQ(capture.count("/ZYL/Quillon/deprecated",
                            "clocked: tq::SchedulerThread::setFrequency() is not supported"),
              1);
    // Quantum sizes go to the runnable in cycles of that clock.
    mapped->set_next_quantum_size(1e-9);
    mapped->set_default_quantum_size(1e-6);
    mapped->break_quantum(0);
    ASSERT_EQ(r.properties.size(), 2u);
    EXPECT_EQ(r.properties[0],
              std::make_pair(uint32_t(tq::v1_scheduler::TP_BREAK_QUANTUM), uint64_t(1)));
    EXPECT_EQ(r.properties[1],
              std::make_pair(uint32_t(tq::v1_scheduler::TP_DEFAULT_QUANTUM_SIZE), uint64_t(100)));
    EXPECT_EQ(r.lastBreakQuantum, 0u);
    mapped->notifyFrequencySourceDestroyed(&mhz);
    EXPECT_DOUBLE_EQ(mapped->frequency(), 0.0);
}

TEST(SchedulerMapping, Timers) {
    MappingBench bench;
    auto* s = bench.scheduler;
    std::vector<uint64_t> fires;
    int repeat = 2;
    FunctionTimerCallback periodic([&] {
        fires.push_back(nowTicks());
        return repeat-- > 0 ? uint64_t(50) : uint64_t(0);
    });
    std::unique_ptr<tq::v1_scheduler::Timer> timer(s->createTimer(nullptr, &periodic));
    EXPECT_STREQ(timer->getName(), "(anonymous timer)");
    EXPECT_FALSE(timer->isSet());
    EXPECT_EQ(timer->remaining(), 0u);

    // A callback that arms its own timer loses to its non-zero result.
    tq::v1_scheduler::Timer* selfArming = nullptr;
    std::vector<uint64_t> selfFires;
    FunctionTimerCallback selfArm([&] {
        selfFires.push_back(nowTicks());
        if (selfFires.size() <= 2) selfArming->set(7);  // a result of 0 keeps this arming
        return selfFires.size() == 1 ? uint64_t(100) : uint64_t(0);
    });
    std::unique_ptr<tq::v1_scheduler::Timer> t2(s->createTimer("self", &selfArm));
    selfArming = t2.get();

    int cancelledFires = 0, destroyedFires = 0;
    FunctionTimerCallback countCancelled([&] { return ++cancelledFires, uint64_t(0); });
    FunctionTimerCallback countDestroyed([&] { return ++destroyedFires, uint64_t(0); });
    std::unique_ptr<tq::v1_scheduler::Timer> t3(s->createTimer("cancelled", &countCancelled));
    auto* t4 = s->createTimer("destroyed", &countDestroyed);

    uint64_t zeroFireDelta = 0, zeroArmDelta = 0;
    FunctionTimerCallback zero(
        [&] { return zeroFireDelta = sc_core::sc_delta_count(), uint64_t(0); });
    std::unique_ptr<tq::v1_scheduler::Timer> t5(s->createTimer("zero", &zero));

    sc_core::sc_spawn([&] {
        sc_core::wait(10, sc_core::SC_PS);
        timer->set(20);  // fires at 30, 80, 130
        t2->set(5);      // fires at 15, then 115 (its own set(7) is overridden), then at 122
        t3->set(5);
        t4->set(5);
        zeroArmDelta = sc_core::sc_delta_count();
        t5->set(0);
        sc_core::wait(1, sc_core::SC_PS);
        t3->cancel();
        delete t4;
    });
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(fires, (std::vector<uint64_t>{30, 80, 130}));
    EXPECT_FALSE(timer->isSet());
    EXPECT_EQ(selfFires, (std::vector<uint64_t>{15, 115, 122}));
    EXPECT_EQ(cancelledFires, 0);
    EXPECT_EQ(destroyedFires, 0);
    EXPECT_EQ(zeroFireDelta, zeroArmDelta + 1);
}

TEST(SchedulerMapping, RemainingCountsDownAndTimerExceptionDisarms) {
    MappingBench bench;
    auto* s = bench.scheduler;
    ReportCapture capture;
    int throws = 0;
    FunctionTimerCallback thrower([&]() -> uint64_t {
        ++throws;
        throw std::runtime_error("boom");
    });
    std::unique_ptr<tq::v1_scheduler::Timer> bad(s->createTimer("bad timer", &thrower));
    FunctionTimerCallback idle([] { return uint64_t(0); });
    std::unique_ptr<tq::v1_scheduler::Timer> plain(s->createTimer("plain", &idle));
    std::vector<uint64_t> remaining;
    sc_core::sc_spawn([&] {
        bad->set(5);
        plain->set(100);
        sc_core::wait(40, sc_core::SC_PS);
        remaining.push_back(plain->remaining());
        EXPECT_TRUE(plain->isSet());
        EXPECT_FALSE(bad->isSet());
        bad->set(5);  // its method process is gone: it never fires again
    });
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(remaining, (std::vector<uint64_t>{60}));
    EXPECT_EQ(throws, 1);
    EXPECT_EQ(capture.count("bad timer", "Uncaught exception, method terminated"), 1);
    bad->setFrequency(nullptr);
    EXPECT_EQ(capture.count("/ZYL/Quillon/deprecated",
                            "bad timer: tq::Timer::setFrequency() is not supported"),
              1);
}

TEST(SchedulerMapping, NextSyncPoint) {
    MappingBench bench;
    auto* s = bench.scheduler;
    struct Case {
        uint64_t quantum, latency, eventIn, expected;
        bool dueNow = false;  // something else is due at the current time as well
    } cases[] = {
        {0, 0, 70, 0},              // no quantum
        {100, 60, 70, 100},         // 100/2 is less than the latency
        {10000, 100, 500, 500},     // cut short to the event
        {10000, 100, 9950, 10000},  // 9950 + 100 exceeds the quantum
        // The event is closer than the latency: the quantum ends at the latency, not a
        // whole quantum past the event.
        {10000, 100, 50, 100},
        {10000, 100, 20000, 10000},  // the event is beyond the quantum
        // A delta notification (as a request a host thread posted, or a process runnable
        // now) does not hide the timed event: the quantum still ends there.
        {10000, 100, 500, 500, true},
        {10000, 100, 20000, 10000, true},
    };
    std::vector<uint64_t> results;
    sc_core::sc_event e, now;
    sc_core::sc_spawn([&] {
        for (const auto& c : cases) {
            // Start each case on a quantum boundary.
            sc_core::wait(sc_core::sc_time::from_value(100000 - nowTicks() % 100000));
            s->setGlobalQuantum(c.quantum);
            s->setMinSyncLatency(c.latency);
            e.notify(sc_core::sc_time::from_value(c.eventIn));
            if (c.dueNow) now.notify(sc_core::SC_ZERO_TIME);
            uint64_t latency = 0, next = 0;
            results.push_back(s->getSyncTimes(&latency, &next));
            EXPECT_EQ(latency, c.latency);
            EXPECT_EQ(next, results.back());
            e.cancel();
            now.cancel();
        }
    });
    sc_core::sc_start(1, sc_core::SC_US);
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], cases[i].expected) << "case " << i;
    EXPECT_EQ(s->getGlobalQuantum(), 10000u);
    EXPECT_NEAR(s->getGlobalQuantumSeconds(), 1e-8, 1e-20);
    EXPECT_EQ(s->getMinSyncLatency(), 100u);
}

TEST(SchedulerMapping, CallbacksFromAnotherThreadRunOnTheSimulationThread) {
    MappingBench bench;
    auto* s = bench.scheduler;
    const std::thread::id simThread = std::this_thread::get_id();
    std::atomic<int> runs{0};
    std::atomic<bool> onSimThread{true};
    FunctionCallback counted([&] {
        if (std::this_thread::get_id() != simThread) onSimThread = false;
        ++runs;
    });
    int removedRuns = 0;
    FunctionCallback removed([&] { ++removedRuns; });
    // Added twice before the start: runs twice; a removed one never runs.
    std::thread([&] {
        s->addCallback(&counted);
        s->addCallback(&counted);
        s->addCallback(&removed);
        s->removeCallback(&removed);
    }).join();

    std::atomic<bool> done{false};
    sc_core::sc_event tick;
    // Keeps simulated time moving (slowly in host time) while the host thread adds callbacks.
    sc_core::sc_spawn([&] {
        while (!done) {
            sc_core::wait(1, sc_core::SC_NS);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i) {
            s->addCallback(&counted);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        while (runs < 52) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = true;
    });
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_SEC));
    producer.join();
    EXPECT_EQ(runs, 52);
    EXPECT_TRUE(onSimThread);
    EXPECT_EQ(removedRuns, 0);
}

TEST(SchedulerMapping, CallbackFromTheSimulationThreadRunsNextDelta) {
    MappingBench bench;
    auto* s = bench.scheduler;
    uint64_t addedAt = 0, ranAt = 0, ranTime = 1;
    int chained = 0;
    FunctionCallback again([&] { ++chained; });
    FunctionCallback cb([&] {
        ranAt = sc_core::sc_delta_count();
        ranTime = nowTicks();
        s->addCallback(&again);  // added while the list is served: runs in the same pass
    });
    sc_core::sc_spawn([&] {
        addedAt = sc_core::sc_delta_count();
        s->addCallback(&cb);
    });
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(ranAt, addedAt + 1);
    EXPECT_EQ(ranTime, 0u);
    EXPECT_EQ(chained, 1);
}

TEST(SchedulerMapping, TwoStopRequestsFromAnotherThreadGiveOneAcknowledge) {
    MappingBench bench;
    auto* s = bench.scheduler;
    std::thread([&] {
        s->stopRequest();
        s->stopRequest();
    }).join();
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(bench.controller.acknowledges, 1);
    ASSERT_EQ(bench.controller.acknowledgedBy.size(), 1u);
    EXPECT_EQ(bench.controller.acknowledgedBy[0], "vov::clear_stop_request_proxy_class");
    // Lowered by the acknowledge: a later request is served again.
    std::thread([&] { s->stopRequest(); }).join();
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(bench.controller.acknowledges, 2);
}

TEST(SchedulerMapping, StopRequestOnTheSimulationThreadGoesToTheRunnable) {
    MappingBench bench;
    auto* s = bench.scheduler;
    FunctionRunnable* self = nullptr;
    FunctionRunnable taker([&] {
        s->stopRequest();  // taken over: no channel
        s->wait(uint64_t(10));
        s->stopAcknowledge(self);
    });
    taker.takeStopRequests = true;
    self = &taker;
    FunctionRunnable refuser([&] {
        s->wait(uint64_t(100));
        s->stopRequest();  // refused: the channel carries it
    });
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t1(s->createThread("taker", &taker));
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t2(s->createThread("refuser", &refuser));
    t1->start();
    t2->start();
    sc_core::sc_spawn([&] { s->stopRequest(); });  // not a scheduler thread: the channel
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(taker.stopRequests, 1);
    EXPECT_EQ(refuser.stopRequests, 1);
    EXPECT_EQ(bench.controller.acknowledgedBy,
              (std::vector<std::string>{"vov::clear_stop_request_proxy_class", "test runnable",
                                        "vov::clear_stop_request_proxy_class"}));
    EXPECT_EQ(bench.controller.acknowledgeTimes, (std::vector<uint64_t>{0, 10, 100}));
    EXPECT_EQ(taker.clearStopRequests, 1);
}

TEST(SchedulerMapping, TimersHonourTheThreadsLocalTime) {
    setenv("QN_VOV_ENABLE_TIMER_LOCAL_TIME", "1", 1);
    MappingBench bench;
    auto* s = bench.scheduler;
    ASSERT_TRUE(s->timerLocalTime());
    std::vector<uint64_t> fires;
    FunctionTimerCallback record([&] { return fires.push_back(nowTicks()), uint64_t(0); });
    std::unique_ptr<tq::v1_scheduler::Timer> timer(s->createTimer("local", &record));
    uint64_t remainingInThread = 0, remainingOutside = 0;
    FunctionRunnable ahead([&] {
        timer->set(100);  // the thread is 30 ticks ahead: expires at 130
        remainingInThread = timer->remaining();
    });
    ahead.localTime = 30;
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t(s->createThread("ahead", &ahead));
    t->start();
    sc_core::sc_spawn([&] { remainingOutside = timer->remaining(); });
    sc_core::sc_start(1, sc_core::SC_NS);
    EXPECT_EQ(fires, (std::vector<uint64_t>{130}));
    EXPECT_EQ(remainingInThread, 100u);
    EXPECT_EQ(remainingOutside, 130u);
}

TEST(SchedulerMapping, WithTaDisabledQuantaFollowTheGlobalQuantumAndNextSyncPoint) {
    setenv("TARVEX_DISABLE_TA", "1", 1);
    MappingBench bench;
    auto* s = bench.scheduler;
    ReportCapture capture;
    ASSERT_TRUE(s->taDisabled());
    s->setGlobalQuantum(uint64_t(10000));  // 10 ns
    FunctionRunnable r([&] { s->wait(uint64_t(2500)); });
    FixedSource ghz(1e9);
    std::unique_ptr<tq::v1_scheduler::SchedulerThread> t(s->createThread("cpu", &r));
    t->setFrequency(&ghz);
    EXPECT_TRUE(capture.messagesOfType("/ZYL/Quillon/deprecated").empty());
    t->start();
    sc_core::sc_start(10, sc_core::SC_NS);
    using P = std::pair<uint32_t, uint64_t>;
    // 10 ns at 1 GHz at start and on entry; after the wait 7.5 ns are left of the quantum.
    EXPECT_EQ(r.properties, (std::vector<P>{{tq::v1_scheduler::TP_DEFAULT_QUANTUM_SIZE, 10},
                                            {tq::v1_scheduler::TP_DEFAULT_QUANTUM_SIZE, 10},
                                            {tq::v1_scheduler::TP_BREAK_QUANTUM, 8}}));
}
