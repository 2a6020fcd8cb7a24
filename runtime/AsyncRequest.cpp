#include "runtime/AsyncRequest.h"

#include "runtime/SchedulerMapping.h"

namespace vov {

async_request::async_request(const char* name, scheduler_mapping* mapping)
    : sc_core::sc_prim_channel(name), mapping_(mapping) {}

void async_request::requestChannel() {
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    // From the simulation thread while the kernel runs, the next delta cycle; otherwise
    // through SystemC's thread-safe update request (also right before the start, when a
    // delta notification could fire before the serving thread waits for it).
    if (mapping_->isSimulationThread() && sc_core::sc_is_running())
        event_.notify(sc_core::SC_ZERO_TIME);
    else
        async_request_update();
}

void async_request::clear() {
    pending_.store(false, std::memory_order_release);
    event_.cancel();
}

void async_request::update() {
    if (pending())
        event_.notify(sc_core::SC_ZERO_TIME);
    else
        event_.cancel();
}

void async_request::waitForHostRequests(bool on) {
    if (on == attached_) return;
    attached_ = on;
    if (on)
        async_attach_suspending();
    else
        async_detach_suspending();
}

void async_request::start_of_simulation() {
    if (onSimulationPhase) onSimulationPhase(true);
}

void async_request::end_of_simulation() {
    if (onSimulationPhase) onSimulationPhase(false);
}

}  // namespace vov
