// A 16-byte frame echoed by the remote SKIV receiver thread over loopback, against a bare TCP
// echo (one poll thread, recv and send) in the same run: 2000 sequential round trips each, with
// no other connection and with 64 idle connections to each server. The counters give both
// times per round trip (best iteration) and their ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/TCPIPConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchnet;
constexpr int kRoundTrips = 2000;
constexpr size_t kFrame = 4 + 16;

// The receiver with a message callback that sends every frame back on its channel.
class SkivEcho : public ksnapi::IReceiveMessageCB {
  public:
    SkivEcho() {
        std::unique_ptr<TCPIPConnection> listener =
            TCPIPConnection::createListener("127.0.0.1", 47600, 47699);
        if (!listener) throw std::runtime_error("no listener");
        port = listener->port();
        receiver.initialize(std::move(listener));
        receiver.setMessageCallback(this);
        receiver.start();
        receiver.enableConnections();
    }
    ~SkivEcho() override { receiver.stop(); }
    void onMessage(ksnapi::IChannel* channel, MessageBuffer& message) override {
        channel->send(message.block());
    }
    // A connection that has read its hello.
    int connectClient() {
        int fd = connectLoopback(port);
        uint8_t hello[12];
        receiveAll(fd, hello, sizeof hello);
        return fd;
    }
    ksnapi::IPCReceiver receiver;
    int port = 0;
};

void BM_EchoVersusBareTcp(benchmark::State& state) {
    const int idle = int(state.range(0));
    SkivEcho skiv;
    EchoServer echo;
    std::vector<int> idlers;
    for (int i = 0; i < idle; ++i) {
        idlers.push_back(skiv.connectClient());
        idlers.push_back(connectLoopback(echo.port));
    }
    const int skivFd = skiv.connectClient();
    const int echoFd = connectLoopback(echo.port);
    uint8_t frame[kFrame] = {16, 0, 0, 0};
    for (size_t i = 4; i < kFrame; ++i) frame[i] = uint8_t(i);
    uint8_t answer[kFrame];
    // The best iteration of each: on a shared machine a pause of another process lands on one
    // side or the other at random.
    double skivSeconds = 1e9, echoSeconds = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            sendAll(skivFd, frame, kFrame);
            receiveAll(skivFd, answer, kFrame);
        }
        skivSeconds =
            std::min(skivSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        if (std::memcmp(frame, answer, kFrame) != 0) state.SkipWithError("echo differs");
        start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            sendAll(echoFd, frame, kFrame);
            receiveAll(echoFd, answer, kFrame);
        }
        echoSeconds =
            std::min(echoSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double trips = kRoundTrips;
    state.counters["skiv_us"] = skivSeconds / trips * 1e6;
    state.counters["echo_us"] = echoSeconds / trips * 1e6;
    state.counters["ratio"] = skivSeconds / echoSeconds;
    ::close(skivFd);
    ::close(echoFd);
    for (int fd : idlers) ::close(fd);
}
BENCHMARK(BM_EchoVersusBareTcp)
    ->Arg(0)
    ->Arg(64)
    ->ArgName("idle")
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
