// Checks of parameter values against their descriptions, conversions between text and value
// records, and the retrieval of a component's last error text. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"

namespace ksnapi {

constexpr uint32_t kParameterTypeMismatch = 7;
constexpr uint32_t kParameterOutOfRange = 8;
constexpr uint32_t kParameterInvalidValue = 9;
constexpr uint32_t kParameterUnknownType = 11;

extern const char* const kTypeMismatchText;
extern const char* const kOutOfRangeText;
extern const char* const kStringTooLongText;
extern const char* const kInvalidBooleanText;
extern const char* const kInvalidIntegerText;
extern const char* const kUnknownTypeText;

// Status results of the conversions and of fetchErrorText.
constexpr int kConversionOk = 0;
constexpr int kConversionFailed = 3;
constexpr int kOutOfMemory = 6;

bool parameterRangeCheck(int64_t value, int64_t minimum, int64_t maximum);
bool validateParameterText(const SKIVParameterInfo_t& info, const char* text,
                           SKIVFactoryErrorMessage_t& error);
bool validateParameterValue(const SKIVParameterInfo_t& info, const SKIVParameterValue_t& value,
                            SKIVFactoryErrorMessage_t& error);
int parameterValueFromText(SKIVParameterValue_t& value, const char* text);
int parameterValueToText(const SKIVParameterValue_t& value, std::string& text);

// The interface's last error text: asks with 255 bytes, and again with 255 more each time the
// answer fills the buffer. `Skiv` is any type with the debug interface's error query
// SKIVXfaceGetError(maxLength, actualLength*, buffer).
template <class Skiv>
uint32_t fetchErrorText(Skiv& skiv, std::string& out) {
    std::vector<char> buffer;
    uint32_t size = 255;
    for (;;) {
        try {
            buffer.assign(size, '\0');
        } catch (...) {
            return kOutOfMemory;
        }
        uint32_t length = 0;
        const uint32_t status = skiv.SKIVXfaceGetError(size, &length, buffer.data());
        if (status != 0) return status;
        if (length == size && size < UINT32_MAX - 255) {
            size += 255;
            continue;
        }
        if (length > size) length = size;
        out.assign(buffer.data(), length);
        return 0;
    }
}

}  // namespace ksnapi
