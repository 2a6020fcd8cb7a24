#include "framework/tq/param/ParameterValueChecks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/VovTextParsers.h"

namespace ksnapi {

const char* const kTypeMismatchText = "type mispatch";
const char* const kOutOfRangeText = "value is out of range";
const char* const kStringTooLongText = "string value length exceeds maximum";
const char* const kInvalidBooleanText = "invalid boolean value";
const char* const kInvalidIntegerText = "invalid integer value";
const char* const kUnknownTypeText = "unknown parameter type";

namespace {

constexpr size_t kStringLimit = 1024;

bool fail(SKIVFactoryErrorMessage_t& error, uint32_t code, uint32_t id, const char* text) {
    error = SKIVFactoryErrorMessage_t(code, id, text, 1);
    return false;
}

// The whole text as an unsigned 64-bit number in C notation (a leading '-' negates).
bool integerOf(const char* text, int64_t& out) {
    if (!text) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0') return false;
    out = static_cast<int64_t>(v);
    return true;
}

}  // namespace

bool parameterRangeCheck(int64_t v, int64_t lo, int64_t hi) {
    if (hi == std::numeric_limits<int64_t>::max()) return true;
    if (lo == std::numeric_limits<int64_t>::min()) return true;
    if (hi == -1 && lo == 0) return true;
    if (hi >= lo) return lo <= v && v <= hi;
    const uint64_t uv = static_cast<uint64_t>(v);
    return static_cast<uint64_t>(lo) <= uv && uv <= static_cast<uint64_t>(hi);
}

bool validateParameterText(const SKIVParameterInfo_t& info, const char* text,
                           SKIVFactoryErrorMessage_t& error) {
    const char* t = text ? text : "";
    switch (info.dataType) {
        case SKIV_PARAM_STRING:
            if (std::strlen(t) < kStringLimit) return true;
            return fail(error, kParameterInvalidValue, info.id, kStringTooLongText);
        case SKIV_PARAM_BOOL: {
            int bad = 0;
            (void)vov::parseBool(t, &bad);
            if (!bad) return true;
            return fail(error, kParameterInvalidValue, info.id, kInvalidBooleanText);
        }
        case SKIV_PARAM_INT: {
            int64_t v;
            if (!integerOf(t, v))
                return fail(error, kParameterInvalidValue, info.id, kInvalidIntegerText);
            if (!parameterRangeCheck(v, info.minValue, info.maxValue))
                return fail(error, kParameterOutOfRange, info.id, kOutOfRangeText);
            return true;
        }
        default:
            return fail(error, kParameterUnknownType, info.id, kUnknownTypeText);
    }
}

bool validateParameterValue(const SKIVParameterInfo_t& info, const SKIVParameterValue_t& value,
                            SKIVFactoryErrorMessage_t& error) {
    if (value.dataType != info.dataType)
        return fail(error, kParameterTypeMismatch, info.id, kTypeMismatchText);
    switch (info.dataType) {
        case SKIV_PARAM_STRING:
        case SKIV_PARAM_BOOL:
            return true;
        case SKIV_PARAM_INT:
            if (parameterRangeCheck(value.intValue, info.minValue, info.maxValue)) return true;
            return fail(error, kParameterOutOfRange, info.id, kOutOfRangeText);
        default:
            return fail(error, kParameterUnknownType, info.id, kUnknownTypeText);
    }
}

int parameterValueFromText(SKIVParameterValue_t& value, const char* text) {
    const char* t = text ? text : "";
    switch (value.dataType) {
        case SKIV_PARAM_STRING:
            if (std::strlen(t) >= kStringLimit) return kConversionFailed;
            copyRecordText(value.stringValue, sizeof value.stringValue, t);
            return kConversionOk;
        case SKIV_PARAM_BOOL: {
            int bad = 0;
            const bool b = vov::parseBool(t, &bad);
            if (bad) return kConversionFailed;
            value.intValue = b ? 1 : 0;
            return kConversionOk;
        }
        case SKIV_PARAM_INT: {
            int64_t v;
            if (!integerOf(t, v)) return kConversionFailed;
            value.intValue = v;
            return kConversionOk;
        }
        default:
            return kConversionFailed;
    }
}

int parameterValueToText(const SKIVParameterValue_t& value, std::string& text) {
    switch (value.dataType) {
        case SKIV_PARAM_STRING:
            text.assign(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue));
            return kConversionOk;
        case SKIV_PARAM_BOOL:
            text = value.intValue ? "true" : "false";
            return kConversionOk;
        case SKIV_PARAM_INT:
            text = std::to_string(static_cast<long long>(value.intValue));
            return kConversionOk;
        default:
            return kConversionFailed;
    }
}

}  // namespace ksnapi
