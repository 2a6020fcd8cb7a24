// The state of a clock timer, shared by the 32-bit and 64-bit components: it counts in clock
// ticks but runs one scheduler timer per interval (or per stretch of 2^30 clock ticks), and
// converts what is left whenever the clock's frequency changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

class ClockTimer64_Impl : public v1_scheduler::TimerCallback,
                          public v1_scheduler::FrequencyObserver {
  public:
    static constexpr uint64_t kLongestStretch = uint64_t(1) << 30;

    ClockTimer64_Impl(const std::string& name,
                      v1_scheduler::SchedulerInterfaceForComponents* scheduler);
    // Leaves the clock and destroys the scheduler timer.
    ~ClockTimer64_Impl() override;
    ClockTimer64_Impl(const ClockTimer64_Impl&) = delete;
    ClockTimer64_Impl& operator=(const ClockTimer64_Impl&) = delete;

    const char* getName() const override { return name.c_str(); }

    // The scheduler timer expired: the next interval in scheduler ticks, 0 for none.
    uint64_t timerCallback() override;
    // The user's "signal", widened to 64 bits.
    virtual uint64_t invokeCallback() = 0;

    void notifyFrequencyChanged(v1_scheduler::FrequencySource* source) override;
    void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource* source) override;

    void setClock(v1_scheduler::FrequencySource* source);
    void set(uint64_t ticks);
    void cancel();
    bool isSet();
    uint64_t remaining();

    v1_scheduler::FrequencySource* getClock() const { return clock; }
    double getAdoptedFrequency() const { return adoptedFrequency; }
    bool isPending() const { return pending; }

  private:
    void park(uint64_t ticks);

    std::string name;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    std::unique_ptr<v1_scheduler::Timer> timer;
    v1_scheduler::FrequencySource* clock = nullptr;
    double adoptedFrequency = 0.0;
    uint64_t carriedTicks = 0;
    uint64_t pendingTicks = 0;
    bool pending = false;
    // A "set" made by the user from within "signal".
    bool inCallback = false;
    bool setFromCallback = false;
};

}  // namespace tq
