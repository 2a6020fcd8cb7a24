// A 4-byte LORV_MEM_READ through the whole remote server as the target registry assembles it
// (channel server, packet routing, front end and host interface, call dispatch, a memory
// target, the reply) on a channel bound by name, against a bare TCP echo of a frame of the
// request's size in the same run: 2000 sequential round trips each. The counters give both
// times per round trip (best iteration) and their ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "debug/skiv/SKIVCallReceiver.h"
#include "debug/skiv/SKVRegistry.h"
#include "framework/skiv/SKIVAllUnsupported.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace benchnet;
constexpr int kRoundTrips = 2000;

class MemoryTarget : public ksnapi::SKIVAllUnsupported {
  public:
    ksnapi::SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj*, const char*) override {
        return ksnapi::SKIV_STATUS_OK;
    }
    ksnapi::SKIVReturn_t SKIVXfaceRemoveCallback(ksnapi::SKIVCallbackObj*) override {
        return ksnapi::SKIV_STATUS_OK;
    }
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

class Host : public ksnapi::SKIVHostInterface {
  public:
    void simulationSelected() override {}
    void shutdownRequested(bool) override {}
    void handleCall(ksnapi::RequestPacket request, ksnapi::ICallReceiver* receiver) override {
        receiver->handleRequest(request);
    }
    void getTargetInfo(const PortmapInstance&, ksnapi::SKIVTargetInfo_t*) override {}
};

class Wrapper : public ksnapi::SKIVWrapperHostInterface {
  public:
    explicit Wrapper(ksnapi::SKIV* target) : target(target) {}
    void setServer(ksnapi::SKIVServer*) override {}
    ksnapi::SKIV* getTarget() override { return target; }
    ksnapi::SKIVReturn_t addRef(uint16_t*) override { return 0; }
    ksnapi::SKIVReturn_t release(uint16_t) override { return 0; }
    void afterRelease() override {}
    void setProtocolVersion(uint32_t) override {}
    ksnapi::SKIVReturn_t setApplication(const char*) override { return 0; }
    void output(const char*) override {}
    void readConsoleInput(uint32_t, uint32_t, uint32_t* actual, char*) override { *actual = 0; }
    ksnapi::SKIV* target;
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

void BM_RoutedMemReadVersusBareTcp(benchmark::State& state) {
    // The port-map element goes to a directory of its own.
    char directory[] = "/tmp/qn_bench_skiv_XXXXXX";
    if (!mkdtemp(directory)) return state.SkipWithError("no directory");
    setenv("HOVRAPATH", directory, 1);
    MemoryTarget target;
    Wrapper wrapper(&target);
    Host host;
    ksnapi::DefaultSKVRegistry* registry = ksnapi::DefaultSKVRegistry::instance();
    registry->setHostInterface(&host);
    registry->addTarget("board.memory", &wrapper, "Memory");
    const int port = registry->startServer("127.0.0.1", 47800, 47899);
    if (port < 0) return state.SkipWithError("no listener");
    registry->acceptConnections();
    EchoServer echo;

    const int skivFd = connectLoopback(port);
    uint8_t hello[12];
    receiveAll(skivFd, hello, sizeof hello);
    const std::string name = "board.memory";
    roundTrip(skivFd, frame({7}, name + '\0'));
    const std::string version = "LORV_VERSION 7.0";
    roundTrip(skivFd,
              frame({0, 6, uint32_t(version.size() + 1)}, version + '\0' + std::string(4, '\0')));
    const int echoFd = connectLoopback(echo.port);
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
    registry->stopServer();
    ksnapi::DefaultSKVRegistry::destroyInstance();
    unsetenv("HOVRAPATH");
    const std::string lock = std::string(directory) + "/target.xml.lock";
    ::unlink(lock.c_str());
    ::rmdir(directory);
}
BENCHMARK(BM_RoutedMemReadVersusBareTcp)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
