// The reduced facade a debug base publishes as "ksnapi.SSKIV2": queries go to the base's own
// calls, memory access and stop go to its hooks on the calling thread (the caller must be on
// the simulation thread or otherwise own the component), the rest is not supported.
#pragma once

#include "framework/skiv/SKIVAllUnsupported.h"

namespace tq {

class SKIVBase;

class SSKIV : public ksnapi::SKIVAllUnsupported {
  public:
    explicit SSKIV(SKIVBase* target) : target_(target) {}

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    ksnapi::SKIVReturn_t SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* features) override;
    ksnapi::SKIVReturn_t SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) override;
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* targetInfo) override;
    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desired, uint32_t* actual,
                                           ksnapi::SKIVParameterInfo_t* params) override;
    ksnapi::SKIVReturn_t SKIVGetParameterInfo(const char* name,
                                              ksnapi::SKIVParameterInfo_t* param) override;
    ksnapi::SKIVReturn_t SKIVGetParameterValues(uint32_t count, uint32_t* actual,
                                                ksnapi::SKIVParameterValue_t* values) override;
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t count, ksnapi::SKIVParameterValue_t* values,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;
    ksnapi::SKIVReturn_t SKIVExecStop() override;
    ksnapi::SKIVReturn_t SKIVGetInstructionCount(uint64_t* count) override;
    ksnapi::SKIVReturn_t SKIVRegGetGroups(uint32_t groupIndex, uint32_t desired, uint32_t* actual,
                                          ksnapi::SKIVRegGroup_t* reg) override;
    ksnapi::SKIVReturn_t SKIVRegGetMap(uint32_t groupID, uint32_t start, uint32_t desired,
                                       uint32_t* actual, ksnapi::SKIVRegInfo_t* reg) override;
    ksnapi::SKIVReturn_t SKIVRegGetCompound(uint32_t reg, uint32_t index, uint32_t desired,
                                            uint32_t* actual, uint32_t* components) override;
    ksnapi::SKIVReturn_t SKIVRegWrite(uint32_t count, ksnapi::SKIVReg_t* reg, uint32_t* written,
                                      bool doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVRegRead(uint32_t count, ksnapi::SKIVReg_t* reg, uint32_t* read,
                                     bool doSideEffects) override;
    uint64_t SKIVGetPC(bool* is_virtual) override;
    uint64_t SKIVGetPC() override;
    ksnapi::SKIVReturn_t SKIVMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                          ksnapi::SKIVMemSpaceInfo_t* spaces) override;
    ksnapi::SKIVReturn_t SKIVMemGetBlocks(uint32_t space, uint32_t index, uint32_t desired,
                                          uint32_t* actual,
                                          ksnapi::SKIVMemBlockInfo_t* blocks) override;
    ksnapi::SKIVReturn_t SKIVMemWrite(ksnapi::SKIVAddrComplete_t startAddress, uint32_t units,
                                      uint32_t unitSize, const uint8_t* data, uint32_t* actual,
                                      uint8_t doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVMemRead(ksnapi::SKIVAddrComplete_t startAddress, uint32_t units,
                                     uint32_t unitSize, uint8_t* data, uint32_t* actual,
                                     uint8_t doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVBptGetList(uint32_t start, uint32_t desired, uint32_t* actual,
                                        ksnapi::SKIVBptDescription_t* bpts) override;
    ksnapi::SKIVReturn_t SKIVBptRead(uint32_t id, ksnapi::SKIVBptRequest_t* request) override;
    ksnapi::SKIVReturn_t SKIVBptSet(ksnapi::SKIVBptRequest_t* request, uint32_t* id) override;
    ksnapi::SKIVReturn_t SKIVBptClear(uint32_t id) override;
    ksnapi::SKIVReturn_t SKIVBptConfigure(uint32_t id,
                                          ksnapi::SKIVBptConfigure_t configuration) override;
    ksnapi::SKIVDisassembler* SKIVGetDisassembler() override;

  private:
    SKIVBase* target_;
};

}  // namespace tq
