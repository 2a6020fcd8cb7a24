#include "runtime/engine/EngineOrviInstance.h"

#include <cstdlib>
#include <string>

#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviInstantiationResult.h"
#include "runtime/SimulationControl.h"
#include "runtime/engine/EngineRequestHandOver.h"

namespace vov {

using namespace orvi::r0master;

EngineOrviInstance::EngineOrviInstance(EngineOrviInstanceHost& host,
                                       EngineRequestHandOver& handOver,
                                       vov_simcontrol_if* controller,
                                       tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler)
    : m_host(host), m_handOver(handOver), m_simController(controller), m_scheduler(scheduler) {}

EngineOrviInstance::~EngineOrviInstance() {
    // The hand-over may go with the engine: messages must no longer reach it.
    if (m_globalConnection) m_globalConnection->setOrviProxyInterface(nullptr);
    m_orviSimulation.reset();
    m_orviSimulationTime.reset();
    m_orviInstance.reset();
}

bool EngineOrviInstance::serverRequestedByEnvironment() {
    const char* value = std::getenv(kStartServerVariable);
    if (!value) value = std::getenv(kAllowRemoteVariable);
    return value && std::strtoul(value, nullptr, 0) != 0;
}

void EngineOrviInstance::setUp(OrviConnectionInterface* globalConnection) {
    installOrviServiceAddOnCreators();
    m_globalConnection = globalConnection;
    globalConnection->setOrviProxyInterface(&m_handOver);
    m_handOver.setOrviResponseSink(globalConnection->getOrviInterface());

    m_orviInstance.reset(
        new OrviInstance(globalConnection, kInstanceName, OrviInstance::kThrowOnError));
    m_orviInstance->setProperty(kComponentNameProperty, std::string(kComponentName));
    OrviInstanceServices& services = m_orviInstance->getServices();
    m_orviEvents = services.get<OrviInstanceEvent>();

    m_orviSimulationTime.reset(new OrviInstanceSimulationTime(m_orviInstance.get()));
    if (m_orviEvents) m_orviSimulationTime->setEventHandler(*m_orviEvents);
    m_orviSimulationTime->setSimTimeRunDelegate(
        OrviInstanceSimulationTime::RunDelegate::bind<EngineOrviInstance,
                                                      &EngineOrviInstance::simTimeRun>(this));
    m_orviSimulationTime->setSimTimeStopDelegate(
        OrviInstanceSimulationTime::StopDelegate::bind<EngineOrviInstance,
                                                       &EngineOrviInstance::simTimeStop>(this));
    m_orviSimulationTime->setSimTimeGetDelegate(
        OrviInstanceSimulationTime::GetDelegate::bind<EngineOrviInstance,
                                                      &EngineOrviInstance::simTimeGet>(this));

    m_orviSimulation.reset(new OrviInstanceSimulation(m_orviInstance.get()));
    if (m_orviEvents) m_orviSimulation->setEventHandler(*m_orviEvents);
    m_orviSimulation->setResetDelegate(
        OrviInstanceSimulation::ResetDelegate::bind<EngineOrviInstance, &EngineOrviInstance::reset>(
            this));
    m_orviSimulation->setRequestShutdownDelegate(
        OrviInstanceSimulation::RequestShutdownDelegate::bind<EngineOrviInstance,
                                                              &EngineOrviInstance::requestShutdown>(
            this));
    m_orviSimulation->setGetInstantiationParameterInfoDelegate(
        OrviInstanceSimulation::GetInstantiationParameterInfoDelegate::bind<
            EngineOrviInstance, &EngineOrviInstance::getParameterInfo>(this),
        OrviInstanceSimulation::kAskOnce);
    m_orviSimulation->setSetInstantiationParameterValueDelegate(
        OrviInstanceSimulation::SetInstantiationParameterValueDelegate::bind<
            EngineOrviInstance, &EngineOrviInstance::setParameterValue>(this));

    services.setDefaultRegisterReadDelegate(
        ResourceReadDelegate::bind<EngineOrviInstance, &EngineOrviInstance::readResource>(this));
    services.setDefaultRegisterWriteDelegate(
        ResourceWriteDelegate::bind<EngineOrviInstance, &EngineOrviInstance::writeResource>(this));
    services.beginResourceGroup(kGroupName, kGroupDescription);
    OrviRegisterHandle simulation =
        services.addStringRegister(kThreadIdSimulation, kThreadIdSimulationDescription);
    simulation.info().rwMode = "r";
    m_threadIdSimulationRscId = simulation.rscId;
    OrviRegisterHandle reader =
        services.addStringRegister(kThreadIdResourceRd, kThreadIdResourceRdDescription);
    reader.info().rwMode = "r";
    m_threadIdResourceRdRscId = reader.rscId;

    if (serverRequestedByEnvironment()) m_host.startOrviServer(kServerMinPort, kServerMaxPort);
}

void EngineOrviInstance::emitSimPhase(int32_t phase) {
    if (!m_orviSimulation) return;
    m_orviSimulation->notifySimPhase(m_scheduler ? m_scheduler->getCurrentTime() : 0, phase);
}

void EngineOrviInstance::resetSubsystems() {
    m_handOver.setDebuggable(false);
    emitSimPhase(ORVI_SIM_PHASE_RESET_ENTER);
    emitSimPhase(ORVI_SIM_PHASE_RESET);
    m_host.resetEachSubsystem();
    emitSimPhase(ORVI_SIM_PHASE_RESET_LEAVE);
    m_handOver.setDebuggable(true);
    m_host.callbackReset(0);
}

OrviErrorCode EngineOrviInstance::simTimeRun() {
    if (m_simController) m_simController->run();
    return E_ok;
}

OrviErrorCode EngineOrviInstance::simTimeStop() {
    if (m_simController) m_simController->stop();
    return E_ok;
}

OrviErrorCode EngineOrviInstance::simTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond,
                                             bool& running) {
    ticks = m_scheduler ? m_scheduler->getCurrentTime() : 0;
    const double secondsPerTick = m_scheduler ? m_scheduler->getSecondsPerTick() : 0.0;
    ticksPerSecond = secondsPerTick > 0.0 ? static_cast<uint64_t>(1.0 / secondsPerTick) : 0;
    running = m_simController && m_simController->status();
    return E_ok;
}

OrviErrorCode EngineOrviInstance::getParameterInfo(std::vector<ResourceInfo>& infos) {
    infos = m_host.getOrviParameterInfos();
    return E_ok;
}

OrviErrorCode EngineOrviInstance::setParameterValue(const InstantiationParameterValue& value) {
    if (value.value.getType() == OrviValue::String) {
        m_host.setParameter(value.name, value.value.toString());
        return E_ok;
    }
    std::vector<uint64_t> words;
    try {
        value.getU64Array(words);
    } catch (const OrviErrorException& e) {
        return e.code;
    }
    // An empty list holds no number to set.
    if (words.size() != 1) return E_data_size_error;
    m_host.setParameter(value.name, std::to_string(words[0]));
    return E_ok;
}

OrviErrorCode EngineOrviInstance::reset(uint64_t options) {
    const bool allowPartialReset = (options & OrviInstanceSimulation::kAllowPartialReset) != 0;
    if (!allowPartialReset && !m_host.isSingleSubsystem()) return E_full_reset_not_supported;
    if (m_simController && m_simController->status()) return E_simulation_running;
    resetSubsystems();
    return E_ok;
}

OrviErrorCode EngineOrviInstance::requestShutdown() {
    m_host.requestStop();
    return E_ok;
}

OrviErrorCode EngineOrviInstance::readResource(const ResourceInfo& info,
                                               ResourceReadResult& result) {
    if (info.name == kThreadIdSimulation) {
        result.strings.push_back(std::to_string(m_host.initThreadId()));
        return E_ok;
    }
    if (info.name == kThreadIdResourceRd) {
        result.strings.push_back(std::to_string(EngineRequestHandOver::currentThreadId()));
        return E_ok;
    }
    return E_unknown_resource_id;
}

OrviErrorCode EngineOrviInstance::writeResource(const ResourceInfo& info,
                                                const ResourceWriteValue&) {
    if (info.name == kThreadIdSimulation || info.name == kThreadIdResourceRd)
        return E_error_writing_read_only_resource;
    return E_unknown_resource_id;
}

}  // namespace vov
