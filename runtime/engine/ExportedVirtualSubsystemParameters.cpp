// The platform's parameters: collected from the factory's target descriptions before any
// component exists, kept as text in the parameter map, and, for run-time parameters after the
// first reset, read from and written to the owning target's debug interface.
#include <string>

#include "framework/tq/param/ParameterValueChecks.h"
#include "host/SKIV.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/ExportedVirtualSubsystemReports.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

namespace {

ksnapi::SKIVFactoryErrorMessage_t freshErrorRecord() {
    return ksnapi::SKIVFactoryErrorMessage_t(0, 0xFFFFFFFFu, "", 0);
}

}  // namespace

void ExportedVirtualSubsystem::initParameters() {
    // The factory's list does not change while it lives: counted once.
    const unsigned targets = getTargetCount();
    size_t described = 0;
    for (unsigned i = 0; i < targets; ++i)
        if (const tq::TargetInfoEntry* entry = getTargetInfo(i))
            if (entry->parameters) described += entry->parameterCount;
    m_parameterInfos.reserve(m_parameterInfos.size() + described);
    std::string fullName;
    for (unsigned i = 0; i < targets; ++i) {
        const tq::TargetInfoEntry* entry = getTargetInfo(i);
        if (!entry || !entry->parameters) continue;
        for (uint32_t p = 0; p < entry->parameterCount; ++p) {
            const ksnapi::SKIVParameterInfo_t& info = entry->parameters[p];
            fullName.assign(entry->instanceName);
            if (!fullName.empty()) fullName += '.';
            fullName += info.name;
            switch (info.dataType) {
                case ksnapi::SKIV_PARAM_STRING:
                    m_parameters.set(fullName, info.defaultString);
                    break;
                case ksnapi::SKIV_PARAM_BOOL:
                case ksnapi::SKIV_PARAM_INT:
                    m_parameters.set(fullName, std::to_string(info.defaultValue));
                    break;
                default:
                    continue;
            }
            // A later definition of the same name replaces the earlier one wholly.
            if (info.isRunTime)
                m_runTimeValues[fullName] = ksnapi::SKIVParameterValue_t(
                    info.id, info.dataType, info.defaultValue, info.defaultString);
            else if (!m_runTimeValues.empty())
                m_runTimeValues.erase(fullName);
            m_parameterInfos[fullName] = &info;
        }
    }
}

bool ExportedVirtualSubsystem::isRunTimeParameter(const std::string& name) const {
    return m_runTimeValues.count(name) != 0;
}

bool ExportedVirtualSubsystem::getParameter(const std::string& name, std::string& value) {
    if (!m_parameters.contains(name)) return false;
    if (isRunTimeParameter(name)) return getRunTimeParam(name, value);
    value = m_parameters.getString(name);
    return true;
}

std::map<std::string, std::string> ExportedVirtualSubsystem::getParameters() {
    std::map<std::string, std::string> values;
    for (const auto& [name, text] : m_parameters) {
        std::string value = text;
        if (isRunTimeParameter(name)) {
            std::string live;
            if (getRunTimeParam(name, live)) value = live;
        }
        values[name] = value;
    }
    return values;
}

std::vector<ksnapi::SKIVParameterInfo_t> ExportedVirtualSubsystem::getParameterInfos() {
    std::vector<ksnapi::SKIVParameterInfo_t> infos;
    infos.reserve(m_parameterInfos.size());
    for (const auto& [name, info] : m_parameterInfos) {
        infos.push_back(*info);
        ksnapi::copyRecordText(infos.back().name, sizeof infos.back().name, name.c_str());
    }
    return infos;
}

bool ExportedVirtualSubsystem::setParameter(const std::string& name, const std::string& value) {
    auto info = m_parameterInfos.find(name);
    if (!m_parameters.contains(name) || info == m_parameterInfos.end()) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': parameter not found", name.c_str());
        return false;
    }
    if (isRunTimeParameter(name)) return setRunTimeParam(name, value);
    ksnapi::SKIVFactoryErrorMessage_t error = freshErrorRecord();
    if (!ksnapi::validateParameterText(*info->second, value.c_str(), error)) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': %s: '%s'", name.c_str(), error.message,
                 value.c_str());
        return false;
    }
    m_parameters[name] = value;
    return true;
}

bool ExportedVirtualSubsystem::getRunTimeParam(const std::string& name, std::string& value) {
    EVS_TRACE("getRunTimeParam('%s')", name.c_str());
    const std::string path = fullPathOf(name);
    if (!m_resetDone) {
        if (!m_parameters.contains(name)) {
            EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': cannot get parameter value", path.c_str());
            return false;
        }
        value = m_parameters.getString(name);
        return true;
    }
    ksnapi::SKIV* skiv = getSkivInterfaceForParameter(name);
    if (!skiv) {
        EVS_WARN(VOV_ID_TARGET_INSTANCE_NOT_FOUND, "'%s'", path.c_str());
        return false;
    }
    auto info = m_parameterInfos.find(name);
    auto record = m_runTimeValues.find(name);
    if (info == m_parameterInfos.end()) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': cannot get parameter value", path.c_str());
        return false;
    }
    ksnapi::SKIVParameterValue_t copy =
        record != m_runTimeValues.end()
            ? record->second
            : ksnapi::SKIVParameterValue_t(info->second->id, info->second->dataType,
                                           info->second->defaultValue, info->second->defaultString);
    copy.parameterID = info->second->id;
    uint32_t read = 0;
    if (skiv->SKIVGetParameterValues(1, &read, &copy) != ksnapi::SKIV_STATUS_OK || read != 1) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': cannot get parameter value", path.c_str());
        return false;
    }
    ksnapi::parameterValueToText(copy, value);
    EVS_TRACE("getRunTimeParam('%s'): '%s'", name.c_str(), value.c_str());
    return true;
}

bool ExportedVirtualSubsystem::setRunTimeParam(const std::string& name, const std::string& value) {
    EVS_TRACE("setRunTimeParam('%s', '%s')", name.c_str(), value.c_str());
    const std::string path = fullPathOf(name);
    auto info = m_parameterInfos.find(name);
    if (info == m_parameterInfos.end()) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': parameter not found", name.c_str());
        return false;
    }
    ksnapi::SKIVFactoryErrorMessage_t error = freshErrorRecord();
    if (!ksnapi::validateParameterText(*info->second, value.c_str(), error)) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': %s: '%s'", path.c_str(), error.message,
                 value.c_str());
        return false;
    }
    // Only run-time parameters have a value record; any other keeps its text only.
    auto record = m_runTimeValues.find(name);
    if (!m_resetDone) {
        if (record != m_runTimeValues.end())
            ksnapi::parameterValueFromText(record->second, value.c_str());
        m_parameters[name] = value;
        return true;
    }
    ksnapi::SKIV* skiv = getSkivInterfaceForParameter(name);
    if (!skiv) {
        EVS_WARN(VOV_ID_TARGET_INSTANCE_NOT_FOUND, "'%s'", path.c_str());
        return false;
    }
    ksnapi::SKIVParameterValue_t scratch(info->second->id, info->second->dataType,
                                         info->second->defaultValue, info->second->defaultString);
    ksnapi::SKIVParameterValue_t& target =
        record != m_runTimeValues.end() ? record->second : scratch;
    ksnapi::parameterValueFromText(target, value.c_str());
    target.parameterID = info->second->id;
    // The target gets a copy: the record keeps exactly what was written last.
    ksnapi::SKIVParameterValue_t sent = target;
    if (skiv->SKIVSetParameters(1, &sent, &error) != ksnapi::SKIV_STATUS_OK) {
        EVS_WARN(VOV_ID_PARAMETER_ERROR, "'%s': %s: '%s'", path.c_str(), error.message,
                 value.c_str());
        return false;
    }
    return true;
}

ksnapi::SKIV* ExportedVirtualSubsystem::getSkivInterfaceForParameter(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string key = dot == std::string::npos ? getName() : keyOf(name.substr(0, dot));
    auto it = m_debugMap.find(key);
    return it == m_debugMap.end() ? nullptr : obtainSKIV(it->second);
}

}  // namespace vov
