// A simulation for clock tests: the scheduler mapping on the real SystemC kernel, registered as
// the "scheduler" component of a simulation context that components are built with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <systemc>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/InterfaceRegistry.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"
#include "tests/support/ControllerDouble.h"

namespace clocktest {

using ControllerDouble = qntest::SchedulerControllerDouble;

// The context every component of a test is made with.
class Simulation : public tq::SimulationContext {
  public:
    Simulation();
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return &interfaces; }

    ControllerDouble controller;
    vov::scheduler_mapping* scheduler = nullptr;
    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    tq::SimpleComponentRegistry components{&interfaces};
};

inline uint64_t nowTicks() { return sc_core::sc_time_stamp().value(); }
// Ticks of the default 1 ps resolution.
constexpr uint64_t kTicksPerSecond = 1000000000000ull;

// Runs a function at a simulated time (ticks from now) from a SystemC thread.
void at(uint64_t ticks, std::function<void()> f);

}  // namespace clocktest
