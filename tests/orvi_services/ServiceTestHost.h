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

#include "debug/orvi/OrviJsonParser.h"
#include "debug/orvi/OrviJsonText.h"
#include "debug/orvi/OrviMessage.h"
#include "debug/orvi/OrviRequest.h"
#include "debug/orvi/services/EventSourceInfo.h"
#include "debug/orvi/services/OrviServiceHost.h"

namespace orvi {
namespace r0master {
namespace test {

inline std::string wordsToJson(const uint64_t* words, size_t size) {
    std::ostringstream out;
    formatU64JsonAsText(compactStyle, words, size, out);
    return out.str();
}

// What a function answered.
struct Answer {
    int answers = 0;
    bool isError = false;
    OrviErrorCode code = E_ok;
    std::string message;
    std::string data;
    std::vector<uint64_t> result;

    // The result as compact JSON text, or "error 0x...: message".
    std::string json() const {
        if (isError) return error();
        return wordsToJson(result.data(), result.size());
    }
    std::string error() const {
        std::ostringstream out;
        out << "error 0x" << std::hex << std::uppercase << code << ": " << message;
        return out.str();
    }
    uint64_t resultU64() const {
        OrviU64JsonReader r(result.data(), result.data() + result.size());
        return r.readU64();
    }
};

// One call: the params object parsed from JSON text, and the answer the function gave.
class TestServiceCall : public OrviServiceRequest {
  public:
    explicit TestServiceCall(const std::string& paramsJson, uint64_t caller = 0,
                             bool notification = false)
        : caller_(caller), notification_(notification) {
        jsonTextToU64Json(paramsJson, params_);
        reader_ = OrviU64JsonReader(params_.data(), params_.data() + params_.size());
        object_.emplace(reader_.openObject());
    }

    bool findArg(const OrviU64JsonKey& key, OrviU64JsonReader& value) override {
        if (!object_->findMember(key)) return false;
        value = reader_.nextValueReader();
        return true;
    }
    bool isNotification() const override { return notification_; }
    uint64_t getCallerInstId() const override { return caller_; }
    OrviU64JsonWriter& beginResult() override {
        ++answers;
        isError = false;
        result.clear();
        return result;
    }
    void setResultNull() override { beginResult().writeNull(); }
    void setError(OrviErrorCode c, const std::string& m, const std::string& d) override {
        ++answers;
        result.clear();
        isError = true;
        code = c;
        message = m;
        data = d;
    }

    Answer answer() const { return Answer{answers, isError, code, message, data, result.words()}; }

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
    std::string method() const {
        OrviU64JsonReader r(words.data() + 3, words.data() + words.size());
        return r.readString();
    }
    uint64_t target() const { return words[2]; }
    // The params object as JSON text.
    std::string params() const {
        OrviU64JsonReader r(words.data() + 3, words.data() + words.size());
        r.skipValue();
        return wordsToJson(r.cur, size_t(r.end - r.cur));
    }
};

// Stores an answer in a request as if it had arrived: an error when code is not E_ok, else
// the result given as JSON text.
inline void storeTestResponse(OrviRequest& request, OrviErrorCode code,
                              const std::string& message = std::string(),
                              const std::string& resultJson = "null") {
    OrviU64JsonWriter w;
    size_t header = w.beginResponse(0);
    if (code != E_ok) {
        w.setError(header, code, message);
    } else {
        w.beginResult(header);
        jsonTextToU64Json(resultJson, w);
    }
    w.endResponse(header);
    request.storeResponse(w.words().data());
    request.decodeResponse();
}

class TestServiceHost : public OrviServiceHost {
  public:
    static constexpr const char* kDuplicatePrefix =
        "OrviFunctionDecoderInternal::registerFunction(";

    uint64_t getInstId() const override { return instId; }
    std::string getInstanceName() const override { return name; }
    void registerFunction(const std::string& fn, const char* ownerTypeName,
                          Handler handler) override {
        if (functions.count(fn))
            throw OrviInternalError(kDuplicatePrefix + fn + "): function is already registered");
        functions[fn] = std::move(handler);
        order.push_back(fn);
        owners[fn] = ownerTypeName;
    }
    void registerEventCallback(const std::string& fn, const std::string&, const char*,
                               EventCallback callback) override {
        callbacks[fn] = std::move(callback);
    }
    void notifyStateChanged() override { ++stateChanges; }
    void sendRequestAndWait(OrviRequest& request) override {
        const uint64_t* m = request.getMessage();
        SentMessage sent{std::vector<uint64_t>(m, m + getMessageLength(m)),
                         request.wantsResponse()};
        messages.push_back(sent);
        // The client's callback runs while the instance waits for its answer.
        if (onSend) onSend(sent);
        if (respond && request.wantsResponse()) respond(sent, request);
    }
    OrviErrorCode callSimulationTimeStop(uint64_t target) override {
        stops.push_back(target);
        return E_ok;
    }
    OrviErrorCode callSimulationTimeGet(uint64_t, uint64_t& ticks) override {
        ticks = simulationTicks;
        return simulationTimeCode;
    }
    OrviErrorCode callGetEventSource(uint64_t target, const std::string& source,
                                     EventSourceInfo& out) override {
        registryLookups.push_back(std::to_string(target) + ":" + source);
        out.evSrcId = 7;
        return getEventSourceCode;
    }
    OrviErrorCode callCreateEventStream(uint64_t target, const EventStreamCreateCall& call,
                                        uint64_t& esId) override {
        registryStreams.push_back(call);
        (void)target;
        esId = 0;
        return E_ok;
    }

    // Calls a registered function with params given as JSON text ("instId" is added).
    Answer call(const std::string& fn, const std::string& params = "{}", uint64_t caller = 0,
                bool notification = false) {
        std::string text = params;
        text.insert(1, text.size() > 2 ? "instId:5," : "instId:5");
        TestServiceCall c(text, caller, notification);
        auto it = functions.find(fn);
        if (it == functions.end()) {
            ADD_FAILURE() << "not registered: " << fn;
            return c.answer();
        }
        it->second(c);
        if (!notification) {
            EXPECT_EQ(c.answers, 1) << fn << " answered " << c.answers << " times";
        }
        return c.answer();
    }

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
