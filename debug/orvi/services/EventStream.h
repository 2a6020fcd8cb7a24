#pragma once
// Event streams: one client's subscription to one event source, and the emission protocol
// (begin an event, add fields, end it) by which every event source sends its events.
//
// An owner of a source keeps the set of its enabled streams (OrviEventStreamSet). Emitting to an
// empty set costs one test, so a source nobody listens to is free on the hot path.
//
// Re-entrancy: a synchronous stream waits for the client's answer while the instance processes
// incoming messages; these may enable, disable, create or destroy streams, including the one
// that is sending. A stream is never deleted while it emits (deletePending defers it), and the
// set-wide end walks a copy of the set, skipping streams that left it.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonWriter.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

struct EventSourceInfo;
class OrviEventStream;

using OrviEventStreamSet = std::set<OrviEventStream*>;

class EventStream {
  public:
    static constexpr uint64_t kNoPc = ~uint64_t(0);
    static constexpr const char* kPcAspect = ":pc";

    EventStream() = default;
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;
    // Does not disable: the owner disables an enabled stream before deleting it.
    virtual ~EventStream();

    virtual OrviErrorCode enable() = 0;
    virtual OrviErrorCode disable() = 0;
    // E_not_supported_for_event_source unless a stream class has a state to tell.
    virtual OrviErrorCode getState(OrviValueMap& state);

    OrviServiceHost* instance = nullptr;
    const EventSourceInfo* source = nullptr;
    uint64_t ecInstId = 0;
    std::string ecFunc;
    uint64_t esId = 0;
    bool syncEc = false;
    bool isEnabled = false;
    // The event being built: the owned request or one handed to emitEventBegin; its open
    // "fields" object (declared after the request, so it closes first).
    OrviRequest* currentRequest = nullptr;
    std::unique_ptr<OrviRequest> ownedRequest;
    OrviU64JsonWriterScope fieldsScope;
    bool isCounter = false;
    uint64_t startVal = 0;
    uint64_t counter = 0;
    EventCounterMode counterMode;
    std::string aspect;
    // (start, end, mask) triples.
    std::vector<uint64_t> ranges;
    bool aspectValid = false;
    uint64_t aspectValue = 0;
    bool isEmitting = false;
    bool deletePending = false;
    // The instance that created the stream; it and ecInstId may manage it.
    uint64_t creatorInstId = 0;
    // The fields this stream's events carry; all of the source's when not filtering.
    std::vector<std::string> requestedFields;
    bool filterFields = false;

  protected:
    friend class OrviEventStream;
    // Drops an event begun and not ended (the stream left its set meanwhile).
    void dropOpenEvent();

    // Events begun while this stream's previous event is still open (an emission from inside
    // a synchronous callback) are dropped for this stream; counted so their ends match.
    unsigned nestedEvents_ = 0;
};

class OrviEventStream : public EventStream {
  public:
    explicit OrviEventStream(OrviEventStreamSet* enabledStreams = nullptr)
        : enabledStreams_(enabledStreams) {}
    // Leaves the enabled-stream set, so the set never holds a deleted stream.
    ~OrviEventStream() override;

    OrviErrorCode enable() override;
    OrviErrorCode disable() override;

    OrviEventStreamSet* getEnabledStreamSet() const { return enabledStreams_; }
    // For an owner whose set goes before its streams: the stream forgets the set and can no
    // longer be enabled.
    void detachFromSet();

    void setProperties(OrviServiceHost* instance, const EventSourceInfo* source, uint64_t ecInstId,
                       const std::string& ecFunc, uint64_t esId, bool syncEc);
    void setCounter(uint64_t startVal, const EventCounterMode& mode);
    // The fields carried: all when the list names the source's fields in order.
    void setRequestedFields(const std::vector<std::string>& names);
    // E_not_supported_for_event_source for a list that is not triples, or an aspect that is
    // neither ":pc" nor a "uint", "int" or "bool" field of the source. An empty list removes
    // the filter.
    OrviErrorCode setTraceRanges(const std::string& aspect, const std::vector<uint64_t>& ranges);
    bool isPcInRange(uint64_t pc) const;
    bool isInRanges(uint64_t value) const;
    // Deletes the stream now, or when its current send returns.
    void destroyOrDefer();

    // ---- emission ----
    static void emitEventBeginAllStreams(OrviEventStreamSet& set, uint64_t time,
                                         uint64_t pc = kNoPc) {
        if (set.empty()) return;
        beginAll(set, time, pc);
    }
    void emitEventBegin(OrviRequest* request, uint64_t time, uint64_t pc = kNoPc);

    // Field writers, by name or by pre-encoded key (the cheaper form on hot paths).
    void addField(const std::string& key, uint64_t value) { addU64(key, value); }
    void addField(const OrviU64JsonKey& key, uint64_t value) { addU64(key, value); }
    void addBoolField(const std::string& key, bool value) { addBool(key, value); }
    void addBoolField(const OrviU64JsonKey& key, bool value) { addBool(key, value); }
    void addSignedField(const std::string& key, int64_t value) { addS64(key, value); }
    void addSignedField(const OrviU64JsonKey& key, int64_t value) { addS64(key, value); }
    void addDoubleField(const std::string& key, double value) { addF64(key, value); }
    void addDoubleField(const OrviU64JsonKey& key, double value) { addF64(key, value); }
    void addStringField(const std::string& key, const std::string& value);
    template <class Key>
    static void addFieldAllStreams(OrviEventStreamSet& set, const Key& key, uint64_t value) {
        for (OrviEventStream* s : set) s->addField(key, value);
    }
    template <class Key>
    static void addBoolFieldAllStreams(OrviEventStreamSet& set, const Key& key, bool value) {
        for (OrviEventStream* s : set) s->addBoolField(key, value);
    }
    template <class Key>
    static void addSignedFieldAllStreams(OrviEventStreamSet& set, const Key& key, int64_t value) {
        for (OrviEventStream* s : set) s->addSignedField(key, value);
    }
    static void addStringFieldAllStreams(OrviEventStreamSet& set, const std::string& key,
                                         const std::string& value) {
        for (OrviEventStream* s : set) s->addStringField(key, value);
    }

    // Finishes, filters (ranges, counter), sends and releases the event. The stream may be
    // deleted on return (deletePending).
    void emitEventEnd(bool send = true);
    static void emitEventEndAllStreams(OrviEventStreamSet& set) {
        if (set.empty()) return;
        endAll(set);
    }

  private:
    static void beginAll(OrviEventStreamSet& set, uint64_t time, uint64_t pc);
    static void endAll(OrviEventStreamSet& set);
    template <class Key>
    void addU64(const Key& key, uint64_t value);
    template <class Key>
    void addBool(const Key& key, bool value);
    template <class Key>
    void addS64(const Key& key, int64_t value);
    template <class Key>
    void addF64(const Key& key, double value);
    // The open fields object with the member name written, or none when the field is not to
    // be written. watchAspect: the value may be the one the ranges filter on.
    template <class Key>
    OrviU64JsonWriterScope* beginField(const Key& key, bool watchAspect, uint64_t value);
    bool isRequested(const std::string& name) const;
    bool counterStep();

    OrviEventStreamSet* enabledStreams_;
};

}  // namespace r0master
}  // namespace orvi
