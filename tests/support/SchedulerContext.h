// A simulation context for tests that run components on the real scheduler mapping: its
// component registry holds the mapping as "scheduler", so that what components are given in
// seconds becomes scheduler ticks.
#pragma once

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/InterfaceRegistry.h"
#include "runtime/ReportHandler.h"
#include "tests/support/ControllerDouble.h"

namespace qntest {

class SchedulerContext : public tq::SimulationContext {
  public:
    SchedulerContext() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        controller.get_scheduler();
        interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
        components.registerComponent("scheduler", controller.mapping.get());
    }
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return &interfaces; }

    SchedulerControllerDouble controller;
    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    tq::SimpleComponentRegistry components{&interfaces};
};

}  // namespace qntest
