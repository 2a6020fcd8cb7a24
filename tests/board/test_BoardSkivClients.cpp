// Remote SKIV clients on the board program: what many idle connections cost the process, and
// whether it gives that back when they close.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/board/BoardTempDir.h"
#include "tests/board/QuietBoard.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace board_skiv_clients {

const std::string kPortLine = "SKIV server started listening to port ";

using boardtest::quietBoard;
using boardtest::TempDir;

// Resident memory of the process, in KiB (0 when unknown).
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A connection that reads the server's hello frame and then stays idle.
int connectIdle(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readHello(int fd) {
    unsigned char hello[12];
    size_t got = 0;
    while (got < sizeof hello) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) return false;
        const ssize_t n = ::recv(fd, hello + got, sizeof hello - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    // [length 8][0x56494B53][channel id]
    return hello[4] == 0x53 && hello[5] == 0x4B;
}

// The board with its remote component-debug server; `port` stays 0 when the server did not say
// which port it took.
struct SkivBoard {
    SkivBoard()
        : program(qntest::simulatorPath(), quietBoard({"-S"}),
                  {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                   {"ZYL_DISABLE_ANALYTICS", "1"},
                   {"SERVER_SKIV_PRINT_PORT", "1"},
                   {"HOVRAPATH", dir.path},
                   {"TQ_ENABLE_SKIV_LOG", ""}}) {
        port = uint16_t(program.numberAfter(kPortLine, 120));
    }
    TempDir dir;
    qntest::RunningProgram program;
    uint16_t port = 0;
};

// 1,023 idle connections (the server's channel limit) leave the program's resident memory
// where it was once they have closed.
TEST(BoardSkivClients, IdleConnectionsLeaveNoMemoryBehindWhenTheyClose) {
    constexpr int kConnections = 1023;
    // This process and the program (which inherits the limit) each hold every connection.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = 4096;
    if (files.rlim_cur < wanted) {
        files.rlim_cur = std::min(wanted, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < rlim_t(kConnections + 64)) GTEST_SKIP() << "too few file descriptors";

    SkivBoard board;
    qntest::RunningProgram& program = board.program;
    ASSERT_NE(board.port, 0) << program.out << program.err;
    const uint16_t port = board.port;

    auto round = [&](long* during) {
        std::vector<int> fds;
        for (int i = 0; i < kConnections; ++i) {
            const int fd = connectIdle(port);
            if (fd < 0) break;
            fds.push_back(fd);
        }
        int greeted = 0;
        for (int fd : fds) greeted += readHello(fd);
        if (during) *during = residentKiB(program.pid());
        for (int fd : fds) ::close(fd);
        return greeted;
    };
    program.waitForOutput(std::string(1, '\x01'), 3);  // the platform has settled
    const long before = residentKiB(program.pid());
    long during = 0;
    EXPECT_EQ(round(&during), kConnections);
    program.waitForOutput(std::string(1, '\x01'), 3);  // the server lets them go
    const long after = residentKiB(program.pid());
    std::printf(
        "resident memory: %ld KiB before, %ld KiB with %d idle connections, %ld KiB after\n",
        before, during, kConnections, after);
    ASSERT_GT(before, 0);
    EXPECT_LT(double(after), 1.2 * double(before));
    // Nothing kept per connection that was (a heap that keeps what they held shows here even
    // where the ratio hides it), and little held while they last.
    EXPECT_LT(after - before, 16L * kConnections);
    EXPECT_LT(during - before, 8L * kConnections);
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(120), 0) << program.err;
}

using Clock = std::chrono::steady_clock;

std::string words(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
    return out;
}

std::string framed(const std::string& payload) {
    return words({uint32_t(payload.size())}) + payload;
}

// A remote debugger's end of one channel: length-prefixed frames on a blocking socket.
struct SkivChannel {
    explicit SkivChannel(uint16_t port) : fd(connectIdle(port)) {
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        hello = frame(20000).size() == 8;
    }
    ~SkivChannel() {
        if (fd >= 0) ::close(fd);
    }
    bool send(const std::string& payload) {
        const std::string bytes = framed(payload);
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // The next frame, empty when none came in time.
    std::string frame(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (buffer.size() >= 4) {
                uint32_t n;
                std::memcpy(&n, buffer.data(), 4);
                if (buffer.size() >= 4 + size_t(n)) {
                    std::string out = buffer.substr(4, n);
                    buffer.erase(0, 4 + size_t(n));
                    return out;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1) return {};
            char chunk[65536];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return {};
            buffer.append(chunk, size_t(got));
        }
    }
    // A call's reply (callbacks that come first are passed over).
    std::string call(const std::string& payload, int timeoutMs = 20000) {
        if (!send(payload)) return {};
        for (;;) {
            std::string reply = frame(timeoutMs);
            if (reply.size() >= 8 && reply.compare(0, 4, words({1})) == 0) continue;
            return reply;
        }
    }
    // Bound to the core and announced at the protocol's version 7.0.
    bool bindCpu0() {
        const std::string version = std::string("LORV_VERSION 7.0") + '\0';
        return call(words({7}) + "cpu0" + '\0') == words({7, 0}) &&
               call(words({0, 6, uint32_t(version.size())}) + version + words({0})) ==
                   words({0, 6, 0});
    }
    int fd;
    bool hello = false;
    std::string buffer;
};

// 4 KiB of memory at 0x1000 on the core.
const std::string kMemoryRead =
    words({0, 25, 0, 0}) + words({0x1000, 0}) + words({4096, 1}) + std::string(1, '\0');

// Debuggers that send calls without reading their answers: a debugger that reads is still
// served meanwhile, and each of them is closed. (How much they slow it, and how soon they are
// closed, is measured by the remote server's benchmark beside a baseline.)
TEST(BoardSkivClients, NonReadingClientsAreClosedWhileAGoodOneIsServed) {
    SkivBoard board;
    qntest::RunningProgram& program = board.program;
    ASSERT_NE(board.port, 0) << program.out << program.err;
    const uint16_t port = board.port;

    // One session: the hello, bind, version, mode, 4 KiB of memory, target information.
    auto session = [port] {
        const auto start = Clock::now();
        SkivChannel c(port);
        const bool ok = c.hello && c.bindCpu0() && c.call(words({0, 14})).size() > 8 &&
                        c.call(kMemoryRead).size() > 4096 && c.call(words({0, 145})).size() > 8;
        return ok ? std::chrono::duration<double>(Clock::now() - start).count() : 1e9;
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> alone;
    for (int i = 0; i < 20; ++i) alone.push_back(session());

    constexpr int kNonReaders = 8;
    std::atomic<int> sending{0};
    std::vector<double> closedAfter(kNonReaders, -1);
    std::vector<std::thread> nonReaders;
    for (int i = 0; i < kNonReaders; ++i) {
        nonReaders.emplace_back([&, i] {
            SkivChannel c(port);
            if (!c.hello || !c.bindCpu0()) return;
            std::string burst;
            for (int k = 0; k < 64; ++k) burst += framed(kMemoryRead);
            const auto start = Clock::now();
            ++sending;
            while (Clock::now() - start < std::chrono::seconds(90)) {
                pollfd p{c.fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) == 1 && (p.revents & (POLLERR | POLLHUP))) break;
                if (p.revents & POLLOUT &&
                    ::send(c.fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                    errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
            }
            closedAfter[size_t(i)] = std::chrono::duration<double>(Clock::now() - start).count();
        });
    }
    while (sending < kNonReaders) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> beside;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) beside.push_back(session());
    for (std::thread& t : nonReaders) t.join();
    program.waitForOutput(std::string(1, '\x01'), 1);

    std::printf(
        "good session: median %.4f s alone, %.4f s beside %d non-reading clients (%zu "
        "sessions); they were closed after",
        median(alone), median(beside), kNonReaders, beside.size());
    for (double t : closedAfter) std::printf(" %.2f", t);
    std::printf(" s\n");
    // Every session beside them was served whole (a failed one counts as 1e9 s).
    EXPECT_LT(*std::max_element(beside.begin(), beside.end()), 1e8);
    // Closed in 2-3 s on the optimised board, 15-25 s in the sanitizer build on a loaded
    // machine (a call takes far longer there); before the mend none was closed in 90 s.
    for (double t : closedAfter) {
        EXPECT_GE(t, 0.0);
        EXPECT_LT(t, 85.0);
    }
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(120), 0) << program.err;
}

}  // namespace board_skiv_clients
