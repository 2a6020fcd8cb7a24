#include "framework/scaffold/GeneratedParameterFilter.h"

#include <string>

#include "framework/skiv/ComponentRuntimeParameters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

GeneratedParameterFilter::GeneratedParameterFilter(FilterEntryList list) {
    for (size_t i = 0; i < list.count; ++i) {
        const FilterEntrySpec& e = list.entries[i];
        parameters[e.key] =
            ksnapi::SKIVParameterInfo_t(e.id, e.key, e.dataType, e.description, 0, e.minValue,
                                        e.maxValue, e.defaultValue, e.defaultString);
    }
}

GeneratedParameterFilter::~GeneratedParameterFilter() = default;

const ksnapi::SKIVParameterInfo_t* GeneratedParameterFilter::findEntry(
    const std::string& key) const {
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &it->second;
}

const std::string* GeneratedParameterFilter::fixedChildParameter(uint32_t childParameterId) const {
    for (const auto& [key, info] : parameters)
        if (filterKindOf(info.id) == FilterFixed && (info.id & kChildIdBits) == childParameterId)
            return &key;
    return nullptr;
}

void GeneratedParameterFilter::rewriteChildParams(const tq::Params& parentParams,
                                                  tq::Params& childParams) const {
    for (const auto& [key, info] : parameters) {
        switch (filterKindOf(info.id)) {
            case FilterFixed:
                applyDefault(childParams[key], key);
                break;
            case FilterTakenOver:
                if (parentParams[key].exists())
                    childParams[key] = parentParams[key];
                else
                    applyDefault(childParams[key], key);
                break;
            default:
                if (!childParams[key].exists()) applyDefault(childParams[key], key);
                clampEntry(childParams[key], key);
                break;
        }
    }
}

ksnapi::SKIVReturn_t GeneratedParameterProxy::SKIVSetParameters(
    uint32_t parameterCount, ksnapi::SKIVParameterValue_t* parameters,
    ksnapi::SKIVFactoryErrorMessage_t* error) {
    if (fixedBy && parameters) {
        for (uint32_t i = 0; i < parameterCount; ++i) {
            const uint32_t id = parameters[i].parameterID;
            const std::string* name = fixedBy->fixedChildParameter(id);
            if (!name) continue;
            if (error)
                *error = ksnapi::SKIVFactoryErrorMessage_t(tq::kCannotSetCode, id,
                                                           (kFixedParameterMessage + *name).c_str(),
                                                           ksnapi::SKIVFACT_SEVERITY_ERROR);
            return ksnapi::SKIV_STATUS_IllegalArgument;
        }
    }
    return SKIVParameterProxy::SKIVSetParameters(parameterCount, parameters, error);
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
