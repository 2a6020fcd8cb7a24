#include "framework/tq/plugin/TracePluginManager.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "framework/tq/param/ParameterValueChecks.h"
#include "framework/tq/plugin/PluginListEntry.h"
#include "host/EnvironmentVariables.h"
#include "protocol/orvi/OrviErrorException.h"

namespace tq {

namespace {

using T = TracePluginManagerTexts;

std::string shortName(const char* name) {
    const std::string full(name);
    const size_t dot = full.rfind('.');
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

}  // namespace

TracePluginManager* createTracePluginManager() { return new TracePluginManagerImpl; }

TracePluginManagerImpl::~TracePluginManagerImpl() {
    for (auto& record : plugins_) record.reset();
}

bool TracePluginManagerImpl::parsePluginEnvironment() {
    readList(T::kTracePluginsVariable);
    readList(T::kPluginsVariable);
    return true;
}

void TracePluginManagerImpl::readList(const char* variable) {
    std::string list;
    if (!QNEnvironmentVariables::try_get_env(variable, list, true)) return;
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(';', start);
        const std::string text =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        PluginListEntry entry = parsePluginListEntry(text);
        const std::string name = uniqueName(entry.name);
        instanceOptions_[name] = std::move(entry.options);
        firstParameterIndex_[name] = uint32_t(parameterInfos_.size());
        loadPlugin(entry.path, name);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

std::string TracePluginManagerImpl::uniqueName(const std::string& name) const {
    if (!firstParameterIndex_.count(name)) return name;
    // Numbered variants from 0; the counter goes on past 99 so that names stay unique.
    for (unsigned long counter = 0;; ++counter) {
        const std::string candidate = name + std::to_string(counter);
        if (!firstParameterIndex_.count(candidate)) return candidate;
    }
}

std::string TracePluginManagerImpl::typePrefix(const PluginLibrary& record) const {
    if (record.factoryV1) {
        const char* type = record.factoryV1->GetType();
        return type ? type : "";
    }
    return PXT::v1::PluginFactory::kDefaultType;
}

bool TracePluginManagerImpl::loadPlugin(const std::string& path, const std::string& instanceName) {
    PluginLibrary* record = nullptr;
    for (auto& candidate : plugins_)
        if (candidate->path == path) record = candidate.get();
    if (!record) {
        try {
            record = loadPluginLibrary(path);
        } catch (const std::runtime_error& error) {
            if (*error.what()) std::fprintf(stderr, T::kWhenLoading, path.c_str(), error.what());
            return false;
        }
        plugins_.emplace_back(record);
    }
    record->instanceNames.push_back(instanceName);

    if (record->isOrviPlugin) {
        // Orvi plug-ins are known by their resolved path, the one the library was loaded from.
        const std::string& orviPath = record->path;
        if (!orviInstance_) {
            std::fprintf(stderr, T::kNoOrviInstance, path.c_str());
            return false;
        }
        if (orviParameterInfos_.find(orviPath) == orviParameterInfos_.end()) {
            bool loaded = false;
            try {
                loaded = loadOrviPlugin(orviPath);
            } catch (const orvi::r0master::OrviErrorException& error) {
                std::fprintf(stderr, T::kWhenLoading, path.c_str(), error.what());
                return false;
            }
            if (!loaded) {
                std::fprintf(stderr, T::kOrviLoadFailed, path.c_str());
                return false;
            }
        }
        const auto& resources = orviParameterInfos_[orviPath];
        for (const auto& resource : resources)
            parameterInfos_.push_back(orviParameterDescription(instanceName, resource));
        parameterCount_[instanceName] = uint32_t(resources.size());
        return true;
    }

    const uint32_t count = record->factory->GetNumberOfParameters();
    if (count == 0) return true;
    std::vector<ksnapi::SKIVParameterInfo_t> infos(count);
    record->factory->GetParameterInfos(infos.data());
    const std::string prefix = typePrefix(*record) + "." + instanceName + ".";
    for (auto& info : infos) {
        info.name[sizeof info.name - 1] = '\0';
        const std::string name = prefix + info.name;
        ksnapi::copyRecordText(info.name, sizeof info.name, name.c_str());
        parameterInfos_.push_back(info);
    }
    parameterCount_[instanceName] = count;
    return true;
}

std::vector<ksnapi::SKIVParameterInfo_t> TracePluginManagerImpl::getPluginParameterInfos() {
    std::vector<ksnapi::SKIVParameterInfo_t> published = parameterInfos_;
    for (size_t i = 0; i < published.size(); ++i) published[i].id = uint32_t(i);
    return published;
}

bool applyPluginOption(ksnapi::SKIVParameterValue_t& value, uint32_t dataType,
                       const std::string& text) {
    switch (dataType) {
        case ksnapi::SKIV_PARAM_STRING:
            ksnapi::copyRecordText(value.stringValue, sizeof value.stringValue, text.c_str());
            return true;
        case ksnapi::SKIV_PARAM_BOOL:
            if (text.empty() || text[0] == 'T' || text[0] == 't')
                value.intValue = 1;
            else if (text[0] == 'F' || text[0] == 'f')
                value.intValue = 0;
            else
                value.intValue = int64_t(std::strtoull(text.c_str(), nullptr, 0));
            return true;
        case ksnapi::SKIV_PARAM_INT:
            value.intValue = int64_t(std::strtoull(text.c_str(), nullptr, 0));
            return true;
        default:
            return false;
    }
}

std::vector<PXT::v0::PluginInstance*> TracePluginManagerImpl::createPluginInstances(
    const std::vector<ksnapi::SKIVParameterValue_t>& values) {
    std::vector<PXT::v0::PluginInstance*> result;
    for (auto& record : plugins_)
        for (const std::string& instanceName : record->instanceNames)
            createInstance(*record, instanceName, values, result);
    return result;
}

void TracePluginManagerImpl::createInstance(PluginLibrary& record, const std::string& instanceName,
                                            const std::vector<ksnapi::SKIVParameterValue_t>& values,
                                            std::vector<PXT::v0::PluginInstance*>& result) {
    std::map<std::string, std::string> options;
    auto optionsEntry = instanceOptions_.find(instanceName);
    if (optionsEntry != instanceOptions_.end()) options.swap(optionsEntry->second);

    // The instance's block: the descriptions its own registration appended (none when its
    // loading stopped early).
    const uint32_t first = firstParameterIndex_[instanceName];
    const auto counted = parameterCount_.find(instanceName);
    const uint32_t count = counted == parameterCount_.end() ? 0 : counted->second;

    const std::string orviPath = record.path;
    const std::vector<orvi::r0master::ResourceInfo>* resources = nullptr;
    if (record.isOrviPlugin) resources = &orviParameterInfos_[orviPath];

    std::vector<ksnapi::SKIVParameterValue_t> own;
    std::vector<orvi::r0master::InstantiationParameterValue> orviValues;
    for (const ksnapi::SKIVParameterValue_t& given : values) {
        if (given.parameterID < first || given.parameterID - first >= count) continue;
        ksnapi::SKIVParameterValue_t copy = given;
        const ksnapi::SKIVParameterInfo_t& description = parameterInfos_[given.parameterID];
        const std::string name = shortName(description.name);
        auto option = options.find(name);
        if (option != options.end()) {
            if (!applyPluginOption(copy, description.dataType, option->second))
                std::fprintf(stderr, T::kUnknownParamType, description.dataType);
            options.erase(option);
        }
        copy.parameterID = description.id;
        own.push_back(copy);

        if (resources) {
            orviValues.emplace_back();
            for (const auto& resource : *resources) {
                if (resource.name != name) continue;
                std::string text;
                if (ksnapi::parameterValueToText(copy, text) != 0) {
                    std::fprintf(stderr, T::kInvalidOrviValue, name.c_str());
                    text.clear();
                }
                orviParameterValueFromText(orviValues.back(), text, resource);
            }
        }
    }

    const std::string fullName = typePrefix(record) + "." + instanceName;
    for (const auto& option : options)
        std::fprintf(stderr, T::kUnknownOption, option.first.c_str(), option.second.c_str(),
                     fullName.c_str());

    if (record.isOrviPlugin) {
        orviParameterValues_[orviPath] = std::move(orviValues);
        bool done = false;
        try {
            done = instantiateOrviPlugin(orviPath, instanceName);
        } catch (const orvi::r0master::OrviErrorException& error) {
            std::fprintf(stderr, T::kOrviCallFailed, error.what());
        }
        if (!done)
            std::fprintf(stderr, T::kInstantiateFailed, record.path.c_str(), instanceName.c_str());
        return;
    }

    ksnapi::CAInterface* created = record.factory->Instantiate(
        fullName.c_str(), uint32_t(own.size()), own.empty() ? nullptr : own.data());
    if (!created) {
        std::fprintf(stderr, T::kInstantiateFailed, record.path.c_str(), instanceName.c_str());
        return;
    }
    auto* instance = static_cast<PXT::v0::PluginInstance*>(created->ObtainInterface(
        PXT::v0::PluginInstance::IFNAME(), PXT::v0::PluginInstance::IFREVISION(), nullptr));
    if (!instance) {
        std::fprintf(stderr, T::kNoPluginInstance, record.path.c_str(), 0u);
        return;
    }
    result.push_back(instance);
}

}  // namespace tq
