#pragma once
// An instance's event sources: named kinds of occurrence with typed fields, and the delegate
// that makes a stream object for a source.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace orvi {
namespace r0master {

class EventStream;
class OrviU64JsonReader;
class OrviU64JsonWriter;
struct EventSourceInfo;

struct EventSourceFieldInfo {
    std::string name;
    // "uint", "int", "bool", "string", "enum", "float".
    std::string type;
    // Width in bytes; 0 for variable-size fields.
    uint64_t size = 0;
    std::string description;
    std::vector<EnumElementInfo> enums;
};

// Stores a new stream in the out-reference and answers E_ok, or answers a code and no stream.
using EventStreamCreateDelegate =
    OrviDelegate<EventStream*&, const EventSourceInfo&, const std::vector<std::string>&>;

struct EventSourceInfo {
    std::string name;
    std::string description;
    std::string format;
    std::vector<EventSourceFieldInfo> fields;
    bool counter = false;
    bool ringBuffer = false;
    uint64_t evSrcId = 0;
    bool isHidden = false;
    EventStreamCreateDelegate createStream;

    EventSourceFieldInfo& addField(const std::string& name, const std::string& type, uint64_t size,
                                   const std::string& description);
    // The field of that name, or none.
    const EventSourceFieldInfo* findField(const std::string& name) const;
};

// Wire form: one object per record (isHidden and the delegate are never sent).
void writeU64Json(OrviU64JsonWriter& writer, const EventSourceFieldInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const EventSourceInfo& info);
// The reverse, for a source another instance described.
void readU64Json(OrviU64JsonReader& reader, EventSourceFieldInfo& info);
void readU64Json(OrviU64JsonReader& reader, EnumElementInfo& info);
void readU64Json(OrviU64JsonReader& reader, EventSourceInfo& info);

}  // namespace r0master
}  // namespace orvi
