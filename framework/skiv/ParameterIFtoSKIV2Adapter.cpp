#include "framework/skiv/ParameterIFtoSKIV2Adapter.h"

ParameterIFtoSKIV2Adapter::ParameterIFtoSKIV2Adapter(ksnapi::ParameterInterface* parameters)
    : parameters_(parameters), registry_(kRegistryName, true) {
    registry_.enableErrorMessages(kNewerReleaseHint);
    registry_.RegisterInterface(ksnapi::SKIV::IFNAME(), 0, this);
}

ksnapi::CAInterface* ParameterIFtoSKIV2Adapter::ObtainInterface(ksnapi::if_name_t name,
                                                                ksnapi::if_rev_t minRevision,
                                                                ksnapi::if_rev_t* revisionOut) {
    return registry_.ObtainInterface(name, minRevision, revisionOut);
}

ksnapi::SKIVReturn_t ParameterIFtoSKIV2Adapter::SKIVGetParameters(
    uint32_t startIndex, uint32_t desired, uint32_t* actual, ksnapi::SKIVParameterInfo_t* params) {
    return parameters_->GetParameters(startIndex, desired, actual, params);
}

ksnapi::SKIVReturn_t ParameterIFtoSKIV2Adapter::SKIVGetParameterInfo(
    const char* name, ksnapi::SKIVParameterInfo_t* param) {
    return parameters_->GetParameterInfo(name, param);
}

ksnapi::SKIVReturn_t ParameterIFtoSKIV2Adapter::SKIVGetParameterValues(
    uint32_t count, uint32_t* actual, ksnapi::SKIVParameterValue_t* values) {
    return parameters_->GetParameterValues(count, actual, values);
}

ksnapi::SKIVReturn_t ParameterIFtoSKIV2Adapter::SKIVSetParameters(
    uint32_t count, ksnapi::SKIVParameterValue_t* values,
    ksnapi::SKIVFactoryErrorMessage_t* error) {
    return parameters_->SetParameters(count, values, error);
}
