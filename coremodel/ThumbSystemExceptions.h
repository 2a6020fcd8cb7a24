// The exception model of a core: which exceptions are pending and active, their priorities and
// the order they are taken in, fault enables and status and what a fault is taken as, and the
// parts behind the system control space's exception registers (the interrupt controller, the
// system control block and both SysTicks). It knows nothing of the core's registers: what it
// needs of them (the masks and the security state, the cycle count) each call is handed. The
// core stacks and unstacks, runs its loop and asks the model what to take (ThumbSystemEntry.cpp);
// it tells the model what it entered and retired.
//
// The counts and the kept answer of what is pending are kept here beside the bits: whatever
// writes the bits other than through setPending and setActive says so (pendingChanged,
// countPending, countActive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coremodel/CoreSystemConfig.h"
#include "coremodel/ThumbExceptions.h"
#include "coremodel/ThumbNvic.h"
#include "coremodel/ThumbScb.h"
#include "coremodel/ThumbScs.h"
#include "coremodel/ThumbSysTick.h"

namespace cp {
class SerializationInterface;
}

namespace coremodel {

class ExceptionModel {
  public:
    static constexpr unsigned kMaxIrq = Nvic::kMaxIrq;

    // An exception instance: the number and, for the banked ones, the state it targets.
    struct Exc {
        unsigned n = 0;
        bool ns = false;
        explicit operator bool() const { return n != 0; }
    };
    // The core's masks: the current state's (live) and the other state's (banked).
    struct Masks {
        uint32_t primask, basepri, faultmask;
        uint32_t otherPrimask, otherBasepri, otherFaultmask;
        bool ns;  // the current state is Non-secure
    };

    ExceptionModel() = default;
    ExceptionModel(const ExceptionModel&) = delete;
    ExceptionModel& operator=(const ExceptionModel&) = delete;

    // ---- configuration and the parts ------------------------------------------------------
    // Off until the core's first reset: the core is bare then (faults end its run).
    bool on() const { return on_; }
    void configure(const CoreSystemConfig& config);
    const CoreSystemConfig& config() const { return config_; }
    // The vector-table offsets the next reset uses.
    void setInitVtor(uint32_t value) { initVtor_ = value & 0xFFFFFF80u; }
    void setInitVtorNs(uint32_t value) { initVtorNs_ = value & 0xFFFFFF80u; }
    uint32_t initVtor(bool ns) const { return ns ? initVtorNs_ : initVtor_; }
    // The parts, to read; what writes them is the operations below.
    const SysTick& sysTick() const { return sysTick_; }
    const Nvic& nvic() const { return nvic_; }
    const SystemControlBlock& scb() const { return scb_; }
    // SFSR (SecureFault's status; the others' live in the system control block).
    uint32_t sfsr() const { return sfsr_; }

    // ---- the registers' writes, in the view of `ns` --------------------------------------
    // The interrupts of NVIC word `w` (32 of them) that `bits` names: enabled, disabled,
    // pended, no longer pending, targeting Non-secure state (the bits set) or Secure.
    void enableIrqs(unsigned w, uint32_t bits, bool ns) { nvic_.enable(w, bits, ns); }
    void disableIrqs(unsigned w, uint32_t bits, bool ns) { nvic_.disable(w, bits, ns); }
    void pendIrqs(unsigned w, uint32_t bits, bool ns);
    void unpendIrqs(unsigned w, uint32_t bits, bool ns);
    void setIrqTargets(unsigned w, uint32_t bits, bool ns) { nvic_.setTargets(w, bits, ns); }
    // The priorities of the interrupts from `first` on, a byte each (the bytes of `byteMask`).
    void setIrqPriorities(unsigned first, uint32_t value, uint32_t byteMask, bool ns) {
        nvic_.setPriorityWord(first, value, byteMask, ns);
    }
    void triggerIrq(unsigned n, bool ns);  // STIR: interrupt `n` pends if the view reaches it
    // SysTick of the view's state at cycle `now`: a read of CSR (which clears COUNTFLAG), CSR,
    // the reload value, a write of CVR.
    uint32_t readSysTickCsr(bool ns) { return sysTick_.readCsr(ns); }
    void writeSysTickCsr(bool ns, uint32_t value, uint64_t now) {
        sysTick_.writeCsr(ns, value, now);
    }
    void writeSysTickReload(bool ns, uint32_t value, uint64_t now) {
        sysTick_.writeRvr(ns, value, now);
    }
    void clearSysTickCurrent(bool ns, uint64_t now) { sysTick_.clearCurrent(ns, now); }
    // The system control block: VTOR, SCR and CCR as written (the register's rule applied).
    void setVectorTable(bool ns, uint32_t value) { scb_.vtor[ns ? 1 : 0] = value; }
    void setSleepControl(bool ns, uint32_t value) { scb_.scr[ns ? 1 : 0] = value; }
    void setConfigControl(bool ns, uint32_t value) { scb_.ccr[ns ? 1 : 0] = value; }
    // AIRCR: PRIGROUP of the view, the Secure bits from Secure state, SYSRESETREQ; with the key.
    void writeAircr(bool ns, uint32_t value);
    // The priority of system exception `e` (of e.ns's bank when it is banked).
    void setSystemPriority(Exc e, uint8_t priority) {
        scb_.priority[exc::bankedException(e.n) && e.ns ? 1 : 0][e.n] = priority;
    }
    // SHCSR's enables the view may write: its own MemManage and UsageFault ones, BusFault's
    // with BFHFNMINS or from Secure state, SecureFault's from Secure state.
    void setFaultEnables(bool ns, uint32_t value);
    // CFSR, HFSR, SFSR: the status bits of `bits` cleared (of the view's: BusFault's are
    // Secure state's, which Non-secure state clears with BFHFNMINS).
    void clearFaultStatus(bool ns, uint32_t bits);
    void clearHardFaultStatus(uint32_t bits) { scb_.hfsr &= ~bits; }
    void clearSecureFaultStatus(uint32_t bits) { sfsr_ &= ~bits; }
    // The address of a MemManage fault (of the state it targets) and of a BusFault.
    void setMemManageAddress(bool ns, uint32_t address) { scb_.mmfar[ns ? 1 : 0] = address; }
    void setBusFaultAddress(uint32_t address) { scb_.bfar = address; }

    // What a reset of the core does here once the system control space's state was reset: the
    // model on, nothing active, the lines held asserted pending again.
    void reset();
    // What the last reset found in the vector table: from `icount` on, and (once read) its SP
    // and PC. A lockup before another instruction ran names them.
    void resetStarted(uint64_t icount) {
        resetIcount_ = icount;
        resetVtor_ = scb_.vtor[0];
        resetVectorsRead_ = false;
    }
    void resetVectorsRead(uint32_t sp, uint32_t pc) {
        resetSp_ = sp, resetPc_ = pc, resetVectorsRead_ = true;
    }
    // Checkpoints: whether it is on and the settings it runs with; the time spent asleep;
    // the reset request, lockup, sleep and the event register. After a restore the counts
    // are made afresh and what the state does not hold (the cause of a lockup, the reset's
    // vectors) is forgotten.
    void visitSettings(cp::SerializationInterface& v);
    void visitSleepTime(cp::SerializationInterface& v);
    void visitStatus(cp::SerializationInterface& v);
    void restored();
    // The state behind the system control space's exception registers, as rows of the state
    // table (ThumbScs.h): the values of `group` (of `state` where it has a copy per state) in
    // the checkpoint, and all of them reset (before reset()). The core walks its own rows
    // after these.
    void visitState(cp::SerializationInterface& v, ScsGroup group, unsigned state);
    void resetState();
    static std::vector<const char*> stateNames();

    // ---- inputs -------------------------------------------------------------------------
    // True: the exception pended, and the core looks at exceptions next.
    bool setIrqLine(unsigned n, bool asserted);
    bool setNmi(bool asserted, bool currentNs);
    // SysTick's wraps due by cycle `now` pend its exceptions.
    void sysTickExpired(uint64_t now);

    // ---- priorities ---------------------------------------------------------------------
    bool targetsNs(unsigned exc, bool banked) const;
    Exc instance(unsigned exc, bool currentNs) const { return {exc, targetsNs(exc, currentNs)}; }
    Exc hardFault() const { return {exc::kHardFault, scb_.bfhfnmins}; }
    int rawPriority(Exc e) const {
        if (e.n == exc::kReset) return -4;
        if (e.n == exc::kNmi) return -2;
        if (e.n == exc::kHardFault) return -1;
        if (e.n >= exc::kFirstIrq) return nvic_.priority(e.n - exc::kFirstIrq);
        return scb_.priority[exc::bankedException(e.n) && e.ns ? 1 : 0][e.n];
    }
    int groupPriority(int priority, bool ns) const {
        if (priority < 0) return priority;
        return priority & int((0xFFu << (scb_.prigroup[ns ? 1 : 0] + 1)) & 0xFF);
    }
    // With AIRCR.PRIS the Non-secure priorities take the lower half of the range.
    int mapNs(int priority, bool ns) const {
        if (priority < 0 || !ns || !scb_.pris) return priority;
        return (priority >> 1) | 0x80;
    }
    // Group priority, with the Non-secure ones mapped by PRIS. (Inline: an SVC's pend asks it.)
    int priorityOf(Exc e) const { return mapNs(groupPriority(rawPriority(e), e.ns), e.ns); }
    // The execution priority is 256 (Thread mode, an interrupt of the thread) with nothing
    // active and no mask set, which the caller sees at once (activeCount, its masks); else
    // raisedPriority. The masks are asked for only then: a hot path builds none.
    unsigned activeCount() const { return activeCount_; }
    int raisedPriority(const Masks& m, bool withPrimask) const;

    // ---- pending and active -------------------------------------------------------------
    bool isActive(Exc e) const {
        if (e.n < 16) return scb_.active[e.ns ? 1 : 0] >> e.n & 1;
        return nvic_.active(e.n - 16);
    }
    bool isPending(Exc e) const {
        if (e.n < 16) return scb_.pending[e.ns ? 1 : 0] >> e.n & 1;
        return nvic_.pending(e.n - 16);
    }
    void setPending(Exc e, bool on);
    // setPending(e, true) of a system exception (below the first interrupt), inline.
    inline void pendSystem(Exc e);
    inline void setActive(Exc e, bool on);
    bool anyActiveBut(Exc e) const { return activeCount_ > (isActive(e) ? 1u : 0u); }
    // Counts the bits afresh (after they were written other than by setPending, setActive).
    void countActive();
    void countPending();
    // Counts the exceptions pended (the core's service() looks whether an entry pended one).
    uint32_t pendings() const { return pendings_; }
    bool anyPending() const { return pendingCount_ != 0; }
    Exc highestPending(int& priority) const {
        if (!pendKnown_) return findHighestPending(priority);
        priority = pendPrio_;
        return pendBest_;
    }
    // highestPending's answer is kept until what it depends on changes: setPending updates it,
    // everything else that changes the pending, enabled, target or priority state forgets it.
    void pendingChanged() { pendKnown_ = false; }
    // What is taken next: the most urgent pending exception that preempts the execution
    // priority (`executionPriority()`, asked only when one is pending), or none.
    template <class Priority>
    Exc selectPending(Priority&& executionPriority) const {
        if (!pendingCount_) return {};
        int bestPrio;
        const Exc best = pendKnown_ ? pendBest_ : findHighestPending(bestPrio);
        if (best && pendGroup_ < executionPriority()) return best;
        return {};
    }
    // The core entered `e` (it stops pending, it is active) and retired it (it stops being
    // active, and pends again while its line is held).
    inline void entered(Exc e);
    inline void retired(Exc e);

    // ---- reset request, lockup, sleep and events ----------------------------------------
    // AIRCR.SYSRESETREQ: set until the core's reset (the state table resets it).
    bool resetRequested() const { return sysResetReq_; }
    void requestReset() { sysResetReq_ = true; }
    // True once per request: the run ends to report it.
    bool reportReset() {
        if (!sysResetReq_ || resetReported_) return false;
        resetReported_ = true;
        return true;
    }
    bool lockedUp() const { return lockup_; }
    const std::string& lockupText() const { return lockupText_; }
    uint32_t lockupPC() const { return lockupPc_; }
    // Locks up at `pc` for `why`, `icount` instructions into the run (the text names the
    // reset's vectors when none ran since).
    void lockUp(std::string why, uint32_t pc, uint64_t icount);
    void leaveLockup() { lockup_ = false; }  // an NMI is taken
    bool sleeping() const { return sleeping_; }
    uint64_t sleepCycles() const { return sleepCycles_; }
    // Asleep or locked up, `cycles` pass (true); awake, none (false).
    bool passTime(uint64_t cycles) {
        if (!sleeping_ && !lockup_) return false;
        sleepCycles_ += cycles;
        return true;
    }
    // The core starts again elsewhere: out of lockup and sleep.
    void restarted() { lockup_ = sleeping_ = waitForEvent_ = false; }
    // WFI; WFE (false: the event register was set, and is cleared: no sleep); SEV.
    void waitForInterrupt() {
        sleeping_ = true;
        waitForEvent_ = false;
    }
    bool waitForEvent() {
        if (eventRegister_) {
            eventRegister_ = false;
            return false;
        }
        sleeping_ = true;
        waitForEvent_ = true;
        return true;
    }
    void sendEvent() { eventRegister_ = true; }
    void sleepOnExit() { sleeping_ = true; }  // SCR.SLEEPONEXIT on a return to Thread mode
    void awake() { sleeping_ = false; }       // an exception is taken
    // Asleep: whether the core wakes, `interrupt` whether an exception would preempt but for
    // PRIMASK (which ends WFI and WFE); WFE ends on the event register too, and clears it.
    bool wakes(bool interrupt) {
        bool wake = waitForEvent_ ? eventRegister_ : false;
        if (interrupt) wake = true;
        if (wake) {
            if (waitForEvent_) eventRegister_ = false;
            sleeping_ = waitForEvent_ = false;
        }
        return wake;
    }

    // ---- faults -------------------------------------------------------------------------
    bool faultEnabled(Exc e) const;
    // Whether fault `e` is taken as itself at execution priority `prio`: enabled, and of a
    // higher priority (one at `prio` escalates).
    bool takenAsItself(Exc e, int prio) const { return faultEnabled(e) && priorityOf(e) < prio; }
    void addFaultStatus(Exc e, uint32_t bits);
    // HFSR: a fault escalated to HardFault (FORCED); a vector could not be read (VECTTBL).
    void recordForcedHardFault() { scb_.hfsr |= exc::kHfsrForced; }
    void recordVectorTableHardFault() { scb_.hfsr |= exc::kHfsrVectTbl; }
    // The exception a fault is taken as at execution priority `prio`: the fault itself,
    // HardFault (escalated, HFSR.FORCED) or none (lockup).
    Exc lateFaultTarget(Exc e, int prio);
    // "BusFault (PRECISERR, BFARVALID)": the exception and the status bits of the fault.
    static std::string faultName(Exc e, uint32_t bits);
    // Where the core stood when a fault could not be taken: in the handler `ipsr` or at `prio`.
    static std::string atPriority(unsigned ipsr, int prio);
    // The fault the current instruction raised, taken once it ended: its exception, its status
    // bits (CFSR, or SFSR for SecureFault) and whether it goes to Secure state whatever the
    // current one.
    struct SyncFault {
        unsigned exc = 0;
        uint32_t status = 0;
        bool secure = false;
    };
    const SyncFault& syncFault() const { return sync_; }
    // The instruction faulted: exception `exc` with status bits `status`, in the current state.
    void syncFaultRaised(unsigned exc, uint32_t status) { sync_ = {exc, status, false}; }
    // Its status bits are `status` (a caller that knows them better than the fault's kind).
    void syncFaultStatus(uint32_t status) { sync_.status = status; }
    void syncFaultToSecure() { sync_.secure = true; }  // whatever the current state
    // Whether it goes to Secure state, asked once as it is taken.
    bool takeSyncFaultToSecure() {
        const bool secure = sync_.secure;
        sync_.secure = false;
        return secure;
    }

  private:
    static ScsTable<ScsStateRow<ExceptionModel>> stateRows();
    Exc findHighestPending(int& priority) const;  // and keeps the answer
    inline void pendAdded(Exc e, int raw);
    inline void pendingSet(Exc e, uint32_t& word, uint32_t bit, int raw);
    inline void pendingCleared(Exc e, uint32_t& word, uint32_t bit);

    bool on_ = false;
    CoreSystemConfig config_;
    SysTick sysTick_{config_};   // both states' (ThumbSysTick.h): its clocks are config_'s
    Nvic nvic_{config_};         // the interrupts' bits and lines (ThumbNvic.h)
    uint32_t pendings_ = 0;      // counts the exceptions pended
    unsigned activeCount_ = 0;   // the exceptions active, of either state
    unsigned pendingCount_ = 0;  // and pending (enabled or not)
    mutable Exc pendBest_;       // highestPending's answer while pendKnown_
    mutable int pendPrio_ = 0;
    mutable int pendGroup_ = 0;  // its group priority (priorityOf)
    mutable bool pendKnown_ = false;
    uint32_t initVtor_ = 0x10000000u, initVtorNs_ = 0;
    SystemControlBlock scb_;  // its registers and the system exceptions (ThumbScb.h)
    uint32_t sfsr_ = 0;
    SyncFault sync_;
    bool sysResetReq_ = false, resetReported_ = false;
    bool lockup_ = false, sleeping_ = false, eventRegister_ = false, waitForEvent_ = false;
    std::string lockupText_;
    uint32_t lockupPc_ = 0;
    // What the last reset found in the vector table, and the instruction count then.
    uint64_t resetIcount_ = 0;
    uint32_t resetVtor_ = 0, resetSp_ = 0, resetPc_ = 0;
    bool resetVectorsRead_ = false;
    uint64_t sleepCycles_ = 0;  // cycles asleep or locked up: part of the core's local time
};

// The kept answer of highestPending after `e` (not pending before) pends, `raw` its priority
// (rawPriority): the order is the priority, then the number, then Secure before Non-secure.
inline void ExceptionModel::pendAdded(Exc e, int raw) {
    if (e.n >= exc::kFirstIrq) {
        const unsigned n = e.n - exc::kFirstIrq;
        if (!nvic_.enabled(n)) return;  // not a candidate
        e.ns = nvic_.targetsNs(n);
    }
    const int pr = mapNs(raw, e.ns);
    if (!pendBest_ || pr < pendPrio_ ||
        (pr == pendPrio_ && (e.n < pendBest_.n || (e.n == pendBest_.n && !e.ns))))
        pendBest_ = e, pendPrio_ = pr, pendGroup_ = mapNs(groupPriority(raw, e.ns), e.ns);
}

// `raw`: e's priority (rawPriority).
inline void ExceptionModel::pendingSet(Exc e, uint32_t& word, uint32_t bit, int raw) {
    if (!(word & bit)) {
        if ((scb_.scr[0] | scb_.scr[1]) & 0x10) eventRegister_ = true;
        ++pendingCount_;
        if (pendKnown_) pendAdded(e, raw);
        word |= bit;
    }
    ++pendings_;
}

inline void ExceptionModel::pendSystem(Exc e) {
    pendingSet(e, scb_.pending[e.ns ? 1 : 0], 1u << e.n, rawPriority(e));
}

inline void ExceptionModel::pendingCleared(Exc e, uint32_t& word, uint32_t bit) {
    if (!(word & bit)) return;
    word &= ~bit;
    --pendingCount_;
    // Another one than the kept answer going leaves that answer as it is.
    if (pendKnown_ && pendBest_.n == e.n && (e.n >= exc::kFirstIrq || pendBest_.ns == e.ns))
        pendKnown_ = false;
    if (!pendingCount_) pendBest_ = {}, pendKnown_ = true;  // the last one went
}

inline void ExceptionModel::setActive(Exc e, bool on) {
    uint32_t* word;
    uint32_t bit;
    if (e.n < exc::kFirstIrq) {
        word = &scb_.active[e.ns ? 1 : 0];
        bit = 1u << e.n;
    } else {
        unsigned n = e.n - exc::kFirstIrq;
        word = &nvic_.activeBits()[n / 32];
        bit = 1u << (n % 32);
    }
    if (bool(*word & bit) != on) activeCount_ += on ? 1u : ~0u;
    if (on)
        *word |= bit;
    else
        *word &= ~bit;
}

// What setPending(e, false) and setActive(e, true) do, inline.
inline void ExceptionModel::entered(Exc e) {
    if (e.n < exc::kFirstIrq) {
        pendingCleared(e, scb_.pending[e.ns ? 1 : 0], 1u << e.n);
    } else {
        const unsigned n = e.n - exc::kFirstIrq;
        if (n < config_.numIrq) pendingCleared(e, nvic_.pendingBits()[n / 32], 1u << (n % 32));
    }
    setActive(e, true);
}

// What setActive(e, false) and, while its line is held, setPending(e, true) do, inline.
inline void ExceptionModel::retired(Exc e) {
    setActive(e, false);
    if (e.n < exc::kFirstIrq) return;
    const unsigned n = e.n - exc::kFirstIrq;
    if (n < config_.numIrq && nvic_.held(n))
        pendingSet(e, nvic_.pendingBits()[n / 32], 1u << (n % 32), nvic_.priority(n));
}

}  // namespace coremodel
