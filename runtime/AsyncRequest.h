// A request flag that any host thread may raise and the simulation thread serves: raising it
// from another thread only sets the flag and asks SystemC for a thread-safe update, whose
// update phase (on the simulation thread) notifies the channel's event.
#pragma once

#include <atomic>
#include <functional>
#include <systemc>

namespace vov {

class scheduler_mapping;

class async_request : public sc_core::sc_prim_channel {
  public:
    async_request(const char* name, scheduler_mapping* mapping);

    // Any thread. Does nothing while the request is pending.
    void requestChannel();
    // Simulation thread: lowers the flag and cancels a notification not yet delivered.
    void clear();

    bool pending() const { return pending_.load(std::memory_order_acquire); }
    const sc_core::sc_event& event() const { return event_; }

    // Keeps the kernel alive while nothing is scheduled, waiting for a request from another
    // thread instead of ending the simulation on starvation.
    void waitForHostRequests(bool on);

    // Told at the start and at the end of the simulation (on the simulation thread).
    std::function<void(bool running)> onSimulationPhase;

  private:
    void update() override;
    void start_of_simulation() override;
    void end_of_simulation() override;

    std::atomic<bool> pending_{false};
    scheduler_mapping* mapping_;
    sc_core::sc_event event_;
    bool attached_ = false;
};

}  // namespace vov
