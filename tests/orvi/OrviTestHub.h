// Test doubles for the Orvi instance layer: a small in-process hub that routes messages by
// instance id and keeps a registry (the part of the global instance the instances need), and an
// event add-on that records what its sources emit.
#pragma once

#include "debug/orvi/OrviErrorException.h"
#include "debug/orvi/OrviEventPublishing.h"
#include "debug/orvi/OrviFunctionDescriptions.h"
#include "debug/orvi/OrviInstance.h"
#include "debug/orvi/OrviInstanceServices.h"
#include "debug/orvi/OrviMessage.h"
#include "debug/orvi/OrviRequestContext.h"
#include "debug/orvi/OrviU64JsonReader.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvitest {

using namespace orvi::r0master;

// Records every message handed to it (a copy).
class RecordingSink : public OrviInterface {
public:
    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
        std::lock_guard<std::mutex> guard(mutex);
        messages.emplace_back(message, message + getMessageLength(message));
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return messages.size();
    }
    std::mutex mutex;
    std::vector<std::vector<uint64_t>> messages;
};

class TestHub : public OrviConnectionInterface, public OrviInterface {
public:
    TestHub() : global_(nullptr, "", 2) {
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

    uint64_t registerChannel(OrviInterface* receiver) override {
        channels_.push_back(receiver);
        return channels_.size() - 1;
    }
    void unregisterChannel(uint64_t channelId) override { channels_.at(channelId) = nullptr; }
    OrviErrorCode processAsyncMessages(bool wait) override {
        return processHook ? processHook(wait) : E_current_thread_does_not_have_a_message_queue;
    }
    OrviInterface* getOrviInterface() override { return this; }

    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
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
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }

    OrviInstance& global() { return global_; }
    size_t unregisterCalls = 0;
    std::vector<std::vector<uint64_t>> routed;
    std::vector<std::vector<uint64_t>> dropped;
    std::function<OrviErrorCode(bool)> processHook;
    std::function<OrviErrorCode(OrviInterface*, const uint64_t*)> deliverHook;

private:
    static constexpr uint64_t kFree = ~uint64_t(0);

    // The registering instance has no id yet: its answer goes straight to its channel.
    void registerInstance(OrviRequestContext& c) {
        static constexpr OrviU64JsonKey kInstName("instName"), kChannelId("channelId"), kUniquify("uniquify");
        uint64_t channel = c.getArgU64(kChannelId);
        OrviInterface* receiver = channel < channels_.size() ? channels_[channel] : nullptr;
        if (!receiver) throw OrviErrorExceptionString(E_index_out_of_range, "no such channel", "");
        std::string name = c.getArgString(kInstName);
        bool uniquify = false;
        c.getOptionalArgBool(kUniquify, uniquify);
        if (names_.count(name) && !uniquify) {
            receiver->orviHandleMessage(c.setError(E_instance_already_registered, "instance already registered").data());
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
    void unregisterInstance(OrviRequestContext& c) {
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

    OrviInstance global_;
    std::vector<OrviInterface*> channels_;
    std::vector<uint64_t> table_;
    std::map<std::string, uint64_t> names_;
};

// One emitted event: time and the fields in the order written.
struct RecordedEvent {
    uint64_t time = 0;
    std::vector<std::pair<std::string, OrviValue>> fields;
};

class RecordingStreamSet : public OrviEventStreamSetInterface {
public:
    bool empty() const override { return enabled == 0; }
    size_t size() const override { return enabled; }
    void emitEventBegin(uint64_t time, uint64_t) override {
        open = true;
        current = RecordedEvent();
        current.time = time;
    }
    void addField(const OrviU64JsonKey& key, uint64_t value) override {
        current.fields.emplace_back(key.name(), OrviValue::fromU64(value));
    }
    void addBoolField(const OrviU64JsonKey& key, bool value) override {
        current.fields.emplace_back(key.name(), OrviValue::fromBool(value));
    }
    void addSignedField(const OrviU64JsonKey& key, int64_t value) override {
        current.fields.emplace_back(key.name(), OrviValue::fromS64(value));
    }
    void emitEventEnd() override {
        if (open) events.push_back(current);
        open = false;
    }
    void disableAll() override { enabled = 0; }

    size_t enabled = 0;
    bool open = false;
    RecordedEvent current;
    std::vector<RecordedEvent> events;
};

struct RecordedSource {
    std::string name;
    std::string description;
    std::vector<OrviEventFieldDescription> fields;
    OrviEventAddOnInterface::StreamCreationGate gate;
    std::unique_ptr<RecordingStreamSet> streams;
};

class RecordingEventAddOn : public OrviInstanceAddOn, public OrviEventAddOnInterface {
public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kEvent;

    OrviEventStreamSetInterface& addEventSourceWithStreamSet(const std::string& name,
                                                             const std::string& description,
                                                             const std::vector<OrviEventFieldDescription>& fields,
                                                             uint64_t& evSrcId, StreamCreationGate gate) override {
        evSrcId = sources.size();
        sources.push_back(RecordedSource{name, description, fields, std::move(gate),
                                         std::unique_ptr<RecordingStreamSet>(new RecordingStreamSet)});
        return *sources.back().streams;
    }
    RecordedSource* find(const std::string& name) {
        for (RecordedSource& s : sources)
            if (s.name == name) return &s;
        return nullptr;
    }
    static OrviInstanceAddOn* create(OrviInstanceServices&) { return new RecordingEventAddOn; }

    std::vector<RecordedSource> sources;
};

// A plain add-on of another slot, counting creations.
template <OrviInstanceServices::Slot S>
class CountingAddOn : public OrviInstanceAddOn {
public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = S;
    static OrviInstanceAddOn* create(OrviInstanceServices&) {
        ++created;
        return new CountingAddOn;
    }
    static int created;
};
template <OrviInstanceServices::Slot S>
int CountingAddOn<S>::created = 0;

// Builds a request message: method, target, id (0: a notification) and params written by fn.
inline std::vector<uint64_t> makeRequest(const std::string& method, uint64_t target, uint64_t id,
                                         const std::function<void(OrviU64JsonWriterScope&)>& fn = {}) {
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter m = w.beginRequestMessage(method, target);
        if (fn) fn(m.params());
        if (id) m.setRequestId(id);
        m.finishMessage();
    }
    return w.words();
}

// A decoded response.
struct Response {
    uint64_t id = 0;
    uint64_t caller = 0;
    OrviErrorCode code = 0;
    std::string message;
    OrviValue result;
    OrviValue data;
};

inline Response decode(const std::vector<uint64_t>& words) {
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
