// The SKIV call logger: a proxy for one component debug interface that passes every call to
// the target unchanged and records it, its inputs, outputs and status, in an XML log. Callback
// objects and disassemblers that cross the proxy are wrapped the same way, so their calls land
// in the same log under the same numbering.
//
// Threads: any thread may call the proxy. m_lock (re-entrant) guards the writer, the lists and
// the maps; it is never held while the target, a callback or a disassembler runs, so records
// that arrive during a call are logged in between.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/SKIV.h"
#include "remote/skivlog/SKIVLoggerXmlGen.h"

namespace SKIV2Logger {

class SKIVCallbackLogger;
class SKIVDisassemblerLogger;

class SKIVLoggerException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SKIVLogger : public ksnapi::SKIV {
  public:
    static constexpr unsigned kMethods = 52;
    static constexpr unsigned kDisassemblerMethods = 12;
    static constexpr unsigned kCallbackMethods = 13;
    static constexpr const char* kUninitialisedText = "Uninitialised SKIV object";
    static constexpr const char* kParameterFileText = "Unable to open parameter file \"%s\"\n";
    static constexpr const char* kInvalidLineText =
        " does not represent a valid method identifier, unable to process the line.";

    // The parameter file (empty: none) is read before the log is opened; `directory` is where
    // the log goes (empty: the working directory).
    SKIVLogger(ksnapi::SKIV* target, std::string logName, std::string parameterFile,
               std::string directory = "");
    ~SKIVLogger() override;
    SKIVLogger(const SKIVLogger&) = delete;
    SKIVLogger& operator=(const SKIVLogger&) = delete;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    ksnapi::SKIVReturn_t SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* features) override;
    ksnapi::SKIVReturn_t SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) override;
    ksnapi::SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback,
                                              const char* enable) override;
    ksnapi::SKIVReturn_t SKIVXfaceRemoveCallback(ksnapi::SKIVCallbackObj* callback) override;
    ksnapi::SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                         uint32_t maxResponseLength, char* response) override;
    ksnapi::SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* targetInfo) override;
    ksnapi::SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams,
                                           ksnapi::SKIVParameterInfo_t* params) override;
    ksnapi::SKIVReturn_t SKIVGetParameterInfo(const char* parameterName,
                                              ksnapi::SKIVParameterInfo_t* param) override;
    ksnapi::SKIVReturn_t SKIVGetParameterValues(uint32_t parameterCount,
                                                uint32_t* actualNumOfParamsRead,
                                                ksnapi::SKIVParameterValue_t* values) override;
    ksnapi::SKIVReturn_t SKIVSetParameters(uint32_t parameterCount,
                                           ksnapi::SKIVParameterValue_t* parameters,
                                           ksnapi::SKIVFactoryErrorMessage_t* error) override;
    ksnapi::SKIVReturn_t SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                          uint32_t* actualNumOfModes,
                                          ksnapi::SKIVExecMode_t* execModes) override;
    ksnapi::SKIVReturn_t SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                                uint32_t desiredNumOfResetLevels,
                                                uint32_t* actualNumOfResetLevels,
                                                ksnapi::SKIVResetLevel_t* resetLevels) override;
    ksnapi::SKIVReturn_t SKIVExecSetMode(uint32_t execMode) override;
    ksnapi::SKIVReturn_t SKIVExecGetMode(uint32_t* execMode) override;
    ksnapi::SKIVReturn_t SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                            bool stepOver) override;
    ksnapi::SKIVReturn_t SKIVExecReset(uint32_t resetLevel) override;
    ksnapi::SKIVReturn_t SKIVExecContinue() override;
    ksnapi::SKIVReturn_t SKIVExecStop() override;
    ksnapi::SKIVReturn_t SKIVExecGetExceptions(uint32_t startExceptionIndex,
                                               uint32_t desiredNumOfExceptions,
                                               uint32_t* actualNumOfExceptions,
                                               ksnapi::SKIVException_t* exceptions) override;
    ksnapi::SKIVReturn_t SKIVExecAssertException(uint32_t exception,
                                                 ksnapi::SKIVExceptionAction_t action) override;
    ksnapi::SKIVReturn_t SKIVExecGetPipeStages(uint32_t startPipeStageIndex,
                                               uint32_t desiredNumOfPipeStages,
                                               uint32_t* actualNumOfPipeStages,
                                               ksnapi::SKIVPipeStage_t* pipeStages) override;
    ksnapi::SKIVReturn_t SKIVExecGetPipeStageFields(
        uint32_t startPipeStageFieldIndex, uint32_t desiredNumOfPipeStageFields,
        uint32_t* actualNumOfPipeStageFields,
        ksnapi::SKIVPipeStageField_t* pipeStageFields) override;
    ksnapi::SKIVReturn_t SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) override;
    ksnapi::SKIVReturn_t SKIVExecUnloadApplication(const char* filename) override;
    ksnapi::SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t startIndex,
                                                       uint32_t desiredNumberOfApplications,
                                                       uint32_t* actualNumberOfApplicationsReturned,
                                                       char* filenamesOut, uint32_t filenameLength,
                                                       char* parametersOut,
                                                       uint32_t parametersLength) override;
    ksnapi::SKIVReturn_t SKIVGetInstructionCount(uint64_t* instructionCount) override;
    ksnapi::SKIVReturn_t SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) override;
    ksnapi::SKIVReturn_t SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups,
                                          ksnapi::SKIVRegGroup_t* reg) override;
    ksnapi::SKIVReturn_t SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                                       uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters,
                                       ksnapi::SKIVRegInfo_t* reg) override;
    ksnapi::SKIVReturn_t SKIVRegGetCompound(uint32_t reg, uint32_t componentIndex,
                                            uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents,
                                            uint32_t* components) override;
    ksnapi::SKIVReturn_t SKIVRegWrite(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                      uint32_t* numOfRegsWritten, bool doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVRegRead(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                     uint32_t* numRegsRead, bool doSideEffects) override;
    uint64_t SKIVGetPC(bool* is_virtual) override;
    uint64_t SKIVGetPC() override;
    ksnapi::SKIVReturn_t SKIVGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount,
                                            uint32_t* actualCount, uint64_t* pcs) override;
    ksnapi::SKIVReturn_t SKIVMemGetSpaces(uint32_t startMemSpaceIndex,
                                          uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          ksnapi::SKIVMemSpaceInfo_t* memSpaces) override;
    ksnapi::SKIVReturn_t SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                          uint32_t desiredNumOfMemBlocks,
                                          uint32_t* actualNumOfMemBlocks,
                                          ksnapi::SKIVMemBlockInfo_t* memBlocks) override;
    ksnapi::SKIVReturn_t SKIVMemWrite(ksnapi::SKIVAddrComplete_t startAddress,
                                      uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVMemRead(ksnapi::SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVMemGetOverlays(uint32_t activeOverlayIndex,
                                            uint32_t desiredNumOfActiveOverlays,
                                            uint32_t* actualNumOfActiveOverlays,
                                            uint32_t* overlays) override;
    ksnapi::SKIVReturn_t SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                        uint32_t* actualNumOfBpts,
                                        ksnapi::SKIVBptDescription_t* breakpoints) override;
    ksnapi::SKIVReturn_t SKIVBptRead(uint32_t breakpointId,
                                     ksnapi::SKIVBptRequest_t* requestOut) override;
    ksnapi::SKIVReturn_t SKIVBptSet(ksnapi::SKIVBptRequest_t* request,
                                    uint32_t* breakpoint) override;
    ksnapi::SKIVReturn_t SKIVBptClear(uint32_t breakpointId) override;
    ksnapi::SKIVReturn_t SKIVBptConfigure(uint32_t breakpointId,
                                          ksnapi::SKIVBptConfigure_t configuration) override;
    ksnapi::SKIVReturn_t SKIVGetCacheInfo(uint32_t memSpaceID,
                                          ksnapi::SKIVCacheInfo_t* cacheInfo) override;
    ksnapi::SKIVReturn_t SKIVCacheRead(ksnapi::SKIVAddrComplete_t addr, uint32_t linesToRead,
                                       uint8_t* data, uint8_t* tags, bool* is_dirty, bool* is_valid,
                                       uint32_t* numLinesRead, bool doSideEffects) override;
    ksnapi::SKIVReturn_t SKIVCacheWrite(ksnapi::SKIVAddrComplete_t addr, uint32_t linesToWrite,
                                        const uint8_t* data, const uint8_t* tags,
                                        const bool* is_dirty, const bool* is_valid,
                                        uint32_t* numLinesWritten, bool doSideEffects) override;
    ksnapi::SKIVDisassembler* SKIVGetDisassembler() override;
    ksnapi::SKIVAddrComplete_t SKIVVirtualToPhysical(ksnapi::SKIVAddrComplete_t vaddr) override;
    ksnapi::SKIVAddrComplete_t SKIVPhysicalToVirtual(ksnapi::SKIVAddrComplete_t paddr) override;

    // --- What the callback and disassembler loggers use ---
    bool isInCallWindow(uint32_t callNumber) const;
    bool isLoggingParameters() const { return m_logParameters; }
    std::recursive_mutex& lock() { return m_lock; }
    SKIV2LoggerXmlGenRun& writer() { return *m_xmlGen; }
    bool logCallback(unsigned id) const { return m_logCallbackMethod[id]; }
    bool logDisassembler(unsigned id) const { return m_logDisassemblerMethod[id]; }
    void setLogCallbackFlag(unsigned id, bool on) { m_logCallbackMethod[id] = on; }
    void setLogDisassemblerFlag(unsigned id, bool on) { m_logDisassemblerMethod[id] = on; }

    // --- Configuration, before the proxy is handed to other threads ---
    void setLogParameters(bool on) { m_logParameters = on; }
    void setDeleteTarget(bool on) { m_deleteTarget = on; }
    void setLogAllMethods(bool on);
    void setLogMethod(unsigned id, bool on) { m_logMethod[id] = on; }
    void setLogParameterMethods(bool on);
    void setLogInterfaceMethods(bool on);
    void setLogBreakpointMethods(bool on);
    void setLogExecutionMethods(bool on);
    void setLogRegisterMethods(bool on);
    void setLogMemoryMethods(bool on);
    void setLogCacheMethods(bool on);
    void setLogTranslationMethods(bool on);
    void setLogDisassemblerMethods(bool on);
    void setLogObtainInterface(bool on);

    void writeComment(const std::string& text);

    // For tests: the settings the parameter file left.
    uint32_t fromCallNo() const { return m_fromCallNo; }
    uint32_t toCallNo() const { return m_toCallNo; }
    bool logMethod(unsigned id) const { return m_logMethod[id]; }
    size_t callbackLoggerCount();

  private:
    void readParameterFile(const std::string& name);
    void setMethods(std::initializer_list<unsigned> ids, bool on);

    template <class Items, class Call>
    auto logged(unsigned id, const char* record, bool hasInputs, Items&& items, Call&& call);

    std::recursive_mutex m_lock;
    std::array<bool, kCallbackMethods> m_logCallbackMethod;
    std::array<bool, kDisassemblerMethods> m_logDisassemblerMethod;
    ksnapi::SKIV* m_target;
    SKIVDisassemblerLogger* m_lastDisassemblerLogger = nullptr;
    std::vector<SKIVCallbackLogger*> m_callbackLoggers;
    // Taken off the list by SKIVXfaceRemoveCallback but kept until the proxy goes: the target
    // may still call them until its own removal has returned.
    std::vector<std::unique_ptr<SKIVCallbackLogger>> m_ownedCallbackLoggers;
    bool m_logParameters = false;
    std::unique_ptr<SKIV2LoggerXmlGenRun> m_xmlGen;
    std::array<bool, kMethods> m_logMethod;
    uint32_t m_fromCallNo = 0;
    uint32_t m_toCallNo = 0;
    bool m_deleteTarget = false;
    std::map<std::string, unsigned> m_methodIds;
    std::map<std::string, unsigned> m_disassemblerMethodIds;
    std::map<std::string, unsigned> m_callbackMethodIds;
    CacheInfos m_cacheInfos;
    RegNames m_regNames;
    MemSpaceNames m_memSpaceNames;
    std::map<ksnapi::SKIVDisassembler*, std::unique_ptr<SKIVDisassemblerLogger>>
        m_disassemblerLoggers;
};

// Sets the engine's logger factory so that call logging (-L, TQ_ENABLE_SKIV_LOG) wraps every
// target. The factory answers null where no proxy can be made.
void installLogger();

}  // namespace SKIV2Logger
