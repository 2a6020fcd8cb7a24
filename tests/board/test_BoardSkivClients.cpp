// Remote SKIV clients on the board program: what many idle connections cost the process, and
// whether it gives that back when they close.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace board_skiv_clients {

const std::string kPortLine = "SKIV server started listening to port ";

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/qn_board_skiv_XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        if (path != "/tmp") std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

std::vector<std::string> quietBoard(std::vector<std::string> more) {
    std::vector<std::string> args = std::move(more);
    for (const char* p : {"kdr_tqb2.telnetterminal0.start_telnet=false",
                          "kdr_tqb2.telnetterminal1.start_telnet=false",
                          "kdr_tqb2.telnetterminal2.start_telnet=false",
                          "kdr_tqb2.tqb2_visualisation.disable-visualisation=true"}) {
        args.push_back("-C");
        args.push_back(p);
    }
    return args;
}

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

    TempDir dir;
    qntest::RunningProgram program(
        qntest::simulatorPath(), quietBoard({"-S"}),
        {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
         {"ZYL_DISABLE_ANALYTICS", "1"},
         {"SERVER_SKIV_PRINT_PORT", "1"},
         {"HOVRAPATH", dir.path},
         {"TQ_ENABLE_SKIV_LOG", ""}});
    ASSERT_TRUE(program.waitForOutput(kPortLine, 120) && program.waitForOutput("\n", 5))
        << program.out << program.err;
    const uint16_t port =
        uint16_t(std::atoi(program.out.c_str() + program.out.find(kPortLine) + kPortLine.size()));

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
    std::printf("resident memory: %ld KiB before, %ld KiB with %d idle connections, %ld KiB after\n",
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

}  // namespace board_skiv_clients
