// ctest-labels: threads
// The packet pipe: the packet reader over a socket pair, the address argument, a refused
// connection, and the controller on the bus bench talking to a real pipe server (python3 on
// loopback): set-up records, transmitted frames, received frames with their status, the ring
// limit, a goodbye, a wrong magic and a closed stream.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "models/ethernet/PktPipe.h"
#include "tests/ethernet/EthernetBench.h"
#include "tests/ethernet/PipeServer.h"

namespace test_pktpipe {

using namespace ethbench;
using smsc::PktPipe;

class InterfaceVariable {
  public:
    explicit InterfaceVariable(const std::string& value) { setenv(kName, value.c_str(), 1); }
    ~InterfaceVariable() { unsetenv(kName); }

  private:
    static constexpr const char* kName = "TARVEX_SMSC_INTERFACE";
};

Bytes header(uint8_t kind, uint16_t payload) {
    return {0x53, kind, static_cast<uint8_t>(payload), static_cast<uint8_t>(payload >> 8)};
}

// ---- the reader ----

struct ReaderCase {
    const char* name;
    std::vector<Bytes> chunks;  // each written once the reader took the previous one
    bool closeAfter;
    bool accepted;
    uint32_t length;
    const char* output;
};

Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PktPipeReader, AssemblesPacketsAndRefusesWhatDoesNotFit) {
    const Bytes six = {1, 2, 3, 4, 5, 6};
    const std::vector<ReaderCase> cases = {
        {"header a byte at a time", {{0x53}, {0x03}, {0x06}, {0x00}, six}, false, true, 10, ""},
        {"payload over receives",
         {join(header(3, 6), {1, 2}), {3, 4, 5}, {6}},
         false,
         true,
         10,
         ""},
        {"exactly 2048", {join(header(3, 2044), Bytes(2044, 7))}, false, true, 2048, ""},
        {"2049",
         {join(header(3, 2045), Bytes(2045, 7))},
         false,
         false,
         0,
         "Message too long at 2049. Only space for 2048\n"},
        {"length 0xFFFF",
         {header(3, 0xFFFF)},
         false,
         false,
         0,
         "Message too long at 65539. Only space for 2048\n"},
        {"cut packet", {join(header(3, 6), {1, 2})}, true, false, 0, "Connection Closed.\n"},
        {"closed before a header", {{0x53, 0x03}}, true, false, 0, "Connection Closed.\n"},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        smsc::Sock sock("pair", 0);
        sock.adopt(pair[0]);
        std::atomic<bool> readerDone{false};
        std::thread writer([&] {
            for (const Bytes& chunk : c.chunks) {
                ASSERT_EQ(write(pair[1], chunk.data(), chunk.size()), ssize_t(chunk.size()));
                // The next piece only once this one was received: each receive sees one.
                for (int waited = 0; waited < 2000 && !readerDone; ++waited) {
                    int unread = 0;
                    ioctl(pair[0], FIONREAD, &unread);
                    if (unread == 0) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (c.closeAfter) close(pair[1]);
        });
        testing::internal::CaptureStdout();
        smsc::InternalPacketStream stream(sock);
        smsc::DataPacket packet;
        const bool ok = stream.readPacket(packet);
        readerDone = true;
        writer.join();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        EXPECT_EQ(ok, c.accepted);
        if (ok) {
            EXPECT_EQ(packet.length(), c.length);
            EXPECT_TRUE(packet.isValid());
            EXPECT_EQ(packet.payloadLength() + 4u, c.length);
        }
        if (!c.closeAfter) close(pair[1]);
    }
}

TEST(PktPipeReader, StopWakesAWaitingReceiveAtOnce) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    smsc::Sock sock("pair", 0);
    sock.adopt(pair[0]);
    std::atomic<long> result{1};
    const auto begun = std::chrono::steady_clock::now();
    std::thread reader([&] {
        uint8_t b[4];
        result = sock.receive(b, sizeof b);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sock.requestStop();
    reader.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(900));
    close(pair[1]);
}

// ---- the argument ----

TEST(PktPipeArgument, PortAndHost) {
    struct Case {
        const char* argument;
        bool accepted;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"1023", false, "", 0},
        {"1024", true, "127.0.0.1", 1024},
        {"65535", true, "127.0.0.1", 65535},
        {"65536", false, "", 0},
        {"5000abc", true, "127.0.0.1", 5000},
        {"", true, "127.0.0.1", 4152},
        {"pipe", false, "", 0},
        {"localhost:5001", true, "localhost", 5001},
        {":6000", true, "127.0.0.1", 6000},
        {"  7000", true, "127.0.0.1", 7000},
        {"99999999999999999999", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        PktPipe pipe(nullptr, nullptr);
        EXPECT_EQ(pipe.init(c.argument, false), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(pipe.serverHost(), c.host);
        EXPECT_EQ(pipe.serverPort(), c.port);
    }
}

// A port with nothing listening on it: bound, then closed.
uint16_t unusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
}

TEST(PktPipeConnect, RefusedConnectionLeavesTheControllerWithoutANetwork) {
    const uint16_t port = unusedPort();
    InterfaceVariable variable("pipe:127.0.0.1:" + std::to_string(port));
    testing::internal::CaptureStderr();
    Rig rig(params({{"enabled", "1"}}), false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to connect to port " + std::to_string(port) +
                       ". Error=" + std::to_string(ECONNREFUSED) + "\n");
    EXPECT_NE(dynamic_cast<smsc::PktNone*>(rig.controller->hsif().interface()), nullptr);
}

// ---- end to end ----

// The controller with its pipe connected to a fresh server.
struct PipeRig {
    PipeRig()
        : variable("pipe:127.0.0.1:" + std::to_string(server.port)),
          rig(params({{"enabled", "1"}, {"cache_size", "131072"}}), false, false) {
        rig.interconnect();
        pipe = dynamic_cast<PktPipe*>(rig.controller->hsif().interface());
    }
    ~PipeRig() { rig.controller->getControlPort().disconnect(); }

    // Runs the controller's queued intake until `frames` callbacks came or time ran out.
    void takeFrames(size_t frames) {
        size_t seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen < frames && std::chrono::steady_clock::now() < deadline) {
            rig.simulation.scheduler.waitQueued(std::chrono::milliseconds(50));
            seen += rig.simulation.scheduler.runQueued();
        }
    }

    PipeServer server;
    InterfaceVariable variable;
    Rig rig;
    PktPipe* pipe = nullptr;
};

std::vector<Bytes> drain(Rig& rig, std::vector<uint16_t>* statuses = nullptr) {
    std::vector<Bytes> out;
    rig.bank(2);
    while (rig.read8(kFIFO + 1) != 0x80) {
        if (statuses) statuses->push_back(rig.rxStatus());
        out.push_back(rig.rxFrame());
        rig.command(kReleaseRx);
    }
    return out;
}

Bytes setupPacket(uint8_t promiscuous, uint8_t enable, uint8_t all, const Bytes& table,
                  const Bytes& mac) {
    Bytes p(32, 0);
    const uint8_t head[] = {0x53, 0x01, 0x1C, 0x00, 0x01, 0, 0, 0, 0x1C, 0, 0, 0};
    std::copy(std::begin(head), std::end(head), p.begin());
    p[12] = promiscuous;
    p[13] = enable;
    p[14] = all;
    std::copy(table.begin(), table.end(), p.begin() + 15);
    std::copy(mac.begin(), mac.end(), p.begin() + 23);
    return p;
}

TEST(PktPipeEndToEnd, SetupRecordsAndTransmittedFrames) {
    PipeRig t;
    ASSERT_TRUE(t.server.started());
    ASSERT_NE(t.pipe, nullptr);
    int nodelay = 0;
    socklen_t size = sizeof nodelay;
    ASSERT_EQ(
        getsockopt(t.pipe->connection()->descriptor(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &size),
        0);
    EXPECT_NE(nodelay, 0);

    // Written byte by byte, the multicast table goes out whole eight times, receive enabled.
    Rig& rig = t.rig;
    rig.bank(3);
    Bytes table(8, 0);
    for (uint32_t i = 0; i < 8; ++i) {
        rig.write8(i, static_cast<uint8_t>(0x11 * (i + 1)));
        table[i] = static_cast<uint8_t>(0x11 * (i + 1));
        EXPECT_EQ(hex(t.server.packet()), hex(setupPacket(0, 1, 0, table, Bytes(6, 0))))
            << "byte " << i;
    }

    rig.reset();
    const Bytes mac(rig.controller->mac(), rig.controller->mac() + 6);
    EXPECT_EQ(hex(t.server.packet()), hex(setupPacket(0, 0, 0, table, Bytes(6, 0))));
    EXPECT_EQ(hex(t.server.packet()), hex(setupPacket(0, 0, 0, table, mac)));

    // RCR: receive enable, then promiscuous on top.
    rig.bank(0);
    rig.write16(kRCR, 0x0100);
    EXPECT_EQ(hex(t.server.packet()), hex(setupPacket(0, 1, 0, table, mac)));
    rig.write16(kRCR, 0x0102);
    EXPECT_EQ(hex(t.server.packet()), hex(setupPacket(1, 1, 0, table, mac)));

    const Bytes f = frame(60, 3);
    rig.write8(kTCR, 0x01);
    const uint8_t packet = rig.allocate();
    rig.writeTxPacket(packet, f);
    rig.enqueue(packet);
    Bytes expected(6 + f.size(), 0);
    expected[0] = 0x53;
    expected[1] = 0x03;
    expected[2] = 0x3E;
    std::copy(f.begin(), f.end(), expected.begin() + 6);
    EXPECT_EQ(hex(t.server.packet()), hex(expected));
    ASSERT_TRUE(t.server.sync());
    EXPECT_EQ(hex(t.server.packet(std::chrono::milliseconds(100))), "");
}

TEST(PktPipeEndToEnd, ReceivedFramesAfterTheWelcomeWithTheirStatus) {
    PipeRig t;
    ASSERT_NE(t.pipe, nullptr);
    t.rig.reset();
    const Bytes early = frame(60, 1), even = frame(60, 2), odd = frame(61, 3),
                marked = frame(64, 4);
    t.server.command("data 0000 " + hex(early));
    t.server.command("welcome");
    t.server.command("data 0000 " + hex(even));
    t.server.command("data 0000 " + hex(odd));
    t.server.command("data 0200 " + hex(marked));
    // A payload without the whole status word carries no frame.
    t.server.command("raw 53030100aa");
    ASSERT_TRUE(t.server.sync());
    t.takeFrames(3);
    std::vector<uint16_t> statuses;
    const std::vector<Bytes> got = drain(t.rig, &statuses);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], even);
    EXPECT_EQ(got[1], odd);
    EXPECT_EQ(got[2], marked);
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0x0000, 0x1000, 0x0200}));
    EXPECT_TRUE(t.pipe->readerRunning());
}

bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Bytes burstFrame(uint32_t n, uint32_t length) {
    Bytes f(6, 0xFF);
    for (uint32_t i = 0; i + 6 < length; ++i) f.push_back(static_cast<uint8_t>(n + i));
    return f;
}

TEST(PktPipeEndToEnd, At127WaitingTheNextIsDroppedAndAfterAGoodbyeStopStillJoins) {
    PipeRig t;
    ASSERT_NE(t.pipe, nullptr);
    t.rig.reset();
    t.server.command("welcome");
    t.server.command("burst 128 60");
    t.server.command("goodbye");
    ASSERT_TRUE(t.server.sync());
    ASSERT_TRUE(waitUntil([&] { return !t.pipe->readerRunning(); }));
    EXPECT_EQ(t.pipe->waiting(), 127u);

    t.takeFrames(127);
    const std::vector<Bytes> got = drain(t.rig);
    ASSERT_EQ(got.size(), 127u);
    for (uint32_t n = 0; n < got.size(); ++n) ASSERT_EQ(got[n], burstFrame(n, 60)) << n;
    EXPECT_EQ(t.pipe->waiting(), 0u);

    // The reader is done; stop joins it and closes the stream once.
    t.rig.controller->getControlPort().disconnect();
    EXPECT_TRUE(t.server.clientClosed());
    EXPECT_FALSE(t.pipe->connection()->isOpen());
}

TEST(PktPipeEndToEnd, AFreedSlotTakesTheNextFrame) {
    PipeRig t;
    ASSERT_NE(t.pipe, nullptr);
    t.rig.reset();
    t.server.command("welcome");
    t.server.command("burst 130 60");
    ASSERT_TRUE(t.server.sync());
    ASSERT_TRUE(waitUntil([&] { return t.pipe->waiting() == 127u; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(t.pipe->waiting(), 127u);
    // The controller takes them all; the three sent into the full ring are gone, and a frame
    // sent now is queued again.
    t.takeFrames(127);
    EXPECT_EQ(drain(t.rig).size(), 127u);
    const Bytes later = frame(70, 9);
    t.server.command("data 0000 " + hex(later));
    t.takeFrames(1);
    const std::vector<Bytes> got = drain(t.rig);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], later);
}

TEST(PktPipeEndToEnd, WrongMagicEndsTheReaderAndFramesStillLeave) {
    PipeRig t;
    ASSERT_NE(t.pipe, nullptr);
    t.rig.reset();
    t.server.command("welcome");
    t.server.command("raw 540302000000");
    t.server.command("data 0000 " + hex(frame(60)));
    ASSERT_TRUE(t.server.sync());
    ASSERT_TRUE(waitUntil([&] { return !t.pipe->readerRunning(); }));
    EXPECT_EQ(t.pipe->waiting(), 0u);
    // The guest's frames are still written.
    while (!t.server.packet(std::chrono::milliseconds(100)).empty()) {
    }
    t.rig.bank(0);
    t.rig.write8(kTCR, 0x01);
    const uint8_t packet = t.rig.allocate();
    t.rig.writeTxPacket(packet, frame(60, 5));
    t.rig.enqueue(packet);
    EXPECT_EQ(t.server.packet().size(), 66u);
}

TEST(PktPipeEndToEnd, AClosedStreamEndsTheReader) {
    bool ended = false, sent = false;
    testing::internal::CaptureStdout();
    {
        PipeRig t;
        if (t.pipe) {
            t.server.command("close");
            t.server.sync();
            ended = waitUntil([&] { return !t.pipe->readerRunning(); });
            // Writing into the dead stream neither fails the transmit nor raises SIGPIPE.
            sent = t.pipe->send(frame(60).data(), 60) && t.pipe->send(frame(60).data(), 60);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connection Closed.\n");
    EXPECT_TRUE(ended);
    EXPECT_TRUE(sent);
}

}  // namespace test_pktpipe
