// Frequency sources that keep their observers: the observer bookkeeping every clock source
// shares, and the constant 1 Hz source at the root of every clock tree.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

class FrequencySourceWithObservers : public v1_scheduler::FrequencySource {
  public:
    FrequencySourceWithObservers();
    // Tells every observer still registered that the source is going away, first observer
    // (lowest address) first.
    ~FrequencySourceWithObservers() override;
    FrequencySourceWithObservers(const FrequencySourceWithObservers&) = delete;
    FrequencySourceWithObservers& operator=(const FrequencySourceWithObservers&) = delete;

    // Ignored for null and while the source is being destroyed; an observer is held once.
    void addFrequencyObserver(v1_scheduler::FrequencyObserver* observer) override;
    // Safe from within a notification: the pass goes on with the next observer.
    void removeFrequencyObserver(v1_scheduler::FrequencyObserver* observer) override;
    // One observer at a time, in address order, each to completion. A notification started
    // from within a callback restarts from the first observer and ends the outer one.
    void notifyFrequencyObservers() override;

    size_t observerCount() const { return observers.size(); }
    bool hasObserver(v1_scheduler::FrequencyObserver* observer) const {
        return observers.count(observer) != 0;
    }

  private:
    using ObserverSet =
        std::set<v1_scheduler::FrequencyObserver*, std::less<v1_scheduler::FrequencyObserver*>>;
    ObserverSet observers;
    ObserverSet::iterator cursor;
    bool destroying = false;
};

// The source of a master clock: always 1 Hz, the root of every clock path.
class FrequencyConstant1Hz : public FrequencySourceWithObservers {
  public:
    explicit FrequencyConstant1Hz(const std::string& name) : name(name) {}

    const char* getName() const override { return name.c_str(); }
    double getFrequency() override { return 1.0; }
    const char* getClockPath() override { return name.c_str(); }

  private:
    std::string name;
};

}  // namespace tq
