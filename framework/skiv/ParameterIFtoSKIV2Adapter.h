// Makes a plug-in instance's "ParameterInterface0" a debug target: the four parameter calls
// go to the plug-in unchanged; everything else is not supported.
#pragma once

#include "framework/skiv/SKIVAllUnsupported.h"

namespace ksnapi {

// The parameter interface of a plug-in instance; its four calls take the arguments and give
// the statuses of the SKIV calls of the same role.
class ParameterInterface : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ParameterInterface0"; }
    virtual SKIVReturn_t GetParameters(uint32_t startIndex, uint32_t desired, uint32_t* actual,
                                       SKIVParameterInfo_t* params) = 0;
    virtual SKIVReturn_t GetParameterInfo(const char* name, SKIVParameterInfo_t* param) = 0;
    virtual SKIVReturn_t GetParameterValues(uint32_t count, uint32_t* actual,
                                            SKIVParameterValue_t* values) = 0;
    virtual SKIVReturn_t SetParameters(uint32_t count, SKIVParameterValue_t* values,
                                       SKIVFactoryErrorMessage_t* error) = 0;
};

}  // namespace ksnapi

class ParameterIFtoSKIV2Adapter : public ksnapi::SKIVAllUnsupported {
  public:
    static constexpr const char* kRegistryName = "ParameterIFtoSKIV2Adapter";
    static constexpr const char* kNewerReleaseHint =
        "You need a newer release of the model to work with this plugin.\n";

    explicit ParameterIFtoSKIV2Adapter(ksnapi::ParameterInterface* parameters);
    ~ParameterIFtoSKIV2Adapter() override = default;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desired, uint32_t* actual,
                                           ksnapi::SKIVParameterInfo_t* params) override;
    ksnapi::SKIVReturn_t SKIVGetParameterInfo(const char* name,
                                              ksnapi::SKIVParameterInfo_t* param) override;
    ksnapi::SKIVReturn_t SKIVGetParameterValues(uint32_t count, uint32_t* actual,
                                                ksnapi::SKIVParameterValue_t* values) override;
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t count, ksnapi::SKIVParameterValue_t* values,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;

  private:
    ksnapi::ParameterInterface* parameters_;
    ksnapi::CAInterfaceRegistry registry_;
};
