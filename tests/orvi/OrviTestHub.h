// Test doubles for the Orvi instance layer: a small in-process hub that routes messages by
// instance id and keeps a registry (the part of the global instance the instances need), and an
// event add-on that records what its sources emit.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviEventPublishing.h"
#include "protocol/orvi/OrviFunctionDescriptions.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviU64JsonReader.h"

namespace orvitest {

using namespace orvi::r0master;

// Records every message handed to it (a copy).
class RecordingSink : public OrviInterface {
  public:
    OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t, const std::string&) override;
    size_t count();
    std::mutex mutex;
    std::vector<std::vector<uint64_t>> messages;
};

class TestHub : public OrviConnectionInterface, public OrviInterface {
  public:
    TestHub();

    uint64_t registerChannel(OrviInterface* receiver) override;
    void unregisterChannel(uint64_t channelId) override;
    OrviErrorCode processAsyncMessages(bool wait) override;
    OrviInterface* getOrviInterface() override { return this; }

    OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t, const std::string&) override;

    OrviInstance& global() { return global_; }
    size_t unregisterCalls = 0;
    std::vector<std::vector<uint64_t>> routed;
    std::vector<std::vector<uint64_t>> dropped;
    std::function<OrviErrorCode(bool)> processHook;
    std::function<OrviErrorCode(OrviInterface*, const uint64_t*)> deliverHook;

  private:
    static constexpr uint64_t kFree = ~uint64_t(0);

    // The registering instance has no id yet: its answer goes straight to its channel.
    void registerInstance(OrviRequestContext& c);
    void unregisterInstance(OrviRequestContext& c);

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

class RecordingStreamSet final : public OrviEventStreamSetInterface {
  public:
    bool empty() const override { return enabled == 0; }
    size_t size() const override { return enabled; }
    void emitEventBegin(uint64_t time, uint64_t) override;
    void addField(const OrviU64JsonKey& key, uint64_t value) override;
    void addBoolField(const OrviU64JsonKey& key, bool value) override;
    void addSignedField(const OrviU64JsonKey& key, int64_t value) override;
    void emitEventEnd() override;
    void disableAll() override;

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

    OrviEventStreamSetInterface& addEventSourceWithStreamSet(
        const std::string& name, const std::string& description,
        const std::vector<OrviEventFieldDescription>& fields, uint64_t& evSrcId,
        StreamCreationGate gate) override;
    RecordedSource* find(const std::string& name);
    static OrviInstanceAddOn* create(OrviInstanceServices&);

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
std::vector<uint64_t> makeRequest(const std::string& method, uint64_t target, uint64_t id,
                                  const std::function<void(OrviU64JsonWriterScope&)>& fn = {});

// A decoded response.
struct Response {
    uint64_t id = 0;
    uint64_t caller = 0;
    OrviErrorCode code = 0;
    std::string message;
    OrviValue result;
    OrviValue data;
};

Response decode(const std::vector<uint64_t>& words);

}  // namespace orvitest
