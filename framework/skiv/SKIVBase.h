// The common debug interface of every component: it answers the SKIV calls from tables the
// component fills while it is constructed, fans notifications out to registered debuggers,
// moves state-touching calls made on other threads to the simulation thread, and reaches the
// engine and the component through four ports.
//
// Threads: debugger calls arrive on any thread. Memory access, application loading and the
// "LoadApp:" bypass are handed to the simulation thread when the engine's "getProxyingOK"
// says so; everything else runs on the calling thread. The tables are built before the end
// of elaboration and only read afterwards, except for the merge of child targets, which the
// first query runs under its own lock. The callback object has its own lock; the breakpoint
// lists and the single-step state have another.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/skiv/SKIVCallbackRegistrations.h"
#include "framework/skiv/SKIVProtocols.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "host/InterfaceRegistry.h"
#include "host/SKIV.h"

namespace tq {

class ComponentBase;
class Params;
class SSKIV;

using ksnapi::SKIVAddrComplete_t;
using ksnapi::SKIVReturn_t;

// Results of component access functions: 0 to 11 mean what the SKIV statuses of the same
// number mean.
using AccessFuncResult = uint32_t;

namespace skiv_binding {
template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using type = C;
};
template <class F>
struct Thunk;
template <class R, class... A>
struct Thunk<R (*)(void*, A...)> {
    template <class C, auto M>
    static R call(void* object, A... args) {
        return static_cast<R>((static_cast<C*>(object)->*M)(static_cast<A>(args)...));
    }
};
}  // namespace skiv_binding

// An object and a function that takes the object first; empty when both are null.
template <class F>
struct SKIVBinding {
    void* object = nullptr;
    F function = nullptr;
    bool empty() const { return function == nullptr; }

    // Member M of `object` (adjusted to the class that declares M), called with the hook's
    // arguments after the object; M's result converts to the hook's.
    template <auto M, class O>
    static SKIVBinding member(O* object) {
        using C = typename skiv_binding::MemberOf<decltype(M)>::type;
        return {static_cast<void*>(static_cast<C*>(object)),
                &skiv_binding::Thunk<F>::template call<C, M>};
    }
};

class SKIVBase : public ksnapi::SKIV, public ComponentTraceParent, public TraceInstanceName {
  public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // --- Texts ---
    static constexpr const char* kUnknownAccessResult =
        "SKIVBase::AccessFuncResultToSkivStatus(): unknown AccessFuncResult value '%d'\n";
    static constexpr const char* kNewerRevision =
        "Error: Newer revision '%u' of interface '%s' requested than available (%u).\nYou need a "
        "newer release of the model to work with this trace plugin.\n";
    static constexpr const char* kUnknownException = "Unknown exception occurred.";
    static constexpr const char* kParamsMustNotBeNull = "Argument 'params' must not be NULL";
    static constexpr const char* kInvalidParameterId =
        "Invalid parameter ID %d (note that the parameter IDs reported by "
        "SKIVFactory::GetParameters()                          can not be used for "
        "SKIV::SKIVSetParameters(), instead the ones reported by SKIV::SKIVGetparameters()      "
        "                    of the same SKIV interface must be used)\n";
    static constexpr const char* kDuplicateMemorySpace =
        "SKIVBase::AddMemorySpace(): a memory space with id %d already exists\n";
    static constexpr const char* kNoCompoundParent =
        "SKIVBase::construct, component '%s':  Component register '%s' references no existing "
        "compound register with registerId %d. The register is not added.\n";
    static constexpr const char* kNoDefaultReadLsb =
        "SKIVBase::AddRegister: Cannot assign default register access read function for "
        "register table entry %d, LSB offset %d\n";
    static constexpr const char* kNoDefaultReadWidth =
        "SKIVBase::AddRegister: Cannot assign default register access read function for "
        "register table entry %d, bitwidth %d\n";
    static constexpr const char* kNoDefaultWriteLsb =
        "SKIVBase::AddRegister: Cannot assign default register access write function for "
        "register table entry %d, LSB offset %d\n";
    static constexpr const char* kNoDefaultWriteWidth =
        "SKIVBase::AddRegister: Cannot assign default register access write function for "
        "register table entry %d, bitwidth %d\n";
    static constexpr const char* kRegisterHookNotImplemented =
        "SKIVBase::%s not implemented for component '%s'\n";
    static constexpr const char* kLoadAppCommand = "LoadApp:";
    // Breakpoint refusals, stored as the last error after "Error in SKIV: ".
    static constexpr const char* kBptSetNullArguments =
        "SKIVBptSet(): Both pointer arguments 'request' and 'breakpoint_id' must not be 0.\n";
    static constexpr const char* kBptNoTriggerBit =
        "SKIVBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type "
        "'SKIV_BPT_%s'.";
    static constexpr const char* kBptUnsupportedTriggerBit =
        "SKIVBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type "
        "'SKIV_BPT_%s'.";
    static constexpr const char* kBptUnknownType =
        "SKIVBptSet(): Unknown and unsupported breakpoint type '%u'.";
    static constexpr const char* kBptExceptionUnsupported =
        "SKIVBptSet(): Breakpoint type 'ksnapi::SKIV_BPT_EXCEPTION' is not supported.";
    static constexpr const char* kBptTypeNotInModel =
        "SKIVBptSet(): Breakpoints of type 'SKIV_BPT_%s' are not supported in this model.";
    static constexpr const char* kBptUnsupportedCondition =
        "SKIVBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'.";
    static constexpr const char* kBptNoMemorySpace =
        "SKIVBptSet(): Cannot find memory space requested by breakpoint.";
    static constexpr const char* kBptInvalidAddress =
        "SKIVBptSet(): Breakpoint for invalid address requested.";
    static constexpr const char* kBptFreeFormCondition =
        "SKIVBptSet(): Free form breakpoint conditions are not supported.";
    static constexpr const char* kBptNoMemorySpaceIndex =
        "SKIVBptSet(): No memory space with index %u found when querying for memory breakpoint.";
    static constexpr const char* kBptNoRegisterIndex =
        "SKIVBptSet(): No register with index %u found when querying registers for register "
        "breakpoint.";
    static constexpr const char* kBptConfigureNotFound =
        "SKIVBptConfigure(): No breakpoint with id=%u found.";
    static constexpr const char* kBptListNullCount =
        "SKIVBptGetList(): pointer 'actualNumOfBpts' must not be zero.";
    static constexpr const char* kBptListNullArray =
        "SKIVBptGetList(): pointer 'breakpoints' must not be zero.";
    static constexpr const char* kBptMemoryValueUnreadable =
        "Breakpoint::GetCurrentValue: Could not read memory value";
    static constexpr const char* kBptRegisterValueUnreadable =
        "Breakpoint::GetCurrentValue: Could not read register value";

    // --- Parameter handlers ---
    using ParamGetIntFunc = AccessFuncResult (*)(void*, uint32_t id, int64_t* value);
    using ParamGetStringFunc = AccessFuncResult (*)(void*, uint32_t id, std::string& value);
    using ParamSetIntFunc = AccessFuncResult (*)(void*, uint32_t id, int64_t* value);
    using ParamSetStringFunc = AccessFuncResult (*)(void*, uint32_t id, std::string& value);
    struct ParameterHandler {
        uint32_t id = kNone;
        SKIVBinding<ParamGetIntFunc> getInt;
        SKIVBinding<ParamGetStringFunc> getString;
        SKIVBinding<ParamSetIntFunc> setInt;
        SKIVBinding<ParamSetStringFunc> setString;
    };
    class ParameterStore;

    // --- Registers ---
    using RegPlainFunc = AccessFuncResult (*)(void*, void* storage, uint8_t* bytes,
                                              bool doSideEffects);
    using RegGenericFunc = AccessFuncResult (*)(void*, uint32_t registerId, uint64_t* words,
                                                bool doSideEffects);
    using RegStringFunc = AccessFuncResult (*)(void*, uint32_t registerId, std::string& text,
                                               bool doSideEffects);
    struct RegisterEntry {
        const char* name = nullptr;
        const char* groups = nullptr;
        uint32_t registerId = 0;
        uint32_t bitsWide = 0;
        uint32_t display = ksnapi::SKIV_REGTYPE_HEX;
        const char* description = nullptr;
        uint32_t attribute = ksnapi::SKIV_REG_READ_WRITE;
        SKIVBinding<RegPlainFunc> readFunc;
        SKIVBinding<RegPlainFunc> writeFunc;
        void* storage = nullptr;
        bool hasSideEffects = false;
        uint32_t lsbOffset = 0;
        bool isPipeStageField = false;
        const char* fpFormat = nullptr;
        uint32_t numSymbols = 0;
        const char** symbols = nullptr;
        bool isPseudo = false;
        bool hasAccessTable = false;
        uint32_t parentRegisterId = kNone;
        SKIVBinding<RegGenericFunc> readRegisterFunc;
        SKIVBinding<RegStringFunc> readStringFunc;
        SKIVBinding<RegGenericFunc> writeRegisterFunc;
        SKIVBinding<RegStringFunc> writeStringFunc;
        uint32_t dwarfIndex = kNone;
        uint32_t reserved0 = 0;
        uint32_t reserved1 = 0;
        uint8_t reserved2 = 0;
        bool canBreakOnRead = false;
        bool canBreakOnWrite = false;
    };
    // The storage and bindings that replace an entry's own (also when empty).
    struct RegisterAccess {
        void* storage = nullptr;
        SKIVBinding<RegPlainFunc> readFunc;
        SKIVBinding<RegPlainFunc> writeFunc;
        SKIVBinding<RegGenericFunc> readRegisterFunc;
        SKIVBinding<RegStringFunc> readStringFunc;
        SKIVBinding<RegGenericFunc> writeRegisterFunc;
        SKIVBinding<RegStringFunc> writeStringFunc;
    };
    // Where a merged group or register comes from; own ones have an empty origin.
    struct TargetOrigin {
        std::string prefix;
        uint32_t childIndex = 0;
        ksnapi::SKIV* child = nullptr;
        uint32_t runLength = 0;
    };

    // --- Memory ---
    struct MemAccessContext {
        uint32_t mausPerUnit = 0;
        uint32_t bytesPerMau = 0;
        uint64_t blockTag = 0;
    };
    using MemMauFunc = AccessFuncResult (*)(void*, uint32_t spaceId, uint32_t blockIndex,
                                            uint64_t offset, uint32_t mausPerUnit, uint64_t* values,
                                            bool doSideEffects, const MemAccessContext& context);
    using MemByteReadFunc = SKIVReturn_t (*)(void*, uint64_t blockTag, uint32_t offset,
                                             uint64_t blockStart, uint8_t* data, uint32_t unitSize,
                                             bool doSideEffects);
    using MemByteWriteFunc = SKIVReturn_t (*)(void*, uint64_t blockTag, uint32_t offset,
                                              uint64_t blockStart, const uint8_t* data,
                                              uint32_t unitSize, bool doSideEffects);
    using VirtualToPhysicalFunc = AccessFuncResult (*)(void*, uint64_t vaddr, uint32_t space,
                                                       uint64_t* paddr, bool doSideEffects,
                                                       void* owner);
    struct MemoryBlock {
        std::string name;
        std::string description;
        uint16_t parentID = 0;
        uint64_t startAddr = 0;
        uint64_t size = 0;
        uint32_t cyclesToAccess = 0;
        uint32_t readWrite = ksnapi::SKIV_MEM_ReadWrite;
        uint64_t tag = 0;  // handed back to the access functions
        void* owner = nullptr;
        SKIVBinding<MemMauFunc> writeMau;
        SKIVBinding<MemByteWriteFunc> writeBytes;
        SKIVBinding<MemMauFunc> readMau;
        SKIVBinding<MemByteReadFunc> readBytes;
        SKIVBinding<VirtualToPhysicalFunc> virtualToPhysical;
        uint32_t supportedMultiplesOfMAU[32] = {};
        uint8_t endianness = 0;
        uint8_t invariance = 0;
        // The last address; start + size must not wrap (refused when the block is added).
        uint64_t lastAddr() const { return startAddr + size - 1; }
    };
    struct MemorySpace {
        std::string name;
        std::string description;
        uint32_t id = 0;
        uint32_t bitsPerMau = 8;
        uint64_t maxAddress = 0;
        bool isProgramMemory = false;
        std::vector<MemoryBlock> blocks;
        bool canBreakOnRead = false;
        bool canBreakOnWrite = false;
        uint8_t endianness = 0;
        uint8_t invariance = 0;
        uint32_t isVirtualMemory = 0;
        uint32_t isCache = 0;
    };

    // --- Breakpoints ---
    struct Breakpoint {
        uint32_t id = 0;
        ksnapi::SKIVBptRequest_t request;
        uint32_t accessSize = 0;
        uint32_t bitWidth = 0;
        uint32_t hitState = 0;
        uint64_t currentValue = 0;
        Breakpoint(uint32_t id_, const ksnapi::SKIVBptRequest_t& request_)
            : id(id_), request(request_) {}
        // The watched value of a memory or register breakpoint read from `target` without
        // side effects; 0 for other kinds and when the read fails (noted as the last error).
        uint64_t GetCurrentValue(SKIVBase& target) const;
    };

    class CallbackObj;

    // `engine` publishes the engine's "skivExec" and "simExec" ports; may be null.
    SKIVBase(const std::string& instanceName, ComponentBase* engine);
    ~SKIVBase() override;
    SKIVBase(const SKIVBase&) = delete;
    SKIVBase& operator=(const SKIVBase&) = delete;

    // --- The 53 operations ---
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    SKIVReturn_t SKIVXfaceGetFeatures(ksnapi::SKIVTargetFeatures_t* features) override;
    SKIVReturn_t SKIVXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                   char* errorMessage) override;
    SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback,
                                      const char* enable) override;
    SKIVReturn_t SKIVXfaceRemoveCallback(ksnapi::SKIVCallbackObj* callback) override;
    SKIVReturn_t SKIVXfaceBypass(uint32_t commandLength, const char* command,
                                 uint32_t maxResponseLength, char* response) override;
    SKIVReturn_t SKIVGetTargetInfo(ksnapi::SKIVTargetInfo_t* targetInfo) override;
    SKIVReturn_t SKIVGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                   uint32_t* actualNumOfParams,
                                   ksnapi::SKIVParameterInfo_t* params) override;
    SKIVReturn_t SKIVGetParameterInfo(const char* parameterName,
                                      ksnapi::SKIVParameterInfo_t* param) override;
    SKIVReturn_t SKIVGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                        ksnapi::SKIVParameterValue_t* paramValuesOut) override;
    SKIVReturn_t SKIVSetParameters(uint32_t parameterCount,
                                   ksnapi::SKIVParameterValue_t* parameters,
                                   ksnapi::SKIVFactoryErrorMessage_t* error) override;
    SKIVReturn_t SKIVExecGetModes(uint32_t startModeIndex, uint32_t desiredNumOfModes,
                                  uint32_t* actualNumOfModes,
                                  ksnapi::SKIVExecMode_t* execModes) override;
    SKIVReturn_t SKIVExecGetResetLevels(uint32_t startResetLevelIndex,
                                        uint32_t desiredNumOfResetLevels,
                                        uint32_t* actualNumOfResetLevels,
                                        ksnapi::SKIVResetLevel_t* resetLevels) override;
    SKIVReturn_t SKIVExecSetMode(uint32_t execMode) override;
    SKIVReturn_t SKIVExecGetMode(uint32_t* execMode) override;
    SKIVReturn_t SKIVExecSingleStep(uint32_t instructionCount, bool stepCycle,
                                    bool stepOver) override;
    SKIVReturn_t SKIVExecReset(uint32_t resetLevel) override;
    SKIVReturn_t SKIVExecContinue() override;
    SKIVReturn_t SKIVExecStop() override;
    SKIVReturn_t SKIVExecGetExceptions(uint32_t, uint32_t, uint32_t*,
                                       ksnapi::SKIVException_t*) override;
    SKIVReturn_t SKIVExecAssertException(uint32_t, ksnapi::SKIVExceptionAction_t) override;
    SKIVReturn_t SKIVExecGetPipeStages(uint32_t, uint32_t, uint32_t*,
                                       ksnapi::SKIVPipeStage_t*) override;
    SKIVReturn_t SKIVExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*,
                                            ksnapi::SKIVPipeStageField_t*) override;
    SKIVReturn_t SKIVExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                         const char* parameters) override;
    SKIVReturn_t SKIVExecUnloadApplication(const char* filename) override;
    // Entry i of the result goes to filenamesOut + i * filenameLength and parametersOut +
    // i * parametersLength: the buffers hold desiredNumberOfApplications slots each.
    SKIVReturn_t SKIVExecGetLoadedApplications(uint32_t startIndex,
                                               uint32_t desiredNumberOfApplications,
                                               uint32_t* actualNumberOfApplicationsReturned,
                                               char* filenamesOut, uint32_t filenameLength,
                                               char* parametersOut,
                                               uint32_t parametersLength) override;
    SKIVReturn_t SKIVGetInstructionCount(uint64_t* instructionCount) override;
    SKIVReturn_t SKIVGetCycleCount(uint64_t* cycleCount, bool systemCycles) override;
    SKIVReturn_t SKIVRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                  uint32_t* actualNumOfRegGroups,
                                  ksnapi::SKIVRegGroup_t* reg) override;
    SKIVReturn_t SKIVRegGetMap(uint32_t groupID, uint32_t startRegisterIndex,
                               uint32_t desiredNumOfRegisters, uint32_t* actualNumOfRegisters,
                               ksnapi::SKIVRegInfo_t* reg) override;
    SKIVReturn_t SKIVRegGetCompound(uint32_t reg, uint32_t componentIndex,
                                    uint32_t desiredNumOfComponents,
                                    uint32_t* actualNumOfcomponents, uint32_t* components) override;
    SKIVReturn_t SKIVRegWrite(uint32_t regCount, ksnapi::SKIVReg_t* reg, uint32_t* numOfRegsWritten,
                              bool doSideEffects) override;
    SKIVReturn_t SKIVRegRead(uint32_t regCount, ksnapi::SKIVReg_t* reg, uint32_t* numRegsRead,
                             bool doSideEffects) override;
    uint64_t SKIVGetPC(bool* is_virtual) override;
    uint64_t SKIVGetPC() override;
    SKIVReturn_t SKIVGetCommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*) override;
    SKIVReturn_t SKIVMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                  uint32_t* actualNumOfMemSpaces,
                                  ksnapi::SKIVMemSpaceInfo_t* memSpaces) override;
    SKIVReturn_t SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                  uint32_t desiredNumOfMemBlocks, uint32_t* actualNumOfMemBlocks,
                                  ksnapi::SKIVMemBlockInfo_t* memBlocks) override;
    SKIVReturn_t SKIVMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                              uint32_t unitSizeInBytes, const uint8_t* data,
                              uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override;
    SKIVReturn_t SKIVMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                             uint32_t unitSizeInBytes, uint8_t* data,
                             uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) override;
    SKIVReturn_t SKIVMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) override;
    SKIVReturn_t SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                uint32_t* actualNumOfBpts,
                                ksnapi::SKIVBptDescription_t* breakpoints) override;
    SKIVReturn_t SKIVBptRead(uint32_t breakpointId, ksnapi::SKIVBptRequest_t* requestOut) override;
    SKIVReturn_t SKIVBptSet(ksnapi::SKIVBptRequest_t* request, uint32_t* breakpoint) override;
    SKIVReturn_t SKIVBptClear(uint32_t breakpointId) override;
    SKIVReturn_t SKIVBptConfigure(uint32_t breakpointId,
                                  ksnapi::SKIVBptConfigure_t configuration) override;
    SKIVReturn_t SKIVGetCacheInfo(uint32_t, ksnapi::SKIVCacheInfo_t*) override;
    SKIVReturn_t SKIVCacheRead(SKIVAddrComplete_t, uint32_t, uint8_t*, uint8_t*, bool*, bool*,
                               uint32_t*, bool) override;
    SKIVReturn_t SKIVCacheWrite(SKIVAddrComplete_t, uint32_t, const uint8_t*, const uint8_t*,
                                const bool*, const bool*, uint32_t*, bool) override;
    ksnapi::SKIVDisassembler* SKIVGetDisassembler() override;
    SKIVAddrComplete_t SKIVVirtualToPhysical(SKIVAddrComplete_t vaddr) override;
    SKIVAddrComplete_t SKIVPhysicalToVirtual(SKIVAddrComplete_t paddr) override;

    // --- Framework hooks ---
    virtual void callbackModeChangeRun();
    virtual void callbackModeChangeStop();
    virtual void callbackKillInterface();
    virtual void callbackMessage(const std::string& message);
    virtual void callbackReset(uint32_t level);
    virtual void modeChange(uint32_t mode, uint32_t breakpoint);
    virtual void simShutdown();
    virtual void skivRefresh(uint32_t reason);
    virtual void breakpointHit(uint32_t breakpoint);
    virtual SKIVReturn_t stopSimulation();
    // A debugger will see a stop of this target: as the simulation says, or, in a simulation
    // that does not say, one watches the target's mode changes.
    bool debuggerAttached();
    // The bypass commands, on the calling thread.
    virtual SKIVReturn_t handleXfaceBypassCommand(uint32_t commandLength, const char* command,
                                                  uint32_t maxResponseLength, char* response);
    // The memory access and application load themselves, on the calling thread.
    virtual SKIVReturn_t handleMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                        uint32_t unitSizeInBytes, const uint8_t* data,
                                        uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects);
    virtual SKIVReturn_t handleMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                       uint32_t unitSizeInBytes, uint8_t* data,
                                       uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects);
    virtual SKIVReturn_t handleLoadApplication(const char* filename, bool loadData, bool verbose,
                                               const char* parameters);
    virtual SKIVReturn_t checkParameterId(uint32_t parameterCount,
                                          ksnapi::SKIVParameterValue_t* parameters,
                                          ksnapi::SKIVFactoryErrorMessage_t* error);
    virtual SKIVReturn_t reservedHook();
    // Defaults of the generic and string register bindings; components override them.
    virtual AccessFuncResult RegisterRead(uint32_t registerId, uint64_t* data, uint64_t argument);
    virtual AccessFuncResult RegisterReadString(uint32_t registerId, std::string& text,
                                                uint64_t argument);
    virtual AccessFuncResult RegisterWrite(uint32_t registerId, uint64_t* data, uint64_t argument);
    virtual AccessFuncResult RegisterWriteString(uint32_t registerId, std::string& text,
                                                 uint64_t argument);

    // --- Table building (during construction and elaboration) ---
    // The entry's texts (name, description, fpFormat) and its symbol table are kept as pointers:
    // they must live as long as this interface. A register's description record is made from
    // them each time it is asked for.
    bool AddRegister(const RegisterEntry& entry, const RegisterAccess& access);
    bool AddRegister(const RegisterEntry& entry);  // keeps the entry's own storage and bindings
    // A field of the compound register added before under `registerId`.
    bool AddRegister(const char* name, uint32_t registerId, uint32_t bitsWide, uint32_t display,
                     const char* description, uint32_t lsbOffset, bool hasSideEffects,
                     const char* fpFormat, uint32_t numSymbols, const char** symbols);
    void AddMemorySpace(const std::string& name, const std::string& description, uint32_t id,
                        uint32_t bitsPerMau, uint64_t maxAddress, bool isProgramMemory,
                        uint8_t endianness, uint8_t invariance, uint32_t isVirtualMemory,
                        uint32_t isCache);
    // Null for an unknown space id or a block whose end would pass the top of the address range.
    MemoryBlock* AddMemoryBlock(uint32_t spaceId, const std::string& name,
                                const std::string& description, uint16_t parentID,
                                uint64_t startAddr, uint64_t size, uint32_t cyclesToAccess,
                                uint32_t readWrite, const uint32_t* supportedMultiplesOfMAU,
                                void* owner, uint64_t tag, uint8_t endianness, uint8_t invariance);
    MemorySpace* findMemorySpace(uint32_t id);
    // Position of the first block of own space number `space` holding `addr`, or kNone.
    uint32_t findMemoryBlock(uint32_t space, uint64_t addr) const;
    // Appends handlers and descriptions; each id maps to its handler's position in the whole
    // handler list (a later handler of the same id takes the mapping). Null arrays are skipped.
    void setParameterHandlers(const ParameterHandler* handlers, uint32_t handlerCount,
                              const ksnapi::SKIVParameterInfo_t* infos, uint32_t infoCount);
    // The read-only parameter store built from `settings` (Params of the instance).
    void installParameterStore(const ksnapi::SKIVParameterInfo_t* infos, uint32_t count,
                               const Params& settings);
    // Registers, memory spaces and parameters from generated tables; only the first call adds.
    void setupSKIVTables(const RegisterEntry* registers, uint32_t registerCount,
                         const RegisterAccess* accessTable, uint32_t accessCount,
                         const ParameterHandler* handlers, uint32_t handlerCount,
                         const ksnapi::SKIVParameterInfo_t* infos, uint32_t infoCount);
    // The component's trace, answered as "ComponentTraceInterface1" (2) and
    // "tq.ComponentTrace" (0).
    ComponentTrace& getComponentTrace() { return m_componentTrace; }
    // ComponentTraceParent, TraceInstanceName
    bool traceTargetFeatures(std::string& name, std::string& version) override;
    std::string traceInstanceName() override { return m_instanceName; }
    // Child targets: registered by name; the merge runs at the first query that needs it.
    void addChildTarget(const std::string& name, ksnapi::SKIV* child);
    void requestChildMerge() { m_mergeRequested = true; }
    // Runs the merge once when it was requested; every query that lists merged items calls it.
    void mergeChildTargets();

    static SKIVReturn_t AccessFuncResultToSkivStatus(AccessFuncResult result);
    // Longest common prefix of two texts.
    static std::string commonPrefix(const std::string& a, const std::string& b);
    // "Error in SKIV: " + message becomes the last error (printf-style, at most 1023 bytes).
    void reportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // --- Access for the owner and its glue ---
    const std::string& getInstanceName() const { return m_instanceName; }
    ksnapi::SKIVTargetFeatures_t& targetFeatures() { return m_targetFeatures; }
    SKIVExecutionControlProtocolTrask& getSKIVExecPort() { return m_skivExecPort; }
    SimExecutionControlProtocolTrask& getSimExecPort() { return m_simExecPort; }
    SKIVProtocol& getSKIVPort() { return m_skivPort; }
    UserSKIVImplementationProtocol& getUserSKIVPort() { return m_userSkivPort; }
    CallbackObj& getCallbackObj();
    SSKIV* getSSKIV() { return m_sskiv.get(); }
    ksnapi::CAInterfaceRegistry& getInterfaceRegistry() { return m_interfaceRegistry; }
    const std::vector<RegisterEntry>& registerTable() const { return m_registerTable; }
    // Own register number n's description, as the register map lists it.
    ksnapi::SKIVRegInfo_t registerInfo(uint32_t n) const;
    // Every own register's description, made afresh at each call.
    const std::vector<ksnapi::SKIVRegInfo_t>& registerInfos() const;
    const std::vector<MemorySpace>& memorySpaces() const { return m_memorySpaces; }
    uint32_t pcMemSpaceRegIndex() const { return m_pcMemSpaceRegIndex; }
    uint32_t stepBreakpointId() const;
    std::vector<Breakpoint> breakpointList(uint32_t list) const;
    const std::string& lastError() const { return m_lastError; }

  protected:
    // Runs the child merge once when asked for, then resets the per-query state.
    void prepareQuery();
    // Hands a state-touching call to the simulation thread when the engine asks for it.
    bool proxyingWanted();
    SKIVReturn_t runOnSimulationThread(Runnable& runnable, const SKIVReturn_t& result);
    Breakpoint* findBreakpoint(uint32_t id);
    uint32_t nextBreakpointNumber();
    // Where numbering continues (the next number is the first free one after `last`).
    void setLastBreakpointId(uint32_t last);
    // Ends a pending single step: removes its breakpoint and clears the step state.
    void finishSingleStep();
    // After a reset: watched values read again, hit states cleared.
    void resetBreakpoints();

  private:
    void initialiseSKIVBase(ComponentBase* engine);
    void addRegisterToGroups(uint32_t regNumber, const RegisterEntry& entry);
    uint32_t ownRegisterGroupCount() const { return static_cast<uint32_t>(m_ownGroupsById.size()); }
    // The register numbers of this target that merged group `group` covers.
    uint32_t mergedGroupRegisterCount(uint32_t group) const;
    // Merged registers: consecutive records whose registers come from one child go to it in
    // one call; the caller's register numbers are kept. Returns the status of the call and
    // the number of records done through `done`.
    SKIVReturn_t handOverRegisters(bool write, uint32_t first, uint32_t regCount,
                                   ksnapi::SKIVReg_t* reg, uint32_t* done, bool doSideEffects);
    SKIVReturn_t readOwnRegister(ksnapi::SKIVReg_t& record, bool doSideEffects);
    SKIVReturn_t writeOwnRegister(const ksnapi::SKIVReg_t& record, bool doSideEffects);
    SKIVReturn_t refreshStringCache(uint32_t regNumber, bool doSideEffects);
    SKIVReturn_t writeStringRegister(uint32_t regNumber, const ksnapi::SKIVReg_t& record,
                                     bool doSideEffects);
    // The raw value words of an own value register as its functions deliver them.
    void readRawWords(const RegisterEntry& entry, uint64_t* words, size_t wordCount,
                      bool doSideEffects);
    void mergeChild(const std::string& key, ksnapi::SKIV* child, uint32_t& nextSpace,
                    uint32_t& nextRegister);
    bool breakpointAllowedOnSpace(const ksnapi::SKIVBptRequest_t& request,
                                  const MemorySpace& space) const;
    SKIVReturn_t memAccess(bool write, SKIVAddrComplete_t startAddress, uint32_t units,
                           uint32_t unitSize, uint8_t* data, uint32_t* actual,
                           uint8_t doSideEffects);

    ksnapi::SKIVTargetFeatures_t m_targetFeatures;
    std::vector<MemorySpace> m_memorySpaces;
    std::string m_instanceName;
    std::map<std::string, ksnapi::SKIV*> m_childTargets;
    std::vector<RegisterEntry> m_registerTable;
    std::vector<std::string> m_stringRegisterCache;
    // Fields added to a compound register, by its register number (its description says
    // how many).
    std::map<uint32_t, uint32_t> m_fieldCounts;
    mutable std::vector<ksnapi::SKIVRegInfo_t> m_registerInfoList;  // registerInfos()'s
    std::map<std::string, ksnapi::SKIVRegGroup_t> m_registerGroupsByName;
    std::vector<const ksnapi::SKIVRegGroup_t*> m_ownGroupsById;  // into the map above
    std::vector<std::vector<uint32_t>> m_groupRegisterIndices;
    std::vector<std::string> m_resetLevelNames;
    std::vector<std::string> m_execModeNames;
    std::vector<ParameterHandler> m_parameterHandlers;
    std::vector<ksnapi::SKIVParameterInfo_t> m_parameterInfos;
    std::vector<TargetOrigin> m_groupOrigins;
    std::vector<uint32_t> m_groupRegisterBase;
    std::vector<TargetOrigin> m_registerOrigins;
    std::map<uint32_t, TargetOrigin> m_mergedMemorySpaces;
    uint32_t m_pcMemSpaceRegIndex = kNone;
    uint32_t m_stepBreakpointId = kNone;
    uint64_t m_stepInstructionCount = 0;
    bool m_memSpacesFinalised = false;
    bool m_tablesLoaded = false;
    SKIVExecutionControlProtocolTrask m_skivExecPort;
    // Debugger threads and the simulation thread both call through the hand-over connectors of
    // m_skivExecPort; their call targets are resolved under this lock, after which calls only
    // read them.
    std::mutex m_execPortMutex;
    SimExecutionControlProtocolTrask m_simExecPort;
    SKIVProtocol m_skivPort;
    UserSKIVImplementationProtocol m_userSkivPort;
    std::unique_ptr<CallbackObj> m_callbackObj;
    bool m_mergeRequested = false;
    bool m_merged = false;
    // Serialises the merge and the per-query finalising of debuggers on several threads.
    std::recursive_mutex m_queryLock;
    std::map<uint32_t, std::vector<uint32_t>> m_compoundRegisters;
    std::map<uint32_t, uint32_t> m_memorySpaceIndex;
    std::map<uint32_t, uint32_t> m_parameterIndex;
    std::unique_ptr<ParameterStore> m_parameterStore;
    mutable std::recursive_mutex m_breakpointLock;  // lists and single-step state
    std::vector<Breakpoint> m_breakpoints[3];
    uint32_t m_lastBreakpointId = 0;
    std::string m_lastError;
    uint32_t m_refreshDepth = 0;
    std::unique_ptr<SSKIV> m_sskiv;
    ComponentTrace m_componentTrace;
    ksnapi::CAInterfaceRegistry m_interfaceRegistry;
};

// The fan-out of notifications to the debuggers' callback objects. Every operation holds the
// object's lock, also while the debuggers' callbacks run, so deliveries are one at a time.
class SKIVBase::CallbackObj : public ksnapi::SKIVCallbackObj,
                              private SKIVCallbackRegistrations::Holder {
  public:
    CallbackObj();
    ~CallbackObj() override;

    void setOwner(SKIVBase* owner) { owner_ = owner; }
    // Null callback: IllegalArgument. A registered callback gets the new flags in its place.
    SKIVReturn_t add(ksnapi::SKIVCallbackObj* callback, const char* enable);
    // Null or unknown callback: IllegalArgument.
    SKIVReturn_t remove(ksnapi::SKIVCallbackObj* callback);
    bool anyEnabled(uint32_t kind);
    size_t registrationCount();

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                    char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount,
                     const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

  private:
    struct Registration {
        ksnapi::SKIVCallbackObj* callback;
        char enable[ksnapi::SKIV_CB_Last];
        SKIVCallbackRegistrations* tracker;
    };
    void dropRegistration(void* callback) override;
    // The registrations enabled for `kind`, in order, taken under the lock; the walk then
    // tolerates registrations removed by a callback while it runs.
    template <class F>
    void forEach(uint32_t kind, F&& f);

    std::recursive_mutex mutex_;
    std::vector<Registration> registrations_;
    SKIVBase* owner_ = nullptr;
    ksnapi::CAInterfaceRegistry registry_;
};

}  // namespace tq
