// vov::SimulationContext, the engine's side of tq::SimulationContext (the file is named apart
// from that one's): the context every component of the platform is instantiated with, the
// simulation's global interface registry ("vov::SimulationContext::m_interfaceRegistry") with
// the component registry in it, and the way back to the engine that owns the run.
#pragma once

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/InterfaceRegistry.h"

namespace vov {

class SimulationEngine;

class SimulationContext : public tq::SimulationContext {
  public:
    // Registers "ksnapi.CAInterface", "ksnapi.CAInterfaceRegistry" (the registry itself) and
    // "tq.ComponentRegistry" (the component registry), revision 0 each.
    SimulationContext();
    ~SimulationContext() override = default;
    SimulationContext(const SimulationContext&) = delete;
    SimulationContext& operator=(const SimulationContext&) = delete;

    // Components reach the engine through its ports (getEngineComponent), not through this.
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return &m_interfaceRegistry; }
    tq::ComponentBase* getEngineComponent() override;

    // The owning engine (set by its constructor; null before).
    SimulationEngine* getEngine() const { return m_engine; }
    void setEngine(SimulationEngine* engine) { m_engine = engine; }

    ksnapi::CAInterfaceRegistry& interfaceRegistry() { return m_interfaceRegistry; }
    tq::SimpleComponentRegistry& componentRegistry() { return m_componentRegistry; }

    // Enters the component in the component registry; hidden ones are left out of listings.
    void registerComponent(const char* name, ksnapi::CAInterface* component, bool hidden);

  private:
    SimulationEngine* m_engine = nullptr;
    ksnapi::CAInterfaceRegistry m_interfaceRegistry;
    tq::SimpleComponentRegistry m_componentRegistry;
};

}  // namespace vov
