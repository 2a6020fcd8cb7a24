// The networked example's server port as the README sets it: a build tree configured with
// -DNET_SERVER_PORT=N builds an image that sends its request to the host's loopback at N.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

// Listens on a free port of the loopback and answers one HTTP request.
class OneRequestServer {
  public:
    OneRequestServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneRequestServer() {
        finish();
        if (listener_ >= 0) ::close(listener_);
    }
    // Ends the server; the request it read, if any.
    std::string finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return request_;
    }
    int port = 0;

  private:
    void serve() {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 100) <= 0) {
        }
        if (stop_) return;
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) return;
        char buffer[1024];
        for (int rounds = 0; request_.find("\r\n\r\n") == std::string::npos && rounds < 100;) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 100) <= 0) {
                ++rounds;
                continue;
            }
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request_.append(buffer, size_t(n));
        }
        const std::string page = "HTTP/1.0 200 OK\r\n\r\nhello from the host\n";
        (void)::send(c, page.data(), page.size(), MSG_NOSIGNAL);
        ::close(c);
    }
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::string request_;
    std::thread thread_;
};

TEST(ExampleNetPort, ABuildTreeConfiguredWithAPortBuildsTheExampleForIt) {
    OneRequestServer server;
    ASSERT_GT(server.port, 0) << "no free port on the loopback";
    const std::string port = std::to_string(server.port);
    e2e::TempDir tree;
    const qntest::ProgramResult configure =
        qntest::runProgram("/usr/bin/env",
                           {"cmake", "-S", qntest::sourceDir(), "-B", tree.path(), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DNET_SERVER_PORT=" + port},
                           {}, {}, 240);
    ASSERT_EQ(configure.exitStatus, 0) << configure.out << configure.err;
    // CMake warns of a setting no part of the project takes.
    EXPECT_EQ(configure.err.find("NET_SERVER_PORT"), std::string::npos) << configure.err;
    const qntest::ProgramResult build = qntest::runProgram(
        "/usr/bin/env", {"cmake", "--build", tree.path(), "--target", "example_net"}, {}, {}, 240);
    ASSERT_EQ(build.exitStatus, 0) << build.out << build.err;
    const boardfw::BoardRun run =
        boardfw::runBoard({"-f", qntest::sourceDir() + "/examples/net/net.params", "-C",
                           "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false", "-a",
                           "cpu0=" + tree.file("examples/net/net.elf")});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
    const auto has = [&](const std::string& line) {
        return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
    };
    EXPECT_TRUE(has("connecting to 127.0.0.1:" + port)) << run.result.out;
    EXPECT_TRUE(has("hello from the host")) << run.result.out;
    EXPECT_EQ(server.finish().rfind("GET / HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
