/*
 * Answers three requests about simulation time and reports its starts and stops as an event,
 * leaving the real work to delegates set by the owner. attachTo registers the handlers with the
 * instance's decoder; a request then reaches a handler, which calls its delegate, builds the
 * answer in the request context and passes it to send. setEventHandler creates the event source,
 * and notifySimulationTimeEvent fills an event from the same delegate that answers
 * simulationTime_get. The two set-up steps are independent of each other, and neither can be
 * repeated once it has succeeded.
 */
#include "protocol/orvi/OrviInstanceSimulationTime.h"

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviEventPublishing.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace r0master {

namespace {
const char* const kOwner = "OrviInstanceSimulationTime";
constexpr OrviU64JsonKey kTicksKey("ticks");
constexpr OrviU64JsonKey kTickHzKey("tickHz");
constexpr OrviU64JsonKey kRunningKey("running");
constexpr OrviU64JsonKey kTicksField("TICKS");
constexpr OrviU64JsonKey kTickHzField("TICK_HZ");
constexpr OrviU64JsonKey kRunningField("RUNNING");
constexpr OrviU64JsonKey kReasonField("REASON");

std::vector<OrviEventFieldDescription> simulationTimeFields() {
    std::vector<OrviEventFieldDescription> fields = {
        {"TICKS",
         "uint",
         8,
         "Current simulation time in ticks. One tick is 1/TICK_HZ seconds long.",
         {}},
        {"TICK_HZ", "uint", 8, "Time resolution of the TICKS value in Hz.", {}},
        {"RUNNING", "bool", 1, "True if the simulation is now running, else False (stopped).", {}},
        {"REASON",
         "uint",
         8,
         "Reason why simulation time stopped. Optional: Only present when stopped (RUNNING=False).",
         {}},
        {"INST_ID",
         "uint",
         8,
         "The instance id which originally caused the simulation time event. Optional.",
         {}},
    };
    const char* const reasons[] = {"UNKNOWN", "STOP", "BREAKPOINT", "EVENT_COUNTER_OVERFLOW"};
    // The position in reasons is the value sent in REASON, so 2 reads as BREAKPOINT. Index 3 picks
    // the REASON entry of the list above, so inserting a field before it means changing this index
    // too.
    for (uint64_t i = 0; i < 4; ++i)
        fields[3].enums.push_back({OrviValue::fromU64(i), reasons[i], ""});
    return fields;
}
}  // namespace

OrviInstanceSimulationTime::OrviInstanceSimulationTime(OrviInstance* instance,
                                                       OrviEventAddOnInterface* eventAddOn) {
    // A null argument postpones its step: the owner can call attachTo or setEventHandler later.
    if (instance) attachTo(instance);
    if (eventAddOn) setEventHandler(*eventAddOn);
}

OrviInstanceSimulationTime::~OrviInstanceSimulationTime() {
    if (streams_) streams_->disableAll();
}

void OrviInstanceSimulationTime::attachTo(OrviInstance* instance) {
    // Both checks come before the first registration, so a refused call leaves the decoder and
    // instance_ as they were.
    if (instance_)
        throw OrviInternalError("SimulationTime add-on already attached to OrviInstance");
    if (!instance) throw OrviInternalError("Cannot attach to a nullptr Orvi instance");
    OrviFunctionDecoder& decoder = instance->getFunctionDecoder();
    decoder.registerFunction(this, &OrviInstanceSimulationTime::simulationTime_run,
                             "simulationTime_run", orviFunctionDescription::simulationTime_run,
                             kOwner);
    decoder.registerFunction(this, &OrviInstanceSimulationTime::simulationTime_stop,
                             "simulationTime_stop", orviFunctionDescription::simulationTime_stop,
                             kOwner);
    decoder.registerFunction(this, &OrviInstanceSimulationTime::simulationTime_get,
                             "simulationTime_get", orviFunctionDescription::simulationTime_get,
                             kOwner);
    instance_ = instance;
}

void OrviInstanceSimulationTime::setEventHandler(OrviEventAddOnInterface& eventAddOn) {
    // A second source would replace streams_, and the destructor would then disable only the newer
    // set.
    if (streams_) throw OrviInternalError("SimulationTime event handler is already set");
    streams_ = &eventAddOn.addEventSourceWithStreamSet(kSourceName, kSourceDescription,
                                                       simulationTimeFields(), evSrcId_);
}

void OrviInstanceSimulationTime::send(OrviRequestContext&, const uint64_t* words) {
    // Without an instance or a global interface the message is dropped and the handler is not
    // told.
    if (instance_ && instance_->getGlobalInterface())
        instance_->getGlobalInterface()->orviHandleMessage(words);
}

void OrviInstanceSimulationTime::simulationTime_run(OrviRequestContext& context) {
    OrviErrorCode code = run_();
    send(context,
         (code == E_ok ? context.setResultNull() : context.setError(code, kRunFailedMessage))
             .data());
}

void OrviInstanceSimulationTime::simulationTime_stop(OrviRequestContext& context) {
    OrviErrorCode code = stop_();
    send(context,
         (code == E_ok ? context.setResultNull() : context.setError(code, kStopFailedMessage))
             .data());
}

void OrviInstanceSimulationTime::simulationTime_get(OrviRequestContext& context) {
    // Preset so that a delegate which answers E_ok without setting the values yields all ones for
    // ticks and tickHz, not indeterminate words.
    uint64_t ticks = ~uint64_t(0), tickHz = ~uint64_t(0);
    bool running = false;
    OrviErrorCode code = get_(ticks, tickHz, running);
    if (code != E_ok) {
        send(context, context.setError(code, kGetFailedMessage).data());
        return;
    }
    {
        // The block ends the object scope before finishResponse is called, so the object is closed
        // before the message around it.
        OrviU64JsonWriterScope object = context.beginResult().beginObject();
        object.addMember(kTicksKey, ticks);
        object.addMember(kTickHzKey, tickHz);
        object.addMember(kRunningKey, running);
    }
    send(context, context.finishResponse().data());
}

void OrviInstanceSimulationTime::notifySimulationTimeEvent(int32_t reason) {
    if (!streams_) throw OrviInternalError("Event handler not set on SimulationTime add-on");
    // With no stream to write to, the get delegate is not called at all.
    if (streams_->empty()) return;
    uint64_t ticks = 0, tickHz = 0;
    bool running = false;
    get_(ticks, tickHz, running);
    streams_->emitEventBegin(ticks);
    streams_->addField(kTicksField, ticks);
    streams_->addField(kTickHzField, tickHz);
    streams_->addBoolField(kRunningField, running);
    // A reason is sent only for a stop, and 0 is expressed by leaving the field out: reason 2 with
    // running false adds REASON 2, while reason 0, or any reason while running, adds nothing.
    if (!running && reason != 0) streams_->addSignedField(kReasonField, reason);
    streams_->emitEventEnd();
}

}  // namespace r0master
}  // namespace orvi
