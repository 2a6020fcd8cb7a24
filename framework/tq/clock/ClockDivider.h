// A clock divider: "clk_out" runs at the frequency of "clk_in" times mul / div. The ratio comes
// from the parameters "mul" and "div" and may be changed through the "rate" port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/tq/clock/ClockRateControl.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/clock/FrequencyMultiplier.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/param/Params.h"

namespace tq {

class clock_trace_sources_t;

class ClockDivider : public ComponentWithSchedulerAccess {
  public:
    static constexpr const char* kZeroByZero =
        "%s: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined and is not "
        "supported. Generating 0 Hz clock.\n";
    static constexpr const char* kDivideByZero =
        "%s: ClockDivider::setRate(mul=%llu, div=0): div=0 implies inifinite frequency which is "
        "not supported. Generating 0 Hz clock.\n";

    // Reads "div" and then "mul" (each 1 when absent, C base prefixes accepted).
    ClockDivider(const std::string& name, SimulationContext* context, const Params& params);
    ~ClockDivider() override;

    void setRate(uint64_t mul, uint64_t div);

    FrequencyMultiplier& getMultiplier() { return *multiplier; }
    clock_trace_sources_t* getTraceSources() const { return traceSources.get(); }

  private:
    void inputSetClock(v1_scheduler::FrequencySource* source);
    double rateInHz();
    v1_scheduler::FrequencySource* getClock();
    uint64_t currentTicks();
    void connectionChanging();
    void connectionChanged();
    void rateSet(uint32_t mul, uint32_t div);
    void rateSet64(uint64_t mul, uint64_t div);
    void reset(int level);
    void terminate();

    ClockSignal clk_in;
    ClockSignal clk_out;
    ClockRateControl rate;
    std::unique_ptr<clock_trace_sources_t> traceSources;
    std::unique_ptr<clock_trace_sources_t> retiredTraceSources;
    std::unique_ptr<FrequencyMultiplier> multiplier;
};

}  // namespace tq
