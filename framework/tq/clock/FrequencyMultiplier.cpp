#include "framework/tq/clock/FrequencyMultiplier.h"

#include "framework/tq/clock/ClockConversions.h"
#include "framework/tq/clock/ClockTraceSources.h"

namespace tq {

FrequencyMultiplier::FrequencyMultiplier(const std::string& name, double ratio)
    : name(name), ratio(ratio) {}

FrequencyMultiplier::~FrequencyMultiplier() {
    if (traceSources) traceSources->setFrequencyActivationHook(nullptr);
    if (input) input->removeFrequencyObserver(this);
    input = nullptr;
}

const char* FrequencyMultiplier::getClockPath() {
    if (input)
        pathBuffer = std::string(input->getClockPath()) + "/" + name;
    else
        pathBuffer = "<unconnected>/" + name;
    return pathBuffer.c_str();
}

void FrequencyMultiplier::notifyFrequencyChanged(v1_scheduler::FrequencySource*) { recompute(); }

void FrequencyMultiplier::notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource*) {
    input = nullptr;
    recompute();
}

void FrequencyMultiplier::setInput(v1_scheduler::FrequencySource* source) {
    if (input) input->removeFrequencyObserver(this);
    if (source) source->addFrequencyObserver(this);
    input = source;
    recompute();
}

void FrequencyMultiplier::setRatio(double newRatio) {
    if (newRatio == ratio) return;
    ratio = newRatio;
    recompute();
}

void FrequencyMultiplier::setTraceSources(clock_trace_sources_t* sources) {
    if (traceSources) traceSources->setFrequencyActivationHook(nullptr);
    traceSources = sources;
    if (traceSources) traceSources->setFrequencyActivationHook([this] { emitFrequencyEvent(); });
}

void FrequencyMultiplier::emitFrequencyEvent() {
    if (!traceSources || !input || !traceSources->frequencyActive()) return;
    traceSources->fireFrequency(truncateToU64(inputFrequency), truncateToU64(outputFrequency),
                                !valid);
}

void FrequencyMultiplier::recompute() {
    const double oldOutput = outputFrequency;
    const bool oldValid = valid;
    if (input) {
        const double f = input->getValidFrequency();
        if (f == -1.0) {
            inputFrequency = 0.0;
            outputFrequency = 0.0;
            valid = false;
        } else {
            inputFrequency = f;
            outputFrequency = f * ratio;
            valid = true;
        }
    } else {
        inputFrequency = 0.0;
        outputFrequency = 0.0;
        valid = false;
    }
    if (outputFrequency != oldOutput || valid != oldValid) notifyFrequencyObservers();
    emitFrequencyEvent();
}

}  // namespace tq
