#pragma once
// Streams of a typed event emitter: the emitter owns the enabled-stream set of one source and
// counts, per field, the enabled streams that want it, so a model computes an expensive field
// only while somebody listens for it.
#include <cstdint>
#include <string>
#include <vector>

#include "debug/orvi/services/EventSourceInfo.h"
#include "debug/orvi/services/EventStream.h"

namespace orvi {
namespace r0master {

struct EventFieldUsage {
    std::string name;
    int32_t useCount = 0;
};
using EventFieldUsageTable = std::vector<EventFieldUsage>;

class EventEmitterEventStream : public OrviEventStream {
  public:
    using Registry = std::set<EventEmitterEventStream*>;

    // registry: the emitter's list of its live streams, or none.
    EventEmitterEventStream(OrviEventStreamSet* enabledStreams,
                            std::vector<std::string> requestedFieldNames,
                            EventFieldUsageTable* usage, Registry* registry = nullptr);
    ~EventEmitterEventStream() override;

    // A stream that asked for a field the source lacks cannot be enabled (counts unchanged).
    OrviErrorCode enable() override;
    OrviErrorCode disable() override;

    const std::vector<std::string>& getRequestedFieldNames() const { return requested_; }
    // The emitter is going: forget its set and usage table.
    void detachFromEmitter() {
        detachFromSet();
        usage_ = nullptr;
        registry_ = nullptr;
    }

    // Answers whether the name has an entry.
    bool incrementUse(const std::string& name) { return changeUse(name, +1); }
    bool decrementUse(const std::string& name) { return changeUse(name, -1); }
    // Stops at the first name without an entry; answers the position where it stopped
    // (the list's length when all were counted).
    size_t incrementUses(const std::vector<std::string>& names) { return changeUses(names, +1); }
    size_t decrementUses(const std::vector<std::string>& names) { return changeUses(names, -1); }

  private:
    bool changeUse(const std::string& name, int delta);
    size_t changeUses(const std::vector<std::string>& names, int delta);
    void changeAll(int delta);

    std::vector<std::string> requested_;
    EventFieldUsageTable* usage_;
    Registry* registry_;
};

// The part of a typed event emitter that feeds event streams.
class OrviEventEmitter {
  public:
    OrviEventEmitter() = default;
    OrviEventEmitter(const OrviEventEmitter&) = delete;
    OrviEventEmitter& operator=(const OrviEventEmitter&) = delete;
    // Streams still alive (the event add-on deletes them later) are detached, so they never
    // reach into the emitter again.
    ~OrviEventEmitter();

    // The source's stream-creation delegate; streams are bound to this emitter.
    EventStreamCreateDelegate getStreamFactory() {
        return EventStreamCreateDelegate::bind<OrviEventEmitter, &OrviEventEmitter::createStream>(
            this);
    }
    // Always E_ok; the first call fills the usage table from the source's fields.
    OrviErrorCode createStream(EventStream*& stream, const EventSourceInfo& source,
                               const std::vector<std::string>& requestedFields);

    OrviEventStreamSet& getEnabledStreams() { return enabledStreams_; }
    bool hasEnabledStreams() const { return !enabledStreams_.empty(); }
    const EventFieldUsageTable& getUsage() const { return usage_; }
    // True while some enabled stream wants the field at that position of the source.
    bool isFieldUsed(size_t index) const {
        return index < usage_.size() && usage_[index].useCount > 0;
    }
    int32_t getUseCount(const std::string& name) const;

    // The simulation time in ticks (simulationTime_get on instance 1), or all ones.
    static uint64_t getTimeStamp(OrviServiceHost& instance);

  private:
    OrviEventStreamSet enabledStreams_;
    EventFieldUsageTable usage_;
    EventEmitterEventStream::Registry streams_;
};

}  // namespace r0master
}  // namespace orvi
