#include "models/power/QUBIS_AccessControlGate.h"

#include "framework/pv/mapper/BusMapper.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using G = Component__QUBIS_AccessControlGate;
using Attributes = pv::TransactionAttributes;
constexpr uint32_t kAbort = 0xFFFFFFFFu;

constexpr ParameterSpec kParameters[] = {
    parameter<&G::enabled>(
        0x1000008A, "enabled", "true",
        "Enable the ACG. If disabled, will let all transactions through without side effects."),
};
constexpr ChildSpec kChildren[] = {
    child("bus_mapper", &factoryOf<&pv::PVBusModifier_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&G::pvbus_m>("pvbus_m", Master),
    port<&G::wake_request>("wake_request", Master),
    port<&G::pvbus_s>("pvbus_s", Slave),
    port<&G::master_ppuhwstat>("master_ppuhwstat", Slave),
    port<&G::slave_ppuhwstat>("slave_ppuhwstat", Slave),
    port<&G::ext_gate>("ext_gate", Slave),
};
constexpr ConnectionSpec kWiring[] = {
    connection(own<&G::pvbus_s>(), at("bus_mapper", "pvbus_s")),
    connection(at("bus_mapper", "pvbus_m"), own<&G::pvbus_m>()),
    connection(at("bus_mapper", "control"), own<&G::mapperControl>()),
};
constexpr LifeCycleAction kLifeCycle[] = {
    onReset<&G::resetGate>(AfterChildren),
};
}  // namespace

const ComponentDescription Component__QUBIS_AccessControlGate::description =
    QN_DESCRIPTION(QUBIS_AccessControlGate)
        .record("11.8.59", "Qubis Subsystem Access Control Gate", "Other")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

Component__QUBIS_AccessControlGate::Component__QUBIS_AccessControlGate(
    const char* name, tq::SimulationContext* context, const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__QUBIS_AccessControlGate::bindBehaviours() {
    mapperControl.remap.bindMember<&G::remap>(this);
    master_ppuhwstat.setValue.bindMember<&G::masterStatus>(this);
    slave_ppuhwstat.setValue.bindMember<&G::slaveStatus>(this);
    ext_gate.setValue.bindMember<&G::extGate>(this);
}

void Component__QUBIS_AccessControlGate::sendWakeRequest(tq::Signal::State state) {
    if (!wake_request.setValue.isUnbound()) wake_request.setValue(state);
}

// A refusal is answered here and never kept as a route, so every access of a closed gate comes
// back here.
uint32_t Component__QUBIS_AccessControlGate::remap(pv::RemapRequest& request) {
    const Attributes* a = request.liveAttributes ? request.liveAttributes : &request.attributes;
    if (!enabled || a->isDebug()) return 0;
    if (externalGate) {
        request.respond(pv::Tx_Result::ABORT);
        return kAbort;
    }
    if (masterOn && slaveOn) return 0;
    sendWakeRequest(tq::Signal::Set);
    request.respond(pv::Tx_Result::ABORT);
    return kAbort;
}

void Component__QUBIS_AccessControlGate::statusChanged(bool& domainOn, uint32_t status) {
    const bool on = (status & 0xFF) == kOnStatus;
    const bool changed = on != domainOn;
    domainOn = on;
    if (!changed || !enabled) return;
    mapperControl.allBusMapChanging();
    if (masterOn && slaveOn) sendWakeRequest(tq::Signal::Clear);
}

void Component__QUBIS_AccessControlGate::masterStatus(uint32_t status) {
    statusChanged(masterOn, status);
}

void Component__QUBIS_AccessControlGate::slaveStatus(uint32_t status) {
    statusChanged(slaveOn, status);
}

void Component__QUBIS_AccessControlGate::extGate(tq::Signal::State state) {
    const bool closed = state == tq::Signal::Set;
    const bool changed = closed != externalGate;
    externalGate = closed;
    if (changed && enabled) mapperControl.allBusMapChanging();
}

void Component__QUBIS_AccessControlGate::resetGate() {
    externalGate = false;
    masterOn = slaveOn = true;
    if (enabled) mapperControl.allBusMapChanging();
    sendWakeRequest(tq::Signal::Clear);
}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_AccessControlGate)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
