// Status codes and plain records of the component debug interface. Texts live in fixed
// 1024-byte fields: copies keep at most 1023 characters and zero-fill the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/SKIVRecords.h"

namespace ksnapi {

using SKIVReturn_t = uint32_t;

enum : SKIVReturn_t {
    SKIV_STATUS_OK = 0,
    SKIV_STATUS_GeneralError = 1,
    SKIV_STATUS_UnknownCommand = 2,
    SKIV_STATUS_IllegalArgument = 3,
    SKIV_STATUS_CmdNotSupported = 4,
    SKIV_STATUS_ArgNotSupported = 5,
    SKIV_STATUS_InsufficientResources = 6,
    SKIV_STATUS_TargetNotResponding = 7,
    SKIV_STATUS_TargetBusy = 8,
    SKIV_STATUS_BufferSize = 9,
    SKIV_STATUS_SecurityViolation = 10,
    SKIV_STATUS_PermissionDenied = 11,
};
constexpr uint32_t kSKIVStatusCount = 12;
// The printed name of a status ("SKIV_STATUS_OK" ...); null for a code outside 0 to 11.
const char* SKIVStatusName(SKIVReturn_t status);

constexpr size_t kSKIVTextSize = 1024;
constexpr size_t kSKIVErrorMessageSize = 0x4000;

// Copies at most size-1 bytes of `text` (null: nothing) and zero-fills the field.
void copySKIVText(char* field, size_t size, const char* text);
template <size_t N>
void copySKIVText(char (&field)[N], const char* text) {
    copySKIVText(field, N, text);
}

// --- Addresses ---
struct SKIVAddr_t {
    uint32_t spaceId = 0;
    uint64_t addr = 0;
};
struct SKIVAddrComplete_t {
    uint32_t overlay = 0;
    SKIVAddr_t location;
};
using SKIVFullAddress_t = SKIVAddrComplete_t;
using SKIVLocation_t = SKIVAddr_t;
using SKIVAddress_t = SKIVAddrComplete_t;

// --- Target features ---
struct SKIVTargetFeatures_t {
    char targetName[kSKIVTextSize];
    char targetVersion[kSKIVTextSize];
    uint32_t nrBreakpointsAvailable;
    bool fOverlaySupportAvailable;
    bool fProfilingAvailable;
    uint32_t nrResetLevels;
    uint32_t nrExecModes;
    uint32_t nrExceptions;
    uint32_t nrMemSpaces;
    uint32_t nrRegisterGroups;
    uint32_t nrPipeStages;
    uint32_t nPCRegNum;
    uint16_t handledBreakpoints;
    uint32_t nrOfHWThreads;
    bool nExtendedTargetFeaturesRegNumValid;  // derived: regNum != 0xFFFFFFFF
    uint32_t nExtendedTargetFeaturesRegNum;
    char canonicalRegisterDescription[kSKIVTextSize];
    char canonicalMemoryDescription[kSKIVTextSize];
    bool canCompleteMultipleInstructionsPerCycle;

    SKIVTargetFeatures_t();
    SKIVTargetFeatures_t(const char* targetName, const char* targetVersion,
                         uint32_t nrBreakpointsAvailable, bool fOverlaySupportAvailable,
                         bool fProfilingAvailable, uint32_t nrResetLevels, uint32_t nrExecModes,
                         uint32_t nrExceptions, uint32_t nrMemSpaces, uint32_t nrRegisterGroups,
                         uint32_t nrPipeStages, uint32_t nPCRegNum, uint16_t handledBreakpoints,
                         uint32_t nrOfHWThreads, uint32_t nExtendedTargetFeaturesRegNum,
                         const char* canonicalRegisterDescription,
                         const char* canonicalMemoryDescription,
                         bool canCompleteMultipleInstructionsPerCycle);
};

// Target description, parameter descriptions and values, factory errors: host/SKIVRecords.h.

// --- Execution ---
struct SKIVExecMode_t {
    uint32_t number = 0;
    char name[kSKIVTextSize] = {};
};
using SKIVResetLevel_t = SKIVExecMode_t;
using SKIVExecModeEntry_t = SKIVExecMode_t;
using SKIVResetLevelEntry_t = SKIVExecMode_t;

enum SKIVExecModeNumber : uint32_t {
    SKIV_EXEC_MODE_Stop = 0,
    SKIV_EXEC_MODE_Run = 1,
    SKIV_EXEC_MODE_Bpt = 2,
    SKIV_EXEC_MODE_Error = 3,
    SKIV_EXEC_MODE_HighLevelStep = 4,
    SKIV_EXEC_MODE_ResetDone = 5,
};
// The same modes as the call log writes them; mode 5 is also a finished reset.
enum SKIVExecModeName : uint32_t {
    SKIV_EXECMODE_Stop = 0,
    SKIV_EXECMODE_Run = 1,
    SKIV_EXECMODE_Bpt = 2,
    SKIV_EXECMODE_Error = 3,
    SKIV_EXECMODE_HighLevelStep = 4,
    SKIV_EXECMODE_RunUnconditionally = 5,
};

struct SKIVException_t {
    uint32_t number = 0;
    char name[kSKIVTextSize] = {};
    SKIVAddrComplete_t vector;
};
enum SKIVExceptionAction_t : uint32_t {
    SKIV_EXCEPTION_Raise = 0,
    SKIV_EXCEPTION_Lower = 1,
    SKIV_EXCEPTION_Pulse = 2,
};
struct SKIVPipeStage_t {
    uint32_t id = 0;
    char name[kSKIVTextSize] = {};
    uint32_t reserved = 0;
    uint32_t contentInfoRegisterId = 0;
};
struct SKIVPipeStageField_t {
    uint32_t pipeStageId = 0;
    uint32_t registerId = 0;
};

// --- Registers ---
enum SKIVRegDisplay_t : uint32_t {
    SKIV_REGTYPE_HEX = 0,
    SKIV_REGTYPE_UINT = 1,
    SKIV_REGTYPE_INT = 2,
    SKIV_REGTYPE_BOOL = 3,
    SKIV_REGTYPE_FLOAT = 4,
    SKIV_REGTYPE_SYMBOL = 5,
    SKIV_REGTYPE_STRING = 6,
    SKIV_REGTYPE_PC = 7,
    SKIV_REGTYPE_BIN = 8,
    SKIV_REGTYPE_OCT = 9,
};
enum SKIVRegDetailsType_t : uint32_t {
    SKIV_REGTYPE_Simple = 0,
    SKIV_REGTYPE_Compound = 1,
};
enum SKIVRegAttribute_t : uint32_t {
    SKIV_REG_READ_WRITE = 0,
    SKIV_REG_READ_ONLY = 1,
    SKIV_REG_WRITE_ONLY = 2,
    SKIV_REG_READ_WRITE_RESTRICTED = 3,
    SKIV_REG_READ_ONLY_RESTRICTED = 4,
    SKIV_REG_WRITE_ONLY_RESTRICTED = 5,
};
constexpr uint32_t SKIV_REG_ALLGROUPS = 0xFFFFFFFFu;

struct SKIVRegGroup_t {
    uint32_t groupID = 0;
    char description[kSKIVTextSize] = {};
    uint32_t numRegsInGroup = 0;
    char name[kSKIVTextSize] = {};
    bool isPseudo = false;

    SKIVRegGroup_t() = default;
    SKIVRegGroup_t(uint32_t groupID, const char* description, uint32_t numRegsInGroup,
                   const char* name, bool isPseudo);
};
// Texts compared over at most 1024 characters.
bool operator==(const SKIVRegGroup_t& a, const SKIVRegGroup_t& b);
inline bool operator!=(const SKIVRegGroup_t& a, const SKIVRegGroup_t& b) { return !(a == b); }

struct SKIVRegDetails_t {
    uint32_t type = SKIV_REGTYPE_Simple;
    uint32_t count = 0;
};
struct SKIVRegSymbols_t {
    uint32_t numSymbols = 0;
    const char** symbols = nullptr;
};

struct SKIVRegInfo_t {
    char name[kSKIVTextSize] = {};
    char description[kSKIVTextSize] = {};
    uint32_t regNumber = 0;
    uint32_t bitsWide = 0;
    bool hasSideEffects = false;
    SKIVRegDetails_t details;
    uint32_t display = SKIV_REGTYPE_HEX;
    SKIVRegSymbols_t symbols;
    char fpFormat[kSKIVTextSize] = {};
    uint32_t lsbOffset = 0;
    uint32_t dwarfIndex = 0;
    bool isProfiled = false;
    bool isPipeStageField = false;
    uint32_t threadID = 0;
    uint32_t attribute = SKIV_REG_READ_WRITE;
    uint32_t canonicalRegisterNumber = 0;

    SKIVRegInfo_t() = default;
    // fpFormat (null: all zero) is copied whole, kSKIVTextSize bytes, not as a text.
    SKIVRegInfo_t(const char* name, const char* description, uint32_t regNumber, uint32_t bitsWide,
                  bool hasSideEffects, SKIVRegDetails_t details, uint32_t display,
                  SKIVRegSymbols_t symbols, const char* fpFormat, uint32_t lsbOffset,
                  uint32_t dwarfIndex, bool isProfiled, bool isPipeStageField, uint32_t threadID,
                  uint32_t attribute, uint32_t canonicalRegisterNumber);
};
// The symbol table pointer and fpFormat take no part; texts over at most 1024 characters.
bool operator==(const SKIVRegInfo_t& a, const SKIVRegInfo_t& b);
inline bool operator!=(const SKIVRegInfo_t& a, const SKIVRegInfo_t& b) { return !(a == b); }

struct SKIVReg_t {
    uint32_t regNumber = 0;
    uint8_t bytes[16] = {};
    uint16_t offset128 = 0;
    bool isUndefined = false;
    uint32_t attribute = SKIV_REG_READ_WRITE;
};
using SKIVRegValue_t = SKIVReg_t;

// --- Memory ---
enum SKIVMemAccess_t : uint32_t {
    SKIV_MEM_ReadOnly = 0,
    SKIV_MEM_WriteOnly = 1,
    SKIV_MEM_ReadWrite = 2,
};

struct SKIVMemSpaceInfo_t {
    char memSpaceName[kSKIVTextSize] = {};
    char description[kSKIVTextSize] = {};
    uint32_t memSpaceId = 0;
    uint32_t bitsPerMau = 0;
    uint64_t maxAddress = 0;
    uint32_t nrMemBlocks = 0;
    uint32_t isProgramMemory = 0;
    uint64_t minAddress = 0;
    uint32_t isVirtualMemory = 0;
    uint32_t isCache = 0;
    uint8_t endianness = 0;
    uint8_t invariance = 0;
    uint32_t dwarfMemSpaceId = 0;
    uint32_t canonicalMemoryNumber = 0;

    SKIVMemSpaceInfo_t() = default;
    // Every field but canonicalMemoryNumber (left 0).
    SKIVMemSpaceInfo_t(const char* memSpaceName, const char* description, uint32_t memSpaceId,
                       uint32_t bitsPerMau, uint64_t maxAddress, uint32_t nrMemBlocks,
                       uint32_t isProgramMemory, uint64_t minAddress, uint32_t isVirtualMemory,
                       uint32_t isCache, uint8_t endianness, uint8_t invariance,
                       uint32_t dwarfMemSpaceId);
};

struct SKIVMemBlockInfo_t {
    char name[kSKIVTextSize] = {};
    char description[kSKIVTextSize] = {};
    uint16_t id = 0;
    uint16_t parentID = 0;
    uint64_t startAddr = 0;
    uint64_t endAddr = 0;
    uint32_t cyclesToAccess = 0;
    uint32_t readWrite = SKIV_MEM_ReadWrite;
    uint32_t supportedMultiplesOfMAU[32] = {};
    uint8_t endianness = 0;
    uint8_t invariance = 0;
};

struct SKIVCacheInfo_t {
    uint16_t cacheLineSize = 0;
    uint16_t cacheTagBits = 0;
    uint16_t associativity = 0;
    bool writeThrough = false;
};
using SKIVCacheGeometry_t = SKIVCacheInfo_t;

// --- Breakpoints ---
enum SKIVBptType_t : uint32_t {
    SKIV_BPT_PROGRAM = 0,
    SKIV_BPT_MEMORY = 1,
    SKIV_BPT_REGISTER = 2,
    SKIV_BPT_INST_STEP = 3,
    SKIV_BPT_PROGRAM_RANGE = 4,
    SKIV_BPT_EXCEPTION = 5,
    SKIV_BPT_USER_DEFINED = 0x8000,
};
// Bits of SKIVTargetFeatures_t::handledBreakpoints.
enum SKIVTargetFeatureBpt : uint16_t {
    SKIV_TARGET_FEATURE_BPT_PROGRAM = 0x01,
    SKIV_TARGET_FEATURE_BPT_MEMORY = 0x02,
    SKIV_TARGET_FEATURE_BPT_REGISTER = 0x04,
    SKIV_TARGET_FEATURE_BPT_INST_STEP = 0x08,
    SKIV_TARGET_FEATURE_BPT_PROGRAM_RANGE = 0x10,
    SKIV_TARGET_FEATURE_BPT_EXCEPTION = 0x20,
};
// Bits of SKIVBptRequest_t::triggerType.
enum SKIVBptTrigger : uint32_t {
    SKIV_BPT_TRIGGER_ON_READ = 0x1,
    SKIV_BPT_TRIGGER_ON_WRITE = 0x2,
    SKIV_BPT_TRIGGER_ON_MODIFY = 0x4,
};
enum SKIVBptConditionOperator_t : uint32_t {
    SKIV_BPT_COND_UNCONDITIONAL = 0,
    SKIV_BPT_COND_EQUALS = 1,
    SKIV_BPT_COND_NOT_EQUALS = 2,
    SKIV_BPT_COND_GREATER_THAN_SIGNED = 3,
    SKIV_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED = 4,
    SKIV_BPT_COND_LESS_THAN_SIGNED = 5,
    SKIV_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED = 6,
    SKIV_BPT_COND_GREATER_THAN_UNSIGNED = 7,
    SKIV_BPT_COND_GREATER_THAN_OR_EQUALS_UNSIGNED = 8,
    SKIV_BPT_COND_LESS_THAN_UNSIGNED = 9,
    SKIV_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED = 10,
};
enum SKIVBptConfigure_t : uint32_t {
    SKIV_BPT_Disable = 0,
    SKIV_BPT_Enable = 1,
};

struct SKIVBptCondition_t {
    uint32_t conditionOperator = SKIV_BPT_COND_UNCONDITIONAL;
    uint64_t comparisonValue = 0;
    uint32_t threadID = 0;
    uint32_t ignoreCount = 0;
    uint32_t bitwidth = 0;

    SKIVBptCondition_t() = default;
    SKIVBptCondition_t(uint32_t conditionOperator, uint64_t comparisonValue, uint32_t threadID,
                       uint32_t ignoreCount, uint32_t bitwidth)
        : conditionOperator(conditionOperator),
          comparisonValue(comparisonValue),
          threadID(threadID),
          ignoreCount(ignoreCount),
          bitwidth(bitwidth) {}
};
using SKIVBptFormalCondition_t = SKIVBptCondition_t;

struct SKIVBptRequest_t {
    SKIVAddrComplete_t address;
    uint64_t sizeOfAddressRange = 0;
    uint32_t enabled = 0;
    char conditions[kSKIVTextSize] = {};
    bool useFormalCondition = false;
    SKIVBptCondition_t formalCondition;
    uint32_t type = SKIV_BPT_PROGRAM;
    uint32_t regNumber = 0;
    uint32_t temporary = 0;
    uint32_t triggerType = 0;
    bool continueExecution = false;
};

struct SKIVBptDescription_t {
    uint32_t bptNumber = 0;
    SKIVBptRequest_t bptInfo;
};

// --- Callbacks ---
enum SKIVCallbackKind : uint32_t {
    SKIV_CB_AppliOpen = 0,
    SKIV_CB_AppliInput = 1,
    SKIV_CB_AppliOutput = 2,
    SKIV_CB_AppliClose = 3,
    SKIV_CB_String = 4,
    SKIV_CB_ModeChange = 5,
    SKIV_CB_Reset = 6,
    SKIV_CB_CycleTick = 7,
    SKIV_CB_KillInterface = 8,
    SKIV_CB_Bypass = 9,
    SKIV_CB_LookupSymbol = 10,
    SKIV_CB_DisasmNotifyModeChange = 11,
    SKIV_CB_DisasmNotifyFileChange = 12,
    SKIV_CB_Refresh = 13,
    SKIV_CB_ProfileResourceAccess = 14,
    SKIV_CB_ProfileRegisterHazard = 15,
    SKIV_CB_Last = 16,
};

// Reasons of a refresh notification.
enum SKIVRefreshReason : uint32_t {
    SKIV_REFRESH_Memory = 1,
    SKIV_REFRESH_Registers = 2,
    SKIV_REFRESH_Breakpoints = 4,
    SKIV_REFRESH_Parameters = 8,
};

}  // namespace ksnapi
