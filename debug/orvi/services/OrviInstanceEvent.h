#pragma once
// The event add-on of an Orvi instance: its event sources and the event streams clients create
// on them, served through the event_ and eventStream_ functions.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "debug/orvi/services/EventSourceInfo.h"
#include "debug/orvi/services/EventStream.h"
#include "debug/orvi/services/OrviEventSourceStreams.h"
#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviEventPublishing.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace r0master {

class OrviInstance;

class OrviInstanceEvent : public OrviInstanceAddOn, public OrviEventAddOnInterface {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kEvent;
    static constexpr const char* kOwnerTypeName = "OrviInstanceEvent";
    static constexpr const char* kUnattachedName = "unattached OrviInstanceEvent";
    static constexpr const char* kRegistryChangedSource = "ORVI_INSTANCE_REGISTRY_CHANGED";
    static constexpr const char* kRegistryCallback =
        "ec_OrviInstanceEvent_ORVI_INSTANCE_REGISTRY_CHANGED";
    static constexpr const char* kRegistryCallbackDescription =
        "ORVI_INSTANCE_REGISTRY_CHANGED callback for event add-on";
    static constexpr const char* kRegistryWatchFailedFormat =
        "Failed to create ORVI_INSTANCE_REGISTRY_CHANGED event stream. GlobalInstance returned "
        "%s. This instance will not be able to automatically destroy event streams for "
        "instances that are unregistered.\n";

    // Error messages of the protocol functions.
    static constexpr const char* kUnknownEventSource = "Unknown event source";
    static constexpr const char* kUnknownEventSourceId = "Unknown event source id";
    static constexpr const char* kBadEcFunc = "ecFunc must always start with 'ec_'";
    static constexpr const char* kNoRingBuffer = "Ring buffer is not implemented";
    static constexpr const char* kCreateFailed = "Fail to create the event stream";
    static constexpr const char* kEnableFailed = "Failed to enable event stream";
    static constexpr const char* kDisableFailed = "Failed to disable event stream";
    static constexpr const char* kUnknownEventStreamId = "Unknown event stream id";
    static constexpr const char* kNotACounter = "Not a counter";
    static constexpr const char* kGetStateFailed = "Failed to get the current state";
    static constexpr const char* kSetRangesFailed = "Failed to set ranges for the given aspect";
    static constexpr const char* kDuplicateSource = "Duplicate event source added";

    explicit OrviInstanceEvent(OrviServiceHost* instance = nullptr);
    // Attached to an Orvi instance (the add-on holder's creator).
    explicit OrviInstanceEvent(OrviInstance& instance);
    OrviInstanceEvent(const OrviInstanceEvent&) = delete;
    OrviInstanceEvent& operator=(const OrviInstanceEvent&) = delete;
    // Disables and deletes every stream (a stream that is sending is deleted by its emitter).
    ~OrviInstanceEvent() override;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    OrviServiceHost* getInstance() const { return instance_; }
    const OrviLogger& getLogger() const { return logger_; }

    // A new source for the caller to fill, with the current default delegate. The reference
    // stays valid for the life of the add-on.
    EventSourceInfo& addEventSource(const std::string& name, bool isHidden = false);
    // A copy of a whole record; a name already added throws OrviInternalError.
    uint64_t addEventSource(const EventSourceInfo& info);
    void setDefaultEventStreamCreateDelegate(const EventStreamCreateDelegate& delegate) {
        defaultCreateStream_ = delegate;
    }

    // Publishing side: a visible source whose streams join the returned set.
    OrviEventStreamSetInterface& addEventSourceWithStreamSet(
        const std::string& name, const std::string& description,
        const std::vector<OrviEventFieldDescription>& fields, uint64_t& evSrcId,
        StreamCreationGate gate = StreamCreationGate()) override;

    size_t getEventSourceCount() const { return sources_.size(); }
    EventSourceInfo* getEventSource(uint64_t evSrcId) {
        return evSrcId < sources_.size() ? &sources_[evSrcId] : nullptr;
    }
    EventSourceInfo* findEventSource(const std::string& name);
    // The live stream of that id, or none.
    EventStream* getEventStream(uint64_t esId) const {
        std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
        return esId < streams_.size() ? streams_[esId] : nullptr;
    }
    // Held while the streams may not be enabled, disabled, created or deleted by a request.
    std::unique_lock<std::recursive_mutex> lockStreams() const {
        return std::unique_lock<std::recursive_mutex>(streamsMutex_);
    }

    // A stream of the source named for an instance of this process, as its eventStream_create
    // request naming only the callback would make it (every field, enabled, the instance its
    // creator): no message is encoded. An error code when the request would have failed.
    OrviErrorCode createStreamInProcess(const std::string& sourceName, uint64_t ecInstId,
                                        const std::string& ecFunc, uint64_t& esId);

    // Whether the stream is the registry watch of instance 0's add-on (its events would be
    // handed to instanceRemoved below, and nothing else looks at them).
    static bool isRegistryWatchOfInstanceZero(const EventStream& stream);
    // What the watch's callback does for a removal: the streams to the instance are discarded.
    void instanceRemoved(uint64_t instId);

  private:
    struct StreamOptions {
        std::string ecFunc;
        bool syncEc = false, counter = false, disable = false;
        uint64_t startVal = 0;
        EventCounterMode mode;
    };
    uint64_t addStream(EventSourceInfo& source, const std::vector<std::string>& fields,
                       uint64_t ecInstId, StreamOptions& options, uint64_t creatorInstId);
    void watchRegistryOnce();
    // The callback's name: the source's default when empty; throws when it is no callback's.
    static void checkCallback(const EventSourceInfo& source, std::string& ecFunc);
    void registerFunctions();
    void getEventSources(OrviServiceRequest& request);
    void getEventSourceByName(OrviServiceRequest& request);
    void createStream(OrviServiceRequest& request);
    void destroyStream(OrviServiceRequest& request);
    void enableStream(OrviServiceRequest& request);
    void disableStream(OrviServiceRequest& request);
    void getCounter(OrviServiceRequest& request);
    void getState(OrviServiceRequest& request);
    void setTraceRanges(OrviServiceRequest& request);
    OrviErrorCode registryChanged(const OrviValueMap& fields);

    // The stream named by the request's esId that the caller may manage, or
    // E_unknown_event_stream_id. The caller holds the streams mutex while it uses the stream.
    EventStream& requireStream(OrviServiceRequest& request);
    // Clears the slot and frees the id (the caller holds the streams mutex).
    void releaseStream(uint64_t esId);
    // Disables the stream and deletes it, or leaves that to its emitter (the caller holds the
    // streams mutex).
    static void discardStream(EventStream* stream);
    void watchRegistry();

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    // Sets of the sources published through addEventSourceWithStreamSet.
    std::deque<OrviEventSourceStreams> streamSets_;
    // A deque: streams keep pointers to their source, which must not move.
    std::deque<EventSourceInfo> sources_;
    std::map<std::string, uint64_t> sourceIds_;
    // The streams mutex guards the stream table, the free ids, the flag and the streams' state.
    mutable std::recursive_mutex streamsMutex_;
    std::vector<EventStream*> streams_;
    std::vector<uint64_t> freeStreamIds_;
    // The instance each stream's events go to, by stream id, and the ids of the streams to each
    // instance: what instanceRemoved looks up instead of walking every stream.
    std::vector<uint64_t> streamTargets_;
    std::unordered_map<uint64_t, std::vector<uint64_t>> streamsTo_;
    EventStreamCreateDelegate defaultCreateStream_;
    OrviLogger logger_{kUnattachedName};
    bool registryChangedStreamTried_ = false;
};

}  // namespace r0master
}  // namespace orvi
