// Hand-written component that looks up the simulation's scheduler once, at construction.
#pragma once

#include <string>

#include "framework/tq/component/Component.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

// The scheduler interface (revision 1) of the simulation's "scheduler" component, or null
// after printing a "Fatal internal error: " line naming the caller and the instance.
v1_scheduler::SchedulerInterfaceForComponents* findSchedulerInterface(SimulationContext* context,
                                                                      const char* caller,
                                                                      const char* instance);
inline v1_scheduler::SchedulerInterfaceForComponents* lookupSchedulerInterface(
    SimulationContext* context, const char* caller, const char* instance) {
    return findSchedulerInterface(context, caller, instance);
}

class ComponentWithSchedulerAccess : public Component {
  public:
    ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context);

    v1_scheduler::SchedulerInterfaceForComponents* getScheduler() const { return scheduler; }

  protected:
    // Not owned; null when the lookup failed.
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
};

}  // namespace tq
