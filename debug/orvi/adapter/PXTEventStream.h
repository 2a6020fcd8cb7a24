#pragma once
// An event stream over one trace event class: enabling it registers a trace callback, and every
// record the trace source then delivers becomes one Orvi event carrying the simulated time and
// the class's fields.
//
// Lifetime: owned by the instance's event service, which disables it before deleting it. The
// event class belongs to the trace source. When the adapter that made the stream goes first,
// it detaches the stream (callback removed, class forgotten), so a later disable or delete
// touches nothing of the component.
#include <cstdint>
#include <string>
#include <vector>

#include "debug/orvi/services/EventStream.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "framework/tq/trace/PXTTraceInterfaces.h"

namespace orvi {
namespace r0master {

class SKIVOrviComponentAdapter;

class PXTEventStream : public OrviEventStream {
  public:
    PXTEventStream(PXT::v1::EventClass* eventClass,
                   tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                   SKIVOrviComponentAdapter* adapter);
    ~PXTEventStream() override;

    OrviErrorCode enable() override;
    OrviErrorCode disable() override;

    // The trace callback: `userData` is the stream.
    static void onTraceRecord(void* userData, const PXT::v1::EventClass* eventClass,
                              const uint8_t* record);
    // One record of the stream's class as one event.
    void emitRecord(const uint8_t* record);

    PXT::v1::EventClass* getEventClass() const { return eventClass_; }
    // The adapter is going: the callback is removed and the class forgotten.
    void detach();

    // A field's integer value: `size` bytes at the record position, least significant first
    // (the first 8 for wider fields), zero-extended, or sign-extended for a signed field.
    static uint64_t readTraceFieldValue(const uint8_t* bytes, uint16_t size, bool isSigned);

  private:
    // What a record holds of one selected field, read once from the class (its layout is
    // fixed when it is made).
    struct FieldLayout {
        std::string name;
        uint32_t type;
        uint16_t size;
        uint16_t maxSize;
        uint64_t offset;
    };

    // Removes the callback when it is registered; false when the class refuses.
    bool unregister();

    PXT::v1::EventClass* eventClass_;
    std::vector<FieldLayout> layout_;
    uint64_t recordSize_ = 0;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    SKIVOrviComponentAdapter* adapter_;
    // The callback's user data (see the .cpp); null once left behind.
    void* handle_;
    bool registered_ = false;
};

}  // namespace r0master
}  // namespace orvi
