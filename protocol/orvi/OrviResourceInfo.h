/*
 * Plain records that describe a resource, plus the overloads that write them to a U64JSON writer.
 * One ResourceInfo covers both registers and parameters, and its two flags select which of the
 * nested parts is written.
 */
#pragma once
// Resource descriptions (registers, parameters, instantiation parameters) and their U64JSON
// object form.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviU64JsonWriter;

struct EnumElementInfo {
    OrviValue value;
    std::string symbol;
    std::string descr;
};

struct ResourceInfo {
    // Marks an unset id or offset. All bits are set, so that 0 stays usable as a real value.
    static constexpr uint64_t kNone = ~uint64_t(0);

    struct ParameterPart {
        // Numbers are held as words, and an empty vector means not given.
        std::vector<uint64_t> defaultData;
        std::string defaultString;
        std::vector<uint64_t> min;
        std::vector<uint64_t> max;
        bool initOnly = false;
        bool topology = false;
    };
    struct RegisterPart {
        uint64_t canonicalRn = 0;
        // Must be set together with canonicalRn; without it the writer ignores the number.
        bool hasCanonicalRn = false;
        uint64_t lsbOffset = kNone;
        std::vector<uint64_t> writeMask;
        std::vector<uint64_t> resetData;
        std::string resetString;
        uint64_t addressOffset = 0;
        bool hasAddressOffset = false;
    };

    uint64_t rscId = kNone;
    std::string name;
    std::string cname;
    std::string descr;
    std::string format;
    uint64_t bitWidth = 0;
    std::string type;
    std::vector<EnumElementInfo> enums;
    std::string rwMode;
    uint64_t subRscId = kNone;
    OrviValueMap tags;
    uint64_t parentRscId = kNone;
    // parameterInfo is written only when this is true, so filling in the part alone has no effect.
    // isRegister governs registerInfo in the same way.
    bool isParameter = false;
    ParameterPart parameterInfo;
    bool isRegister = false;
    RegisterPart registerInfo;
};

// Each appends one object (lists: one array of objects), members in the protocol's order,
// optional members only when set.
void writeU64Json(OrviU64JsonWriter& writer, const EnumElementInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const ResourceInfo::ParameterPart& part);
void writeU64Json(OrviU64JsonWriter& writer, const ResourceInfo::RegisterPart& part);
void writeU64Json(OrviU64JsonWriter& writer, const ResourceInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const std::vector<EnumElementInfo>& list);
void writeU64Json(OrviU64JsonWriter& writer, const std::vector<ResourceInfo>& list);

}  // namespace r0master
}  // namespace orvi
