// The OR gate on real ports: the output follows "any input asserted" and is sent only when it
// changes.
#include <gtest/gtest.h>

#include <vector>

#include "models/signals/OrGate.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_basic/PlatformBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace or_gate {

using platform_basic::SignalDriver;
using platform_basic::SignalProbe;
using Seen = std::vector<uint32_t>;

// Signals are active low: 0 asserts a line and, as the step table below shows, a non-zero value
// such as 5 counts as clear too. kClear is the value the gate itself stores at init and sends.
constexpr uint32_t kAsserted = 0;
constexpr uint32_t kClear = 1;

// The probe and the 16 drivers are connected before init(), so anything init() sent would show in
// probe.seen. The gate is given the address of sim, so sim is declared before it and destroyed
// after it.
struct GateRig {
    GateRig() : gate("top.gate", &sim, tq::Params()) {
        gate.output.connectTo(&probe.port);
        for (uint32_t i = 0; i < 16; ++i) drivers[i].port.connectTo(&gate.input[i]);
        gate.init();
    }
    clocktest::Simulation sim;
    Component__OrGate gate;
    SignalProbe probe;
    SignalDriver drivers[16];
};

TEST(OrGate, RecordAndPortsAreTheGatesOwn) {
    const ComponentDescription& d = Component__OrGate::description;
    EXPECT_STREQ(d.name, "OrGate");
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "Or Gate");
    EXPECT_STREQ(d.componentType, "Signals");
    const port_lists::ExpectedComponent* expected = port_lists::findPortList("OrGate");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(port_lists::compareDescription(d, *expected), "");
    // Compared by address: the registry must hand out the class's own record, not an equal copy.
    EXPECT_EQ(findDescribedComponent("OrGate"), &d);
}

TEST(OrGate, InitClearsEveryStateAndSendsNothing) {
    clocktest::Simulation sim;
    Component__OrGate gate("top.gate", &sim, tq::Params());
    SignalProbe probe;
    gate.output.connectTo(&probe.port);
    // Both states are set to asserted by hand, so the checks below pass only if init() really
    // writes them.
    gate.inputState[4] = 0;
    gate.outputState = 0;
    gate.init();
    for (uint32_t s : gate.inputState) EXPECT_EQ(s, kClear);
    EXPECT_EQ(gate.outputState, kClear);
    EXPECT_EQ(probe.seen, Seen{});
}

TEST(OrGate, OutputIsSentOnlyWhenTheCombinedStateChanges) {
    GateRig rig;
    struct Step {
        uint32_t input, state;
        Seen sent;  // what the output received because of this step
    };
    // The rows share one gate, so each depends on those before it. Inputs 3 and 7 are both at 0
    // when 3 clears, so nothing is sent; when 7 then gets 5, no input is 0 any more and the output
    // goes from 0 to 1. It sends kClear, not the 5 it received.
    const Step steps[] = {
        {3, kAsserted, {kAsserted}},
        {3, kAsserted, {}},  // repeated value: nothing
        {7, kAsserted, {}},
        {3, kClear, {}},   // 7 still holds the output
        {7, 5, {kClear}},  // any non-zero state counts as clear
        {7, kClear, {}},   // stored 5, now 1: no output change
        {0, kClear, {}},   // clear onto clear
        {15, kAsserted, {kAsserted}},
    };
    for (const Step& s : steps) {
        rig.probe.seen.clear();
        rig.drivers[s.input].send(s.state);
        EXPECT_EQ(rig.probe.seen, s.sent) << "input " << s.input << " state " << s.state;
        // The input state keeps the raw value: after the fifth row it is 5, not 1.
        EXPECT_EQ(rig.gate.inputState[s.input], s.state);
    }
}

TEST(OrGate, ResetLeavesAnAssertedOutputAsserted) {
    GateRig rig;
    rig.drivers[2].send(kAsserted);
    // Drops the value sent for the assertion above, so that what is seen next can come only from
    // reset().
    rig.probe.seen.clear();
    rig.gate.reset(0);
    EXPECT_EQ(rig.probe.seen, Seen{});
    EXPECT_EQ(rig.gate.outputState, kAsserted);
    EXPECT_EQ(rig.gate.inputState[2], kAsserted);
    // Input 2 was still stored as asserted, so clearing it is a real change and is sent.
    rig.drivers[2].send(kClear);
    EXPECT_EQ(rig.probe.seen, Seen{kClear});
}

TEST(OrGate, AnUnconnectedOutputIsNeverCalled) {
    clocktest::Simulation sim;
    Component__OrGate gate("top.gate", &sim, tq::Params());
    SignalDriver driver;
    driver.port.connectTo(&gate.input[9]);
    gate.init();
    ASSERT_TRUE(gate.output.setValue.isUnbound());
    // A call would resolve the connector's invoker; it stays unresolved.
    driver.send(kAsserted);
    // The combined state is tracked even with nobody connected to receive it.
    EXPECT_EQ(gate.outputState, kAsserted);
    driver.send(kClear);
    EXPECT_EQ(gate.outputState, kClear);
    EXPECT_TRUE(gate.output.setValue.isUnresolved());
}

}  // namespace or_gate
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
