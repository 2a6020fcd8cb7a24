// ctest-labels: threads
// Sockets, socket sets and worker threads over real loopback connections.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <system_error>

#include "debug/orvi/transport/OrviTcpLimits.h"
#include "host/OwnListeners.h"
#include "protocol/orvi/OrviErrorException.h"
#include "tests/orvi_transport/TransportTestSupport.h"

using namespace transporttest;

namespace {
// A plain socket listening on a port of our choice, to make a port busy.
struct PortBlocker {
    // Port 0 lets the kernel pick a free port. The object owns the descriptor and holds the port
    // until its destructor closes it.
    explicit PortBlocker(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // A failure is kept in ok instead of being asserted, because freePortRun() treats a busy
        // port as an ordinary answer. listen() is skipped when bind() has failed.
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
    }
    ~PortBlocker() { ::close(fd); }
    int fd;
    bool ok;
};

// A free port number whose next neighbours are free too, found by binding and releasing.
uint16_t freePortRun(int run) {
    // The step of 97 moves past a busy area quickly. With run = 4 and port 41002 taken, 41000 is
    // given up and 41097 is tried next. The bound of 60000 keeps base + 97 within uint16_t.
    for (uint16_t base = 41000; base < 60000; base = uint16_t(base + 97)) {
        bool all = true;
        // Each temporary PortBlocker dies at the end of the statement, so a port is released
        // before its neighbour is probed.
        for (int i = 0; i < run && all; ++i) all = PortBlocker(uint16_t(base + i)).ok;
        if (all) return base;
    }
    // Zero means that no run was found; callers have to check for it before using the number.
    return 0;
}

// Runs fn and hands back the message of the internal error it throws. If nothing is thrown, the
// placeholder text makes the caller's comparison fail readably; an exception of another type
// passes through and fails the test.
std::string internalErrorText(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const OrviInternalError& e) {
        EXPECT_EQ(e.code, E_internal_error);
        return e.getMessage();
    }
    return "(nothing thrown)";
}
}  // namespace

// Two kinds of misuse are told apart: calls made in the wrong order throw an internal error with a
// fixed text, while close(), setNonBlocking() and sendPendingData() on a socket without a handle
// report a plain error code.
TEST(OrviTcpSocket, ProgrammingErrorsThrowTheirTexts) {
    OrviLogger logger("t");
    OrviTcpSocket fresh(logger, 0);
    EXPECT_EQ(internalErrorText([&] { fresh.bindAndListen(1, 2, false); }),
              "OrviTcpSocket::bindAndListen(): Socket not yet created.");
    EXPECT_EQ(internalErrorText([&] { fresh.connect("127.0.0.1", 1, 10); }),
              "OrviTcpSocket::connect(): Socket not yet created.");
    EXPECT_EQ(internalErrorText([&] { fresh.accept(); }),
              "OrviTcpSocket::accept(): Socket must be a server socket (call bindAndListen() "
              "before accepting "
              "connections).");
    EXPECT_EQ(fresh.close(), E_socket_error);
    EXPECT_EQ(fresh.setNonBlocking(), E_socket_error);
    EXPECT_EQ(fresh.sendPendingData(), E_not_connected);
    ASSERT_EQ(fresh.create(), E_ok);
    EXPECT_EQ(internalErrorText([&] { fresh.create(); }),
              "OrviTcpSocket::create(): Socket was already created.");
    // The first pair starts at port 0, the second ends below its start. Both run on the same
    // created socket, so a refused range must leave it fit for another attempt.
    for (auto range : {std::make_pair(0, 10), std::make_pair(5000, 4999)})
        EXPECT_EQ(internalErrorText([&] {
                      fresh.bindAndListen(uint16_t(range.first), uint16_t(range.second), false);
                  }),
                  "OrviTcpSocket::bindAndListen(): Invalid ports specified");

    // The pair's client is connected already, so this reaches the second check in connect(), past
    // the one for a missing handle.
    LoopbackPair pair;
    EXPECT_EQ(internalErrorText(
                  [&] { pair.client.connect("127.0.0.1", pair.listener.getLocalPort(), 10); }),
              "OrviTcpSocket::connect(): Socket already connected.");
}

TEST(OrviTcpSocket, BindTakesTheFirstFreePortOfTheRange) {
    // Four ports are needed: one for the blocker and three for the rest of the range.
    uint16_t base = freePortRun(4);
    ASSERT_NE(base, 0);
    PortBlocker busy(base);
    // The run was released after probing, so make sure that this blocker really holds the first
    // port.
    ASSERT_TRUE(busy.ok);
    OrviLogger logger("t");
    OrviTcpSocket s(logger, 0);
    ASSERT_EQ(s.create(), E_ok);
    ASSERT_EQ(s.bindAndListen(base, uint16_t(base + 3), false), E_ok);
    // With base 41000, port 41000 is held by the blocker and the search settles on 41001.
    EXPECT_EQ(s.getLocalPort(), base + 1);
    EXPECT_TRUE(s.isListening());

    // Every port of the range busy: a socket error, and nothing listens.
    OrviTcpSocket t(logger, 0);
    ASSERT_EQ(t.create(), E_ok);
    // The range is now base and base + 1, held by the blocker and by s, which must therefore still
    // be alive here.
    EXPECT_EQ(t.bindAndListen(base, uint16_t(base + 1), false), E_socket_error);
    EXPECT_FALSE(t.isListening());
}

// A 16-bit port counter that steps past 65535 becomes 0, so a loop testing "port <= last" would go
// on from there. With the single port of the range busy, the search has to end with an error
// instead.
TEST(OrviTcpSocket, RangeEndingAt65535DoesNotWrap) {
    PortBlocker top(65535);
    if (!top.ok) GTEST_SKIP() << "port 65535 is in use";
    OrviLogger logger("t");
    OrviTcpSocket s(logger, 0);
    ASSERT_EQ(s.create(), E_ok);
    EXPECT_EQ(s.bindAndListen(65535, 65535, false), E_socket_error);
}

TEST(OrviTcpSocket, ListensOnLoopbackOnlyUnlessRemoteIsAllowed) {
    OrviLogger logger("t");
    // Each pass destroys its socket before the next one binds, so both can use the same range.
    for (bool remote : {false, true}) {
        OrviTcpSocket s(logger, 0);
        ASSERT_EQ(s.create(), E_ok);
        ASSERT_EQ(s.bindAndListen(42000, 60999, remote), E_ok);
        sockaddr_in a{};
        socklen_t n = sizeof a;
        // The kernel is asked for the bound address, so the check does not depend on what the
        // socket object says about itself. The address comes in network order, the INADDR
        // constants are in host order.
        ASSERT_EQ(getsockname(s.getHandle(), reinterpret_cast<sockaddr*>(&a), &n), 0);
        EXPECT_EQ(ntohl(a.sin_addr.s_addr), remote ? INADDR_ANY : INADDR_LOOPBACK);
    }
}

// A listening server socket is one of the program's own while it listens (what the user-mode
// network keeps its guest from), on either listening path.
TEST(OrviTcpSocket, AListenerIsTheProgramsOwnUntilItCloses) {
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    OrviLogger logger("t");
    // The flag picks the listening path and also the way the socket ends: an explicit close() for
    // bindAndListenAt(), the destructor for bindAndListen().
    for (bool at : {false, true}) {
        SCOPED_TRACE(at);
        // Declared outside the block because the last check needs the number after the socket is
        // gone.
        uint16_t port = 0;
        {
            OrviTcpSocket s(logger, 0);
            ASSERT_EQ(s.create(), E_ok);
            if (at)
                ASSERT_EQ(s.bindAndListenAt(loopback, 42000, 60999),
                          OrviTcpSocket::ListenResult::listening);
            else
                ASSERT_EQ(s.bindAndListen(42000, 60999, false), E_ok);
            port = s.getLocalPort();
            EXPECT_TRUE(OwnListeners::serves(loopback, port, true));
            EXPECT_FALSE(OwnListeners::serves(htonl(0x7F000002), port, true));
            if (at) s.close();
        }
        EXPECT_FALSE(OwnListeners::serves(loopback, port, true));
    }
}

TEST(OrviTcpSocket, ConnectRefusedAndResolverFailure) {
    // A bound socket that does not listen refuses connections.
    PortBlocker probe(0);
    // This descriptor stays open until connect() has returned, so nobody else can take the port
    // and start answering on it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    OrviLogger logger("t");
    OrviTcpSocket s(logger, 0);
    ASSERT_EQ(s.create(), E_ok);
    // On a non-blocking socket the refusal may arrive after the connection attempt has begun; it
    // must still come back as a refusal and not as a timeout.
    ASSERT_EQ(s.setNonBlocking(), E_ok);
    EXPECT_EQ(s.connect("127.0.0.1", ntohs(a.sin_port), 2000), E_connection_refused);
    EXPECT_FALSE(s.isConnected());
    ::close(fd);

    OrviTcpSocket t(logger, 0);
    ASSERT_EQ(t.create(), E_ok);
    // The .invalid domain is reserved and never resolves, so the failure comes from the name
    // lookup, before any connection is tried.
    EXPECT_EQ(t.connect("no-such-host.invalid", 80, 500), E_socket_error);
}

TEST(OrviTcpSocket, ConnectTimesOutWhenNothingAnswers) {
    // A listener whose queue is full drops further connection attempts, so they never complete.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Even with a backlog of 0 the host may complete a connection or so, which is why the loop
    // below makes up to eight attempts until one hangs.
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    OrviLogger logger("t");
    // Keeps the earlier sockets open; closing them could free places in the queue and let a later
    // attempt through.
    std::vector<std::unique_ptr<OrviTcpSocket>> queued;
    bool timedOut = false;
    for (int i = 0; i < 8 && !timedOut; ++i) {
        std::unique_ptr<OrviTcpSocket> s(new OrviTcpSocket(logger, 0));
        ASSERT_EQ(s->create(), E_ok);
        ASSERT_EQ(s->setNonBlocking(), E_ok);
        auto t0 = std::chrono::steady_clock::now();
        OrviErrorCode code = s->connect("127.0.0.1", ntohs(a.sin_port), 150);
        if (code == E_timeout) {
            timedOut = true;
            // Five milliseconds of slack below the 150 asked for allow for timer rounding.
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(145));
            EXPECT_FALSE(s->isConnected());
        } else {
            EXPECT_EQ(code, E_ok);
        }
        queued.push_back(std::move(s));
    }
    ::close(fd);
    if (!timedOut) GTEST_SKIP() << "this host answered every queued connection";
}

TEST(OrviTcpSocket, DataBothWaysAndPeerAddress) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.server);
    EXPECT_TRUE(pair.server->isConnected());
    std::string text = pair.server->peerAddressText();
    EXPECT_EQ(text.rfind("127.0.0.1:", 0), 0u) << text;
    EXPECT_GT(std::stoi(text.substr(10)), 0);

    std::string big(100000, 'b');  // more than one receive chunk
    pair.clientSend(big);
    // TCP may deliver the block in pieces, so passes are repeated until all 100000 bytes are in. A
    // pass that finds nothing still returns E_ok.
    for (int i = 0; i < 500 && pair.server->getNumberOfReceivedBytes() < big.size(); ++i) {
        EXPECT_EQ(pair.server->sendReceive(), E_ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pair.server->peekPendingReceivedData(), big);
    // Consuming takes bytes from the front: 100000 - 99990 leaves 10.
    pair.server->consumeReceivedData(99990);
    EXPECT_EQ(pair.server->peekPendingReceivedData(), "bbbbbbbbbb");
    pair.server->consumeReceivedData(1000);  // more than held: empties
    EXPECT_EQ(pair.server->getNumberOfReceivedBytes(), 0u);

    ASSERT_TRUE(pair.server->appendToSendBuffer("answer"));
    EXPECT_EQ(pair.server->sendPendingData(), E_ok);
    EXPECT_FALSE(pair.server->hasPendingSendData());
    EXPECT_EQ(pair.clientReceiveUntil([](const std::string& s) { return s.size() >= 6; }),
              "answer");
}

// An orderly close by the peer is not an error: sendReceive() keeps returning E_ok while the
// socket gives up its handle, and the received bytes stay until they are consumed.
TEST(OrviTcpSocket, PeerCloseKeepsWhatWasReceived) {
    LoopbackPair pair;
    pair.clientSend("last words");
    pair.client.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The data comes in one pass, the end in the next.
    for (int i = 0; i < 3 && pair.server->isConnected(); ++i)
        EXPECT_EQ(pair.server->sendReceive(), E_ok);
    EXPECT_FALSE(pair.server->isConnected());
    EXPECT_FALSE(pair.server->hasHandle());
    EXPECT_EQ(pair.server->peekPendingReceivedData(), "last words");
    EXPECT_EQ(pair.server->sendPendingData(), E_not_connected);
}

TEST(OrviTcpSocket, UnreadPeerLeavesTheRestAndTheSetWaitsForWritability) {
    LoopbackPair pair;
    OrviTcpSocketSet set(pair.logger, 0);
    set.add(pair.server.get());
    set.add(pair.server.get());  // once only
    EXPECT_EQ(set.size(), 1u);

    // Nothing to read or send: the wait times out.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(set.waitForEvent(50), E_timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(45));

    // Chunks of 1 MiB, 64 at most, are pushed until the send buffer refuses one. By then the
    // kernel has taken what it can and the rest waits in the socket.
    std::string chunk(1 << 20, 'q');
    for (int i = 0; i < 64 && pair.server->appendToSendBuffer(chunk); ++i)
        pair.server->sendPendingData();
    ASSERT_TRUE(pair.server->hasPendingSendData());  // the client reads nothing
    // Writability is asked for only while data waits; the kernel buffer is full, so the wait
    // times out until the client reads.
    EXPECT_EQ(set.waitForEvent(50), E_timeout);
    // While this thread runs it alone touches the client; the main thread uses just the set.
    // Consuming after each read keeps the client's own buffer small.
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            pair.client.sendReceive();
            pair.client.consumeReceivedData(pair.client.getNumberOfReceivedBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(set.waitForEvent(3000), E_ok);
    // The lambda refers to the pair, so the thread must end before the pair goes out of scope.
    reader.join();
    set.remove(pair.server.get());
    EXPECT_EQ(set.size(), 0u);
}

TEST(OrviTcpSocket, ABackloggedSocketReadsAgainOnceThePeerReads) {
    LoopbackPair pair;
    OrviTcpSocket& server = *pair.server;
    // The limit is 65536 bytes against 12582912 queued, so the backlog stays above it even after
    // the kernel has filled its buffers.
    server.setSendBacklogLimit(64 * 1024);
    server.appendToSendBuffer(std::string(12u << 20, 'a'));  // far more than the host takes
    server.sendPendingData();
    ASSERT_TRUE(server.isSendBacklogged());
    pair.clientSend("request");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Neither read nor asked to be read while the peer does not take its answers.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(server.sendReceive(), E_ok);
    EXPECT_EQ(server.getNumberOfReceivedBytes(), 0u);
    // Nobody has called setReceivePaused() yet; the pause follows from the backlog alone.
    EXPECT_TRUE(server.isReceivePaused());
    OrviTcpSocketSet set(pair.logger, 0);
    set.add(&server);
    // The request already lies in the kernel's receive buffer, yet the wait times out: a paused
    // socket is not watched for readability, otherwise the wait would return at once, over and
    // over.
    EXPECT_EQ(set.waitForEvent(50), E_timeout);
    // The peer reads: the backlog drains and the request is taken in.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One thread plays both ends: the client makes room, then the server's pass sends more and,
    // once the backlog has fallen far enough, reads the request. The deadline stops a stall from
    // hanging the test.
    while (server.getNumberOfReceivedBytes() == 0 && std::chrono::steady_clock::now() < end) {
        pair.client.sendReceive();
        pair.client.consumeReceivedData(pair.client.getNumberOfReceivedBytes());
        server.sendReceive();
    }
    EXPECT_FALSE(server.isSendBacklogged());
    EXPECT_EQ(server.peekPendingReceivedData(), "request");
    // An owner's own pause holds the reading too, whatever the backlog.
    server.setReceivePaused(true);
    pair.clientSend("more");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.sendReceive();
    EXPECT_EQ(server.peekPendingReceivedData(), "request");
    server.setReceivePaused(false);
    server.sendReceive();
    // The request was never consumed, so the new bytes are appended to it.
    EXPECT_EQ(server.peekPendingReceivedData(), "requestmore");
}

TEST(OrviTcpSocket, AFailedSendEndsTheConnectionAndDropsWhatWasQueued) {
    LoopbackPair pair;
    OrviTcpSocket& server = *pair.server;
    // 16 MiB is more than the kernel takes, which leaves bytes queued in the socket as well as
    // unread data at the client.
    server.appendToSendBuffer(std::string(16u << 20, 'a'));
    server.sendPendingData();
    ASSERT_TRUE(server.hasPendingSendData());
    // The peer goes with data unread: the host resets the connection.
    pair.client.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    OrviTcpSocketSet set(pair.logger, 0);
    set.add(&server);
    ASSERT_EQ(set.waitForEvent(2000), E_ok);
    EXPECT_TRUE(set.wasHungUp(&server));
    // Unlike an orderly close, a reset is reported as an error. Bytes still queued for sending are
    // dropped, as no peer is left to take them.
    EXPECT_NE(server.sendReceive(), E_ok);
    EXPECT_FALSE(server.isConnected());
    EXPECT_FALSE(server.hasHandle());
    EXPECT_FALSE(server.hasPendingSendData());
}

// No create() is needed here: the buffer takes data without a handle. The first block fills it to
// exactly kSendBufferLimit, so even four more bytes are refused.
TEST(OrviTcpSocket, SendBufferIsBounded) {
    OrviLogger logger("t");
    OrviTcpSocket s(logger, 0);
    std::string huge(kSendBufferLimit, 'x');
    EXPECT_TRUE(s.appendToSendBuffer(huge));  // one frame into an empty buffer is always taken
    EXPECT_FALSE(s.appendToSendBuffer("more"));
}

TEST(OrviTcpSocketSet, ASocketClosedBetweenWaitsIsReportedOnce) {
    // Closed on this side (by another thread, say): the host drops the handle from its queue
    // and could never report it, so the set does, at once and only once.
    LoopbackPair pair;
    OrviTcpSocketSet set(pair.logger, 0);
    set.add(pair.server.get());
    // This wait gets the socket registered with the host, so that the close below happens to a
    // socket already being watched.
    EXPECT_EQ(set.waitForEvent(20), E_timeout);
    pair.server->close();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(set.waitForEvent(5000), E_ok);
    // The bound is far below the 5000 ms limit, which shows that the report came from the close
    // and not from the wait running out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_TRUE(set.wasReady(pair.server.get()));
    ASSERT_EQ(set.readySockets().size(), 1u);
    EXPECT_EQ(set.readySockets()[0], pair.server.get());
    EXPECT_EQ(set.waitForEvent(20), E_timeout);
    // Readiness describes the latest wait, so a wait that times out clears what the one before it
    // reported.
    EXPECT_FALSE(set.wasReady(pair.server.get()));
}

// A set looks again only at sockets that told it of a change: each set watching a socket hears
// of it, a removed socket is never looked at again, and a socket may outlive its set.
TEST(OrviTcpSocketSet, ChangesReachEverySetThatWatchesTheSocketAndNoOther) {
    LoopbackPair pair;
    OrviTcpSocketSet first(pair.logger, 0), second(pair.logger, 0), former(pair.logger, 0);
    {
        // This set dies while the socket lives on. The socket must forget it, or the later close()
        // would notify a destroyed set.
        OrviTcpSocketSet ended(pair.logger, 0);
        ended.add(pair.server.get());
        EXPECT_EQ(ended.waitForEvent(10), E_timeout);
    }
    for (OrviTcpSocketSet* set : {&first, &second, &former}) {
        set->add(pair.server.get());
        // Waiting once on each set uses up any news from add(), so what the later waits report can
        // come only from the close.
        EXPECT_EQ(set->waitForEvent(10), E_timeout);
    }
    former.remove(pair.server.get());
    // Told from another thread, between waits.
    std::thread([&] { pair.server->close(); }).join();
    for (OrviTcpSocketSet* set : {&first, &second}) {
        ASSERT_EQ(set->waitForEvent(1000), E_ok);
        EXPECT_TRUE(set->wasReady(pair.server.get()));
    }
    EXPECT_EQ(former.waitForEvent(10), E_timeout);
    EXPECT_FALSE(former.wasReady(pair.server.get()));
}

TEST(OrviTcpSocketSet, WakeUpFromAnotherThread) {
    OrviLogger logger("t");
    OrviTcpSocketSet set(logger, 0);
    // A wake-up given before the wait makes the next wait return at once.
    set.stopWaitForEvent();
    // There is no time limit to fall back on: a lost wake-up would block here for good. The next
    // wait timing out shows that one wake-up ends one wait.
    EXPECT_EQ(set.waitForEvent(OrviTcpSocketSet::kNoTimeLimit), E_ok);
    EXPECT_EQ(set.waitForEvent(10), E_timeout);
    std::thread waker([&] {
        // The delay makes it likely that the main thread is already waiting. If it is not, the
        // wake-up is remembered and the test still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        set.stopWaitForEvent();
    });
    EXPECT_EQ(set.waitForEvent(OrviTcpSocketSet::kNoTimeLimit), E_ok);
    waker.join();
}

namespace {
// Counts the worker's calls. The wait has no time limit, so stopWaitForEvent() is what gets the
// worker out of it when it has to stop. The counters are atomic because the worker writes them
// while the test thread reads them.
struct CountingDriven : OrviProcessEventsInterface {
    explicit CountingDriven(OrviTcpSocketSet& s) : set(s) {}
    void threadStarted() override { ++started; }
    void processEvents() override { ++processed; }
    void waitForEvent() override { set.waitForEvent(OrviTcpSocketSet::kNoTimeLimit); }
    void stopWaitForEvent() override { set.stopWaitForEvent(); }
    OrviTcpSocketSet& set;
    std::atomic<int> started{0}, processed{0};
};
}  // namespace

TEST(OrviWorkerThread, RunsUntilStoppedAndLeavesNothingBehind) {
    // Taken before the set and the workers exist and compared after all are destroyed, so a
    // descriptor left open by any of them shows up.
    const int fdsBefore = openFdCount();
    {
        OrviLogger logger("t");
        OrviTcpSocketSet set(logger, 0);
        CountingDriven driven(set);
        {
            OrviWorkerThread worker(driven, "TcpServerSock");
            for (int i = 0; i < 5; ++i) {
                set.stopWaitForEvent();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            worker.stop();
            EXPECT_EQ(driven.started, 1);
            // Wake-ups given close together may merge into one, so five of them guarantee no exact
            // count.
            EXPECT_GE(driven.processed, 1);
            worker.stop();  // a second stop is harmless
        }
        // Destroying a worker that was never stopped stops it.
        { OrviWorkerThread worker(driven, "ServiceClientSock"); }
        // The second worker was destroyed right after its construction, yet threadStarted() has
        // run: stopping early does not skip the start of the thread.
        EXPECT_EQ(driven.started, 2);
    }
    EXPECT_EQ(openFdCount(), fdsBefore);
}

// A thread cannot join itself, so stop() called from processEvents() must fail with the standard
// deadlock error instead of hanging.
TEST(OrviWorkerThread, StopFromTheWorkerItselfIsRefused) {
    OrviLogger logger("t");
    OrviTcpSocketSet set(logger, 0);
    struct SelfStopper : OrviProcessEventsInterface {
        OrviTcpSocketSet* set = nullptr;
        OrviWorkerThread* worker = nullptr;
        std::atomic<int> refused{0};
        std::atomic<bool> ready{false};
        void processEvents() override {
            // The worker may run before the test has stored its pointer; until ready is set, that
            // pointer must not be used.
            if (!ready) return;
            try {
                worker->stop();
            } catch (const std::system_error& e) {
                if (e.code() == std::errc::resource_deadlock_would_occur) ++refused;
            }
        }
        void waitForEvent() override { set->waitForEvent(OrviTcpSocketSet::kNoTimeLimit); }
        void stopWaitForEvent() override { set->stopWaitForEvent(); }
    } driven;
    // Set before the worker is created, since its thread may call waitForEvent() right away.
    driven.set = &set;
    OrviWorkerThread worker(driven, "TcpServerSock");
    driven.worker = &worker;
    // Stored last: a worker that sees this atomic flag set also sees the worker pointer written
    // before it.
    driven.ready = true;
    set.stopWaitForEvent();
    for (int i = 0; i < 500 && driven.refused == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(driven.refused, 1);
    // The refused attempt must leave the worker in a state where another thread can still stop it.
    worker.stop();
}
