// The access control gate on the shared bus bench: power status of both domains, the external
// gate, the wake-up request, debug accesses and the map changes a status change causes.
#include <gtest/gtest.h>

#include <vector>

#include "models/power/QUBIS_AccessControlGate.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_filters/FilterBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace access_gate_test {

using filter_bench::FilterBus;
using filter_bench::LineProbe;
using Seen = std::vector<uint32_t>;
// Lies inside the decoder window, 0x8000 being below kWindow.
constexpr uint64_t kAddress = FilterBus::kBase + 0x8000;
// Line states as the raw numbers LineProbe stores; the asserted state is the lower one.
constexpr uint32_t kAsserted = 0, kClear = 1;

// The bus is declared before the gate because the gate's constructor takes the bench's context,
// and so the gate is also destroyed first. Each test builds its own rig, since status and gate
// levels persist in the component.
struct Rig {
    explicit Rig(bool enabled = true) : gate("top.acg_sram0", &bus.bench.context, params(enabled)) {
        bus.attach(gate.findPort("pvbus_s"), gate.findPort("pvbus_m"));
        EXPECT_TRUE(gate.findPort("wake_request")->connectTo(&wake.port));
        EXPECT_TRUE(masterStatus.connectTo(gate.findPort("master_ppuhwstat")));
        EXPECT_TRUE(slaveStatus.connectTo(gate.findPort("slave_ppuhwstat")));
        EXPECT_TRUE(extGate.connectTo(gate.findPort("ext_gate")));
        gate.init();
        gate.reset(0);
        // Reset itself drives the wake line clear, so the records are emptied here and the tests
        // see only what they cause themselves.
        wake.seen.clear();
        bus.takeWholeMapChanges();
    }
    static tq::Params params(bool enabled) {
        tq::Params p;
        p["enabled"] = enabled;
        return p;
    }
    bool access() { return bus.read32(kAddress); }
    FilterBus bus;
    Component__QUBIS_AccessControlGate gate;
    LineProbe wake;
    Value_EA masterStatus, slaveStatus;
    Signal_EA extGate;
};

// Of 0x140 only 0x40 counts, which is on; 0x4000 leaves 0x00, which is off. The slave status is
// changed first while the master is still on from reset, which shows that one domain being off is
// enough to refuse.
TEST(AccessControlGate, OpenAfterResetAndOnlyTheLowByteCounts) {
    struct Case {
        uint32_t status;
        bool on;
    };
    for (const Case c : {Case{0x40, true}, Case{0x140, true}, Case{0x20, false}, Case{0x80, false},
                         Case{0x4000, false}}) {
        Rig rig;
        EXPECT_TRUE(rig.access());
        rig.slaveStatus.setValue(c.status);
        EXPECT_EQ(rig.access(), c.on) << std::hex << c.status;
        rig.masterStatus.setValue(c.status);
        EXPECT_EQ(rig.access(), c.on) << std::hex << c.status;
    }
}

TEST(AccessControlGate, ARefusalWakesTheDomainsUntilBothAreOn) {
    Rig rig;
    ASSERT_TRUE(rig.access());
    rig.slaveStatus.setValue(0x20);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    // Losing power does not request a wake-up by itself; only a refused access does.
    EXPECT_TRUE(rig.wake.seen.empty());
    // Taken before the refusals, to show that neither of them gets through to the memory.
    const size_t reached = rig.bus.memory->seen.size();
    EXPECT_FALSE(rig.access());
    EXPECT_FALSE(rig.access());  // a refusal is not kept as a route: asked again, asserted again
    EXPECT_EQ(rig.wake.seen, (Seen{kAsserted, kAsserted}));
    EXPECT_EQ(rig.bus.memory->seen.size(), reached);

    // The same status again changes nothing.
    rig.bus.takeWholeMapChanges();
    rig.slaveStatus.setValue(0x20);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 0u);
    rig.masterStatus.setValue(0x80);
    // The gate was already shut by the slave, yet the master's own change from on to off still
    // counts as a map change.
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    rig.slaveStatus.setValue(0x40);
    EXPECT_EQ(rig.wake.seen, (Seen{kAsserted, kAsserted}));  // the master is still off
    EXPECT_FALSE(rig.access());
    // Drops whatever the slave's return caused, so that the counts below belong to the master's
    // change alone.
    rig.bus.takeWholeMapChanges();
    rig.wake.seen.clear();
    rig.masterStatus.setValue(0x40);
    // The request is withdrawn when the second domain comes on, without waiting for an access.
    EXPECT_EQ(rig.wake.seen, Seen{kClear});
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    EXPECT_TRUE(rig.access());
    rig.masterStatus.setValue(0x40);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 0u);
    EXPECT_EQ(rig.wake.seen, Seen{kClear});
}

TEST(AccessControlGate, TheExternalGateRefusesWithoutWaking) {
    Rig rig;
    ASSERT_TRUE(rig.access());
    rig.extGate.setValue(tq::Signal::Set);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    EXPECT_FALSE(rig.access());
    // With both domains on, a refusal by the external gate asks for no power.
    EXPECT_TRUE(rig.wake.seen.empty());
    rig.extGate.setValue(tq::Signal::Set);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 0u);
    rig.extGate.setValue(tq::Signal::Clear);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    EXPECT_TRUE(rig.access());
}

// Debug reads get through with a domain off and with the external gate set. The normal read in
// between is still refused, so a debug access opens no path for normal ones, and the last debug
// read shows that this refusal does not stick to debug accesses at the same address.
TEST(AccessControlGate, DebugAccessesPass) {
    Rig rig;
    rig.slaveStatus.setValue(0x20);
    EXPECT_TRUE(rig.bus.read32(kAddress, {}, true));
    rig.extGate.setValue(tq::Signal::Set);
    EXPECT_TRUE(rig.bus.read32(kAddress + 4, {}, true));
    EXPECT_FALSE(rig.access());
    EXPECT_TRUE(rig.bus.read32(kAddress, {}, true));
}

TEST(AccessControlGate, ADisabledGateLetsEverythingThrough) {
    Rig rig(false);
    rig.slaveStatus.setValue(0x20);
    rig.extGate.setValue(tq::Signal::Set);
    EXPECT_TRUE(rig.access());
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 0u);
    EXPECT_TRUE(rig.wake.seen.empty());
    EXPECT_FALSE(rig.gate.slaveOn);  // still tracked
    // Even a disabled gate drives its wake line clear on reset, but it announces no map change.
    rig.gate.reset(0);
    EXPECT_EQ(rig.wake.seen, Seen{kClear});
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 0u);
}

TEST(AccessControlGate, RecordAndPorts) {
    const ComponentDescription& d = Component__QUBIS_AccessControlGate::description;
    EXPECT_STREQ(d.text, "Qubis Subsystem Access Control Gate");
    EXPECT_STREQ(d.componentType, "Other");
    const port_lists::ExpectedComponent* expected =
        port_lists::findPortList("QUBIS_AccessControlGate");
    // Fatal on failure, because the next check dereferences the pointer.
    ASSERT_NE(expected, nullptr);
    // An empty string means that the description and the expected port list agree; otherwise the
    // text shows up in the failure message.
    EXPECT_EQ(port_lists::compareDescription(d, *expected), "");
}

}  // namespace access_gate_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
