/*
 * Runs add-on functions inside a test from JSON text and turns their answers back into text that
 * can be compared. A call parses its params into a TestServiceCall, hands that to the handler
 * stored under the function's name and returns a copy of what the handler answered. Traffic the
 * other way goes through sendRequestAndWait, which records each outgoing message and then runs the
 * test's callbacks before it returns. A callback that plays the called instance fills in the
 * request with storeTestResponse.
 */
#include "tests/orvi_services/ServiceTestHost.h"

namespace orvi {
namespace r0master {
namespace test {

std::string wordsToJson(const uint64_t* words, size_t size) {
    std::ostringstream out;
    formatU64JsonAsText(compactStyle, words, size, out);
    return out.str();
}

// An error comes back as its error text, so one string comparison covers both outcomes and a
// failed test shows the reason.
std::string Answer::json() const {
    if (isError) return error();
    return wordsToJson(result.data(), result.size());
}

std::string Answer::error() const {
    std::ostringstream out;
    out << "error 0x" << std::hex << std::uppercase << code << ": " << message;
    return out.str();
}

// Check isError first: setError clears the result, so after an error there are no words to read.
uint64_t Answer::resultU64() const {
    OrviU64JsonReader r(result.data(), result.data() + result.size());
    return r.readU64();
}

TestServiceCall::TestServiceCall(const std::string& paramsJson, uint64_t caller, bool notification)
    : caller_(caller), notification_(notification) {
    // The order matters: params_ must hold all its words before reader_ takes pointers into them,
    // and object_ is opened from reader_.
    jsonTextToU64Json(paramsJson, params_);
    reader_ = OrviU64JsonReader(params_.data(), params_.data() + params_.size());
    object_.emplace(reader_.openObject());
}

bool TestServiceCall::findArg(const OrviU64JsonKey& key, OrviU64JsonReader& value) {
    if (!object_->findMember(key)) return false;
    // findMember leaves reader_ at the member's value. A missing member returns earlier and leaves
    // value untouched.
    value = reader_.nextValueReader();
    return true;
}

OrviU64JsonWriter& TestServiceCall::beginResult() {
    // Counting here and in setError lets call() notice a handler that answers twice, although the
    // later answer replaces the earlier one.
    ++answers;
    isError = false;
    result.clear();
    return result;
}

void TestServiceCall::setResultNull() { beginResult().writeNull(); }

void TestServiceCall::setError(OrviErrorCode c, const std::string& m, const std::string& d) {
    ++answers;
    result.clear();
    isError = true;
    code = c;
    message = m;
    data = d;
}

Answer TestServiceCall::answer() const {
    return Answer{answers, isError, code, message, data, result.words()};
}

std::string SentMessage::method() const {
    // The method name starts at word 3, right after the target in word 2, and the params follow
    // it.
    OrviU64JsonReader r(words.data() + 3, words.data() + words.size());
    return r.readString();
}

std::string SentMessage::params() const {
    OrviU64JsonReader r(words.data() + 3, words.data() + words.size());
    r.skipValue();
    return wordsToJson(r.cur, size_t(r.end - r.cur));
}

void storeTestResponse(OrviRequest& request, OrviErrorCode code, const std::string& message,
                       const std::string& resultJson) {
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

void TestServiceHost::registerFunction(const std::string& fn, const char* ownerTypeName,
                                       Handler handler) {
    // The check comes before any container changes, so a rejected duplicate leaves functions,
    // order and owners as they were.
    if (functions.count(fn))
        throw OrviInternalError(kDuplicatePrefix + fn + "): function is already registered");
    functions[fn] = std::move(handler);
    order.push_back(fn);
    owners[fn] = ownerTypeName;
}

void TestServiceHost::registerEventCallback(const std::string& fn, const std::string&, const char*,
                                            EventCallback callback) {
    callbacks[fn] = std::move(callback);
}

void TestServiceHost::sendRequestAndWait(OrviRequest& request) {
    const uint64_t* m = request.getMessage();
    SentMessage sent{std::vector<uint64_t>(m, m + getMessageLength(m)), request.wantsResponse()};
    // Recorded before the callbacks run, so they already find it in messages. They get the local
    // copy, which stays valid if a nested send makes the vector grow.
    messages.push_back(sent);
    // The client's callback runs while the instance waits for its answer.
    if (onSend) onSend(sent);
    if (respond && request.wantsResponse()) respond(sent, request);
}

OrviErrorCode TestServiceHost::callSimulationTimeStop(uint64_t target) {
    stops.push_back(target);
    return E_ok;
}

OrviErrorCode TestServiceHost::callSimulationTimeGet(uint64_t, uint64_t& ticks) {
    // The ticks are written even when the returned code is an error, so a caller has to look at
    // the code.
    ticks = simulationTicks;
    return simulationTimeCode;
}

OrviErrorCode TestServiceHost::callGetEventSource(uint64_t target, const std::string& source,
                                                  EventSourceInfo& out) {
    registryLookups.push_back(std::to_string(target) + ":" + source);
    out.evSrcId = 7;
    return getEventSourceCode;
}

OrviErrorCode TestServiceHost::callCreateEventStream(uint64_t target,
                                                     const EventStreamCreateCall& call,
                                                     uint64_t& esId) {
    registryStreams.push_back(call);
    (void)target;
    esId = 0;
    return E_ok;
}

Answer TestServiceHost::call(const std::string& fn, const std::string& params, uint64_t caller,
                             bool notification) {
    std::string text = params;
    // The text must start with a brace. "{}" becomes "{instId:5}" without a comma, and "{bptId:1}"
    // becomes "{instId:5,bptId:1}".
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

}  // namespace test
}  // namespace r0master
}  // namespace orvi
