/*
 * Builds the whole board from constant tables: parameters, children, ports, and a netlist that
 * also holds the decoders' address windows. The description gives these to the base class, so
 * little code runs. The board's parameters reach the children through kHanded, applied child by
 * child in adjustChildParameters, and platform_type and extra_psram_size also steer the bus at run
 * time through filter functions bound to the routers' control ports. Two bus paths lead to the
 * shared memories and peripherals, one through the board's own decoders for platform_type 0 and
 * one through the ktx700 child for the other values.
 */
#include "platform/board/KDR_TQB2.h"

#include <iterator>
#include <string_view>

#include "devices/network/HostBridge.h"
#include "devices/terminal/TelnetTerminal.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/scaffold/HandedParameters.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/audio/TQB2_Audio.h"
#include "models/bus/PVBusExclusiveSquasher.h"
#include "models/bus/PVBusRouter.h"
#include "models/display/TQB2_LCD.h"
#include "models/display/TQB2_TouchScreen.h"
#include "models/display/TQB2_VGA.h"
#include "models/display/TQB2_Visualisation.h"
#include "models/dma/SQ558_DMAC.h"
#include "models/ethernet/SMSC.h"
#include "models/gpio/GPIO_Connection_Test.h"
#include "models/gpio/NUBRA_GPIO.h"
#include "models/memory/RAMDevice.h"
#include "models/memory/WarningMemory.h"
#include "models/protection/LabellerIdauSecurity.h"
#include "models/protection/QUBIS_MemoryProtectionController.h"
#include "models/protection/QUBIS_PeripheralProtectionController.h"
#include "models/protection/SecurityModifier.h"
#include "models/protection/TQB2_SecureCtrl.h"
#include "models/serial/NUBRA_UART.h"
#include "models/serial/SQ417_SSP_TQB2.h"
#include "models/signals/OrGate.h"
#include "models/signals/SignalRouter.h"
#include "models/subsystem/KTX700.h"
#include "models/system/FPGA_SysCtrl.h"
#include "models/system/NUBRA_SysCtrl.h"
#include "models/timers/NUBRA_DualTimer.h"
#include "models/timers/NUBRA_Timer.h"
#include "models/timers/NUBRA_Watchdog.h"
#include "models/timers/PELTA_DualTimer.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using B = Component__KDR_TQB2;
using State = tq::Signal::State;

// The board does not act on either of the two flags described here: kHanded passes both to ktx700
// and to the secure block, so the two bus paths get the same setting.
constexpr const char* kNsc0 = "Whether 0x10000000..0x1FFFFFFF is non-secure-callable";
constexpr const char* kNsc1 = "Whether 0x30000000..0x3FFFFFFF is non-secure-callable";

// Builds the member name and the parameter name from the same pieces: APB and 0 give the member
// APBPPCEXP_DIS0 and a parameter of that name. A set bit disables a port, so the default of 0
// leaves them all enabled. The range limits the value to 16 bits, which enabledPorts relies on
// when it inverts the mask.
#define QN_BOARD_MASK(bus, n, id)                                                         \
    parameter<&B::bus##PPCEXP_DIS##n>(id, #bus "PPCEXP_DIS" #n, "0x0000",                 \
                                      "Disables support for individual bits on the " #bus \
                                      "NSPPCEXP" #n " and " #bus "PPPCEXP" #n " buses")   \
        .range(0, 0xFFFF)

// Each entry binds a member of the board to an id, a public name and a default given as text. The
// ids have to stay distinct, but they need not be in order. A platform_type of 0 selects the
// board's own bus path, 1 to 3 the one through ktx700, and only 3 opens the way to
// pelta_dualtimer. The upper limit of extra_psram_size, 0x5F000000, is exactly the length of the
// window 0x81000000 to 0xDFFFFFFF on the ktx700 side.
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
// kHanded, after the filter and these.

constexpr ForcedValue kClock50Hz[] = {{"mul", "50"}};
// Both dividers take master_clock as their input. The child with this multiplier feeds the timers,
// the watchdog, the UARTs, the serial port, the DMA controllers, the system controllers and the
// ethernet chip, so a change here shifts the timing of all of them together. The 50 Hz one serves
// only the visualisation.
constexpr ForcedValue kClock25MHz[] = {{"mul", "25000000"}};
// Six peripheral windows on the ktx700 path (two SPI, one I2C, one I2S and two general stubs) end
// in plain RAMDevice children with both fill values 0. Accesses there meet memory, not a
// peripheral model, and nothing on the board reacts to what is written.
constexpr ForcedValue kStubFill[] = {{"fill1", "0"}, {"fill2", "0"}};
// Used by the memory that backs large windows of qubis_busdecoder. Those windows are declared
// before the peripheral windows inside them, so that an access gets here only where no later
// window applies. Warnings are switched on for reads and writes alike, and flags are given as text
// like the other constant values.
constexpr ForcedValue kExpansionWarning[] = {
    {"warning", "Attempted to access unmapped peripheral address, Read As Zero and Write Ignored."},
    {"warn_on_reads", "1"},
    {"warn_on_writes", "1"},
};
// For the two controllers in front of ssram1, one on each bus path. With the same BLK_CFG, indexes
// up to 1023 instead of 255 allow four times as many entries as kMpcSmall, which fits the windows:
// 8 MiB here against 2 MiB for each controller of ssram2.
constexpr ForcedValue kMpcLarge[] = {{"BLK_CFG", "3"}, {"BLK_MAX", "1023"}, {"GATE_RESP", "0"}};
// For mpc_qubis_ssram2 and mpc_qubis_ssram3, which take the lower and upper 2 MiB at 0x28000000
// and 0x28200000. Both go on to the same exclusive monitor and then to ssram2, so together they
// cover one 4 MiB memory. Their settings should stay the same unless those windows change too.
constexpr ForcedValue kMpcSmall[] = {{"BLK_CFG", "3"}, {"BLK_MAX", "255"}, {"GATE_RESP", "0"}};
// PSRAM, ssram1 and ssram2 each have one monitor on the board's path and another on the ktx700
// path. One shared constant keeps exclusive accesses to the same memory under the same width rule
// on both paths.
constexpr ForcedValue kMonitorWidth[] = {{"match_access_width", "1"}};
// For children that have a parameter filter but no constant values. A named empty table is needed
// because C++ has no zero-length arrays that tableOf could wrap.
constexpr TableRef<ForcedValue> kNone{};

// The instance name is used twice: as text for the child's name and pasted into the type name of
// its parameter filter. The entry for clock50Hz therefore needs a type
// ParameterFilter_clock50Hz_of_ClockDivider_to_KDR_TQB2. Renaming a child means renaming its
// filter too, otherwise the table does not compile, and the strings in kWiring have to follow by
// hand.
#define QN_BOARD_FILTERED(instance, Type, getter, forced)                                \
    ChildSpec {                                                                          \
#instance, getter, forced,                                                       \
            &makeParameterFilter < ParameterFilter_##instance##_of_##Type##_to_KDR_TQB2> \
    }
// Takes the array itself and wraps it with tableOf here, so that each divider entry shows only its
// instance name and its multiplier table. The output rate follows master_clock, which enters the
// board from outside.
#define QN_BOARD_DIVIDER(instance, forced)                                              \
    QN_BOARD_FILTERED(instance, ClockDivider, &factoryOf<&tq::ClockDivider_GetFactory>, \
                      tableOf(forced))
// All stubs share kStubFill, so a stub that needs other contents has to be written with
// QN_BOARD_FILTERED instead. A new stub also needs a window and a port of a protection controller
// in kWiring before an access can reach it.
#define QN_BOARD_STUB(instance) \
    QN_BOARD_FILTERED(instance, RAMDevice, &factoryOf<&RAMDevice_GetFactory>, tableOf(kStubFill))
// The block settings are constants, while DISABLE_GATING is missing here because it depends on the
// board's parameters and comes from kHanded. A controller added with this macro gets that flag
// only if its position lies inside the gated run or it has an entry of its own.
#define QN_BOARD_MPC(instance, forced)                            \
    QN_BOARD_FILTERED(instance, QUBIS_MemoryProtectionController, \
                      &factoryOf<&QUBIS_MemoryProtectionController_GetFactory>, tableOf(forced))
// No constant values, since both things these controllers are given, PORTx_ENABLE and
// DISABLE_GATING, are computed in kHanded. In the wiring, port k on the slave side belongs to port
// k on the master side: a window leads to pvbus_s[k] and the device hangs on pvbus_m[k], so the
// two numbers have to be changed together.
#define QN_BOARD_PPC(instance)                                        \
    QN_BOARD_FILTERED(instance, QUBIS_PeripheralProtectionController, \
                      &factoryOf<&QUBIS_PeripheralProtectionController_GetFactory>, kNone)
// The monitors differ only in where they sit. Those for ssram1 and ssram2 lie directly before the
// memory, while the two for PSRAM lead into a further decoder and may still pass a router that
// decides about the extra memory.
#define QN_BOARD_MONITOR(instance)                     \
    QN_BOARD_FILTERED(instance, PVBusExclusiveMonitor, \
                      &factoryOf<&pv::PVBusExclusiveMonitor_GetFactory>, tableOf(kMonitorWidth))
// One of these stands in each DMA controller's way to the bus, behind the labeller. Its
// behaviour_s_to_ns depends on platform_type and is therefore handed over later, and its
// convertToSecure input is driven by ktx700 on both platform paths.
#define QN_BOARD_MODIFIER(instance) \
    QN_BOARD_FILTERED(instance, SecurityModifier, &factoryOf<&SecurityModifier_GetFactory>, kNone)

// Each decoder child made with this gets its map only from the window entries in kWiring that
// carry its name. A new decoder needs at least one window there, besides the connection that feeds
// it.
constexpr auto kDecoder = &factoryOf<&pv::BusDecoder_GetFactory>;
// A router asks the filter on its control port which master port an access takes: 0 means
// pvbus_m[0] and 1 means pvbus_m[1]. The filter functions at the end of the file give these
// answers, so their return values and the port numbers in kWiring have to agree.
constexpr auto kRouter = &factoryOf<&PVBusRouter_GetFactory>;
// Each source takes an input index of its own on a gate, so that one source going low does not
// hide another that is still high. The UART overflow gate uses inputs 0 to 5, for transmit and
// receive of three UARTs.
constexpr auto kOrGate = &factoryOf<&OrGate_GetFactory>;
// Serves the four real memories, which carry no constant values here. PSRAM, ssram1 and ssram2 are
// each reached from both bus paths, so what is written on one path is what the other would read.
// PSRAM_M7 has a single window, at 0x60000000 on the board's own path.
constexpr auto kRam = &factoryOf<&RAMDevice_GetFactory>;
// UART n is wired to telnetterminal n, and its receive and transmit interrupts go to the signal
// router one by one, while the overflow interrupts of all three are merged first. The registers
// are reachable on both bus paths at different addresses.
constexpr auto kUart = &factoryOf<&NUBRA_UART_GetFactory>;
// Each GPIO interrupt goes to the signal router alone and also into an OR gate, whose output is
// one more router input. The outputs of GPIO0 and GPIO1 additionally feed the connection test.
constexpr auto kGpio = &factoryOf<&NUBRA_GPIO_GetFactory>;
// The two NUBRA_Timer blocks have windows only in tqb2_peripherals, at offsets 0x0000 and 0x1000,
// which the bus sees at 0x40000000 and 0x40001000 and again at 0x50000000 and 0x50001000. No
// window on the ktx700 path leads to them.
constexpr auto kTimer = &factoryOf<&NUBRA_Timer_GetFactory>;
// One terminal for each UART. Only the serial line is connected, so the terminals take no part in
// the clock, reset or interrupt wiring made here.
constexpr auto kTerminal = &factoryOf<&TelnetTerminal_GetFactory>;

// Has to spell the instance name given to QN_BOARD_FILTERED in the child table. The macro turns
// its argument into text and so cannot use this constant, but childAt looks the constant up at
// compile time, so a mismatch stops the build.
constexpr const char* kSecureBlock = "tqb2_secure_control_register_block";

// The order matters only in places. Positions are worked out again at compile time, so an entry
// may be added anywhere outside the runs asserted below without touching kHanded. Names must be
// unique, because kWiring and childAt both go by name. Entries written with child carry neither a
// filter nor constant values, while the macro entries carry a filter and sometimes constants,
// which kHanded can still overwrite.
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
// A child's position in kChildren, found at compile time: a name not in the table does not
// compile (the throw is not a constant expression).
constexpr size_t childAt(std::string_view name) {
    // The comparison goes through string_view, so it looks at the characters and not at the
    // pointers. The first match wins: tqb2_audio gives 0 and clock50Hz gives 2.
    for (size_t i = 0; i < std::size(kChildren); ++i)
        if (std::string_view(kChildren[i].name) == name) return i;
    throw "no child of that name";
}
// Whether the children from `first` to `last` are the table's run of `count` children.
constexpr bool isRun(std::string_view first, std::string_view last, size_t count) {
    // The order is tested before the subtraction because positions are unsigned, and with the
    // names swapped the difference would wrap round to a huge number. For the four security
    // modifiers the difference is 3, and 3 + 1 equals the count of 4. Only the two ends and the
    // distance are checked, not the names in between.
    return childAt(last) >= childAt(first) && childAt(last) - childAt(first) + 1 == count;
}

// The children whose values kHanded computes.
enum Child : size_t {
    // The enum is unscoped and based on size_t, so its values serve directly as child indexes in
    // kHanded and can be used in sums such as kFirstPpc + 4. This child is handed only cpu_name,
    // the text for its window title.
    kVisualisation = childAt("tqb2_visualisation"),
    // Gets the three SCC_ID fields as separate values. Nothing on the board packs them into one
    // word, so the bit positions named in the parameter texts are not applied here.
    kVga = childAt("VGA_interface"),
    // The flag only reaches the child itself. The test component's nets to the ktx700 inputs, to
    // NMI, to warm_reset and to cpu_halt_test are made whatever its value is.
    kGpioTest = childAt("GPIO_connection_test"),
    // Takes all eight disable masks unchanged, while the board's own protection controllers get
    // the complement of theirs. The masks APB 3, AHB 2 and AHB 3 have no controller on the board,
    // so this child is the only one to receive them.
    kKtx700 = childAt("ktx700"),
    // Receives the same NSC_CFG, gating and platform values as ktx700, because it stands on the
    // board's own bus path where ktx700 stands on the other. A value that both paths depend on
    // therefore needs an entry for each of them in kHanded.
    kSecureControl = childAt(kSecureBlock),
    // Stands directly before kFirstMpc in the child table but is not part of the gated run: its
    // DISABLE_GATING also depends on platform_type and has its own entry. Moving kFirstMpc back to
    // this child would hand it the plain flag as well.
    kBoardMpc = childAt("tqb2_mpc_qubis_ssram1"),
    // Start of the gated run, which goes on without a break through the peripheral protection
    // controllers up to kLastPpc.
    kFirstMpc = childAt("mpc_qubis_ssram1"),
    kLastMpc = childAt("mpc_qubis_ssram3"),
    // The offsets from here follow the child table: +0 and +1 are the AHB controllers 0 and 1, and
    // +2 to +4 are the APB controllers 0 to 2. The entries for PORTx_ENABLE in kHanded are written
    // in that order.
    kFirstPpc = childAt("ahb_ppc_qubis_expansion0"),
    kLastPpc = childAt("apb_ppc_qubis_expansion2"),
    // All modifiers get the same value, so only the extent of this run matters to kHanded and not
    // the order inside it.
    kFirstModifier = childAt("dma0_securitymodifier"),
    kLastModifier = childAt("dma3_securitymodifier"),
    // Interrupt sources are wired to this child by input name, such as timer_0 or uart0_rx, so the
    // board's tables hold no interrupt numbers for them. The platform type is the one value
    // kHanded gives it.
    kSignalRouter = childAt("signal_router"),
};
// kHanded counts on these runs: the subsystem's three MPCs and the five PPCs one
// after the other (the gating flag goes to each), the PPCs in the order of their disable
// parameters, and the four DMA security modifiers.
static_assert(isRun("mpc_qubis_ssram1", "apb_ppc_qubis_expansion2", 8));
// The two ends and the length are fixed by this, but two controllers swapped in the middle would
// still compile and would then each receive the other's port mask. Their order has to be kept by
// hand.
static_assert(isRun("ahb_ppc_qubis_expansion0", "apb_ppc_qubis_expansion2", 5));
// A fifth modifier needs its place directly beside these, and the count here has to grow with it.
// kModifiers then follows by itself, as it is computed from the two ends.
static_assert(isRun("dma0_securitymodifier", "dma3_securitymodifier", 4));

// Most entries are the board's outer connections. The filter ports at the end serve the inside:
// bindBehaviours attaches functions to them and kWiring joins them to the control ports of the
// routers. The port po_reset is used both ways, since the watchdog inside the board drives it as
// well. In kWiring the interrupt arrays are joined 128 lines at a time, and reset, sleep and
// lockup arrays 2 at a time.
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

// A window of a decoder whose targets all count from 0 (the two peripheral decoders).
#define QN_BOARD_OFFSET_WINDOW(decoder, first, last, target) \
    window(decoder, first, last, 0, (last) - (first), target)
// The addresses are offsets inside tqb2_peripherals, which the board decoder shows at 0x40000000
// and 0x50000000. UART0 at 0x4000 is an example: an access to 0x40004010 leaves the board decoder
// as 0x4010 and reaches the UART as 0x10, and 0x50004010 ends at the same register.
#define QN_BOARD_PERIPHERAL(first, last, child, port) \
    QN_BOARD_OFFSET_WINDOW("tqb2_peripherals", first, last, at(child, port))
// Here k is the port of the protection controller, not a device number. The offsets count from
// 0x40100000 or 0x50100000: an access to 0x40206000 becomes 0x106000, falls into the window of
// port 1 of apb_ppc_qubis_expansion1 and reaches sq417_ssp_tqb2, which is connected to pvbus_m[1]
// of that controller. The device sees offset 0.
#define QN_BOARD_EXPANSION(first, last, ppc, k) \
    QN_BOARD_OFFSET_WINDOW("qubis_peripherals_expansion1", first, last, at(ppc, "pvbus_s", k))
// One DMA controller's way out: its labeller (with the attribution nets) and security modifier.
#define QN_BOARD_DMA_PATH(n)                                                        \
    connection(at("dma" #n, "pvbus0_m"), at("dma" #n "_idau_labeller", "pvbus_s")), \
        connection(at("dma" #n "_idau_labeller", "pvbus_m"),                        \
                   at("dma" #n "_securitymodifier", "pvbus_s")),                    \
        connection(at("dma" #n "_idau_labeller", "idau"), own<&B::idau>()),         \
        connection(own<&B::idau_invalidate_region>(),                               \
                   at("dma" #n "_idau_labeller", "idau_invalidate_region"))
// One protection controller's configuration from the subsystem and its interrupt back.
#define QN_BOARD_PPC_NETS(ppc, nonsec, n, ap, m, irq)                   \
    connection(at("ktx700", "security_resp"), at(ppc, "cfg_sec_resp")), \
        connection(at("ktx700", nonsec, n), at(ppc, "cfg_nonsec")),     \
        connection(at("ktx700", ap, m), at(ppc, "cfg_ap")),             \
        connection(at(ppc, "ppc_irq"), at("ktx700", "ppc_in", irq)),    \
        connection(own<&B::idau_invalidate_region>(), at(ppc, "idau_invalidate_region"))

// The board's netlist in the order it is made (source first; for a signal the driver). Windows
// of one decoder come in their creation order: a later window wins where two overlap.
#define QN_BOARD_TO_ROUTER(child, port, input) \
    connection(at(child, port), at("signal_router", input))
// Gives the three interrupts of one DMA controller. For dma1 the same three nets are written out
// singly in kWiring, because they fall on both sides of a step boundary and the netlist keeps its
// order.
#define QN_BOARD_DMA_IRQS(n)                                      \
    QN_BOARD_TO_ROUTER("dma" #n, "intr", "dma_" #n "_combined"),  \
        QN_BOARD_TO_ROUTER("dma" #n, "interr", "dma_" #n "_err"), \
        QN_BOARD_TO_ROUTER("dma" #n, "inttc", "dma_" #n "_tc")
// The name in signal is used both as text and as a member of the board, so the secure block,
// ktx700 and the board's port all have to use the same one. Either source can raise the enable,
// and the output goes low only when both inputs are low.
#define QN_BOARD_ENABLE_GATE(gate, signal)                       \
    connection(at(kSecureBlock, #signal), at(gate, "input", 0)), \
        connection(at("ktx700", #signal), at(gate, "input", 1)), \
        connection(at(gate, "output"), own<&B::signal>())
// The gate's name ends in the processor number, which is also the index of the line on both
// sources and on the board's port. Either source can hold the line high, so a processor is let go
// only when neither of them asserts its wait.
#define QN_BOARD_WAIT_GATE(n)                                                               \
    connection(at(kSecureBlock, "cpuwait_out", n), at("cpu_wait_or_gate_" #n, "input", 0)), \
        connection(at("ktx700", "cpuwait_out", n), at("cpu_wait_or_gate_" #n, "input", 1)), \
        connection(at("cpu_wait_or_gate_" #n, "output"), own<&B::cpuwait_out>(n))
// The clock input is named differently from one model to the next (clock, clk_in, clk or clkin),
// so the port is a parameter. sq417_ssp_tqb2 takes the same clock on two inputs.
#define QN_BOARD_CLOCKED(child, port) connection(at("clockdivider", "clk_out"), at(child, port))

// Since later windows win, wide default windows come first and exceptions after them: 0x00400010
// matches the 8 MiB window at 0, then the later one for its upper half, and ends at offset 0x10.
// On the board's path an access goes from pvbus through platform_bus_switch port 0, the secure
// block's gating filter and exclusive_monitor_decoder. On the other it takes port 1 into ktx700,
// and what leaves customer_ext_pvbus_m enters qubis_customer_ext_decoder. Moving an entry among
// the windows of one decoder can change the address map without any error.
constexpr ConnectionSpec kWiring[] = {
    // Step 1: the watchdog's reset and the NMI gate, the serial lines, the display memory.
    connection(at("nubra_watchdog", "reset_out"), at("nubra_sysctrl", "wdogreset")),
    connection(at("nubra_watchdog", "reset_out"), own<&B::po_reset>()),
    relayed<&B::resetRelays>(0, own<&B::po_reset>(), at("ktx700", "po_reset")),
    connection(at("nubra_watchdog", "irq_out"), at("nmi_or_gate", "input", 0)),
    connection(at("ktx700", "NMI"), at("nmi_or_gate", "input", 1)),
    connection(at("nmi_or_gate", "output"), own<&B::NMI>()),
    connection(at("UART0", "serial_out"), at("telnetterminal0", "serial")),
    connection(at("UART1", "serial_out"), at("telnetterminal1", "serial")),
    connection(at("UART2", "serial_out"), at("telnetterminal2", "serial")),
    connection(at("VGA_interface", "VGA_memory"), at("tqb2_visualisation", "VGA_RAM")),
    connection(at("VGA_interface", "LEDS"), at("tqb2_visualisation", "LEDS")),
    connection(at("VGA_interface", "DIP_switches"), at("tqb2_visualisation", "DIP_switches")),
    // Step 2: the panel's buttons and LEDs, the timers' interrupts.
    connection(at("fpga_sysctrl", "FPGA_BUTTON"), at("tqb2_visualisation", "FPGA_user_Buttons")),
    connection(at("fpga_sysctrl", "FPGA_LED"), at("tqb2_visualisation", "FPGA_LED")),
    QN_BOARD_TO_ROUTER("tqb2_timer0", "irq_out", "timer_0"),
    QN_BOARD_TO_ROUTER("tqb2_timer1", "irq_out", "timer_1"),
    QN_BOARD_TO_ROUTER("tqb2_nubra_dualtimer", "irq_out0", "dual_timer"),
    QN_BOARD_TO_ROUTER("tqb2_nubra_dualtimer", "irq_out1", "dual_timer"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out0", "pelta_timer0"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out1", "pelta_timer1"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out2", "pelta_timer2"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out3", "pelta_timer3"),
    // Step 3: the other dual-timer outputs, the serial port and the LCD.
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out4", "pelta_timer4"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out5", "pelta_timer5"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out6", "pelta_timer6"),
    QN_BOARD_TO_ROUTER("pelta_dualtimer", "irq_out7", "pelta_timer7"),
    connection(at("sq417_ssp_tqb2", "rx_dma_port"), at("tqb2_lcd", "lcd_dma")),
    connection(at("sq417_ssp_tqb2", "txd"), at("tqb2_lcd", "rxData")),
    connection(at("tqb2_lcd", "txData"), at("sq417_ssp_tqb2", "rxd")),
    connection(at("tqb2_lcd", "LCD"), at("tqb2_visualisation", "LCD")),
    QN_BOARD_TO_ROUTER("sq417_ssp_tqb2", "intr", "lcd"),
    QN_BOARD_CLOCKED("tqb2_nubra_dualtimer", "clock"),
    // Step 4: the board's peripheral clock.
    QN_BOARD_CLOCKED("pelta_dualtimer", "clock"),
    QN_BOARD_CLOCKED("tqb2_timer0", "clock"),
    QN_BOARD_CLOCKED("tqb2_timer1", "clock"),
    QN_BOARD_CLOCKED("nubra_watchdog", "clk_in"),
    QN_BOARD_CLOCKED("sq417_ssp_tqb2", "clk"),
    QN_BOARD_CLOCKED("sq417_ssp_tqb2", "clkin"),
    QN_BOARD_CLOCKED("UART0", "clock"),
    QN_BOARD_CLOCKED("UART1", "clock"),
    QN_BOARD_CLOCKED("UART2", "clock"),
    connection(own<&B::master_clock>(), at("clockdivider", "clk_in")),
    // Step 5: the LCD's select and reset, the system controllers' clocks, the panel's count,
    // clock and touch nets (crossed: the screen's X is the panel's Y).
    connection(at("fpga_sysctrl", "LCD_CS"), at("tqb2_lcd", "LCD_CS")),
    connection(at("fpga_sysctrl", "LCD_RESET"), at("tqb2_lcd", "LCD_RESET")),
    QN_BOARD_CLOCKED("nubra_sysctrl", "clk_in"),
    QN_BOARD_CLOCKED("fpga_sysctrl", "clock"),
    connection(own<&B::ticks>(), at("tqb2_visualisation", "ticks")),
    connection(own<&B::master_clock>(), at("clock50Hz", "clk_in")),
    connection(at("clock50Hz", "clk_out"), at("tqb2_visualisation", "clock_50Hz")),
    connection(at("touchscreen_interface", "TouchX"), at("tqb2_visualisation", "TouchY")),
    connection(at("touchscreen_interface", "TouchY"), at("tqb2_visualisation", "TouchX")),
    connection(at("touchscreen_interface", "TouchPenDown"),
               at("tqb2_visualisation", "TouchPenDown")),
    // Step 6: the subsystem's clock, the UART interrupts, the first overflows.
    connection(own<&B::master_clock>(), at("ktx700", "master_clock")),
    QN_BOARD_TO_ROUTER("UART0", "rxInt", "uart0_rx"),
    QN_BOARD_TO_ROUTER("UART0", "txInt", "uart0_tx"),
    QN_BOARD_TO_ROUTER("UART1", "rxInt", "uart1_rx"),
    QN_BOARD_TO_ROUTER("UART1", "txInt", "uart1_tx"),
    QN_BOARD_TO_ROUTER("UART2", "rxInt", "uart2_rx"),
    QN_BOARD_TO_ROUTER("UART2", "txInt", "uart2_tx"),
    connection(at("UART0", "txOvrInt"), at("uart_overflows_or_gate", "input", 0)),
    connection(at("UART0", "rxOvrInt"), at("uart_overflows_or_gate", "input", 1)),
    connection(at("UART1", "txOvrInt"), at("uart_overflows_or_gate", "input", 2)),
    // Step 7: the other overflows, the GPIO interrupts (GPIO2 also feeds both gates).
    connection(at("UART1", "rxOvrInt"), at("uart_overflows_or_gate", "input", 3)),
    connection(at("UART2", "txOvrInt"), at("uart_overflows_or_gate", "input", 4)),
    connection(at("UART2", "rxOvrInt"), at("uart_overflows_or_gate", "input", 5)),
    QN_BOARD_TO_ROUTER("uart_overflows_or_gate", "output", "uart_overflow_0_1_2"),
    QN_BOARD_TO_ROUTER("GPIO0", "GPIO_Intr", "gpio_0"),
    QN_BOARD_TO_ROUTER("GPIO1", "GPIO_Intr", "gpio_1"),
    QN_BOARD_TO_ROUTER("GPIO2", "GPIO_Intr", "gpio_2"),
    QN_BOARD_TO_ROUTER("GPIO3", "GPIO_Intr", "gpio_3"),
    connection(at("GPIO0", "GPIO_Intr"), at("gpio_0_or_2", "input", 0)),
    connection(at("GPIO2", "GPIO_Intr"), at("gpio_0_or_2", "input", 1)),
    // Step 8: the gates' outputs, the test component's inputs and interrupts.
    QN_BOARD_TO_ROUTER("gpio_0_or_2", "output", "gpio_0_2"),
    connection(at("GPIO1", "GPIO_Intr"), at("gpio_1_or_3", "input", 0)),
    connection(at("GPIO2", "GPIO_Intr"), at("gpio_1_or_3", "input", 1)),
    QN_BOARD_TO_ROUTER("gpio_1_or_3", "output", "gpio_1_3"),
    connection(at("GPIO0", "GPIO_Out"), at("GPIO_connection_test", "GPIO0_Out")),
    connection(at("GPIO1", "GPIO_Out"), at("GPIO_connection_test", "GPIO1_Out")),
    connection(at("GPIO_connection_test", "ext_irq_test", 10), at("ktx700", "ppc_in", 23)),
    connection(at("GPIO_connection_test", "ext_irq_test", 9), at("ktx700", "mpc_in", 31)),
    connection(at("GPIO_connection_test", "ext_irq_test", 11), at("ktx700", "msc_in", 15)),
    connection(at("GPIO_connection_test", "ext_nmi_test"), own<&B::NMI>()),
    // Step 9: the test resets, the ethernet, the first DMA interrupts.
    connection(at("GPIO_connection_test", "warm_reset_test"), at("ktx700", "warm_reset")),
    connection(at("GPIO_connection_test", "cpu_halt_test"), own<&B::cpu_halt_test>()),
    QN_BOARD_TO_ROUTER("smsc_91c111", "intr", "ethernet"),
    QN_BOARD_CLOCKED("smsc_91c111", "clock"),
    connection(at("smsc_91c111", "eth"), at("hostbridge", "eth")),
    connection(at("smsc_91c111", "state"), at("hostbridge", "state")),
    QN_BOARD_DMA_IRQS(0),
    QN_BOARD_TO_ROUTER("dma1", "intr", "dma_1_combined"),
    // Step 10: the other DMA interrupts, the router's lines out.
    QN_BOARD_TO_ROUTER("dma1", "interr", "dma_1_err"),
    QN_BOARD_TO_ROUTER("dma1", "inttc", "dma_1_tc"),
    QN_BOARD_DMA_IRQS(2),
    QN_BOARD_DMA_IRQS(3),
    connection(at("signal_router", "IRQ0", 0), own<&B::IRQ0>(0)).times(128),
    connection(at("signal_router", "IRQ1", 0), own<&B::IRQ1>(0)).times(128),
    // Step 11: the subsystem's lines out (a second driver of each), its resets out, sleep.
    connection(at("ktx700", "IRQ0", 0), own<&B::IRQ0>(0)).times(128),
    connection(at("ktx700", "IRQ1", 0), own<&B::IRQ1>(0)).times(128),
    connection(at("ktx700", "po_reset_pulsed", 0), own<&B::po_reset_pulsed>(0)).times(2),
    connection(at("ktx700", "warm_reset_pulsed"), own<&B::warm_reset_pulsed>()),
    connection(at("ktx700", "po_reset_out"), own<&B::po_reset_out>()),
    connection(at("ktx700", "warm_reset_out"), own<&B::warm_reset_out>()),
    connection(own<&B::sleeping>(0), at("ktx700", "sleeping", 0)).times(2),
    // Steps 11-14: the DMA controllers' bus paths; the first two leave through a router, the
    // other two always enter the subsystem. Their clocks; the secure block's error interrupt.
    QN_BOARD_DMA_PATH(0),
    QN_BOARD_DMA_PATH(1),
    QN_BOARD_DMA_PATH(2),
    QN_BOARD_DMA_PATH(3),
    connection(at("dma0_securitymodifier", "pvbus_m"), at("platform_switch_dma0", "pvbus_s")),
    connection(at("dma1_securitymodifier", "pvbus_m"), at("platform_switch_dma1", "pvbus_s")),
    connection(at("dma2_securitymodifier", "pvbus_m"), at("ktx700", "dma_pvbus_s")),
    connection(at("dma3_securitymodifier", "pvbus_m"), at("ktx700", "dma_pvbus_s")),
    connection(at("platform_switch_dma0", "control"), own<&B::filter_platform_type>()),
    connection(at("platform_switch_dma0", "pvbus_m", 0),
               at("exclusive_monitor_decoder", "pvbus_s")),
    connection(at("platform_switch_dma0", "pvbus_m", 1), at("ktx700", "dma_pvbus_s")),
    connection(at("platform_switch_dma1", "control"), own<&B::filter_platform_type>()),
    connection(at("platform_switch_dma1", "pvbus_m", 0),
               at("exclusive_monitor_decoder", "pvbus_s")),
    connection(at("platform_switch_dma1", "pvbus_m", 1), at("ktx700", "dma_pvbus_s")),
    QN_BOARD_CLOCKED("dma0", "clk_in"),
    QN_BOARD_CLOCKED("dma1", "clk_in"),
    QN_BOARD_CLOCKED("dma2", "clk_in"),
    QN_BOARD_CLOCKED("dma3", "clk_in"),
    QN_BOARD_TO_ROUTER(kSecureBlock, "SecureErrorIRQ", "secure_error"),
    // Steps 15-17: the debug enables and waits (the secure block or the subsystem), the DMA
    // security controls and the modifiers' interrupts to both controllers.
    QN_BOARD_ENABLE_GATE("dbgen_or_gate", dbgen_out),
    QN_BOARD_ENABLE_GATE("niden_or_gate", niden_out),
    QN_BOARD_ENABLE_GATE("spiden_or_gate", spiden_out),
    QN_BOARD_ENABLE_GATE("spniden_or_gate", spniden_out),
    QN_BOARD_WAIT_GATE(0),
    QN_BOARD_WAIT_GATE(1),
    connection(at("ktx700", "dma0_secure"), at("dma0_securitymodifier", "convertToSecure")),
    connection(at("ktx700", "dma1_secure"), at("dma1_securitymodifier", "convertToSecure")),
    connection(at("ktx700", "dma2_secure"), at("dma2_securitymodifier", "convertToSecure")),
    connection(at("ktx700", "dma3_secure"), at("dma3_securitymodifier", "convertToSecure")),
    connection(at("dma0_securitymodifier", "irq"), at("ktx700", "msc_in", 0)),
    connection(at("dma0_securitymodifier", "irq"), at(kSecureBlock, "msc_in", 0)),
    connection(at("dma1_securitymodifier", "irq"), at("ktx700", "msc_in", 1)),
    connection(at("dma1_securitymodifier", "irq"), at(kSecureBlock, "msc_in", 1)),
    connection(at("dma2_securitymodifier", "irq"), at("ktx700", "msc_in", 2)),
    connection(at("dma2_securitymodifier", "irq"), at(kSecureBlock, "msc_in", 2)),
    connection(at("dma3_securitymodifier", "irq"), at("ktx700", "msc_in", 3)),
    connection(at("dma3_securitymodifier", "irq"), at(kSecureBlock, "msc_in", 3)),
    // Step 18: the processors' state and requests into the subsystem and its answers, the
    // resets, the processors' bus port.
    connection(at("ktx700", "initsvtor", 0), own<&B::initsvtor>(0)).times(2),
    connection(own<&B::sysresetreq>(0), at("ktx700", "sysresetreq", 0)).times(2),
    connection(own<&B::lockup>(0), at("ktx700", "lockup", 0)).times(2),
    connection(own<&B::external_warm_reset_request>(), at("ktx700", "external_warm_reset_request")),
    connection(own<&B::warm_reset>(), at("ktx700", "warm_reset")),
    connection(at("ktx700", "wicenable_out", 0), own<&B::wicenable_out>(0)).times(2),
    connection(own<&B::pvbus>(), at("platform_bus_switch", "pvbus_s")),
    // Step 19: the platform switch, the gating filter, the secure block's attribution net, the
    // first windows of the monitor decoder.
    connection(at("platform_bus_switch", "control"), own<&B::filter_platform_type>()),
    connection(at("platform_bus_switch", "pvbus_m", 0), at(kSecureBlock, "mem_gating_filter_in")),
    connection(at("platform_bus_switch", "pvbus_m", 1), at("ktx700", "pvbus_s")),
    connection(at(kSecureBlock, "mem_gating_filter_out"),
               at("exclusive_monitor_decoder", "pvbus_s")),
    connection(at(kSecureBlock, "idau"), own<&B::idau>()),
    connection(at("exclusive_monitor_switch_extra_psram_tqb2", "control"),
               own<&B::filter_extra_psram_tqb2>()),
    connection(at("exclusive_monitor_switch_extra_psram_tqb2", "pvbus_m", 0),
               at("exclusive_monitor_decode_extra_psram_tqb2", "pvbus_s")),
    connection(at("exclusive_monitor_switch_extra_psram_tqb2", "pvbus_m", 1),
               at("exclusive_monitor_decoder_tqb2", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
           at("exclusive_monitor_decoder_tqb2", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF,
           at("exclusive_monitor_switch_extra_psram_tqb2", "pvbus_s")),
    // Step 20: the board side's monitors and the SSRAM 1 windows (each upper 4 MiB repeats the
    // lower 4 MiB).
    window("exclusive_monitor_decoder_tqb2", 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
           at("exclusive_squasher", "pvbus_s")),
    connection(at("exclusive_squasher", "pvbus_m"), at("pvbusdecoder", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x40200000, 0x402FFFFF, 0x40200000, 0x402FFFFF,
           at("exclusive_monitor_psram", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x50200000, 0x502FFFFF, 0x50200000, 0x502FFFFF,
           at("exclusive_monitor_psram", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x00000000, 0x007FFFFF, 0x00000000, 0x007FFFFF,
           at("tqb2_mpc_qubis_ssram1", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x00400000, 0x007FFFFF, 0x00000000, 0x003FFFFF,
           at("tqb2_mpc_qubis_ssram1", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x10000000, 0x107FFFFF, 0x00000000, 0x007FFFFF,
           at("tqb2_mpc_qubis_ssram1", "pvbus_s")),
    window("exclusive_monitor_decoder", 0x10400000, 0x107FFFFF, 0x00000000, 0x003FFFFF,
           at("tqb2_mpc_qubis_ssram1", "pvbus_s")),
    window("exclusive_monitor_decoder_tqb2", 0x21000000, 0x21FFFFFF, 0x21000000, 0x21FFFFFF,
           at("exclusive_monitor_psram", "pvbus_s")),
    window("exclusive_monitor_decode_extra_psram_tqb2", 0x22000000, 0x22FFFFFF, 0x22000000,
           0x22FFFFFF, at("exclusive_monitor_psram", "pvbus_s")),
    // Step 21: the SSRAM 2 windows, the extra memory's switch, the outer board decoder.
    window("exclusive_monitor_decoder_tqb2", 0x20000000, 0x207FFFFF, 0x20000000, 0x207FFFFF,
           at("tqb2_exclusive_monitor_zbtsram2", "pvbus_s")),
    window("exclusive_monitor_decoder_tqb2", 0x20400000, 0x207FFFFF, 0x20000000, 0x203FFFFF,
           at("tqb2_exclusive_monitor_zbtsram2", "pvbus_s")),
    window("exclusive_monitor_decoder_tqb2", 0x30000000, 0x307FFFFF, 0x20000000, 0x207FFFFF,
           at("tqb2_exclusive_monitor_zbtsram2", "pvbus_s")),
    window("exclusive_monitor_decoder_tqb2", 0x30400000, 0x307FFFFF, 0x20000000, 0x203FFFFF,
           at("tqb2_exclusive_monitor_zbtsram2", "pvbus_s")),
    connection(at("mem_switch_extra_psram_tqb2", "control"), own<&B::filter_extra_psram_tqb2>()),
    connection(at("mem_switch_extra_psram_tqb2", "pvbus_m", 0),
               at("tqb2_extra_psram_busdecoder", "pvbus_s")),
    connection(at("mem_switch_extra_psram_tqb2", "pvbus_m", 1), at("tqb2_busdecoder", "pvbus_s")),
    window("pvbusdecoder", 0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF,
           at("tqb2_busdecoder", "pvbus_s")),
    window("pvbusdecoder", 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF,
           at("mem_switch_extra_psram_tqb2", "pvbus_s")),
    connection(at("exclusive_monitor_psram", "pvbus_m"), at("pvbusdecoder", "pvbus_s")),
    // Step 22: the board decoder's first window, the extra memory, the board's SSRAM paths,
    // the first peripherals.
    window("tqb2_busdecoder", 0x21000000, 0x21FFFFFF, 0x21000000, 0x21FFFFFF, at("PSRAM", "pvbus")),
    window("tqb2_extra_psram_busdecoder", 0x22000000, 0x22FFFFFF, 0x22000000, 0x22FFFFFF,
           at("PSRAM", "pvbus")),
    connection(at("tqb2_mpc_qubis_ssram1", "pvbus_m"),
               at("tqb2_exclusive_monitor_zbtsram1", "pvbus_s")),
    connection(at("tqb2_exclusive_monitor_zbtsram1", "pvbus_m"), at("ssram1", "pvbus")),
    connection(at("tqb2_exclusive_monitor_zbtsram2", "pvbus_m"), at("ssram2", "pvbus")),
    connection(at("tqb2_mpc_qubis_ssram1", "mpc_irq"), at(kSecureBlock, "mpc_in", 16)),
    window("pvbusdecoder", 0x60000000, 0x60FFFFFF, 0x00000000, 0x00FFFFFF, at("PSRAM_M7", "pvbus")),
    QN_BOARD_PERIPHERAL(0x00000000, 0x00000FFF, "tqb2_timer0", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00001000, 0x00001FFF, "tqb2_timer1", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00002000, 0x00002FFF, "tqb2_nubra_dualtimer", "pvbus"),
    // Steps 23-24: the other board peripherals, then their two windows in the board decoder.
    QN_BOARD_PERIPHERAL(0x00004000, 0x00004FFF, "UART0", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00005000, 0x00005FFF, "UART1", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00006000, 0x00006FFF, "UART2", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00008000, 0x00008FFF, "nubra_watchdog", "pvbus_s"),
    QN_BOARD_PERIPHERAL(0x00010000, 0x00010FFF, "GPIO0", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00011000, 0x00011FFF, "GPIO1", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00012000, 0x00012FFF, "GPIO2", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00013000, 0x00013FFF, "GPIO3", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00018000, 0x00018FFF, "dma0", "pvbus_s"),
    QN_BOARD_PERIPHERAL(0x00019000, 0x00019FFF, "dma1", "pvbus_s"),
    QN_BOARD_PERIPHERAL(0x0001F000, 0x0001FFFF, "nubra_sysctrl", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00021000, 0x00021FFF, "sq417_ssp_tqb2", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00022000, 0x00022FFF, "touchscreen_interface", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00023000, 0x00024FFF, "tqb2_audio", "pvbus"),
    QN_BOARD_PERIPHERAL(0x00028000, 0x00028FFF, "fpga_sysctrl", "pvBus"),
    QN_BOARD_PERIPHERAL(0x0002F000, 0x0002FFFF, "VGA_interface", "leds"),
    QN_BOARD_PERIPHERAL(0x00114000, 0x00114FFF, "switch_pelta_dualtimer", "pvbus_s"),
    QN_BOARD_PERIPHERAL(0x00200000, 0x002FFFFF, "smsc_91c111", "pvbus"),
    QN_BOARD_PERIPHERAL(0x01000000, 0x0113FFFF, "VGA_interface", "pvbus"),
    window("tqb2_busdecoder", 0x40000000, 0x4113FFFF, 0x00000000, 0x0113FFFF,
           at("tqb2_peripherals", "pvbus_s")),
    // Step 25: the board's secure block, the subsystem's bus and attribution nets, the
    // subsystem side's first router and window.
    window("tqb2_busdecoder", 0x50000000, 0x5113FFFF, 0x00000000, 0x0113FFFF,
           at("tqb2_peripherals", "pvbus_s")),
    window("tqb2_busdecoder", 0x58007000, 0x5800BFFF, 0x00000000, 0x00004FFF,
           at(kSecureBlock, "pvbus_secure_tqb2")),
    window("tqb2_busdecoder", 0x48007000, 0x48007FFF, 0x00000000, 0x00000FFF,
           at(kSecureBlock, "pvbus_nonsecure_tqb2")),
    connection(at("ktx700", "customer_ext_pvbus_m"), at("qubis_customer_ext_decoder", "pvbus_s")),
    connection(at("ktx700", "idau"), own<&B::idau>()),
    connection(own<&B::idau_invalidate_region>(), at("ktx700", "idau_invalidate_region")),
    connection(at("exclusive_monitor_switch_extra_psram_qubis", "control"),
               own<&B::filter_extra_psram_qubis>()),
    connection(at("exclusive_monitor_switch_extra_psram_qubis", "pvbus_m", 0),
               at("exclusive_monitor_decode_extra_psram_qubis", "pvbus_s")),
    connection(at("exclusive_monitor_switch_extra_psram_qubis", "pvbus_m", 1),
               at("exclusive_monitor_decoder_qubis", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x00000000, 0x007FFFFF, 0x00000000, 0x007FFFFF,
           at("mpc_qubis_ssram1", "pvbus_s")),
    // Step 26: the subsystem side's RAM windows and its monitors.
    window("qubis_customer_ext_decoder", 0x28000000, 0x281FFFFF, 0x28000000, 0x281FFFFF,
           at("mpc_qubis_ssram2", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x28200000, 0x283FFFFF, 0x28200000, 0x283FFFFF,
           at("mpc_qubis_ssram3", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x38000000, 0x381FFFFF, 0x28000000, 0x281FFFFF,
           at("mpc_qubis_ssram2", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x38200000, 0x383FFFFF, 0x28200000, 0x283FFFFF,
           at("mpc_qubis_ssram3", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x00400000, 0x007FFFFF, 0x00000000, 0x003FFFFF,
           at("mpc_qubis_ssram1", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x10000000, 0x107FFFFF, 0x00000000, 0x007FFFFF,
           at("mpc_qubis_ssram1", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x10400000, 0x107FFFFF, 0x00000000, 0x003FFFFF,
           at("mpc_qubis_ssram1", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF,
           at("exclusive_monitor_switch_extra_psram_qubis", "pvbus_s")),
    window("exclusive_monitor_decoder_qubis", 0x80000000, 0x80FFFFFF, 0x80000000, 0x80FFFFFF,
           at("exclusive_monitor_psram_qubis", "pvbus_s")),
    window("exclusive_monitor_decode_extra_psram_qubis", 0x81000000, 0xDFFFFFFF, 0x81000000,
           0xDFFFFFFF, at("exclusive_monitor_psram_qubis", "pvbus_s")),
    // Step 27: the two windows later ones cover, the subsystem side's switches and decoders.
    window("qubis_customer_ext_decoder", 0x40200000, 0x402FFFFF, 0x40200000, 0x402FFFFF,
           at("exclusive_monitor_psram_qubis", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x50200000, 0x502FFFFF, 0x50200000, 0x502FFFFF,
           at("exclusive_monitor_psram_qubis", "pvbus_s")),
    connection(at("mem_switch_extra_psram_qubis", "control"), own<&B::filter_extra_psram_qubis>()),
    connection(at("mem_switch_extra_psram_qubis", "pvbus_m", 0),
               at("qubis_extra_psram_busdecoder", "pvbus_s")),
    connection(at("mem_switch_extra_psram_qubis", "pvbus_m", 1), at("qubis_busdecoder", "pvbus_s")),
    connection(at("switch_pelta_dualtimer", "control"), own<&B::filter_pelta_dualtimer>()),
    connection(at("switch_pelta_dualtimer", "pvbus_m", 0), at("pelta_dualtimer", "pvbus")),
    connection(at("exclusive_monitor_psram_qubis", "pvbus_m"),
               at("qubis_psram_pvbusdecoder", "pvbus_s")),
    window("qubis_psram_pvbusdecoder", 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF,
           at("mem_switch_extra_psram_qubis", "pvbus_s")),
    window("qubis_busdecoder", 0x80000000, 0x80FFFFFF, 0x80000000, 0x80FFFFFF,
           at("PSRAM", "pvbus")),
    // Step 28: the subsystem side's extra memory and SSRAM paths, MPC interrupts, the first
    // expansion window.
    window("qubis_extra_psram_busdecoder", 0x81000000, 0xDFFFFFFF, 0x81000000, 0xDFFFFFFF,
           at("PSRAM", "pvbus")),
    connection(at("mpc_qubis_ssram1", "pvbus_m"), at("exclusive_monitor_zbtsram1", "pvbus_s")),
    connection(at("exclusive_monitor_zbtsram1", "pvbus_m"), at("ssram1", "pvbus")),
    connection(at("mpc_qubis_ssram2", "pvbus_m"), at("exclusive_monitor_zbtsram2", "pvbus_s")),
    connection(at("mpc_qubis_ssram3", "pvbus_m"), at("exclusive_monitor_zbtsram2", "pvbus_s")),
    connection(at("exclusive_monitor_zbtsram2", "pvbus_m"), at("ssram2", "pvbus")),
    connection(at("mpc_qubis_ssram1", "mpc_irq"), at("ktx700", "mpc_in", 16)),
    connection(at("mpc_qubis_ssram2", "mpc_irq"), at("ktx700", "mpc_in", 17)),
    connection(at("mpc_qubis_ssram3", "mpc_irq"), at("ktx700", "mpc_in", 18)),
    QN_BOARD_EXPANSION(0x00F00000, 0x0103FFFF, "ahb_ppc_qubis_expansion0", 0),
    // Steps 29-30.
    QN_BOARD_EXPANSION(0x00000000, 0x00000FFF, "ahb_ppc_qubis_expansion0", 1),
    QN_BOARD_EXPANSION(0x00001000, 0x00001FFF, "ahb_ppc_qubis_expansion0", 2),
    QN_BOARD_EXPANSION(0x00002000, 0x00002FFF, "ahb_ppc_qubis_expansion0", 3),
    QN_BOARD_EXPANSION(0x00003000, 0x00003FFF, "ahb_ppc_qubis_expansion0", 4),
    QN_BOARD_EXPANSION(0x00010000, 0x00010FFF, "ahb_ppc_qubis_expansion1", 0),
    QN_BOARD_EXPANSION(0x00011000, 0x00011FFF, "ahb_ppc_qubis_expansion1", 1),
    QN_BOARD_EXPANSION(0x00012000, 0x00012FFF, "ahb_ppc_qubis_expansion1", 2),
    // Covered by window 23, never chosen.
    QN_BOARD_EXPANSION(0x00013000, 0x00013FFF, "ahb_ppc_qubis_expansion1", 3),
    QN_BOARD_EXPANSION(0x00100000, 0x00100FFF, "apb_ppc_qubis_expansion1", 5),
    QN_BOARD_EXPANSION(0x00101000, 0x00101FFF, "apb_ppc_qubis_expansion1", 6),
    QN_BOARD_EXPANSION(0x00102000, 0x00102FFF, "apb_ppc_qubis_expansion1", 7),
    QN_BOARD_EXPANSION(0x00103000, 0x00103FFF, "apb_ppc_qubis_expansion1", 8),
    QN_BOARD_EXPANSION(0x00104000, 0x00104FFF, "apb_ppc_qubis_expansion1", 9),
    QN_BOARD_EXPANSION(0x00105000, 0x00105FFF, "apb_ppc_qubis_expansion1", 0),
    QN_BOARD_EXPANSION(0x00106000, 0x00106FFF, "apb_ppc_qubis_expansion1", 1),
    QN_BOARD_EXPANSION(0x00107000, 0x00107FFF, "apb_ppc_qubis_expansion1", 10),
    QN_BOARD_EXPANSION(0x00108000, 0x00108FFF, "apb_ppc_qubis_expansion1", 11),
    QN_BOARD_EXPANSION(0x00109000, 0x0010DFFF, "apb_ppc_qubis_expansion1", 2),
    QN_BOARD_EXPANSION(0x00200000, 0x00200FFF, "apb_ppc_qubis_expansion2", 0),
    QN_BOARD_EXPANSION(0x00201000, 0x00201FFF, "apb_ppc_qubis_expansion2", 1),
    // Step 31: the last expansion windows (24 lies beyond what reaches the decoder), the
    // second invalidation net to the subsystem, the first PPC's outputs and nets.
    QN_BOARD_EXPANSION(0x00202000, 0x00202FFF, "apb_ppc_qubis_expansion2", 2),
    QN_BOARD_OFFSET_WINDOW("qubis_peripherals_expansion1", 0x00013000, 0x00013FFF,
                           at("switch_pelta_dualtimer", "pvbus_s")),
    QN_BOARD_OFFSET_WINDOW("qubis_peripherals_expansion1", 0x01F00000, 0x01FFFFFF,
                           at("smsc_91c111", "pvbus")),
    connection(at("ahb_ppc_qubis_expansion0", "pvbus_m", 0), at("VGA_interface", "pvbus")),
    connection(at("ahb_ppc_qubis_expansion0", "pvbus_m", 1), at("GPIO0", "pvbus")),
    connection(at("ahb_ppc_qubis_expansion0", "pvbus_m", 2), at("GPIO1", "pvbus")),
    connection(at("ahb_ppc_qubis_expansion0", "pvbus_m", 3), at("GPIO2", "pvbus")),
    connection(at("ahb_ppc_qubis_expansion0", "pvbus_m", 4), at("GPIO3", "pvbus")),
    QN_BOARD_PPC_NETS("ahb_ppc_qubis_expansion0", "ahbnsppcexp_value", 0, "ahbpppcexp_value", 0,
                      20),
    // Steps 32-35: the other PPCs, the MPC configuration windows.
    connection(at("ahb_ppc_qubis_expansion1", "pvbus_m", 0), at("dma0", "pvbus_s")),
    connection(at("ahb_ppc_qubis_expansion1", "pvbus_m", 1), at("dma1", "pvbus_s")),
    connection(at("ahb_ppc_qubis_expansion1", "pvbus_m", 2), at("dma2", "pvbus_s")),
    connection(at("ahb_ppc_qubis_expansion1", "pvbus_m", 3), at("dma3", "pvbus_s")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 0), at("stub_spi0", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 1), at("sq417_ssp_tqb2", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 2), at("stub_spi2", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 5), at("UART0", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 6), at("UART1", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 7), at("UART2", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 8), at("stub0", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 9), at("stub1", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 10), at("touchscreen_interface", "pvbus")),
    connection(at("apb_ppc_qubis_expansion1", "pvbus_m", 11), at("stub_i2c1", "pvbus")),
    connection(at("apb_ppc_qubis_expansion2", "pvbus_m", 0), at("VGA_interface", "leds")),
    connection(at("apb_ppc_qubis_expansion2", "pvbus_m", 1), at("stub_i2s", "pvbus")),
    connection(at("apb_ppc_qubis_expansion2", "pvbus_m", 2), at("fpga_sysctrl", "pvBus")),
    QN_BOARD_PPC_NETS("ahb_ppc_qubis_expansion1", "ahbnsppcexp_value", 1, "ahbpppcexp_value", 1,
                      21),
    QN_BOARD_PPC_NETS("apb_ppc_qubis_expansion1", "apbnsppcexp_value", 1, "apbpppcexp_value", 1, 5),
    QN_BOARD_PPC_NETS("apb_ppc_qubis_expansion2", "apbnsppcexp_value", 2, "apbpppcexp_value", 2, 6),
    window("qubis_customer_ext_decoder", 0x58007000, 0x58007FFF, 0x00000000, 0x00000FFF,
           at("apb_ppc_qubis_expansion0", "pvbus_s", 0)),
    window("qubis_customer_ext_decoder", 0x58008000, 0x58008FFF, 0x00000000, 0x00000FFF,
           at("apb_ppc_qubis_expansion0", "pvbus_s", 1)),
    window("qubis_customer_ext_decoder", 0x58009000, 0x58009FFF, 0x00000000, 0x00000FFF,
           at("apb_ppc_qubis_expansion0", "pvbus_s", 2)),
    // Step 36: the MPC configuration PPC, the subsystem decoder's windows.
    connection(at("apb_ppc_qubis_expansion0", "pvbus_m", 0),
               at("mpc_qubis_ssram1", "config_pvbus_s")),
    connection(at("apb_ppc_qubis_expansion0", "pvbus_m", 1),
               at("mpc_qubis_ssram2", "config_pvbus_s")),
    connection(at("apb_ppc_qubis_expansion0", "pvbus_m", 2),
               at("mpc_qubis_ssram3", "config_pvbus_s")),
    // The access-privilege value of this PPC is the AHB one.
    QN_BOARD_PPC_NETS("apb_ppc_qubis_expansion0", "apbnsppcexp_value", 0, "ahbpppcexp_value", 0, 4),
    window("qubis_busdecoder", 0x28000000, 0x2FFFFFFF, 0x00000000, 0x07FFFFFF,
           at("expansion_warning_memory", "pvbus")),
    window("qubis_busdecoder", 0x38000000, 0x3FFFFFFF, 0x00000000, 0x07FFFFFF,
           at("expansion_warning_memory", "pvbus")),
    window("qubis_busdecoder", 0x40100000, 0x4FFFFFFF, 0x00000000, 0x0FEFFFFF,
           at("expansion_warning_memory", "pvbus")),
    // Step 37: the rest of the subsystem decoder, the peripheral windows of the outer one.
    window("qubis_busdecoder", 0x50100000, 0xDFFFFFFF, 0x00000000, 0x8FEFFFFF,
           at("expansion_warning_memory", "pvbus")),
    window("qubis_busdecoder", 0xE0100000, 0xEFFFFFFF, 0x00000000, 0x0FEFFFFF,
           at("expansion_warning_memory", "pvbus")),
    window("qubis_busdecoder", 0xF0100000, 0xFFFFFFFF, 0x00000000, 0x0FEFFFFF,
           at("expansion_warning_memory", "pvbus")),
    window("qubis_busdecoder", 0x40100000, 0x4113FFFF, 0x00000000, 0x0103FFFF,
           at("qubis_peripherals_expansion1", "pvbus_s")),
    window("qubis_busdecoder", 0x50100000, 0x5113FFFF, 0x00000000, 0x0103FFFF,
           at("qubis_peripherals_expansion1", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x40100000, 0x4113FFFF, 0x40100000, 0x4113FFFF,
           at("qubis_busdecoder", "pvbus_s")),
    window("qubis_customer_ext_decoder", 0x50100000, 0x5113FFFF, 0x50100000, 0x5113FFFF,
           at("qubis_busdecoder", "pvbus_s")),
};
#undef QN_BOARD_CLOCKED
#undef QN_BOARD_WAIT_GATE
#undef QN_BOARD_ENABLE_GATE
#undef QN_BOARD_DMA_IRQS
#undef QN_BOARD_TO_ROUTER
#undef QN_BOARD_PPC_NETS
#undef QN_BOARD_DMA_PATH
#undef QN_BOARD_EXPANSION
#undef QN_BOARD_PERIPHERAL
#undef QN_BOARD_OFFSET_WINDOW

// A PPC's enabled ports: every port but those its disable parameter names.
template <uint32_t B::*Disabled>
void enabledPorts(const B& b, tq::Params::Entry& entry) {
    // The mask 0x0005, which disables ports 0 and 2, gives 0xFFFA. The exclusive-or inverts just
    // the low 16 bits, and as the parameter is limited to those, no higher bit can pass through
    // unchanged. The member is a template argument, so each use is a plain function that fits the
    // write field of kHanded.
    entry = (b.*Disabled) ^ 0xFFFFu;
}

// What the board hands its children from its own (clamped) parameters.
using Handed = HandedParameter<B>;
// Comes to 8, three memory and five peripheral protection controllers. The sum is right only while
// the two groups follow each other directly in the child table, which the first static_assert
// checks.
constexpr size_t kGated = kLastPpc - kFirstMpc + 1;
// Comes to 4, one modifier for each DMA controller.
constexpr size_t kModifiers = kLastModifier - kFirstModifier + 1;
// An entry with a count writes the same value to that many children in a row from child on. Most
// entries copy a parameter and some compute one: platform_type 0 gives the modifiers behaviour 2
// and other types give 0. The board's own memory controller has its gating switched off by the
// flag or by platform_type 0, so with the flag false and type 2 the value is false. A disable mask
// has to reach both ktx700 and the matching controller, otherwise the two disagree about which
// ports exist.
constexpr Handed kHanded[] = {
    {.child = kFirstMpc,
     .count = kGated,
     .name = "DISABLE_GATING",
     .write = &handOwn<&B::DISABLE_GATING>},
    {.child = kFirstPpc + 0, .name = "PORTx_ENABLE", .write = &enabledPorts<&B::AHBPPCEXP_DIS0>},
    {.child = kFirstPpc + 1, .name = "PORTx_ENABLE", .write = &enabledPorts<&B::AHBPPCEXP_DIS1>},
    {.child = kFirstPpc + 2, .name = "PORTx_ENABLE", .write = &enabledPorts<&B::APBPPCEXP_DIS0>},
    {.child = kFirstPpc + 3, .name = "PORTx_ENABLE", .write = &enabledPorts<&B::APBPPCEXP_DIS1>},
    {.child = kFirstPpc + 4, .name = "PORTx_ENABLE", .write = &enabledPorts<&B::APBPPCEXP_DIS2>},
    {.child = kFirstModifier,
     .count = kModifiers,
     .name = "behaviour_s_to_ns",
     .write = [](const B& b, tq::Params::Entry& e) { e = b.platform_type == 0 ? 2 : 0; }},
    {.child = kVisualisation, .name = "cpu_name", .write = &handOwn<&B::cpu_name>},
    {.child = kVga, .name = "SCC_ID.AN", .write = &handOwn<&B::SCC_ID_AN>},
    {.child = kVga, .name = "SCC_ID.Variant", .write = &handOwn<&B::SCC_ID_Variant>},
    {.child = kVga, .name = "SCC_ID.Revision", .write = &handOwn<&B::SCC_ID_Revision>},
    {.child = kGpioTest, .name = "GPIO_test_enable", .write = &handOwn<&B::GPIO_test_enable>},
    {.child = kKtx700, .name = "NSC_CFG_0", .write = &handOwn<&B::NSC_CFG_0>},
    {.child = kKtx700, .name = "NSC_CFG_1", .write = &handOwn<&B::NSC_CFG_1>},
    {.child = kKtx700, .name = "DISABLE_GATING", .write = &handOwn<&B::DISABLE_GATING>},
    {.child = kKtx700, .name = "platform_type", .write = &handOwn<&B::platform_type>},
    {.child = kKtx700, .name = "APBPPCEXP_DIS0", .write = &handOwn<&B::APBPPCEXP_DIS0>},
    {.child = kKtx700, .name = "APBPPCEXP_DIS1", .write = &handOwn<&B::APBPPCEXP_DIS1>},
    {.child = kKtx700, .name = "APBPPCEXP_DIS2", .write = &handOwn<&B::APBPPCEXP_DIS2>},
    {.child = kKtx700, .name = "APBPPCEXP_DIS3", .write = &handOwn<&B::APBPPCEXP_DIS3>},
    {.child = kKtx700, .name = "AHBPPCEXP_DIS0", .write = &handOwn<&B::AHBPPCEXP_DIS0>},
    {.child = kKtx700, .name = "AHBPPCEXP_DIS1", .write = &handOwn<&B::AHBPPCEXP_DIS1>},
    {.child = kKtx700, .name = "AHBPPCEXP_DIS2", .write = &handOwn<&B::AHBPPCEXP_DIS2>},
    {.child = kKtx700, .name = "AHBPPCEXP_DIS3", .write = &handOwn<&B::AHBPPCEXP_DIS3>},
    {.child = kKtx700, .name = "qubis_systemcontrol.cpu0wait", .write = &handOwn<&B::cpu0wait>},
    {.child = kKtx700, .name = "qubis_systemcontrol.cpu1wait", .write = &handOwn<&B::cpu1wait>},
    {.child = kSecureControl, .name = "NSC_CFG_0", .write = &handOwn<&B::NSC_CFG_0>},
    {.child = kSecureControl, .name = "NSC_CFG_1", .write = &handOwn<&B::NSC_CFG_1>},
    {.child = kSecureControl, .name = "DISABLE_GATING", .write = &handOwn<&B::DISABLE_GATING>},
    {.child = kSecureControl, .name = "platform_type", .write = &handOwn<&B::platform_type>},
    // The board's own MPC gates only where the subsystem's memory map is in use.
    {.child = kBoardMpc,
     .name = "DISABLE_GATING",
     .write = [](const B& b,
                 tq::Params::Entry& e) { e = b.DISABLE_GATING || b.platform_type == 0; }},
    {.child = kSignalRouter, .name = "platform_type", .write = &handOwn<&B::platform_type>},
};

// The compositions name no reference document (a peripheral's is " ").
constexpr PropertyValue kProperties[] = {{"documentation_file", ""}};

}  // namespace

// There is neither a register table nor a life-cycle table, unlike in the timer models: the board
// holds no register state of its own, and a power-on reset comes in through po_reset and is passed
// to the children by poResetSetValue.
const ComponentDescription Component__KDR_TQB2::description =
    QN_DESCRIPTION(KDR_TQB2)
        .record("11.8.59", "TQB2 DUT", "System")
        .properties(kProperties)
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring);

Component__KDR_TQB2::Component__KDR_TQB2(const char* name, tq::SimulationContext* context,
                                         const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    // Called in the body of this constructor, where the port members already exist and virtual
    // calls reach this class's overrides. From the base class constructor they would reach only
    // the base versions.
    construct();
}

void Component__KDR_TQB2::bindBehaviours() {
    // The same port is also relayed to the po_reset input of ktx700 by kWiring, so an assertion
    // has two effects: the function bound here and that relay.
    po_reset.setValue.bindMember<&B::poResetSetValue>(this);
    // One function answers for three routers: platform_bus_switch and the switches behind dma0 and
    // dma1. The processors and these two DMA controllers therefore always take the same bus path.
    // The controllers dma2 and dma3 have no such switch and go straight to ktx700.
    filter_platform_type.filter.bindMember<&B::filterPlatformType>(this);
    // Shared by two routers, one before the exclusive monitor and one after it. Both must decide
    // alike, so that an access sent towards the extra memory at the first is also let through to
    // PSRAM at the second.
    filter_extra_psram_tqb2.filter.bindMember<&B::filterExtraPsramTqb2>(this);
    // Also shared by a router before the monitor and one behind it. The address has to arrive
    // unchanged at the second one, since this filter looks at it, and the windows in between do
    // map 0x81000000 to 0xDFFFFFFF onto itself.
    filter_extra_psram_qubis.filter.bindMember<&B::filterExtraPsramQubis>(this);
    // Controls switch_pelta_dualtimer, the one router that has windows in the peripheral decoders
    // of both bus paths.
    filter_pelta_dualtimer.filter.bindMember<&B::filterPeltaDualtimer>(this);
}

// Runs after the child's filter and constant values: what the board hands on from its own
// (clamped) parameters, over whatever was given for the child under the same name.
void Component__KDR_TQB2::adjustChildParameters(size_t index, tq::Params& bag) {
    // The index is the child's position in kChildren, the same numbering as the Child constants,
    // so the entries of kHanded that cover it can be found by number alone. A child without an
    // entry keeps what its filter and constants gave it.
    applyHandedParameters(kHanded, *this, index, bag);
}

// ---- Own port behaviours ----

void Component__KDR_TQB2::poResetSetValue(State state) {
    // Only the assertion acts; the release is ignored. This also matters for the watchdog, whose
    // reset_out is wired to this port: its own reset clears the request and drives the line back
    // to Clear, and that change arrives here and goes no further.
    if (state == State::Set) resetChildren(0);
}

// The attributes and the address are left unnamed because the answer depends on a parameter alone
// and holds for the whole address space.
uint32_t Component__KDR_TQB2::filterPlatformType(const pv::TransactionAttributes*, uint64_t, bool) {
    // Types 1, 2 and 3 all give 1, the port to ktx700. Type 0 gives 0, which leads the processors
    // into the secure block's gating filter and the two DMA controllers directly into
    // exclusive_monitor_decoder.
    return platform_type != 0 ? 1 : 0;
}

uint32_t Component__KDR_TQB2::filterExtraPsramTqb2(const pv::TransactionAttributes*, uint64_t,
                                                   bool) {
    // The conditional applies to the whole condition, as it binds less tightly than the logical
    // and. With the default size and type 0 the answer is 0, the way to PSRAM, and otherwise 1,
    // the ordinary board decoders. Here only zero or not zero counts: the window is fixed at
    // 0x22000000 to 0x22FFFFFF, and a small size does not shorten it.
    return extra_psram_size != 0 && platform_type == 0 ? 0 : 1;
}

uint32_t Component__KDR_TQB2::filterExtraPsramQubis(const pv::TransactionAttributes*,
                                                    uint64_t pageBase, bool) {
    // The end is exclusive: with a size of 0x1000 the page at the base is inside and the page at
    // base + 0x1000 is not. Nothing is compared with the lower end, because the decoder windows in
    // front of both routers begin at 0x81000000 and let nothing lower through.
    const bool inside = pageBase < kExtraPsramQubisBase + extra_psram_size;
    // An answer of 0 selects the extra memory. With 1, the router before the monitor sends the
    // access to exclusive_monitor_decoder_qubis, and the one behind the monitor to
    // qubis_busdecoder. A size of 0 fails the first test already, so the extra memory then has no
    // page at all.
    return extra_psram_size != 0 && platform_type != 0 && inside ? 0 : 1;
}

uint32_t Component__KDR_TQB2::filterPeltaDualtimer(const pv::TransactionAttributes*, uint64_t,
                                                   bool) {
    // Only port 0 of this router is connected, so the choice is between pelta_dualtimer and no
    // route, never a second device. On the ktx700 path its window at 0x00013000 is declared after
    // the one for port 3 of ahb_ppc_qubis_expansion1 and covers it, so types 1 and 2 also get no
    // route there.
    return platform_type == 3 ? 0 : kNoRoute;
}

QN_DEFINE_GENERATED_COMPONENT(KDR_TQB2)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
