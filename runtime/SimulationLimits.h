// The export layer's settings that go to the framework scheduler through the engine: the
// simulated-time limit, the minimum synchronisation latency and the deprecated vov_sync.
#pragma once

#include <cstdint>

#include "framework/tq/scheduler/SchedulerInterface.h"

namespace vov {

// Runs as the scheduler thread "$simlimit": sleeps for the limit, then shuts the simulation
// down. Owns its scheduler thread.
class SimLimit : public tq::v1_scheduler::SchedulerRunnable {
  public:
    static constexpr const char* kStopType = "Simulation is stopping. Reason";
    static constexpr const char* kStopText = "Simulated time has been exceeded.";
    static constexpr const char* kThreadName = "$simlimit";

    explicit SimLimit(uint64_t ticks);
    ~SimLimit() override;

    const char* getName() const override { return "vov::SimLimit"; }
    void threadProc() override;
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t, uint64_t*) override { return false; }

    uint64_t ticks() const { return ticks_; }

  private:
    uint64_t ticks_;
    tq::v1_scheduler::SchedulerThread* thread_ = nullptr;
};

// The process's limit, or null when none was set.
const SimLimit* vov_get_simlimit();

void vov_sync(double seconds);

}  // namespace vov

// The first call with a positive value sets the limit for the process; later calls do nothing.
void vov_set_simlimit(double seconds);
void vov_set_min_sync_latency(double seconds);
void vov_set_min_sync_latency_ticks(uint64_t ticks);
uint64_t vov_get_min_sync_latency_ticks();
double vov_get_min_sync_latency();
