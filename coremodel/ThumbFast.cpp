// The fast forms of the common handlers. The fast loop (ThumbCore::runFast) enters the first;
// each runs its record and goes on to the next record's fast form, on the same page, with no
// bookkeeping between but the slice's count, until a record without one (ThumbFast::leave: not
// decoded, dropped, off the page, or one of ThumbFast's records). They hold to what the full
// path does; whatever they do not handle themselves (a host page not cached, an alignment trap,
// a device) they decline before changing anything, and the full path runs the instruction.
//
// Records get a fast form only when none of their registers is the PC (which the fast loop
// does not keep), and only for handlers that cannot fault once their access is on a host page.
#include <cstring>
#include <unordered_map>
#include <utility>

#include "coremodel/ThumbFast.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

const Insn ThumbFast::kLeft = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, &leave};
const Insn ThumbFast::kDeclined = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, &leave};

const Insn* ThumbFast::leave(ThumbCore& core, const Insn* insn, uint64_t left) {
    core.fastLeft_ = left;
    return insn;
}

void ThumbFast::reportFlow(ThumbCore& core) {
    const Insn* from = core.fastFrom_;
    const uint32_t pc = core.fastPc(from);
    if (core.pc_ != pc + from->len) core.observer_->flowChanged(pc, from->len, core.pc_);
}

// The form of a handler the fast forms are made of: runs its record, returns the next.
using StepFn = const Insn* (*)(ThumbCore&, const Insn*);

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
#endif

namespace {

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
constexpr ConditionTable kConditions{};

}  // namespace

struct ThumbFast::Handlers : ThumbHandlers {
#define R (c.r_)

    // Flags: G sets the flags, and a conditional branch after it is run here too, while they
    // are at hand.
    template <StepFn G, bool Flags = false>
    static const Insn* threaded(ThumbCore& c, const Insn* i, uint64_t left) {
        const Insn* n = G(c, i);
        if (Flags && n->fn == &bcond && left >= 2) {
            n = passed(c, n->op) ? jump(c, n, n->imm) : next(n);
            --left;
        }
#if QN_FAST_THREADED
        if (left == 1) {
            c.fastLeft_ = 0;
            return n;
        }
        QN_FAST_TAIL return n->fast(c, n, left - 1);
#else
        c.fastLeft_ = left - 1;
        return n;
#endif
    }

    // The record after: `len` bytes on, a record per halfword.
    static const Insn* next(const Insn* i) {
        return reinterpret_cast<const Insn*>(reinterpret_cast<uintptr_t>(i) +
                                             i->len * (sizeof(Insn) / 2));
    }

    // The record at the same place in the other of a page's two arrays.
    static const Insn* inOther(const Insn* i, const Insn* to, const Insn* from) {
        return reinterpret_cast<const Insn*>(reinterpret_cast<uintptr_t>(i) +
                                             (reinterpret_cast<uintptr_t>(to) -
                                              reinterpret_cast<uintptr_t>(from)));
    }

    static const Insn* decline(ThumbCore& c, const Insn* i) {
        c.pc_ = c.fastPc(i);
        return &ThumbFast::kDeclined;
    }

    // A target on the page continues in the loop; off it, the loop ends there. While an
    // observer is attached no target is taken here (fastJumpBase_ is no page's): the change
    // of flow goes on through ThumbFast::kFlow, which tells the observer.
    static const Insn* jump(ThumbCore& c, const Insn* from, uint32_t target) {
        if (uint64_t(target) - c.fastJumpBase_ < kPageSize)
            return c.fastSlots_ + ((target & kPageMask) >> 1);
        c.pc_ = target;
        c.fastFrom_ = from;
        return c.fastJumpBase_ == ThumbCore::kNoPage ? &ThumbFast::kFlow : &ThumbFast::kLeft;
    }

    // A load or store the inline test turned down: null when it is to be served from `e`
    // all the same, else what the fast form returns. While an observer is attached (it keeps
    // the cached pages' tags off) one on a cached host page, in bounds and aligned as
    // required, goes on through ThumbFast::kObserved, which tells the observer and runs the
    // record again, served then; anything else is declined.
    static const Insn* offHost(ThumbCore& c, const Insn* i, const ThumbCore::TlbEntry& e,
                               uint32_t addr, unsigned size, bool isWrite) {
        if (c.observer_) {
            const bool told = c.fastTold_ == i;
            c.fastTold_ = nullptr;  // good for this run of the record only
            if (e.tag == addr >> kPageBits && e.base && (addr & kPageMask) <= kPageSize - size &&
                !(addr & (size - 1) & c.alignTrap_)) {
                if (told) return nullptr;
                c.pc_ = c.fastPc(i);
                c.fastFrom_ = i;
                c.fastAddr_ = addr;
                c.fastSize_ = uint8_t(size);
                c.fastWrite_ = isWrite;
                return &ThumbFast::kObserved;
            }
        }
        c.pc_ = c.fastPc(i);
        return &ThumbFast::kDeclined;
    }

    // ThumbFast::kObserved's form: the observer hears of the access, as read() and write()
    // tell it, and the record runs again, served from the cached page this time (`left` had
    // counted it: it counts again).
    static const Insn* observedStep(ThumbCore& c, const Insn*, uint64_t left) {
        const Insn* i = c.fastFrom_;
        c.observer_->dataAccess(c.fastAddr_, c.fastSize_, c.fastWrite_);
        c.fastTold_ = i;
#if QN_FAST_THREADED
        QN_FAST_TAIL return i->fast(c, i, left + 1);
#else
        c.fastLeft_ = left + 1;
        return i;
#endif
    }

    // ThumbFast::kFlow's form: the observer hears of the change of flow, and a target on
    // the page goes on in the loop.
    static const Insn* flowStep(ThumbCore& c, const Insn*, uint64_t left) {
        ThumbFast::reportFlow(c);
        const uint32_t target = c.pc_;
        if (target - c.fastBase_ >= kPageSize) {
            c.fastLeft_ = left;
            return &ThumbFast::kLeft;
        }
        const Insn* n = c.fastSlots_ + ((target & kPageMask) >> 1);
#if QN_FAST_THREADED
        QN_FAST_TAIL return n->fast(c, n, left);
#else
        c.fastLeft_ = left;
        return n;
#endif
    }

    static bool passed(const ThumbCore& c, unsigned cond) {
        return kConditions.holds[cond & 15] >> (c.n_ << 3 | c.z_ << 2 | c.c_ << 1 | c.v_) & 1;
    }

    // Register-only handlers: never fault, never branch.
    template <ExecFn F>
    static const Insn* plain(ThumbCore& c, const Insn* i) {
        F(c, *i);
        return next(i);
    }

    template <bool Signed>
    static const Insn* fdiv(ThumbCore& c, const Insn* i) {
        if (R[i->m] == 0) return decline(c, i);  // zero: the trap, if enabled, is the full path's
        div<Signed>(c, *i);
        return next(i);
    }

    static const Insn* fb(ThumbCore& c, const Insn* i) { return jump(c, i, i->imm); }

    // One form per condition, so that none is looked up at run time.
    template <unsigned Cond>
    static const Insn* fbcond(ThumbCore& c, const Insn* i) {
        return passed(c, Cond) ? jump(c, i, i->imm) : next(i);
    }

    static const Insn* fbl(ThumbCore& c, const Insn* i) {
        R[14] = (c.fastPc(i) + 4) | 1;
        return jump(c, i, i->imm);
    }

    static const Insn* fcbz(ThumbCore& c, const Insn* i) {
        return (R[i->n] != 0) == (i->op != 0) ? jump(c, i, i->imm) : next(i);
    }

    // IT: the block's records are those decoded for inside one, on the same page.
    static const Insn* fit(ThumbCore& c, const Insn* i) {
        if (!c.fastItSlots_) return decline(c, i);  // the full path makes them
        c.itstate_ = i->imm;
        return inOther(i + 1, c.fastItSlots_, c.fastSlots_);
    }

    // A record inside an IT block: runs if the block's condition passes, then the block
    // advances; after its last instruction the page's plain records follow. A branch taken
    // (the block's last instruction) goes where it goes.
    template <StepFn G>
    static const Insn* inBlock(ThumbCore& c, const Insn* i) {
        const uint32_t it = c.itstate_;
        const Insn* to = next(i);
        if (passed(c, it >> 4)) {
            to = G(c, i);
            if (to == &ThumbFast::kDeclined) return to;
        }
        const uint32_t advanced = (it & 7) == 0 ? 0 : ((it & 0xE0) | ((it << 1) & 0x1F));
        c.itstate_ = advanced;
        if (to == next(i)) return advanced ? to : inOther(to, c.fastSlots_, c.fastItSlots_);
        if (advanced == 0) return to;
        // A branch before the block's end: the conditional path takes it from there.
        if (to != &ThumbFast::kLeft) c.pc_ = c.fastPc(to);
        return &ThumbFast::kLeft;
    }

    // Loads and stores on a page the core holds a host pointer for, served here: one look at
    // the cached page and one bounds test. Anything else is the full path's (it fills the
    // cache, splits, faults, goes to the memory port or the system space).
    template <unsigned Size, bool Signed, Mode M>
    static const Insn* fload(ThumbCore& c, const Insn* i) {
        const uint32_t addr = address<M>(c, *i);
        const uint32_t page = addr >> kPageBits;
        const ThumbCore::TlbEntry& e = c.readTlb_[page % ThumbCore::kTlbSize];
        if (e.hostTag != page || (addr & kPageMask) > kPageSize - Size ||
            (addr & (Size - 1) & c.alignTrap_))
            if (const Insn* r = offHost(c, i, e, addr, Size, false)) return r;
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

    template <unsigned Size, Mode M>
    static const Insn* fstore(ThumbCore& c, const Insn* i) {
        const uint32_t addr = address<M>(c, *i);
        const uint32_t page = addr >> kPageBits;
        const ThumbCore::TlbEntry& e = c.writeTlb_[page % ThumbCore::kTlbSize];
        if (e.hostTag != page || (addr & kPageMask) > kPageSize - Size ||
            (addr & (Size - 1) & c.alignTrap_))
            if (const Insn* r = offHost(c, i, e, addr, Size, true)) return r;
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
        if (e.code) c.storeHitCode(*e.code, addr, Size);
        writeback<M>(c, *i, addr);
        return next(i);
    }

    // TBB/TBH (op 1): the table on a cached host page; the base may be the PC.
    static const Insn* ftb(ThumbCore& c, const Insn* i) {
        const uint32_t pc = c.fastPc(i);
        const uint32_t base = i->n == 15 ? pc + 4 : R[i->n];
        const unsigned size = i->op ? 2 : 1;
        const uint32_t addr = base + (R[i->m] << (size - 1));
        const uint32_t page = addr >> kPageBits;
        const ThumbCore::TlbEntry& e = c.readTlb_[page % ThumbCore::kTlbSize];
        if (e.hostTag != page || (addr & kPageMask) > kPageSize - size ||
            (addr & (size - 1) & c.alignTrap_))
            return decline(c, i);
        const uint8_t* p = e.base + (addr & kPageMask);
        const uint32_t v = size == 2 ? uint32_t(p[0] | p[1] << 8) : p[0];
        return jump(c, i, pc + 4 + 2 * v);
    }

    // LDM/STM, PUSH/POP with every word on one cached host page. POP into the PC is a branch
    // when it stays in Thumb state and is no exception or function return.
    template <bool Load>
    static const Insn* fmultiple(ThumbCore& c, const Insn* i) {
        const uint32_t list = i->imm;
        const uint32_t bytes = 4 * uint32_t(__builtin_popcount(list));
        const uint32_t base = R[i->n];
        const uint32_t addr = (i->op & 1) ? base - bytes : base;
        const uint32_t end = (i->op & 1) ? base - bytes : base + bytes;
        const uint32_t page = addr >> kPageBits;
        const ThumbCore::TlbEntry& e = (Load ? c.readTlb_ : c.writeTlb_)[page % ThumbCore::kTlbSize];
        if ((addr & 3) || e.hostTag != page || (addr & kPageMask) + bytes > kPageSize ||
            (i->n == 13 && (i->op & 2) && c.spLimitFault(end)))
            return decline(c, i);
        uint8_t* p = e.base + (addr & kPageMask);
        if (Load) {
            uint32_t target = 0;
            if (list & 0x8000) {
                std::memcpy(&target, p + bytes - 4, 4);
                if (!(target & 1) || target >= 0xFE000000u) return decline(c, i);
            }
            for (unsigned r = 0; r < 15; ++r)
                if (list >> r & 1) {
                    std::memcpy(&R[r], p, 4);
                    p += 4;
                }
            if ((i->op & 2) && !(list >> i->n & 1)) R[i->n] = end;
            if (list & 0x8000) return jump(c, i, target & ~1u);
        } else {
            for (unsigned r = 0; r < 15; ++r)
                if (list >> r & 1) {
                    std::memcpy(p, &R[r], 4);
                    p += 4;
                }
            if (e.code) c.storeHitCode(*e.code, addr, bytes);
            if (i->op & 2) R[i->n] = end;
        }
        return next(i);
    }

#undef R
#undef QN_FAST_TAIL

    // ---- the table: handler -> its fast forms ----------------------------------------------

    // The register fields a handler reads or writes: none of them may be the PC.
    enum Uses : uint8_t { UD = 1, UN = 2, UM = 4, UA = 8, UAll = 15 };
    struct Forms {
        FastFn plain = nullptr, inBlock = nullptr;
        uint8_t uses = UAll;
        // Forms picked by a field of the record: a shifted register operand's shift type
        // (st: LSL ... RRX, or none) or a branch's condition (op).
        enum Pick : uint8_t { None, ByShift, ByCondition } pick = None;
        FastFn picked[16][2] = {};
    };
    using Table = std::unordered_map<ExecFn, Forms>;

    template <StepFn G, bool Flags = false>
    static void add(Table& t, ExecFn fn, uint8_t uses, bool inBlockToo = true) {
        t[fn] = {&threaded<G, Flags>, inBlockToo ? &threaded<&inBlock<G>> : nullptr, uses};
    }
    template <ExecFn F>
    static void addPlain(Table& t, uint8_t uses) {
        add<&plain<F>>(t, F, uses);
    }

    template <size_t Op, Operand K>
    static void addAlu(Table& t) {
        const Alu op = Alu(Op);
        uint8_t uses = K == Imm ? UD | UN : K == RegImm ? UD | UN | UM : UAll;
        if (op == MOV || op == MVN) uses &= uint8_t(~UN);  // no first operand
        if (op == TST || op == TEQ || op == CMP || op == CMN) uses &= uint8_t(~UD);  // no result
        addPlain<&alu<Alu(Op), K, false>>(t, uses);
        add<&plain<&alu<Alu(Op), K, true>>, true>(t, &alu<Alu(Op), K, true>, uses);
        if (K == RegImm) {
            addShifts<Op, false>(t, std::make_index_sequence<kNoShift + 1>());
            addShifts<Op, true>(t, std::make_index_sequence<kNoShift + 1>());
        }
    }
    template <size_t Op, bool S, size_t... St>
    static void addShifts(Table& t, std::index_sequence<St...>) {
        Forms& f = t[&alu<Alu(Op), RegImm, S>];
        f.pick = Forms::ByShift;
        ((f.picked[St][0] = &threaded<&plain<&alu<Alu(Op), RegImm, S, int(St)>>, S>), ...);
        ((f.picked[St][1] = &threaded<&inBlock<&plain<&alu<Alu(Op), RegImm, S, int(St)>>>>), ...);
    }
    template <size_t... Cond>
    static void addConditions(Table& t, std::index_sequence<Cond...>) {
        Forms& f = t[&bcond];
        f.pick = Forms::ByCondition;
        ((f.picked[Cond][0] = &threaded<&fbcond<unsigned(Cond)>>), ...);
    }
    template <size_t... Op>
    static void addAlus(Table& t, std::index_sequence<Op...>) {
        (addAlu<Op, Imm>(t), ...);
        (addAlu<Op, RegImm>(t), ...);
        (addAlu<Op, RegReg>(t), ...);
    }

    template <unsigned Size, bool Signed>
    static void addLoads(Table& t) {
        add<&fload<Size, Signed, Offset>>(t, &load<Size, Signed, Offset>, UD | UN);
        add<&fload<Size, Signed, Pre>>(t, &load<Size, Signed, Pre>, UD | UN);
        add<&fload<Size, Signed, Post>>(t, &load<Size, Signed, Post>, UD | UN);
        add<&fload<Size, Signed, Indexed>>(t, &load<Size, Signed, Indexed>, UD | UN | UM);
        add<&fload<Size, Signed, Absolute>>(t, &load<Size, Signed, Absolute>, UD);
    }
    template <unsigned Size>
    static void addStores(Table& t) {
        add<&fstore<Size, Offset>>(t, &store<Size, Offset>, UD | UN);
        add<&fstore<Size, Pre>>(t, &store<Size, Pre>, UD | UN);
        add<&fstore<Size, Post>>(t, &store<Size, Post>, UD | UN);
        add<&fstore<Size, Indexed>>(t, &store<Size, Indexed>, UD | UN | UM);
    }

    static Table makeTable() {
        Table t;
        addAlus(t, std::make_index_sequence<16>());
        addPlain<&movConst>(t, UD);
        addPlain<&movt>(t, UD);
        addPlain<&mul<false>>(t, UD | UN | UM);
        addPlain<&mul<true>>(t, UD | UN | UM);
        addPlain<&mla>(t, UAll);
        addPlain<&mls>(t, UAll);
        addPlain<&mull<false, false>>(t, UAll);
        addPlain<&mull<false, true>>(t, UAll);
        addPlain<&mull<true, false>>(t, UAll);
        addPlain<&mull<true, true>>(t, UAll);
        addPlain<&extend<false, 8>>(t, UD | UM);
        addPlain<&extend<false, 16>>(t, UD | UM);
        addPlain<&extend<true, 8>>(t, UD | UM);
        addPlain<&extend<true, 16>>(t, UD | UM);
        addPlain<&rev>(t, UD | UM);
        addPlain<&rev16>(t, UD | UM);
        addPlain<&revsh>(t, UD | UM);
        addPlain<&rbit>(t, UD | UM);
        addPlain<&clz>(t, UD | UM);
        addPlain<&bfx<false>>(t, UD | UN);
        addPlain<&bfx<true>>(t, UD | UN);
        addPlain<&nop>(t, 0);
        add<&fdiv<false>>(t, &div<false>, UD | UN | UM);
        add<&fdiv<true>>(t, &div<true>, UD | UN | UM);
        add<&fmultiple<true>>(t, &multiple<true>, UN);
        add<&fmultiple<false>>(t, &multiple<false>, UN);
        add<&fb>(t, &b, 0);
        t[&bcond].uses = 0;
        addConditions(t, std::make_index_sequence<15>());
        add<&fbl>(t, &bl, 0);
        add<&fcbz>(t, &cbz, UN, false);
        add<&ftb>(t, &tb, UM);
        add<&fit>(t, &it, 0, false);
        addLoads<4, false>(t);
        addLoads<2, false>(t);
        addLoads<2, true>(t);
        addLoads<1, false>(t);
        addLoads<1, true>(t);
        addStores<4>(t);
        addStores<2>(t);
        addStores<1>(t);
        return t;
    }
};

const Insn ThumbFast::kFlow = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                               &Handlers::flowStep};
const Insn ThumbFast::kObserved = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0,
                                   &Handlers::observedStep};

FastFn ThumbExec::fastFormOf(const Insn& insn, bool inIT) {
    static const ThumbFast::Handlers::Table table = ThumbFast::Handlers::makeTable();
    using H = ThumbFast::Handlers;
    auto it = table.find(insn.fn);
    if (it == table.end()) return &ThumbFast::leave;
    const uint8_t uses = it->second.uses;
    if (((uses & H::UD) && insn.d == 15) || ((uses & H::UN) && insn.n == 15) ||
        ((uses & H::UM) && insn.m == 15) || ((uses & H::UA) && insn.a == 15))
        return &ThumbFast::leave;
    const auto& forms = it->second;
    FastFn fast = inIT ? forms.inBlock : forms.plain;
    if (forms.pick != H::Forms::None) {
        const unsigned k = forms.pick == H::Forms::ByCondition ? insn.op
                           : insn.st == LSL && insn.sa == 0 ? unsigned(kNoShift)
                                                            : insn.st;
        fast = k < 16 ? forms.picked[k][inIT ? 1 : 0] : nullptr;
    }
    return fast ? fast : &ThumbFast::leave;
}

}  // namespace coremodel
