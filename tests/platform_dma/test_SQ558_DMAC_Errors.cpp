// Error paths and the cases where a channel cannot go on: bus errors on either side, failed
// linked-list loads, the interrupt outputs, channels that can make no progress, endings reached
// while halted, and the controller disabled from inside its own run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform_dma/DmaBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace dma_errors {

using dma_bench::ConfigWord;
using dma_bench::ControlWord;
using dma_bench::DmaBench;
using dma_bench::DmaOptions;
using dma_bench::LoggedRam;
using dma_bench::ScriptedPeer;
using Levels = std::vector<uint32_t>;

constexpr uint32_t channelBase(int n) { return 0x100 + 0x20 * static_cast<uint32_t>(n); }

DmaOptions withParam(const char* name, const char* value) {
    DmaOptions o;
    o.params[name] = value;
    return o;
}

TEST(SQ558_DMAC_Errors, UnconnectedMasterPutsTheChannelIntoError) {
    DmaOptions o;
    o.connectMaster1 = false;
    DmaBench b(o);
    b.enableController();
    ::testing::internal::CaptureStdout();
    // Channel 1: source through master 1, error interrupt masked off.
    ControlWord fromMaster1 = ControlWord().size(4);
    fromMaster1.masters(1, 0);
    b.program(1, 0x1000, 0x2000, 0, fromMaster1.word(), ConfigWord().word());
    b.runTicks(10);
    EXPECT_EQ(b.read(0x018), 0x2u) << "raw status whatever the mask";
    EXPECT_EQ(b.read(0x00C), 0u);
    EXPECT_TRUE(b.err.seen.empty());
    EXPECT_EQ(b.read(0x01C), 0u);
    // Channel 0: destination through master 1, mask set; its peripheral's software request is
    // dropped with the error.
    b.write(0x020, 1u << 5);
    ControlWord toMaster1 = ControlWord().size(4).bursts(1, 1);
    toMaster1.masters(0, 1);
    b.program(0, 0x1000, 0x2000, 0, toMaster1.word(),
              ConfigWord().source(5).flow(2).errorMask().word());
    b.runTicks(10);
    EXPECT_EQ(b.ram0.count(false), 4u) << "read into the FIFO, then the write failed";
    EXPECT_EQ(b.read(0x018), 0x3u);
    EXPECT_EQ(b.read(0x00C), 0x1u);
    EXPECT_EQ(b.read(0x000), 0x1u);
    EXPECT_EQ(b.err.seen, Levels{0});
    EXPECT_EQ(b.irq.seen, Levels{0});
    EXPECT_TRUE(b.tc.seen.empty());
    EXPECT_EQ(b.read(0x020), 0u);
    EXPECT_EQ(b.read(channelBase(0) + 0x10) & 0x20001u, 0u) << "disabled, FIFO discarded";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "failing quietly";
    b.write(0x010, 0x1);
    EXPECT_EQ(b.err.seen, (Levels{0, 1}));
    EXPECT_EQ(b.read(0x018), 0x2u);
}

TEST(SQ558_DMAC_Errors, OutputsAreDrivenOnLevelChangesOnlyOnceConnected) {
    DmaOptions o;
    o.connectInterrupts = false;
    DmaBench b(o);
    b.enableController();
    const ConfigWord masked = ConfigWord().tcMask();
    b.program(0, 0x1000, 0x2000, 0, ControlWord().size(1).tcInterrupt().word(), masked.word());
    EXPECT_EQ(b.read(0x004), 1u);
    ASSERT_TRUE(b.dma->findPort("inttc")->connectTo(&b.tc.port));
    EXPECT_TRUE(b.tc.seen.empty());
    b.runTicks(10);
    b.program(1, 0x1000, 0x3000, 0, ControlWord().size(1).tcInterrupt().word(), masked.word());
    EXPECT_EQ(b.read(0x004), 3u);
    EXPECT_EQ(b.tc.seen, Levels{0}) << "the level it never could drive";
    b.write(0x008, 1);
    EXPECT_EQ(b.tc.seen, Levels{0}) << "still asserted: nothing sent";
    b.write(0x008, 2);
    EXPECT_EQ(b.tc.seen, (Levels{0, 1}));
}

TEST(SQ558_DMAC_Errors, FailedLinkedListLoads) {
    DmaBench b;
    b.ram0.failFrom = 0x30000;
    // Channel 0's item: its third word fails. Source and destination take the first two.
    b.ram0.poke32(0x2FFF8, 0x1100);
    b.ram0.poke32(0x2FFFC, 0x2200);
    b.enableController();
    const ControlWord one = ControlWord().size(1);
    b.program(0, 0x1000, 0x2000, 0x2FFF8, one.word(), ConfigWord().errorMask().word());
    EXPECT_EQ(b.read(0x01C), 0u);
    EXPECT_EQ(b.read(channelBase(0) + 0x00), 0x1100u);
    EXPECT_EQ(b.read(channelBase(0) + 0x04), 0x2200u);
    EXPECT_EQ(b.read(channelBase(0) + 0x08), 0x2FFF8u) << "the link word was not read";
    EXPECT_EQ(b.read(channelBase(0) + 0x0C), one.word() & ~0xFFFu);
    EXPECT_EQ(b.read(0x018), 1u);
    EXPECT_EQ(b.err.seen, Levels{0});
    // Without the mask bit the failure sets nothing.
    b.runTicks(10);
    b.program(1, 0x1000, 0x2000, 0x30000, one.word(), ConfigWord().word());
    b.runTicks(10);
    EXPECT_EQ(b.read(0x01C), 0u);
    EXPECT_EQ(b.read(0x018), 1u);
}

// A transfer size of 0 can never reach terminal count: the channel stays enabled and active,
// but the engine rests instead of running a timer event after every batch for ever; a
// register write gets it going again.
TEST(SQ558_DMAC_Errors, AChannelWithoutProgressRestsUntilSoftwareActs) {
    DmaBench b;
    b.ram0.poke32(0x1000, 0xABCD);
    b.enableController();
    b.program(0, 0x1000, 0x2000, 0, ControlWord().size(0).word(), ConfigWord().word());
    b.runTicks(1000);
    EXPECT_EQ(b.read(0x01C), 1u);
    EXPECT_EQ(b.dma->channel(0).state, Component__SQ558_DMAC::Active);
    EXPECT_FALSE(b.timerSet());
    EXPECT_FALSE(b.dma->isBusy());
    EXPECT_TRUE(b.ram0.log.empty());
    b.write(channelBase(0) + 0x0C, ControlWord().size(1).word());
    b.runTicks(10);
    EXPECT_EQ(b.ram0.peek32(0x2000), 0xABCDu);
    EXPECT_EQ(b.read(0x01C), 0u);
}

// The source peripheral ends after three bytes of a word destination: the FIFO keeps a partial
// item that can never be written. The channel stays active with its data; the engine rests.
TEST(SQ558_DMAC_Errors, APartialDestinationItemRestsTheEngine) {
    DmaBench b;
    ScriptedPeer& source = b.peer(3);
    source.request(8);  // last single: one byte
    b.enableController();
    b.program(0, 0x6000, 0x2000, 0, ControlWord().widths(0, 2).fixedSource().word(),
              ConfigWord().source(3).flow(6).word());
    b.runTicks(10);
    EXPECT_EQ(b.ram0.count(false), 1u);
    EXPECT_EQ(source.responses, std::vector<uint32_t>{1});
    EXPECT_NE(b.read(channelBase(0) + 0x10) & (1u << 17), 0u);
    b.runTicks(1000);
    EXPECT_EQ(b.read(0x01C), 1u);
    EXPECT_FALSE(b.timerSet());
    EXPECT_EQ(b.ram0.count(true), 0u);
    b.write(channelBase(0) + 0x10, 0);
    EXPECT_EQ(b.read(channelBase(0) + 0x10) & (1u << 17), 0u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

// The last burst drains (or fails) after the halt: the ending is kept and taken on resume.
class SQ558_DMAC_HaltedEnding : public ::testing::TestWithParam<bool> {};

TEST_P(SQ558_DMAC_HaltedEnding, FinishesWhenResumed) {
    const bool failing = GetParam();
    DmaBench b(withParam("max_transfer", "6"));
    if (failing) b.ram0.failFrom = 0x2000;
    b.enableController();
    const ConfigWord running = ConfigWord().errorMask().tcMask();
    ConfigWord halted = running;
    halted.halt();
    b.program(0, 0x1000, 0x2000, 0, ControlWord().size(4).bursts(1, 1).tcInterrupt().word(),
              running.word());
    EXPECT_EQ(b.ram0.count(false), 4u);
    b.write(channelBase(0) + 0x10, halted.word());
    b.runTicks(50);
    EXPECT_EQ(b.read(0x01C), 1u) << "halted: still enabled";
    EXPECT_EQ(b.read(0x014), failing ? 0u : 1u) << "terminal count raised at the step's end";
    EXPECT_EQ(b.read(0x018), 0u);
    b.write(channelBase(0) + 0x10, running.word());
    b.runTicks(50);
    EXPECT_EQ(b.read(0x01C), 0u);
    EXPECT_EQ(b.read(0x014), failing ? 0u : 1u);
    EXPECT_EQ(b.read(0x018), failing ? 1u : 0u);
    EXPECT_EQ(failing ? b.err.seen : b.tc.seen, Levels{0});
}

INSTANTIATE_TEST_SUITE_P(TerminalCountOrError, SQ558_DMAC_HaltedEnding, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Error" : "TerminalCount"; });

// A peripheral reached by the engine's own read disables the controller: the run in progress
// ends its batch, and no later batch runs until software enables the controller again.
TEST(SQ558_DMAC_Errors, DisablingFromInsideARunStopsLaterBatches) {
    DmaBench b(withParam("max_transfer", "10"));
    for (uint32_t i = 0; i < 16; ++i) b.ram0.poke32(0x1000 + 4 * i, i);
    b.ram0.onAccess = [&](const LoggedRam::Access& a) {
        if (!a.write && a.address == 0x1004) b.write(0x030, 0);
    };
    b.enableController();
    b.program(0, 0x1000, 0x2000, 0, ControlWord().size(16).bursts(1, 1).word(),
              ConfigWord().word());
    b.runTicks(100);
    EXPECT_EQ(b.ram0.log.size(), 8u);
    EXPECT_FALSE(b.timerSet());
    b.ram0.onAccess = nullptr;
    b.enableController();
    b.runTicks(100);
    EXPECT_EQ(b.read(0x01C), 0u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), i);
}

// A Configuration write from inside a run that keeps the controller enabled (here: master 0
// turned big-endian) must not start a second run nested in the first one.
TEST(SQ558_DMAC_Errors, ConfigurationWrittenFromInsideARunStartsNoNestedRun) {
    DmaBench b;
    for (uint32_t i = 0; i < 8; ++i) b.ram0.poke32(0x1000 + 4 * i, 0x100 + i);
    b.ram0.onAccess = [&](const LoggedRam::Access& a) {
        if (!a.write && a.address == 0x1004) b.write(0x030, 0x3);
    };
    b.enableController();
    b.program(0, 0x1000, 0x2000, 0, ControlWord().size(8).bursts(1, 1).word(), ConfigWord().word());
    const std::vector<std::string> trace = b.ram0.trace();
    ASSERT_EQ(trace.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 8),
              (std::vector<std::string>{"R4@0x1000", "R4@0x1004", "R4@0x1008", "R4@0x100c",
                                        "W4@0x2000", "W4@0x2004", "W4@0x2008", "W4@0x200c"}));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.ram0.peek32(0x2000 + 4 * i), 0x100 + i) << i;
    EXPECT_EQ(b.read(0x030), 3u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

}  // namespace dma_errors
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
