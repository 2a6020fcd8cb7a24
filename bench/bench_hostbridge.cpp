// Host frames handed from a back-end thread to the simulation thread: 1514-byte frames posted
// by a thread through the frame ring and the asynchronous signal, delivered with "sendToMaster"
// to a counting peer, against the same frames through a mutex-guarded queue of copied buffers
// and the same signal, in the same run. The ring is meant to be at least as fast.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/BenchSimulation.h"
#include "devices/network/VEPBackend.h"

namespace {

constexpr uint32_t kFrame = 1514;
constexpr uint32_t kFrames = 20000;
// The copied queue's bound, about the ring's bytes.
constexpr size_t kQueueFrames = 1380;

// The guest end: counts frames and bytes.
struct CountingPeer {
    CountingPeer() { port.sendToMaster.bindMember<&CountingPeer::receive>(this); }
    void receive(EthernetFrame* f) {
        ++frames;
        bytes += uint64_t(f->length) + f->data[f->length - 1];
    }
    KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA port;
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

// A back end whose thread posts kFrames frames when asked, retrying while the ring is full.
class PostingBackend : public smsc::VEPBackend {
  public:
    PostingBackend(tq::SimulationContext* c, smsc::VirtualEthernetPort* p)
        : VEPBackend(c, nullptr, p, 0), frame(kFrame, 0x5A) {}
    ~PostingBackend() override { stop(); }
    bool sendFrame(const uint8_t*, uint64_t, uint32_t*) override { return true; }
    void runOnce() override {
        if (!go.exchange(false, std::memory_order_acquire)) {
            std::this_thread::yield();
            return;
        }
        for (uint32_t n = 0; n < kFrames && !stopping();) {
            if (postToSimulation(frame.data(), kFrame)) ++n;
        }
    }
    std::atomic<bool> go{false};
    std::vector<uint8_t> frame;
};

// The comparison: copies in a locked queue, delivered from the copies.
class QueueBackend {
  public:
    QueueBackend(tq::SimulationContext* c, smsc::VirtualEthernetPort* p)
        : port(p), async("async", c), frame(kFrame, 0x5A) {
        async.async_callback.signal.bindMember<&QueueBackend::deliver>(this);
        thread = std::thread([this] {
            while (!quit.load(std::memory_order_acquire)) {
                if (!go.exchange(false, std::memory_order_acquire)) {
                    std::this_thread::yield();
                    continue;
                }
                for (uint32_t n = 0; n < kFrames && !quit;) {
                    std::unique_lock<std::mutex> hold(lock);
                    if (queue.size() >= kQueueFrames) continue;
                    queue.emplace_back(frame);
                    hold.unlock();
                    async.async_control.signal();
                    ++n;
                }
            }
        });
    }
    ~QueueBackend() {
        quit = true;
        thread.join();
    }
    void deliver() {
        std::deque<std::vector<uint8_t>> taken;
        {
            std::lock_guard<std::mutex> hold(lock);
            taken.swap(queue);
        }
        for (std::vector<uint8_t>& b : taken) {
            EthernetFrame f(b.data(), static_cast<int32_t>(b.size()));
            port->sendToMaster(&f);
        }
    }
    std::atomic<bool> go{false};

  private:
    smsc::VirtualEthernetPort* port;
    tq::AsyncSignal async;
    std::vector<uint8_t> frame;
    std::mutex lock;
    std::deque<std::vector<uint8_t>> queue;
    std::atomic<bool> quit{false};
    std::thread thread;
};

struct Bench {
    Bench() : ring(&simulation, &ringEnd), queue(&simulation, &queueEnd) {
        ringPeer.port.connectTo(&ringEnd);
        queuePeer.port.connectTo(&queueEnd);
        ring.start();
    }
    template <class Backend>
    uint64_t trip(Backend& b, CountingPeer& peer) {
        const uint64_t target = peer.frames + kFrames;
        b.go.store(true, std::memory_order_release);
        while (peer.frames < target) {
            if (!simulation.scheduler.poll()) std::this_thread::yield();
        }
        return peer.bytes;
    }
    bench::Simulation simulation;
    smsc::VirtualEthernetPort ringEnd, queueEnd;
    CountingPeer ringPeer, queuePeer;
    PostingBackend ring;
    QueueBackend queue;
};

Bench* bench() {
    static Bench b;
    return &b;
}

void BM_RingFrames(benchmark::State& state) {
    Bench& b = *bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.trip(b.ring, b.ringPeer));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_CopiedQueueFrames(benchmark::State& state) {
    Bench& b = *bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.trip(b.queue, b.queuePeer));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// Both in turn, best of seven rounds each, so that the ratio does not depend on load.
void BM_RatioRingToQueue(benchmark::State& state) {
    Bench& b = *bench();
    double ringNs = 0, queueNs = 1e300;
    for (auto _ : state) {
        double bestRing = 1e300, bestQueue = 1e300;
        for (int round = 0; round < 7; ++round) {
            auto t0 = std::chrono::steady_clock::now();
            b.trip(b.ring, b.ringPeer);
            auto t1 = std::chrono::steady_clock::now();
            b.trip(b.queue, b.queuePeer);
            auto t2 = std::chrono::steady_clock::now();
            bestRing =
                std::min(bestRing, std::chrono::duration<double, std::nano>(t1 - t0).count());
            bestQueue =
                std::min(bestQueue, std::chrono::duration<double, std::nano>(t2 - t1).count());
        }
        ringNs = bestRing / kFrames;
        queueNs = bestQueue / kFrames;
    }
    state.counters["ring_ns_per_frame"] = ringNs;
    state.counters["queue_ns_per_frame"] = queueNs;
    state.counters["ratio"] = ringNs / queueNs;
}

}  // namespace

BENCHMARK(BM_RingFrames)->UseRealTime();
BENCHMARK(BM_CopiedQueueFrames)->UseRealTime();
BENCHMARK(BM_RatioRingToQueue)->Iterations(3)->UseRealTime();
