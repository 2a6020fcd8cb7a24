// Helpers for driving the global instance with real Orvi instances: a proxy that records
// every delivery, and an instance that answers the per-instance execution functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/orvi/OrviErrorException.h"
#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/OrviJsonText.h"
#include "debug/orvi/OrviMessage.h"
#include "debug/orvi/OrviRequestContext.h"

namespace hubtest {

using namespace orvi::r0master;

// Delivers at once, as the built-in proxy does, and keeps a copy of each message.
class RecordingProxy : public OrviProxyInterface {
  public:
    struct Delivery {
        uint64_t dest;
        std::vector<uint64_t> words;
    };
    void deliver(OrviInterface* receiver, uint64_t dest, const uint64_t* message) override {
        deliveries.push_back({dest, std::vector<uint64_t>(message, message + getMessageLength(message))});
        receiver->orviHandleMessage(message);
    }
    OrviErrorCode processAsyncMessages(bool) override { return E_current_thread_does_not_have_a_message_queue; }
    // Every delivery's JSON text, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Delivery& d : deliveries) out.push_back(u64JsonToJsonString(d.words.data()));
        return out;
    }
    std::vector<Delivery> deliveries;
};

// An instance with a per-instance execution state of its own.
class SwitchableInstance {
  public:
    SwitchableInstance(OrviConnectionInterface* c, const std::string& name)
        : instance(c, name, OrviInstance::kThrowOnError) {
        instance.getFunctionDecoder().registerFunction(this, &SwitchableInstance::setState,
                                                       "perInstanceExecution_setState", "{}", "test");
        instance.getFunctionDecoder().registerFunction(this, &SwitchableInstance::getState,
                                                       "perInstanceExecution_getState", "{}", "test");
    }
    uint64_t id() const { return instance.getInstId(); }
    void setState(OrviRequestContext& c) {
        enabled = c.getArgBool(OrviU64JsonKey("enable"));
        instance.sendMessage(c.setResultNull().data());
    }
    void getState(OrviRequestContext& c) {
        {
            OrviU64JsonWriterScope o = c.beginResult().beginObject();
            o.addMember(OrviU64JsonKey("enable"), enabled);
        }
        instance.sendMessage(c.finishResponse().data());
    }
    OrviInstance instance;
    bool enabled = true;
};

// The code and message of a throwing call.
template <class Fn>
std::pair<OrviErrorCode, std::string> errorOf(Fn call) {
    try {
        call();
    } catch (const OrviErrorException& e) {
        return {e.code, e.getMessage()};
    }
    return {E_ok, std::string()};
}

}  // namespace hubtest
