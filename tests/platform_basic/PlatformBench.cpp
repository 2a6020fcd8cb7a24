#include "tests/platform_basic/PlatformBench.h"

#include <systemc>

namespace platform_basic {

namespace {
tq::Params rate(uint64_t hz) {
    tq::Params p;
    p["mul"] = std::to_string(hz);
    return p;
}
}  // namespace

SignalProbe::SignalProbe() { port.setValue.bindMember<&SignalProbe::setValue>(this); }

void SignalProbe::setValue(tq::Signal::State state) {
    seen.push_back(static_cast<uint32_t>(state));
    times.push_back(clocktest::nowTicks());
}

ClockBench::ClockBench(uint64_t hz_)
    : master("top:clock", &sim), divider("top:div", &sim, rate(hz_)), hz(hz_) {
    divider.findPort("clk_in")->connectTo(master.findPort("clk_out"));
}

void ClockBench::runTicks(uint64_t ticks) {
    sc_core::sc_start(sc_core::sc_time::from_value(ticks * (clocktest::kTicksPerSecond / hz)));
}

uint64_t ClockBench::ticksNow() const {
    return clocktest::nowTicks() / (clocktest::kTicksPerSecond / hz);
}

}  // namespace platform_basic
