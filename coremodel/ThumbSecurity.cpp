// The core's security extension: the two security states and their banked registers, the
// attribution of addresses (the SAU and the attribution port), the checks on fetches and data
// accesses, and the instructions that cross between the states.
//
// Attribution answers are cached where they are used: the TLBs keep host pages only for the
// stretches of a page whose attribution is uniform, code pages note whether they may run whole
// in each state, and the attribution port's regions are kept until invalidated. Whatever may change
// an answer calls attributionChanged(), which drops all of that.
#include <algorithm>
#include <cstdio>

#include "coremodel/ThumbCore.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

namespace {

// SFSR bits.
constexpr uint32_t kInvep = 1u << 0, kInvtran = 1u << 4, kAuviol = 1u << 3, kSfarValid = 1u << 6;
constexpr uint32_t kInvis = 1u << 1;

constexpr unsigned kSauRegions = 8;

}  // namespace

// ---- banked registers ------------------------------------------------------------------------

ThumbCore::Bank ThumbCore::saveBank() const {
    Bank b;
    b.msp = msp();
    b.psp = psp();
    b.msplim = msplim_;
    b.psplim = psplim_;
    b.control = control_;
    b.primask = primask_;
    b.basepri = basepri_;
    b.faultmask = faultmask_;
    return b;
}

void ThumbCore::loadBank(const Bank& b) {
    msplim_ = b.msplim;
    psplim_ = b.psplim;
    control_ = b.control;
    primask_ = b.primask;
    basepri_ = b.basepri;
    faultmask_ = b.faultmask;
    const bool psp = activeIsPsp();
    r_[13] = psp ? b.psp : b.msp;
    otherSp_ = psp ? b.msp : b.psp;
}

// Moves to exception number `ipsr` in state `ns`: the stack pointers follow the mode and the
// state, the host pages are the new state's.
void ThumbCore::switchContext(uint32_t ipsr, bool ns) {
    Bank current = saveBank();
    const bool switched = ns != ns_;
    if (switched) {
        std::swap(current, other_);
        ns_ = ns;
    }
    ipsr_ = ipsr;
    loadBank(current);
    fpReady_ = false;
    alignTrap_ = (exceptions_.scb().ccr[ns_] & 8) ? 3 : 0;
    updateDataAttr();
    exclusive_ = exclusive_ && !switched;
    if (switched) hostPagesOfState(!ns_);
}

uint32_t ThumbCore::banked(unsigned index, bool ns) const {
    if (ns == ns_) {
        switch (index) {
            case kBankedMSP:
                return msp();
            case kBankedPSP:
                return psp();
            case kBankedMSPLIM:
                return msplim_;
            case kBankedPSPLIM:
                return psplim_;
            case kBankedCONTROL:
                return control_ | controlFp(ns);
            case kBankedPRIMASK:
                return primask_;
            case kBankedBASEPRI:
                return basepri_;
            case kBankedFAULTMASK:
                return faultmask_;
            default:
                return 0;
        }
    }
    const Bank& b = other_;
    const uint32_t values[kBankedCount] = {
        b.msp,     b.psp,     b.msplim,   b.psplim, b.control | controlFp(ns),
        b.primask, b.basepri, b.faultmask};
    return index < kBankedCount ? values[index] : 0;
}

bool ThumbCore::setBanked(unsigned index, bool ns, uint32_t value) {
    if (index >= kBankedCount) return false;
    if (ns == ns_) return setSystemRegister(index, value);
    Bank& b = other_;
    switch (index) {
        case kBankedMSP:
            b.msp = value & ~3u;
            break;
        case kBankedPSP:
            b.psp = value & ~3u;
            break;
        case kBankedMSPLIM:
            b.msplim = value & ~7u;
            break;
        case kBankedPSPLIM:
            b.psplim = value & ~7u;
            break;
        case kBankedCONTROL:
            b.control = value & 3;
            if (fp_) {
                fpca_ = value & 4;
                if (!ns) sfpa_ = value & 8;
            }
            fpReady_ = false;
            break;
        case kBankedPRIMASK:
            b.primask = value & 1;
            break;
        case kBankedBASEPRI:
            b.basepri = value & 0xE0;
            break;
        default:
            b.faultmask = value & 1;
            break;
    }
    attention();
    return true;
}

// ---- attribution -------------------------------------------------------------------------------

void ThumbCore::setAttributionPort(AttributionPort* port) {
    idau_ = port;
    idauCache_.clear();
    attributionChanged();
    leaveFastLookup(Leave::Attribution);
}

void ThumbCore::attributionChanged() {
    ++attrGeneration_;
    revokeHostPages();
    attention();
}

void ThumbCore::invalidateAttribution(uint32_t base, uint32_t limit) {
    auto overlaps = [&](const AttributionRegion& r) { return r.base <= limit && r.limit >= base; };
    idauCache_.erase(std::remove_if(idauCache_.begin(), idauCache_.end(), overlaps),
                     idauCache_.end());
    attributionChanged();
    leaveFastLookup(Leave::Attribution);
}

bool ThumbCore::idauRegion(uint32_t address, AttributionRegion& region) {
    for (const AttributionRegion& r : idauCache_)
        if (r.base <= address && address <= r.limit) {
            region = r;
            return true;
        }
    ++attributionReads_;
    if (!idau_->readRegion(address & ~31u, region) || region.base > address ||
        region.limit < address)
        return false;
    idauCache_.push_back(region);
    return true;
}

// The attribution of `address`: the more secure of what the SAU and the attribution port say.
ThumbCore::Attribution ThumbCore::attribute(uint32_t address) {
    Attribution a;
    if (!(sauCtrl_ & 1) && !idau_) {
        a.security = (sauCtrl_ & 2) ? kNonSecureMem : kSecure;
        return a;
    }
    auto clip = [&](uint64_t first, uint64_t last) {
        if (address >= first && address <= last) {
            a.first = std::max<uint32_t>(a.first, uint32_t(first));
            a.last = std::min<uint32_t>(a.last, uint32_t(last));
        } else if (last < address) {
            a.first = std::max<uint32_t>(a.first, uint32_t(last + 1));
        } else {
            a.last = std::min<uint32_t>(a.last, uint32_t(first - 1));
        }
    };
    uint8_t sau = kSecure;
    if (!(sauCtrl_ & 1)) {
        sau = (sauCtrl_ & 2) ? kNonSecureMem : kSecure;
    } else {
        unsigned hits = 0;
        for (unsigned r = 0; r < kSauRegions; ++r) {
            if (!(sauRlar_[r] & 1)) continue;
            const uint64_t first = sauRbar_[r] & ~31u, last = (sauRlar_[r] & ~31u) | 31u;
            if (first > last) continue;
            clip(first, last);
            if (address < first || address > last) continue;
            ++hits;
            a.sauRegion = uint8_t(r);
            sau = (sauRlar_[r] & 2) ? kNsc : kNonSecureMem;
        }
        // No region, or more than one: Secure.
        if (hits != 1) sau = kSecure;
        a.sauValid = hits == 1;
    }
    uint8_t idau = kNonSecureMem;
    if (idau_) {
        AttributionRegion region;
        if (idauRegion(address, region)) {
            clip(region.base, region.limit);
            a.idauValid = region.info >> 8 & 1;
            a.idauRegion = uint8_t(region.info);
            a.exempt = region.info >> 11 & 1;
            idau = (region.info >> 9 & 1)    ? kNonSecureMem
                   : (region.info >> 10 & 1) ? kNsc
                                             : kSecure;
        } else {
            idau = kSecure;
            a.first = a.last = address;  // nothing to keep
        }
    }
    a.security = std::min(sau, idau);
    return a;
}

// The check of one instruction at `pc`: Non-secure code runs only from Non-secure memory,
// except for an SG in non-secure-callable memory; Secure code never runs from Non-secure memory
// (the state changes only through the instructions that change it). A failed check raises
// the SecureFault. An SG is known by its record where it was decoded (the records of a page
// stand for what its memory holds), else read.
bool ThumbCore::fetchAllowed(uint32_t pc, const Insn* record) {
    if (pc >= 0xE0000000u) return true;
    FetchAttribution& seen = fetchSeen_;
    if (seen.generation != attrGeneration_ || pc < seen.first || pc > seen.last) {
        const Attribution a = attribute(pc);
        seen = {attrGeneration_, a.first, a.last, a.security};
    }
    const uint8_t security = seen.security;
    if (!ns_) {
        if (security != kNonSecureMem) return true;
        secureFault(kInvtran, "SecureFault (Secure code branched to Non-secure memory)");
        return false;
    }
    if (security == kNonSecureMem) return true;
    if (security == kNsc) {
        if (record && record->fn == &ThumbHandlers::sg) return true;
        uint16_t hw1 = 0, hw2 = 0;
        if (memory_.fetch16(pc, hw1, kAttrInstruction | dataAttr_) == AccessStatus::Ok &&
            memory_.fetch16(pc + 2, hw2, kAttrInstruction | dataAttr_) == AccessStatus::Ok &&
            hw1 == 0xE97F && hw2 == 0xE97F)
            return true;
    }
    secureFault(kInvep, "SecureFault (Non-secure code entered Secure memory outside an SG)");
    return false;
}

// Data: Non-secure code reaches only Non-secure (or exempt) memory; accesses to Non-secure
// memory carry the non-secure attribute whatever the state.
bool ThumbCore::checkData(uint32_t address, uint32_t& attributes) {
    if (address >= 0xE0000000u) {
        if (ns_) attributes |= kAttrNonSecure;
        return true;
    }
    if (!ns_ && !(sauCtrl_ & 3) && !idau_) return true;
    const Attribution a = attribute(address);
    if (a.exempt) {
        if (ns_) attributes |= kAttrNonSecure;
        return true;
    }
    if (a.security == kNonSecureMem) {
        attributes |= kAttrNonSecure;
        return true;
    }
    if (!ns_) return true;
    secureFault(kAuviol | kSfarValid, "SecureFault (Non-secure access to Secure memory)", address,
                true);
    return false;
}

// Whether state `ns` may reach the `size` bytes of a frame at `address` (stacking, unstacking,
// lazy preservation): a Non-secure frame only in Non-secure (or exempt) memory, throughout.
bool ThumbCore::frameAllowed(uint32_t address, uint32_t size, bool ns) {
    if (!ns || size == 0) return true;
    const uint64_t end = uint64_t(address) + size;
    for (uint64_t at = address; at < end;) {
        if (at >= 0xE0000000u) return true;
        const Attribution a = attribute(uint32_t(at));
        if (!a.exempt && a.security != kNonSecureMem) return false;
        at = uint64_t(a.last) + 1;
    }
    return true;
}

// The security attribute of a privileged access of state `ns` at `address`: Non-secure
// wherever the memory is, as checkData gives it.
uint32_t ThumbCore::frameSecurity(uint32_t address, bool ns) {
    if (ns) return kAttrNonSecure;
    if (address >= 0xE0000000u || (!(sauCtrl_ & 3) && !idau_)) return 0;
    const Attribution a = attribute(address);
    return !a.exempt && a.security == kNonSecureMem ? uint32_t(kAttrNonSecure) : 0u;
}

void ThumbCore::secureFault(uint32_t sfsrBits, const char* what, uint32_t address,
                            bool addressValid) {
    fault(FaultKind::SecureFault, what);
    exceptions_.syncFaultStatus(sfsrBits);
    if (addressValid) sfar_ = address;
}

// ---- crossing the states -----------------------------------------------------------------------

void ThumbCore::sg() {
    // In Non-secure memory, or in Secure state, SG is a NOP; from Non-secure state in
    // non-secure-callable memory it enters Secure state, and LR bit 0 tells the return.
    if (!ns_ || pc_ >= 0xE0000000u) return;
    // (The fetch of an SG in Non-secure state was checked on its own: its attribution is kept.)
    const FetchAttribution& seen = fetchSeen_;
    const bool kept = seen.generation == attrGeneration_ && pc_ >= seen.first && pc_ <= seen.last;
    if ((kept ? seen.security : attribute(pc_).security) == kNonSecureMem) return;
    r_[14] &= ~1u;
    setContext(ipsr_, false, Leave::SecurityState);
}

void ThumbCore::bxns(uint32_t target) {
    // The return values work as for BX: EXC_RETURN in Handler mode (a Secure function that a
    // Non-secure handler reached by a tail call returns from that handler) and FNC_RETURN.
    if (target >= 0xFF000000u && ipsr_ != 0) {
        bxWritePC(target);
        return;
    }
    if ((target & ~1u) == (kFncReturn & ~1u)) {
        functionReturn();
        return;
    }
    if (target & 1) {
        next_ = target & ~1u;  // stays Secure
        return;
    }
    setContext(ipsr_, true, Leave::SecurityState);
    next_ = target & ~1u;
}

void ThumbCore::blxns(uint32_t target) {
    const uint32_t ret = next_ | 1;
    if (target & 1) {
        r_[14] = ret;
        next_ = target & ~1u;
        return;
    }
    // The return address and the exception number go on the Secure stack; LR holds the
    // FNC_RETURN that brings the callee back.
    const uint32_t sp = r_[13] - 8;
    if (spLimitFault(sp)) {
        fault(FaultKind::StackOverflow, "UsageFault (stack overflow)");
        return;
    }
    // The partial PSR keeps CONTROL_S.SFPA: the Secure context is not active in the callee.
    const uint32_t partialPsr = (ipsr_ & 0x1FF) | (sfpa_ ? 1u << 20 : 0u);
    if (!busWrite(sp, ret) || !busWrite(sp + 4, partialPsr)) {
        fault(FaultKind::DataBusError, "bus error on data write", sp, true);
        return;
    }
    r_[13] = sp;
    r_[14] = kFncReturn;
    sfpa_ = false;
    // Handler mode shows as exception 1 to the Non-secure callee.
    setContext(ipsr_ ? 1u : 0u, true, Leave::SecurityState);
    next_ = target & ~1u;
}

void ThumbCore::functionReturn() {
    // The frame is on the Secure stack of the mode that made the call.
    const Bank secure = ns_ ? other_ : saveBank();
    const bool psp = ipsr_ == 0 && (secure.control & 2);
    const uint32_t sp = psp ? secure.psp : secure.msp;
    uint32_t ret = 0, partialPsr = 0;
    if (!busRead(sp, ret) || !busRead(sp + 4, partialPsr)) {
        fault(FaultKind::DataBusError, "bus error on data read", sp, true);
        return;
    }
    // The call was made in Thread mode, or in Handler mode (then shown as 1 to the callee).
    const uint32_t callExc = partialPsr & 0x1FF;
    if ((ipsr_ == 0) != (callExc == 0) || (ipsr_ != 0 && ipsr_ != 1)) {
        secureFault(kInvis, "SecureFault (function return in another mode)");
        return;
    }
    setContext(callExc, false, Leave::SecurityState);
    r_[13] = sp + 8;  // the stack the frame was on is the active one again
    if (fp_) sfpa_ = partialPsr >> 20 & 1;
    next_ = ret & ~1u;
}

// TT, TTT, TTA, TTAT: the attribution and permissions of `address`, as the instructions give
// them. There is no MPU, so the unprivileged and alternate forms answer alike: regions never
// match and the default map allows reads and writes.
uint32_t ThumbCore::testTarget(uint32_t address) {
    uint32_t v = (1u << 18) | (1u << 19);  // R, RW
    if (ns_) return v;
    const Attribution a = attribute(address);
    if (a.sauValid) v |= uint32_t(a.sauRegion) << 8 | 1u << 17;
    if (a.idauValid) v |= uint32_t(a.idauRegion) << 24 | 1u << 23;
    if (a.security != kNonSecureMem) {
        v |= 1u << 22;  // S
    } else {
        v |= (1u << 20) | (1u << 21);  // NSR, NSRW
    }
    return v;
}

// ---- SAU registers (offsets in the system control space)
// ------------------------------------------

void ThumbCore::sauChanged() {
    attributionChanged();
    leaveFastLookup(Leave::Attribution);
}

void ThumbCore::setDebugAuthentication(bool dbgen, bool niden, bool spiden, bool spniden) {
    // Each field: 0b10 implemented and disabled, 0b11 implemented and enabled.
    auto field = [](bool enabled) { return enabled ? 3u : 2u; };
    const bool nsInvasive = dbgen, nsNonInvasive = dbgen || niden;
    const bool sInvasive = dbgen && spiden;
    const bool sNonInvasive = (dbgen || niden) && (spiden || spniden);
    dauth_ = field(nsInvasive) | field(nsNonInvasive) << 2 | field(sInvasive) << 4 |
             field(sNonInvasive) << 6;
}

uint32_t ThumbCore::dauthStatus() const { return dauth_; }

}  // namespace coremodel
