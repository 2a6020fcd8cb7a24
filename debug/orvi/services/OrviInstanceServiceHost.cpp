#include "debug/orvi/services/OrviInstanceServiceHost.h"

#include "debug/orvi/services/EventSourceInfo.h"
#include "protocol/orvi/OrviCallAdapter.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequest.h"

namespace orvi {
namespace r0master {

const char* findOrviFunctionDescription(const std::string& name) {
    for (const OrviFunctionDescriptionEntry& e : kOrviFunctionDescriptions)
        if (e.name && name == e.name) return e.json;
    return nullptr;
}

bool OrviContextServiceRequest::findArg(const OrviU64JsonKey& key, OrviU64JsonReader& value) {
    OrviU64JsonObjectReader& params = context_.params();
    if (!params.findMember(key)) return false;
    value = params.reader().nextValueReader();
    return true;
}

uint64_t OrviContextServiceRequest::getCallerInstId() const {
    return context_.isNotification() ? 0 : callerInstIdOfRequestId(context_.getRequestIdOrZero());
}

OrviInstanceServiceHost::~OrviInstanceServiceHost() {
    OrviFunctionDecoder& decoder = instance_.getFunctionDecoder();
    for (auto& f : functions_)
        if (decoder.isRegistered(f.first)) decoder.unregisterFunction(f.first);
    for (auto& c : callbacks_)
        if (decoder.isRegistered(c.first)) instance_.unregisterEventCallback(c.first);
}

uint64_t OrviInstanceServiceHost::getInstId() const { return instance_.getInstId(); }

std::string OrviInstanceServiceHost::getInstanceName() const { return instance_.getName(); }

void OrviInstanceServiceHost::sendResponse(OrviRequestContext& context) {
    if (context.isNotification()) return;
    const std::vector<uint64_t>& words = context.finishResponse();
    if (OrviInterface* global = instance_.getGlobalInterface())
        global->orviHandleMessage(words.data());
}

void OrviInstanceServiceHost::Function::call(OrviRequestContext& context) {
    OrviContextServiceRequest request(context);
    handler(request);
    host->sendResponse(context);
}

void OrviInstanceServiceHost::registerFunction(const std::string& name, const char* ownerTypeName,
                                               Handler handler) {
    const char* description = findOrviFunctionDescription(name);
    if (!description)
        throw OrviInternalError("OrviInstanceServiceHost::registerFunction(" + name +
                                "): no function description");
    std::unique_ptr<Function> function(new Function{this, std::move(handler)});
    instance_.getFunctionDecoder().registerFunction(function.get(), &Function::call, name,
                                                    description, ownerTypeName);
    functions_.emplace_back(name, std::move(function));
}

OrviErrorCode OrviInstanceServiceHost::Callback::call(uint64_t, const OrviValueMap& fields,
                                                      uint64_t, uint64_t, bool, std::string&) {
    return callback(fields);
}

void OrviInstanceServiceHost::registerEventCallback(const std::string& name,
                                                    const std::string& description,
                                                    const char* ownerTypeName,
                                                    EventCallback callback) {
    std::unique_ptr<Callback> entry(new Callback{std::move(callback)});
    instance_.registerEventCallback(
        OrviEventCallbackDelegate::bind<Callback, &Callback::call>(entry.get()), name, description,
        ownerTypeName);
    callbacks_.emplace_back(name, std::move(entry));
}

void OrviInstanceServiceHost::notifyStateChanged() { instance_.notifyStateChanged(); }

void OrviInstanceServiceHost::sendRequestAndWait(OrviRequest& request) {
    instance_.sendRequestAndWait(request, false);
}

OrviErrorCode OrviInstanceServiceHost::callSimulationTimeStop(uint64_t targetInstId) {
    return instance_.getNonThrowingCallAdapter().simulationTime_stop(targetInstId);
}

OrviErrorCode OrviInstanceServiceHost::callSimulationTimeGet(uint64_t targetInstId,
                                                             uint64_t& ticks) {
    OrviSimulationTime time;
    OrviErrorCode code =
        instance_.getNonThrowingCallAdapter().getSimulationTime(targetInstId, time);
    if (code == E_ok) ticks = time.ticks;
    return code;
}

OrviErrorCode OrviInstanceServiceHost::callGetEventSource(uint64_t targetInstId,
                                                          const std::string& name,
                                                          EventSourceInfo& out) {
    uint64_t evSrcId = 0;
    OrviValue info;
    OrviErrorCode code = instance_.getNonThrowingCallAdapter().event_getEventSource(
        targetInstId, name, evSrcId, &info);
    if (code != E_ok) return code;
    if (info.getType() == OrviValue::Object) {
        OrviU64JsonReader reader(info);
        readU64Json(reader, out);
    }
    out.evSrcId = evSrcId;
    return E_ok;
}

OrviErrorCode OrviInstanceServiceHost::callCreateEventStream(uint64_t targetInstId,
                                                             const EventStreamCreateCall& call,
                                                             uint64_t& esId) {
    OrviEventStreamCreateOptions options;
    options.fields = call.hasFields ? &call.fields : nullptr;
    options.ecFunc = call.ecFunc;
    options.counter = call.counter;
    options.startVal = call.startVal;
    OrviEventCounterMode mode{call.counterMode.overflowReload,
                              call.counterMode.overflowDisableTrace,
                              call.counterMode.overflowStopSim, call.counterMode.overflowTrace,
                              call.counterMode.nonOverflowTrace};
    options.counterMode = call.hasCounterMode ? &mode : nullptr;
    options.disable = call.disable;
    options.ringBuffer = call.ringBuffer;
    options.syncEc = call.syncEc;
    return instance_.getNonThrowingCallAdapter().eventStream_create(targetInstId, call.evSrcId,
                                                                    call.ecInstId, options, esId);
}

}  // namespace r0master
}  // namespace orvi
