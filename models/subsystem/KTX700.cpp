/*
 * Builds the KTX-700 subsystem from tables: its parameters, 62 children, ports and the connections
 * between them. Processor accesses pass the labeller and the secure block's filter, DMA accesses
 * join behind these, and one decoder then splits RAM from the rest. Interrupts gather in the
 * signal router and the NMI gate. The code that runs is small: adjustChildParameters gives
 * children values computed from the subsystem's own parameters, resetInput orders the two resets,
 * and filterPlatformType opens or closes the parts that exist only on the full platform type.
 */
#include "models/subsystem/KTX700.h"

#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/scaffold/HandedParameters.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/bus/PVBusExclusiveSquasher.h"
#include "models/bus/PVBusRouter.h"
#include "models/memory/RAMDevice.h"
#include "models/memory/WarningMemory.h"
#include "models/power/PDCM.h"
#include "models/power/PPUv0.h"
#include "models/power/QUBIS_AccessControlGate.h"
#include "models/protection/LabellerIdauSecurity.h"
#include "models/protection/QUBIS_MemoryProtectionController.h"
#include "models/protection/QUBIS_PeripheralProtectionController.h"
#include "models/protection/TQB2_SecureCtrl.h"
#include "models/signals/OrGate.h"
#include "models/signals/SignalRouter.h"
#include "models/system/QUBIS_CPUIdentity.h"
#include "models/system/QUBIS_MessageHandlingUnit.h"
#include "models/system/QUBIS_SystemControl.h"
#include "models/system/QUBIS_SystemInfo.h"
#include "models/timers/NUBRA_DualTimer.h"
#include "models/timers/NUBRA_Timer.h"
#include "models/timers/NUBRA_Watchdog.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using K = Component__KTX700;
using State = tq::Signal::State;

// Describes the numbers for the user; the code compares the number alone. The signal router
// repeats the same text for its own platform_type, so the two have to be changed together.
constexpr const char* kPlatformTypes = "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA";
// Sixteen bits, one for each bit that an expansion mask can disable.
constexpr int64_t kMaskMax = 0xFFFF;

// The bus and the number are pasted into the member and into the parameter's name: APB with 2
// gives K::APBPPCEXP_DIS2 and "APBPPCEXP_DIS2". kHanded passes the value on under that same name,
// so a change to the pattern has to be made there too. The id is given by hand and must stay
// unique.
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
// This child and the power units come from factory classes rather than from a GetFactory function,
// so small functions take the place of factoryOf. Each call creates a new factory and gives the
// pointer to the caller.
tq::ComponentFactory* dependencyMatrixFactory() { return new PDCM::PDCMComponentFactory(); }

// Clocks timer0, timer1, the dual timer and the secure and non-secure watchdogs. Only the
// multiplier is forced here, so the resulting rate also depends on the clock arriving at
// master_clock.
constexpr ForcedValue kDivider25MHz[] = {{"mul", "25000000"}};
// Clocks s32k_timer and s32k_watchdog. This divider is fed by master_clock directly, not by the
// other divider, so changing one rate leaves the other alone.
constexpr ForcedValue kDivider32kHz[] = {{"mul", "32000"}};
// Shared by the four memory protection controllers, so a change here alters the setting of every
// RAM bank at once.
constexpr ForcedValue kMpcBlocks[] = {{"BLK_CFG", "3"}, {"BLK_MAX", "3"}, {"GATE_RESP", "0"}};
constexpr ForcedValue kPdcmVersion[] = {{"ppu_version", "0"}};
// The wiring gives this memory the first full window of pvbusdecoder and then lays the window of
// customer_ext_pvbus_m over it. Taking that second window away, or swapping the two, would send
// every unclaimed address here, where reads and writes are set to warn and abort.
constexpr ForcedValue kUnmappedWarning[] = {
    {"warning", "Attempted to access unmapped address."},
    {"warn_on_reads", "1"},
    {"warn_on_writes", "1"},
    {"abort_on_reads", "1"},
    {"abort_on_writes", "1"},
};
constexpr ForcedValue kMonitorWidth[] = {{"match_access_width", "1"}};

// The power policy units. A parameter not listed keeps the unit's own default;
// default_power_state_on of the two processor-core units follows cpu0wait / cpu1wait on the
// full platform type (kHanded).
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
// The arguments are device channels, initial power state, full_ret, mem_ret and
// dynamic_warm_reset. This row therefore gives one channel, on at start, full_ret 2, mem_ret 0 and
// no dynamic warm reset. The values are strings, as in the other forced tables.
QN_KTX_PPU(kSysPpu, "1", "1", "2", "0", "0");
// The "1" for the initial state is just a starting value: adjustChildParameters runs later and
// replaces it by one computed from cpu1wait and the platform type. To change how processor 1
// starts, change its row in kHanded.
QN_KTX_PPU(kCpu1CorePpu, "0", "1", "2", "0", "1");
// Used by cpu1dbg_ppu, crypto_ppu and sabri_ppu, which start off. has_crypto does not alter this:
// it is handed to the system information block alone, and crypto_ppu exists with either value.
QN_KTX_PPU(kOffPpu, "1", "0", "0", "0", "0");
QN_KTX_PPU(kDbgPpu, "1", "1", "0", "0", "0");
// Bank 0 differs from the other banks only in starting on. It is also the bank that the monitor
// decoder reaches directly, without a platform type switch in front, so it is there on every
// platform type.
QN_KTX_PPU(kRam0Ppu, "1", "1", "0", "2", "0");
// Banks 1 to 3 start off. Their gates are enabled only on the full platform type with
// DISABLE_GATING false; only then do the gates take part in waking these units.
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
// Written out in full, like kCpu0CorePpu, because QN_KTX_PPU has no argument for
// use_active_signal. A setting added to the macro has to be added to these two tables by hand.
constexpr ForcedValue kCpu0DbgPpu[] = {
    {"device_channels", "1"},   {"default_power_state_on", "0"},
    {"func_ret", "0"},          {"mem_off", "0"},
    {"full_ret", "0"},          {"mem_ret", "0"},
    {"dynamic_off", "1"},       {"dynamic_on", "1"},
    {"logic_ret", "0"},         {"dynamic_warm_reset", "0"},
    {"use_active_signal", "1"},
};

// Pastes together the name of a filter type that must exist for each child: mhu0 needs
// ParameterFilter_mhu0_of_QUBIS_MessageHandlingUnit_to_KTX700. Renaming a child or changing its
// type word without a matching filter stops the build here.
#define QN_KTX_FILTER(instance, Type) \
    &makeParameterFilter<ParameterFilter_##instance##_of_##Type##_to_KTX700>
// Type serves only to form the filter's name, while getter decides what is really created. That is
// why pdcm can name QUBIS_PowerDependencyControlMatrix and still be made by
// dependencyMatrixFactory.
#define QN_KTX_FILTERED(instance, Type, getter, forced) \
    ChildSpec { #instance, getter, forced, QN_KTX_FILTER(instance, Type) }
// Nothing is forced on a gate, since its enabled value is computed in kHanded. The four acg_sram
// gates stand in the bus path of their banks; acg_cpu0 and acg_cpu1 have only the power handshake
// in the wiring.
#define QN_KTX_GATE(instance)                          \
    QN_KTX_FILTERED(instance, QUBIS_AccessControlGate, \
                    &factoryOf<&QUBIS_AccessControlGate_GetFactory>, TableRef<ForcedValue>{})
#define QN_KTX_PPU_CHILD(instance, forced) \
    QN_KTX_FILTERED(instance, PPUv0, &powerUnitFactory, tableOf(forced))
// Each controller is the entrance to one RAM bank. A processor access to 0x30009000 falls in the
// window from 0x30008000 and becomes 0x9000; the platform type switch passes it to the RAM
// decoder, whose window 0x8000..0xFFFF leads to mpc_qubis_internal_sram1. From there it goes
// through that bank's monitor and gate to the memory. 0x20009000 takes the same way and reaches
// the same cell.
#define QN_KTX_MPC(instance)                                    \
    QN_KTX_FILTERED(instance, QUBIS_MemoryProtectionController, \
                    &factoryOf<&QUBIS_MemoryProtectionController_GetFactory>, tableOf(kMpcBlocks))
// Each bank has its own monitor, placed behind the protection controller, so an access the
// controller stops does not get as far as the monitor. Accesses outside the RAM windows go through
// exclusive_squasher instead.
#define QN_KTX_MONITOR(instance)                     \
    QN_KTX_FILTERED(instance, PVBusExclusiveMonitor, \
                    &factoryOf<&pv::PVBusExclusiveMonitor_GetFactory>, tableOf(kMonitorWidth))

// An empty table: the child's parameter filter still applies, but no value is forced on it.
constexpr TableRef<ForcedValue> kNone{};

// The position of a row matters: the Child enumeration below and the index passed to
// adjustChildParameters both count from the top of this table. The names matter as well, since the
// wiring finds its end points by them. A new child is easiest to add at the end, where it moves no
// other row; anywhere else, the enumerators of the rows behind it must move too.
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
// Catches a row added or removed, but not two rows that change places: the count stays 62 while
// the positions below would point at the wrong children.
static_assert(sizeof(kChildren) / sizeof(kChildren[0]) == 62, "the subsystem has 62 children");

// The children whose values kHanded computes, by position in kChildren.
enum Child : size_t {
    // Counted from 0: timer0, timer1 and nubra_dualtimer come first, so mhu0 is 3. A wrong number
    // here still compiles and hands the value to a different child.
    kMhu0 = 3,
    kMhu1 = 4,
    kSecureControl = 9,
    // The ranges rely on neighbours: the four memory protection controllers at 10 to 13 are
    // followed at once by the two peripheral ones at 14 and 15, so a single row of kHanded covers
    // them all.
    kFirstMpc = 10,
    kLastMpc = 13,
    kFirstPpc = 14,
    kLastPpc = 15,
    kFirstGate = 19,
    kLastGate = 24,
    // Position 27, between the two core units, is cpu0dbg_ppu, so the core units cannot be handled
    // as a range and have a row each in kHanded.
    kCpu0CoreUnit = 26,
    kCpu1CoreUnit = 28,
    kSystemInfo = 37,
    kSystemControl = 38,
    kCpuIdentity = 39,
    kSignalRouter = 61,
};

// Most of these ports have no code behind them and are joined to a child's port by the wiring.
// Some inputs are shared: the four internal memory protection controllers drive the secure block's
// mpc_in 0 to 3, and the two peripheral ones its ppc_in 0 and 1. An outside driver on the same
// index of mpc_in or ppc_in meets them there, so expansion hardware should use the higher indexes.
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

// This block has several roles in the wiring. Processor accesses run through its memory gating
// filter, and its registers are reached through a non-secure window at 0x40080000 and a secure one
// at 0x50080000. It configures the two peripheral protection controllers, collects the protection
// interrupts and sends the combined ones to the signal router. DMA accesses enter behind the
// filter and do not pass it.
constexpr const char* kSecure = "secure_control_register_block";
// This block closes a loop: reset requests from watchdogs, processors and outside go in, and its
// po_reset and warm_reset outputs drive the subsystem's own reset inputs. Those reset the
// children, this block among them, so it can drive a reset line while that line's reset is still
// running. resetInput is written for this case.
constexpr const char* kControl = "qubis_systemcontrol";
// Guards the timers and message units. An access to 0x40003004 enters the peripheral region as
// 0x3004, matches the window at 0x03000 and arrives as 0x004 at input 3, whose output of the same
// index leads to mhu0. The index has to agree on both sides, or an access would reach another
// peripheral under the wrong security setting.
constexpr const char* kPpc0 = "apb_ppc_qubis_subsystem0";
// Guards s32k_timer alone, at 0x2F000 of the peripheral region. Blocks such as the system control
// at 0x50021000 are not behind a controller: their windows in pvbusdecoder are made after the one
// for the region and so take those addresses out of it. Moving such a window in front of the
// region's would hide the block.
constexpr const char* kPpc1 = "apb_ppc_qubis_subsystem1";

// One gate's handshake: the master domain's state, wake to the master, the slave domain's
// state, wake to the slave. The wakes go through relays 2g and 2g + 1: each gate drives two
// units and the system unit has seven drivers, which joined directly would make one net
// carrying every wake to all seven units.
#define QN_KTX_HANDSHAKE(g, gate, master, slave)                                               \
    connection(at(master, "ppuhwstat"), at(gate, "master_ppuhwstat")),                         \
        relayed<&K::wakeRelays>(2 * (g), at(gate, "wake_request"), at(master, "wakerequest")), \
        connection(at(slave, "ppuhwstat"), at(gate, "slave_ppuhwstat")),                       \
        relayed<&K::wakeRelays>(2 * (g) + 1, at(gate, "wake_request"), at(slave, "wakerequest"))
// One RAM bank's path: its protection controller, exclusive monitor, gate and memory.
#define QN_KTX_BANK(n)                                                       \
    connection(at("mpc_qubis_internal_sram" n, "pvbus_m"),                   \
               at("exclusive_monitor_qubis_internal_sram" n, "pvbus_s")),    \
        connection(at("exclusive_monitor_qubis_internal_sram" n, "pvbus_m"), \
                   at("acg_sram" n, "pvbus_s")),                             \
        connection(at("acg_sram" n, "pvbus_m"), at("qubis_internal_sram" n, "pvbus"))

// The subsystem's netlist, in the order its 21 steps make it (source first; for a signal the
// driver). Windows of one decoder come in their creation order: a later window wins where two
// overlap. The windows of the decoders behind the three routers keep absolute addresses.
constexpr ConnectionSpec kWiring[] = {
    // Step 0: the clock tree, the slow-clock timer's interrupt and watchdog reset request.
    connection(own<&K::master_clock>(), at("clockdivider", "clk_in")),
    connection(at("clockdivider", "clk_out"), at("nubra_dualtimer", "clock")),
    connection(at("clockdivider", "clk_out"), at("timer0", "clock")),
    connection(at("clockdivider", "clk_out"), at("timer1", "clock")),
    connection(at("clockdivider", "clk_out"), at("secure_watchdog", "clk_in")),
    connection(at("clockdivider", "clk_out"), at("nonsecure_watchdog", "clk_in")),
    connection(own<&K::master_clock>(), at("clock32kHz", "clk_in")),
    connection(at("clock32kHz", "clk_out"), at("s32k_timer", "clock")),
    connection(at("clock32kHz", "clk_out"), at("s32k_watchdog", "clk_in")),
    connection(at("s32k_timer", "irq_out"), at("signal_router", "s32k_timer")),
    connection(at("s32k_watchdog", "reset_out"),
               at("qubis_systemcontrol", "slow_clock_watchdog_reset_request")),
    // Step 1: the NMI gate, the two other watchdogs, the timers, dual-timer interrupt 0.
    connection(at("s32k_watchdog", "irq_out"), at("nmi_or_gate", "input", 0)),
    connection(at("secure_watchdog", "irq_out"), at("nmi_or_gate", "input", 1)),
    connection(at("nmi_or_gate", "output"), own<&K::NMI>()),
    connection(at("secure_watchdog", "reset_out"),
               at("qubis_systemcontrol", "secure_watchdog_reset_request")),
    connection(at("nonsecure_watchdog", "reset_out"),
               at("qubis_systemcontrol", "nonsecure_watchdog_reset_request")),
    connection(at("nonsecure_watchdog", "reset_out"), at("signal_router", "watchdog_ns_reset_req")),
    connection(at("nonsecure_watchdog", "irq_out"), at("signal_router", "watchdog_ns_interrupt")),
    connection(at("timer0", "irq_out"), at("signal_router", "timer_0")),
    connection(at("timer1", "irq_out"), at("signal_router", "timer_1")),
    connection(at("nubra_dualtimer", "irq_out0"), at("signal_router", "dual_timer")),
    // Step 2: dual-timer interrupt 1, the message units, the combined protection interrupts, the
    // router's lines out.
    connection(at("nubra_dualtimer", "irq_out1"), at("signal_router", "dual_timer")),
    connection(at("mhu0", "intr_out", 0), at("signal_router", "mhu0_to_cpu0")),
    connection(at("mhu0", "intr_out", 1), at("signal_router", "mhu0_to_cpu1")),
    connection(at("mhu1", "intr_out", 0), at("signal_router", "mhu1_to_cpu0")),
    connection(at("mhu1", "intr_out", 1), at("signal_router", "mhu1_to_cpu1")),
    connection(at(kSecure, "mpc_out"), at("signal_router", "mpc_combined")),
    connection(at(kSecure, "ppc_out"), at("signal_router", "ppc_combined")),
    connection(at(kSecure, "msc_out"), at("signal_router", "msc_combined")),
    connection(at("signal_router", "IRQ0", 0), own<&K::IRQ0>(0)).times(128),
    connection(at("signal_router", "IRQ1", 0), own<&K::IRQ1>(0)).times(128),
    // Step 3: the DMA security outputs, the secure block's inputs, MPC interrupts 0 to 2.
    connection(at(kSecure, "dma0_secure"), own<&K::dma0_secure>()),
    connection(at(kSecure, "dma1_secure"), own<&K::dma1_secure>()),
    connection(at(kSecure, "dma2_secure"), own<&K::dma2_secure>()),
    connection(at(kSecure, "dma3_secure"), own<&K::dma3_secure>()),
    connection(own<&K::msc_in>(0), at(kSecure, "msc_in", 0)).times(32),
    connection(own<&K::ppc_in>(0), at(kSecure, "ppc_in", 0)).times(32),
    connection(own<&K::mpc_in>(0), at(kSecure, "mpc_in", 0)).times(32),
    connection(at("mpc_qubis_internal_sram0", "mpc_irq"), at(kSecure, "mpc_in", 0)),
    connection(at("mpc_qubis_internal_sram1", "mpc_irq"), at(kSecure, "mpc_in", 1)),
    connection(at("mpc_qubis_internal_sram2", "mpc_irq"), at(kSecure, "mpc_in", 2)),
    // Step 4: MPC interrupt 3, debug enables, processor control, the first reset request.
    connection(at("mpc_qubis_internal_sram3", "mpc_irq"), at(kSecure, "mpc_in", 3)),
    connection(at(kControl, "dbgen_out"), own<&K::dbgen_out>()),
    connection(at(kControl, "niden_out"), own<&K::niden_out>()),
    connection(at(kControl, "spiden_out"), own<&K::spiden_out>()),
    connection(at(kControl, "spniden_out"), own<&K::spniden_out>()),
    connection(at(kControl, "cpuwait_out", 0), own<&K::cpuwait_out>(0)).times(2),
    connection(at(kControl, "wicenable_out", 0), own<&K::wicenable_out>(0)).times(2),
    connection(at(kControl, "initsvtor", 0), own<&K::initsvtor>(0)).times(2),
    connection(own<&K::sysresetreq>(0), at(kControl, "system_reset_cpu0_reset_request")),
    // Step 5: the other reset requests, the resets out of the control block, its bus master to
    // the matrix, the processors' sleep, core 0 power-down.
    connection(own<&K::sysresetreq>(1), at(kControl, "system_reset_cpu1_reset_request")),
    connection(own<&K::lockup>(0), at(kControl, "lockup_cpu0_reset_request")),
    connection(own<&K::lockup>(1), at(kControl, "lockup_cpu1_reset_request")),
    connection(own<&K::external_warm_reset_request>(), at(kControl, "external_warm_reset_request")),
    connection(at(kControl, "po_reset"), own<&K::po_reset>()),
    connection(at(kControl, "warm_reset"), own<&K::warm_reset>()),
    connection(at(kControl, "pdcm_pvbus_m"), at("pdcm", "pvbus_s")),
    connection(own<&K::sleeping>(0), at("cpu0core_ppu", "standbywfi")),
    connection(own<&K::sleeping>(1), at("cpu1core_ppu", "standbywfi")),
    connection(at("cpu0core_ppu", "powerdown"), own<&K::po_reset_pulsed>(0)),
    // Step 6: core 1 power-down, the matrix's power requests, the first unit interrupts.
    connection(at("cpu1core_ppu", "powerdown"), own<&K::po_reset_pulsed>(1)),
    connection(at("pdcm", "pd_cpu0core_powerrequest"), at("cpu0core_ppu", "wakerequest")),
    connection(at("pdcm", "pd_cpu1core_powerrequest"), at("cpu1core_ppu", "wakerequest")),
    connection(at("pdcm", "pd_sys_powerrequest"), at("sys_ppu", "wakerequest")),
    connection(at("pdcm", "pd_sram0_powerrequest"), at("ram0_ppu", "wakerequest")),
    connection(at("pdcm", "pd_sram1_powerrequest"), at("ram1_ppu", "wakerequest")),
    connection(at("pdcm", "pd_sram2_powerrequest"), at("ram2_ppu", "wakerequest")),
    connection(at("pdcm", "pd_sram3_powerrequest"), at("ram3_ppu", "wakerequest")),
    connection(at("sys_ppu", "irq"), at("signal_router", "sys_ppu")),
    connection(at("cpu0core_ppu", "irq"), at("signal_router", "cpu0_ppu")),
    // Step 7: the other unit interrupts (none from dbg_ppu), the system unit's state.
    connection(at("cpu1core_ppu", "irq"), at("signal_router", "cpu1_ppu")),
    connection(at("cpu0dbg_ppu", "irq"), at("signal_router", "cpu0dbg_ppu")),
    connection(at("cpu1dbg_ppu", "irq"), at("signal_router", "cpu1dbg_ppu")),
    connection(at("crypto_ppu", "irq"), at("signal_router", "crypt_ppu")),
    connection(at("sabri_ppu", "irq"), at("signal_router", "sabri_ppu")),
    connection(at("ram0_ppu", "irq"), at("signal_router", "ram0_ppu")),
    connection(at("ram1_ppu", "irq"), at("signal_router", "ram1_ppu")),
    connection(at("ram2_ppu", "irq"), at("signal_router", "ram2_ppu")),
    connection(at("ram3_ppu", "irq"), at("signal_router", "ram3_ppu")),
    connection(at("sys_ppu", "ppuhwstat"), at("pdcm", "pd_sys_hwstate")),
    // Step 8: the other unit states, then the gates' handshakes, four connections a gate:
    // master state, wake to the master, slave state, wake to the slave.
    connection(at("cpu0core_ppu", "ppuhwstat"), at("pdcm", "pd_cpu0core_hwstate")),
    connection(at("cpu1core_ppu", "ppuhwstat"), at("pdcm", "pd_cpu1core_hwstate")),
    connection(at("crypto_ppu", "ppuhwstat"), at("pdcm", "pd_zk_hwstate")),
    connection(at("ram0_ppu", "ppuhwstat"), at("pdcm", "combinedpd_sram0_hwstate")),
    connection(at("ram1_ppu", "ppuhwstat"), at("pdcm", "combinedpd_sram1_hwstate")),
    connection(at("ram2_ppu", "ppuhwstat"), at("pdcm", "combinedpd_sram2_hwstate")),
    connection(at("ram3_ppu", "ppuhwstat"), at("pdcm", "combinedpd_sram3_hwstate")),
    QN_KTX_HANDSHAKE(0, "acg_sram0", "sys_ppu", "ram0_ppu"),
    QN_KTX_HANDSHAKE(1, "acg_sram1", "sys_ppu", "ram1_ppu"),
    QN_KTX_HANDSHAKE(2, "acg_sram2", "sys_ppu", "ram2_ppu"),
    QN_KTX_HANDSHAKE(3, "acg_sram3", "sys_ppu", "ram3_ppu"),
    QN_KTX_HANDSHAKE(4, "acg_cpu0", "cpu0core_ppu", "sys_ppu"),
    QN_KTX_HANDSHAKE(5, "acg_cpu1", "cpu1core_ppu", "sys_ppu"),
    // Step 11: the two bus entries, the labeller and the IDAU, the first window of the monitor
    // decoder, the squasher.
    connection(own<&K::pvbus_s>(), at("idau_labeller", "pvbus_s")),
    connection(at("idau_labeller", "pvbus_m"), at(kSecure, "mem_gating_filter_in")),
    connection(at(kSecure, "mem_gating_filter_out"), at("exclusive_monitor_decoder", "pvbus_s")),
    connection(own<&K::dma_pvbus_s>(), at("exclusive_monitor_decoder", "pvbus_s")),
    connection(at("idau_labeller", "idau"), own<&K::idau>()),
    connection(at(kSecure, "idau"), own<&K::idau>()),
    connection(own<&K::idau_invalidate_region>(), at("idau_labeller", "idau_invalidate_region")),
    window("exclusive_monitor_decoder", 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
           at("exclusive_squasher", "pvbus_s")),
    connection(at("exclusive_squasher", "pvbus_m"), at("pvbusdecoder", "pvbus_s")),
    // Step 12: the RAM windows and the path of every bank.
    window("exclusive_monitor_decoder", 0x20000000, 0x20007FFF, 0x0000, 0x7FFF,
           at("mpc_qubis_internal_sram0", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x30000000, 0x30007FFF, 0x0000, 0x7FFF,
           at("mpc_qubis_internal_sram0", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x20008000, 0x2001FFFF, 0x8000, 0x1FFFF,
           at("mem_switch_internal_sram", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x30008000, 0x3001FFFF, 0x8000, 0x1FFFF,
           at("mem_switch_internal_sram", "pvbus_s")),
    connection(at("mem_switch_internal_sram", "control"),
               own<&K::filter_platform_type_full_ktx700_only>()),
    connection(at("mem_switch_internal_sram", "pvbus_m", 0),
               at("qubis_internal_sram_decoder", "pvbus_s")),
    window("qubis_internal_sram_decoder", 0x8000, 0xFFFF, 0x8000, 0xFFFF,
           at("mpc_qubis_internal_sram1", "pvbus_s")),
    window("qubis_internal_sram_decoder", 0x10000, 0x17FFF, 0x10000, 0x17FFF,
           at("mpc_qubis_internal_sram2", "pvbus_s")),
    window("qubis_internal_sram_decoder", 0x18000, 0x1FFFF, 0x18000, 0x1FFFF,
           at("mpc_qubis_internal_sram3", "pvbus_s")),
    QN_KTX_BANK("0"),
    QN_KTX_BANK("1"),
    QN_KTX_BANK("2"),
    QN_KTX_BANK("3"),
    // Step 13: the other two routers and what sits behind them.
    connection(at("mem_switch_ppu", "control"), own<&K::filter_platform_type_full_ktx700_only>()),
    connection(at("mem_switch_ppu", "pvbus_m", 0), at("ppu_busdecoder", "pvbus_s")),
    connection(at("mem_switch_internal_sram_mpc", "control"),
               own<&K::filter_platform_type_full_ktx700_only>()),
    connection(at("mem_switch_internal_sram_mpc", "pvbus_m", 0),
               at("internal_sram_mpc_busdecoder", "pvbus_s")),
    // Step 14: the outer map (the second full window covers the first: every address no later
    // window claims leaves the subsystem), the peripheral region and its first peripherals.
    window("pvbusdecoder", 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
           at("bus_error_warning_memory", "pvbus")),
    window("pvbusdecoder", 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
           own<&K::customer_ext_pvbus_m>()),
    window("pvbusdecoder", 0x40000000, 0x4008CFFF, 0x00000, 0x8CFFF,
           at("qubis_peripherals_subsystem", "pvbus_s")),
    window("pvbusdecoder", 0x50000000, 0x5008CFFF, 0x00000, 0x8CFFF,
           at("qubis_peripherals_subsystem", "pvbus_s")),
    window("qubis_peripherals_subsystem", 0x00000, 0x00FFF, 0x000, 0xFFF, at(kPpc0, "pvbus_s", 0)),
    window("qubis_peripherals_subsystem", 0x01000, 0x01FFF, 0x000, 0xFFF, at(kPpc0, "pvbus_s", 1)),
    window("qubis_peripherals_subsystem", 0x02000, 0x02FFF, 0x000, 0xFFF, at(kPpc0, "pvbus_s", 2)),
    window("qubis_peripherals_subsystem", 0x03000, 0x03FFF, 0x000, 0xFFF, at(kPpc0, "pvbus_s", 3)),
    window("qubis_peripherals_subsystem", 0x04000, 0x04FFF, 0x000, 0xFFF, at(kPpc0, "pvbus_s", 4)),
    connection(at(kPpc0, "pvbus_m", 0), at("timer0", "pvbus")),
    connection(at(kPpc0, "pvbus_m", 1), at("timer1", "pvbus")),
    connection(at(kPpc0, "pvbus_m", 2), at("nubra_dualtimer", "pvbus")),
    connection(at(kPpc0, "pvbus_m", 3), at("mhu0", "pvbus_s")),
    connection(at(kPpc0, "pvbus_m", 4), at("mhu1", "pvbus_s")),
    // Step 15: the fifth peripheral window (nothing behind its output), the first peripheral
    // protection controller's signals.
    window("qubis_peripherals_subsystem", 0x88000, 0x8CFFF, 0x0000, 0x4FFF,
           at(kPpc0, "pvbus_s", 5)),
    connection(own<&K::idau_invalidate_region>(), at(kPpc0, "idau_invalidate_region")),
    connection(at(kPpc0, "ppc_irq"), at(kSecure, "ppc_in", 0)),
    connection(at(kSecure, "security_resp"), at(kPpc0, "cfg_sec_resp")),
    connection(at(kSecure, "apbnsppc0"), at(kPpc0, "cfg_nonsec")),
    // Step 16: the register blocks of the region, the slow-clock timer, the second controller.
    window("qubis_peripherals_subsystem", 0x1F000, 0x1FFFF, 0x000, 0xFFF,
           at("qubis_cpuidentity", "pvbus_s")),
    window("qubis_peripherals_subsystem", 0x20000, 0x20FFF, 0x000, 0xFFF,
           at("qubis_systeminfo", "pvbus_s")),
    window("qubis_peripherals_subsystem", 0x2F000, 0x2FFFF, 0x000, 0xFFF, at(kPpc1, "pvbus_s", 0)),
    connection(at(kPpc1, "pvbus_m", 0), at("s32k_timer", "pvbus")),
    connection(at(kSecure, "apbpppc0"), at(kPpc0, "cfg_ap")),
    connection(own<&K::idau_invalidate_region>(), at(kPpc1, "idau_invalidate_region")),
    connection(at(kPpc1, "ppc_irq"), at(kSecure, "ppc_in", 1)),
    connection(at(kSecure, "security_resp"), at(kPpc1, "cfg_sec_resp")),
    connection(at(kSecure, "apbnsppc1"), at(kPpc1, "cfg_nonsec")),
    connection(at(kSecure, "apbpppc1"), at(kPpc1, "cfg_ap")),
    // Step 17: the first windows inside the peripheral region, the first power units.
    window("pvbusdecoder", 0x40081000, 0x40081FFF, 0x000, 0xFFF,
           at("nonsecure_watchdog", "pvbus_s")),
    window("pvbusdecoder", 0x40080000, 0x40080FFF, 0x000, 0xFFF,
           at(kSecure, "pvbus_nonsecure_qubis")),
    window("pvbusdecoder", 0x50021000, 0x50021FFF, 0x000, 0xFFF, at(kControl, "pvbus_s")),
    window("pvbusdecoder", 0x50022000, 0x5002DFFF, 0x50022000, 0x5002DFFF,
           at("mem_switch_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50022000, 0x50022FFF, 0x000, 0xFFF, at("sys_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50023000, 0x50023FFF, 0x000, 0xFFF, at("cpu0core_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50024000, 0x50024FFF, 0x000, 0xFFF, at("cpu0dbg_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50025000, 0x50025FFF, 0x000, 0xFFF, at("cpu1core_ppu", "pvbus_s")),
    // Step 18: the slow-clock watchdog, the secure side of the secure block, the other units.
    window("pvbusdecoder", 0x5002E000, 0x5002EFFF, 0x000, 0xFFF, at("s32k_watchdog", "pvbus_s")),
    window("pvbusdecoder", 0x50080000, 0x50080FFF, 0x000, 0xFFF, at(kSecure, "pvbus_secure_qubis")),
    window("ppu_busdecoder", 0x50026000, 0x50026FFF, 0x000, 0xFFF, at("cpu1dbg_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50027000, 0x50027FFF, 0x000, 0xFFF, at("crypto_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50028000, 0x50028FFF, 0x000, 0xFFF, at("sabri_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x50029000, 0x50029FFF, 0x000, 0xFFF, at("dbg_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x5002A000, 0x5002AFFF, 0x000, 0xFFF, at("ram0_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x5002B000, 0x5002BFFF, 0x000, 0xFFF, at("ram1_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x5002C000, 0x5002CFFF, 0x000, 0xFFF, at("ram2_ppu", "pvbus_s")),
    window("ppu_busdecoder", 0x5002D000, 0x5002DFFF, 0x000, 0xFFF, at("ram3_ppu", "pvbus_s")),
    // Step 19: the secure watchdog, the memory protection controllers' configuration, the
    // APB expansion values.
    window("pvbusdecoder", 0x50081000, 0x50081FFF, 0x000, 0xFFF, at("secure_watchdog", "pvbus_s")),
    window("pvbusdecoder", 0x50083000, 0x50083FFF, 0x000, 0xFFF,
           at("mpc_qubis_internal_sram0", "config_pvbus_s")),
    window("pvbusdecoder", 0x50084000, 0x50086FFF, 0x50084000, 0x50086FFF,
           at("mem_switch_internal_sram_mpc", "pvbus_s")),
    window("internal_sram_mpc_busdecoder", 0x50084000, 0x50084FFF, 0x000, 0xFFF,
           at("mpc_qubis_internal_sram1", "config_pvbus_s")),
    window("internal_sram_mpc_busdecoder", 0x50085000, 0x50085FFF, 0x000, 0xFFF,
           at("mpc_qubis_internal_sram2", "config_pvbus_s")),
    window("internal_sram_mpc_busdecoder", 0x50086000, 0x50086FFF, 0x000, 0xFFF,
           at("mpc_qubis_internal_sram3", "config_pvbus_s")),
    connection(at(kSecure, "apbnsppcexp", 0), own<&K::apbnsppcexp_value>(0)).times(4),
    connection(at(kSecure, "apbpppcexp", 0), own<&K::apbpppcexp_value>(0)).times(4),
    // Step 20: the AHB expansion values and the security response.
    connection(at(kSecure, "ahbnsppcexp", 0), own<&K::ahbnsppcexp_value>(0)).times(4),
    connection(at(kSecure, "ahbpppcexp", 0), own<&K::ahbpppcexp_value>(0)).times(4),
    connection(at(kSecure, "security_resp"), own<&K::security_resp>()),
};
#undef QN_KTX_BANK
#undef QN_KTX_HANDSHAKE

// What the subsystem hands its children from its own (clamped) parameters.
using Handed = HandedParameter<K>;
// 15 - 10 + 1 = 6: four memory and two peripheral protection controllers, which receive
// DISABLE_GATING together.
constexpr size_t kGated = kLastPpc - kFirstMpc + 1;
// 24 - 19 + 1 = 6 gates. The handshakes use two relays a gate, numbers 0 to 11 of wakeRelays; a
// seventh gate would need 12 and 13 as well as a new last position.
constexpr size_t kGates = kLastGate - kFirstGate + 1;
// Software reaches the power units only on the full platform type; elsewhere a unit that
// started off would keep its processor in reset for good, so it starts on.
bool powerUnitsReachable(const K& k) {
    // Has to agree with filterPlatformType, which opens the way to the units' registers by the
    // same comparison. If the two differed, a unit could start off with no way for software to
    // turn it on.
    return k.platform_type == static_cast<int32_t>(K::kFullPlatformType);
}
// Each row names a child, a parameter of that child and how its value is computed; a row with a
// count serves that many children in a row. For a core unit, a wait of false gives on. A wait of
// true gives off on the full platform type and on elsewhere. The system control block receives the
// wait values unchanged. A gate is enabled only on the full platform type with DISABLE_GATING
// false, so the default of true leaves the gates disabled everywhere.
constexpr Handed kHanded[] = {
    {.child = kMhu0, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kMhu1, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kCpuIdentity, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kSignalRouter, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kSecureControl, .name = "NSC_CFG_0", .write = &handOwn<&K::NSC_CFG_0>},
    {.child = kSecureControl, .name = "NSC_CFG_1", .write = &handOwn<&K::NSC_CFG_1>},
    {.child = kSecureControl, .name = "DISABLE_GATING", .write = &handOwn<&K::DISABLE_GATING>},
    {.child = kSecureControl, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kSecureControl, .name = "APBPPCEXP_DIS0", .write = &handOwn<&K::APBPPCEXP_DIS0>},
    {.child = kSecureControl, .name = "APBPPCEXP_DIS1", .write = &handOwn<&K::APBPPCEXP_DIS1>},
    {.child = kSecureControl, .name = "APBPPCEXP_DIS2", .write = &handOwn<&K::APBPPCEXP_DIS2>},
    {.child = kSecureControl, .name = "APBPPCEXP_DIS3", .write = &handOwn<&K::APBPPCEXP_DIS3>},
    {.child = kSecureControl, .name = "AHBPPCEXP_DIS0", .write = &handOwn<&K::AHBPPCEXP_DIS0>},
    {.child = kSecureControl, .name = "AHBPPCEXP_DIS1", .write = &handOwn<&K::AHBPPCEXP_DIS1>},
    {.child = kSecureControl, .name = "AHBPPCEXP_DIS2", .write = &handOwn<&K::AHBPPCEXP_DIS2>},
    {.child = kSecureControl, .name = "AHBPPCEXP_DIS3", .write = &handOwn<&K::AHBPPCEXP_DIS3>},
    {.child = kCpu0CoreUnit,
     .name = "default_power_state_on",
     .write = [](const K& k, tq::Params::Entry& e) { e = !k.cpu0wait || !powerUnitsReachable(k); }},
    {.child = kCpu1CoreUnit,
     .name = "default_power_state_on",
     .write = [](const K& k, tq::Params::Entry& e) { e = !k.cpu1wait || !powerUnitsReachable(k); }},
    {.child = kSystemInfo, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kSystemInfo, .name = "has_crypto", .write = &handOwn<&K::has_crypto>},
    {.child = kSystemControl, .name = "platform_type", .write = &handOwn<&K::platform_type>},
    {.child = kSystemControl, .name = "cpu0wait", .write = &handOwn<&K::cpu0wait>},
    {.child = kSystemControl, .name = "cpu1wait", .write = &handOwn<&K::cpu1wait>},
    {.child = kFirstMpc,
     .count = kGated,
     .name = "DISABLE_GATING",
     .write = &handOwn<&K::DISABLE_GATING>},
    {.child = kFirstGate,
     .count = kGates,
     .name = "enabled",
     .write = [](const K& k,
                 tq::Params::Entry& e) { e = powerUnitsReachable(k) && !k.DISABLE_GATING; }},
};

}  // namespace

// Gathers the tables above for the base class. kHanded is not among them: it takes effect through
// adjustChildParameters, so a value computed from the subsystem's parameters will not be found by
// reading the description alone.
const ComponentDescription Component__KTX700::description =
    QN_DESCRIPTION(KTX700)
        .record("11.8.59", "KTX-700 subsystem", "System")
        .debugTargetVersion("unreleased")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__KTX700::Component__KTX700(const char* name, tq::SimulationContext* context,
                                     const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    // Called here and not in the base constructor because only now do this class's ports and
    // parameters exist, and only now does a virtual call reach its overrides, such as
    // bindBehaviours and adjustChildParameters.
    construct();
}

// Only three inputs need code. The other slave ports are passed straight to children by the
// wiring, so a new input needs either a connection there or a binding here.
void Component__KTX700::bindBehaviours() {
    po_reset.setValue.bindMember<&K::powerOnReset>(this);
    warm_reset.setValue.bindMember<&K::warmReset>(this);
    // The control ports of three routers lead here: those in front of RAM banks 1 to 3, of the
    // power units' registers and of the configuration of the controllers for banks 1 to 3.
    filter_platform_type_full_ktx700_only.filter.bindMember<&K::filterPlatformType>(this);
}

// Runs after the child's filter and forced values: what the subsystem hands on from its own
// (clamped) parameters, replacing whatever the caller gave the child under the same name.
void Component__KTX700::adjustChildParameters(size_t index, tq::Params& bag) {
    // The index is the child's position in kChildren, which the rows of kHanded are matched
    // against. Children without a row keep their bag as it is.
    applyHandedParameters(kHanded, *this, index, bag);
}

// ---- Own port behaviours ----

void Component__KTX700::resetInput(State state, int level, Signal_EA& out, Signal_EA* pulsed,
                                   size_t count) {
    // The asserted level is the value 0 (Set). The system control block asserts a reset line
    // and deasserts it again from its own nested reset: a level that arrives while this input
    // resets the children is passed on after this one, not before it, so the line out ends at
    // the level set last.
    InputState& input = inputs_[level];
    // Each level has its own state, so only the same input is held back: a warm reset arriving
    // while the power-on reset is working on the children runs at once. Only the last level is
    // kept. If the control block sets the line and clears it again during its nested reset, the
    // clear replaces the set and the children are not reset a second time.
    if (input.resetting) {
        input.deferred = true;
        input.deferredState = state;
        return;
    }
    const bool asserted = state == State::Set;
    // Only the asserted level resets the children; a deassertion is just passed on. No check is
    // made for a repeated level, so a second Set arriving after the first has finished resets the
    // children again.
    if (asserted) {
        input.resetting = true;
        resetChildren(level);
        input.resetting = false;
    }
    // Sent after the children are reset, so whoever listens outside finds the subsystem already in
    // its reset state when the line is asserted.
    if (!out.setValue.isUnbound()) out.setValue(state);
    // An assertion also gives each connected pulse output a Set followed at once by a Clear, for
    // receivers that need a complete pulse rather than a level. This comes before the deferred
    // level is handled, so in a nested reset the order outside is: line set, pulses, line cleared.
    for (size_t i = 0; asserted && i < count; ++i) {
        if (pulsed[i].setValue.isUnbound()) continue;
        pulsed[i].setValue(State::Set);
        pulsed[i].setValue(State::Clear);
    }
    if (input.deferred) {
        // Must be cleared before the call: the inner call tests the same flag at its end and would
        // otherwise repeat without stopping. A deferred Clear ends the matter, since it resets no
        // children. A deferred Set runs a full reset again, which may defer a level in its turn.
        input.deferred = false;
        resetInput(input.deferredState, level, out, pulsed, count);
    }
}

void Component__KTX700::powerOnReset(State state) {
    // Level 0 selects both the reset given to the children and the input state. The two pulse
    // outputs belong to one processor each and are also driven by the powerdown signal of that
    // processor's core unit, so the receiver sees a pulse from here and a power-down on the same
    // line.
    resetInput(state, 0, po_reset_out, po_reset_pulsed, 2);
}

void Component__KTX700::warmReset(State state) {
    // Passes the address of a single port with a count of 1, so that the loop over the pulse
    // outputs serves both resets. A larger count would run past that port.
    resetInput(state, 1, warm_reset_out, &warm_reset_pulsed, 1);
}

// Decides by the platform type alone; the transaction's attributes, address and direction are
// ignored. On the full type the access passes to output 0 of the router that asks, and on other
// types it gets no output. RAM at 0x20008000 and above, the power units at 0x50022000 to
// 0x5002DFFF and the controller configuration at 0x50084000 to 0x50086FFF then do not answer,
// while bank 0 is unaffected.
uint32_t Component__KTX700::filterPlatformType(const pv::TransactionAttributes*, uint64_t, bool) {
    return platform_type == static_cast<int32_t>(kFullPlatformType) ? kFilterPass : kFilterNoOutput;
}

QN_DEFINE_GENERATED_COMPONENT(KTX700)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
