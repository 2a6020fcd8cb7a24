#pragma once
// The simulation add-on: instantiation parameters and instantiate before instantiation, reset
// afterwards, shutdown and the wait for the end of instantiation at all times, and one event
// source per simulation phase. The owner's delegates do the work.
// Lifetime: attached to one instance, whose decoder calls into it and whose event add-on holds
// its stream sets; destroy it before that instance.
#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "protocol/orvi/OrviResourceInfo.h"
#include "protocol/orvi/OrviSimPhase.h"

namespace orvi {
namespace r0master {

class OrviEventAddOnInterface;
class OrviEventStreamSetInterface;
class OrviInstance;
class OrviRequestContext;

class OrviInstanceSimulation {
  public:
    using InstantiateDelegate = OrviDelegate<InstantiationResult&>;
    // Bit 0 of the options word: allowPartialReset.
    using ResetDelegate = OrviDelegate<uint64_t>;
    using RequestShutdownDelegate = OrviDelegate<>;
    using GetInstantiationParameterInfoDelegate = OrviDelegate<std::vector<ResourceInfo>&>;
    using SetInstantiationParameterValueDelegate = OrviDelegate<const InstantiationParameterValue&>;

    static constexpr uint64_t kAllowPartialReset = 1;
    enum CacheMode : uint32_t { kAskEveryTime = 0, kAskOnce = 1, kKept = 2 };

    static constexpr const char* kResetFailedMessage = "Failed to reset simulation.";
    static constexpr const char* kShutdownFailedMessage = "Failed to request shutdown.";
    static constexpr const char* kParameterRefusedMessage =
        "Failed to set instantiation parameter value.";

    explicit OrviInstanceSimulation(OrviInstance* instance = nullptr);
    ~OrviInstanceSimulation();
    OrviInstanceSimulation(const OrviInstanceSimulation&) = delete;
    OrviInstanceSimulation& operator=(const OrviInstanceSimulation&) = delete;

    void attachTo(OrviInstance* instance);
    void setEventHandler(OrviEventAddOnInterface& eventAddOn);
    void setInstantiateDelegate(const InstantiateDelegate& d) { instantiate_ = d; }
    void setResetDelegate(const ResetDelegate& d) { reset_ = d; }
    void setRequestShutdownDelegate(const RequestShutdownDelegate& d) { requestShutdown_ = d; }
    void setGetInstantiationParameterInfoDelegate(const GetInstantiationParameterInfoDelegate& d,
                                                  uint32_t cacheMode);
    void setSetInstantiationParameterValueDelegate(
        const SetInstantiationParameterValueDelegate& d) {
        setParameterValue_ = d;
    }

    // Once: the instantiation functions go, simulation_reset comes.
    void enterInstantiatedState();
    void notifySimPhase(uint64_t time, int32_t phase);
    bool isInstantiated() const;
    uint64_t getPhaseEventSourceId(int32_t phase) const;

  private:
    void simulation_getInstantiationParameterInfo(OrviRequestContext& context);
    void simulation_setInstantiationParameterValues(OrviRequestContext& context);
    void simulation_instantiate(OrviRequestContext& context);
    void simulation_reset(OrviRequestContext& context);
    void simulation_requestShutdown(OrviRequestContext& context);
    void simulation_waitForInstantiation(OrviRequestContext& context);
    void send(const std::vector<uint64_t>& words);

    OrviInstance* instance_ = nullptr;
    InstantiateDelegate instantiate_;
    ResetDelegate reset_;
    RequestShutdownDelegate requestShutdown_;
    GetInstantiationParameterInfoDelegate getParameterInfo_;
    SetInstantiationParameterValueDelegate setParameterValue_;
    uint32_t cacheMode_ = kAskEveryTime;
    std::vector<ResourceInfo> parameters_;
    mutable std::mutex mutex_;
    OrviEventStreamSetInterface* phaseStreams_[kOrviSimPhaseCount] = {};
    uint64_t phaseSourceIds_[kOrviSimPhaseCount];
    bool instantiated_ = false;
    std::vector<uint64_t> waiters_;
};

}  // namespace r0master
}  // namespace orvi
