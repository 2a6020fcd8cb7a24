// A debug interface that owns no target behaviour: it holds another object's debug interface
// and passes every call on, unchanged, to be derived from by proxies that change a few calls.
// And the parameter proxy, which shows a child's debug interface through its parent's
// parameter filter.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/SKIV.h"

namespace tq {
// A forward declaration is enough here because the proxy only stores a pointer; the source file
// includes the full definition to call it.
class ParameterFilter;
}

namespace ksnapi {

// A derived proxy overrides the calls it wants to change and reaches the target through the base
// version, as SKIVParameterProxy does. The only state is the target pointer, so two proxies on the
// same target see the same modes, breakpoints and values.
class SKIV2Proxy : public SKIV {
  public:
    // The target is not owned; without one every call answers SKIV_STATUS_CmdNotSupported.
    explicit SKIV2Proxy(SKIV* target) : target(target) {}
    // Leaves the target alone. Whoever owns the target must keep it alive for as long as calls can
    // come in through the proxy.
    ~SKIV2Proxy() override = default;

    // The target's interfaces: "ksnapi.SKIV2" yields the target itself.
    CAInterface* ObtainInterface(if_name_t name, if_rev_t minRevision,
                                 if_rev_t* revisionOut) override;
    // From here on the signatures must match those of SKIV exactly; override turns a mismatch into
    // a compile error instead of a new method that callers through SKIV would never reach.
    SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t* features) override;
    SKIVReturn_t SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                   char* errorMessage) override;
    // Registration and removal both act on the target, so destroying the proxy does not remove a
    // callback that was added through it.
    SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj* callback, const char* enable) override;
    SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj* callback) override;
    SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                 uint32_t maxResponseLength, char* response) override;
    SKIVReturn_t SKIVGetTargetInfo(SKIVTargetInfo_t* targetInfo) override;
    // Virtual dispatch matters here: a caller holding a SKIV pointer to a SKIVParameterProxy gets
    // the filtered list, while the qualified base call inside that class gets the full one.
    SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                   uint32_t* actualNumOfParams,
                                   SKIVParameterInfo_t* params) override;
    SKIVReturn_t SKIVGetParameterInfo(const char* parameterName,
                                      SKIVParameterInfo_t* param) override;
    // Not overridden by SKIVParameterProxy, so reading values by id works for parameters outside
    // the filtered list too.
    SKIVReturn_t SKIVGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                        SKIVParameterValue_t* paramValuesOut) override;
    // parameters is not const, which is what allows a derived proxy to adjust the records in place
    // before they are forwarded.
    SKIVReturn_t SKIVSetParameters(uint32_t parameterCount, SKIVParameterValue_t* parameters,
                                   SKIVFactoryErrorMessage_t* error) override;
    SKIVReturn_t SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                  uint32_t* actualNumOfModes, SKIVExecMode_t* execModes) override;
    SKIVReturn_t SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                        uint32_t desiredNumOfResetLevels,
                                        uint32_t* actualNumOfResetLevels,
                                        SKIVResetLevel_t* resetLevels) override;
    SKIVReturn_t SKIVExecSetMode(uint32_t execMode) override;
    // Asks the target on each call, since no execution state is held in the proxy.
    SKIVReturn_t SKIVExecGetMode(uint32_t* execMode) override;
    SKIVReturn_t SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                    bool stepOver) override;
    SKIVReturn_t SKIVExecReset(uint32_t resetLevel) override;
    SKIVReturn_t SKIVExecContinue() override;
    SKIVReturn_t SKIVExecStop() override;
    SKIVReturn_t SKIVExecGetExceptions(uint32_t startExceptionIndex,
                                       uint32_t desiredNumOfExceptions,
                                       uint32_t* actualNumOfExceptions,
                                       SKIVException_t* exceptions) override;
    SKIVReturn_t SKIVExecAssertException(uint32_t exception, SKIVExceptionAction_t action) override;
    SKIVReturn_t SKIVExecGetPipeStages(uint32_t startPipeStageIndex,
                                       uint32_t desiredNumOfPipeStages,
                                       uint32_t* actualNumOfPipeStages,
                                       SKIVPipeStage_t* pipeStages) override;
    SKIVReturn_t SKIVExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                            uint32_t desiredNumOfPipeStageFields,
                                            uint32_t* actualNumOfPipeStageFields,
                                            SKIVPipeStageField_t* pipeStageFields) override;
    SKIVReturn_t SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                         const char* parameters) override;
    SKIVReturn_t SKIVExecUnloadApplication(const char* filename) override;
    // Each length argument belongs to the buffer named just before it.
    SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t startIndex,
                                               uint32_t desiredNumberOfApplications,
                                               uint32_t* actualNumberOfApplicationsReturned,
                                               char* filenamesOut, uint32_t filenameLength,
                                               char* parametersOut,
                                               uint32_t parametersLength) override;
    SKIVReturn_t SKIVGetInstructionCount(uint64_t* instructionCount) override;
    SKIVReturn_t SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) override;
    SKIVReturn_t SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                  uint32_t* actualNumOfRegGroups, SKIVRegGroup_t* reg) override;
    SKIVReturn_t SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                               uint32_t desiredNumOfRegisters, uint32_t* actualNumOfRegisters,
                               SKIVRegInfo_t* reg) override;
    SKIVReturn_t SKIVRegGetCompound(uint32_t reg, uint32_t componentIndex,
                                    uint32_t desiredNumOfComponents,
                                    uint32_t* actualNumOfcomponents, uint32_t* components) override;
    SKIVReturn_t SKIVRegWrite(uint32_t regCount, SKIVReg_t* reg, uint32_t* numOfRegsWritten,
                              bool doSideEffects) override;
    SKIVReturn_t SKIVRegRead(uint32_t regCount, SKIVReg_t* reg, uint32_t* numRegsRead,
                             bool doSideEffects) override;
    // Both overloads are overridden together. A derived proxy that declares only one of them hides
    // the other from callers using the derived type, unless it adds a using declaration.
    uint64_t SKIVGetPC(bool* is_virtual) override;
    uint64_t SKIVGetPC() override;
    SKIVReturn_t SKIVGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount,
                                    uint32_t* actualCount, uint64_t* pcs) override;
    SKIVReturn_t SKIVMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                  uint32_t* actualNumOfMemSpaces,
                                  SKIVMemSpaceInfo_t* memSpaces) override;
    SKIVReturn_t SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                  uint32_t desiredNumOfMemBlocks, uint32_t* actualNumOfMemBlocks,
                                  SKIVMemBlockInfo_t* memBlocks) override;
    // Sizes are in units of unitSizeInBytes, and so is the count that comes back.
    SKIVReturn_t SKIVMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                              uint32_t unitSizeInBytes, const uint8_t* data,
                              uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override;
    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                             uint32_t unitSizeInBytes, uint8_t* data,
                             uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) override;
    SKIVReturn_t SKIVMemGetOverlays(uint32_t activeOverlayIndex,
                                    uint32_t desiredNumOfActiveOverlays,
                                    uint32_t* actualNumOfActiveOverlays,
                                    uint32_t* overlays) override;
    SKIVReturn_t SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                uint32_t* actualNumOfBpts,
                                SKIVBptDescription_t* breakpoints) override;
    SKIVReturn_t SKIVBptRead(uint32_t breakpointId, SKIVBptRequest_t* requestOut) override;
    // The id that comes back is the target's and is not remapped, so it stays usable without the
    // proxy.
    SKIVReturn_t SKIVBptSet(SKIVBptRequest_t* request, uint32_t* breakpoint) override;
    SKIVReturn_t SKIVBptClear(uint32_t breakpointId) override;
    SKIVReturn_t SKIVBptConfigure(uint32_t breakpointId, SKIVBptConfigure_t configuration) override;
    SKIVReturn_t SKIVGetCacheInfo(uint32_t memSpaceID, SKIVCacheInfo_t* cacheInfo) override;
    SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t addr, uint32_t linesToRead, uint8_t* data,
                               uint8_t* tags, bool* is_dirty, bool* is_valid,
                               uint32_t* numLinesRead, bool doSideEffects) override;
    SKIVReturn_t SKIVCacheWrite(SKIVAddrComplete_t addr, uint32_t linesToWrite, const uint8_t* data,
                                const uint8_t* tags, const bool* is_dirty, const bool* is_valid,
                                uint32_t* numLinesWritten, bool doSideEffects) override;
    // Not a status call: a null pointer is the answer when there is no target.
    SKIVDisassembler* SKIVGetDisassembler() override;
    SKIVAddrComplete_t SKIVVirtualToPhysical(SKIVAddrComplete_t vaddr) override;
    SKIVAddrComplete_t SKIVPhysicalToVirtual(SKIVAddrComplete_t paddr) override;

    // Can be null. Calls made on the result bypass the proxy and with it any override in a derived
    // class.
    SKIV* getTarget() const { return target; }

  protected:
    // Gives the answer for a missing target. R appears only as the return type and cannot be
    // deduced, so callers have to name it, as in unanswered<uint64_t>().
    template <class R>
    static R unanswered() {
        // The choice must be made at compile time: with a plain if, both returns would be compiled
        // for each R, and the status constant does not convert to a type such as
        // SKIVDisassembler*.
        if constexpr (std::is_same_v<R, SKIVReturn_t>) {
            // Named explicitly because a value-initialized status would not necessarily say that
            // the call is unsupported.
            return SKIV_STATUS_CmdNotSupported;
        } else {
            // Gives 0 for uint64_t, a null pointer for SKIVDisassembler* and a value-initialized
            // SKIVAddrComplete_t, so R has to allow initialization from empty braces.
            return R{};
        }
    }

    // Tested for null in each forwarding method, so a derived class that uses it directly has to
    // make the same test. The base class sets it in the constructor only.
    SKIV* target;
};

}  // namespace ksnapi

// The child's parameters as its parent presents them: the list filtered, integer writes
// bounded; every other call reaches the child unchanged.
class SKIVParameterProxy : public ksnapi::SKIV2Proxy {
  public:
    // Neither is owned; the filter may be null.
    SKIVParameterProxy(ksnapi::SKIV* target, const tq::ParameterFilter* filter)
        : SKIV2Proxy(target), filter(filter) {}

    // Returns at most as many records as the target did, so the count can be lower than desired
    // although the target's list has not ended.
    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams,
                                           ksnapi::SKIVParameterInfo_t* params) override;
    // Only records marked SKIV_PARAM_INT are clamped, and this happens in the caller's array
    // before the target does its own checks.
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t parameterCount,
                                           ksnapi::SKIVParameterValue_t* parameters,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;

  private:
    // Null means no filtering and no clamping, which makes this class behave like its base. The
    // pointer is kept, not a copy, so the filter must outlive the proxy, and later changes to the
    // filter take effect on the next call.
    const tq::ParameterFilter* filter;
};
