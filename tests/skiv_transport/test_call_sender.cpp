// ctest-labels: threads
// The callback sender: sequence pairs by peer version, matching responses to the waiting
// callback, time-outs, and no waiting on the receiver thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/SKIVWireMarshaller.h"
#include "tests/skiv_transport/SkivTransportBench.h"
#include "tests/support/Eventually.h"

namespace call_sender_test {

using namespace skivtest;
using ksnapi::SKIVCallSender;
using ksnapi::SKIVResponse;

// A callback packet with the 8 free bytes in front that the sender may use.
struct Packet {
    explicit Packet(const Bytes& body) : storage(8 + body.size()) {
        std::copy(body.begin(), body.end(), storage.begin() + 8);
    }
    DataBlock block() { return DataBlock{uint32_t(storage.size() - 8), storage.data() + 8}; }
    Bytes storage;
};

Bytes toBytes(const SKIVResponse& r) { return Bytes(r.begin(), r.end()); }

void respond(SKIVCallSender& sender, ksnapi::IChannel& channel, const Bytes& reply,
             int delayMs = 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    Bytes copy = reply;
    sender.onResponse(DataBlock{uint32_t(copy.size()), copy.data()}, &channel);
}

struct LevelGuard {
    explicit LevelGuard(int level) { CommLog::setLevel(level); }
    ~LevelGuard() { CommLog::setLevel(0); }
};

TEST(SKIVCallSender, OlderPeersGetNoSequenceAndAnyResponseWakesTheWaiter) {
    SKIVWireMarshaller marshaller;
    SKIVCallSender sender(2000, &marshaller);
    FakeChannel channel(0x70000);
    const Bytes reply = words({2, 0, 17});
    channel.responder = [&](const Bytes&) { respond(sender, channel, reply); };
    Packet p(words({1, 0, 5}));
    EXPECT_EQ(toBytes(sender.sendAndWait(p.block(), &channel)), reply);
    EXPECT_EQ(channel.sent().at(0), words({1, 0, 5}));
    EXPECT_EQ(sender.getSequence(), 1u);
}

TEST(SKIVCallSender, NumberedPeersAreMatchedBySequence) {
    LevelGuard level(1);
    SKIVWireMarshaller marshaller;
    SKIVCallSender sender(300, &marshaller);
    FakeChannel channel(0x70001);
    // Each answer carries the number the test picks for it.
    std::vector<Bytes> answers{words({3, 0, 2, 0, 42}), words({3, 0, 2, 0, 43}), words({2, 0, 44})};
    size_t next = 0;
    channel.responder = [&](const Bytes&) { respond(sender, channel, answers.at(next)); };

    CapturedOutput output;
    Packet first(words({1, 0}));
    EXPECT_EQ(toBytes(sender.sendAndWait(first.block(), &channel)), answers[0]);
    // The second callback is number 1; an answer numbered 0 is discarded and the wait ends by
    // the time-out.
    next = 1;
    Packet second(words({1, 3, 9}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sender.sendAndWait(second.block(), &channel).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    // A callback sent without waiting carries the next number and does not use it up.
    channel.responder = nullptr;
    Packet plain(words({1, 5, 1, 2}));
    sender.send(plain.block(), &channel);
    // An answer without a sequence pair is taken by whoever waits.
    next = 2;
    channel.responder = [&](const Bytes&) { respond(sender, channel, answers.at(next)); };
    Packet third(words({1, 0}));
    EXPECT_EQ(toBytes(sender.sendAndWait(third.block(), &channel)), answers[2]);

    const std::vector<Bytes> sent = channel.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], words({3, 0, 1, 0}));
    EXPECT_EQ(sent[1], words({3, 1, 1, 3, 9}));
    EXPECT_EQ(sent[2], words({3, 2, 1, 5, 1, 2}));
    EXPECT_EQ(sent[3], words({3, 2, 1, 0}));
    EXPECT_EQ(sender.getSequence(), 3u);
    EXPECT_EQ(output.err().find("server:SKIVComm: SKIVServer error:  Discard out-of-sequence "
                                "response message 0 1\n, GetLastError = "),
              0u)
        << output.err();
    EXPECT_NE(output.err().find("server:SKIVComm: cond timeout\n, GetLastError = "),
              std::string::npos);
}

TEST(SKIVCallSender, ResponsesNobodyWaitsForAreDiscarded) {
    SKIVWireMarshaller marshaller;
    SKIVCallSender sender(2000, &marshaller);
    FakeChannel asked(0x70000), other(0x70000);
    CapturedOutput output;
    // Nothing waits.
    respond(sender, asked, words({2, 0, 1}), 0);
    // The waiting callback went to `asked`: an answer from `other` is not taken.
    asked.responder = [&](const Bytes&) {
        respond(sender, other, words({2, 0, 2}));
        respond(sender, asked, words({2, 0, 3}));
    };
    Packet p(words({1, 0}));
    EXPECT_EQ(toBytes(sender.sendAndWait(p.block(), &asked)), words({2, 0, 3}));
    EXPECT_EQ(output.out(), std::string(SKIVCallSender::kUnexpectedResponse) +
                                SKIVCallSender::kUnexpectedResponse);
}

TEST(SKIVCallSender, AZeroTimeoutReturnsAtOnce) {
    SKIVWireMarshaller marshaller;
    SKIVCallSender sender(0, &marshaller);
    FakeChannel channel(0x70001);
    CapturedOutput output;
    Packet p(words({1, 0}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sender.sendAndWait(p.block(), &channel).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(output.err().find("server:SKIVComm: cond timeout\n, GetLastError = "), 0u);
    EXPECT_EQ(sender.getSequence(), 1u);
}

TEST(SKIVCallSender, TheReceiverThreadNeverWaitsForAnAnswer) {
    SKIVWireMarshaller marshaller;
    SKIVCallSender sender(5000, &marshaller);
    ReceiverBench bench(47400, 47499);
    std::atomic<int64_t> waitedMs{-1};
    bench.onBoundMessage = [&](ksnapi::IChannel* channel, MessageBuffer&) {
        Packet p(words({1, 0}));
        const auto start = std::chrono::steady_clock::now();
        sender.sendAndWait(p.block(), channel);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    };
    RawClient c;
    Bytes frame;
    ASSERT_TRUE(c.connectTo(bench.port));
    ASSERT_TRUE(c.readFrame(frame));  // hello
    CapturedOutput output;
    ASSERT_TRUE(c.sendFrame(words({7})));
    ASSERT_TRUE(c.sendFrame(words({0, 1})));
    ASSERT_TRUE(c.readFrame(frame));
    EXPECT_EQ(frame, words({1, 0}));
    ASSERT_TRUE(qntest::eventually([&] { return waitedMs.load() >= 0; }));
    EXPECT_LT(waitedMs.load(), 1000);
}

}  // namespace call_sender_test
