#pragma once
// What a service add-on needs of the Orvi instance it is attached to. The instance (or a thin
// adapter over it) implements this; tests use a host of their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviServiceRequest.h"
#include "protocol/orvi/OrviErrorCode.h"

namespace orvi {
namespace r0master {

struct EventSourceInfo;
class OrviRequest;

struct EventCounterMode {
    bool overflowReload = false;
    bool overflowDisableTrace = false;
    bool overflowStopSim = false;
    bool overflowTrace = false;
    bool nonOverflowTrace = false;
};

// The arguments of an eventStream_create call to another instance; members are sent only when
// given or true.
struct EventStreamCreateCall {
    uint64_t evSrcId = 0;
    uint64_t ecInstId = 0;
    bool hasFields = false;
    std::vector<std::string> fields;
    std::string ecFunc;
    bool counter = false;
    uint64_t startVal = 0;
    bool hasCounterMode = false;
    EventCounterMode counterMode;
    bool disable = false;
    bool ringBuffer = false;
    bool syncEc = false;
};

class OrviServiceHost {
  public:
    using Handler = std::function<void(OrviServiceRequest&)>;

    virtual ~OrviServiceHost() = default;

    virtual uint64_t getInstId() const = 0;
    virtual std::string getInstanceName() const = 0;

    // Adds a function to the instance's decoder under its description; a name registered twice
    // throws OrviInternalError.
    // ownerTypeName: a text that outlives the instance (a literal).
    virtual void registerFunction(const std::string& name, const char* ownerTypeName,
                                  Handler handler) = 0;
    // An ec_ function of the instance itself, described as an event callback; it receives the
    // event's fields and answers a code (a request gets Null or that error).
    using EventCallback = std::function<OrviErrorCode(const OrviValueMap& fields)>;
    virtual void registerEventCallback(const std::string& name, const std::string& description,
                                       const char* ownerTypeName, EventCallback callback) = 0;

    // Emits the instance's state-changed event when that is due.
    virtual void notifyStateChanged() = 0;

    // Sends a begun request. One that wants no response goes out as a notification and
    // returns at once; otherwise it gets its id and returns when the response arrived, the
    // instance processing incoming messages meanwhile (services may be re-entered).
    virtual void sendRequestAndWait(OrviRequest& request) = 0;

    // Typed calls to other instances; each answers the response's error code.
    virtual OrviErrorCode callSimulationTimeStop(uint64_t targetInstId) = 0;
    virtual OrviErrorCode callSimulationTimeGet(uint64_t targetInstId, uint64_t& ticks) = 0;
    virtual OrviErrorCode callGetEventSource(uint64_t targetInstId, const std::string& name,
                                             EventSourceInfo& out) = 0;
    virtual OrviErrorCode callCreateEventStream(uint64_t targetInstId,
                                                const EventStreamCreateCall& call,
                                                uint64_t& esId) = 0;
};

// Wraps a service function so that an OrviErrorException thrown inside it becomes the error
// response (code, message, data) of the call.
OrviServiceHost::Handler makeServiceHandler(std::function<void(OrviServiceRequest&)> function);

}  // namespace r0master
}  // namespace orvi
