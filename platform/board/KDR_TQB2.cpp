#include "platform/board/KDR_TQB2.h"

#include "components/ethernet/HostBridge.h"
#include "components/ethernet/SMSC.h"
#include "components/terminal/TelnetTerminal.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/tq/clock/ClockFactories.h"
#include "platform/components/FPGA_SysCtrl.h"
#include "platform/components/GPIO_Connection_Test.h"
#include "platform/components/KTX700.h"
#include "platform/components/LabellerIdauSecurity.h"
#include "platform/components/NUBRA_DualTimer.h"
#include "platform/components/NUBRA_GPIO.h"
#include "platform/components/NUBRA_SysCtrl.h"
#include "platform/components/NUBRA_Timer.h"
#include "platform/components/NUBRA_UART.h"
#include "platform/components/NUBRA_Watchdog.h"
#include "platform/components/OrGate.h"
#include "platform/components/PELTA_DualTimer.h"
#include "platform/components/PVBusExclusiveSquasher.h"
#include "platform/components/PVBusRouter.h"
#include "platform/components/QUBIS_MemoryProtectionController.h"
#include "platform/components/QUBIS_PeripheralProtectionController.h"
#include "platform/components/RAMDevice.h"
#include "platform/components/SQ417_SSP_TQB2.h"
#include "platform/components/SQ558_DMAC.h"
#include "platform/components/SecurityModifier.h"
#include "platform/components/SignalRouter.h"
#include "platform/components/TQB2_Audio.h"
#include "platform/components/TQB2_LCD.h"
#include "platform/components/TQB2_SecureCtrl.h"
#include "platform/components/TQB2_TouchScreen.h"
#include "platform/components/TQB2_VGA.h"
#include "platform/components/TQB2_Visualisation.h"
#include "platform/components/WarningMemory.h"
#include "platform/scaffold/ParameterFilters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using B = Component__KDR_TQB2;
using State = tq::Signal::State;

constexpr const char* kNsc0 = "Whether 0x10000000..0x1FFFFFFF is non-secure-callable";
constexpr const char* kNsc1 = "Whether 0x30000000..0x3FFFFFFF is non-secure-callable";

#define QN_BOARD_MASK(bus, n, id)                                                         \
    parameter<&B::bus##PPCEXP_DIS##n>(id, #bus "PPCEXP_DIS" #n, "0x0000",                 \
                                      "Disables support for individual bits on the " #bus \
                                      "NSPPCEXP" #n " and " #bus "PPPCEXP" #n " buses")   \
        .range(0, 0xFFFF)

constexpr ParameterSpec kParameters[] = {
    parameter<&B::cpu_name>(0x10000007, "cpu_name", "",
                            "CPU name to be displayed in the CLCD window title"),
    parameter<&B::SCC_ID_AN>(0x1000005A, "SCC_ID.AN", "0x0",
                             "SCC_ID[15:4], Primary part number i.e. Application Note number")
        .range(0, 4095),
    parameter<&B::SCC_ID_Variant>(0x1000005B, "SCC_ID.Variant", "0x0",
                                  "SCC_ID[23:20], X in the FGPA version 'rXpY'")
        .range(0, 15),
    parameter<&B::SCC_ID_Revision>(0x1000005C, "SCC_ID.Revision", "0x1",
                                   "SCC_ID[3:0], Y in the FGPA version 'rXpY'")
        .range(0, 15),
    parameter<&B::cpu0wait>(0x1000005D, "qubis_systemcontrol.cpu0wait", "false",
                            "Whether to hold cpu0 in reset at boot"),
    parameter<&B::cpu1wait>(0x1000005E, "qubis_systemcontrol.cpu1wait", "true",
                            "Whether to hold cpu1 in reset at boot"),
    parameter<&B::platform_type>(
        0x1000005F, "platform_type", "0",
        "0:Original TQB2 ; 1:Wexmar (cut-down KTX-700) ; 2:Full KTX-700; 3:PELTA")
        .range(0, 3),
    parameter<&B::extra_psram_size>(0x10000060, "extra_psram_size", "0x02000000",
                                    "Size of extra PSRAM RAM for QUBIS,KTX-700 and  PELTA")
        .range(0, 0x5F000000),
    parameter<&B::DISABLE_GATING>(0x10000006, "DISABLE_GATING", "true",
                                  "Disable Memory gating logic"),
    parameter<&B::NSC_CFG_0>(0x10000000, "NSC_CFG_0", "false", kNsc0),
    parameter<&B::NSC_CFG_1>(0x10000001, "NSC_CFG_1", "false", kNsc1),
    QN_BOARD_MASK(APB, 0, 0x10000061),
    QN_BOARD_MASK(APB, 1, 0x10000062),
    QN_BOARD_MASK(APB, 2, 0x10000063),
    QN_BOARD_MASK(APB, 3, 0x10000064),
    QN_BOARD_MASK(AHB, 0, 0x10000065),
    QN_BOARD_MASK(AHB, 1, 0x10000066),
    QN_BOARD_MASK(AHB, 2, 0x10000067),
    QN_BOARD_MASK(AHB, 3, 0x10000068),
    parameter<&B::GPIO_test_enable>(0x10000069, "GPIO_test_enable", "false",
                                    "Enable GPIO connection test"),
};
#undef QN_BOARD_MASK

// ---- The children ----
// The constant values; the values the board computes from its own parameters are written by
// adjustChildParameters, after the filter and these.

constexpr ForcedValue kClock50Hz[] = {{"mul", "50"}};
constexpr ForcedValue kClock25MHz[] = {{"mul", "25000000"}};
constexpr ForcedValue kStubFill[] = {{"fill1", "0"}, {"fill2", "0"}};
constexpr ForcedValue kExpansionWarning[] = {
    {"warning",
     "Attempted to access unmapped peripheral address, Read As Zero and Write Ignored."},
    {"warn_on_reads", "1"},
    {"warn_on_writes", "1"},
};
constexpr ForcedValue kMpcLarge[] = {{"BLK_CFG", "3"}, {"BLK_MAX", "1023"}, {"GATE_RESP", "0"}};
constexpr ForcedValue kMpcSmall[] = {{"BLK_CFG", "3"}, {"BLK_MAX", "255"}, {"GATE_RESP", "0"}};
constexpr ForcedValue kMonitorWidth[] = {{"match_access_width", "1"}};
constexpr TableRef<ForcedValue> kNone{};

#define QN_BOARD_FILTERED(instance, Type, getter, forced)                  \
    ChildSpec {                                                            \
        #instance, getter, forced,                                         \
            &makeParameterFilter<ParameterFilter_##instance##_of_##Type##_to_KDR_TQB2> \
    }
#define QN_BOARD_DIVIDER(instance, forced) \
    QN_BOARD_FILTERED(instance, ClockDivider, &factoryOf<&tq::ClockDivider_GetFactory>, tableOf(forced))
#define QN_BOARD_STUB(instance) \
    QN_BOARD_FILTERED(instance, RAMDevice, &factoryOf<&RAMDevice_GetFactory>, tableOf(kStubFill))
#define QN_BOARD_MPC(instance, forced)                                  \
    QN_BOARD_FILTERED(instance, QUBIS_MemoryProtectionController,       \
                      &factoryOf<&QUBIS_MemoryProtectionController_GetFactory>, tableOf(forced))
#define QN_BOARD_PPC(instance)                                          \
    QN_BOARD_FILTERED(instance, QUBIS_PeripheralProtectionController,   \
                      &factoryOf<&QUBIS_PeripheralProtectionController_GetFactory>, kNone)
#define QN_BOARD_MONITOR(instance)                                      \
    QN_BOARD_FILTERED(instance, PVBusExclusiveMonitor,                  \
                      &factoryOf<&pv::PVBusExclusiveMonitor_GetFactory>, tableOf(kMonitorWidth))
#define QN_BOARD_MODIFIER(instance) \
    QN_BOARD_FILTERED(instance, SecurityModifier, &factoryOf<&SecurityModifier_GetFactory>, kNone)

constexpr auto kDecoder = &factoryOf<&pv::BusDecoder_GetFactory>;
constexpr auto kRouter = &factoryOf<&PVBusRouter_GetFactory>;
constexpr auto kOrGate = &factoryOf<&OrGate_GetFactory>;
constexpr auto kRam = &factoryOf<&RAMDevice_GetFactory>;
constexpr auto kUart = &factoryOf<&NUBRA_UART_GetFactory>;
constexpr auto kGpio = &factoryOf<&NUBRA_GPIO_GetFactory>;
constexpr auto kTimer = &factoryOf<&NUBRA_Timer_GetFactory>;
constexpr auto kTerminal = &factoryOf<&TelnetTerminal_GetFactory>;

constexpr ChildSpec kChildren[] = {
    child("tqb2_audio", &factoryOf<&TQB2_Audio_GetFactory>),
    child("touchscreen_interface", &factoryOf<&TQB2_TouchScreen_GetFactory>),
    QN_BOARD_DIVIDER(clock50Hz, kClock50Hz),
    QN_BOARD_DIVIDER(clockdivider, kClock25MHz),
    child("sq417_ssp_tqb2", &factoryOf<&SQ417_SSP_TQB2_GetFactory>),
    child("UART2", kUart),
    child("UART1", kUart),
    QN_BOARD_FILTERED(tqb2_visualisation, TQB2_Visualisation,
                      &factoryOf<&TQB2_Visualisation_GetFactory>, kNone),
    child("tqb2_lcd", &factoryOf<&TQB2_LCD_GetFactory>),
    child("fpga_sysctrl", &factoryOf<&FPGA_SysCtrl_GetFactory>),
    child("telnetterminal0", kTerminal),
    child("telnetterminal1", kTerminal),
    child("telnetterminal2", kTerminal),
    child("PSRAM_M7", kRam),
    child("UART0", kUart),
    child("tqb2_timer1", kTimer),
    QN_BOARD_FILTERED(VGA_interface, TQB2_VGA, &factoryOf<&TQB2_VGA_GetFactory>, kNone),
    child("nubra_sysctrl", &factoryOf<&NUBRA_SysCtrl_GetFactory>),
    child("GPIO1", kGpio),
    child("nubra_watchdog", &factoryOf<&NUBRA_Watchdog_GetFactory>),
    child("tqb2_timer0", kTimer),
    child("GPIO0", kGpio),
    child("tqb2_nubra_dualtimer", &factoryOf<&NUBRA_DualTimer_GetFactory>),
    child("pelta_dualtimer", &factoryOf<&PELTA_DualTimer_GetFactory>),
    child("switch_pelta_dualtimer", kRouter),
    child("PSRAM", kRam),
    child("ssram2", kRam),
    child("ssram1", kRam),
    QN_BOARD_STUB(stub0),
    QN_BOARD_STUB(stub1),
    QN_BOARD_STUB(stub_i2c1),
    QN_BOARD_STUB(stub_i2s),
    QN_BOARD_STUB(stub_spi0),
    QN_BOARD_STUB(stub_spi2),
    child("pvbusdecoder", kDecoder),
    child("uart_overflows_or_gate", kOrGate),
    QN_BOARD_FILTERED(expansion_warning_memory, WarningMemory,
                      &factoryOf<&WarningMemory_GetFactory>, tableOf(kExpansionWarning)),
    child("smsc_91c111", &factoryOf<&SMSC_91C111_GetFactory>),
    child("hostbridge", &factoryOf<&HostBridge_GetFactory>),
    child("tqb2_peripherals", kDecoder),
    child("qubis_peripherals_expansion1", kDecoder),
    child("GPIO2", kGpio),
    child("GPIO3", kGpio),
    child("gpio_0_or_2", kOrGate),
    child("gpio_1_or_3", kOrGate),
    QN_BOARD_FILTERED(GPIO_connection_test, GPIO_Connection_Test,
                      &factoryOf<&GPIO_Connection_Test_GetFactory>, kNone),
    QN_BOARD_FILTERED(ktx700, KTX700, &factoryOf<&KTX700_GetFactory>, kNone),
    QN_BOARD_FILTERED(tqb2_secure_control_register_block, TQB2_SecureCtrl,
                      &factoryOf<&TQB2_SecureCtrl_GetFactory>, kNone),
    QN_BOARD_MPC(tqb2_mpc_qubis_ssram1, kMpcLarge),
    QN_BOARD_MPC(mpc_qubis_ssram1, kMpcLarge),
    QN_BOARD_MPC(mpc_qubis_ssram2, kMpcSmall),
    QN_BOARD_MPC(mpc_qubis_ssram3, kMpcSmall),
    QN_BOARD_PPC(ahb_ppc_qubis_expansion0),
    QN_BOARD_PPC(ahb_ppc_qubis_expansion1),
    QN_BOARD_PPC(apb_ppc_qubis_expansion0),
    QN_BOARD_PPC(apb_ppc_qubis_expansion1),
    QN_BOARD_PPC(apb_ppc_qubis_expansion2),
    child("exclusive_monitor_decoder", kDecoder),
    child("exclusive_monitor_switch_extra_psram_tqb2", kRouter),
    child("exclusive_monitor_switch_extra_psram_qubis", kRouter),
    child("exclusive_monitor_decoder_tqb2", kDecoder),
    child("qubis_customer_ext_decoder", kDecoder),
    child("exclusive_monitor_decoder_qubis", kDecoder),
    child("exclusive_monitor_decode_extra_psram_tqb2", kDecoder),
    child("exclusive_monitor_decode_extra_psram_qubis", kDecoder),
    child("exclusive_squasher", &factoryOf<&PVBusExclusiveSquasher_GetFactory>),
    QN_BOARD_MONITOR(exclusive_monitor_psram),
    QN_BOARD_MONITOR(exclusive_monitor_psram_qubis),
    QN_BOARD_MONITOR(exclusive_monitor_zbtsram1),
    QN_BOARD_MONITOR(exclusive_monitor_zbtsram2),
    QN_BOARD_MONITOR(tqb2_exclusive_monitor_zbtsram1),
    QN_BOARD_MONITOR(tqb2_exclusive_monitor_zbtsram2),
    QN_BOARD_MODIFIER(dma0_securitymodifier),
    QN_BOARD_MODIFIER(dma1_securitymodifier),
    QN_BOARD_MODIFIER(dma2_securitymodifier),
    QN_BOARD_MODIFIER(dma3_securitymodifier),
    child("dma0_idau_labeller", &factoryOf<&LabellerIdauSecurity_GetFactory>),
    child("dma1_idau_labeller", &factoryOf<&LabellerIdauSecurity_GetFactory>),
    child("dma2_idau_labeller", &factoryOf<&LabellerIdauSecurity_GetFactory>),
    child("dma3_idau_labeller", &factoryOf<&LabellerIdauSecurity_GetFactory>),
    child("dma0", &factoryOf<&SQ558_DMAC_GetFactory>),
    child("dma1", &factoryOf<&SQ558_DMAC_GetFactory>),
    child("dma2", &factoryOf<&SQ558_DMAC_GetFactory>),
    child("dma3", &factoryOf<&SQ558_DMAC_GetFactory>),
    child("platform_bus_switch", kRouter),
    child("platform_switch_dma0", kRouter),
    child("platform_switch_dma1", kRouter),
    child("tqb2_busdecoder", kDecoder),
    child("qubis_busdecoder", kDecoder),
    child("mem_switch_extra_psram_tqb2", kRouter),
    child("mem_switch_extra_psram_qubis", kRouter),
    child("tqb2_extra_psram_busdecoder", kDecoder),
    child("qubis_extra_psram_busdecoder", kDecoder),
    child("qubis_psram_pvbusdecoder", kDecoder),
    child("dbgen_or_gate", kOrGate),
    child("niden_or_gate", kOrGate),
    child("spiden_or_gate", kOrGate),
    child("spniden_or_gate", kOrGate),
    child("cpu_wait_or_gate_0", kOrGate),
    child("cpu_wait_or_gate_1", kOrGate),
    child("nmi_or_gate", kOrGate),
    QN_BOARD_FILTERED(signal_router, SignalRouter, &factoryOf<&SignalRouter_GetFactory>, kNone),
};
#undef QN_BOARD_MODIFIER
#undef QN_BOARD_MONITOR
#undef QN_BOARD_PPC
#undef QN_BOARD_MPC
#undef QN_BOARD_STUB
#undef QN_BOARD_DIVIDER
#undef QN_BOARD_FILTERED
static_assert(sizeof(kChildren) / sizeof(kChildren[0]) == 102, "the board has 102 children");

// The children whose values adjustChildParameters computes, by position in kChildren.
enum Child : size_t {
    kVisualisation = 7,
    kVga = 16,
    kGpioTest = 45,
    kKtx700 = 46,
    kSecureControl = 47,
    kBoardMpc = 48,
    kFirstMpc = 49,
    kLastMpc = 51,
    kFirstPpc = 52,
    kLastPpc = 56,
    kFirstModifier = 72,
    kLastModifier = 75,
    kSignalRouter = 101,
};

constexpr PortSpec kPorts[] = {
    port<&B::pvbus>("pvbus", Slave),
    port<&B::master_clock>("master_clock", Slave),
    portArray<&B::IRQ0>("IRQ0", Master),
    portArray<&B::IRQ1>("IRQ1", Master),
    port<&B::NMI>("NMI", Master),
    port<&B::ticks>("ticks", Slave),
    port<&B::dbgen_out>("dbgen_out", Master),
    port<&B::niden_out>("niden_out", Master),
    port<&B::spiden_out>("spiden_out", Master),
    port<&B::spniden_out>("spniden_out", Master),
    portArray<&B::cpuwait_out>("cpuwait_out", Master),
    portArray<&B::wicenable_out>("wicenable_out", Master),
    port<&B::warm_reset_out>("warm_reset_out", Master),
    port<&B::po_reset_out>("po_reset_out", Master),
    port<&B::warm_reset_pulsed>("warm_reset_pulsed", Master),
    portArray<&B::po_reset_pulsed>("po_reset_pulsed", Master),
    portArray<&B::initsvtor>("initsvtor", Master),
    portArray<&B::lockup>("lockup", Slave),
    portArray<&B::sysresetreq>("sysresetreq", Slave),
    port<&B::external_warm_reset_request>("external_warm_reset_request", Slave),
    portArray<&B::sleeping>("sleeping", Slave),
    port<&B::po_reset>("po_reset", Slave),
    port<&B::warm_reset>("warm_reset", Slave),
    port<&B::idau>("idau", Master),
    port<&B::idau_invalidate_region>("idau_invalidate_region", Slave),
    port<&B::cpu_halt_test>("cpu_halt_test", Master),
    port<&B::filter_platform_type>("filter_platform_type", Slave),
    port<&B::filter_extra_psram_tqb2>("filter_extra_psram_tqb2", Slave),
    port<&B::filter_extra_psram_qubis>("filter_extra_psram_qubis", Slave),
    port<&B::filter_pelta_dualtimer>("filter_pelta_dualtimer", Slave),
};

void setFlag(tq::Params& bag, const char* key, bool value) { bag[key] = value; }
void setNumber(tq::Params& bag, const char* key, uint64_t value) {
    bag[key] = static_cast<unsigned long long>(value);
}

}  // namespace

const ComponentDescription Component__KDR_TQB2::description =
    QN_DESCRIPTION(KDR_TQB2)
        .record("11.8.59", "TQB2 DUT", "System")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts);

Component__KDR_TQB2::Component__KDR_TQB2(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__KDR_TQB2::bindBehaviours() {
    po_reset.setValue.bindMember<&B::poResetSetValue>(this);
    filter_platform_type.filter.bindMember<&B::filterPlatformType>(this);
    filter_extra_psram_tqb2.filter.bindMember<&B::filterExtraPsramTqb2>(this);
    filter_extra_psram_qubis.filter.bindMember<&B::filterExtraPsramQubis>(this);
    filter_pelta_dualtimer.filter.bindMember<&B::filterPeltaDualtimer>(this);
}

// Runs after the child's filter and constant values: what the board hands on from its own
// (clamped) parameters, over whatever was given for the child under the same name.
void Component__KDR_TQB2::adjustChildParameters(size_t index, tq::Params& bag) {
    if (index >= kFirstMpc && index <= kLastPpc) setFlag(bag, "DISABLE_GATING", DISABLE_GATING);
    if (index >= kFirstPpc && index <= kLastPpc) {
        const uint32_t disabled[] = {AHBPPCEXP_DIS0, AHBPPCEXP_DIS1, APBPPCEXP_DIS0,
                                     APBPPCEXP_DIS1, APBPPCEXP_DIS2};
        setNumber(bag, "PORTx_ENABLE", disabled[index - kFirstPpc] ^ 0xFFFFu);
        return;
    }
    if (index >= kFirstModifier && index <= kLastModifier) {
        bag["behaviour_s_to_ns"] = static_cast<long long>(platform_type == 0 ? 2 : 0);
        return;
    }
    switch (index) {
        case kVisualisation:
            bag["cpu_name"] = cpu_name;
            return;
        case kVga:
            setNumber(bag, "SCC_ID.AN", SCC_ID_AN);
            setNumber(bag, "SCC_ID.Variant", SCC_ID_Variant);
            setNumber(bag, "SCC_ID.Revision", SCC_ID_Revision);
            return;
        case kGpioTest:
            setFlag(bag, "GPIO_test_enable", GPIO_test_enable);
            return;
        case kKtx700:
            setFlag(bag, "NSC_CFG_0", NSC_CFG_0);
            setFlag(bag, "NSC_CFG_1", NSC_CFG_1);
            setFlag(bag, "DISABLE_GATING", DISABLE_GATING);
            bag["platform_type"] = static_cast<long long>(platform_type);
            setNumber(bag, "APBPPCEXP_DIS0", APBPPCEXP_DIS0);
            setNumber(bag, "APBPPCEXP_DIS1", APBPPCEXP_DIS1);
            setNumber(bag, "APBPPCEXP_DIS2", APBPPCEXP_DIS2);
            setNumber(bag, "APBPPCEXP_DIS3", APBPPCEXP_DIS3);
            setNumber(bag, "AHBPPCEXP_DIS0", AHBPPCEXP_DIS0);
            setNumber(bag, "AHBPPCEXP_DIS1", AHBPPCEXP_DIS1);
            setNumber(bag, "AHBPPCEXP_DIS2", AHBPPCEXP_DIS2);
            setNumber(bag, "AHBPPCEXP_DIS3", AHBPPCEXP_DIS3);
            setFlag(bag, "qubis_systemcontrol.cpu0wait", cpu0wait);
            setFlag(bag, "qubis_systemcontrol.cpu1wait", cpu1wait);
            return;
        case kSecureControl:
            setFlag(bag, "NSC_CFG_0", NSC_CFG_0);
            setFlag(bag, "NSC_CFG_1", NSC_CFG_1);
            setFlag(bag, "DISABLE_GATING", DISABLE_GATING);
            bag["platform_type"] = static_cast<long long>(platform_type);
            return;
        case kBoardMpc:
            setFlag(bag, "DISABLE_GATING", DISABLE_GATING || platform_type == 0);
            return;
        case kSignalRouter:
            bag["platform_type"] = static_cast<long long>(platform_type);
            return;
        default:
            return;
    }
}

// ---- Own port behaviours ----

void Component__KDR_TQB2::poResetSetValue(State state) {
    if (state == State::Set) resetChildren(0);
}

uint32_t Component__KDR_TQB2::filterPlatformType(const pv::TransactionAttributes*, uint64_t,
                                                 bool) {
    return platform_type != 0 ? 1 : 0;
}

uint32_t Component__KDR_TQB2::filterExtraPsramTqb2(const pv::TransactionAttributes*, uint64_t,
                                                   bool) {
    return extra_psram_size != 0 && platform_type == 0 ? 0 : 1;
}

uint32_t Component__KDR_TQB2::filterExtraPsramQubis(const pv::TransactionAttributes*,
                                                    uint64_t pageBase, bool) {
    const bool inside = pageBase < kExtraPsramQubisBase + extra_psram_size;
    return extra_psram_size != 0 && platform_type != 0 && inside ? 0 : 1;
}

uint32_t Component__KDR_TQB2::filterPeltaDualtimer(const pv::TransactionAttributes*, uint64_t,
                                                   bool) {
    return platform_type == 3 ? 0 : kNoRoute;
}

QN_DEFINE_GENERATED_COMPONENT(KDR_TQB2)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
