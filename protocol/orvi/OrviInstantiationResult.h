#pragma once
// Instantiation results with their errors, and instantiation parameter values.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviU64JsonReader;
class OrviU64JsonWriter;

struct OrviInstantiationError {
    std::string severity;
    std::string code;
    std::string message;
    std::string parameterName;
};

struct InstantiationResult {
    bool success = false;
    std::vector<OrviInstantiationError> errors;
};

struct InstantiationParameterValue {
    std::string name;
    OrviValue value;

    // The value as a list of words (an Array); E_type_mismatch otherwise.
    void getU64Array(std::vector<uint64_t>& out) const;
    // The value as one word; E_data_size_error when the array holds more than one.
    uint64_t getU64() const;
};

void writeU64Json(OrviU64JsonWriter& writer, const OrviInstantiationError& error);
void writeU64Json(OrviU64JsonWriter& writer, const std::vector<OrviInstantiationError>& errors);
void writeU64Json(OrviU64JsonWriter& writer, const InstantiationResult& result);
// An object with the members "name" (string) and "value"; others are ignored.
void readU64Json(OrviU64JsonReader& reader, InstantiationParameterValue& value);

}  // namespace r0master
}  // namespace orvi
