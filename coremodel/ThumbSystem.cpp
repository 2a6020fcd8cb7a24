// The core's exception model and its system control space: NVIC, system handlers, fault
// status, SysTick, sleep and reset. Exceptions are looked at between slices of the run
// loop only; whatever may make one takeable calls attention(), which ends the slice after
// the current instruction, and the SysTick deadline bounds each slice.
#include <algorithm>

#include "coremodel/ThumbCore.h"

namespace coremodel {

namespace {

// Exception numbers.
constexpr unsigned kReset = 1, kNmi = 2, kHardFault = 3, kMemManage = 4, kBusFault = 5,
                   kUsageFault = 6, kSvCall = 11, kPendSv = 14, kSysTick = 15, kFirstIrq = 16;

// CFSR bits of faults on stacking and unstacking.
constexpr uint32_t kStkErr = 1u << 12, kUnstkErr = 1u << 11, kStkOf = 1u << 20, kInvPc = 1u << 18;
constexpr uint32_t kHfsrForced = 1u << 30, kHfsrVectTbl = 1u << 1;

constexpr uint32_t kScsBase = 0xE000E000u;
constexpr uint32_t kCpuid = 0x000F0010u;  // implementer 0 (ours), architecture 0xF, part 1

constexpr uint32_t kLockupPC = 0xEFFFFFFEu;

}  // namespace

// ---- configuration and reset ---------------------------------------------------------------

void ThumbCore::configure(const CoreSystemConfig& config) {
    config_ = config;
    config_.numIrq = std::min(config.numIrq, kMaxIrq);
    if (config_.coreClockHz == 0) config_.coreClockHz = 1;
    setInitVtor(config.initVtor);
}

void ThumbCore::reset() {
    excModel_ = true;
    for (auto& r : r_) r = 0;
    n_ = z_ = c_ = v_ = q_ = 0;
    itstate_ = 0;
    otherSp_ = 0;
    msplim_ = psplim_ = 0;
    control_ = primask_ = basepri_ = faultmask_ = 0;
    ipsr_ = 0;
    updateDataAttr();
    exclusive_ = false;
    std::fill(std::begin(irqPending_), std::end(irqPending_), 0u);
    std::fill(std::begin(irqActive_), std::end(irqActive_), 0u);
    std::fill(std::begin(irqEnabled_), std::end(irqEnabled_), 0u);
    std::fill(std::begin(irqPrio_), std::end(irqPrio_), uint8_t(0));
    std::fill(std::begin(sysPrio_), std::end(sysPrio_), uint8_t(0));
    sysPending_ = sysActive_ = 0;
    vtor_ = initVtor_;
    prigroup_ = scr_ = shcsr_ = 0;
    ccr_ = 0x201;
    alignTrap_ = 0;
    cfsr_ = hfsr_ = mmfar_ = bfar_ = 0;
    sysResetReq_ = resetReported_ = false;
    lockup_ = sleeping_ = eventRegister_ = waitForEvent_ = false;
    stCsr_ = config_.stclkHz ? 0u : 4u;  // without a reference clock CLKSOURCE reads 1
    stRvr_ = stValue0_ = 0;
    stTick0_ = 0;
    stDeadline_ = kNever;
    // Lines held asserted through the reset pend again; NMI pends on its next assertion.
    for (unsigned n = 0; n < 128 && n < config_.numIrq; ++n)
        if (irqLevel_[n / 32] >> (n % 32) & 1) irqPending_[n / 32] |= 1u << (n % 32);
    uint32_t sp = 0, pc = 0;
    if (!busRead(vtor_, sp) || !busRead(vtor_ + 4, pc)) {
        enterLockup();
        return;
    }
    r_[13] = sp & ~3u;
    pc_ = next_ = pc & ~1u;
    curBase_ = kNoPage;
    if (!(pc & 1)) {
        // The reset handler would run in the other instruction set: INVSTATE, unrecoverable
        // at reset priority.
        cfsr_ |= 1u << 17;
        enterLockup();
    }
    attention();
}

// ---- inputs ------------------------------------------------------------------------------

void ThumbCore::attention() {
    if (running_ && limit_ > icount_ + 1) limit_ = icount_ + 1;
}

void ThumbCore::setIrqLine(unsigned n, bool asserted) {
    if (n >= 128) return;
    uint32_t bit = 1u << (n % 32);
    bool was = irqLevel_[n / 32] & bit;
    if (asserted)
        irqLevel_[n / 32] |= bit;
    else
        irqLevel_[n / 32] &= ~bit;
    if (!asserted || was || n >= config_.numIrq || !excModel_) return;
    if (!(irqActive_[n / 32] & bit)) setPending(kFirstIrq + n, true);
    attention();
}

void ThumbCore::setNmi(bool asserted) {
    bool was = nmiLevel_;
    nmiLevel_ = asserted;
    if (!asserted || was || !excModel_) return;
    setPending(kNmi, true);
    attention();
}

// ---- priorities --------------------------------------------------------------------------

int ThumbCore::priorityOf(unsigned exc) const {
    if (exc == kReset) return -4;
    if (exc == kNmi) return -2;
    if (exc == kHardFault) return -1;
    if (exc < kFirstIrq) return sysPrio_[exc];
    return irqPrio_[exc - kFirstIrq];
}

int ThumbCore::groupPriority(int priority) const {
    if (priority < 0) return priority;
    return priority & int((0xFFu << (prigroup_ + 1)) & 0xFF);
}

bool ThumbCore::isActive(unsigned exc) const {
    if (exc < kFirstIrq) return sysActive_ >> exc & 1;
    unsigned n = exc - kFirstIrq;
    return irqActive_[n / 32] >> (n % 32) & 1;
}

bool ThumbCore::isPending(unsigned exc) const {
    if (exc < kFirstIrq) return sysPending_ >> exc & 1;
    unsigned n = exc - kFirstIrq;
    return irqPending_[n / 32] >> (n % 32) & 1;
}

void ThumbCore::setPending(unsigned exc, bool on) {
    uint32_t* word;
    uint32_t bit;
    if (exc < kFirstIrq) {
        word = &sysPending_;
        bit = 1u << exc;
    } else {
        unsigned n = exc - kFirstIrq;
        if (n >= config_.numIrq) return;
        word = &irqPending_[n / 32];
        bit = 1u << (n % 32);
    }
    if (on) {
        if (!(*word & bit) && (scr_ & 0x10)) eventRegister_ = true;  // SEVONPEND
        *word |= bit;
    } else {
        *word &= ~bit;
    }
}

void ThumbCore::setActive(unsigned exc, bool on) {
    uint32_t* word;
    uint32_t bit;
    if (exc < kFirstIrq) {
        word = &sysActive_;
        bit = 1u << exc;
    } else {
        unsigned n = exc - kFirstIrq;
        word = &irqActive_[n / 32];
        bit = 1u << (n % 32);
    }
    if (on)
        *word |= bit;
    else
        *word &= ~bit;
}

bool ThumbCore::anyActiveBut(unsigned exc) const {
    if (sysActive_ & ~(exc < kFirstIrq ? 1u << exc : 0u)) return true;
    for (unsigned w = 0; w < kIrqWords; ++w) {
        uint32_t a = irqActive_[w];
        if (exc >= kFirstIrq && (exc - kFirstIrq) / 32 == w) a &= ~(1u << ((exc - kFirstIrq) % 32));
        if (a) return true;
    }
    return false;
}

int ThumbCore::executionPriority(bool withPrimask) const {
    int prio = 256;  // Thread mode with nothing active
    for (uint32_t a = sysActive_; a; a &= a - 1)
        prio = std::min(prio, groupPriority(priorityOf(unsigned(__builtin_ctz(a)))));
    for (unsigned w = 0; w < kIrqWords; ++w)
        for (uint32_t a = irqActive_[w]; a; a &= a - 1)
            prio = std::min(prio, groupPriority(irqPrio_[w * 32 + unsigned(__builtin_ctz(a))]));
    if (basepri_) prio = std::min(prio, groupPriority(int(basepri_)));
    if (primask_ && withPrimask) prio = std::min(prio, 0);
    if (faultmask_) prio = std::min(prio, -1);
    return prio;
}

// The pending exception of the highest priority (lowest value), then the lowest number;
// 0: none.
unsigned ThumbCore::highestPending(int& bestPrio) const {
    unsigned best = 0;
    bestPrio = 1 << 20;
    for (uint32_t p = sysPending_; p; p &= p - 1) {
        unsigned e = unsigned(__builtin_ctz(p));
        int pr = priorityOf(e);
        if (pr < bestPrio) best = e, bestPrio = pr;
    }
    for (unsigned w = 0; w < kIrqWords; ++w)
        for (uint32_t p = irqPending_[w] & irqEnabled_[w]; p; p &= p - 1) {
            unsigned n = w * 32 + unsigned(__builtin_ctz(p));
            int pr = irqPrio_[n];
            if (pr < bestPrio) best = kFirstIrq + n, bestPrio = pr;
        }
    return best;
}

// The pending exception that would be taken now, or 0.
unsigned ThumbCore::selectPending(bool withPrimask) const {
    int bestPrio;
    unsigned best = highestPending(bestPrio);
    if (!best || groupPriority(bestPrio) >= executionPriority(withPrimask)) return 0;
    return best;
}

// ---- the run loop's side -------------------------------------------------------------------

bool ThumbCore::service() {
    if (stDeadline_ <= cycleCount()) stExpire();
    if (sysResetReq_ && !resetReported_) {
        resetReported_ = true;
        status_ = RunStatus::ResetRequested;
        return false;
    }
    if (lockup_) {
        // An NMI still ends a lockup at HardFault priority.
        if (isPending(kNmi) && !isActive(kNmi)) {
            lockup_ = false;
            pc_ = next_ = kLockupPC;
        } else {
            status_ = RunStatus::Lockup;
            return false;
        }
    }
    // Taken one at a time: a derived fault of the entry is looked at on the next pass.
    for (int guard = 0; guard < 8; ++guard) {
        unsigned exc = selectPending();
        if (!exc) break;
        sleeping_ = false;
        enterException(exc, false);
        if (lockup_) {
            status_ = RunStatus::Lockup;
            return false;
        }
    }
    if (sleeping_) {
        bool wake = waitForEvent_ ? eventRegister_ : false;
        // WFI (and WFE) end on an exception that would preempt but for PRIMASK.
        if (selectPending(false)) wake = true;
        if (wake) {
            if (waitForEvent_) eventRegister_ = false;
            sleeping_ = waitForEvent_ = false;
        } else {
            status_ = RunStatus::Sleeping;
            return false;
        }
    }
    return true;
}

bool ThumbCore::setSystemRegister(unsigned index, uint32_t value) {
    switch (index) {
        case 0:
            (activeIsPsp() ? otherSp_ : r_[13]) = value & ~3u;
            return true;
        case 1:
            (activeIsPsp() ? r_[13] : otherSp_) = value & ~3u;
            return true;
        case 2:
            msplim_ = value & ~7u;
            return true;
        case 3:
            psplim_ = value & ~7u;
            return true;
        case 4:
            setControl(value);
            return true;
        case 5:
            primask_ = value & 1;
            break;
        case 6:
            basepri_ = value & 0xFF;
            break;
        case 7:
            faultmask_ = value & 1;
            break;
        default:
            return false;
    }
    attention();  // a lowered mask may let a pending exception in
    return true;
}

void ThumbCore::restartAt(uint32_t pc) {
    lockup_ = sleeping_ = waitForEvent_ = false;
    pc_ = next_ = pc & ~1u;
    itstate_ = 0;
    curBase_ = kNoPage;
    attention();
}

void ThumbCore::advanceSleep(uint64_t cycles) {
    if (!sleeping_ && !lockup_) return;
    sleepCycles_ += cycles;
    if (stDeadline_ <= cycleCount()) stExpire();
}

void ThumbCore::waitForInterrupt() {
    sleeping_ = true;
    waitForEvent_ = false;
    attention();
}

void ThumbCore::waitForEvent() {
    if (eventRegister_) {
        eventRegister_ = false;
        return;
    }
    sleeping_ = true;
    waitForEvent_ = true;
    attention();
}

void ThumbCore::sendEvent() { eventRegister_ = true; }

// ---- entry and return ----------------------------------------------------------------------

bool ThumbCore::busRead(uint32_t address, uint32_t& value) {
    return memory_.read(address, 4, value, kAttrPrivileged) == AccessStatus::Ok;
}

bool ThumbCore::busWrite(uint32_t address, uint32_t value) {
    if (memory_.write(address, 4, value, kAttrPrivileged) != AccessStatus::Ok) return false;
    auto it = pages_.find(address & ~kPageMask);
    if (it != pages_.end()) storeHitCode(*it->second, address, 4);
    return true;
}

void ThumbCore::enterLockup() {
    lockup_ = true;
    sleeping_ = false;
    pc_ = next_ = kLockupPC;
    curBase_ = kNoPage;
    status_ = RunStatus::Lockup;
    limit_ = 0;
}

void ThumbCore::enterException(unsigned exc, bool tailChain, uint32_t excReturn) {
    uint32_t derived = 0;  // CFSR bits of a fault while stacking
    unsigned derivedExc = 0;
    if (!tailChain) {
        bool psp = activeIsPsp();
        uint32_t sp = r_[13];
        uint32_t frame = (sp - 32) & ~7u;
        uint32_t limit = psp ? psplim_ : msplim_;
        uint32_t xpsr = this->xpsr() | ipsr_ | ((sp & 4) ? 1u << 9 : 0u);
        excReturn = 0xFFFFFFB1u | 0x40u | (ipsr_ == 0 ? 8u : 0u) | (psp ? 4u : 0u);
        if (frame < limit) {
            // The frame would cross the stack limit: nothing is written below it.
            derived = kStkOf;
            derivedExc = kUsageFault;
            r_[13] = limit;
        } else {
            const uint32_t words[8] = {r_[0], r_[1], r_[2], r_[3], r_[12], r_[14], pc_, xpsr};
            for (unsigned k = 0; k < 8; ++k)
                if (!busWrite(frame + 4 * k, words[k])) {
                    derived = kStkErr;
                    derivedExc = kBusFault;
                    break;
                }
            r_[13] = frame;
        }
        if (psp) setControl(control_ & ~2u);  // Handler mode runs on MSP
    }
    exclusive_ = false;
    itstate_ = 0;
    setPending(exc, false);
    setActive(exc, true);
    ipsr_ = exc;
    updateDataAttr();
    r_[14] = excReturn;
    curBase_ = kNoPage;
    uint32_t vector = 0;
    if (!busRead(vtor_ + 4 * exc, vector)) {
        // A vector that cannot be read: HardFault on the same frame, or lockup when the
        // exception already had HardFault priority or above.
        setActive(exc, false);
        hfsr_ |= kHfsrVectTbl;
        if (priorityOf(exc) <= -1 || executionPriority() <= -1) {
            enterLockup();
            return;
        }
        enterException(kHardFault, true, r_[14]);
        return;
    }
    pc_ = next_ = vector & ~1u;
    if (derived) {
        // Late arrival of the stacking fault: it is entered on the frame as it stands (no
        // second stacking) and the first exception waits as pending.
        setActive(exc, false);
        if (exc != kHardFault) setPending(exc, true);
        cfsr_ |= derived;
        unsigned target = lateFaultTarget(derivedExc);
        if (!target) {
            enterLockup();
            return;
        }
        enterException(target, true, excReturn);
        return;
    }
    if (!(vector & 1)) raiseDerivedFault(kUsageFault, 1u << 17);  // INVSTATE in the handler
}

// The exception a fault is taken as, with the execution priority as it stands: the fault
// itself, HardFault (escalated) or 0 (lockup).
unsigned ThumbCore::lateFaultTarget(unsigned exc) {
    uint32_t enable = exc == kMemManage ? 1u << 16 : exc == kBusFault ? 1u << 17 : 1u << 18;
    int prio = executionPriority();
    if ((shcsr_ & enable) && groupPriority(priorityOf(exc)) < prio) return exc;
    if (prio > -1) {
        hfsr_ |= kHfsrForced;
        return kHardFault;
    }
    return 0;
}

// A fault found once a handler is entered: pends the fault (or HardFault), taken before the
// handler's first instruction when its priority allows.
void ThumbCore::raiseDerivedFault(unsigned exc, uint32_t cfsrBits) {
    cfsr_ |= cfsrBits;
    unsigned target = lateFaultTarget(exc);
    if (!target) {
        enterLockup();
        return;
    }
    setPending(target, true);
    attention();
}

void ThumbCore::raiseFault(unsigned exc, uint32_t cfsrBits) {
    cfsr_ |= cfsrBits;
    int prio = executionPriority();
    unsigned target = exc;
    if (exc == kSvCall) {  // an SVC that could not be taken
        target = kHardFault;
        hfsr_ |= kHfsrForced;
    } else if (exc != kHardFault) {
        uint32_t enable = exc == kMemManage ? 1u << 16 : exc == kBusFault ? 1u << 17 : 1u << 18;
        if (!(shcsr_ & enable) || groupPriority(priorityOf(exc)) >= prio) {
            target = kHardFault;
            hfsr_ |= kHfsrForced;
        }
    }
    if (target == kHardFault && prio <= -1) {
        enterLockup();
        return;
    }
    // The fault is taken at once: the faulting instruction is the return address.
    enterException(target, false);
    if (lockup_) status_ = RunStatus::Lockup;
}

void ThumbCore::exceptionReturn(uint32_t excReturn) {
    unsigned exc = ipsr_;
    bool toThread = excReturn & 8;
    bool toPsp = excReturn & 4;
    // Only the Secure, integer-frame forms exist here.
    bool valid = (excReturn & 0xFFFFFF83u) == 0xFFFFFF81u && (excReturn & 0x70u) == 0x70u &&
                 isActive(exc) && (toThread || !toPsp);
    if (valid && toThread && anyActiveBut(exc) && !(ccr_ & 1)) valid = false;
    if (!valid) {
        // INVPC, taken on the returning instruction.
        fault(FaultKind::InvalidState, "UsageFault (invalid exception return)");
        syncCfsr_ = kInvPc;
        return;
    }
    setActive(exc, false);
    exclusive_ = false;
    if (exc >= kFirstIrq) {
        unsigned n = exc - kFirstIrq;
        if (n < 128 && (irqLevel_[n / 32] >> (n % 32) & 1)) setPending(exc, true);
    }
    // Tail-chaining: a pending exception that would preempt the context returned to is
    // entered on the same frame.
    if (unsigned next = selectPending()) {
        enterException(next, true, excReturn);
        attention();
        return;
    }
    // The frame is on the stack the return selects (in Handler mode r13 is MSP).
    uint32_t sp = toThread && toPsp ? otherSp_ : r_[13];
    uint32_t words[8];
    for (unsigned k = 0; k < 8; ++k)
        if (!busRead(sp + 4 * k, words[k])) {
            setActive(exc, true);
            fault(FaultKind::DataBusError, "BusFault (on unstacking)");
            syncCfsr_ = kUnstkErr;
            return;
        }
    uint32_t xpsr = words[7];
    if (((xpsr & 0x1FF) == 0) != toThread) {
        // The frame's exception number contradicts the return.
        setActive(exc, true);
        fault(FaultKind::InvalidState, "UsageFault (invalid exception return)");
        syncCfsr_ = kInvPc;
        return;
    }
    ipsr_ = xpsr & 0x1FF;
    if (toThread) {
        control_ &= ~2u;  // r13 is MSP here; setControl selects the stack of the return
        setControl((control_ & 1) | (toPsp ? 2u : 0u));
    }
    r_[0] = words[0], r_[1] = words[1], r_[2] = words[2], r_[3] = words[3];
    r_[12] = words[4], r_[14] = words[5];
    r_[13] = sp + 32 + ((xpsr >> 9 & 1) ? 4 : 0);
    setXpsr(xpsr);
    updateDataAttr();
    next_ = words[6] & ~1u;
    curBase_ = kNoPage;
    if (toThread && (scr_ & 2)) sleeping_ = true;  // SLEEPONEXIT
    attention();
}

// ---- the system space ------------------------------------------------------------------------

AccessStatus ThumbCore::systemRead(uint32_t address, unsigned size, uint32_t& value,
                                   uint32_t attr) {
    if (address >= 0xE0040000u) {
        if (!ppb_) return AccessStatus::Error;
        return ppb_->read(address, size, value, attr);
    }
    value = 0;
    if (address < kScsBase || address >= kScsBase + 0x1000) return AccessStatus::Ok;  // RAZ
    if (!(attr & kAttrPrivileged)) return AccessStatus::Error;
    uint32_t offset = address - kScsBase;
    uint32_t word = scsRead(offset & ~3u);
    value = word >> (8 * (offset & 3));
    if (size < 4) value &= (1u << (8 * size)) - 1;
    return AccessStatus::Ok;
}

AccessStatus ThumbCore::systemWrite(uint32_t address, unsigned size, uint32_t value,
                                    uint32_t attr) {
    if (address >= 0xE0040000u) {
        if (!ppb_) return AccessStatus::Error;
        return ppb_->write(address, size, value, attr);
    }
    if (address < kScsBase || address >= kScsBase + 0x1000) return AccessStatus::Ok;  // WI
    uint32_t offset = address - kScsBase;
    // STIR may be written unprivileged when CCR.USERSETMPEND allows it.
    if (!(attr & kAttrPrivileged) && !(offset == 0xF00 && (ccr_ & 2))) return AccessStatus::Error;
    unsigned shift = 8 * (offset & 3);
    uint32_t mask = (size == 4 ? 0xFu : size == 2 ? 0x3u : 0x1u) << (offset & 3);
    scsWrite(offset & ~3u, value << shift, mask);
    attention();
    return AccessStatus::Ok;
}

bool ThumbCore::debugReadSystem(uint32_t address, uint32_t& value) {
    if (address < 0xE0000000u || address >= 0xE0100000u) return false;
    return systemRead(address, 4, value, kAttrPrivileged) == AccessStatus::Ok;
}

bool ThumbCore::debugWriteSystem(uint32_t address, uint32_t value) {
    if (address < 0xE0000000u || address >= 0xE0100000u) return false;
    return systemWrite(address, 4, value, kAttrPrivileged) == AccessStatus::Ok;
}

uint32_t ThumbCore::scsRead(uint32_t offset) {
    unsigned irqWords = (config_.numIrq + 31) / 32;
    auto irqWord = [&](const uint32_t* bits, uint32_t base) -> uint32_t {
        unsigned w = (offset - base) / 4;
        if (w >= irqWords) return 0;
        uint32_t v = bits[w];
        unsigned top = config_.numIrq - w * 32;
        return top >= 32 ? v : v & ((1u << top) - 1);
    };
    if (offset >= 0x100 && offset < 0x140) return irqWord(irqEnabled_, 0x100);
    if (offset >= 0x180 && offset < 0x1C0) return irqWord(irqEnabled_, 0x180);
    if (offset >= 0x200 && offset < 0x240) return irqWord(irqPending_, 0x200);
    if (offset >= 0x280 && offset < 0x2C0) return irqWord(irqPending_, 0x280);
    if (offset >= 0x300 && offset < 0x340) return irqWord(irqActive_, 0x300);
    if (offset >= 0x400 && offset < 0x400 + kMaxIrq) {
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k) {
            unsigned n = offset - 0x400 + k;
            if (n < config_.numIrq) v |= uint32_t(irqPrio_[n]) << (8 * k);
        }
        return v;
    }
    if (offset >= 0xD18 && offset < 0xD24) {
        uint32_t v = 0;
        for (unsigned k = 0; k < 4; ++k) v |= uint32_t(sysPrio_[4 + offset - 0xD18 + k]) << (8 * k);
        return v;
    }
    switch (offset) {
        case 0x004:  // ICTR
            return irqWords ? irqWords - 1 : 0;
        case 0x010: {  // SYST_CSR: reading clears COUNTFLAG
            uint32_t v = stCsr_;
            stCsr_ &= ~(1u << 16);
            return v;
        }
        case 0x014:
            return stRvr_;
        case 0x018:
            return stValue();
        case 0x01C: {  // SYST_CALIB
            if (!config_.stclkHz) return 1u << 31;
            uint64_t tenms = config_.stclkHz / 100;
            uint32_t v = uint32_t(tenms ? (tenms - 1) & 0xFFFFFF : 0);
            if (config_.stclkHz % 100) v |= 1u << 30;
            return v;
        }
        case 0xD00:
            return kCpuid;
        case 0xD04: {  // ICSR
            uint32_t v = ipsr_;
            int prio;
            unsigned pend = highestPending(prio);
            v |= (pend & 0x1FF) << 12;
            for (unsigned w = 0; w < kIrqWords; ++w)
                if (irqPending_[w]) v |= 1u << 22;             // ISRPENDING
            if (!anyActiveBut(ipsr_) && ipsr_) v |= 1u << 11;  // RETTOBASE
            if (isPending(kSysTick)) v |= 1u << 26;
            if (isPending(kPendSv)) v |= 1u << 28;
            if (isPending(kNmi)) v |= 1u << 31;
            return v;
        }
        case 0xD08:
            return vtor_;
        case 0xD0C:
            return 0xFA050000u | prigroup_ << 8 | (sysResetReq_ ? 4u : 0u);
        case 0xD10:
            return scr_;
        case 0xD14:
            return ccr_;
        case 0xD24: {  // SHCSR: the active and pending bits come from the state
            uint32_t v = shcsr_ & 0x70000;
            if (isActive(kMemManage)) v |= 1u << 0;
            if (isActive(kBusFault)) v |= 1u << 1;
            if (isActive(kUsageFault)) v |= 1u << 3;
            if (isActive(kSvCall)) v |= 1u << 7;
            if (isActive(kPendSv)) v |= 1u << 10;
            if (isActive(kSysTick)) v |= 1u << 11;
            if (isPending(kUsageFault)) v |= 1u << 12;
            if (isPending(kMemManage)) v |= 1u << 13;
            if (isPending(kBusFault)) v |= 1u << 14;
            if (isPending(kSvCall)) v |= 1u << 15;
            return v;
        }
        case 0xD28:
            return cfsr_;
        case 0xD2C:
            return hfsr_;
        case 0xD34:
            return mmfar_;
        case 0xD38:
            return bfar_;
        default:
            return 0;  // MPU_TYPE 0 (no MPU), identification registers, reserved space
    }
}

void ThumbCore::scsWrite(uint32_t offset, uint32_t value, uint32_t byteMask) {
    uint32_t laneMask = 0;
    for (unsigned k = 0; k < 4; ++k)
        if (byteMask >> k & 1) laneMask |= 0xFFu << (8 * k);
    value &= laneMask;
    bool whole = byteMask == 0xF;
    unsigned irqWords = (config_.numIrq + 31) / 32;
    auto irqBits = [&](uint32_t base) -> int {
        unsigned w = (offset - base) / 4;
        return w < irqWords ? int(w) : -1;
    };
    auto validMask = [&](unsigned w) {
        unsigned top = config_.numIrq - w * 32;
        return top >= 32 ? ~0u : (1u << top) - 1;
    };
    if (offset >= 0x100 && offset < 0x140) {
        int w = irqBits(0x100);
        if (w >= 0) irqEnabled_[w] |= value & validMask(unsigned(w));
        return;
    }
    if (offset >= 0x180 && offset < 0x1C0) {
        int w = irqBits(0x180);
        if (w >= 0) irqEnabled_[w] &= ~value;
        return;
    }
    if (offset >= 0x200 && offset < 0x240) {
        int w = irqBits(0x200);
        if (w >= 0)
            for (uint32_t v = value & validMask(unsigned(w)); v; v &= v - 1)
                setPending(kFirstIrq + unsigned(w) * 32 + unsigned(__builtin_ctz(v)), true);
        return;
    }
    if (offset >= 0x280 && offset < 0x2C0) {
        int w = irqBits(0x280);
        if (w < 0) return;
        // A line still asserted (and not active) stays pending.
        uint32_t held = unsigned(w) < 4 ? irqLevel_[w] & ~irqActive_[w] : 0u;
        irqPending_[w] &= ~(value & ~held);
        return;
    }
    if (offset >= 0x400 && offset < 0x400 + kMaxIrq) {
        for (unsigned k = 0; k < 4; ++k) {
            unsigned n = offset - 0x400 + k;
            if ((byteMask >> k & 1) && n < config_.numIrq)
                irqPrio_[n] = uint8_t(value >> (8 * k)) & 0xE0;
        }
        return;
    }
    if (offset >= 0xD18 && offset < 0xD24) {
        for (unsigned k = 0; k < 4; ++k) {
            unsigned e = 4 + offset - 0xD18 + k;
            bool implemented = e == kMemManage || e == kBusFault || e == kUsageFault ||
                               e == kSvCall || e == kPendSv || e == kSysTick;
            if ((byteMask >> k & 1) && implemented) sysPrio_[e] = uint8_t(value >> (8 * k)) & 0xE0;
        }
        return;
    }
    if (offset == 0xD28) {  // CFSR: write one to clear, any lane
        cfsr_ &= ~value;
        return;
    }
    if (!whole) return;  // the other registers take word writes only
    switch (offset) {
        case 0x010: {  // SYST_CSR
            uint32_t current = stValue();
            uint32_t keep = config_.stclkHz ? 0u : 4u;
            stCsr_ = (stCsr_ & (1u << 16)) | (value & 7) | keep;
            stRebase(current);
            break;
        }
        case 0x014:
            stRebase(stValue());
            stRvr_ = value & 0xFFFFFF;
            stSchedule();
            break;
        case 0x018:  // any write clears the counter and COUNTFLAG
            stCsr_ &= ~(1u << 16);
            stRebase(0);
            break;
        case 0xD04:  // ICSR
            if (value & (1u << 31)) setPending(kNmi, true);
            if (value & (1u << 28)) setPending(kPendSv, true);
            if (value & (1u << 27)) setPending(kPendSv, false);
            if (value & (1u << 26)) setPending(kSysTick, true);
            if (value & (1u << 25)) setPending(kSysTick, false);
            break;
        case 0xD08:
            vtor_ = value & 0xFFFFFF80u;
            break;
        case 0xD0C:  // AIRCR: only with the key
            if ((value >> 16) != 0x05FA) break;
            prigroup_ = value >> 8 & 7;
            if (value & 4) sysResetReq_ = true;
            break;
        case 0xD10:
            scr_ = value & 0x16;
            break;
        case 0xD14:
            ccr_ = 0x200 | (value & 0x51B);
            alignTrap_ = (ccr_ & 8) ? 3 : 0;
            break;
        case 0xD24:  // SHCSR: the enables and the pended bits
            shcsr_ = value & 0x70000;
            if (value & (1u << 12)) setPending(kUsageFault, true);
            if (value & (1u << 13)) setPending(kMemManage, true);
            if (value & (1u << 14)) setPending(kBusFault, true);
            if (value & (1u << 15)) setPending(kSvCall, true);
            break;
        case 0xD2C:
            hfsr_ &= ~value;
            break;
        case 0xD34:
            mmfar_ = value;
            break;
        case 0xD38:
            bfar_ = value;
            break;
        case 0xF00:  // STIR
            if ((value & 0x1FF) < config_.numIrq) setPending(kFirstIrq + (value & 0x1FF), true);
            break;
        default:
            break;
    }
}

// ---- SysTick -----------------------------------------------------------------------------------

// Ticks of the selected clock since cycle 0.
uint64_t ThumbCore::stTicks(uint64_t cycles) const {
    if (stCsr_ & 4) return cycles;
    if (!config_.stclkHz) return 0;
    return uint64_t((unsigned __int128)cycles * config_.stclkHz / config_.coreClockHz);
}

// The counter counts down from stValue0_ at tick stTick0_; at 0 it sets COUNTFLAG and takes
// RVR on the next tick (a counter at 0 with RVR 0 stays there).
uint32_t ThumbCore::stValue() const {
    if (!(stCsr_ & 1)) return stValue0_;
    uint64_t e = stTicks(cycleCount()) - stTick0_;
    uint64_t v0 = stValue0_;
    if (e <= v0 && v0) return uint32_t(v0 - e);
    if (stRvr_ == 0) return 0;
    uint64_t first = v0 ? v0 : 0;  // the tick the counter is at 0 first
    uint64_t k = (e - first) % (uint64_t(stRvr_) + 1);
    return k == 0 ? 0 : uint32_t(stRvr_ + 1 - k);
}

void ThumbCore::stRebase(uint32_t value) {
    stValue0_ = value;
    stTick0_ = stTicks(cycleCount());
    stSchedule();
}

void ThumbCore::stSchedule() {
    stDeadline_ = kNever;
    if (!(stCsr_ & 1)) return;
    if (!(stCsr_ & 4) && !config_.stclkHz) return;
    uint64_t target;  // the tick of the next wrap to 0
    uint64_t now = stTicks(cycleCount()) - stTick0_;
    if (stValue0_ && now < stValue0_) {
        target = stValue0_;
    } else {
        if (stRvr_ == 0) return;
        uint64_t period = uint64_t(stRvr_) + 1;
        uint64_t first = stValue0_;
        target = first + ((now - first) / period + 1) * period;
    }
    target += stTick0_;
    if (stCsr_ & 4) {
        stDeadline_ = target;
    } else {
        // The first cycle at which that many reference ticks have passed.
        unsigned __int128 c = (unsigned __int128)target * config_.coreClockHz;
        stDeadline_ = uint64_t((c + config_.stclkHz - 1) / config_.stclkHz);
    }
    if (stDeadline_ <= cycleCount()) stDeadline_ = cycleCount() + 1;
}

void ThumbCore::stExpire() {
    stCsr_ |= 1u << 16;                          // COUNTFLAG
    if (stCsr_ & 2) setPending(kSysTick, true);  // looked at by the caller, between slices
    stSchedule();
}

}  // namespace coremodel
