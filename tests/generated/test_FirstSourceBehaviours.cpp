// The behaviour bodies of the first generated source file, driven through real port adaptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/scaffold/FirstSourceBehaviours.h"

using namespace KDR_TQB2_QXEv8M_QKT_NMS;
using pv::TransactionAttributes;
using State = tq::Signal::State;

namespace first_source_behaviours_test {

constexpr State S = tq::Signal::Set;    // 0, asserted
constexpr State C = tq::Signal::Clear;  // 1

// An input that records every level driven into it.
struct Probe {
    std::vector<State> levels;
    void set(State s) { levels.push_back(s); }
};
// The handler is bound to the address of this object's own probe, so a ProbedLine has to be built
// in place and not copied or moved.
struct ProbedLine {
    Probe probe;
    Signal_EA in;
    explicit ProbedLine(Signal_EA& out) {
        in.setValue.bindMember<&Probe::set>(&probe);
        // EXPECT and not ASSERT, because a failing ASSERT returns from the function, which gtest
        // does not support in constructors.
        EXPECT_TRUE(out.connectTo(&in));
    }
};

TEST(GpioConnectionTest, SelectorPicksTheForwardedLine) {
    // Selector 0 picks no line, 1 to 3 map to 33 to 35 and 4 to 7 map to 9 to 12; 8 is out of
    // range and gives -1 like 0.
    const int expected[8] = {-1, 33, 34, 35, 9, 10, 11, 12};
    for (uint32_t selector = 0; selector < 8; ++selector)
        EXPECT_EQ(connectionTestInterruptLine(selector), expected[selector]) << selector;
    EXPECT_EQ(connectionTestInterruptLine(8), -1);

    Signal_EA lines[36];
    ProbedLine line9(lines[9]), line35(lines[35]);
    GpioConnectionTestState s;
    connectionTestGpio0OutSetValue(s, (4u << 11) | 0x7FF);
    EXPECT_EQ(s.selector, 4u);
    EXPECT_EQ(s.gpio0Out, (4u << 11) | 0x7FFu);

    connectionTestGpio1OutSetValue(s, 0x8001, lines, 36);
    EXPECT_EQ(s.gpio1Out, 0x8001u);
    EXPECT_TRUE(line9.probe.levels.empty()) << "nothing while the test is disabled";

    s.testEnable = true;
    connectionTestGpio1OutSetValue(s, 0x8001, lines, 36);
    std::vector<State> bits(16, C);
    // 0x8001 has only bits 0 and 15 set, so the sixteen levels run Set, fourteen times Clear, Set.
    bits[0] = bits[15] = S;
    EXPECT_EQ(line9.probe.levels, bits) << "bit 0 first, Set for a set bit";
    connectionTestGpio0OutSetValue(s, 3u << 11);
    connectionTestGpio1OutSetValue(s, 0xFFFF, lines, 36);
    EXPECT_EQ(line35.probe.levels, std::vector<State>(16, S));
    // A line beyond the array is not driven.
    connectionTestGpio1OutSetValue(s, 0, lines, 20);
    EXPECT_EQ(line35.probe.levels.size(), 16u);
}

TEST(GpioPortTransfer, FanOut) {
    Signal_EA out[16];
    ProbedLine bit0(out[0]), bit5(out[5]);  // the others stay unconnected
    GpioPortTransferState s;
    // While the test is disabled the value is stored but no output is driven.
    portTransferGpioOutSetValue(s, 0x21, out);
    EXPECT_EQ(s.gpioOut, 0x21u);
    EXPECT_TRUE(bit0.probe.levels.empty());
    s.testEnable = true;
    testing::internal::CaptureStderr();
    portTransferGpioOutSetValue(s, 0x01, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "unconnected elements are skipped";
    EXPECT_EQ(bit0.probe.levels, std::vector<State>{S});
    // A clear bit is driven as Clear and not skipped: 0x01 has bit 5 clear, and the line still
    // gets one level.
    EXPECT_EQ(bit5.probe.levels, std::vector<State>{C});
}

struct MapperLog {
    std::vector<int>* calls;
    int index;
    void changing() { calls->push_back(index); }
};

TEST(PeripheralProtection, ConfigurationTellsChangedMappers) {
    PVBusMapperControl_EA control[16];
    PVBusMapperControl_EA mapperSide[16];
    std::vector<int> calls;
    MapperLog logs[16];
    for (int i = 0; i < 16; ++i) {
        logs[i] = {&calls, i};
        mapperSide[i].allBusMapChanging.bindMember<&MapperLog::changing>(&logs[i]);
        ASSERT_TRUE(mapperSide[i].connectTo(&control[i]));
    }
    // 0x0005 and 0x8006 differ in 0x8003, that is bits 0, 1 and 15; bit 2 is set in both, so
    // mapper 2 is not told.
    uint32_t held = 0x0005;
    ppcConfigSetValue(held, 0x8006, control);
    EXPECT_EQ(held, 0x8006u);
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 15}));
    calls.clear();
    ppcConfigSetValue(held, 0x8006, control);
    EXPECT_TRUE(calls.empty());
}

TEST(IdauLabeller, Labels) {
    // In these samples the label is 1 just where bit 8 is set and bit 9 is clear: 0x100 gives 1,
    // 0x300 and 0x200 give 0.
    EXPECT_EQ(idauRegionLabel(0x100), 1u);
    EXPECT_EQ(idauRegionLabel(0x300), 0u);
    EXPECT_EQ(idauRegionLabel(0x200), 0u);
    EXPECT_EQ(idauRegionLabel(0xFFFFFCFF), 0u);
    EXPECT_EQ(idauRegionLabel(0xFFFFFDFF), 1u);

    struct Case {
        uint64_t userFlags;
        uint32_t label;
        uint64_t span;
        bool labelled;
        uint64_t after;
    };
    // The label lands in bit 1, bit 0 and the upper 32 bits survive, and bits 2 to 31 are cleared:
    // 0x6 with label 1 becomes 0x2. A span of 4095 is refused and leaves the flags alone.
    const Case cases[] = {
        {0xABCD0000FFFFFFFFull, 1, 4096, true, 0xABCD000000000003ull},
        {0xABCD0000FFFFFFFEull, 0, 0x100000, true, 0xABCD000000000000ull},
        {0x0000000000000006ull, 1, 4096, true, 0x2},
        {0x00000000FFFFFFFFull, 1, 4095, false, 0xFFFFFFFF},  // region ends inside the page
    };
    for (const Case& c : cases) {
        TransactionAttributes attributes;
        attributes.userFlags = c.userFlags;
        EXPECT_EQ(idauLabelPage(attributes, c.label, c.span), c.labelled);
        EXPECT_EQ(attributes.userFlags, c.after) << std::hex << c.userFlags;
    }
}

struct CountingSignal : tq::v1_scheduler::ThreadSignal {
    int notified = 0;
    const char* getName() const override { return "event"; }
    void notify() override { ++notified; }
};

TEST(SchedulerThreadEvent, NotifyReachesTheThreadSignal) {
    CountingSignal signal;
    schedulerThreadEventNotify(&signal);
    schedulerThreadEventNotify(&signal);
    EXPECT_EQ(signal.notified, 2);
    // With no signal there is nothing to count; the call only has to return normally.
    schedulerThreadEventNotify(nullptr);  // before init
}

}  // namespace first_source_behaviours_test
