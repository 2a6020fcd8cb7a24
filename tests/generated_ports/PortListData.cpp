// The published ports of the platform's components, in publication order: one line per
// component, "Name: group; group; ...", a group being "port,port,... S|M Protocol [xN]" (slave or
// master; xN an array of N elements, published as "port[0]" .. "port[N-1]").
#include "tests/generated_ports/PortLists.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace port_lists {

// Neighbouring literals join into one line, and the comma after the last of them ends the
// component; without it two components would run together. A continuation that starts with a blank
// begins a new group or word, while one without carries on a list of names, as with
// "filter_pelta_dualtimer". Names in a group must have no blanks between them, because the parser
// reads the list as one word. "IRQ0,IRQ1 M Signal x128" stands for 256 published names, those of
// IRQ0 first. A component without ports still needs its colon.
const char* const kPlatformPortLists[] = {
    "NUBRA_GPIO: GPIO_In S Value; pvbus S PVBus; GPIO_Out M Value; GPIO_Intr M Signal;"
    " GPIO_MIS M Value",
    "NUBRA_SysCtrl: remap_out,pmue_out,lockupreset_out M Signal; clk_in S ClockSignal;"
    " pvbus S PVBus; sysreset,wdogreset,lockup S Signal",
    "NUBRA_UART: pvbus S PVBus; txInt,rxInt,txOvrInt,rxOvrInt M Signal; device S PVDevice;"
    " serial_out M SerialData; clock S ClockSignal",
    "NUBRA_Watchdog: irq_out,reset_out M Signal; clk_in S ClockSignal; pvbus_s S PVBus;"
    " reset_in S Signal",
    "ClockTimerThread64: timer_callback M TimerCallback64; timer_control S TimerControl64;"
    " clk_in S ClockSignal",
    "ClockTimerThread: timer_callback M TimerCallback; timer_control S TimerControl;"
    " clk_in S ClockSignal",
    "KDR_TQB2: pvbus S PVBus; master_clock S ClockSignal; IRQ0,IRQ1 M Signal x128; NMI M Signal;"
    " ticks S InstructionCount; dbgen_out,niden_out,spiden_out,spniden_out M Signal;"
    " cpuwait_out,wicenable_out M Signal x2;"
    " warm_reset_out,po_reset_out,warm_reset_pulsed M Signal; po_reset_pulsed M Signal x2;"
    " initsvtor M Value x2; lockup,sysresetreq S Signal x2; external_warm_reset_request S Signal;"
    " sleeping S Signal x2; po_reset,warm_reset S Signal; idau M PVBus;"
    " idau_invalidate_region S Value_64; cpu_halt_test M Signal;"
    " filter_platform_type,filter_extra_psram_tqb2,filter_extra_psram_qubis,"
    "filter_pelta_dualtimer S PVBusRouterControl",
    "KDR_TQB2_QXEv8M_QKT: ",
    "GPIO1_Connection_Test: GPIO0_Out,GPIO1_Out S Value; GPIO1_ext_interrupt M StateSignal x128",
    "GPIO_Connection_Test: GPIO0_Out,GPIO1_Out,GPIO2_Out,GPIO3_Out S Value;"
    " warm_reset_test,cpu_halt_test,ext_nmi_test M Signal; ext_irq_test M StateSignal x128",
    "GPIO_Port_Transfer: GPIO_Out S Value; GPIO_out_port M Signal x16",
    "QUBIS_PeripheralProtectionController: idau_invalidate_region S Value_64;"
    " cfg_nonsec,cfg_ap,cfg_sec_resp S ValueState; pvbus_m M PVBus x16; pvbus_s S PVBus x16;"
    " ppc_irq M StateSignal",
    "LabellerIdauSecurity: pvbus_s S PVBus; pvbus_m,idau M PVBus;"
    " idau_invalidate_region S Value_64",
    "TQB2_VGA: pvbus,leds S PVBus; leds1 S PVDevice; VGA_memory M PVDevice;"
    " LEDS,DIP_switches M ValueState",
    "OrGate: output M Signal; input S Signal x16",
    "SQ558_DMAC: pvbus_s S PVBus; clk_in S ClockSignal; reset_in S Signal;"
    " pvbus0_m,pvbus1_m M PVBus; interr,intr,inttc M Signal;"
    " dma_port S SQ558_DMAC_DmaPortProtocol x16",
    "RAMDevice: pvbus S PVBus",
    "SchedulerThread: clk_in S ClockSignal; control S SchedulerThreadControl",
    "SchedulerThreadEvent: control S SchedulerThreadEventControl",
    "WarningMemory: pvbus S PVBus",
    "NUBRA_DualTimer: irq_out0,irq_out1 M Signal; clock S ClockSignal;"
    " timer_en S ClockRateControl x2; pvbus S PVBus",
    "NUBRA_Timer: irq_out M Signal; clock S ClockSignal; pvbus S PVBus",
    "QUBIS_AccessControlGate: pvbus_m M PVBus; wake_request M Signal; pvbus_s S PVBus;"
    " master_ppuhwstat,slave_ppuhwstat S Value; ext_gate S Signal",
    "QUBIS_MemoryProtectionController: idau_invalidate_region S Value_64; mpc_irq M StateSignal;"
    " pvbus_s S PVBus; pvbus_m M PVBus; config_pvbus_s S PVBus",
    "TQB2_Audio: pvbus S PVBus",
    "TQB2_LCD: lcd_dma S SQ558_DMAC_DmaPortProtocol; rxData S Value; LCD_CS,LCD_RESET S Signal;"
    " txData M Value; LCD M ValueState_64",
    "TQB2_SecureCtrl: dbgen_out,niden_out,spiden_out,spniden_out,nsdefslv_out M Signal;"
    " cpuwait_out M Signal x2;"
    " dma0_secure,dma1_secure,dma2_secure,dma3_secure,SecureErrorIRQ M Signal;"
    " apbnsppc0,apbnsppc1 M ValueState; ahbnsppcexp,apbnsppcexp M ValueState x4;"
    " apbpppc0,apbpppc1 M ValueState; ahbpppcexp,apbpppcexp M ValueState x4;"
    " security_resp M ValueState;"
    " pvbus_secure_tqb2,pvbus_secure_qubis,pvbus_nonsecure_tqb2,pvbus_nonsecure_qubis,"
    "mem_gating_filter_in S PVBus;"
    " mem_gating_filter_out,idau M PVBus; mpc_in S StateSignal x32; mpc_out M Signal;"
    " ppc_in S StateSignal x32; ppc_out M Signal; msc_in S StateSignal x32; msc_out M Signal;"
    " brg_in S StateSignal x32; brg_out M Signal; filter_platform_type S PVBusRouterControl",
    "TQB2_Visualisation: gui_callback S GUIPollCallback; clock_50Hz S ClockSignal;"
    " LEDS,DIP_switches S ValueState; VGA_RAM S PVDevice; FPGA_user_Buttons S ValueState;"
    " FPGA_LED S Value; LCD S ValueState_64; ticks S InstructionCount;"
    " TouchX,TouchY,TouchPenDown S ValueState",
    "SQ417_SSP_TQB2: rxintr,txintr,rorintr,rtintr,intr M Signal; txd M Value; rxd S Value;"
    " clkin,clk S ClockSignal; clkout M ClockSignal;"
    " rx_dma_port,tx_dma_port M SQ558_DMAC_DmaPortProtocol; pvbus S PVBus",
    "KTX700: po_reset,warm_reset S Signal;"
    " filter_platform_type_full_ktx700_only S PVBusRouterControl; pvbus_s,dma_pvbus_s S PVBus;"
    " master_clock S ClockSignal; mpc_in,ppc_in,msc_in S StateSignal x32;"
    " idau_invalidate_region S Value_64; idau M PVBus;"
    " ahbnsppcexp_value,apbnsppcexp_value,apbpppcexp_value,ahbpppcexp_value M ValueState x4;"
    " security_resp M ValueState; customer_ext_pvbus_m M PVBus;"
    " dma0_secure,dma1_secure,dma2_secure,dma3_secure M Signal; IRQ0,IRQ1 M Signal x128;"
    " NMI,dbgen_out,niden_out,spiden_out,spniden_out M Signal;"
    " cpuwait_out,wicenable_out M Signal x2;"
    " warm_reset_out,po_reset_out,warm_reset_pulsed M Signal; po_reset_pulsed M Signal x2;"
    " initsvtor M Value x2; lockup,sysresetreq S Signal x2; external_warm_reset_request S Signal;"
    " sleeping S Signal x2",
    "QUBIS_CPUIdentity: pvbus_s S PVBus",
    "QUBIS_SystemInfo: pvbus_s S PVBus",
    "QUBIS_MessageHandlingUnit: pvbus_s S PVBus; intr_out M Signal x2",
    "QUBIS_SystemControl: pvbus_s S PVBus; pdcm_pvbus_m M PVBus;"
    " busmaster_control M PVTransactionMaster;"
    " dbgen_out,niden_out,spiden_out,spniden_out M Signal; initsvtor M Value x2;"
    " cpuwait_out,wicenable_out M Signal x2;"
    " dbgen_in,niden_in,spiden_in,spniden_in,nonsecure_watchdog_reset_request,"
    "secure_watchdog_reset_request,slow_clock_watchdog_reset_request,"
    "system_reset_cpu0_reset_request,system_reset_cpu1_reset_request,lockup_cpu0_reset_request,"
    "lockup_cpu1_reset_request,external_warm_reset_request S Signal; po_reset,warm_reset M Signal",
    "SignalRouter: IRQ0,IRQ1 M Signal x128;"
    " uart0_rx,uart0_tx,uart1_rx,uart1_tx,uart2_rx,uart2_tx,gpio_0_2,gpio_1_3,gpio_0,gpio_1,"
    "gpio_2,gpio_3,timer_0,timer_1,dual_timer,pelta_timer0,pelta_timer1,pelta_timer2,"
    "pelta_timer3,pelta_timer4,pelta_timer5,pelta_timer6,pelta_timer7,lcd,uart_overflow_0_1_2,"
    "ethernet,audio_i2s,touch_screen,spi_0,dma_0_err,dma_0_tc,dma_0_combined,dma_1_err,dma_1_tc,"
    "dma_1_combined,dma_2_err,dma_2_tc,dma_2_combined,dma_3_err,dma_3_tc,dma_3_combined,"
    "secure_error,watchdog_ns_reset_req,watchdog_ns_interrupt,s32k_timer,mhu0_to_cpu0,"
    "mhu0_to_cpu1,mhu1_to_cpu0,mhu1_to_cpu1,zennik,mpc_combined,ppc_combined,msc_combined,"
    "bridge_error_combined,sys_ppu,cpu0_ppu,cpu1_ppu,cpu0dbg_ppu,cpu1dbg_ppu,crypt_ppu,"
    "sabri_ppu,ram0_ppu,ram1_ppu,ram2_ppu,ram3_ppu S Signal",
};
// Worked out from the array itself, so a new line needs no other edit here; platformPortLists() in
// PortLists.cpp loops up to this number. It is a constant expression, ready before any dynamic
// initialisation runs. Both this and the array are const at namespace scope and would be private
// to this source without an earlier extern declaration, so the include above must stay.
const size_t kPlatformPortListCount = sizeof(kPlatformPortLists) / sizeof(kPlatformPortLists[0]);

}  // namespace port_lists
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
