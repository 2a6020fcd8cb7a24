// Records every event of a trace source as raw records (every field selected unless a mask is
// given) and reads fields back by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/tq/trace/EventSourceBase.h"

namespace qntest {

class EventRecorder {
  public:
    explicit EventRecorder(tq::EventSourceBase& source)
        : EventRecorder(source, (1u << source.GetFieldCount()) - 1) {}
    EventRecorder(tq::EventSourceBase& source, uint32_t fieldMask) : source(&source) {
        cls = source.MakeEventClass(fieldMask);
        cls->AddCallback(&EventRecorder::callback, this);
        attached = true;
    }
    ~EventRecorder() { detach(); }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Stops recording; what was recorded stays readable.
    void detach() {
        if (attached) cls->RemoveCallback(&EventRecorder::callback, this);
        attached = false;
    }
    size_t size() const { return records.size(); }

    // The field's bytes in event `event`; a field the source does not have fails the test.
    const uint8_t* at(size_t event, const char* field) const {
        for (uint32_t i = 0; i < source->GetFieldCount(); ++i)
            if (std::string(source->GetFieldAt(int32_t(i))->GetName()) == field)
                return records.at(event).data() + cls->GetFieldOffset(int32_t(i));
        ADD_FAILURE() << "no field " << field;
        static const uint8_t zero[8] = {};
        return zero;
    }
    uint64_t value(size_t event, const char* field) const {
        uint64_t v = 0;
        std::memcpy(&v, at(event, field), source->FindField(field)->GetSize());
        return v;
    }
    // A field of bytes: its length precedes them.
    std::vector<uint8_t> bytes(size_t event, const char* field) const {
        const uint8_t* p = at(event, field);
        const uint16_t n = uint16_t(p[-2] | p[-1] << 8);
        return std::vector<uint8_t>(p, p + n);
    }
    // The chosen fields of every event.
    std::vector<std::vector<uint64_t>> pick(std::initializer_list<const char*> fields) const {
        std::vector<std::vector<uint64_t>> out;
        for (size_t i = 0; i < records.size(); ++i) {
            out.emplace_back();
            for (const char* f : fields) out.back().push_back(value(i, f));
        }
        return out;
    }

    tq::EventSourceBase* source;
    std::vector<std::vector<uint8_t>> records;

  private:
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        static_cast<EventRecorder*>(self)->records.emplace_back(record,
                                                                record + c->GetRecordSize());
    }
    PXT::v1::EventClass* cls = nullptr;
    bool attached = false;
};

}  // namespace qntest
