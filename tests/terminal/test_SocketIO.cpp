// The listener on real loopback sockets: the port search and its message, loopback by default,
// clients that come, go and replace each other, and the bytes that wait for them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/terminal/SocketIO.h"
#include "host/EnvironmentVariables.h"
#include "host/OwnListeners.h"
#include "tests/support/Eventually.h"
#include "tests/support/ExpectedReports.h"
#include "tests/terminal/TerminalBench.h"

namespace {

using namespace terminal_bench;
using terminal::SocketIO;

// Records the handler calls, in order.
class RecordingHandler : public SocketIO::EventHandler {
  public:
    void onConnect(int) override { add("connect"); }
    void onDisconnect() override { add("disconnect"); }
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> hold(lock);
        return events_;
    }

  private:
    void add(const char* e) {
        std::lock_guard<std::mutex> hold(lock);
        events_.push_back(e);
    }
    mutable std::mutex lock;
    std::vector<std::string> events_;
};

// A SocketIO with its thread, stopped and joined on destruction.
struct Listener {
    explicit Listener(uint16_t startPort = 0, bool quiet = true,
                      SocketIO::EventHandler* other = nullptr)
        : io("listener0", 16384) {
        io.setHandler(other ? other : &handler);
        io.setStartPort(startPort);
        io.setQuiet(quiet);
        thread = std::thread(&SocketIO::run, &io);
    }
    ~Listener() {
        io.requestStop();
        thread.join();
    }
    uint16_t port() {
        qntest::eventually([&] { return io.getPort() != 0; });
        return io.getPort();
    }
    RecordingHandler handler;
    SocketIO io;
    std::thread thread;
};

// A port of 127.0.0.1 held by a listening socket of the test, whose next port is free.
struct HeldPort {
    HeldPort() {
        for (int attempt = 0; attempt < 50 && port == 0; ++attempt) {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof a;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                ::listen(fd, 1) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
                ntohs(a.sin_port) < 65535 && isFree(ntohs(a.sin_port) + 1)) {
                port = ntohs(a.sin_port);
            } else {
                ::close(fd);
            }
        }
    }
    ~HeldPort() { ::close(fd); }
    static bool isFree(uint16_t p) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(p);
        const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    int fd = -1;
    uint16_t port = 0;
};

TEST(SocketIO, BusyStartPortMovesToTheNextAndSaysSo) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    testing::internal::CaptureStdout();
    uint16_t got = 0;
    std::string message;
    {
        TerminalUnderTest t(
            quietParams({{"quiet", "0"}, {"start_port", std::to_string(held.port)}}));
        got = t.waitForPort();
        // The line is out before the port is visible; the reading of the debug register agrees.
        ksnapi::SKIVReg_t reg;
        reg.regNumber = 0;
        uint32_t n = 0;
        ASSERT_EQ(t.terminal->getSKIV().SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(reg.bytes[0] | (reg.bytes[1] << 8), got);
    }
    message = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, held.port + 1);
    EXPECT_EQ(message, "telnetterminal0: Listening for serial connection on port " +
                           std::to_string(held.port + 1) + "\n");
}

// Terminals built one after another take their ports in that order, each the next free one,
// on the thread that builds them: the ports and the lines are there when construction ends.
TEST(SocketIO, TerminalsBuiltInTurnTakeTheirPortsInTurn) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    testing::internal::CaptureStdout();
    const char* const names[3] = {"first", "second", "third"};
    std::vector<std::unique_ptr<TerminalUnderTest>> terminals;
    std::vector<uint16_t> ports;
    for (const char* name : names) {
        terminals.push_back(std::make_unique<TerminalUnderTest>(
            quietParams({{"quiet", "0"}, {"start_port", std::to_string(held.port)}}),
            std::string("top:") + name));
        ports.push_back(terminals.back()->terminal->getSocketIO().getPort());
    }
    const std::string message = testing::internal::GetCapturedStdout();
    terminals.clear();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], held.port + 1);
    EXPECT_GT(ports[1], ports[0]);
    EXPECT_GT(ports[2], ports[1]);
    std::string expected;
    for (size_t i = 0; i < 3; ++i)
        expected += std::string(names[i]) + ": Listening for serial connection on port " +
                    std::to_string(ports[i]) + "\n";
    EXPECT_EQ(message, expected);
}

// A stop wakes the socket thread from its wait for a client (a second long) at once.
TEST(SocketIO, AStopEndsTheWaitForAClientAtOnce) {
    SocketIO io("listener0", 16384);
    io.setQuiet(true);
    io.openListener();
    ASSERT_NE(io.getPort(), 0);
    std::thread thread(&SocketIO::run, &io);
    std::this_thread::sleep_for(100ms);  // in its wait by now
    const auto start = std::chrono::steady_clock::now();
    io.requestStop();
    thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
}

// The start port's low 16 bits are used, and the host chooses for port 0 (a start port that is
// no number reads as 0).
TEST(SocketIO, StartPortsTakeTheirLow16Bits) {
    qntest::ExpectReports reports("is not a TCP port");
    struct Case {
        const char* startPort;
        uint32_t lowest, highest;
        const char* warning;  // a number beyond 65535 is most likely a slip: it is said
    };
    const Case cases[] = {{"70000", 4464, 4464 + 999,
                           "WARNING: telnetterminal0: start_port 70000 is not a TCP port (0 to "
                           "65535): the port search starts at its low 16 bits, 4464\n"},
                          {"65536", 1, 65535,
                           "WARNING: telnetterminal0: start_port 65536 is not a TCP port (0 to "
                           "65535): the port search starts at its low 16 bits, 0\n"},
                          {"abc", 1, 65535, ""},
                          {"0x1388", 5000, 5999, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startPort);
        testing::internal::CaptureStdout();
        uint16_t got = 0;
        {
            TerminalUnderTest t(quietParams({{"quiet", "0"}, {"start_port", c.startPort}}));
            got = t.waitForPort();
        }
        const std::string message = testing::internal::GetCapturedStdout();
        EXPECT_GE(got, c.lowest);
        EXPECT_LE(got, c.highest);
        EXPECT_EQ(message,
                  c.warning + ("telnetterminal0: Listening for serial connection on port " +
                               std::to_string(got) + "\n"));
    }
}

// A mode that is neither of the two gives raw mode, as any other than "telnet" does, and a
// warning naming the modes there are.
TEST(SocketIO, AnUnknownModeIsSaidWithTheModesThereAre) {
    qntest::ExpectReports reports("is not a terminal mode");
    struct Case {
        const char* mode;
        bool said;
    };
    for (const Case& c : {Case{"rawx", true}, Case{"Telnet", true}, Case{"", true},
                          Case{"raw", false}, Case{"telnet", false}}) {
        SCOPED_TRACE(c.mode);
        testing::internal::CaptureStdout();
        uint16_t got = 0;
        {
            TerminalUnderTest t(quietParams({{"quiet", "0"}, {"mode", c.mode}}));
            got = t.waitForPort();
        }
        const std::string warning =
            c.said ? std::string("WARNING: telnetterminal0: mode \"") + c.mode +
                         "\" is not a terminal mode (\"telnet\" or \"raw\"): the port is a raw "
                         "byte stream\n"
                   : std::string();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  warning + "telnetterminal0: Listening for serial connection on port " +
                      std::to_string(got) + "\n");
    }
}

// A terminal's listener is one of the program's own (what the user-mode network keeps its guest
// from) until the terminal ends.
TEST(SocketIO, TheListenerIsTheProgramsOwnUntilTheTerminalEnds) {
    uint16_t port = 0;
    {
        TerminalUnderTest t(quietParams({{"start_port", "0x1388"}}));
        port = t.waitForPort();
        ASSERT_NE(port, 0);
        EXPECT_TRUE(OwnListeners::serves(htonl(INADDR_LOOPBACK), port, true));
    }
    EXPECT_FALSE(OwnListeners::serves(htonl(INADDR_LOOPBACK), port, true));
}

// Every one of the 1000 candidates busy: no line and no port, characters wait in the ring; the
// search repeats, and once a port is free the terminal listens there and serves them.
TEST(SocketIO, SearchRepeatsUntilAPortIsFree) {
    // Below the host's ephemeral ports, where only listeners hold ports, and apart from the
    // range the launch test holds.
    const uint16_t first = static_cast<uint16_t>(10000 + (getpid() % 10) * 1000);
    HeldPorts held(first, 1000);
    testing::internal::CaptureStdout();
    {
        TerminalUnderTest t(
            quietParams({{"quiet", "0"}, {"mode", "raw"}, {"start_port", std::to_string(first)}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(t.terminal->getSocketIO().getPort(), 0);
        t.uartSide.dataTransmit('w');
        held.release();
        const uint16_t port = t.waitForPort(std::chrono::seconds(20));
        EXPECT_GE(port, first);
        EXPECT_LT(port, first + 1000u);
        Client c;
        ASSERT_TRUE(c.connect(port));
        EXPECT_EQ(c.receive(1), "w");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "telnetterminal0: Listening for serial connection on port " +
                           std::to_string(port) + "\n");
    }
}

TEST(SocketIO, QuietListenerPrintsNothing) {
    testing::internal::CaptureStdout();
    {
        Listener l(0, true);
        ASSERT_NE(l.port(), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The first IPv4 address of this host that is not loopback, if any.
std::string otherLocalAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// Loopback only, unless remote connections are allowed; then a warning says so, once.
TEST(SocketIO, ListensOnLoopbackUnlessRemoteIsAllowed) {
    const std::string other = otherLocalAddress();
    {
        Listener l;
        Client c;
        EXPECT_TRUE(c.connect(l.port()));
        if (!other.empty()) {
            EXPECT_FALSE(Client().connect(l.port(), other.c_str()));
        }
    }
    for (const char* value : {"0", "1"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(
            QNEnvironmentVariables::set_env_nonempty(SocketIO::kAllowRemoteVariable, value));
        testing::internal::CaptureStderr();
        uint16_t port = 0;
        bool remoteReached = false;
        {
            Listener l;
            port = l.port();
            if (!other.empty()) remoteReached = Client().connect(port, other.c_str());
        }
        const std::string err = testing::internal::GetCapturedStderr();
        QNEnvironmentVariables::unset_env(SocketIO::kAllowRemoteVariable);
        if (std::string(value) == "1") {
            EXPECT_EQ(err, "listener0: remote connections are allowed: anyone who can reach port " +
                               std::to_string(port) + " can use this terminal\n");
            if (!other.empty()) {
                EXPECT_TRUE(remoteReached);
            }
        } else {
            EXPECT_EQ(err, "");
            EXPECT_FALSE(remoteReached);
        }
    }
}

// Bytes wait for a client; a client that leaves is followed by the next on the same port; a
// newcomer replaces the current client.
TEST(SocketIO, ClientsComeGoAndReplaceEachOther) {
    Listener l;
    const uint16_t port = l.port();
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    l.io.transmitRing.write(hello, 5);

    Client first;
    ASSERT_TRUE(first.connect(port));
    EXPECT_EQ(first.receive(5), "hello");
    first.close();
    ASSERT_TRUE(qntest::eventually([&] { return !l.io.isConnected(); }));

    Client second;
    ASSERT_TRUE(second.connect(port));
    ASSERT_TRUE(qntest::eventually([&] { return l.io.isConnected(); }));
    ASSERT_TRUE(second.send("x"));
    ASSERT_TRUE(qntest::eventually([&] { return l.io.receiveRing.used() == 1; }));

    Client third;
    ASSERT_TRUE(third.connect(port));
    EXPECT_TRUE(second.closedByPeer());
    ASSERT_TRUE(third.send("y"));
    ASSERT_TRUE(qntest::eventually([&] { return l.io.receiveRing.used() == 2; }));
    EXPECT_EQ(l.io.getPort(), port);
    EXPECT_EQ(l.handler.events(), (std::vector<std::string>{"connect", "disconnect", "connect",
                                                            "disconnect", "connect"}));
    uint8_t got[2];
    EXPECT_EQ(l.io.receiveRing.read(got, 2), 2u);
    EXPECT_EQ(std::string(got, got + 2), "xy");
}

// A handler that rewrites outgoing bytes gets a copy of its own: it decides what is sent, and
// a byte it holds back is offered (and filtered) again.
TEST(SocketIO, TransmitFilterDecidesWhatIsSent) {
    struct Upper : SocketIO::EventHandler {
        bool filtersTransmit() const override { return true; }
        // Upper case, at most three bytes a time.
        uint32_t transmit(int socket, uint8_t* buffer, uint32_t count) override {
            for (uint32_t i = 0; i < count; ++i)
                if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = uint8_t(buffer[i] - 32);
            return EventHandler::transmit(socket, buffer, std::min<uint32_t>(count, 3));
        }
    } upper;
    Listener l(0, true, &upper);
    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o', '!'};
    l.io.transmitRing.write(hello, 6);
    Client c;
    ASSERT_TRUE(c.connect(l.port()));
    EXPECT_EQ(c.receive(6), "HELLO!");
    // The bytes leave the ring once the send has returned (they may arrive before).
    EXPECT_TRUE(qntest::eventually([&] { return l.io.transmitRing.isEmpty(); }));
}

// A handler that owes bytes of its own after the ring's last byte is called again, with nothing
// waiting, until it has sent them.
TEST(SocketIO, OwedBytesGoAfterTheRingsLastByte) {
    struct Marked : SocketIO::EventHandler {
        bool filtersTransmit() const override { return true; }
        bool owesBytes() const override { return owed; }
        // One byte a time; after each a '!' is owed, sent by the next call.
        uint32_t transmit(int socket, uint8_t* buffer, uint32_t count) override {
            if (owed) {
                uint8_t mark = '!';
                if (EventHandler::transmit(socket, &mark, 1) == 0) return 0;
                owed = false;
            }
            if (count == 0) return 0;
            const uint32_t done = EventHandler::transmit(socket, buffer, 1);
            owed = done > 0;
            return done;
        }
        bool owed = false;
    } marked;
    Listener l(0, true, &marked);
    const uint8_t bytes[] = {'a', 'b', 'c'};
    l.io.transmitRing.write(bytes, 3);
    Client c;
    ASSERT_TRUE(c.connect(l.port()));
    EXPECT_EQ(c.receive(6), "a!b!c!");
}

// A stop sends what the ring still holds before the client is let go: to a client the handler
// feeds slowly, all of it; to one it cannot feed at all, for a bounded time.
TEST(SocketIO, AStopSendsWhatTheRingHoldsWithinABound) {
    struct Slow : SocketIO::EventHandler {
        bool filtersTransmit() const override { return true; }
        // `most` bytes a call (none: nothing at all), a millisecond apart.
        uint32_t transmit(int socket, uint8_t* buffer, uint32_t count) override {
            std::this_thread::sleep_for(1ms);
            return EventHandler::transmit(socket, buffer, std::min(count, most));
        }
        uint32_t most;
    };
    struct Case {
        uint32_t most;
        size_t expected;
    };
    constexpr uint32_t kWaiting = 8000;
    for (const Case& c : {Case{100, kWaiting}, Case{0, 0}}) {
        SCOPED_TRACE(c.most);
        Slow slow;
        slow.most = c.most;
        auto l = std::make_unique<Listener>(0, true, &slow);
        Client client;
        ASSERT_TRUE(client.connect(l->port()));
        ASSERT_TRUE(qntest::eventually([&] { return l->io.isConnected(); }));
        const std::string bytes(kWaiting, 'x');
        l->io.transmitRing.write(reinterpret_cast<const uint8_t*>(bytes.data()), kWaiting);
        const auto start = std::chrono::steady_clock::now();
        l.reset();  // the stop, and the thread's end
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(client.receive(kWaiting + 1).size(), c.expected);
        EXPECT_TRUE(client.closedByPeer());
        if (c.most == 0) {
            EXPECT_GE(took, SocketIO::kDrainMs * 1ms - 100ms);
            EXPECT_LT(took, SocketIO::kDrainMs * 1ms + 3s);
        }
    }
}

// A client that reads late makes the sends partial; what was not taken stays in the ring, in
// order, and a client faster than the consumer is held back by TCP, not dropped.
TEST(SocketIO, PartialSendsAndAFullReceiveRingLoseNothing) {
    Listener l;
    Client c;
    ASSERT_TRUE(c.connect(l.port()));
    constexpr uint32_t kTotal = 4u << 20;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kTotal;)
            if (l.io.transmitRing.put(static_cast<uint8_t>(i * 7 + (i >> 12))) > 0) ++i;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the socket buffers fill
    const std::string got = c.receive(kTotal, std::chrono::seconds(60));
    producer.join();
    ASSERT_EQ(got.size(), kTotal);
    for (uint32_t i = 0; i < kTotal; ++i)
        ASSERT_EQ(static_cast<uint8_t>(got[i]), static_cast<uint8_t>(i * 7 + (i >> 12))) << i;

    // The other way: 1 MiB into a ring of 16383 bytes that is emptied only later.
    constexpr uint32_t kIncoming = 1u << 20;
    std::string sent(kIncoming, '\0');
    for (uint32_t i = 0; i < kIncoming; ++i) sent[i] = static_cast<char>(i * 13 + (i >> 10));
    std::thread sender([&] { EXPECT_TRUE(c.send(sent)); });
    ASSERT_TRUE(qntest::eventually([&] { return l.io.receiveRing.isFull(); }));
    std::string taken;
    uint8_t buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.size() < kIncoming && std::chrono::steady_clock::now() < end) {
        const uint32_t n = l.io.receiveRing.read(buffer, sizeof buffer);
        taken.append(reinterpret_cast<char*>(buffer), n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    sender.join();
    EXPECT_TRUE(taken == sent) << taken.size();
}

}  // namespace
