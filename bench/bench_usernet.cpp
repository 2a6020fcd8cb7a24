// A 64-byte UDP round trip through user-mode networking: the guest's frame enters the host
// bridge's "eth" port, the stack relays it through its host socket to an echo server on
// 127.0.0.1, and the answer comes back through the frame ring to the guest end of "eth";
// against a direct loopback round trip to the same server from a plain socket (its client
// spinning on the answer as the simulation thread spins on its queue), in the same run.
// Five rounds of both in turn; the ratio's median and range. The goal is within 4x.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/BenchSimulation.h"
#include "devices/network/HostBridge.h"
#include "devices/network/usernet/UserNet.h"
#include "tests/usernet/Frames.h"

namespace {

constexpr int kTrips = 2000;
constexpr int kRounds = 5;

class Echo {
  public:
    Echo() {
        handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        stopper = eventfd(0, EFD_CLOEXEC);
        thread = std::thread([this] {
            uint8_t buffer[2048];
            for (;;) {
                pollfd w[2] = {{handle, POLLIN, 0}, {stopper, POLLIN, 0}};
                if (::poll(w, 2, -1) < 0) continue;
                if (w[1].revents) return;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t got = ::recvfrom(handle, buffer, sizeof buffer, 0,
                                               reinterpret_cast<sockaddr*>(&from), &len);
                if (got > 0)
                    ::sendto(handle, buffer, size_t(got), 0, reinterpret_cast<sockaddr*>(&from),
                             len);
            }
        });
    }
    ~Echo() {
        const uint64_t one = 1;
        if (::write(stopper, &one, sizeof one) != 8) std::abort();
        thread.join();
        ::close(handle);
        ::close(stopper);
    }
    uint16_t port = 0;

  private:
    int handle = -1, stopper = -1;
    std::thread thread;
};

// The guest end of "eth": counts the UDP answers to its port.
struct Guest {
    Guest() { port.sendToMaster.bindMember<&Guest::receive>(this); }
    void receive(EthernetFrame* f) {
        if (f->length >= 14 && f->data[12] == 0x08 && f->data[13] == 0x06) ++arp;
        if (f->length >= 42 && f->data[12] == 0x08 && f->data[13] == 0x00 && f->data[23] == 17)
            ++answers;
    }
    void send(const frames::Bytes& b) {
        EthernetFrame f(b.data(), static_cast<int32_t>(b.size()));
        port.sendToSlave(&f);
    }
    KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA port;
    uint64_t answers = 0, arp = 0;
};

struct Bench {
    Bench() {
        tq::Params p;
        p["userNetworking"] = "1";
        p["userNetOptions"] = "net.host_loopback=on";
        tq::ComponentFactory* factory = HostBridge_GetFactory();
        bridge.reset(static_cast<smsc::HostBridgeComponent*>(
            factory->instantiate("top.board:hostbridge", &simulation, p)));
        factory->release();
        guest.port.connectTo(&bridge->eth);
        bridge->getControlPort().configure(tq::Params());
        auto* backend = dynamic_cast<smsc::UserNet*>(bridge->backend());
        backend->setResolverFile("/nonexistent/resolv.conf");
        backend->start();
        const frames::Mac me = {{0x02, 0, 0, 0, 0, 1}};
        guest.send(
            frames::ethernet(frames::kBroadcast, me, 0x0806,
                             frames::arp(1, me, "172.20.51.1", frames::Mac{}, "172.20.51.254")));
        while (guest.arp == 0) pollOnce();
        request = frames::udpFrame(me, frames::kGateway, "172.20.51.1", 5000, "127.0.0.1",
                                   echo.port, frames::Bytes(64, 0x42));
        direct = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(echo.port);
    }
    ~Bench() {
        ::close(direct);
        bridge->getControlPort().terminate();
    }
    void pollOnce() {
        if (!simulation.scheduler.poll()) std::this_thread::yield();
    }
    void natTrip() {
        const uint64_t target = guest.answers + 1;
        guest.send(request);
        while (guest.answers < target) pollOnce();
    }
    void directTrip() {
        uint8_t buffer[128];
        ::sendto(direct, request.data() + 42, 64, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Spinning, as the simulation thread spins on its queue for the other path.
        ssize_t got;
        while ((got = ::recv(direct, buffer, sizeof buffer, MSG_DONTWAIT)) < 0)
            std::this_thread::yield();
        if (got != 64) std::abort();
    }

    bench::Simulation simulation;
    Echo echo;
    std::unique_ptr<smsc::HostBridgeComponent> bridge;
    Guest guest;
    frames::Bytes request;
    int direct = -1;
    sockaddr_in to{};
};

template <class F>
double nsPerTrip(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTrips; ++i) f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kTrips;
}

void BM_UdpRoundTripRatio(benchmark::State& state) {
    Bench b;
    std::vector<double> ratios, nat, direct;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double n = nsPerTrip([&] { b.natTrip(); });
            const double d = nsPerTrip([&] { b.directTrip(); });
            nat.push_back(n);
            direct.push_back(d);
            ratios.push_back(n / d);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["nat_ns"] = median(nat);
    state.counters["direct_ns"] = median(direct);
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

}  // namespace

BENCHMARK(BM_UdpRoundTripRatio)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
