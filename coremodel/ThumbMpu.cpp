// The core's memory protection units, one per security state: their registers in the system
// space, the check of an access against the regions and the background map, and what the
// host-pointer fast path may assume.
//
// The fast path checks nothing per access but one bounds test. A data access gets a host
// pointer for the stretch of its page around it in which the current state's MPU, at the
// current privilege, allows it throughout (mpuWindow); accesses outside that stretch ask
// again, and where the MPU refuses they go through the slow path, which asks the MPU each
// time. A code page runs its decoded instructions without a per-instruction check only when
// the MPU allows the whole page. Each privilege keeps host pages of its own (allowed at that
// privilege); a change of the MPU's answers drops those that may answer otherwise now:
//   - a region: those of its old and new extents;
//   - the attributes: none (data accesses do not look at them), but the code pages of the
//     regions whose memory became Device or stopped being ask again whether they may run;
//   - the unit switched off: none, as it then allows everything its regions did;
//   - switched on again with the value it had before (a context switch: off, regions and
//     attributes written, on): those of the regions that differ from then, and the pages
//     filled while it was off (MpuOff); where regions differ, the host pages are kept as a
//     layer for what the unit was, and those kept for what it is now come back whole
//     (mpuLayerBack);
//   - any other change of the control register: all of them.
// A write that changes no answer (the same value again, the region number, a region or the
// attributes of a disabled MPU) drops nothing.
#include <algorithm>

#include "coremodel/ThumbCore.h"

namespace coremodel {

namespace {

// MPU_CTRL bits.
constexpr uint32_t kEnable = 1u << 0, kHfnmiena = 1u << 1, kPrivdefena = 1u << 2;

// RBAR: BASE[31:5], SH[4:3], AP[2:1], XN[0]. RLAR: LIMIT[31:5], AttrIndx[3:1], EN[0].
constexpr uint32_t kRbarMask = 0xFFFFFFFFu, kRlarMask = 0xFFFFFFEFu;
constexpr uint32_t kApReadOnly = 1u << 2, kApUnprivileged = 1u << 1, kXn = 1u << 0;

constexpr int kTwoRegions = -2;  // (mpuHitAllows)

bool inPpb(uint32_t address) { return address >= 0xE0000000u && address < 0xE0100000u; }

}  // namespace

void ThumbCore::setMpuRegions(unsigned regions) {
    mpuRegions_ = regions > kMaxMpuRegions ? kMaxMpuRegions : regions;
    for (Mpu& m : mpu_)
        for (unsigned r = mpuRegions_; r < kMaxMpuRegions; ++r) m.rbar[r] = m.rlar[r] = 0;
    mpuChanged();
    leaveFastLookup(Leave::Protection);
}

void ThumbCore::mpuReset() {
    for (Mpu& m : mpu_) m = Mpu{};
    mpuChanged();
}

void ThumbCore::mpuChanged(bool grantsHold) {
    mpuSignKept_[0] = mpuSignKept_[1] = false;
    mpuOn_ = (mpu_[0].ctrl | mpu_[1].ctrl) & kEnable;
    for (MpuOff& off : mpuOff_) off.held = false;  // nothing kept is left to compare with
    ++attrGeneration_;  // code pages ask again whether they may run whole
    if (grantsHold)
        dropHostPages();
    else
        revokeHostPages();
}

void ThumbCore::mpuRegionChanged(const Mpu& m, uint32_t oldBar, uint32_t oldLar, unsigned r) {
    const uint32_t bar = m.rbar[r], lar = m.rlar[r];
    if (bar == oldBar && lar == oldLar) return;
    // A disabled MPU answers without its regions (an enable compares them with what they were:
    // mpuOnAgain); one disabled before and after answers as before.
    if (!(m.ctrl & kEnable) || (!(lar & 1) && !(oldLar & 1))) return;
    // (A context switch that rewrites regions with the unit on passes through states in
    // between, each a write: the pages simply go.)
    mpuExtentChanged(oldBar, oldLar);
    mpuExtentChanged(bar, lar);
}

// The region (rbar, rlar), if enabled, may answer otherwise over its extent: the code pages
// and the host pages there ask again.
void ThumbCore::mpuExtentChanged(uint32_t rbar, uint32_t rlar) {
    if (!(rlar & 1)) return;
    mpuCodeChanged(rbar & ~31u, rlar | 31u);
    dropHostPages(rbar & ~31u, rlar | 31u);
}

// Code pages in [first, last] ask again whether they may run whole; the running one among
// them is left at once. (Inline: a switch's enable asks it of each region it changed.)
[[gnu::always_inline]] inline void ThumbCore::mpuCodeChanged(uint32_t first, uint32_t last) {
    if (last < first) return;  // a limit below the base: the region matches nothing
    // (No page there has an answer kept: nor can the running one be there.)
    if (last < answeredFirst_ || first > answeredLast_ + kPageMask) return;
    bool code = last - first >= (16u << kPageBits);
    for (uint64_t p = first & ~kPageMask; !code && p <= last; p += kPageSize)
        code = code_.find(uint32_t(p)) != nullptr;
    if (code) ++attrGeneration_;
    const uint64_t running = code_.fastBase();  // kNoPage: none runs by the fast lookup
    if (running != kNoPage && running <= last && running + kPageMask >= first)
        leaveFastLookup(Leave::Protection);
}

namespace {

// Whether the memory of a region whose RLAR is `rlar` may run code as far as its attributes go
// (Device memory never does).
bool attributesExecute(const uint32_t (&mair)[2], uint32_t rlar) {
    const unsigned index = (rlar >> 1) & 7;
    return ((mair[index / 4] >> (8 * (index % 4))) & 0xF0) != 0;
}

}  // namespace

// The attributes of `m` went from oldMair to what they are, the unit on: only whether code
// may run depends on them, in the regions whose memory became Device or stopped being.
void ThumbCore::mpuMairChanged(const Mpu& m, const uint32_t (&oldMair)[2]) {
    for (unsigned r = 0; r < mpuRegions_; ++r)
        if ((m.rlar[r] & 1) &&
            attributesExecute(oldMair, m.rlar[r]) != attributesExecute(m.mair, m.rlar[r]))
            mpuCodeChanged(m.rbar[r] & ~31u, m.rlar[r] | 31u);
}

// MPU_CTRL of `m` (state `ns`) went from `old` (the unit's sign `oldSign` then) to its current
// value.
// (Inline: setMpuCtrl is its one caller.)
[[gnu::always_inline]] inline void ThumbCore::mpuCtrlWritten(Mpu& m, uint32_t old, uint64_t oldSign,
                                                             bool ns) {
    if (m.ctrl == old) return;
    MpuOff& off = mpuOff_[ns ? 1 : 0];
    mpuOn_ = (mpu_[0].ctrl | mpu_[1].ctrl) & kEnable;
    if (!(m.ctrl & kEnable)) {
        // Off: it refuses nothing now, so everything held stays right; an enable compares with
        // what it was on. Off before as well: what it would do when on matters to no access.
        if (!(old & kEnable)) return;
        off.held = true;
        off.codeAsked = false;
        off.fills = 0;
        off.before = m;
        off.before.ctrl = old;
        off.sign = oldSign;
        return;
    }
    if (!(old & kEnable) && off.held && m.ctrl == off.before.ctrl) return mpuOnAgain(m, off, ns);
    mpuChanged(true);
    leaveFastLookup(Leave::Protection);
}

// `m` (state `ns`) is on again with the control value it had when `off` was taken: what
// answers otherwise than then goes; the rest of what was held then is right again. Where a
// layer of host pages kept from before holds what `m` answers now, it comes back whole.
void ThumbCore::mpuOnAgain(const Mpu& m, MpuOff& off, bool ns) {
    off.held = false;
    const Mpu& was = off.before;
    // The regions that differ from then (a bit each).
    uint32_t changed = 0;
    for (unsigned r = 0; r < mpuRegions_; ++r)
        changed |= uint32_t(((m.rbar[r] ^ was.rbar[r]) | (m.rlar[r] ^ was.rlar[r])) != 0) << r;
    for (uint32_t s = changed; s != 0; s &= s - 1) {
        const unsigned r = unsigned(__builtin_ctz(s));
        if (was.rlar[r] & 1) mpuCodeChanged(was.rbar[r] & ~31u, was.rlar[r] | 31u);
        if (m.rlar[r] & 1) mpuCodeChanged(m.rbar[r] & ~31u, m.rlar[r] | 31u);
    }
    if (m.mair[0] != was.mair[0] || m.mair[1] != was.mair[1])
        for (unsigned r = 0; r < mpuRegions_; ++r)
            if (!(changed >> r & 1) && (m.rlar[r] & 1) &&
                attributesExecute(was.mair, m.rlar[r]) != attributesExecute(m.mair, m.rlar[r]))
                mpuCodeChanged(m.rbar[r] & ~31u, m.rlar[r] | 31u);
    // A code page may have been let run whole while off.
    if (off.codeAsked) {
        ++attrGeneration_;
        leaveFastLookup(Leave::Protection);
    }
    // (The host pages are those of the current state's unit.)
    if (changed && ns == ns_ && mpuLayerBack(m, off)) return;
    for (uint32_t s = changed; s != 0; s &= s - 1) {
        const unsigned r = unsigned(__builtin_ctz(s));
        if (was.rlar[r] & 1) dropHostPagesMpuRefuses(was.rbar[r] & ~31u, was.rlar[r] | 31u);
        if (m.rlar[r] & 1) dropHostPagesMpuRefuses(m.rbar[r] & ~31u, m.rlar[r] | 31u);
    }
    // What was filled while off holds the whole page (the unit refused nothing then).
    if (off.fills > kMaxOffFills) {
        dropHostPages();
    } else {
        for (unsigned k = 0; k < off.fills; ++k)
            dropHostPagesMpuRefuses(off.filled[k], off.filled[k] + kPageMask);
    }
}

// Whether the two give every data access the same answer (the control value, the attributes
// and the regions; not the region number).
// (Inline: the layer search is its one caller.)
[[gnu::always_inline]] inline bool ThumbCore::mpuSameAnswers(const Mpu& a, const Mpu& b) const {
    uint32_t differ = (a.ctrl ^ b.ctrl) | (a.mair[0] ^ b.mair[0]) | (a.mair[1] ^ b.mair[1]);
    for (unsigned r = 0; r < mpuRegions_; ++r)
        differ |= (a.rbar[r] ^ b.rbar[r]) | (a.rlar[r] ^ b.rlar[r]);
    return differ == 0;
}

// A digest of what mpuSameAnswers compares (tasks' regions differ in their values: a fold
// of them tells most apart).
uint64_t ThumbCore::mpuSign(const Mpu& m) const {
    uint64_t h = mpuSignHead(m.ctrl, m.mair);
    for (unsigned r = 0; r < mpuRegions_; ++r) h ^= mpuSignTerm(m.rbar[r], m.rlar[r]);
    return h;
}

// The current state's unit `m`, on again after `off` with regions that differ: the live layer
// of host pages, right for what the unit was when switched off but for what was filled
// meanwhile, is kept for that, and the layer that holds what `m` answers now (or one that
// holds nothing) is made live. False when no layer is free for that (the live one is then
// looked at page by page).
// (Inline: mpuOnAgain is its one caller.)
[[gnu::always_inline]] inline bool ThumbCore::mpuLayerBack(const Mpu& m, const MpuOff& off) {
    const unsigned live = hostPages_.liveLayer();
    const unsigned back = mpuLayerFor(ns_, m, mpuSignNow(ns_), false);
    if (back == HostPages::kLayers) return false;
    // Kept right for what it was: what was filled while off goes.
    const bool keep = off.fills <= kMaxOffFills;
    if (keep)
        for (unsigned k = 0; k < off.fills; ++k)
            dropHostPages(off.filled[k], off.filled[k] + kPageMask);
    MpuLayer& was = mpuLayers_[live];  // (in place: the unit is copied once)
    was.ns = ns_;
    was.mpu = off.before;
    was.sign = off.sign;
    mpuLayerLive(back);
    if (!keep) hostPages_.release(live);
    return true;
}

// The entries of the live layer are the answers of the old state and of its unit as it is
// (off or on: what an enable finds of it is kept apart, MpuOff), whatever protection the
// other state's code changes meanwhile: the layer comes back only to the same again.
void ThumbCore::hostPagesOfState(bool was) {
    mpuLayers_[hostPages_.liveLayer()] = {was, mpu_[was ? 1 : 0], mpuSignNow(was)};
    mpuLayerLive(mpuLayerFor(ns_, mpu_[ns_ ? 1 : 0], mpuSignNow(ns_), true));
}

unsigned ThumbCore::mpuLayerFor(bool ns, const Mpu& m, uint64_t sign, bool evict) {
    const unsigned live = hostPages_.liveLayer();
    // The digest first: the layer made for these answers, if one is kept, is the one it names
    // (compared whole, a digest alike by chance names none).
    for (unsigned l = 0; l < HostPages::kLayers; ++l) {
        const MpuLayer& kept = mpuLayers_[l];
        if (kept.sign == sign && l != live && hostPages_.holds(l) && kept.ns == ns &&
            mpuSameAnswers(kept.mpu, m))
            return l;
    }
    unsigned free = HostPages::kLayers, oldest = HostPages::kLayers;
    for (unsigned l = 0; l < HostPages::kLayers; ++l) {
        if (l == live) continue;
        if (!hostPages_.holds(l)) {
            if (free == HostPages::kLayers) free = l;
        } else if (oldest == HostPages::kLayers || layerLive_[l] < layerLive_[oldest]) {
            oldest = l;
        }
    }
    if (free != HostPages::kLayers || !evict) return free;
    hostPages_.release(oldest);
    return oldest;
}

void ThumbCore::mpuLayerLive(unsigned layer) {
    code_.pointerLost();
    layerLive_[layer] = ++layerClock_;
    hostPages_.switchLayer(layer);
}

void ThumbCore::mpuFilledWhileOff(MpuOff& off, uint32_t address) {
    const uint32_t page = address & ~kPageMask;
    const unsigned kept = off.fills < kMaxOffFills ? off.fills : kMaxOffFills;
    for (unsigned k = 0; k < kept; ++k)
        if (off.filled[k] == page) return;
    if (off.fills < kMaxOffFills) off.filled[off.fills] = page;
    if (off.fills <= kMaxOffFills) ++off.fills;
}

namespace {
// The lanes of `value` written, of the bits that may be.
void merge(uint32_t& reg, uint32_t value, uint32_t laneMask, uint32_t writable) {
    reg = (reg & ~(laneMask & writable)) | (value & laneMask & writable);
}
}  // namespace

// The region RBAR and RLAR show: RNR's, or for alias `alias` (1 to 3) that of RNR's group
// of four.
uint32_t ThumbCore::mpuRegion(unsigned alias, bool limit, bool ns) const {
    const Mpu& m = mpu_[ns ? 1 : 0];
    const unsigned r = mpuRegionOf(m, alias);
    return r < mpuRegions_ ? (limit ? m.rlar[r] : m.rbar[r]) : 0;
}

void ThumbCore::setMpuCtrl(uint32_t value, bool ns) {
    const uint64_t oldSign = mpuSignNow(ns);
    Mpu& m = mpu_[ns ? 1 : 0];
    const uint32_t old = m.ctrl;
    m.ctrl = value;
    mpuSignMoved(ns, mpuSignHead(old, m.mair) ^ mpuSignHead(value, m.mair));
    mpuCtrlWritten(m, old, oldSign, ns);
}

void ThumbCore::setMpuRnr(uint32_t value, uint32_t laneMask, bool ns) {
    Mpu& m = mpu_[ns ? 1 : 0];
    // A region number the MPU does not have is ignored.
    if ((value & laneMask & 0xFF) < mpuRegions_ || !(laneMask & 0xFF))
        merge(m.rnr, value, laneMask, 0xFF);
}

// The one write of a region's word: region `r`'s RBAR (or RLAR, `limit`) in the lanes of
// `laneMask`, as its register takes it; what the write changed of the unit's sign.
// (Inline: a switch's STM writes eight words by it.)
[[gnu::always_inline]] inline uint64_t ThumbCore::mpuRegionLanes(Mpu& m, unsigned r, bool limit,
                                                                 uint32_t value,
                                                                 uint32_t laneMask) {
    const uint64_t before = mpuSignTerm(m.rbar[r], m.rlar[r]);
    if (limit)
        merge(m.rlar[r], value, laneMask, kRlarMask);
    else
        merge(m.rbar[r], value, laneMask, kRbarMask);
    return before ^ mpuSignTerm(m.rbar[r], m.rlar[r]);
}

void ThumbCore::setMpuRegion(unsigned alias, bool limit, uint32_t value, uint32_t laneMask,
                             bool ns) {
    Mpu& m = mpu_[ns ? 1 : 0];
    const unsigned r = mpuRegionOf(m, alias);
    if (r >= mpuRegions_) return;
    const uint32_t oldBar = m.rbar[r], oldLar = m.rlar[r];
    mpuSignMoved(ns, mpuRegionLanes(m, r, limit, value, laneMask));
    // (Off, the unit answers nothing by its regions: mpuRegionChanged returns at once.)
    if (m.ctrl & kEnable) mpuRegionChanged(m, oldBar, oldLar, r);
}

// The words of an STM's registers `list` (lowest first) from region word `word` (RBAR is 0,
// RLAR 1, RBAR_A1 2 ... RLAR_A3 7) on to the last alias, each as its register takes a whole
// word; the number written.
unsigned ThumbCore::mpuRegionWords(uint32_t word, uint32_t list, bool ns) {
    Mpu& m = mpu_[ns ? 1 : 0];
    unsigned n = 0;
    if (m.ctrl & kEnable) {
        for (; list != 0 && word < 8; list &= list - 1, ++word, ++n)
            setMpuRegion(word / 2, word & 1, r_[__builtin_ctz(list)], 0xFFFFFFFFu, ns);
        return n;
    }
    // Off: the regions answer nothing now; only the sign follows the words.
    uint64_t delta = 0;
    // Eight words from RBAR with RNR at a group of four the unit has (a context switch's
    // STM): the four regions of the group in turn, each word by mpuRegionLanes.
    if (word == 0 && __builtin_popcount(list) >= 8 && (m.rnr & 3) == 0 && m.rnr + 3 < mpuRegions_) {
        for (unsigned r = m.rnr, end = m.rnr + 4; r < end; ++r) {
            delta ^= mpuRegionLanes(m, r, false, r_[__builtin_ctz(list)], 0xFFFFFFFFu);
            list &= list - 1;
            delta ^= mpuRegionLanes(m, r, true, r_[__builtin_ctz(list)], 0xFFFFFFFFu);
            list &= list - 1;
        }
        mpuSignMoved(ns, delta);
        return 8;
    }
    for (; list != 0 && word < 8; list &= list - 1, ++word, ++n) {
        const unsigned r = mpuRegionOf(m, word / 2);
        if (r < mpuRegions_)
            delta ^= mpuRegionLanes(m, r, word & 1, r_[__builtin_ctz(list)], 0xFFFFFFFFu);
    }
    mpuSignMoved(ns, delta);
    return n;
}

void ThumbCore::setMpuMair(unsigned n, uint32_t value, bool ns) {
    Mpu& m = mpu_[ns ? 1 : 0];
    const uint32_t old[2] = {m.mair[0], m.mair[1]};
    m.mair[n] = value;
    mpuSignMoved(ns, mpuSignHead(m.ctrl, old) ^ mpuSignHead(m.ctrl, m.mair));
    if (m.ctrl & kEnable) mpuMairChanged(m, old);
}

// Whether the MPU of state `ns` lets an access of `kind` by code of privilege `priv` reach
// `address`. The system space is always reached through the default map; at a negative
// execution priority the MPU stands aside unless HFNMIENA.
bool ThumbCore::mpuAllows(uint32_t address, MpuAccess kind, bool priv, bool ns) const {
    const Mpu& m = mpu_[ns ? 1 : 0];
    if (!(m.ctrl & kEnable) || inPpb(address)) return true;
    if (!(m.ctrl & kHfnmiena) && executionPriority(true) < 0) return true;
    return mpuRegionAllows(m, address, kind, priv);
}

bool ThumbCore::mpuRegionAllows(const Mpu& m, uint32_t address, MpuAccess kind, bool priv) const {
    int hit = -1;
    for (unsigned r = 0; r < mpuRegions_; ++r) {
        if (!(m.rlar[r] & 1)) continue;
        const uint32_t first = m.rbar[r] & ~31u, last = m.rlar[r] | 31u;
        if (address < first || address > last) continue;
        if (hit >= 0) {
            hit = kTwoRegions;
            break;
        }
        hit = int(r);
    }
    return mpuHitAllows(m, hit, kind, priv);
}

// What region `hit` holding the address lets through: -1, none (the background map);
// kTwoRegions, an address in two of them (a fault whatever they allow).
bool ThumbCore::mpuHitAllows(const Mpu& m, int hit, MpuAccess kind, bool priv) const {
    if (hit == kTwoRegions) return false;
    if (hit < 0) return priv && (m.ctrl & kPrivdefena);  // the background map
    const uint32_t rbar = m.rbar[hit];
    if (!priv && !(rbar & kApUnprivileged)) return false;
    if (kind == MpuAccess::Write && (rbar & kApReadOnly)) return false;
    if (kind == MpuAccess::Execute) {
        if (rbar & kXn) return false;
        if (!attributesExecute(m.mair, m.rlar[hit])) return false;
    }
    return true;
}

// Whether the fast path may serve the whole page at `pageBase` for `kind` in the current state
// by code of privilege `priv`. The answer ignores HFNMIENA and the execution priority: a page
// the regions allow is allowed at any priority, and the others take the slow path, which
// looks at both.
bool ThumbCore::mpuPageAllows(uint32_t pageBase, MpuAccess kind, bool priv) const {
    const Mpu& m = mpu_[ns_ ? 1 : 0];
    if (!(m.ctrl & kEnable)) return true;
    const uint32_t pageLast = pageBase + kPageMask;
    for (unsigned r = 0; r < mpuRegions_; ++r) {
        if (!(m.rlar[r] & 1)) continue;
        const uint32_t first = m.rbar[r] & ~31u, last = m.rlar[r] | 31u;
        if (first > last || last < pageBase || first > pageLast) continue;
        if (first > pageBase || last < pageLast) return false;  // a boundary inside the page
    }
    return mpuRegionAllows(m, pageBase, kind, priv);
}

// What `m` lets through throughout the page at `pageBase`, taken as mpuPageAllows takes it:
// bit (2 * priv + write) set when data accesses of that privilege and kind are allowed on the
// whole page; -1 when a region begins or ends inside it (ask mpuWindow).
int ThumbCore::mpuPageAnswers(const Mpu& m, uint32_t pageBase) const {
    if (!(m.ctrl & kEnable)) return 0xF;
    const uint32_t pageLast = pageBase + kPageMask;
    int hit = -1;
    for (unsigned r = 0; r < mpuRegions_; ++r) {
        if (!(m.rlar[r] & 1)) continue;
        const uint32_t first = m.rbar[r] & ~31u, last = m.rlar[r] | 31u;
        if (first > last || last < pageBase || first > pageLast) continue;
        if (first > pageBase || last < pageLast) return -1;  // a boundary inside the page
        if (hit != -1) return 0;                             // two regions: a fault
        hit = int(r);
    }
    if (hit < 0) return m.ctrl & kPrivdefena ? 0xC : 0;  // the background map
    const uint32_t rbar = m.rbar[hit];
    const int writes = rbar & kApReadOnly ? 0 : 0xA;
    return (rbar & kApUnprivileged ? 0xF : 0xC) & (0x5 | writes);
}

// The stretch [first, last] of the page of `address` around it in which the current state's
// MPU gives accesses of `kind` by code of privilege `priv` the same answer as at `address`,
// and that answer, taken as mpuPageAllows takes it (at any priority). The answer changes only
// where a region begins or after one ends: the page is cut there, and the pieces beside the
// address's that answer the same are joined to it (a region and the background map beside it
// that both allow the access make one stretch).
bool ThumbCore::mpuWindow(uint32_t address, MpuAccess kind, bool priv, uint32_t& first,
                          uint32_t& last) const {
    const Mpu& m = mpu_[ns_ ? 1 : 0];
    const uint32_t pageFirst = address & ~kPageMask, pageLast = pageFirst + kPageMask;
    first = pageFirst;
    last = pageLast;
    if (!(m.ctrl & kEnable)) return true;
    // Where the pieces begin, as offsets in the page; and the region holding the address
    // (mpuHitAllows).
    uint32_t cuts[2 * kMaxMpuRegions + 1];
    unsigned n = 0;
    cuts[n++] = 0;
    int hit = -1;
    for (unsigned r = 0; r < mpuRegions_; ++r) {
        if (!(m.rlar[r] & 1)) continue;
        const uint32_t f = m.rbar[r] & ~31u, l = m.rlar[r] | 31u;
        if (f > l) continue;
        if (f > pageFirst && f <= pageLast) cuts[n++] = f - pageFirst;
        if (l >= pageFirst && l < pageLast) cuts[n++] = l + 1 - pageFirst;
        if (address >= f && address <= l) hit = hit == -1 ? int(r) : kTwoRegions;
    }
    // No region begins or ends inside the page (the common case): it is one window.
    if (n == 1) return mpuHitAllows(m, hit, kind, priv);
    std::sort(cuts, cuts + n);
    n = unsigned(std::unique(cuts, cuts + n) - cuts);
    const unsigned k = unsigned(std::upper_bound(cuts, cuts + n, address & kPageMask) - cuts) - 1;
    const bool allowed = mpuRegionAllows(m, address, kind, priv);
    auto same = [&](unsigned piece) {
        return mpuRegionAllows(m, pageFirst + cuts[piece], kind, priv) == allowed;
    };
    unsigned lo = k, hi = k;
    while (lo > 0 && same(lo - 1)) --lo;
    while (hi + 1 < n && same(hi + 1)) ++hi;
    first = pageFirst + cuts[lo];
    last = hi + 1 < n ? pageFirst + cuts[hi + 1] - 1 : pageLast;
    return allowed;
}

// The check of a data access made with `attributes`; false after the MemManage fault
// (DACCVIOL, the address in MMFAR of the state whose MPU refused it).
bool ThumbCore::mpuCheckData(uint32_t address, uint32_t attributes, bool write) {
    if (mpuAllows(address, write ? MpuAccess::Write : MpuAccess::Read, attributes & kAttrPrivileged,
                  ns_))
        return true;
    fault(FaultKind::MemManage,
          write ? "MemManage (data write refused by the MPU)"
                : "MemManage (data read refused by the MPU)",
          address, true);
    if (exceptions_.on()) {
        exceptions_.syncFaultStatus(kMmDaccviol | kMmarValid);
        exceptions_.setMemManageAddress(ns_, address);
    }
    return false;
}

// The check of an instruction fetch at `pc`; false after the MemManage fault (IACCVIOL).
bool ThumbCore::mpuCheckFetch(uint32_t pc) {
    if (!mpuOn_ || mpuAllows(pc, MpuAccess::Execute, privileged(), ns_)) return true;
    pc_ = pc;
    fault(FaultKind::MemManage, "MemManage (execution refused by the MPU)");
    return false;
}

// Whether `bytes` bytes from `address` may be written (stacking) or read (unstacking) by code
// of privilege `priv` under the MPU of state `ns`.
bool ThumbCore::mpuRangeAllows(uint32_t address, uint32_t bytes, bool write, bool priv,
                               bool ns) const {
    if (!(mpu_[ns ? 1 : 0].ctrl & kEnable)) return true;
    for (uint32_t k = 0; k < bytes; k += 4)
        if (!mpuAllows(address + k, write ? MpuAccess::Write : MpuAccess::Read, priv, ns))
            return false;
    return true;
}

}  // namespace coremodel
