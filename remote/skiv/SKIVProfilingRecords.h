// The records a target's profiling interface exchanges with a remote debugger. Their members
// are what the remote calls read and write; what each counts is the profiling interface's own
// business.
#pragma once

#include <cstdint>

#include "host/SKIVTypes.h"

namespace ksnapi {

struct SKIVProfileSetupEntry_t {
    uint32_t resourceType = 0;
    uint32_t resourceId = 0;
    uint32_t options = 0;
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
};

struct SKIVRegAccessCount_t {
    uint32_t regNumber = 0;
    uint64_t readCount = 0;
    uint64_t writeCount = 0;
};

struct SKIVMemAccessCount_t {
    uint64_t unit = 0;
    uint64_t readCount = 0;
    uint64_t writeCount = 0;
};

// One trace entry: kind 0 carries an id and a value, kind 1 only the id, other kinds nothing.
struct SKIVTraceEntry_t {
    uint32_t kind = 0;
    uint32_t id = 0;
    uint64_t value = 0;
};

// One instruction of the instruction-frequency profile: the id names it in the frequency
// calls, the count is what they read and set.
struct SKIVInstructionResult_t {
    uint32_t instructionId = 0;
    char name[kSKIVTextSize] = {};
    char description[kSKIVTextSize] = {};
    uint64_t executionCount = 0;
};

}  // namespace ksnapi
