// The pending request set across threads: responses matched by id wake their own waiter, late
// and duplicate responses are dropped with a warning.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "OrviTestHub.h"
#include "protocol/orvi/OrviLogger.h"
#include "protocol/orvi/OrviPendingRequestSet.h"
#include "protocol/orvi/OrviRequest.h"

using namespace orvitest;

namespace {

// The response is addressed to the instance held in the request id, as a real answer would be. The
// id and the result have to be written before endResponse() closes the message.
std::vector<uint64_t> responseFor(uint64_t id, uint64_t value) {
    OrviU64JsonWriter w;
    size_t h = w.beginResponse(callerInstIdOfRequestId(id));
    w.setResponseRequestId(h, id);
    w.beginResult(h);
    w.writeU64(value);
    w.endResponse(h);
    return w.words();
}

TEST(OrviPendingRequests, EachWaiterGetsItsOwnResponse) {
    OrviLogger logger("pending");
    OrviPendingRequestSet set(logger);
    constexpr int kWaiters = 8;
    // The set works with plain pointers to the requests; unique_ptr keeps their addresses fixed
    // while the vector grows.
    std::vector<std::unique_ptr<OrviRequest>> requests;
    for (int i = 0; i < kWaiters; ++i) {
        requests.emplace_back(new OrviRequest);
        requests.back()->assignRequestId(makeRequestId(2, uint32_t(i)));
        // All requests are registered before the responder starts, so no response can come too
        // early to be matched.
        set.addRequest(requests.back().get());
    }
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&, i] {
            // The response has to be there and decoded before resultReader() is used below.
            set.waitForResponse(requests[i].get());
            requests[i]->decodeResponse();
            ++woken;
        });
    // Answer in reverse order from another thread.
    std::thread responder([&] {
        // Counts from 7 down to 0, so matching by order of arrival would give the waiters wrong
        // values.
        for (int i = kWaiters; i-- > 0;) {
            std::vector<uint64_t> r = responseFor(makeRequestId(2, uint32_t(i)), 100 + i);
            set.orviHandleMessage(r.data());
        }
    });
    responder.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, kWaiters);
    // Request i expects 100 + i, which shows a swapped response at once.
    for (int i = 0; i < kWaiters; ++i)
        EXPECT_EQ(requests[i]->resultReader().readU64(), uint64_t(100 + i));
    EXPECT_EQ(set.size(), 0u);
}

TEST(OrviPendingRequests, DuplicateLateAndEarlyResponses) {
    OrviLogger logger("pending");
    OrviPendingRequestSet set(logger);
    OrviRequest a, b;
    a.assignRequestId(makeRequestId(1, 1));
    b.assignRequestId(makeRequestId(1, 2));
    set.addRequest(&a);
    set.addRequest(&b);
    std::vector<uint64_t> ra = responseFor(a.getRequestId(), 1);
    set.orviHandleMessage(ra.data());  // before anyone waits: stored
    set.waitForResponse(&a);           // returns at once
    testing::internal::CaptureStdout();
    // The first response and the wait have taken a out of the set, so the same words match nothing
    // now. The one pending request in the log is b.
    set.orviHandleMessage(ra.data());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        log.find(
            "Received response with request id 0x0000000100000001 but no such request is waiting "
            "for a response (numPendingRequests=1)."),
        std::string::npos)
        << log;
    // A request that gives up leaves the set; its late response is only logged.
    EXPECT_TRUE(set.removeRequest(&b));
    testing::internal::CaptureStdout();
    std::vector<uint64_t> rb = responseFor(b.getRequestId(), 2);
    set.orviHandleMessage(rb.data());
    testing::internal::GetCapturedStdout();
    // The late response must not be stored in a request that has left the set.
    EXPECT_FALSE(b.hasResponseArrived());

    // Only responses can be matched, so a notification is a caller's mistake and throws instead of
    // being logged.
    std::vector<uint64_t> notification = makeRequest("x", 1, 0);
    try {
        set.orviHandleMessage(notification.data());
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(),
                  "OrviPendingRequestSet::orviHandleMessage() must only be called with responses.");
    }
}

// A no-wait request given up before its answer: the late response must not reach it.
TEST(OrviPendingRequests, DestroyedRequestLeavesTheSet) {
    OrviLogger logger("pending");
    OrviPendingRequestSet set(logger);
    uint64_t id = makeRequestId(4, 9);
    {
        // Nothing removes this request explicitly; its destructor has to take it out of the set.
        OrviRequest abandoned(true);
        abandoned.assignRequestId(id);
        set.addRequest(&abandoned);
        EXPECT_EQ(set.size(), 1u);
    }
    EXPECT_EQ(set.size(), 0u);
    testing::internal::CaptureStdout();
    std::vector<uint64_t> late = responseFor(id, 1);
    // A pointer left behind in the set would now lead to a destroyed object.
    set.orviHandleMessage(late.data());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no such request is waiting"),
              std::string::npos);
}

// A sender on a thread without a message queue blocks until another thread delivers.
TEST(OrviPendingRequests, SenderWithoutQueueWaitsForTheDeliveringThread) {
    TestHub hub;
    testing::internal::CaptureStdout();
    OrviInstance a(&hub, "component.a", 2);
    OrviInstance b(&hub, "component.b", 2);
    testing::internal::GetCapturedStdout();
    std::mutex m;
    std::vector<std::vector<uint64_t>> toB;
    // Requests for b are handed to a worker thread; everything else is delivered at once.
    hub.deliverHook = [&](OrviInterface* receiver, const uint64_t* msg) -> OrviErrorCode {
        // Only requests (kind 0xE0) for b are held back. Its responses go straight to a on the
        // worker thread, and that is what wakes the sender.
        if (getMessageKind(msg) == 0xE0 && getMessageTargetInstId(msg) == b.getInstId()) {
            std::lock_guard<std::mutex> g(m);
            // Copies the words, since the sender's buffer need not outlive this call.
            toB.emplace_back(msg, msg + getMessageLength(msg));
            return E_ok;
        }
        return receiver->orviHandleMessage(msg);
    };
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            std::vector<std::vector<uint64_t>> batch;
            {
                // The lock covers only the swap, so b handles its messages with the mutex free and
                // the sender can queue the next request meanwhile.
                std::lock_guard<std::mutex> g(m);
                batch.swap(toB);
            }
            for (auto& msg : batch) b.getOrviInterface()->orviHandleMessage(msg.data());
            std::this_thread::yield();
        }
    });
    for (uint64_t i = 0; i < 20; ++i) {
        OrviRequest r;
        r.beginRequest("instance_ping", b.getInstId());
        r.params().addMember(OrviU64JsonKey("payload"), i);
        // Blocks until the worker has delivered the answer, so there is one request under way at a
        // time.
        ASSERT_TRUE(a.sendRequestAndWait(r, true));
        EXPECT_EQ(r.resultReader().readU64(), i);
    }
    // Comes after the last answer; a worker stopped earlier would leave the sender waiting.
    stop = true;
    worker.join();
    // The hook refers to the mutex and the vector, which are destroyed before the instances and
    // the hub. It has to go first, in case a message is sent while those are torn down.
    hub.deliverHook = nullptr;
}

}  // namespace
