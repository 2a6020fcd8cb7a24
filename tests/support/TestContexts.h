// The simulation contexts tests and benches make their components with, none with an engine:
// - NullContext: no global interface either, enough for components that make their debug
//   interface;
// - RegistryContext: a global interface holding a component registry, so that per-simulation
//   singletons (shared caches, the singleton registry) are shared by what is made with it; the
//   scheduler given, if any, is registered in it as "scheduler";
// - SchedulerContext (SchedulerContext.h): a RegistryContext on the real scheduler mapping.
// A RegistryContext drops its singletons when it ends: the components made with it end first.
#pragma once

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "host/InterfaceRegistry.h"

namespace qntest {

class NullContext : public tq::SimulationContext {
  public:
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return nullptr; }
};

class RegistryContext : public tq::SimulationContext {
  public:
    explicit RegistryContext(ksnapi::CAInterface* scheduler = nullptr) {
        interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
        if (scheduler) registerScheduler(scheduler);
    }
    ~RegistryContext() override { tq::details::SimulationSingletonRegistry::dropRegistry(this); }
    RegistryContext(const RegistryContext&) = delete;
    RegistryContext& operator=(const RegistryContext&) = delete;

    void registerScheduler(ksnapi::CAInterface* scheduler) {
        components.registerComponent("scheduler", scheduler);
    }
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return &interfaces; }

    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    tq::SimpleComponentRegistry components{&interfaces};
};

}  // namespace qntest
