/*
 * Forwards each debug call to the target with its arguments unchanged, and gives a fixed answer
 * when there is no target. In that case status calls return SKIV_STATUS_CmdNotSupported, the
 * others return a null pointer or a value-initialized result, and no output argument is written.
 * SKIVParameterProxy builds on this forwarding for two calls: it filters the parameter list after
 * the target has filled it, and bounds integer values before the target receives them. Callers
 * should therefore look at the status before they read a count or buffer.
 */
#include "framework/skiv/DebugProxies.h"

#include <vector>

#include "framework/tq/param/ParameterFilter.h"

namespace ksnapi {

// The result is the target's own interface, not one of this proxy. Calls made through it go
// straight to the target and skip whatever a derived proxy overrides. Without a target,
// *revisionOut keeps its old value.
CAInterface* SKIV2Proxy::ObtainInterface(if_name_t name, if_rev_t minRevision,
                                         if_rev_t* revisionOut) {
    return target ? target->ObtainInterface(name, minRevision, revisionOut) : nullptr;
}

// SKIVParameterProxy calls this version by its qualified name to get the unfiltered records, so
// any change here also changes what its filter receives.
SKIVReturn_t SKIV2Proxy::SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams,
                                           SKIVParameterInfo_t* params) {
    return target ? target->SKIVGetParameters(startIndex, desiredNumOfParams, actualNumOfParams,
                                              params)
                  : unanswered<SKIVReturn_t>();
}

// The array is passed on as a non-const pointer, so the target works on the caller's own records,
// including any that SKIVParameterProxy has just clamped.
SKIVReturn_t SKIV2Proxy::SKIVSetParameters(uint32_t parameterCount,
                                           SKIVParameterValue_t* parameters,
                                           SKIVFactoryErrorMessage_t* error) {
    return target ? target->SKIVSetParameters(parameterCount, parameters, error)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVXfaceGetFeatures(SKIVTargetFeatures_t* features) {
    return target ? target->SKIVXfaceGetFeatures(features) : unanswered<SKIVReturn_t>();
}

// Without a target there is no stored error text to fetch: errorMessage is not even terminated, so
// it must not be printed unless the status is OK.
SKIVReturn_t SKIV2Proxy::SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) {
    return target ? target->SKIVXfaceGetError(maxMessageLength, actualMessageLength, errorMessage)
                  : unanswered<SKIVReturn_t>();
}

// The callback object is registered with the target directly and the proxy keeps no record of it.
// Callbacks from the target therefore do not pass through the proxy.
SKIVReturn_t SKIV2Proxy::SKIVXfaceAddCallback(SKIVCallbackObj* callback, const char* enable) {
    return target ? target->SKIVXfaceAddCallback(callback, enable) : unanswered<SKIVReturn_t>();
}

// Removal has to reach the same target that took the registration. It does as long as target is
// not replaced in between, and no method of this class replaces it.
SKIVReturn_t SKIV2Proxy::SKIVXfaceRemoveCallback(SKIVCallbackObj* callback) {
    return target ? target->SKIVXfaceRemoveCallback(callback) : unanswered<SKIVReturn_t>();
}

// The command text and the response buffer go through uninterpreted, so a command handled here is
// not subject to the parameter filtering or clamping of a derived proxy.
SKIVReturn_t SKIV2Proxy::SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) {
    return target ? target->SKIVXfaceBypass(commandLength, command, maxResponseLength, response)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVGetTargetInfo(SKIVTargetInfo_t* targetInfo) {
    return target ? target->SKIVGetTargetInfo(targetInfo) : unanswered<SKIVReturn_t>();
}

// SKIVParameterProxy does not override this lookup, so a parameter that its filter leaves out of
// the list can still be asked for by name.
SKIVReturn_t SKIV2Proxy::SKIVGetParameterInfo(const char* parameterName,
                                              SKIVParameterInfo_t* param) {
    return target ? target->SKIVGetParameterInfo(parameterName, param) : unanswered<SKIVReturn_t>();
}

// Values are read as the target reports them; clamping in SKIVParameterProxy applies to writes
// only. The ids to read are passed in paramValuesOut, so that array is input as well as output.
SKIVReturn_t SKIV2Proxy::SKIVGetParameterValues(uint32_t parameterCount,
                                                uint32_t* actualNumOfParamsRead,
                                                SKIVParameterValue_t* paramValuesOut) {
    return target ? target->SKIVGetParameterValues(parameterCount, actualNumOfParamsRead,
                                                   paramValuesOut)
                  : unanswered<SKIVReturn_t>();
}

// The start index, the desired count and the actual count describe a window into the target's
// list. The proxy does not cache or renumber entries, so indexes mean the same on both sides.
SKIVReturn_t SKIV2Proxy::SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes, SKIVExecMode_t* execModes) {
    return target ? target->SKIVExecGetModes(startModeIndex, desiredNumOfModes, actualNumOfModes,
                                             execModes)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                                uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                SKIVResetLevel_t* resetLevels) {
    return target ? target->SKIVExecGetResetLevels(startResetLevelIndex, desiredNumOfResetLevels,
                                                   actualNumOfResetLevels, resetLevels)
                  : unanswered<SKIVReturn_t>();
}

// The proxy keeps no copy of the mode. A later SKIVExecGetMode asks the target again, so it also
// sees changes that were made without the proxy.
SKIVReturn_t SKIV2Proxy::SKIVExecSetMode(uint32_t execMode) {
    return target ? target->SKIVExecSetMode(execMode) : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecGetMode(uint32_t* execMode) {
    return target ? target->SKIVExecGetMode(execMode) : unanswered<SKIVReturn_t>();
}

// stepCycle and stepOver are both bool, so swapping them in this call would compile without an
// error; keep the order of the declaration.
SKIVReturn_t SKIV2Proxy::SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                            bool stepOver) {
    return target ? target->SKIVExecSingleStep(instructionCount, stepCycle, stepOver)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecReset(uint32_t resetLevel) {
    return target ? target->SKIVExecReset(resetLevel) : unanswered<SKIVReturn_t>();
}

// The status is whatever the target returns for the request; the proxy does not wait for, or
// track, a running or stopped state.
SKIVReturn_t SKIV2Proxy::SKIVExecContinue() {
    return target ? target->SKIVExecContinue() : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecStop() {
    return target ? target->SKIVExecStop() : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecGetExceptions(uint32_t startExceptionIndex,
                                               uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions,
                                               SKIVException_t* exceptions) {
    return target ? target->SKIVExecGetExceptions(startExceptionIndex, desiredNumOfExceptions,
                                                  actualNumOfExceptions, exceptions)
                  : unanswered<SKIVReturn_t>();
}

// The exception number is the target's own, as listed by SKIVExecGetExceptions, and is passed on
// without a range check.
SKIVReturn_t SKIV2Proxy::SKIVExecAssertException(uint32_t exception, SKIVExceptionAction_t action) {
    return target ? target->SKIVExecAssertException(exception, action) : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecGetPipeStages(uint32_t startPipeStageIndex,
                                               uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages,
                                               SKIVPipeStage_t* pipeStages) {
    return target ? target->SKIVExecGetPipeStages(startPipeStageIndex, desiredNumOfPipeStages,
                                                  actualNumOfPipeStages, pipeStages)
                  : unanswered<SKIVReturn_t>();
}

// Same window scheme as for the pipe stages, but with its own index: the start index counts
// fields, not stages.
SKIVReturn_t SKIV2Proxy::SKIVExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    SKIVPipeStageField_t* pipeStageFields) {
    return target ? target->SKIVExecGetPipeStageFields(startPipeStageFieldIndex,
                                                       desiredNumOfPipeStageFields,
                                                       actualNumOfPipeStageFields, pipeStageFields)
                  : unanswered<SKIVReturn_t>();
}

// Both strings are handed over as pointers and not copied here, so the caller must keep them valid
// at least until the call returns.
SKIVReturn_t SKIV2Proxy::SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) {
    return target ? target->SKIVExecLoadApplication(filename, loadData, verbose, parameters)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVExecUnloadApplication(const char* filename) {
    return target ? target->SKIVExecUnloadApplication(filename) : unanswered<SKIVReturn_t>();
}

// There are two output buffers, each with its own length: filenamesOut goes with filenameLength
// and parametersOut with parametersLength. Mixing up the pairs would compile, since the types
// match.
SKIVReturn_t SKIV2Proxy::SKIVExecGetLoadedApplications(uint32_t startIndex,
                                                       uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned,
                                                       char* filenamesOut, uint32_t filenameLength,
                                                       char* parametersOut,
                                                       uint32_t parametersLength) {
    return target ? target->SKIVExecGetLoadedApplications(
                        startIndex, desiredNumberOfApplications, actualNumberOfApplicationsReturned,
                        filenamesOut, filenameLength, parametersOut, parametersLength)
                  : unanswered<SKIVReturn_t>();
}

// Without a target *instructionCount is not set to zero but left alone, so a caller that ignores
// the status reads its own old value.
SKIVReturn_t SKIV2Proxy::SKIVGetInstructionCount(uint64_t* instructionCount) {
    return target ? target->SKIVGetInstructionCount(instructionCount) : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) {
    return target ? target->SKIVGetCycleCount(cycleCount, systemCycles)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, SKIVRegGroup_t* reg) {
    return target ? target->SKIVRegGetGroups(groupIndex, desiredNumOfRegGroups,
                                             actualNumOfRegGroups, reg)
                  : unanswered<SKIVReturn_t>();
}

// groupID selects the group and startRegisterIndex the position inside the target's answer for it.
// Both are uint32_t, so the compiler does not catch an exchange.
SKIVReturn_t SKIV2Proxy::SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                                       uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, SKIVRegInfo_t* reg) {
    return target ? target->SKIVRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters,
                                          actualNumOfRegisters, reg)
                  : unanswered<SKIVReturn_t>();
}

// Here reg is a register number, while in SKIVRegRead and SKIVRegWrite the argument of that name
// is an array of records.
SKIVReturn_t SKIV2Proxy::SKIVRegGetCompound(uint32_t reg, uint32_t componentIndex,
                                            uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components) {
    return target ? target->SKIVRegGetCompound(reg, componentIndex, desiredNumOfComponents,
                                               actualNumOfcomponents, components)
                  : unanswered<SKIVReturn_t>();
}

// The number written comes back separately from the status, and the proxy alters neither, so a
// partial write is reported just as the target describes it.
SKIVReturn_t SKIV2Proxy::SKIVRegWrite(uint32_t regCount, SKIVReg_t* reg, uint32_t* numOfRegsWritten,
                                      bool doSideEffects) {
    return target ? target->SKIVRegWrite(regCount, reg, numOfRegsWritten, doSideEffects)
                  : unanswered<SKIVReturn_t>();
}

// reg is used in both directions: the caller's records are passed in and the target fills them in
// place, without an intermediate copy.
SKIVReturn_t SKIV2Proxy::SKIVRegRead(uint32_t regCount, SKIVReg_t* reg, uint32_t* numRegsRead,
                                     bool doSideEffects) {
    return target ? target->SKIVRegRead(regCount, reg, numRegsRead, doSideEffects)
                  : unanswered<SKIVReturn_t>();
}

// This call has no status. Without a target it returns 0 and leaves *is_virtual unwritten, so a
// caller that must tell this from a program counter of 0 should check getTarget first.
uint64_t SKIV2Proxy::SKIVGetPC(bool* is_virtual) {
    return target ? target->SKIVGetPC(is_virtual) : unanswered<uint64_t>();
}

// Forwards to the target's overload without an argument instead of calling the other one with a
// null pointer, so the target decides how the two differ.
uint64_t SKIV2Proxy::SKIVGetPC() { return target ? target->SKIVGetPC() : unanswered<uint64_t>(); }

SKIVReturn_t SKIV2Proxy::SKIVGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount,
                                            uint32_t* actualCount, uint64_t* pcs) {
    return target ? target->SKIVGetCommitedPCs(startIndex, desiredCount, actualCount, pcs)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVMemGetSpaces(uint32_t startMemSpaceIndex,
                                          uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          SKIVMemSpaceInfo_t* memSpaces) {
    return target ? target->SKIVMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces,
                                             actualNumOfMemSpaces, memSpaces)
                  : unanswered<SKIVReturn_t>();
}

// memorySpace is an id from the target's own list of spaces; since SKIVMemGetSpaces forwards that
// list unchanged, an id obtained through the proxy can be used here as it is.
SKIVReturn_t SKIV2Proxy::SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                          uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
                                          SKIVMemBlockInfo_t* memBlocks) {
    return target ? target->SKIVMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks,
                                             actualNumOfMemBlocks, memBlocks)
                  : unanswered<SKIVReturn_t>();
}

// The amount of data is given in units, not bytes: 4 units of 2 bytes mean 8 bytes at data.
// doSideEffects is a uint8_t here and keeps its full value, where the register and cache calls
// take a bool.
SKIVReturn_t SKIV2Proxy::SKIVMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) {
    return target ? target->SKIVMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data,
                                         actualNumOfUnitsWritten, doSideEffects)
                  : unanswered<SKIVReturn_t>();
}

// data must have room for unitsToRead times unitSizeInBytes bytes, for example 3 units of 4 bytes
// need 12. The proxy passes the pointer on and does no size check of its own.
SKIVReturn_t SKIV2Proxy::SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) {
    return target ? target->SKIVMemRead(startAddress, unitsToRead, unitSizeInBytes, data,
                                        actualNumOfUnitsRead, doSideEffects)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVMemGetOverlays(uint32_t activeOverlayIndex,
                                            uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays,
                                            uint32_t* overlays) {
    return target ? target->SKIVMemGetOverlays(activeOverlayIndex, desiredNumOfActiveOverlays,
                                               actualNumOfActiveOverlays, overlays)
                  : unanswered<SKIVReturn_t>();
}

// The descriptions are the target's complete view, which can include breakpoints that were not set
// through this proxy.
SKIVReturn_t SKIV2Proxy::SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                        uint32_t* actualNumOfBpts,
                                        SKIVBptDescription_t* breakpoints) {
    return target
               ? target->SKIVBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints)
               : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVBptRead(uint32_t breakpointId, SKIVBptRequest_t* requestOut) {
    return target ? target->SKIVBptRead(breakpointId, requestOut) : unanswered<SKIVReturn_t>();
}

// The id written to *breakpoint is the target's own. Because the proxy does not translate it, the
// same number works in SKIVBptRead, SKIVBptClear and SKIVBptConfigure, through the proxy or on the
// target directly.
SKIVReturn_t SKIV2Proxy::SKIVBptSet(SKIVBptRequest_t* request, uint32_t* breakpoint) {
    return target ? target->SKIVBptSet(request, breakpoint) : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVBptClear(uint32_t breakpointId) {
    return target ? target->SKIVBptClear(breakpointId) : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVBptConfigure(uint32_t breakpointId, SKIVBptConfigure_t configuration) {
    return target ? target->SKIVBptConfigure(breakpointId, configuration)
                  : unanswered<SKIVReturn_t>();
}

SKIVReturn_t SKIV2Proxy::SKIVGetCacheInfo(uint32_t memSpaceID, SKIVCacheInfo_t* cacheInfo) {
    return target ? target->SKIVGetCacheInfo(memSpaceID, cacheInfo) : unanswered<SKIVReturn_t>();
}

// Four parallel output arrays are passed on: data, tags, is_dirty and is_valid. The last two have
// the same type, so their order here must match the declaration.
SKIVReturn_t SKIV2Proxy::SKIVCacheRead(SKIVAddrComplete_t addr, uint32_t linesToRead, uint8_t* data,
                                       uint8_t* tags, bool* is_dirty, bool* is_valid,
                                       uint32_t* numLinesRead, bool doSideEffects) {
    return target ? target->SKIVCacheRead(addr, linesToRead, data, tags, is_dirty, is_valid,
                                          numLinesRead, doSideEffects)
                  : unanswered<SKIVReturn_t>();
}

// The source arrays are const and go through uncopied; only *numLinesWritten is output.
SKIVReturn_t SKIV2Proxy::SKIVCacheWrite(SKIVAddrComplete_t addr, uint32_t linesToWrite,
                                        const uint8_t* data, const uint8_t* tags,
                                        const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects) {
    return target ? target->SKIVCacheWrite(addr, linesToWrite, data, tags, is_dirty, is_valid,
                                           numLinesWritten, doSideEffects)
                  : unanswered<SKIVReturn_t>();
}

// The returned object comes from the target and the proxy keeps no reference to it. A null result
// must be expected, as that is the answer without a target.
SKIVDisassembler* SKIV2Proxy::SKIVGetDisassembler() {
    return target ? target->SKIVGetDisassembler() : unanswered<SKIVDisassembler*>();
}

// There is no status to signal a missing target: the caller gets a value-initialized address, not
// vaddr unchanged.
SKIVAddrComplete_t SKIV2Proxy::SKIVVirtualToPhysical(SKIVAddrComplete_t vaddr) {
    return target ? target->SKIVVirtualToPhysical(vaddr) : unanswered<SKIVAddrComplete_t>();
}

SKIVAddrComplete_t SKIV2Proxy::SKIVPhysicalToVirtual(SKIVAddrComplete_t paddr) {
    return target ? target->SKIVPhysicalToVirtual(paddr) : unanswered<SKIVAddrComplete_t>();
}

}  // namespace ksnapi

// Lets the target fill the caller's array, then compacts that array to the records the filter
// keeps. Filtering comes after the target has chosen its window, so startIndex and
// desiredNumOfParams count unfiltered records. If the target returns 5 records and the filter
// keeps 3, slots 0 to 2 are overwritten and the count becomes 3.
ksnapi::SKIVReturn_t SKIVParameterProxy::SKIVGetParameters(uint32_t startIndex,
                                                           uint32_t desiredNumOfParams,
                                                           uint32_t* actualNumOfParams,
                                                           ksnapi::SKIVParameterInfo_t* params) {
    const ksnapi::SKIVReturn_t status =
        SKIV2Proxy::SKIVGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
    // On failure the count and the records may not have been written, so they must not be given to
    // the filter.
    if (status != ksnapi::SKIV_STATUS_OK) return status;
    // With no filter, or an empty one, the target's answer stands as it is. The null checks matter
    // because both pointers are dereferenced below.
    if (!filter || filter->empty() || !actualNumOfParams || !params) return ksnapi::SKIV_STATUS_OK;
    // The filter never returns more records than it was given, so the copy stays within the
    // caller's array; records beyond the new count keep what the target wrote.
    std::vector<ksnapi::SKIVParameterInfo_t> visible;
    // The kept records go into a separate vector, since params is the input and must not be
    // overwritten while the filter reads it.
    filter->filterParameterList(params, *actualNumOfParams, "", visible);
    for (size_t i = 0; i < visible.size(); ++i) params[i] = visible[i];
    *actualNumOfParams = static_cast<uint32_t>(visible.size());
    return ksnapi::SKIV_STATUS_OK;
}

// Bounds integer values in the caller's own array before forwarding it, so the caller can find its
// values changed after the call, even if the target refuses them or there is no target.
ksnapi::SKIVReturn_t SKIVParameterProxy::SKIVSetParameters(
    uint32_t parameterCount, ksnapi::SKIVParameterValue_t* parameters,
    ksnapi::SKIVFactoryErrorMessage_t* error) {
    if (filter && parameters) {
        // The type is taken from the caller's record, not from the target's description. Records
        // with another dataType go through as given, and a null array is left for the target to
        // answer.
        for (uint32_t i = 0; i < parameterCount; ++i)
            if (parameters[i].dataType == ksnapi::SKIV_PARAM_INT) filter->clampValue(parameters[i]);
    }
    return SKIV2Proxy::SKIVSetParameters(parameterCount, parameters, error);
}
