// Flow control with scripted peripherals on "dma_port" lines: requests pace the bursts, the
// controller answers with terminal-count and clear responses, a peripheral that ends the
// transfer, and a request raised from inside another channel's bus access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform_dma/DmaBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace dma_flow {

using dma_bench::ConfigWord;
using dma_bench::ControlWord;
using dma_bench::DmaBench;
using dma_bench::DmaOptions;
using dma_bench::LoggedRam;
using dma_bench::ScriptedPeer;
using Codes = std::vector<uint32_t>;

// The peripheral's data register: a fixed address in ram0.
constexpr uint32_t kPeripheralData = 0x6000;

DmaOptions clearing(bool generateClear) {
    DmaOptions o;
    o.params["generate_clear"] = generateClear ? "true" : "false";
    return o;
}

class SQ558_DMAC_Clear : public ::testing::TestWithParam<bool> {};

// Peripheral to memory, the controller counting: a burst request held high moves both bursts.
// The request arrives before any channel names the line and is remembered.
TEST_P(SQ558_DMAC_Clear, PeripheralSourceUnderControllerCount) {
    DmaBench b(clearing(GetParam()));
    ScriptedPeer& source = b.peer(4);
    source.request(1);
    b.ram0.poke32(kPeripheralData, 0xFEED);
    b.enableController();
    b.program(0, kPeripheralData, 0x2000, 0,
              ControlWord().size(8).bursts(1, 1).fixedSource().word(),
              ConfigWord().source(4).flow(2).word());
    b.runTicks(50);
    EXPECT_EQ(source.responses, GetParam() ? Codes({2, 3}) : Codes({1}));
    EXPECT_EQ(b.ram0.count(true), 8u);
    EXPECT_EQ(b.ram0.peek32(0x201C), 0xFEEDu);
    EXPECT_EQ(b.read(0x01C), 0u);
}

// Single requests move one item each; the peripheral drops its line on every response it gets.
TEST_P(SQ558_DMAC_Clear, SingleRequestsMoveOneItemEach) {
    DmaBench b(clearing(GetParam()));
    ScriptedPeer& source = b.peer(2);
    source.onResponse = [&source](uint32_t) { source.request(0); };
    b.enableController();
    b.program(1, kPeripheralData, 0x2000, 0,
              ControlWord().size(3).bursts(1, 1).fixedSource().word(),
              ConfigWord().source(2).flow(2).word());
    b.runTicks(10);
    EXPECT_EQ(b.ram0.count(false), 0u) << "waiting for a request";
    EXPECT_EQ(b.dma->channel(1).state, Component__SQ558_DMAC::Waiting);
    for (size_t i = 1; i <= 3; ++i) {
        source.request(2);
        b.runTicks(10);
        EXPECT_EQ(b.ram0.count(false), GetParam() ? i : 3u) << i;
    }
    EXPECT_EQ(source.responses, GetParam() ? Codes({2, 2, 3}) : Codes({1}));
    EXPECT_EQ(b.ram0.count(true), 3u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

// Memory to peripheral: only a burst request starts a destination burst.
TEST_P(SQ558_DMAC_Clear, PeripheralDestinationNeedsBurstRequests) {
    DmaBench b(clearing(GetParam()));
    ScriptedPeer& sink = b.peer(7);
    b.enableController();
    b.program(0, 0x1000, kPeripheralData, 0,
              ControlWord().size(8).bursts(1, 1).fixedDestination().word(),
              ConfigWord().destination(7).flow(1).word());
    sink.request(2);
    b.runTicks(10);
    EXPECT_EQ(b.ram0.count(true), 0u) << "a single request moves nothing to a destination";
    sink.request(1);
    b.runTicks(50);
    EXPECT_EQ(b.ram0.count(true), 8u);
    EXPECT_EQ(sink.responses, GetParam() ? Codes({2, 3}) : Codes({1}));
    EXPECT_EQ(b.read(0x01C), 0u);
}

INSTANTIATE_TEST_SUITE_P(GenerateClear, SQ558_DMAC_Clear, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// Peripheral to memory with the peripheral ending the transfer: it streams bursts until, from
// inside the eighth read, it switches to "last burst"; one more burst follows, then the channel
// writes what its FIFO holds and reaches terminal count.
TEST(SQ558_DMAC_FlowControl, SourcePeripheralEndsTheTransfer) {
    DmaBench b;
    ScriptedPeer& source = b.peer(3);
    size_t reads = 0;
    b.ram0.onAccess = [&](const LoggedRam::Access& a) {
        if (!a.write && a.address == kPeripheralData && ++reads == 8) source.request(4);
        if (!a.write && a.address == kPeripheralData)
            b.ram0.poke32(kPeripheralData, uint32_t(reads));
    };
    source.request(1);
    b.enableController();
    b.program(0, kPeripheralData, 0x2000, 0,
              ControlWord().bursts(1, 1).fixedSource().tcInterrupt().word(),
              ConfigWord().source(3).flow(6).word());
    b.runTicks(50);
    EXPECT_EQ(reads, 12u);
    EXPECT_EQ(b.ram0.count(true), 12u);
    for (uint32_t i = 1; i < 12; ++i) EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), i) << i;
    EXPECT_EQ(source.responses, Codes({1}));
    EXPECT_EQ(b.read(0x014), 1u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

// A request raised by a peripheral that channel 5's own read reaches makes channel 2 runnable:
// channel 5 stops after its current operation (the rest of its source burst) and channel 2
// runs to its end before channel 5 goes on.
TEST(SQ558_DMAC_FlowControl, RequestDuringAStepHandsTheEngineOver) {
    DmaBench b;
    ScriptedPeer& source = b.peer(1);
    for (uint32_t i = 0; i < 16; ++i) b.ram0.poke32(0x1000 + 4 * i, 0x500 + i);
    b.ram0.poke32(kPeripheralData, 0x222);
    b.enableController();
    b.program(2, kPeripheralData, 0x7000, 0,
              ControlWord().size(4).bursts(1, 1).fixedSource().word(),
              ConfigWord().source(1).flow(2).word());
    b.runTicks(10);
    ASSERT_EQ(b.dma->channel(2).state, Component__SQ558_DMAC::Waiting);
    b.ram0.log.clear();
    b.ram0.onAccess = [&](const LoggedRam::Access& a) {
        if (!a.write && a.address == 0x1004) source.request(1);
    };
    b.program(5, 0x1000, 0x2000, 0, ControlWord().size(16).bursts(1, 1).word(),
              ConfigWord().word());
    b.runTicks(100);
    const std::vector<std::string> trace = b.ram0.trace();
    ASSERT_EQ(trace.size(), 40u);
    const std::vector<std::string> start(trace.begin(), trace.begin() + 12);
    EXPECT_EQ(start,
              (std::vector<std::string>{"R4@0x1000", "R4@0x1004", "R4@0x1008", "R4@0x100c",
                                        "R4@0x6000", "R4@0x6000", "R4@0x6000", "R4@0x6000",
                                        "W4@0x7000", "W4@0x7004", "W4@0x7008", "W4@0x700c"}));
    EXPECT_EQ(trace[12], "W4@0x2000") << "channel 5 goes on with what its FIFO held";
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), 0x500 + i);
    EXPECT_EQ(b.read(0x01C), 0u);
}

}  // namespace dma_flow
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
