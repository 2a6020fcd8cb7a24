// A simulation context for benchmarks that run components without the engine: an interface
// registry holding a component registry with a "scheduler" in it. The scheduler runs an
// asynchronous callback when the thread that stands for the simulation thread polls it, the way
// the simulation thread picks them up; repeated requests before a run are one run. Timers,
// thread signals and threads are not served.
#pragma once

#include <atomic>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/scheduler/SchedulerInterface.h"

namespace bench {

class PollingScheduler : public tq::v1_scheduler::SchedulerInterfaceForComponents {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t*) override;
    double getSecondsPerTick() override { return 1e-12; }
    tq::v1_scheduler::Timer* createTimer(const char*, tq::v1_scheduler::TimerCallback*) override {
        return nullptr;
    }
    tq::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(tq::v1_scheduler::ThreadSignal*) override {}
    void addCallback(tq::v1_scheduler::SchedulerCallback* c) override;
    void removeCallback(tq::v1_scheduler::SchedulerCallback*) override;
    tq::v1_scheduler::SchedulerThread* createThread(const char*,
                                                    tq::v1_scheduler::SchedulerRunnable*) override {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(tq::v1_scheduler::SchedulerRunnable*) override {}

    // Runs the pending callback, if one was requested; true when one ran.
    bool poll();

  private:
    std::atomic<tq::v1_scheduler::SchedulerCallback*> callback{nullptr};
    std::atomic<bool> requested{false};
};

struct Simulation : tq::SimulationContext {
    Simulation();
    ~Simulation() override;
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return &interfaces; }

    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    tq::SimpleComponentRegistry components{&interfaces};
    PollingScheduler scheduler;
};

}  // namespace bench
