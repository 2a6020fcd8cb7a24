// The core's side of exceptions: taking them between slices of the run loop (service), their
// entry (stacking the context, tail-chaining, the vector), the faults found on the way, and
// the return (unstacking, tail-chaining again). What is taken next, and what becomes of a
// fault, the exception model answers (ThumbSystemExceptions.h); the core tells it what it
// entered and retired. Frames and vectors are reached through the core's privileged
// accesses of its own state, inline on a cached host page.
#include <cstdio>
#include <cstring>
#include <string>

#include "coremodel/ThumbCore.h"
#include "coremodel/ThumbExceptions.h"

namespace coremodel {

using namespace exc;

namespace {

// EXC_RETURN, the value LR holds in a handler: what the return finds the context by.
constexpr uint32_t kReturnPrefix = 0xFFFFFF80u;
constexpr uint32_t kReturnEs = 1u << 0;     // the exception returning is Secure
constexpr uint32_t kReturnSpsel = 1u << 2;  // the frame is on PSP (in Thread mode)
constexpr uint32_t kReturnMode = 1u << 3;   // back to Thread mode
constexpr uint32_t kReturnFtype = 1u << 4;  // a basic frame (clear: with floating-point space)
constexpr uint32_t kReturnDcrs = 1u << 5;   // no callee registers on the frame
constexpr uint32_t kReturnS = 1u << 6;      // the frame is on a Secure stack

// The EXC_RETURN of an entry into an exception of state `handlerNs` from a context of state
// `frameNs`, in Thread mode or not, whose frame is on PSP (`spsel`), with floating-point space
// or the callee registers.
constexpr uint32_t excReturnOf(bool handlerNs, bool frameNs, bool thread, bool spsel, bool fpFrame,
                               bool callee) {
    return kReturnPrefix | (fpFrame ? 0u : kReturnFtype) | (frameNs ? 0u : kReturnS) |
           (callee ? 0u : kReturnDcrs) | (thread ? kReturnMode : 0u) | (spsel ? kReturnSpsel : 0u) |
           (handlerNs ? 0u : kReturnEs);
}

// The basic frame: eight words from the stack pointer up, 8-byte aligned, the xPSR's bit 9
// telling that 4 bytes above it were skipped to align it.
constexpr uint32_t kFrameBytes = 32;
constexpr unsigned kFrameR0 = 0, kFrameR12 = 4, kFrameLr = 5, kFramePc = 6, kFrameXpsr = 7;
constexpr uint32_t kFrameRealigned = 1u << 9;
constexpr uint32_t frameBelow(uint32_t sp, uint32_t bytes) { return (sp - bytes) & ~7u; }
// The stack pointer the return leaves above the frame at `frame` (`extraBytes` above the
// basic frame: floating-point space).
constexpr uint32_t spAbove(uint32_t frame, uint32_t xpsr, uint32_t extraBytes) {
    return frame + kFrameBytes + extraBytes + ((xpsr & kFrameRealigned) ? 4 : 0);
}

}  // namespace

// ---- taking exceptions ---------------------------------------------------------------------

int ThumbCore::raisedPriority(bool withPrimask) const {
    return exceptions_.raisedPriority(masks(), withPrimask);
}

bool ThumbCore::service() {
    if (exceptions_.sysTick().due(cycleCount())) sysTickExpired();
    if (exceptions_.reportReset()) {
        status_ = RunStatus::ResetRequested;
        return false;
    }
    if (exceptions_.lockedUp()) {
        // An NMI still ends a lockup at HardFault priority.
        Exc nmi = instance(kNmi);
        if (exceptions_.isPending(nmi) && !exceptions_.isActive(nmi)) {
            exceptions_.leaveLockup();
            pc_ = next_ = kLockupPC;
        } else {
            status_ = RunStatus::Lockup;
            return false;
        }
    }
    // Taken one at a time: a derived fault of the entry is looked at on the next pass. The
    // exception entered was the most urgent one pending and only raised the execution
    // priority, so the next pass can find one only when the entry pended another.
    for (int guard = 0; guard < 8; ++guard) {
        Exc exc = selectPending();
        if (!exc) break;
        exceptions_.awake();
        const uint32_t pended = exceptions_.pendings();
        if (!enterQuickly(exc)) enterException(exc, false);
        if (exceptions_.lockedUp()) {
            status_ = RunStatus::Lockup;
            return false;
        }
        if (exceptions_.pendings() == pended) break;
    }
    // WFI (and WFE) end on an exception that would preempt but for PRIMASK.
    if (exceptions_.sleeping() && !exceptions_.wakes(bool(selectPending(false)))) {
        status_ = RunStatus::Sleeping;
        return false;
    }
    return true;
}

bool ThumbCore::svcPends() {
    const Exc svc{kSvCall, ns_};  // banked: the current state's
    if (exceptions_.priorityOf(svc) >= executionPriority()) return false;
    exceptions_.pendSystem(svc);
    return true;
}

// An SVC its handler just pended, entered at once where the slice's end would enter it and
// nothing else: what service() would find there is only this SVC to take. That holds inside a
// plain slice not at its last instruction (nothing ends it here: no stop, no run limit, no
// SysTick deadline, nothing that called attention()), outside an IT block (its state advances
// after the instruction), with the SVC the exception selectPending() picks (priority against
// what is pending and active and the masks, as service() asks it) and the common entry taking
// it, as the fast loop takes one it made takeable (enterFromLoop). Else (false) nothing is
// done and the slice's end takes it.
bool ThumbCore::svcTakenNow() {
    if (!running_ || analysed_ || itstate_ != 0 || status_ != RunStatus::LimitReached ||
        icount_ + 1 >= limit_ || icount_ + 1 >= insnLimit_)
        return false;
    const Exc svc = instance(kSvCall);
    const Exc next = selectPending();
    if (next.n != svc.n || next.ns != svc.ns) return false;
    const uint32_t at = pc_;
    pc_ = next_;  // the return address: the SVC has retired when service() stacks it
    const uint32_t pended = exceptions_.pendings();
    if (!enterFromLoop()) {
        pc_ = at;
        return false;
    }
    // Something pended on the way: service() would look again.
    if (exceptions_.pendings() != pended) attention();
    return true;
}

// ---- frames and vectors --------------------------------------------------------------------

// The host pages of the core's privileged accesses of the current state (stacking, vectors:
// busRead and busWrite) for the `size` bytes at `address`, asked for once each; null: through
// the memory. The MPU does not stand between them and the page (their callers ask it first
// where it decides).
// The slot's own entry first, inline; the entry put aside and the refill apart.
inline const ThumbCore::TlbEntry* ThumbCore::privilegedRead(uint32_t address, uint32_t size) {
    const TlbEntry& e = hostPages_.readSlot(kPrivilegedSet, address);
    if (__builtin_expect(e.serves(address, size), 1)) return &e;
    return privilegedReadAgain(address, size);
}

const ThumbCore::TlbEntry* ThumbCore::privilegedReadAgain(uint32_t address, uint32_t size) {
    if (const TlbEntry* e = hostPages_.heldRead(kPrivilegedSet, address, size)) return e;
    if (hostPages_.readSlot(kPrivilegedSet, address).holds(address, 1)) return nullptr;
    fillRead(address, kPrivilegedSet);
    return hostPages_.heldRead(kPrivilegedSet, address, size);
}

inline const ThumbCore::TlbEntry* ThumbCore::privilegedWrite(uint32_t address, uint32_t size) {
    const TlbEntry& e = hostPages_.writeSlot(kPrivilegedSet, address);
    if (__builtin_expect(e.serves(address, size), 1)) return &e;
    return privilegedWriteAgain(address, size);
}

const ThumbCore::TlbEntry* ThumbCore::privilegedWriteAgain(uint32_t address, uint32_t size) {
    if (TlbEntry* e = hostPages_.heldWrite(kPrivilegedSet, address, size)) return e;
    if (hostPages_.writeSlot(kPrivilegedSet, address).holds(address, 1)) return nullptr;
    fillWrite(address, kPrivilegedSet);
    return hostPages_.heldWrite(kPrivilegedSet, address, size);
}

// Whether the unprivileged host pages hold the `size` bytes at `address` for writing
// (stacking) or reading (unstacking), asked for once when they do not: what they hold is what
// the MPU lets unprivileged code write or read throughout.
bool ThumbCore::unprivilegedHolds(uint32_t address, uint32_t size, bool write) {
    const TlbEntry& e = write ? hostPages_.writeSlot(kUnprivileged, address)
                              : hostPages_.readSlot(kUnprivileged, address);
    if (write) {
        if (hostPages_.heldWrite(kUnprivileged, address, size)) return true;
        if (e.holds(address, 1)) return false;
        fillWrite(address, kUnprivileged);
        return hostPages_.heldWrite(kUnprivileged, address, size) != nullptr;
    }
    if (hostPages_.heldRead(kUnprivileged, address, size)) return true;
    if (e.holds(address, 1)) return false;
    fillRead(address, kUnprivileged);
    return hostPages_.heldRead(kUnprivileged, address, size) != nullptr;
}

bool ThumbCore::busRead(uint32_t address, uint32_t& value, bool ns) {
    // The current state's privileged host page, as the state's own privileged reads use it.
    if (ns == ns_) {
        if (const TlbEntry* e = privilegedRead(address, 4)) {
            std::memcpy(&value, e->base + (address & kPageMask), 4);
            return true;
        }
    }
    const uint32_t attributes = kAttrPrivileged | frameSecurity(address, ns);
    OthersRun others(*this);
    return memory_.read(address, 4, value, attributes) == AccessStatus::Ok;
}

bool ThumbCore::busWrite(uint32_t address, uint32_t value, bool ns) {
    const TlbEntry* e = ns == ns_ ? hostPages_.heldWrite(kPrivilegedSet, address, 4) : nullptr;
    if (e) {
        std::memcpy(e->base + (address & kPageMask), &value, 4);
        if (e->code) storeHitCode(*e->code, address, 4);
        return true;
    }
    AccessStatus s;
    const uint32_t attributes = kAttrPrivileged | frameSecurity(address, ns);
    {
        OthersRun others(*this);
        CodePages::OwnWrite own(code_, address, false);
        s = memory_.write(address, 4, value, attributes);
    }
    if (s != AccessStatus::Ok) return false;
    code_.storedThroughPort(address, 4);
    return true;
}

// ---- entry ---------------------------------------------------------------------------------

// Below the frame at `frame` (on the Secure stack): the integrity signature and the callee
// registers, which are then cleared so that Non-secure code sees none of them.
bool ThumbCore::pushCallee(uint32_t& frame) {
    const uint32_t at = frame - 40;
    const uint32_t words[10] = {
        kIntegritySignature, 0, r_[4], r_[5], r_[6], r_[7], r_[8], r_[9], r_[10], r_[11]};
    for (unsigned k = 0; k < 10; ++k)
        if (!busWrite(at + 4 * k, words[k])) return false;
    for (unsigned r = 4; r <= 11; ++r) r_[r] = 0;
    frame = at;
    return true;
}

// The basic frame's words for the context as it stands, with the xPSR stacked at `sp`.
[[gnu::always_inline]] inline void ThumbCore::frameWords(uint32_t sp, uint32_t (&words)[8]) const {
    const uint32_t xpsr = this->xpsr() | ipsr_ | ((sp & 4) ? kFrameRealigned : 0u);
    const uint32_t w[8] = {r_[0], r_[1], r_[2], r_[3], r_[12], r_[14], pc_, xpsr};
    std::memcpy(words, w, sizeof w);
}

// What every entry does once its frame is stacked: the exception active, the local monitor
// cleared, Handler mode of its state on MSP, no floating-point context, LR the EXC_RETURN.
[[gnu::always_inline]] inline void ThumbCore::enterHandler(Exc exc, uint32_t excReturn) {
    exclusive_ = false;
    itstate_ = 0;
    exceptions_.entered(exc);
    setContext(exc.n, exc.ns, Leave::Exception);
    control_ &= ~2u;        // the handler's state runs its handlers on MSP
    fpca_ = sfpa_ = false;  // a handler starts without a floating-point context
    r_[14] = excReturn;
}

// The common entry, what enterException does for it in fewer steps: a context entering an
// exception of its own security state without a floating-point context, the frame inside a
// host page the core writes with privileged accesses, above the stack limit and, with the MPU
// on, inside a window the context's privilege holds for writing (which the MPU allows
// throughout), and the vector on a host page, in Thumb state. False (nothing done) for any other.
[[gnu::always_inline]] inline bool ThumbCore::enterQuickly(Exc exc) {
    if (exc.ns != ns_ || (fp_ && fpca_)) return false;
    const bool psp = activeIsPsp();
    const uint32_t sp = r_[13];
    const uint32_t frame = frameBelow(sp, kFrameBytes);
    if (frame < (psp ? psplim_ : msplim_) || (frame & kPageMask) > kPageSize - kFrameBytes)
        return false;
    if (mpuOn_ && !dataAttr_ &&
        !hostPages_.writeSlot(kUnprivileged, frame).serves(frame, kFrameBytes) &&
        !unprivilegedHolds(frame, kFrameBytes, true))
        return false;
    const TlbEntry* const e = privilegedWrite(frame, kFrameBytes);
    if (!e) return false;
    const uint32_t at = exceptions_.scb().vtor[ns_ ? 1 : 0] + 4 * exc.n;
    if ((at & kPageMask) > kPageSize - 4) return false;
    const TlbEntry* const v = privilegedRead(at, 4);
    if (!v) return false;
    uint32_t vector;
    std::memcpy(&vector, v->base + (at & kPageMask), 4);
    if (!(vector & 1)) return false;
    uint32_t words[8];
    frameWords(sp, words);
    std::memcpy(e->base + (frame & kPageMask), words, sizeof words);
    if (e->code) storeHitCode(*e->code, frame, sizeof words);
    r_[13] = frame;
    enterHandler(exc, excReturnOf(exc.ns, ns_, ipsr_ == 0, control_ & 2, false, false));
    pc_ = next_ = vector & ~1u;
    thumb_ = true;
    return true;
}

// As service() enters it: the slice's count goes on after the record, so no SysTick wrap is
// due before it, and the common entry pends nothing.
bool ThumbCore::enterFromLoop() {
    const Exc exc = selectPending();
    if (!exc) return false;
    exceptions_.awake();
    return enterQuickly(exc);
}

// Stacks the context for entering `exc`: the frame on the stack in use, the callee registers
// too from Secure to a Non-secure handler. The answer is EXC_RETURN; a fault while stacking
// goes to `derived`.
uint32_t ThumbCore::stackContext(Exc exc, StackingFault& derived) {
    const bool psp = activeIsPsp();
    const uint32_t sp = r_[13];
    // From Secure to a Non-secure handler the callee registers go on the frame too.
    const bool callee = !ns_ && exc.ns;
    // An active floating-point context extends the frame (FType clear in EXC_RETURN).
    const bool fpFrame = fp_ && fpca_;
    const unsigned fpBytes = !fpFrame ? 0 : extendedFrameAll() ? 136 : 72;
    const uint32_t frame = frameBelow(sp, (callee ? 40 + kFrameBytes : kFrameBytes) + fpBytes);
    const uint32_t limit = psp ? psplim_ : msplim_;
    // The frame goes on the stack in use; EXC_RETURN.SPSEL keeps CONTROL.SPSEL of the
    // handler's state, which the return restores there.
    const uint32_t excReturn =
        excReturnOf(exc.ns, ns_, ipsr_ == 0, spselOf(exc.ns), fpFrame, callee);
    if (frame < limit) {
        // The frame would cross the stack limit: nothing is written below it.
        if (fpFrame) fpca_ = sfpa_ = false;
        derived = {kStkOf, instance(kUsageFault)};
        r_[13] = limit;
        return excReturn;
    }
    uint32_t words[8];
    frameWords(sp, words);
    derived.bits = writeFrame(exc, frame, callee, fpFrame ? fpBytes : 0, words);
    if (derived.bits)
        derived.exc = instance(derived.bits == kAuviol     ? kSecureFault
                               : derived.bits == kMmStkErr ? kMemManage
                                                           : kBusFault);
    if (callee) r_[0] = r_[1] = r_[2] = r_[3] = r_[12] = 0;
    r_[13] = frame;
    return excReturn;
}

// Writes the frame at `frame` (the basic frame, the floating-point space of `fpBytes` and,
// with `callee`, the callee registers below); the CFSR or SFSR bits of a fault, or 0.
uint32_t ThumbCore::writeFrame(Exc exc, uint32_t frame, bool callee, unsigned fpBytes,
                               const uint32_t (&words)[8]) {
    const uint32_t basic = callee ? frame + 40 : frame;
    // A Non-secure frame that reaches Secure memory is not written: SecureFault (AUVIOL, SFAR
    // not valid). The floating-point space counts when it is filled now.
    const bool fpNow = fpBytes && !lazyFpStacking();
    if (!frameAllowed(frame, basic + kFrameBytes + (fpNow ? fpBytes : 0) - frame, ns_))
        return kAuviol;
    // A frame the MPU refuses is not written: MemManage (MSTKERR) in this state.
    if (mpuOn_ && !mpuRangeAllows(frame, basic + kFrameBytes - frame, true, privileged(), ns_))
        return kMmStkErr;
    // A frame inside one cached host page is written at once, as busWrite would write each
    // word. (The MPU, when on, allowed it above.)
    if (const TlbEntry* const e = hostPages_.heldWrite(kPrivilegedSet, basic, sizeof words)) {
        std::memcpy(e->base + (basic & kPageMask), words, sizeof words);
        if (e->code) storeHitCode(*e->code, basic, sizeof words);
    } else {
        for (unsigned k = 0; k < 8; ++k)
            if (!busWrite(basic + 4 * k, words[k], ns_)) return kStkErr;
    }
    if (fpBytes && !stackFpContext(basic, exc.ns)) return kStkErr;
    uint32_t at = basic;
    if (callee && !pushCallee(at)) return kStkErr;
    return 0;
}

// Tail-chained: the return names the state of the exception now entered and keeps that
// state's CONTROL.SPSEL (the returning one restored its own before). The answer is the new
// EXC_RETURN.
uint32_t ThumbCore::chainContext(Exc exc, uint32_t excReturn, StackingFault& derived) {
    excReturn = (excReturn & ~(kReturnSpsel | kReturnEs)) | (spselOf(exc.ns) ? kReturnSpsel : 0u) |
                (exc.ns ? 0u : kReturnEs);
    if (!exc.ns || !(excReturn & kReturnS) || !(excReturn & kReturnDcrs)) return excReturn;
    // From a Secure handler into a Non-secure one over a Secure background: the callee
    // registers go on the frame now (on the Secure stack of the background's mode), and the
    // Secure handler's values go.
    const bool thread = excReturn & kReturnMode, psp = spselOf(false);
    const unsigned which = thread && psp ? kBankedPSP : kBankedMSP;
    uint32_t frame = banked(which, false);
    if (pushCallee(frame)) {
        setBanked(which, false, frame);
        excReturn &= ~kReturnDcrs;
        r_[0] = r_[1] = r_[2] = r_[3] = r_[12] = 0;
    } else {
        derived = {kStkErr, instance(kBusFault)};
    }
    return excReturn;
}

void ThumbCore::enterException(Exc exc, bool tailChain, uint32_t excReturn) {
    StackingFault derived;
    excReturn = tailChain ? chainContext(exc, excReturn, derived) : stackContext(exc, derived);
    enterHandler(exc, excReturn);
    uint32_t vector = 0;
    if (!busRead(exceptions_.scb().vtor[exc.ns ? 1 : 0] + 4 * exc.n, vector, exc.ns))
        return vectorUnread(exc);
    pc_ = next_ = vector & ~1u;
    thumb_ = true;
    if (derived.bits) return stackingFailed(exc, excReturn, derived);
    if (!(vector & 1)) raiseDerivedFault(instance(kUsageFault), 1u << 17);  // INVSTATE
}

// A vector that cannot be read: HardFault on the same frame, or lockup when the exception
// already had HardFault priority or above.
void ThumbCore::vectorUnread(Exc exc) {
    exceptions_.setActive(exc, false);
    setSpsel(exc.ns, r_[14] & kReturnSpsel);  // the exception is not taken
    exceptions_.recordVectorTableHardFault();
    if (exceptions_.rawPriority(exc) <= -1 || executionPriority() <= -1) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "HardFault (VECTTBL): the vector of exception %u at 0x%08x cannot be "
                      "read %s",
                      exc.n, exceptions_.scb().vtor[exc.ns ? 1 : 0] + 4 * exc.n,
                      atPriority().c_str());
        enterLockup(text);
        return;
    }
    enterException(exceptions_.hardFault(), true, r_[14]);
}

// Late arrival of the stacking fault: it is entered on the frame as it stands (no second
// stacking) and the first exception waits as pending.
void ThumbCore::stackingFailed(Exc exc, uint32_t excReturn, const StackingFault& derived) {
    exceptions_.setActive(exc, false);
    setSpsel(exc.ns, excReturn & kReturnSpsel);  // the exception is not taken
    if (exc.n != kHardFault) exceptions_.setPending(exc, true);
    exceptions_.addFaultStatus(derived.exc, derived.bits);
    Exc target = exceptions_.lateFaultTarget(derived.exc, executionPriority());
    if (!target) {
        enterLockup(ExceptionModel::faultName(derived.exc, derived.bits) +
                    " on entry to exception " + std::to_string(exc.n) + ", " + atPriority());
        return;
    }
    enterException(target, true, excReturn);
}

// ---- faults --------------------------------------------------------------------------------

// A fault found once a handler is entered: pends the fault (or HardFault), taken before the
// handler's first instruction when its priority allows.
void ThumbCore::raiseDerivedFault(Exc exc, uint32_t cfsrBits) {
    exceptions_.addFaultStatus(exc, cfsrBits);
    Exc target = exceptions_.lateFaultTarget(exc, executionPriority());
    if (!target) {
        enterLockup(ExceptionModel::faultName(exc, cfsrBits) + " " + atPriority());
        return;
    }
    exceptions_.setPending(target, true);
    attention();
}

void ThumbCore::raiseFault(unsigned excNumber, uint32_t cfsrBits) {
    Exc exc = instance(excNumber);
    if (exceptions_.takeSyncFaultToSecure()) exc.ns = false;
    if (excNumber != kSvCall && excNumber != kHardFault) exceptions_.addFaultStatus(exc, cfsrBits);
    int prio = executionPriority();
    Exc target = exc;
    if (excNumber == kSvCall) {  // an SVC that could not be taken
        target = exceptions_.hardFault();
        exceptions_.recordForcedHardFault();
    } else if (excNumber != kHardFault) {
        if (!exceptions_.takenAsItself(exc, prio)) {
            target = exceptions_.hardFault();
            exceptions_.recordForcedHardFault();
        }
    }
    if (target.n == kHardFault && prio <= -1) {
        std::string why =
            excNumber == kSvCall ? std::string("SVC") : ExceptionModel::faultName(exc, cfsrBits);
        if (excNumber != kHardFault) why += " escalated to HardFault";
        why += " " + atPriority();
        if (faulted_ && !faultText_.empty()) why += ": " + faultText_;
        char address[48] = "";
        if (excNumber == kBusFault && (cfsrBits >> 15 & 1))
            std::snprintf(address, sizeof address, ", data address 0x%08x", exceptions_.scb().bfar);
        why += address;
        enterLockup(why);
        return;
    }
    // The fault is taken at once: the faulting instruction is the return address.
    enterException(target, false);
    if (exceptions_.lockedUp()) status_ = RunStatus::Lockup;
}

// ---- return --------------------------------------------------------------------------------

// The returning exception stops being active (and pends again while its line is held); then
// tail-chaining: a pending exception that would preempt the context returned to is entered on
// the same frame. True when one was.
inline bool ThumbCore::retire(Exc exc, uint32_t excReturn) {
    exceptions_.retired(exc);
    exclusive_ = false;
    if (Exc next = selectPending()) {
        enterException(next, true, excReturn);
        attention();
        return true;
    }
    return false;
}

// Whether a return to Thread mode (`toThread`) from `exc` is refused: another exception is
// active and the returning state's CCR.NONBASETHRDENA does not allow it.
[[gnu::always_inline]] inline bool ThumbCore::threadReturnRefused(Exc exc, bool toThread) const {
    return toThread && exceptions_.anyActiveBut(exc) && !(exceptions_.scb().ccr[ns_ ? 1 : 0] & 1);
}

// What every return does once it has the frame's words (and the stack pointer above them):
// the mode and state returned to, the frame's registers, its xPSR and return address.
[[gnu::always_inline]] inline void ThumbCore::resumeFrom(const uint32_t (&words)[8], bool ns) {
    const uint32_t xpsr = words[kFrameXpsr];
    fpReady_ = false;
    setContext(xpsr & 0x1FF, ns, Leave::ExceptionReturn);
    r_[0] = words[kFrameR0], r_[1] = words[kFrameR0 + 1], r_[2] = words[kFrameR0 + 2];
    r_[3] = words[kFrameR0 + 3], r_[12] = words[kFrameR12], r_[14] = words[kFrameLr];
    loadXpsr(xpsr);
    next_ = words[kFramePc] & ~1u;
}

// SLEEPONEXIT of the returning state `ns`, on a return to Thread mode with nothing to
// tail-chain to: the core sleeps before the thread's next instruction.
[[gnu::always_inline]] inline void ThumbCore::sleepIfOnExit(bool toThread, bool ns) {
    if (toThread && (exceptions_.scb().scr[ns ? 1 : 0] & 2)) {
        exceptions_.sleepOnExit();
        attention();
    }
}

// The common return, what exceptionReturn does for it in fewer steps: a valid return within the
// security state to an integer frame without the callee registers, the frame inside a host
// page the core reads with privileged accesses and, with the MPU on, inside a window the
// privilege returned to holds for reading (which the MPU allows throughout), naming the mode
// returned to, in Thumb state. False (nothing done) for any other.
bool ThumbCore::returnQuickly(uint32_t excReturn) {
    // Within the state, to a basic frame: any mode and stack (checked below).
    if ((excReturn & ~(kReturnMode | kReturnSpsel)) !=
        excReturnOf(ns_, ns_, false, false, false, false))
        return false;
    const bool toThread = excReturn & kReturnMode, toPsp = excReturn & kReturnSpsel;
    const Exc exc{ipsr_, ns_};
    if ((!toThread && toPsp) || !exceptions_.isActive(exc) || threadReturnRefused(exc, toThread))
        return false;
    uint32_t& ownSp = toThread && toPsp ? otherSp_ : r_[13];
    const uint32_t sp = ownSp;
    if ((sp & kPageMask) > kPageSize - kFrameBytes) return false;
    const bool unprivileged = toThread && (control_ & 1);
    if (mpuOn_ && unprivileged && !hostPages_.readSlot(kUnprivileged, sp).serves(sp, kFrameBytes) &&
        !unprivilegedHolds(sp, kFrameBytes, false))
        return false;
    const TlbEntry* const f = privilegedRead(sp, kFrameBytes);
    if (!f) return false;
    uint32_t words[8];
    std::memcpy(words, f->base + (sp & kPageMask), sizeof words);
    const uint32_t xpsr = words[kFrameXpsr];
    if (((xpsr & 0x1FF) == 0) != toThread || !(xpsr >> 24 & 1)) return false;
    control_ = (control_ & ~2u) | (toPsp ? 2u : 0u);  // Handler mode: no stack moves
    if (retire(exc, excReturn)) return true;
    fpca_ = false;
    if (!ns_) sfpa_ = false;
    ownSp = spAbove(sp, xpsr, 0) & ~3u;
    resumeFrom(words, ns_);
    sleepIfOnExit(toThread, ns_);
    return true;
}

// The fast loop's BX to EXC_RETURN: nothing is pending, and the returning exception pends
// again only while an interrupt's line is held, so the return cannot tail-chain (whose entry,
// with its faults and lockup, is the full path's).
bool ThumbCore::returnFromLoop(uint32_t excReturn) {
    if (exceptions_.anyPending() ||
        (ipsr_ >= kFirstIrq && exceptions_.nvic().held(ipsr_ - kFirstIrq)))
        return false;
    return returnQuickly(excReturn);
}

// Whether EXC_RETURN may return from the active exception `exc`; else the fault is raised
// on the returning instruction.
bool ThumbCore::returnAllowed(uint32_t excReturn, Exc exc) {
    const bool es = excReturn & kReturnEs, secureFrame = excReturn & kReturnS,
               dcrs = excReturn & kReturnDcrs;
    // Non-secure code cannot return from a Secure exception.
    if (ns_ && es) {
        secureFault(1u << 2, "SecureFault (exception return to the other state)");
        return false;
    }
    // Only the integer-frame forms exist here.
    const bool fpFrame = !(excReturn & kReturnFtype);
    // EXC_RETURN.SPSEL is that of the exception's state, set in Handler mode as well.
    const bool valid = (excReturn & (kReturnPrefix | 2u)) == kReturnPrefix && (fp_ || !fpFrame) &&
                       exceptions_.isActive(exc) && (dcrs || secureFrame) &&
                       !threadReturnRefused(exc, excReturn & kReturnMode);
    if (!valid) {
        // INVPC, taken on the returning instruction.
        fault(FaultKind::InvalidState, "UsageFault (invalid exception return)");
        exceptions_.syncFaultStatus(kInvPc);
    }
    return valid;
}

// A fault while unstacking, taken on the returning instruction with the exception active
// again.
void ThumbCore::unstackingFailed(Exc exc, FaultKind kind, const char* what, uint32_t cfsr) {
    exceptions_.setActive(exc, true);
    fault(kind, what);
    exceptions_.syncFaultStatus(cfsr);
}

// Reads the callee registers and the integrity signature above them at `sp`, which moves
// past them.
bool ThumbCore::unstackCallee(Exc exc, uint32_t& sp, uint32_t (&callee)[8]) {
    uint32_t signature = 0;
    bool ok = busRead(sp, signature);
    for (unsigned k = 0; ok && k < 8; ++k) ok = busRead(sp + 8 + 4 * k, callee[k]);
    if (!ok) {
        unstackingFailed(exc, FaultKind::DataBusError, "BusFault (on unstacking)", kUnstkErr);
        return false;
    }
    if (signature != kIntegritySignature) {
        exceptions_.setActive(exc, true);
        secureFault(kInvis, "SecureFault (integrity signature)");
        return false;
    }
    sp += 40;
    return true;
}

// Reads the basic frame at `sp` of state `retNs`, as the privilege returned to may.
bool ThumbCore::unstackBasic(Exc exc, uint32_t sp, bool retNs, bool fpNow, bool privilege,
                             uint32_t (&words)[8]) {
    // A Non-secure frame in Secure memory is not read: SecureFault (AUVIOL, SFAR not valid).
    if (!frameAllowed(sp, fpNow ? 32 + 68 : 32, retNs)) {
        exceptions_.setActive(exc, true);
        secureFault(kAuviol, "SecureFault (on unstacking)");
        return false;
    }
    if (mpuOn_ && !mpuRangeAllows(sp, 32, false, privilege, retNs)) {
        unstackingFailed(exc, FaultKind::MemManage, "MemManage (on unstacking)", kMmUnstkErr);
        return false;
    }
    // A frame inside one cached host page is read at once, as busRead would read each word.
    // (The MPU, when on, allowed it above.)
    const TlbEntry* const framePage =
        retNs == ns_ ? hostPages_.heldRead(kPrivilegedSet, sp, sizeof words) : nullptr;
    if (framePage) {
        std::memcpy(words, framePage->base + (sp & kPageMask), sizeof words);
        return true;
    }
    for (unsigned k = 0; k < 8; ++k)
        if (!busRead(sp + 4 * k, words[k], retNs)) {
            unstackingFailed(exc, FaultKind::DataBusError, "BusFault (on unstacking)", kUnstkErr);
            return false;
        }
    return true;
}

void ThumbCore::exceptionReturn(uint32_t excReturn) {
    const bool es = excReturn & kReturnEs, secureFrame = excReturn & kReturnS,
               dcrs = excReturn & kReturnDcrs;
    const bool toThread = excReturn & kReturnMode, toPsp = excReturn & kReturnSpsel;
    const bool fpFrame = !(excReturn & kReturnFtype);
    const Exc exc{ipsr_, !es};
    if (!returnAllowed(excReturn, exc)) return;
    // CONTROL.SPSEL of the exception's state comes back first (a tail-chained exception
    // keeps it in its EXC_RETURN).
    setSpsel(!es, toPsp);
    if (retire(exc, excReturn)) return;
    // The frame is on the stack of the state and mode returned to: in Thread mode the one
    // CONTROL.SPSEL of that state selects.
    const bool retNs = !secureFrame;
    const unsigned which = toThread && spselOf(retNs) ? kBankedPSP : kBankedMSP;
    // Returning within the state, Handler mode runs on MSP: r_[13] is MSP, otherSp_ PSP.
    const bool sameState = retNs == ns_;
    uint32_t& ownSp = which == kBankedPSP ? otherSp_ : r_[13];
    uint32_t sp = sameState ? ownSp : banked(which, retNs);
    uint32_t callee[8] = {};
    if (!dcrs && !unstackCallee(exc, sp, callee)) return;
    uint32_t words[8];
    const bool fpNow = fpFrame && !(lspact_ && fpcar_[retNs ? 1 : 0] == sp + kFrameBytes);
    const bool privilege = !toThread || !(banked(kBankedCONTROL, retNs) & 1);
    if (!unstackBasic(exc, sp, retNs, fpNow, privilege, words)) return;
    unsigned fpWords = 0;
    if (fpFrame) {
        fpWords = unstackFpContext(sp, retNs);
        if (!fpWords)
            return unstackingFailed(exc, FaultKind::DataBusError, "BusFault (on unstacking)",
                                    kUnstkErr);
    } else {
        fpca_ = false;
        if (!retNs) sfpa_ = false;
    }
    const uint32_t xpsr = words[kFrameXpsr];
    if (((xpsr & 0x1FF) == 0) != toThread)  // the frame's exception number contradicts it
        return unstackingFailed(exc, FaultKind::InvalidState,
                                "UsageFault (invalid exception return)", kInvPc);
    const bool returningNs = ns_;  // SLEEPONEXIT is the returning state's
    const uint32_t newSp = spAbove(sp, xpsr, 4 * fpWords);
    // Within the state, what setBanked does where CONTROL.SPSEL moves no stack pointer and
    // the privilege stays that of Handler mode until setContext.
    if (sameState)
        ownSp = newSp & ~3u;
    else
        setBanked(which, retNs, newSp);
    resumeFrom(words, retNs);
    if (!dcrs)
        for (unsigned k = 0; k < 8; ++k) r_[4 + k] = callee[k];
    // A frame with T clear returns out of Thumb state: INVSTATE at the return address.
    if (!(xpsr >> 24 & 1)) leaveThumbState();
    // Nothing pending can be taken now (the tail-chaining check above found none), so the
    // slice goes on unless the core sleeps.
    sleepIfOnExit(toThread, returningNs);
}

}  // namespace coremodel
