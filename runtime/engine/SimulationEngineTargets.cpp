// The engine's targets and registries: exported subsystems, debug targets and control targets,
// the matching of targets to their debug interfaces at init, and the three facades of the
// engine object (SKIV simulation, SKIV broker, Orvi connection).
#include <cstring>
#include <iostream>

#include "debug/orvi/OrviGlobalInstance.h"
#include "host/DebuggerClients.h"
#include "host/EnvironmentVariables.h"
#include "host/Version.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/SimulationEngine.h"

namespace ksnapi {

SKIVSimulationInfo_t::SKIVSimulationInfo_t(uint32_t id_, const char* name_,
                                           const char* description_)
    : id(id_) {
    copySKIVText(name, name_);
    copySKIVText(description, description_);
}

}  // namespace ksnapi

namespace vov {

// ---------------------------------------------------------------------------------------------
// Registration

void SimulationEngine::registerSubsystem(ExportedVirtualSubsystem* subsystem) {
    if (!subsystem) return;
    const std::string name = subsystem->getName();
    ENGINE_TRACE("registerSubsystem(): evsPtr->getName()='%s'", name.c_str());
    if (m_subsystems.count(name)) {
        vov_get_report_handler()->error("EVS already exists", kEngineSource, __LINE__, "'%s'",
                                        name.c_str());
        return;
    }
    if (m_singleSubsystem && !m_subsystems.empty()) {
        vov_get_report_handler()->error(
            "EVS already exists", kEngineSource, __LINE__,
            "vov::vov_set_single_evs() called but multiple EVSes are attempting to be "
            "registered.(%s)",
            name.c_str());
        return;
    }
    if (m_subsystems.empty() && !QNEnvironmentVariables::is_env_present("QN_VOV_DISABLE_BANNER"))
        std::cout << "\n" << productBanner() << "\n" << std::flush;
    m_subsystems[name] = subsystem;

    const unsigned targets = subsystem->getTargetCount();
    for (unsigned index = 0; index < targets; ++index) {
        const tq::TargetInfoEntry* entry = subsystem->getTargetInfo(index);
        if (!entry || !entry->targetInfo) continue;
        auto* record = new ksnapi::SKIVTargetInfo_t(*entry->targetInfo);
        const std::string instance =
            entry->instanceName.empty() ? name : name + "." + entry->instanceName;
        ksnapi::copySKIVText(record->instanceName, instance.c_str());
        if (!registerTarget(record, nullptr, false)) delete record;
    }
}

void SimulationEngine::unregisterSubsystem(ExportedVirtualSubsystem* subsystem) {
    if (!subsystem) return;
    const std::string name = subsystem->getName();
    ENGINE_TRACE("unregisterSubsystem(): evsPtr->getName()='%s'", name.c_str());
    end();
    auto it = m_subsystems.find(name);
    if (it != m_subsystems.end() && it->second == subsystem) m_subsystems.erase(it);
}

bool SimulationEngine::registerTarget(ksnapi::SKIVTargetInfo_t* targetInfo,
                                      ksnapi::CAInterface* skiv, bool external) {
    if (!targetInfo) return false;
    const std::string instance = targetInfo->instanceName;
    if (m_targetInfoByInstance.count(instance)) {
        vov_get_report_handler()->warning(instance.c_str(), kEngineSource, __LINE__, "%s",
                                          "target already registered");
        return false;
    }
    targetInfo->id = static_cast<uint32_t>(m_targetInfos.size());
    ksnapi::copySKIVText(targetInfo->systemName, ("Trask:" + getName()).c_str());
    m_targetInfos.push_back(targetInfo);
    m_targetInfoByInstance[instance] = targetInfo;
    m_instanceByTargetId[targetInfo->id] = instance;
    if (skiv) {
        m_skivByInstance[instance] = skiv;
        m_instanceBySkiv[skiv] = instance;
        if (external) m_externalTargets[instance] = skiv;
    }
    ENGINE_TRACE(
        "registerTarget(%p, %p): instanceName='%s', id=%u, targetName='%s', componentType='%s'",
        static_cast<void*>(targetInfo), static_cast<void*>(skiv), targetInfo->instanceName,
        targetInfo->id, targetInfo->targetName, targetInfo->componentType);
    return true;
}

void SimulationEngine::unregisterTarget(const std::string& instanceName) {
    ENGINE_TRACE("unregisterTarget('%s')", instanceName.c_str());
    auto record = m_targetInfoByInstance.find(instanceName);
    if (record == m_targetInfoByInstance.end()) return;
    auto skiv = m_skivByInstance.find(instanceName);
    if (skiv != m_skivByInstance.end()) {
        m_instanceBySkiv.erase(skiv->second);
        m_skivByInstance.erase(skiv);
    }
    const bool external = m_externalTargets.erase(instanceName) != 0;
    m_instanceByTargetId.erase(record->second->id);
    for (auto it = m_targetInfos.begin(); it != m_targetInfos.end(); ++it) {
        if (*it == record->second) {
            m_targetInfos.erase(it);
            break;
        }
    }
    if (!external) delete record->second;
    m_targetInfoByInstance.erase(record);
}

void SimulationEngine::matchTargets() {
    for (auto& entry : m_subsystems)
        for (const auto& [instance, skiv] : entry.second->getDebugMap())
            m_skivByInstance.emplace(instance, skiv);
    for (const auto& [instance, skiv] : m_skivByInstance) m_instanceBySkiv[skiv] = instance;

    m_instanceByTargetId.clear();
    uint32_t counter = 0;
    for (auto it = m_targetInfos.begin(); it != m_targetInfos.end();) {
        ksnapi::SKIVTargetInfo_t* record = *it;
        const std::string instance = record->instanceName;
        if (!m_skivByInstance.count(instance)) {
            ENGINE_TRACE("init(): skipping '%s'", instance.c_str());
            it = m_targetInfos.erase(it);
            m_targetInfoByInstance.erase(instance);
            if (!m_externalTargets.count(instance)) delete record;
            continue;
        }
        record->id = counter;
        m_instanceByTargetId[counter] = instance;
        ++counter;
        ++it;
    }
}

ksnapi::CAInterface* SimulationEngine::findSkiv(const std::string& instanceName) const {
    auto it = m_skivByInstance.find(instanceName);
    return it == m_skivByInstance.end() ? nullptr : it->second;
}

void SimulationEngine::registerControlTarget(ControlTarget* target,
                                             const std::string& instanceName) {
    if (!target) return;
    if (m_controlTargetStates.count(target) || m_controlTargetNames.count(target)) {
        vov_get_report_handler()->warning(instanceName.c_str(), kEngineSource, __LINE__, "%s",
                                          "control target already registered");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_controlTargetMutex);
        m_controlTargetStates[target] = kControlTargetRunning;
        m_controlTargetNames[target] = instanceName;
    }
    ENGINE_TRACE("registerControlTarget(%p): instanceName='%s'", static_cast<void*>(target),
                 instanceName.c_str());
    initializeStopTimeoutThread();  // one thread however many targets register
}

void SimulationEngine::setControlTargetState(ControlTarget* target, uint32_t state) {
    std::lock_guard<std::mutex> lock(m_controlTargetMutex);
    m_controlTargetStates[target] = state;
}

bool SimulationEngine::isControlTargetAtDebug(ControlTarget* target) const {
    auto it = m_controlTargetStates.find(target);
    return it == m_controlTargetStates.end() || it->second == kControlTargetHaltedAtDebug;
}

bool SimulationEngine::hasSkivConnections() const {
    std::lock_guard<std::mutex> lock(m_skivConnectionsMutex);
    return m_skivConnections > 0;
}

bool SimulationEngine::debuggerAttached() const {
    if (hasSkivConnections()) return true;
    if (!debugEnabled()) return false;
    // Not started at once (-R), the simulation runs only when a debugger runs it.
    return !runSimulation() || DebuggerClients::anyArrived();
}

// ---------------------------------------------------------------------------------------------
// The facades

ksnapi::CAInterface* SimulationEngine::ObtainInterface(ksnapi::if_name_t name,
                                                       ksnapi::if_rev_t minRevision,
                                                       ksnapi::if_rev_t* revisionOut) {
    ENGINE_TRACE("ObtainInterface()");
    return m_skivSimulationInterfaceRegistry.ObtainInterface(name, minRevision, revisionOut);
}

void SimulationEngine::Release(bool shutdown) {
    ENGINE_TRACE("Release(shutdown=%s)", shutdown ? "true" : "false");
    {
        std::lock_guard<std::mutex> lock(m_skivConnectionsMutex);
        if (m_skivConnections > 0) --m_skivConnections;
        if (m_skivConnections == 0 && m_shutdownRequested.load()) shutdown = true;
    }
    if (shutdown) stop();
}

void SimulationEngine::AddCallbackObject(ksnapi::SKIVSimulationCallback* callbackObj) {
    ENGINE_TRACE("AddCallbackObject(callbackObj=%p)", static_cast<void*>(callbackObj));
    if (!callbackObj) return;
    std::lock_guard<std::recursive_mutex> lock(m_skivCallbackMutex);
    m_skivCallbackObjects.push_back(callbackObj);
}

void SimulationEngine::RemoveCallbackObject(ksnapi::SKIVSimulationCallback* callbackObj) {
    ENGINE_TRACE("RemoveCallbackObject(callbackObj=%p)", static_cast<void*>(callbackObj));
    if (!callbackObj) return;
    std::lock_guard<std::recursive_mutex> lock(m_skivCallbackMutex);
    for (auto it = m_skivCallbackObjects.begin(); it != m_skivCallbackObjects.end();)
        it = *it == callbackObj ? m_skivCallbackObjects.erase(it) : it + 1;
}

std::vector<ksnapi::SKIVSimulationCallback*> SimulationEngine::callbackObjects() const {
    std::lock_guard<std::recursive_mutex> lock(m_skivCallbackMutex);
    return m_skivCallbackObjects;
}

std::vector<ksnapi::SKIVSimulationCallback*> SimulationEngine::copyCallbackObjects() {
    return callbackObjects();
}

ksnapi::SKIVReturn_t SimulationEngine::GetTargetInfos(uint32_t startIndex,
                                                      uint32_t desiredNumberOfTargetInfos,
                                                      ksnapi::SKIVTargetInfo_t* targetInfosOut,
                                                      uint32_t* actualNumberOfTargetInfos) {
    ENGINE_TRACE("GetTargetInfos(desiredNumberOfTargetInfos=%u)", desiredNumberOfTargetInfos);
    if (!targetInfosOut || !actualNumberOfTargetInfos) return ksnapi::SKIV_STATUS_IllegalArgument;
    if (startIndex >= m_targetInfos.size()) {
        *actualNumberOfTargetInfos = 0;
        return ksnapi::SKIV_STATUS_OK;
    }
    uint32_t copied = 0;
    for (size_t index = startIndex;
         index < m_targetInfos.size() && copied < desiredNumberOfTargetInfos; ++index) {
        const ksnapi::SKIVTargetInfo_t* record = m_targetInfos[index];
        ENGINE_TRACE(
            "GetTargetInfos(%p): instanceName='%s', id=%u, targetName='%s', "
            "executesSoftware=%s, componentType='%s'",
            static_cast<const void*>(record), record->instanceName, record->id, record->targetName,
            record->executesSoftware ? "yes" : "no", record->componentType);
        ksnapi::SKIVTargetInfo_t& copy = targetInfosOut[copied++];
        copy = *record;
        if (m_singleSubsystem) {
            const char* dot = std::strchr(record->instanceName, '.');
            if (dot) ksnapi::copySKIVText(copy.instanceName, dot + 1);
        }
    }
    *actualNumberOfTargetInfos = copied;
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::CAInterface* SimulationEngine::GetTarget(uint32_t id) {
    ENGINE_TRACE("GetTarget(id=%u)", id);
    auto name = m_instanceByTargetId.find(id);
    if (name == m_instanceByTargetId.end()) return nullptr;
    return findSkiv(name->second);
}

void SimulationEngine::Release() {
    ENGINE_TRACE("Release()");
    {
        std::lock_guard<std::recursive_mutex> lock(m_skivCallbackMutex);
        m_skivCallbackObjects.clear();
    }
    std::lock_guard<std::mutex> lock(m_skivConnectionsMutex);
    m_skivConnections = 0;
}

ksnapi::SKIVReturn_t SimulationEngine::GetSimulationFactories(
    uint32_t /*startIndex*/, uint32_t /*desiredNumber*/, uint32_t* actualNumber,
    ksnapi::SKIVSimulationFactory** factoriesOut) {
    ENGINE_TRACE("GetSimulationFactories()");
    if (!actualNumber || !factoriesOut) return ksnapi::SKIV_STATUS_IllegalArgument;
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

ksnapi::SKIVReturn_t SimulationEngine::GetSimulationInfos(
    uint32_t startIndex, uint32_t desiredNumber, ksnapi::SKIVSimulationInfo_t* simulationInfosOut,
    uint32_t* actualNumber) {
    ENGINE_TRACE("GetSimulationInfos()");
    if (!simulationInfosOut || !actualNumber || desiredNumber == 0)
        return ksnapi::SKIV_STATUS_IllegalArgument;
    if (startIndex == 0) {
        const std::string name = getName();
        simulationInfosOut[0] = ksnapi::SKIVSimulationInfo_t(0, name.c_str(), name.c_str());
        *actualNumber = 1;
    } else {
        *actualNumber = 0;
    }
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVSimulation* SimulationEngine::SelectSimulation(
    uint32_t simulationId, ksnapi::SKIVErrorCallback* /*errorCallbackObj*/,
    ksnapi::SKIVSimulationCallback* simulationCallbackObj, const uint8_t* /*callbackEnables*/) {
    ENGINE_TRACE("SelectSimulation(simulationId=%u)", simulationId);
    if (simulationId != 0) return nullptr;
    if (simulationCallbackObj) AddCallbackObject(simulationCallbackObj);
    {
        std::lock_guard<std::mutex> lock(m_skivConnectionsMutex);
        ++m_skivConnections;
    }
    return this;
}

orvi::r0master::OrviConnectionInterface* SimulationEngine::getGlobalOrviInterface() {
    return m_orviGlobalInstance.get();
}

}  // namespace vov
