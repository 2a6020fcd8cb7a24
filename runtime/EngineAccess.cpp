#include "runtime/EngineAccess.h"

#include "runtime/ReportHandler.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace vov {

namespace {
std::atomic<SimulationEngineAccess*> g_engine{nullptr};
}

void vov_set_simulation_engine_access(SimulationEngineAccess* engine) {
    g_engine.store(engine, std::memory_order_release);
}

SimulationEngineAccess& vov_simulation_engine_access() {
    SimulationEngineAccess* engine = g_engine.load(std::memory_order_acquire);
    if (!engine) {
        std::cerr << "Fatal: " << kNotInitialised << std::endl;
        std::exit(1);
    }
    return *engine;
}

}  // namespace vov

tq::v1_scheduler::SchedulerInterfaceForComponents* vov_get_scheduler() {
    return vov::vov_simulation_engine_access().engineScheduler();
}
