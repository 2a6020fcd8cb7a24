// A bench for the basic platform components: the real scheduler on the SystemC kernel, a master
// clock with a divider at a chosen rate, and probes that record what a component sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/port/Signal.h"
#include "tests/clocks/ClockBench.h"

namespace platform_basic {

// Records every state a line was given.
class SignalProbe {
  public:
    SignalProbe();
    tq::Signal port;
    std::vector<uint32_t> seen;
    std::vector<uint64_t> times;  // SystemC time of each, in resolution units

  private:
    void setValue(tq::Signal::State state);
};

// Drives a line.
class SignalDriver {
  public:
    tq::Signal port;
    void send(uint32_t state) { port.setValue(static_cast<tq::Signal::State>(state)); }
};

class ClockBench {
  public:
    explicit ClockBench(uint64_t hz);
    tq::Port* clockOut() { return divider.findPort("clk_out"); }
    // Runs the kernel for a number of ticks of the divider's clock.
    void runTicks(uint64_t ticks);
    uint64_t ticksNow() const;

    clocktest::Simulation sim;
    tq::MasterClock master;
    tq::ClockDivider divider;
    uint64_t hz;
};

}  // namespace platform_basic
