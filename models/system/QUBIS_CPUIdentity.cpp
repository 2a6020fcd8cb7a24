#include "models/system/QUBIS_CPUIdentity.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using C = Component__QUBIS_CPUIdentity;

constexpr ParameterSpec kParameters[] = {
    parameter<&C::platform_type>(0x1000005F, "platform_type", "0",
                                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0")
        .range(0, 4),
    parameter<&C::debugger_master_id>(0x10000098, "debugger_master_id", "0xFFFFffff", "")
        .range(0, 0xFFFFFFFF),
};
constexpr RegisterSpec kRegisters[] = {
    reg("CPU_IDENTITY", 0x000, "").onReadByMaster<&C::readIdentity>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_QUBIS_CPUIdentity>},
};
constexpr PortSpec kPorts[] = {port<&C::pvbus_s>("pvbus_s", Slave)};
constexpr ConnectionSpec kWiring[] = {connection(own<&C::pvbus_s>(), at("busslave", "pvbus_s"))};
}  // namespace

const ComponentDescription Component__QUBIS_CPUIdentity::description =
    QN_DESCRIPTION(QUBIS_CPUIdentity)
        .record("11.8.59", "Qubis Subsystem CPU_IDENTITY registers", "Other")
        .parameters(kParameters)
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&C::readWindow, &C::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__QUBIS_CPUIdentity::Component__QUBIS_CPUIdentity(const char* name,
                                                           tq::SimulationContext* context,
                                                           const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

uint32_t Component__QUBIS_CPUIdentity::readIdentity(uint32_t masterId) {
    return platform_type < 2 ? 0 : masterId & 0xF;
}

uint32_t Component__QUBIS_CPUIdentity::readWindow(uint32_t offset) {
    if (platform_type < 2) return 0;
    return peripheralIdentification(offset, 0x55, 0xB8, platform_type == 4 ? 0x1B : 0x0B);
}

void Component__QUBIS_CPUIdentity::ignoreWrite(uint32_t, uint32_t) {}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_CPUIdentity)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
