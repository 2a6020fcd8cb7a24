#include "framework/tq/clock/ClockTraceSources.h"

#include <cstring>

#include "framework/tq/component/Component.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace tq {

namespace {

// Component version reported by the trace-only debug target.
constexpr const char* kComponentVersion = "11.8.59";
constexpr uint32_t kUnsigned = 0;
constexpr uint32_t kBoolean = 2;
constexpr const char* kTimeField = "current_time_in_simulator_ticks";
constexpr const char* kTimeDescription =
    "The current time in simulator ticks (and not clock ticks).";

// Name and description only when still empty: an owner's overrides made before win.
void nameSource(EventSourceBase& source, const char* name, const char* description) {
    if (std::strlen(source.GetName()) == 0) source.setName(name);
    if (std::strlen(source.GetDescription()) == 0) source.setDescription(description);
}

struct rate_t : trace_source_t<void(uint64_t, uint64_t, uint64_t)> {
    void describe() override {
        nameSource(*this, "rate", "Notify when the rate of a ClockDivider has been changed.");
        defineField(kTimeField, kTimeDescription, kUnsigned, 8);
        defineField("mul", "Frequency Multiplier", kUnsigned, 8);
        defineField("div", "Frequency Divider", kUnsigned, 8);
    }
};

struct frequency_base_t : trace_source_t<void(uint64_t, uint64_t, uint64_t, bool)> {
    void describe() override {
        nameSource(*this, "frequency", "Notify when changes of frequency occur.");
        defineField(kTimeField, kTimeDescription, kUnsigned, 8);
        defineField("input_frequency_Hz",
                    "The input frequency for this clock source (truncated to an integer).",
                    kUnsigned, 8);
        defineField("output_frequency_Hz",
                    "The output frequency of this clock source (truncated to an integer).",
                    kUnsigned, 8);
        defineField("known_invalid_frequency",
                    "The input frequency was known to be invalid and so the output frequency is "
                    "too.\nNot all frequency sources will provide information on the validity of "
                    "the\nfrequency it advertises.",
                    kBoolean, 1);
    }
};

// Tells its hook of every change of activation, whatever the new value.
struct frequency_t : frequency_base_t {
    void activationChanged(bool) override {
        if (hook) hook();
    }
    std::function<void()> hook;
};

}  // namespace

struct clock_trace_sources_t::Impl {
    rate_t rate;
    frequency_t frequency;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    // The trace-only debug target that publishes both sources, registered with the divider.
    std::unique_ptr<ComponentTrace> target;
    Component* divider = nullptr;

    uint64_t now() const { return scheduler ? scheduler->getCurrentTime() : 0; }
};

clock_trace_sources_t::clock_trace_sources_t(
    v1_scheduler::SchedulerInterfaceForComponents* scheduler, SimulationContext*,
    const std::string&, Component* divider)
    : impl(std::make_unique<Impl>()) {
    impl->scheduler = scheduler;
    impl->divider = divider;
    impl->target = std::make_unique<ComponentTrace>(kTargetType, kComponentVersion);
    impl->rate.ensureDescribed();
    impl->target->addTraceSource(&impl->rate);
    impl->frequency.ensureDescribed();
    impl->target->addTraceSource(&impl->frequency);
    if (divider) divider->registerSKIVTarget("", impl->target.get());
}

clock_trace_sources_t::~clock_trace_sources_t() {
    if (impl->divider) impl->divider->unregisterSKIVTarget("");
    impl->target.reset();
    impl->frequency.hook = nullptr;
}

ksnapi::CAInterface* clock_trace_sources_t::debugTarget() { return impl->target.get(); }

bool clock_trace_sources_t::rateActive() const { return impl->rate.isActive(); }

void clock_trace_sources_t::fireRate(uint64_t mul, uint64_t div) {
    impl->rate.fire(impl->now(), mul, div);
}

bool clock_trace_sources_t::frequencyActive() const { return impl->frequency.isActive(); }

void clock_trace_sources_t::fireFrequency(uint64_t inputHz, uint64_t outputHz, bool knownInvalid) {
    impl->frequency.fire(impl->now(), inputHz, outputHz, knownInvalid);
}

void clock_trace_sources_t::setFrequencyActivationHook(std::function<void()> hook) {
    impl->frequency.hook = std::move(hook);
}

PXT::v1::TraceSource* clock_trace_sources_t::rateSource() { return &impl->rate; }
PXT::v1::TraceSource* clock_trace_sources_t::frequencySource() { return &impl->frequency; }

}  // namespace tq
