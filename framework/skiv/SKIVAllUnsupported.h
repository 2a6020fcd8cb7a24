// Answers every debug call as not supported, touching no argument: a base for objects that
// offer only a few of the calls.
#pragma once

#include "host/SKIV.h"

namespace ksnapi {

class SKIVAllUnsupported : public SKIV {
  public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVXfaceGetError(uint32_t, uint32_t*, char*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj*, const char*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVXfaceBypass(uint32_t, const char*, uint32_t, char*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVGetTargetInfo(SKIVTargetInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVGetParameters(uint32_t, uint32_t, uint32_t*, SKIVParameterInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVGetParameterInfo(const char*, SKIVParameterInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVGetParameterValues(uint32_t, uint32_t*, SKIVParameterValue_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVSetParameters(uint32_t, SKIVParameterValue_t*,
                                   SKIVFactoryErrorMessage_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecGetModes(uint32_t, uint32_t, uint32_t*, SKIVExecMode_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecGetResetLevels(uint32_t, uint32_t, uint32_t*, SKIVResetLevel_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecSetMode(uint32_t) override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVExecGetMode(uint32_t*) override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVExecSingleStep(uint32_t, bool, bool) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecReset(uint32_t) override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVExecContinue() override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVExecStop() override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVExecGetExceptions(uint32_t, uint32_t, uint32_t*, SKIVException_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecAssertException(uint32_t, SKIVExceptionAction_t) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecGetPipeStages(uint32_t, uint32_t, uint32_t*, SKIVPipeStage_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*,
                                            SKIVPipeStageField_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecLoadApplication(const char*, bool, bool, const char*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecUnloadApplication(const char*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t,
                                               char*, uint32_t) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVGetInstructionCount(uint64_t*) override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVGetCycleCount(uint64_t*, bool) override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVRegGetGroups(uint32_t, uint32_t, uint32_t*, SKIVRegGroup_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, SKIVRegInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVRegWrite(uint32_t, SKIVReg_t*, uint32_t*, bool) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVRegRead(uint32_t, SKIVReg_t*, uint32_t*, bool) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    uint64_t SKIVGetPC(bool*) override { return 0; }
    uint64_t SKIVGetPC() override { return 0; }
    SKIVReturn_t SKIVGetCommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVMemGetSpaces(uint32_t, uint32_t, uint32_t*, SKIVMemSpaceInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*,
                                  SKIVMemBlockInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVMemWrite(SKIVAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                              uint8_t) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                             uint8_t) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVBptGetList(uint32_t, uint32_t, uint32_t*, SKIVBptDescription_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVBptRead(uint32_t, SKIVBptRequest_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVBptSet(SKIVBptRequest_t*, uint32_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVBptClear(uint32_t) override { return SKIV_STATUS_CmdNotSupported; }
    SKIVReturn_t SKIVBptConfigure(uint32_t, SKIVBptConfigure_t) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVGetCacheInfo(uint32_t, SKIVCacheInfo_t*) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*,
                               uint32_t*, bool) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVReturn_t SKIVCacheWrite(SKIVAddrComplete_t, uint32_t, const uint8_t*, const uint8_t*,
                                const bool*, const bool*, uint32_t*, bool) override {
        return SKIV_STATUS_CmdNotSupported;
    }
    SKIVDisassembler* SKIVGetDisassembler() override { return nullptr; }
    SKIVAddrComplete_t SKIVVirtualToPhysical(SKIVAddrComplete_t) override {
        return SKIVAddrComplete_t();
    }
    SKIVAddrComplete_t SKIVPhysicalToVirtual(SKIVAddrComplete_t) override {
        return SKIVAddrComplete_t();
    }
};

}  // namespace ksnapi
