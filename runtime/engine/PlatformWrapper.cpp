// The platform's SystemC wrapper bases: the phase handlers that drive the engine and the
// forwarding operations onto the exported virtual subsystem.
#include "runtime/engine/PlatformWrapper.h"

#include "framework/tq/port/NullPort.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

namespace {
constexpr const char* kModuleBaseType = "vov_module_base";
}

#define MODULE_TRACE(...) VOV_TRACE(kModuleBaseType, kModuleBaseSource, __VA_ARGS__)

void vov_module_base::before_end_of_elaboration_handler() {
    MODULE_TRACE("before_end_of_elaboration('%s')", m_name.c_str());
    vov_get_simulation_engine()->connect();
}

void vov_module_base::end_of_elaboration_handler() {
    MODULE_TRACE("end_of_elaboration('%s')", m_name.c_str());
    vov_get_simulation_engine()->init();
}

void vov_module_base::start_of_simulation_handler() {
    MODULE_TRACE("start_of_simulation('%s')", m_name.c_str());
    vov_get_simulation_engine()->reset();
}

void vov_module_base::end_of_simulation_handler() {
    MODULE_TRACE("end_of_simulation('%s')", m_name.c_str());
    vov_get_simulation_engine()->end();
}

vov_evs_base::vov_evs_base(const std::string& name, tq::ComponentFactory* factory)
    : vov_module_base(name) {
    if (factory) m_subsystem = new ExportedVirtualSubsystem(name, factory);
}

vov_evs_base::~vov_evs_base() {
    ExportedVirtualSubsystem* subsystem = m_subsystem;
    m_subsystem = nullptr;
    delete subsystem;
}

tq::Port* vov_evs_base::findPort(const std::string& name) {
    return m_subsystem ? m_subsystem->findPort(name) : tq::NullPort::instance();
}

tq::Port* vov_evs_base::findPort(const std::string& name, uint32_t index) {
    return m_subsystem ? m_subsystem->findPort(name, index) : tq::NullPort::instance();
}

bool vov_evs_base::getParameter(const std::string& name, std::string& value) {
    return m_subsystem && m_subsystem->getParameter(name, value);
}

std::map<std::string, std::string> vov_evs_base::getParameters() {
    return m_subsystem ? m_subsystem->getParameters() : std::map<std::string, std::string>();
}

bool vov_evs_base::setParameter(const std::string& name, const std::string& value) {
    return m_subsystem && m_subsystem->setParameter(name, value);
}

void vov_evs_base::loadApplication(const std::string& instance, const std::string& file) {
    if (m_subsystem) m_subsystem->loadApplication(instance, file);
}

void vov_evs_base::loadData(const std::string& instance, const std::string& file,
                            const std::string& memorySpace) {
    if (m_subsystem) m_subsystem->loadData(instance, file, memorySpace);
}

bool vov_evs_base::publishMasterPort(const std::string& name, tq::Port* port) {
    return m_subsystem && m_subsystem->publishMasterPort(name, port);
}

bool vov_evs_base::publishMasterPort(const std::string& name, tq::Port* port, uint32_t index) {
    return m_subsystem && m_subsystem->publishMasterPort(name, port, index);
}

bool vov_evs_base::publishSlavePort(const std::string& name, tq::Port* port) {
    return m_subsystem && m_subsystem->publishSlavePort(name, port);
}

bool vov_evs_base::publishSlavePort(const std::string& name, tq::Port* port, uint32_t index) {
    return m_subsystem && m_subsystem->publishSlavePort(name, port, index);
}

PlatformModule::PlatformModule(sc_core::sc_module_name moduleName, tq::ComponentFactory* factory,
                               const char* kind)
    : sc_core::sc_module(moduleName),
      vov_evs_base(sc_core::sc_object::name(), factory),
      m_kind(kind ? kind : "") {}

// The subsystem's removal ends the run (the engine's end). Without a subsystem the run ends
// here all the same, while SystemC is still there, not at process exit.
PlatformModule::~PlatformModule() {
    if (!subsystem() && SimulationEngine::instance()) SimulationEngine::instance()->end();
}

}  // namespace vov
