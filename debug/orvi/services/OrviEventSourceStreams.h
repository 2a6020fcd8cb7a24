#pragma once
// The enabled streams of one source published through the event add-on's publishing side:
// the set its owner emits to, and the factory of the plain streams that join it.
#include <vector>

#include "debug/orvi/services/EventSourceInfo.h"
#include "debug/orvi/services/EventStream.h"
#include "protocol/orvi/OrviEventPublishing.h"

namespace orvi {
namespace r0master {

class OrviEventSourceStreams final : public OrviEventStreamSetInterface {
  public:
    explicit OrviEventSourceStreams(OrviEventAddOnInterface::StreamCreationGate gate =
                                        OrviEventAddOnInterface::StreamCreationGate())
        : gate_(std::move(gate)) {}
    OrviEventSourceStreams(const OrviEventSourceStreams&) = delete;
    OrviEventSourceStreams& operator=(const OrviEventSourceStreams&) = delete;
    // Streams still enabled leave the set when they are deleted; none may outlive it.
    ~OrviEventSourceStreams() = default;

    OrviEventStreamSet& streams() { return streams_; }
    EventStreamCreateDelegate getStreamFactory() {
        return EventStreamCreateDelegate::bind<OrviEventSourceStreams,
                                               &OrviEventSourceStreams::createStream>(this);
    }
    // Asks the gate first; then a plain stream bound to this set.
    OrviErrorCode createStream(EventStream*& stream, const EventSourceInfo& source,
                               const std::vector<std::string>& fields);

    bool empty() const override { return streams_.empty(); }
    size_t size() const override { return streams_.size(); }
    void emitEventBegin(uint64_t time, uint64_t pc = kNoProgramCounter) override {
        OrviEventStream::emitEventBeginAllStreams(streams_, time, pc);
    }
    void addField(const OrviU64JsonKey& key, uint64_t value) override {
        OrviEventStream::addFieldAllStreams(streams_, key, value);
    }
    void addBoolField(const OrviU64JsonKey& key, bool value) override {
        OrviEventStream::addBoolFieldAllStreams(streams_, key, value);
    }
    void addSignedField(const OrviU64JsonKey& key, int64_t value) override {
        OrviEventStream::addSignedFieldAllStreams(streams_, key, value);
    }
    void emitEventEnd() override { OrviEventStream::emitEventEndAllStreams(streams_); }
    void disableAll() override;

  private:
    OrviEventAddOnInterface::StreamCreationGate gate_;
    OrviEventStreamSet streams_;
};

}  // namespace r0master
}  // namespace orvi
