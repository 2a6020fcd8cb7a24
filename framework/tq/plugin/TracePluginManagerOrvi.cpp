// The plug-in manager's Orvi side: loading an Orvi plug-in through the global instance, finding
// its instantiating factory instances and their parameters, and instantiating it.
#include <limits>

#include "framework/tq/plugin/TracePluginManager.h"
#include "protocol/orvi/OrviParameterValueFromString.h"

namespace tq {

using orvi::r0master::InstantiationParameterValue;
using orvi::r0master::OrviErrorCode;
using orvi::r0master::ResourceInfo;

namespace {

bool isSigned(const ResourceInfo& resource) { return resource.type == "numericSigned"; }

// The first word of a multi-word number as a description's signed 64-bit field. Signed
// resources keep their sign (sign-extended from their bit width); an unsigned word above the
// signed range is clamped for a range limit and kept as its bit pattern for a default, so the
// default reaches the plug-in unchanged.
int64_t descriptionNumber(const std::vector<uint64_t>& words, const ResourceInfo& resource,
                          bool isLimit) {
    if (words.empty()) return 0;
    uint64_t word = words[0];
    if (isSigned(resource)) {
        if (resource.bitWidth > 0 && resource.bitWidth < 64) {
            const uint64_t sign = uint64_t(1) << (resource.bitWidth - 1);
            word &= (sign << 1) - 1;
            word = (word ^ sign) - sign;
        }
        return int64_t(word);
    }
    if (isLimit && word > uint64_t(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return int64_t(word);
}

uint32_t descriptionDataType(const ResourceInfo& resource) {
    if (resource.type == "string") return ksnapi::SKIV_PARAM_STRING;
    if (resource.type == "numeric" || resource.type.empty())
        return resource.bitWidth == 1 ? ksnapi::SKIV_PARAM_BOOL : ksnapi::SKIV_PARAM_INT;
    if (isSigned(resource)) return ksnapi::SKIV_PARAM_INT;
    return ksnapi::SKIV_PARAM_INVALID;
}

}  // namespace

ksnapi::SKIVParameterInfo_t orviParameterDescription(const std::string& instanceName,
                                                     const ResourceInfo& resource) {
    const ResourceInfo::ParameterPart& p = resource.parameterInfo;
    const std::string name = instanceName + "." + resource.name;
    const std::string description = instanceName + "." + resource.descr;
    return ksnapi::SKIVParameterInfo_t(
        uint32_t(resource.rscId), name.c_str(), descriptionDataType(resource), description.c_str(),
        p.initOnly ? 0 : 1, descriptionNumber(p.min, resource, true),
        descriptionNumber(p.max, resource, true), descriptionNumber(p.defaultData, resource, false),
        p.defaultString.c_str());
}

OrviErrorCode orviParameterValueFromText(InstantiationParameterValue& value,
                                         const std::string& text, const ResourceInfo& resource) {
    // The text is the engine's value of the parameter written out ("true"/"false" for a
    // boolean, a signed decimal for an integer). Two of those forms are not numbers of the
    // resource's kind and are read back here as the value they stand for: a boolean word, and
    // a negative decimal for an unsigned resource, which is the 64-bit value's bit pattern
    // (an unsigned default above the signed range reaches the plug-in unchanged).
    bool isSymbol = false;
    for (const auto& entry : resource.enums) isSymbol = isSymbol || entry.symbol == text;
    std::string number;
    if (!isSymbol) {
        if (descriptionDataType(resource) == ksnapi::SKIV_PARAM_BOOL &&
            (text == "true" || text == "false")) {
            number = text == "true" ? "1" : "0";
        } else if (text.size() > 1 && text[0] == '-' && text[1] != '0' &&
                   text.find_first_not_of("0123456789", 1) == std::string::npos &&
                   resource.type != "string" && resource.type != "numericFp" &&
                   !isSigned(resource)) {
            std::vector<uint64_t> magnitude;
            if (orvi::r0master::orviParseInteger(text.substr(1), false, magnitude) ==
                    orvi::r0master::E_ok &&
                magnitude.size() == 1 && magnitude[0] <= uint64_t(1) << 63)
                number = std::to_string(uint64_t(0) - magnitude[0]);
        }
    }
    return orvi::r0master::orviParameterValueFromString(resource, number.empty() ? text : number,
                                                        value);
}

bool TracePluginManagerImpl::loadOrviPlugin(const std::string& path) {
    if (!orviInstance_) return false;
    std::vector<OrviPluginInstanceInfo> instances;
    if (orviInstance_->plugin_load(path, instances) != orvi::r0master::E_ok) return false;
    const std::vector<OrviFunctionSupportRequest> instantiate = {
        {TracePluginManagerTexts::kPluginInstantiateFunction, {}}};
    for (const OrviPluginInstanceInfo& info : instances) {
        bool supported = false;
        orviInstance_->instance_checkFunctionSupport(info.instId, instantiate, supported);
        if (!supported) continue;
        orviFactoryIds_[path].push_back(info.instId);
        std::vector<ResourceInfo>& parameters = orviParameterInfos_[path];
        if (parameters.empty()) {
            std::vector<ResourceInfo> received;
            orviInstance_->plugin_getInstantiationParameterInfo(info.instId, received);
            parameters = std::move(received);
        }
    }
    return true;
}

bool TracePluginManagerImpl::instantiateOrviPlugin(const std::string& path,
                                                   const std::string& instanceName) {
    if (!orviInstance_) return orviFactoryIds_[path].empty();
    for (uint64_t id : orviFactoryIds_[path]) {
        orvi::r0master::InstantiationResult result;
        orviInstance_->plugin_instantiate(id, instanceName, orviParameterValues_[path], result);
        if (!result.success) return false;
    }
    return true;
}

}  // namespace tq
