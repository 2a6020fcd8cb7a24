// ctest-labels: threads
// A debugger's read while the simulation is parked: served at once on the thread that delivers
// it, under the engine's request lock, and queued for the simulation thread whenever that
// thread may touch the model, something is queued before it, or the request does more than read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviU64JsonWriter.h"
#include "runtime/SimulationControl.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "tests/support/HandOverHostDouble.h"

using namespace orvi::r0master;

namespace {

using Words = std::vector<uint64_t>;

// Records each message and its thread; runs `onMessage` (outside its lock) when set.
struct ThreadRecorder : OrviInterface {
    OrviErrorCode orviHandleMessage(const uint64_t* m) override {
        {
            std::lock_guard<std::mutex> g(mutex);
            OrviParsedRequest parsed(m, m + getMessageLength(m));
            methods.push_back(parsed.getMethod());
            threads.push_back(std::this_thread::get_id());
        }
        if (onMessage) onMessage();
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return methods.size();
    }
    std::mutex mutex;
    std::vector<std::string> methods;
    std::vector<std::thread::id> threads;
    std::function<void()> onMessage;
};

// Parked or running, as the test says.
struct ParkedController : vov::vov_simcontrol_if {
    ksnapi::CAInterface* get_scheduler() override { return nullptr; }
    vov::vov_report_handler_if* get_report_handler() override { return nullptr; }
    void run() override {}
    void stop() override {}
    bool status() override { return running.load(); }
    void stop_acknowledge(tq::v1_scheduler::SchedulerRunnable*) override {}
    void process_idle() override {}
    void shutdown() override {}
    void add_callback(vov::vov_simcallback_if*) override {}
    void remove_callback(vov::vov_simcallback_if*) override {}
    std::atomic<bool> running{false};
};

Words debugMessage(const char* method, uint64_t id, bool notification = false) {
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter r = w.beginRequestMessage(method, 7);
        r.params().addMember(OrviU64JsonKey("address"), uint64_t(256));
        if (!notification) r.setRequestId(id);
        r.finishMessage();
    }
    return Words(w.data(), w.data() + w.size());
}

struct ReadsInPlace : ::testing::Test {
    ReadsInPlace() {
        handOver.addSimulationThread(vov::EngineRequestHandOver::currentThreadId());
        handOver.setOrviResponseSink(&sink);
        handOver.setDebuggable(true);
    }
    // Delivers from a thread of its own, which must not wait; answers that thread's id.
    std::thread::id deliverFromNetworkThread(const Words& m, ThreadRecorder& to) {
        std::thread::id id;
        const auto start = std::chrono::steady_clock::now();
        std::thread network([&] { handOver.deliver(&to, 7, m.data()); });
        id = network.get_id();
        network.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        return id;
    }

    // The recorders outlive the hand-over, which answers what it still holds when it ends.
    ThreadRecorder target, sink;
    qntest::HandOverHostDouble host;
    ParkedController controller;
    vov::EngineRequestHandOver handOver{host, nullptr, &controller};
};

TEST_F(ReadsInPlace, AParkedSimulationsReadsAreServedOnTheDeliveringThread) {
    for (const char* method : {"memory_read", "instance_ping"}) {
        SCOPED_TRACE(method);
        const size_t before = target.count();
        const std::thread::id network = deliverFromNetworkThread(debugMessage(method, 1), target);
        ASSERT_EQ(target.count(), before + 1);
        EXPECT_EQ(target.threads.back(), network);
        EXPECT_EQ(handOver.queuedCount(), 0u);
    }
}

TEST_F(ReadsInPlace, ReadsAreQueuedWheneverTheSimulationThreadMayTouchTheModel) {
    struct Case {
        const char* what;
        std::function<void()> set;
        Words message;
    };
    const Case cases[] = {
        {"not debuggable (a reset under way)", [&] { handOver.setDebuggable(false); },
         debugMessage("memory_read", 1)},
        {"running", [&] { controller.running = true; }, debugMessage("memory_read", 1)},
        {"a request that writes", [] {}, debugMessage("memory_write", 1)},
        {"a notification", [] {}, debugMessage("instance_ping", 0, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handOver.setDebuggable(true);
        controller.running = false;
        c.set();
        deliverFromNetworkThread(c.message, target);
        EXPECT_EQ(target.count(), 0u);
        ASSERT_EQ(handOver.queuedCount(), 1u);
        handOver.processDebug(false);
        ASSERT_EQ(target.count(), 1u);
        EXPECT_EQ(target.threads[0], std::this_thread::get_id());
        target.methods.clear();
        target.threads.clear();
    }
}

TEST_F(ReadsInPlace, AReadArrivingWhileTheSimulationThreadHandlesIdleWorkIsQueued) {
    // Idle handling runs on the simulation thread and touches the model.
    struct IdleHost : qntest::HandOverHostDouble {
        void handOverIdleSubsystems() override {
            if (during) during();
        }
        std::function<void()> during;
    } idleHost;
    vov::EngineRequestHandOver busy{idleHost, nullptr, &controller};
    busy.addSimulationThread(vov::EngineRequestHandOver::currentThreadId());
    busy.setDebuggable(true);
    const Words read = debugMessage("memory_read", 1);
    idleHost.during = [&] { std::thread([&] { busy.deliver(&target, 7, read.data()); }).join(); };
    busy.notifyIdle();
    EXPECT_EQ(target.count(), 0u);
    ASSERT_EQ(busy.queuedCount(), 1u);
    busy.processDebug(false);
    EXPECT_EQ(target.count(), 1u);
}

TEST_F(ReadsInPlace, AReadNeverOvertakesWhatWasQueuedBeforeIt) {
    deliverFromNetworkThread(debugMessage("memory_write", 1), target);
    deliverFromNetworkThread(debugMessage("memory_read", 2), target);
    EXPECT_EQ(target.count(), 0u);
    ASSERT_EQ(handOver.queuedCount(), 2u);
    handOver.processDebug(false);
    ASSERT_EQ(target.count(), 2u);
    EXPECT_EQ(target.methods, (std::vector<std::string>{"memory_write", "memory_read"}));
}

TEST_F(ReadsInPlace, ADirectDebugCallElsewhereMakesTheReadQueueWithoutWaiting) {
    // A debug call runs directly on another debugger's thread (it holds the request lock).
    std::atomic<bool> inside{false}, release{false};
    struct Call : tq::Runnable {
        std::atomic<bool>& inside;
        std::atomic<bool>& release;
        Call(std::atomic<bool>& i, std::atomic<bool>& r) : inside(i), release(r) {}
        void run() override {
            inside = true;
            while (!release) std::this_thread::yield();
        }
    } call(inside, release);
    std::thread debugger([&] { handOver.skivExecPortRunRunnable(call); });
    while (!inside) std::this_thread::yield();
    deliverFromNetworkThread(debugMessage("memory_read", 1), target);
    release = true;
    debugger.join();
    EXPECT_EQ(target.count(), 0u);
    ASSERT_EQ(handOver.queuedCount(), 1u);
    handOver.processDebug(false);
    EXPECT_EQ(target.count(), 1u);
}

TEST_F(ReadsInPlace, WhatAReadServedInPlaceDeliversInTurnRunsAtOnce) {
    // The read's handler calls another instance (its answer, or a nested request): it runs on
    // the same thread, as it would on the simulation thread, and is never queued behind the
    // lock the read holds.
    ThreadRecorder other;
    const Words nested = debugMessage("memory_write", 9);
    target.onMessage = [&] { handOver.deliver(&other, 7, nested.data()); };
    const std::thread::id network =
        deliverFromNetworkThread(debugMessage("memory_read", 1), target);
    ASSERT_EQ(other.count(), 1u);
    EXPECT_EQ(other.threads[0], network);
    EXPECT_EQ(handOver.queuedCount(), 0u);
    // Afterwards the thread is a network thread again.
    target.onMessage = nullptr;
    std::thread([&] { handOver.deliver(&other, 7, nested.data()); }).join();
    EXPECT_EQ(other.count(), 1u);
    EXPECT_EQ(handOver.queuedCount(), 1u);
    handOver.processDebug(false);
    EXPECT_EQ(other.count(), 2u);
}

}  // namespace
