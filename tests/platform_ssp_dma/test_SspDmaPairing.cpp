// The serial port paired with the DMA controller through the real port glue:
//
//   rxd driver -> ssp "rxd"        ssp "rx_dma_port" -> dma "dma_port[kRxLine]"
//                                  ssp "tx_dma_port" -> dma "dma_port[kTxLine]"
//   dma "pvbus1_m" -> ssp "pvbus"  (SSPDR at 0x08 of master 1's space)
//   dma "pvbus0_m" -> ram0         (a logging memory)
//   bus bench generator -> decoder -> dma registers, ssp registers
//
// Frames arrive on the port's receive input at chosen SystemC times; the controller moves them
// to memory, paced by the port's requests against its watermark of four frames: 1 (burst) after
// a receive that leaves fewer than four frames or a read that leaves four or fewer, else 2
// (single).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platform_dma/DmaBench.h"
#include "tests/platform_ssp/SspBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace ssp_dma_pairing {

using dma_bench::ConfigWord;
using dma_bench::ControlWord;
using dma_bench::DmaBench;
using dma_bench::DmaOptions;
using dma_bench::LoggedRam;
using Ssp = Component__SQ417_SSP_TQB2;
using Levels = std::vector<uint32_t>;

constexpr uint32_t kRxLine = 5, kTxLine = 9;
constexpr uint32_t kSspDr = 0x08;            // in master 1's space
constexpr uint64_t kSspWindow = 0x20000000;  // in the bench generator's space
constexpr uint32_t kBuffer = 0x2000;         // in ram0
constexpr uint32_t kEnabledChannels = 0x01C, kRawTc = 0x014;

DmaOptions withParams(const char* maxTransfer, const char* activateDelay) {
    DmaOptions o;
    o.connectMaster1 = false;  // master 1 reaches the serial port
    o.params["max_transfer"] = maxTransfer;
    o.params["activate_delay"] = activateDelay;
    return o;
}

class Pairing {
  public:
    explicit Pairing(const DmaOptions& options = withParams("256", "0")) : b(options) {
        ssp = std::make_unique<Ssp>("top.ssp", &b.clock.sim, tq::Params());
        tq::Port* window = b.bus.decoder->mapRange(kSspWindow, kSspWindow + 0xFFF, 0, 0xFFF);
        EXPECT_TRUE(window && window->connectTo(ssp->findPort("pvbus")));
        EXPECT_TRUE(b.dma->findPort("pvbus1_m")->connectTo(ssp->findPort("pvbus")));
        EXPECT_TRUE(ssp->findPort("rx_dma_port")->connectTo(b.dma->findPort("dma_port", kRxLine)));
        EXPECT_TRUE(ssp->findPort("tx_dma_port")->connectTo(b.dma->findPort("dma_port", kTxLine)));
        EXPECT_TRUE(ssp->findPort("txd")->connectTo(&txd.port));
        EXPECT_TRUE(ssp->findPort("rxintr")->connectTo(&rxintr.port));
        EXPECT_TRUE(rxd.connectTo(ssp->findPort("rxd")));
        ssp->init();
        ssp->reset(0);
        // The receive FIFO's level as each item reaches memory.
        b.ram0.onAccess = [this](const LoggedRam::Access& a) {
            if (a.write) levels.push_back(ssp->rxLevel());
        };
    }
    ~Pairing() { ssp.reset(); }

    void receive(uint32_t frame) { rxd.setValue(frame); }
    uint32_t sspRead(uint32_t offset) { return b.bus.read32(kSspWindow + offset); }
    uint32_t stored(uint32_t k) const { return b.ram0.peek32(kBuffer + 4 * k); }
    // When "inttc" changed, in ticks of the controller's clock.
    std::vector<uint64_t> tcTicks() const {
        std::vector<uint64_t> out;
        for (uint64_t t : b.tc.times)
            out.push_back(t / (clocktest::kTicksPerSecond / DmaBench::kHz));
        return out;
    }
    std::vector<uint64_t> writeTicks() const {
        std::vector<uint64_t> out;
        for (const LoggedRam::Access& a : b.ram0.log)
            if (a.write) out.push_back(a.tick);
        return out;
    }
    // Peripheral to memory on channel 0, word items, the controller counting.
    void receiveChannel(uint32_t items, uint32_t burstCode) {
        b.program(0, kSspDr, kBuffer, 0,
                  ControlWord()
                      .size(items)
                      .bursts(burstCode, burstCode)
                      .masters(1, 0)
                      .fixedSource()
                      .tcInterrupt()
                      .word(),
                  ConfigWord().source(kRxLine).flow(2).tcMask().word());
    }

    DmaBench b;
    std::unique_ptr<Ssp> ssp;
    ssp_bench::ValueRecorder txd;
    platform_basic::SignalProbe rxintr;
    Value_EA rxd;
    Levels levels;
};

struct Budget {
    const char* maxTransfer;
    Levels levels;                     // the FIFO's level as each frame reaches memory
    std::vector<uint64_t> writeTicks;  // after the enabling write
    uint64_t tcTick;
};

void PrintTo(const Budget& b, std::ostream* os) { *os << "max_transfer " << b.maxTransfer; }

// One case a test: each needs a bench, and a program makes one bench at a time.
class SspDmaQueued : public ::testing::TestWithParam<Budget> {};

// Eight frames wait in the FIFO when the channel starts: above the watermark every read
// requests 2 and the controller takes one frame per set-up; the read that leaves four requests
// 1 and the last four frames go in one burst of four. With the default budget all of it happens
// inside the enabling write; with a budget of 4 units it is cut into batches 4 ticks apart, one
// frame each (a set-up, its read and the write), until the burst: its first read ends a batch,
// the next batch writes that frame and reads the other three, the last one writes them.
TEST_P(SspDmaQueued, FramesMoveAsSinglesThenOneBurst) {
    const Budget& c = GetParam();
    Pairing p(withParams(c.maxTransfer, "0"));
    for (uint32_t i = 0; i < 8; ++i) p.receive(0x10000 | (0xA0 + i));  // the port keeps 16 bits
    p.b.bus.write32(kSspWindow + 0x14, Ssp::kReceive);                 // SSPIMSC
    p.b.enableController();
    p.b.runTicks(3);
    const uint64_t enabledAt = p.b.now();
    p.receiveChannel(8, 1);
    p.b.runTicks(c.tcTick + 1);
    EXPECT_EQ(p.levels, c.levels);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(p.stored(i), 0xA0 + i) << i;
    std::vector<uint64_t> ticks = p.writeTicks();
    for (uint64_t& t : ticks) t -= enabledAt;
    EXPECT_EQ(ticks, c.writeTicks);
    EXPECT_EQ(p.b.tc.seen, std::vector<uint32_t>({0}));
    EXPECT_EQ(p.tcTicks(), std::vector<uint64_t>({enabledAt + c.tcTick}));
    EXPECT_EQ(p.b.read(kRawTc), 1u);
    // The controller's reads raise the receive interrupt as software's would: every read that
    // left four frames or fewer.
    EXPECT_EQ(p.rxintr.seen, std::vector<uint32_t>(5, 0));
    p.b.runTicks(100);
    EXPECT_EQ(p.b.read(kEnabledChannels), 0u);
    EXPECT_FALSE(p.b.dma->isBusy()) << "the engine rests once the timer found nothing left";
    EXPECT_EQ(p.ssp->rxLevel(), 0u);
    EXPECT_EQ(p.sspRead(0x18) & Ssp::kReceive, Ssp::kReceive) << "reads left <= 4 frames";
    EXPECT_EQ(p.b.dma->peripheral(kRxLine).hardwareRequest, 1u) << "the last read left 0";
}

INSTANTIATE_TEST_SUITE_P(
    MaxTransfer, SspDmaQueued,
    ::testing::Values(Budget{"256", {7, 6, 5, 4, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
                      Budget{"4", {7, 6, 5, 4, 3, 0, 0, 0}, {0, 4, 8, 12, 16, 20, 20, 20}, 20}),
    [](const auto& info) { return std::string("Budget") + info.param.maxTransfer; });

// With an activation delay the first request only arms the timer: frames that arrive within
// the delay are all there when the engine runs, `activate_delay` ticks after the first one.
TEST(SspDmaPairing, ActivationDelayGathersFramesArrivingMeanwhile) {
    Pairing p(withParams("256", "8"));
    p.b.enableController();
    p.receiveChannel(4, 1);
    p.b.runTicks(20);
    ASSERT_EQ(p.b.dma->channel(0).state, Component__SQ558_DMAC::Waiting) << "no request yet";
    ASSERT_FALSE(p.b.dma->isBusy());
    const uint64_t first = p.b.now();
    for (uint32_t i = 0; i < 4; ++i) {
        p.receive(0xC0 + i);
        p.b.runTicks(1);
    }
    EXPECT_TRUE(p.levels.empty());
    p.b.runTicks(10);
    // The fourth frame raised the request to 2: one single, then a burst of the other three.
    EXPECT_EQ(p.levels, Levels({3, 0, 0, 0}));
    EXPECT_EQ(p.writeTicks(), std::vector<uint64_t>(4, first + 8));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p.stored(i), 0xC0 + i) << i;
    EXPECT_EQ(p.b.tc.seen, std::vector<uint32_t>({0}));
    EXPECT_EQ(p.tcTicks(), std::vector<uint64_t>({first + 8}));
    EXPECT_EQ(p.b.read(kEnabledChannels), 0u);
}

// The port's request never falls back to 0: a read of an empty FIFO returns 0 and still
// requests 1. So a channel it paces does not wait for the next frame but reads on to its
// count, and the frames that arrive later stay in the FIFO.
TEST(SspDmaPairing, RequestStaysUpOnAnEmptyFifo) {
    Pairing p;
    p.b.enableController();
    p.receiveChannel(4, 0);
    p.b.runTicks(10);
    ASSERT_EQ(p.b.dma->channel(0).state, Component__SQ558_DMAC::Waiting);
    for (uint32_t i = 0; i < 4; ++i) {
        p.receive(0xE0 + i);
        p.b.runTicks(10);
    }
    EXPECT_EQ(p.levels, Levels({0, 0, 0, 0}));
    EXPECT_EQ(p.writeTicks(), std::vector<uint64_t>(4, 10)) << "all inside the first receive";
    EXPECT_EQ(p.stored(0), 0xE0u);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(p.stored(i), 0u) << i;
    EXPECT_EQ(p.b.read(kRawTc), 1u);
    EXPECT_EQ(p.b.read(kEnabledChannels), 0u);
    ASSERT_EQ(p.ssp->rxLevel(), 3u);
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(p.sspRead(kSspDr), 0xE0 + i) << i;
}

// The transmit port never requests: a memory-to-peripheral channel that names its line waits
// until software raises the burst request, then writes SSPDR and every word leaves on "txd"
// whole.
TEST(SspDmaPairing, TransmitNeedsASoftwareRequest) {
    Pairing p;
    const std::vector<uint32_t> words = {0xA5A50001, 0x5A5A0002, 0xFFFF0003, 0x00000004};
    for (uint32_t i = 0; i < 4; ++i) p.b.ram0.poke32(0x3000 + 4 * i, words[i]);
    p.b.enableController();
    p.b.program(1, 0x3000, kSspDr, 0,
                ControlWord().size(4).bursts(1, 1).masters(0, 1).fixedDestination().word(),
                ConfigWord().destination(kTxLine).flow(1).word());
    p.b.runTicks(20);
    EXPECT_TRUE(p.txd.seen.empty());
    EXPECT_EQ(p.b.dma->channel(1).state, Component__SQ558_DMAC::Waiting);
    p.b.write(0x020, 1u << kTxLine);  // SoftBReq
    p.b.runTicks(20);
    EXPECT_EQ(p.txd.seen, words);
    EXPECT_EQ(p.b.read(kEnabledChannels), 0u);
    EXPECT_EQ(p.b.read(0x020), 0u) << "terminal count took the software request back";
    EXPECT_EQ(p.sspRead(0x0C), 7u);
}

}  // namespace ssp_dma_pairing
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
