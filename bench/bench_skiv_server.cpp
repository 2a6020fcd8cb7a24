// A 4-byte LORV_MEM_READ answered by a remote SKIV server over loopback (receiver thread, call
// dispatch, a memory target, the reply), against a bare TCP echo (one poll thread, recv and
// send) of a frame of the request's size in the same run: 2000 sequential round trips each.
// The counters give both times per round trip (best iteration) and their ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "debug/skiv/ChannelInfo.h"
#include "debug/skiv/IPCReceiver.h"
#include "debug/skiv/SKIVCallReceiver.h"
#include "debug/skiv/SKIVServer.h"
#include "debug/skiv/TCPIPConnection.h"
#include "framework/skiv/SKIVAllUnsupported.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchnet;
constexpr int kRoundTrips = 2000;

class MemoryTarget : public ksnapi::SKIVAllUnsupported {
  public:
    ksnapi::SKIVReturn_t SKIVMemRead(ksnapi::SKIVAddrComplete_t address, uint32_t units,
                                     uint32_t unitSize, uint8_t* data, uint32_t* actual,
                                     uint8_t) override {
        const uint64_t size = uint64_t(units) * unitSize;
        if (address.location.addr + size > sizeof memory)
            return ksnapi::SKIV_STATUS_IllegalArgument;
        std::memcpy(data, memory + address.location.addr, size_t(size));
        *actual = units;
        return ksnapi::SKIV_STATUS_OK;
    }
    uint8_t memory[4096] = {1, 2, 3, 4};
};

// The receiver with every channel bound to one target server, calls dispatched on the
// receiver thread as the connection server does.
class SkivServerRig : public ksnapi::IReceiveMessageCB {
  public:
    SkivServerRig() : sender(5000, nullptr), server(&callReceiver, &sender) {
        server.setTarget(&target, nullptr);
        std::unique_ptr<TCPIPConnection> listener =
            TCPIPConnection::createListener("127.0.0.1", 47700, 47799);
        if (!listener) throw std::runtime_error("no listener");
        port = listener->port();
        receiver.initialize(std::move(listener));
        receiver.setMessageCallback(this);
        receiver.start();
        receiver.enableConnections();
    }
    ~SkivServerRig() override {
        receiver.stop();
        server.detachFromTarget();
    }
    void onMessage(ksnapi::IChannel* channel, MessageBuffer& message) override {
        if (!channel->getHandler()) static_cast<ksnapi::ChannelInfo*>(channel)->setHandler(&server);
        callReceiver.handleRequest(ksnapi::RequestPacket{message.block(), channel});
    }
    int connectClient() {
        int fd = connectLoopback(port);
        uint8_t hello[12];
        receiveAll(fd, hello, sizeof hello);
        return fd;
    }

    MemoryTarget target;
    ksnapi::SKIVCallReceiver callReceiver;
    ksnapi::SKIVCallSender sender;
    ksnapi::SKIVServer server;
    ksnapi::IPCReceiver receiver;
    int port = 0;
};

std::vector<uint8_t> frame(std::initializer_list<uint32_t> words, const std::string& tail = "") {
    std::vector<uint8_t> f(4);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t w : words) put(w);
    f.insert(f.end(), tail.begin(), tail.end());
    const uint32_t n = uint32_t(f.size() - 4);
    std::memcpy(f.data(), &n, 4);
    return f;
}

std::vector<uint8_t> roundTrip(int fd, const std::vector<uint8_t>& request) {
    sendAll(fd, request.data(), request.size());
    uint32_t n = 0;
    receiveAll(fd, &n, 4);
    std::vector<uint8_t> reply(n);
    receiveAll(fd, reply.data(), n);
    return reply;
}

void BM_MemReadVersusBareTcp(benchmark::State& state) {
    SkivServerRig skiv;
    EchoServer echo;
    const int skivFd = skiv.connectClient();
    const int echoFd = connectLoopback(echo.port);

    const std::string version = "LORV_VERSION 7.0";
    roundTrip(skivFd,
              frame({0, 6, uint32_t(version.size() + 1)}, version + '\0' + std::string(4, '\0')));
    // Kind 0, code 25; address: overlay, space, 8-byte address; 4 units of 1 byte; side effects.
    const std::vector<uint8_t> read = frame({0, 25, 0, 0, 0, 0, 4, 1}, std::string(1, '\0'));
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 25, 0, 0, 0, 4, 0,
                                           0, 0, 1, 2, 3,  4, 0, 0, 0, 0};
    if (roundTrip(skivFd, read) != expected) state.SkipWithError("unexpected reply");
    std::vector<uint8_t> answer(read.size());

    double skivSeconds = 1e9, echoSeconds = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) roundTrip(skivFd, read);
        skivSeconds =
            std::min(skivSeconds, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            sendAll(echoFd, read.data(), read.size());
            receiveAll(echoFd, answer.data(), answer.size());
        }
        echoSeconds =
            std::min(echoSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["skiv_us"] = skivSeconds / kRoundTrips * 1e6;
    state.counters["echo_us"] = echoSeconds / kRoundTrips * 1e6;
    state.counters["ratio"] = skivSeconds / echoSeconds;
    ::close(skivFd);
    ::close(echoFd);
}
BENCHMARK(BM_MemReadVersusBareTcp)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
