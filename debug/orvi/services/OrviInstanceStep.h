#pragma once
// The stepping add-on of an Orvi instance: checks the unit of progress and hands step_setup,
// step_getRemainingSteps and step_getStepCounterValue to the model's delegates. The counters
// live in the model.
#include <cstdint>
#include <memory>
#include <string>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

class OrviInstance;

// (steps, unit): sets the remaining steps of the unit; 0 cancels stepping.
using StepSetupDelegate = OrviDelegate<uint64_t, const std::string&>;
// (out value, unit).
using StepCountDelegate = OrviDelegate<uint64_t&, const std::string&>;

class OrviInstanceStep : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kStep;
    static constexpr const char* kOwnerTypeName = "OrviInstanceStep";
    static constexpr const char* kUnitInstruction = "instruction";
    static constexpr const char* kUnitCycle = "cycle";
    static constexpr const char* kBadUnit = "The unit must be one of instruction or cycle";
    static constexpr const char* kSetupFailed = "Failed to set the remaining step count";
    static constexpr const char* kRemainingFailed = "Failed to get the remaining step count";
    static constexpr const char* kCounterFailed = "Failed to get the step count";

    explicit OrviInstanceStep(OrviServiceHost* instance = nullptr);
    explicit OrviInstanceStep(OrviInstance& instance);
    OrviInstanceStep(const OrviInstanceStep&) = delete;
    OrviInstanceStep& operator=(const OrviInstanceStep&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);

    void setStepSetupDelegate(const StepSetupDelegate& d) { setup_ = d; }
    void setRemainingStepsDelegate(const StepCountDelegate& d) { remaining_ = d; }
    void setStepCounterDelegate(const StepCountDelegate& d) { counter_ = d; }

  private:
    void setup(OrviServiceRequest& request);
    void readCount(OrviServiceRequest& request, const StepCountDelegate& delegate,
                   const char* failure);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    StepSetupDelegate setup_;
    StepCountDelegate remaining_;
    StepCountDelegate counter_;
};

}  // namespace r0master
}  // namespace orvi
