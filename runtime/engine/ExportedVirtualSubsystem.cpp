// Construction and destruction of the exported virtual subsystem, the factory's target
// descriptions and the connection of the control port to the top component.
#include "runtime/engine/ExportedVirtualSubsystem.h"

#include "host/SKIV.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/ExportedVirtualSubsystemReports.h"
#include "runtime/engine/SKIVInterfaces.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

ExportedVirtualSubsystem::ExportedVirtualSubsystem(const std::string& name,
                                                   tq::ComponentFactory* factory)
    : tq::ComponentWithPorts(name),
      m_engine(vov_get_simulation_engine()),
      m_factory(factory),
      m_topComponent(nullptr),
      m_resetDone(false),
      m_terminated(false) {
    EVS_TRACE("ExportedVirtualSubsystem(name='%s')", name.c_str());
    if (!m_factory)
        vov_get_report_handler()->fatal("factory pointer must not be NULL", kSubsystemSource,
                                        __LINE__, "%s", name.c_str());

    m_controlPort.callSimEngine.bindMember<&ExportedVirtualSubsystem::controlPortCallSimEngine>(
        this);
    m_controlPort.quit.bindMember<&ExportedVirtualSubsystem::controlPortQuit>(this);
    m_controlPort.message.bindMember<&ExportedVirtualSubsystem::controlPortMessage>(this);
    m_controlPort.idle.bindMember<&ExportedVirtualSubsystem::controlPortIdle>(this);
    publishSlavePort("$control", &m_controlPort);

    initParameters();
    m_engine->registerSubsystem(this);
}

ExportedVirtualSubsystem::~ExportedVirtualSubsystem() {
    EVS_TRACE("~ExportedVirtualSubsystem('%s')", getName().c_str());
    // Ends the simulation first when it has not ended: that disconnects and terminates us.
    m_engine->unregisterSubsystem(this);
    if (m_resetDone && !m_terminated) {
        disconnect();
        terminate();
    }
    // The top component's ports leave ours as they go.
    delete m_topComponent;
    m_topComponent = nullptr;
    if (m_factory) m_factory->release();
    m_factory = nullptr;
}

unsigned ExportedVirtualSubsystem::getTargetCount() {
    return m_factory ? m_factory->getTargetInfoCount() : 0;
}

const tq::TargetInfoEntry* ExportedVirtualSubsystem::getTargetInfo(unsigned index) {
    return m_factory ? m_factory->getTargetInfo(index) : nullptr;
}

const tq::TargetInfoEntry* ExportedVirtualSubsystem::getTargetInfo(
    const std::string& instanceName) {
    return m_factory ? m_factory->findTargetInfo(instanceName) : nullptr;
}

void ExportedVirtualSubsystem::instantiate() {
    EVS_TRACE("instantiate('%s')", getName().c_str());
    // One top component per subsystem: a second request would orphan the first.
    if (m_topComponent) return;
    m_topComponent =
        m_factory ? m_factory->instantiate(getName(), &m_engine->simulationContext(), m_parameters)
                  : nullptr;
    if (!m_topComponent) {
        vov_get_report_handler()->fatal(VOV_ID_INSTANTIATE_FAILED, kSubsystemSource, __LINE__, "%s",
                                        getName().c_str());
        return;
    }
    // A top without "$control" gets the null port (after findPort's diagnostic), which
    // connects to nothing: the port then stays unconnected.
    if (tq::Port* port = m_topComponent->findPort("$control")) m_controlPort.connectTo(port);
}

std::string ExportedVirtualSubsystem::keyOf(const std::string& instance) const {
    return getName() + "." + instance;
}

std::string ExportedVirtualSubsystem::fullPathOf(const std::string& parameter) const {
    return getName() + "." + parameter;
}

ksnapi::SKIV* ExportedVirtualSubsystem::skivOf(const std::string& instance) const {
    auto it = m_debugMap.find(keyOf(instance));
    return it == m_debugMap.end() ? nullptr : obtainSKIV(it->second);
}

bool ExportedVirtualSubsystem::engineStopping() const { return m_engine->stopping(); }

void ExportedVirtualSubsystem::idleNotification() { m_engine->notify_idle(); }

}  // namespace vov
