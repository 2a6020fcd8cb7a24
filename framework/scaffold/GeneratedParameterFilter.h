// The parameter filters of the generated compositions: each class is one table, built by its
// constructor from constant entry descriptions and read-only afterwards, applied by the
// operations of tq::ParameterFilter. And the parameter proxy a composite puts in front of a
// filtered child's debug interface.
//
// Entry ids: bits 29..0 the platform-wide parameter id (0x10000000 + n), bits 31..30 the kind:
// 0 the parent re-describes the parameter, 1 the parent has a parameter of its own of that name
// and hands its value on, 2 the parent fixes the value. Kinds 1 and 2 hide the child's
// parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "framework/skiv/DebugProxies.h"
#include "framework/tq/param/ParameterFilter.h"
#include "host/SKIVRecords.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

enum FilterKind : uint32_t { FilterOverride = 0, FilterTakenOver = 1, FilterFixed = 2 };

constexpr uint32_t filterEntryId(uint32_t parameterId, FilterKind kind) {
    return (parameterId & tq::ParameterFilter::kChildIdBits) | (static_cast<uint32_t>(kind) << 30);
}
constexpr FilterKind filterKindOf(uint32_t entryId) {
    return static_cast<FilterKind>(entryId >> 30);
}

// One table entry as the generated constants give it; the key is also the entry's name.
struct FilterEntrySpec {
    const char* key;
    uint32_t id;
    uint32_t dataType;  // ksnapi::SKIVParameterDataType
    const char* description;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    const char* defaultString;
};

// Booleans span the whole signed 64-bit range.
constexpr FilterEntrySpec boolFilterEntry(const char* key, uint32_t id, const char* description,
                                          bool defaultValue) {
    return {key,
            id,
            ksnapi::SKIV_PARAM_BOOL,
            description,
            std::numeric_limits<int64_t>::min(),
            std::numeric_limits<int64_t>::max(),
            defaultValue ? 1 : 0,
            defaultValue ? "true" : "false"};
}
constexpr FilterEntrySpec intFilterEntry(const char* key, uint32_t id, const char* description,
                                         int64_t minValue, int64_t maxValue, int64_t defaultValue) {
    return {key, id, ksnapi::SKIV_PARAM_INT, description, minValue, maxValue, defaultValue, ""};
}
constexpr FilterEntrySpec stringFilterEntry(const char* key, uint32_t id, const char* description,
                                            const char* defaultString) {
    return {key, id, ksnapi::SKIV_PARAM_STRING, description, 0, 0, 0, defaultString};
}

struct FilterEntryList {
    const FilterEntrySpec* entries;
    size_t count;
};
template <size_t N>
constexpr FilterEntryList filterEntries(const FilterEntrySpec (&entries)[N]) {
    return {entries, N};
}
constexpr FilterEntryList kNoFilterEntries{nullptr, 0};

class GeneratedParameterFilter : public tq::ParameterFilter {
  public:
    ~GeneratedParameterFilter() override;

    // The entry of a key, or null.
    const ksnapi::SKIVParameterInfo_t* findEntry(const std::string& key) const;
    // The key of an entry of kind 2 that carries the child's parameter id, or null.
    const std::string* fixedChildParameter(uint32_t childParameterId) const;
    // The child's construction bag through the table: a fixed parameter (kind 2) takes the
    // entry's default; a taken-over one (kind 1) the parent's own value of that name, else the
    // entry's default; a re-described one (kind 0) keeps the user's value, else takes the
    // entry's default, and is bounded by the entry's range.
    void rewriteChildParams(const tq::Params& parentParams, tq::Params& childParams) const;

  protected:
    explicit GeneratedParameterFilter(FilterEntryList entries);
};

// The composite's view of a filtered child's debug interface. Besides the filtered listing and
// the clamped integer writes of SKIVParameterProxy it refuses writes of parameters the parent
// fixes: such a parameter is neither listed nor settable through the parent.
class GeneratedParameterProxy : public SKIVParameterProxy {
  public:
    // The refusal: status SKIV_STATUS_IllegalArgument, error code kCannotSetCode, this text and
    // the parameter's name.
    static constexpr const char* kFixedParameterMessage =
        "cannot set parameter fixed by the parent: ";

    // Neither is owned.
    GeneratedParameterProxy(ksnapi::SKIV* target, const GeneratedParameterFilter* filter)
        : SKIVParameterProxy(target, filter), fixedBy(filter) {}

    // All or nothing: one fixed parameter refuses the whole call and nothing reaches the child.
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t parameterCount,
                                           ksnapi::SKIVParameterValue_t* parameters,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;

  private:
    const GeneratedParameterFilter* fixedBy;
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
