// The root of a clock tree: a component whose "clk_out" carries a constant 1 Hz source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/clock/FrequencySourceWithObservers.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"

namespace tq {

class MasterClock : public ComponentWithSchedulerAccess {
  public:
    MasterClock(const std::string& name, SimulationContext* context);
    // Disconnects "clk_out" and destroys the source, which tells every observer left.
    ~MasterClock() override;

    v1_scheduler::FrequencySource* getSource() { return source.get(); }

  private:
    double rateInHz();
    v1_scheduler::FrequencySource* getClock();
    uint64_t currentTicks();
    void connectionChanging();
    void connectionChanged();
    void reset(int level);

    ClockSignal clk_out;
    std::unique_ptr<FrequencyConstant1Hz> source;
};

}  // namespace tq
