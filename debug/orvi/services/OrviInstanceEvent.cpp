#include "debug/orvi/services/OrviInstanceEvent.h"

#include <algorithm>

#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kEvSrcId("evSrcId");
constexpr OrviU64JsonKey kEcInstId("ecInstId");
constexpr OrviU64JsonKey kFields("fields");
constexpr OrviU64JsonKey kEcFunc("ecFunc");
constexpr OrviU64JsonKey kSyncEc("syncEc");
constexpr OrviU64JsonKey kCounter("counter");
constexpr OrviU64JsonKey kStartVal("startVal");
constexpr OrviU64JsonKey kCounterMode("counterMode");
constexpr OrviU64JsonKey kDisable("disable");
constexpr OrviU64JsonKey kRingBuffer("ringBuffer");
constexpr OrviU64JsonKey kEsId("esId");
constexpr OrviU64JsonKey kRanges("ranges");
constexpr OrviU64JsonKey kAspect("aspect");

// The five optional Boolean members of an EventCounterMode object.
void readCounterMode(OrviServiceRequest& request, EventCounterMode& mode) {
    OrviValueMap members;
    if (!request.getOptionalArgObject(kCounterMode, members)) return;
    struct Flag {
        const char* name;
        bool EventCounterMode::*flag;
    };
    static const Flag flags[] = {
        {"overflowReload", &EventCounterMode::overflowReload},
        {"overflowDisableTrace", &EventCounterMode::overflowDisableTrace},
        {"overflowStopSim", &EventCounterMode::overflowStopSim},
        {"overflowTrace", &EventCounterMode::overflowTrace},
        {"nonOverflowTrace", &EventCounterMode::nonOverflowTrace},
    };
    for (const Flag& f : flags) {
        auto it = members.find(f.name);
        if (it == members.end()) continue;
        if (it->second.getType() != OrviValue::Boolean)
            throw OrviErrorTypeMismatch(kArgumentTypeMismatchText, f.name,
                                        E_argument_type_mismatch);
        mode.*f.flag = it->second.toBool();
    }
}
}  // namespace

OrviInstanceEvent::OrviInstanceEvent(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceEvent::OrviInstanceEvent(OrviInstance& instance) { attachTo(instance); }

OrviInstanceEvent::~OrviInstanceEvent() {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    for (EventStream*& s : streams_) {
        if (!s) continue;
        discardStream(s);
        s = nullptr;
    }
}

void OrviInstanceEvent::discardStream(EventStream* stream) {
    if (stream->isEnabled) stream->disable();
    if (stream->isEmitting)
        stream->deletePending = true;
    else
        delete stream;
}

void OrviInstanceEvent::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    logger_.setName(instance.getInstanceName());
    registerFunctions();
}

void OrviInstanceEvent::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceEvent::registerFunctions() {
    struct Entry {
        const char* name;
        void (OrviInstanceEvent::*function)(OrviServiceRequest&);
    };
    static const Entry entries[] = {
        {"event_getEventSources", &OrviInstanceEvent::getEventSources},
        {"event_getEventSource", &OrviInstanceEvent::getEventSourceByName},
        {"eventStream_create", &OrviInstanceEvent::createStream},
        {"eventStream_destroy", &OrviInstanceEvent::destroyStream},
        {"eventStream_enable", &OrviInstanceEvent::enableStream},
        {"eventStream_disable", &OrviInstanceEvent::disableStream},
        {"eventStream_getCounter", &OrviInstanceEvent::getCounter},
        {"eventStream_getState", &OrviInstanceEvent::getState},
        {"eventStream_setTraceRanges", &OrviInstanceEvent::setTraceRanges},
    };
    for (const Entry& e : entries) {
        auto function = e.function;
        instance_->registerFunction(
            e.name, kOwnerTypeName,
            makeServiceHandler([this, function](OrviServiceRequest& r) { (this->*function)(r); }));
    }
}

EventSourceInfo& OrviInstanceEvent::addEventSource(const std::string& name, bool isHidden) {
    sources_.emplace_back();
    EventSourceInfo& info = sources_.back();
    info.evSrcId = sources_.size() - 1;
    info.name = name;
    info.isHidden = isHidden;
    info.createStream = defaultCreateStream_;
    sourceIds_[name] = info.evSrcId;
    return info;
}

uint64_t OrviInstanceEvent::addEventSource(const EventSourceInfo& info) {
    if (sourceIds_.count(info.name)) throw OrviInternalError(kDuplicateSource);
    sources_.push_back(info);
    uint64_t id = sources_.size() - 1;
    sources_.back().evSrcId = id;
    sourceIds_[info.name] = id;
    return id;
}

OrviEventStreamSetInterface& OrviInstanceEvent::addEventSourceWithStreamSet(
    const std::string& name, const std::string& description,
    const std::vector<OrviEventFieldDescription>& fields, uint64_t& evSrcId,
    StreamCreationGate gate) {
    streamSets_.emplace_back(std::move(gate));
    OrviEventSourceStreams& set = streamSets_.back();
    EventSourceInfo& info = addEventSource(name);
    info.description = description;
    for (const OrviEventFieldDescription& f : fields)
        info.addField(f.name, f.type, f.size, f.description).enums = f.enums;
    info.createStream = set.getStreamFactory();
    evSrcId = info.evSrcId;
    return set;
}

EventSourceInfo* OrviInstanceEvent::findEventSource(const std::string& name) {
    auto it = sourceIds_.find(name);
    return it == sourceIds_.end() ? nullptr : &sources_[it->second];
}

// ---- protocol functions ----

void OrviInstanceEvent::getEventSources(OrviServiceRequest& request) {
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const EventSourceInfo& info : sources_) {
        if (info.isHidden) continue;
        array.beginElement();
        writeU64Json(w, info);
    }
}

void OrviInstanceEvent::getEventSourceByName(OrviServiceRequest& request) {
    EventSourceInfo* info = findEventSource(request.getArgString(kName));
    if (!info) throw orviServiceError(E_unknown_event_source, kUnknownEventSource);
    writeU64Json(request.beginResult(), *info);
}

void OrviInstanceEvent::createStream(OrviServiceRequest& request) {
    uint64_t evSrcId = request.getArgU64(kEvSrcId);
    uint64_t ecInstId = request.getArgU64(kEcInstId);
    if (evSrcId >= sources_.size())
        throw orviServiceError(E_unknown_event_source_id, kUnknownEventSourceId);
    EventSourceInfo& source = sources_[evSrcId];

    std::vector<std::string> fields;
    if (!request.getOptionalArgStringArray(kFields, fields))
        for (const EventSourceFieldInfo& f : source.fields) fields.push_back(f.name);

    watchRegistryOnce();

    StreamOptions options;
    request.getOptionalArgString(kEcFunc, options.ecFunc);
    checkCallback(source, options.ecFunc);
    request.getOptionalArgBool(kSyncEc, options.syncEc);
    request.getOptionalArgBool(kCounter, options.counter);
    request.getOptionalArgBool(kDisable, options.disable);
    if (options.counter) {
        request.getOptionalArgU64(kStartVal, options.startVal);
        readCounterMode(request, options.mode);
    }
    bool ringBuffer = false;
    request.getOptionalArgBool(kRingBuffer, ringBuffer);
    if (ringBuffer) throw orviServiceError(E_not_implemented, kNoRingBuffer);
    // Made before the result is begun: a refusal is the only answer.
    const uint64_t esId = addStream(source, fields, ecInstId, options, request.getCallerInstId());
    request.beginResult().writeU64(esId);
}

void OrviInstanceEvent::checkCallback(const EventSourceInfo& source, std::string& ecFunc) {
    if (ecFunc.empty())
        ecFunc = "ec_" + source.name;
    else if (ecFunc.compare(0, 3, "ec_") != 0)
        throw orviServiceError(E_unsupported_argument_value, kBadEcFunc);
}

void OrviInstanceEvent::watchRegistryOnce() {
    // Tried once; the watch's own calls wait for answers, so they run without the mutex.
    bool watch = false;
    {
        std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
        watch = !registryChangedStreamTried_;
        registryChangedStreamTried_ = true;
    }
    if (watch) watchRegistry();
}

uint64_t OrviInstanceEvent::addStream(EventSourceInfo& source,
                                      const std::vector<std::string>& fields, uint64_t ecInstId,
                                      StreamOptions& options, uint64_t creatorInstId) {
    std::string& ecFunc = options.ecFunc;
    // The delegate is the source owner's (it may ask a gate): called without the mutex.
    EventStream* stream = nullptr;
    OrviErrorCode code = source.createStream(stream, source, fields);
    if (code != E_ok) throw orviServiceError(code, kCreateFailed);
    // A delegate that succeeds without a stream has failed all the same.
    if (!stream) throw orviServiceError(E_error_creating_event_stream, kCreateFailed);

    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    uint64_t esId;
    if (!freeStreamIds_.empty()) {
        esId = freeStreamIds_.back();
        freeStreamIds_.pop_back();
        streams_[esId] = stream;
    } else {
        esId = streams_.size();
        streams_.push_back(stream);
    }
    if (streamTargets_.size() <= esId) streamTargets_.resize(esId + 1);
    streamTargets_[esId] = ecInstId;
    streamsTo_[ecInstId].push_back(esId);

    stream->instance = instance_;
    stream->source = &source;
    stream->ecInstId = ecInstId;
    stream->ecFunc = ecFunc;
    stream->esId = esId;
    stream->syncEc = options.syncEc;
    stream->creatorInstId = creatorInstId;
    if (auto* s = dynamic_cast<OrviEventStream*>(stream)) {
        s->setRequestedFields(fields);
        if (options.counter) s->setCounter(options.startVal, options.mode);
    } else if (options.counter) {
        stream->isCounter = true;
        stream->startVal = options.startVal;
        stream->counter = options.startVal;
        stream->counterMode = options.mode;
    }

    if (!options.disable) {
        code = stream->enable();
        if (code != E_ok) {
            delete stream;
            releaseStream(esId);
            throw orviServiceError(code, kEnableFailed);
        }
    }
    return esId;
}

OrviErrorCode OrviInstanceEvent::createStreamInProcess(const std::string& sourceName,
                                                       uint64_t ecInstId, const std::string& ecFunc,
                                                       uint64_t& esId) {
    EventSourceInfo* source = findEventSource(sourceName);
    if (!source) return E_unknown_event_source;
    std::vector<std::string> fields;
    for (const EventSourceFieldInfo& f : source->fields) fields.push_back(f.name);
    try {
        watchRegistryOnce();
        StreamOptions options;
        options.ecFunc = ecFunc;
        checkCallback(*source, options.ecFunc);
        // The caller of the request this stands for is the instance the events go to.
        esId = addStream(*source, fields, ecInstId, options, ecInstId);
    } catch (const OrviErrorException& e) {
        return e.code;
    }
    return E_ok;
}

EventStream& OrviInstanceEvent::requireStream(OrviServiceRequest& request) {
    uint64_t esId = request.getArgU64(kEsId);
    EventStream* stream = esId < streams_.size() ? streams_[esId] : nullptr;
    // Another client's stream is answered as unknown: a client manages only its own streams.
    uint64_t caller = request.getCallerInstId();
    if (!stream || (caller != stream->creatorInstId && caller != stream->ecInstId))
        throw orviServiceError(E_unknown_event_stream_id, kUnknownEventStreamId);
    return *stream;
}

void OrviInstanceEvent::releaseStream(uint64_t esId) {
    streams_[esId] = nullptr;
    freeStreamIds_.push_back(esId);
    auto to = streamsTo_.find(streamTargets_[esId]);
    if (to == streamsTo_.end()) return;
    std::vector<uint64_t>& ids = to->second;
    auto id = std::find(ids.begin(), ids.end(), esId);
    if (id != ids.end()) ids.erase(id);
    if (ids.empty()) streamsTo_.erase(to);
}

void OrviInstanceEvent::destroyStream(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    EventStream& stream = requireStream(request);
    if (stream.isEnabled) {
        OrviErrorCode code = stream.disable();
        if (code != E_ok) throw orviServiceError(code, kDisableFailed);
    }
    uint64_t esId = stream.esId;
    if (stream.isEmitting)
        stream.deletePending = true;
    else
        delete &stream;
    releaseStream(esId);
    request.setResultNull();
}

void OrviInstanceEvent::enableStream(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    EventStream& stream = requireStream(request);
    if (!stream.isEnabled) {
        OrviErrorCode code = stream.enable();
        if (code != E_ok) throw orviServiceError(code, kEnableFailed);
    }
    request.setResultNull();
}

void OrviInstanceEvent::disableStream(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    EventStream& stream = requireStream(request);
    if (stream.isEnabled) {
        OrviErrorCode code = stream.disable();
        if (code != E_ok) throw orviServiceError(code, kDisableFailed);
    }
    request.setResultNull();
}

void OrviInstanceEvent::getCounter(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    EventStream& stream = requireStream(request);
    if (!stream.isCounter) throw orviServiceError(E_not_a_counter, kNotACounter);
    request.beginResult().writeU64(stream.counter);
}

void OrviInstanceEvent::getState(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    EventStream& stream = requireStream(request);
    OrviValueMap state;
    OrviErrorCode code = stream.getState(state);
    if (code != E_ok) throw orviServiceError(code, kGetStateFailed);
    writeObjectMap(request.beginResult(), state);
}

void OrviInstanceEvent::setTraceRanges(OrviServiceRequest& request) {
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    EventStream& stream = requireStream(request);
    std::vector<uint64_t> ranges;
    request.getArgU64Array(kRanges, ranges);
    std::string aspect = request.getArgString(kAspect);
    auto* s = dynamic_cast<OrviEventStream*>(&stream);
    OrviErrorCode code = s ? s->setTraceRanges(aspect, ranges) : E_not_supported_for_event_source;
    if (code != E_ok) throw orviServiceError(code, kSetRangesFailed);
    request.setResultNull();
}

// ---- registry watch ----

void OrviInstanceEvent::watchRegistry() {
    if (!instance_) return;
    OrviErrorCode code = E_ok;
    try {
        instance_->registerEventCallback(
            kRegistryCallback, kRegistryCallbackDescription, kOwnerTypeName,
            [this](const OrviValueMap& fields) { return registryChanged(fields); });
        EventSourceInfo info;
        code = instance_->callGetEventSource(0, kRegistryChangedSource, info);
        if (code == E_ok) {
            EventStreamCreateCall call;
            call.evSrcId = info.evSrcId;
            call.ecInstId = instance_->getInstId();
            call.hasFields = true;
            call.fields = {"EVENT", "INST_ID"};
            call.ecFunc = kRegistryCallback;
            uint64_t esId = 0;
            code = instance_->callCreateEventStream(0, call, esId);
        }
    } catch (const OrviErrorException&) {
        code = E_internal_error;
    }
    if (code != E_ok)
        logger_.orviLogError(kRegistryWatchFailedFormat, orviErrorCodeText(code).c_str());
}

OrviErrorCode OrviInstanceEvent::registryChanged(const OrviValueMap& fields) {
    auto event = fields.find("EVENT");
    auto inst = fields.find("INST_ID");
    if (event != fields.end() && event->second.getType() == OrviValue::String &&
        event->second.toString() == "removed" && inst != fields.end() &&
        inst->second.getType() == OrviValue::NumberU64) {
        instanceRemoved(inst->second.toU64());
    }
    return E_ok;
}

void OrviInstanceEvent::instanceRemoved(uint64_t instId) {
    // Instances go on several threads at once: each callback takes the mutex.
    std::lock_guard<std::recursive_mutex> guard(streamsMutex_);
    auto to = streamsTo_.find(instId);
    if (to == streamsTo_.end()) return;
    // In the order of their ids, as a walk of every stream would take them.
    std::vector<uint64_t> ids = to->second;
    std::sort(ids.begin(), ids.end());
    for (uint64_t esId : ids) {
        EventStream* s = streams_[esId];
        if (!s || s->ecInstId != instId) continue;
        discardStream(s);
        releaseStream(esId);
    }
}

bool OrviInstanceEvent::isRegistryWatchOfInstanceZero(const EventStream& stream) {
    // Made by the watch itself: every field asked for that its callback reads, no counter, no
    // ranges, the callback on instance 0.
    if (stream.ecInstId != 0 || stream.creatorInstId != 0 || stream.ecFunc != kRegistryCallback ||
        stream.isCounter || stream.aspectValid)
        return false;
    if (!stream.filterFields) return true;
    const std::vector<std::string>& f = stream.requestedFields;
    return std::find(f.begin(), f.end(), "EVENT") != f.end() &&
           std::find(f.begin(), f.end(), "INST_ID") != f.end();
}

}  // namespace r0master
}  // namespace orvi
