// ctest-labels: threads
// The global instance's TCP server against clients that misbehave, over real loopback
// sockets: one that hangs up with answers still queued, clients that send and never read, and
// connections that never finish their handshake. Each time a well-behaved debugger beside them
// must be served, and the server must give back what the bad ones held.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "debug/orvi/OrviGlobalInstance.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonKey.h"
#include "tests/orvi_transport/TransportTestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_HOSTILE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QN_HOSTILE_ASAN 1
#endif
#ifdef QN_HOSTILE_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

using namespace transporttest;
using Clock = std::chrono::steady_clock;

namespace {

// Heap bytes in use (without what a sanitizer keeps in quarantine).
size_t heapInUse() {
#ifdef QN_HOSTILE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const std::string kConnect = "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n";

std::string listRequest(uint64_t id) {
    const std::string json = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                             ",\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}}";
    return "OrviJson:" + std::to_string(json.size()) + ":" + json + "\n";
}

// A plain client socket on loopback, with blocking helpers bounded in time.
class RawClient {
  public:
    explicit RawClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Sends all of bytes within the time.
    bool sendAll(const std::string& bytes, int ms = 3000) {
        size_t done = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (Clock::now() > end) return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }
    // Sends what the host takes now; false once the connection has failed.
    bool sendSome(const std::string& bytes) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    // Reads until `done` holds for what arrived, the peer ends or the time is up.
    template <class Pred>
    bool readUntil(Pred done, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        char chunk[65536];
        while (!done(in_)) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                in_.append(chunk, size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, int(std::min<long>(left.count(), 50)));
        }
        return true;
    }
    // The handshake, then the registration of a debugger instance whose id the requests carry.
    bool handshake() {
        if (!sendAll(kConnect) ||
            !readUntil([](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; },
                       10000))
            return false;
        in_.erase(0, in_.find("\r\n\r\n") + 4);
        static std::atomic<int> serial{0};
        const std::string json =
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
            "\"params\":{\"instId\":0,\"instName\":\"dbg" +
            std::to_string(++serial) + "\"}}";
        std::string answer;
        if (!sendAll("OrviJson:" + std::to_string(json.size()) + ":" + json + "\n") ||
            !readFrame(answer, 10000))
            return false;
        size_t at = answer.find("\"instId\":");
        if (at == std::string::npos) return false;
        instId_ = std::stoull(answer.substr(at + 9));
        return instId_ != 0;
    }
    // A request id of this debugger's instance.
    uint64_t id(uint64_t n) const { return makeRequestId(instId_, n); }
    // One whole OrviJson frame taken from what arrived.
    bool readFrame(std::string& json, int ms = 3000) {
        auto complete = [](const std::string& s) {
            size_t colon = s.find(':', 9);
            if (s.compare(0, 9, "OrviJson:") != 0 || colon == std::string::npos) return false;
            return s.size() >= colon + 1 + std::stoul(s.substr(9, colon - 9)) + 1;
        };
        if (!readUntil(complete, ms)) return false;
        size_t colon = in_.find(':', 9);
        size_t length = std::stoul(in_.substr(9, colon - 9));
        json = in_.substr(colon + 1, length);
        in_.erase(0, colon + 1 + length + 1);
        return true;
    }
    // One request answered: the time it took, or a negative time when no answer came.
    double roundTripMs(uint64_t n) {
        const uint64_t id = this->id(n);
        const auto start = Clock::now();
        std::string json;
        if (!sendAll(listRequest(id)) || !readFrame(json, 5000)) return -1;
        if (json.find("\"id\":" + std::to_string(id)) == std::string::npos ||
            json.find("framework.GlobalInstance") == std::string::npos)
            return -1;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // What arrives until the peer ends the stream (true) or the time is up (false).
    bool readToEnd(std::string& all, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        char chunk[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                in_.append(chunk, size_t(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            if (Clock::now() > end) {
                all = in_;
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        all = in_;
        return true;
    }
    // Nothing arrives for the time, and the connection stays open.
    bool staysQuiet(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    const std::string& received() const { return in_; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string in_;
    uint64_t instId_ = 0;
};

// The global instance with its TCP server started on a free loopback port.
struct ServerFixture {
    ServerFixture() {
        OrviRequest r;
        r.beginRequest("tcpServer_start", 0);
        r.params().addMember(OrviU64JsonKey("minPort"), uint64_t(40000));
        r.params().addMember(OrviU64JsonKey("maxPort"), uint64_t(60999));
        caller.sendRequestAndWait(r, false);
        EXPECT_EQ(r.getErrorCode(), E_ok) << r.getErrorMessage();
        if (r.getErrorCode() == E_ok) {
            OrviU64JsonReader reader = r.resultReader();
            OrviValue v;
            readValue(reader, v);
            port = uint16_t(v.toU64());
        }
    }
    // The server is stopped first: its worker unregisters what its connections registered,
    // and the instance services of the global instance expect one thread at a time (in the
    // program the simulation thread serves them all).
    ~ServerFixture() {
        OrviRequest r;
        r.beginRequest("tcpServer_stop", 0);
        caller.sendRequestAndWait(r, false);
    }
    OrviGlobalInstance global;
    OrviInstance caller{&global, "test.caller", OrviInstance::kThrowOnError};
    uint16_t port = 0;
};

std::string httpPost(const std::string& headers, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

std::string listJson(uint64_t id) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
           ",\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}}";
}

std::string listPost(uint64_t id) {
    const std::string json = listJson(id);
    return httpPost("Content-Length: " + std::to_string(json.size()) + "\r\n", json);
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

template <class Pred>
bool eventually(Pred pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

TEST(OrviServerHostileClients, ReaderThatHangsUpWithAnswersQueuedIsLetGo) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    const int fdsBefore = settledFdCount();
    {
        RawClient flooder(server.port);
        ASSERT_TRUE(flooder.connected());
        ASSERT_TRUE(flooder.handshake());
        // Requests for a while, never reading: more answers than the host's buffers hold.
        std::string batch;
        for (int i = 0; i < 256; ++i) batch += listRequest(flooder.id(uint64_t(i + 2)));
        const auto end = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < end && flooder.sendSome(batch)) {
            pollfd p{flooder.fd(), POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
    }  // closed with answers unread: the host resets the connection
    // The server lets the connection go: its descriptor closes and the worker goes idle. (It
    // takes well under a second here; the bound leaves room for a loaded machine with the
    // sanitizers, where the server may still be answering what it had read: 3 s was seen to be
    // too short there. A server that keeps the connection never closes it, and spins a core.)
    EXPECT_TRUE(eventually([&] { return openFdCount() == fdsBefore; }, 15000))
        << openFdCount() - fdsBefore << " descriptor(s) still open";
    const double cpu0 = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LT(processCpuSeconds() - cpu0, 0.15) << "the server keeps working for a closed peer";
    // And the slot is free again: a debugger is served.
    RawClient good(server.port);
    ASSERT_TRUE(good.handshake());
    EXPECT_GE(good.roundTripMs(7), 0);
}

TEST(OrviServerHostileClients, ClientsThatNeverReadDoNotHoldUpOthers) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    RawClient good(server.port);
    ASSERT_TRUE(good.handshake());
    ASSERT_GE(good.roundTripMs(1), 0);
    const size_t heapBefore = heapInUse();

    constexpr int kNonReaders = 8;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0}, failed{0};
    std::vector<std::thread> flooders;
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner() {
            stop = true;
            for (std::thread& t : threads) t.join();
        }
    } joiner{stop, flooders};
    for (int k = 0; k < kNonReaders; ++k) {
        flooders.emplace_back([&] {
            RawClient c(server.port);
            if (!c.handshake()) {
                ++failed;
                return;
            }
            ++ready;
            // All connected before any floods.
            while (!stop.load() && ready.load() < kNonReaders) ::poll(nullptr, 0, 2);
            std::string batch;
            for (int i = 0; i < 256; ++i) batch += listRequest(c.id(uint64_t(i + 2)));
            // Sends whenever the host takes more, never reads.
            while (!stop.load() && c.sendSome(batch)) {
                pollfd p{c.fd(), POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return ready.load() + failed.load() == kNonReaders; }, 20000));
    ASSERT_EQ(failed.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> trips;
    for (uint64_t id = 100; id < 120; ++id) {
        double ms = good.roundTripMs(id);
        ASSERT_GE(ms, 0) << "no answer to request " << id;
        trips.push_back(ms);
    }
    const size_t heapGrowth = heapInUse() - std::min(heapInUse(), heapBefore);
    EXPECT_LT(median(trips), 50.0) << "the good client's median round trip (ms)";
    // Each non-reader may hold a few MB of unsent answers and its share of requests.
    EXPECT_LT(heapGrowth, size_t(kNonReaders) * 24 * 1024 * 1024) << "bytes held for non-readers";
}

TEST(OrviServerHostileClients, SilentConnectionsDoNotLockDebuggersOut) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    // More silent connections than established ones are allowed: none sends its CONNECT.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 80; ++i) {
        silent.emplace_back(new RawClient(server.port));
        // Paced: the listener's backlog is small, and a burst would wait for the host's retry.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(silent.back()->connected());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient good(server.port);
    ASSERT_TRUE(good.handshake()) << "refused while silent connections wait for their handshake";
    EXPECT_GE(good.roundTripMs(5), 0);
    // The silent ones are still open (their handshake time has not run out).
    char byte;
    EXPECT_EQ(::recv(silent.front()->fd(), &byte, 1, MSG_DONTWAIT), -1);
}

TEST(OrviServerHostileClients, IdleDebuggersAreServedWhenTheySpeakAndLetGoWhenTheyGo) {
    // The event loop looks only at what the host reports and at connections with work left;
    // an established debugger that says nothing for a while is still answered when it speaks,
    // in any order, and one that hangs up is let go.
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    const int fdsBefore = settledFdCount();
    constexpr int kDebuggers = 12;
    std::vector<std::unique_ptr<RawClient>> debuggers;
    for (int i = 0; i < kDebuggers; ++i) {
        debuggers.emplace_back(new RawClient(server.port));
        ASSERT_TRUE(debuggers.back()->handshake()) << "debugger " << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int round = 0; round < 2; ++round)
        for (int i = kDebuggers - 1; i >= 0; --i)
            EXPECT_GE(debuggers[size_t(i)]->roundTripMs(uint64_t(10 + round * 100 + i)), 0)
                << "debugger " << i << ", round " << round;
    // Every other one hangs up while idle.
    for (int i = 0; i < kDebuggers; i += 2) debuggers[size_t(i)]->close();
    EXPECT_TRUE(eventually([&] { return openFdCount() == fdsBefore + kDebuggers; }, 3000))
        << openFdCount() - fdsBefore - kDebuggers << " descriptor(s) of closed peers still open";
    for (int i = 1; i < kDebuggers; i += 2)
        EXPECT_GE(debuggers[size_t(i)]->roundTripMs(uint64_t(500 + i)), 0) << "debugger " << i;
}

// HTTP clients: header names are read in any case, and a request whose end cannot be told is
// answered with an error and ends the connection, so that nothing of its body is ever served
// as a request (here a body that holds a whole POST, id 4242).
TEST(OrviServerHostileClients, HttpFramingIsReadWhateverTheCaseOrEndsTheConnection) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    const std::string inner = listPost(4242);
    const std::string innerLength = std::to_string(inner.size());
    struct Case {
        std::string bytes;
        bool ends;
        std::vector<std::string> statuses;  // the answers in order
    } cases[] = {
        // Read: the body is no JSON (a parse error), and nothing of it runs.
        {httpPost("content-length: " + innerLength + "\r\n", inner), false, {"200", "200"}},
        {httpPost("CONTENT-LENGTH:" + innerLength + "\r\n", inner), false, {"200", "200"}},
        {httpPost("Content-Length: " + innerLength + ", " + innerLength + "\r\n", inner),
         false,
         {"200", "200"}},
        {listPost(7) + "\r\n", false, {"200", "200"}},
        // Unreadable: answered, then the end.
        {httpPost("Content-Length: 12x\r\n", inner), true, {"400"}},
        {httpPost("Content-Length: 5\r\ncontent-length: " + innerLength + "\r\n", inner),
         true,
         {"400"}},
        {httpPost("Transfer-Encoding: chunked\r\n", inner), true, {"400"}},
        {httpPost("Content-Length: 99999999999999999999999\r\n", inner), true, {"413"}},
        {httpPost("Content-Length: 1099511627776\r\n", inner), true, {"413"}},
        {listPost(8) + "GARBAGE " + inner, true, {"200", "400"}},
        // Lengths and lines that readers tell apart differently: an empty length, a line that
        // continues the one before, a NUL or a space in a name, a line without a colon.
        {httpPost("Content-Length:\r\n", inner), true, {"400"}},
        {httpPost("Content-Length: \r\n", inner), true, {"400"}},
        {httpPost("Content-Length: " + innerLength + ",\r\n", inner), true, {"400"}},
        {httpPost("X-Note: a\r\n  folded\r\n", inner), true, {"400"}},
        {httpPost("Content-Length:\r\n\t" + innerLength + "\r\n", inner), true, {"400"}},
        {httpPost(std::string("Content-Length\0: ", 17) + innerLength + "\r\n", inner),
         true,
         {"400"}},
        {httpPost(std::string("X-\0Pad: 1\r\n", 11), inner), true, {"400"}},
        {httpPost("X Pad: 1\r\n", inner), true, {"400"}},
        {httpPost("Just a line\r\n", inner), true, {"400"}},
    };
    for (const Case& c : cases) {
        RawClient client(server.port);
        ASSERT_TRUE(client.connected());
        // A request after the case's: answered only when the connection goes on.
        ASSERT_TRUE(client.sendAll(c.bytes + listPost(99)));
        std::string got;
        bool ended;
        if (c.ends) {
            ended = client.readToEnd(got, 10000);
        } else {
            // Answers come in order: that to the last request comes last.
            ended = !client.readUntil(
                [](const std::string& in) { return in.find("\"id\":99,") != std::string::npos; },
                10000);
            got = client.received();
        }
        EXPECT_EQ(ended, c.ends) << c.bytes << "\n---\n" << got;
        EXPECT_EQ(got.find("\"id\":4242"), std::string::npos) << "a body ran as a request:\n"
                                                              << c.bytes << "\n---\n"
                                                              << got;
        EXPECT_EQ(got.find("\"id\":99,") != std::string::npos, !c.ends) << c.bytes << "\n---\n"
                                                                        << got;
        EXPECT_EQ(countOf(got, "HTTP/1.1 "), c.statuses.size()) << c.bytes << "\n---\n" << got;
        size_t at = 0;
        for (const std::string& status : c.statuses) {
            at = got.find("HTTP/1.1 ", at);
            ASSERT_NE(at, std::string::npos) << got;
            EXPECT_EQ(got.compare(at + 9, 3, status), 0) << c.bytes << "\n---\n" << got;
            ++at;
        }
    }
}

// Large bodies arriving at once: what the connections may hold of them together is bounded
// (one largest message); a client beyond that is answered with an error and let go, in either
// framing, and the room comes back when the one holding it goes.
TEST(OrviServerHostileClients, LargeBodiesArrivingAtOnceAreBoundedTogether) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    const std::string declared = "200000000";
    const std::string someBody(1 << 20, ' ');
    auto startLargeBody = [&](RawClient& c, bool http) {
        if (http) return c.sendAll(httpPost("Content-Length: " + declared + "\r\n", someBody));
        return c.handshake() && c.sendAll("OrviJson:" + declared + ":" + someBody);
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.emplace_back(new RawClient(server.port));
        ASSERT_TRUE(startLargeBody(*clients.back(), i % 2 == 0)) << "client " << i;
    }
    int refused = 0, waiting = -1;
    for (int i = 0; i < 5; ++i) {
        std::string got;
        if (clients[size_t(i)]->readToEnd(got, 3000)) {
            ++refused;
            EXPECT_NE(got.find(i % 2 == 0 ? "HTTP/1.1 413 " : "OrviJson:"), std::string::npos)
                << "client " << i << ": " << got;
            EXPECT_NE(got.find("\"error\""), std::string::npos) << "client " << i << ": " << got;
        } else {
            waiting = i;
        }
    }
    EXPECT_EQ(refused, 4);
    ASSERT_NE(waiting, -1);
    // The one still sending its body goes: another may begin one.
    clients[size_t(waiting)]->close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawClient next(server.port);
    ASSERT_TRUE(startLargeBody(next, true));
    EXPECT_TRUE(next.staysQuiet(500)) << "refused although nobody else holds a large body";
    // Meanwhile a debugger with small requests is served.
    RawClient good(server.port);
    ASSERT_TRUE(good.handshake());
    EXPECT_GE(good.roundTripMs(3), 0);
}

// With every slot taken by idle debuggers, a new one takes the place of the one idle the
// longest (which is closed), instead of being locked out.
TEST(OrviServerHostileClients, ANewDebuggerTakesThePlaceOfTheOneIdleTheLongest) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 64; ++i) {
        idle.emplace_back(new RawClient(server.port));
        ASSERT_TRUE(idle.back()->handshake()) << "debugger " << i;
    }
    // Longer than the time a connection must have been idle to give way.
    std::this_thread::sleep_for(std::chrono::milliseconds(kServerIdleGiveWayMs + 500));
    // The last ones speak again: they are not idle.
    for (int i = 60; i < 64; ++i) EXPECT_GE(idle[size_t(i)]->roundTripMs(uint64_t(20 + i)), 0);
    RawClient newcomer(server.port);
    ASSERT_TRUE(newcomer.handshake()) << "locked out by idle connections";
    EXPECT_GE(newcomer.roundTripMs(2), 0);
    std::string rest;
    EXPECT_TRUE(idle.front()->readToEnd(rest, 5000)) << "the longest idle is still open";
    for (int i = 1; i < 64; ++i) EXPECT_TRUE(idle[size_t(i)]->staysQuiet(0)) << "debugger " << i;
    EXPECT_GE(idle.back()->roundTripMs(3), 0);
}

// Every slot taken by connections past their handshake that each send part of a message that
// never ends. Those that drip a byte now and then, after a start sent at once or not, count as
// idle once the message has taken longer than a message may, and a newcomer takes the place of
// one of them; those that keep sending at 20 KiB a second hold their slots.
TEST(OrviServerHostileClients, ConnectionsThatDripAMessageDoNotLockDebuggersOut) {
    struct Case {
        const char* name;
        size_t declared;        // the frame's length
        size_t burst;           // sent at once after the frame's head
        size_t bytesPerSecond;  // then: 0 drips a byte every half second
        bool newcomerServed;
    } cases[] = {
        {"a drip", 4000, 0, 0, true},
        {"a drip after a burst of 1 MB", 2 << 20, 1 << 20, 0, true},
        {"20 KiB a second", 2 << 20, 0, 20 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture server;
        ASSERT_NE(server.port, 0);
        std::vector<std::unique_ptr<RawClient>> senders;
        const std::string burst(c.burst, ' ');
        for (int i = 0; i < 64; ++i) {
            senders.emplace_back(new RawClient(server.port));
            ASSERT_TRUE(senders.back()->handshake()) << "sender " << i;
            ASSERT_TRUE(
                senders.back()->sendAll("OrviJson:" + std::to_string(c.declared) + ":" + burst))
                << "sender " << i;
        }
        std::atomic<bool> stop{false};
        std::thread send([&] {
            // Paced by the clock: what is due by now is sent, however late the thread runs.
            const auto start = Clock::now();
            size_t sent = 0;
            while (!stop.load()) {
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                const size_t due = c.bytesPerSecond ? size_t(seconds * double(c.bytesPerSecond))
                                                    : size_t(seconds * 2) + 1;
                if (due > sent) {
                    const std::string more(due - sent, ' ');
                    for (auto& s : senders) s->sendAll(more, 1000);
                    sent = due;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        struct Stop {
            std::atomic<bool>& stop;
            std::thread& thread;
            ~Stop() {
                stop = true;
                thread.join();
            }
        } stopper{stop, send};
        // Until the messages have taken longer than a message may; then a newcomer comes, and
        // another every second while it is refused, for 15 s at most.
        const auto sentAll = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kServerMessageTimeMs + 1000));
        bool served = false;
        while (!served && Clock::now() - sentAll < std::chrono::seconds(15)) {
            RawClient newcomer(server.port);
            served = newcomer.handshake() && newcomer.roundTripMs(2) >= 0;
            if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            if (!c.newcomerServed) break;
        }
        EXPECT_EQ(served, c.newcomerServed)
            << (served ? "a sender lost its slot" : "locked out for 15 s");
        if (!c.newcomerServed) {
            // Every sender still holds its connection.
            for (auto& s : senders) EXPECT_TRUE(s->staysQuiet(0));
        }
    }
}

// A body whose length ends inside a number is read to its end and no further: the answer is a
// parse error that quotes nothing of what came after it, and the server goes on serving that
// connection and a debugger beside it.
TEST(OrviServerHostileClients, ABodyCutInsideANumberIsReadToItsEndOnly) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    RawClient debugger(server.port);
    ASSERT_TRUE(debugger.handshake());
    ASSERT_GE(debugger.roundTripMs(1), 0);
    const std::string cut =
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"instanceRegistry_getList\",\"params\":{},"
        "\"x\":1.";
    const std::string parseError = "after value at ''";
    struct Case {
        std::string next;  // the bytes after the body
        std::vector<std::string> answers;
    } cases[] = {
        // One byte more, as the fuzzer found it: the next request has only begun.
        {"5", {parseError}},
        // The next request whole: answered after the error.
        {listPost(99), {parseError, "\"id\":99,"}},
    };
    for (const Case& c : cases) {
        RawClient client(server.port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.sendAll(
            httpPost("Content-Length: " + std::to_string(cut.size()) + "\r\n", cut) + c.next));
        const std::string& last = c.answers.back();
        EXPECT_TRUE(client.readUntil(
            [&](const std::string& in) { return in.find(last) != std::string::npos; }, 10000))
            << c.next << "\n---\n"
            << client.received();
        const std::string got = client.received();
        EXPECT_EQ(countOf(got, "HTTP/1.1 200 "), c.answers.size()) << got;
        size_t at = 0;
        for (const std::string& answer : c.answers) {
            at = got.find(answer, at);
            ASSERT_NE(at, std::string::npos) << got;
        }
        EXPECT_EQ(got.find("after value at '5"), std::string::npos) << got;
        EXPECT_EQ(got.find("POST"), std::string::npos) << got;
        EXPECT_TRUE(client.staysQuiet(100)) << "the connection ended or answered more";
        EXPECT_GE(debugger.roundTripMs(10), 0) << "the debugger beside it is not served";
    }
}

// An HTTP body of more small numbers than the largest message holds in its message form (8
// bytes each) is answered with a parse error that says so, and the connection goes on.
TEST(OrviServerHostileClients, ANumberArrayTooLargeForAMessageIsRefused) {
    ServerFixture server;
    ASSERT_NE(server.port, 0);
    const size_t numbers = size_t(kMaxReceivedMessageLength) / 8 + 1;
    std::string body =
        "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"instanceRegistry_getList\",\"params\":{"
        "\"instId\":0,\"pad\":[";
    body.reserve(body.size() + 2 * numbers + 3);
    for (size_t i = 0; i < numbers; ++i) body += "0,";
    body.back() = ']';
    body += "}}";
    RawClient client(server.port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.sendAll(
        httpPost("Content-Length: " + std::to_string(body.size()) + "\r\n", body) + listPost(99),
        60000));
    EXPECT_TRUE(client.readUntil(
        [](const std::string& in) { return in.find("\"id\":99,") != std::string::npos; }, 60000))
        << client.received();
    const std::string& got = client.received();
    EXPECT_NE(got.find("\"code\":61202"), std::string::npos) << got;
    EXPECT_NE(got.find("JSON text too large"), std::string::npos) << got;
    EXPECT_LT(got.find("JSON text too large"), got.find("\"id\":99,")) << got;
}
