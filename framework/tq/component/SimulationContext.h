// What a component is constructed with: the way to the simulation's engine and its
// per-simulation interfaces ("tq.ComponentRegistry" and the services registered there).
#pragma once

namespace ksnapi {
class CAInterface;
}

namespace tq {

class SimulationEngine;

class SimulationContext {
  public:
    virtual ~SimulationContext() = default;
    virtual SimulationEngine* getSimulationEngine() = 0;
    // The simulation's interface registry; may be null.
    virtual ksnapi::CAInterface* getGlobalInterface() = 0;
};

}  // namespace tq
