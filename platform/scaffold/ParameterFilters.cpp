#include "platform/scaffold/ParameterFilters.h"

#include <limits>

#include "platform/scaffold/ParameterIds.h"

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

}  // namespace

#define QN_PARAMETER_FILTER(Parent, instance, ChildType, entries)   \
    ParameterFilter_##instance##_of_##ChildType##_to_##Parent::     \
        ParameterFilter_##instance##_of_##ChildType##_to_##Parent() \
        : GeneratedParameterFilter(entries) {}
#include "platform/scaffold/ParameterFilters.def"
#undef QN_PARAMETER_FILTER

const ParameterFilterClass parameterFilterClasses[] = {
#define QN_PARAMETER_FILTER(Parent, instance, ChildType, entries)                \
    {"ParameterFilter_" #instance "_of_" #ChildType "_to_" #Parent,              \
     []() -> GeneratedParameterFilter* {                                         \
         return new ParameterFilter_##instance##_of_##ChildType##_to_##Parent(); \
     }},
#include "platform/scaffold/ParameterFilters.def"
#undef QN_PARAMETER_FILTER
};
const size_t parameterFilterClassCount =
    sizeof(parameterFilterClasses) / sizeof(parameterFilterClasses[0]);

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
