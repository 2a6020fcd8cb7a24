// The instruction-set core of the processor model: a Thumb interpreter for the integer
// Main Extension, running on a MemoryPort. Instructions are decoded once into records kept
// per 4 KiB page and executed by dispatch on those records; a page's records are dropped
// when the page is written (invalidateDecoded, which the bus layer calls for writes of other
// masters; the core's own stores are checked here).
//
// Not thread-safe: every call comes from the thread that runs the core.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "coremodel/CodePages.h"
#include "coremodel/CoreSystemConfig.h"
#include "coremodel/HostPages.h"
#include "coremodel/LoopState.h"
#include "coremodel/MemoryPort.h"
#include "coremodel/ThumbScs.h"
#include "coremodel/ThumbSystemExceptions.h"

namespace cp {
class SerializationInterface;
}
namespace tq {
class CpiPluginHandlerInterface;
}

namespace coremodel {

// The names under which the core-model library publishes this processor.
constexpr const char* kProcessorModelName = "ZYL_QXEv8M";
constexpr const char* kProcessorComponentType = "ZYLQXEv8MJX";

enum class RunStatus {
    LimitReached,    // the requested number of instructions retired
    Stopped,         // requestStop() during the run (or before it)
    Fault,           // an instruction faulted: faultKind(), faultText(); PC is the faulting one
                     // (without the exception model, and BKPT always)
    Sleeping,        // WFI/WFE or SLEEPONEXIT: nothing runs until a wake-up (advanceSleep)
    Lockup,          // a fault at HardFault or NMI priority: PC 0xEFFFFFFE until reset or NMI
    ResetRequested,  // AIRCR.SYSRESETREQ was written: sysResetRequested() holds until reset()
    Breakpoint,      // the PC is at a breakpoint (setBreakpoints): its instruction has not run
};

enum class FaultKind {
    None,
    UndefinedInstruction,
    InvalidState,  // branch to an even address
    Unaligned,     // an access that must be aligned was not
    FetchBusError,
    DataBusError,
    SupervisorCall,  // SVC without the exception model, or one escalated to HardFault
    Breakpoint,      // BKPT
    DivideByZero,    // SDIV/UDIV by 0 with CCR.DIV_0_TRP
    NoCoprocessor,   // a coprocessor instruction
    MemManage,       // an access the MPU refuses, or execution from an execute-never region of
                     // the default memory map
    StackOverflow,   // a push below MSPLIM/PSPLIM
    SecureFault,     // a security check failed (SFSR tells which)
};

// Register indices of the banked special registers (ThumbCore::banked).
enum BankedRegister : unsigned {
    kBankedMSP,
    kBankedPSP,
    kBankedMSPLIM,
    kBankedPSPLIM,
    kBankedCONTROL,
    kBankedPRIMASK,
    kBankedBASEPRI,
    kBankedFAULTMASK,
    kBankedCount
};

// Views of the system space for debug accesses.
enum class SystemView { Current, Secure, NonSecure };

// The integrity signature that tops a stacked frame with the callee registers.
constexpr uint32_t kIntegritySignature = 0xFEFA125Bu;
constexpr uint32_t kFncReturn = 0xFEFFFFFFu;

struct Insn;
struct ThumbExec;

// What an attached analysis is told of the run, while it is attached.
class ExecutionObserver {
  public:
    // The instruction at `pc` (`length` bytes) went on at `next`, not at pc + length.
    virtual void flowChanged(uint32_t pc, unsigned length, uint32_t next) = 0;
    // A data access of the program, before it is made.
    virtual void dataAccess(uint32_t address, unsigned size, bool isWrite) = 0;

  protected:
    ~ExecutionObserver() = default;
};

class ThumbCore {
  public:
    explicit ThumbCore(MemoryPort& memory);
    ~ThumbCore();
    ThumbCore(const ThumbCore&) = delete;
    ThumbCore& operator=(const ThumbCore&) = delete;

    // Registers 0-15 (15 is the PC: the address of the next instruction to run; bit 0 is
    // dropped on a write). 13 is the active stack pointer.
    uint32_t reg(unsigned n) const;
    void setReg(unsigned n, uint32_t value);
    uint32_t xpsr() const {
        return flagBits() | q_ << 27 | (itstate_ & 3) << 25 | (thumb_ ? 1u << 24 : 0u) |
               uint32_t(ge_) << 16 | (itstate_ >> 2) << 10;
    }
    // Flags, IT state; the T bit and exception number are kept.
    void setXpsr(uint32_t value) {
        loadXpsr(value);
        leaveFastLookup(Leave::ItState);
    }
    uint32_t control() const { return control_ | controlFp(ns_); }
    uint32_t primask() const { return primask_; }
    uint32_t basepri() const { return basepri_; }
    uint32_t faultmask() const { return faultmask_; }
    uint32_t msp() const { return activeIsPsp() ? otherSp_ : r_[13]; }
    uint32_t psp() const { return activeIsPsp() ? r_[13] : otherSp_; }
    uint32_t msplim() const { return msplim_; }
    uint32_t psplim() const { return psplim_; }
    uint32_t ipsr() const { return ipsr_; }

    // ---- exception model and system control space ----------------------------------------
    // Without reset() the core is bare: faults end the run (RunStatus::Fault) and the system
    // control space is not served. reset() turns the exception model on.
    void configure(const CoreSystemConfig& config);
    // The port for 0xE0040000-0xE00FFFFF (the private peripheral bus); none: bus errors.
    void setPrivatePort(MemoryPort* port) { ppb_ = port; }
    // The vector-table offsets the next reset uses.
    void setInitVtor(uint32_t value) { exceptions_.setInitVtor(value); }
    void setInitVtorNs(uint32_t value) { exceptions_.setInitVtorNs(value); }
    // Resets the core and its system registers; MSP and PC come from the vector table.
    void reset();
    bool exceptionModel() const { return exceptions_.on(); }
    // Inputs: interrupt line n (level; pending while asserted), the NMI line (pends on assertion).
    void setIrqLine(unsigned n, bool asserted);
    void setNmi(bool asserted);
    // Outputs.
    bool sysResetRequested() const { return exceptions_.resetRequested(); }
    bool lockedUp() const { return exceptions_.lockedUp(); }
    // Why the core locked up and the PC it was at (the faulting instruction, the handler being
    // entered or, at reset, the reset vector's target); empty text for a lockup restored from
    // a checkpoint.
    const std::string& lockupText() const { return exceptions_.lockupText(); }
    uint32_t lockupPC() const { return exceptions_.lockupPC(); }
    bool sleeping() const { return exceptions_.sleeping(); }
    // Local time: the cycles of the instructions retired plus cycles spent asleep. Without a
    // CPI handler every instruction is one cycle.
    uint64_t cycleCount() const { return icount_ + adjust_ + exceptions_.sleepCycles(); }
    // The cycle of the next SysTick wrap; ~0: none.
    uint64_t nextTimerEvent() const { return exceptions_.sysTick().deadline(); }
    // Debug access to 0xE0000000-0xE00FFFFF as a privileged word access in a view of the
    // security states; false: bus error.
    bool debugReadSystem(uint32_t address, uint32_t& value, SystemView view = SystemView::Current);
    bool debugWriteSystem(uint32_t address, uint32_t value, SystemView view = SystemView::Current);
    // Debug writes of the current state's MSP, PSP, MSPLIM, PSPLIM, CONTROL, PRIMASK, BASEPRI,
    // FAULTMASK (BankedRegister); false for another index.
    bool setSystemRegister(unsigned index, uint32_t value);

    // ---- security extension ---------------------------------------------------------------
    // The core runs in Secure state after reset; nothing is Non-secure until the SAU (or the
    // attribution port) says so.
    bool nonSecure() const { return ns_; }
    // A debugger's change of the security state (the banked registers follow).
    void setNonSecure(bool ns) { setContext(ipsr_, ns, Leave::SecurityState); }
    uint32_t banked(unsigned index, bool ns) const;
    bool setBanked(unsigned index, bool ns, uint32_t value);
    // The attribution port (none: the SAU alone decides).
    void setAttributionPort(AttributionPort* port);
    // Regions overlapping [base, limit] are asked again on next use.
    void invalidateAttribution(uint32_t base, uint32_t limit);
    // Attribution port reads so far (tests).
    uint64_t attributionReads() const { return attributionReads_; }
    // Host-page windows worked out afresh so far, whether or not the memory was asked for the
    // page (tests: what a change of protection dropped comes back through them).
    uint64_t hostPageFills() const { return hostPageFills_; }
    // The debug authentication inputs, as DAUTHSTATUS shows them.
    void setDebugAuthentication(bool dbgen, bool niden, bool spiden, bool spniden);
    // Starts running at `pc` (bit 0 dropped), out of lockup or sleep: a loaded application's
    // entry.
    void restartAt(uint32_t pc);
    // Lets `cycles` pass while asleep (SysTick counts them); no effect when awake.
    void advanceSleep(uint64_t cycles);

    // Runs up to `maxInstructions` instructions, and no further than that many cycles; a stop
    // request ends the run after the instruction that made it.
    RunStatus run(uint64_t maxInstructions);
    // Asks the running core to stop after the current instruction, or the next run to stop
    // at once when none runs.
    void requestStop();
    // Ends the run under way once `cycles` more have run, and at least the instruction under
    // way has retired: its quantum is cut short (the run ends as when its count is reached).
    // No effect between runs, or on a run that ends sooner.
    void shortenRun(uint64_t cycles);
    // Inside run() (a call from a device the core's access reached).
    bool running() const { return running_; }

    // The addresses a run stops before, the instruction there not run (RunStatus::Breakpoint).
    // The run after such a stop runs that instruction (passes the breakpoint), as does the next
    // run after passBreakpoint(). Code on pages without one runs as it runs without any.
    // Between runs only.
    void setBreakpoints(std::vector<uint32_t> addresses);
    const std::vector<uint32_t>& breakpoints() const { return code_.breakpoints(); }
    void passBreakpoint() {
        loop_.passPc = pc_;
        loop_.passCount = icount_;
    }
    uint64_t instructionCount() const { return icount_; }

    FaultKind faultKind() const { return faultKind_; }
    uint32_t faultPC() const { return faultPC_; }
    const std::string& faultText() const { return faultText_; }

    // The DSP extension (on unless switched off): its instructions and APSR.GE. Without it
    // they are UNDEFINED and GE reads as zero.
    void setDspExtension(bool on);
    bool dspExtension() const { return dsp_; }
    // The floating-point extension (on unless switched off): S0-S31, FPSCR and the FP system
    // registers. Without it every floating-point instruction takes the NOCP UsageFault.
    void setFpExtension(bool on);
    bool fpExtension() const { return fp_; }
    uint32_t fpRegister(unsigned n) const { return n < 32 ? s_[n] : 0; }
    void setFpRegister(unsigned n, uint32_t value);
    uint32_t fpscr() const { return fpscr_; }
    void setFpscr(uint32_t value);
    // The regions of each security state's memory protection unit (0 to 16, 8 unless set).
    static constexpr unsigned kMaxMpuRegions = 16;
    void setMpuRegions(unsigned regions);
    unsigned mpuRegions() const { return mpuRegions_; }
    // The system control space's registers and the state behind them (ThumbScs.h).
    static ScsTable<ScsRegister> scsRegisters();
    static ScsTable<ScsState> scsState();

    // Drops the decoded instructions of every page that [address, address + size) touches.
    void invalidateDecoded(uint32_t address, uint32_t size = 1);
    // The memory's notice that the watched code page at `pageAddress` was written (or may
    // have been): its decoded instructions go before the core next runs from it. Any time,
    // inside an instruction too.
    void codeWritten(uint32_t pageAddress);
    // Forgets every host pointer the memory handed out (of the pages in [first, last]).
    void revokeHostPages();
    void revokeHostPages(uint64_t first, uint64_t last);
    // Clears the local exclusive monitor.
    void clearExclusive() { exclusive_ = false; }

    // ---- analysis ------------------------------------------------------------------------
    // Per retired instruction the handler's CPI is charged (the fraction carried), and the
    // observer is told of changes of flow (`flow`) and of data accesses (`data`); null: none.
    // What it is not told of costs nothing: the data accesses it does not hear are served
    // inline from the cached pages, the branches it does not hear stay in the fast run.
    // While either is attached the core runs a loop of its own. Between runs only.
    void setCpiHandler(tq::CpiPluginHandlerInterface* handler);
    void setExecutionObserver(ExecutionObserver* observer, bool flow = true, bool data = true);
    // A CPI that is not positive (or NaN) counts one cycle; a larger one than this, this.
    static constexpr double kMaxCpi = 4294967296.0;

    // ---- checkpoints ----------------------------------------------------------------------
    // Saves (a saving visitor) or restores the object `name`: the registers of both security
    // states, the exception model (NVIC, both SysTicks, the system control block, fault
    // status), the SAU, both MPUs, the local exclusive monitor, sleep and lockup, and the local
    // time. Between runs only. The input line levels and the debug authentication stay what their
    // drivers make them. A restore that fails (std::exception) leaves the core as it was;
    // after one, the decoded code, the host pages and the attribution port's regions are all
    // asked for again.
    void serialize(const char* name, cp::SerializationInterface& visitor);

  private:
    friend struct ThumbExec;
    friend struct ThumbHandlers;
    friend struct ThumbDsp;
    friend struct ThumbFp;
    friend struct ThumbFast;
    using Page = CodePage;
    using TlbEntry = HostPageEntry;
    static constexpr unsigned kUnprivileged = HostPages::kUnprivileged;
    static constexpr unsigned kPrivilegedSet = HostPages::kPrivileged;
    static constexpr uint64_t kNoPage = CodePages::kNoPage;

    // The events after which the run loop looks at the PC's page again before the next
    // instruction (each names itself to leaveFastLookup, the one way out of the fast lookup):
    // what the page's fast answer was worked out for no longer holds, or the next instruction
    // must be looked at on its own.
    enum class Leave : uint8_t {
        Protection,     // an MPU register, or the number of regions
        Attribution,    // the SAU, the attribution port or a region it gave
        SecurityState,  // Secure and Non-secure state switched (a debugger, a call or return)
        Privilege,      // CONTROL.nPRIV changed the privilege of Thread mode
        Breakpoints,    // the breakpoint list
        CodeWritten,    // another master wrote a code page (its watch or its copy told)
        ItState,        // an IT instruction began a block, or the IT state was set
        ThumbState,     // EPSR.T was cleared
        Exception,      // an exception was entered
        ExceptionReturn,
        Lockup,
        Reset,
        Restart,  // a debugger or a loader moved the PC (setReg, restartAt)
        Restore,  // a checkpoint was restored
    };
    // The one way out of the fast lookup: until the run loop enters a page again (enterPage),
    // every instruction's page is looked at. Cheap and idempotent: an event leaves whether or
    // not the lookup was on.
    void leaveFastLookup(Leave why) {
        (void)why;
        code_.leave();
    }
    // The one place the fast lookup is set up (CodePages::enter).
    bool enterPage(uint32_t pc);
    bool stopAtBreakpoint(uint32_t pc);
    // setXpsr on a path that leaves the fast lookup for a reason of its own.
    void loadXpsr(uint32_t value) {
        setFlagBits(value);
        q_ = value >> 27 & 1;
        ge_ = uint8_t(dsp_ ? value >> 16 & 15 : 0);
        itstate_ = (value >> 25 & 3) | (value >> 10 & 0x3F) << 2;
    }
    // The watches of the pages the core writes itself (CodePages::closeWatches) closed while
    // other masters may run, and opened (the fast lookup left if code went) before it goes on.
    void closeWatches() { code_.closeWatches(); }
    void openWatches() {
        if (code_.openWatches()) leaveFastLookup(Leave::CodeWritten);
    }
    // closeWatches and openWatches around a call that may run other masters; outside a run
    // (closed already) they stay closed.
    struct OthersRun {
        explicit OthersRun(ThumbCore& core) : c(core), opens(!core.code_.watchesClosed()) {
            c.closeWatches();
        }
        ~OthersRun() {
            if (opens) c.openWatches();
        }
        OthersRun(const OthersRun&) = delete;
        OthersRun& operator=(const OthersRun&) = delete;
        ThumbCore& c;
        const bool opens;
    };
    const uint8_t* hostToRead(uint32_t pageBase);
    // HostPages::swapAside for the inline accesses, called as the core's own (the fast forms'
    // code is the smaller for it).
    [[gnu::noinline]] const TlbEntry* swapAside(bool write, uint32_t address, uint32_t size);
    // CodePages::storeHit, called as the core's own (the fast forms' code is the smaller).
    void storeHitCode(Page& page, uint32_t address, unsigned size);
    // The slot of `address` in `set` made to answer for it (see TlbEntry): the entry there
    // when its window holds the address, else the one put aside when that one's does (the
    // two change places), else a fresh one, the old put aside.
    TlbEntry& fillRead(uint32_t address) { return fillRead(address, privilegedSet()); }
    TlbEntry& fillWrite(uint32_t address) { return fillWrite(address, privilegedSet()); }
    TlbEntry& fillRead(uint32_t address, unsigned set);
    TlbEntry& fillWrite(uint32_t address, unsigned set);
    unsigned privilegedSet() const { return dataAttr_ ? kPrivilegedSet : kUnprivileged; }
    // The run loop, one code for its two forms (PlainRun, AnalysedRun: ThumbCore.cpp).
    struct PlainRun;
    struct AnalysedRun;
    template <class Run>
    void runLoop();
    template <class Run>
    void runWhole(const Insn& insn, uint32_t pc);
    template <class Run>
    const Insn* runFastAs(const Insn* first);
    void runSlice();  // the loop of the form the attached analysis asks for
    void runSliceAnalysed();
    const Insn* runFast(const Insn* first);
    // At most so many instructions per call of the first fast form: the fast forms jump from
    // one to the next, and should a compiler not make those jumps tail calls, the stack holds
    // no more frames than this, and a straight run more (a part whose count ends inside a
    // run takes the rest of the run from the slice's: ThumbFast::runOut). A slice longer than
    // that runs in parts (runFastInParts).
    static constexpr uint64_t kMaxRun = 1024;
    [[gnu::noinline]] const Insn* runFastInParts(const Insn* insn, uint64_t& rest);
    const Insn* runFastObserved(const Insn* first);
    uint32_t fastPc(const Insn* insn) const;
    void retired(const Insn& insn, uint32_t pc);
    // The CPI handler's cycles for the instruction retired at `pc`.
    void charge(const Insn& insn, uint32_t pc);
    uint64_t execCycles() const { return icount_ + adjust_; }
    void updateAnalysed();
    void stepConditional();
    bool fetchInsn(uint32_t pc, uint16_t& hw1, uint16_t& hw2);

    // Data accesses; false after a fault was raised.
    bool read(uint32_t address, unsigned size, uint32_t& value);
    bool write(uint32_t address, unsigned size, uint32_t value);
    bool readAttr(uint32_t address, unsigned size, uint32_t& value, uint32_t attributes);
    bool checkData(uint32_t address, uint32_t& attributes);
    bool readSplit(uint32_t address, unsigned size, uint32_t& value, uint32_t attributes);
    bool writeSplit(uint32_t address, unsigned size, uint32_t value, uint32_t attributes);
    bool writeAttr(uint32_t address, unsigned size, uint32_t value, uint32_t attributes,
                   AccessStatus* status = nullptr);

    void fault(FaultKind kind, const char* what, uint32_t address = 0, bool addressValid = false);
    void branchTo(uint32_t target);    // plain branch: bit 0 dropped
    void bxWritePC(uint32_t target);   // interworking: bit 0 clear leaves Thumb state
    void blxWritePC(uint32_t target);  // the same, without the return values
    void leaveThumbState();            // EPSR.T cleared: the next instruction faults there
    void setControl(uint32_t value);
    // setControl's work, inline in the fast form of MSR (ThumbFast.cpp, with setControl).
    inline void writeControl(uint32_t value);
    // CONTROL's bits alone: the stack pointer and the privilege are setControl's (in Handler
    // mode, which runs privileged on MSP whatever CONTROL holds, nothing else changes).
    void setControlBits(uint32_t value) {
        control_ = value & 3;
        if (fp_) {
            fpca_ = value & 4;
            if (!ns_) sfpa_ = value & 8;
        }
        fpReady_ = false;
    }
    bool conditionPassed(unsigned cond) const;
    bool activeIsPsp() const { return ipsr_ == 0 && (control_ & 2); }
    bool spLimitFault(uint32_t address) const {
        return address < (activeIsPsp() ? psplim_ : msplim_);
    }
    bool privileged() const { return ipsr_ != 0 || !(control_ & 1); }
    // Whether the privilege changed: each privilege has host pages of its own, granted to its
    // accesses and allowed by the MPU at that privilege; the caller leaves the fast lookup
    // then (the MPU may let one privilege run the page and not the other).
    bool updateDataAttr() {
        const uint32_t attr = privileged() ? uint32_t(kAttrPrivileged) : 0u;
        if (attr == dataAttr_) return false;
        dataAttr_ = attr;
        hostPages_.select(privilegedSet());
        return true;
    }

    // Memory protection (ThumbMpu.cpp).
    enum class MpuAccess { Read, Write, Execute };
    struct Mpu {
        uint32_t ctrl = 0, rnr = 0;
        uint32_t rbar[kMaxMpuRegions] = {}, rlar[kMaxMpuRegions] = {};
        uint32_t mair[2] = {};
    };
    static constexpr uint32_t kMmIaccviol = 1u << 0, kMmDaccviol = 1u << 1, kMmUnstkErr = 1u << 3,
                              kMmStkErr = 1u << 4, kMmLspErr = 1u << 5, kMmarValid = 1u << 7;
    // A unit switched off after it was on, as a context switch does around its region writes:
    // what it was then, and what the core asked for while it is off. The host pages and page
    // answers held from before stay right while it is off (it allows more then); switched on
    // again with the same control value, it drops only what answers otherwise now (the
    // extents of the regions that changed, what was filled meanwhile).
    static constexpr unsigned kMaxOffFills = 16;
    struct MpuOff {
        bool held = false;       // the unit is off, and `before` is what it was while on
        bool codeAsked = false;  // a code page's answer was worked out meanwhile
        unsigned fills = 0;      // the pages filled meanwhile; past kMaxOffFills, too many
        uint32_t filled[kMaxOffFills] = {};
        Mpu before;
        uint64_t sign = 0;  // mpuSign(before)
    };
    // What each layer of host pages not live holds the answers of (HostPages::kLayers): the
    // security state and its unit as it was when the layer was live. An enable that brings a
    // unit back to what a layer holds makes that layer live (mpuLayerBack), and so does a
    // change of security state (hostPagesOfState).
    struct MpuLayer {
        bool ns = false;
        Mpu mpu;
        uint64_t sign = 0;  // mpuSign(mpu): layers that differ mostly differ there
    };
    uint64_t mpuSign(const Mpu& m) const;
    // What a region (its RBAR and RLAR) and the control value with the attributes add to
    // mpuSign: a fold, so that a write changes the kept sign by its old and new terms alone.
    static uint64_t mpuSignTerm(uint32_t rbar, uint32_t rlar) {
        return uint64_t(rbar) << 32 | rlar;
    }
    static uint64_t mpuSignHead(uint32_t ctrl, const uint32_t (&mair)[2]) {
        return (uint64_t(ctrl) << 32 | mair[0]) ^ uint64_t(mair[1]) << 16;
    }
    // The kept sign of state `ns`'s unit, if kept, changed by `delta` (what a write changed of
    // its terms).
    void mpuSignMoved(bool ns, uint64_t delta) { mpuSignOf_[ns] ^= delta; }
    // mpuSign of state `ns`'s unit as it is, kept across its writes (each changes it by its
    // terms: mpuSignMoved) until a reset or a restore (a sign kept wrong would only miss a
    // layer: the units are compared whole after it).
    uint64_t mpuSignNow(bool ns) {
        if (!mpuSignKept_[ns]) {
            mpuSignOf_[ns] = mpuSign(mpu_[ns ? 1 : 0]);
            mpuSignKept_[ns] = true;
        }
        return mpuSignOf_[ns];
    }
    void mpuReset();
    // Everything the MPU may have answered is asked again (`grantsHold`: the memory's grants
    // are kept, as after a register write; not after a reset or a restore).
    void mpuChanged(bool grantsHold = false);
    // Region `r` of `m` went from (oldBar, oldLar) to its current value: drops what answered
    // for the old and the new extents (nothing when no answer can have changed).
    void mpuRegionChanged(const Mpu& m, uint32_t oldBar, uint32_t oldLar, unsigned r);
    // Drops host pages for a change of protection, the memory's grants kept (HostPages):
    // all of them, those of the pages in [first, last], or those of the pages in [first,
    // last] that may now answer otherwise.
    void dropHostPages();
    // A change of security state from `was`: the live layer is kept for that state, and the
    // one kept for the new state and its unit as they are (or a free one) is made live.
    void hostPagesOfState(bool was);
    // The layer not live that holds the answers for state `ns` with unit `m`, else a free one
    // (`evict`: else the one live longest ago, emptied), else HostPages::kLayers.
    unsigned mpuLayerFor(bool ns, const Mpu& m, uint64_t sign, bool evict);
    void mpuLayerLive(unsigned layer);
    void dropHostPages(uint64_t first, uint64_t last);
    void dropHostPagesMpuRefuses(uint64_t first, uint64_t last);
    void mpuCtrlWritten(Mpu& m, uint32_t old, uint64_t oldSign, bool ns);
    void mpuOnAgain(const Mpu& m, MpuOff& off, bool ns);
    bool mpuLayerBack(const Mpu& m, const MpuOff& off);
    bool mpuSameAnswers(const Mpu& a, const Mpu& b) const;
    void mpuMairChanged(const Mpu& m, const uint32_t (&oldMair)[2]);
    void mpuExtentChanged(uint32_t rbar, uint32_t rlar);
    void mpuCodeChanged(uint32_t first, uint32_t last);
    // A host page filled at `address` (fillRead, fillWrite): kept when the current state's
    // unit is off after it was on.
    void mpuFilled(uint32_t address) {
        MpuOff& off = mpuOff_[ns_ ? 1 : 0];
        if (__builtin_expect(off.held, 0)) mpuFilledWhileOff(off, address);
    }
    static void mpuFilledWhileOff(MpuOff& off, uint32_t address);
    // The MPU's registers that do more than show a value (the system control space's table
    // names each): RBAR and RLAR of alias `alias`, CTRL, RNR, MAIR0 and MAIR1.
    static unsigned mpuRegionOf(const Mpu& m, unsigned alias) {
        return alias ? (m.rnr & ~3u) + alias : m.rnr;
    }
    uint32_t mpuRegion(unsigned alias, bool limit, bool ns) const;
    uint64_t mpuRegionLanes(Mpu& m, unsigned r, bool limit, uint32_t value, uint32_t laneMask);
    unsigned mpuRegionWords(uint32_t word, uint32_t list, bool ns);
    void setMpuRegion(unsigned alias, bool limit, uint32_t value, uint32_t laneMask, bool ns);
    void setMpuCtrl(uint32_t value, bool ns);  // the whole new value (the row's rule applied)
    void setMpuRnr(uint32_t value, uint32_t laneMask, bool ns);
    void setMpuMair(unsigned n, uint32_t value, bool ns);
    bool mpuAllows(uint32_t address, MpuAccess kind, bool priv, bool ns) const;
    bool mpuRegionAllows(const Mpu& m, uint32_t address, MpuAccess kind, bool priv) const;
    bool mpuHitAllows(const Mpu& m, int hit, MpuAccess kind, bool priv) const;
    bool mpuPageAllows(uint32_t pageBase, MpuAccess kind, bool priv) const;
    int mpuPageAnswers(const Mpu& m, uint32_t pageBase) const;
    bool mpuWindow(uint32_t address, MpuAccess kind, bool priv, uint32_t& first,
                   uint32_t& last) const;
    bool mpuCheckData(uint32_t address, uint32_t attributes, bool write);
    bool mpuCheckFetch(uint32_t pc);
    bool mpuRangeAllows(uint32_t address, uint32_t bytes, bool write, bool priv, bool ns) const;

    // Security (ThumbSecurity.cpp).
    struct Bank {
        uint32_t msp = 0, psp = 0, msplim = 0, psplim = 0;
        uint32_t control = 0, primask = 0, basepri = 0, faultmask = 0;
    };
    struct Attribution {
        uint8_t security = 0;  // 0 Secure, 1 Non-secure callable, 2 Non-secure
        bool exempt = false;
        bool sauValid = false, idauValid = false;
        uint8_t sauRegion = 0, idauRegion = 0;
        uint32_t first = 0, last = 0xFFFFFFFFu;  // the stretch the answer holds for
    };
    static constexpr uint8_t kSecure = 0, kNsc = 1, kNonSecureMem = 2;
    Bank saveBank() const;
    void loadBank(const Bank& bank);
    // A change of mode or security state, for the event `why` (the fast lookup is left).
    void setContext(uint32_t ipsr, bool ns, Leave why) {
        leaveFastLookup(why);
        if (ns != ns_) return switchContext(ipsr, ns);
        // The same state: only the stack pointer may change with the mode.
        const bool wasPsp = activeIsPsp();
        ipsr_ = ipsr;
        if (wasPsp != activeIsPsp()) std::swap(r_[13], otherSp_);
        fpReady_ = false;
        alignTrap_ = (exceptions_.scb().ccr[ns_] & 8) ? 3 : 0;
        updateDataAttr();
    }
    void switchContext(uint32_t ipsr, bool ns);
    // CONTROL.SPSEL of a state. Set only in Handler mode, where it moves no stack pointer.
    bool spselOf(bool ns) const { return ((ns == ns_ ? control_ : other_.control) & 2) != 0; }
    void setSpsel(bool ns, bool spsel) {
        uint32_t& control = ns == ns_ ? control_ : other_.control;
        control = (control & ~2u) | (spsel ? 2u : 0u);
    }
    void attributionChanged();
    Attribution attribute(uint32_t address);
    uint32_t hostPageAttributes(const Attribution& a, uint32_t privilege) const;
    // The window of a fresh entry for an access of `kind` at `address` at `privilege`, and
    // whether the access may be served from host memory there; `a` gets the attribution.
    bool hostWindow(uint32_t address, MpuAccess kind, uint32_t privilege, TlbEntry& e,
                    Attribution& a);
    bool idauRegion(uint32_t address, AttributionRegion& region);
    // (`record`: the plain record at `pc`, which is run should the check pass; null: none.)
    bool fetchAllowed(uint32_t pc, const Insn* record = nullptr);
    bool frameAllowed(uint32_t address, uint32_t size, bool ns);
    uint32_t frameSecurity(uint32_t address, bool ns);
    bool pageExecutable(Page& page);
    bool pageRunsWhole(const Page& page) const;
    bool returnsAtOnce(const Insn& insn) const;
    [[gnu::noinline]] bool pageExecutableAgain(Page& page);
    void stepSlow();
    void secureFault(uint32_t sfsrBits, const char* what, uint32_t address = 0,
                     bool addressValid = false);
    void functionReturn();
    void bxns(uint32_t target);
    void blxns(uint32_t target);
    void sg();
    uint32_t testTarget(uint32_t address);
    void sauChanged();  // an SAU register write changed the attribution
    uint32_t dauthStatus() const;

    // Floating-point context (ThumbFp.cpp).
    bool fpCheck();
    bool preserveFpState();
    bool lazyFpStacking() const { return fpccr_[0] & (1u << 30); }              // FPCCR.LSPEN
    bool extendedFrameAll() const { return !ns_ && (fpccr_[0] & (1u << 26)); }  // FPCCR.TS
    bool stackFpContext(uint32_t basic, bool toNs);
    unsigned unstackFpContext(uint32_t basic, bool retNs);
    void vlstm(uint32_t at);
    void vlldm(uint32_t at);
    uint32_t fpccrRead(bool ns) const;
    void fpccrWrite(uint32_t value, bool ns);
    uint32_t controlFp(bool ns) const { return (fpca_ ? 4u : 0u) | (!ns && sfpa_ ? 8u : 0u); }

    // Checkpoints (ThumbCheckpoint.cpp).
    void visitState(const char* name, cp::SerializationInterface& visitor);
    // The system control space's state (ThumbScs.cpp): its values of a group (and of a
    // state, for the banked groups) visited, and all of them reset.
    void visitScsState(cp::SerializationInterface& visitor, ScsGroup group, unsigned state);
    void resetScsState();
    void checkRestored() const;
    void afterRestore();

    // The exception model (ThumbSystemExceptions.h) as the core asks it: with the core's masks
    // and security state. Reset, the lines and lockup are ThumbSystem.cpp's.
    static constexpr unsigned kMaxIrq = ExceptionModel::kMaxIrq;
    static constexpr uint64_t kNever = ~uint64_t(0);
    using Exc = ExceptionModel::Exc;
    void attention();  // something changed: the run loop looks at exceptions next
    bool service();    // between instructions; false: the run ends (status_ says why)
    // SVC pends where its priority preempts the execution priority (true); else nothing is
    // done and it escalates. The SVC just pended entered as service() would enter it (true),
    // or left to it.
    bool svcPends();
    bool svcTakenNow();
    Exc instance(unsigned exc) const { return exceptions_.instance(exc, ns_); }
    ExceptionModel::Masks masks() const {
        return {primask_,       basepri_,         faultmask_, other_.primask,
                other_.basepri, other_.faultmask, ns_};
    }
    int executionPriority(bool withPrimask = true) const {
        // Thread mode with nothing active and no mask set (an interrupt of the thread): 256.
        const uint32_t raised = exceptions_.activeCount() | basepri_ | faultmask_ | other_.basepri |
                                other_.faultmask | (withPrimask ? primask_ | other_.primask : 0u);
        return raised ? raisedPriority(withPrimask) : 256;
    }
    // The masks built out of line: inline callers (the MPU's check) stay as small.
    int raisedPriority(bool withPrimask) const;
    Exc selectPending(bool withPrimask = true) const {
        return exceptions_.selectPending([&] { return executionPriority(withPrimask); });
    }
    // Taking exceptions, their entry and return (ThumbSystemEntry.cpp).
    bool enterQuickly(Exc exc);
    // Inside a slice, after the fast loop's record that made an exception takeable (outside
    // IT blocks): that exception entered as service() would enter it between slices, where
    // the common entry takes it; false, nothing done, for any other.
    bool enterFromLoop();
    void enterException(Exc exc, bool tailChain, uint32_t excReturn = 0);
    // The steps of an entry (enterException): a fault while stacking is its status bits
    // (CFSR, or SFSR for AUVIOL) and the exception it raises.
    struct StackingFault {
        uint32_t bits = 0;
        Exc exc;
    };
    void frameWords(uint32_t sp, uint32_t (&words)[8]) const;
    void enterHandler(Exc exc, uint32_t excReturn);
    uint32_t stackContext(Exc exc, StackingFault& derived);
    uint32_t writeFrame(Exc exc, uint32_t frame, bool callee, unsigned fpBytes,
                        const uint32_t (&words)[8]);
    uint32_t chainContext(Exc exc, uint32_t excReturn, StackingFault& derived);
    void vectorUnread(Exc exc);
    void stackingFailed(Exc exc, uint32_t excReturn, const StackingFault& derived);
    bool pushCallee(uint32_t& frame);
    bool threadReturnRefused(Exc exc, bool toThread) const;
    void resumeFrom(const uint32_t (&words)[8], bool ns);
    void sleepIfOnExit(bool toThread, bool ns);
    bool returnQuickly(uint32_t excReturn);
    // The common return made inside the fast loop, where it cannot tail-chain: false, nothing
    // done, for any other.
    bool returnFromLoop(uint32_t excReturn);
    bool retire(Exc exc, uint32_t excReturn);
    void exceptionReturn(uint32_t excReturn);
    // The steps of a return (exceptionReturn).
    bool returnAllowed(uint32_t excReturn, Exc exc);
    void unstackingFailed(Exc exc, FaultKind kind, const char* what, uint32_t cfsr);
    bool unstackCallee(Exc exc, uint32_t& sp, uint32_t (&callee)[8]);
    bool unstackBasic(Exc exc, uint32_t sp, bool retNs, bool fpNow, bool privilege,
                      uint32_t (&words)[8]);
    void raiseFault(unsigned exc, uint32_t cfsrBits);
    void raiseDerivedFault(Exc exc, uint32_t cfsrBits);
    void enterLockup(std::string why);
    std::string atPriority() const {
        return ExceptionModel::atPriority(ipsr_, executionPriority());
    }
    // The host pages of frames and vectors (ThumbSystemEntry.cpp).
    const TlbEntry* privilegedRead(uint32_t address, uint32_t size);
    const TlbEntry* privilegedReadAgain(uint32_t address, uint32_t size);
    bool unprivilegedHolds(uint32_t address, uint32_t size, bool write);
    const TlbEntry* privilegedWrite(uint32_t address, uint32_t size);
    const TlbEntry* privilegedWriteAgain(uint32_t address, uint32_t size);
    // Privileged word accesses of state `ns` (frames, vectors); Non-secure memory is reached
    // with Non-secure accesses from either state. The attribution check of a frame is
    // frameAllowed, asked first.
    bool busRead(uint32_t address, uint32_t& value, bool ns = false);
    bool busWrite(uint32_t address, uint32_t value, bool ns = false);
    AccessStatus systemRead(uint32_t address, unsigned size, uint32_t& value, uint32_t attr);
    AccessStatus systemWrite(uint32_t address, unsigned size, uint32_t value, uint32_t attr);
    // The system control space by its register table (ThumbScs.cpp); its registers'
    // handlers are Scs's.
    struct Scs;
    uint32_t scsRead(uint32_t offset, bool ns);
    // False: the write changed nothing the run loop looks at between instructions.
    bool scsWrite(uint32_t offset, uint32_t value, uint32_t byteMask, bool ns);
    // Every write of a register, by whatever path: the lanes it takes and its row's rule.
    inline void scsWriteRow(const ScsRegister& r, uint32_t offset, uint32_t value,
                            uint32_t byteMask, bool ns);
    static const ScsRegister* scsRegister(uint32_t offset);  // the row of a word; null: none
    // The fast forms' stores to the MPU's registers (ThumbSystem.cpp): a word, and an STM's
    // words (the registers of `list`, lowest first) as a context switch writes its regions;
    // and a word load from them (a switch reads MPU_CTRL to clear its enable). False: the
    // access takes the full way.
    bool mpuStore(uint32_t address, uint32_t value);
    bool mpuStoreWords(uint32_t address, uint32_t list);
    bool mpuLoad(uint32_t address, uint32_t& value);
    bool mpuStoreReaches(uint32_t address, uint32_t bytes, uint32_t& offset, bool& view) const;
    static const ScsRegister& mpuRow(uint32_t offset);  // the row of an MPU word
    // The fast forms' word store to ICSR (a kernel sets PendSV there): false, nothing done, for
    // any other. `take`: an exception is to be taken after it.
    bool icsrStore(uint32_t address, uint32_t value, bool& take);
    // SysTick's wraps due now pend its exceptions.
    void sysTickExpired() { exceptions_.sysTickExpired(cycleCount()); }
    void waitForInterrupt() {
        exceptions_.waitForInterrupt();
        attention();
    }
    void waitForEvent() {
        if (exceptions_.waitForEvent()) attention();
    }
    void sendEvent() { exceptions_.sendEvent(); }
    // The fault the current instruction raised (fault(), then the callers' status bits).
    const ExceptionModel::SyncFault& syncFault() const { return exceptions_.syncFault(); }

    MemoryPort& memory_;
    uint32_t r_[16] = {};
    // The flags, each kept as the instruction that sets them has it at hand, so that setting
    // them packs nothing: N is bit 63 and Z "bits 0-31 are 0" of nz_ (a 32-bit result
    // sign-extended: setNZ; any other pair as setNzcv writes it), C and V are c_ and v_ (0 or
    // 1: the host's carry and overflow, each stored as it comes out). Q apart.
    int64_t nz_ = 1;
    uint8_t c_ = 0, v_ = 0;
    uint32_t q_ = 0;
    uint32_t carry() const { return c_; }
    void setNZ(uint32_t result) { nz_ = int32_t(result); }
    // The flags as bits 3-0: N, Z, C, V (what the condition tables index by).
    uint32_t nzcv() const {
        return uint32_t(uint64_t(nz_) >> 63) << 3 | uint32_t(uint32_t(nz_) == 0) << 2 |
               uint32_t(c_) << 1 | v_;
    }
    void setNzcv(uint32_t f) {
        nz_ = (f & 8 ? INT64_MIN : 0) | (f & 4 ? 0 : 1);
        c_ = f >> 1 & 1;
        v_ = f & 1;
    }
    // The flags at bits 31-28, as xPSR holds them, each moved to its place by itself (no
    // branch, no test of the others).
    uint32_t flagBits() const {
        return (uint32_t(uint64_t(nz_) >> 32) & 0x80000000u) | uint32_t(uint32_t(nz_) == 0) << 30 |
               uint32_t(c_) << 29 | uint32_t(v_) << 28;
    }
    void setFlagBits(uint32_t bits) {
        nz_ = int64_t(uint64_t(bits & 0x80000000u) << 32) | int64_t(~bits >> 30 & 1);
        c_ = bits >> 29 & 1;
        v_ = bits >> 28 & 1;
    }
    // Whether condition Cond holds, from the flags as they are kept.
    template <unsigned Cond>
    bool holds() const {
        const bool z = uint32_t(nz_) == 0;
        const bool nv = (nz_ < 0) == bool(v_);
        switch (Cond >> 1) {
            case 0:
                return z != bool(Cond & 1);
            case 1:
                return bool(c_) != bool(Cond & 1);
            case 2:
                return (nz_ < 0) != bool(Cond & 1);
            case 3:
                return bool(v_) != bool(Cond & 1);
            case 4:
                return (c_ && !z) != bool(Cond & 1);
            case 5:
                return nv != bool(Cond & 1);
            case 6:
                return (!z && nv) != bool(Cond & 1);
            default:
                return true;
        }
    }
    uint32_t itstate_ = 0;
    uint32_t pc_ = 0;       // address of the instruction being run
    uint32_t next_ = 0;     // address of the next one
    uint32_t otherSp_ = 0;  // the stack pointer not selected (MSP or PSP)
    uint32_t msplim_ = 0, psplim_ = 0;
    uint32_t control_ = 0, primask_ = 0, basepri_ = 0, faultmask_ = 0;
    uint32_t dataAttr_ = kAttrPrivileged;
    uint64_t icount_ = 0;
    uint64_t limit_ = 0;
    uint64_t runLimit_ = 0;
    bool faulted_ = false;
    bool stopPending_ = false;
    bool running_ = false;
    bool dsp_ = true;    // the DSP extension
    bool thumb_ = true;  // EPSR.T: clear, the next instruction faults (INVSTATE)
    RunStatus status_ = RunStatus::LimitReached;
    bool exclusive_ = false;
    uint8_t ge_ = 0;  // APSR.GE[3:0]
    // Floating point: the registers, CONTROL.FPCA (one for both states) and CONTROL_S.SFPA.
    bool fp_ = true;
    bool fpReady_ = false;  // the checks of fpCheck() hold: instructions skip them
    bool fpca_ = false, sfpa_ = false;
    bool lspact_ = false;   // a lazy preservation is pending, for the context of...
    bool lazyNs_ = false;   // ...this state (FPCCR.S clear)
    bool lazyAll_ = false;  // ...with S16-S31 in its space
    uint32_t fpscr_ = 0;
    uint32_t s_[32] = {};
    // Per state ([0] Secure, [1] Non-secure); FPCCR's shared bits live in fpccr_[0]. A bare
    // core (no reset) has full access to the extension.
    uint32_t cpacr_[2] = {0xF00000u, 0xF00000u}, nsacr_ = 0xC00u;
    uint32_t fpccr_[2] = {0xC0000000u, 0xC0000000u}, fpcar_[2] = {}, fpdscr_[2] = {};
    uint32_t exclusiveAddr_ = 0;
    FaultKind faultKind_ = FaultKind::None;
    uint32_t faultPC_ = 0;
    std::string faultText_;

    // Exception model.
    MemoryPort* ppb_ = nullptr;
    ExceptionModel exceptions_;  // NVIC, system control block, SysTick (ThumbSystemExceptions.h)
    uint32_t ipsr_ = 0;
    uint32_t alignTrap_ = 0;  // 3 with CCR.UNALIGN_TRP: the mask of address bits that fault

    // Security.
    bool ns_ = false;  // the current state is Non-secure
    Bank other_;       // the registers of the state not current
    uint32_t sfar_ = 0;
    Mpu mpu_[2];  // [0] Secure, [1] Non-secure
    MpuOff mpuOff_[2];
    MpuLayer mpuLayers_[HostPages::kLayers];
    uint64_t mpuSignOf_[2] = {};
    bool mpuSignKept_[2] = {};
    uint64_t layerLive_[HostPages::kLayers] = {};  // when each layer was last made live
    uint64_t layerClock_ = 0;
    unsigned mpuRegions_ = 8;
    bool mpuOn_ = false;  // either MPU enabled
    uint32_t sauCtrl_ = 0, sauRnr_ = 0, sauRbar_[8] = {}, sauRlar_[8] = {};
    AttributionPort* idau_ = nullptr;
    std::vector<AttributionRegion> idauCache_;
    uint64_t attributionReads_ = 0;
    uint64_t hostPageFills_ = 0;
    uint32_t attrGeneration_ = 1;  // bumped whenever any attribution may have changed
    // The lowest and the highest code page whose answer pageExecutable ever kept: a change
    // of protection outside needs no new generation.
    uint32_t answeredFirst_ = ~0u, answeredLast_ = 0;
    uint32_t dauth_ = 0xFF;  // dbgen, niden, spiden, spniden as DAUTHSTATUS fields
    // The attribution the last fetch checked on its own found (fetchAllowed), over the
    // stretch it holds for, while no attribution changed (attrGeneration_): a page whose
    // attribution is not uniform runs instruction by instruction, each fetch checked.
    struct FetchAttribution {
        uint32_t generation = 0;
        uint32_t first = 1, last = 0;  // empty
        uint8_t security = 0;
    };
    FetchAttribution fetchSeen_;

    LoopState loop_;  // the run loop's own registers (LoopState.h)
    // The decoded code pages, the watches and the fast lookup (the host pages are bound to
    // it here and built below: it uses them only later).
    CodePages code_{memory_, hostPages_, [this](uint32_t page) { return hostToRead(page); }};
    HostPages hostPages_;  // per privilege, [kUnprivileged] and [kPrivilegedSet]

    // Analysis. Time runs in cycles: instructions plus `adjust_` (charged cycles minus
    // instructions, modulo 2^64; 0 unless a CPI handler charged). The run limits and the
    // SysTick deadline count cycles; a run also stops after as many instructions.
    tq::CpiPluginHandlerInterface* cpi_ = nullptr;
    ExecutionObserver* flowObserver_ = nullptr;  // the observer while it hears changes of flow
    ExecutionObserver* dataObserver_ = nullptr;  // and while it hears data accesses
    bool analysed_ = false;                      // the analysed loop runs
    uint64_t adjust_ = 0;
    double cpiFraction_ = 0;  // 0 <= f < 1, carried to the next instruction
    uint64_t insnLimit_ = 0;
    const Insn* stepped_ = nullptr;  // the record stepSlow or stepConditional ran
};

// A Plain register's handler is handed the whole new value: the row's writable bits (those the
// view may write) of the lanes written from `value`, the others as the register reads (no
// Plain register's read has a side effect). Inline: the fast loop's MPU stores take it too.
inline void ThumbCore::scsWriteRow(const ScsRegister& r, uint32_t offset, uint32_t value,
                                   uint32_t byteMask, bool ns) {
    if (!r.onWrite || (!r.lanes && byteMask != 0xF)) return;  // else word writes only
    const uint32_t lanes = scsLaneMask(byteMask);
    if (r.write == ScsWrite::Plain) {
        const uint32_t taken = r.writable & lanes & ~(ns ? r.secureOnly : 0u);
        value = (r.onRead(*this, offset, ns) & ~taken) | (value & taken);
    } else {
        value &= lanes;
    }
    r.onWrite(*this, offset, value, byteMask, ns);
}

}  // namespace coremodel
