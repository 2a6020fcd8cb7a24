// The arithmetic of a clock divider: a frequency source whose frequency is its input's
// frequency times a ratio, and at the same time an observer of that input.
#pragma once

#include <string>

#include "framework/tq/clock/FrequencySourceWithObservers.h"

namespace tq {

class clock_trace_sources_t;

class FrequencyMultiplier : public FrequencySourceWithObservers,
                            public v1_scheduler::FrequencyObserver {
  public:
    FrequencyMultiplier(const std::string& name, double ratio);
    // Leaves the input first, then tells its own observers that it is going away.
    ~FrequencyMultiplier() override;

    const char* getName() const override { return name.c_str(); }
    double getFrequency() override { return outputFrequency; }
    // -1.0 while the input does not report a usable frequency.
    double getValidFrequency() override { return valid ? outputFrequency : -1.0; }
    // The input's path, "/", the name; "<unconnected>/" and the name without an input.
    const char* getClockPath() override;

    // Recomputes from the stored input (the argument is not used).
    void notifyFrequencyChanged(v1_scheduler::FrequencySource* source) override;
    // Forgets the input without touching it, then recomputes.
    void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource* source) override;

    // Leaves the old input, observes the new one (may be null), recomputes.
    void setInput(v1_scheduler::FrequencySource* source);
    // Stores a different ratio and recomputes; an equal ratio changes nothing.
    void setRatio(double ratio);
    // Not owned; null: no trace events. Giving sources installs their activation hook.
    void setTraceSources(clock_trace_sources_t* sources);
    // The frequency trace event with the present frequencies (when anybody listens).
    void emitFrequencyEvent();

    v1_scheduler::FrequencySource* getInput() const { return input; }
    double getRatio() const { return ratio; }
    double getInputFrequency() const { return inputFrequency; }
    double getOutputFrequency() const { return outputFrequency; }
    bool isValid() const { return valid; }
    clock_trace_sources_t* getTraceSources() const { return traceSources; }

  private:
    void recompute();

    std::string name;
    std::string pathBuffer;
    v1_scheduler::FrequencySource* input = nullptr;
    double ratio;
    double inputFrequency = 0.0;
    double outputFrequency = 0.0;
    bool valid = false;
    clock_trace_sources_t* traceSources = nullptr;
};

}  // namespace tq
