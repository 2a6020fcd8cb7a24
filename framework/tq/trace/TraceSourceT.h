// Declared trace events: a class derived from trace_source_t over the event's signature names
// its source and declares its fields in `describe`; an owner may rename a field or replace its
// value names before that runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/tq/support/ChunkAllocator.h"
#include "framework/tq/trace/EventSource.h"

namespace tq {

// A field's description text and optional value names. The names are copied into storage that
// lasts until the process ends.
class TraceFieldDescription {
  public:
    using ValueName = std::pair<int32_t, const char*>;

    TraceFieldDescription() = default;
    TraceFieldDescription(const char* text) : description(text ? text : "") {}
    TraceFieldDescription(const std::string& text) : description(text) {}

    TraceFieldDescription& addEnumValue(int32_t value, const char* name);
    TraceFieldDescription& addEnumValue(int32_t value, const std::string& name) {
        return addEnumValue(value, name.c_str());
    }
    TraceFieldDescription& operator()(int32_t value, const char* name) {
        return addEnumValue(value, name);
    }
    TraceFieldDescription& operator()(int32_t value, const std::string& name) {
        return addEnumValue(value, name);
    }

    std::string description;
    std::vector<ValueName> valueNames;  // in the order added; values may repeat
};

}  // namespace tq

namespace trace_source_details {

using ValueNameList = std::vector<std::pair<int32_t, std::string>>;

struct FieldOverride {
    std::string name;  // empty: keep the declared name
    std::string description;
    ValueNameList valueNames;
    bool includeDeclaredNames = true;
    bool useOwnDescription = false;
};

class base {
  public:
    base() = default;
    virtual ~base();
    base(const base&) = delete;
    base& operator=(const base&) = delete;

    // Names the source, describes it and declares its fields.
    virtual void describe() = 0;

    // Declares the next field on `source`, applying this base's override for `name`.
    void defineField(tq::EventSourceBase& source, const char* name,
                     const tq::TraceFieldDescription& record, uint32_t type, uint16_t size,
                     uint16_t maxSize = 0);
    void defineField(tq::EventSourceBase* source, const char* name,
                     const tq::TraceFieldDescription& record, uint32_t type, uint16_t size,
                     uint16_t maxSize = 0) {
        defineField(*source, name, record, type, size, maxSize);
    }

    void renameField(const std::string& field, const std::string& newName);
    void setFieldDescription(const std::string& field, const std::string& text);
    void setFieldValueNames(const std::string& field, const ValueNameList& names);
    void setFieldValueNames(const std::string& field, const ValueNameList& names, bool append);
    void appendFieldValueNames(const std::string& field, const ValueNameList& names);

  private:
    FieldOverride& overrideFor(const std::string& field);
    const char* keep(const char* name);

    std::vector<std::unique_ptr<char[]>> keptNames_;
    std::unique_ptr<std::map<std::string, FieldOverride>> overrides_;
};

}  // namespace trace_source_details

template <class Signature, class Allocator = trace_source_details::default_allocator>
class trace_source_t;

template <class... Args, class Allocator>
class trace_source_t<void(Args...), Allocator> : public trace_source_details::base,
                                                 public tq::EventSource<Args...> {
  public:
    using allocator_type = Allocator;

    trace_source_t() : tq::EventSource<Args...>("", "") {}

    // Runs describe() the first time only.
    void ensureDescribed() {
        if (described_) return;
        described_ = true;
        describe();
    }

    // Declares the next field of this source.
    void defineField(const char* name, const tq::TraceFieldDescription& record, uint32_t type,
                     uint16_t size, uint16_t maxSize = 0) {
        trace_source_details::base::defineField(*this, name, record, type, size, maxSize);
    }
    using trace_source_details::base::defineField;

    // Free for the owner's use.
    uint64_t registration = 0;

  private:
    bool described_ = false;
};
