// The real engine's factory for the export layer.
#include "runtime/engine/EngineInstall.h"

#include <cstdlib>
#include <iostream>

#include "host/Version.h"
#include "runtime/EngineAccess.h"
#include "runtime/engine/PlatformWrapper.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

namespace {

sc_core::sc_module* (*g_createPlatformWrapper)(const char*) = nullptr;

SimulationEngineAccess* createEngine(const char* name, vov_simcontrol_if* controller) {
    SimulationEngine::create(name, controller);
    SimulationEngine* engine = SimulationEngine::instance();
    return engine ? &engine->access() : nullptr;
}

void destroyEngine(SimulationEngineAccess* /*engine*/) { SimulationEngine::destroy(); }

// Without a platform the engine still goes through its phases, with no exported subsystem;
// the banner comes out as the registration of a subsystem would print it.
sc_core::sc_module* createWrapper(const char* moduleName) {
    if (g_createPlatformWrapper) return g_createPlatformWrapper(moduleName);
    if (!std::getenv("QN_VOV_DISABLE_BANNER"))
        std::cout << "\n" << productBanner() << "\n" << std::flush;
    return new PlatformModule(moduleName, nullptr);
}

const SimulationEngineFactory kFactory{createEngine, destroyEngine, createWrapper};

}  // namespace

void installSimulationEngine(sc_core::sc_module* (*createPlatformWrapper)(const char*)) {
    g_createPlatformWrapper = createPlatformWrapper;
    vov_set_simulation_engine_factory(&kFactory);
}

}  // namespace vov
