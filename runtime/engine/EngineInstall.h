// How a program gets the real simulation engine: registers the engine's factory with the
// export layer, so that vov_initialize creates the engine and the start-up sequence makes the
// platform's SystemC wrapper.
#pragma once

namespace sc_core {
class sc_module;
}

namespace vov {

// createPlatformWrapper makes the platform's wrapper (a vov::PlatformModule, whose exported
// subsystem registers with the engine); null: a wrapper without a subsystem, so the engine
// still goes through its phases. Call before vov::programMain.
void installSimulationEngine(sc_core::sc_module* (*createPlatformWrapper)(const char* moduleName));

}  // namespace vov
