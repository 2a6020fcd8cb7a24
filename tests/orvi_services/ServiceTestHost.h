#pragma once
// A service host for the add-on tests: it keeps the registered functions, calls them with
// arguments given as JSON text, records what the add-on sends and lets a test play the client
// of a synchronous event callback.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "debug/orvi/services/EventSourceInfo.h"
#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequest.h"

namespace orvi {
namespace r0master {
namespace test {

std::string wordsToJson(const uint64_t* words, size_t size);

// What a function answered.
struct Answer {
    int answers = 0;
    bool isError = false;
    OrviErrorCode code = E_ok;
    std::string message;
    std::string data;
    std::vector<uint64_t> result;

    // The result as compact JSON text, or "error 0x...: message".
    std::string json() const;
    std::string error() const;
    uint64_t resultU64() const;
};

// One call: the params object parsed from JSON text, and the answer the function gave.
class TestServiceCall : public OrviServiceRequest {
  public:
    explicit TestServiceCall(const std::string& paramsJson, uint64_t caller = 0,
                             bool notification = false);

    bool findArg(const OrviU64JsonKey& key, OrviU64JsonReader& value) override;
    bool isNotification() const override { return notification_; }
    uint64_t getCallerInstId() const override { return caller_; }
    OrviU64JsonWriter& beginResult() override;
    void setResultNull() override;
    void setError(OrviErrorCode c, const std::string& m, const std::string& d) override;

    Answer answer() const;

    int answers = 0;
    bool isError = false;
    OrviErrorCode code = E_ok;
    std::string message;
    std::string data;
    OrviU64JsonWriter result;

  private:
    OrviU64JsonWriter params_;
    OrviU64JsonReader reader_;
    std::optional<OrviU64JsonObjectReader> object_;
    uint64_t caller_;
    bool notification_;
};

struct SentMessage {
    std::vector<uint64_t> words;
    bool isRequest = false;
    std::string method() const;
    uint64_t target() const { return words[2]; }
    // The params object as JSON text.
    std::string params() const;
};

// Stores an answer in a request as if it had arrived: an error when code is not E_ok, else
// the result given as JSON text.
void storeTestResponse(OrviRequest& request, OrviErrorCode code,
                       const std::string& message = std::string(),
                       const std::string& resultJson = "null");

class TestServiceHost : public OrviServiceHost {
  public:
    static constexpr const char* kDuplicatePrefix =
        "OrviFunctionDecoderInternal::registerFunction(";

    uint64_t getInstId() const override { return instId; }
    std::string getInstanceName() const override { return name; }
    void registerFunction(const std::string& fn, const char* ownerTypeName,
                          Handler handler) override;
    void registerEventCallback(const std::string& fn, const std::string&, const char*,
                               EventCallback callback) override;
    void notifyStateChanged() override { ++stateChanges; }
    void sendRequestAndWait(OrviRequest& request) override;
    OrviErrorCode callSimulationTimeStop(uint64_t target) override;
    OrviErrorCode callSimulationTimeGet(uint64_t, uint64_t& ticks) override;
    OrviErrorCode callGetEventSource(uint64_t target, const std::string& source,
                                     EventSourceInfo& out) override;
    OrviErrorCode callCreateEventStream(uint64_t target, const EventStreamCreateCall& call,
                                        uint64_t& esId) override;

    // Calls a registered function with params given as JSON text ("instId" is added).
    Answer call(const std::string& fn, const std::string& params = "{}", uint64_t caller = 0,
                bool notification = false);

    uint64_t instId = 5;
    std::string name = "test.instance";
    std::map<std::string, Handler> functions;
    std::vector<std::string> order;
    std::map<std::string, std::string> owners;
    std::map<std::string, EventCallback> callbacks;
    int stateChanges = 0;
    std::vector<SentMessage> messages;
    std::function<void(const SentMessage&)> onSend;
    // Plays the called instance: stores its answer in the request (see storeTestResponse).
    std::function<void(const SentMessage&, OrviRequest&)> respond;
    std::vector<uint64_t> stops;
    uint64_t simulationTicks = 0;
    OrviErrorCode simulationTimeCode = E_ok;
    std::vector<std::string> registryLookups;
    std::vector<EventStreamCreateCall> registryStreams;
    OrviErrorCode getEventSourceCode = E_ok;
};

}  // namespace test
}  // namespace r0master
}  // namespace orvi
