// The fast forms of the common integer handlers, and the table of every fast form (the DSP
// and floating-point extensions add theirs). The fast loop (ThumbCore::runFast) enters the first;
// each runs its record and goes on to the next record's fast form, on the same page, with no
// bookkeeping between but the slice's count (taken once per straight run: ThumbFast::run),
// until a record without one (ThumbFast::leave: not decoded, dropped, off the page, or one of
// ThumbFast's records). They hold to what the full
// path does; whatever they do not handle themselves (a host page not cached, an alignment trap,
// a device) they decline before changing anything, and the full path runs the instruction.
//
// Records get a fast form only when none of their registers is the PC (which the fast loop
// does not keep), and only for handlers that cannot fault once their access is on a host page.
#include <cassert>

#include "coremodel/CodePage.h"
#include "coremodel/ThumbDsp.h"
#include "coremodel/ThumbFastForms.h"
#include "coremodel/ThumbFp.h"

namespace coremodel {

// Their run is 0: entered, they count nothing.
const Insn ThumbFast::kLeft = {
    &ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0, &leave};
const Insn ThumbFast::kDeclined = {
    &ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0, &leave};
const Insn ThumbFast::kNext = {
    &ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0, &leave};

[[gnu::hot]] const Insn* ThumbFast::leave(ThumbCore& core, const Insn* insn, uint64_t left) {
    // The records of the run from here on are given back (a record for inside an IT block
    // has no run: `left` counts the block's records); one declined (pc_ holds it) counts,
    // as run.
    if (insn == &kDeclined)
        left += core.loop_.slots[(core.pc_ & kPageMask) >> 1].run - 1;
    else
        left += insn->run;
    return Forms::finish(core, insn, left);
}

[[gnu::hot]] const Insn* ThumbFast::run(ThumbCore& core, const Insn* first, uint64_t budget) {
    // As Forms::enter enters a run, called (not jumped to) here.
    const Insn* insn = __builtin_expect(budget >= first->run, 1)
                           ? first->fast(core, first, budget - first->run)
                           : runOut(core, first, budget);
#if !QN_FAST_THREADED
    // Each form returns the next record and what it is to be passed.
    while (!core.loop_.ended) insn = insn->fast(core, insn, core.loop_.left);
    core.loop_.ended = false;
#endif
    if (Insn* const at = core.loop_.planted) {
        // Not stopped there (a way out before it): it runs as before; dropped meanwhile, it
        // stays a stub.
        if (at->fast == &stop) at->fast = core.loop_.plantedFast;
        core.loop_.planted = nullptr;
    }
    return insn;
}

[[gnu::hot]] const Insn* ThumbFast::runOut(ThumbCore& core, const Insn* insn, uint64_t left) {
    if (left == 0) return Forms::finish(core, insn, 0);
    // The slice holds the whole run beyond the part: the part takes the rest of it (once: the
    // run's end finds the part spent), and nothing is planted.
    const uint64_t more = insn->run - left;
    if (__builtin_expect(core.loop_.rest >= more, 1)) {
        core.loop_.rest -= more;
        QN_FAST_TAIL return Forms::go(core, insn, 0);
    }
    Insn* const at = const_cast<Insn*>(runsOutAt(core, insn, left));  // records live in their page
    core.loop_.planted = at;
    core.loop_.plantedFast = at->fast;
    at->fast = &stop;
    QN_FAST_TAIL return Forms::go(core, insn, left - insn->run);
}

[[gnu::hot]] const Insn* ThumbFast::runsOutAt(ThumbCore& core, const Insn* insn, uint64_t left) {
    // By the places of the page's records: the one at the place `left` on from insn's, if it
    // is where the run can hold it (each record a halfword or two on) and counts what is left
    // of the run from there.
    const CodePage& page = *core.code_.current();
    const uintptr_t s = uintptr_t(insn - page.slot);
    const uintptr_t p = uintptr_t(page.place[s]) + left;
    if (__builtin_expect(!page.overlapped && p < CodePage::kSpan, 1)) {
        const uintptr_t t = page.placed[p];
        if (__builtin_expect(
                page.place[t] == p && t - s - left <= left && page.slot[t].run == insn->run - left,
                1))
            return &page.slot[t];
    }
    // Else along the run.
    const Insn* end = insn;
    for (uint64_t k = 0; k < left; ++k) end = Forms::after(end);
    return end;
}

[[gnu::hot]] const Insn* ThumbFast::stop(ThumbCore& core, const Insn* insn, uint64_t left) {
    return Forms::finish(core, insn, left + insn->run);
}

[[gnu::hot]] uint64_t ThumbFast::leftInBlock(ThumbCore& core, uint64_t left) {
    const uint32_t first = core.loop_.itFirst;
    const unsigned ran = fastforms::kItBlocks.count[first] - unsigned(left);
    core.itstate_ = ran == 0 ? first : fastforms::kItBlocks.after[first] >> (8 * (ran - 1)) & 0xFF;
    return core.loop_.itRest + left;
}

void ThumbFast::reportFlow(ThumbCore& core) {
    const Insn* from = core.loop_.from;
    const uint32_t pc = core.fastPc(from);
    if (core.pc_ != pc + from->len) core.flowObserver_->flowChanged(pc, from->len, core.pc_);
}

// Whether the page's kept answer for the current state says it runs whole (false: none kept).
inline bool ThumbCore::pageRunsWhole(const Page& page) const {
    const unsigned s = (ns_ ? 1 : 0) | (dataAttr_ ? 2 : 0);
    return page.execGeneration[s] == attrGeneration_ && page.executable[s];
}

[[gnu::always_inline]] inline void ThumbCore::writeControl(uint32_t value) {
    // SPSEL picks the stack pointer in Thread mode (Handler mode always runs on MSP), nPRIV
    // the privilege of Thread mode; FPCA (both states) and SFPA (Secure state) say whether a
    // floating-point context is active.
    bool wasPsp = activeIsPsp();
    setControlBits(value);
    if (wasPsp != activeIsPsp()) std::swap(r_[13], otherSp_);
    // The running page goes on by the fast lookup where its answer for the new privilege is
    // kept and lets it run whole (as enterPage would find it).
    if (updateDataAttr() && !(code_.fastBase() != kNoPage && pageRunsWhole(*code_.current())))
        leaveFastLookup(Leave::Privilege);
}

void ThumbCore::setControl(uint32_t value) { writeControl(value); }

struct ThumbFast::Handlers : ThumbFast::Forms {
#define R (c.r_)

    template <bool Signed>
    static const Insn* fdiv(ThumbCore& c, const Insn* i) {
        if (R[i->m] == 0) return decline(c, i);  // zero: the trap, if enabled, is the full path's
        div<Signed>(c, *i);
        return next(i);
    }

    // Near: the target is on the branch's own page (nearJump).
    template <bool Near = false>
    static const Insn* fb(ThumbCore& c, const Insn* i) {
        return jumpTo<Near>(c, i, i->imm);
    }

    // MRS of one register, its form picked by SYSm when decoded (mrsSlot): the program status
    // registers, the stack pointers, PRIMASK, BASEPRI and CONTROL (what kernels read), each
    // as the full handler reads it (specialRead) with SYSm known. The rest, the Non-secure
    // registers seen from Secure state among them, run the full handler.
    template <unsigned Sysm>
    static const Insn* fmrs(ThumbCore& c, const Insn* i) {
        R[i->d] = specialRead(c, Sysm);
        return next(i);
    }
    static constexpr uint8_t kMrsForms[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 20};
    static constexpr unsigned kMrsFull = 15;  // the full handler's slot
    static constexpr unsigned mrsSlot(uint32_t sysm) {
        for (unsigned k = 0; k < sizeof kMrsForms; ++k)
            if (kMrsForms[k] == sysm) return k;
        return kMrsFull;
    }
    template <size_t... K>
    static void addMrs(Table& t, std::index_sequence<K...>) {
        Entry& e = t[&mrs];
        e.pick = Entry::ByRegister;
        (both<&fmrs<kMrsForms[K]>>(e.picked[K][0]), ...);
        (bothInBlock<&fmrs<kMrsForms[K]>, false>(e.picked[K][1]), ...);
        both<&plain<&mrs>>(e.picked[kMrsFull][0]);
        bothInBlock<&plain<&mrs>, false>(e.picked[kMrsFull][1]);
        e.uses = UD;
    }

    // MSR to CONTROL by privileged code (an MPU port's kernel calls drop the privilege so): it
    // changes no priority, so the loop goes on but where the running page may no longer run
    // whole at the new privilege (setControl left the fast lookup: the loop ends after it).
    // Unprivileged code (which writes nothing) declines to the full handler. In Handler mode
    // (an SVC handler raising its caller's privilege, a switch writing the next task's
    // CONTROL), which runs privileged on MSP whatever CONTROL holds, only CONTROL's bits
    // change. The quick form holds both with no call (which would give it a frame); it
    // leaves unprivileged code (null) to the full form, which declines.
    static const Insn* fmsrQuick(ThumbCore& c, const Insn* i) {
        if (c.ipsr_ != 0 && c.dataAttr_) {
            c.setControlBits(R[i->n]);
            return next(i);
        }
        if (!c.privileged()) return nullptr;
        c.writeControl(R[i->n]);
        return stored(c, i);
    }
    static const Insn* fmsr(ThumbCore& c, const Insn* i) {
        if (!c.privileged()) return decline(c, i);
        c.setControl(R[i->n]);
        return stored(c, i);
    }

    // MSR to a mask or a stack pointer (a kernel's critical sections, a switch's process
    // stack): the full handler ends the slice after it (where it wrote) so that the exceptions
    // are looked at, which matters only where one is to be taken now (taken); else nothing the
    // slice's end would look at changed and the loop goes on. FAULTMASK (whose priority below zero
    // changes what the MPU lets through), the stack limits and the other state's registers go to
    // the full handler.
    static const Insn* fmsrMask(ThumbCore& c, const Insn* i) {
        const uint32_t sysm = i->imm;
        if (sysm - 8 > 1 && sysm - 16 > 2) return decline(c, i);
        if (!msrWrites(c, *i) || __builtin_expect(!c.exceptions_.anyPending(), 1) ||
            !c.selectPending())
            return next(i);
        return taken(c, i);
    }

    // SVC: pended where the full handler pends it, and taken after the record as an exception
    // a mask lowered is (ThumbFast::kTake); escalated or without the exception model, the full
    // handler.
    static const Insn* fsvc(ThumbCore& c, const Insn* i) {
        if (!c.exceptions_.on() || !c.svcPends()) return decline(c, i);
        return taken(c, i);
    }

    // BX and BLX to a Thumb address that is no EXC_RETURN or FNC_RETURN (the full path's):
    // a plain branch (BLX linking first). BX to EXC_RETURN in Handler mode outside IT blocks
    // in the plain loop: the common return (returnFromLoop), the loop going on at the
    // instruction returned to; any other the full handler's.
    template <bool Link>
    static const Insn* fbx(ThumbCore& c, const Insn* i) {
        const uint32_t target = R[i->m];
        if (!(target & 1) || target >= 0xFE000000u) {
            if (!Link && target >= 0xFF000000u && c.ipsr_ != 0 && !c.loop_.analysed &&
                reinterpret_cast<uintptr_t>(i) - reinterpret_cast<uintptr_t>(c.loop_.itSlots) >=
                    sizeof(Insn) * kRecordSpan)
                return returned(c, i, target);
            return decline(c, i);
        }
        if (Link) R[14] = (c.fastPc(i) + 2) | 1;
        return jump(c, i, target & ~1u);
    }

    // The return of the record `i` to EXC_RETURN `target`, made or declined (nothing done).
    [[gnu::noinline]] static const Insn* returned(ThumbCore& c, const Insn* i, uint32_t target) {
        const bool kept = c.code_.fastBase() == c.loop_.base;
        const uint64_t limit = c.limit_;
        if (!c.returnFromLoop(target)) return decline(c, i);
        c.pc_ = c.next_;
        c.loop_.from = i;
        // Something for the slice's end (SLEEPONEXIT): the loop ends at the instruction
        // returned to, as at a branch off the page it cannot enter.
        return kept && c.limit_ == limit ? &ThumbFast::kResumed : &ThumbFast::kCross;
    }

    // One form per condition, so that none is looked up at run time.
    template <unsigned Cond>
    static bool bcondTaken(const ThumbCore& c, const Insn*) {
        return c.holds<Cond>();
    }

    static const Insn* fbl(ThumbCore& c, const Insn* i) {
        R[14] = (c.fastPc(i) + 4) | 1;
        return jump(c, i, i->imm);
    }

    // A record that sets the flags (a compare, a test, a count down, a shift; see
    // CompareBranches) and the conditional branch right after it (a loop's test, mostly) in
    // one form: the branch's condition is worked out from the flags just set, with no jump
    // between. Only while the branch's record holds its own form
    // (decoded, no stop planted there by runOut): else the compare runs alone and goes on to
    // the branch's record as ever. The branch ends the compare's run: nothing to count.
    template <StepFn G, unsigned Len, unsigned Cond, unsigned BLen, bool Near = false>
    static const Insn* compareBranch(ThumbCore& c, const Insn* i, uint64_t left) {
        const Insn* const b = i + Len / 2;
        if (__builtin_expect(b->fast != &branching<&bcondTaken<Cond>, BLen, Near>, 0))
            QN_FAST_TAIL return threaded<G, nullptr, Len>(c, i, left);
        G(c, i);
        if (c.holds<Cond>()) QN_FAST_TAIL return enter(c, jumpTo<Near>(c, b, b->imm), left);
        QN_FAST_TAIL return enter(c, b + BLen / 2, left);
    }

    // Two records one after the other in a run, in one form (the pairs straight code runs
    // most): one jump fewer. The first is a register record; the second one too, or a load
    // (G2 its quick form, Full2 its full one, which runs the record where the quick one turns
    // the access down). Only while the second record holds that form (decoded, no stop
    // planted there by runOut, the load's hint not on trial or given up since): else the
    // first runs alone and goes on to the second's record as ever. Neither changes the flow:
    // nothing to count between them.
    template <StepFn G1, unsigned L1, StepFn G2, unsigned L2, FastFn Full2 = nullptr>
    static const Insn* twoPlain(ThumbCore& c, const Insn* i, uint64_t left) {
        const Insn* const j = i + L1 / 2;
        if (__builtin_expect(j->fast != &threaded<G2, Full2, L2>, 0))
            QN_FAST_TAIL return threaded<G1, nullptr, L1>(c, i, left);
        G1(c, i);
        const Insn* const n = G2(c, j);
        if constexpr (Full2 != nullptr) {
            if (!n) QN_FAST_TAIL return Full2(c, j, left);
        }
        QN_FAST_TAIL return go(c, j + L2 / 2, left);
    }

    // CBZ and CBNZ (Nonzero), one form each: the record's op is not read.
    template <bool Nonzero>
    static bool cbzTaken(const ThumbCore& c, const Insn* i) {
        return (R[i->n] != 0) == Nonzero;
    }

    // IT: the block's records are those decoded for inside one, on the same page; they run
    // here when the slice's count holds the whole block and a record after it (else, and
    // without such records yet, the full path runs the IT and the conditional path the
    // block), counted down by the block's records (inBlock).
    // The IT ends its run: `left` is after it.
    // One form per pair of conditions (Pair: firstcond >> 1), whose first one it tests: a
    // record of the block runs where it holds, or where it does not for the other of the pair.
    template <unsigned Pair>
    static const Insn* fit(ThumbCore& c, const Insn* i, uint64_t left) {
        const uint32_t first = i->imm;
        const unsigned records = fastforms::kItBlocks.count[first];
        if (__builtin_expect(left < records + c.loop_.itBeyond, 0))
            QN_FAST_TAIL return declineIt(c, i, left);
        c.loop_.itFirst = first;
        // The block's records' bits (1 to records) that run.
        c.loop_.itNow = fastforms::kItBlocks.runs[first][Pair == 7 || c.holds<2 * Pair>()];
        c.loop_.itRest = left - records;
        const Insn* n = inOther(i + 1, c.loop_.itOffset);
        QN_FAST_TAIL return go(c, n, records);
    }
    [[gnu::noinline]] static const Insn* declineIt(ThumbCore& c, const Insn* i, uint64_t left) {
        return finish(c, decline(c, i), left);  // counted, as a record declined
    }

    // An IT and its block of one or two register records that set no flags (G1, of L1 bytes,
    // then G2; a bit-serial CRC's step, a select) in one form: the records whose condition
    // holds run here, on the flags as the IT found them, and the loop goes on after the
    // block, with no jump between and nothing kept of the block. Only while the block's
    // records hold those forms (decoded, as the conditional path decodes them) and the count
    // holds the block and a record after it, as fit's; else fit runs the block.
    // (Not inlined there: its calls would give the form a frame.)
    template <unsigned Pair>
    [[gnu::noinline]] static const Insn* fitApart(ThumbCore& c, const Insn* i, uint64_t left) {
        QN_FAST_TAIL return fit<Pair>(c, i, left);
    }
    template <unsigned Pair, StepFn G1, unsigned L1, StepFn G2, unsigned L2>
    static const Insn* quietBlock(ThumbCore& c, const Insn* i, uint64_t left) {
        constexpr bool two = G2 != nullptr;
        constexpr unsigned records = two ? 2 : 1;
        // (itBeyond first: a page without records for IT blocks has no itOffset.)
        if (__builtin_expect(left < records + c.loop_.itBeyond, 0))
            QN_FAST_TAIL return fitApart<Pair>(c, i, left);
        const Insn* const r1 = inOther(i + 1, c.loop_.itOffset);
        const Insn* const r2 = r1 + L1 / 2;
        bool held = r1->fast == &inBlock<G1, L1, false>;
        if constexpr (two) held = held && r2->fast == &inBlock<G2, L2, false>;
        if (__builtin_expect(!held, 0)) QN_FAST_TAIL return fitApart<Pair>(c, i, left);
        const unsigned runs = fastforms::kItBlocks.runs[i->imm][Pair == 7 || c.holds<2 * Pair>()];
        if (runs >> records & 1) G1(c, r1);
        if constexpr (two) {
            if (runs & 2) G2(c, r2);
        }
        QN_FAST_TAIL return enter(c, i + 1 + (L1 + L2) / 2, left - records);
    }

    // Loads and stores on a page the core holds a host pointer for, served here: one look at
    // the cached page and one bounds test. Anything else is the full path's (it fills the
    // cache, splits, faults, goes to the memory port or the system space).
    // Quick: null for any load not served inline. Tell: the quick form's full one, which tells
    // an attached observer of the access itself and serves it (see offHost).
    // The address of a load or store; Sh >= 0: a register offset's shift amount (the record's
    // sa) as a constant, so that the offset is added and shifted in one step.
    template <Mode M, int Sh>
    static uint32_t fastAddress(ThumbCore& c, const Insn* i) {
        if constexpr (M == Indexed && Sh >= 0)
            return R[i->n] + (R[i->m] << Sh);
        else
            return address<M>(c, *i);
    }

    // Whether an access of `Size` bytes at `addr` takes the alignment trap (CCR.UNALIGN_TRP).
    // alignTrap_ is 0 or 3: for a word, one test of the address against it.
    template <unsigned Size>
    static bool trapsUnaligned(const ThumbCore& c, uint32_t addr) {
        if constexpr (Size == 4) return addr & c.alignTrap_;
        return addr & (Size - 1) & c.alignTrap_;
    }

    // Hint: a quick form's use of its record's hint (Forms::Hint; see hintedOrSlot).
    template <unsigned Size, bool Signed, Mode M, bool Quick = false, bool Tell = false,
              int Sh = -1, Hint H = Hinted>
    static const Insn* fload(ThumbCore& c, const Insn* i) {
        const uint32_t addr = fastAddress<M, Sh>(c, i);
        const ThumbCore::TlbEntry& e = Quick ? hintedOrSlot<H, &loadForm<Size, Signed, M, Sh>>(
                                                   c.hostPages_.reads(), i, addr, Size)
                                             : entryOf<false>(c.hostPages_.reads(), i, addr, Size);
        if (!e.serves(addr, Size) || trapsUnaligned<Size>(c, addr)) {
            if (Quick) return nullptr;
            // The MPU's registers, as a context switch reads them: in the loop.
            if (Size == 4 && addr >= 0xE000E000u) {
                uint32_t v;
                if (c.mpuLoad(addr, v)) {
                    // (Tell: the form outside IT blocks, whose record may take another.)
                    if constexpr (Size == 4 && !Signed && Tell)
                        systemForm<&systemLoad<M, Sh>, &fload<4, false, M, false, true, Sh>>(i);
                    writeback<M>(c, *i, addr);
                    R[i->d] = v;
                    return next(i);
                }
            }
            if (const Insn* r = offHost<Tell>(c, i, e, addr, Size, false)) return r;
        }
        const uint8_t* p = e.base + (addr & kPageMask);
        uint32_t v;
        if (Size == 4) {
            std::memcpy(&v, p, 4);
        } else if (Size == 2) {
            uint16_t h;
            std::memcpy(&h, p, 2);
            v = Signed ? uint32_t(int32_t(int16_t(h))) : h;
        } else {
            v = Signed ? uint32_t(int32_t(int8_t(*p))) : *p;
        }
        writeback<M>(c, *i, addr);
        R[i->d] = v;
        return next(i);
    }

    // The quick form of a load, as the table has it for a record of `len` bytes, whose
    // record's hint is used as H says.
    template <unsigned Size, bool Signed, Mode M, int Sh>
    [[gnu::always_inline]] static FastFn loadForm(Hint h, unsigned len) {
        return pickForm<&fload<Size, Signed, M, true, false, Sh, Hinted>,
                        &fload<Size, Signed, M, true, false, Sh, OnTrial>,
                        &fload<Size, Signed, M, true, false, Sh, Unhinted>,
                        &fload<Size, Signed, M, false, true, Sh>>(h, len);
    }

    // Quick: only a store to a page without decoded code, else null (the full form's case).
    template <unsigned Size, Mode M, bool Quick = false, int Sh = -1, Hint H = Hinted>
    static const Insn* fstore(ThumbCore& c, const Insn* i) {
        const uint32_t addr = fastAddress<M, Sh>(c, i);
        const ThumbCore::TlbEntry& e =
            Quick ? hintedOrSlot<H, &storeForm<Size, M, Sh>>(c.hostPages_.writes(), i, addr, Size)
                  : entryOf<false>(c.hostPages_.writes(), i, addr, Size);
        if (!e.serves(addr, Size) || trapsUnaligned<Size>(c, addr)) {
            if (Quick) return nullptr;
            // The MPU's registers, as a context switch writes them, and ICSR, as a kernel
            // pends its switch: in the loop.
            if (Size == 4 && addr >= 0xE000E000u) {
                if constexpr (Size == 4) {
                    if (const Insn* n = systemStore<M, Sh>(c, i, addr)) {
                        if (!inItSlots(c, i))
                            systemForm<&systemStoreAt<M, Sh>, &fstore<4, M, false, Sh>>(i);
                        return n;
                    }
                }
            }
            if (const Insn* r = offHost<true>(c, i, e, addr, Size, true)) return r;
        }
        if (Quick && e.chunks && e.chunks->touchesNear(addr & kPageMask, Size)) return nullptr;
        uint8_t* p = e.base + (addr & kPageMask);
        const uint32_t v = R[i->d];
        if (Size == 4) {
            std::memcpy(p, &v, 4);
        } else if (Size == 2) {
            const uint16_t h = uint16_t(v);
            std::memcpy(p, &h, 2);
        } else {
            *p = uint8_t(v);
        }
        // Decoded code on the page: the records of the bytes written go (the next record may
        // be one of them: it is then a stub, which ends the loop).
        if (!Quick && e.code) c.storeHitCode(*e.code, addr, Size);
        writeback<M>(c, *i, addr);
        return next(i);
    }

    template <unsigned Size, Mode M, int Sh>
    [[gnu::always_inline]] static FastFn storeForm(Hint h, unsigned len) {
        return pickForm<&fstore<Size, M, true, Sh, Hinted>, &fstore<Size, M, true, Sh, OnTrial>,
                        &fstore<Size, M, true, Sh, Unhinted>, &fstore<Size, M, false, Sh>>(h, len);
    }

    // Records that reach the system space: a context switch's loads and stores of the MPU's
    // registers, a kernel's store to ICSR. The full form that served one by the MPU's (or
    // ICSR's) own path gives a record outside IT blocks a form of its own, which goes there at
    // once (no host page serves the system space: the quick form's hint and the full form's
    // lookup would fail first each time). That form hands anything else to the full form,
    // and a record whose access left the system space gets its quick form back.
    static bool inItSlots(const ThumbCore& c, const Insn* i) {
        return reinterpret_cast<uintptr_t>(i) - reinterpret_cast<uintptr_t>(c.loop_.itSlots) <
               sizeof(Insn) * kRecordSpan;
    }
    // The record's form: G, then Full where G turns the access down.
    template <StepFn G, StepFn Full>
    static void systemForm(const Insn* i) {
        // (Records live in their page: the form is written where the record is.)
        const_cast<Insn*>(i)->fast =
            i->len == 2 ? &threaded<G, &apart<Full, 2>, 2> : &threaded<G, &apart<Full, 4>, 4>;
    }
    // A word store to the MPU's registers or to ICSR, as the full form makes it; null for any
    // other.
    template <Mode M, int Sh>
    [[gnu::always_inline]] static const Insn* systemStore(ThumbCore& c, const Insn* i,
                                                          uint32_t addr) {
        // (ICSR's word, in either view, is no MPU register: it is not tried there.)
        if ((addr & ~0x20000u) != 0xE000ED04u && c.mpuStore(addr, R[i->d])) {
            writeback<M>(c, *i, addr);
            return stored(c, i);
        }
        bool take = false;
        if (c.icsrStore(addr, R[i->d], take)) {
            writeback<M>(c, *i, addr);
            return take ? taken(c, i) : next(i);
        }
        return nullptr;
    }
    template <Mode M, int Sh>
    static const Insn* systemStoreAt(ThumbCore& c, const Insn* i) {
        const uint32_t addr = fastAddress<M, Sh>(c, i);
        if (const Insn* n = systemStore<M, Sh>(c, i, addr)) return n;
        if (addr < 0xE000E000u) const_cast<Insn*>(i)->fast = storeForm<4, M, Sh>(Hinted, i->len);
        return nullptr;
    }
    template <Mode M, int Sh>
    static const Insn* systemLoad(ThumbCore& c, const Insn* i) {
        const uint32_t addr = fastAddress<M, Sh>(c, i);
        uint32_t v;
        if (!c.mpuLoad(addr, v)) {
            if (addr < 0xE000E000u)
                const_cast<Insn*>(i)->fast = loadForm<4, false, M, Sh>(Hinted, i->len);
            return nullptr;
        }
        writeback<M>(c, *i, addr);
        R[i->d] = v;
        return next(i);
    }

    // TBB/TBH (Half; op 1): the table on a cached host page; the base may be the PC (PcBase:
    // Rn 15, the table right after the instruction, as compilers place it).
    template <bool Half, bool PcBase>
    static const Insn* ftb(ThumbCore& c, const Insn* i) {
        const uint32_t pc = i->imm;  // the PC as read
        const uint32_t base = PcBase ? pc : R[i->n];
        constexpr unsigned size = Half ? 2 : 1;
        const uint32_t addr = base + (R[i->m] << (size - 1));
        const ThumbCore::TlbEntry& e = hinted(c.hostPages_.reads(), i, addr, size);
        if (!e.serves(addr, size) || (addr & (size - 1) & c.alignTrap_)) return decline(c, i);
        const uint8_t* p = e.base + (addr & kPageMask);
        const uint32_t v = size == 2 ? uint32_t(p[0] | p[1] << 8) : p[0];
        return jump(c, i, pc + 2 * v);
    }

    // LDM/STM, PUSH/POP with every word on one cached host page. POP into the PC is a branch
    // when it stays in Thumb state and is no exception or function return.
    // LDRD/STRD with both words on one cached host page. Quick (STRD only): none to a page
    // holding decoded code, else null.
    template <bool Load, Mode M, bool Quick = false>
    static const Insn* fdual(ThumbCore& c, const Insn* i) {
        const uint32_t base = R[i->n];
        const uint32_t addr = M == Post ? base : base + i->imm;
        const uint32_t back = M == Pre ? addr : addr + i->imm;  // written back (Pre, Post)
        const ThumbCore::TlbEntry* e = hostRange<!Load, !Quick>(c, addr, 8);
        if (!e || (M != Offset && i->n == 13 && c.spLimitFault(back)))
            return Quick ? nullptr : decline(c, i);
        if (Quick && e->chunks && e->chunks->touchesNear(addr & kPageMask, 8)) return nullptr;
        uint8_t* p = e->base + (addr & kPageMask);
        if (Load) {
            std::memcpy(&R[i->d], p, 4);
            std::memcpy(&R[i->a], p + 4, 4);
        } else {
            std::memcpy(p, &R[i->d], 4);
            std::memcpy(p + 4, &R[i->a], 4);
            if (!Quick && e->code) c.storeHitCode(*e->code, addr, 8);
        }
        if (M != Offset) R[i->n] = back;
        return next(i);
    }

    // Quick: none to a page holding decoded code (STM and PUSH), no entry put aside taken
    // (LDM and POP), else null.
    template <bool Load, bool Quick = false>
    static const Insn* fmultiple(ThumbCore& c, const Insn* i) {
        const uint32_t list = i->imm;
        const uint32_t bytes = 4 * uint32_t(__builtin_popcount(list));
        const uint32_t base = R[i->n];
        const uint32_t addr = (i->op & 1) ? base - bytes : base;
        const uint32_t end = (i->op & 1) ? base - bytes : base + bytes;
        const ThumbCore::TlbEntry* e = hostRange<!Load, !Quick>(c, addr, bytes);
        if (Quick && !e) return nullptr;
        if (!e || (i->n == 13 && (i->op & 2) && c.spLimitFault(end))) {
            if (Quick && !Load) return nullptr;
            // The MPU's registers, as a context switch's STM writes its regions: in the loop.
            if constexpr (!Load) {
                if (!e && addr >= 0xE000E000u) {
                    if (const Insn* n = systemWords(c, i, addr, end)) {
                        if (!inItSlots(c, i)) systemForm<&systemWordsAt, &fmultiple<false>>(i);
                        return n;
                    }
                }
            }
            return decline(c, i);
        }
        if (Quick && !Load && e->code && e->chunks->touches(addr & kPageMask, bytes))
            return nullptr;
        uint8_t* p = e->base + (addr & kPageMask);
        if (Load) {
            uint32_t target = 0;
            if (list & 0x8000) {
                std::memcpy(&target, p + bytes - 4, 4);
                if (!(target & 1) || target >= 0xFE000000u) return decline(c, i);
            }
            // The registers listed, lowest first (one step per register).
            for (uint32_t l = list & 0x7FFF; l != 0; l &= l - 1) {
                std::memcpy(&R[__builtin_ctz(l)], p, 4);
                p += 4;
            }
            if ((i->op & 2) && !(list >> i->n & 1)) R[i->n] = end;
            if (list & 0x8000) return jump(c, i, target & ~1u);
        } else {
            for (uint32_t l = list & 0x7FFF; l != 0; l &= l - 1) {
                std::memcpy(p, &R[__builtin_ctz(l)], 4);
                p += 4;
            }
            if (!Quick && e->code) c.storeHitCode(*e->code, addr, bytes);
            if (i->op & 2) R[i->n] = end;
        }
        return next(i);
    }

    // An STM of the MPU's registers from `addr` to `end` (its writeback), as the full form
    // makes it (a context switch's regions); null for any other.
    [[gnu::always_inline]] static const Insn* systemWords(ThumbCore& c, const Insn* i,
                                                          uint32_t addr, uint32_t end) {
        if (i->n == 13 || !c.mpuStoreWords(addr, i->imm)) return nullptr;
        if (i->op & 2) R[i->n] = end;
        return stored(c, i);
    }
    static const Insn* systemWordsAt(ThumbCore& c, const Insn* i) {
        const uint32_t bytes = 4 * uint32_t(__builtin_popcount(i->imm));
        const uint32_t base = R[i->n];
        const uint32_t addr = (i->op & 1) ? base - bytes : base;
        const uint32_t end = (i->op & 1) ? base - bytes : base + bytes;
        if (const Insn* n = systemWords(c, i, addr, end)) return n;
        if (addr < 0xE000E000u) {
            // (Records live in their page: the form is written where the record is.)
            const_cast<Insn*>(i)->fast =
                i->len == 2 ? &threaded<&fmultiple<false, true>, &apart<&fmultiple<false>, 2>, 2>
                            : &threaded<&fmultiple<false, true>, &apart<&fmultiple<false>, 4>, 4>;
        }
        return nullptr;
    }

#undef R

    // ---- the table: handler -> its fast forms ----------------------------------------------

    template <size_t Op, Operand K>
    static void addAlu(Table& t) {
        const uint8_t uses = aluUses(Alu(Op), K);
        addPlain<&alu<Alu(Op), K, false>, false>(t, uses);
        addPlain<&alu<Alu(Op), K, true>>(t, uses);
        if (K == RegImm) {
            addShifts<Op, false>(t, std::make_index_sequence<kNoShift + 1>());
            addShifts<Op, true>(t, std::make_index_sequence<kNoShift + 1>());
        }
    }
    template <size_t Op, bool S, size_t... St>
    static void addShifts(Table& t, std::index_sequence<St...>) {
        Entry& f = t[&alu<Alu(Op), RegImm, S>];
        f.pick = Entry::ByShift;
        (both<&plain<&alu<Alu(Op), RegImm, S, int(St)>>>(f.picked[St][0]), ...);
        (bothInBlock<&plain<&alu<Alu(Op), RegImm, S, int(St)>>, S>(f.picked[St][1]), ...);
    }
    template <size_t... Pair>
    static void addPairs(Entry& e, std::index_sequence<Pair...>) {
        ((e.picked[Pair][0][0] = e.picked[Pair][0][1] = &fit<unsigned(Pair)>), ...);
    }
    template <size_t... Cond>
    static void addConditions(Table& t, std::index_sequence<Cond...>) {
        Entry& f = t[&bcond];
        f.pick = Entry::ByCondition;
        f.flow = true;
        (branchBoth<&bcondTaken<unsigned(Cond)>>(f.picked[Cond][0]), ...);
    }
    template <bool Half, bool PcBase>
    static void addTable(Entry::Pair (&to)[2]) {
        flowBoth<&ftb<Half, PcBase>, false>(to[0]);
        bothInBlock<&ftb<Half, PcBase>, false>(to[1]);
    }
    template <size_t... Op>
    static void addAlus(Table& t, std::index_sequence<Op...>) {
        (addAlu<Op, Imm>(t), ...);
        (addAlu<Op, RegImm>(t), ...);
        (addAlu<Op, RegReg>(t), ...);
    }

    // A load's quick form, and the full one after it that tells an observer; inside IT blocks
    // (which the observed loop leaves to the conditional path) the form without a call.
    template <unsigned Size, bool Signed, Mode M>
    static void addLoad(Table& t, uint8_t uses) {
        addQuick<&fload<Size, Signed, M, true>, &fload<Size, Signed, M, false, true>,
                 &fload<Size, Signed, M>>(t, &load<Size, Signed, M>, uses);
    }
    // A register offset's forms, one per shift amount (0 to 3: LSL #0 to #3).
    template <unsigned Size, bool Signed, size_t... Sh>
    static void addIndexedLoads(Table& t, std::index_sequence<Sh...>) {
        addLoad<Size, Signed, Indexed>(t, UD | UN | UM);
        Entry& e = t[&load<Size, Signed, Indexed>];
        e.pick = Entry::ByAmount;
        (both<&fload<Size, Signed, Indexed, true, false, int(Sh)>,
              &apart<&fload<Size, Signed, Indexed, false, true, int(Sh)>, 2>,
              &apart<&fload<Size, Signed, Indexed, false, true, int(Sh)>, 4>>(e.picked[Sh][0]),
         ...);
        (bothInBlock<&fload<Size, Signed, Indexed, false, false, int(Sh)>, false>(e.picked[Sh][1]),
         ...);
    }
    template <unsigned Size, bool Signed>
    static void addLoads(Table& t) {
        addLoad<Size, Signed, Offset>(t, UD | UN);
        addLoad<Size, Signed, Pre>(t, UD | UN);
        addLoad<Size, Signed, Post>(t, UD | UN);
        addIndexedLoads<Size, Signed>(t, std::make_index_sequence<4>());
        addLoad<Size, Signed, Absolute>(t, UD);
    }
    template <unsigned Size, Mode M>
    static void addStore(Table& t, uint8_t uses) {
        addQuick<&fstore<Size, M, true>, &fstore<Size, M>>(t, &store<Size, M>, uses);
    }
    template <unsigned Size, size_t... Sh>
    static void addIndexedStores(Table& t, std::index_sequence<Sh...>) {
        addStore<Size, Indexed>(t, UD | UN | UM);
        Entry& e = t[&store<Size, Indexed>];
        e.pick = Entry::ByAmount;
        (both<&fstore<Size, Indexed, true, int(Sh)>,
              &apart<&fstore<Size, Indexed, false, int(Sh)>, 2>,
              &apart<&fstore<Size, Indexed, false, int(Sh)>, 4>>(e.picked[Sh][0]),
         ...);
        (bothInBlock<&fstore<Size, Indexed, false, int(Sh)>, false>(e.picked[Sh][1]), ...);
    }
    template <unsigned Size>
    static void addStores(Table& t) {
        addStore<Size, Offset>(t, UD | UN);
        addStore<Size, Pre>(t, UD | UN);
        addStore<Size, Post>(t, UD | UN);
        addIndexedStores<Size>(t, std::make_index_sequence<4>());
    }

    template <Mode M>
    static void addDual(Table& t) {
        add<&fdual<true, M>, false>(t, &dual<true, M>, UAll);
        addQuick<&fdual<false, M, true>, &fdual<false, M>>(t, &dual<false, M>, UAll);
    }

    static Table makeTable() {
        Table t;
        addAlus(t, std::make_index_sequence<16>());
        addPlain<&movConst, false>(t, UD);
        addPlain<&movt, false>(t, UD);
        addPlain<&mul<false>, false>(t, UD | UN | UM);
        addPlain<&mul<true>>(t, UD | UN | UM);
        addPlain<&mla, false>(t, UAll);
        addPlain<&mls, false>(t, UAll);
        addPlain<&mull<false, false>, false>(t, UAll);
        addPlain<&mull<false, true>, false>(t, UAll);
        addPlain<&mull<true, false>, false>(t, UAll);
        addPlain<&mull<true, true>, false>(t, UAll);
        addPlain<&extend<false, 8>, false>(t, UD | UM);
        addPlain<&extend<false, 16>, false>(t, UD | UM);
        addPlain<&extend<true, 8>, false>(t, UD | UM);
        addPlain<&extend<true, 16>, false>(t, UD | UM);
        addPlain<&rev, false>(t, UD | UM);
        addPlain<&rev16, false>(t, UD | UM);
        addPlain<&revsh, false>(t, UD | UM);
        addPlain<&rbit, false>(t, UD | UM);
        addPlain<&clz, false>(t, UD | UM);
        addPlain<&bfx<false>, false>(t, UD | UN);
        addPlain<&bfx<true>, false>(t, UD | UN);
        addPlain<&nop, false>(t, 0);
        addMrs(t, std::make_index_sequence<sizeof kMrsForms>());  // reads: changes nothing
        addQuick<&fmsrQuick, &fmsr>(t, &msrControl, UN);
        add<&fmsrMask, false>(t, &msr, UN);
        add<&fsvc, false>(t, &svc, 0);
        add<&fdiv<false>, false>(t, &div<false>, UD | UN | UM);
        add<&fdiv<true>, false>(t, &div<true>, UD | UN | UM);
        {
            // LDM and POP: the quick form, the one that takes an entry put aside after it.
            Entry& e = t[&multiple<true>];
            e.plain[0] = &flowing<&fmultiple<true, true>, 2, true, &flowApart<&fmultiple<true>, 2>>;
            e.plain[1] = &flowing<&fmultiple<true, true>, 4, true, &flowApart<&fmultiple<true>, 4>>;
            bothInBlock<&fmultiple<true>>(e.inBlock);
            e.uses = UN;
            e.flow = true;
        }
        addQuick<&fmultiple<false, true>, &fmultiple<false>>(t, &multiple<false>, UN);
        addFlow<&fb<>, false>(t, &b, 0);
        t[&bcond].uses = 0;
        addConditions(t, std::make_index_sequence<15>());
        addFlow<&fbl, false>(t, &bl, 0);
        addFlow<&fbx<false>, false>(t, &bx, UM);
        addFlow<&fbx<true>, false>(t, &blx, UM);
        {
            Entry& e = t[&cbz];
            e.pick = Entry::ByCondition;  // op: 0 CBZ, 1 CBNZ
            branchBoth<&cbzTaken<false>>(e.picked[0][0]);
            branchBoth<&cbzTaken<true>>(e.picked[1][0]);
            e.uses = UN;
            e.flow = true;
        }
        {
            Entry& e = t[&tb];
            e.uses = UM;
            e.flow = true;
            e.pick = Entry::ByTable;
            addTable<false, false>(e.picked[0]);
            addTable<true, false>(e.picked[1]);
            addTable<false, true>(e.picked[2]);
            addTable<true, true>(e.picked[3]);
        }
        {
            Entry& e = t[&it];
            e.pick = Entry::ByPair;
            addPairs(e, std::make_index_sequence<8>());
            e.uses = 0;
            e.flow = true;
        }
        addLoads<4, false>(t);
        addLoads<2, false>(t);
        addLoads<2, true>(t);
        addLoads<1, false>(t);
        addLoads<1, true>(t);
        addStores<4>(t);
        addStores<2>(t);
        addStores<1>(t);
        addDual<Offset>(t);
        addDual<Pre>(t);
        addDual<Post>(t);
        addPlain<&sat<false>, false>(t, UD | UN);
        addPlain<&sat<true>, false>(t, UD | UN);
        addPlain<&bfi, false>(t, UD);  // Rn 15: BFC, not read
        addStackLimitFastForms(t);
        ThumbDsp::addFastForms(t);
        ThumbFp::addFastForms(t);
        return t;
    }
};

// A branch of the fast loop onto another page: only one the fast lookup would enter as it
// stands, with nothing to work out (a page met for the first time, or an answer of an older
// attribution, leaves it to the run loop).
[[gnu::always_inline]] inline CodePage* ThumbFast::ontoPage(ThumbCore& c, uint32_t target) {
    CodePage* const page = c.code_.recent(target);
    if (!page || page->breakpoints != 0 || c.code_.fastBase() != c.loop_.base) return nullptr;
    const unsigned s = (c.ns_ ? 1 : 0) | (c.dataAttr_ ? 2 : 0);
    if (page->execGeneration[s] != c.attrGeneration_ || !page->executable[s]) return nullptr;
    return page;
}

// The page ontoPage found becomes the loop's and the fast lookup's: the target's record.
[[gnu::always_inline]] inline const Insn* ThumbFast::takePage(ThumbCore& c, CodePage* page,
                                                              uint32_t target) {
    c.code_.enter(page, true);
    c.loop_.slots = page->slot;
    c.loop_.base = page->base;
    c.loop_.jumpBase = page->base;
    if (!c.loop_.analysed) c.loop_.setItSlots(page->itSlot, page->itOffset, page->itBeyond);
    return &page->slot[(target & kPageMask) >> 1];
}

const Insn* ThumbFast::Forms::crossStep(ThumbCore& c, const Insn* i, uint64_t left) {
    const uint32_t target = c.pc_;
    CodePage* const page = ontoPage(c, target);
    if (!page) return finish(c, &ThumbFast::kLeft, left);
    if (__builtin_expect(page->anyUnsettled, 0)) QN_FAST_TAIL return crossSettling(c, i, left);
    QN_FAST_TAIL return enter(c, takePage(c, page, target), left);
}

const Insn* ThumbFast::Forms::crossSettling(ThumbCore& c, const Insn* i, uint64_t left) {
    c.code_.recent(c.pc_)->settle();
    QN_FAST_TAIL return crossStep(c, i, left);
}

const Insn* ThumbFast::Forms::resumeStep(ThumbCore& c, const Insn*, uint64_t left) {
    const uint32_t target = c.pc_;
    CodePage* const page = c.code_.recent(target);
    const unsigned s = (c.ns_ ? 1 : 0) | (c.dataAttr_ ? 2 : 0);
    if (!page || page->breakpoints != 0 || c.itstate_ != 0 ||
        page->execGeneration[s] != c.attrGeneration_ || !page->executable[s])
        return finish(c, &ThumbFast::kLeft, left);
    if (__builtin_expect(page->anyUnsettled, 0)) page->settle();
    QN_FAST_TAIL return enter(c, takePage(c, page, target), left);
}

const Insn ThumbFast::kFlow = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                               &Handlers::flowStep};
const Insn ThumbFast::kObserved = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                                   &Handlers::observedStep};
const Insn ThumbFast::kStored = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                                 &Handlers::storedStep};
const Insn ThumbFast::kTake = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                               &Handlers::takeStep};
const Insn ThumbFast::kCross = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                                &Handlers::crossStep};
const Insn ThumbFast::kResumed = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, true, 0,
                                  &Handlers::resumeStep};

namespace {

// The forms that set the flags and run with a conditional branch after them
// (Handlers::compareBranch: compares and tests, and the arithmetic, logic and shifts that
// compiled loops branch on, a count down to zero or a bit shifted out), and their forms with
// each branch form: [setter and its length][condition][the branch is 32-bit].
struct CompareBranches {
    using H = ThumbFast::Handlers;
    static constexpr unsigned kSetters = 13, kConditions = 15;
    ExecFn fns[kSetters] = {};
    FastFn setters[2 * kSetters] = {};
    FastFn branches[kConditions][2][2] = {};  // [condition][32-bit][near]
    FastFn fused[2 * kSetters][kConditions][2][2] = {};
    unsigned count = 0;

    CompareBranches() {
        constexpr int Lsl = LSL, Lsr = LSR, None = kNoShift;
        addSetter<&H::alu<CMP, Imm, true>>();
        addSetter<&H::alu<CMP, RegImm, true>, &H::alu<CMP, RegImm, true, None>>();
        addSetter<&H::alu<CMN, Imm, true>>();
        addSetter<&H::alu<SUB, Imm, true>>();
        addSetter<&H::alu<ADD, Imm, true>>();
        addSetter<&H::alu<TST, Imm, true>>();
        addSetter<&H::alu<AND, Imm, true>>();
        addSetter<&H::alu<TST, RegImm, true>, &H::alu<TST, RegImm, true, None>>();
        addSetter<&H::alu<AND, RegImm, true>, &H::alu<AND, RegImm, true, None>>();
        addSetter<&H::alu<SUB, RegImm, true>, &H::alu<SUB, RegImm, true, None>>();
        addSetter<&H::alu<EOR, RegImm, true>, &H::alu<EOR, RegImm, true, None>>();
        addSetter<&H::alu<MOV, RegImm, true>, &H::alu<MOV, RegImm, true, Lsl>>();
        addSetter<&H::alu<MOV, RegImm, true>, &H::alu<MOV, RegImm, true, Lsr>>();
        assert(count == kSetters);
        fillBranches(std::make_index_sequence<kConditions>());
    }
    // The handler of the record, and the one whose form it takes (a register operand's forms
    // are picked by the shift).
    template <ExecFn Fn, ExecFn F = Fn>
    void addSetter() {
        constexpr StepFn G = &H::plain<F>;
        const unsigned at = 2 * count;
        fns[count++] = Fn;
        setters[at] = &H::threaded<G, nullptr, 2>;
        setters[at + 1] = &H::threaded<G, nullptr, 4>;
        addConditions<G>(at, std::make_index_sequence<kConditions>());
    }
    template <StepFn G, size_t... Cond>
    void addConditions(unsigned at, std::index_sequence<Cond...>) {
        addNear<G, false>(at, std::index_sequence<Cond...>());
        addNear<G, true>(at, std::index_sequence<Cond...>());
    }
    template <StepFn G, bool Near, size_t... Cond>
    void addNear(unsigned at, std::index_sequence<Cond...>) {
        ((fused[at][Cond][0][Near] = &H::compareBranch<G, 2, unsigned(Cond), 2, Near>), ...);
        ((fused[at][Cond][1][Near] = &H::compareBranch<G, 2, unsigned(Cond), 4, Near>), ...);
        ((fused[at + 1][Cond][0][Near] = &H::compareBranch<G, 4, unsigned(Cond), 2, Near>), ...);
        ((fused[at + 1][Cond][1][Near] = &H::compareBranch<G, 4, unsigned(Cond), 4, Near>), ...);
    }
    template <size_t... Cond>
    void fillBranches(std::index_sequence<Cond...>) {
        ((branches[Cond][0][0] = &H::branching<&H::bcondTaken<unsigned(Cond)>, 2>), ...);
        ((branches[Cond][1][0] = &H::branching<&H::bcondTaken<unsigned(Cond)>, 4>), ...);
        ((branches[Cond][0][1] = &H::branching<&H::bcondTaken<unsigned(Cond)>, 2, true>), ...);
        ((branches[Cond][1][1] = &H::branching<&H::bcondTaken<unsigned(Cond)>, 4, true>), ...);
    }

    // The record `r` with the record after it: fused when `r` sets the flags by a setter's
    // form and that record is a conditional branch holding its own form; a record that was
    // fused with a branch no longer there runs alone again (its form as decoded:
    // fastFormOf's). Any other form (a pair's: PlainPairs) is left as it is.
    void pair(Insn& r) const {
        unsigned k = 0;
        while (k < count && fns[k] != r.fn) ++k;
        if (k == count) return;
        bool ends;
        const FastFn alone = ThumbExec::fastFormOf(r, false, ends);
        const unsigned wide = r.len / 4;
        while (k < count && (fns[k] != r.fn || setters[2 * k + wide] != alone)) ++k;
        if (k == count) return;  // another shift, or the PC: no fused form
        const unsigned at = 2 * k + wide;
        const Insn& b = (&r)[r.len / 2];
        if (b.fn == &H::bcond && b.op < kConditions) {
            const unsigned wideB = b.len / 4;
            for (unsigned near = 0; near < 2; ++near)
                if (b.fast == branches[b.op][wideB][near]) {
                    r.fast = fused[at][b.op][wideB][near];
                    return;
                }
        }
        for (unsigned c = 0; c < kConditions; ++c)
            for (unsigned wideB = 0; wideB < 2; ++wideB)
                for (unsigned near = 0; near < 2; ++near)
                    if (r.fast == fused[at][c][wideB][near]) r.fast = alone;
    }
};

// The pairs of records that get one form for both (Handlers::twoPlain): the pairs of plain
// register forms, and of one with a word load after it, that straight runs of compiled code
// run most (hashing, ciphers, CRCs, bit fields and tests).
struct PlainPairs {
    using H = ThumbFast::Handlers;
    struct Row {
        FastFn first, second, both;
    };
    static constexpr unsigned kRows = 27;
    Row rows[kRows] = {};
    unsigned count = 0;

    PlainPairs() {
        constexpr int Ror = ROR, Lsr = LSR, None = kNoShift;
        add<&H::alu<EOR, RegImm, false, Ror>, 4, &H::alu<ADD, RegImm, false, None>, 2>();
        add<&H::alu<ADD, RegImm, false, None>, 2, &H::alu<MOV, RegImm, false, Ror>, 4>();
        add<&H::alu<MOV, RegImm, false, Ror>, 4, &H::alu<EOR, RegImm, false, Ror>, 4>();
        add<&H::alu<ADD, RegImm, false, None>, 2, &H::alu<AND, RegImm, false, None>, 4>();
        add<&H::alu<EOR, RegImm, false, Ror>, 4, &H::alu<EOR, RegImm, false, Lsr>, 4>();
        add<&H::alu<EOR, RegImm, false, None>, 4, &H::alu<EOR, RegImm, false, None>, 4>();
        add<&H::alu<ADD, RegImm, false, None>, 2, &H::alu<BIC, RegImm, false, None>, 4>();
        add<&H::alu<AND, RegImm, false, None>, 4, &H::alu<EOR, RegImm, false, Ror>, 4>();
        add<&H::alu<MOV, RegImm, false, Ror>, 4, &H::alu<ADD, RegImm, false, None>, 2>();
        add<&H::alu<TST, Imm, true>, 4, &H::alu<EOR, RegImm, false, Lsr>, 4>();
        add<&H::alu<AND, Imm, false>, 4, &H::alu<MOV, RegImm, true, Lsr>, 2>();
        add<&H::alu<EOR, RegImm, true, None>, 2, &H::alu<ADD, Imm, false>, 4>();
        add<&H::alu<EOR, RegImm, false, None>, 4, &H::alu<MOV, RegImm, false, Lsr>, 4>();
        add<&H::alu<MOV, RegImm, true, Lsr>, 2, &H::alu<ADD, Imm, false>, 4>();
        add<&H::alu<ADD, Imm, false>, 4, &H::alu<EOR, RegImm, true, None>, 2>();
        add<&H::alu<ADD, Imm, false>, 4, &H::alu<ADD, Imm, false>, 4>();
        add<&H::alu<EOR, RegImm, false, None>, 4, &H::bfx<false>, 4>();
        add<&H::alu<EOR, RegImm, true, None>, 2, &H::bfx<false>, 4>();
        addLoad<&H::alu<ADD, RegImm, false, None>, 2, 4, Offset, -1, H::Hinted, 2>();
        addLoad<&H::alu<ADD, RegImm, false, None>, 2, 4, Offset, -1, H::Hinted, 4>();
        addLoad<&H::alu<EOR, RegImm, false, None>, 4, 4, Offset, -1, H::Hinted, 2>();
        addLoad<&H::bfx<false>, 4, 4, Indexed, 2, H::Hinted, 4>();
        addLoad<&H::bfx<false>, 4, 4, Indexed, 2, H::Unhinted, 4>();
        addLoad<&H::alu<EOR, RegImm, false, None>, 4, 4, Indexed, 2, H::Hinted, 4>();
        // A byte-wise table CRC's loop.
        add<&H::alu<EOR, RegImm, true, None>, 2, &H::alu<CMP, RegImm, true, None>, 2>();
        addLoad<&H::extend<false, 8>, 2, 4, Indexed, 2, H::Hinted, 4>();
        addLoad<&H::extend<false, 8>, 2, 4, Indexed, 2, H::Unhinted, 4>();
    }
    // A register record and a load after it (its size, mode, shift amount and hint use).
    template <ExecFn F1, unsigned L1, unsigned Size, Mode M, int Sh, H::Hint Hn, unsigned L2>
    void addLoad() {
        constexpr StepFn quick = &H::fload<Size, false, M, true, false, Sh, Hn>;
        constexpr FastFn full = &H::apart<&H::fload<Size, false, M, false, true, Sh>, L2>;
        assert(count < kRows);
        rows[count++] = {&H::threaded<&H::plain<F1>, nullptr, L1>, &H::threaded<quick, full, L2>,
                         &H::twoPlain<&H::plain<F1>, L1, quick, L2, full>};
    }
    template <ExecFn F1, unsigned L1, ExecFn F2, unsigned L2>
    void add() {
        assert(count < kRows);
        rows[count++] = {&H::threaded<&H::plain<F1>, nullptr, L1>,
                         &H::threaded<&H::plain<F2>, nullptr, L2>,
                         &H::twoPlain<&H::plain<F1>, L1, &H::plain<F2>, L2>};
    }

    // The page's record `at` of `slots` with the record after it: one form for both when
    // theirs are a row's, else its own (fastFormOf's); a record whose own form is no row's
    // first is left as it is, and one that is the second of the record before's pair runs
    // alone (that pair runs it).
    void pair(Insn* slots, unsigned at) const {
        Insn& r = slots[at];
        bool ends;
        const FastFn alone = ThumbExec::fastFormOf(r, false, ends);
        bool first = false;
        for (unsigned k = 0; k < count; ++k) first = first || rows[k].first == alone;
        if (!first) return;
        r.fast = alone;
        if (second(slots, at, alone)) return;
        const FastFn next = (&r)[r.len / 2].fast;
        for (unsigned k = 0; k < count; ++k)
            if (rows[k].first == alone && rows[k].second == next) r.fast = rows[k].both;
    }
    // Whether the record before `at` (of either length) runs it in a pair, its form `alone`.
    bool second(const Insn* slots, unsigned at, FastFn alone) const {
        for (unsigned back = 1; back <= 2; ++back) {
            if (at < back || slots[at - back].len != 2 * back) continue;
            for (unsigned k = 0; k < count; ++k)
                if (rows[k].both == slots[at - back].fast && rows[k].second == alone) return true;
        }
        return false;
    }
};

// The forms of branches to a fixed target (B, B<cond>, CBZ, CBNZ) and their forms for a
// target on the branch's own page (Forms::nearJump), which a record takes when decoded.
struct NearBranches {
    using H = ThumbFast::Handlers;
    static constexpr unsigned kRows = 2 * 15 + 2 + 2;
    struct Row {
        FastFn far, near;
    };
    Row rows[kRows] = {};
    unsigned count = 0;

    NearBranches() {
        addConditions(std::make_index_sequence<15>());
        add(&H::branching<&H::cbzTaken<false>, 2>, &H::branching<&H::cbzTaken<false>, 2, true>);
        add(&H::branching<&H::cbzTaken<true>, 2>, &H::branching<&H::cbzTaken<true>, 2, true>);
        add(&H::flowing<&H::fb<>, 2, false>, &H::flowing<&H::fb<true>, 2, false>);
        add(&H::flowing<&H::fb<>, 4, false>, &H::flowing<&H::fb<true>, 4, false>);
        assert(count == kRows);
    }
    void add(FastFn far, FastFn near) { rows[count++] = {far, near}; }
    template <size_t... Cond>
    void addConditions(std::index_sequence<Cond...>) {
        (add(&H::branching<&H::bcondTaken<unsigned(Cond)>, 2>,
             &H::branching<&H::bcondTaken<unsigned(Cond)>, 2, true>),
         ...);
        (add(&H::branching<&H::bcondTaken<unsigned(Cond)>, 4>,
             &H::branching<&H::bcondTaken<unsigned(Cond)>, 4, true>),
         ...);
    }

    // The record `r` at `pc` as decoded: its near form where its target (imm) is on its page.
    void place(Insn& r, uint32_t pc) const {
        if ((r.imm ^ pc) >> kPageBits) return;
        static_assert(sizeof(Insn) == 32);
        for (unsigned k = 0; k < count; ++k)
            if (r.fast == rows[k].far) {
                r.fast = rows[k].near;
                r.setNearOffset((r.imm & kPageMask) << 4);
            }
    }
};

// The IT blocks of register records that set no flags that get one form with their IT
// (Handlers::quietBlock): the selects and bit-serial CRC steps compiled code runs most, and
// a kernel's pick of the stack its caller ran on.
struct QuietBlocks {
    using H = ThumbFast::Handlers;
    static constexpr unsigned kPairs = 8;
    struct Row {
        FastFn first, second;  // the block's records' forms (second: none, a block of one)
        FastFn fused[kPairs];  // by the IT's first condition's pair
    };
    static constexpr unsigned kRows = 15;
    Row rows[kRows] = {};
    unsigned count = 0;

    QuietBlocks() {
        constexpr int Lsr = LSR, None = kNoShift;
        constexpr StepFn lsr = &H::plain<&H::alu<MOV, RegImm, false, Lsr>>;
        constexpr StepFn eorLsr = &H::plain<&H::alu<EOR, RegImm, false, Lsr>>;
        constexpr StepFn movReg = &H::plain<&H::alu<MOV, RegImm, false, None>>;
        constexpr StepFn movImm = &H::plain<&H::alu<MOV, Imm, false>>;
        constexpr StepFn addImm = &H::plain<&H::alu<ADD, Imm, false>>;
        constexpr StepFn eorImm = &H::plain<&H::alu<EOR, Imm, false>>;
        constexpr StepFn ubfx = &H::plain<&H::bfx<false>>;
        constexpr StepFn uxth = &H::plain<&H::extend<false, 16>>;
        // A CRC's step: shifted, or shifted and the polynomial added.
        add<lsr, 2, eorLsr, 4>();
        add<eorLsr, 4, lsr, 2>();
        add<ubfx, 4, uxth, 4>();
        add<ubfx, 4, uxth, 2>();
        // Selects of a constant or a register.
        add<movImm, 2, movImm, 2>();
        add<movImm, 4, movImm, 4>();
        add<movReg, 2, movReg, 2>();
        add<addImm, 2, movImm, 2>();
        add<movImm, 2>();
        add<movImm, 4>();
        add<movReg, 2>();
        add<addImm, 2>();
        add<eorImm, 4>();
        add<lsr, 2>();
        // The stack an exception's handler picks by EXC_RETURN: MSP or PSP.
        add<&H::fmrs<8>, 4, &H::fmrs<9>, 4>();
        assert(count == kRows);
    }
    template <StepFn G1, unsigned L1, StepFn G2 = nullptr, unsigned L2 = 0>
    void add() {
        Row& r = rows[count++];
        r.first = &H::inBlock<G1, L1, false>;
        if constexpr (G2 != nullptr) r.second = &H::inBlock<G2, L2, false>;
        fill<G1, L1, G2, L2>(r, std::make_index_sequence<kPairs>());
    }
    template <StepFn G1, unsigned L1, StepFn G2, unsigned L2, size_t... Pair>
    static void fill(Row& r, std::index_sequence<Pair...>) {
        ((r.fused[Pair] = &H::quietBlock<unsigned(Pair), G1, L1, G2, L2>), ...);
    }

    // The IT at record `it` of a page's plain records `slots` (block: its records for inside
    // IT blocks): one form with its block where the block's records are a row's, else its own
    // (fastFormOf's). A record that is no IT is left as it is.
    void place(Insn* slots, const Insn* block, unsigned it) const {
        Insn& r = slots[it];
        if (r.fn != &H::it) return;
        bool ends;
        r.fast = ThumbExec::fastFormOf(r, false, ends);
        const unsigned records = fastforms::kItBlocks.count[r.imm & 0xFF];
        if (it + 1 >= kRecordSpan || records > 2) return;
        const Insn& first = block[it + 1];
        const unsigned at2 = it + 1 + first.len / 2;
        const FastFn second = records == 1        ? nullptr
                              : at2 < kRecordSpan ? block[at2].fast
                                                  : &ThumbFast::leave;
        for (unsigned k = 0; k < count; ++k)
            if (rows[k].first == first.fast && rows[k].second == second &&
                (second != nullptr || records == 1))
                r.fast = rows[k].fused[r.imm >> 5 & 7];
    }
};

}  // namespace

void ThumbFast::fuseBlock(Insn* slots, const Insn* block, unsigned at) {
    static const QuietBlocks blocks;
    // The IT the record may be in the block of: a halfword to three before it.
    for (unsigned back = 1; back <= 3 && back <= at; ++back)
        if (slots[at - back].fn == &Handlers::it) blocks.place(slots, block, at - back);
}

void ThumbFast::fuse(Insn* slots, unsigned at, uint32_t pc) {
    static const NearBranches near;
    static const CompareBranches pairs;
    static const PlainPairs plainPairs;
    near.place(slots[at], pc);
    // The decoded record as a flag setter, and as what follows one of either length; the same
    // as the first of two register records. A record followed by a conditional branch is no
    // pair's first, so of the two kinds of pairs at most one takes it as its first: the
    // setter's is looked at after the register pairs, which set a record's form to its own.
    pairs.pair(slots[at]);
    for (unsigned back = 1; back <= 2; ++back) {
        if (at < back || slots[at - back].len != 2 * back) continue;
        plainPairs.pair(slots, at - back);
        pairs.pair(slots[at - back]);
    }
    plainPairs.pair(slots, at);
    pairs.pair(slots[at]);
}

FastFn ThumbExec::fastFormOf(const Insn& insn, bool inIT, bool& ends) {
    ends = true;
    static const ThumbFast::Table table = ThumbFast::Handlers::makeTable();
    using H = ThumbFast::Handlers;
    auto it = table.find(insn.fn);
    if (it == table.end()) return &ThumbFast::leave;
    const uint8_t uses = it->second.uses;
    if (((uses & H::UD) && insn.d == 15) || ((uses & H::UN) && insn.n == 15) ||
        ((uses & H::UM) && insn.m == 15) || ((uses & H::UA) && insn.a == 15))
        return &ThumbFast::leave;
    const auto& forms = it->second;
    const unsigned wide = insn.len == 4 ? 1 : 0;
    FastFn fast = (inIT ? forms.inBlock : forms.plain)[wide];
    if (forms.pick != ThumbFast::Entry::None) {
        const unsigned k = forms.pick == ThumbFast::Entry::ByCondition ? insn.op
                           : forms.pick == ThumbFast::Entry::ByAmount  ? insn.sa
                           : forms.pick == ThumbFast::Entry::ByTable
                               ? unsigned(insn.op & 1) | (insn.n == 15 ? 2u : 0u)
                           : forms.pick == ThumbFast::Entry::ByPair     ? insn.imm >> 5 & 7
                           : forms.pick == ThumbFast::Entry::ByRegister ? H::mrsSlot(insn.imm)
                           : insn.st == LSL && insn.sa == 0             ? unsigned(kNoShift)
                                                                        : insn.st;
        fast = k < 16 ? forms.picked[k][inIT ? 1 : 0][wide] : nullptr;
    }
    if (!fast) return &ThumbFast::leave;
    ends = forms.flow;
    return fast;
}

}  // namespace coremodel
