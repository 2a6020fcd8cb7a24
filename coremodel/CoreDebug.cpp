// The processor's debug interface: registers, memory space 0, breakpoints and steps, the
// instruction count and application loading. Calls that touch the core are handed over to
// the simulation thread; the core itself takes no lock.
#include <cstring>

#include "coremodel/ElfLoader.h"
#include "coremodel/ZYLQXEv8MJX.h"
#include "host/SKIVRecords.h"
#include "host/SKIVTypes.h"

namespace coremodel {

namespace {

// Access widths offered by each memory block, in bytes; the other 28 entries are zero.
const uint32_t kUnitSizes[32] = {1, 2, 4, 8};

struct RegisterName {
    const char* name;
    const char* description;
};

// Indexed by register id: buildDebugInterface() gives row i the id i, and readRegister() and
// writeRegister() decode the same id by ranges. A row added or moved here needs the kReg constants
// changed with it, or a debugger shows one register's value under another's name.
const RegisterName kRegisterNames[kProcessorRegisterCount] = {
    {"R0", "General-purpose register 0"},
    {"R1", "General-purpose register 1"},
    {"R2", "General-purpose register 2"},
    {"R3", "General-purpose register 3"},
    {"R4", "General-purpose register 4"},
    {"R5", "General-purpose register 5"},
    {"R6", "General-purpose register 6"},
    {"R7", "General-purpose register 7"},
    {"R8", "General-purpose register 8"},
    {"R9", "General-purpose register 9"},
    {"R10", "General-purpose register 10"},
    {"R11", "General-purpose register 11"},
    {"R12", "General-purpose register 12"},
    {"SP", "Active stack pointer"},
    {"LR", "Link register"},
    {"PC", "Program counter"},
    {"XPSR", "Program status"},
    {"MSP", "Main stack pointer"},
    {"PSP", "Process stack pointer"},
    {"MSPLIM", "Main stack pointer limit"},
    {"PSPLIM", "Process stack pointer limit"},
    {"CONTROL", "Control register"},
    {"PRIMASK", "Priority mask"},
    {"BASEPRI", "Base priority"},
    {"FAULTMASK", "Fault mask"},
    {"MSP_S", "Secure main stack pointer"},
    {"PSP_S", "Secure process stack pointer"},
    {"MSPLIM_S", "Secure main stack pointer limit"},
    {"PSPLIM_S", "Secure process stack pointer limit"},
    {"CONTROL_S", "Secure control register"},
    {"PRIMASK_S", "Secure priority mask"},
    {"BASEPRI_S", "Secure base priority"},
    {"FAULTMASK_S", "Secure fault mask"},
    {"MSP_NS", "Non-secure main stack pointer"},
    {"PSP_NS", "Non-secure process stack pointer"},
    {"MSPLIM_NS", "Non-secure main stack pointer limit"},
    {"PSPLIM_NS", "Non-secure process stack pointer limit"},
    {"CONTROL_NS", "Non-secure control register"},
    {"PRIMASK_NS", "Non-secure priority mask"},
    {"BASEPRI_NS", "Non-secure base priority"},
    {"FAULTMASK_NS", "Non-secure fault mask"},
    {"S0", "Floating-point register 0"},
    {"S1", "Floating-point register 1"},
    {"S2", "Floating-point register 2"},
    {"S3", "Floating-point register 3"},
    {"S4", "Floating-point register 4"},
    {"S5", "Floating-point register 5"},
    {"S6", "Floating-point register 6"},
    {"S7", "Floating-point register 7"},
    {"S8", "Floating-point register 8"},
    {"S9", "Floating-point register 9"},
    {"S10", "Floating-point register 10"},
    {"S11", "Floating-point register 11"},
    {"S12", "Floating-point register 12"},
    {"S13", "Floating-point register 13"},
    {"S14", "Floating-point register 14"},
    {"S15", "Floating-point register 15"},
    {"S16", "Floating-point register 16"},
    {"S17", "Floating-point register 17"},
    {"S18", "Floating-point register 18"},
    {"S19", "Floating-point register 19"},
    {"S20", "Floating-point register 20"},
    {"S21", "Floating-point register 21"},
    {"S22", "Floating-point register 22"},
    {"S23", "Floating-point register 23"},
    {"S24", "Floating-point register 24"},
    {"S25", "Floating-point register 25"},
    {"S26", "Floating-point register 26"},
    {"S27", "Floating-point register 27"},
    {"S28", "Floating-point register 28"},
    {"S29", "Floating-point register 29"},
    {"S30", "Floating-point register 30"},
    {"S31", "Floating-point register 31"},
    {"FPSCR", "Floating-point status and control"},
    {"FPCCR", "Floating-point context control"},
    {"FPCAR", "Floating-point context address"},
    {"FPDSCR", "Floating-point default status control"},
    {"CPACR", "Coprocessor access control"},
};

// The system-space addresses of the floating-point system registers, from kRegFPCCR on.
const uint32_t kFpSystemAddress[] = {0xE000EF34u, 0xE000EF38u, 0xE000EF3Cu, 0xE000ED88u};

// Half-open range: 0xE00FFFFF is the last address inside. debugRead() and debugWrite() send
// accesses that start here to the core's own system registers instead of the memory.
constexpr uint64_t kSystemBase = 0xE0000000u, kSystemEnd = 0xE0100000u;

// The thunks get the object back from a void pointer, so what is bound with them must be a pointer
// to exactly ZYLQXEv8MJX; a pointer to one of its bases could be off. One word is enough, as the
// registers are declared 32 bits wide.
tq::AccessFuncResult readRegisterThunk(void* self, uint32_t id, uint64_t* words, bool) {
    words[0] = static_cast<ZYLQXEv8MJX*>(self)->readRegister(id);
    return 0;
}

// A refusal of any kind, such as a floating-point register on a core without the extension,
// reaches the debugger as PermissionDenied.
tq::AccessFuncResult writeRegisterThunk(void* self, uint32_t id, uint64_t* words, bool) {
    if (static_cast<ZYLQXEv8MJX*>(self)->writeRegister(id, words[0])) return 0;
    return ksnapi::SKIV_STATUS_PermissionDenied;
}

// One unit is read per call, its size being the length. The address is summed in 64 bits, so a sum
// past 4 GiB is still visible to the range check in debugRead() instead of wrapping to low memory.
tq::SKIVReturn_t readMemoryThunk(void* self, uint64_t space, uint32_t offset, uint64_t blockStart,
                                 uint8_t* data, uint32_t unitSize, bool) {
    return static_cast<ZYLQXEv8MJX*>(self)->debugRead(blockStart + offset, data, unitSize,
                                                      uint32_t(space))
               ? ksnapi::SKIV_STATUS_OK
               : ksnapi::SKIV_STATUS_GeneralError;
}

tq::SKIVReturn_t writeMemoryThunk(void* self, uint64_t space, uint32_t offset, uint64_t blockStart,
                                  const uint8_t* data, uint32_t unitSize, bool) {
    return static_cast<ZYLQXEv8MJX*>(self)->debugWrite(blockStart + offset, data, unitSize,
                                                       uint32_t(space))
               ? ksnapi::SKIV_STATUS_OK
               : ksnapi::SKIV_STATUS_GeneralError;
}

}  // namespace

// ---- the interface -------------------------------------------------------------------------

ProcessorSkiv::ProcessorSkiv(ZYLQXEv8MJX& cpu, const std::string& instanceName,
                             tq::ComponentBase* engine)
    : tq::SKIVBase(instanceName, engine), m_cpu(cpu) {}

tq::SKIVReturn_t ProcessorSkiv::handleLoadApplication(const char* filename, bool loadData, bool,
                                                      const char* parameters) {
    if (!filename) return ksnapi::SKIV_STATUS_IllegalArgument;
    // Loading without data is not supported, nor are parameters: any non-null pointer is refused,
    // even one to an empty string.
    if (!loadData || parameters) return ksnapi::SKIV_STATUS_ArgNotSupported;
    std::string error;
    if (!m_cpu.loadApplication(filename, error)) {
        reportError("%s", error.c_str());
        return ksnapi::SKIV_STATUS_GeneralError;
    }
    return ksnapi::SKIV_STATUS_OK;
}

tq::SKIVReturn_t ProcessorSkiv::SKIVRegRead(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                            uint32_t* numRegsRead, bool doSideEffects) {
    tq::SKIVReturn_t status = ksnapi::SKIV_STATUS_OK;
    // The whole list goes over in one hand-over, not one for each register, so the values belong
    // together. The lambda holds references to this frame and status is read right after it, so
    // this relies on onSimulationThread() returning after the call has run.
    onSimulationThread(
        [&] { status = tq::SKIVBase::SKIVRegRead(regCount, reg, numRegsRead, doSideEffects); });
    return status;
}

tq::SKIVReturn_t ProcessorSkiv::SKIVRegWrite(uint32_t regCount, ksnapi::SKIVReg_t* reg,
                                             uint32_t* numOfRegsWritten, bool doSideEffects) {
    tq::SKIVReturn_t status = ksnapi::SKIV_STATUS_OK;
    onSimulationThread([&] {
        status = tq::SKIVBase::SKIVRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
    });
    return status;
}

uint64_t ProcessorSkiv::SKIVGetPC() {
    uint64_t pc = 0;
    onSimulationThread([&] { pc = m_cpu.readRegister(kRegPC); });
    return pc;
}

uint64_t ProcessorSkiv::SKIVGetPC(bool* isVirtual) {
    // Addresses are reported as physical throughout; a null pointer is accepted and means the
    // caller does not ask.
    if (isVirtual) *isVirtual = false;
    return SKIVGetPC();
}

tq::SKIVReturn_t ProcessorSkiv::SKIVBptSet(ksnapi::SKIVBptRequest_t* request,
                                           uint32_t* breakpoint) {
    const tq::SKIVReturn_t status = tq::SKIVBase::SKIVBptSet(request, breakpoint);
    // Raised after the base class has changed its list, so whoever sees the flag finds the new
    // list; raised first, it could be consumed while the old one still stood. It is raised on
    // failure as well, which costs no more than a needless look at the list.
    m_cpu.breakpointsChanged_.store(true);
    return status;
}

tq::SKIVReturn_t ProcessorSkiv::SKIVBptClear(uint32_t breakpointId) {
    const tq::SKIVReturn_t status = tq::SKIVBase::SKIVBptClear(breakpointId);
    m_cpu.breakpointsChanged_.store(true);
    return status;
}

tq::SKIVReturn_t ProcessorSkiv::SKIVBptConfigure(uint32_t breakpointId,
                                                 ksnapi::SKIVBptConfigure_t configuration) {
    const tq::SKIVReturn_t status = tq::SKIVBase::SKIVBptConfigure(breakpointId, configuration);
    m_cpu.breakpointsChanged_.store(true);
    return status;
}

tq::SKIVReturn_t ProcessorSkiv::SKIVExecReset(uint32_t resetLevel) {
    const tq::SKIVReturn_t status = tq::SKIVBase::SKIVExecReset(resetLevel);
    // A reset counts as a change of the breakpoints without a check whether it touched them.
    m_cpu.breakpointsChanged_.store(true);
    return status;
}

namespace {

struct UserCalls {
    static tq::SKIVReturn_t step(void* self, uint32_t count, int8_t stepCycle, int8_t) {
        auto* cpu = static_cast<ZYLQXEv8MJX*>(self);
        ProcessorSkiv& skiv = cpu->skiv();
        // A step of nothing succeeds here, before a request is made, so it does not set a stopped
        // simulation running.
        if (count == 0) return ksnapi::SKIV_STATUS_OK;
        // Not handed over: a waiting hand-over could outlive the run (the cycle limit asks
        // from its own thread while the run may be ending).
        cpu->requestStep(count, stepCycle != 0);
        // A stopped simulation runs until the step ends; a running one (the cycle limit)
        // just carries the step along.
        auto& exec = skiv.getSKIVExecPort();
        // An unbound getExecMode counts as stopped. The request above has to come before run(),
        // since the run it starts is meant to end with that step. If run is unbound too, the
        // request stays with the processor and the call still reports success.
        const bool running =
            !exec.getExecMode.isUnbound() && exec.getExecMode() == ksnapi::SKIV_EXEC_MODE_Run;
        if (!running && !exec.run.isUnbound()) return exec.run();
        return ksnapi::SKIV_STATUS_OK;
    }
    static tq::SKIVReturn_t instructions(void* self, uint64_t& count) {
        auto* cpu = static_cast<ZYLQXEv8MJX*>(self);
        count = cpu->instructionCount();
        return ksnapi::SKIV_STATUS_OK;
    }
    static tq::SKIVReturn_t cycles(void* self, uint64_t& count, bool) {
        auto* cpu = static_cast<ZYLQXEv8MJX*>(self);
        count = cpu->cycleCount();
        return ksnapi::SKIV_STATUS_OK;
    }
};

}  // namespace

// Describes the processor to the debug base class: first the register tables, then one 4 GiB block
// in each memory space, then the features and the calls the base class leaves to the user port.
// Each entry carries this object as its context, so the processor must outlive the use of the
// interface.
void ZYLQXEv8MJX::buildDebugInterface() {
    tq::SKIVBase::RegisterEntry registers[kProcessorRegisterCount];
    tq::SKIVBase::RegisterAccess access[kProcessorRegisterCount];
    for (uint32_t i = 0; i < kProcessorRegisterCount; ++i) {
        registers[i].name = kRegisterNames[i].name;
        registers[i].description = kRegisterNames[i].description;
        // The tests run in id order, each one relying on those before it. By the rows of
        // kRegisterNames, PC is in Core, CONTROL in System and CONTROL_NS in Banked; what is left
        // is FP, which takes in FPSCR and the system registers down to CPACR.
        registers[i].groups = i <= kRegXPSR       ? "Core"
                              : i < kRegBankedS   ? "System"
                              : i < kRegBankedEnd ? "Banked"
                                                  : "FP";
        registers[i].registerId = i;
        registers[i].bitsWide = 32;
        registers[i].hasAccessTable = true;
        access[i].readRegisterFunc = {this, &readRegisterThunk};
        access[i].writeRegisterFunc = {this, &writeRegisterThunk};
    }
    tq::SKIVBase::ParameterHandler* noHandlers = nullptr;
    skiv_.setupSKIVTables(registers, kProcessorRegisterCount, access, kProcessorRegisterCount,
                          noHandlers, 0, processorParameterInfos(), kProcessorParameterCount);

    // Space 0 is the view of the state the processor is in; the others are one state's each.
    struct Space {
        uint32_t id;
        const char* name;
        const char* description;
    };
    const Space spaces[] = {
        {kSpaceCurrent, "Memory", "The bus as the processor sees it"},
        {kSpaceSecure, "Secure", "The bus as Secure state sees it"},
        {kSpaceNonSecure, "NonSecure", "The bus as Non-secure state sees it"},
    };
    for (const Space& space : spaces) {
        skiv_.AddMemorySpace(space.name, space.id == 0 ? "Program memory" : space.description,
                             space.id, 8, 0xFFFFFFFFu, true, 0, 0, 0, 0);
        // The size is 2 to the 32nd, which needs the 64-bit operand: a 32-bit shift could not hold
        // it. All three spaces cover the same addresses and differ in the security state viewOf()
        // picks for them.
        tq::SKIVBase::MemoryBlock* block =
            skiv_.AddMemoryBlock(space.id, space.name, space.description, 0, 0, uint64_t(1) << 32,
                                 1, ksnapi::SKIV_MEM_ReadWrite, kUnitSizes, this, space.id, 0, 0);
        // A space whose block could not be added is left without access functions, and the
        // remaining ones are still set up.
        if (block) {
            block->readBytes = {this, &readMemoryThunk};
            block->writeBytes = {this, &writeMemoryThunk};
        }
    }

    ksnapi::SKIVTargetFeatures_t& features = skiv_.targetFeatures();
    features.nPCRegNum = kRegPC;
    features.nrBreakpointsAvailable = 64;
    // One bit for each kind handled, at the position of the kind's number.
    features.handledBreakpoints = static_cast<uint16_t>((1u << ksnapi::SKIV_BPT_PROGRAM) |
                                                        (1u << ksnapi::SKIV_BPT_INST_STEP));
    ksnapi::copySKIVText(features.targetName, kProcessorComponentType);

    tq::UserSKIVImplementationProtocol& user = skiv_.getUserSKIVPort();
    user.SKIVExecSingleStep.bindFunction(this, &UserCalls::step);
    user.SKIVGetInstructionCount.bindFunction(this, &UserCalls::instructions);
    user.SKIVGetCycleCount.bindFunction(this, &UserCalls::cycles);
}

// ---- services on the simulation thread ------------------------------------------------------

uint64_t ZYLQXEv8MJX::readRegister(uint32_t id) {
    // The contiguous groups are decoded by range first and turned into an index within the group;
    // the switch takes the single registers that remain. An id that fits nowhere reads as 0, so
    // the caller cannot tell it from a register holding 0.
    ThumbCore& c = *core_;
    if (id <= kRegPC) return c.reg(id);
    // Both banks must list their registers in the same order, since they share the index: PSP_S
    // and PSP_NS are each 1 past their bank's start and differ in the flag alone.
    if (id >= kRegBankedS && id < kRegBankedNS) return c.banked(id - kRegBankedS, false);
    if (id >= kRegBankedNS && id < kRegBankedEnd) return c.banked(id - kRegBankedNS, true);
    if (id >= kRegS0 && id < kRegFPSCR) return c.fpRegister(id - kRegS0);
    if (id == kRegFPSCR) return c.fpscr();
    if (id > kRegFPSCR && id < kProcessorRegisterCount) {
        uint32_t v = 0;
        // FPCAR is one past kRegFPCCR and so reads 0xE000EF38. The result is not looked at; v
        // starts at 0 for the case that nothing is stored in it.
        c.debugReadSystem(kFpSystemAddress[id - kRegFPCCR], v);
        return v;
    }
    switch (id) {
        case kRegXPSR:
            // The exception number is kept apart from the flags in the core, so both are joined
            // for the debugger.
            return c.xpsr() | c.ipsr();
        case kRegMSP:
            return c.msp();
        case kRegPSP:
            return c.psp();
        case kRegMSPLIM:
            return c.msplim();
        case kRegPSPLIM:
            return c.psplim();
        case kRegCONTROL:
            return c.control();
        case kRegPRIMASK:
            return c.primask();
        case kRegBASEPRI:
            return c.basepri();
        case kRegFAULTMASK:
            return c.faultmask();
        default:
            return 0;
    }
}

// Returns false when the register does not take the value. The upper 32 bits of the value are
// dropped.
bool ZYLQXEv8MJX::writeRegister(uint32_t id, uint64_t value) {
    ThumbCore& c = *core_;
    const uint32_t v = uint32_t(value);
    if (id == kRegPC) {
        // A new PC runs from there, out of lockup or sleep too.
        c.restartAt(v);
        // The breakpoint to pass over belonged to the old PC. ~0u is odd and instructions lie at
        // even addresses, so it matches none, and a breakpoint at the new PC is honoured.
        skipBreakpointAt_ = ~0u;
        publish();
        return true;
    }
    // PC has been dealt with above, which leaves R0 to R12, SP and LR for the plain write.
    if (id < kRegPC) {
        c.setReg(id, v);
        return true;
    }
    if (id == kRegXPSR) {
        c.setXpsr(v);
        return true;
    }
    if (id >= kRegBankedS && id < kRegBankedNS) return c.setBanked(id - kRegBankedS, false, v);
    if (id >= kRegBankedNS && id < kRegBankedEnd) return c.setBanked(id - kRegBankedNS, true, v);
    if (id >= kRegS0 && id <= kRegFPSCR) {
        if (!c.fpExtension()) return false;
        if (id == kRegFPSCR)
            c.setFpscr(v);
        else
            c.setFpRegister(id - kRegS0, v);
        return true;
    }
    // Without the extension the system address is not touched at all, as the left side already
    // decides the result.
    if (id > kRegFPSCR && id < kProcessorRegisterCount)
        return c.fpExtension() && c.debugWriteSystem(kFpSystemAddress[id - kRegFPCCR], v);
    // MSP to FAULTMASK remain, numbered from MSP as 0, so CONTROL is 4. An id past the last
    // register gets here too, with a larger number, and it is up to setSystemRegister() to turn it
    // down.
    if (!c.setSystemRegister(id - kRegMSP, v)) return false;
    return true;
}

namespace {
// An unknown space id falls back to the current state's view, just as kSpaceCurrent does.
SystemView viewOf(uint32_t space) {
    return space == kSpaceSecure      ? SystemView::Secure
           : space == kSpaceNonSecure ? SystemView::NonSecure
                                      : SystemView::Current;
}
}  // namespace

bool ZYLQXEv8MJX::debugRead(uint64_t address, uint8_t* data, size_t length, uint32_t space) {
    // The end may touch 4 GiB: 4 bytes at 0xFFFFFFFC pass and 5 do not. Beyond it, the cast to 32
    // bits below would wrap to address 0.
    if (address + length > (uint64_t(1) << 32)) return false;
    const SystemView view = viewOf(space);
    if (address >= kSystemBase && address < kSystemEnd) {
        // The system space answers words: narrower reads take their bytes from one.
        for (size_t i = 0; i < length; ++i) {
            uint32_t word = 0;
            const uint32_t a = uint32_t(address + i);
            if (!core_->debugReadSystem(a & ~3u, word, view)) return false;
            // Bytes are numbered from the low end of the word: a read at 0xE000ED01 fetches the
            // word at 0xE000ED00 and shifts it right by 8. The word is fetched anew for each byte,
            // and if a later one fails, the earlier bytes are already in data.
            data[i] = uint8_t(word >> (8 * (a & 3)));
        }
        return true;
    }
    // The current view follows the state the core is in at this call, so the same address can
    // reach different memory before and after a change of state. The Secure view gives false.
    const bool ns =
        view == SystemView::NonSecure || (view == SystemView::Current && core_->nonSecure());
    return memory_->debugRead(uint32_t(address), data, length, ns);
}

bool ZYLQXEv8MJX::debugWrite(uint64_t address, const uint8_t* data, size_t length, uint32_t space) {
    if (address + length > (uint64_t(1) << 32)) return false;
    const SystemView view = viewOf(space);
    if (address >= kSystemBase && address < kSystemEnd) {
        // Unlike reads, writes must be whole aligned words: a narrower one would have to read the
        // register back to fill in the rest, which may not hold what was last written.
        if ((address & 3) != 0 || length != 4) return false;
        uint32_t word;
        // Copied because data need not be aligned for a 32-bit load.
        std::memcpy(&word, data, 4);
        return core_->debugWriteSystem(uint32_t(address), word, view);
    }
    const bool ns =
        view == SystemView::NonSecure || (view == SystemView::Current && core_->nonSecure());
    return memory_->debugWriteIn(uint32_t(address), data, length, ns);
}

// True means the image is in memory, not that the core was restarted with it. When loading fails,
// the error text is handed out and the core's registers are left as they were.
bool ZYLQXEv8MJX::loadApplication(const std::string& file, std::string& error) {
    ElfLoadResult r = loadElfFile(file, *memory_);
    if (!r.ok) {
        error = r.error;
        return false;
    }
    // An image that holds the vector table the reset reads (at INITVTOR_S) starts the core;
    // one beside it (a non-secure image, say) only fills memory, whichever is loaded first.
    const bool holdsResetTable = r.covers(initVtorS_, 8);
    // The 8 bytes are the table's first two words, the initial stack pointer and the reset vector.
    // With a secure image loaded first, a non-secure one after it returns here and the core stays
    // as it is. The other way round, the non-secure image starts the core at its own entry, and
    // the secure one then restarts it.
    if (!holdsResetTable && startFromResetTable_) return true;
    startFromResetTable_ = holdsResetTable;
    // As after a reset with the image in place: MSP and the system registers come from the
    // vector table at VTOR (when the image covers it), the PC is the image's entry.
    resetCore(false);
    // Has to follow the reset, which would otherwise replace this PC; the outputs are updated and
    // the state published last, so that they show the core as it will start.
    core_->restartAt(r.entry);
    updateOutputs();
    publish();
    return true;
}

}  // namespace coremodel
