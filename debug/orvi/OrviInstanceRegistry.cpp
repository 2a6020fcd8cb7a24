// The instance registry of the global instance: ids, names, their channels, and the
// "ORVI_INSTANCE_REGISTRY_CHANGED" events.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/transport/OrviWorkerThread.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace r0master {

namespace {
const OrviU64JsonKey kInstNameKey("instName");
const OrviU64JsonKey kInstIdKey("instId");
const OrviU64JsonKey kUniquifyKey("uniquify");
const OrviU64JsonKey kChannelIdKey("channelId");
// Requests pass the instance id as "aInstId", while results carry it as "instId", so the two keys
// cannot be interchanged.
const OrviU64JsonKey kAInstIdKey("aInstId");
const OrviU64JsonKey kPrefixKey("prefix");
const OrviU64JsonKey kInstanceSetKey("instanceSet");
const OrviU64JsonKey kEnableKey("enable");
const OrviU64JsonKey kEnabledSetKey("enabledSet");
const OrviU64JsonKey kDisabledSetKey("disabledSet");
const char* const kEventField = "EVENT";
const char* const kInstIdField = "INST_ID";
const char* const kInstNameField = "INST_NAME";

// Writes one {instId, instName} object at the writer's current position: as the whole result for
// the register and info requests, or as one array element for getList.
void writeInstanceInfo(OrviU64JsonWriter& writer, uint64_t id, const std::string& name) {
    OrviU64JsonWriterScope o = writer.beginObject();
    o.addMember(kInstIdKey, id);
    o.addMember(kInstNameKey, name);
}

// Matches whole dot-separated parts, not raw characters. The prefix "framework" (9 characters)
// accepts "framework" itself and "framework.GlobalInstance", whose character at index 9 is '.',
// but rejects "frameworkX". A prefix that already ends in a dot, such as "framework.", does not
// match "framework.GlobalInstance", because the next character is 'G'. An empty prefix accepts
// every name.
bool matchesPrefix(const std::string& name, const std::string& prefix) {
    if (prefix.empty() || name == prefix) return true;
    // The strict size comparison comes first so that name[prefix.size()] is a character of the
    // name.
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name[prefix.size()] == '.';
}
}  // namespace

// Changes the copy that routing reads. The registry code calls this with the registry mutex held,
// so the route mutex is always the inner one here. Gaps are filled with kFree: with two routes
// present, setting id 5 grows the vector to six and leaves ids 2 to 4 without a route.
void OrviGlobalInstance::setRoute(uint64_t instId, uint64_t channelId) {
    std::lock_guard<std::mutex> guard(routeMutex_);
    if (routes_.size() <= instId) routes_.resize(instId + 1, kFree);
    routes_[instId] = channelId;
}

// Asks instance 1 for the simulation time and falls back to 0 when it has no channel, answers with
// an error or cannot be reached. The call waits for its answer, so it must not be made with the
// registry mutex held, nor on a network thread.
uint64_t OrviGlobalInstance::getEventTime() {
    {
        // The guard ends with this block because the call below is itself routed and takes the
        // same plain mutex. The test also covers a missing instance: kFree has the top bit set, so
        // isChannelRoute rejects it just like a detached route.
        std::lock_guard<std::mutex> guard(routeMutex_);
        if (routes_.size() < 2 || !isChannelRoute(routes_[1])) return 0;
    }
    try {
        OrviSimulationTime time;
        if (own_.getThrowingCallAdapter().getSimulationTime(1, time) != E_ok) return 0;
        return time.ticks;
    } catch (const OrviErrorException&) {
        return 0;
    }
}

bool OrviGlobalInstance::registryWatchedFromOutside() {
    // The event add-on changes the set on whatever thread serves its requests.
    std::unique_lock<std::recursive_mutex> streams = eventAddOn_.lockStreams();
    // One foreign stream is enough to make the time worth asking for. With none, callers pass 0
    // and spare the round trip to the simulation engine.
    for (const OrviEventStream* s : registryStreams_.streams())
        if (!OrviInstanceEvent::isRegistryWatchOfInstanceZero(*s)) return true;
    return false;
}

// The caller holds the registry mutex and has already made sure that the name is free and that the
// channel still leads to this receiver; nothing is checked again here.
uint64_t OrviGlobalInstance::registerInstance(const std::string& name, uint64_t channelId,
                                              OrviInterface* receiver) {
    uint64_t id;
    // The simulation engine has the fixed id 1, which getEventTime relies on. The exact name
    // decides: a "framework.SimulationEngine_1" made by uniquify gets an ordinary id.
    if (name == kSimulationEngineName) {
        id = 1;
        if (table_.size() < 2) table_.resize(2);
    } else if (!freeIds_.empty()) {
        // Released ids are reused last in, first out: after 5 and then 7 are released, the next
        // instance gets 7. An id therefore does not identify one instance for the life of the
        // process.
        id = freeIds_.back();
        freeIds_.pop_back();
    } else {
        id = table_.size();
        table_.emplace_back();
    }
    // The reference is taken only after the table has grown, since growth may move the entries.
    InstanceEntry& entry = table_[id];
    entry.name = name;
    entry.channelId = channelId;
    entry.receiver = receiver;
    entry.origin.clear();
    {
        std::lock_guard<std::mutex> guard(originMutex_);
        // An origin set for the channel is moved out and erased, so the first instance registered
        // on it carries the origin and later ones on the same channel get an empty one.
        auto it = origins_.find(channelId);
        if (it != origins_.end()) {
            entry.origin = std::move(it->second);
            origins_.erase(it);
        }
    }
    names_[name] = id;
    if (onChannel_.size() <= channelId) onChannel_.resize(channelId + 1);
    onChannel_[channelId].push_back(id);
    // From here on messages can be routed to the instance, so its entry and name are filled in
    // first.
    setRoute(id, channelId);
    if (logLevel_ > 0) {
        std::printf(kRegisteredLog, name.c_str(), static_cast<unsigned long long>(id));
        std::fflush(stdout);
    }
    return id;
}

// Does nothing when the channel has no list or the id is not in it. The caller holds the registry
// mutex.
void OrviGlobalInstance::forgetOnChannel(uint64_t channelId, uint64_t instId) {
    if (channelId >= onChannel_.size()) return;
    std::vector<uint64_t>& ids = onChannel_[channelId];
    auto it = std::find(ids.begin(), ids.end(), instId);
    if (it != ids.end()) ids.erase(it);
}

// Compares the receiver as well as the id. The look-up throws for a channel it does not know,
// which counts as "no longer there".
bool OrviGlobalInstance::channelStill(uint64_t channelId, OrviInterface* receiver) const {
    try {
        return channels_.lookup(channelId) == receiver;
    } catch (const std::exception&) {
        return false;
    }
}

bool OrviGlobalInstance::addInstance(const std::string& requested, bool uniquify,
                                     uint64_t channelId, uint64_t& id, std::string& name) {
    OrviInterface* receiver = nullptr;
    try {
        receiver = channels_.lookup(channelId);
    } catch (const std::exception&) {
        logger_.orviLogError("%s", kInvalidChannelLog);
        return false;
    }
    // Asked before the lock: the call waits, and the wait runs queued requests.
    // Asked before the lock: the call waits, and the wait runs queued requests.
    const uint64_t time =
        !impl::isOrviNetworkThread() && registryWatchedFromOutside() ? getEventTime() : 0;
    // Declared before the lock and filled under it, then sent after the unlock, so that no
    // listener is waited for while the mutex is held.
    RegistryEvents events;
    std::unique_lock<std::mutex> lock(registryMutex_);
    // Looked up again under the lock: a channel removed since the look-up above has had its
    // instances detached already, and one registered here would be left on a dead channel id.
    if (!channelStill(channelId, receiver)) {
        logger_.orviLogError("%s", kInvalidChannelLog);
        return false;
    }
    name = requested;
    if (names_.count(name)) {
        if (!uniquify)
            throw OrviErrorExceptionString(
                E_instance_already_registered,
                "instance \"" + requested + "\"" + kAlreadyRegisteredSuffix, "");
        // The number is always added to the requested name: with "plugin" and "plugin_1" taken,
        // the result is "plugin_2", not "plugin_1_1". The mutex stays held until the name is
        // entered, so no other registration can take it in between.
        for (uint64_t n = 1;; ++n) {
            name = requested + "_" + std::to_string(n);
            if (!names_.count(name)) break;
        }
    }
    id = registerInstance(name, channelId, receiver);
    buildRegistryEvents("added", id, name, time, events);
    lock.unlock();
    sendRegistryEvents(events);
    return true;
}

// The answer goes to the channel named in the request instead of being routed by instance id.
// Watchers are told first, inside addInstance, so an "added" event is sent before the new instance
// receives its own id.
void OrviGlobalInstance::instanceRegistry_registerInstance(OrviRequestContext& c) {
    std::string requested = c.getArgString(kInstNameKey);
    bool uniquify = false;
    c.getOptionalArgBool(kUniquifyKey, uniquify);
    uint64_t channelId = c.getArgU64(kChannelIdKey);
    std::string name;
    uint64_t id = 0;
    try {
        // Nobody can be answered on a channel that has gone: the request is dropped.
        if (!addInstance(requested, uniquify, channelId, id, name)) return;
    } catch (const OrviErrorException& e) {
        // A taken name is reported with its own text, which contains the name; other failures get
        // the general text under their own error code.
        std::string message =
            e.code == E_instance_already_registered ? e.getMessage() : std::string(kAddFailed);
        answerOnChannel(channelId, c.setError(e.code, message).data());
        return;
    }
    writeInstanceInfo(c.beginResult(), id, name);
    const std::vector<uint64_t>& response = c.finishResponse();
    // This answer does not pass through orviHandleMessage, so it is printed here.
    if (logLevel_ > 0) printRouted(response.data());
    // The channel may have gone while the watchers were told: it is looked up again.
    answerOnChannel(channelId, response.data());
}

// Both conditions must hold. With logging on, a direct call would leave out the printed route, and
// a proxy that does not deliver in place would be bypassed.
bool OrviGlobalInstance::servesInProcess() const {
    return logLevel_ == 0 && proxy_.load()->deliversInPlace();
}

// A shortcut for the register request plus the subscription to the shutdown event. False means
// that nothing was registered and the caller has to go through the ordinary request; true means
// that the instance exists and instId and instName are set.
bool OrviGlobalInstance::registerInProcess(const std::string& name, uint64_t channelId,
                                           bool uniquify, const std::string& shutdownCallback,
                                           uint64_t& instId, std::string& instName,
                                           bool& subscribed) {
    if (!servesInProcess()) return false;
    {
        // A name taken is answered by the request itself, with its own text.
        std::lock_guard<std::mutex> guard(registryMutex_);
        if (!uniquify && names_.count(name)) return false;
    }
    try {
        if (!addInstance(name, uniquify, channelId, instId, instName)) return false;
    } catch (const OrviErrorException&) {
        // Taken meanwhile: nothing was changed.
        return false;
    }
    uint64_t esId = 0;
    // A failed subscription does not undo the registration: the function still returns true and
    // reports the failure through subscribed alone.
    subscribed = eventAddOn_.createStreamInProcess(kShutdownLeaveSource, instId, shutdownCallback,
                                                   esId) == E_ok;
    return true;
}

// The counterpart of registerInProcess: false means that nothing was changed here. The id is
// checked twice because the mutex is released while the time is asked for, and that wait can run a
// request that removes the same instance.
bool OrviGlobalInstance::unregisterInProcess(uint64_t instId) {
    if (!servesInProcess()) return false;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        if (!isRegisteredLocked(instId)) return false;
    }
    // The time stays 0 in three cases: the leaving instance is the one that supplies the time, a
    // network thread may not wait, or no outside stream would carry it.
    uint64_t time = instId == 1 || impl::isOrviNetworkThread() || !registryWatchedFromOutside()
                        ? 0
                        : getEventTime();
    RegistryEvents events;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        // Released meanwhile: the request answers that as it always has.
        if (!isRegisteredLocked(instId)) return false;
        unregisterInstanceAndGenerateEvent(table_[instId], instId, time, events);
    }
    sendRegistryEvents(events);
    return true;
}

void OrviGlobalInstance::answerOnChannel(uint64_t channelId, const uint64_t* message) {
    // A served id has a zero upper half and bit 31 set. 0x80000005 is one, numbered 5; 0x5 is not,
    // and neither is 0x180000005, whose upper half is 1. The connection knows its request by
    // another id, so such an answer is translated back by answerAnonymous instead of being
    // delivered as it is.
    if (getMessageKind(message) == 0xE2 && isAnonymousServedId(getMessageRequestId(message))) {
        answerAnonymous(message);
        return;
    }
    try {
        // The Use object holds the channel until the delivery has returned, so its receiver cannot
        // be removed halfway through.
        impl::OrviChannelRegistry::Use use = channels_.use(channelId);
        use.receiver()->orviHandleMessage(message);
    } catch (const std::exception&) {
        // The connection has closed: there is nobody to answer.
    }
}

// Runs with the registry mutex held and takes the stream lock inside it. It only fills in the
// requests; sendRegistryEvents delivers them after the mutex has been released.
void OrviGlobalInstance::buildRegistryEvents(const char* what, uint64_t instId,
                                             const std::string& name, uint64_t time,
                                             RegistryEvents& events) {
    const bool removal = std::string(what) == "removed";
    // No stream is enabled, disabled or deleted meanwhile (nothing here waits).
    std::unique_lock<std::recursive_mutex> guard = eventAddOn_.lockStreams();
    std::vector<OrviEventStream*> streams(registryStreams_.streams().begin(),
                                          registryStreams_.streams().end());
    for (OrviEventStream* s : streams) {
        // An instance is not told of its own removal: by now its route is already cleared, so an
        // event for it could not arrive.
        if (removal && s->ecInstId == instId) continue;
        if (OrviInstanceEvent::isRegistryWatchOfInstanceZero(*s)) {
            // Its callback only forgets the streams to an instance that has gone.
            if (removal) events.removedForWatch = instId;
            continue;
        }
        // A network thread sends without waiting, so the answer finds a request kept for it.
        std::unique_ptr<OrviRequest> request(new OrviRequest(impl::isOrviNetworkThread()));
        s->emitEventBegin(request.get(), time);
        // A stream still building an event of its own skips this one.
        bool begun = s->currentRequest == request.get();
        s->addStringField(kEventField, what);
        s->addField(std::string(kInstIdField), instId);
        s->addStringField(kInstNameField, name);
        s->emitEventEnd(false);
        if (begun) events.requests.push_back(std::move(request));
    }
}

void OrviGlobalInstance::sendRegistryEvents(RegistryEvents& events) {
    // The own watch is told by a direct call before any request goes out, so streams to the
    // removed instance are forgotten first. Resetting the id here and clearing the requests at the
    // end leaves the object empty, so sending it again would do nothing.
    if (events.removedForWatch != kFree) eventAddOn_.instanceRemoved(events.removedForWatch);
    events.removedForWatch = kFree;
    for (std::unique_ptr<OrviRequest>& event : events.requests) {
        try {
            // May wait for a synchronous listener and run queued requests meanwhile, which is why
            // the caller must have released the registry mutex.
            own_.sendRequestAndWait(*event, false);
        } catch (const OrviErrorException&) {
            // A listener that cannot be reached misses the event.
            continue;
        }
        // Only an unanswered no-wait request that expects a response has to outlive this call. All
        // others are destroyed by the clear below.
        if (!event->isNoWait() || !event->wantsResponse() || event->hasResponseArrived()) continue;
        std::lock_guard<std::mutex> guard(detachedEventsMutex_);
        // Answered requests are swept out first, so the limit counts only those still open. With
        // 256 open, the oldest is dropped and the new one brings the count back to 256. An answer
        // that arrives just after the test above is swept out by a later call.
        detachedEvents_.erase(std::remove_if(detachedEvents_.begin(), detachedEvents_.end(),
                                             [](const std::unique_ptr<OrviRequest>& r) {
                                                 return r->hasResponseArrived();
                                             }),
                              detachedEvents_.end());
        // A listener that never answers must not make us keep its events for ever.
        if (detachedEvents_.size() >= kMaxDetachedEvents)
            detachedEvents_.erase(detachedEvents_.begin());
        detachedEvents_.push_back(std::move(event));
    }
    events.requests.clear();
}

// The caller holds the registry mutex, has checked that the id is registered and sends the
// collected events after unlocking.
void OrviGlobalInstance::unregisterInstanceAndGenerateEvent(InstanceEntry& entry, uint64_t instId,
                                                            uint64_t time, RegistryEvents& events) {
    if (logLevel_ > 0) {
        std::printf(kUnregisterEnterLog, static_cast<unsigned long long>(instId));
        std::fflush(stdout);
    }
    // Copied because the entry is reset below, while the event still needs the name.
    std::string name = entry.name;
    // A detached entry gave its name up already; it may have been taken again since.
    auto named = names_.find(name);
    // Example: instance 5 named "a" is detached and instance 9 then registers as "a". Removing 5
    // must leave the name alone, since it now belongs to 9.
    if (named != names_.end() && named->second == instId) names_.erase(named);
    if (!entry.detached) forgetOnChannel(entry.channelId, instId);
    // Resetting sets channelId to kFree, which is what marks the slot as unregistered. The
    // channel's list has to be updated before this, while the entry still knows its channel.
    entry = InstanceEntry();
    setRoute(instId, kFree);
    // Ids 0 and 1 are reserved and are not recycled; otherwise an ordinary instance could be given
    // the id under which the simulation time is requested.
    if (instId > 1) freeIds_.push_back(instId);
    buildRegistryEvents("removed", instId, name, time, events);
    if (logLevel_ > 0) {
        std::printf("%s", kUnregisterExitLog);
        std::fflush(stdout);
    }
}

void OrviGlobalInstance::instanceRegistry_unregisterInstance(OrviRequestContext& c) {
    uint64_t instId = c.getArgU64(kAInstIdKey);
    uint64_t time = instId == 1 || impl::isOrviNetworkThread() || !registryWatchedFromOutside()
                        ? 0
                        : getEventTime();
    bool notification = c.isNotification();
    uint64_t directChannel = kFree;
    RegistryEvents events;
    std::unique_lock<std::mutex> lock(registryMutex_);
    if (!isRegisteredLocked(instId)) {
        // Released before answering, because delivery can run the receiver on this very thread,
        // and the receiver may need the mutex.
        lock.unlock();
        if (!notification)
            orviHandleMessage(c.setError(E_unknown_instance_id, kUnknownInstanceId).data());
        return;
    }
    try {
        uint64_t caller = notification ? 0 : callerInstIdOfRequestId(c.getRequestIdOrZero());
        // Read before the removal, which wipes the entry. If instance 5 unregisters itself, its
        // route is gone by the time the answer is ready, so the channel is kept; if instance 3
        // unregisters 5, the answer is routed to 3 as usual.
        if (caller == instId) directChannel = table_[instId].channelId;
        unregisterInstanceAndGenerateEvent(table_[instId], instId, time, events);
    } catch (const OrviErrorException& e) {
        lock.unlock();
        if (notification) return;
        const std::vector<uint64_t>& response = c.setError(e.code, kUnregisterFailed);
        if (directChannel != kFree)
            answerOnChannel(directChannel, response.data());
        else
            orviHandleMessage(response.data());
        return;
    }
    lock.unlock();
    sendRegistryEvents(events);
    if (notification) return;
    // The caller's own route is gone: it is answered on its channel, if that is still there.
    const std::vector<uint64_t>& response = c.setResultNull();
    if (directChannel != kFree)
        answerOnChannel(directChannel, response.data());
    else
        orviHandleMessage(response.data());
}

void OrviGlobalInstance::instanceRegistry_getList(OrviRequestContext& c) {
    std::string prefix = c.getOptionalArgString(kPrefixKey, std::string());
    OrviU64JsonWriter& w = c.beginResult();
    {
        OrviU64JsonWriterScope array = w.beginArray();
        // Held only while the entries are written; the answer is routed after the block, when the
        // mutex is free and the array scope has ended. Free slots and detached instances are left
        // out, so the listed ids can have gaps.
        std::lock_guard<std::mutex> guard(registryMutex_);
        for (uint64_t id = 0; id < table_.size(); ++id) {
            if (!isListedLocked(id) || !matchesPrefix(table_[id].name, prefix)) continue;
            array.beginElement();
            writeInstanceInfo(w, id, table_[id].name);
        }
    }
    orviHandleMessage(c.finishResponse().data());
}

void OrviGlobalInstance::instanceRegistry_getInstanceInfoByInstId(OrviRequestContext& c) {
    uint64_t instId = c.getArgU64(kAInstIdKey);
    std::string name;
    {
        // The name is copied under the mutex, since another thread may reset the entry as soon as
        // it is released.
        std::lock_guard<std::mutex> guard(registryMutex_);
        if (isListedLocked(instId)) name = table_[instId].name;
    }
    if (name.empty()) {
        orviHandleMessage(c.setError(E_unknown_instance_id, kUnknownInstanceId).data());
        return;
    }
    writeInstanceInfo(c.beginResult(), instId, name);
    orviHandleMessage(c.finishResponse().data());
}

void OrviGlobalInstance::instanceRegistry_getInstanceInfoByName(OrviRequestContext& c) {
    std::string name = c.getArgString(kInstNameKey);
    uint64_t id = kFree;
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        // No separate test for detached instances is made here: a detached entry has given up its
        // name, so a hit is an instance that still owns it.
        auto it = names_.find(name);
        if (it != names_.end()) id = it->second;
    }
    if (id == kFree) {
        orviHandleMessage(c.setError(E_unknown_instance_name, kUnknownInstanceName).data());
        return;
    }
    writeInstanceInfo(c.beginResult(), id, name);
    orviHandleMessage(c.finishResponse().data());
}

// The per-instance calls are made with the registry mutex released: each waits for its answer,
// and the wait runs queued requests (a registry request among them would take the mutex).
std::vector<uint64_t> OrviGlobalInstance::listedIds() const {
    // A snapshot in ascending order. An instance may leave before the caller reaches its id, so
    // callers have to cope with a call that fails.
    std::vector<uint64_t> ids;
    std::lock_guard<std::mutex> guard(registryMutex_);
    for (uint64_t id = 0; id < table_.size(); ++id)
        if (isListedLocked(id)) ids.push_back(id);
    return ids;
}

// Switches all listed instances, not just those in the set: the rest get the opposite state. With
// the set {3, 5} and enable true, 3 and 5 are enabled and 4 is disabled; with enable false it is
// the reverse. An empty set gives every listed instance the opposite of enable.
void OrviGlobalInstance::perInstanceExecution_setStateAll(OrviRequestContext& c) {
    std::vector<uint64_t> set = c.getArgU64Array(kInstanceSetKey);
    bool enable = c.getArgBool(kEnableKey);
    {
        std::lock_guard<std::mutex> guard(registryMutex_);
        // The whole set is checked before anything is switched, so one unknown id rejects the
        // request with no state changed.
        for (uint64_t id : set)
            if (!isListedLocked(id)) {
                orviHandleMessage(c.setError(E_unknown_instance_id, kUnknownIdInSet).data());
                return;
            }
    }
    for (uint64_t id : listedIds()) {
        bool inSet = false;
        for (uint64_t s : set) inSet = inSet || s == id;
        try {
            own_.getThrowingCallAdapter().perInstanceExecution_setState(id,
                                                                        inSet ? enable : !enable);
        } catch (const OrviErrorException&) {
            // One instance that cannot be switched does not stop the others.
        }
    }
    // The result is null even when some instances could not be switched; the caller can find out
    // with getStateAll.
    orviHandleMessage(c.setResultNull().data());
}

// Asks the instances one after another, so the result is not a picture of a single moment. An
// instance that returns an error or cannot be reached appears in neither list.
void OrviGlobalInstance::perInstanceExecution_getStateAll(OrviRequestContext& c) {
    std::vector<uint64_t> enabled, disabled;
    for (uint64_t id : listedIds()) {
        try {
            bool state = false;
            if (own_.getThrowingCallAdapter().perInstanceExecution_getState(id, state) != E_ok)
                continue;
            (state ? enabled : disabled).push_back(id);
        } catch (const OrviErrorException&) {
        }
    }
    {
        // The inner block ends the object scope before finishResponse is called.
        OrviU64JsonWriterScope o = c.beginResult().beginObject();
        o.addMember(kEnabledSetKey, enabled);
        o.addMember(kDisabledSetKey, disabled);
    }
    orviHandleMessage(c.finishResponse().data());
}

}  // namespace r0master
}  // namespace orvi
