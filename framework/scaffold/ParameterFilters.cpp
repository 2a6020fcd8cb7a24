#include "framework/scaffold/ParameterFilters.h"

#include <limits>

#include "framework/scaffold/ParameterIds.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {

// GPIO_Connection_Test has a "GPIO_test_enable" of its own and passes it to both test children.
constexpr FilterEntrySpec gpioTestEnableTakenOver[] = {
    boolFilterEntry("GPIO_test_enable",
                    filterEntryId(parameter_ids::GPIO_test_enable, FilterTakenOver),
                    "Enable GPIO connection test", false),
};
constexpr FilterEntryList kGpioTestEnableTakenOver = filterEntries(gpioTestEnableTakenOver);

// FPGA_SysCtrl makes its divider at a fixed rate: neither parameter is listed or settable.
constexpr FilterEntrySpec fpgaClockDividerFixed[] = {
    intFilterEntry("div", filterEntryId(parameter_ids::div, FilterFixed),
                   "Clock Rate Divider. This parameter is not exposed via SKIV and can only be set "
                   "in Vesk",
                   std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 1),
    intFilterEntry("mul", filterEntryId(parameter_ids::mul, FilterFixed),
                   "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be "
                   "set in Vesk",
                   std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 1),
};
constexpr FilterEntryList kFpgaClockDividerFixed = filterEntries(fpgaClockDividerFixed);

// Devices whose constructors force their bus slave's window (4096 bytes): the audio block, the
// serial port, the timers, the watchdog, the four-dual-timer block, the security subsystem's
// register blocks, its memory protection controllers and the secure control block's four
// windows. The entry shows, fixed.
constexpr FilterEntrySpec busSlaveSizeFixed[] = {
    {"size", filterEntryId(parameter_ids::size, FilterFixed), ksnapi::SKIV_PARAM_INT,
     "Addressable range of device (0 means 2^64)", std::numeric_limits<int64_t>::min(),
     std::numeric_limits<int64_t>::max(), 0, "0"},
};
constexpr FilterEntryList kBusSlaveSizeFixed = filterEntries(busSlaveSizeFixed);

// The front panel lists its GUI heartbeat's period as its own, with its own default.
constexpr FilterEntrySpec guiPollDelayRedescribed[] = {
    {"delay_ms", filterEntryId(parameter_ids::delay_ms, FilterOverride), ksnapi::SKIV_PARAM_INT,
     "Determines the period, in milliseconds of real time, between gui_callback() calls.",
     std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 50, "50"},
};
constexpr FilterEntryList kGuiPollDelayRedescribed = filterEntries(guiPollDelayRedescribed);

// ---- The security subsystem's children ----
// Every entry carries a flag: the subsystem sets each of these parameters itself (its own value
// handed on, or one of its making), so none is listed or settable below it.

constexpr int64_t kFullMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kFullMax = std::numeric_limits<int64_t>::max();

constexpr FilterEntrySpec flag(const char* key, uint32_t id, FilterKind kind,
                               const char* description, bool defaultValue) {
    return boolFilterEntry(key, filterEntryId(id, kind), description, defaultValue);
}
constexpr FilterEntrySpec number(const char* key, uint32_t id, FilterKind kind,
                                 const char* description, int64_t minValue, int64_t maxValue,
                                 int64_t defaultValue, const char* defaultString) {
    return {key,
            filterEntryId(id, kind),
            ksnapi::SKIV_PARAM_INT,
            description,
            minValue,
            maxValue,
            defaultValue,
            defaultString};
}

namespace ids = parameter_ids;

constexpr FilterEntrySpec gateEnabled[] = {
    flag("enabled", ids::enabled, FilterFixed,
         "Enable the ACG. If disabled, will let all transactions through without side effects.",
         true),
};
constexpr FilterEntryList kKtxGateEnabled = filterEntries(gateEnabled);

constexpr FilterEntrySpec gatingFollows[] = {
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         false),
};
constexpr FilterEntryList kKtxGatingFollows = filterEntries(gatingFollows);

constexpr FilterEntrySpec warningMemoryFixed[] = {
    flag("abort_on_reads", ids::abort_on_reads, FilterFixed, "Abort on reads (read 0 if false)",
         false),
    flag("abort_on_writes", ids::abort_on_writes, FilterFixed, "Abort on writes (ignore if false)",
         false),
    flag("warn_on_reads", ids::warn_on_reads, FilterFixed, "Warn on reads", true),
    flag("warn_on_writes", ids::warn_on_writes, FilterFixed, "Warn on writes", true),
    {"warning", filterEntryId(ids::warning, FilterFixed), ksnapi::SKIV_PARAM_STRING,
     "Warning string", kFullMin, kFullMax, 0, "Invalid access"},
};
constexpr FilterEntryList kKtxWarningMemoryFixed = filterEntries(warningMemoryFixed);

constexpr FilterEntrySpec dividerRateFixed[] = {
    number("mul", ids::mul, FilterFixed,
           "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set in "
           "Vesk",
           kFullMin, kFullMax, 1, "1"),
};
constexpr FilterEntryList kKtxDividerRateFixed = filterEntries(dividerRateFixed);

#define QN_KTX_POWER_UNIT_ENTRIES                                                               \
    flag("default_power_state_on", ids::default_power_state_on, FilterFixed,                    \
         "Default power state ON", false),                                                      \
        number("device_channels", ids::device_channels, FilterFixed,                            \
               "Number of device channels (0: P-Channel, 1-8: Q-Channels)", 0, 8, 0, "0"),      \
        flag("dynamic_off", ids::dynamic_off, FilterFixed, "Dynamic Off", false),               \
        flag("dynamic_on", ids::dynamic_on, FilterFixed, "Dynamic On", false),                  \
        flag("dynamic_warm_reset", ids::dynamic_warm_reset, FilterFixed, "Dynamic Warm Reset",  \
             false),                                                                            \
        number("full_ret", ids::full_ret, FilterFixed,                                          \
               "Full Retention (0: not supported, 1: static, 2: dynamic)", 0, 2, 0, "0"),       \
        number("func_ret", ids::func_ret, FilterFixed,                                          \
               "Functional Retention (0: not supported, 1: static, 2: dynamic)", 0, 2, 0, "0"), \
        number("logic_ret", ids::logic_ret, FilterFixed,                                        \
               "Logic Retention (0: not supported, 1: static, 2: dynamic)", 0, 2, 0, "0"),      \
        number("mem_off", ids::mem_off, FilterFixed,                                            \
               "Memory Off (0: not supported, 1: static, 2: dynamic)", 0, 2, 0, "0"),           \
        number("mem_ret", ids::mem_ret, FilterFixed,                                            \
               "Memory Retention (0: not supported, 1: static, 2: dynamic)", 0, 2, 0, "0")

// The processor-1 and the other units keep their own device-active choice; the two units of
// processor 0 have it set as well.
constexpr FilterEntrySpec powerUnitFixed[] = {QN_KTX_POWER_UNIT_ENTRIES};
constexpr FilterEntryList kKtxPowerUnitFixed = filterEntries(powerUnitFixed);
constexpr FilterEntrySpec powerUnitActiveFixed[] = {
    QN_KTX_POWER_UNIT_ENTRIES,
    flag("use_active_signal", ids::use_active_signal, FilterFixed, "Use device-active signal",
         false),
};
constexpr FilterEntryList kKtxPowerUnitActiveFixed = filterEntries(powerUnitActiveFixed);
#undef QN_KTX_POWER_UNIT_ENTRIES

constexpr FilterEntrySpec monitorWidthFixed[] = {
    flag("match_access_width", ids::match_access_width, FilterFixed,
         "Fail STREX if not the same access width as LDREX", false),
};
constexpr FilterEntryList kKtxMonitorWidthFixed = filterEntries(monitorWidthFixed);

// The platform type in its three descriptions: up to 4 for most blocks, up to 3 for the
// system control block and the signal router.
constexpr FilterEntrySpec platformTypeUpTo4 =
    number("platform_type", ids::platform_type, FilterTakenOver,
           "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0", 0, 4, 0, "0");
constexpr FilterEntrySpec platformTypeControl =
    number("platform_type", ids::platform_type, FilterTakenOver,
           "0:TQB2 ; 1:Wexmar ; 2:KTX-700 3:PELTA", 0, 3, 0, "0");
constexpr FilterEntrySpec platformTypeRouter =
    number("platform_type", ids::platform_type, FilterTakenOver,
           "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA", 0, 3, 0, "0");

constexpr FilterEntrySpec platformTypeFollows[] = {platformTypeUpTo4};
constexpr FilterEntryList kKtxPlatformTypeFollows = filterEntries(platformTypeFollows);

constexpr FilterEntrySpec systemInfoFollows[] = {
    flag("has_crypto", ids::has_crypto, FilterTakenOver, "Zennik Included. 0:No, 1: Yes", false),
    platformTypeUpTo4,
};
constexpr FilterEntryList kKtxSystemInfoFollows = filterEntries(systemInfoFollows);

constexpr FilterEntrySpec systemControlFollows[] = {
    flag("cpu0wait", ids::cpu0wait, FilterTakenOver, "Whether to hold cpu0 in reset at boot",
         false),
    flag("cpu1wait", ids::cpu1wait, FilterTakenOver, "Whether to hold cpu1 in reset at boot", true),
    platformTypeControl,
};
constexpr FilterEntryList kKtxSystemControlFollows = filterEntries(systemControlFollows);

constexpr FilterEntrySpec mpcFixed[] = {
    number("BLK_CFG", ids::BLK_CFG, FilterFixed, "Block size configuration", 0, 15, 3, "0x3"),
    number("BLK_MAX", ids::BLK_MAX, FilterFixed, "Maximum block index configuration", 1, 0x7FFFFFF,
           65535, "0xFFFF"),
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         false),
    number("GATE_RESP", ids::GATE_RESP, FilterFixed,
           "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus error", 0,
           1, 0, "0x0"),
};
constexpr FilterEntryList kKtxMpcFixed = filterEntries(mpcFixed);

constexpr FilterEntrySpec pdcmVersionFixed[] = {
    number("ppu_version", ids::ppu_version, FilterFixed,
           "The target PPU version (0: v0.8 based PPU, 1: v1.1 based PPU)", 0, 1, 0, "0"),
};
constexpr FilterEntryList kKtxPdcmVersionFixed = filterEntries(pdcmVersionFixed);

#define QN_KTX_EXPANSION_MASK(bus, n)                                                     \
    number(#bus "PPCEXP_DIS" #n, ids::bus##PPCEXP_DIS0 + n, FilterTakenOver,              \
           "Disables support for individual bits on the " #bus "NSPPCEXP" #n " and " #bus \
           "PPPCEXP" #n " buses",                                                         \
           0, 65535, 0, "0x0000")
constexpr FilterEntrySpec secureControlFollows[] = {
    QN_KTX_EXPANSION_MASK(AHB, 0),
    QN_KTX_EXPANSION_MASK(AHB, 1),
    QN_KTX_EXPANSION_MASK(AHB, 2),
    QN_KTX_EXPANSION_MASK(AHB, 3),
    QN_KTX_EXPANSION_MASK(APB, 0),
    QN_KTX_EXPANSION_MASK(APB, 1),
    QN_KTX_EXPANSION_MASK(APB, 2),
    QN_KTX_EXPANSION_MASK(APB, 3),
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         false),
    flag("NSC_CFG_0", ids::NSC_CFG_0, FilterTakenOver,
         "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", false),
    flag("NSC_CFG_1", ids::NSC_CFG_1, FilterTakenOver,
         "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", false),
    platformTypeUpTo4,
};
#undef QN_KTX_EXPANSION_MASK
constexpr FilterEntryList kKtxSecureControlFollows = filterEntries(secureControlFollows);

constexpr FilterEntrySpec routerFollows[] = {platformTypeRouter};
constexpr FilterEntryList kKtxRouterFollows = filterEntries(routerFollows);

// ---- The board's children ----
// Tied entries follow the board's own parameter of the same name; the board writes the values
// of the tied and fixed ones (its adjustChildParameters and forced values).

constexpr FilterEntrySpec boardDividerRateFixed[] = {
    number("mul", ids::mul, FilterFixed,
           "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set in "
           "Vesk",
           kFullMin, kFullMax, 1, "1"),
};
constexpr FilterEntryList kBoardDividerRateFixed = filterEntries(boardDividerRateFixed);

constexpr FilterEntrySpec boardCpuNameTied[] = {
    {"cpu_name", filterEntryId(ids::cpu_name, FilterTakenOver), ksnapi::SKIV_PARAM_STRING,
     "CPU name displayed in window title", kFullMin, kFullMax, 0, ""},
};
constexpr FilterEntryList kBoardCpuNameTied = filterEntries(boardCpuNameTied);

constexpr FilterEntrySpec boardSccIdTied[] = {
    number("SCC_ID.AN", ids::SCC_ID_AN, FilterTakenOver,
           "SCC_ID[15:4], Primary part number i.e. Application Note number", 0, 4095, 0, "0x0"),
    number("SCC_ID.Revision", ids::SCC_ID_Revision, FilterTakenOver,
           "SCC_ID[3:0], Y in the FGPA version 'rXpY'", 0, 15, 1, "0x1"),
    number("SCC_ID.Variant", ids::SCC_ID_Variant, FilterTakenOver,
           "SCC_ID[23:20], X in the FGPA version 'rXpY'", 0, 15, 0, "0x0"),
};
constexpr FilterEntryList kBoardSccIdTied = filterEntries(boardSccIdTied);

constexpr FilterEntrySpec boardStubFillFixed[] = {
    number("fill1", ids::fill1, FilterFixed,
           "Fill pattern 1, initialise memory at start of simulation with alternating fill1, "
           "fill2 pattern",
           kFullMin, kFullMax, 0xdfdfdfcf, "0xdfdfdfcf"),
    number("fill2", ids::fill2, FilterFixed,
           "Fill pattern 2, initialise memory at start of simulation with alternating fill1, "
           "fill2 pattern",
           kFullMin, kFullMax, 0xcfdfdfdf, "0xcfdfdfdf"),
};
constexpr FilterEntryList kBoardStubFillFixed = filterEntries(boardStubFillFixed);

constexpr FilterEntrySpec boardWarningFixed[] = {
    flag("warn_on_reads", ids::warn_on_reads, FilterFixed, "Warn on reads", true),
    flag("warn_on_writes", ids::warn_on_writes, FilterFixed, "Warn on writes", true),
    {"warning", filterEntryId(ids::warning, FilterFixed), ksnapi::SKIV_PARAM_STRING,
     "Warning string", kFullMin, kFullMax, 0, "Invalid access"},
};
constexpr FilterEntryList kBoardWarningFixed = filterEntries(boardWarningFixed);

constexpr FilterEntrySpec boardGpioTestTied[] = {
    flag("GPIO_test_enable", ids::GPIO_test_enable, FilterTakenOver, "Enable GPIO connection test",
         false),
};
constexpr FilterEntryList kBoardGpioTestTied = filterEntries(boardGpioTestTied);

#define QN_BOARD_EXPANSION_MASK(bus, n)                                                   \
    number(#bus "PPCEXP_DIS" #n, ids::bus##PPCEXP_DIS0 + n, FilterTakenOver,              \
           "Disables support for individual bits on the " #bus "NSPPCEXP" #n " and " #bus \
           "PPPCEXP" #n " buses",                                                         \
           0, 0xFFFF, 0, "0x0000")
// Fourteen of the subsystem's fifteen parameters: has_crypto has no board parameter to follow
// and stays the subsystem's own.
constexpr FilterEntrySpec boardKtx700Tied[] = {
    QN_BOARD_EXPANSION_MASK(AHB, 0),
    QN_BOARD_EXPANSION_MASK(AHB, 1),
    QN_BOARD_EXPANSION_MASK(AHB, 2),
    QN_BOARD_EXPANSION_MASK(AHB, 3),
    QN_BOARD_EXPANSION_MASK(APB, 0),
    QN_BOARD_EXPANSION_MASK(APB, 1),
    QN_BOARD_EXPANSION_MASK(APB, 2),
    QN_BOARD_EXPANSION_MASK(APB, 3),
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         true),
    flag("NSC_CFG_0", ids::NSC_CFG_0, FilterTakenOver,
         "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", false),
    flag("NSC_CFG_1", ids::NSC_CFG_1, FilterTakenOver,
         "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", false),
    flag("qubis_systemcontrol.cpu0wait", ids::qubis_systemcontrol_cpu0wait, FilterTakenOver,
         "Whether to hold cpu0 in reset at boot", false),
    flag("qubis_systemcontrol.cpu1wait", ids::qubis_systemcontrol_cpu1wait, FilterTakenOver,
         "Whether to hold cpu1 in reset at boot", false),
    platformTypeRouter,
};
#undef QN_BOARD_EXPANSION_MASK
constexpr FilterEntryList kBoardKtx700Tied = filterEntries(boardKtx700Tied);

constexpr FilterEntrySpec boardSecureControlTied[] = {
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         false),
    flag("NSC_CFG_0", ids::NSC_CFG_0, FilterTakenOver,
         "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", false),
    flag("NSC_CFG_1", ids::NSC_CFG_1, FilterTakenOver,
         "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", false),
    platformTypeUpTo4,
};
constexpr FilterEntryList kBoardSecureControlTied = filterEntries(boardSecureControlTied);

#define QN_BOARD_MPC_BLOCKS                                                                     \
    number("BLK_CFG", ids::BLK_CFG, FilterFixed, "Block size configuration", 0, 15, 3, "0x3"),  \
        number("BLK_MAX", ids::BLK_MAX, FilterFixed, "Maximum block index configuration", 1,    \
               0x7FFFFFF, 0xFFFF, "0xFFFF"),                                                    \
        number("GATE_RESP", ids::GATE_RESP, FilterFixed,                                        \
               "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus " \
               "error",                                                                         \
               0, 1, 0, "0x0")
// The board's own controller decides its gating from the platform type as well (fixed); the
// other three follow the board's choice (tied).
constexpr FilterEntrySpec boardMpcGatingFixed[] = {
    QN_BOARD_MPC_BLOCKS,
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterFixed, "Disable Memory gating logic", false),
};
constexpr FilterEntryList kBoardMpcGatingFixed = filterEntries(boardMpcGatingFixed);
constexpr FilterEntrySpec boardMpcGatingTied[] = {
    QN_BOARD_MPC_BLOCKS,
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         false),
};
constexpr FilterEntryList kBoardMpcGatingTied = filterEntries(boardMpcGatingTied);
#undef QN_BOARD_MPC_BLOCKS

constexpr FilterEntrySpec boardPpcPorts[] = {
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterTakenOver, "Disable Memory gating logic",
         false),
    number("PORTx_ENABLE", ids::PORTx_ENABLE, FilterFixed,
           "Enable (1) or disable (0) port x (where x is between 0-15): enable = 1, disable = 0", 0,
           0xFFFF, 0xFFFF, "0xFFFF"),
};
constexpr FilterEntryList kBoardPpcPorts = filterEntries(boardPpcPorts);

constexpr FilterEntrySpec boardMonitorWidthFixed[] = {
    flag("match_access_width", ids::match_access_width, FilterFixed,
         "Fail STREX if not the same access width as LDREX", false),
};
constexpr FilterEntryList kBoardMonitorWidthFixed = filterEntries(boardMonitorWidthFixed);

constexpr FilterEntrySpec boardModifierBehaviours[] = {
    number("behaviour_ns_to_s", ids::behaviour_ns_to_s, FilterOverride,
           "Behaviour for NS transactions to S space : 0:block 1:transmit 2:convert to S", kFullMin,
           kFullMax, 0, "0"),
    number("behaviour_s_to_ns", ids::behaviour_s_to_ns, FilterFixed,
           "Behaviour for S transactions to NS space : 0:block 1:transmit 2:convert to NS",
           kFullMin, kFullMax, 1, "1"),
};
constexpr FilterEntryList kBoardModifierBehaviours = filterEntries(boardModifierBehaviours);

constexpr FilterEntrySpec boardRouterTied[] = {platformTypeRouter};
constexpr FilterEntryList kBoardRouterTied = filterEntries(boardRouterTied);

// A RAM device's bus slave spans the device's own size.
constexpr FilterEntrySpec busSlaveSizeTied[] = {
    {"size", filterEntryId(ids::size, FilterTakenOver), ksnapi::SKIV_PARAM_INT,
     "Addressable range of device (0 means 2^64)", kFullMin, kFullMax, 0, "0"},
};
constexpr FilterEntryList kBusSlaveSizeTied = filterEntries(busSlaveSizeTied);

// ---- The top's children ----

constexpr FilterEntrySpec cpuVectorsAndIdentity[] = {
    number("INITVTOR_NS", ids::INITVTOR_NS, FilterOverride,
           "Non-Secure vector-table offset at reset", 0, 0xFFFFFF80, 0, "0x00000000"),
    number("INITVTOR_S", ids::INITVTOR_S, FilterOverride, "Secure vector-table offset at reset", 0,
           0xFFFFFF80, 0x10000000, "0x10000000"),
    number("NUM_IRQ", ids::NUM_IRQ, FilterFixed, "Number of user interrupts", 0, 496, 16, "0x10"),
    number("master_id", ids::master_id, FilterFixed, "Master ID presented in bus transactions", 0,
           0xFFFFFFFF, 0, "0x0"),
};
constexpr FilterEntryList kTopCpu = filterEntries(cpuVectorsAndIdentity);

constexpr FilterEntrySpec topBoard[] = {
    flag("DISABLE_GATING", ids::DISABLE_GATING, FilterOverride, "Disable Memory gating logic",
         false),
    flag("NSC_CFG_0", ids::NSC_CFG_0, FilterTakenOver,
         "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", false),
    flag("NSC_CFG_1", ids::NSC_CFG_1, FilterTakenOver,
         "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", false),
    {"cpu_name", filterEntryId(ids::cpu_name, FilterFixed), ksnapi::SKIV_PARAM_STRING,
     "CPU name to be displayed in the CLCD window title", kFullMin, kFullMax, 0, ""},
};
constexpr FilterEntryList kTopBoard = filterEntries(topBoard);

// The attribution unit: its region count re-defaulted to one more than the seventeen regions
// the top sets; those are fixed, but for the enables of the two non-secure-callable regions,
// which follow NSC_CFG_0 and NSC_CFG_1. Region indices follow the names in byte order.
constexpr FilterEntrySpec regionFlag(const char* key, uint32_t index, FilterKind kind) {
    return flag(key, 0x10000000 + index, kind, "", false);
}
constexpr FilterEntrySpec regionAddress(const char* key, uint32_t index) {
    return number(key, 0x10000000 + index, FilterFixed, "", kFullMin, kFullMax, 0, "0");
}
#define QN_IDAU_REGION_ENTRIES(n, baddr, laddr, enable, enableKind, nsc) \
    regionAddress("IDAU_REGION" #n ".BADDR", baddr),                     \
        regionAddress("IDAU_REGION" #n ".LADDR", laddr),                 \
        regionFlag("IDAU_REGION" #n ".ENABLE", enable, enableKind),      \
        regionFlag("IDAU_REGION" #n ".NSC", nsc, FilterFixed)
constexpr FilterEntrySpec topIdau[] = {
    number("NUM_IDAU_REGION", ids::NUM_IDAU_REGION, FilterOverride, "", kFullMin, kFullMax, 18,
           "18"),
    QN_IDAU_REGION_ENTRIES(0, 0x08, 0x0A, 0x09, FilterFixed, 0x0B),
    QN_IDAU_REGION_ENTRIES(1, 0x0C, 0x0E, 0x0D, FilterTakenOver, 0x0F),
    QN_IDAU_REGION_ENTRIES(2, 0x2D, 0x2F, 0x2E, FilterFixed, 0x30),
    QN_IDAU_REGION_ENTRIES(3, 0x31, 0x33, 0x32, FilterTakenOver, 0x34),
    QN_IDAU_REGION_ENTRIES(4, 0x35, 0x37, 0x36, FilterFixed, 0x38),
    QN_IDAU_REGION_ENTRIES(5, 0x39, 0x3B, 0x3A, FilterFixed, 0x3C),
    QN_IDAU_REGION_ENTRIES(6, 0x3D, 0x3F, 0x3E, FilterFixed, 0x40),
    QN_IDAU_REGION_ENTRIES(7, 0x41, 0x43, 0x42, FilterFixed, 0x44),
    QN_IDAU_REGION_ENTRIES(8, 0x45, 0x47, 0x46, FilterFixed, 0x48),
    QN_IDAU_REGION_ENTRIES(9, 0x49, 0x4B, 0x4A, FilterFixed, 0x4C),
    QN_IDAU_REGION_ENTRIES(10, 0x10, 0x12, 0x11, FilterFixed, 0x13),
    QN_IDAU_REGION_ENTRIES(11, 0x14, 0x16, 0x15, FilterFixed, 0x17),
    QN_IDAU_REGION_ENTRIES(12, 0x18, 0x1A, 0x19, FilterFixed, 0x1B),
    QN_IDAU_REGION_ENTRIES(13, 0x1C, 0x1E, 0x1D, FilterFixed, 0x1F),
    QN_IDAU_REGION_ENTRIES(14, 0x20, 0x22, 0x21, FilterFixed, 0x23),
    QN_IDAU_REGION_ENTRIES(15, 0x24, 0x26, 0x25, FilterFixed, 0x27),
    QN_IDAU_REGION_ENTRIES(16, 0x28, 0x2B, 0x29, FilterFixed, 0x2C),
    regionFlag("IDAU_REGION16.EXEMPT", 0x2A, FilterFixed),
};
#undef QN_IDAU_REGION_ENTRIES
constexpr FilterEntryList kTopIdau = filterEntries(topIdau);

constexpr FilterEntrySpec topDebugRoms[] = {
    flag("ap0_has_debug_rom", ids::ap0_has_debug_rom, FilterFixed, "Whether AP0 has a Debug ROM",
         false),
    number("ap0_rom_base_address", ids::ap0_rom_base_address, FilterFixed,
           "ROM base address for AP 0", 0, -1, 0, "0x0"),
    flag("ap1_has_debug_rom", ids::ap1_has_debug_rom, FilterFixed, "Whether AP1 has a Debug ROM",
         false),
    number("ap1_rom_base_address", ids::ap1_rom_base_address, FilterFixed,
           "ROM base address for AP 1", 0, -1, 0, "0x0"),
};
constexpr FilterEntryList kTopDebugRoms = filterEntries(topDebugRoms);

constexpr FilterEntrySpec topDividerFixed[] = {
    number("div", ids::div, FilterFixed,
           "Clock Rate Divider. This parameter is not exposed via SKIV and can only be set in Vesk",
           kFullMin, kFullMax, 1, "1"),
    number("mul", ids::mul, FilterFixed,
           "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set in "
           "Vesk",
           kFullMin, kFullMax, 1, "1"),
};
constexpr FilterEntryList kTopDividerFixed = filterEntries(topDividerFixed);

}  // namespace

#define QN_PARAMETER_FILTER(Parent, instance, ChildType, entries)   \
    ParameterFilter_##instance##_of_##ChildType##_to_##Parent::     \
        ParameterFilter_##instance##_of_##ChildType##_to_##Parent() \
        : GeneratedParameterFilter(entries) {}
#include "framework/scaffold/ParameterFilters.def"
#undef QN_PARAMETER_FILTER

const ParameterFilterClass parameterFilterClasses[] = {
#define QN_PARAMETER_FILTER(Parent, instance, ChildType, entries)                \
    {"ParameterFilter_" #instance "_of_" #ChildType "_to_" #Parent,              \
     []() -> GeneratedParameterFilter* {                                         \
         return new ParameterFilter_##instance##_of_##ChildType##_to_##Parent(); \
     }},
#include "framework/scaffold/ParameterFilters.def"
#undef QN_PARAMETER_FILTER
};
const size_t parameterFilterClassCount =
    sizeof(parameterFilterClasses) / sizeof(parameterFilterClasses[0]);

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
