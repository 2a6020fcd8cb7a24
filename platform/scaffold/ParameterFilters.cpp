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
// serial port, the timers, the watchdog, the four-dual-timer block and the security
// subsystem's register blocks. The entry shows, fixed.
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
