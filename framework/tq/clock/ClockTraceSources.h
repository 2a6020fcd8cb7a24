// The two trace sources of a clock divider, "rate" and "frequency", with the trace-only debug
// target that publishes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace PXT {
namespace v1 {
class TraceSource;
}
}  // namespace PXT

namespace ksnapi {
class CAInterface;
}

namespace tq {

class Component;
class SimulationContext;

class clock_trace_sources_t {
  public:
    static constexpr const char* kTargetType = "ClockDivider";

    clock_trace_sources_t(v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                          SimulationContext* context, const std::string& instanceName,
                          Component* divider);
    // The debug target first, then the hook, the frequency source and the rate source.
    ~clock_trace_sources_t();
    clock_trace_sources_t(const clock_trace_sources_t&) = delete;
    clock_trace_sources_t& operator=(const clock_trace_sources_t&) = delete;

    bool rateActive() const;
    // Time-stamped with the scheduler's current time.
    void fireRate(uint64_t mul, uint64_t div);
    bool frequencyActive() const;
    void fireFrequency(uint64_t inputHz, uint64_t outputHz, bool knownInvalid);
    // Run whenever the frequency source's activation changes; empty: nothing runs.
    void setFrequencyActivationHook(std::function<void()> hook);

    // Answers "ComponentTraceInterface1" with both sources, rate first; registered as the
    // divider's debug target for as long as these sources live.
    ksnapi::CAInterface* debugTarget();
    PXT::v1::TraceSource* rateSource();
    PXT::v1::TraceSource* frequencySource();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace tq
