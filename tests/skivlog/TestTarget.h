// Targets for the call logger's tests: SKIVAllUnsupported answers every operation with
// "not supported" and leaves the outputs alone; ScriptedTarget fills what a test asks for.
#pragma once

#include <cstring>
#include <functional>

#include "host/SKIV.h"

namespace skivlogtest {

using namespace ksnapi;

class SKIVAllUnsupported : public SKIV {
  public:
    static constexpr SKIVReturn_t kNo = SKIV_STATUS_CmdNotSupported;
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t* rev) override {
        if (rev) *rev = 7;
        return name && std::strcmp(name, "ksnapi.CAInterface") == 0 ? this : nullptr;
    }
    SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t*) override { return kNo; }
    SKIVReturn_t SKIVXfaceGetError(uint32_t, uint32_t*, char*) override { return kNo; }
    SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj*, const char*) override { return kNo; }
    SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj*) override { return kNo; }
    SKIVReturn_t SKIVXfaceBypass(uint32_t, const char*, uint32_t, char*) override { return kNo; }
    SKIVReturn_t SKIVGetTargetInfo(SKIVTargetInfo_t*) override { return kNo; }
    SKIVReturn_t SKIVGetParameters(uint32_t, uint32_t, uint32_t*, SKIVParameterInfo_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVGetParameterInfo(const char*, SKIVParameterInfo_t*) override { return kNo; }
    SKIVReturn_t SKIVGetParameterValues(uint32_t, uint32_t*, SKIVParameterValue_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVSetParameters(uint32_t, SKIVParameterValue_t*,
                                   SKIVFactoryErrorMessage_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecGetModes(uint32_t, uint32_t, uint32_t*, SKIVExecMode_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecGetResetLevels(uint32_t, uint32_t, uint32_t*, SKIVResetLevel_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecSetMode(uint32_t) override { return kNo; }
    SKIVReturn_t SKIVExecGetMode(uint32_t*) override { return kNo; }
    SKIVReturn_t SKIVExecSingleStep(uint32_t, bool, bool) override { return kNo; }
    SKIVReturn_t SKIVExecReset(uint32_t) override { return kNo; }
    SKIVReturn_t SKIVExecContinue() override { return kNo; }
    SKIVReturn_t SKIVExecStop() override { return kNo; }
    SKIVReturn_t SKIVExecGetExceptions(uint32_t, uint32_t, uint32_t*, SKIVException_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecAssertException(uint32_t, SKIVExceptionAction_t) override { return kNo; }
    SKIVReturn_t SKIVExecGetPipeStages(uint32_t, uint32_t, uint32_t*, SKIVPipeStage_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*,
                                            SKIVPipeStageField_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecLoadApplication(const char*, bool, bool, const char*) override {
        return kNo;
    }
    SKIVReturn_t SKIVExecUnloadApplication(const char*) override { return kNo; }
    SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t,
                                               char*, uint32_t) override {
        return kNo;
    }
    SKIVReturn_t SKIVGetInstructionCount(uint64_t*) override { return kNo; }
    SKIVReturn_t SKIVGetCycleCount(uint64_t*, bool) override { return kNo; }
    SKIVReturn_t SKIVRegGetGroups(uint32_t, uint32_t, uint32_t*, SKIVRegGroup_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, SKIVRegInfo_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVRegWrite(uint32_t, SKIVReg_t*, uint32_t*, bool) override { return kNo; }
    SKIVReturn_t SKIVRegRead(uint32_t, SKIVReg_t*, uint32_t*, bool) override { return kNo; }
    uint64_t SKIVGetPC(bool*) override { return 0; }
    uint64_t SKIVGetPC() override { return 0; }
    SKIVReturn_t SKIVGetCommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVMemGetSpaces(uint32_t, uint32_t, uint32_t*, SKIVMemSpaceInfo_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*,
                                  SKIVMemBlockInfo_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVMemWrite(SKIVAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                              uint8_t) override {
        return kNo;
    }
    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                             uint8_t) override {
        return kNo;
    }
    SKIVReturn_t SKIVMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVBptGetList(uint32_t, uint32_t, uint32_t*, SKIVBptDescription_t*) override {
        return kNo;
    }
    SKIVReturn_t SKIVBptRead(uint32_t, SKIVBptRequest_t*) override { return kNo; }
    SKIVReturn_t SKIVBptSet(SKIVBptRequest_t*, uint32_t*) override { return kNo; }
    SKIVReturn_t SKIVBptClear(uint32_t) override { return kNo; }
    SKIVReturn_t SKIVBptConfigure(uint32_t, SKIVBptConfigure_t) override { return kNo; }
    SKIVReturn_t SKIVGetCacheInfo(uint32_t, SKIVCacheInfo_t*) override { return kNo; }
    SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*,
                               uint32_t*, bool) override {
        return kNo;
    }
    SKIVReturn_t SKIVCacheWrite(SKIVAddrComplete_t, uint32_t, const uint8_t*, const uint8_t*,
                                const bool*, const bool*, uint32_t*, bool) override {
        return kNo;
    }
    SKIVDisassembler* SKIVGetDisassembler() override { return nullptr; }
    SKIVAddrComplete_t SKIVVirtualToPhysical(SKIVAddrComplete_t a) override { return a; }
    SKIVAddrComplete_t SKIVPhysicalToVirtual(SKIVAddrComplete_t a) override { return a; }
};

// Fills the outputs a test sets, and runs a hook inside SKIVExecContinue.
class ScriptedTarget : public SKIVAllUnsupported {
  public:
    uint32_t regsReported = 0;
    uint32_t unitsReported = 0;
    uint32_t linesReported = 0;
    uint64_t pc = 0;
    SKIVCallbackObj* callback = nullptr;
    SKIVCallbackObj* removed = nullptr;
    SKIVDisassembler* disassembler = nullptr;
    std::function<void()> duringContinue;

    SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj* c, const char*) override {
        callback = c;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj* c) override {
        removed = c;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVExecContinue() override {
        if (duringContinue) duringContinue();
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVRegRead(uint32_t, SKIVReg_t* regs, uint32_t* done, bool) override {
        if (done) *done = regsReported;
        if (regs) regs[0].regNumber = 15;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t, uint32_t, uint32_t, uint8_t* data, uint32_t* done,
                             uint8_t) override {
        for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(0xa0 + i);
        if (done) *done = unitsReported;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t, uint32_t, uint8_t*, uint8_t*, bool* dirty,
                               bool* valid, uint32_t* done, bool) override {
        for (uint32_t i = 0; i < linesReported; ++i) dirty[i] = valid[i] = true;
        if (done) *done = linesReported;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVGetCacheInfo(uint32_t, SKIVCacheInfo_t* info) override {
        if (info) info->cacheLineSize = 32;
        return SKIV_STATUS_GeneralError;
    }
    uint64_t SKIVGetPC() override { return pc; }
    SKIVDisassembler* SKIVGetDisassembler() override { return disassembler; }
};

// A disassembler that reports three instructions per GetDisassembly.
class TestDisassembler : public SKIVDisassembler {
  public:
    uint32_t type = 0;
    uint32_t insnType = 0;
    uint32_t GetType() override { return type; }
    uint32_t GetModeCount() override { return 1; }
    void GetModeNames(SKIVDisassemblerCB* cb) override { cb->ReceiveModeName(0, "Thumb"); }
    uint32_t GetCurrentMode() override { return 0; }
    SKIVReturn_t GetSourceReferenceForAddress(SKIVDisassemblerCB*, SKIVLocation_t) override {
        return 1;
    }
    SKIVReturn_t GetAddressForSourceReference(const char*, uint32_t, SKIVLocation_t*) override {
        return 1;
    }
    SKIVReturn_t GetDisassembly(SKIVDisassemblerCB* cb, SKIVLocation_t address,
                                SKIVLocation_t* next, uint32_t, uint32_t) override {
        for (int i = 0; i < 3; ++i) {
            address.addr += 2;
            cb->ReceiveDisassembly(address, "bf00", "nop");
        }
        if (next) *next = address;
        return 0;
    }
    SKIVReturn_t GetInstructionType(SKIVLocation_t, uint32_t* t) override {
        *t = insnType;
        return 0;
    }
};

}  // namespace skivlogtest
