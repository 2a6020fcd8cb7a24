/*
 * Reads typed arguments in two steps: findArg sets a reader on the value, then readArgument runs
 * the typed read and puts the argument's name into a type error. The mandatory readers go through
 * requireArg, which throws for an absent argument, while the optional ones test findArg themselves
 * and answer false.
 */
#include "debug/orvi/services/OrviServiceRequest.h"

namespace orvi {
namespace r0master {

OrviU64JsonReader OrviServiceRequest::requireArg(const OrviU64JsonKey& key) {
    OrviU64JsonReader value;
    if (!findArg(key, value))
        throw OrviErrorExceptionString(E_missing_mandatory_argument, kMissingMandatoryArgumentText,
                                       orviMemberNameText(key.name()));
    return value;
}

uint64_t OrviServiceRequest::getArgU64(const OrviU64JsonKey& key) {
    OrviU64JsonReader value = requireArg(key);
    uint64_t out = 0;
    // When the read throws, the exception leaves this function, so the initial 0 is never returned
    // as a value.
    readArgument(key.name(), [&] { out = value.readU64(); });
    return out;
}

std::string OrviServiceRequest::getArgString(const OrviU64JsonKey& key) {
    OrviU64JsonReader value = requireArg(key);
    std::string out;
    readArgument(key.name(), [&] { out = value.readString(); });
    return out;
}

void OrviServiceRequest::getArgU64Array(const OrviU64JsonKey& key, std::vector<uint64_t>& out) {
    OrviU64JsonReader value = requireArg(key);
    readArgument(key.name(), [&] { value.readU64Array(out); });
}

bool OrviServiceRequest::getOptionalArgU64(const OrviU64JsonKey& key, uint64_t& out) {
    OrviU64JsonReader value;
    if (!findArg(key, value)) return false;
    readArgument(key.name(), [&] { out = value.readU64(); });
    return true;
}

bool OrviServiceRequest::getOptionalArgString(const OrviU64JsonKey& key, std::string& out) {
    OrviU64JsonReader value;
    if (!findArg(key, value)) return false;
    readArgument(key.name(), [&] { out = value.readString(); });
    return true;
}

bool OrviServiceRequest::getOptionalArgBool(const OrviU64JsonKey& key, bool& out) {
    OrviU64JsonReader value;
    if (!findArg(key, value)) return false;
    readArgument(key.name(), [&] { out = value.readBool(); });
    return true;
}

bool OrviServiceRequest::getOptionalArgStringArray(const OrviU64JsonKey& key,
                                                   std::vector<std::string>& out) {
    OrviU64JsonReader value;
    if (!findArg(key, value)) return false;
    readArgument(key.name(), [&] {
        // Collected in a local list first: if the second of two elements has the wrong type, the
        // first is dropped too and out keeps its old content.
        std::vector<std::string> list;
        // An empty list may come in the raw word-array form.
        if (!value.atEnd() && *value.cur == u64json::kRawArray) {
            out.clear();
            // Leaves only the lambda; the function still answers true, since the argument is
            // present.
            return;
        }
        // The array reader steps from element to element, while the strings are read through value
        // itself.
        OrviU64JsonArrayReader array = value.openArray();
        while (array.nextElement()) list.push_back(value.readString());
        out = std::move(list);
    });
    return true;
}

bool OrviServiceRequest::getOptionalArgObject(const OrviU64JsonKey& key, OrviValueMap& out) {
    OrviU64JsonReader value;
    if (!findArg(key, value)) return false;
    readArgument(key.name(), [&] {
        // The name is left empty here because readArgument catches this error and throws it again
        // with the argument's name and code.
        if (value.peekType() != OrviValue::Object)
            throw OrviErrorTypeMismatch("Expected an object.", std::string());
        readObjectMap(value, out);
    });
    return true;
}

}  // namespace r0master
}  // namespace orvi
