// The exception model's priorities, the order pending exceptions are taken in, and fault
// status (ThumbSystemExceptions.h).
#include "coremodel/ThumbSystemExceptions.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "framework/checkpoint/SerializationInterface.h"

namespace coremodel {

using namespace exc;

// ---- configuration and reset ---------------------------------------------------------------

void ExceptionModel::configure(const CoreSystemConfig& config) {
    config_ = config;
    // Numbers above kMaxIrq are cut down here, and setPending later drops any interrupt at or
    // beyond this limit.
    config_.numIrq = std::min(config.numIrq, kMaxIrq);
    if (config_.coreClockHz == 0) config_.coreClockHz = 1;
    // The setters clear the low seven bits, so 0x10000044 becomes 0x10000000; config_ keeps the
    // value as it was given.
    setInitVtor(config.initVtor);
    setInitVtorNs(config.initVtorNs);
    // A new interrupt count can change how many NVIC words findHighestPending walks, so an answer
    // kept from before may no longer hold.
    pendingChanged();  // the lines in use
}

// Runs after resetState(). activeCount_ is set to zero without counting, which is right only once
// the active bits have been cleared. The reset request itself is a row of the state table; only
// its reported flag is cleared here, so that the next request is reported again.
void ExceptionModel::reset() {
    on_ = true;
    activeCount_ = 0;
    resetReported_ = false;
    lockup_ = sleeping_ = eventRegister_ = waitForEvent_ = false;
    // Lines held asserted through the reset pend again; NMI pends on its next assertion.
    nvic_.pendHeldLines();
    // pendHeldLines writes pending bits without going through pendingSet, so the count must be
    // made again and the kept answer dropped.
    countPending();
}

void ExceptionModel::visitSettings(cp::SerializationInterface& v) {
    v.field("exception_model", on_);
    v.start_object("config");
    // The value passes through a local of fixed width and is written back, so a load takes effect
    // and a save changes nothing.
    uint32_t numIrq = config_.numIrq;
    v.field("num_irq", numIrq);
    config_.numIrq = numIrq;
    v.field("init_vtor", config_.initVtor);
    v.field("init_vtor_ns", config_.initVtorNs);
    v.field("core_clock_hz", config_.coreClockHz);
    v.field("stclk_hz", config_.stclkHz);
    v.end_object("config");
    // The same two names as inside "config", but one level up: these are the masked offsets in
    // use, which setInitVtor and setInitVtorNs may have moved since configure().
    v.field("init_vtor", initVtor_);
    v.field("init_vtor_ns", initVtorNs_);
}

void ExceptionModel::visitSleepTime(cp::SerializationInterface& v) {
    v.field("sleep_cycles", sleepCycles_);
}

void ExceptionModel::visitStatus(cp::SerializationInterface& v) {
    // Saved so that a restored run does not report the same reset request a second time.
    v.field("reset_reported", resetReported_);
    v.field("lockup", lockup_);
    v.field("sleeping", sleeping_);
    v.field("event_register", eventRegister_);
    v.field("wait_for_event", waitForEvent_);
}

// The values, by where the checkpoint keeps them, `m` the model.
#define MODEL_VALUE(expression)         \
    [](ExceptionModel& m, unsigned s) { \
        (void)s;                        \
        return expression;              \
    }

// One table serves the checkpoint, the reset and stateNames(), so a value added here takes part in
// all three. A row holds a name, a group, an accessor, a fixed reset value and, where the reset
// value depends on the model, a function that works it out.
ScsTable<ScsStateRow<ExceptionModel>> ExceptionModel::stateRows() {
    using G = ScsGroup;
    // Static because the returned view points into the array, which must outlive the call.
    static const ScsStateRow<ExceptionModel> table[] = {
        // NVIC.
        {"irq_pending", G::Core, MODEL_VALUE(scsValues(m.nvic_.pendingBits())), 0, nullptr},
        {"irq_active", G::Core, MODEL_VALUE(scsValues(m.nvic_.activeBits())), 0, nullptr},
        {"irq_enabled", G::Core, MODEL_VALUE(scsValues(m.nvic_.enabledBits())), 0, nullptr},
        {"irq_target_ns", G::Core, MODEL_VALUE(scsValues(m.nvic_.targetNsBits())), 0, nullptr},
        {"irq_priority", G::Core, MODEL_VALUE(scsValues(m.nvic_.priorities())), 0, nullptr},
        // The system control block and the system exceptions of each state.
        {"sys_pending", G::System, MODEL_VALUE(scsValue(m.scb_.pending[s])), 0, nullptr},
        {"sys_active", G::System, MODEL_VALUE(scsValue(m.scb_.active[s])), 0, nullptr},
        {"sys_priority", G::System, MODEL_VALUE(scsValues(m.scb_.priority[s])), 0, nullptr},
        {"vtor", G::System, MODEL_VALUE(scsValue(m.scb_.vtor[s])), 0,
         [](const ExceptionModel& m, unsigned s) -> uint64_t { return m.initVtor(s); }},
        {"prigroup", G::System, MODEL_VALUE(scsValue(m.scb_.prigroup[s])), 0, nullptr},
        {"scr", G::System, MODEL_VALUE(scsValue(m.scb_.scr[s])), 0, nullptr},
        {"ccr", G::System, MODEL_VALUE(scsValue(m.scb_.ccr[s])), kCcrReset, nullptr},
        {"shcsr", G::System, MODEL_VALUE(scsValue(m.scb_.shcsr[s])), 0, nullptr},
        {"cfsr", G::System, MODEL_VALUE(scsValue(m.scb_.cfsr[s])), 0, nullptr},
        {"mmfar", G::System, MODEL_VALUE(scsValue(m.scb_.mmfar[s])), 0, nullptr},
        // SysTick of each state; without a reference clock CLKSOURCE reads 1.
        {"csr", G::SysTick, MODEL_VALUE(scsValue(m.sysTick_.counter(s).csr)), 0,
         [](const ExceptionModel& m, unsigned) -> uint64_t { return m.sysTick_.resetCsr(); }},
        {"rvr", G::SysTick, MODEL_VALUE(scsValue(m.sysTick_.counter(s).rvr)), 0, nullptr},
        {"value0", G::SysTick, MODEL_VALUE(scsValue(m.sysTick_.counter(s).value0)), 0, nullptr},
        {"tick0", G::SysTick, MODEL_VALUE(scsValue(m.sysTick_.counter(s).tick0)), 0, nullptr},
        {"deadline", G::SysTick, MODEL_VALUE(scsValue(m.sysTick_.counter(s).deadline)),
         SysTick::kNever, nullptr},
        {"systick_deadline", G::Core, MODEL_VALUE(scsValue(m.sysTick_.nextDeadline())),
         SysTick::kNever, nullptr},
        // Shared fault status and AIRCR's Secure bits.
        {"hfsr", G::Core, MODEL_VALUE(scsValue(m.scb_.hfsr)), 0, nullptr},
        {"bfar", G::Core, MODEL_VALUE(scsValue(m.scb_.bfar)), 0, nullptr},
        {"bfhfnmins", G::Core, MODEL_VALUE(scsValue(m.scb_.bfhfnmins)), 0, nullptr},
        {"pris", G::Core, MODEL_VALUE(scsValue(m.scb_.pris)), 0, nullptr},
        {"sysresetreqs", G::Core, MODEL_VALUE(scsValue(m.scb_.sysresetreqs)), 0, nullptr},
        {"sys_reset_requested", G::Core, MODEL_VALUE(scsValue(m.sysResetReq_)), 0, nullptr},
        // SecureFault status.
        {"sfsr", G::Core, MODEL_VALUE(scsValue(m.sfsr_)), 0, nullptr},
    };
    return {table, sizeof table / sizeof table[0]};
}

#undef MODEL_VALUE

void ExceptionModel::visitState(cp::SerializationInterface& v, ScsGroup group, unsigned state) {
    visitScsRows(stateRows(), *this, v, group, state);
}

// Must come before reset(): it clears the pending bits, and in the other order the held lines that
// reset() pends again would be lost. It leaves the counts as they were; reset() sets them.
void ExceptionModel::resetState() { resetScsRows(stateRows(), *this); }

std::vector<const char*> ExceptionModel::stateNames() {
    std::vector<const char*> names;
    for (const ScsStateRow<ExceptionModel>& e : stateRows()) names.push_back(e.name);
    return names;
}

// Loading the state writes the bits directly, so both counts are made from them, and countPending
// also drops the kept answer.
void ExceptionModel::restored() {
    countActive();
    countPending();
    lockupText_.clear();        // the cause is not saved: a restored lockup has none to tell
    resetVectorsRead_ = false;  // nor what the last reset found
}

// ---- inputs --------------------------------------------------------------------------------

bool ExceptionModel::setIrqLine(unsigned n, bool asserted) {
    // setLine comes first in the test so that the line's level reaches the NVIC even while the
    // model is off.
    if (!nvic_.setLine(n, asserted) || !on_) return false;
    // An interrupt whose handler is active does not pend here; retired() pends it if the line is
    // still held when the handler ends. The core is told to look at exceptions in both cases.
    if (!nvic_.active(n)) setPending({kFirstIrq + n, false}, true);
    return true;
}

bool ExceptionModel::setNmi(bool asserted, bool currentNs) {
    if (!nvic_.setNmiLine(asserted) || !on_) return false;
    // The bank comes from BFHFNMINS alone: targetsNs ignores currentNs for NMI.
    setPending(instance(kNmi, currentNs), true);
    return true;
}

void ExceptionModel::sysTickExpired(uint64_t now) {
    // Bit 0 of the result is the Secure timer and bit 1 the Non-secure one, so a result of 2 pends
    // the Non-secure SysTick alone. A wrap while SysTick is already pending leaves the pending
    // count as it is but still advances pendings_.
    const unsigned pend = sysTick_.expire(now);
    for (unsigned s = 0; s < 2; ++s)
        if (pend >> s & 1)
            pendingSet({kSysTick, s == 1}, scb_.pending[s], 1u << kSysTick,
                       scb_.priority[s][kSysTick]);
}

// ---- priorities ----------------------------------------------------------------------------

// The state an exception targets: interrupts by NVIC_ITNS, NMI, HardFault and BusFault by
// AIRCR.BFHFNMINS, SecureFault always Secure; the banked ones are the instance asked for.
bool ExceptionModel::targetsNs(unsigned exc, bool banked) const {
    if (exc >= kFirstIrq) {
        return nvic_.targetsNs(exc - kFirstIrq);
    }
    switch (exc) {
        case kNmi:
        case kHardFault:
        case kBusFault:
            return scb_.bfhfnmins;
        case kMemManage:
        case kUsageFault:
        case kSvCall:
        case kPendSv:
        case kSysTick:
            return banked;
        default:
            // SecureFault and whatever else is not listed above target Secure state, whichever
            // state was asked for.
            return false;
    }
}

// The execution priority with an exception active or a mask set.
int ExceptionModel::raisedPriority(const Masks& m, bool withPrimask) const {
    // Lower values are more urgent and 256 lies beyond the 8-bit priorities, so each source below
    // can only lower the result.
    int prio = 256;
    for (unsigned s = 0; s < 2; ++s)
        for (uint32_t a = scb_.active[s]; a; a &= a - 1)
            prio = std::min(prio, priorityOf({unsigned(__builtin_ctz(a)), s == 1}));
    // Clearing the lowest set bit on each turn visits just the active interrupts: a word of 0x11
    // in w 1 gives interrupts 32 and 36.
    for (unsigned w = 0, words = nvic_.usedWords(); w < words; ++w)
        for (uint32_t a = nvic_.activeBits()[w]; a; a &= a - 1) {
            const unsigned n = w * 32 + unsigned(__builtin_ctz(a));
            const bool ns = nvic_.targetsNs(n);
            // Grouping comes before the PRIS mapping. With the Non-secure PRIGROUP 4 the group
            // mask is 0xE0, so priority 0x65 becomes 0x60, and PRIS then makes it 0xB0.
            prio = std::min(prio, mapNs(groupPriority(nvic_.priority(n), ns), ns));
        }
    // The masks of both states (the current one's live, the other's banked); the Non-secure
    // ones are limited by PRIS and BFHFNMINS.
    struct Mask {
        uint32_t primask, basepri, faultmask;
    };
    const Mask live{m.primask, m.basepri, m.faultmask};
    const Mask other{m.otherPrimask, m.otherBasepri, m.otherFaultmask};
    // The live masks belong to the current state, so the two sets swap places when that state is
    // Non-secure.
    const Mask& s = m.ns ? other : live;
    const Mask& n = m.ns ? live : other;
    // BASEPRI 0 means no masking; without the test it would count as priority 0 and block every
    // configurable exception.
    if (s.basepri) prio = std::min(prio, groupPriority(int(s.basepri), false));
    if (n.basepri) prio = std::min(prio, mapNs(groupPriority(int(n.basepri), true), true));
    // Left out when the caller asks whether an interrupt would preempt but for PRIMASK, the
    // question that wakes() needs answered for a sleeping core.
    if (withPrimask) {
        if (s.primask) prio = std::min(prio, 0);
        // Under PRIS the Non-secure PRIMASK reaches no further than 0x80, so Secure exceptions of
        // group priority below 0x80 still preempt.
        if (n.primask) prio = std::min(prio, scb_.pris ? 0x80 : 0);
    }
    if (s.faultmask) prio = std::min(prio, -1);
    // BFHFNMINS is tested first and gives -1 even with PRIS set. Without it, Non-secure FAULTMASK
    // does no more than Non-secure PRIMASK.
    if (n.faultmask) prio = std::min(prio, scb_.bfhfnmins ? -1 : scb_.pris ? 0x80 : 0);
    return prio;
}

// ---- pending and active --------------------------------------------------------------------

void ExceptionModel::setPending(Exc e, bool on) {
    uint32_t* word;
    uint32_t bit;
    // System exceptions have a pending word per state, chosen by e.ns. Interrupts have one set of
    // bits, so e.ns plays no part in finding theirs.
    if (e.n < kFirstIrq) {
        word = &scb_.pending[e.ns ? 1 : 0];
        bit = 1u << e.n;
    } else {
        unsigned n = e.n - kFirstIrq;
        if (n >= config_.numIrq) return;
        word = &nvic_.pendingBits()[n / 32];
        bit = 1u << (n % 32);
    }
    if (on) {
        // The helpers change the bit, pendingCount_ and the kept answer together; writing the word
        // directly would leave the last two out of step.
        pendingSet(e, *word, bit, rawPriority(e));
    } else {
        pendingCleared(e, *word, bit);
    }
}

void ExceptionModel::countPending() {
    unsigned count = 0;
    for (uint32_t p : scb_.pending) count += unsigned(__builtin_popcount(p));
    // Disabled interrupts are counted too, so a nonzero count does not promise that there is
    // something to take.
    for (uint32_t p : nvic_.pendingBits()) count += unsigned(__builtin_popcount(p));
    pendingCount_ = count;
    pendKnown_ = false;
}

void ExceptionModel::countActive() {
    unsigned count = 0;
    for (uint32_t a : scb_.active) count += unsigned(__builtin_popcount(a));
    for (uint32_t a : nvic_.activeBits()) count += unsigned(__builtin_popcount(a));
    activeCount_ = count;
}

// The pending exception of the highest priority (lowest value), then the lowest number,
// Secure before Non-secure; none: n 0.
ExceptionModel::Exc ExceptionModel::findHighestPending(int& bestPrio) const {
    Exc best;
    // Larger than any priority, so the first candidate is accepted; it is also what the caller
    // gets when there is none.
    bestPrio = 1 << 20;
    for (unsigned s = 0; s < 2; ++s)
        for (uint32_t p = scb_.pending[s]; p; p &= p - 1) {
            Exc e{unsigned(__builtin_ctz(p)), s == 1};
            // The full priority is compared here, without grouping, so the subpriority decides
            // between pending exceptions. Whether the winner preempts is judged by pendGroup_.
            int pr = mapNs(rawPriority(e), e.ns);
            // The Secure bank is scanned first and an equal number does not replace it: with
            // SysTick pending in both states at the same mapped priority, the Secure one stays.
            if (pr < bestPrio || (pr == bestPrio && e.n < best.n)) best = e, bestPrio = pr;
        }
    for (unsigned w = 0, words = nvic_.usedWords(); w < words; ++w)
        for (uint32_t p = nvic_.pendingBits()[w] & nvic_.enabledBits()[w]; p; p &= p - 1) {
            unsigned n = w * 32 + unsigned(__builtin_ctz(p));
            const bool ns = nvic_.targetsNs(n);
            int pr = mapNs(nvic_.priority(n), ns);
            // A strict comparison is enough for ties, since interrupts are visited in rising order
            // and their numbers lie above those of the system exceptions.
            if (pr < bestPrio) best = {kFirstIrq + n, ns}, bestPrio = pr;
        }
    // These fields are mutable so that this const search can keep its result. Finding nothing is
    // kept as well, which spares selectPending a new scan while only disabled interrupts are
    // pending.
    pendBest_ = best, pendPrio_ = bestPrio, pendKnown_ = true;
    pendGroup_ = best ? priorityOf(best) : 0;
    return best;
}

// ---- lockup --------------------------------------------------------------------------------

void ExceptionModel::lockUp(std::string why, uint32_t pc, uint64_t icount) {
    lockupText_ = std::move(why);
    lockupPc_ = pc;
    // Both conditions are needed: the count shows that nothing ran since resetStarted(), and the
    // flag that resetSp_ and resetPc_ come from that same reset.
    if (icount == resetIcount_ && resetVectorsRead_) {
        // Not one instruction since reset: the vector table the core started from is the
        // likelier culprit than the handler that faulted.
        char text[200];
        std::snprintf(text, sizeof text,
                      "; no instruction ran since reset, whose vector table at 0x%08x gave SP "
                      "0x%08x and PC 0x%08x (is an image that starts the core loaded there?)",
                      resetVtor_, resetSp_, resetPc_);
        lockupText_ += text;
    }
    lockup_ = true;
    // Lockup replaces sleep, but passTime still adds cycles because it tests both flags.
    sleeping_ = false;
}

// ---- faults --------------------------------------------------------------------------------

bool ExceptionModel::faultEnabled(Exc e) const {
    switch (e.n) {
        case kMemManage:
            return scb_.shcsr[e.ns ? 1 : 0] >> 16 & 1;
        case kBusFault:
            // BusFault and SecureFault have a single enable, kept in the Secure word whatever e.ns
            // says; MemManage and UsageFault have one per state.
            return scb_.shcsr[0] >> 17 & 1;
        case kUsageFault:
            return scb_.shcsr[e.ns ? 1 : 0] >> 18 & 1;
        case kSecureFault:
            return scb_.shcsr[0] >> 19 & 1;
        default:
            // HardFault, for one, has no enable bit and cannot be turned off.
            return true;
    }
}

// ---- the registers' writes -------------------------------------------------------------------

void ExceptionModel::pendIrqs(unsigned w, uint32_t bits, bool ns) {
    if (w >= nvic_.usedWords()) return;
    // The writable mask drops the interrupts that the view may not touch. The false for ns below
    // is harmless: an interrupt's state is read from the NVIC when it becomes a candidate.
    for (uint32_t v = bits & nvic_.writable(w, ns); v; v &= v - 1)
        setPending({kFirstIrq + w * 32 + unsigned(__builtin_ctz(v)), false}, true);
}

void ExceptionModel::unpendIrqs(unsigned w, uint32_t bits, bool ns) {
    if (w >= nvic_.usedWords()) return;
    // The NVIC clears the bits itself, past pendingCleared, so the count and the kept answer are
    // made good by countPending.
    nvic_.clearPending(w, bits, ns);
    countPending();
}

void ExceptionModel::triggerIrq(unsigned n, bool ns) {
    if (nvic_.reaches(n, ns)) setPending({kFirstIrq + n, false}, true);
}

void ExceptionModel::writeAircr(bool ns, uint32_t value) {
    if ((value >> 16) != 0x05FA) return;  // only with the key
    // Any write with the key replaces PRIGROUP, so 0x05FA0004, which asks for a reset, also sets
    // the view's PRIGROUP to 0.
    scb_.prigroup[ns ? 1 : 0] = value >> 8 & 7;
    if (!ns) {
        scb_.bfhfnmins = value >> 13 & 1;
        scb_.pris = value >> 14 & 1;
        scb_.sysresetreqs = value >> 3 & 1;
    }
    // With SYSRESETREQS set, a reset request from Non-secure state is ignored while one from
    // Secure state still counts.
    if ((value & 4) && !(ns && scb_.sysresetreqs)) requestReset();
}

void ExceptionModel::setFaultEnables(bool ns, uint32_t value) {
    uint32_t& own = scb_.shcsr[ns ? 1 : 0];
    // 0x50000 is bits 16 and 18, the MemManage and UsageFault enables, which each state has for
    // itself.
    own = (own & ~0x50000u) | (value & 0x50000u);
    // Bit 17 is changed in the Secure word even for a Non-secure write, because that is where
    // faultEnabled reads it.
    if (!ns || scb_.bfhfnmins) scb_.shcsr[0] = (scb_.shcsr[0] & ~(1u << 17)) | (value & (1u << 17));
    if (!ns) scb_.shcsr[0] = (scb_.shcsr[0] & ~(1u << 19)) | (value & (1u << 19));
}

void ExceptionModel::clearFaultStatus(bool ns, uint32_t bits) {
    if (!ns) {
        scb_.cfsr[0] &= ~bits;
    } else {
        // Bits 8 to 15 are BusFault's and live in the Secure word. A Non-secure write of 0x8201
        // clears bit 0 of its own word, and bits 9 and 15 of the Secure one only with BFHFNMINS.
        scb_.cfsr[1] &= ~(bits & ~0xFF00u);
        if (scb_.bfhfnmins) scb_.cfsr[0] &= ~(bits & 0xFF00u);
    }
}

// ---- faults ----------------------------------------------------------------------------------

void ExceptionModel::addFaultStatus(Exc e, uint32_t bits) {
    // Keeps the same layout as clearFaultStatus: BusFault bits go to the Secure word even when the
    // fault targets Non-secure state.
    if (e.n == kSecureFault)
        sfsr_ |= bits;
    else if (e.n == kBusFault)
        scb_.cfsr[0] |= bits;
    else
        scb_.cfsr[e.ns ? 1 : 0] |= bits;
}

ExceptionModel::Exc ExceptionModel::lateFaultTarget(Exc e, int prio) {
    // An enabled BusFault of group priority 0x40 is taken as itself at execution priority 256. At
    // 0x40 it is not more urgent, so it goes on to become a HardFault.
    if (takenAsItself(e, prio)) return e;
    if (prio > -1) {
        scb_.hfsr |= kHfsrForced;
        return hardFault();
    }
    // At -1 or below HardFault cannot preempt either, and the empty result tells the caller to
    // lock up.
    return {};
}

std::string ExceptionModel::faultName(Exc e, uint32_t bits) {
    struct Bit {
        unsigned n;
        const char* name;
    };
    // Configurable fault status (MemManage, BusFault, UsageFault fields) and SecureFault status.
    static const Bit kCfsr[] = {
        {0, "IACCVIOL"},     {1, "DACCVIOL"},    {3, "MUNSTKERR"},  {4, "MSTKERR"},
        {5, "MLSPERR"},      {7, "MMARVALID"},   {8, "IBUSERR"},    {9, "PRECISERR"},
        {10, "IMPRECISERR"}, {11, "UNSTKERR"},   {12, "STKERR"},    {13, "LSPERR"},
        {15, "BFARVALID"},   {16, "UNDEFINSTR"}, {17, "INVSTATE"},  {18, "INVPC"},
        {19, "NOCP"},        {20, "STKOF"},      {24, "UNALIGNED"}, {25, "DIVBYZERO"}};
    // These positions overlap those of CFSR, so the exception must choose the table: bit 1 is
    // INVIS here and DACCVIOL there.
    static const Bit kSfsr[] = {{0, "INVEP"},   {1, "INVIS"},  {2, "INVER"},     {3, "AUVIOL"},
                                {4, "INVTRAN"}, {5, "LSPERR"}, {6, "SFARVALID"}, {7, "LSERR"}};
    std::string text;
    switch (e.n) {
        case kHardFault:
            text = "HardFault";
            break;
        case kMemManage:
            text = "MemManage";
            break;
        case kBusFault:
            text = "BusFault";
            break;
        case kUsageFault:
            text = "UsageFault";
            break;
        case kSecureFault:
            text = "SecureFault";
            break;
        default:
            text = "exception " + std::to_string(e.n);
            break;
    }
    std::string names;
    auto add = [&](const Bit* table, size_t count) {
        // Names come out in bit order and bits without a table entry are skipped. For a BusFault,
        // 0x8200 has bits 9 and 15 set and gives "PRECISERR, BFARVALID".
        for (size_t i = 0; i < count; ++i)
            if (bits >> table[i].n & 1)
                names += (names.empty() ? "" : ", ") + std::string(table[i].name);
    };
    if (e.n == kSecureFault)
        add(kSfsr, sizeof kSfsr / sizeof kSfsr[0]);
    else if (e.n != kHardFault)
        add(kCfsr, sizeof kCfsr / sizeof kCfsr[0]);
    if (!names.empty()) text += " (" + names + ")";
    return text;
}

std::string ExceptionModel::atPriority(unsigned ipsr, int prio) {
    // The low nine bits of IPSR hold the exception number, 0 in Thread mode.
    const unsigned active = ipsr & 0x1FF;
    if (active == kHardFault) return "in the HardFault handler";
    if (active == kNmi) return "in the NMI handler";
    // Reached when something other than those two handlers raised the priority, such as FAULTMASK
    // set in Thread mode, which reads "at priority -1 (HardFault or above)".
    return "at priority " + std::to_string(prio) + " (HardFault or above)";
}

}  // namespace coremodel
