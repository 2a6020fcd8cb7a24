/*
 * Scales an incoming clock by a ratio and hands the result on as a frequency source. A source
 * arriving at clk_in goes into the multiplier, and that same multiplier object is what consumers
 * at clk_out receive. Rate changes from the constructor or the rate port all pass through setRate,
 * which alters the multiplier in place, so the pointer held by consumers stays the same. Trace
 * sources are shared with the multiplier until termination.
 */
#include "framework/tq/clock/ClockDivider.h"

#include <ostream>

#include "framework/tq/clock/ClockConversions.h"
#include "framework/tq/clock/ClockTraceSources.h"

namespace tq {

ClockDivider::ClockDivider(const std::string& name, SimulationContext* context,
                           const Params& params)
    : ComponentWithSchedulerAccess(name, context) {
    publishPeerPort("clk_in", &clk_in);
    publishPeerPort("clk_out", &clk_out);
    publishPeerPort("rate", &rate);
    clk_in.setClock.bindMember<&ClockDivider::inputSetClock>(this);
    clk_out.rateInHz.bindMember<&ClockDivider::rateInHz>(this);
    clk_out.getClock.bindMember<&ClockDivider::getClock>(this);
    clk_out.currentTicks.bindMember<&ClockDivider::currentTicks>(this);
    clk_out.portConnectionChanging().bindMember<&ClockDivider::connectionChanging>(this);
    clk_out.portConnectionChanged().bindMember<&ClockDivider::connectionChanged>(this);
    rate.set.bindMember<&ClockDivider::rateSet>(this);
    rate.set64.bindMember<&ClockDivider::rateSet64>(this);
    getControlPort().reset.bindMember<&ClockDivider::reset>(this);
    getControlPort().terminate.bindMember<&ClockDivider::terminate>(this);
    bindPopulateSKIVMap();

    // Trace sources come first because the multiplier is given a pointer to them, and both must
    // exist before setRate below, which dereferences the multiplier.
    traceSources = std::make_unique<clock_trace_sources_t>(scheduler, getSimulationContext(),
                                                           getHierarchicalName(), this);
    multiplier = std::make_unique<FrequencyMultiplier>(getHierarchicalName(), 1.0);
    multiplier->setTraceSources(traceSources.get());

    uint64_t div = 1;
    uint64_t mul = 1;
    params["div"].get(div);
    params["mul"].get(mul);
    setRate(mul, div);
}

// Ports are disconnected while the multiplier still exists, since peers may hold its pointer. The
// multiplier then goes before the trace sources it can point to.
ClockDivider::~ClockDivider() {
    clk_in.disconnectAll();
    clk_out.disconnectAll();
    clk_out.portConnectionChanging().unbindMember<&ClockDivider::connectionChanging>(this);
    clk_out.portConnectionChanged().unbindMember<&ClockDivider::connectionChanged>(this);
    multiplier.reset();
    retiredTraceSources.reset();
    traceSources.reset();
}

// A zero divisor is replaced by the pair 0 / 1, so the ratio is 0 and not infinity or NaN. For
// example, 3 / 2 sets 1.5, while 5 / 0 warns and sets 0. The trace event carries the substituted
// pair.
void ClockDivider::setRate(uint64_t mul, uint64_t div) {
    if (div == 0) {
        if (mul == 0)
            messagef(Warning, kZeroByZero, getHierarchicalName().c_str());
        else
            messagef(Warning, kDivideByZero, getHierarchicalName().c_str(),
                     static_cast<unsigned long long>(mul));
        mul = 0;
        div = 1;
    }
    // After terminate the pointer is null, so a late rate change still reaches the multiplier but
    // is not traced.
    if (traceSources && traceSources->rateActive()) traceSources->fireRate(mul, div);
    const double ratio = static_cast<double>(mul) / static_cast<double>(div);
    multiplier->setRatio(ratio);
}

void ClockDivider::inputSetClock(v1_scheduler::FrequencySource* source) {
    multiplier->setInput(source);
}

double ClockDivider::rateInHz() { return multiplier->getOutputFrequency(); }

v1_scheduler::FrequencySource* ClockDivider::getClock() {
    // NaN is not "0 or less": such an output is not pulled again.
    if (multiplier->getOutputFrequency() <= 0.0) multiplier->setInput(clk_in.getClock());
    // Read again, because setInput may have changed the output frequency.
    const double f = multiplier->getOutputFrequency();
    if (f < 0.0) {
        messageStream(Warning) << "Clock port " << clk_in.getHierarchicalName()
                               << " is connected to a clock signal of frequency " << f
                               << " less than 0Hz" << std::endl;
    }
    return multiplier.get();
}

// No count is stored: it is worked out from the current scheduler time and the present output
// frequency. At 50 Hz, 1000 scheduler ticks of 1 ms give 50.
uint64_t ClockDivider::currentTicks() {
    if (!scheduler) return 0;
    return schedulerTicksToClockTicks(scheduler->getCurrentTime(), multiplier->getOutputFrequency(),
                                      scheduler);
}

// Withdraws the multiplier from the peers before the connections change; connectionChanged then
// offers it to whichever peers are connected afterwards.
void ClockDivider::connectionChanging() { clk_out.setClock(nullptr); }

void ClockDivider::connectionChanged() { clk_out.setClock(multiplier.get()); }

void ClockDivider::rateSet(uint32_t mul, uint32_t div) { setRate(mul, div); }

void ClockDivider::rateSet64(uint64_t mul, uint64_t div) { setRate(mul, div); }

void ClockDivider::reset(int) {
    clk_out.setClock(nullptr);
    clk_out.setClock(multiplier.get());
    multiplier->emitFrequencyEvent();
}

// The trace sources are moved aside, not destroyed, and live until the destructor. Moving leaves
// traceSources null, which setRate tests for.
void ClockDivider::terminate() {
    retiredTraceSources = std::move(traceSources);
    multiplier->setTraceSources(nullptr);
    multiplier->setInput(nullptr);
}

}  // namespace tq
