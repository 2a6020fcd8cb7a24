#include "runtime/engine/EnginePlugins.h"

#include <cstdio>
#include <cstring>

#include "framework/skiv/ParameterIFtoSKIV2Adapter.h"
#include "framework/tq/param/ParameterValueChecks.h"
#include "framework/tq/trace/TQTraceManager.h"
#include "host/EnvironmentVariables.h"
#include "host/InterfaceRegistry.h"
#include "host/StringUtils.h"
#include "runtime/engine/EngineTraces.h"

namespace vov {

namespace {

using T = EnginePluginTexts;

std::string envText(const char* variable) {
    std::string value;
    QNEnvironmentVariables::try_get_env(variable, value, true);
    return value;
}

}  // namespace

std::unique_ptr<tq::TracePluginManager> EnginePluginsHost::createPluginManager() {
    return std::unique_ptr<tq::TracePluginManager>(tq::createTracePluginManager());
}

EnginePlugins::EnginePlugins(EnginePluginsHost& host) : m_host(host) {}

EnginePlugins::~EnginePlugins() { deletePlugins(); }

bool EnginePlugins::verbose() {
    return QNEnvironmentVariables::is_env_present(T::kPluginsVerboseVariable) ||
           QNEnvironmentVariables::is_env_present(T::kTracePluginsVerboseVariable);
}

void EnginePlugins::loadPlugin(const std::string& specification) {
    ENGINE_TRACE("loadPlugin('%s')", specification.c_str());
    if (m_loadAttempted) {
        vov_get_report_handler()->warning(specification.c_str(), kEngineSource, __LINE__, "%s",
                                          T::kPluginNotLoaded);
        return;
    }
    std::string list;
    if (QNEnvironmentVariables::try_get_env(T::kPluginsVariable, list, true))
        list += ";" + specification;
    else
        list = specification;
    QNEnvironmentVariables::set_env_nonempty(T::kPluginsVariable, list);
}

void EnginePlugins::loadPlugins() {
    // Once, also when the manager could not be made: a second attempt would list the remote
    // debug server twice.
    if (m_loadAttempted) return;
    loadPlugin(T::kSkivServerSpecification);
    m_loadAttempted = true;
    ENGINE_TRACE("loadPlugins(): QN_PLUGINS='%s', QN_TRACE_PLUGINS='%s'",
                 envText(T::kPluginsVariable).c_str(), envText(T::kTracePluginsVariable).c_str());
    m_pluginManager = m_host.createPluginManager();
    if (!m_pluginManager) {
        vov_get_report_handler()->warning(T::kLoadFailed, kEngineSource, __LINE__, "%s",
                                          m_host.engineName().c_str());
        return;
    }
    m_pluginManager->setOrviInstance(m_host.pluginOrviCalls());
    m_pluginManager->parsePluginEnvironment();
    for (const ksnapi::SKIVParameterInfo_t& info : m_pluginManager->getPluginParameterInfos()) {
        const std::string name(info.name, strnlen(info.name, sizeof info.name));
        m_pluginParameterInfos[name] = info;
        switch (info.dataType) {
            case ksnapi::SKIV_PARAM_STRING:
                m_pluginParameters.set(
                    name, std::string(info.defaultString,
                                      strnlen(info.defaultString, sizeof info.defaultString)));
                break;
            case ksnapi::SKIV_PARAM_BOOL:
            case ksnapi::SKIV_PARAM_INT:
                m_pluginParameters.set(name, std::to_string((long long)info.defaultValue));
                break;
            default:
                break;
        }
    }
}

bool EnginePlugins::instantiatePlugins() {
    ENGINE_TRACE("instantiatePlugins()");
    if (!m_pluginManager) return false;
    if (m_tracePluginInstances) return true;

    std::vector<ksnapi::SKIVParameterValue_t> values;
    for (const ksnapi::SKIVParameterInfo_t& info : m_pluginManager->getPluginParameterInfos()) {
        ksnapi::SKIVParameterValue_t value(info.id, info.dataType, info.defaultValue,
                                           info.defaultString);
        const std::string name(info.name, strnlen(info.name, sizeof info.name));
        const std::string text =
            m_pluginParameters.contains(name) ? m_pluginParameters.getString(name) : "";
        ksnapi::SKIVParameterValue_t converted = value;
        if (ksnapi::parameterValueFromText(converted, text.c_str()) == ksnapi::kConversionOk)
            value = converted;
        else
            vov_get_report_handler()->warning(T::kParameterError, kEngineSource, __LINE__,
                                              T::kInvalidValue, name.c_str(), text.c_str());
        values.push_back(value);
    }
    std::vector<PXT::v0::PluginInstance*> created = m_pluginManager->createPluginInstances(values);
    keep(created);
    m_tracePluginInstances = std::make_unique<tq::TracePluginInstancesManager>(created);
    if (m_host.debugEnabled()) addPluginTargets();
    return true;
}

// Drops the instances this run does not keep and releases them, so that nothing the manager
// made is left behind.
void EnginePlugins::keep(std::vector<PXT::v0::PluginInstance*>& created) {
    const bool announce = verbose();
    std::vector<PXT::v0::PluginInstance*> kept;
    for (PXT::v0::PluginInstance* instance : created) {
        if (!instance) continue;
        const char* raw = instance->GetName();
        const std::string name = raw ? raw : "";
        const bool dropped =
            (startsWith(name, T::kSkivServerInstance) && !m_host.skivServerEnabled()) ||
            (startsWith(name, T::kInstPrefetchInstance) && !m_host.hasSubsystems());
        if (dropped) {
            instance->Release();
            continue;
        }
        if (announce) {
            std::printf(T::kRegistering, name.c_str());
            std::fflush(stdout);
        }
        kept.push_back(instance);
    }
    created.swap(kept);
}

void EnginePlugins::addPluginTargets() {
    const bool announce = verbose();
    const std::string systemName = T::kSystemNamePrefix + m_host.engineName();
    for (const auto& [name, adapter] : m_tracePluginInstances->getParameterInterfaces()) {
        // The manager hands the adapters to its caller; they live as long as the targets.
        m_targetAdapters.emplace_back(adapter);
        auto info = std::make_unique<ksnapi::SKIVTargetInfo_t>();
        ksnapi::copyRecordText(info->targetName, sizeof info->targetName, name.c_str());
        ksnapi::copyRecordText(info->instanceName, sizeof info->instanceName, name.c_str());
        ksnapi::copyRecordText(info->componentType, sizeof info->componentType, T::kComponentType);
        ksnapi::copyRecordText(info->systemName, sizeof info->systemName, systemName.c_str());
        if (announce) {
            std::printf(T::kAddingTarget, name.c_str());
            std::fflush(stdout);
        }
        m_host.registerPluginTarget(*info, adapter);
        m_targetInfos.push_back(std::move(info));
    }
}

void EnginePlugins::instantiateTraceManager() {
    ENGINE_TRACE("instantiatePlugins()");
    if (m_traceManager) return;
    m_traceManager = std::make_unique<TQTraceManager>(m_host.debugTargets());
    if (ksnapi::CAInterfaceRegistry* registry = m_host.pxtInterfaceRegistry())
        registry->RegisterInterface(T::kSystemTraceInterface, 0, m_traceManager.get());
}

bool EnginePlugins::registerPluginInstances(ksnapi::CAInterface* simulation) {
    if (!m_tracePluginInstances) return true;
    return m_tracePluginInstances->RegisterInstances(simulation);
}

void EnginePlugins::releasePlugins() {
    ENGINE_TRACE("releasePlugins()");
    if (m_tracePluginInstances) m_tracePluginInstances->releaseInstances();
}

void EnginePlugins::deletePlugins() {
    if (!m_pluginManager && !m_tracePluginInstances && !m_traceManager) return;
    ENGINE_TRACE("deletePlugins()");
    if (m_tracePluginInstances) m_tracePluginInstances->releaseInstances();
    m_tracePluginInstances.reset();
    m_targetAdapters.clear();
    m_targetInfos.clear();
    m_pluginManager.reset();
    if (m_traceManager) {
        if (ksnapi::CAInterfaceRegistry* registry = m_host.pxtInterfaceRegistry())
            registry->UnregisterInterface(T::kSystemTraceInterface);
        m_traceManager.reset();
    }
}

bool EnginePlugins::setPluginParameter(const std::string& name, const std::string& value) {
    loadPlugins();
    if (!m_pluginParameters.contains(name)) {
        vov_get_report_handler()->warning(T::kParameterError, kEngineSource, __LINE__,
                                          T::kParameterNotFound, name.c_str());
        return false;
    }
    m_pluginParameters.set(name, value);
    return true;
}

bool EnginePlugins::getPluginParameter(const std::string& name, std::string& value) {
    loadPlugins();
    if (!m_pluginParameters.contains(name)) return false;
    value = m_pluginParameters.getString(name);
    return true;
}

std::map<std::string, std::string> EnginePlugins::getPluginParameterValues() {
    loadPlugins();
    return m_pluginParameters.entries();
}

std::map<std::string, std::string> EnginePlugins::getPluginParameterDescriptions() {
    loadPlugins();
    std::map<std::string, std::string> descriptions;
    for (const auto& [name, info] : m_pluginParameterInfos)
        descriptions[name] =
            std::string(info.description, strnlen(info.description, sizeof info.description));
    return descriptions;
}

bool EnginePlugins::isPluginParameter(const std::string& name) {
    loadPlugins();
    return m_pluginParameters.contains(name);
}

const std::map<std::string, ksnapi::SKIVParameterInfo_t>& EnginePlugins::getPluginParameterInfos() {
    loadPlugins();
    return m_pluginParameterInfos;
}

}  // namespace vov
