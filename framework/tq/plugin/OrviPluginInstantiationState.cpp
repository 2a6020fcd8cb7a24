#include "framework/tq/plugin/OrviPluginInstantiationState.h"

#include <cstdarg>
#include <cstring>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace r0master {

namespace {
const char* const kUnknownParameter = "error_unknown_parameter";
const char* const kTypeMismatch = "error_parameter_type_mismatch";
const char* const kValueInvalid = "error_parameter_value_invalid";

// -1, 0, 1: value against bound, missing bound words taken as fill; only the value's words count.
int compareWords(const std::vector<uint64_t>& value, const std::vector<uint64_t>& bound,
                 uint64_t fill) {
    for (size_t i = value.size(); i-- > 0;) {
        uint64_t b = i < bound.size() ? bound[i] : fill;
        if (value[i] > b) return 1;
        if (value[i] < b) return -1;
    }
    return 0;
}

bool isNegative(const std::vector<uint64_t>& words) {
    return !words.empty() && (words.back() >> 63) != 0;
}

// Signed multi-word comparison: differing signs decide at once.
int compareSigned(const std::vector<uint64_t>& value, const std::vector<uint64_t>& bound) {
    bool vNeg = isNegative(value), bNeg = isNegative(bound);
    if (vNeg != bNeg) return vNeg ? -1 : 1;
    return compareWords(value, bound, bNeg ? ~uint64_t(0) : 0);
}

double asDouble(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

size_t wordsForBits(uint64_t bits) { return size_t((bits + 63) / 64); }
}  // namespace

OrviInstantiationState::OrviInstantiationState(
    OrviPluginFactory* factory, InstantiationResult& result,
    const std::vector<OrviParameterDefinition>& definitions,
    const std::vector<std::pair<std::string, OrviValue>>& givenValues,
    const std::string& namePrefix, const std::string& instanceName, int nameSource)
    : factory_(factory),
      result_(&result),
      namePrefix_(namePrefix),
      instanceName_(instanceName),
      nameSource_(nameSource) {
    result.success = true;
    for (const auto& given : givenValues) {
        const OrviParameterDefinition* definition = nullptr;
        for (const OrviParameterDefinition& d : definitions) {
            if (d.name == given.first) {
                definition = &d;
                break;
            }
        }
        if (!definition) {
            errorForParameter(kUnknownParameter, given.first, "Cannot set unknown parameter \"%s\"",
                              given.first.c_str());
            continue;
        }
        validate(*definition, given.second);
    }
    for (const OrviParameterDefinition& d : definitions)
        if (values_.find(d.name) == values_.end()) storeDefault(d);
}

OrviInstantiationState::~OrviInstantiationState() { children_.clear(); }

InstantiationResult& OrviInstantiationState::errorForParameter(const std::string& code,
                                                               const std::string& parameterName,
                                                               const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message;
    try {
        message = stringvprintf(format, args);
    } catch (const OrviErrorException&) {
        message = format;
    }
    va_end(args);
    result_->errors.push_back(OrviInstantiationError{"error", code, message, parameterName});
    result_->success = false;
    return *result_;
}

void OrviInstantiationState::validate(const OrviParameterDefinition& d, const OrviValue& value) {
    if (d.type == "string") {
        if (value.getType() != OrviValue::String) {
            errorForParameter(kTypeMismatch, d.name, "Expected string value");
            return;
        }
        values_[d.name] = value;
        return;
    }
    std::vector<uint64_t> words;
    bool readable = value.getType() == OrviValue::Array;
    if (readable) {
        try {
            value.getU64Array(words);
        } catch (const OrviErrorException&) {
            readable = false;
        }
    }
    if (!readable) {
        errorForParameter(kTypeMismatch, d.name,
                          "Expected numeric value (encoded as array of NumberU64)");
        return;
    }
    // An empty array holds no number at all.
    if (words.empty()) {
        errorForParameter(kValueInvalid, d.name, "Parameter value is empty");
        return;
    }
    const bool single = d.bitWidth >= 1 && d.bitWidth <= 64;
    const unsigned long long v0 = words[0];

    if (d.type.empty() || d.type == "numeric") {
        if (!d.min.empty() && compareWords(words, d.min, 0) < 0) {
            if (single)
                errorForParameter(kValueInvalid, d.name,
                                  "Parameter value %llu (0x%llx) is less than the minimum "
                                  "permitted value %llu (0x%llx)",
                                  v0, v0, (unsigned long long)d.min[0],
                                  (unsigned long long)d.min[0]);
            else
                errorForParameter(kValueInvalid, d.name,
                                  "Parameter value is less than the minimum permitted value");
        }
        if (!d.max.empty() && compareWords(words, d.max, 0) > 0) {
            if (single)
                errorForParameter(kValueInvalid, d.name,
                                  "Parameter value %llu (0x%llx) is greater than the maximum "
                                  "permitted value %llu (0x%llx)",
                                  v0, v0, (unsigned long long)d.max[0],
                                  (unsigned long long)d.max[0]);
            else
                errorForParameter(kValueInvalid, d.name,
                                  "Parameter value is greater than the maximum permitted value");
        }
        values_[d.name] = single ? OrviValue::fromU64(words[0]) : value;
        return;
    }
    if (d.type == "numericSigned") {
        if (!d.min.empty() && compareSigned(words, d.min) < 0) {
            if (single)
                errorForParameter(
                    kValueInvalid, d.name,
                    "Parameter value %lld is less than the minimum permitted value %lld",
                    (long long)words[0], (long long)d.min[0]);
            else
                errorForParameter(kValueInvalid, d.name,
                                  "Parameter value is less than the minimum permitted value");
        }
        if (!d.max.empty() && compareSigned(words, d.max) > 0) {
            if (single)
                errorForParameter(
                    kValueInvalid, d.name,
                    "Parameter value %lld is greater than the maximum permitted value %lld",
                    (long long)words[0], (long long)d.max[0]);
            else
                errorForParameter(kValueInvalid, d.name,
                                  "Parameter value is greater than the maximum permitted value");
        }
        values_[d.name] = single ? OrviValue::fromS64(int64_t(words[0])) : value;
        return;
    }
    if (d.type == "numericFp") {
        if (words.size() > 1)
            errorForParameter(kValueInvalid, d.name, "NumericFP values must be 32 or 64-bit");
        const int precision = d.bitWidth == 32 ? 7 : 16;
        double v = asDouble(words[0]);
        if (!d.min.empty() && asDouble(d.min[0]) > v)
            errorForParameter(kValueInvalid, d.name,
                              "Parameter value %.*g is less than the minimum permitted value %.*g",
                              precision, v, precision, asDouble(d.min[0]));
        if (!d.max.empty() && asDouble(d.max[0]) < v)
            errorForParameter(
                kValueInvalid, d.name,
                "Parameter value %.*g is greater than the maximum permitted value %.*g", precision,
                v, precision, asDouble(d.max[0]));
        values_[d.name] = OrviValue::fromDouble(v);
        return;
    }
    // A definition of unknown type: nothing is stored, and the default phase reports the type once.
}

void OrviInstantiationState::storeDefault(const OrviParameterDefinition& d) {
    if (d.type == "string") {
        values_[d.name] = OrviValue(d.defaultString);
        return;
    }
    size_t n = wordsForBits(d.bitWidth);
    if (n > 1) {
        // A wide default with fewer words than its width needs has no defined value.
        if (d.defaultValue.size() < n) {
            errorForParameter(kValueInvalid, d.name,
                              "Default value of parameter has fewer words than its bit width");
            return;
        }
        OrviValue v;
        v.setU64Array(
            std::vector<uint64_t>(d.defaultValue.begin(), d.defaultValue.begin() + long(n)));
        values_[d.name] = v;
        return;
    }
    uint64_t w = d.defaultValue.empty() ? 0 : d.defaultValue[0];
    if (d.type.empty() || d.type == "numeric")
        values_[d.name] = OrviValue::fromU64(w);
    else if (d.type == "numericSigned")
        values_[d.name] = OrviValue::fromS64(int64_t(w));
    else if (d.type == "numericFp")
        values_[d.name] = OrviValue::fromDouble(asDouble(w));
    else
        errorForParameter(kValueInvalid, d.name, "Parameter has unrecognised type '%s'",
                          d.type.c_str());
}

}  // namespace r0master
}  // namespace orvi
