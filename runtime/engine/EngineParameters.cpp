#include "runtime/engine/EngineParameters.h"

#include <cstring>

#include "framework/tq/param/ParameterValueChecks.h"
#include "host/SKIV.h"
#include "runtime/engine/EnginePlugins.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

namespace {

using T = EngineParameterTexts;
constexpr const char* kSubsystemTraceType = "ExportedVirtualSubsystem";

template <size_t N>
std::string text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

void warn(const char* type, const char* format, const char* a) {
    vov_get_report_handler()->warning(type, kEngineSource, __LINE__, format, a);
}

// A default as the value text: strings as they are, booleans and integers in signed decimal.
bool defaultText(const ksnapi::SKIVParameterInfo_t& info, std::string& out) {
    switch (info.dataType) {
        case ksnapi::SKIV_PARAM_STRING:
            out = text(info.defaultString);
            return true;
        case ksnapi::SKIV_PARAM_BOOL:
        case ksnapi::SKIV_PARAM_INT:
            out = std::to_string((long long)info.defaultValue);
            return true;
        default:
            return false;
    }
}

}  // namespace

EngineParameters::EngineParameters(EngineParametersHost& host, EnginePlugins& plugins)
    : m_host(host), m_plugins(plugins) {}

bool EngineParameters::setParameter(const std::string& name, const std::string& value) {
    m_plugins.loadPlugins();
    if (m_plugins.pluginParameters().contains(name))
        return m_plugins.setPluginParameter(name, value);
    collectExternalParameters();
    if (m_externalParameters.contains(name)) return setExternalParameter(name, value);
    if (name.compare(0, 2, T::kEverySubsystem) == 0) {
        const std::string rest = name.substr(2);
        for (const std::string& subsystem : m_host.subsystemNames())
            if (!setInSubsystem(subsystem, rest, value, name)) return false;
        return true;
    }
    std::string shortened = name;
    std::string subsystem;
    if (!findSubsystemForParameter(shortened, subsystem)) {
        warn(T::kParameterError, T::kParameterNotFound, name.c_str());
        return false;
    }
    return setInSubsystem(subsystem, shortened, value, name);
}

// Once the platform has been reset only run-time parameters reach their targets; the
// subsystem would take an init-time one into its map, where nothing reads it any more.
bool EngineParameters::setInSubsystem(const std::string& subsystem, const std::string& name,
                                      const std::string& value, const std::string& fullName) {
    if (m_host.resetDone()) {
        for (const ksnapi::SKIVParameterInfo_t& info : m_host.subsystemParameterInfos(subsystem)) {
            if (text(info.name) != name) continue;
            if (!info.isRunTime) {
                warn(T::kParameterError, T::kInitTimeParameter, fullName.c_str());
                return false;
            }
            break;
        }
    }
    return m_host.subsystemSetParameter(subsystem, name, value);
}

bool EngineParameters::getParameter(const std::string& name, std::string& value) {
    m_plugins.loadPlugins();
    if (m_plugins.pluginParameters().contains(name))
        return m_plugins.getPluginParameter(name, value);
    collectExternalParameters();
    if (m_externalParameters.contains(name)) return getExternalParameter(name, value);
    std::string shortened = name;
    std::string subsystem;
    if (!findSubsystemForParameter(shortened, subsystem)) return false;
    return m_host.subsystemGetParameter(subsystem, shortened, value);
}

ksnapi::SKIV* EngineParameters::findExternalTarget(std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    const std::map<std::string, ksnapi::CAInterface*> targets = m_host.externalTargets();
    const auto found = targets.find(name.substr(0, dot));
    if (found == targets.end()) return nullptr;
    name = name.substr(dot + 1);
    return obtainSKIV(found->second);
}

bool EngineParameters::findSubsystemForParameter(std::string& name, std::string& subsystem) {
    const std::vector<std::string> names = m_host.subsystemNames();
    auto ownedBy = [&name](const std::string& candidate) {
        return name.compare(0, candidate.size(), candidate) == 0 &&
               (name.size() == candidate.size() || name[candidate.size()] == '.');
    };
    // A name that merely starts with the same letters ("platform.x" for "plat") is the
    // subsystem's own name too.
    if (m_host.singleSubsystem() && names.size() == 1 && !ownedBy(names[0])) {
        subsystem = names[0];
        return true;
    }
    for (const std::string& candidate : names) {
        if (name.compare(0, candidate.size(), candidate) != 0) continue;
        if (name.size() == candidate.size()) {
            name.clear();
            subsystem = candidate;
            return true;
        }
        if (name[candidate.size()] == '.') {
            name = name.substr(candidate.size() + 1);
            subsystem = candidate;
            return true;
        }
    }
    return false;
}

void EngineParameters::collectExternalParameters() {
    for (const auto& [key, source] : m_host.externalTargets()) {
        ksnapi::SKIV* skiv = obtainSKIV(source);
        if (!skiv) {
            warn(T::kTargetNotFound, T::kTargetName, key.c_str());
            continue;
        }
        ksnapi::SKIVTargetInfo_t target;
        if (skiv->SKIVGetTargetInfo(&target) != ksnapi::SKIV_STATUS_OK) {
            warn(T::kParameterError, T::kNoTargetInfo, key.c_str());
            continue;
        }
        const std::string instance = text(target.instanceName);
        const std::string prefix = instance.empty() ? "" : instance + ".";
        for (uint32_t index = 0; index < target.numberOfParameters; ++index) {
            ksnapi::SKIVParameterInfo_t info;
            uint32_t count = 0;
            if (skiv->SKIVGetParameters(index, 1, &count, &info) != ksnapi::SKIV_STATUS_OK ||
                count != 1) {
                warn(T::kParameterError, T::kNoParameterInfo, key.c_str());
                continue;
            }
            const std::string fullName = prefix + text(info.name);
            m_externalParameterInfos[fullName] = info;
            std::string value;
            if (!m_externalParameters.contains(fullName) && defaultText(info, value))
                m_externalParameters.set(fullName, value);
        }
    }
}

bool EngineParameters::isExternalParameter(const std::string& name) {
    collectExternalParameters();
    return m_externalParameters.contains(name);
}

bool EngineParameters::setExternalParameter(const std::string& name, const std::string& value) {
    ENGINE_TRACE("setExternalParameter('%s', '%s')", name.c_str(), value.c_str());
    std::string parameter = name;
    ksnapi::SKIV* skiv = findExternalTarget(parameter);
    if (!skiv) {
        warn(T::kTargetNotFound, T::kTargetName, name.c_str());
        return false;
    }
    ksnapi::SKIVParameterInfo_t info;
    if (skiv->SKIVGetParameterInfo(parameter.c_str(), &info) != ksnapi::SKIV_STATUS_OK) {
        warn(T::kParameterError, T::kNoParameterInfo, name.c_str());
        return false;
    }
    if (m_host.resetDone() && info.isRunTime == 0) {
        warn(T::kParameterError, T::kInitTimeParameter, name.c_str());
        return false;
    }
    ksnapi::SKIVFactoryErrorMessage_t check;
    if (!ksnapi::validateParameterText(info, value.c_str(), check)) {
        vov_get_report_handler()->warning(T::kParameterError, kEngineSource, __LINE__,
                                          T::kInvalidValue, name.c_str(), check.message,
                                          value.c_str());
        return false;
    }
    ksnapi::SKIVParameterValue_t record(info.id, info.dataType);
    ksnapi::parameterValueFromText(record, value.c_str());
    ksnapi::SKIVFactoryErrorMessage_t error(0, 0xFFFFFFFFu, "");
    if (skiv->SKIVSetParameters(1, &record, &error) != ksnapi::SKIV_STATUS_OK) {
        error.message[sizeof error.message - 1] = '\0';
        vov_get_report_handler()->warning(T::kParameterError, kEngineSource, __LINE__,
                                          T::kInvalidValue, name.c_str(), error.message,
                                          value.c_str());
        return false;
    }
    m_externalParameters.set(name, value);
    return true;
}

bool EngineParameters::getExternalParameter(const std::string& name, std::string& value) {
    ENGINE_TRACE("getExternalParameter('%s')", name.c_str());
    std::string parameter = name;
    ksnapi::SKIV* skiv = findExternalTarget(parameter);
    if (!skiv) {
        warn(T::kTargetNotFound, T::kTargetName, name.c_str());
        return false;
    }
    ksnapi::SKIVParameterInfo_t info;
    if (skiv->SKIVGetParameterInfo(parameter.c_str(), &info) != ksnapi::SKIV_STATUS_OK) {
        warn(T::kParameterError, T::kNoParameterInfo, name.c_str());
        return false;
    }
    ksnapi::SKIVParameterValue_t record(info.id, info.dataType);
    uint32_t count = 0;
    if (skiv->SKIVGetParameterValues(1, &count, &record) != ksnapi::SKIV_STATUS_OK || count != 1) {
        warn(T::kParameterError, T::kNoValue, name.c_str());
        return false;
    }
    record.stringValue[sizeof record.stringValue - 1] = '\0';
    std::string read;
    ksnapi::parameterValueToText(record, read);
    value = read;
    VOV_TRACE(kSubsystemTraceType, kEngineSource, "getExternalParameter('%s'): '%s'", name.c_str(),
              read.c_str());
    m_externalParameters.set(name, read);
    return true;
}

std::vector<ksnapi::SKIVParameterInfo_t> EngineParameters::getParameterInfos() {
    m_plugins.loadPlugins();
    collectExternalParameters();
    std::vector<ksnapi::SKIVParameterInfo_t> infos;
    const bool single = m_host.singleSubsystem();
    for (const std::string& subsystem : m_host.subsystemNames()) {
        for (ksnapi::SKIVParameterInfo_t info : m_host.subsystemParameterInfos(subsystem)) {
            if (!single) {
                const std::string full = subsystem + "." + text(info.name);
                ksnapi::copyRecordText(info.name, sizeof info.name, full.c_str());
            }
            infos.push_back(info);
        }
    }
    using Table = std::map<std::string, ksnapi::SKIVParameterInfo_t>;
    const Table* tables[] = {&m_plugins.getPluginParameterInfos(), &m_externalParameterInfos};
    for (const Table* table : tables) {
        for (const auto& [key, description] : *table) {
            ksnapi::SKIVParameterInfo_t info = description;
            ksnapi::copyRecordText(info.name, sizeof info.name, key.c_str());
            infos.push_back(info);
        }
    }
    return infos;
}

std::map<std::string, std::string> EngineParameters::getParameterValues() {
    std::map<std::string, std::string> values = m_plugins.getPluginParameterValues();
    collectExternalParameters();
    std::vector<std::string> names;
    for (const auto& entry : m_externalParameters) names.push_back(entry.first);
    for (const std::string& name : names) {
        std::string value;
        if (!getExternalParameter(name, value)) value.clear();
        values.emplace(name, value);
    }
    const bool single = m_host.singleSubsystem();
    for (const std::string& subsystem : m_host.subsystemNames())
        for (const auto& [name, value] : m_host.subsystemParameters(subsystem))
            values.emplace(single ? name : subsystem + "." + name, value);
    return values;
}

orvi::r0master::ResourceInfo EngineParameters::orviParameterInfo(
    const ksnapi::SKIVParameterInfo_t& info) {
    orvi::r0master::ResourceInfo resource;
    resource.rscId = 0;
    resource.name = text(info.name);
    resource.descr = text(info.description);
    resource.isParameter = true;
    resource.parameterInfo.initOnly = false;
    resource.parameterInfo.topology = false;
    auto numbers = [&](uint64_t bitWidth) {
        resource.type = "numeric";
        resource.bitWidth = bitWidth;
        resource.parameterInfo.defaultData = {uint64_t(info.defaultValue)};
        resource.parameterInfo.min = {uint64_t(info.minValue)};
        resource.parameterInfo.max = {uint64_t(info.maxValue)};
    };
    switch (info.dataType) {
        case ksnapi::SKIV_PARAM_STRING:
            resource.type = "string";
            resource.bitWidth = 0;
            resource.parameterInfo.defaultString = text(info.defaultString);
            break;
        case ksnapi::SKIV_PARAM_BOOL:
            numbers(1);
            resource.enums = {{orvi::r0master::OrviValue::fromU64(0), "false", ""},
                              {orvi::r0master::OrviValue::fromU64(1), "true", ""}};
            break;
        case ksnapi::SKIV_PARAM_INT:
            numbers(64);
            break;
        case ksnapi::SKIV_PARAM_INVALID:
        case 0xFFFFFFFFu:
            warn(T::kParameterError, T::kInvalidType, resource.name.c_str());
            break;
        default:
            break;
    }
    return resource;
}

std::vector<orvi::r0master::ResourceInfo> EngineParameters::getOrviParameterInfos() {
    std::vector<orvi::r0master::ResourceInfo> resources;
    for (const ksnapi::SKIVParameterInfo_t& info : getParameterInfos())
        resources.push_back(orviParameterInfo(info));
    return resources;
}

}  // namespace vov
