// The core's system side: reset, the input lines, a debugger's and a loader's moves, lockup,
// and the accesses of the system space (the registers of the system control space are
// ThumbScs.cpp's). The exception model itself (what is pending and active, priorities, fault
// status, sleep) is ThumbSystemExceptions.h's, entry and return ThumbSystemEntry.cpp's. Exceptions
// are looked at between slices of the run loop only; whatever may make one takeable calls
// attention(), which ends the slice after the current instruction, and the SysTick deadline
// bounds each slice.
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "coremodel/ThumbCore.h"
#include "coremodel/ThumbExceptions.h"

namespace coremodel {

using namespace exc;

// ---- configuration and reset ---------------------------------------------------------------

void ThumbCore::configure(const CoreSystemConfig& config) { exceptions_.configure(config); }

void ThumbCore::reset() {
    leaveFastLookup(Leave::Reset);
    resetScsState();  // the system control space's registers and the state behind them
    exceptions_.reset();
    mpuChanged();
    for (auto& r : r_) r = 0;
    setNzcv(0);
    q_ = 0;
    ge_ = 0;
    itstate_ = 0;
    otherSp_ = 0;
    msplim_ = psplim_ = 0;
    control_ = primask_ = basepri_ = faultmask_ = 0;
    ipsr_ = 0;
    ns_ = false;
    other_ = Bank{};
    updateDataAttr();
    std::fill(std::begin(s_), std::end(s_), 0u);
    fpscr_ = 0;
    fpca_ = sfpa_ = lazyAll_ = false;
    fpReady_ = false;
    exclusive_ = false;
    alignTrap_ = 0;
    attributionChanged();
    uint32_t sp = 0, pc = 0;
    exceptions_.resetStarted(icount_);
    if (!busRead(exceptions_.scb().vtor[0], sp) || !busRead(exceptions_.scb().vtor[0] + 4, pc)) {
        pc_ = exceptions_.scb().vtor[0];
        char text[120];
        std::snprintf(text, sizeof text, "at reset the vector table at 0x%08x cannot be read",
                      exceptions_.scb().vtor[0]);
        enterLockup(text);
        return;
    }
    r_[13] = sp & ~3u;
    pc_ = next_ = pc & ~1u;
    thumb_ = true;
    if (!(pc & 1)) {
        // The reset handler would run in the other instruction set: INVSTATE, unrecoverable
        // at reset priority.
        exceptions_.addFaultStatus({kUsageFault, false}, 1u << 17);
        char text[240];
        if (sp == 0 && pc == 0)
            std::snprintf(text, sizeof text,
                          "at reset the vector table at 0x%08x is empty (SP and PC 0): is an "
                          "image that starts the core loaded there?",
                          exceptions_.scb().vtor[0]);
        else
            std::snprintf(text, sizeof text,
                          "UsageFault (INVSTATE) at reset: the reset vector at 0x%08x holds "
                          "0x%08x, whose bit 0 is clear (not Thumb code)",
                          exceptions_.scb().vtor[0] + 4, pc);
        enterLockup(text);
    }
    // After: a lockup at reset has said what the table holds.
    exceptions_.resetVectorsRead(sp, pc);
    attention();
}

// ---- inputs ------------------------------------------------------------------------------

void ThumbCore::attention() {
    if (!running_) return;
    // Analysed, the current instruction may take no whole cycle: the limit is now.
    const uint64_t stop = analysed_ ? execCycles() : icount_ + 1;
    if (limit_ > stop) limit_ = stop;
}

void ThumbCore::setIrqLine(unsigned n, bool asserted) {
    if (exceptions_.setIrqLine(n, asserted)) attention();
}

void ThumbCore::setNmi(bool asserted) {
    if (exceptions_.setNmi(asserted, ns_)) attention();
}

// ---- a debugger's and a loader's moves --------------------------------------------------------

bool ThumbCore::setSystemRegister(unsigned index, uint32_t value) {
    switch (index) {
        case kBankedMSP:
            (activeIsPsp() ? otherSp_ : r_[13]) = value & ~3u;
            return true;
        case kBankedPSP:
            (activeIsPsp() ? r_[13] : otherSp_) = value & ~3u;
            return true;
        case kBankedMSPLIM:
            msplim_ = value & ~7u;
            return true;
        case kBankedPSPLIM:
            psplim_ = value & ~7u;
            return true;
        case kBankedCONTROL:
            setControl(value);
            return true;
        case kBankedPRIMASK:
            primask_ = value & 1;
            break;
        case kBankedBASEPRI:
            basepri_ = value & 0xFF;
            break;
        case kBankedFAULTMASK:
            faultmask_ = value & 1;
            break;
        default:
            return false;
    }
    attention();  // a lowered mask may let a pending exception in
    return true;
}

void ThumbCore::restartAt(uint32_t pc) {
    exceptions_.restarted();
    pc_ = next_ = pc & ~1u;
    itstate_ = 0;
    thumb_ = true;
    leaveFastLookup(Leave::Restart);
    attention();
}

void ThumbCore::advanceSleep(uint64_t cycles) {
    if (!exceptions_.passTime(cycles)) return;
    if (exceptions_.sysTick().due(cycleCount())) sysTickExpired();
}

// ---- lockup ----------------------------------------------------------------------------------

void ThumbCore::enterLockup(std::string why) {
    exceptions_.lockUp(std::move(why), pc_, icount_);
    pc_ = next_ = kLockupPC;
    leaveFastLookup(Leave::Lockup);
    status_ = RunStatus::Lockup;
    limit_ = 0;
}

// ---- the system space ------------------------------------------------------------------------

namespace {
constexpr uint32_t kScsNsAlias = 0xE002E000u;

// The register an SCS address names for an access of that state: its offset and view (true: the
// Non-secure registers); false outside the SCS and its alias.
bool scsOffset(uint32_t address, bool nsAccess, uint32_t& offset, bool& view) {
    if (address >= kScsBase && address < kScsBase + 0x1000) {
        offset = address - kScsBase;
        view = nsAccess;
        return true;
    }
    if (address >= kScsNsAlias && address < kScsNsAlias + 0x1000 && !nsAccess) {
        offset = address - kScsNsAlias;
        view = true;
        return true;
    }
    return false;
}
}  // namespace

// The SCS answers the state of the access: Non-secure accesses see the Non-secure view, and
// Secure ones see it through the alias at 0xE002E000 (which Non-secure accesses read as zero).
AccessStatus ThumbCore::systemRead(uint32_t address, unsigned size, uint32_t& value,
                                   uint32_t attr) {
    if (address >= 0xE0040000u) {
        if (!ppb_) return AccessStatus::Error;
        OthersRun others(*this);
        return ppb_->read(address, size, value, attr);
    }
    value = 0;
    const bool nsAccess = attr & kAttrNonSecure;
    uint32_t offset;
    bool view;
    if (!scsOffset(address, nsAccess, offset, view)) return AccessStatus::Ok;  // RAZ
    if (!(attr & kAttrPrivileged)) return AccessStatus::Error;
    uint32_t word = scsRead(offset & ~3u, view);
    value = word >> (8 * (offset & 3));
    if (size < 4) value &= (1u << (8 * size)) - 1;
    return AccessStatus::Ok;
}

AccessStatus ThumbCore::systemWrite(uint32_t address, unsigned size, uint32_t value,
                                    uint32_t attr) {
    if (address >= 0xE0040000u) {
        if (!ppb_) return AccessStatus::Error;
        OthersRun others(*this);
        return ppb_->write(address, size, value, attr);
    }
    const bool nsAccess = attr & kAttrNonSecure;
    uint32_t offset;
    bool view;
    if (!scsOffset(address, nsAccess, offset, view)) return AccessStatus::Ok;  // WI
    // STIR may be written unprivileged when CCR.USERSETMPEND allows it.
    if (!(attr & kAttrPrivileged) &&
        !(offset == 0xF00 && (exceptions_.scb().ccr[view ? 1 : 0] & 2)))
        return AccessStatus::Error;
    unsigned shift = 8 * (offset & 3);
    uint32_t mask = (size == 4 ? 0xFu : size == 2 ? 0x3u : 0x1u) << (offset & 3);
    if (scsWrite(offset & ~3u, value << shift, mask, view)) attention();
    return AccessStatus::Ok;
}

bool ThumbCore::debugReadSystem(uint32_t address, uint32_t& value, SystemView view) {
    if (address < 0xE0000000u || address >= 0xE0100000u) return false;
    const bool ns = view == SystemView::NonSecure || (view == SystemView::Current && ns_);
    return systemRead(address, 4, value, kAttrPrivileged | (ns ? kAttrNonSecure : 0u)) ==
           AccessStatus::Ok;
}

bool ThumbCore::debugWriteSystem(uint32_t address, uint32_t value, SystemView view) {
    if (address < 0xE0000000u || address >= 0xE0100000u) return false;
    const bool ns = view == SystemView::NonSecure || (view == SystemView::Current && ns_);
    return systemWrite(address, 4, value, kAttrPrivileged | (ns ? kAttrNonSecure : 0u)) ==
           AccessStatus::Ok;
}

// Whether a privileged store (or load) of `bytes` at `address` reaches only the MPU's
// registers, by the way scsWrite (scsRead) would take: aligned, unobserved, each state's own
// registers (reached through `view`), not the floating-point unit's, every lane taken.
[[gnu::always_inline]] inline bool ThumbCore::mpuStoreReaches(uint32_t address, uint32_t bytes,
                                                              uint32_t& offset, bool& view) const {
    return exceptions_.on() && !dataObserver_ && !(address & 3) && (dataAttr_ & kAttrPrivileged) &&
           bytes >= 4 && scsOffset(address, ns_, offset, view) && mpuRegister(offset) &&
           mpuRegister(offset + bytes - 4);
}

// Every word of the MPU's has a row (MPU_TYPE's takes no writes), found here without the
// system space's lookup.
[[gnu::always_inline]] inline const ScsRegister& ThumbCore::mpuRow(uint32_t offset) {
    constexpr uint32_t kFirst = 0xD90, kWords = (0xDC8 - kFirst) / 4;
    static const std::array<const ScsRegister*, kWords> rows = [] {
        std::array<const ScsRegister*, kWords> found{};
        for (uint32_t k = 0; k < kWords; ++k) found[k] = scsRegister(kFirst + 4 * k);
        return found;
    }();
    return *rows[(offset - kFirst) / 4];
}

// The stores the fast loop makes to the MPU's registers, as writeAttr and systemWrite make
// them; false, nothing done, for any other (another register, a privilege refused, an
// observer to tell).
bool ThumbCore::mpuStore(uint32_t address, uint32_t value) {
    uint32_t offset;
    bool view;
    if (!mpuStoreReaches(address, 4, offset, view)) return false;
    scsWriteRow(mpuRow(offset), offset, value, 0xF, view);
    return true;
}

bool ThumbCore::mpuLoad(uint32_t address, uint32_t& value) {
    uint32_t offset;
    bool view;
    if (!mpuStoreReaches(address, 4, offset, view)) return false;
    value = scsRead(offset, view);
    return true;
}

// As systemWrite makes it, privileged and unobserved as mpuStore's; the end of the slice the
// full way asks for after it (attention) matters only where an exception is to be taken now
// (ThumbFast::kTake): else the loop goes on.
bool ThumbCore::icsrStore(uint32_t address, uint32_t value, bool& take) {
    constexpr uint32_t kIcsr = 0xD04;
    uint32_t offset;
    bool view;
    if (!exceptions_.on() || dataObserver_ || !(dataAttr_ & kAttrPrivileged) ||
        !scsOffset(address, ns_, offset, view) || offset != kIcsr)
        return false;
    scsWrite(offset, value, 0xF, view);
    take = bool(selectPending());
    return true;
}

bool ThumbCore::mpuStoreWords(uint32_t address, uint32_t list) {
    uint32_t offset;
    bool view;
    if ((list & 0x8000) || !mpuStoreReaches(address, 4 * __builtin_popcount(list), offset, view))
        return false;
    // In the order the STM stores them, each word by its row (a write to RNR among them moves
    // the aliases after it).
    // (RBAR and RLAR and their aliases, the words a switch stores most, straight to their
    // region: what their rows do with a word.)
    constexpr uint32_t kRbar = 0xD9C, kRegionWords = 8;
    for (uint32_t l = list; l != 0;) {
        const uint32_t word = (offset - kRbar) / 4;
        if (offset >= kRbar && word < kRegionWords) {
            const unsigned n = mpuRegionWords(word, l, view);
            if (n == unsigned(__builtin_popcount(l)))
                l = 0;  // all of them (a switch's regions)
            else
                for (unsigned k = 0; k < n; ++k) l &= l - 1;
            offset += 4 * n;
            continue;
        }
        scsWriteRow(mpuRow(offset), offset, r_[__builtin_ctz(l)], 0xF, view);
        l &= l - 1;
        offset += 4;
    }
    return true;
}

}  // namespace coremodel
