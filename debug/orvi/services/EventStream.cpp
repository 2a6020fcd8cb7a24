#include "debug/orvi/services/EventStream.h"

#include <algorithm>

#include "debug/orvi/services/EventSourceInfo.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kSyncEc("syncEc");
constexpr OrviU64JsonKey kTime("time");
constexpr OrviU64JsonKey kFields("fields");
constexpr OrviU64JsonKey kEsId("esId");
constexpr OrviU64JsonKey kSInstId("sInstId");
}  // namespace

EventStream::~EventStream() = default;

OrviErrorCode EventStream::getState(OrviValueMap&) { return E_not_supported_for_event_source; }

void EventStream::dropOpenEvent() {
    if (isEmitting) return;
    fieldsScope.close();
    currentRequest = nullptr;
    ownedRequest.reset();
    nestedEvents_ = 0;
}

OrviEventStream::~OrviEventStream() {
    if (enabledStreams_) enabledStreams_->erase(this);
}

void OrviEventStream::detachFromSet() {
    if (enabledStreams_) enabledStreams_->erase(this);
    enabledStreams_ = nullptr;
    isEnabled = false;
    dropOpenEvent();
}

OrviErrorCode OrviEventStream::enable() {
    if (isEnabled) return E_ok;
    if (!enabledStreams_ || !enabledStreams_->insert(this).second)
        return E_error_enabling_event_stream;
    isEnabled = true;
    return E_ok;
}

OrviErrorCode OrviEventStream::disable() {
    if (!isEnabled) return E_ok;
    if (!enabledStreams_ || enabledStreams_->erase(this) == 0)
        return E_error_disabling_event_stream;
    isEnabled = false;
    dropOpenEvent();
    return E_ok;
}

void OrviEventStream::setProperties(OrviServiceHost* inst, const EventSourceInfo* src,
                                    uint64_t ecInst, const std::string& func, uint64_t id,
                                    bool sync) {
    instance = inst;
    source = src;
    ecInstId = ecInst;
    ecFunc = func;
    esId = id;
    syncEc = sync;
}

void OrviEventStream::setCounter(uint64_t start, const EventCounterMode& mode) {
    isCounter = true;
    startVal = start;
    counter = start;
    counterMode = mode;
}

void OrviEventStream::setRequestedFields(const std::vector<std::string>& names) {
    requestedFields = names;
    filterFields = true;
    if (source && names.size() == source->fields.size()) {
        filterFields = false;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] != source->fields[i].name) filterFields = true;
    }
}

OrviErrorCode OrviEventStream::setTraceRanges(const std::string& newAspect,
                                              const std::vector<uint64_t>& newRanges) {
    if (newRanges.size() % 3 != 0) return E_not_supported_for_event_source;
    if (newAspect != kPcAspect) {
        const EventSourceFieldInfo* field = source ? source->findField(newAspect) : nullptr;
        if (!field || (field->type != "uint" && field->type != "int" && field->type != "bool"))
            return E_not_supported_for_event_source;
    }
    ranges = newRanges;
    aspect = newRanges.empty() ? std::string() : newAspect;
    return E_ok;
}

bool OrviEventStream::isInRanges(uint64_t v) const {
    for (size_t i = 0; i + 2 < ranges.size(); i += 3) {
        uint64_t mask = ranges[i + 2];
        uint64_t masked = v & mask;
        if ((ranges[i] & mask) <= masked && masked <= (ranges[i + 1] & mask)) return true;
    }
    return false;
}

bool OrviEventStream::isPcInRange(uint64_t pc) const {
    return aspect != kPcAspect || isInRanges(pc);
}

void OrviEventStream::destroyOrDefer() {
    if (isEmitting)
        deletePending = true;
    else
        delete this;
}

// ---- emission ----

void OrviEventStream::beginAll(OrviEventStreamSet& set, uint64_t time, uint64_t pc) {
    for (OrviEventStream* s : set) {
        if (s->currentRequest) {
            ++s->nestedEvents_;
            continue;
        }
        s->ownedRequest.reset(new OrviRequest);
        s->emitEventBegin(s->ownedRequest.get(), time, pc);
    }
}

void OrviEventStream::emitEventBegin(OrviRequest* request, uint64_t time, uint64_t pc) {
    if (currentRequest) {
        ++nestedEvents_;
        return;
    }
    currentRequest = request;
    request->beginRequest(ecFunc, ecInstId);
    // A synchronous callback is a request the instance gives an id and waits for.
    request->setWantsResponse(syncEc);
    OrviU64JsonWriterScope& params = request->params();
    if (syncEc) params.addMember(kSyncEc, true);
    params.addMember(kTime, time);
    params.addMemberName(kFields);
    fieldsScope = request->buffer().beginObject();
    aspectValid = false;
    if (aspect == kPcAspect && pc != kNoPc) {
        aspectValid = true;
        aspectValue = pc;
    }
}

namespace {
const std::string& nameOf(const std::string& key) { return key; }
std::string nameOf(const OrviU64JsonKey& key) { return key.name(); }
}  // namespace

bool OrviEventStream::isRequested(const std::string& name) const {
    return std::find(requestedFields.begin(), requestedFields.end(), name) != requestedFields.end();
}

template <class Key>
OrviU64JsonWriterScope* OrviEventStream::beginField(const Key& key, bool watchAspect,
                                                    uint64_t value) {
    if (!currentRequest || nestedEvents_) return nullptr;
    // The name is compared only when a filter needs it.
    if ((watchAspect && !aspect.empty()) || filterFields) {
        const auto& name = nameOf(key);
        if (watchAspect && name == aspect) {
            aspectValid = true;
            aspectValue = value;
        }
        if (filterFields && !isRequested(name)) return nullptr;
    }
    fieldsScope.addMemberName(key);
    return &fieldsScope;
}

template <class Key>
void OrviEventStream::addU64(const Key& key, uint64_t value) {
    if (beginField(key, true, value)) currentRequest->buffer().writeU64(value);
}

template <class Key>
void OrviEventStream::addBool(const Key& key, bool value) {
    if (beginField(key, true, value ? 1 : 0)) currentRequest->buffer().writeBool(value);
}

template <class Key>
void OrviEventStream::addS64(const Key& key, int64_t value) {
    // A signed field may be the aspect: its two's-complement bits meet the ranges.
    if (beginField(key, true, uint64_t(value))) currentRequest->buffer().writeS64(value);
}

template <class Key>
void OrviEventStream::addF64(const Key& key, double value) {
    if (beginField(key, false, 0)) currentRequest->buffer().writeDouble(value);
}

template void OrviEventStream::addU64(const std::string&, uint64_t);
template void OrviEventStream::addU64(const OrviU64JsonKey&, uint64_t);
template void OrviEventStream::addBool(const std::string&, bool);
template void OrviEventStream::addBool(const OrviU64JsonKey&, bool);
template void OrviEventStream::addS64(const std::string&, int64_t);
template void OrviEventStream::addS64(const OrviU64JsonKey&, int64_t);
template void OrviEventStream::addF64(const std::string&, double);
template void OrviEventStream::addF64(const OrviU64JsonKey&, double);

void OrviEventStream::addStringField(const std::string& key, const std::string& value) {
    if (beginField(key, false, 0)) currentRequest->buffer().writeString(value);
}

bool OrviEventStream::counterStep() {
    ++counter;
    if (counter != 0) return counterMode.nonOverflowTrace;
    if (counterMode.overflowDisableTrace) disable();
    if (counterMode.overflowReload) counter = startVal;
    if (counterMode.overflowStopSim && instance) {
        try {
            instance->callSimulationTimeStop(1);
        } catch (const OrviErrorException&) {
            // A failed stop request leaves the event's fate unchanged.
        }
    }
    return counterMode.overflowTrace;
}

void OrviEventStream::emitEventEnd(bool send) {
    if (nestedEvents_) {
        --nestedEvents_;
        return;
    }
    OrviRequest* request = currentRequest;
    if (!request) return;
    fieldsScope.close();

    // From here on the stream may be re-entered (a counter overflow asks to stop the
    // simulation, a synchronous send waits): it must not be deleted under us.
    isEmitting = true;
    bool pass = !aspectValid || isInRanges(aspectValue);
    if (pass && isCounter) pass = counterStep();
    pass = pass && send;

    OrviU64JsonWriterScope& params = request->params();
    params.addMember(kEsId, esId);
    params.addMember(kSInstId, instance ? instance->getInstId() : uint64_t(0));
    if (pass && instance) {
        try {
            instance->sendRequestAndWait(*request);
        } catch (const OrviErrorException&) {
            // A client that cannot be reached loses the event; the emitter carries on.
        }
    }
    isEmitting = false;
    if (deletePending) {
        delete this;
        return;
    }
    if (currentRequest == request) {
        currentRequest = nullptr;
        ownedRequest.reset();
    }
}

void OrviEventStream::endAll(OrviEventStreamSet& set) {
    // Sends may change the set (synchronous callbacks): walk a copy, skipping streams that left.
    if (set.size() == 1) {
        (*set.begin())->emitEventEnd(true);
        return;
    }
    std::vector<OrviEventStream*> streams(set.begin(), set.end());
    for (OrviEventStream* s : streams)
        if (set.count(s)) s->emitEventEnd(true);
}

}  // namespace r0master
}  // namespace orvi
