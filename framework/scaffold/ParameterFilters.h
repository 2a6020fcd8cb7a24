// The parameter filter classes of the platform, declared from the one table ParameterFilters.def.
#pragma once

#include <cstddef>

#include "framework/scaffold/GeneratedParameterFilter.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

#define QN_PARAMETER_FILTER(Parent, instance, ChildType, entries)         \
    class ParameterFilter_##instance##_of_##ChildType##_to_##Parent final \
        : public GeneratedParameterFilter {                               \
      public:                                                             \
        ParameterFilter_##instance##_of_##ChildType##_to_##Parent();      \
    };
#include "framework/scaffold/ParameterFilters.def"
#undef QN_PARAMETER_FILTER

// The classes by name, in table order, each with a maker of a fresh object (owned by the
// caller).
struct ParameterFilterClass {
    const char* name;
    GeneratedParameterFilter* (*make)();
};
extern const ParameterFilterClass parameterFilterClasses[];
extern const size_t parameterFilterClassCount;

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
