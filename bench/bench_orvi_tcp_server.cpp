// A debugger's round trip over the Orvi TCP server against a plain TCP echo on loopback, in the
// same run: 2000 sequential 4-byte memory_reads by a C++ client, then 2000 echoes of a message
// of the same size, with no other connection and with 64 idle connections to each server.
// The counters give both times per round trip and their ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "debug/orvi/OrviCallAdapter.h"
#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/OrviInstance.h"
#include "debug/orvi/OrviInstanceServices.h"
#include "debug/orvi/OrviU64JsonWriter.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"

namespace {

using namespace orvi::r0master;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 2000;

int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect failed");
    return fd;
}

void sendAll(int fd, const char* data, size_t size) {
    while (size) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        data += n;
        size -= size_t(n);
    }
}

void receiveAll(int fd, char* data, size_t size) {
    while (size) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) throw std::runtime_error("receive failed");
        data += n;
        size -= size_t(n);
    }
}

// A connection after the OrviRpc/1.0 handshake (U64JSON frames).
int connectOrvi(uint16_t port) {
    int fd = connectLoopback(port);
    const std::string hello = "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviU64Json\r\n\r\n";
    sendAll(fd, hello.data(), hello.size());
    std::string header;
    char c;
    while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
        receiveAll(fd, &c, 1);
        header += c;
    }
    return fd;
}

// One response frame: "OrviU64Json:", a 32-bit length, the words, LF.
void receiveOrviFrame(int fd, std::vector<char>& buffer) {
    char head[16];
    receiveAll(fd, head, sizeof head);
    uint32_t length;
    std::memcpy(&length, head + 12, 4);
    buffer.resize(length + 1);
    receiveAll(fd, buffer.data(), buffer.size());
}

// Echoes whatever arrives on any connection, serving the ready ones.
class EchoServer {
  public:
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 128);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }
    ~EchoServer() {
        uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) < 0) std::abort();
        thread_.join();
        for (int fd : fds_) ::close(fd);
        ::close(listener_);
        ::close(stop_);
    }
    uint16_t port = 0;

  private:
    void run() {
        std::vector<pollfd> polled;
        char buffer[65536];
        for (;;) {
            polled.assign({{stop_, POLLIN, 0}, {listener_, POLLIN, 0}});
            for (int fd : fds_) polled.push_back({fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0) continue;
            if (polled[0].revents) return;
            if (polled[1].revents) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (fd >= 0) fds_.push_back(fd);
            }
            for (size_t i = 2; i < polled.size(); ++i) {
                if (!polled[i].revents) continue;
                ssize_t n = ::recv(polled[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) sendAll(polled[i].fd, buffer, size_t(n));
            }
        }
    }
    int listener_ = -1;
    int stop_ = -1;
    std::vector<int> fds_;
    std::thread thread_;
};

// 64 KiB of memory behind an instance of the process, read on the server's own thread.
struct MemoryTarget {
    OrviErrorCode read(const MemorySpaceInfo&, uint64_t address, uint64_t width, uint64_t count,
                       const OrviValueMap&, MemoryReadResult& out) {
        out.data.assign((width * count + 7) / 8, 0);
        std::memcpy(out.data.data(), bytes + address, width * count);
        return E_ok;
    }
    unsigned char bytes[0x10000] = {1, 2, 3, 4};
};

void BM_MemoryReadVersusEcho(benchmark::State& state) {
    const int idle = int(state.range(0));
    installOrviServiceAddOnCreators();
    OrviGlobalInstance global;
    MemoryTarget memory;
    OrviInstance target(&global, "bench.core", OrviInstance::kThrowOnError);
    OrviInstanceMemory* memories = target.getServices().get<OrviInstanceMemory>();
    memories->setDefaultReadDelegate(
        MemoryReadDelegate::bind<MemoryTarget, &MemoryTarget::read>(&memory));
    memories->addMemorySpace("ram").maxAddr = 0xFFFF;
    uint16_t port = 0;
    global.getOwnInstance().getThrowingCallAdapter().tcpServer_start(41000, 48999, port);
    EchoServer echo;

    std::vector<int> idlers;
    for (int i = 0; i < idle; ++i) {
        idlers.push_back(connectOrvi(port));
        idlers.push_back(connectLoopback(echo.port));
    }
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter m = w.beginRequestMessage("memory_read", target.getInstId());
        m.params().addMember(OrviU64JsonKey("spaceId"), uint64_t(0));
        m.params().addMember(OrviU64JsonKey("address"), uint64_t(0));
        m.params().addMember(OrviU64JsonKey("byteWidth"), uint64_t(4));
        m.params().addMember(OrviU64JsonKey("count"), uint64_t(1));
        m.setRequestId(1);
        m.finishMessage();
    }
    std::string frame = "OrviU64Json:";
    const uint32_t length = uint32_t(w.size() * 8);
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(w.data()), length);
    frame += '\n';

    const int orviFd = connectOrvi(port);
    const int echoFd = connectLoopback(echo.port);
    std::vector<char> answer;
    double orviSeconds = 0, echoSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            sendAll(orviFd, frame.data(), frame.size());
            receiveOrviFrame(orviFd, answer);
        }
        orviSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        answer.resize(frame.size());
        for (int i = 0; i < kRoundTrips; ++i) {
            sendAll(echoFd, frame.data(), frame.size());
            receiveAll(echoFd, answer.data(), answer.size());
        }
        echoSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double trips = double(state.iterations()) * kRoundTrips;
    state.counters["orvi_us"] = orviSeconds / trips * 1e6;
    state.counters["echo_us"] = echoSeconds / trips * 1e6;
    state.counters["ratio"] = orviSeconds / echoSeconds;
    ::close(orviFd);
    ::close(echoFd);
    for (int fd : idlers) ::close(fd);
    global.getOwnInstance().getThrowingCallAdapter().tcpServer_stop();
}
BENCHMARK(BM_MemoryReadVersusEcho)->Arg(0)->Arg(64)->ArgName("idle")->Iterations(5)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
