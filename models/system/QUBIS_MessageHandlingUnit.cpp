#include "models/system/QUBIS_MessageHandlingUnit.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using M = Component__QUBIS_MessageHandlingUnit;

constexpr ParameterSpec kParameters[] = {
    parameter<&M::platform_type>(0x1000005F, "platform_type", "0",
                                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0")
        .range(0, 4),
};
// SET and CLR read 0; a write to STAT is accepted and changes nothing.
constexpr RegisterSpec kRegisters[] = {
    reg<&M::cpu0_status>("CPU0INTR_STAT", 0x000, 0, "")
        .onRead<&M::readStatus<0>>()
        .onWrite<&M::ignoreStatusWrite>(),
    reg("CPU0INTR_SET", 0x004, "").onWrite<&M::writeStatus<0, true>>(),
    reg("CPU0INTR_CLR", 0x008, "").onWrite<&M::writeStatus<0, false>>(),
    reg<&M::cpu1_status>("CPU1INTR_STAT", 0x010, 0, "")
        .onRead<&M::readStatus<1>>()
        .onWrite<&M::ignoreStatusWrite>(),
    reg("CPU1INTR_SET", 0x014, "").onWrite<&M::writeStatus<1, true>>(),
    reg("CPU1INTR_CLR", 0x018, "").onWrite<&M::writeStatus<1, false>>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{
        "busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
        &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_QUBIS_MessageHandlingUnit>},
};
constexpr PortSpec kPorts[] = {
    port<&M::pvbus_s>("pvbus_s", Slave),
    portArray<&M::intr_out>("intr_out", Master),
};
constexpr ConnectionSpec kWiring[] = {connection(own<&M::pvbus_s>(), at("busslave", "pvbus_s"))};
}  // namespace

const ComponentDescription Component__QUBIS_MessageHandlingUnit::description =
    QN_DESCRIPTION(QUBIS_MessageHandlingUnit)
        .record("11.8.59", "Qubis Subsystem Message Handling Unit", "Other")
        .parameters(kParameters)
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&M::readWindow, &M::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__QUBIS_MessageHandlingUnit::Component__QUBIS_MessageHandlingUnit(
    const char* name, tq::SimulationContext* context, const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__QUBIS_MessageHandlingUnit::changeStatus(int n, uint32_t value, bool set) {
    if (!active()) return;
    if (set)
        intr_status(n) |= value & 0xF;
    else
        intr_status(n) &= ~(value & 0xF);
    Signal_EA& line = intr_out[n];
    if (!line.setValue.isUnbound())
        line.setValue(intr_status(n) != 0 ? tq::Signal::Set : tq::Signal::Clear);
}

void Component__QUBIS_MessageHandlingUnit::ignoreStatusWrite(uint32_t) {}

uint32_t Component__QUBIS_MessageHandlingUnit::readWindow(uint32_t offset) {
    if (!active()) return 0;
    return peripheralIdentification(offset, 0x56, 0xB8, platform_type == 4 ? 0x1B : 0x0B);
}

void Component__QUBIS_MessageHandlingUnit::ignoreWrite(uint32_t, uint32_t) {}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_MessageHandlingUnit)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
