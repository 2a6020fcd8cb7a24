#pragma once
// Two add-ons that pass one flag between a debugger and the model through a set and a get
// delegate; the flag lives in the model.
// - OrviInstanceDebuggableState: debuggableState_setRequest asks the instance to go into a
//   debuggable state (or resume), debuggableState_getAcknowledge tells whether it is in one.
// - OrviInstancePerInstanceExecution: perInstanceExecution_setState / _getState switch and
//   report whether the instance executes.
#include <memory>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

class OrviInstance;

using FlagSetDelegate = OrviDelegate<bool>;
using FlagGetDelegate = OrviDelegate<bool&>;

class OrviInstanceDebuggableState : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot =
        OrviInstanceServices::kDebuggableState;
    static constexpr const char* kOwnerTypeName = "OrviInstanceDebuggableState";
    static constexpr const char* kSetFailed = "Failed to set debuggable-state-request flag";
    static constexpr const char* kGetFailed = "Failed to get debuggable-state-acknowledged flag";
    static constexpr const char* kAlreadyAttached =
        "DebuggableState add-on already attached to an OrviInstance";

    explicit OrviInstanceDebuggableState(OrviServiceHost* instance = nullptr);
    explicit OrviInstanceDebuggableState(OrviInstance& instance);
    OrviInstanceDebuggableState(const OrviInstanceDebuggableState&) = delete;
    OrviInstanceDebuggableState& operator=(const OrviInstanceDebuggableState&) = delete;

    // A second attachment throws OrviInternalError and registers nothing.
    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    void setSetDelegate(const FlagSetDelegate& d) { set_ = d; }
    void setGetDelegate(const FlagGetDelegate& d) { get_ = d; }

  private:
    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    FlagSetDelegate set_;
    FlagGetDelegate get_;
};

class OrviInstancePerInstanceExecution : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot =
        OrviInstanceServices::kPerInstanceExecution;
    static constexpr const char* kOwnerTypeName = "OrviInstancePerInstanceExecution";
    static constexpr const char* kSetFailed = "Failed to set execution state";
    static constexpr const char* kGetFailed = "Failed to get execution state";

    explicit OrviInstancePerInstanceExecution(OrviServiceHost* instance = nullptr);
    explicit OrviInstancePerInstanceExecution(OrviInstance& instance);
    OrviInstancePerInstanceExecution(const OrviInstancePerInstanceExecution&) = delete;
    OrviInstancePerInstanceExecution& operator=(const OrviInstancePerInstanceExecution&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    void setSetDelegate(const FlagSetDelegate& d) { set_ = d; }
    void setGetDelegate(const FlagGetDelegate& d) { get_ = d; }

  private:
    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    FlagSetDelegate set_;
    FlagGetDelegate get_;
};

}  // namespace r0master
}  // namespace orvi
