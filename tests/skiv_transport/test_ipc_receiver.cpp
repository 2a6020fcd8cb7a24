// ctest-labels: threads
// The receiver thread over real loopback connections: admission and hello, reassembly of
// frames, the limits on what a peer can make it hold, disconnection and stop.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "remote/skiv/ChannelInfo.h"
#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/TCPIPConnection.h"
#include "tests/skiv_transport/SkivTransportBench.h"
#include "tests/support/Eventually.h"

namespace ipc_receiver_test {

using namespace skivtest;

constexpr uint32_t kHello = 0x56494B53;

struct LevelGuard {
    explicit LevelGuard(int level) { CommLog::setLevel(level); }
    ~LevelGuard() { CommLog::setLevel(0); }
};

// Connects and reads the hello; the channel id it carried, or -1.
int connectAndGreet(RawClient& c, int port) {
    Bytes hello;
    if (!c.connectTo(port) || !c.readFrame(hello) || hello.size() != 8 ||
        wordAt(hello, 0) != kHello)
        return -1;
    return int(wordAt(hello, 1));
}

TEST(IPCReceiver, HelloOnlyOnceConnectionsAreEnabledAndIdsCountForTheProcess) {
    ReceiverBench bench(47300, 47399, false);
    RawClient first;
    ASSERT_TRUE(first.connectTo(bench.port));
    EXPECT_TRUE(first.silentFor(300));
    bench.receiver.enableConnections();
    Bytes hello;
    ASSERT_TRUE(first.readFrame(hello));
    ASSERT_EQ(hello.size(), 8u);
    EXPECT_EQ(wordAt(hello, 0), kHello);
    const int id = int(wordAt(hello, 1));
    EXPECT_GE(id, 1);

    // Ids are shared by every listener of the process.
    ReceiverBench other(47300, 47399);
    RawClient second, third;
    EXPECT_EQ(connectAndGreet(second, other.port), id + 1);
    EXPECT_EQ(connectAndGreet(third, bench.port), id + 2);
    ASSERT_TRUE(bench.waitForChannel(2));
    EXPECT_TRUE(bench.waitForChannel(1)->isPeerLoopback());

    // Switched off again: a new client waits in the backlog, unanswered.
    bench.receiver.disableConnections();
    RawClient late;
    ASSERT_TRUE(late.connectTo(bench.port));
    EXPECT_TRUE(late.silentFor(300));
}

TEST(IPCReceiver, FramesAreReassembledHoweverTheyArrive) {
    ReceiverBench bench(47300, 47399);
    RawClient c;
    const int id = connectAndGreet(c, bench.port);
    ASSERT_GT(id, 0);

    Bytes big(600000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    const Bytes frameA = concat({words({3}), text("abc")});
    const Bytes frameB = words({1, 2, 3, 4});
    // An empty frame, three frames in one write, one frame a byte at a time, a frame larger
    // than the initial buffer (twice: the grown buffer is reused).
    ASSERT_TRUE(c.sendFrame({}));
    ASSERT_TRUE(c.sendRaw(concat({words({uint32_t(frameA.size())}), frameA,
                                  words({uint32_t(frameB.size())}), frameB, words({0})})));
    const Bytes trickled = concat({words({uint32_t(frameB.size())}), frameB});
    for (uint8_t byte : trickled) {
        ASSERT_TRUE(c.sendRaw({byte}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(c.sendFrame(big));
    ASSERT_TRUE(c.sendFrame(big));
    ASSERT_TRUE(bench.waitForFrames(7));
    const std::vector<ReceiverBench::Frame> got = bench.frames();
    const std::vector<Bytes> expected{{}, frameA, frameB, {}, frameB, big, big};
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].channelId, id);
        EXPECT_TRUE(got[i].payload == expected[i]) << "frame " << i;
    }
    auto* channel = static_cast<ksnapi::ChannelInfo*>(bench.waitForChannel(1));
    // The buffer grew for the large frames and is given back once they are handed out.
    EXPECT_TRUE(
        qntest::eventually([&] { return channel->connection()->receiveBufferSize() == 0; }));
    // Stopped before the client leaves: the receiver's thread would otherwise take the
    // connection read above, ordered after that read only through the socket.
    EXPECT_TRUE(bench.receiver.stop());
}

TEST(IPCReceiver, PeersCannotMakeTheReceiverHoldOrWait) {
    LevelGuard level(1);
    ReceiverBench bench(47300, 47399);
    bench.receiver.setFrameTimeoutMs(500);
    RawClient oversized, stalled, busy;
    const int oversizedId = connectAndGreet(oversized, bench.port);
    const int stalledId = connectAndGreet(stalled, bench.port);
    ASSERT_GT(connectAndGreet(busy, bench.port), 0);

    CapturedOutput output;
    // A length above the cap ends the connection before anything is allocated.
    ASSERT_TRUE(oversized.sendRaw(words({(16u << 20) + 1})));
    EXPECT_TRUE(oversized.waitForEnd());
    // A frame that stops halfway holds up nobody, and ends its connection once too old.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stalled.sendRaw(concat({words({100}), Bytes(10, 1)})));
    for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(busy.sendFrame(words({i})));
    ASSERT_TRUE(bench.waitForFrames(5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_TRUE(stalled.waitForEnd());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    ASSERT_TRUE(bench.waitForClosed(2));
    const std::vector<int> closed = bench.closedIds();
    EXPECT_EQ(closed, (std::vector<int>{oversizedId, stalledId}));
    EXPECT_NE(
        output.err().find("server:SKIVComm: frame of 16777217 bytes refused on channel id = " +
                          std::to_string(oversizedId)),
        std::string::npos)
        << output.err();
    EXPECT_NE(
        output.err().find("server:SKIVComm: recv on connection failed, 110, GetLastError = 110\n"),
        std::string::npos)
        << output.err();
    // The busy client is still served.
    ASSERT_TRUE(busy.sendFrame(words({9})));
    EXPECT_TRUE(bench.waitForFrames(6));
}

TEST(IPCReceiver, AClientThatLeavesIsReportedThenClosed) {
    LevelGuard level(2);
    ReceiverBench bench(47300, 47399);
    RawClient c;
    CapturedOutput output;
    const int id = connectAndGreet(c, bench.port);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(bench.waitForChannel(1));
    c.close();
    ASSERT_TRUE(bench.waitForClosed(1));
    const std::string n = std::to_string(id);
    EXPECT_EQ(bench.events(), (std::vector<std::string>{"added " + n, "closed " + n}));
    const std::string& out = output.out();
    const size_t connected =
        out.find("server:SKIVComm: New client connected, Channel ID = " + n + "\n");
    const size_t graceful =
        out.find("server:SKIVComm: recv returned 0 size, client closed gracefully\n");
    const size_t lost = out.find("server:SKIVComm: Client Disconnected, channel id = " + n + "\n");
    EXPECT_NE(connected, std::string::npos) << out;
    EXPECT_NE(graceful, std::string::npos) << out;
    EXPECT_NE(lost, std::string::npos) << out;
    EXPECT_LT(connected, graceful);
    EXPECT_LT(graceful, lost);
}

TEST(IPCReceiver, BroadcastReachesBoundChannelsOnly) {
    ReceiverBench bench(47300, 47399);
    RawClient bound, unbound;
    ASSERT_GT(connectAndGreet(bound, bench.port), 0);
    ASSERT_GT(connectAndGreet(unbound, bench.port), 0);
    ASSERT_TRUE(bound.sendFrame(words({7})));
    ASSERT_TRUE(qntest::eventually([&] { return bench.events().size() >= 3; }));
    uint8_t bytes[] = {'h', 'i'};
    MessageBuffer m;
    m.assign(bytes, 2, true, false);
    EXPECT_TRUE(bench.receiver.sendData(m, nullptr));
    Bytes got;
    ASSERT_TRUE(bound.readFrame(got));
    EXPECT_EQ(got, text("hi", false));
    EXPECT_TRUE(unbound.silentFor(300));
}

TEST(IPCReceiver, ADisconnectedChannelSendsItsLastFrameThenEnds) {
    ReceiverBench bench(47300, 47399);
    RawClient c;
    const int id = connectAndGreet(c, bench.port);
    ASSERT_GT(id, 0);
    ksnapi::IChannel* channel = bench.waitForChannel(1);
    ASSERT_TRUE(channel);
    // The channel is kept, as its owner would, until the test is done with it.
    std::atomic<bool> done{false};
    bench.onClosed = [&](ksnapi::IChannel*) { qntest::eventually([&] { return done.load(); }); };
    uint8_t bytes[] = {8, 0, 0, 0};
    EXPECT_TRUE(channel->send(DataBlock{4, bytes}));
    channel->disconnect();
    EXPECT_FALSE(channel->send(DataBlock{4, bytes}));
    done = true;
    Bytes got;
    ASSERT_TRUE(c.readFrame(got));
    EXPECT_EQ(got, words({8}));
    EXPECT_TRUE(c.waitForEnd());
    ASSERT_TRUE(bench.waitForClosed(1));
    EXPECT_EQ(bench.closedIds(), std::vector<int>{id});
}

TEST(IPCReceiver, StopEndsEveryConnectionWithoutClosingCallbacks) {
    ReceiverBench bench(47300, 47399);
    RawClient clients[3];
    for (RawClient& c : clients) ASSERT_GT(connectAndGreet(c, bench.port), 0);
    ASSERT_TRUE(bench.waitForChannel(3));
    EXPECT_TRUE(bench.receiver.stop());
    for (RawClient& c : clients) EXPECT_TRUE(c.waitForEnd(2000));
    EXPECT_TRUE(bench.closedIds().empty());
    EXPECT_EQ(bench.receiver.getChannelCount(), 0u);
}

TEST(IPCReceiver, PeerThatDoesNotReadIsClosedAtTheSendLimit) {
    ReceiverBench bench(47300, 47399);
    RawClient c;
    ASSERT_GT(connectAndGreet(c, bench.port), 0);
    ksnapi::IChannel* channel = bench.waitForChannel(1);
    std::vector<uint8_t> frame(1 << 20, 0x55);
    int sent = 0;
    while (sent < 200 && channel->send(DataBlock{uint32_t(frame.size()), frame.data()})) ++sent;
    EXPECT_LT(sent, 200);
    EXPECT_GE(sent, 16);  // at least one largest frame's worth was queued
    ASSERT_TRUE(bench.waitForClosed(1));
    EXPECT_TRUE(c.waitForEnd());
}

TEST(IPCReceiver, TheListenerIsNotPolledWhileConnectionsAreOff) {
    ReceiverBench bench(47300, 47399, false);
    RawClient pending;
    ASSERT_TRUE(pending.connectTo(bench.port));
    timespec a, b;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    const double cpuMs = (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 150.0);
}

TEST(IPCReceiver, TheClientBeyondTheChannelLimitIsRefused) {
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2200 && files.rlim_max >= 2200) {
        files.rlim_cur = 2200;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 2200) GTEST_SKIP() << "needs 2200 file descriptors";
    ReceiverBench bench(47300, 47399);
    std::vector<std::unique_ptr<RawClient>> admitted;
    for (size_t i = 0; i < ksnapi::IPCReceiver::kMaxChannels; ++i) {
        admitted.emplace_back(new RawClient);
        ASSERT_GT(connectAndGreet(*admitted.back(), bench.port), 0) << i;
    }
    RawClient refused;
    ASSERT_TRUE(refused.connectTo(bench.port));
    Bytes answer;
    ASSERT_TRUE(refused.readFrame(answer));
    ASSERT_EQ(answer.size(), 8u);
    EXPECT_EQ(wordAt(answer, 0), kHello + 1);
    EXPECT_GT(wordAt(answer, 1), 0u);
    EXPECT_TRUE(refused.waitForEnd());
    EXPECT_EQ(bench.receiver.getChannelCount(), ksnapi::IPCReceiver::kMaxChannels);
    // The admitted clients are unaffected.
    ASSERT_TRUE(admitted.front()->sendFrame(words({1})));
    ASSERT_TRUE(admitted.back()->sendFrame(words({2})));
    EXPECT_TRUE(bench.waitForFrames(2));
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(IPCReceiver, ConnectionsThatNeverBindEndAtTheHandshakeTimeOut) {
    LevelGuard level(1);
    ReceiverBench bench(47300, 47399);
    bench.receiver.setHandshakeTimeoutMs(400);
    CapturedOutput output;
    // Two that send nothing, one that sends frames but never binds, one that binds.
    RawClient silent1, silent2, chatty, debugger;
    const int silentId = connectAndGreet(silent1, bench.port);
    ASSERT_GT(silentId, 0);
    ASSERT_GT(connectAndGreet(silent2, bench.port), 0);
    ASSERT_GT(connectAndGreet(chatty, bench.port), 0);
    ASSERT_GT(connectAndGreet(debugger, bench.port), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(debugger.sendFrame(words({7})));
    ASSERT_TRUE(chatty.sendFrame(words({1})));
    for (RawClient* c : {&silent1, &silent2, &chatty}) EXPECT_TRUE(c->waitForEnd(5000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
    ASSERT_TRUE(bench.waitForClosed(3));
    EXPECT_EQ(bench.receiver.getChannelCount(), 1u);
    // The bound one stays and is served.
    EXPECT_TRUE(debugger.silentFor(200));
    ASSERT_TRUE(debugger.sendFrame(words({9})));
    EXPECT_TRUE(bench.waitForFrames(2));
    EXPECT_EQ(occurrences(output.err(),
                          "server:SKIVComm: no handshake within 400 ms, closing "
                          "channel id = " +
                              std::to_string(silentId)),
              1u)
        << output.err();
}

TEST(IPCReceiver, APeerThatDoesNotReadIsHeldBackThenClosed) {
    LevelGuard level(1);
    ReceiverBench bench(47300, 47399);
    // Every call is answered with 1 MB: once the non-reader's answers back up, its calls
    // wait unserved, and when it takes none of them for a while it is closed.
    std::vector<uint8_t> answer(1 << 20, 0x55);
    std::atomic<int> handled{0}, lost{0};
    bench.onBoundMessage = [&](ksnapi::IChannel* channel, MessageBuffer& m) {
        if (m.length() == 4 && wordAt(Bytes(m.data(), m.data() + 4), 0) == 8) {
            channel->send(DataBlock{4, m.data()});  // the good client's short call
            return;
        }
        ++handled;
        if (!channel->send(DataBlock{uint32_t(answer.size()), answer.data()})) ++lost;
    };
    RawClient reader, nonReader;
    ASSERT_GT(connectAndGreet(reader, bench.port), 0);
    const int id = connectAndGreet(nonReader, bench.port);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(reader.sendFrame(words({7})));
    ASSERT_TRUE(nonReader.sendFrame(words({7})));
    CapturedOutput output;
    // Far more calls than answers fit, all sent at once.
    Bytes calls;
    for (int i = 0; i < 200; ++i) calls = concat({calls, words({4, 1})});
    ASSERT_TRUE(nonReader.sendRaw(calls));
    ASSERT_TRUE(bench.waitForClosed(1, 10000));
    EXPECT_EQ(bench.closedIds(), std::vector<int>{id});
    EXPECT_LE(lost.load(), 1) << handled.load() << " calls run";
    EXPECT_LE(handled.load(), 2);
    EXPECT_EQ(
        occurrences(output.err(), "peer does not read, closing channel id = " + std::to_string(id)),
        1u)
        << output.err();
    EXPECT_TRUE(nonReader.waitForEnd());
    // The other client is still served.
    ASSERT_TRUE(reader.sendFrame(words({8})));
    Bytes echoed;
    ASSERT_TRUE(reader.readFrame(echoed));
    EXPECT_EQ(echoed, words({8}));
}

}  // namespace ipc_receiver_test
