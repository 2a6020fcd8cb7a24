// The trace interface that plug-ins see: trace sources with typed fields, event classes that
// select fields and deliver packed records, component traces and the system trace.
#pragma once

#include <cstdint>

#include "host/InterfaceRegistry.h"

namespace PXT {
namespace v1 {

class TraceSource;
class EventClass;

// One (value, name) pair of an enumeration field.
struct EventFieldEnumEntry {
    uint32_t value;
    const char* name;
};

class EventFieldType {
  public:
    virtual ~EventFieldType() = default;
    virtual const TraceSource* GetSource() const = 0;
    virtual uint32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    // 0 unsigned, 1 signed, 2 boolean, 3 enumeration, 4 floating point, 5 string.
    virtual uint32_t GetType() const = 0;
    virtual uint16_t GetSize() const = 0;  // 0: variable length
    virtual uint16_t GetMaxSize() const = 0;
    virtual uint32_t GetEnumCount() const = 0;
    // The caller keeps `index` below GetEnumCount().
    virtual EventFieldEnumEntry GetEnumEntry(uint32_t index) const = 0;
    virtual const char* GetEnumName(uint32_t value) const = 0;
};

// (user data, class, record bytes); the record is valid only during the call.
using EventClassCallback = void (*)(void* userData, const EventClass* eventClass,
                                    const uint8_t* record);

class EventClass {
  public:
    virtual ~EventClass() = default;
    virtual uint16_t GetId() const = 0;
    virtual TraceSource* GetSource() const = 0;
    virtual uint32_t GetFieldMask() const = 0;
    virtual uint64_t GetRecordSize() const = 0;
    virtual uint32_t GetFieldCount() const = 0;
    virtual const EventFieldType* GetFieldAt(int32_t index) const = 0;
    virtual int32_t FindFieldPosition(const char* name) const = 0;
    virtual uint64_t GetFieldOffset(int32_t index) const = 0;
    // 0 done, 1 refused (source frozen), 3 not found.
    virtual uint32_t AddCallback(EventClassCallback callback, void* userData) = 0;
    virtual uint32_t RemoveCallback(EventClassCallback callback, void* userData) = 0;
    virtual uint32_t SourceRequest(uint64_t a, uint64_t b) = 0;
};

class TraceSource {
  public:
    virtual ~TraceSource() = default;
    virtual uint32_t GetIndexInComponent() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual uint32_t GetFieldCount() const = 0;
    virtual const EventFieldType* FindField(const char* name) const = 0;
    virtual const EventFieldType* GetFieldAt(int32_t index) const = 0;
    // Owned by the source.
    virtual EventClass* MakeEventClass(uint32_t mask) = 0;
    virtual uint32_t AddCounter32(uint32_t* cell) = 0;
    virtual uint32_t AddCounter64(uint64_t* cell) = 0;
    virtual uint32_t RemoveCounter32(uint32_t* cell) = 0;
    virtual uint32_t RemoveCounter64(uint64_t* cell) = 0;
};

// "ComponentTraceInterface1", revision 2.
class ComponentTraceInterface : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ComponentTraceInterface1"; }
    static constexpr ksnapi::if_rev_t IFREVISION() { return 2; }
    virtual uint32_t GetTraceSourceCount() = 0;
    virtual TraceSource* FindTraceSource(const char* name) = 0;
    virtual TraceSource* GetTraceSource(int32_t index) = 0;
    virtual void* Reserved() = 0;  // always null
    virtual const char* GetTargetName() = 0;
    virtual const char* GetTargetVersion() = 0;
};

// "SystemTraceInterface1", revision 0.
class SystemTraceInterface : public ksnapi::CAInterface {
  public:
    static constexpr const char* IFNAME() { return "SystemTraceInterface1"; }
    static constexpr ksnapi::if_rev_t IFREVISION() { return 0; }
    virtual int32_t getComponentTraceCount() = 0;
    virtual const char* getComponentTracePath(int32_t index) = 0;
    virtual ComponentTraceInterface* findComponentTrace(const char* path) = 0;
    virtual ComponentTraceInterface* getComponentTrace(int32_t index) = 0;
};

}  // namespace v1
}  // namespace PXT
