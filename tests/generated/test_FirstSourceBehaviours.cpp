// The behaviour bodies of the first generated source file, driven through real port adaptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scaffold/FirstSourceBehaviours.h"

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
struct ProbedLine {
    Probe probe;
    Signal_EA in;
    explicit ProbedLine(Signal_EA& out) {
        in.setValue.bindMember<&Probe::set>(&probe);
        EXPECT_TRUE(out.connectTo(&in));
    }
};

TEST(GpioInput, InterruptEvaluation) {
    struct Case {
        const char* what;
        uint32_t enable, type, polarity, previous, value;
        uint32_t status;
    };
    const Case cases[] = {
        {"level, polarity 1, input 0: pending", 1, 0, 1, 0, 0, 1},
        {"level, polarity 1, input 1: not", 1, 0, 1, 0, 1, 0},
        {"level, polarity 0, input 1: pending", 1, 0, 0, 0, 1, 1},
        {"level not enabled", 0, 0, 0, 0, 1, 0},
        {"rising edge, polarity 1", 2, 2, 2, 0, 2, 2},
        {"falling edge, polarity 1: not", 2, 2, 2, 2, 0, 0},
        {"falling edge, polarity 0", 2, 2, 0, 2, 0, 2},
        {"no edge", 2, 2, 2, 2, 2, 0},
        {"only the low 16 bits", 0xFFFF, 0, 0, 0, 0x12345, 0x2345},
        {"mixed lines", 0x000F, 0x0003, 0x0005, 0x0002, 0x0009, 0x000F},
    };
    for (const Case& c : cases) {
        Signal_EA intr;
        ProbedLine line(intr);
        GpioInterruptState s;
        s.enable = c.enable;
        s.type = c.type;
        s.polarity = c.polarity;
        s.previous = c.previous;
        gpioInputSetValue(s, c.value, intr);
        EXPECT_EQ(s.status, c.status) << c.what;
        EXPECT_EQ(s.inputValue, c.value & 0xFFFF) << c.what;
        EXPECT_EQ(s.current, c.value & 0xFFFF);
        EXPECT_EQ(s.previous, c.value & 0xFFFF) << "the detector moves on";
        EXPECT_EQ(line.probe.levels, std::vector<State>{c.status ? S : C}) << c.what;
    }
}

TEST(GpioInput, UnconnectedInterruptIsNotDriven) {
    Signal_EA intr;
    GpioInterruptState s;
    s.enable = 1;
    testing::internal::CaptureStderr();
    gpioInputSetValue(s, 1, intr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.status, 1u);
}

TEST(GpioConnectionTest, SelectorPicksTheForwardedLine) {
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
    portTransferGpioOutSetValue(s, 0x21, out);
    EXPECT_EQ(s.gpioOut, 0x21u);
    EXPECT_TRUE(bit0.probe.levels.empty());
    s.testEnable = true;
    testing::internal::CaptureStderr();
    portTransferGpioOutSetValue(s, 0x01, out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "unconnected elements are skipped";
    EXPECT_EQ(bit0.probe.levels, std::vector<State>{S});
    EXPECT_EQ(bit5.probe.levels, std::vector<State>{C});
}

TEST(PeripheralProtection, Gate) {
    constexpr uint32_t NS = TransactionAttributes::NON_SECURE;
    constexpr uint32_t P = TransactionAttributes::PRIVILEGED;
    constexpr uint32_t DBG = TransactionAttributes::DEBUG;
    struct Case {
        const char* what;
        PpcState state;
        uint32_t peripheral, flags;
        uint64_t userFlags;
        uint32_t result;
        bool refused;
    };
    PpcState base;  // port 3: non-secure, unprivileged allowed; port 4: secure, privileged only
    base.cfgNonsec = 1u << 3;
    base.cfgAp = 1u << 3;
    PpcState aborting = base;  // cfg_sec_resp 1: refusals answer with a bus error
    aborting.cfgSecResp = 1;
    PpcState ungated = base;
    ungated.disableGating = true;
    PpcState nonsecMasked = base;
    nonsecMasked.nonsecMask = 1u << 4;
    PpcState disabled = base;
    disabled.portEnable = ~(1u << 4) & 0xFFFF;
    const Case cases[] = {
        {"non-secure to non-secure port", base, 3, NS, 0, kPpcForward, false},
        {"secure to non-secure port", base, 3, P, 0, kPpcIgnoringSlave, true},
        {"secure privileged to secure port", base, 4, P, 0, kPpcForward, false},
        {"secure unprivileged to privileged-only port", base, 4, 0, 0, kPpcIgnoringSlave, true},
        {"non-secure to secure port", base, 4, NS | P, 0, kPpcIgnoringSlave, true},
        {"refusal answered with an abort", aborting, 4, NS | P, 0, kPpcAbortingSlave, true},
        {"labelled secure by the IDAU", base, 3, NS, 2, kPpcIgnoringSlave, true},
        {"label ignored for secure accesses", base, 4, P, 2, kPpcForward, false},
        {"gating disabled", ungated, 4, NS, 0, kPpcForward, false},
        {"NONSEC_MASK bit", nonsecMasked, 4, NS, 0, kPpcForward, false},
        {"debug passes a disabled port", disabled, 4, NS | DBG, 0, kPpcForward, false},
        {"disabled port", disabled, 4, P, 0, kPpcIgnoringSlave, false},
        {"other ports unaffected", disabled, 3, NS, 0, kPpcForward, false},
    };
    for (const Case& c : cases) {
        Signal_EA irq;
        ProbedLine line(irq);
        TransactionAttributes attributes;
        attributes.flags = c.flags;
        attributes.userFlags = c.userFlags;
        bool refused = false;
        EXPECT_EQ(ppcRemap(c.state, c.peripheral, attributes, refused, irq), c.result) << c.what;
        EXPECT_EQ(refused, c.refused) << c.what;
        EXPECT_EQ(line.probe.levels, c.refused ? std::vector<State>{S} : std::vector<State>{})
            << c.what;
    }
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
    uint32_t held = 0x0005;
    ppcConfigSetValue(held, 0x8006, control);
    EXPECT_EQ(held, 0x8006u);
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 15}));
    calls.clear();
    ppcConfigSetValue(held, 0x8006, control);
    EXPECT_TRUE(calls.empty());
}

TEST(IdauLabeller, Labels) {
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
    schedulerThreadEventNotify(nullptr);  // before init
}

TEST(ExtendedTargetFeatures, ReadHook) {
    const std::string features = "feature list";
    std::string out = "old";
    EXPECT_EQ(readExtendedTargetFeatures(features, out), 0u);
    EXPECT_EQ(out, features);
    std::string same = "kept";
    EXPECT_EQ(readExtendedTargetFeatures(same, same), 0u);
    EXPECT_EQ(same, "kept");
}

}  // namespace first_source_behaviours_test
