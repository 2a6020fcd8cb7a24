// Runs a callback once, at simulated time zero.
#pragma once

#include <memory>
#include <string>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace tq {

class TimerAt0 : public v1_scheduler::TimerCallback {
  public:
    class Time0Callback {
      public:
        virtual ~Time0Callback() = default;
        virtual void time0Callback() = 0;
    };

    // The timer is named after the given name followed by "_at_0" and started at once.
    TimerAt0(v1_scheduler::SchedulerInterfaceForComponents* scheduler, const std::string& name,
             Time0Callback* callback);
    ~TimerAt0() override;

    const char* getName() const override { return name.c_str(); }
    uint64_t timerCallback() override;

  private:
    std::unique_ptr<v1_scheduler::Timer> timer;
    std::string name;
    Time0Callback* callback;
};

}  // namespace tq
