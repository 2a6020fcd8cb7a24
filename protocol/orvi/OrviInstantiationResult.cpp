/*
 * Writes instantiation errors and results in the U64 JSON form and reads parameter values from it.
 * The write overloads nest on one writer: a result passes its list to the array overload, which
 * passes each element to the error overload. A parameter's value is kept as an OrviValue when
 * read, and its type is checked only when getU64Array or getU64 asks for the words.
 */
#include "protocol/orvi/OrviInstantiationResult.h"

#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kCode("code");
constexpr OrviU64JsonKey kMessage("message");
constexpr OrviU64JsonKey kParameterName("parameterName");
constexpr OrviU64JsonKey kSeverity("severity");
constexpr OrviU64JsonKey kSuccess("success");
constexpr OrviU64JsonKey kErrors("errors");
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kValue("value");
}  // namespace

void InstantiationParameterValue::getU64Array(std::vector<uint64_t>& out) const {
    if (value.getType() != OrviValue::Array)
        throw OrviErrorTypeMismatch("Expected numeric value (encoded as array of NumberU64)", name);
    value.getU64Array(out);
}

uint64_t InstantiationParameterValue::getU64() const {
    std::vector<uint64_t> words;
    getU64Array(words);
    // The number of words decides, not their size: an empty array gives 0, [7] gives 7, and [7, 0]
    // is refused although its second word is zero.
    if (words.size() > 1)
        throw OrviErrorExceptionString(E_data_size_error,
                                       "Value of parameter " + name + " does not fit 64 bits",
                                       orviMemberNameText(name));
    return words.empty() ? 0 : words[0];
}

void writeU64Json(OrviU64JsonWriter& writer, const OrviInstantiationError& error) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kCode, error.code);
    scope.addMember(kMessage, error.message);
    // An error that concerns no parameter has no such member, rather than an empty string.
    if (!error.parameterName.empty()) scope.addMember(kParameterName, error.parameterName);
    scope.addMember(kSeverity, error.severity);
}

void writeU64Json(OrviU64JsonWriter& writer, const std::vector<OrviInstantiationError>& errors) {
    OrviU64JsonWriterScope scope = writer.beginArray();
    for (const OrviInstantiationError& e : errors) {
        scope.beginElement();
        writeU64Json(writer, e);
    }
}

void writeU64Json(OrviU64JsonWriter& writer, const InstantiationResult& result) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kSuccess, result.success);
    // Only the name is written here; the array that the next call writes becomes its value.
    scope.addMemberName(kErrors);
    writeU64Json(writer, result.errors);
}

void readU64Json(OrviU64JsonReader& reader, InstantiationParameterValue& value) {
    OrviU64JsonObjectReader object = reader.openObject();
    object.getString(kName, value.name);
    object.getValue(kValue, value.value);
    // Moves the reader past the members not asked for, so that the caller goes on behind the
    // object.
    object.skipToEnd();
}

}  // namespace r0master
}  // namespace orvi
