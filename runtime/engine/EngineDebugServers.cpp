#include "runtime/engine/EngineDebugServers.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/ConsoleLineGate.h"
#include "host/EnvironmentVariables.h"
#include "host/SKIV.h"
#include "protocol/orvi/OrviCallAdapter.h"
#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviErrorException.h"
#include "runtime/AnalyticsLoader.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

using orvi::r0master::OrviErrorCode;

namespace {

std::atomic<SkivLoggerFactory> g_loggerFactory{nullptr};

const char* boolText(bool value) { return value ? "true" : "false"; }

// A throwing adapter answers its errors as exceptions; both kinds end up as a code here.
template <class Call>
OrviErrorCode orviCall(Call call) {
    try {
        return call();
    } catch (const orvi::r0master::OrviErrorException& e) {
        return e.code;
    }
}

}  // namespace

void setSkivLoggerFactory(SkivLoggerFactory factory) { g_loggerFactory.store(factory); }
SkivLoggerFactory skivLoggerFactory() { return g_loggerFactory.load(); }

EngineDebugServers::EngineDebugServers(EngineDebugServersHost& host) : m_host(host) {}

EngineDebugServers::~EngineDebugServers() = default;

bool EngineDebugServers::enableDebug(bool skivServer, bool runSimulation, bool debugOnly) {
    ENGINE_TRACE("enableDebug(skivServer=%s, runSimulation=%s, debugOnly=%s)", boolText(skivServer),
                 boolText(runSimulation), boolText(debugOnly));
    const bool beforeInit = !m_host.initialised();
    m_debugEnabled =
        (debugOnly || QNEnvironmentVariables::is_env_present(kAllowDebugPluginVariable) ||
         skivServer) &&
        beforeInit;
    m_runSimulation = runSimulation;
    m_skivServerEnabled = skivServer && beforeInit;
    return m_debugEnabled;
}

bool EngineDebugServers::portPrintingRequested() {
    std::string value;
    if (!QNEnvironmentVariables::try_get_env(kPrintPortVariable, value)) return false;
    return std::strtoul(value.c_str(), nullptr, 0) != 0;
}

void EngineDebugServers::printPort(int port) {
    // Through the gate: a server started while a UART writes standard output waits for its line.
    char line[64];
    std::snprintf(line, sizeof line, kServerStartedText, port);
    ConsoleLineGate::printLines(line);
}

void EngineDebugServers::startOrviServer(unsigned lowestPort, unsigned highestPort) {
    ENGINE_TRACE("startOrviServer(%u, %u)", lowestPort, highestPort);
    const bool print = portPrintingRequested();
    orvi::r0master::OrviCallAdapter* adapter = m_host.orviCallAdapter();
    OrviErrorCode code = orvi::r0master::E_internal_error;
    uint16_t port = 0;
    if (lowestPort > 0xFFFF || highestPort > 0xFFFF) {
        // Cut to 16 bits the range would name other ports than the ones asked for.
        code = orvi::r0master::E_data_size_error;
    } else if (adapter) {
        code = orviCall([&] {
            return adapter->tcpServer_start(uint16_t(lowestPort), uint16_t(highestPort), port);
        });
    }
    if (code == orvi::r0master::E_ok) {
        if (print) printPort(port);
    } else if (code == orvi::r0master::E_server_already_running) {
        if (print) {
            OrviErrorCode portCode = orviCall([&] { return adapter->tcpServer_getPort(port); });
            if (portCode != orvi::r0master::E_ok)
                vov_get_report_handler()->error(kGetPortFailedType, kEngineSource, __LINE__, "%s",
                                                orvi::r0master::orviErrorCodeName(portCode));
            else
                printPort(port);
        }
    } else {
        vov_get_report_handler()->error(kStartFailedType, kEngineSource, __LINE__, "%s",
                                        orvi::r0master::orviErrorCodeName(code));
        return;
    }
    m_debugEnabled = !m_host.initialised();
}

void EngineDebugServers::stopOrviServer() {
    ENGINE_TRACE("stopOrviServer()");
    orvi::r0master::OrviCallAdapter* adapter = m_host.orviCallAdapter();
    if (!adapter) return;  // no instance, so no server it could have started
    OrviErrorCode code = orviCall([&] { return adapter->tcpServer_stop(); });
    if (code == orvi::r0master::E_ok || code == orvi::r0master::E_server_not_running) return;
    vov_get_report_handler()->error(kStopFailedType, kEngineSource, __LINE__, "%s",
                                    orvi::r0master::orviErrorCodeName(code));
}

void EngineDebugServers::printPortNumber(bool on) {
    ENGINE_TRACE("printPortNumber(%s)", boolText(on));
    if (!on) return;
    QNEnvironmentVariables::set_env_nonempty(kSkivPrintPortVariable, "1");
    QNEnvironmentVariables::set_env_nonempty(kPrintPortVariable, "1");
}

void EngineDebugServers::enableOrviLog(unsigned level) {
    ENGINE_TRACE("enableOrviLog(%u)", level);
    const std::string global = std::to_string(level);
    const std::string verbose = std::to_string(level == 0 ? 0u : level - 1);
    QNEnvironmentVariables::set_env_nonempty(kGlobalLogVariable, global);
    QNEnvironmentVariables::set_env_nonempty(kServerVerboseVariable, verbose);
    QNEnvironmentVariables::set_env_nonempty(kClientVerboseVariable, verbose);
}

void EngineDebugServers::enableLogging(bool on) {
    ENGINE_TRACE("enableLogging(%s)", boolText(on));
    if (on) {
        QNEnvironmentVariables::set_env_nonempty(kSkivLogVariable, "1");
        m_host.setSkivLogEnabled(true);
    } else {
        m_host.setSkivLogEnabled(QNEnvironmentVariables::is_env_present(kSkivLogVariable));
    }
}

void EngineDebugServers::doAnalytics() {
    ENGINE_TRACE("doAnalytics()");
    std::unique_ptr<UsageAnalytics> fresh = startUsageAnalytics(m_host.componentName());
    m_analytics.swap(fresh);  // the previous holder goes with `fresh`
}

void EngineDebugServers::releaseAnalytics() { m_analytics.reset(); }

void EngineDebugServers::initDebug() {
    ENGINE_TRACE("initDebug(): m_debugEnabled=%s", boolText(m_debugEnabled));
    char enable[kCallbackKinds] = {};
    enable[kStringCallback] = 1;
    for (const auto& entry : m_host.debugTargets()) {
        const std::string& name = entry.first;
        bool added = false;
        ksnapi::SKIV* skiv = obtainSKIV(entry.second);
        if (skiv) {
            SkivLoggerFactory factory = skivLoggerFactory();
            if (m_host.skivLogEnabled() && factory) {
                std::unique_ptr<ksnapi::SKIV> logger =
                    factory(skiv, kSkivLogPrefix + name, std::string());
                skiv = logger.get();
                if (logger) m_skivLoggers.push_back(std::move(logger));
            }
        }
        if (skiv) {
            std::unique_ptr<ksnapi::SKIVCallbackObj> callback =
                m_host.createCallbackObject(skiv, name);
            if (callback) {
                ksnapi::SKIVCallbackObj* object = callback.get();
                m_debugCallbackObjects.push_back(std::move(callback));
                const ksnapi::SKIVReturn_t status = skiv->SKIVXfaceAddCallback(object, enable);
                added = status == ksnapi::SKIV_STATUS_OK ||
                        status == ksnapi::SKIV_STATUS_CmdNotSupported;
            }
        }
        if (!added) {
            vov_get_report_handler()->error(kAddCallbackFailedType, kEngineSource, __LINE__, "'%s'",
                                            name.c_str());
            return;
        }
    }
    m_host.skivExecPortStop();
}

void EngineDebugServers::startDebug() {
    ENGINE_TRACE("startDebug(): m_debugEnabled=%s", boolText(m_debugEnabled));
    m_host.setDebuggable();
    if (!m_host.proxyingEnabled()) m_host.processDebug(false);
    if (m_skivServerEnabled)
        vov_get_report_handler()->info(m_host.componentName().c_str(), kEngineSource, __LINE__,
                                       "%s", kSkivServerStartedText);
}

void EngineDebugServers::endDebug() {
    ENGINE_TRACE("endDebug(): m_debugEnabled=%s", boolText(m_debugEnabled));
    m_host.removeSchedulerCallback();
    m_host.processDebug(true);
    // The targets keep the registrations: nothing in them calls back after the end.
    while (!m_debugCallbackObjects.empty()) m_debugCallbackObjects.pop_back();
    while (!m_skivLoggers.empty()) m_skivLoggers.pop_back();
    m_host.releaseSkivOrviAdapters();
}

bool EngineDebugServers::stopAllAtDebug() {
    bool result = true;
    for (const EngineDebugServersHost::ControlTargetEntry& e : m_host.controlTargets()) {
        if (e.state != kControlTargetRunning) continue;
        ENGINE_TRACE("stopAllAtDebug(): calling target (%p:'%s')::debug_stop().", e.target,
                     e.name.c_str());
        if (m_host.debugStop(e.target)) {
            result = false;
        } else {
            m_host.setControlTargetState(e.target, kControlTargetHalted);
            ENGINE_TRACE("stopAllAtDebug(): target (%p:'%s') stopped.", e.target, e.name.c_str());
        }
    }
    return result;
}

bool EngineDebugServers::stopOneAtDebug(EngineDebugServersHost::ControlTarget target) {
    if (!target) return true;
    const bool stopped = !m_host.debugStop(target);
    m_host.setControlTargetState(target, stopped ? kControlTargetHalted : kControlTargetRunning);
    return stopped;
}

}  // namespace vov
