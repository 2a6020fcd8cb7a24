// A simulation context for tests that run components on the real scheduler mapping: its
// component registry holds the mapping as "scheduler", so that what components are given in
// seconds becomes scheduler ticks.
#pragma once

#include "runtime/ReportHandler.h"
#include "tests/support/ControllerDouble.h"
#include "tests/support/TestContexts.h"

namespace qntest {

// Made before the registry and ended after it, so that the singletons the registry drops at its
// end still find the scheduler.
struct SchedulerControllerHolder {
    SchedulerControllerDouble controller;
};

class SchedulerContext : private SchedulerControllerHolder, public RegistryContext {
  public:
    SchedulerContext() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        controller.get_scheduler();
        registerScheduler(controller.mapping.get());
    }

    using SchedulerControllerHolder::controller;
};

}  // namespace qntest
