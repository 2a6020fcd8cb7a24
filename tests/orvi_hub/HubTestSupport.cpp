#include "tests/orvi_hub/HubTestSupport.h"

namespace hubtest {

void RecordingProxy::deliver(OrviInterface* receiver, uint64_t dest, const uint64_t* message) {
    deliveries.push_back(
        {dest, std::vector<uint64_t>(message, message + getMessageLength(message))});
    receiver->orviHandleMessage(message);
}

OrviErrorCode RecordingProxy::processAsyncMessages(bool) {
    return E_current_thread_does_not_have_a_message_queue;
}

std::vector<std::string> RecordingProxy::texts() const {
    std::vector<std::string> out;
    for (const Delivery& d : deliveries) out.push_back(u64JsonToJsonString(d.words.data()));
    return out;
}

SwitchableInstance::SwitchableInstance(OrviConnectionInterface* c, const std::string& name)
    : instance(c, name, OrviInstance::kThrowOnError) {
    instance.getFunctionDecoder().registerFunction(this, &SwitchableInstance::setState,
                                                   "perInstanceExecution_setState", "{}", "test");
    instance.getFunctionDecoder().registerFunction(this, &SwitchableInstance::getState,
                                                   "perInstanceExecution_getState", "{}", "test");
}

void SwitchableInstance::setState(OrviRequestContext& c) {
    enabled = c.getArgBool(OrviU64JsonKey("enable"));
    instance.sendMessage(c.setResultNull().data());
}

void SwitchableInstance::getState(OrviRequestContext& c) {
    {
        OrviU64JsonWriterScope o = c.beginResult().beginObject();
        o.addMember(OrviU64JsonKey("enable"), enabled);
    }
    instance.sendMessage(c.finishResponse().data());
}

}  // namespace hubtest
