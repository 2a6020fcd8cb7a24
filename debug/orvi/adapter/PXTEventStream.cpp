// Trace sources of a component as event sources of its Orvi instance, and the streams that turn
// trace records into events.
#include "debug/orvi/adapter/PXTEventStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/adapter/SKIVOrviComponentAdapter.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

namespace {

using Self = SKIVOrviComponentAdapter;

const char* orEmpty(const char* text) { return text ? text : ""; }

// The callback's user data: outlives its stream when a refused removal leaves it registered,
// so a record that still arrives finds no stream rather than a freed one.
struct CallbackHandle {
    PXTEventStream* stream;
};

// Handles left behind stay reachable here; they are few (one per refused removal) and tiny.
void leaveBehind(void* handle) {
    static std::vector<std::unique_ptr<CallbackHandle>> leftBehind;
    auto* h = static_cast<CallbackHandle*>(handle);
    h->stream = nullptr;
    leftBehind.emplace_back(h);
}

}  // namespace

// ---- event sources of the adapter ----

void SKIVOrviComponentAdapter::addEventSources(uint32_t count) {
    OrviInstanceEvent* events = instance_->getServices().get<OrviInstanceEvent>();
    if (!events) throw OrviInternalError("No event add-on is available for this instance");
    events->setDefaultEventStreamCreateDelegate(
        EventStreamCreateDelegate::bind<Self, &Self::createEventStream>(this));
    addEventSourcesOf(trace_, count);
}

void SKIVOrviComponentAdapter::addEventSourcesOf(PXT::v1::ComponentTraceInterface* trace,
                                                 uint32_t count) {
    count = std::min(count, trace->GetTraceSourceCount());
    for (uint32_t i = 0; i < count; ++i)
        addEventSourceForTraceSource(trace->GetTraceSource(int32_t(i)));
}

void SKIVOrviComponentAdapter::addEventSourcesFromTrace(ksnapi::CAInterface* trace) {
    if (!trace) return;
    auto* componentTrace = static_cast<PXT::v1::ComponentTraceInterface*>(
        trace->ObtainInterface(PXT::v1::ComponentTraceInterface::IFNAME(),
                               PXT::v1::ComponentTraceInterface::IFREVISION(), nullptr));
    if (!componentTrace) return;
    if (!described_) {
        if (!trace_) trace_ = componentTrace;
        seenTraces_.push_back({componentTrace, componentTrace->GetTraceSourceCount()});
        return;
    }
    if (!trace_) {
        // The first trace this adapter hears of also serves its streams.
        trace_ = componentTrace;
        addEventSources();
        return;
    }
    addEventSourcesOf(componentTrace, ~0u);
}

void SKIVOrviComponentAdapter::addEventSourceForTraceSource(PXT::v1::TraceSource* source) {
    if (!source || describedSources_.count(source)) return;
    OrviInstanceEvent* events = instance_->getServices().get<OrviInstanceEvent>();
    if (!events) throw OrviInternalError("No event add-on is available for this instance");
    const std::string name = orEmpty(source->GetName());
    describedSources_.insert(source);
    // A name already served (a second pass over a trace, or a source of the instance's own).
    if (events->findEventSource(name)) return;
    EventSourceInfo& info = events->addEventSource(name, false);
    info.description = orEmpty(source->GetDescription());
    const uint32_t fieldCount = source->GetFieldCount();
    for (uint32_t i = 0; i < fieldCount; ++i) {
        const PXT::v1::EventFieldType* field = source->GetFieldAt(int32_t(i));
        // A field an event class cannot select is not offered.
        if (!field || field->GetIndex() >= kMaxTraceFields) continue;
        const char* type = eventFieldType(field->GetType());
        if (!type) continue;
        EventSourceFieldInfo& f = info.addField(orEmpty(field->GetName()), type, field->GetSize(),
                                                orEmpty(field->GetDescription()));
        if (field->GetType() != 3) continue;
        const uint32_t entries = field->GetEnumCount();
        for (uint32_t e = 0; e < entries; ++e) {
            const PXT::v1::EventFieldEnumEntry entry = field->GetEnumEntry(e);
            f.enums.push_back(EnumElementInfo{OrviValue::fromU64(entry.value), orEmpty(entry.name),
                                              std::string()});
        }
    }
}

OrviErrorCode SKIVOrviComponentAdapter::createEventStream(EventStream*& stream,
                                                          const EventSourceInfo& source,
                                                          const std::vector<std::string>& fields) {
    PXT::v1::TraceSource* traceSource =
        trace_ ? trace_->FindTraceSource(source.name.c_str()) : nullptr;
    if (!traceSource) return E_internal_error;
    uint32_t mask = 0;
    for (const std::string& name : fields) {
        const PXT::v1::EventFieldType* field = traceSource->FindField(name.c_str());
        // Fields past the mask are refused rather than aliased onto lower ones.
        if (!field || field->GetIndex() >= kMaxTraceFields) return E_unknown_event_field;
        mask |= 1u << field->GetIndex();
    }
    PXT::v1::EventClass* eventClass = traceSource->MakeEventClass(mask);
    if (!eventClass) return E_internal_error;
    auto* created = new PXTEventStream(eventClass, scheduler_, this);
    streams_.insert(created);
    stream = created;
    return E_ok;
}

// ---- the stream ----

PXTEventStream::PXTEventStream(PXT::v1::EventClass* eventClass,
                               tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                               SKIVOrviComponentAdapter* adapter)
    : eventClass_(eventClass),
      scheduler_(scheduler),
      adapter_(adapter),
      handle_(new CallbackHandle{this}) {
    if (!eventClass_) return;
    recordSize_ = eventClass_->GetRecordSize();
    const uint32_t count = eventClass_->GetFieldCount();
    for (uint32_t i = 0; i < count; ++i) {
        const PXT::v1::EventFieldType* field = eventClass_->GetFieldAt(int32_t(i));
        if (!field) continue;
        layout_.push_back(FieldLayout{orEmpty(field->GetName()), field->GetType(), field->GetSize(),
                                      field->GetMaxSize(),
                                      eventClass_->GetFieldOffset(int32_t(i))});
    }
}

PXTEventStream::~PXTEventStream() {
    if (adapter_) adapter_->streams_.erase(this);
    if (unregister())
        delete static_cast<CallbackHandle*>(handle_);
    else
        leaveBehind(handle_);
}

bool PXTEventStream::unregister() {
    if (!registered_) return true;
    if (eventClass_ && eventClass_->RemoveCallback(&PXTEventStream::onTraceRecord, handle_) != 0)
        return false;
    registered_ = false;
    return true;
}

OrviErrorCode PXTEventStream::enable() {
    if (isEnabled) return E_ok;
    if (!eventClass_ || !handle_) return E_error_enabling_event_stream;
    if (eventClass_->AddCallback(&PXTEventStream::onTraceRecord, handle_) != 0)
        return E_error_enabling_event_stream;
    registered_ = true;
    isEnabled = true;
    return E_ok;
}

OrviErrorCode PXTEventStream::disable() {
    if (!isEnabled) return E_ok;
    if (!unregister()) return E_error_disabling_event_stream;
    isEnabled = false;
    dropOpenEvent();
    return E_ok;
}

void PXTEventStream::detach() {
    if (!unregister()) {
        // Still registered with a class we must forget: the handle stays behind, empty.
        leaveBehind(handle_);
        handle_ = nullptr;
        registered_ = false;
    }
    isEnabled = false;
    dropOpenEvent();
    eventClass_ = nullptr;
    adapter_ = nullptr;
}

void PXTEventStream::onTraceRecord(void* userData, const PXT::v1::EventClass*,
                                   const uint8_t* record) {
    PXTEventStream* stream = userData ? static_cast<CallbackHandle*>(userData)->stream : nullptr;
    if (stream && record) stream->emitRecord(record);
}

uint64_t PXTEventStream::readTraceFieldValue(const uint8_t* bytes, uint16_t size, bool isSigned) {
    const unsigned n = std::min<unsigned>(size, 8);
    uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    if (isSigned && n > 0 && n < 8 && (value >> (8 * n - 1)) & 1) value |= ~uint64_t(0) << (8 * n);
    return value;
}

void PXTEventStream::emitRecord(const uint8_t* record) {
    const uint64_t time = scheduler_ ? scheduler_->getCurrentTime() : 0;
    if (currentRequest) {
        // An event still open (a synchronous callback emitting again): counted, not begun.
        emitEventBegin(currentRequest, time, kNoPc);
    } else {
        ownedRequest.reset(new OrviRequest);
        emitEventBegin(ownedRequest.get(), time, kNoPc);
    }
    // Positions and lengths come from the trace side: each read stays inside the record.
    for (const FieldLayout& field : layout_) {
        if (field.offset > recordSize_) continue;
        const uint64_t room = recordSize_ - field.offset;
        const uint8_t* at = record + field.offset;
        switch (field.type) {
            case 0:
            case 3:
                if (std::min<uint64_t>(field.size, 8) <= room)
                    addField(field.name, readTraceFieldValue(at, field.size, false));
                break;
            case 1:
                if (std::min<uint64_t>(field.size, 8) <= room)
                    addSignedField(field.name, int64_t(readTraceFieldValue(at, field.size, true)));
                break;
            case 2:
                if (room >= 1) addBoolField(field.name, *at != 0);
                break;
            case 4:
                if (field.size == 4 && room >= 4) {
                    float f;
                    std::memcpy(&f, at, 4);
                    addDoubleField(field.name, double(f));
                } else if (field.size == 8 && room >= 8) {
                    double d;
                    std::memcpy(&d, at, 8);
                    addDoubleField(field.name, d);
                }
                break;
            case 5: {
                if (field.offset < 2) break;
                uint64_t length = uint64_t(at[-2]) | uint64_t(at[-1]) << 8;
                length = std::min(length, room);
                if (field.maxSize != 0) length = std::min<uint64_t>(length, field.maxSize);
                // The bytes go as recorded; the recorded length counts the writer's
                // terminating NUL, so a client sees it at the end of the text.
                const char* text = reinterpret_cast<const char*>(at);
                addStringField(field.name, std::string(text, size_t(length)));
                break;
            }
            default:
                break;
        }
    }
    // May delete the stream (destroyed while it was sending).
    emitEventEnd(true);
}

}  // namespace r0master
}  // namespace orvi
