/*
 * Wires up a context whose registry leads components to one scheduler, and turns their callback
 * requests into calls made by whichever thread runs poll. There is a single slot for the callback,
 * so a later request replaces an earlier one.
 */
#include "bench/support/BenchSimulation.h"

#include <cstring>

#include "framework/tq/component/SimulationSingleton.h"
#include "runtime/ReportHandler.h"

namespace bench {

ksnapi::CAInterface* PollingScheduler::ObtainInterface(ksnapi::if_name_t name,
                                                       ksnapi::if_rev_t minRevision,
                                                       ksnapi::if_rev_t*) {
    return std::strcmp(name, IFNAME()) == 0 && minRevision <= IFREVISION() ? this : nullptr;
}

void PollingScheduler::addCallback(tq::v1_scheduler::SchedulerCallback* c) {
    // The pointer is stored before the release store of the flag, so a poll that sees the flag
    // also sees the pointer.
    callback.store(c, std::memory_order_relaxed);
    requested.store(true, std::memory_order_release);
}

void PollingScheduler::removeCallback(tq::v1_scheduler::SchedulerCallback*) {
    requested.store(false, std::memory_order_release);
}

bool PollingScheduler::poll() {
    // The flag is cleared before the callback runs, so a request made during the callback is kept
    // for the next poll.
    if (!requested.exchange(false, std::memory_order_acq_rel)) return false;
    callback.load(std::memory_order_relaxed)->schedulerCallback();
    return true;
}

Simulation::Simulation() {
    vov_set_report_handler(vov::vov_report_handler_instance());
    interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
    components.registerComponent("scheduler", &scheduler);
}

Simulation::~Simulation() { tq::details::SimulationSingletonRegistry::dropRegistry(this); }

}  // namespace bench
