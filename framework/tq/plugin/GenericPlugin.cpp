#include "framework/tq/plugin/GenericPlugin.h"

#include <cstdio>
#include <cstring>

namespace tq {

bool reportPluginError(const std::string& instanceName, const char* format, va_list args) {
    std::fprintf(stderr, GenericPluginTexts::kErrorPrefix, instanceName.c_str());
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    return false;
}

ksnapi::CAInterface* BuiltinPluginFactory::ObtainInterface(ksnapi::if_name_t name,
                                                           ksnapi::if_rev_t minRevision,
                                                           ksnapi::if_rev_t* revisionOut) {
    if (!name) return nullptr;
    ksnapi::if_rev_t served;
    if (std::strcmp(name, IFNAME()) == 0 && minRevision <= PXT::v1::PluginFactory::IFREVISION())
        served = PXT::v1::PluginFactory::IFREVISION();
    else if (std::strcmp(name, PXT::kCAInterfaceName) == 0 && minRevision == 0)
        served = 0;
    else
        return nullptr;
    if (revisionOut) *revisionOut = served;
    return this;
}

uint32_t BuiltinPluginFactory::GetParameterInfos(ksnapi::SKIVParameterInfo_t* parameterInfos) {
    if (!parameterInfos) return kPluginStatusIllegalArgument;
    for (size_t i = 0; i < parameters_.size(); ++i) parameterInfos[i] = parameters_[i];
    return kPluginStatusOk;
}

ksnapi::CAInterface* BuiltinPluginFactory::Instantiate(const char* instanceName, uint32_t count,
                                                       const ksnapi::SKIVParameterValue_t* values) {
    if (!maker_) return nullptr;
    return maker_(instanceName, count, count ? values : nullptr);
}

}  // namespace tq
