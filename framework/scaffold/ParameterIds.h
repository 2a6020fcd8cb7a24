// Platform-wide parameter ids: one id per parameter name, 0x10000000 + n, the same in every
// generated component that has a parameter of that name.
#pragma once

#include <cstdint>

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace parameter_ids {

constexpr uint32_t NSC_CFG_0 = 0x10000000;
constexpr uint32_t NSC_CFG_1 = 0x10000001;
constexpr uint32_t DISABLE_GATING = 0x10000006;
constexpr uint32_t INITVTOR_NS = 0x10000002;
constexpr uint32_t INITVTOR_S = 0x10000003;
constexpr uint32_t NUM_IRQ = 0x10000004;
constexpr uint32_t master_id = 0x10000005;
constexpr uint32_t NUM_IDAU_REGION = 0x1000004D;
constexpr uint32_t ap0_has_debug_rom = 0x1000004E;
constexpr uint32_t ap0_rom_base_address = 0x1000004F;
constexpr uint32_t ap1_has_debug_rom = 0x10000050;
constexpr uint32_t ap1_rom_base_address = 0x10000051;
constexpr uint32_t cpu_name = 0x10000007;
constexpr uint32_t SCC_ID_AN = 0x1000005A;
constexpr uint32_t SCC_ID_Variant = 0x1000005B;
constexpr uint32_t SCC_ID_Revision = 0x1000005C;
constexpr uint32_t fill1 = 0x1000006A;
constexpr uint32_t fill2 = 0x1000006B;
constexpr uint32_t PORTx_ENABLE = 0x1000006F;
constexpr uint32_t behaviour_ns_to_s = 0x10000071;
constexpr uint32_t behaviour_s_to_ns = 0x10000072;
constexpr uint32_t div = 0x10000052;
constexpr uint32_t mul = 0x10000053;
constexpr uint32_t abort_on_reads = 0x10000054;
constexpr uint32_t abort_on_writes = 0x10000055;
constexpr uint32_t warn_on_reads = 0x10000056;
constexpr uint32_t warn_on_writes = 0x10000057;
constexpr uint32_t warning = 0x10000058;
constexpr uint32_t qubis_systemcontrol_cpu0wait = 0x1000005D;  // "qubis_systemcontrol.cpu0wait"
constexpr uint32_t qubis_systemcontrol_cpu1wait = 0x1000005E;  // "qubis_systemcontrol.cpu1wait"
constexpr uint32_t platform_type = 0x1000005F;
constexpr uint32_t APBPPCEXP_DIS0 = 0x10000061;  // .._DIS1 .. _DIS3 follow
constexpr uint32_t AHBPPCEXP_DIS0 = 0x10000065;  // .._DIS1 .. _DIS3 follow
constexpr uint32_t GPIO_test_enable = 0x10000069;
constexpr uint32_t BLK_CFG = 0x1000006C;
constexpr uint32_t BLK_MAX = 0x1000006D;
constexpr uint32_t GATE_RESP = 0x1000006E;
constexpr uint32_t match_access_width = 0x10000070;
constexpr uint32_t size = 0x10000073;
constexpr uint32_t delay_ms = 0x10000087;
constexpr uint32_t has_crypto = 0x10000088;
constexpr uint32_t ppu_version = 0x10000089;
constexpr uint32_t enabled = 0x1000008A;
constexpr uint32_t default_power_state_on = 0x1000008B;
constexpr uint32_t device_channels = 0x1000008C;
constexpr uint32_t dynamic_off = 0x1000008D;
constexpr uint32_t dynamic_on = 0x1000008E;
constexpr uint32_t dynamic_warm_reset = 0x1000008F;
constexpr uint32_t full_ret = 0x10000090;
constexpr uint32_t func_ret = 0x10000091;
constexpr uint32_t logic_ret = 0x10000092;
constexpr uint32_t mem_off = 0x10000093;
constexpr uint32_t mem_ret = 0x10000094;
constexpr uint32_t use_active_signal = 0x10000095;
constexpr uint32_t cpu0wait = 0x10000096;
constexpr uint32_t cpu1wait = 0x10000097;

}  // namespace parameter_ids
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
