/*
 * Publishes two trace events for a clock divider, one for ratio changes and one for frequency
 * changes. Both sources live in Impl and are attached to a debug target created with them, through
 * which they are found. Callers ask whether a source is active, then fire it, and the current
 * scheduler time is added here as the first argument. A hook lets the owner react when activation
 * of the frequency source changes.
 */
#include "framework/tq/clock/ClockTraceSources.h"

#include <cstring>

#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/component/Component.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace tq {

namespace {

// These codes give the field type in defineField and are paired with a size in bytes: 8 for the
// uint64_t arguments and 1 for the bool.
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

// Fields are defined in the order of the arguments in the signature: time, mul, div. Changing one
// means changing the other and fireRate with it.
struct rate_t : trace_source_t<void(uint64_t, uint64_t, uint64_t)> {
    void describe() override {
        nameSource(*this, "rate", "Notify when the rate of a ClockDivider has been changed.");
        defineField(kTimeField, kTimeDescription, kUnsigned, 8);
        defineField("mul", "Frequency Multiplier", kUnsigned, 8);
        defineField("div", "Frequency Divider", kUnsigned, 8);
    }
};

// As with the rate event, the four fields follow the argument order used by fireFrequency.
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
        // The hook is empty until an owner sets one, and calling an empty std::function throws.
        if (hook) hook();
    }
    std::function<void()> hook;
};

}  // namespace

struct clock_trace_sources_t::Impl {
    rate_t rate;
    frequency_t frequency;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    // The trace-only debug target that publishes both sources; it registers itself with the
    // divider, as its own target, and answers as a debug interface like any other target.
    std::unique_ptr<tv::SKIVTraceStub> target;
    Component* divider = nullptr;

    // Without a scheduler, events carry time 0.
    uint64_t now() const { return scheduler ? scheduler->getCurrentTime() : 0; }
};

// Each source is described before it is added, so the target receives it with its name and fields
// in place. The target keeps the addresses of members of Impl, which stay fixed because Impl is on
// the heap.
clock_trace_sources_t::clock_trace_sources_t(
    v1_scheduler::SchedulerInterfaceForComponents* scheduler, SimulationContext* context,
    const std::string& instanceName, Component* divider)
    : impl(std::make_unique<Impl>()) {
    impl->scheduler = scheduler;
    impl->divider = divider;
    impl->target = std::make_unique<tv::SKIVTraceStub>(context, kTargetType, instanceName, divider);
    ComponentTrace& trace = impl->target->getComponentTrace();
    impl->rate.ensureDescribed();
    trace.addTraceSource(&impl->rate);
    impl->frequency.ensureDescribed();
    trace.addTraceSource(&impl->frequency);
}

// The target goes first, while the sources it was given still exist. The hook is cleared next, so
// that nothing during the destruction of the sources can call back into the owner.
clock_trace_sources_t::~clock_trace_sources_t() {
    impl->target.reset();
    impl->frequency.hook = nullptr;
}

ksnapi::CAInterface* clock_trace_sources_t::debugTarget() {
    return impl->target ? impl->target->ObtainInterface("ksnapi.SKIV2", 0, nullptr) : nullptr;
}

// Lets a caller skip preparing an event nobody listens to; ClockDivider::setRate tests this before
// it fires.
bool clock_trace_sources_t::rateActive() const { return impl->rate.isActive(); }

void clock_trace_sources_t::fireRate(uint64_t mul, uint64_t div) {
    impl->rate.fire(impl->now(), mul, div);
}

bool clock_trace_sources_t::frequencyActive() const { return impl->frequency.isActive(); }

// Takes whole hertz, so a fraction is already lost on arrival: 2.5 Hz can only be reported as an
// integer such as 2.
void clock_trace_sources_t::fireFrequency(uint64_t inputHz, uint64_t outputHz, bool knownInvalid) {
    impl->frequency.fire(impl->now(), inputHz, outputHz, knownInvalid);
}

// Replaces any earlier hook, and an empty function turns notification off. Whatever the hook
// captures must outlive this object or be released by setting another hook first.
void clock_trace_sources_t::setFrequencyActivationHook(std::function<void()> hook) {
    impl->frequency.hook = std::move(hook);
}

// The returned pointers refer to members of Impl and are valid only as long as this object; the
// caller must not delete them.
PXT::v1::TraceSource* clock_trace_sources_t::rateSource() { return &impl->rate; }
PXT::v1::TraceSource* clock_trace_sources_t::frequencySource() { return &impl->frequency; }

}  // namespace tq
