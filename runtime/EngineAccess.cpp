#include "runtime/EngineAccess.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

#include "runtime/ReportHandler.h"

namespace vov {

const char* const kNoEngineInProgram =
    "this program has no simulation engine to hand the request to";

namespace {
std::atomic<SimulationEngineAccess*> g_engine{nullptr};
std::atomic<const SimulationEngineFactory*> g_factory{nullptr};
SimulationEngineAccess* g_created = nullptr;  // the engine the factory made (simulation thread)
bool g_initialiseAttempted = false;
}  // namespace

void vov_set_simulation_engine_factory(const SimulationEngineFactory* factory) {
    g_factory.store(factory);
}

const SimulationEngineFactory* vov_get_simulation_engine_factory() { return g_factory.load(); }

void vov_create_simulation_engine(const char* name, vov_simcontrol_if* controller) {
    g_initialiseAttempted = true;
    const SimulationEngineFactory* factory = g_factory.load();
    if (g_created || !factory || !factory->create) return;
    g_created = factory->create(name, controller);
    if (g_created) vov_set_simulation_engine_access(g_created);
}

void vov_destroy_simulation_engine() {
    SimulationEngineAccess* engine = g_created;
    if (!engine) return;
    g_created = nullptr;
    SimulationEngineAccess* published = engine;
    g_engine.compare_exchange_strong(published, nullptr);
    const SimulationEngineFactory* factory = g_factory.load();
    if (factory && factory->destroy) factory->destroy(engine);
}

void vov_set_simulation_engine_access(SimulationEngineAccess* engine) {
    g_engine.store(engine, std::memory_order_release);
}

bool vov_simulation_engine_present() { return g_engine.load(std::memory_order_acquire) != nullptr; }

SimulationEngineAccess& vov_simulation_engine_access() {
    SimulationEngineAccess* engine = g_engine.load(std::memory_order_acquire);
    if (!engine) {
        std::cerr << "Fatal: " << (g_initialiseAttempted ? kNoEngineInProgram : kNotInitialised)
                  << std::endl;
        std::exit(1);
    }
    return *engine;
}

}  // namespace vov

tq::v1_scheduler::SchedulerInterfaceForComponents* vov_get_scheduler() {
    return vov::vov_simulation_engine_access().engineScheduler();
}
