#include "models/system/QUBIS_SystemInfo.h"

#include "framework/pv/slave/BusSlave.h"
#include "framework/scaffold/ParameterFilters.h"
#include "models/system/PeripheralIdentification.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using I = Component__QUBIS_SystemInfo;

constexpr ParameterSpec kParameters[] = {
    parameter<&I::platform_type>(0x1000005F, "platform_type", "0",
                                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0")
        .range(0, 4),
    parameter<&I::has_crypto>(0x10000088, "has_crypto", "false", "Zennik Included. 0:No, 1: Yes"),
};
// Both registers are computed on every read; writes are accepted and change nothing.
constexpr RegisterSpec kRegisters[] = {
    reg("SYS_VERSION", 0x000, "").onRead<&I::readVersion>(),
    reg("SYS_CONFIG", 0x004, "").onRead<&I::readConfig>(),
};
constexpr ForcedValue kWindow[] = {{"size", "0x1000"}};
constexpr ChildSpec kChildren[] = {
    ChildSpec{"busslave", &factoryOf<&pv::BusSlave_GetFactory>, tableOf(kWindow),
              &makeParameterFilter<ParameterFilter_busslave_of_PVBusSlave_to_QUBIS_SystemInfo>},
};
constexpr PortSpec kPorts[] = {port<&I::pvbus_s>("pvbus_s", Slave)};
constexpr ConnectionSpec kWiring[] = {connection(own<&I::pvbus_s>(), at("busslave", "pvbus_s"))};

constexpr uint32_t kBaseVersion = 0x00041743;
constexpr uint32_t kSubsystemVersion = 0x10000000;
constexpr uint32_t kConfigCommon = 0x30;
constexpr uint32_t kConfigCrypto = 0x800;
constexpr uint32_t kConfigSubsystem = 0x40030204;
constexpr uint32_t kConfigBase = 0x1;
}  // namespace

const ComponentDescription Component__QUBIS_SystemInfo::description =
    QN_DESCRIPTION(QUBIS_SystemInfo)
        .record("11.8.59", "Qubis Subsystem System Information registers", "Other")
        .parameters(kParameters)
        .registers(kRegisters, ReadAligned, WriteWord, "busslave")
        .unmappedRegisters(unmapped<&I::readWindow, &I::ignoreWrite>())
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__QUBIS_SystemInfo::Component__QUBIS_SystemInfo(const char* name,
                                                         tq::SimulationContext* context,
                                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

uint32_t Component__QUBIS_SystemInfo::readVersion() {
    return kBaseVersion | (isSubsystemVariant() ? kSubsystemVersion : 0);
}

uint32_t Component__QUBIS_SystemInfo::readConfig() {
    return kConfigCommon | (has_crypto ? kConfigCrypto : 0) |
           (isSubsystemVariant() ? kConfigSubsystem : kConfigBase);
}

uint32_t Component__QUBIS_SystemInfo::readWindow(uint32_t offset) {
    return peripheralIdentification(offset, 0x58, 0x88, 0x0B);
}

void Component__QUBIS_SystemInfo::ignoreWrite(uint32_t, uint32_t) {}

QN_DEFINE_GENERATED_COMPONENT(QUBIS_SystemInfo)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
