// The engine's execution-control ports: "skivExec" (component debug interfaces run, stop,
// reset and query the simulation through it, and receive the run, stop, reset and message
// notices) and "simExec" (models stop, end, kill the simulation and show messages), the stop
// procedure with its stop modes and stop timer, the run and step broadcast to control
// targets, platform messages and the controller's running and stopped notices.
#include <sys/types.h>

#include <cstdio>
#include <iostream>
#include <systemc>

#include "host/SKIV.h"
#include "protocol/orvi/OrviInstanceSimulationTime.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineDebugServers.h"
#include "runtime/engine/EngineLimits.h"
#include "runtime/engine/EngineLoadRequests.h"
#include "runtime/engine/EngineOrviInstance.h"
#include "runtime/engine/EngineRequestHandOver.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

using ksnapi::SKIVReturn_t;

void SimulationEngine::bindMethods() {
    ENGINE_TRACE("bindMethods()");
    tq::SKIVExecutionControlProtocolTrask& skiv = *m_skivExecPort;
    skiv.run.bindMember<&SimulationEngine::skivExecPortRun>(this);
    skiv.stepCycle.bindMember<&SimulationEngine::skivExecPortStepCycle>(this);
    skiv.stop.bindMember<&SimulationEngine::skivExecPortStop>(this);
    skiv.reset.bindMember<&SimulationEngine::skivExecPortReset>(this);
    skiv.getSystemProperty.bindMember<&SimulationEngine::skivExecPortGetSystemProperty>(this);
    skiv.getTargetInfo.bindMember<&SimulationEngine::skivExecPortGetTargetInfo>(this);
    skiv.getExecMode.bindMember<&SimulationEngine::skivExecPortGetExecMode>(this);
    skiv.lockSimState.bindMember<&SimulationEngine::skivExecPortLockSimState>(this);
    skiv.releaseSimState.bindMember<&SimulationEngine::skivExecPortReleaseSimState>(this);
    skiv.runRunnable.bindMember<&SimulationEngine::skivExecPortRunRunnable>(this);
    skiv.getProxyingOK.bindMember<&SimulationEngine::skivExecPortGetProxyingOK>(this);

    tq::SimExecutionControlProtocolTrask& sim = *m_simExecPort;
    sim.stop.bindMember<&SimulationEngine::simExecPortStop>(this);
    sim.stopAndFatalError.bindMember<&SimulationEngine::simExecPortStopAndFatalError>(this);
    sim.simShutdown.bindMember<&SimulationEngine::simExecPortSimShutdown>(this);
    sim.simMessage.bindMember<&SimulationEngine::simExecPortSimMessage>(this);
    sim.simKilled.bindMember<&SimulationEngine::simExecPortSimKilled>(this);
    sim.getGlobalInterface.bindMember<&SimulationEngine::simExecPortGetGlobalInterface>(this);
    sim.debuggerAttached.bindMember<&SimulationEngine::simExecPortDebuggerAttached>(this);
}

// ---------------------------------------------------------------------------------------------
// Stopping and running

std::string SimulationEngine::controlTargetName(ControlTarget* target) const {
    auto it = m_controlTargetNames.find(target);
    return it == m_controlTargetNames.end() ? std::string() : it->second;
}

bool SimulationEngine::requestStop(ControlTarget* target) {
    bool stopped;
    if (m_stopMode == VOV_STOP_ONE_DEBUGGABLE) {
        stopped = m_debugServers->stopOneAtDebug(target);
    } else {
        stopped = m_debugServers->stopAllAtDebug();
        if (stopped) m_stopMode = m_configuredStopMode;
    }
    if (stopped) {
        resetStopTimer();
        if (m_simController) m_simController->stop();
        return true;
    }
    startStopTimer();
    return false;
}

bool SimulationEngine::broadcastRunOrStep(ControlTarget* stepTarget, uint64_t count) {
    bool any = false;
    for (auto& [target, state] : m_controlTargetStates) {
        const bool started = target == stepTarget ? target->step(count) : target->run();
        if (!started) continue;
        {
            std::lock_guard<std::mutex> lock(m_controlTargetMutex);
            state = kControlTargetRunning;
        }
        any = true;
        ENGINE_TRACE("broadcastRunOrStep: target(%p,%s') running/stepping",
                     static_cast<void*>(target), controlTargetName(target).c_str());
    }
    const bool result = any || !m_subsystems.empty();
    if (!stepTarget)
        resetStopTimer();
    else if (!stopTimerStarted())
        startStopTimer();
    if (m_simController) m_simController->run();
    return result;
}

void SimulationEngine::controlTargetHalted(ControlTarget* target, bool atDebug) {
    const std::string name = controlTargetName(target);
    ENGINE_TRACE("controlTargetHalted(%p): instanceName='%s'at_debug = %s",
                 static_cast<void*>(target), name.c_str(), atDebug ? "true" : "false");
    setControlTargetState(target,
                          atDebug ? kControlTargetHaltedAtDebug : kControlTargetHaltedElsewhere);
    if (target && target->is_debuggable() != atDebug)
        vov_get_report_handler()->info_verbose(
            kEngineTraceVerbosity, kEngineTraceType, kEngineSource, __LINE__,
            "%s: controlTargetHalted(at_debug=%s) does mot match is_debuggable(), could be a "
            "model state machine issue?",
            name.c_str(), atDebug ? "true" : "false");
}

// ---------------------------------------------------------------------------------------------
// Messages

void SimulationEngine::message(const std::string& text, int level) {
    const std::string name = getName();
    ENGINE_TRACE("message('%s')", name.c_str());
    vov_report_handler_if* handler =
        m_simController ? m_simController->get_report_handler() : nullptr;
    if (!handler) handler = vov_get_report_handler();
    const bool shown = m_singleSubsystem && m_messageFromControlPort;
    switch (level) {
        case -2:
            handler->fatal(name.c_str(), nullptr, 0, "%s", text.c_str());
            stop();
            break;
        case -1:
            handler->error(name.c_str(), nullptr, 0, "%s", text.c_str());
            break;
        case 0:
            handler->warning(name.c_str(), nullptr, 0, "%s", text.c_str());
            break;
        case 2:
            handler->info_verbose(shown ? 0 : kEngineTraceVerbosity, name.c_str(), nullptr, 0, "%s",
                                  text.c_str());
            break;
        default:
            if (shown)
                handler->info_verbose(0, name.c_str(), nullptr, 0, "%s", text.c_str());
            else
                handler->info(name.c_str(), nullptr, 0, "%s", text.c_str());
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// "skivExec"

SKIVReturn_t SimulationEngine::skivExecPortRun() {
    ENGINE_TRACE("skivExecPortRun()");
    broadcastRunOrStep(nullptr, 0);
    return ksnapi::SKIV_STATUS_OK;
}

SKIVReturn_t SimulationEngine::skivExecPortStepCycle(uint64_t /*cycles*/) {
    ENGINE_TRACE("skivExecPortStepCycle()");
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

SKIVReturn_t SimulationEngine::skivExecPortStop() {
    ENGINE_TRACE("skivExecPortStop()");
    requestStop(nullptr);
    return ksnapi::SKIV_STATUS_OK;
}

SKIVReturn_t SimulationEngine::skivExecPortReset(uint32_t level) {
    ENGINE_TRACE("skivExecPortReset(level=%u)", level);
    if (level != 0) return ksnapi::SKIV_STATUS_IllegalArgument;
    if ((m_simController && m_simController->status()) || m_ended || m_stopping.load())
        return ksnapi::SKIV_STATUS_TargetBusy;
    return m_handOver->queueDebuggerReset();
}

std::string SimulationEngine::skivExecPortGetSystemProperty(const std::string& /*name*/) {
    return std::string();
}

SKIVReturn_t SimulationEngine::skivExecPortGetTargetInfo(ksnapi::SKIV* skiv,
                                                         ksnapi::SKIVTargetInfo_t* targetInfo) {
    ENGINE_TRACE("skivExecPortGetTargetInfo(skiv=%p, targetInfo=%p)", static_cast<void*>(skiv),
                 static_cast<void*>(targetInfo));
    if (!skiv || !targetInfo) return ksnapi::SKIV_STATUS_IllegalArgument;
    auto name = m_instanceBySkiv.find(static_cast<ksnapi::CAInterface*>(skiv));
    if (name == m_instanceBySkiv.end()) return ksnapi::SKIV_STATUS_IllegalArgument;
    auto record = m_targetInfoByInstance.find(name->second);
    if (record == m_targetInfoByInstance.end()) return ksnapi::SKIV_STATUS_IllegalArgument;
    *targetInfo = *record->second;
    return ksnapi::SKIV_STATUS_OK;
}

uint32_t SimulationEngine::skivExecPortGetExecMode() {
    return m_simController && m_simController->status() ? ksnapi::SKIV_EXEC_MODE_Run
                                                        : ksnapi::SKIV_EXEC_MODE_Stop;
}

void* SimulationEngine::skivExecPortLockSimState() { return nullptr; }

void SimulationEngine::skivExecPortReleaseSimState(void* /*state*/) {}

// ---------------------------------------------------------------------------------------------
// "simExec"

void SimulationEngine::simExecPortStop() {
    ENGINE_TRACE("simExecPortStop()");
    m_limits->noteStop();  // the first core's stop at the end of the cycle limit says why
    requestStop(nullptr);
}

void SimulationEngine::simExecPortStopAndFatalError(const std::string& text) {
    ENGINE_TRACE("simExecPortStop()");
    requestStop(nullptr);
    vov_get_report_handler()->fatal(getName().c_str(), kEngineSource, __LINE__, "%s", text.c_str());
}

void SimulationEngine::simExecPortSimShutdown() {
    ENGINE_TRACE("simExecPortSimShutdown()");
    const std::vector<ksnapi::SKIVSimulationCallback*> callbacks = copyCallbackObjects();
    m_shutdownRequested = true;
    for (ksnapi::SKIVSimulationCallback* callback : callbacks) callback->simShutdown();
    if (callbacks.empty()) stop();
}

void SimulationEngine::simExecPortSimKilled() {
    ENGINE_TRACE("simExecPortSimKilled()");
    std::vector<ksnapi::SKIVSimulationCallback*> callbacks;
    {
        std::lock_guard<std::recursive_mutex> lock(m_skivCallbackMutex);
        callbacks.swap(m_skivCallbackObjects);
    }
    for (ksnapi::SKIVSimulationCallback* callback : callbacks) callback->simKilled();
    stop();
}

void SimulationEngine::simExecPortSimMessage(const char* text) {
    ENGINE_TRACE("simExecPortSimMessage()");
    const char* shown = text ? text : "";
    const std::vector<ksnapi::SKIVSimulationCallback*> callbacks = copyCallbackObjects();
    for (ksnapi::SKIVSimulationCallback* callback : callbacks) callback->simMessage(shown);
    if (!callbacks.empty()) return;
    if (!m_skivExecPort->callbackMessage.isUnbound()) {
        m_skivExecPort->callbackMessage(std::string(shown));
        return;
    }
    std::cout << "\n" << shown << "\n" << std::flush;
}

ksnapi::CAInterface* SimulationEngine::simExecPortGetGlobalInterface() {
    return m_simulationContext.getGlobalInterface();
}

bool SimulationEngine::simExecPortDebuggerAttached() { return debuggerAttached(); }

// ---------------------------------------------------------------------------------------------
// The controller's notices and the simulation-time delegates

void SimulationEngine::notify_running() {
    ENGINE_TRACE("notify_running()");
    // Debugger calls that began while the simulation was parked finish before it runs.
    if (m_handOver) m_handOver->awaitDirectCalls();
    if (!m_skivExecPort->callbackModeChangeRun.isUnbound()) m_skivExecPort->callbackModeChangeRun();
    if (m_orviInstance && m_orviInstance->simulationTime())
        m_orviInstance->simulationTime()->notifySimulationTimeEvent(0);
}

void SimulationEngine::notify_stopped() {
    ENGINE_TRACE("notify_stopped()");
    if (!m_skivExecPort->callbackModeChangeStop.isUnbound())
        m_skivExecPort->callbackModeChangeStop();
    if (m_orviInstance && m_orviInstance->simulationTime())
        m_orviInstance->simulationTime()->notifySimulationTimeEvent(0);
    if (!debuggerAttached()) {
        if (m_loadRequests) m_loadRequests->reportBreakpointStops();
        stop();
    }
}

}  // namespace vov
