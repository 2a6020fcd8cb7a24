// What a component is constructed with: the way to the simulation's engine and its
// per-simulation interfaces ("tq.ComponentRegistry" and the services registered there).
#pragma once

namespace ksnapi {
class CAInterface;
}

namespace tq {

class ComponentBase;
class SimulationEngine;

class SimulationContext {
  public:
    virtual ~SimulationContext() = default;
    virtual SimulationEngine* getSimulationEngine() = 0;
    // The simulation's interface registry; may be null.
    virtual ksnapi::CAInterface* getGlobalInterface() = 0;
    // The component whose "skivExec" and "simExec" ports a debug interface joins, so that a
    // model can stop, end or message the run; null where no engine runs the simulation.
    virtual ComponentBase* getEngineComponent() { return nullptr; }
};

}  // namespace tq
