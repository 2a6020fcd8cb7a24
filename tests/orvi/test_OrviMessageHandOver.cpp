// Orvi messages arriving on another host thread are queued whole and answered on the
// simulation thread, on a real SystemC kernel with the scheduler mapping's callbacks.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <systemc>
#include <thread>
#include <vector>

#include "OrviTestHub.h"
#include "runtime/OrviMessageHandOver.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "tests/support/ControllerDouble.h"
#include "tests/support/HandOverHostDouble.h"

using namespace orvitest;

namespace {

// The counter is atomic because wake() may be called from the delivering thread while the test
// thread runs the simulation.
class ControllerDouble : public qntest::SchedulerControllerDouble {
  public:
    void wake() override { ++wakes; }
    std::atomic<int> wakes{0};
};

TEST(OrviMessageHandOver, RequestsFromAHostThreadAreAnsweredOnTheSimulationThread) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    ControllerDouble controller;
    controller.get_scheduler();
    // The test thread calls sc_start() below, so it is the simulation thread.
    const std::thread::id simThread = std::this_thread::get_id();
    qntest::HandOverHostDouble host;
    // The engine's own hand-over, as the engine installs it.
    vov::EngineRequestHandOver proxy(
        host,
        static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(controller.mapping.get()),
        &controller);
    // The hand-over has to know this thread as the simulation thread before the worker delivers
    // anything.
    proxy.addSimulationThread(vov::EngineRequestHandOver::currentThreadId());

    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance engine(&hub, "framework.SimulationEngine", 2);
    testing::internal::GetCapturedStdout();
    RecordingSink answers;
    std::atomic<bool> answeredOffThread{false};

    constexpr uint64_t kCount = 30;
    std::atomic<bool> done{false};
    // Keeps the kernel busy until all answers are in. Without a pending event sc_start() would
    // jump to its end time and return before the worker had delivered. The short sleep gives the
    // worker real time for each simulated nanosecond.
    sc_core::sc_spawn([&] {
        while (!done) {
            sc_core::wait(1, sc_core::SC_NS);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The engine's answers to the remote caller (instance 5, behind the worker thread) are
    // caught on their way to the hub.
    struct Tap : OrviConnectionInterface, OrviInterface {
        Tap(TestHub& h, RecordingSink& s, std::thread::id sim, std::atomic<bool>& off)
            : hub(h), sink(s), simThread(sim), offThread(off) {}
        uint64_t registerChannel(OrviInterface* r) override { return hub.registerChannel(r); }
        void unregisterChannel(uint64_t id) override { hub.unregisterChannel(id); }
        OrviErrorCode processAsyncMessages(bool w) override { return hub.processAsyncMessages(w); }
        // Returning itself puts the tap in the path of what is sent through this connection.
        OrviInterface* getOrviInterface() override { return this; }
        OrviErrorCode orviHandleMessage(const uint64_t* m) override {
            // Only responses (kind 0xE2) to instance 5 are kept, as no such instance is registered
            // here. Everything else goes on to the hub.
            if (getMessageKind(m) == 0xE2 && getMessageTargetInstId(m) == 5) {
                // The flag is only ever set, so one answer from a wrong thread is enough to fail
                // the test.
                if (std::this_thread::get_id() != simThread) offThread = true;
                return sink.orviHandleMessage(m);
            }
            return hub.orviHandleMessage(m);
        }
        void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
        TestHub& hub;
        RecordingSink& sink;
        std::thread::id simThread;
        std::atomic<bool>& offThread;
    } tap(hub, answers, simThread, answeredOffThread);
    engine.getFunctionDecoder().setRemoteOrviInterface(&tap);
    engine.setConnectionInterface(&tap);

    std::thread worker([&] {
        for (uint64_t i = 0; i < kCount; ++i) {
            // The request id carries the caller's instance 5, and the response is addressed from
            // it; that is what the tap looks for.
            std::vector<uint64_t> m = makeRequest(
                "instance_ping", 1, makeRequestId(5, uint32_t(i)),
                [&](OrviU64JsonWriterScope& p) { p.addMember(OrviU64JsonKey("payload"), i); });
            proxy.deliver(engine.getOrviInterface(), 1,
                          m.data());  // m dies here: the queue holds a copy
            // The worker has no queue of its own, so it gets this code back and cannot run the
            // queued messages itself.
            EXPECT_EQ(proxy.processAsyncMessages(false),
                      E_current_thread_does_not_have_a_message_queue);
        }
        while (answers.count() < kCount) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Set only after the last answer, this ends the spawned process, and sc_start() can then
        // run out.
        done = true;
    });
    // Ten simulated seconds are 10^10 steps of the process above, so the end of the process and
    // not this time decides when the run is over.
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_SEC));
    worker.join();
    // The worker has been joined, so the messages can be read without a lock. A wrong count stops
    // the test before the loop indexes past the end.
    ASSERT_EQ(answers.messages.size(), kCount);
    EXPECT_FALSE(answeredOffThread);
    // The answers have to come in the order of the requests, each with its own id and payload.
    for (uint64_t i = 0; i < kCount; ++i) {
        Response r = decode(answers.messages[i]);
        EXPECT_EQ(r.id, makeRequestId(5, uint32_t(i)));
        EXPECT_EQ(r.result.toU64(), i);
    }
    EXPECT_GT(controller.wakes.load(), 0);
    // The tap is declared after the engine and destroyed before it, so the engine must not keep a
    // pointer to it.
    engine.setConnectionInterface(&hub);
}

// The counter lives outside the event, because the queue owns the event and destroys it.
struct CountingEvent : vov::EngineAsyncEvent {
    explicit CountingEvent(std::atomic<int>& n) : runs(n) {}
    void run() override { ++runs; }
    std::atomic<int>& runs;
};

TEST(OrviMessageHandOver, QueueIsBoundedAndClosable) {
    // The 2 is the most events the queue holds before a producer has to wait.
    vov::EngineAsyncEventQueue queue(nullptr, nullptr, 2);
    std::atomic<int> runs{0};
    std::atomic<int> queued{0};
    std::thread producer([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(queue.queueOrviMessageEvent(
                std::unique_ptr<vov::EngineAsyncEvent>(new CountingEvent(runs))));
            ++queued;
        }
    });
    // The third waits for room.
    while (queued < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The count is 2 as soon as the second event is in. The pause gives the third one time to slip
    // through if the bound did not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(queued.load(), 2);
    EXPECT_EQ(queue.size(), 2u);
    // Draining has to be repeated, since the producer needs a moment to wake and add its event.
    while (queued < 3) {
        queue.processQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    producer.join();
    // The third event may have gone in after the loop's last pass.
    queue.processQueue();
    EXPECT_EQ(runs.load(), 3);

    // Closed: a waiting producer is released and nothing more is accepted.
    queue.queueOrviMessageEvent(std::unique_ptr<vov::EngineAsyncEvent>(new CountingEvent(runs)));
    // Fills the queue again, so the next producer has to wait.
    queue.queueOrviMessageEvent(std::unique_ptr<vov::EngineAsyncEvent>(new CountingEvent(runs)));
    std::atomic<bool> refused{false};
    std::thread blocked([&] {
        refused = !queue.queueOrviMessageEvent(
            std::unique_ptr<vov::EngineAsyncEvent>(new CountingEvent(runs)));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.close();
    blocked.join();
    // Holds whether the thread was already waiting or came only after the close.
    EXPECT_TRUE(refused);
    // The two events still queued at the close are not run.
    EXPECT_EQ(queue.processQueue(), 0u);
    EXPECT_EQ(runs.load(), 3);
}

TEST(OrviMessageHandOver, AnOfferNeverWaitsAndIsBoundedInCountAndBytes) {
    // At most 3 events and 1000 bytes.
    vov::EngineAsyncEventQueue queue(nullptr, nullptr, 3, 1000);
    std::atomic<int> runs{0};
    auto event = [&] { return std::unique_ptr<vov::EngineAsyncEvent>(new CountingEvent(runs)); };
    // One event of any size enters an empty queue.
    std::unique_ptr<vov::EngineAsyncEvent> e = event();
    // 5000 bytes are over the limit, yet accepted because the queue is empty; otherwise such an
    // event could never be handed over.
    EXPECT_TRUE(queue.offerEvent(e, 5000));
    // Acceptance takes the event out of the caller's pointer.
    EXPECT_FALSE(e);
    e = event();
    EXPECT_FALSE(queue.offerEvent(e, 1)) << "over the bytes";
    EXPECT_TRUE(e) << "a refused event is handed back";
    EXPECT_EQ(queue.processQueue(), 1u);
    EXPECT_EQ(queue.queuedBytes(), 0u);
    // 400 + 500 = 900 bytes leave room for exactly 100 more: 101 is refused below and 100
    // accepted.
    for (size_t bytes : {400, 500}) {
        e = event();
        EXPECT_TRUE(queue.offerEvent(e, bytes));
    }
    e = event();
    EXPECT_FALSE(queue.offerEvent(e, 101)) << "1001 bytes";
    // Offers the event that was just refused, which the caller still owns.
    EXPECT_TRUE(queue.offerEvent(e, 100));
    e = event();
    EXPECT_FALSE(queue.offerEvent(e, 0)) << "over the count";
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.queuedBytes(), 1000u);
    EXPECT_EQ(queue.processQueue(), 3u);
    // One event from the first round and three from the second; refused offers never run.
    EXPECT_EQ(runs.load(), 4);
    queue.close();
    // The queue is empty by now, so it is the close that refuses this event.
    EXPECT_FALSE(queue.offerEvent(e, 0));
}

// The events of one sender leave the queue unrun when it goes, from another thread; the rest
// keep their order, and the room is free at once, for a producer waiting for it too.
TEST(OrviMessageHandOver, ASendersEventsAreTakenOutUnrunAndTheirRoomIsFree) {
    // Counting destructions apart from runs shows that a removed event is destroyed without having
    // run. A plain vector is enough for the runs, as only the test thread processes the queue.
    struct Tagged : vov::EngineAsyncEvent {
        Tagged(int tag, std::vector<int>& ran, std::atomic<int>& destroyed)
            : tag(tag), ran(ran), destroyed(destroyed) {}
        ~Tagged() override { ++destroyed; }
        void run() override { ran.push_back(tag); }
        int tag;
        std::vector<int>& ran;
        std::atomic<int>& destroyed;
    };
    vov::EngineAsyncEventQueue queue(nullptr, nullptr, 4, 1000);
    std::vector<int> ran;
    std::atomic<int> destroyed{0};
    // Only the addresses serve as keys; the equal values do not matter.
    const int gone = 0, stays = 0;
    // Senders as keys: gone, stays, gone, stays (the last 600 bytes: the queue is full).
    for (int tag = 1; tag <= 4; ++tag) {
        std::unique_ptr<vov::EngineAsyncEvent> e(new Tagged(tag, ran, destroyed));
        ASSERT_TRUE(queue.offerEvent(e, tag == 4 ? 600 : 100, tag % 2 ? &gone : &stays));
    }
    std::atomic<bool> queued{false};
    // Neither limit has room: 4 events are queued, and 900 + 200 bytes would be 1100. Removing
    // events 1 and 3 leaves 700 bytes, so the fifth then fits.
    std::thread waiting([&] {
        queued = queue.queueOrviMessageEvent(
            std::unique_ptr<vov::EngineAsyncEvent>(new Tagged(5, ran, destroyed)), 200);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(queued.load()) << "waits for room";
    size_t removed = 0;
    std::thread([&] { removed = queue.removeEvents(&gone); }).join();
    EXPECT_EQ(removed, 2u);
    // The removed events are already destroyed when removeEvents() has returned.
    EXPECT_EQ(destroyed.load(), 2);
    waiting.join();
    EXPECT_TRUE(queued.load());
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.queuedBytes(), 900u);
    // Event 5 was queued without a key, and a null key must not match it.
    EXPECT_EQ(queue.removeEvents(nullptr), 0u) << "unkeyed events are nobody's";
    EXPECT_EQ(queue.removeEvents(&gone), 0u);
    EXPECT_EQ(queue.processQueue(), 3u);
    // The remaining sender's events keep their order, and the late producer comes last.
    EXPECT_EQ(ran, (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(destroyed.load(), 5);
}

TEST(OrviMessageHandOver, APokeEndsOneWaitWithoutAnEvent) {
    vov::EngineAsyncEventQueue queue(nullptr, nullptr);
    // Remembered when it comes before the wait.
    queue.poke();
    // Would hang if the poke before it were lost.
    queue.waitForEvent();
    std::thread poker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.poke();
    });
    // Passes in either order, because a poke that comes first is remembered; the sleep makes it
    // likely that the wait begins first.
    queue.waitForEvent();
    poker.join();
    EXPECT_EQ(queue.size(), 0u);
}

TEST(OrviMessageHandOver, QuoteTextDoesNotSplitLines) {
    // The line end becomes a backslash and an n, so the quoted text stays on one line.
    EXPECT_EQ(vov::quoteText("a\"b\nc"), "\"a\\\"b\\nc\"");
}

}  // namespace
