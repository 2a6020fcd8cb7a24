// The instruction-set core of the processor model: a Thumb interpreter for the integer
// Main Extension, running on a MemoryPort. Instructions are decoded once into records kept
// per 4 KiB page and executed by dispatch on those records; a page's records are dropped
// when the page is written (invalidateDecoded, which the bus layer calls for writes of other
// masters; the core's own stores are checked here).
//
// Not thread-safe: every call comes from the thread that runs the core.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "coremodel/MemoryPort.h"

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
    MemManage,       // execution from an execute-never region of the default memory map
    StackOverflow,   // a push below MSPLIM/PSPLIM
};

// Settings of the exception model; the port layer fills them from the component's parameters.
struct CoreSystemConfig {
    unsigned numIrq = 16;              // user interrupts (0 to 496); lines from here up are ignored
    uint32_t initVtor = 0x10000000u;   // vector table at reset
    uint64_t coreClockHz = 100000000;  // core cycles per second (one cycle per instruction)
    uint64_t stclkHz = 0;              // SysTick reference clock; 0: none (CALIB.NOREF)
};

struct Insn;
struct ThumbExec;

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
    uint32_t xpsr() const;
    void setXpsr(uint32_t value);  // flags, IT state; the T bit and exception number are kept
    uint32_t control() const { return control_; }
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
    // The vector-table offset the next reset uses.
    void setInitVtor(uint32_t value) { initVtor_ = value & 0xFFFFFF80u; }
    // Resets the core and its system registers; MSP and PC come from the vector table.
    void reset();
    bool exceptionModel() const { return excModel_; }
    // Inputs: interrupt line n (level; pending while asserted), the NMI line (pends on assertion).
    void setIrqLine(unsigned n, bool asserted);
    void setNmi(bool asserted);
    // Outputs.
    bool sysResetRequested() const { return sysResetReq_; }
    bool lockedUp() const { return lockup_; }
    bool sleeping() const { return sleeping_; }
    // Local time: instructions retired plus cycles spent asleep.
    uint64_t cycleCount() const { return icount_ + sleepCycles_; }
    // The cycle of the next SysTick wrap; ~0: none.
    uint64_t nextTimerEvent() const { return stDeadline_; }
    // Debug access to 0xE0000000-0xE00FFFFF as a privileged word access; false: bus error.
    bool debugReadSystem(uint32_t address, uint32_t& value);
    bool debugWriteSystem(uint32_t address, uint32_t value);
    // Debug writes of MSP, PSP, MSPLIM, PSPLIM, CONTROL, PRIMASK, BASEPRI, FAULTMASK (0-7);
    // false for another index.
    bool setSystemRegister(unsigned index, uint32_t value);
    // Starts running at `pc` (bit 0 dropped), out of lockup or sleep: a loaded application's
    // entry.
    void restartAt(uint32_t pc);
    // Lets `cycles` pass while asleep (SysTick counts them); no effect when awake.
    void advanceSleep(uint64_t cycles);

    // Runs up to `maxInstructions` instructions; a stop request ends the run after the
    // instruction that made it.
    RunStatus run(uint64_t maxInstructions);
    // Asks the running core to stop after the current instruction, or the next run to stop
    // at once when none runs.
    void requestStop();
    // Inside run() (a call from a device the core's access reached).
    bool running() const { return running_; }
    uint64_t instructionCount() const { return icount_; }

    FaultKind faultKind() const { return faultKind_; }
    uint32_t faultPC() const { return faultPC_; }
    const std::string& faultText() const { return faultText_; }

    // Drops the decoded instructions of every page that [address, address + size) touches.
    void invalidateDecoded(uint32_t address, uint32_t size = 1);
    // Forgets every host pointer the memory handed out.
    void revokeHostPages();
    // Clears the local exclusive monitor.
    void clearExclusive() { exclusive_ = false; }

  private:
    friend struct ThumbExec;
    friend struct ThumbHandlers;
    struct Page;
    struct TlbEntry {
        uint32_t tag = ~0u;       // page number, ~0: empty
        uint8_t* base = nullptr;  // nullptr: through the memory port
        Page* code = nullptr;     // write entries: decoded records of the page
    };
    static constexpr unsigned kTlbSize = 256;
    static constexpr unsigned kCodeCacheSize = 64;
    static constexpr uint64_t kNoPage = uint64_t(1) << 40;

    Page* pageFor(uint32_t pc);
    void resetPage(Page& page);
    void storeHitCode(Page& page, uint32_t address, unsigned size);
    uint8_t* fillRead(uint32_t address);
    TlbEntry& fillWrite(uint32_t address);
    void runSlice();
    void stepConditional();
    bool fetchInsn(uint32_t pc, uint16_t& hw1, uint16_t& hw2);

    // Data accesses; false after a fault was raised.
    bool read(uint32_t address, unsigned size, uint32_t& value);
    bool write(uint32_t address, unsigned size, uint32_t value);
    bool readAttr(uint32_t address, unsigned size, uint32_t& value, uint32_t attributes);
    bool writeAttr(uint32_t address, unsigned size, uint32_t value, uint32_t attributes,
                   AccessStatus* status = nullptr);

    void fault(FaultKind kind, const char* what, uint32_t address = 0, bool addressValid = false);
    void branchTo(uint32_t target);   // plain branch: bit 0 dropped
    void bxWritePC(uint32_t target);  // interworking: bit 0 must be set
    void setControl(uint32_t value);
    bool conditionPassed(unsigned cond) const;
    bool activeIsPsp() const { return ipsr_ == 0 && (control_ & 2); }
    bool privileged() const { return ipsr_ != 0 || !(control_ & 1); }
    void updateDataAttr() { dataAttr_ = privileged() ? uint32_t(kAttrPrivileged) : 0u; }

    // Exception model (ThumbSystem.cpp).
    static constexpr unsigned kMaxIrq = 496;
    static constexpr unsigned kIrqWords = (kMaxIrq + 31) / 32;
    static constexpr uint64_t kNever = ~uint64_t(0);
    void attention();  // something changed: the run loop looks at exceptions next
    bool service();    // between instructions; false: the run ends (status_ says why)
    int priorityOf(unsigned exc) const;
    int groupPriority(int priority) const;
    int executionPriority(bool withPrimask = true) const;
    bool isActive(unsigned exc) const;
    bool isPending(unsigned exc) const;
    void setPending(unsigned exc, bool on);
    void setActive(unsigned exc, bool on);
    bool anyActiveBut(unsigned exc) const;
    unsigned highestPending(int& priority) const;
    unsigned selectPending(bool withPrimask = true) const;
    void enterException(unsigned exc, bool tailChain, uint32_t excReturn = 0);
    void exceptionReturn(uint32_t excReturn);
    void raiseFault(unsigned exc, uint32_t cfsrBits);
    void raiseDerivedFault(unsigned exc, uint32_t cfsrBits);
    unsigned lateFaultTarget(unsigned exc);
    void enterLockup();
    bool busRead(uint32_t address, uint32_t& value);
    bool busWrite(uint32_t address, uint32_t value);
    AccessStatus systemRead(uint32_t address, unsigned size, uint32_t& value, uint32_t attr);
    AccessStatus systemWrite(uint32_t address, unsigned size, uint32_t value, uint32_t attr);
    uint32_t scsRead(uint32_t offset);
    void scsWrite(uint32_t offset, uint32_t value, uint32_t byteMask);
    // SysTick.
    uint64_t stTicks(uint64_t cycles) const;
    uint32_t stValue() const;
    void stRebase(uint32_t value);
    void stSchedule();
    void stExpire();
    void waitForInterrupt();
    void waitForEvent();
    void sendEvent();

    MemoryPort& memory_;
    uint32_t r_[16] = {};
    uint32_t n_ = 0, z_ = 0, c_ = 0, v_ = 0, q_ = 0;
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
    RunStatus status_ = RunStatus::LimitReached;
    bool exclusive_ = false;
    uint32_t exclusiveAddr_ = 0;
    FaultKind faultKind_ = FaultKind::None;
    uint32_t faultPC_ = 0;
    std::string faultText_;

    // Exception model.
    bool excModel_ = false;
    MemoryPort* ppb_ = nullptr;
    CoreSystemConfig config_;
    uint32_t ipsr_ = 0;
    unsigned syncFault_ = 0;  // the exception of the fault the current instruction raised
    uint32_t syncCfsr_ = 0;
    uint32_t irqPending_[kIrqWords] = {}, irqActive_[kIrqWords] = {}, irqEnabled_[kIrqWords] = {};
    uint32_t irqLevel_[4] = {};  // the 128 input lines
    uint8_t irqPrio_[kMaxIrq] = {};
    uint32_t sysPending_ = 0, sysActive_ = 0;  // bit n: exception n (1-15)
    uint8_t sysPrio_[16] = {};
    bool nmiLevel_ = false;
    uint32_t initVtor_ = 0x10000000u, vtor_ = 0;
    uint32_t prigroup_ = 0, scr_ = 0, ccr_ = 0x201, shcsr_ = 0;
    uint32_t cfsr_ = 0, hfsr_ = 0, mmfar_ = 0, bfar_ = 0;
    uint32_t alignTrap_ = 0;  // 3 with CCR.UNALIGN_TRP: the mask of address bits that fault
    bool sysResetReq_ = false, resetReported_ = false;
    bool lockup_ = false, sleeping_ = false, eventRegister_ = false, waitForEvent_ = false;
    uint64_t sleepCycles_ = 0;
    // SysTick: the counter held `stValue0_` at tick `stTick0_` of its clock.
    uint32_t stCsr_ = 0, stRvr_ = 0, stValue0_ = 0;
    uint64_t stTick0_ = 0;
    uint64_t stDeadline_ = kNever;  // cycle of the next wrap to 0

    uint64_t curBase_ = kNoPage;
    Page* curPage_ = nullptr;
    std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
    Page* codeCache_[kCodeCacheSize] = {};  // recent code pages (pages live as long as the core)
    TlbEntry readTlb_[kTlbSize];
    TlbEntry writeTlb_[kTlbSize];
};

}  // namespace coremodel
