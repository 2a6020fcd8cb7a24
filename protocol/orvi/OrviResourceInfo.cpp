/*
 * Turns resource descriptions into U64JSON by appending to a writer that the caller owns. Each
 * overload opens an object scope, adds its members in a fixed order and leaves out optional ones
 * that are unset. The overload for a whole resource drives the others: it writes a member name,
 * then calls the overload for the enum list, parameter part or register part on the same writer,
 * so the nested value lands right behind its name. Nothing is kept between calls.
 */
#include "protocol/orvi/OrviResourceInfo.h"

#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
// These texts are the member names that appear in the output, so changing one changes the message
// format. Some are shared: kDescr serves both enum elements and resources.
constexpr OrviU64JsonKey kValue("value");
constexpr OrviU64JsonKey kSymbol("symbol");
constexpr OrviU64JsonKey kDescr("descr");
constexpr OrviU64JsonKey kDefaultData("defaultData");
constexpr OrviU64JsonKey kDefaultString("defaultString");
constexpr OrviU64JsonKey kMin("min");
constexpr OrviU64JsonKey kMax("max");
constexpr OrviU64JsonKey kInitOnly("initOnly");
constexpr OrviU64JsonKey kTopology("topology");
constexpr OrviU64JsonKey kCanonicalRn("canonicalRn");
constexpr OrviU64JsonKey kLsbOffset("lsbOffset");
constexpr OrviU64JsonKey kWriteMask("writeMask");
constexpr OrviU64JsonKey kResetData("resetData");
constexpr OrviU64JsonKey kResetString("resetString");
constexpr OrviU64JsonKey kAddressOffset("addressOffset");
constexpr OrviU64JsonKey kRscId("rscId");
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kCname("cname");
constexpr OrviU64JsonKey kFormat("format");
constexpr OrviU64JsonKey kBitWidth("bitWidth");
constexpr OrviU64JsonKey kType("type");
constexpr OrviU64JsonKey kEnums("enums");
constexpr OrviU64JsonKey kRwMode("rwMode");
constexpr OrviU64JsonKey kSubRscId("subRscId");
constexpr OrviU64JsonKey kTags("tags");
constexpr OrviU64JsonKey kParentRscId("parentRscId");
constexpr OrviU64JsonKey kParameterInfo("parameterInfo");
constexpr OrviU64JsonKey kRegisterInfo("registerInfo");

// An empty string counts as unset, so a reader cannot tell an empty text from a missing one.
void addIfNotEmpty(OrviU64JsonWriterScope& scope, const OrviU64JsonKey& key, const std::string& s) {
    if (!s.empty()) scope.addMember(key, s);
}
// Only a vector without words is left out. A zero that should be sent needs a word of its own: {0}
// is written, {} is not.
void addIfNotEmpty(OrviU64JsonWriterScope& scope, const OrviU64JsonKey& key,
                   const std::vector<uint64_t>& v) {
    if (!v.empty()) scope.addMember(key, v);
}

// An empty list still gives an array, with no elements. beginElement must come before each item,
// because the item's overload writes straight to the writer and knows nothing of the array around
// it.
template <class T>
void writeList(OrviU64JsonWriter& writer, const std::vector<T>& list) {
    OrviU64JsonWriterScope scope = writer.beginArray();
    for (const T& item : list) {
        scope.beginElement();
        writeU64Json(writer, item);
    }
}
}  // namespace

void writeU64Json(OrviU64JsonWriter& writer, const EnumElementInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    // The value is written in every case, while the texts are optional: value 1 with symbol "ON"
    // and no description gives {value:1, symbol:"ON"}.
    scope.addMember(kValue, info.value);
    addIfNotEmpty(scope, kSymbol, info.symbol);
    addIfNotEmpty(scope, kDescr, info.descr);
}

void writeU64Json(OrviU64JsonWriter& writer, const ResourceInfo::ParameterPart& part) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    addIfNotEmpty(scope, kDefaultData, part.defaultData);
    addIfNotEmpty(scope, kDefaultString, part.defaultString);
    addIfNotEmpty(scope, kMin, part.min);
    addIfNotEmpty(scope, kMax, part.max);
    // The flags appear only when true, so a missing member means false.
    if (part.initOnly) scope.addMember(kInitOnly, true);
    if (part.topology) scope.addMember(kTopology, true);
}

void writeU64Json(OrviU64JsonWriter& writer, const ResourceInfo::RegisterPart& part) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    // Zero is a valid number here, so presence comes from the flag and not from the value.
    if (part.hasCanonicalRn) scope.addMember(kCanonicalRn, part.canonicalRn);
    // Offset 0 is written as well; only kNone suppresses the member.
    if (part.lsbOffset != ResourceInfo::kNone) scope.addMember(kLsbOffset, part.lsbOffset);
    addIfNotEmpty(scope, kWriteMask, part.writeMask);
    addIfNotEmpty(scope, kResetData, part.resetData);
    addIfNotEmpty(scope, kResetString, part.resetString);
    if (part.hasAddressOffset) scope.addMember(kAddressOffset, part.addressOffset);
}

void writeU64Json(OrviU64JsonWriter& writer, const ResourceInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    // Instantiation parameters carry no id.
    if (!(info.isParameter && info.rscId == ResourceInfo::kNone))
        scope.addMember(kRscId, info.rscId);
    // The name, cname and bitWidth go out even when empty or 0.
    scope.addMember(kName, info.name);
    scope.addMember(kCname, info.cname);
    addIfNotEmpty(scope, kDescr, info.descr);
    addIfNotEmpty(scope, kFormat, info.format);
    scope.addMember(kBitWidth, info.bitWidth);
    addIfNotEmpty(scope, kType, info.type);
    if (!info.enums.empty()) {
        // The name and its value are two separate steps here; nothing else may be written between
        // them, or the value would end up under the wrong member.
        scope.addMemberName(kEnums);
        writeU64Json(writer, info.enums);
    }
    addIfNotEmpty(scope, kRwMode, info.rwMode);
    if (info.subRscId != ResourceInfo::kNone) scope.addMember(kSubRscId, info.subRscId);
    if (!info.tags.empty()) {
        scope.addMemberName(kTags);
        writeObjectMap(writer, info.tags);
    }
    if (info.parentRscId != ResourceInfo::kNone) scope.addMember(kParentRscId, info.parentRscId);
    // The flag decides, not the content: a parameter with no defaults or limits still gets an
    // empty parameterInfo object.
    if (info.isParameter) {
        scope.addMemberName(kParameterInfo);
        writeU64Json(writer, info.parameterInfo);
    }
    if (info.isRegister) {
        scope.addMemberName(kRegisterInfo);
        writeU64Json(writer, info.registerInfo);
    }
}

// writeList is local to this file, so other files reach it through these two overloads.
void writeU64Json(OrviU64JsonWriter& writer, const std::vector<EnumElementInfo>& list) {
    writeList(writer, list);
}
void writeU64Json(OrviU64JsonWriter& writer, const std::vector<ResourceInfo>& list) {
    writeList(writer, list);
}

}  // namespace r0master
}  // namespace orvi
