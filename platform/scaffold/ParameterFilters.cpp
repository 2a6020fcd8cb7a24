#include "platform/scaffold/ParameterFilters.h"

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
