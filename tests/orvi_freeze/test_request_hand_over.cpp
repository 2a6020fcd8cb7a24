// ctest-labels: threads
// The engine's hand-over as a network thread meets it: it never waits, answers are never
// lost, and nothing a debugger sends runs off the simulation thread once the end has begun.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviU64JsonWriter.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "tests/support/HandOverHostDouble.h"

using namespace orvi::r0master;

namespace {

using Words = std::vector<uint64_t>;

// Records each message with the thread it arrived on.
struct Recorder : OrviInterface {
    OrviErrorCode orviHandleMessage(const uint64_t* m) override {
        std::lock_guard<std::mutex> g(mutex);
        messages.emplace_back(m, m + getMessageLength(m));
        threads.push_back(std::this_thread::get_id());
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return messages.size();
    }
    std::mutex mutex;
    std::vector<Words> messages;
    std::vector<std::thread::id> threads;
};

Words request(uint64_t id, size_t padding = 0) {
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter r = w.beginRequestMessage("instance_ping", 7);
        if (padding) r.params().addMember(OrviU64JsonKey("payload"), std::string(padding, 'x'));
        r.setRequestId(id);
        r.finishMessage();
    }
    return Words(w.data(), w.data() + w.size());
}

Words response(uint64_t id) {
    Words r = request(id);
    OrviRequestContext c(r.data(), r.data() + r.size());
    const std::vector<uint64_t>& answer = c.setResultNull();
    return Words(answer.begin(), answer.end());
}

struct HandOver : ::testing::Test {
    HandOver() {
        handOver.addSimulationThread(vov::EngineRequestHandOver::currentThreadId());
        handOver.setOrviResponseSink(&sink);
    }
    // Delivers from another thread; fails when the delivery waited.
    void deliverFromNetworkThread(const Words& m) {
        const auto start = std::chrono::steady_clock::now();
        std::thread([&] { handOver.deliver(&target, 7, m.data()); }).join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    OrviErrorCode codeOf(const Words& answer) {
        return OrviParsedResponse(answer.data(), answer.data() + answer.size()).getErrorCode();
    }

    qntest::HandOverHostDouble host;
    vov::EngineRequestHandOver handOver{host, nullptr, nullptr, 2, 4096};
    Recorder target, sink;
};

TEST_F(HandOver, RequestsAreQueuedForTheSimulationThreadAndRunThere) {
    deliverFromNetworkThread(request(1));
    EXPECT_EQ(target.count(), 0u);
    EXPECT_EQ(handOver.queuedCount(), 1u);
    handOver.processDebug(false);
    ASSERT_EQ(target.count(), 1u);
    EXPECT_EQ(target.threads[0], std::this_thread::get_id());
}

TEST_F(HandOver, AnswersAreDeliveredAtOnceAndWakeAWaitingSimulationThread) {
    // The simulation thread waits for a message; the answer arrives on a network thread.
    std::thread network([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        handOver.deliver(&target, 7, response(1).data());
    });
    EXPECT_EQ(handOver.processAsyncMessages(true), E_ok);
    network.join();
    ASSERT_EQ(target.count(), 1u);
    EXPECT_NE(target.threads[0], std::this_thread::get_id());
    EXPECT_EQ(handOver.queuedCount(), 0u);
    // Also once the end has begun, when requests are refused: an answer is never dropped.
    host.ended = true;
    deliverFromNetworkThread(response(2));
    EXPECT_EQ(target.count(), 2u);
}

TEST_F(HandOver, FromTheEndOnRequestsAreRefusedAtOnceAndRunNowhere) {
    deliverFromNetworkThread(request(1));
    host.stopping = true;
    deliverFromNetworkThread(request(2));
    host.stopping = false;
    host.ended = true;
    deliverFromNetworkThread(request(3));
    // The one queued before is cancelled by the next drain, answered as well.
    handOver.processDebug(false);
    EXPECT_EQ(target.count(), 0u);
    ASSERT_EQ(sink.count(), 3u);
    for (const Words& answer : sink.messages) {
        EXPECT_EQ(getMessageKind(answer.data()), 0xE2u);
        EXPECT_EQ(codeOf(answer), vov::OrviMessageQueuedEvent::kCancelledCode);
    }
}

TEST_F(HandOver, AFullQueueRefusesInsteadOfWaiting) {
    // Two by count; then the bytes: 4096 in all, one large message only into an empty queue.
    deliverFromNetworkThread(request(1));
    deliverFromNetworkThread(request(2));
    deliverFromNetworkThread(request(3));
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(getMessageRequestId(sink.messages[0].data()), 3u);
    EXPECT_EQ(codeOf(sink.messages[0]), vov::OrviMessageQueuedEvent::kCancelledCode);
    handOver.processDebug(false);
    EXPECT_EQ(target.count(), 2u);

    deliverFromNetworkThread(request(4, 3000));
    deliverFromNetworkThread(request(5, 3000));
    EXPECT_EQ(handOver.queuedCount(), 1u);
    ASSERT_EQ(sink.count(), 2u);
    EXPECT_EQ(getMessageRequestId(sink.messages[1].data()), 5u);
    handOver.processDebug(false);
    // Larger than the bound, into the empty queue.
    deliverFromNetworkThread(request(6, 10000));
    EXPECT_EQ(handOver.queuedCount(), 1u);
    EXPECT_GT(handOver.queuedBytes(), 4096u);
    handOver.processDebug(false);
    EXPECT_EQ(target.count(), 4u);
    EXPECT_EQ(getMessageRequestId(target.messages.back().data()), 6u);
    EXPECT_EQ(sink.count(), 2u);
}

}  // namespace
