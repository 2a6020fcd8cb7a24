// A 4-byte LORV_MEM_READ through the whole remote server as the target registry assembles it
// (channel server, packet routing, front end and host interface, call dispatch, a memory
// target, the reply) on a channel bound by name, against a bare TCP echo of a frame of the
// request's size in the same run: 2000 sequential round trips each. The counters give both
// times per round trip (best iteration) and their ratio.
// The same read to a target behind the call logger's proxy against a bare one, both served by
// one server in the same run; and the logged call in process against the bare call, which shows
// what the two flushed writes of each record cost.
// A read beside eight clients that send reads without reading their answers, against the same
// read alone in the same run, with a target whose every call takes as long as a hand-over to a
// simulation thread; and how long the server takes to close the eight.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/BestOf.h"
#include "bench/support/LoopbackEcho.h"
#include "bench/support/SkivRoundTrip.h"
#include "framework/skiv/SKIVAllUnsupported.h"
#include "remote/skiv/SKIVCallReceiver.h"
#include "remote/skiv/SKVRegistry.h"
#include "remote/skivlog/SKIVLogger.h"

namespace {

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

// The port-map element's directory, of the bench's own (HOVRAPATH while it lives); removed
// with its lock file on every way out of the bench.
class PortmapDirectory {
  public:
    explicit PortmapDirectory(const std::string& prefix) : path_("/tmp/" + prefix + "_XXXXXX") {
        made_ = mkdtemp(path_.data()) != nullptr;
        if (made_) setenv("HOVRAPATH", path_.c_str(), 1);
    }
    ~PortmapDirectory() {
        if (!made_) return;
        unsetenv("HOVRAPATH");
        ::unlink((path_ + "/target.xml.lock").c_str());
        ::rmdir(path_.c_str());
    }
    PortmapDirectory(const PortmapDirectory&) = delete;
    PortmapDirectory& operator=(const PortmapDirectory&) = delete;
    bool made() const { return made_; }
    const char* path() const { return path_.c_str(); }

  private:
    std::string path_;
    bool made_ = false;
};

// The remote server as the target registry assembles it, serving `targets` on loopback; the
// server stopped and the registry destroyed by stop() or on every way out of the bench (the
// process's registry must not outlive the targets it names).
class ServedTargets {
  public:
    ServedTargets(ksnapi::SKIVHostInterface& host,
                  std::initializer_list<std::pair<const char*, Wrapper*>> targets)
        : registry_(ksnapi::DefaultSKVRegistry::instance()) {
        registry_->setHostInterface(&host);
        for (const auto& [name, wrapper] : targets) registry_->addTarget(name, wrapper, "Memory");
        port_ = registry_->startServer("127.0.0.1", 47800, 47899);
        if (port_ >= 0) registry_->acceptConnections();
    }
    ~ServedTargets() { stop(); }
    ServedTargets(const ServedTargets&) = delete;
    ServedTargets& operator=(const ServedTargets&) = delete;
    int port() const { return port_; }  // below 0: no listener
    void stop() {
        if (!registry_) return;
        registry_->stopServer();
        ksnapi::DefaultSKVRegistry::destroyInstance();
        registry_ = nullptr;
    }

  private:
    ksnapi::DefaultSKVRegistry* registry_;
    int port_ = -1;
};

void BM_RoutedMemReadVersusBareTcp(benchmark::State& state) {
    const PortmapDirectory directory("qn_bench_skiv");
    if (!directory.made()) return state.SkipWithError("no directory");
    MemoryTarget target;
    Wrapper wrapper(&target);
    Host host;
    ServedTargets served(host, {{"board.memory", &wrapper}});
    const int port = served.port();
    if (port < 0) return state.SkipWithError("no listener");
    EchoServer echo;

    const int skivFd = connectLoopback(port);
    uint8_t hello[12];
    receiveAll(skivFd, hello, sizeof hello);
    const std::string name = "board.memory";
    skivRoundTrip(skivFd, skivFrame({7}, name + '\0'));
    raceMemReadAgainstEcho(state, skivFd, echo.port, kRoundTrips);
    ::close(skivFd);
}
BENCHMARK(BM_RoutedMemReadVersusBareTcp)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A connection bound by name to a target, with the protocol version agreed.
int boundConnection(int port, const std::string& name) {
    const int fd = connectLoopback(port);
    uint8_t hello[12];
    receiveAll(fd, hello, sizeof hello);
    skivRoundTrip(fd, skivFrame({7}, name + '\0'));
    const std::string version = "LORV_VERSION 7.0";
    skivRoundTrip(
        fd, skivFrame({0, 6, uint32_t(version.size() + 1)}, version + '\0' + std::string(4, '\0')));
    return fd;
}

void BM_RoutedMemReadLoggedVersusBare(benchmark::State& state) {
    const PortmapDirectory directory("qn_bench_skivlog");
    if (!directory.made()) return state.SkipWithError("no directory");
    MemoryTarget bareTarget, loggedTarget;
    double inProcessBare = 0, inProcessLogged = 0;
    {
        SKIV2Logger::SKIVLogger proxy(&loggedTarget, "SKIVlog-bench", "", directory.path());
        Wrapper bare(&bareTarget), logged(&proxy);
        Host host;
        ServedTargets served(host, {{"board.bare", &bare}, {"board.logged", &logged}});
        const int port = served.port();
        if (port < 0) return state.SkipWithError("no listener");
        const int bareFd = boundConnection(port, "board.bare");
        const int loggedFd = boundConnection(port, "board.logged");
        // Kind 0, code 25; address: overlay, space, 8-byte address; 4 units of 1 byte.
        const std::vector<uint8_t> read =
            skivFrame({0, 25, 0, 0, 0, 0, 4, 1}, std::string(1, '\0'));
        const std::vector<uint8_t> expected = {0, 0, 0, 0, 25, 0, 0, 0, 4, 0,
                                               0, 0, 1, 2, 3,  4, 0, 0, 0, 0};
        if (skivRoundTrip(bareFd, read) != expected || skivRoundTrip(loggedFd, read) != expected)
            state.SkipWithError("unexpected reply");
        using Clock = std::chrono::steady_clock;
        auto block = [&](int fd) {
            const auto start = Clock::now();
            for (int i = 0; i < kRoundTrips; ++i) skivRoundTrip(fd, read);
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        double bareSeconds = 1e9, loggedSeconds = 1e9;
        for (auto _ : state) {
            bareSeconds = std::min(bareSeconds, block(bareFd));
            loggedSeconds = std::min(loggedSeconds, block(loggedFd));
        }
        state.counters["bare_us"] = bareSeconds / kRoundTrips * 1e6;
        state.counters["logged_us"] = loggedSeconds / kRoundTrips * 1e6;
        state.counters["ratio"] = loggedSeconds / bareSeconds;
        ::close(bareFd);
        ::close(loggedFd);
        served.stop();

        ksnapi::SKIVAddrComplete_t at;
        uint8_t data[4];
        uint32_t done = 0;
        inProcessBare = benchtiming::bestNs(
            [&] { return bareTarget.SKIVMemRead(at, 4, 1, data, &done, 0); }, kRoundTrips);
        inProcessLogged = benchtiming::bestNs(
            [&] { return proxy.SKIVMemRead(at, 4, 1, data, &done, 0); }, kRoundTrips);
        ::unlink(proxy.writer().fileName().c_str());
    }
    state.counters["inproc_bare_ns"] = inProcessBare;
    state.counters["inproc_logged_ns"] = inProcessLogged;
}
BENCHMARK(BM_RoutedMemReadLoggedVersusBare)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Every read waits as a call handed over to a simulation thread does.
class SlowMemoryTarget : public MemoryTarget {
  public:
    ksnapi::SKIVReturn_t SKIVMemRead(ksnapi::SKIVAddrComplete_t address, uint32_t units,
                                     uint32_t unitSize, uint8_t* data, uint32_t* actual,
                                     uint8_t space) override {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return MemoryTarget::SKIVMemRead(address, units, unitSize, data, actual, space);
    }
};

void BM_MemReadBesideNonReaders(benchmark::State& state) {
    const PortmapDirectory directory("qn_bench_skiv");
    if (!directory.made()) return state.SkipWithError("no directory");
    SlowMemoryTarget target;
    Wrapper wrapper(&target);
    Host host;
    ServedTargets served(host, {{"board.memory", &wrapper}});
    const int port = served.port();
    if (port < 0) return state.SkipWithError("no listener");
    using Clock = std::chrono::steady_clock;
    constexpr int kReads = 100, kNonReaders = 8;
    // 4 KiB at 0.
    const std::vector<uint8_t> read = skivFrame({0, 25, 0, 0, 0, 0, 4096, 1}, std::string(1, '\0'));
    const int good = boundConnection(port, "board.memory");
    auto block = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < kReads; ++i) skivRoundTrip(good, read);
        return std::chrono::duration<double>(Clock::now() - start).count() / kReads;
    };
    double alone = 1e9, beside = 1e9, closedAfter = 0;
    for (auto _ : state) {
        alone = std::min(alone, block());
        std::vector<int> fds;
        for (int i = 0; i < kNonReaders; ++i) fds.push_back(boundConnection(port, "board.memory"));
        std::vector<uint8_t> burst;
        for (int i = 0; i < 64; ++i) burst.insert(burst.end(), read.begin(), read.end());
        const auto start = Clock::now();
        std::vector<std::thread> senders;
        std::vector<double> closed(kNonReaders, 60);
        for (int i = 0; i < kNonReaders; ++i) {
            senders.emplace_back([&, i] {
                while (Clock::now() - start < std::chrono::seconds(60)) {
                    pollfd p{fds[size_t(i)], POLLOUT, 0};
                    if (::poll(&p, 1, 100) == 1 && (p.revents & (POLLERR | POLLHUP))) break;
                    if ((p.revents & POLLOUT) &&
                        ::send(fds[size_t(i)], burst.data(), burst.size(),
                               MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                        errno != EAGAIN && errno != EWOULDBLOCK)
                        break;
                }
                closed[size_t(i)] = std::chrono::duration<double>(Clock::now() - start).count();
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        beside = std::min(beside, block());
        for (std::thread& t : senders) t.join();
        closedAfter = std::max(closedAfter, *std::max_element(closed.begin(), closed.end()));
        for (int fd : fds) ::close(fd);
    }
    state.counters["alone_us"] = alone * 1e6;
    state.counters["beside_us"] = beside * 1e6;
    state.counters["ratio"] = beside / alone;
    state.counters["closed_s"] = closedAfter;
    ::close(good);
}
BENCHMARK(BM_MemReadBesideNonReaders)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
