// The factories of the clock components: master clock, divider, the two timers and the
// asynchronous signal. Each *_GetFactory returns a new factory that the caller releases.
#pragma once

#include <string>

#include "framework/tq/component/ComponentFactory.h"

namespace ksnapi {
struct SKIVTargetInfo_t;
struct SKIVParameterInfo_t;
}  // namespace ksnapi

namespace tq {

class ClockDividerFactory : public BasicComponentFactory {
  public:
    // The divider's description, shared by the whole process and built on first use.
    struct ThisTargetInfo {
        static constexpr const char* kComponentName = "ClockDivider";
        static constexpr const char* kDescription =
            "A ClockDivider is a library component that takes a ClockSignal on its input port "
            "(which could come from the output of a MasterClock, or from another ClockDivider), "
            "and generates a new ClockSignal on its output port, representing a clock frequency "
            "that is related to the input clock by the ratio of the multiply and divide "
            "parameters.";
        static constexpr const char* kKind = "Peripheral";
        static constexpr const char* kMulDescription =
            "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set "
            "in Vesk";
        static constexpr const char* kDivDescription =
            "Clock Rate Divider. This parameter is not exposed via SKIV and can only be set in "
            "Vesk";

        static const TargetInfoEntry& entry();
    };

    ClockDividerFactory();
    ComponentBase* instantiate(const std::string& instanceName, SimulationContext* context,
                               const Params& params) override;
};

// Factory of a scheduler-driven component constructed from (name, context); it lists nothing
// and ignores the parameters.
template <class C>
class SchedulerComponentFactory0 : public BasicComponentFactory {
  public:
    ComponentBase* instantiate(const std::string& instanceName, SimulationContext* context,
                               const Params&) override {
        return new C(instanceName, context);
    }
};

ComponentFactory* ClockDivider_GetFactory();
ComponentFactory* MasterClock_GetFactory();
ComponentFactory* ClockTimer_GetFactory();
ComponentFactory* ClockTimer64_GetFactory();
ComponentFactory* AsyncSignal_GetFactory();

}  // namespace tq
