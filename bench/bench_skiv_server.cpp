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
#include "bench/support/SkivRoundTrip.h"
#include "framework/skiv/SKIVAllUnsupported.h"
#include "remote/skiv/ChannelInfo.h"
#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/SKIVCallReceiver.h"
#include "remote/skiv/SKIVServer.h"
#include "remote/skiv/TCPIPConnection.h"

namespace {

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

void BM_MemReadVersusBareTcp(benchmark::State& state) {
    SkivServerRig skiv;
    EchoServer echo;
    const int skivFd = skiv.connectClient();
    raceMemReadAgainstEcho(state, skivFd, echo.port, kRoundTrips);
    ::close(skivFd);
}
BENCHMARK(BM_MemReadVersusBareTcp)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
