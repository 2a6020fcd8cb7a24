/*
 * Builds three components out of constant tables of parameters, ports, children and connections,
 * and records the order in which their parts are destroyed. Each constructor hands its description
 * to the base and then calls construct() from its own body, once its members exist. Destructors of
 * ports, gates, filters and banks append to one shared log. In the bank, levels travel from its
 * own ports through the gates "left" and "right" to its output, with a probe on an internal port
 * in between.
 */
#include "tests/generated_ports/PortFixtures.h"

#include <stdexcept>

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace port_fixtures {

// One list for the whole process, made at first use and returned by reference, so entries stay
// until a caller clears them.
std::vector<std::string>& teardownLog() {
    static std::vector<std::string> log;
    return log;
}

// Runs before the base part of the port is destroyed, so getName() can still be called.
LoggedSignal_EA::~LoggedSignal_EA() { teardownLog().push_back("~" + getName()); }

}  // namespace port_fixtures

using namespace port_fixtures;

// ---- TestGate ----

namespace {
using G = Component__TestGate;
constexpr ParameterSpec kGateParameters[] = {
    parameter<&G::level>(kLevelId, "level", "1", "Level").range(0, 9),
    parameter<&G::fail>(kFailId, "fail", "false", "Fail the construction"),
};
constexpr PortSpec kGatePorts[] = {
    port<&G::output>("output", Master),
    portArray<&G::input>("input", Slave),
};
}  // namespace

const ComponentDescription Component__TestGate::description =
    QN_DESCRIPTION(TestGate)
        .record("11.8.59", "Gate", "Signals")
        .parameters(kGateParameters)
        .ports(kGatePorts);

Component__TestGate::Component__TestGate(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    // Has to be called here and not from the base constructor: the initialisers level = 0 and fail
    // = false run after the base is built and would overwrite values set earlier, and the ports
    // would not exist yet.
    construct();
    // A throw here skips this class's destructor but not those of its members: the log gets
    // entries for the 17 ports, input[15] down to input[0] and then output, and no "~gate" line.
    if (fail) throw std::runtime_error("gate refuses");
}

Component__TestGate::~Component__TestGate() { teardownLog().push_back("~gate " + getName()); }

void Component__TestGate::bindBehaviours() {
    // The 16 inputs share one handler that passes its level straight on, so the output shows the
    // last level given, not a combination: set input[0], then clear input[8], and the output is
    // clear.
    for (auto& line : input) line.setValue.bindMember<&Component__TestGate::passOn>(this);
}

QN_DEFINE_GENERATED_COMPONENT(TestGate)

// ---- TestDmaPorts ----

namespace {
using M = Component__TestDmaPorts;
// The rows follow the order of the "SQ558_DMAC" line in the port lists. The member "device" has no
// row, which is what keeps it unpublished.
constexpr PortSpec kDmaPorts[] = {
    port<&M::pvbus_s>("pvbus_s", Slave),
    port<&M::clk_in>("clk_in", Slave),
    port<&M::reset_in>("reset_in", Slave),
    port<&M::pvbus0_m>("pvbus0_m", Master),
    port<&M::pvbus1_m>("pvbus1_m", Master),
    port<&M::interr>("interr", Master),
    port<&M::intr>("intr", Master),
    port<&M::inttc>("inttc", Master),
    portArray<&M::dma_port>("dma_port", Slave),
};
}  // namespace

const ComponentDescription Component__TestDmaPorts::description =
    QN_DESCRIPTION(TestDmaPorts).record("11.8.59", "DMA ports", "Peripheral").ports(kDmaPorts);

Component__TestDmaPorts::Component__TestDmaPorts(const char* name, tq::SimulationContext* context,
                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

QN_DEFINE_GENERATED_COMPONENT(TestDmaPorts)

// ---- TestGateBank ----

namespace {
// Both filters use this table. It fixes "level" at 7, within the gate's range of 0 to 9, in place
// of the default 1; the child "left" has no filter.
constexpr FilterEntrySpec kFixLevel[] = {
    intFilterEntry("level", filterEntryId(kLevelId, FilterFixed), "Level", 0, 9, 7),
};
}  // namespace

ParameterFilter_right_of_TestGate_to_TestGateBank::
    ParameterFilter_right_of_TestGate_to_TestGateBank()
    : GeneratedParameterFilter(filterEntries(kFixLevel)) {}
ParameterFilter_right_of_TestGate_to_TestGateBank::
    ~ParameterFilter_right_of_TestGate_to_TestGateBank() {
    teardownLog().push_back("~filter right");
}
ParameterFilter_spare_of_TestGate_to_TestGateBank::
    ParameterFilter_spare_of_TestGate_to_TestGateBank()
    : GeneratedParameterFilter(filterEntries(kFixLevel)) {}
ParameterFilter_spare_of_TestGate_to_TestGateBank::
    ~ParameterFilter_spare_of_TestGate_to_TestGateBank() {
    teardownLog().push_back("~filter spare");
}

namespace {
using B = Component__TestGateBank;
constexpr ChildSpec kBankChildren[] = {
    child("left", &TestGate_GetFactory),
    filteredChild<ParameterFilter_right_of_TestGate_to_TestGateBank>("right", &TestGate_GetFactory),
    filteredChild<ParameterFilter_spare_of_TestGate_to_TestGateBank>("spare", &TestGate_GetFactory),
};
constexpr PortSpec kBankPorts[] = {
    port<&B::in>("in", Slave),
    portArray<&B::fan>("fan", Slave),
    port<&B::out>("out", Master),
};
// A level on "in" goes to left.input[0], from left.output to both right.input[8] and the tap, and
// from right.output to "out". times(4) steps both ends together, fan[0] to input[0] up to fan[3]
// to input[3], which stays clear of input[8].
constexpr ConnectionSpec kBankWiring[] = {
    connection(own<&B::in>(), at("left", "input", 0)),
    connection(at("left", "output"), at("right", "input", 8)),
    connection(at("left", "output"), own<&B::tap>()),
    connection(own<&B::fan>(0), at("right", "input", 0)).times(4),
    connection(at("right", "output"), own<&B::out>()),
    connection(at("left", "missing"), own<&B::tap>()),
};
}  // namespace

const ComponentDescription Component__TestGateBank::description =
    QN_DESCRIPTION(TestGateBank)
        .record("11.8.59", "Gate bank", "Signals")
        .children(kBankChildren)
        .ports(kBankPorts)
        .connections(kBankWiring);

Component__TestGateBank::Component__TestGateBank(const char* name, tq::SimulationContext* context,
                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

// The body runs before the members are destroyed, so "~bank" comes ahead of the bank's own ports,
// which follow in reverse order of declaration: tap, out, fan[3] to fan[0], in.
Component__TestGateBank::~Component__TestGateBank() {
    teardownLog().push_back("~bank " + getName());
}

void Component__TestGateBank::bindBehaviours() {
    tap.setValue.bindMember<&LevelProbe::setValue>(&tapped);
}

QN_DEFINE_GENERATED_COMPONENT(TestGateBank)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
