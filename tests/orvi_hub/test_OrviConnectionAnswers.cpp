// Answers of the global instance to the requests that come over connections, while requests
// wait in a queue as they wait for the simulation thread: those of unregistered callers
// (caller id 0, the global instance's own) go back to the connection they came from, and what
// a closed connection left waiting is dropped, neither served nor answered, with one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "debug/orvi/transport/OrviTcpServerChannelGuard.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;
using orvi::impl::OrviTcpServerChannelGuard;

namespace connection_answers {

// Requests and notifications wait until run; answers are delivered at once (as the engine's
// hand-over does).
struct QueueingProxy : OrviProxyInterface {
    void deliver(OrviInterface* receiver, uint64_t, const uint64_t* message) override {
        if (getMessageKind(message) == 0xE2) {
            receiver->orviHandleMessage(message);
            return;
        }
        std::vector<uint64_t> copy(message, message + getMessageLength(message));
        queued.push_back([receiver, copy] { receiver->orviHandleMessage(copy.data()); });
    }
    OrviErrorCode processAsyncMessages(bool) override {
        return E_current_thread_does_not_have_a_message_queue;
    }
    void run() {
        while (!queued.empty()) {
            std::function<void()> next = std::move(queued.front());
            queued.pop_front();
            next();
        }
    }
    std::deque<std::function<void()>> queued;
};

struct Peer : GuardedConnection {
    explicit Peer(OrviGlobalInstance& g) : GuardedConnection(g, true) {}
    void send(const char* method, uint64_t target, uint64_t id) {
        OrviRequest r;
        r.beginRequest(method, target);
        if (std::string(method) == "instanceRegistry_registerInstance") {
            r.params().addMember(OrviU64JsonKey("instName"), std::string("peer"));
            r.params().addMember(OrviU64JsonKey("uniquify"), true);
            r.params().addMember(OrviU64JsonKey("channelId"), guard.getChannelId());
        }
        if (std::string(method) == "perInstanceExecution_setState")
            r.params().addMember(OrviU64JsonKey("enable"), false);
        r.assignRequestId(id);
        guard.getOrviInterface()->orviHandleMessage(r.getMessage());
    }
};

// The request ids and error codes of what reached a connection, by id (routing answers an
// unknown target at once, the rest is answered as the queue runs).
std::vector<std::pair<uint64_t, OrviErrorCode>> answers(const RecordingConnection& c) {
    std::vector<std::pair<uint64_t, OrviErrorCode>> out;
    for (const std::vector<uint64_t>& m : c.received) {
        OrviParsedResponse r(m.data(), m.data() + m.size());
        out.emplace_back(r.getRequestId(), r.getErrorCode());
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OrviConnectionAnswers, AnUnregisteredCallersAnswersGoBackToItsConnection) {
    QueueingProxy proxy;
    OrviGlobalInstance g;
    g.setOrviProxyInterface(&proxy);
    Peer a(g), b(g);
    // Both connections use the same ids at once; a result, and errors of the function
    // decoder and of routing.
    for (Peer* p : {&a, &b}) {
        p->send("instanceRegistry_getList", 0, 1);
        p->send("no_such_function", 0, 2);
        p->send("instance_ping", 777, 3);
        p->send("instanceRegistry_registerInstance", 0, 4);
    }
    testing::internal::CaptureStdout();
    proxy.run();
    testing::internal::GetCapturedStdout();
    using Answers = std::vector<std::pair<uint64_t, OrviErrorCode>>;
    const Answers expected{{1, E_ok},
                           {2, E_function_not_supported_by_instance},
                           {3, E_unknown_instance_id},
                           {4, E_ok}};
    EXPECT_EQ(answers(a.connection), expected);
    EXPECT_EQ(answers(b.connection), expected);
    EXPECT_EQ(g.anonymousRequestCount(), 0u);
    g.setOrviProxyInterface(nullptr);
}

TEST(OrviConnectionAnswers, WhatAClosedConnectionLeftWaitingIsDroppedWithOneLine) {
    QueueingProxy proxy;
    OrviGlobalInstance g;
    SwitchableInstance target(&g, "test.target");  // registered while requests run at once
    g.setOrviProxyInterface(&proxy);
    std::unique_ptr<Peer> leaving(new Peer(g));
    leaving->send("instanceRegistry_registerInstance", 0, 1);
    proxy.run();
    ASSERT_EQ(leaving->connection.received.size(), 1u);
    const std::vector<uint64_t>& registered = leaving->connection.received.front();
    OrviParsedResponse response(registered.data(), registered.data() + registered.size());
    OrviValueRange result = response.readResult();
    OrviU64JsonReader reader(result.begin, result.end);
    uint64_t caller = 0;
    reader.openObject().getU64(OrviU64JsonKey("instId"), caller);
    ASSERT_NE(caller, 0u);

    // Requests as the registered caller and as an unregistered one, then the connection ends.
    for (uint64_t i = 1; i <= 100; ++i) {
        leaving->send("perInstanceExecution_setState", target.id(), makeRequestId(caller, i));
        leaving->send("instanceRegistry_getList", 0, i);
    }
    const size_t before = leaving->connection.received.size();
    leaving->guard.unregisterChannel(leaving->guard.getChannelId());
    testing::internal::CaptureStdout();
    proxy.run();
    const std::string log = testing::internal::GetCapturedStdout();
    // None was served: the target's state was never set.
    EXPECT_TRUE(target.enabled);
    EXPECT_EQ(leaving->connection.received.size(), before);
    EXPECT_EQ(g.anonymousRequestCount(), 0u);
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_LE(lines, 1u) << log;
    EXPECT_EQ(log.find("unknown instance id"), std::string::npos) << log;
    g.setOrviProxyInterface(nullptr);
}

// Connections closing together, whose leftovers wait interleaved: one line for each closure.
TEST(OrviConnectionAnswers, ConnectionsClosingTogetherAreLoggedOnceEach) {
    QueueingProxy proxy;
    OrviGlobalInstance g;
    SwitchableInstance target(&g, "test.target");
    g.setOrviProxyInterface(&proxy);
    constexpr size_t kPeers = 8;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<uint64_t> callers;
    for (size_t p = 0; p < kPeers; ++p) {
        peers.emplace_back(new Peer(g));
        peers.back()->send("instanceRegistry_registerInstance", 0, 1);
        proxy.run();
        ASSERT_EQ(peers.back()->connection.received.size(), 1u);
        const std::vector<uint64_t>& registered = peers.back()->connection.received.front();
        OrviParsedResponse response(registered.data(), registered.data() + registered.size());
        OrviValueRange result = response.readResult();
        OrviU64JsonReader reader(result.begin, result.end);
        uint64_t caller = 0;
        reader.openObject().getU64(OrviU64JsonKey("instId"), caller);
        ASSERT_NE(caller, 0u);
        callers.push_back(caller);
    }
    for (uint64_t i = 1; i <= 50; ++i)
        for (size_t p = 0; p < kPeers; ++p) {
            peers[p]->send("perInstanceExecution_setState", target.id(),
                           makeRequestId(callers[p], i));
            peers[p]->send("instanceRegistry_getList", 0, i);
        }
    for (auto& peer : peers) peer->guard.unregisterChannel(peer->guard.getChannelId());
    testing::internal::CaptureStdout();
    proxy.run();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(target.enabled);
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_LE(lines, kPeers) << log.substr(0, 2000);
    g.setOrviProxyInterface(nullptr);
}

}  // namespace connection_answers
