// Debugger work from other threads reaches the model on the simulation thread of a real
// SystemC run: memory reads run directly while the simulation is parked and debuggable, are
// queued while it runs or while a debugger reset is under way, and are refused once the run
// has ended; drains keep arrival order; cancelled work is answered instead of lost.
// ctest-labels: threads
#include <cstdlib>

#include "ExecBench.h"
#include "protocol/orvi/OrviRequest.h"

using namespace exectest;
using orvi::r0master::OrviInstance;
using orvi::r0master::OrviRequest;

namespace {

// Records run and cancel; may queue a follow-up from inside its run.
struct Step : tq::AsyncEvent {
    Step(std::vector<std::string>& log, std::string name, std::function<void()> then = {})
        : log(log), name(std::move(name)), then(std::move(then)) {}
    bool run() override {
        log.push_back(name);
        if (then) then();
        delete this;
        return false;
    }
    void cancel() override {
        log.push_back("cancel " + name);
        delete this;
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void()> then;
};

void runUntilShutdown() { sc_core::sc_start(sc_core::sc_time(1000, sc_core::SC_SEC)); }

}  // namespace

TEST(EngineHandOver, MemoryReadInlineWhenParkedQueuedWhileRunningOrResettingRefusedAfterEnd) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    ExecEngine e;
    e.setUpOrvi();
    RamTarget ram(e);
    Ticker ticker;
    e.handOver->setDebuggable(true);
    struct Read {
        ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_GeneralError;
        uint8_t value = 0;
        uint32_t thread = 0;
    } running, parked, duringReset, ended;
    uint32_t debuggerThread = 0, resetReaderThread = 0;
    std::atomic<bool> resetReadDone{false};
    std::thread resetReader;
    bool queuedDuringReset = false;
    size_t queuedAfterEnd = 99;

    // While the debugger's reset runs, a second debugger reads: it must wait for the reset.
    e.onSubsystemReset = [&] {
        resetReader = std::thread([&] {
            resetReaderThread = tid();
            duringReset.status = ram.readByte(7, duringReset.value);
            duringReset.thread = ram.lastThread;
            resetReadDone = true;
        });
        // Its read waits in the queue; this drain reaches it after the reset.
        queuedDuringReset = eventually([&] { return e.handOver->queuedCount() == 1; });
    };
    std::thread debugger([&] {
        debuggerThread = tid();
        ASSERT_TRUE(eventually([&] { return ticker.now > 2000; }));
        running.status = ram.readByte(5, running.value);
        running.thread = ram.lastThread;

        e.controller.stop();
        ASSERT_TRUE(eventually([&] { return e.stopped == 1 && e.debuggable >= 2; }));
        // Served on this thread at once, unless it meets the simulation thread's periodic
        // debuggable drain (every 2 ms here), which then serves it: tried a few times.
        for (int attempt = 0; attempt < 50; ++attempt) {
            parked.status = ram.readByte(6, parked.value);
            parked.thread = ram.lastThread;
            if (parked.status != ksnapi::SKIV_STATUS_OK || parked.thread == debuggerThread) break;
        }

        ASSERT_EQ(e.handOver->queueDebuggerReset(), ksnapi::SKIV_STATUS_OK);
        ASSERT_TRUE(eventually([&] { return resetReadDone.load(); }));

        e.controller.run();
        ASSERT_TRUE(eventually([&] { return e.running >= 1; }));
        e.ended = true;
        ended.status = ram.readByte(8, ended.value);
        queuedAfterEnd = e.handOver->queuedCount();
        e.controller.shutdown();
    });
    runUntilShutdown();
    debugger.join();
    if (resetReader.joinable()) resetReader.join();

    EXPECT_EQ(running.status, ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(running.value, 5);
    EXPECT_EQ(running.thread, e.simThread);  // answered by the simulation thread
    EXPECT_EQ(parked.status, ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(parked.value, 6);
    EXPECT_EQ(parked.thread, debuggerThread);  // run at once on the caller's thread
    EXPECT_TRUE(queuedDuringReset);
    EXPECT_EQ(duringReset.status, ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(duringReset.value, 7);
    EXPECT_EQ(duringReset.thread, e.simThread);
    EXPECT_NE(resetReaderThread, e.simThread);
    EXPECT_EQ(e.subsystemResets, 1);
    EXPECT_EQ(e.callbackResets, std::vector<uint32_t>{0});
    EXPECT_EQ(ended.status, ksnapi::SKIV_STATUS_TargetBusy);
    EXPECT_EQ(queuedAfterEnd, 0u);
}

TEST(EngineHandOver, DrainsKeepArrivalOrderAndRejectOrEndCancels) {
    ExecEngine e;
    std::vector<std::string> log;
    // Two producers, one after the other; the first event queues a third from the drain.
    std::thread([&] {
        e.handOver->queueAsyncEvent(
            new Step(log, "a", [&] { e.handOver->queueAsyncEvent(new Step(log, "c")); }));
    }).join();
    std::thread([&] { e.handOver->queueAsyncEvent(new Step(log, "b")); }).join();
    EXPECT_EQ(e.handOver->queuedCount(), 2u);
    e.handOver->processDebug(false);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

    log.clear();
    e.handOver->queueAsyncEvent(new Step(log, "d"));
    e.handOver->processDebug(true);
    e.handOver->queueAsyncEvent(new Step(log, "e"));
    e.stopping = true;
    e.handOver->processDebug(false);
    e.stopping = false;
    e.ended = true;
    e.handOver->queueAsyncEvent(new Step(log, "f"));
    e.handOver->schedulerCallback();
    EXPECT_EQ(log, (std::vector<std::string>{"cancel d", "cancel e", "cancel f"}));
    EXPECT_EQ(e.handOver->queuedCount(), 0u);

    // Still queued when the hand-over goes: cancelled, not leaked.
    log.clear();
    e.handOver->queueAsyncEvent(new Step(log, "g"));
    e.handOver.reset();
    EXPECT_EQ(log, std::vector<std::string>{"cancel g"});
}

TEST(EngineHandOver, ProcessAsyncMessagesServesOnlySimulationThreads) {
    ExecEngine e;
    std::vector<std::string> log;
    e.handOver->queueAsyncEvent(new Step(log, "a"));
    orvi::r0master::OrviErrorCode elsewhere = orvi::r0master::E_ok;
    std::thread([&] { elsewhere = e.handOver->processAsyncMessages(true); }).join();
    EXPECT_EQ(elsewhere, 0xE145);
    EXPECT_EQ(e.handOver->queuedCount(), 1u);  // untouched
    EXPECT_EQ(e.handOver->processAsyncMessages(false), orvi::r0master::E_ok);
    EXPECT_EQ(log, std::vector<std::string>{"a"});

    // Waiting for a message: returns once another thread has queued one, and serves it.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        e.handOver->queueAsyncEvent(new Step(log, "late"));
    });
    EXPECT_EQ(e.handOver->processAsyncMessages(true), orvi::r0master::E_ok);
    late.join();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "late"}));

    // A thread added as a simulation thread may serve the queue too.
    e.handOver->queueAsyncEvent(new Step(log, "added"));
    std::thread([&] {
        e.handOver->addSimulationThread(tid());
        elsewhere = e.handOver->processAsyncMessages(false);
    }).join();
    EXPECT_EQ(elsewhere, orvi::r0master::E_ok);
    EXPECT_EQ(log.back(), "added");
}

TEST(EngineHandOver, QueuedOrviRequestsAreServedOrAnsweredWithAnError) {
    ExecEngine e;
    e.setUpOrvi();
    OrviInstance client(&e.global, "test.debugger", OrviInstance::kThrowOnError);
    auto ping = [&](orvi::r0master::OrviErrorCode& code, std::string& message) {
        OrviRequest r;
        r.beginRequest("instance_ping", 1);
        client.sendRequestAndWait(r, false);
        code = r.getErrorCode();
        message = r.getErrorMessage();
    };

    // On the simulation thread the answer is there when the call returns.
    orvi::r0master::OrviErrorCode code = 1;
    std::string message;
    ping(code, message);
    EXPECT_EQ(code, orvi::r0master::E_ok);

    // From another thread it waits in the queue until a drain serves it.
    std::atomic<bool> answered{false};
    std::thread served([&] {
        ping(code, message);
        answered = true;
    });
    ASSERT_TRUE(eventually([&] { return e.handOver->queuedCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(answered);
    e.handOver->processDebug(false);
    served.join();
    EXPECT_EQ(code, orvi::r0master::E_ok);

    // Rejected: the sender gets an error answer instead of waiting for ever.
    std::thread rejected([&] { ping(code, message); });
    ASSERT_TRUE(eventually([&] { return e.handOver->queuedCount() == 1; }));
    e.handOver->processDebug(true);
    rejected.join();
    EXPECT_EQ(code, vov::OrviMessageQueuedEvent::kCancelledCode);
    EXPECT_EQ(message, vov::OrviMessageQueuedEvent::kCancelledMessage);
}

TEST(EngineHandOver, CancelledRunnableAnswersTargetBusy) {
    ExecEngine e;  // debugging not started: a read from another thread must be queued
    RamTarget ram(e);
    ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_OK;
    uint8_t value = 0xAA;
    std::thread debugger([&] { status = ram.readByte(3, value); });
    ASSERT_TRUE(eventually([&] { return e.handOver->queuedCount() == 1; }));
    e.handOver->processDebug(true);
    debugger.join();
    EXPECT_EQ(status, ksnapi::SKIV_STATUS_TargetBusy);
    EXPECT_EQ(value, 0xAA);
    EXPECT_EQ(ram.lastThread, 0u);  // never ran
}

// What a waitable event does in each order of run, cancel and a waiter's time-out.
struct Probe : TQAsyncEvent {
    Probe(bool synchronous, int& payloads, int& destroyed)
        : TQAsyncEvent(synchronous), payloads(payloads), destroyed(destroyed) {}
    ~Probe() override { ++destroyed; }
    bool payload() override {
        ++payloads;
        return true;
    }
    int& payloads;
    int& destroyed;
};

TEST(EngineHandOver, WaitableEventEndsDoneCancelledOrAbandoned) {
    struct Case {
        const char* name;
        bool synchronous;
        std::function<void(Probe*)> before;  // on another thread, before the wait
        int32_t timeout;
        std::function<void(Probe*)> after;  // the queue reaching an abandoned event
        TQAsyncEvent::Outcome outcome;
        int payloads;
    } cases[] = {
        {"run", true, [](Probe* p) { p->run(); }, 0, nullptr, TQAsyncEvent::Outcome::kDone, 1},
        {"cancel", true, [](Probe* p) { p->cancel(); }, 0, nullptr,
         TQAsyncEvent::Outcome::kCancelled, 0},
        {"abandoned, then run", true, nullptr, 5, [](Probe* p) { p->run(); },
         TQAsyncEvent::Outcome::kAbandoned, 0},
        {"abandoned, then cancelled", true, nullptr, 5, [](Probe* p) { p->cancel(); },
         TQAsyncEvent::Outcome::kAbandoned, 0},
        {"no wait at all", true, nullptr, -1, [](Probe* p) { p->run(); },
         TQAsyncEvent::Outcome::kAbandoned, 0},
        {"nobody waits", false, nullptr, 0, [](Probe* p) { p->run(); },
         TQAsyncEvent::Outcome::kNotWaitable, 1},
    };
    for (const Case& c : cases) {
        int payloads = 0, destroyed = 0;
        Probe* p = new Probe(c.synchronous, payloads, destroyed);
        std::thread other;
        if (c.before)
            other = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                c.before(p);
            });
        EXPECT_EQ(p->waitForOutcome(c.timeout), c.outcome) << c.name;
        if (other.joinable()) other.join();
        if (c.after) c.after(p);
        EXPECT_EQ(payloads, c.payloads) << c.name;
        EXPECT_EQ(destroyed, 1) << c.name;
    }
}

TEST(EngineHandOver, ProxyingSwitch) {
    struct Case {
        const char* value;
        bool enabled;
    } cases[] = {{nullptr, true}, {"1", false}, {"0", true}, {"true", true},
                 {"", true},      {"1 ", true}, {"01", true}};
    for (const Case& c : cases)
        EXPECT_EQ(EngineRequestHandOver::proxyingEnabledFor(c.value), c.enabled)
            << (c.value ? c.value : "unset");
}

TEST(EngineHandOver, ProxyingOffRunsDebuggerCallsOnTheirOwnThread) {
    setenv("QN_VOV_DISABLE_SKIV_PROXYING", "1", 1);
    ExecEngine e;
    ASSERT_FALSE(e.handOver->proxyingEnabled());
    RamTarget ram(e);
    struct Read {
        ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_GeneralError;
        uint8_t value = 0;
        uint32_t thread = 0;
        uint32_t caller = 0;
    };
    auto readElsewhere = [&](uint64_t address) {
        Read r;
        std::thread([&] {
            r.caller = tid();
            r.status = ram.readByte(address, r.value);
            r.thread = ram.lastThread;
        }).join();
        return r;
    };
    // Before debugging starts: refused, nothing queued.
    Read before = readElsewhere(1);
    EXPECT_EQ(before.status, ksnapi::SKIV_STATUS_TargetBusy);
    EXPECT_EQ(e.handOver->queuedCount(), 0u);
    // Debugging: run directly on the caller's thread.
    e.handOver->setDebuggable(true);
    Read during = readElsewhere(2);
    EXPECT_EQ(during.status, ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(during.value, 2);
    EXPECT_EQ(during.thread, during.caller);
    // A debugger reset is refused while the platform is debuggable with proxying off.
    EXPECT_EQ(e.handOver->queueDebuggerReset(), ksnapi::SKIV_STATUS_TargetBusy);
    // After the end: refused again.
    e.ended = true;
    Read after = readElsewhere(3);
    EXPECT_EQ(after.status, ksnapi::SKIV_STATUS_TargetBusy);
    EXPECT_EQ(e.handOver->queuedCount(), 0u);
    unsetenv("QN_VOV_DISABLE_SKIV_PROXYING");
}

TEST(EngineHandOver, ResumingWaitsForADirectCallToFinish) {
    setenv("QN_VOV_STOP_PERIOD", "2", 1);
    ExecEngine e;
    RamTarget ram(e);
    Ticker ticker;
    e.handOver->setDebuggable(true);
    std::atomic<bool> entered{false}, release{false};
    uint64_t atRun = 0, whileReading = 0;
    int runningWhileReading = -1;
    ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_GeneralError;
    std::thread debugger([&] {
        e.controller.stop();
        ASSERT_TRUE(eventually([&] { return e.stopped == 1; }));
        ram.onAccess = [&] {
            entered = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        uint8_t value = 0;
        std::thread reader([&] { status = ram.readByte(9, value); });
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
        atRun = ticker.now;
        e.controller.run();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        whileReading = ticker.now;
        runningWhileReading = e.running;
        release = true;
        reader.join();
        ASSERT_TRUE(eventually([&] { return ticker.now > whileReading + 100; }));
        e.controller.shutdown();
    });
    runUntilShutdown();
    debugger.join();
    EXPECT_EQ(status, ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(whileReading, atRun);  // the model stayed still while the direct read ran
    EXPECT_EQ(runningWhileReading, 0);
}
