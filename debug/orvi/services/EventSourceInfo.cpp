#include "debug/orvi/services/EventSourceInfo.h"

#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kType("type");
constexpr OrviU64JsonKey kSize("size");
constexpr OrviU64JsonKey kDescription("description");
constexpr OrviU64JsonKey kEnums("enums");
constexpr OrviU64JsonKey kFields("fields");
constexpr OrviU64JsonKey kEvSrcId("evSrcId");
constexpr OrviU64JsonKey kFormat("format");
constexpr OrviU64JsonKey kCounter("counter");
constexpr OrviU64JsonKey kRingBuffer("ringBuffer");
constexpr OrviU64JsonKey kValue("value");
constexpr OrviU64JsonKey kSymbol("symbol");
constexpr OrviU64JsonKey kDescr("descr");
}  // namespace

EventSourceFieldInfo& EventSourceInfo::addField(const std::string& fieldName,
                                                const std::string& fieldType, uint64_t fieldSize,
                                                const std::string& fieldDescription) {
    fields.push_back(EventSourceFieldInfo{fieldName, fieldType, fieldSize, fieldDescription, {}});
    return fields.back();
}

const EventSourceFieldInfo* EventSourceInfo::findField(const std::string& fieldName) const {
    for (const EventSourceFieldInfo& f : fields)
        if (f.name == fieldName) return &f;
    return nullptr;
}

void writeU64Json(OrviU64JsonWriter& writer, const EventSourceFieldInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, info.name);
    scope.addMember(kType, info.type);
    scope.addMember(kSize, info.size);
    if (!info.description.empty()) scope.addMember(kDescription, info.description);
    if (!info.enums.empty()) {
        scope.addMemberName(kEnums);
        writeU64Json(writer, info.enums);
    }
}

void writeU64Json(OrviU64JsonWriter& writer, const EventSourceInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, info.name);
    scope.addMemberName(kFields);
    {
        OrviU64JsonWriterScope fields = writer.beginArray();
        for (const EventSourceFieldInfo& f : info.fields) {
            fields.beginElement();
            writeU64Json(writer, f);
        }
    }
    scope.addMember(kEvSrcId, info.evSrcId);
    if (!info.description.empty()) scope.addMember(kDescription, info.description);
    if (!info.format.empty()) scope.addMember(kFormat, info.format);
    if (info.counter) scope.addMember(kCounter, true);
    if (info.ringBuffer) scope.addMember(kRingBuffer, true);
}

void readU64Json(OrviU64JsonReader& reader, EnumElementInfo& info) {
    OrviU64JsonObjectReader object = reader.openObject();
    object.getValue(kValue, info.value);
    object.getOptionalString(kSymbol, info.symbol);
    object.getOptionalString(kDescr, info.descr);
    object.skipToEnd();
}

void readU64Json(OrviU64JsonReader& reader, EventSourceFieldInfo& info) {
    OrviU64JsonObjectReader object = reader.openObject();
    object.getString(kName, info.name);
    object.getString(kType, info.type);
    object.getU64(kSize, info.size);
    object.getOptionalString(kDescription, info.description);
    std::vector<EnumElementInfo> none;
    bool present = false;
    object.getOptionalRecordArray(kEnums, info.enums, none, present);
    object.skipToEnd();
}

void readU64Json(OrviU64JsonReader& reader, EventSourceInfo& info) {
    OrviU64JsonObjectReader object = reader.openObject();
    object.getString(kName, info.name);
    object.getRecordArray(kFields, info.fields);
    object.getU64(kEvSrcId, info.evSrcId);
    object.getOptionalString(kDescription, info.description);
    object.getOptionalString(kFormat, info.format);
    object.getOptionalBool(kCounter, info.counter);
    object.getOptionalBool(kRingBuffer, info.ringBuffer);
    object.skipToEnd();
}

}  // namespace r0master
}  // namespace orvi
