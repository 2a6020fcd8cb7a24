// A simulation for clock tests: the scheduler mapping on the real SystemC kernel, registered as
// the "scheduler" component of a simulation context that components are built with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <systemc>
#include <vector>

#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"
#include "tests/support/SchedulerContext.h"

namespace clocktest {

using ControllerDouble = qntest::SchedulerControllerDouble;

// The context every component of a test is made with.
class Simulation : public qntest::SchedulerContext {
  public:
    vov::scheduler_mapping* const scheduler = controller.mapping.get();
};

inline uint64_t nowTicks() { return sc_core::sc_time_stamp().value(); }
// Ticks of the default 1 ps resolution.
constexpr uint64_t kTicksPerSecond = 1000000000000ull;

// Runs a function at a simulated time (ticks from now) from a SystemC thread.
void at(uint64_t ticks, std::function<void()> f);

}  // namespace clocktest
