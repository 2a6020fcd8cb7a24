// ctest-labels: threads
// The frame ring and the back-end thread: fillers, the exact-end refusal, buffers on demand and
// recycled, a producer thread against a consumer under way, and the back end's start, stop and
// delivery through the bridge's "eth" port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "devices/network/FrameRing.h"
#include "devices/network/VEPBackend.h"
#include "tests/ethernet/EthernetBench.h"

namespace test_framering {

using namespace ethbench;
using smsc::FrameRing;

// A payload that names its sequence number and length, so that a torn or misplaced frame shows.
Bytes numbered(uint32_t sequence, uint32_t length) {
    Bytes b(length);
    for (uint32_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(sequence * 31 + i);
    if (length >= 4) std::memcpy(b.data(), &sequence, 4);
    return b;
}

bool post(FrameRing& ring, const Bytes& b) {
    uint8_t* room = ring.reserve(static_cast<uint32_t>(b.size()));
    if (!room) return false;
    std::memcpy(room, b.data(), b.size());
    ring.commit(static_cast<uint32_t>(b.size()));
    return true;
}

Bytes take(FrameRing& ring) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!ring.peek(data, length)) return {};
    Bytes b(data, data + length);
    ring.pop();
    return b;
}

TEST(FrameRing, ARecordThatDoesNotFitStartsTheNextBufferAfterAFiller) {
    FrameRing ring;
    const Bytes a = numbered(1, 65536), b = numbered(2, 65536), c = numbered(3, 100);
    ASSERT_TRUE(post(ring, a));
    ASSERT_TRUE(post(ring, b));
    EXPECT_EQ(ring.writePosition(), 2 * FrameRing::recordBytes(65536));
    EXPECT_EQ(ring.allocatedBuffers(), 1);
    ASSERT_TRUE(post(ring, c));
    // 96 bytes were left in buffer 0; the record went to the start of buffer 1.
    EXPECT_EQ(ring.writePosition(), FrameRing::kBufferBytes + FrameRing::recordBytes(100));
    EXPECT_EQ(ring.allocatedBuffers(), 2);
    uint32_t header[3];
    std::memcpy(header, ring.buffer(1), sizeof header);
    EXPECT_EQ(header[0], FrameRing::kMagic);
    EXPECT_EQ(header[1], 16u);
    EXPECT_EQ(header[2], 100u);
    EXPECT_EQ(take(ring), a);
    EXPECT_EQ(take(ring), b);
    EXPECT_EQ(take(ring), c);  // the filler is stepped over
    EXPECT_EQ(ring.readPosition(), ring.writePosition());
    EXPECT_TRUE(take(ring).empty());
}

TEST(FrameRing, AnExactEndRecordIsRefusedWhereTheConsumerWaitsAtTheNextBufferStart) {
    FrameRing ring;
    const uint32_t whole = FrameRing::kMaxPayload;  // exactly one buffer
    for (uint32_t n = 0; n < 15; ++n) ASSERT_TRUE(post(ring, numbered(n, whole))) << n;
    EXPECT_EQ(ring.allocatedBuffers(), 15);
    // The 16th would end where the consumer is (offset 0 of buffer 0): the ring would look empty.
    EXPECT_FALSE(post(ring, numbered(15, whole)));
    EXPECT_EQ(ring.writePosition(), 15 * FrameRing::kBufferBytes);
    EXPECT_EQ(take(ring), numbered(0, whole));
    ASSERT_TRUE(post(ring, numbered(15, whole)));
    EXPECT_EQ(ring.writePosition(), 0u);
    // Buffer 0, which the consumer left, became buffer 15.
    EXPECT_EQ(ring.allocatedBuffers(), 15);
    EXPECT_EQ(ring.buffer(0), nullptr);
    // Now the consumer waits at the start of buffer 1: the same holds one buffer on.
    EXPECT_FALSE(post(ring, numbered(16, whole)));
    ASSERT_TRUE(post(ring, numbered(16, 16)));
    EXPECT_EQ(ring.allocatedBuffers(), 16);
    for (uint32_t n = 1; n < 16; ++n) ASSERT_EQ(take(ring), numbered(n, whole)) << n;
    EXPECT_EQ(take(ring), numbered(16, 16));
    EXPECT_TRUE(take(ring).empty());
}

TEST(FrameRing, BuffersComeOnDemandAreRecycledAndClearFreesThem) {
    FrameRing ring;
    EXPECT_EQ(ring.allocatedBuffers(), 0);
    EXPECT_EQ(ring.buffer(0), nullptr);
    // A consumer that keeps up: a full trip round the ring and more needs two buffers.
    for (uint32_t n = 0; n < 3000; ++n) {
        const Bytes f = numbered(n, 1514);
        ASSERT_TRUE(post(ring, f)) << n;
        ASSERT_EQ(take(ring), f) << n;
    }
    EXPECT_LE(ring.allocatedBuffers(), 2);
    EXPECT_GE(ring.allocatedBuffers(), 1);
    // Oversized payloads and, from the start, a backlog up to the limit: two a buffer.
    EXPECT_EQ(ring.reserve(FrameRing::kMaxPayload + 1), nullptr);
    ring.clear();
    uint32_t stored = 0;
    while (post(ring, numbered(stored, 65568))) ++stored;
    EXPECT_EQ(stored, 32u);
    EXPECT_EQ(ring.allocatedBuffers(), 16);
    ring.clear();
    EXPECT_EQ(ring.allocatedBuffers(), 0);
    EXPECT_EQ(ring.writePosition(), 0u);
    EXPECT_EQ(ring.readPosition(), 0u);
    for (uint32_t s = 0; s < FrameRing::kBuffers; ++s) EXPECT_EQ(ring.buffer(s), nullptr);
    EXPECT_TRUE(take(ring).empty());
}

// Producer thread against the consumer: every frame arrives once, in order, intact, or was
// refused because the ring was full.
TEST(FrameRing, ProducerAndConsumerThreads) {
    FrameRing ring;
    constexpr uint32_t kFrames = 20000;
    std::vector<uint8_t> refused(kFrames, 0);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::mt19937 random(7);
        for (uint32_t n = 0; n < kFrames; ++n) {
            // Mostly ethernet sizes, now and then one of the largest.
            const uint32_t length =
                random() % 16 == 0 ? 40000 + random() % 25569 : 4 + random() % 1511;
            if (!post(ring, numbered(n, length))) refused[n] = 1;
        }
        done = true;
    });
    std::mt19937 pace(11);
    std::vector<uint32_t> got;
    int64_t last = -1;
    bool intact = true;
    while (!done || ring.readPosition() != ring.writePosition()) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!ring.peek(data, length)) {
            std::this_thread::yield();
            continue;
        }
        uint32_t sequence;
        std::memcpy(&sequence, data, 4);
        if (sequence >= kFrames || int64_t(sequence) <= last ||
            Bytes(data, data + length) != numbered(sequence, length))
            intact = false;
        last = sequence;
        got.push_back(sequence);
        ring.pop();
        // A consumer that sometimes falls behind, so the ring fills.
        if (pace() % 512 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    producer.join();
    EXPECT_TRUE(intact);
    uint32_t refusedCount = 0;
    size_t at = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        if (refused[n]) {
            ++refusedCount;
            continue;
        }
        ASSERT_LT(at, got.size());
        ASSERT_EQ(got[at], n);
        ++at;
    }
    EXPECT_EQ(at, got.size());
    EXPECT_EQ(got.size() + refusedCount, kFrames);
    RecordProperty("refused", int(refusedCount));
}

// ---- the back end ----

// The guest end of the bridge's "eth" link: records what the back end delivers.
class GuestEnd {
  public:
    GuestEnd() { port.sendToMaster.bindMember<&GuestEnd::receive>(this); }
    KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA port;
    std::vector<Bytes> frames;
    std::function<void()> onFrame;

  private:
    void receive(EthernetFrame* f) {
        frames.emplace_back(f->data, f->data + f->length);
        if (onFrame) onFrame();
    }
};

// A back end whose passes post what the test hands it.
class ScriptedBackend : public smsc::VEPBackend {
  public:
    ScriptedBackend(tq::SimulationContext* context, smsc::VirtualEthernetPort* port)
        : VEPBackend(context, nullptr, port, 0) {}
    ~ScriptedBackend() override { stop(); }

    bool sendFrame(const uint8_t*, uint64_t, uint32_t*) override { return true; }
    void runOnce() override {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::milliseconds(200),
                         [this] { return woken || !script.empty(); });
        woken = false;
        while (!script.empty()) {
            const Bytes f = script.front();
            script.pop_front();
            results.push_back(postToSimulation(f.data(), static_cast<uint32_t>(f.size())));
        }
        ++passes;
        changed.notify_all();
    }
    void prepare() override { ++prepared; }
    void wake() override {
        std::lock_guard<std::mutex> hold(lock);
        woken = true;
        changed.notify_all();
    }

    // Hands frames to the thread and waits until it posted them.
    std::vector<bool> feed(const std::vector<Bytes>& frames) {
        std::unique_lock<std::mutex> hold(lock);
        results.clear();
        for (const Bytes& f : frames) script.push_back(f);
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(5),
                         [&] { return results.size() == frames.size(); });
        return results;
    }

    std::atomic<int> prepared{0};
    std::atomic<int> passes{0};

  private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Bytes> script;
    std::vector<bool> results;
    bool woken = false;
};

struct BackendRig {
    BackendRig() : backend(&simulation, &bridgeEnd) {
        EXPECT_TRUE(guest.port.connectTo(&bridgeEnd));
    }
    size_t runCallbacks() {
        simulation.scheduler.waitQueued(std::chrono::seconds(2));
        return simulation.scheduler.runQueued();
    }
    Simulation simulation;
    smsc::VirtualEthernetPort bridgeEnd;
    GuestEnd guest;
    ScriptedBackend backend;
};

TEST(VEPBackend, FramesFromTheThreadReachTheGuestIntactAndInOrder) {
    BackendRig t;
    t.backend.start();
    EXPECT_TRUE(t.backend.threadRunning());
    EXPECT_EQ(t.backend.prepared.load(), 1);
    const std::vector<Bytes> frames = {numbered(1, 60), numbered(2, 1514), numbered(3, 65568)};
    EXPECT_EQ(t.backend.feed(frames), (std::vector<bool>{true, true, true}));
    // A zero-length frame is refused rather than recorded.
    EXPECT_EQ(t.backend.feed({Bytes()}), (std::vector<bool>{false}));
    EXPECT_GE(t.runCallbacks(), 1u);
    EXPECT_EQ(t.guest.frames, frames);
    t.backend.stop();
    EXPECT_FALSE(t.backend.threadRunning());
}

TEST(VEPBackend, StopDiscardsAndFreesAndAStartBeginsEmpty) {
    BackendRig t;
    t.backend.start();
    t.backend.feed({numbered(1, 60), numbered(2, 60)});
    EXPECT_GE(t.backend.frames().allocatedBuffers(), 1);
    const auto begun = std::chrono::steady_clock::now();
    t.backend.stop();
    // The wake makes the waiting pass return: no waiting out its time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(150));
    EXPECT_EQ(t.backend.frames().allocatedBuffers(), 0);
    t.simulation.scheduler.runQueued();  // the signals raised before the stop find nothing
    EXPECT_TRUE(t.guest.frames.empty());
    t.backend.start();
    EXPECT_EQ(t.backend.prepared.load(), 2);
    t.backend.feed({numbered(3, 60)});
    t.runCallbacks();
    EXPECT_EQ(t.guest.frames, std::vector<Bytes>{numbered(3, 60)});
}

TEST(VEPBackend, StopWhenIdleLeavesTheRingAlone) {
    BackendRig t;
    // No thread: the test is the producer.
    ASSERT_TRUE(t.backend.postToSimulation(numbered(1, 60).data(), 60));
    const uint32_t written = t.backend.frames().writePosition();
    t.backend.stop();
    EXPECT_EQ(t.backend.frames().writePosition(), written);
    EXPECT_EQ(t.backend.frames().allocatedBuffers(), 1);
    t.simulation.scheduler.runQueued();
    EXPECT_EQ(t.guest.frames, std::vector<Bytes>{numbered(1, 60)});
}

TEST(VEPBackend, FramesPostedDuringADeliveryGoInTheSameCallback) {
    BackendRig t;
    ASSERT_TRUE(t.backend.postToSimulation(numbered(1, 60).data(), 60));
    int posted = 0;
    t.guest.onFrame = [&] {
        if (posted++ < 2) t.backend.postToSimulation(numbered(10 + posted, 70).data(), 70);
    };
    t.backend.deliverFrames();
    EXPECT_EQ(t.guest.frames,
              (std::vector<Bytes>{numbered(1, 60), numbered(11, 70), numbered(12, 70)}));
}

TEST(VEPBackend, UnboundGuestEndConsumesAndDrops) {
    Simulation simulation;
    smsc::VirtualEthernetPort lonely;
    ScriptedBackend backend(&simulation, &lonely);
    ASSERT_TRUE(backend.postToSimulation(numbered(1, 60).data(), 60));
    backend.deliverFrames();
    EXPECT_EQ(backend.frames().readPosition(), backend.frames().writePosition());
}

}  // namespace test_framering
