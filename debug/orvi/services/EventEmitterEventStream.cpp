#include "debug/orvi/services/EventEmitterEventStream.h"

namespace orvi {
namespace r0master {

EventEmitterEventStream::EventEmitterEventStream(OrviEventStreamSet* enabledStreams,
                                                 std::vector<std::string> requestedFieldNames,
                                                 EventFieldUsageTable* usage, Registry* registry)
    : OrviEventStream(enabledStreams),
      requested_(std::move(requestedFieldNames)),
      usage_(usage),
      registry_(registry) {
    if (registry_) registry_->insert(this);
}

EventEmitterEventStream::~EventEmitterEventStream() {
    if (registry_) registry_->erase(this);
}

bool EventEmitterEventStream::changeUse(const std::string& name, int delta) {
    for (EventFieldUsage& u : *usage_) {
        if (u.name == name) {
            u.useCount += delta;
            return true;
        }
    }
    return false;
}

size_t EventEmitterEventStream::changeUses(const std::vector<std::string>& names, int delta) {
    for (size_t i = 0; i < names.size(); ++i)
        if (!changeUse(names[i], delta)) return i;
    return names.size();
}

void EventEmitterEventStream::changeAll(int delta) {
    for (EventFieldUsage& u : *usage_) u.useCount += delta;
}

OrviErrorCode EventEmitterEventStream::enable() {
    if (isEnabled) return E_ok;
    if (!usage_) return E_error_enabling_event_stream;
    if (requested_.empty()) {
        changeAll(+1);
    } else {
        size_t counted = incrementUses(requested_);
        if (counted != requested_.size()) {
            for (size_t i = 0; i < counted; ++i) decrementUse(requested_[i]);
            return E_error_enabling_event_stream;
        }
    }
    OrviErrorCode code = OrviEventStream::enable();
    // A stream that could not join the set is not counted either.
    if (code != E_ok) {
        if (requested_.empty())
            changeAll(-1);
        else
            decrementUses(requested_);
    }
    return code;
}

OrviErrorCode EventEmitterEventStream::disable() {
    if (isEnabled && usage_) {
        if (requested_.empty())
            changeAll(-1);
        else
            decrementUses(requested_);
    }
    return OrviEventStream::disable();
}

OrviEventEmitter::~OrviEventEmitter() {
    std::vector<EventEmitterEventStream*> streams(streams_.begin(), streams_.end());
    for (EventEmitterEventStream* s : streams) s->detachFromEmitter();
}

OrviErrorCode OrviEventEmitter::createStream(EventStream*& stream, const EventSourceInfo& source,
                                             const std::vector<std::string>& requestedFields) {
    if (usage_.empty())
        for (const EventSourceFieldInfo& f : source.fields) usage_.push_back({f.name, 0});
    stream = new EventEmitterEventStream(&enabledStreams_, requestedFields, &usage_, &streams_);
    return E_ok;
}

int32_t OrviEventEmitter::getUseCount(const std::string& name) const {
    for (const EventFieldUsage& u : usage_)
        if (u.name == name) return u.useCount;
    return 0;
}

uint64_t OrviEventEmitter::getTimeStamp(OrviServiceHost& instance) {
    uint64_t ticks = 0;
    try {
        if (instance.callSimulationTimeGet(1, ticks) == E_ok) return ticks;
    } catch (const OrviErrorException&) {
    }
    return ~uint64_t(0);
}

}  // namespace r0master
}  // namespace orvi
