#include "tests/orvi/OrviTestHub.h"

namespace orvitest {

OrviErrorCode RecordingSink::orviHandleMessage(const uint64_t* message) {
    std::lock_guard<std::mutex> guard(mutex);
    messages.emplace_back(message, message + getMessageLength(message));
    return E_ok;
}

void* RecordingSink::obtainInterface(uint64_t, const std::string&) { return nullptr; }

size_t RecordingSink::count() {
    std::lock_guard<std::mutex> guard(mutex);
    return messages.size();
}

TestHub::TestHub() : global_(nullptr, "", 2) {
    global_.setConnectionInterface(this);
    global_.setInstanceInfoDirectly(0, "framework.GlobalInstance");
    channels_.push_back(global_.getOrviInterface());
    table_.push_back(0);
    table_.push_back(kFree);  // id 1 is kept for the simulation engine
    OrviFunctionDecoder& d = global_.getFunctionDecoder();
    d.registerFunction(this, &TestHub::registerInstance, "instanceRegistry_registerInstance",
                       orviFunctionDescription::instanceRegistry_registerInstance, "TestHub");
    d.registerFunction(this, &TestHub::unregisterInstance, "instanceRegistry_unregisterInstance",
                       orviFunctionDescription::instanceRegistry_unregisterInstance, "TestHub");
}

uint64_t TestHub::registerChannel(OrviInterface* receiver) {
    channels_.push_back(receiver);
    return channels_.size() - 1;
}

void TestHub::unregisterChannel(uint64_t channelId) { channels_.at(channelId) = nullptr; }

OrviErrorCode TestHub::processAsyncMessages(bool wait) {
    return processHook ? processHook(wait) : E_current_thread_does_not_have_a_message_queue;
}

OrviErrorCode TestHub::orviHandleMessage(const uint64_t* message) {
    routed.emplace_back(message, message + getMessageLength(message));
    uint64_t dest = getMessageTargetInstId(message);
    if (dest >= table_.size() || table_[dest] == kFree || !channels_[table_[dest]]) {
        dropped.emplace_back(message, message + getMessageLength(message));
        if (getMessageKind(message) == 0xE0) {
            OrviRequestContext c(message);
            orviHandleMessage(c.setError(E_unknown_instance_id, "unknown instance id").data());
        }
        return E_ok;
    }
    OrviInterface* receiver = channels_[table_[dest]];
    if (deliverHook) return deliverHook(receiver, message);
    return receiver->orviHandleMessage(message);
}

void* TestHub::obtainInterface(uint64_t, const std::string&) { return nullptr; }

void TestHub::registerInstance(OrviRequestContext& c) {
    static constexpr OrviU64JsonKey kInstName("instName"), kChannelId("channelId"),
        kUniquify("uniquify");
    uint64_t channel = c.getArgU64(kChannelId);
    OrviInterface* receiver = channel < channels_.size() ? channels_[channel] : nullptr;
    if (!receiver) throw OrviErrorExceptionString(E_index_out_of_range, "no such channel", "");
    std::string name = c.getArgString(kInstName);
    bool uniquify = false;
    c.getOptionalArgBool(kUniquify, uniquify);
    if (names_.count(name) && !uniquify) {
        receiver->orviHandleMessage(
            c.setError(E_instance_already_registered, "instance already registered").data());
        return;
    }
    if (names_.count(name)) name += "_" + std::to_string(table_.size());
    uint64_t id;
    if (name == "framework.SimulationEngine") {
        id = 1;
        table_[1] = channel;
    } else {
        id = table_.size();
        table_.push_back(channel);
    }
    names_[name] = id;
    {
        OrviU64JsonWriterScope o = c.beginResult().beginObject();
        o.addMember(OrviU64JsonKey("instId"), id);
        o.addMember(OrviU64JsonKey("instName"), name);
    }
    receiver->orviHandleMessage(c.finishResponse().data());
}

void TestHub::unregisterInstance(OrviRequestContext& c) {
    ++unregisterCalls;
    uint64_t id = c.getArgU64(OrviU64JsonKey("aInstId"));
    // Answered before the entry goes: the caller may be the instance leaving.
    orviHandleMessage(c.setResultNull().data());
    if (id < table_.size()) table_[id] = kFree;
    for (auto it = names_.begin(); it != names_.end(); ++it)
        if (it->second == id) {
            names_.erase(it);
            break;
        }
}

void RecordingStreamSet::emitEventBegin(uint64_t time, uint64_t) {
    open = true;
    current = RecordedEvent();
    current.time = time;
}

void RecordingStreamSet::addField(const OrviU64JsonKey& key, uint64_t value) {
    current.fields.emplace_back(key.name(), OrviValue::fromU64(value));
}

void RecordingStreamSet::addBoolField(const OrviU64JsonKey& key, bool value) {
    current.fields.emplace_back(key.name(), OrviValue::fromBool(value));
}

void RecordingStreamSet::addSignedField(const OrviU64JsonKey& key, int64_t value) {
    current.fields.emplace_back(key.name(), OrviValue::fromS64(value));
}

void RecordingStreamSet::emitEventEnd() {
    if (open) events.push_back(current);
    open = false;
}

void RecordingStreamSet::disableAll() { enabled = 0; }

OrviEventStreamSetInterface& RecordingEventAddOn::addEventSourceWithStreamSet(
    const std::string& name, const std::string& description,
    const std::vector<OrviEventFieldDescription>& fields, uint64_t& evSrcId,
    StreamCreationGate gate) {
    evSrcId = sources.size();
    sources.push_back(RecordedSource{name, description, fields, std::move(gate),
                                     std::unique_ptr<RecordingStreamSet>(new RecordingStreamSet)});
    return *sources.back().streams;
}

RecordedSource* RecordingEventAddOn::find(const std::string& name) {
    for (RecordedSource& s : sources)
        if (s.name == name) return &s;
    return nullptr;
}

OrviInstanceAddOn* RecordingEventAddOn::create(OrviInstanceServices&) {
    return new RecordingEventAddOn;
}

std::vector<uint64_t> makeRequest(const std::string& method, uint64_t target, uint64_t id,
                                  const std::function<void(OrviU64JsonWriterScope&)>& fn) {
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter m = w.beginRequestMessage(method, target);
        if (fn) fn(m.params());
        if (id) m.setRequestId(id);
        m.finishMessage();
    }
    return w.words();
}

Response decode(const std::vector<uint64_t>& words) {
    Response r;
    OrviParsedResponse p(words.data(), words.data() + words.size());
    r.id = p.getRequestId();
    r.caller = p.getCallerInstId();
    r.code = p.getErrorCode();
    if (r.code == 0) {
        OrviValueRange range = p.readResult();
        r.result = readValueFromWords(range.begin, range.end);
    } else if (p.readError(r.code, r.message)) {
        OrviValueRange range = p.readErrorData();
        r.data = readValueFromWords(range.begin, range.end);
    }
    return r;
}

}  // namespace orvitest
