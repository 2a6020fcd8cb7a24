/*
 * Answers the simulation requests of one instance by passing them to delegates, and publishes
 * simulation phases as events. Before instantiation it offers parameter information, parameter
 * values and instantiate; once instantiate succeeds, these are replaced by reset. Requests that
 * wait for instantiation are parked by id and answered from notifySimPhase when the initial reset
 * has ended. Attach an instance before requests can arrive, and set the event handler before
 * notifying a phase. The mutex covers the parameter list, its cache mode, the instantiated flag
 * and the parked ids.
 */
#include "protocol/orvi/OrviInstanceSimulation.h"

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviEventPublishing.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace r0master {

namespace {
const char* const kOwner = "OrviInstanceSimulation";
constexpr OrviU64JsonKey kPrefixKey("prefix");
constexpr OrviU64JsonKey kDataKey("data");
constexpr OrviU64JsonKey kAllowPartialResetKey("allowPartialReset");
}  // namespace

OrviInstanceSimulation::OrviInstanceSimulation(OrviInstance* instance) {
    // All ones means no event source yet, the same value getPhaseEventSourceId returns for a phase
    // out of range.
    for (uint64_t& id : phaseSourceIds_) id = ~uint64_t(0);
    if (instance) attachTo(instance);
}

OrviInstanceSimulation::~OrviInstanceSimulation() {
    // The stream sets come from the event add-on and are not deleted here. That add-on must still
    // exist at this point if an event handler was set.
    for (OrviEventStreamSetInterface* streams : phaseStreams_)
        if (streams) streams->disableAll();
}

void OrviInstanceSimulation::attachTo(OrviInstance* instance) {
    if (!instance) throw OrviInternalError("Cannot attach to a nullptr Orvi instance");
    // An object serves one instance for its whole life; there is no detach.
    if (instance_)
        throw OrviInternalError(
            "OrviInstanceSimulation object already attached to an Orvi instance.");
    instance_ = instance;
    OrviFunctionDecoder& d = instance->getFunctionDecoder();
    d.registerFunction(this, &OrviInstanceSimulation::simulation_getInstantiationParameterInfo,
                       "simulation_getInstantiationParameterInfo",
                       orviFunctionDescription::simulation_getInstantiationParameterInfo, kOwner);
    d.registerFunction(this, &OrviInstanceSimulation::simulation_setInstantiationParameterValues,
                       "simulation_setInstantiationParameterValues",
                       orviFunctionDescription::simulation_setInstantiationParameterValues, kOwner);
    d.registerFunction(this, &OrviInstanceSimulation::simulation_instantiate,
                       "simulation_instantiate", orviFunctionDescription::simulation_instantiate,
                       kOwner);
    d.registerFunction(this, &OrviInstanceSimulation::simulation_requestShutdown,
                       "simulation_requestShutdown",
                       orviFunctionDescription::simulation_requestShutdown, kOwner);
    d.registerFunction(this, &OrviInstanceSimulation::simulation_waitForInstantiation,
                       "simulation_waitForInstantiation",
                       orviFunctionDescription::simulation_waitForInstantiation, kOwner);
}

void OrviInstanceSimulation::setEventHandler(OrviEventAddOnInterface& eventAddOn) {
    // Entry 0 stands for the whole array, since the loop below fills it first.
    if (phaseStreams_[0]) throw OrviInternalError("Simulation event handler is already set");
    for (int32_t phase = 0; phase < kOrviSimPhaseCount; ++phase)
        phaseStreams_[phase] = &eventAddOn.addEventSourceWithStreamSet(
            orviSimPhaseName(phase), orviSimPhaseDescription(phase), {}, phaseSourceIds_[phase]);
}

void OrviInstanceSimulation::setGetInstantiationParameterInfoDelegate(
    const GetInstantiationParameterInfoDelegate& d, uint32_t cacheMode) {
    std::lock_guard<std::mutex> guard(mutex_);
    getParameterInfo_ = d;
    cacheMode_ = cacheMode;
    // Drops the list obtained from the previous delegate, so that it is not reported as the new
    // one's.
    parameters_.clear();
}

uint64_t OrviInstanceSimulation::getPhaseEventSourceId(int32_t phase) const {
    return phase >= 0 && phase < kOrviSimPhaseCount ? phaseSourceIds_[phase] : ~uint64_t(0);
}

bool OrviInstanceSimulation::isInstantiated() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return instantiated_;
}

void OrviInstanceSimulation::send(const std::vector<uint64_t>& words) {
    // Without a global interface the response is dropped silently.
    if (instance_->getGlobalInterface())
        instance_->getGlobalInterface()->orviHandleMessage(words.data());
}

// Swaps the functions on offer. It does not set instantiated_: that waits for the end of the
// initial reset, so isInstantiated can still be false while simulation_reset is already available.
void OrviInstanceSimulation::enterInstantiatedState() {
    OrviFunctionDecoder& d = instance_->getFunctionDecoder();
    d.unregisterFunction("simulation_getInstantiationParameterInfo");
    d.unregisterFunction("simulation_setInstantiationParameterValues");
    d.unregisterFunction("simulation_instantiate");
    {
        std::lock_guard<std::mutex> guard(mutex_);
        parameters_.clear();
    }
    d.registerFunction(this, &OrviInstanceSimulation::simulation_reset, "simulation_reset",
                       orviFunctionDescription::simulation_reset, kOwner);
}

void OrviInstanceSimulation::simulation_getInstantiationParameterInfo(OrviRequestContext& context) {
    std::string prefix = context.getOptionalArgString(kPrefixKey, std::string());
    OrviU64JsonWriter& w = context.beginResult();
    {
        OrviU64JsonWriterScope array = w.beginArray();
        std::lock_guard<std::mutex> guard(mutex_);
        if (cacheMode_ == kAskEveryTime || cacheMode_ == kAskOnce) {
            // Runs with the mutex held, so the delegate must not call isInstantiated or anything
            // else here that locks it. It fills the complete list and the prefix is applied
            // afterwards, which lets a kept list serve a later request with another prefix. With
            // kAskOnce the first request asks and switches to kKept, and the second is served from
            // parameters_.
            getParameterInfo_(parameters_);
            if (cacheMode_ == kAskOnce) cacheMode_ = kKept;
        }
        for (const ResourceInfo& info : parameters_) {
            if (!isSameOrChildName(info.name, prefix)) continue;
            array.beginElement();
            writeU64Json(w, info);
        }
        if (cacheMode_ == kAskEveryTime) parameters_.clear();
    }
    // Sent after the block has released the mutex, because delivering a message may bring in
    // another request that needs it.
    send(context.finishResponse());
}

void OrviInstanceSimulation::simulation_setInstantiationParameterValues(
    OrviRequestContext& context) {
    OrviU64JsonArrayReader data = context.getArgArray(kDataKey);
    OrviU64JsonReader& r = data.reader();
    while (data.nextElement()) {
        InstantiationParameterValue value;
        OrviU64JsonReader element = r.nextValueReader();
        readU64Json(element, value);
        // The first refusal ends the request. With three values of which the second is refused,
        // the third never reaches the delegate and the error names the second.
        OrviErrorCode code = setParameterValue_(value);
        if (code != E_ok) {
            // A refused value is reported, not passed over: the elements before it stay set.
            send(context.setError(code, kParameterRefusedMessage, orviMemberNameText(value.name)));
            return;
        }
    }
    send(context.setResultNull());
}

void OrviInstanceSimulation::simulation_instantiate(OrviRequestContext& context) {
    InstantiationResult result;
    result.success = true;
    // A failing delegate is not turned into an error response: the caller gets a normal result
    // with success false. The delegate can also return E_ok and clear success itself.
    if (instantiate_(result) != E_ok) result.success = false;
    writeU64Json(context.beginResult(), result);
    send(context.finishResponse());
    // The answer has already gone out when the functions change. After a failure they stay
    // registered, so the caller can set other values and try again.
    if (result.success) enterInstantiatedState();
}

void OrviInstanceSimulation::simulation_reset(OrviRequestContext& context) {
    bool allowPartial = false;
    context.getOptionalArgBool(kAllowPartialResetKey, allowPartial);
    OrviErrorCode code = reset_(allowPartial ? kAllowPartialReset : 0);
    send(code == E_ok ? context.setResultNull() : context.setError(code, kResetFailedMessage));
}

void OrviInstanceSimulation::simulation_requestShutdown(OrviRequestContext& context) {
    OrviErrorCode code = requestShutdown_();
    send(code == E_ok ? context.setResultNull() : context.setError(code, kShutdownFailedMessage));
}

void OrviInstanceSimulation::simulation_waitForInstantiation(OrviRequestContext& context) {
    {
        // Testing the flag and parking the id under one lock keeps notifySimPhase from slipping in
        // between, which would leave the id parked after the list was emptied. Returning without a
        // response keeps the caller waiting.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!instantiated_) {
            waiters_.push_back(context.getRequestIdOrZero());
            return;
        }
    }
    send(context.setResultNull());
}

void OrviInstanceSimulation::notifySimPhase(uint64_t time, int32_t phase) {
    if (phase < 0 || phase >= kOrviSimPhaseCount)
        throw OrviInternalError("Invalid simulation phase");
    OrviEventStreamSetInterface* streams = phaseStreams_[phase];
    if (!streams)
        throw OrviInternalError("OrviInstanceSimulation has not been set up to emit events.");
    // Without listeners only the event is skipped; the waiters below are still released.
    if (!streams->empty()) {
        streams->emitEventBegin(time);
        streams->emitEventEnd();
    }
    if (phase != ORVI_SIM_PHASE_INITIAL_RESET_LEAVE) return;
    std::vector<uint64_t> waiters;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        instantiated_ = true;
        // Setting the flag and taking the list in one step means a request is either in this list
        // or sees the flag and is answered directly. A repeated notification finds the list empty,
        // so no id is answered twice.
        waiters.swap(waiters_);
    }
    for (uint64_t id : waiters) {
        // The request contexts are long gone, so the response is built from the id alone, which
        // also yields the caller's instance id. Sending happens outside the lock, in order of
        // arrival.
        OrviU64JsonWriter w;
        size_t header = w.beginResponse(callerInstIdOfRequestId(id));
        w.setResponseRequestId(header, id);
        w.endResponse(header);
        send(w.words());
    }
}

}  // namespace r0master
}  // namespace orvi
