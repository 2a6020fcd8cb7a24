#pragma once
// The service host over an Orvi instance: registers service functions with the instance's
// decoder (under their published descriptions), answers through the instance's connection and
// makes the instance's client calls.
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace r0master {

class OrviInstance;

// A service request over the instance's request context.
class OrviContextServiceRequest : public OrviServiceRequest {
  public:
    explicit OrviContextServiceRequest(OrviRequestContext& context) : context_(context) {}

    bool findArg(const OrviU64JsonKey& key, OrviU64JsonReader& value) override;
    bool isNotification() const override { return context_.isNotification(); }
    uint64_t getCallerInstId() const override;
    OrviU64JsonWriter& beginResult() override { return context_.beginResult(); }
    void setResultNull() override { context_.setResultNull(); }
    void setError(OrviErrorCode code, const std::string& message,
                  const std::string& dataJson) override {
        context_.setError(code, message, dataJson);
    }

    // The instance's own readers, so every function reports argument errors alike.
    uint64_t getArgU64(const OrviU64JsonKey& key) override { return context_.getArgU64(key); }
    std::string getArgString(const OrviU64JsonKey& key) override {
        return context_.getArgString(key);
    }
    void getArgU64Array(const OrviU64JsonKey& key, std::vector<uint64_t>& out) override {
        out = context_.getArgU64Array(key);
    }
    bool getOptionalArgU64(const OrviU64JsonKey& key, uint64_t& out) override {
        return context_.getOptionalArgU64(key, out);
    }
    bool getOptionalArgString(const OrviU64JsonKey& key, std::string& out) override {
        return context_.getOptionalArgString(key, out);
    }
    bool getOptionalArgBool(const OrviU64JsonKey& key, bool& out) override {
        return context_.getOptionalArgBool(key, out);
    }
    // String lists keep the service's own reader, which also takes an empty list in the raw
    // word-array form (what a JSON "[]" becomes).
    bool getOptionalArgObject(const OrviU64JsonKey& key, OrviValueMap& out) override {
        return context_.getOptionalArgMap(key, out);
    }

  private:
    OrviRequestContext& context_;
};

class OrviInstanceServiceHost : public OrviServiceHost {
  public:
    explicit OrviInstanceServiceHost(OrviInstance& instance) : instance_(instance) {}
    // Withdraws the functions registered through this host.
    ~OrviInstanceServiceHost() override;

    OrviInstance& instance() const { return instance_; }

    uint64_t getInstId() const override;
    std::string getInstanceName() const override;
    void registerFunction(const std::string& name, const char* ownerTypeName,
                          Handler handler) override;
    void registerEventCallback(const std::string& name, const std::string& description,
                               const char* ownerTypeName, EventCallback callback) override;
    void notifyStateChanged() override;
    void sendRequestAndWait(OrviRequest& request) override;
    OrviErrorCode callSimulationTimeStop(uint64_t targetInstId) override;
    OrviErrorCode callSimulationTimeGet(uint64_t targetInstId, uint64_t& ticks) override;
    OrviErrorCode callGetEventSource(uint64_t targetInstId, const std::string& name,
                                     EventSourceInfo& out) override;
    OrviErrorCode callCreateEventStream(uint64_t targetInstId, const EventStreamCreateCall& call,
                                        uint64_t& esId) override;

  private:
    struct Function {
        OrviInstanceServiceHost* host;
        Handler handler;
        void call(OrviRequestContext& context);
    };
    struct Callback {
        EventCallback callback;
        OrviErrorCode call(uint64_t esId, const OrviValueMap& fields, uint64_t time,
                           uint64_t sInstId, bool syncEc, std::string& message);
    };
    void sendResponse(OrviRequestContext& context);

    OrviInstance& instance_;
    std::vector<std::pair<std::string, std::unique_ptr<Function>>> functions_;
    std::vector<std::pair<std::string, std::unique_ptr<Callback>>> callbacks_;
};

// The published description of a function, or none.
const char* findOrviFunctionDescription(const std::string& name);

}  // namespace r0master
}  // namespace orvi
