// ctest-labels: threads
// Debuggers that send many requests without waiting, and ones that end their sending after
// their last request (a half close, as `nc -N` does), against the test platform program (the
// real engine and its hand-over queue) while its simulation runs: every request is answered,
// none refused, and the connection ends after the last answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/orvi_freeze/OrviPlatform.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/OrviWireClient.h"
#include "tests/support/RunProgram.h"

namespace busyclients {
namespace {

using Clock = std::chrono::steady_clock;

// What the hand-over answers when it refuses a request (E_operation_interrupted).
const std::string kRefusedCode = "\"code\":" + std::to_string(0xE13C);
constexpr int kAnswersMs = 60000;

// A blocking loopback connection: one thread may send while another reads.
class Connection {
  public:
    explicit Connection(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Connection() {
        if (sender_.joinable()) sender_.join();
        ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool sendAll(const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0 && errno != EINTR) return false;
            if (n > 0) done += size_t(n);
        }
        return true;
    }
    // Sends on a thread of its own (the peer may stop reading until this side reads), then
    // ends this side's sending when asked to.
    void sendInBackground(std::string bytes, bool halfClose) {
        sender_ = std::thread([this, bytes = std::move(bytes), halfClose] {
            sendAll(bytes);
            if (halfClose) ::shutdown(fd_, SHUT_WR);
        });
    }
    // Reads until `done` holds for what arrived (true), or the peer ends or the time is up.
    template <class Pred>
    bool readUntil(Pred done, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        char chunk[65536];
        while (!done(in_)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return false;
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0) {
                ended_ = true;
                return done(in_);
            }
            if (n < 0 && errno != EINTR) return false;
            if (n > 0) in_.append(chunk, size_t(n));
        }
        return true;
    }
    // Reads to the end of the stream; false when it does not come in the time.
    bool readToEnd(int ms) {
        readUntil([](const std::string&) { return false; }, ms);
        return ended_;
    }
    std::string& received() { return in_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::string in_;
    std::thread sender_;
};

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string orviJsonFrame(const std::string& json) {
    return "OrviJson:" + std::to_string(json.size()) + ":" + json + "\n";
}

// A registry request as an unregistered caller (an id below 2^32).
std::string listJson(uint64_t id) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
           ",\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}}";
}

std::string httpPost(const std::string& json) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json-rpc\r\n"
           "Content-Length: " +
           std::to_string(json.size()) + "\r\n\r\n" + json;
}

enum class Framing { kOrviJson, kHttp };

class BusyClients : public ::testing::TestWithParam<Framing> {
  protected:
    void SetUp() override {
        // Freed memory goes back to the host at once (the address sanitizer would keep it a
        // while), so that the program's peak shows what it holds together.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
        program = freezetest::startOrviPlatform({{"ASAN_OPTIONS", asanOptions}});
        port = freezetest::orviPort(*program);
        ASSERT_NE(port, 0) << program->out << program->err;
        // Running, the simulation takes queued requests only between its steps.
        runner.reset(new qntest::OrviWireClient);
        ASSERT_TRUE(runner->connectTo(port));
        ASSERT_TRUE(runner->handshake());
        ASSERT_NE(runner->registerInstance("debugger.runner"), 0u);
        qntest::OrviWireMessage run = runner->call("simulationTime_run", "{\"instId\":1}", 5000);
        ASSERT_FALSE(run.isError()) << run.json;
    }
    void TearDown() override {
        if (!runner) return;
        qntest::OrviWireMessage answer =
            runner->call("simulation_requestShutdown", "{\"instId\":1}", 5000);
        EXPECT_FALSE(answer.isError()) << answer.json;
        EXPECT_EQ(program->wait(10), 0) << program->out << program->err;
    }

    // A connection in the framing, past its handshake.
    std::unique_ptr<Connection> open() {
        std::unique_ptr<Connection> c(new Connection(port));
        EXPECT_TRUE(c->connected());
        if (GetParam() == Framing::kOrviJson) {
            EXPECT_TRUE(c->sendAll("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n"));
            EXPECT_TRUE(c->readUntil(
                [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; },
                10000));
            c->received().erase(0, c->received().find("\r\n\r\n") + 4);
        }
        return c;
    }
    std::string request(uint64_t id) const {
        return GetParam() == Framing::kOrviJson ? orviJsonFrame(listJson(id))
                                                : httpPost(listJson(id));
    }
    // Every request answered with a result, in the order sent: the last one's id comes last.
    void expectAllAnswered(const std::string& got, size_t count) {
        EXPECT_EQ(countOf(got, "framework.GlobalInstance"), count);
        EXPECT_EQ(countOf(got, "\"error\""), 0u) << got.substr(0, 2000);
        EXPECT_EQ(countOf(got, kRefusedCode), 0u);
        if (GetParam() == Framing::kHttp) {
            EXPECT_EQ(countOf(got, "HTTP/1.1 200 "), count);
        }
        EXPECT_NE(got.find("\"id\":" + std::to_string(count) + ","), std::string::npos);
    }

    // A figure of the program's /proc status in KiB (0 when not found).
    uint64_t memoryKb(const std::string& key) const {
        std::ifstream status("/proc/" + std::to_string(program->pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, key.size() + 1, key + ":") == 0)
                return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
        return 0;
    }
    void resetPeak() const {
        std::ofstream clear("/proc/" + std::to_string(program->pid()) + "/clear_refs");
        clear << "5" << std::flush;
    }

    std::unique_ptr<qntest::RunningProgram> program;
    std::unique_ptr<qntest::OrviWireClient> runner;
    uint16_t port = 0;
};

}  // namespace

// Far more requests than a connection's share of the engine's queue, all sent at once: the
// server reads the connection no further while its share is full, and every request is
// answered.
TEST_P(BusyClients, ALoneClientThatPipelinesIsHeldBackNotRefused) {
    constexpr size_t kRequests = 1000;
    std::unique_ptr<Connection> c = open();
    std::string all;
    for (size_t i = 1; i <= kRequests; ++i) all += request(i);
    c->sendInBackground(all, false);
    c->readUntil(
        [&](const std::string& s) {
            return countOf(s, "framework.GlobalInstance") + countOf(s, "\"error\"") >= kRequests;
        },
        kAnswersMs);
    expectAllAnswered(c->received(), kRequests);
}

// Requests followed by the end of the client's sending: each is answered before the server
// ends the connection.
TEST_P(BusyClients, RequestsBeforeAHalfCloseAreAnsweredThenTheConnectionEnds) {
    constexpr size_t kRequests = 50;
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<Connection> c = open();
        std::string all;
        for (size_t i = 1; i <= kRequests; ++i) all += request(i);
        c->sendInBackground(all, true);
        EXPECT_TRUE(c->readToEnd(kAnswersMs)) << "round " << round << ": still open";
        expectAllAnswered(c->received(), kRequests);
    }
}

// One large request: while the program reads it, hands it over and serves it, its memory grows
// by at most about twice the request's size.
TEST_P(BusyClients, ALargeRequestCostsAtMostAboutTwiceItsSize) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow of the memory counts in the peak";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the thread sanitizer's shadow of the memory counts in the peak";
#endif
#endif
    constexpr size_t kBody = size_t(100) << 20;
    // A call the registry does not know: what a function does with its parameters is its own.
    std::string json =
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"instanceRegistry_noSuchCall\","
        "\"params\":{\"instId\":0,\"pad\":\"" +
        std::string(kBody, 'x') + "\"}}";
    const std::string bytes =
        GetParam() == Framing::kOrviJson ? orviJsonFrame(json) : httpPost(json);
    std::string().swap(json);
    std::unique_ptr<Connection> c = open();
    // Small requests first, so that what the program keeps for a connection is there already.
    ASSERT_TRUE(c->sendAll(request(1) + request(2)));
    ASSERT_TRUE(c->readUntil(
        [](const std::string& s) { return countOf(s, "framework.GlobalInstance") == 2; }, 10000));
    c->received().clear();
    const uint64_t before = memoryKb("VmRSS");
    // The peak from here on (where the host lets the peak be reset; else the peak so far).
    resetPeak();
    const uint64_t peakBefore = memoryKb("VmHWM");
    c->sendInBackground(bytes, false);
    ASSERT_TRUE(c->readUntil(
        [](const std::string& s) { return s.find("\"id\":7,") != std::string::npos; }, kAnswersMs))
        << c->received().substr(0, 500);
    EXPECT_EQ(countOf(c->received(), kRefusedCode), 0u) << c->received().substr(0, 500);
    const uint64_t peak = memoryKb("VmHWM");
    ASSERT_GT(before, 0u);
    const uint64_t grown =
        peak > std::max(before, peakBefore) ? peak - std::max(before, peakBefore) : 0;
    EXPECT_LT(grown * 1024, kBody * 5 / 2) << "peak memory grew by " << grown / 1024
                                           << " MB for a request of " << (kBody >> 20) << " MB";
}

INSTANTIATE_TEST_SUITE_P(Framings, BusyClients,
                         ::testing::Values(Framing::kOrviJson, Framing::kHttp),
                         [](const ::testing::TestParamInfo<Framing>& info) {
                             return info.param == Framing::kOrviJson ? "OrviJson" : "Http";
                         });

}  // namespace busyclients
