// What the fast forms are made of (inside the core only): the threaded step from one record to
// the next, the ways out of the fast loop, the inline look at a cached host page, IT blocks,
// and the table that gives a handler its fast forms. ThumbFast.cpp builds the integer forms
// and the table; each extension adds the forms of its own handlers (ThumbDsp.cpp, ThumbFp.cpp).
//
// A fast form holds to what the full handler does; whatever it does not handle itself (a host
// page not cached, an alignment trap, a device, an extension switched off) it declines before
// changing anything, and the full path runs the instruction.
#pragma once

#include <cstring>
#include <unordered_map>
#include <utility>

#include "coremodel/ThumbFast.h"
#include "coremodel/ThumbHandlers.h"

// Each fast form jumps to the next record's itself (one indirect jump per handler, which the
// host predicts far better than one shared call), where the compiler makes a tail call of it:
// clang always, g++ when optimising. Otherwise the fast loop calls them one by one.
#if defined(__clang__)
#define QN_FAST_THREADED 1
#define QN_FAST_TAIL [[clang::musttail]]
#elif defined(__OPTIMIZE__)
#define QN_FAST_THREADED 1
#define QN_FAST_TAIL
#else
#define QN_FAST_THREADED 0
#define QN_FAST_TAIL
#endif

namespace coremodel {

namespace fastforms {

constexpr bool conditionHolds(unsigned cond, bool n, bool z, bool c, bool v) {
    switch (cond >> 1) {
        case 0:
            return z != bool(cond & 1);
        case 1:
            return c != bool(cond & 1);
        case 2:
            return n != bool(cond & 1);
        case 3:
            return v != bool(cond & 1);
        case 4:
            return (c && !z) != bool(cond & 1);
        case 5:
            return (n == v) != bool(cond & 1);
        case 6:
            return (!z && n == v) != bool(cond & 1);
        default:
            return true;
    }
}

// Per condition, whether it holds for each value of NZCV (bit N << 3 | Z << 2 | C << 1 | V).
struct ConditionTable {
    uint16_t holds[16] = {};
    constexpr ConditionTable() {
        for (unsigned cond = 0; cond < 16; ++cond)
            for (unsigned f = 0; f < 16; ++f)
                if (conditionHolds(cond, f & 8, f & 4, f & 2, f & 1))
                    holds[cond] = uint16_t(holds[cond] | 1u << f);
    }
};
inline constexpr ConditionTable kConditions{};

// Per IT block state at its first record (firstcond << 4 | mask): the number of its records;
// the block's state after each (bits 8k-8k+7 of after for its k-th record; 0 after its last),
// advanced as the conditional path advances it; and whether each record's condition holds for
// each value of NZCV (bit N << 3 | Z << 2 | C << 1 | V), the k-th record's for flags f at bit
// (4f + count - k) mod 64: in the block the fast loop counts its records down to 0 (inBlock),
// so that the bit a record tests is at 4 NZCV plus the count it is run with.
// At the same places for each record (bit count - k, bits 1 to count): whether its condition
// is the odd one of its pair (the inverse of firstcond & ~1: other); and which records run
// as the block starts, by whether the first condition holds then (runs[first][holds]: the
// records not the other, or the other ones).
struct ItBlockTable {
    uint8_t count[256] = {};
    uint32_t after[256] = {};
    uint64_t passes[256] = {};
    uint8_t other[256] = {};
    uint8_t runs[256][2] = {};
    constexpr ItBlockTable() {
        for (unsigned first = 0; first < 256; ++first) {
            unsigned it = first;
            unsigned states[4] = {};
            unsigned n = 0;
            for (; n < 4 && it != 0; ++n) {
                states[n] = it;
                it = (it & 7) == 0 ? 0 : ((it & 0xE0) | ((it << 1) & 0x1F));
                after[first] |= uint32_t(it) << (8 * n);
            }
            count[first] = uint8_t(n);
            for (unsigned k = 0; k < n; ++k)
                if (states[k] & 0x10) other[first] = uint8_t(other[first] | 1u << (n - k));
            // For always (the pair of first conditions 0b111x), no record is the other.
            const unsigned all = (2u << n) - 2;
            runs[first][1] = uint8_t(first >> 5 == 7 ? all : all & ~unsigned(other[first]));
            runs[first][0] = other[first];
            for (unsigned k = 0; k < n; ++k)
                for (unsigned f = 0; f < 16; ++f)
                    if (kConditions.holds[states[k] >> 4] >> f & 1)
                        passes[first] |= uint64_t(1) << ((4 * f + n - k) & 63);
        }
    }
};
inline constexpr ItBlockTable kItBlocks{};

}  // namespace fastforms

// The form of a handler the fast forms are made of: runs its record, returns the next.
using StepFn = const Insn* (*)(ThumbCore&, const Insn*);

// A handler's fast forms, each in two: for a 16-bit record and for a 32-bit one ([0], [1]),
// which step to the record after by a constant.
struct ThumbFast::Entry {
    using Pair = FastFn[2];
    Pair plain = {}, inBlock = {};  // outside and inside an IT block
    uint8_t uses = 15;              // Forms::Uses: every field
    bool flow = false;              // the forms may change the flow: they end a run
    // Forms picked by a field of the record: a shifted register operand's shift type
    // (st: LSL ... RRX, or none), a branch's condition (op) or a register offset's shift
    // amount (sa), or a table branch's size and base (op | Rn is the PC << 1).
    // An IT's forms are picked by its first condition's pair (firstcond >> 1: ByPair), an
    // MRS's by the register it reads (SYSm: ByRegister).
    enum Pick : uint8_t { None, ByShift, ByCondition, ByAmount, ByTable, ByPair, ByRegister };
    Pick pick = None;
    Pair picked[16][2] = {};  // [k][inside an IT block]
};
struct ThumbFast::Table : std::unordered_map<ExecFn, ThumbFast::Entry> {};

struct ThumbFast::Forms : ThumbHandlers {
    // A record that goes on to the next one of its run: nothing counted (see ThumbFast::run
    // for what `left` is).
    // Full: G runs only its record's common case, and where it returns null (having changed
    // nothing) the record's full fast form Full runs it instead; G then needs no call, and so
    // no frame (Full holds every call out of the fast form).
    // Len: the record's length (0: read from it); a form that goes on to the record after
    // (ThumbFast::kNext) steps there by it.
    template <StepFn G, FastFn Full = nullptr, unsigned Len = 0>
    static const Insn* threaded(ThumbCore& c, const Insn* i, uint64_t left) {
        const Insn* n = G(c, i);
        if constexpr (Full != nullptr) {
            if (!n) QN_FAST_TAIL return Full(c, i, left);
        }
        // The record after by the constant: not by its length read, which would hold up
        // every next record's fields by a load.
        if (n == &ThumbFast::kNext) n = Len ? i + Len / 2 : after(i);
        QN_FAST_TAIL return go(c, n, left);
    }

    // A record that may change the flow: the next record, wherever it is, starts a run.
    // Next: G may go on at the record after (else it never returns ThumbFast::kNext).
    // Full: as threaded's.
    template <StepFn G, unsigned Len, bool Next = true, FastFn Full = nullptr>
    static const Insn* flowing(ThumbCore& c, const Insn* i, uint64_t left) {
        const Insn* n = G(c, i);
        if constexpr (Full != nullptr) {
            if (!n) QN_FAST_TAIL return Full(c, i, left);
        }
        if (Next && n == &ThumbFast::kNext) n = i + Len / 2;
        QN_FAST_TAIL return enter(c, n, left);
    }

    // A conditional branch to the record's target (imm), taken where Taken says so. Near: the
    // target is on the branch's own page (nearJump).
    using TakenFn = bool (*)(const ThumbCore&, const Insn*);
    template <TakenFn Taken, unsigned Len, bool Near = false>
    static const Insn* branching(ThumbCore& c, const Insn* i, uint64_t left) {
        if (Taken(c, i)) QN_FAST_TAIL return enter(c, jumpTo<Near>(c, i, i->imm), left);
        QN_FAST_TAIL return enter(c, i + Len / 2, left);
    }

    // Goes on at `n` with `left` as its form takes it.
    [[gnu::always_inline]] static const Insn* go(ThumbCore& c, const Insn* n, uint64_t left) {
#if QN_FAST_THREADED
        QN_FAST_TAIL return n->fast(c, n, left);
#else
        c.loop_.left = left;
        return n;
#endif
    }

    // Enters the run of `n` (or one of ThumbFast's records, whose run is 0) with `left`
    // the budget has left: the whole run is counted when the budget holds it.
    [[gnu::always_inline]] static const Insn* enter(ThumbCore& c, const Insn* n, uint64_t left) {
        if (__builtin_expect(left >= n->run, 1)) QN_FAST_TAIL return go(c, n, left - n->run);
        QN_FAST_TAIL return ThumbFast::runOut(c, n, left);
    }

    // The loop ends at `at` with `left` the budget has left there.
    static const Insn* finish(ThumbCore& c, const Insn* at, uint64_t left) {
        c.loop_.left = left;
#if !QN_FAST_THREADED
        c.loop_.ended = true;
#endif
        return at;
    }

    // What a form returns to go on at the record after (which threaded finds). Never null:
    // a quick form's test for null (threaded's Full) then costs nothing where it is what it
    // returns.
    static const Insn* next(const Insn*) { return &ThumbFast::kNext; }

    // The record after: `len` bytes on, a record per halfword.
    static const Insn* after(const Insn* i) {
        return reinterpret_cast<const Insn*>(reinterpret_cast<uintptr_t>(i) +
                                             i->len * (sizeof(Insn) / 2));
    }

    // The record at the same place in the other of a page's two arrays: `offset` bytes on
    // (ThumbCore::loop_.itOffset into the records for inside IT blocks, minus it back).
    static const Insn* inOther(const Insn* i, uintptr_t offset) {
        return reinterpret_cast<const Insn*>(reinterpret_cast<uintptr_t>(i) + offset);
    }

    static const Insn* decline(ThumbCore& c, const Insn* i) {
        c.pc_ = c.fastPc(i);
        return &ThumbFast::kDeclined;
    }

    // A target on the page continues in the loop; off it, the loop ends there. While an
    // observer is attached no target is taken here (loop_.jumpBase is no page's): the change
    // of flow goes on through ThumbFast::kFlow, which tells the observer.
    static const Insn* jump(ThumbCore& c, const Insn* from, uint32_t target) {
        // The offset on the page is even (a record per halfword): its record is offset / 2
        // records on, at offset * sizeof(Insn) / 2 bytes.
        const uint64_t offset = uint64_t(target) - c.loop_.jumpBase;
        static_assert(sizeof(Insn) == 32);
        if (offset < kPageSize)
            return reinterpret_cast<const Insn*>(reinterpret_cast<uintptr_t>(c.loop_.slots) +
                                                 (offset << 4));
        // (Off the page, no call here: a call would give every branch's form a frame.)
        c.pc_ = target;
        c.loop_.from = from;
        return c.loop_.jumpBase == ThumbCore::kNoPage ? &ThumbFast::kFlow : &ThumbFast::kCross;
    }

    // A target known when decoded to be on the branch's own page, which is the loop's: its
    // record by the offset the branch's record holds (Insn::nearOffset), with no test of the
    // page. While an observer of the
    // flow is attached loop_.jumpBase is no page's (kNoPage: above every address, where a
    // page's base is below 2^32), and the change of flow goes on through ThumbFast::kFlow, as
    // jump's.
    static const Insn* nearJump(ThumbCore& c, const Insn* from, uint32_t target) {
        static_assert(ThumbCore::kNoPage >> 32 != 0);
        if (__builtin_expect(uint32_t(c.loop_.jumpBase >> 32) == 0, 1))
            return reinterpret_cast<const Insn*>(reinterpret_cast<uintptr_t>(c.loop_.slots) +
                                                 from->nearOffset());
        c.pc_ = target;
        c.loop_.from = from;
        return &ThumbFast::kFlow;
    }
    template <bool Near>
    [[gnu::always_inline]] static const Insn* jumpTo(ThumbCore& c, const Insn* from,
                                                     uint32_t target) {
        return Near ? nearJump(c, from, target) : jump(c, from, target);
    }

    // A load or store the inline test turned down: null when it is to be served from `e`
    // all the same, else what the fast form returns. While an observer is attached (it keeps
    // the cached pages' tags off) one on a cached host page, in bounds and aligned as
    // required, is told to the observer here and served (Tell: the full forms, which hold
    // calls anyway), or goes on through ThumbFast::kObserved, which tells the observer and
    // runs the record again, served then; anything else is declined.
    // The other window of a page split by a protection boundary, when it was put aside,
    // takes the slot (`e`) and serves the access.
    template <bool Tell = false>
    static const Insn* offHost(ThumbCore& c, const Insn* i, const ThumbCore::TlbEntry& e,
                               uint32_t addr, unsigned size, bool isWrite) {
        if (!(addr & (size - 1) & c.alignTrap_) && c.swapAside(isWrite, addr, size)) return nullptr;
        if (c.dataObserver_) {
            const bool onPage =
                e.base && e.holds(addr, size) && !(addr & (size - 1) & c.alignTrap_);
            if (Tell) {
                if (!onPage) return decline(c, i);
                c.dataObserver_->dataAccess(addr, size, isWrite);
                return nullptr;
            }
            const bool told = c.loop_.told == i;
            c.loop_.told = nullptr;  // good for this run of the record only
            if (onPage) {
                if (told) return nullptr;
                c.pc_ = c.fastPc(i);
                c.loop_.from = i;
                c.loop_.addr = addr;
                c.loop_.size = uint8_t(size);
                c.loop_.write = isWrite;
                return &ThumbFast::kObserved;
            }
        }
        c.pc_ = c.fastPc(i);
        return &ThumbFast::kDeclined;
    }

    // The entry of `table` a load or store at `addr` looks at: its record's hint's
    // (Insn::hostSlot) where that serves the `size` bytes (the slot of the access's page then:
    // no other holds an entry for it), else the one of the access's slot, which the hint
    // becomes. With the hint, the entry is known before the address is: an access to the page
    // of the record's last one waits for no work on the address.
    static const ThumbCore::TlbEntry& hinted(const ThumbCore::TlbEntry* table, const Insn* i,
                                             uint32_t addr, unsigned size) {
        const ThumbCore::TlbEntry& h = table[i->hostSlot];
        if (__builtin_expect(h.serves(addr, size), 1)) return h;
        // (Records live in their page: the hint is written where the record is.)
        const_cast<Insn*>(i)->hostSlot = uint8_t(HostPages::offset(addr) >> HostPages::kEntryBits);
        return HostPages::entry(table, addr);
    }

    // How a load's or store's quick form uses its record's hint. A hint that missed, where the
    // access's own slot served it, is on trial: the record's form becomes the one of OnTrial,
    // whose next hit makes it Hinted again (the accesses went on to another page: a walk over
    // a buffer) and whose next miss Unhinted (they go to two pages or more by turns: tables
    // lookups across a page boundary), which looks at the access's slot only, as a miss would
    // do anyway but with no test of the hint to mispredict and no hint written. A record
    // stays so until it is decoded again.
    enum Hint : uint8_t { Hinted, OnTrial, Unhinted };
    // The threaded form of Quick (Hinted, OnTrial or Unhinted, as `h`) for a record of `len`
    // bytes, with Full after it, as the table gives it (addQuick).
    template <StepFn Hinted_, StepFn OnTrial_, StepFn Unhinted_, StepFn Full>
    [[gnu::always_inline]] static FastFn pickForm(Hint h, unsigned len) {
        if (len == 2)
            return h == Hinted    ? &threaded<Hinted_, &apart<Full, 2>, 2>
                   : h == OnTrial ? &threaded<OnTrial_, &apart<Full, 2>, 2>
                                  : &threaded<Unhinted_, &apart<Full, 2>, 2>;
        return h == Hinted    ? &threaded<Hinted_, &apart<Full, 4>, 4>
               : h == OnTrial ? &threaded<OnTrial_, &apart<Full, 4>, 4>
                              : &threaded<Unhinted_, &apart<Full, 4>, 4>;
    }
    // The entry a quick form of hint H looks at (FormOf(h, len): the record's form for hint
    // h). (Records live in their page: the hint and the form are written where the record is.)
    template <Hint H, FastFn (*FormOf)(Hint, unsigned)>
    static const ThumbCore::TlbEntry& hintedOrSlot(const ThumbCore::TlbEntry* table, const Insn* i,
                                                   uint32_t addr, unsigned size) {
        if constexpr (H == Unhinted) {
            return HostPages::entry(table, addr);
        } else {
            const ThumbCore::TlbEntry& h = table[i->hostSlot];
            if (__builtin_expect(h.serves(addr, size), 1)) {
                if constexpr (H == OnTrial) const_cast<Insn*>(i)->fast = FormOf(Hinted, i->len);
                return h;
            }
            return missedHint<H, FormOf>(table, i, addr, size);
        }
    }
    // (Inline, as the rest of the quick form: a call would give it a frame.)
    template <Hint H, FastFn (*FormOf)(Hint, unsigned)>
    [[gnu::always_inline]] static const ThumbCore::TlbEntry& missedHint(
        const ThumbCore::TlbEntry* table, const Insn* i, uint32_t addr, unsigned size) {
        const ThumbCore::TlbEntry& e = HostPages::entry(table, addr);
        // (An access no entry serves, as every access while an observer is attached, leaves
        // the form as it is.)
        if (e.serves(addr, size)) {
            Insn* const r = const_cast<Insn*>(i);
            r->hostSlot = uint8_t(HostPages::offset(addr) >> HostPages::kEntryBits);
            r->fast = FormOf(H == Hinted ? OnTrial : Unhinted, i->len);
        }
        return e;
    }

    // The entry a load's or store's form looks at: the quick form's by the record's hint; the
    // full form's (run where the quick one turned the access down: an observer attached, an
    // entry put aside, decoded code, an IT block) the access's slot's, the hint left alone.
    template <bool Quick>
    static const ThumbCore::TlbEntry& entryOf(const ThumbCore::TlbEntry* table, const Insn* i,
                                              uint32_t addr, unsigned size) {
        if constexpr (Quick)
            return hinted(table, i, addr, size);
        else
            return HostPages::entry(table, addr);
    }

    // The cached page of `bytes` at `addr` (aligned to 4, inside one window; `Write`: a page
    // that may be written), or null when it is not one. Only for accesses the observer would
    // hear of as more than one (it keeps every page's tag off: they are declined then).
    // Aside: the entry put aside may take the slot (a call: not in a quick form).
    template <bool Write, bool Aside = false>
    static const ThumbCore::TlbEntry* hostRange(ThumbCore& c, uint32_t addr, uint32_t bytes) {
        const ThumbCore::TlbEntry& e =
            HostPages::entry(Write ? c.hostPages_.writes() : c.hostPages_.reads(), addr);
        if ((addr & 3) || !e.serves(addr, bytes))
            return Aside && !(addr & 3) ? c.swapAside(Write, addr, bytes) : nullptr;
        return &e;
    }

    // ThumbFast::kObserved's form: the observer hears of the access, as read() and write()
    // tell it, and the record runs again, served from the cached page this time (in its
    // run, `left` as it was).
    static const Insn* observedStep(ThumbCore& c, const Insn*, uint64_t left) {
        const Insn* i = c.loop_.from;
        c.dataObserver_->dataAccess(c.loop_.addr, c.loop_.size, c.loop_.write);
        c.loop_.told = i;
        QN_FAST_TAIL return go(c, i, left);
    }

    // ThumbFast::kFlow's form: the observer hears of the change of flow, and a target on
    // the page goes on in the loop.
    static const Insn* flowStep(ThumbCore& c, const Insn*, uint64_t left) {
        ThumbFast::reportFlow(c);
        const uint32_t target = c.pc_;
        if (target - c.loop_.base >= kPageSize) return finish(c, &ThumbFast::kLeft, left);
        const Insn* n = c.loop_.slots + ((target & kPageMask) >> 1);
        QN_FAST_TAIL return enter(c, n, left);
    }

    // ThumbFast::kCross's form: the loop goes on at the target (pc_) on its page when that page
    // can be entered as it stands (ThumbFast::ontoPage), else it ends there.
    // (ThumbFast.cpp, with ontoPage inline.)
    [[gnu::hot]] static const Insn* crossStep(ThumbCore& c, const Insn*, uint64_t left);
    // The target's page counts its runs first, then crossStep goes on.
    [[gnu::noinline]] static const Insn* crossSettling(ThumbCore& c, const Insn* i, uint64_t left);

    // A store the MPU's registers took (ThumbCore::mpuStore): the loop goes on at the record
    // after, unless the store left the fast lookup; then it ends after the record.
    static const Insn* stored(ThumbCore& c, const Insn* i) {
        if (__builtin_expect(c.code_.fastBase() != ThumbCore::kNoPage, 1)) return next(i);
        return endsAfter(c, i);
    }
    // The loop ends after the record `i`, which ran.
    static const Insn* endsAfter(ThumbCore& c, const Insn* i) {
        c.pc_ = c.fastPc(i) + i->len;
        c.loop_.from = i;
        return &ThumbFast::kStored;
    }
    // A record after which an exception is to be taken: ThumbFast::kTake, or inside an IT
    // block (whose state the loop has not written back) or in the analysed loop the slice's
    // end after it, as the full handler's.
    static const Insn* taken(ThumbCore& c, const Insn* i) {
        if (c.loop_.analysed ||
            reinterpret_cast<uintptr_t>(i) - reinterpret_cast<uintptr_t>(c.loop_.itSlots) <
                sizeof(Insn) * kRecordSpan) {
            c.attention();
            return endsAfter(c, i);
        }
        c.pc_ = c.fastPc(i) + i->len;
        c.loop_.from = i;
        return &ThumbFast::kTake;
    }
    // ThumbFast::kTake's form: the rest of the record's run given back, the exception is
    // entered there where the slice goes on after it, else the loop and the slice end. Entered,
    // the loop goes on in the handler (resumeStep) where only the entry left the fast lookup
    // and no stop is planted.
    static const Insn* takeStep(ThumbCore& c, const Insn* i, uint64_t left) {
        const uint64_t after = left + c.loop_.from->run - 1;
        const bool kept = c.code_.fastBase() == c.loop_.base;
        if (after == 0 || !c.enterFromLoop()) {
            c.attention();
            return finish(c, &ThumbFast::kLeft, after);
        }
        // Not where the slice's count ends later in the record's run (a stop planted there,
        // ThumbFast::runOut, which the loop's end takes away): the loop ends there.
        if (kept && !c.loop_.planted) QN_FAST_TAIL return resumeStep(c, i, after);
        return finish(c, &ThumbFast::kLeft, after);
    }
    // ThumbFast::kResumed's form, and kTake's once the exception is entered: the loop goes on
    // at pc_ (the handler's first instruction, or the one returned to) as a branch onto its
    // page does (crossStep), where the answer of that page for the new mode and privilege is
    // known, no IT block is in force and the caller found that nothing but the entry or return
    // left the fast lookup; else it ends there. (ThumbFast.cpp.)
    static const Insn* resumeStep(ThumbCore& c, const Insn* i, uint64_t left);

    // ThumbFast::kStored's form: the rest of the store's run is given back (an IT block's
    // records end the block at once: outOfBlock).
    static const Insn* storedStep(ThumbCore& c, const Insn*, uint64_t left) {
        return finish(c, &ThumbFast::kLeft, left + c.loop_.from->run - 1);
    }

    // Register-only handlers: never fault, never branch.
    template <ExecFn F>
    static const Insn* plain(ThumbCore& c, const Insn* i) {
        F(c, *i);
        return next(i);
    }

    // A record inside an IT block: runs if its condition holds, then the block advances; after
    // its last record the page's plain records follow. The IT's form (fit) goes into the block
    // only when the slice's count holds all of it, and inside it `left` counts the block's
    // records still to run (this one included): the record's place in the block needs no
    // load, the count running out is the block's end, where the slice's count goes on
    // (loop_.itRest), and nothing is stored per record (the ways out in between give the count and
    // the block's state back: ThumbFast::leftInBlock). Whether the condition holds is bit
    // `left` of the block's word for the flags as they are (loop_.itNow: see blockFlags), which
    // a record that may set the flags (SetsFlags) works out again after it. Len as threaded's.
    template <StepFn G, unsigned Len, bool SetsFlags = true>
    static const Insn* inBlock(ThumbCore& c, const Insn* i, uint64_t left) {
        const Insn* n = i + Len / 2;
        if (c.loop_.itNow >> left & 1) {
            const Insn* to = G(c, i);
            if (to != next(i)) QN_FAST_TAIL return outOfBlock(c, to, left);
            if (SetsFlags) blockFlags(c);
        }
        if (--left == 0) {  // the slice's count goes on after the block, in a run
            n = inOther(n, -c.loop_.itOffset);
            QN_FAST_TAIL return enter(c, n, c.loop_.itRest);
        }
        QN_FAST_TAIL return go(c, n, left);
    }
    // The block's word for the flags as they are: the records' bits of
    // fastforms::kItBlocks.passes for NZCV, at 4 NZCV + left, moved down to bit `left`.
    static void blockFlags(ThumbCore& c) {
        const unsigned at = 4 * c.nzcv();
        const uint64_t passes = fastforms::kItBlocks.passes[c.loop_.itFirst];
        c.loop_.itNow = passes >> at | passes << (-at & 63);
    }
    // A record of the block that declined (`to`: ThumbFast::kDeclined, pc_ holds it) or
    // branched (to the record `to` on the page, or pc_ and ThumbFast::kLeft). `left` as
    // inBlock's. A branch taken as the block's last record goes where it goes; one before
    // the block's end, or a record declined, ends the loop with the block's state and the
    // slice's count (counted, as threaded counts a record declined), and the conditional
    // path takes it from there.
    // A store that left the fast lookup (ThumbFast::kStored) ends the block as a branch off the
    // page does.
    [[gnu::noinline]] static const Insn* outOfBlock(ThumbCore& c, const Insn* to, uint64_t left) {
        // (A branch off the page before the block's end ends the loop there: kCross as kLeft.)
        if (to == &ThumbFast::kStored || (to == &ThumbFast::kCross && left != 1))
            to = &ThumbFast::kLeft;
        if (to != &ThumbFast::kDeclined && left == 1)
            QN_FAST_TAIL return enter(c, to, c.loop_.itRest);
        if (to == &ThumbFast::kDeclined) return finish(c, to, ThumbFast::leftInBlock(c, left) - 1);
        const uint64_t rest = ThumbFast::leftInBlock(c, left - 1);
        if (to != &ThumbFast::kLeft) c.pc_ = c.fastPc(to);
        return finish(c, &ThumbFast::kLeft, rest);
    }

    // ---- the table: handler -> its fast forms ----------------------------------------------

    // The register fields a handler reads or writes as core registers (Entry::uses): none
    // of them may be the PC.
    enum Uses : uint8_t { UD = 1, UN = 2, UM = 4, UA = 8, UAll = 15 };

    // The fields a data-processing handler uses.
    static constexpr uint8_t aluUses(Alu op, Operand k) {
        uint8_t uses = k == Imm ? UD | UN : k == RegImm ? UD | UN | UM : UAll;
        if (op == MOV || op == MVN) uses &= uint8_t(~UN);  // no first operand
        if (op == TST || op == TEQ || op == CMP || op == CMN) uses &= uint8_t(~UD);  // no result
        return uses;
    }

    // threaded's forms for both lengths.
    template <StepFn G, FastFn Full2 = nullptr, FastFn Full4 = nullptr>
    static void both(Entry::Pair& to) {
        to[0] = &threaded<G, Full2, 2>;
        to[1] = &threaded<G, Full4, 4>;
    }
    // SetsFlags: G may set the flags (inBlock).
    template <StepFn G, bool SetsFlags = true>
    static void bothInBlock(Entry::Pair& to) {
        to[0] = &inBlock<G, 2, SetsFlags>;
        to[1] = &inBlock<G, 4, SetsFlags>;
    }
    template <StepFn G, bool SetsFlags = true>
    static void add(Table& t, ExecFn fn, uint8_t uses, bool inBlockToo = true) {
        Entry& e = t[fn];
        both<G>(e.plain);
        if (inBlockToo) bothInBlock<G, SetsFlags>(e.inBlock);
        e.uses = uses;
    }
    // flowing's and branching's forms for both lengths.
    template <StepFn G, bool Next = true>
    static void flowBoth(Entry::Pair& to) {
        to[0] = &flowing<G, 2, Next>;
        to[1] = &flowing<G, 4, Next>;
    }
    template <TakenFn Taken>
    static void branchBoth(Entry::Pair& to) {
        to[0] = &branching<Taken, 2>;
        to[1] = &branching<Taken, 4>;
    }
    template <StepFn G, bool Next = true>
    static void addFlow(Table& t, ExecFn fn, uint8_t uses, bool inBlockToo = true) {
        Entry& e = t[fn];
        flowBoth<G, Next>(e.plain);
        if (inBlockToo) bothInBlock<G>(e.inBlock);
        e.uses = uses;
        e.flow = true;
    }
    // threaded<G>, never inlined: a quick form's Full (inlined, its calls would give the
    // quick form a frame after all).
    template <StepFn G, unsigned Len>
    [[gnu::noinline]] static const Insn* apart(ThumbCore& c, const Insn* i, uint64_t left) {
        QN_FAST_TAIL return threaded<G, nullptr, Len>(c, i, left);
    }

    // flowing<G>, never inlined: a quick form's Full, as apart.
    template <StepFn G, unsigned Len>
    [[gnu::noinline]] static const Insn* flowApart(ThumbCore& c, const Insn* i, uint64_t left) {
        QN_FAST_TAIL return flowing<G, Len>(c, i, left);
    }

    // G's forms, with Quick run first outside IT blocks (threaded's Full); inside them
    // InBlock's.
    // (Loads, stores and the floating-point arithmetic: none sets the flags.)
    template <StepFn Quick, StepFn G, StepFn InBlock = G>
    static void addQuick(Table& t, ExecFn fn, uint8_t uses) {
        Entry& e = t[fn];
        both<Quick, &apart<G, 2>, &apart<G, 4>>(e.plain);
        bothInBlock<InBlock, false>(e.inBlock);
        e.uses = uses;
    }
    template <ExecFn F, bool SetsFlags = true>
    static void addPlain(Table& t, uint8_t uses) {
        add<&plain<F>, SetsFlags>(t, F, uses);
    }
};

}  // namespace coremodel
