#include "framework/tq/clock/MasterClock.h"

#include "framework/tq/clock/ClockConversions.h"

namespace tq {

MasterClock::MasterClock(const std::string& name, SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context) {
    publishPeerPort("clk_out", &clk_out);
    clk_out.rateInHz.bindMember<&MasterClock::rateInHz>(this);
    clk_out.getClock.bindMember<&MasterClock::getClock>(this);
    clk_out.currentTicks.bindMember<&MasterClock::currentTicks>(this);
    clk_out.portConnectionChanging().bindMember<&MasterClock::connectionChanging>(this);
    clk_out.portConnectionChanged().bindMember<&MasterClock::connectionChanged>(this);
    getControlPort().reset.bindMember<&MasterClock::reset>(this);
    bindPopulateSKIVMap();
    source = std::make_unique<FrequencyConstant1Hz>(getHierarchicalName());
}

MasterClock::~MasterClock() {
    clk_out.disconnectAll();
    clk_out.portConnectionChanging().unbindMember<&MasterClock::connectionChanging>(this);
    clk_out.portConnectionChanged().unbindMember<&MasterClock::connectionChanged>(this);
    source.reset();
}

double MasterClock::rateInHz() { return source->getFrequency(); }

v1_scheduler::FrequencySource* MasterClock::getClock() { return source.get(); }

uint64_t MasterClock::currentTicks() {
    if (!scheduler) return 0;
    return schedulerTicksToClockTicks(scheduler->getCurrentTime(), 1.0, scheduler);
}

void MasterClock::connectionChanging() { clk_out.setClock(nullptr); }

void MasterClock::connectionChanged() { clk_out.setClock(source.get()); }

void MasterClock::reset(int) {
    clk_out.setClock(nullptr);
    clk_out.setClock(source.get());
}

}  // namespace tq
