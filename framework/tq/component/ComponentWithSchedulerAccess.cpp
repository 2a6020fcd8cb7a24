#include "framework/tq/component/ComponentWithSchedulerAccess.h"

#include <cstdio>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"

namespace tq {

namespace {
constexpr const char* kNoContext =
    "Fatal internal error: %s(instance=%s): simulation context may not be NULL!\n";
constexpr const char* kNoInterfaceRegistry =
    "Fatal internal error: %s(instance=%s): global interface registry not available!\n";
constexpr const char* kNoComponentRegistry =
    "Fatal internal error: %s(instance=%s): global component registry not available!\n";
constexpr const char* kNoSchedulerComponent =
    "Fatal internal error: %s(instance=%s): global 'scheduler' component not available!\n";
constexpr const char* kNoSchedulerInterface =
    "Fatal internal error: %s(instance=%s): SchedulerInterfaceForComponents not available!\n";

v1_scheduler::SchedulerInterfaceForComponents* fail(const char* format, const char* caller,
                                                    const char* instance) {
    std::fflush(stdout);
    std::printf(format, caller ? caller : "", instance ? instance : "");
    std::fflush(stdout);
    return nullptr;
}
}  // namespace

v1_scheduler::SchedulerInterfaceForComponents* findSchedulerInterface(SimulationContext* context,
                                                                      const char* caller,
                                                                      const char* instance) {
    if (!context) return fail(kNoContext, caller, instance);
    ksnapi::CAInterface* global = context->getGlobalInterface();
    if (!global) return fail(kNoInterfaceRegistry, caller, instance);
    ComponentRegistry* registry = obtainComponentRegistry(global);
    if (!registry) return fail(kNoComponentRegistry, caller, instance);
    ksnapi::CAInterface* component = registry->findComponent("scheduler");
    if (!component) return fail(kNoSchedulerComponent, caller, instance);
    using Scheduler = v1_scheduler::SchedulerInterfaceForComponents;
    auto* scheduler = static_cast<Scheduler*>(
        component->ObtainInterface(Scheduler::IFNAME(), Scheduler::IFREVISION(), nullptr));
    if (!scheduler) return fail(kNoSchedulerInterface, caller, instance);
    return scheduler;
}

ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(const std::string& name,
                                                           SimulationContext* context)
    : Component(name, context) {
    scheduler = findSchedulerInterface(getSimulationContext(),
                                       "ComponentWithSchedulerAccess::ComponentWithSchedulerAccess",
                                       getName().c_str());
}

}  // namespace tq
