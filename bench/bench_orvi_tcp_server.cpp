// A debugger's round trip over the Orvi TCP server against a plain TCP echo on loopback, in the
// same run: 2000 sequential 4-byte memory_reads by a C++ client, then 2000 echoes of a message
// of the same size, with no other connection and with 63 idle connections to the Orvi server
// (the measured one makes 64, the server's cap). The echo holds no idle connection: it is the
// floor of one round trip on loopback.
// The counters give both times per round trip and their ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviCallAdapter.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace {

using namespace orvi::r0master;
using Clock = std::chrono::steady_clock;
using namespace benchnet;

constexpr int kRoundTrips = 2000;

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

// A U64JSON frame of one request message.
std::string u64Frame(const OrviU64JsonWriter& w) {
    std::string frame = "OrviU64Json:";
    const uint32_t length = uint32_t(w.size() * 8);
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(w.data()), length);
    frame += '\n';
    return frame;
}

// Registers a debugger instance over the connection: requests carry its id as their caller.
uint64_t registerCaller(int fd) {
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter m = w.beginRequestMessage("instanceRegistry_registerInstance", 0);
        m.params().addMember(OrviU64JsonKey("instName"), std::string("bench.debugger"));
        m.params().addMember(OrviU64JsonKey("uniquify"), true);
        m.setRequestId(1);
        m.finishMessage();
    }
    const std::string frame = u64Frame(w);
    sendAll(fd, frame.data(), frame.size());
    std::vector<char> answer;
    receiveOrviFrame(fd, answer);
    std::vector<uint64_t> words((answer.size() - 1) / 8);
    std::memcpy(words.data(), answer.data(), words.size() * 8);
    const std::string json = u64JsonToJsonString(words.data(), words.size());
    // The text form leaves member names unquoted.
    const size_t at = json.find("instId:");
    if (at == std::string::npos) throw std::runtime_error("no instance: " + json);
    return std::stoull(json.substr(at + 7));
}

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
    for (int i = 0; i < idle; ++i) idlers.push_back(connectOrvi(port));
    const int orviFd = connectOrvi(port);
    const int echoFd = connectLoopback(echo.port);
    const uint64_t caller = registerCaller(orviFd);
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter m = w.beginRequestMessage("memory_read", target.getInstId());
        m.params().addMember(OrviU64JsonKey("spaceId"), uint64_t(0));
        m.params().addMember(OrviU64JsonKey("address"), uint64_t(0));
        m.params().addMember(OrviU64JsonKey("byteWidth"), uint64_t(4));
        m.params().addMember(OrviU64JsonKey("count"), uint64_t(1));
        m.setRequestId(makeRequestId(caller, 2));
        m.finishMessage();
    }
    const std::string frame = u64Frame(w);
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
BENCHMARK(BM_MemoryReadVersusEcho)
    ->Arg(0)
    ->Arg(63)
    ->ArgName("idle")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
