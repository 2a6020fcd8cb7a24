// The simulation's global interface registry and its component registry.
#include "runtime/engine/VovSimulationContext.h"

#include "runtime/engine/SimulationEngine.h"

namespace vov {

// Enters the component registry in the interface registry, so a holder of the global interface can
// look it up by name and revision. m_interfaceRegistry is declared first and so is built before
// m_componentRegistry receives its address.
SimulationContext::SimulationContext()
    : m_interfaceRegistry("vov::SimulationContext::m_interfaceRegistry", true),
      m_componentRegistry(&m_interfaceRegistry) {
    m_interfaceRegistry.RegisterInterface(
        tq::ComponentRegistry::IFNAME(), tq::ComponentRegistry::IFREVISION(), &m_componentRegistry);
}

tq::ComponentBase* SimulationContext::getEngineComponent() { return m_engine; }

void SimulationContext::registerComponent(const char* name, ksnapi::CAInterface* component,
                                          bool hidden) {
    m_componentRegistry.registerComponent(name, component);
    // Unlisting goes by name, so the entry has to exist first.
    if (hidden) m_componentRegistry.unlistComponent(name);
}

}  // namespace vov
