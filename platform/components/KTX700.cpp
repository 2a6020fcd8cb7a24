#include "platform/components/KTX700.h"

#include "components/power/PDCM.h"
#include "components/power/PPUv0.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/tq/clock/ClockFactories.h"
#include "platform/components/LabellerIdauSecurity.h"
#include "platform/components/NUBRA_DualTimer.h"
#include "platform/components/NUBRA_Timer.h"
#include "platform/components/NUBRA_Watchdog.h"
#include "platform/components/OrGate.h"
#include "platform/components/PVBusExclusiveSquasher.h"
#include "platform/components/PVBusRouter.h"
#include "platform/components/QUBIS_AccessControlGate.h"
#include "platform/components/QUBIS_CPUIdentity.h"
#include "platform/components/QUBIS_MemoryProtectionController.h"
#include "platform/components/QUBIS_MessageHandlingUnit.h"
#include "platform/components/QUBIS_PeripheralProtectionController.h"
#include "platform/components/QUBIS_SystemControl.h"
#include "platform/components/QUBIS_SystemInfo.h"
#include "platform/components/RAMDevice.h"
#include "platform/components/SignalRouter.h"
#include "platform/components/TQB2_SecureCtrl.h"
#include "platform/components/WarningMemory.h"
#include "platform/scaffold/ParameterFilters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using K = Component__KTX700;
using State = tq::Signal::State;

constexpr const char* kPlatformTypes = "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA";
constexpr int64_t kMaskMax = 0xFFFF;

#define QN_KTX_MASK(bus, n, id)                                                           \
    parameter<&K::bus##PPCEXP_DIS##n>(id, #bus "PPCEXP_DIS" #n, "0x0000",                 \
                                      "Disables support for individual bits on the " #bus \
                                      "NSPPCEXP" #n " and " #bus "PPPCEXP" #n " buses")   \
        .range(0, kMaskMax)

// cpu1wait defaults to false here although the system control block's own default is true: a
// subsystem made alone lets processor 1 run; the board hands it its own choice.
constexpr ParameterSpec kParameters[] = {
    parameter<&K::cpu0wait>(0x1000005D, "qubis_systemcontrol.cpu0wait", "false",
                            "Whether to hold cpu0 in reset at boot"),
    parameter<&K::cpu1wait>(0x1000005E, "qubis_systemcontrol.cpu1wait", "false",
                            "Whether to hold cpu1 in reset at boot"),
    parameter<&K::NSC_CFG_0>(0x10000000, "NSC_CFG_0", "false",
                             "Whether 0x10000000..0x1FFFFFFF is non-secure-callable"),
    parameter<&K::NSC_CFG_1>(0x10000001, "NSC_CFG_1", "false",
                             "Whether 0x30000000..0x3FFFFFFF is non-secure-callable"),
    parameter<&K::DISABLE_GATING>(0x10000006, "DISABLE_GATING", "true",
                                  "Disable Memory gating logic"),
    parameter<&K::has_crypto>(0x10000088, "has_crypto", "false", "Zennik Included. 0:No, 1: Yes"),
    parameter<&K::platform_type>(0x1000005F, "platform_type", "0", kPlatformTypes).range(0, 3),
    QN_KTX_MASK(APB, 0, 0x10000061),
    QN_KTX_MASK(APB, 1, 0x10000062),
    QN_KTX_MASK(APB, 2, 0x10000063),
    QN_KTX_MASK(APB, 3, 0x10000064),
    QN_KTX_MASK(AHB, 0, 0x10000065),
    QN_KTX_MASK(AHB, 1, 0x10000066),
    QN_KTX_MASK(AHB, 2, 0x10000067),
    QN_KTX_MASK(AHB, 3, 0x10000068),
};
#undef QN_KTX_MASK

// ---- The children ----

tq::ComponentFactory* powerUnitFactory() { return new PPUv0NS::PPUv0ComponentFactory(); }
tq::ComponentFactory* dependencyMatrixFactory() { return new PDCM::PDCMComponentFactory(); }

constexpr ForcedValue kDivider25MHz[] = {{"mul", "25000000"}};
constexpr ForcedValue kDivider32kHz[] = {{"mul", "32000"}};
constexpr ForcedValue kMpcBlocks[] = {{"BLK_CFG", "3"}, {"BLK_MAX", "3"}, {"GATE_RESP", "0"}};
constexpr ForcedValue kPdcmVersion[] = {{"ppu_version", "0"}};
constexpr ForcedValue kUnmappedWarning[] = {
    {"warning", "Attempted to access unmapped address."},
    {"warn_on_reads", "1"},
    {"warn_on_writes", "1"},
    {"abort_on_reads", "1"},
    {"abort_on_writes", "1"},
};
constexpr ForcedValue kMonitorWidth[] = {{"match_access_width", "1"}};

// The power policy units. A parameter not listed keeps the unit's own default;
// default_power_state_on of the two processor-core units follows cpu0wait / cpu1wait
// (adjustChildParameters).
#define QN_KTX_PPU(name, channels, on, fullRet, memRet, warm) \
    constexpr ForcedValue name[] = {                          \
        {"device_channels", channels},                        \
        {"default_power_state_on", on},                       \
        {"func_ret", "0"},                                    \
        {"mem_off", "0"},                                     \
        {"full_ret", fullRet},                                \
        {"mem_ret", memRet},                                  \
        {"dynamic_off", "1"},                                 \
        {"dynamic_on", "1"},                                  \
        {"logic_ret", "0"},                                   \
        {"dynamic_warm_reset", warm},                         \
    }
QN_KTX_PPU(kSysPpu, "1", "1", "2", "0", "0");
QN_KTX_PPU(kCpu1CorePpu, "0", "1", "2", "0", "1");
QN_KTX_PPU(kOffPpu, "1", "0", "0", "0", "0");
QN_KTX_PPU(kDbgPpu, "1", "1", "0", "0", "0");
QN_KTX_PPU(kRam0Ppu, "1", "1", "0", "2", "0");
QN_KTX_PPU(kRamOffPpu, "1", "0", "0", "2", "0");
#undef QN_KTX_PPU
// The two units of processor 0 also use the device-active signal.
constexpr ForcedValue kCpu0CorePpu[] = {
    {"device_channels", "0"},   {"default_power_state_on", "1"},
    {"func_ret", "0"},          {"mem_off", "0"},
    {"full_ret", "2"},          {"mem_ret", "0"},
    {"dynamic_off", "1"},       {"dynamic_on", "1"},
    {"logic_ret", "0"},         {"dynamic_warm_reset", "1"},
    {"use_active_signal", "1"},
};
constexpr ForcedValue kCpu0DbgPpu[] = {
    {"device_channels", "1"},   {"default_power_state_on", "0"},
    {"func_ret", "0"},          {"mem_off", "0"},
    {"full_ret", "0"},          {"mem_ret", "0"},
    {"dynamic_off", "1"},       {"dynamic_on", "1"},
    {"logic_ret", "0"},         {"dynamic_warm_reset", "0"},
    {"use_active_signal", "1"},
};

#define QN_KTX_FILTER(instance, Type) \
    &makeParameterFilter<ParameterFilter_##instance##_of_##Type##_to_KTX700>
#define QN_KTX_FILTERED(instance, Type, getter, forced) \
    ChildSpec { #instance, getter, forced, QN_KTX_FILTER(instance, Type) }
#define QN_KTX_GATE(instance)                          \
    QN_KTX_FILTERED(instance, QUBIS_AccessControlGate, \
                    &factoryOf<&QUBIS_AccessControlGate_GetFactory>, TableRef<ForcedValue>{})
#define QN_KTX_PPU_CHILD(instance, forced) \
    QN_KTX_FILTERED(instance, PPUv0, &powerUnitFactory, tableOf(forced))
#define QN_KTX_MPC(instance)                                    \
    QN_KTX_FILTERED(instance, QUBIS_MemoryProtectionController, \
                    &factoryOf<&QUBIS_MemoryProtectionController_GetFactory>, tableOf(kMpcBlocks))
#define QN_KTX_MONITOR(instance)                     \
    QN_KTX_FILTERED(instance, PVBusExclusiveMonitor, \
                    &factoryOf<&pv::PVBusExclusiveMonitor_GetFactory>, tableOf(kMonitorWidth))

constexpr TableRef<ForcedValue> kNone{};

constexpr ChildSpec kChildren[] = {
    child("timer0", &factoryOf<&NUBRA_Timer_GetFactory>),
    child("timer1", &factoryOf<&NUBRA_Timer_GetFactory>),
    child("nubra_dualtimer", &factoryOf<&NUBRA_DualTimer_GetFactory>),
    QN_KTX_FILTERED(mhu0, QUBIS_MessageHandlingUnit,
                    &factoryOf<&QUBIS_MessageHandlingUnit_GetFactory>, kNone),
    QN_KTX_FILTERED(mhu1, QUBIS_MessageHandlingUnit,
                    &factoryOf<&QUBIS_MessageHandlingUnit_GetFactory>, kNone),
    child("secure_watchdog", &factoryOf<&NUBRA_Watchdog_GetFactory>),
    child("nonsecure_watchdog", &factoryOf<&NUBRA_Watchdog_GetFactory>),
    QN_KTX_FILTERED(clockdivider, ClockDivider, &factoryOf<&tq::ClockDivider_GetFactory>,
                    tableOf(kDivider25MHz)),
    QN_KTX_FILTERED(clock32kHz, ClockDivider, &factoryOf<&tq::ClockDivider_GetFactory>,
                    tableOf(kDivider32kHz)),
    QN_KTX_FILTERED(secure_control_register_block, TQB2_SecureCtrl,
                    &factoryOf<&TQB2_SecureCtrl_GetFactory>, kNone),
    QN_KTX_MPC(mpc_qubis_internal_sram0),
    QN_KTX_MPC(mpc_qubis_internal_sram1),
    QN_KTX_MPC(mpc_qubis_internal_sram2),
    QN_KTX_MPC(mpc_qubis_internal_sram3),
    QN_KTX_FILTERED(apb_ppc_qubis_subsystem0, QUBIS_PeripheralProtectionController,
                    &factoryOf<&QUBIS_PeripheralProtectionController_GetFactory>, kNone),
    QN_KTX_FILTERED(apb_ppc_qubis_subsystem1, QUBIS_PeripheralProtectionController,
                    &factoryOf<&QUBIS_PeripheralProtectionController_GetFactory>, kNone),
    child("s32k_timer", &factoryOf<&NUBRA_Timer_GetFactory>),
    child("s32k_watchdog", &factoryOf<&NUBRA_Watchdog_GetFactory>),
    QN_KTX_FILTERED(pdcm, QUBIS_PowerDependencyControlMatrix, &dependencyMatrixFactory,
                    tableOf(kPdcmVersion)),
    QN_KTX_GATE(acg_sram0),
    QN_KTX_GATE(acg_sram1),
    QN_KTX_GATE(acg_sram2),
    QN_KTX_GATE(acg_sram3),
    QN_KTX_GATE(acg_cpu0),
    QN_KTX_GATE(acg_cpu1),
    QN_KTX_PPU_CHILD(sys_ppu, kSysPpu),
    QN_KTX_PPU_CHILD(cpu0core_ppu, kCpu0CorePpu),
    QN_KTX_PPU_CHILD(cpu0dbg_ppu, kCpu0DbgPpu),
    QN_KTX_PPU_CHILD(cpu1core_ppu, kCpu1CorePpu),
    QN_KTX_PPU_CHILD(cpu1dbg_ppu, kOffPpu),
    QN_KTX_PPU_CHILD(crypto_ppu, kOffPpu),
    QN_KTX_PPU_CHILD(sabri_ppu, kOffPpu),
    QN_KTX_PPU_CHILD(dbg_ppu, kDbgPpu),
    QN_KTX_PPU_CHILD(ram0_ppu, kRam0Ppu),
    QN_KTX_PPU_CHILD(ram1_ppu, kRamOffPpu),
    QN_KTX_PPU_CHILD(ram2_ppu, kRamOffPpu),
    QN_KTX_PPU_CHILD(ram3_ppu, kRamOffPpu),
    QN_KTX_FILTERED(qubis_systeminfo, QUBIS_SystemInfo, &factoryOf<&QUBIS_SystemInfo_GetFactory>,
                    kNone),
    QN_KTX_FILTERED(qubis_systemcontrol, QUBIS_SystemControl,
                    &factoryOf<&QUBIS_SystemControl_GetFactory>, kNone),
    QN_KTX_FILTERED(qubis_cpuidentity, QUBIS_CPUIdentity, &factoryOf<&QUBIS_CPUIdentity_GetFactory>,
                    kNone),
    child("idau_labeller", &factoryOf<&LabellerIdauSecurity_GetFactory>),
    child("qubis_internal_sram0", &factoryOf<&RAMDevice_GetFactory>),
    child("qubis_internal_sram1", &factoryOf<&RAMDevice_GetFactory>),
    child("qubis_internal_sram2", &factoryOf<&RAMDevice_GetFactory>),
    child("qubis_internal_sram3", &factoryOf<&RAMDevice_GetFactory>),
    child("mem_switch_internal_sram", &factoryOf<&PVBusRouter_GetFactory>),
    child("qubis_internal_sram_decoder", &factoryOf<&pv::BusDecoder_GetFactory>),
    child("mem_switch_internal_sram_mpc", &factoryOf<&PVBusRouter_GetFactory>),
    child("internal_sram_mpc_busdecoder", &factoryOf<&pv::BusDecoder_GetFactory>),
    child("exclusive_monitor_decoder", &factoryOf<&pv::BusDecoder_GetFactory>),
    child("qubis_peripherals_subsystem", &factoryOf<&pv::BusDecoder_GetFactory>),
    child("mem_switch_ppu", &factoryOf<&PVBusRouter_GetFactory>),
    child("ppu_busdecoder", &factoryOf<&pv::BusDecoder_GetFactory>),
    child("pvbusdecoder", &factoryOf<&pv::BusDecoder_GetFactory>),
    QN_KTX_FILTERED(bus_error_warning_memory, WarningMemory, &factoryOf<&WarningMemory_GetFactory>,
                    tableOf(kUnmappedWarning)),
    child("exclusive_squasher", &factoryOf<&PVBusExclusiveSquasher_GetFactory>),
    QN_KTX_MONITOR(exclusive_monitor_qubis_internal_sram0),
    QN_KTX_MONITOR(exclusive_monitor_qubis_internal_sram1),
    QN_KTX_MONITOR(exclusive_monitor_qubis_internal_sram2),
    QN_KTX_MONITOR(exclusive_monitor_qubis_internal_sram3),
    child("nmi_or_gate", &factoryOf<&OrGate_GetFactory>),
    QN_KTX_FILTERED(signal_router, SignalRouter, &factoryOf<&SignalRouter_GetFactory>, kNone),
};
#undef QN_KTX_MONITOR
#undef QN_KTX_MPC
#undef QN_KTX_PPU_CHILD
#undef QN_KTX_GATE
#undef QN_KTX_FILTERED
#undef QN_KTX_FILTER
static_assert(sizeof(kChildren) / sizeof(kChildren[0]) == 62, "the subsystem has 62 children");

// The children whose values adjustChildParameters computes, by position in kChildren.
enum Child : size_t {
    kMhu0 = 3,
    kMhu1 = 4,
    kSecureControl = 9,
    kFirstMpc = 10,
    kLastMpc = 13,
    kFirstPpc = 14,
    kLastPpc = 15,
    kFirstGate = 19,
    kLastGate = 24,
    kCpu0CoreUnit = 26,
    kCpu1CoreUnit = 28,
    kSystemInfo = 37,
    kSystemControl = 38,
    kCpuIdentity = 39,
    kSignalRouter = 61,
};

constexpr PortSpec kPorts[] = {
    port<&K::po_reset>("po_reset", Slave),
    port<&K::warm_reset>("warm_reset", Slave),
    port<&K::filter_platform_type_full_ktx700_only>("filter_platform_type_full_ktx700_only", Slave),
    port<&K::pvbus_s>("pvbus_s", Slave),
    port<&K::dma_pvbus_s>("dma_pvbus_s", Slave),
    port<&K::master_clock>("master_clock", Slave),
    portArray<&K::mpc_in>("mpc_in", Slave),
    portArray<&K::ppc_in>("ppc_in", Slave),
    portArray<&K::msc_in>("msc_in", Slave),
    port<&K::idau_invalidate_region>("idau_invalidate_region", Slave),
    port<&K::idau>("idau", Master),
    portArray<&K::ahbnsppcexp_value>("ahbnsppcexp_value", Master),
    portArray<&K::apbnsppcexp_value>("apbnsppcexp_value", Master),
    portArray<&K::apbpppcexp_value>("apbpppcexp_value", Master),
    portArray<&K::ahbpppcexp_value>("ahbpppcexp_value", Master),
    port<&K::security_resp>("security_resp", Master),
    port<&K::customer_ext_pvbus_m>("customer_ext_pvbus_m", Master),
    port<&K::dma0_secure>("dma0_secure", Master),
    port<&K::dma1_secure>("dma1_secure", Master),
    port<&K::dma2_secure>("dma2_secure", Master),
    port<&K::dma3_secure>("dma3_secure", Master),
    portArray<&K::IRQ0>("IRQ0", Master),
    portArray<&K::IRQ1>("IRQ1", Master),
    port<&K::NMI>("NMI", Master),
    port<&K::dbgen_out>("dbgen_out", Master),
    port<&K::niden_out>("niden_out", Master),
    port<&K::spiden_out>("spiden_out", Master),
    port<&K::spniden_out>("spniden_out", Master),
    portArray<&K::cpuwait_out>("cpuwait_out", Master),
    portArray<&K::wicenable_out>("wicenable_out", Master),
    port<&K::warm_reset_out>("warm_reset_out", Master),
    port<&K::po_reset_out>("po_reset_out", Master),
    port<&K::warm_reset_pulsed>("warm_reset_pulsed", Master),
    portArray<&K::po_reset_pulsed>("po_reset_pulsed", Master),
    portArray<&K::initsvtor>("initsvtor", Master),
    portArray<&K::lockup>("lockup", Slave),
    portArray<&K::sysresetreq>("sysresetreq", Slave),
    port<&K::external_warm_reset_request>("external_warm_reset_request", Slave),
    portArray<&K::sleeping>("sleeping", Slave),
};

void setFlag(tq::Params& bag, const char* key, bool value) { bag[key] = value; }
void setNumber(tq::Params& bag, const char* key, int64_t value) {
    bag[key] = static_cast<long long>(value);
}

}  // namespace

const ComponentDescription Component__KTX700::description =
    QN_DESCRIPTION(KTX700)
        .record("11.8.59", "KTX-700 subsystem", "System")
        .debugTargetVersion("unreleased")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts);

Component__KTX700::Component__KTX700(const char* name, tq::SimulationContext* context,
                                     const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__KTX700::bindBehaviours() {
    po_reset.setValue.bindMember<&K::powerOnReset>(this);
    warm_reset.setValue.bindMember<&K::warmReset>(this);
    filter_platform_type_full_ktx700_only.filter.bindMember<&K::filterPlatformType>(this);
}

// Runs after the child's filter and forced values: what the subsystem hands on from its own
// (clamped) parameters, replacing whatever the caller gave the child under the same name.
void Component__KTX700::adjustChildParameters(size_t index, tq::Params& bag) {
    const bool gatesEnabled =
        platform_type == static_cast<int32_t>(kFullPlatformType) && !DISABLE_GATING;
    switch (index) {
        case kMhu0:
        case kMhu1:
        case kCpuIdentity:
        case kSignalRouter:
            setNumber(bag, "platform_type", platform_type);
            return;
        case kSecureControl:
            setFlag(bag, "NSC_CFG_0", NSC_CFG_0);
            setFlag(bag, "NSC_CFG_1", NSC_CFG_1);
            setFlag(bag, "DISABLE_GATING", DISABLE_GATING);
            setNumber(bag, "platform_type", platform_type);
            setNumber(bag, "APBPPCEXP_DIS0", APBPPCEXP_DIS0);
            setNumber(bag, "APBPPCEXP_DIS1", APBPPCEXP_DIS1);
            setNumber(bag, "APBPPCEXP_DIS2", APBPPCEXP_DIS2);
            setNumber(bag, "APBPPCEXP_DIS3", APBPPCEXP_DIS3);
            setNumber(bag, "AHBPPCEXP_DIS0", AHBPPCEXP_DIS0);
            setNumber(bag, "AHBPPCEXP_DIS1", AHBPPCEXP_DIS1);
            setNumber(bag, "AHBPPCEXP_DIS2", AHBPPCEXP_DIS2);
            setNumber(bag, "AHBPPCEXP_DIS3", AHBPPCEXP_DIS3);
            return;
        case kCpu0CoreUnit:
            setFlag(bag, "default_power_state_on", !cpu0wait);
            return;
        case kCpu1CoreUnit:
            setFlag(bag, "default_power_state_on", !cpu1wait);
            return;
        case kSystemInfo:
            setNumber(bag, "platform_type", platform_type);
            setFlag(bag, "has_crypto", has_crypto);
            return;
        case kSystemControl:
            setNumber(bag, "platform_type", platform_type);
            setFlag(bag, "cpu0wait", cpu0wait);
            setFlag(bag, "cpu1wait", cpu1wait);
            return;
        default:
            break;
    }
    if (index >= kFirstMpc && index <= kLastPpc) setFlag(bag, "DISABLE_GATING", DISABLE_GATING);
    if (index >= kFirstGate && index <= kLastGate) setFlag(bag, "enabled", gatesEnabled);
}

// ---- Own port behaviours ----

void Component__KTX700::resetInput(State state, int level, Signal_EA& out, Signal_EA* pulsed,
                                   size_t count) {
    const bool low = state == State::Clear;
    if (low) resetChildren(level);
    if (!out.setValue.isUnbound()) out.setValue(state);
    if (!low) return;
    for (size_t i = 0; i < count; ++i) {
        if (pulsed[i].setValue.isUnbound()) continue;
        pulsed[i].setValue(State::Clear);
        pulsed[i].setValue(State::Set);
    }
}

void Component__KTX700::powerOnReset(State state) {
    resetInput(state, 0, po_reset_out, po_reset_pulsed, 2);
}

void Component__KTX700::warmReset(State state) {
    resetInput(state, 1, warm_reset_out, &warm_reset_pulsed, 1);
}

uint32_t Component__KTX700::filterPlatformType(const pv::TransactionAttributes*, uint64_t, bool) {
    return platform_type == static_cast<int32_t>(kFullPlatformType) ? kFilterPass : kFilterNoOutput;
}

QN_DEFINE_GENERATED_COMPONENT(KTX700)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
