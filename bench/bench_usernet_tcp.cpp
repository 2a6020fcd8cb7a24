// 64 MiB from a host sender on 127.0.0.1 through user-mode networking to a guest at the host
// bridge's "eth" port that acknowledges every segment at once, against the same 64 MiB over a
// direct loopback socket, in the same run: with the offload word 4 (65464-byte segments) and,
// beside it, 0 (1460-byte segments). Five rounds each; the ratio of throughputs (NAT / direct),
// median and range. The goal is at least 0.1 with large segments.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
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

constexpr size_t kBytes = size_t(64) << 20;
constexpr int kRounds = 5;

// Accepts connections one after the other and writes kBytes to each, then closes it.
class Sender {
  public:
    Sender() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 4);
        // The bind used port 0, so the kernel picked a free one; getsockname reads it back.
        socklen_t n = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        // Starts last, once listener and port are set, as the thread reads listener straight away.
        thread = std::thread([this] {
            std::vector<uint8_t> chunk(1 << 20, 0x5A);
            for (;;) {
                const int c = ::accept(listener, nullptr, nullptr);
                // quit is looked at only after accept returns, so the destructor has to make
                // accept return, by an error or by a connection of its own.
                if (c < 0 || quit) {
                    if (c >= 0) ::close(c);
                    return;
                }
                for (size_t sent = 0; sent < kBytes;) {
                    // A send may take fewer bytes than asked, hence the running count.
                    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
                    // that would end the process.
                    const ssize_t n = ::send(c, chunk.data(), std::min(chunk.size(), kBytes - sent),
                                             MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += size_t(n);
                }
                ::close(c);
            }
        });
    }
    // quit is set before the listener is disturbed, so that the woken thread sees it and returns
    // instead of serving another connection.
    ~Sender() {
        quit = true;
        ::shutdown(listener, SHUT_RDWR);
        // Wake the accept.
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(c);
        // The join comes before the close, so the descriptor stays valid while the thread may
        // still use it.
        thread.join();
        ::close(listener);
    }
    uint16_t port = 0;

  private:
    int listener = -1;
    std::atomic<bool> quit{false};
    std::thread thread;
};

const frames::Mac kMe = {{0x02, 0, 0, 0, 0, 1}};

// The guest end: acknowledges each data segment at once with a wide window.
struct Guest {
    Guest() { port.sendToMaster.bindMember<&Guest::receive>(this); }
    void send(const frames::Bytes& b) {
        EthernetFrame f(b.data(), static_cast<int32_t>(b.size()));
        port.sendToSlave(&f);
    }
    // Sends a segment with no payload. The guest's sequence number is therefore 1000 for the SYN
    // and 1001 from then on.
    void segment(uint16_t flags, uint32_t seq, uint32_t ack, const frames::Bytes& options = {}) {
        frames::TcpFields t;
        t.sourcePort = localPort;
        t.destinationPort = remotePort;
        t.sequence = seq;
        t.acknowledgement = ack;
        t.flags = flags;
        // Taken as it stands in the SYN; afterwards, if the peer offers scaling too, the SYN's
        // scale of 7 makes it 65535 * 128 = 8388480 bytes.
        t.window = 65535;
        t.options = options;
        frames::IpFields i;
        i.source = "172.20.51.1";
        i.destination = "127.0.0.1";
        i.protocol = 6;
        send(frames::ethernet(frames::kGateway, kMe, 0x0800,
                              frames::ipv4(i, frames::tcp(i.source, i.destination, t))));
    }
    void receive(EthernetFrame* f) {
        // 54 is 14 bytes of Ethernet, 20 of IPv4 and 20 of TCP, each without options. An ARP frame
        // may be shorter than that, so it is recognised inside this branch.
        if (f->length < 54 || f->data[12] != 0x08 || f->data[13] != 0x00) {
            if (f->length >= 14 && f->data[12] == 0x08 && f->data[13] == 0x06) arp = true;
            return;
        }
        const uint8_t* ip = f->data + 14;
        if (ip[9] != 6) return;
        // Header lengths count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20.
        const size_t ihl = size_t(ip[0] & 15) * 4;
        const size_t total = size_t(ip[2] << 8 | ip[3]);
        const uint8_t* t = ip + ihl;
        const size_t thl = size_t(t[12] >> 4) * 4;
        const uint32_t seq =
            uint32_t(t[4]) << 24 | uint32_t(t[5]) << 16 | uint32_t(t[6]) << 8 | t[7];
        const uint16_t flags = t[13] & 0x3F;
        // Worked out from the IP total length, not the frame's, so Ethernet padding is not
        // counted: 1500 - 20 - 20 = 1460.
        const size_t data = total - ihl - thl;
        if (flags & frames::SYN) {
            // A SYN takes up one sequence number, so the first data byte is at seq + 1.
            next = seq + 1;
            segment(frames::ACK, 1001, next);
            return;
        }
        // Only the segment that starts exactly at next counts; a repeated or early one is dropped
        // with no reply, so received never counts a byte twice.
        if (seq != next) return;
        next += uint32_t(data);
        received += data;
        if (flags & frames::FIN) {
            // A FIN takes up one sequence number after its data, and the reply must acknowledge
            // that too.
            next += 1;
            finished = true;
        }
        // A bare ACK gets no answer, or the two ends would acknowledge each other without end. The
        // peer's FIN is answered with ACK and FIN together, which closes the guest's direction as
        // well.
        if (data || (flags & frames::FIN))
            segment(frames::ACK | ((flags & frames::FIN) ? frames::FIN : 0), 1001, next);
    }
    KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA port;
    uint16_t localPort = 0, remotePort = 0;
    // The sequence number expected next, and the one each reply acknowledges; it wraps modulo 2^32
    // as TCP's numbers do.
    uint32_t next = 0;
    size_t received = 0;
    bool finished = false, arp = false;
};

struct Bench {
    explicit Bench(const char* offload) {
        tq::Params p;
        p["userNetworking"] = "1";
        p["userNetOptions"] = "net.host_loopback=on";
        p["offload"] = offload;
        tq::ComponentFactory* factory = HostBridge_GetFactory();
        bridge.reset(static_cast<smsc::HostBridgeComponent*>(
            factory->instantiate("top.board:hostbridge", &simulation, p)));
        factory->release();
        guest.port.connectTo(&bridge->eth);
        bridge->getControlPort().configure(tq::Params());
        auto* backend = dynamic_cast<smsc::UserNet*>(bridge->backend());
        backend->setResolverFile("/nonexistent/resolv.conf");
        backend->start();
        // An ARP request from the guest for 172.20.51.254. The loop below runs until receive sees
        // an ARP frame, so the exchange is over before any round is timed.
        guest.send(
            frames::ethernet(frames::kBroadcast, kMe, 0x0806,
                             frames::arp(1, kMe, "172.20.51.1", frames::Mac{}, "172.20.51.254")));
        while (!guest.arp) pollOnce();
    }
    ~Bench() { bridge->getControlPort().terminate(); }
    // Guest's fields are plain, not atomic, so its receive has to run on the thread that polls
    // here. The yield gives other threads the processor when nothing was due.
    void pollOnce() {
        if (!simulation.scheduler.poll()) std::this_thread::yield();
    }
    double natSeconds() {
        // A new source port each round keeps a connection apart from the one just closed; the
        // first round uses port 1.
        guest.localPort = uint16_t(guest.localPort + 1);
        guest.remotePort = sender.port;
        // Both are cleared before the SYN goes out, as receive changes them from then on.
        guest.received = 0;
        guest.finished = false;
        const auto start = std::chrono::steady_clock::now();
        // MSS 1460, window scale 7.
        guest.segment(frames::SYN, 1000, 0, {2, 4, 0x05, 0xb4, 3, 3, 7});
        while (!guest.finished) pollOnce();
        // A short or broken transfer would give a meaningless time, so it ends the program.
        if (guest.received != kBytes) std::abort();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Takes its bytes from the same Sender as natSeconds, timed likewise from before the
    // connection until the sender's close is seen.
    double directSeconds() {
        const auto start = std::chrono::steady_clock::now();
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(sender.port);
        if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        std::vector<uint8_t> buffer(1 << 20);
        size_t got = 0;
        for (ssize_t n; (n = ::recv(c, buffer.data(), buffer.size(), 0)) > 0;) got += size_t(n);
        ::close(c);
        if (got != kBytes) std::abort();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Members are destroyed in reverse: guest, bridge, sender, and last the simulation the bridge
    // was instantiated with.
    bench::Simulation simulation;
    Sender sender;
    std::unique_ptr<smsc::HostBridgeComponent> bridge;
    Guest guest;
};

void run(benchmark::State& state, const char* offload) {
    // Built outside the timed loop, so the set-up and the ARP exchange are not measured.
    Bench b(offload);
    std::vector<double> ratios, nat, direct;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double n = b.natSeconds();
            const double d = b.directSeconds();
            nat.push_back(double(kBytes) / n / 1e6);
            direct.push_back(double(kBytes) / d / 1e6);
            // (kBytes / n) / (kBytes / d) is d / n: 0.5 s through NAT against 0.05 s direct gives
            // 0.1.
            ratios.push_back(d / n);
        }
    }
    // Sorts its own copy, so the vectors keep their round order. Of five values it picks index 2;
    // an even count would give the upper of the middle two.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["nat_MBps"] = median(nat);
    state.counters["direct_MBps"] = median(direct);
    // The median of the per-round ratios, which need not equal the quotient of the two medians
    // above.
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}

void BM_TcpLargeSegments(benchmark::State& state) { run(state, "4"); }
void BM_Tcp1460Segments(benchmark::State& state) { run(state, "0"); }

}  // namespace

// One iteration already holds all the rounds. Real time is used because the sender works on
// another thread, which this thread's CPU time would leave out.
BENCHMARK(BM_TcpLargeSegments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tcp1460Segments)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
