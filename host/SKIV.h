// The component debug interface, the callback object a debugger registers with it, and the
// disassembler a target may hand out. Every call answers a status; none throws.
#pragma once

#include <cstdint>

#include "host/InterfaceRegistry.h"
#include "host/SKIVTypes.h"

struct PortmapInstance;

namespace ksnapi {

// What a target tells its debuggers. Enable flag of each slot: SKIVCallbackKind.
class SKIVCallbackObj : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVCallbackObj2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }

    virtual uint32_t appliOpen(const char* sFileName, const char* mode) = 0;
    virtual void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                            char* buffer) = 0;
    virtual void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                             const char* buffer) = 0;
    virtual uint32_t appliClose(uint32_t streamID) = 0;
    virtual void doString(const char* stringArg) = 0;
    virtual void modeChange(uint32_t newMode, uint32_t bptNumber) = 0;
    virtual void reset(uint32_t resetLevel) = 0;
    virtual void cycleTick() = 0;
    virtual void killInterface() = 0;
    virtual uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response) = 0;
    virtual uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol,
                                  uint32_t maxResponseLength, char* response) = 0;
    virtual void refresh(uint32_t refreshReason) = 0;
};

// What a disassembler reports into while one of its operations runs (same thread, before the
// operation returns). Texts are valid during the call only.
class SKIVDisassemblerCB : public CAInterface {
  public:
    virtual void ReceiveModeName(uint32_t mode, const char* modename) = 0;
    virtual void ReceiveSourceReference(SKIVLocation_t addr, const char* sourceFile,
                                        uint32_t sourceLine) = 0;
    virtual void ReceiveDisassembly(SKIVLocation_t addr, const char* opcodes,
                                    const char* disassembly) = 0;
};

// The instruction decoder of a target ("ksnapi.SKIVDisassembler2"). This base answers its own
// name; a target's decoder supplies the operations.
class SKIVDisassembler : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVDisassembler2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }
    CAInterface* ObtainInterface(if_name_t name, if_rev_t minRevision,
                                 if_rev_t* revisionOut) override;

    virtual uint32_t GetType() = 0;
    virtual uint32_t GetModeCount() = 0;
    virtual void GetModeNames(SKIVDisassemblerCB* callback) = 0;
    virtual uint32_t GetCurrentMode() = 0;
    virtual SKIVReturn_t GetSourceReferenceForAddress(SKIVDisassemblerCB* callback,
                                                      SKIVLocation_t address) = 0;
    virtual SKIVReturn_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                      SKIVLocation_t* address) = 0;
    virtual SKIVReturn_t GetDisassembly(SKIVDisassemblerCB* callback, SKIVLocation_t address,
                                        SKIVLocation_t* nextAddr, uint32_t mode,
                                        uint32_t desiredCount) = 0;
    virtual SKIVReturn_t GetInstructionType(SKIVLocation_t address, uint32_t* insn_type) = 0;
};

struct SKIVProfileSetupEntry_t;
struct SKIVRegAccessCount_t;
struct SKIVMemAccessCount_t;
struct SKIVTraceEntry_t;
struct SKIVInstructionResult_t;
class SKIVProfilingCallbacks;

// A target's optional profiling side ("ksnapi.SKIVProfiling2"), reached through the target's
// ObtainInterface. Lists are filled up to the given count and the count used is stored through
// `actual`.
class SKIVProfiling : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVProfiling2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }

    virtual SKIVReturn_t ProfileSetup(uint32_t options, uint32_t count,
                                      const SKIVProfileSetupEntry_t* entries) = 0;
    virtual SKIVReturn_t ProfileControl(uint32_t control) = 0;
    virtual SKIVReturn_t ProfileTraceControl(uint32_t first, uint32_t second, uint32_t third) = 0;
    virtual SKIVReturn_t ProfileGetExecution(uint32_t* info, uint32_t startIndex, uint32_t count,
                                             uint32_t* actual, uint64_t* values) = 0;
    virtual SKIVReturn_t ProfileGetMemory(uint32_t* info, uint32_t startIndex, uint32_t count,
                                          uint32_t* actual, uint64_t* values) = 0;
    virtual SKIVReturn_t ProfileGetTrace(uint32_t startIndex, uint32_t count, uint32_t* actual,
                                         SKIVTraceEntry_t* entries) = 0;
    virtual SKIVReturn_t ProfileGetRegAccesses(uint32_t options, uint32_t count,
                                               SKIVRegAccessCount_t* entries, uint32_t* actual) = 0;
    virtual SKIVReturn_t ProfileSetRegAccesses(uint32_t options, uint32_t count,
                                               const SKIVRegAccessCount_t* entries,
                                               uint32_t* actual) = 0;
    virtual SKIVReturn_t ProfileGetMemAccesses(SKIVFullAddress_t address, uint32_t count,
                                               SKIVMemAccessCount_t* entries, uint32_t* actual) = 0;
    virtual SKIVReturn_t ProfileSetMemAccesses(SKIVFullAddress_t address, uint32_t count,
                                               const SKIVMemAccessCount_t* entries,
                                               uint32_t* actual) = 0;
    virtual SKIVReturn_t ProfileGetAddrExecutionFrequency(uint64_t startAddress, uint32_t count,
                                                          uint64_t* values, uint32_t* actual) = 0;
    virtual SKIVReturn_t ProfileSetAddrExecutionFrequency(uint64_t startAddress, uint32_t count,
                                                          const uint64_t* values,
                                                          uint32_t* actual) = 0;
    virtual SKIVReturn_t GetNumberOfInstructions(uint32_t* count) = 0;
    virtual SKIVReturn_t InitInstructionResultArray(uint32_t count,
                                                    SKIVInstructionResult_t* entries,
                                                    uint32_t* actual) = 0;
    virtual SKIVReturn_t GetInstructionExecutionFrequency(uint32_t count,
                                                          SKIVInstructionResult_t* entries,
                                                          uint32_t* actual) = 0;
    virtual SKIVReturn_t SetInstructionExecutionFrequency(uint32_t count,
                                                          const SKIVInstructionResult_t* entries,
                                                          uint32_t* actual) = 0;
    virtual SKIVReturn_t RegisterProfileResourceAccess(const char* name, uint32_t value) = 0;
    virtual SKIVReturn_t UnregisterProfileResourceAccess(const char* name) = 0;
    virtual SKIVReturn_t RegisterCallBack(SKIVProfilingCallbacks* callbacks) = 0;
    virtual SKIVReturn_t UnregisterCallBack(SKIVProfilingCallbacks* callbacks) = 0;
};

// The 53 operations, in slot order.
class SKIV : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIV2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }

    virtual SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t* features) = 0;
    virtual SKIVReturn_t SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) = 0;
    virtual SKIVReturn_t SKIVXfaceAddCallback(SKIVCallbackObj* callback, const char* enable) = 0;
    virtual SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj* callback) = 0;
    virtual SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) = 0;
    virtual SKIVReturn_t SKIVGetTargetInfo(SKIVTargetInfo_t* targetInfo) = 0;
    virtual SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams,
                                           SKIVParameterInfo_t* params) = 0;
    virtual SKIVReturn_t SKIVGetParameterInfo(const char* parameterName,
                                              SKIVParameterInfo_t* param) = 0;
    virtual SKIVReturn_t SKIVGetParameterValues(uint32_t parameterCount,
                                                uint32_t* actualNumOfParamsRead,
                                                SKIVParameterValue_t* paramValuesOut) = 0;
    virtual SKIVReturn_t SKIVSetParameters(uint32_t parameterCount,
                                           SKIVParameterValue_t* parameters,
                                           SKIVFactoryErrorMessage_t* error) = 0;
    virtual SKIVReturn_t SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes,
                                          SKIVExecMode_t* execModes) = 0;
    virtual SKIVReturn_t SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                                uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                SKIVResetLevel_t* resetLevels) = 0;
    virtual SKIVReturn_t SKIVExecSetMode(uint32_t execMode) = 0;
    virtual SKIVReturn_t SKIVExecGetMode(uint32_t* execMode) = 0;
    virtual SKIVReturn_t SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                            bool stepOver) = 0;
    virtual SKIVReturn_t SKIVExecReset(uint32_t resetLevel) = 0;
    virtual SKIVReturn_t SKIVExecContinue() = 0;
    virtual SKIVReturn_t SKIVExecStop() = 0;
    virtual SKIVReturn_t SKIVExecGetExceptions(uint32_t startExceptionIndex,
                                               uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions,
                                               SKIVException_t* exceptions) = 0;
    virtual SKIVReturn_t SKIVExecAssertException(uint32_t exception,
                                                 SKIVExceptionAction_t action) = 0;
    virtual SKIVReturn_t SKIVExecGetPipeStages(uint32_t startPipeStageIndex,
                                               uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages,
                                               SKIVPipeStage_t* pipeStages) = 0;
    virtual SKIVReturn_t SKIVExecGetPipeStageFields(uint32_t startPipeStageFieldIndex,
                                                    uint32_t desiredNumOfPipeStageFields,
                                                    uint32_t* actualNumOfPipeStageFields,
                                                    SKIVPipeStageField_t* pipeStageFields) = 0;
    virtual SKIVReturn_t SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) = 0;
    virtual SKIVReturn_t SKIVExecUnloadApplication(const char* filename) = 0;
    virtual SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t startIndex,
                                                       uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned,
                                                       char* filenamesOut, uint32_t filenameLength,
                                                       char* parametersOut,
                                                       uint32_t parametersLength) = 0;
    virtual SKIVReturn_t SKIVGetInstructionCount(uint64_t* instructionCount) = 0;
    virtual SKIVReturn_t SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) = 0;
    virtual SKIVReturn_t SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, SKIVRegGroup_t* reg) = 0;
    virtual SKIVReturn_t SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                                       uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, SKIVRegInfo_t* reg) = 0;
    virtual SKIVReturn_t SKIVRegGetCompound(uint32_t reg, uint32_t componentIndex,
                                            uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents,
                                            uint32_t* components) = 0;
    virtual SKIVReturn_t SKIVRegWrite(uint32_t regCount, SKIVReg_t* reg, uint32_t* numOfRegsWritten,
                                      bool doSideEffects) = 0;
    virtual SKIVReturn_t SKIVRegRead(uint32_t regCount, SKIVReg_t* reg, uint32_t* numRegsRead,
                                     bool doSideEffects) = 0;
    virtual uint64_t SKIVGetPC(bool* is_virtual) = 0;
    virtual uint64_t SKIVGetPC() = 0;
    virtual SKIVReturn_t SKIVGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount,
                                            uint32_t* actualCount, uint64_t* pcs) = 0;
    virtual SKIVReturn_t SKIVMemGetSpaces(uint32_t startMemSpaceIndex,
                                          uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          SKIVMemSpaceInfo_t* memSpaces) = 0;
    virtual SKIVReturn_t SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                          uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
                                          SKIVMemBlockInfo_t* memBlocks) = 0;
    virtual SKIVReturn_t SKIVMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) = 0;
    virtual SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) = 0;
    virtual SKIVReturn_t SKIVMemGetOverlays(uint32_t activeOverlayIndex,
                                            uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays,
                                            uint32_t* overlays) = 0;
    virtual SKIVReturn_t SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                        uint32_t* actualNumOfBpts,
                                        SKIVBptDescription_t* breakpoints) = 0;
    virtual SKIVReturn_t SKIVBptRead(uint32_t breakpointId, SKIVBptRequest_t* requestOut) = 0;
    virtual SKIVReturn_t SKIVBptSet(SKIVBptRequest_t* request, uint32_t* breakpoint) = 0;
    virtual SKIVReturn_t SKIVBptClear(uint32_t breakpointId) = 0;
    virtual SKIVReturn_t SKIVBptConfigure(uint32_t breakpointId,
                                          SKIVBptConfigure_t configuration) = 0;
    virtual SKIVReturn_t SKIVGetCacheInfo(uint32_t memSpaceID, SKIVCacheInfo_t* cacheInfo) = 0;
    virtual SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t addr, uint32_t linesToRead, uint8_t* data,
                                       uint8_t* tags, bool* is_dirty, bool* is_valid,
                                       uint32_t* numLinesRead, bool doSideEffects) = 0;
    virtual SKIVReturn_t SKIVCacheWrite(SKIVAddrComplete_t addr, uint32_t linesToWrite,
                                        const uint8_t* data, const uint8_t* tags,
                                        const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects) = 0;
    virtual SKIVDisassembler* SKIVGetDisassembler() = 0;
    virtual SKIVAddrComplete_t SKIVVirtualToPhysical(SKIVAddrComplete_t vaddr) = 0;
    virtual SKIVAddrComplete_t SKIVPhysicalToVirtual(SKIVAddrComplete_t paddr) = 0;
};

class SKIVServer;
struct RequestPacket;
class ICallReceiver;

// The host side of one served target, as the remote server calls it (receiver thread, except
// readConsoleInput, which runs on the thread that asked for input).
class SKIVWrapperHostInterface {
  public:
    virtual ~SKIVWrapperHostInterface() = default;
    virtual void setServer(SKIVServer* server) = 0;
    virtual SKIV* getTarget() = 0;
    virtual SKIVReturn_t addRef(uint16_t* count) = 0;
    virtual SKIVReturn_t release(uint16_t count) = 0;
    virtual void afterRelease() = 0;
    virtual void setProtocolVersion(uint32_t version) = 0;
    virtual SKIVReturn_t setApplication(const char* fileName) = 0;
    virtual void output(const char* text) = 0;
    // A line of application input from the host console; flag non-zero: none (count 0).
    virtual void readConsoleInput(uint32_t flag, uint32_t count, uint32_t* actualCount,
                                  char* buffer) = 0;
};

// The host side of the whole remote server.
class SKIVHostInterface {
  public:
    virtual void simulationSelected() = 0;
    virtual void shutdownRequested(bool shutdown) = 0;
    // Must pass the request on to receiver->handleRequest for the call to be served.
    virtual void handleCall(RequestPacket request, ICallReceiver* receiver) = 0;
    virtual void getTargetInfo(const ::PortmapInstance& instance, SKIVTargetInfo_t* info) = 0;
    virtual ~SKIVHostInterface() = default;
};

}  // namespace ksnapi
