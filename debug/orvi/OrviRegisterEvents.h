#pragma once
// A register access event source under construction: the source record and the registers it
// reports.
#include <cstdint>
#include <vector>

#include "debug/orvi/services/EventSourceInfo.h"

namespace orvi {
namespace r0master {

class OrviRegisterEventEmitter;

struct RegisterEventSourceBuilder {
    RegisterEventSourceBuilder(bool isRead, const std::string& name);

    EventSourceInfo info;
    std::vector<uint64_t> rscIds;
    // Not owned; none for a source without emitter.
    OrviRegisterEventEmitter* emitter = nullptr;
    bool isRead;
};

// The value field's type from a resource type; OrviInternalError "Invalid resource type".
const char* registerEventFieldType(const std::string& resourceType);
// Bytes of a value field for a register of that bit width (at most 64 bits).
uint64_t registerEventFieldSize(uint64_t bitWidth);

}  // namespace r0master
}  // namespace orvi
