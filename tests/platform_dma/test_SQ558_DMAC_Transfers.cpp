// The transfer engine against real SystemC time, with a logging memory behind each master:
// batches and their timing, item widths and byte lanes, linked lists, channel priority, halting
// and the FIFO's bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/platform_dma/DmaBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace dma_transfers {

using dma_bench::ConfigWord;
using dma_bench::ControlWord;
using dma_bench::DmaBench;
using dma_bench::DmaOptions;
using dma_bench::LoggedRam;

constexpr uint32_t channelBase(int n) { return 0x100 + 0x20 * static_cast<uint32_t>(n); }

DmaOptions withParam(const char* name, const char* value) {
    DmaOptions o;
    o.params[name] = value;
    return o;
}

void fillWords(LoggedRam& ram, uint32_t at, uint32_t count, uint32_t seed) {
    for (uint32_t i = 0; i < count; ++i) ram.poke32(at + 4 * i, seed + i * 0x01010101u);
}

// Accesses to [from, to) grouped by tick: tick -> number of accesses.
std::map<uint64_t, size_t> byTick(const LoggedRam& ram, uint32_t from, uint32_t to) {
    std::map<uint64_t, size_t> out;
    for (const LoggedRam::Access& a : ram.log)
        if (a.address >= from && a.address < to) ++out[a.tick];
    return out;
}

const ControlWord kSixteenWords = ControlWord().size(16).bursts(1, 1).tcInterrupt();

TEST(SQ558_DMAC_Transfers, SixteenWordsMoveInsideTheEnablingWrite) {
    DmaBench b;
    fillWords(b.ram0, 0x1000, 16, 0x10203040);
    b.enableController();
    b.program(0, 0x1000, 0x2000, 0, kSixteenWords.word(), ConfigWord().word());
    // Runs of four reads then four writes, all at tick 0, and the channel already finished.
    std::vector<std::string> expected;
    for (uint32_t burst = 0; burst < 4; ++burst) {
        for (const char* kind : {"R4@0x", "W4@0x"})
            for (uint32_t i = 0; i < 4; ++i) {
                char text[32];
                std::snprintf(text, sizeof text, "%s%x", kind,
                              (kind[0] == 'R' ? 0x1000 : 0x2000) + 16 * burst + 4 * i);
                expected.push_back(text);
            }
    }
    EXPECT_EQ(b.ram0.trace(), expected);
    EXPECT_EQ(byTick(b.ram0, 0, LoggedRam::kSize), (std::map<uint64_t, size_t>{{0, 32}}));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), b.ram0.peek32(0x1000 + 4 * i));
    EXPECT_EQ(b.read(0x01C), 0u);
    EXPECT_EQ(b.read(0x014), 1u);
    EXPECT_EQ(b.read(0x100), 0x1040u) << "the addresses advanced";
    EXPECT_EQ(b.read(0x104), 0x2040u);
    // 40 units: the timer runs for 40 ticks and its callback only clears busy.
    EXPECT_TRUE(b.timerSet());
    EXPECT_TRUE(b.dma->isBusy());
    b.runTicks(39);
    EXPECT_TRUE(b.dma->isBusy());
    b.runTicks(2);
    EXPECT_FALSE(b.dma->isBusy());
    EXPECT_FALSE(b.timerSet());
    EXPECT_EQ(b.ram0.log.size(), 32u);
}

TEST(SQ558_DMAC_Transfers, MaxTransferCutsTheCopyIntoBatches) {
    DmaBench b(withParam("max_transfer", "10"));
    fillWords(b.ram0, 0x1000, 16, 0xA0000000);
    b.enableController();
    b.program(0, 0x1000, 0x2000, 0, kSixteenWords.word(), ConfigWord().word());
    b.runTicks(31);
    const std::map<uint64_t, size_t> batches{{0, 4}, {10, 4}, {20, 4}, {30, 4}};
    EXPECT_EQ(byTick(b.ram0, 0x1000, 0x1040), batches) << "reads";
    EXPECT_EQ(byTick(b.ram0, 0x2000, 0x2040), batches) << "writes";
    // The fourth batch reached terminal count; the channel leaves only with the next callback.
    EXPECT_EQ(b.read(0x014), 1u);
    EXPECT_EQ(b.read(0x01C), 1u);
    b.runTicks(10);
    EXPECT_EQ(b.read(0x01C), 0u);
    EXPECT_FALSE(b.dma->isBusy());
}

TEST(SQ558_DMAC_Transfers, ActivateDelayPostponesTheFirstBatch) {
    DmaBench b(withParam("activate_delay", "5"));
    fillWords(b.ram0, 0x1000, 16, 1);
    b.enableController();
    const uint64_t start = b.now();
    b.program(0, 0x1000, 0x2000, 0, kSixteenWords.word(), ConfigWord().word());
    EXPECT_TRUE(b.ram0.log.empty());
    b.runTicks(50);
    ASSERT_EQ(b.ram0.log.size(), 32u);
    EXPECT_EQ(b.ram0.log.front().tick, start + 5);
    EXPECT_EQ(b.ram0.log.back().tick, start + 5);
    EXPECT_EQ(b.read(0x01C), 0u);
}

TEST(SQ558_DMAC_Transfers, ItemWidthsAndByteLanes) {
    struct Case {
        const char* name;
        uint32_t configuration;  // the controller's: bit 2 makes master 1 big-endian
        uint32_t srcWidth, dstWidth, size;
        size_t reads, writes;
        std::vector<uint32_t> destination;  // words at ram0 0x2000
    };
    // Source words at ram1 0x1000: 0x44332211, 0x88776655.
    const Case cases[] = {
        {"byte to word, size 6: one word, the last two bytes never read",
         1,
         0,
         2,
         6,
         4,
         1,
         {0x44332211, 0}},
        {"width codes 3 to 7 move bytes", 1, 5, 7, 3, 3, 3, {0x00332211, 0}},
        {"halfword to byte", 1, 1, 0, 2, 2, 4, {0x44332211, 0}},
        {"word to halfword", 1, 2, 1, 2, 2, 4, {0x44332211, 0x88776655}},
        {"big-endian word source reverses its bytes", 5, 2, 2, 2, 2, 2, {0x11223344, 0x55667788}},
        {"big-endian bytes come from the mirrored lanes", 5, 0, 2, 4, 4, 1, {0x11223344, 0}},
        {"big-endian halfwords likewise, swapped", 5, 1, 2, 2, 2, 1, {0x11223344, 0}},
    };
    DmaBench b;  // one kernel per process: the cases share the bench and reset it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.dma->reset(0);
        for (LoggedRam* ram : {&b.ram0, &b.ram1}) {
            ram->log.clear();
            std::fill(ram->bytes.begin(), ram->bytes.end(), 0);
        }
        b.ram1.poke32(0x1000, 0x44332211);
        b.ram1.poke32(0x1004, 0x88776655);
        b.write(0x030, c.configuration);
        ControlWord w = ControlWord().size(c.size).widths(c.srcWidth, c.dstWidth);
        w.masters(1, 0);
        b.program(0, 0x1000, 0x2000, 0, w.word(), ConfigWord().word());
        EXPECT_EQ(b.ram1.count(false), c.reads);
        EXPECT_EQ(b.ram0.count(true), c.writes);
        for (size_t i = 0; i < c.destination.size(); ++i)
            EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * static_cast<uint32_t>(i)), c.destination[i]) << i;
        EXPECT_EQ(b.read(0x01C), 0u) << "finished";
    }
}

TEST(SQ558_DMAC_Transfers, BigEndianDestinationMirrorsTheLanes) {
    DmaBench b;
    b.ram0.poke32(0x1000, 0x44332211);
    b.write(0x030, 1 | 4);  // master 1 big-endian
    ControlWord w = ControlWord().size(4).widths(0, 0);
    w.masters(0, 1);
    b.program(0, 0x1000, 0x2000, 0, w.word(), ConfigWord().word());
    EXPECT_EQ(b.ram1.trace(),
              (std::vector<std::string>{"W1@0x2003", "W1@0x2002", "W1@0x2001", "W1@0x2000"}));
    EXPECT_EQ(b.ram1.peek32(0x2000), 0x11223344u);
}

TEST(SQ558_DMAC_Transfers, LinkedListItems) {
    DmaBench b;
    fillWords(b.ram0, 0x1000, 12, 0x100);
    const ControlWord plain = ControlWord().size(2);
    const ControlWord raising = ControlWord().size(4).tcInterrupt();
    // Item A at 0x800 (raises at its end) -> item B at 0x810 (last, bit 31 clear).
    const uint32_t itemA[] = {0x1008, 0x2008, 0x810, raising.word()};
    const uint32_t itemB[] = {0x1018, 0x2018, 0x0, plain.word()};
    for (uint32_t i = 0; i < 4; ++i) {
        b.ram0.poke32(0x800 + 4 * i, itemA[i]);
        b.ram0.poke32(0x810 + 4 * i, itemB[i]);
    }
    // While item B's first word is read, item A's terminal count has already been raised.
    uint32_t rawWhileB = 0xFFFFFFFF;
    b.ram0.onAccess = [&](const LoggedRam::Access& a) {
        if (!a.write && a.address == 0x1018 && rawWhileB == 0xFFFFFFFF)
            rawWhileB = b.dma->readRegister(0x014);
    };
    b.enableController();
    b.program(0, 0x1000, 0x2000, 0x800, plain.word(), ConfigWord().tcMask().word());
    EXPECT_EQ(rawWhileB, 1u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), 0x100 + i * 0x01010101u) << i;
    EXPECT_EQ(b.ram0.peek32(0x2020), 0u);
    EXPECT_EQ(b.read(0x01C), 0u);
    EXPECT_EQ(b.read(0x108), 0u) << "the last item's link";
    EXPECT_EQ(b.tc.seen, std::vector<uint32_t>{0});
    // A chain that ends on an item with bit 31 clear raises nothing of its own (it starts
    // once the first run's timer has expired).
    b.write(0x008, 1);
    b.program(1, 0x1000, 0x3000, 0x810, plain.word(), ConfigWord().tcMask().word());
    b.runTicks(100);
    EXPECT_EQ(b.read(0x014), 0u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

TEST(SQ558_DMAC_Transfers, LinkWordsWithoutAddressEndTheList) {
    DmaBench b;
    for (uint32_t link : {0x1u, 0x3u}) {
        SCOPED_TRACE(link);
        b.dma->reset(0);
        b.ram0.log.clear();
        b.enableController();
        b.program(0, 0x1000, 0x2000, link, ControlWord().size(1).tcInterrupt().word(),
                  ConfigWord().word());
        EXPECT_EQ(b.read(0x01C), 0u);
        EXPECT_EQ(b.read(0x014), 1u);
        EXPECT_TRUE(b.ram1.log.empty()) << "no item is fetched through master 1";
        EXPECT_EQ(b.ram0.log.size(), 2u);
    }
}

TEST(SQ558_DMAC_Transfers, LowerChannelOvertakesBetweenBatches) {
    DmaBench b(withParam("max_transfer", "10"));
    fillWords(b.ram0, 0x1000, 16, 0x55000000);
    fillWords(b.ram0, 0x4000, 4, 0x22000000);
    b.enableController();
    b.program(5, 0x1000, 0x2000, 0, kSixteenWords.word(), ConfigWord().word());
    b.runTicks(5);
    b.program(2, 0x4000, 0x5000, 0, ControlWord().size(4).bursts(1, 1).word(), ConfigWord().word());
    EXPECT_EQ(b.ram0.count(false), 4u) << "channel 2 waits for the next batch";
    EXPECT_EQ(b.read(0x01C), 0x24u);
    b.runTicks(60);
    EXPECT_EQ(byTick(b.ram0, 0x4000, 0x5040), (std::map<uint64_t, size_t>{{10, 8}}));
    EXPECT_EQ(byTick(b.ram0, 0x1000, 0x2040),
              (std::map<uint64_t, size_t>{{0, 8}, {20, 8}, {30, 8}, {40, 8}}));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), 0x55000000 + i * 0x01010101u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

TEST(SQ558_DMAC_Transfers, AHigherChannelWaitsForTheLowerOne) {
    DmaBench b(withParam("max_transfer", "10"));
    b.enableController();
    b.program(2, 0x1000, 0x2000, 0, kSixteenWords.word(), ConfigWord().word());
    b.runTicks(5);
    b.program(5, 0x4000, 0x5000, 0, ControlWord().size(4).bursts(1, 1).word(), ConfigWord().word());
    b.runTicks(60);
    // Channel 2 keeps the engine through its batches (0..30) and leaves at 40; then channel 5.
    EXPECT_EQ(byTick(b.ram0, 0x4000, 0x5040), (std::map<uint64_t, size_t>{{40, 8}}));
}

TEST(SQ558_DMAC_Transfers, HaltStopsReadingAndDrainsTheFifo) {
    // Six units a batch: the first reads one source burst into the FIFO.
    DmaBench b(withParam("max_transfer", "6"));
    fillWords(b.ram0, 0x1000, 16, 0x77000000);
    b.enableController();
    const ConfigWord running = ConfigWord();
    b.program(0, 0x1000, 0x2000, 0, kSixteenWords.word(), running.word());
    EXPECT_EQ(b.ram0.count(false), 4u);
    EXPECT_NE(b.read(0x110) & (1u << 17), 0u);
    b.runTicks(3);
    ConfigWord halted = running;
    halted.halt();
    b.write(0x110, halted.word());
    b.runTicks(30);
    EXPECT_EQ(b.ram0.count(false), 4u) << "no source burst after the halt";
    EXPECT_EQ(b.ram0.count(true), 4u) << "what the FIFO held is written";
    EXPECT_EQ(b.read(0x110) & (1u << 17), 0u) << "nothing left";
    EXPECT_EQ(b.read(0x01C), 1u) << "still enabled, waiting";
    EXPECT_EQ(b.dma->channel(0).state, Component__SQ558_DMAC::Waiting);
    b.write(0x110, running.word());
    b.runTicks(100);
    EXPECT_EQ(b.read(0x01C), 0u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), 0x77000000 + i * 0x01010101u);
}

// Long bursts through a FIFO far smaller than them, and through one as large as the storage;
// below the widest item a FIFO could take nothing and above the storage it would overrun it, so
// the size is clamped to 4..1024.
struct FifoCase {
    const char* value;
    uint32_t capacity;
};
class SQ558_DMAC_Fifo : public ::testing::TestWithParam<FifoCase> {};

TEST_P(SQ558_DMAC_Fifo, LongBurstsArriveWhole) {
    DmaBench b(withParam("fifo_size", GetParam().value));
    EXPECT_EQ(b.dma->channel(3).capacity, GetParam().capacity);
    fillWords(b.ram0, 0x1000, 1024, 0x01000000);
    b.enableController();
    b.program(3, 0x1000, 0x8000, 0, ControlWord().size(1024).bursts(7, 7).word(),
              ConfigWord().word());
    b.runTicks(3000);
    EXPECT_EQ(b.read(0x01C), 0u);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(b.ram0.peek32(0x8000 + 4 * i), 0x01000000 + i * 0x01010101u) << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SQ558_DMAC_Fifo,
                         ::testing::Values(FifoCase{"16", 16}, FifoCase{"1024", 1024},
                                           FifoCase{"1", 4}, FifoCase{"0", 4},
                                           FifoCase{"5000", 1024}),
                         [](const auto& info) {
                             return std::string("fifo_size_") + info.param.value;
                         });

}  // namespace dma_transfers
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
