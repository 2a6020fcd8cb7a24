// The fast forms of the common handlers. The fast loop (ThumbCore::runFast) calls them one after
// another with no bookkeeping between: each runs its record and returns the next one, on the
// same page, or one of ThumbFast's records to leave the loop. They hold to what the full path
// does; whatever they do not handle themselves (a host page not cached, an alignment trap, a
// branch off the page) they decline before changing anything, and the full path runs the
// instruction.
//
// Records get a fast form only when none of their registers is the PC (which the fast loop
// does not keep), and only for handlers that cannot fault once their access is on a host page.
#include <cstring>
#include <unordered_map>
#include <utility>

#include "coremodel/ThumbFast.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

const Insn ThumbFast::kLeft = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, nullptr};
const Insn ThumbFast::kDeclined = {&ThumbExec::decodeStub, 0, 0, 0, 0, 0, 0, 0, 2,
                                   0, 0, 0, nullptr};

struct ThumbFast::Handlers : ThumbHandlers {
#define R (c.r_)

    static const Insn* next(const Insn* i) { return i + (i->len >> 1); }

    static const Insn* decline(ThumbCore& c, const Insn* i) {
        c.pc_ = c.fastPc(i);
        return &ThumbFast::kDeclined;
    }

    // A target on the page continues in the loop; off it, the loop ends there.
    static const Insn* jump(ThumbCore& c, uint32_t target) {
        if (target - c.fastBase_ < kPageSize) return c.fastSlots_ + ((target & kPageMask) >> 1);
        c.pc_ = target;
        return &ThumbFast::kLeft;
    }

    static bool passed(const ThumbCore& c, unsigned cond) {
        switch (cond) {
            case 0:
                return c.z_;
            case 1:
                return !c.z_;
            case 2:
                return c.c_;
            case 3:
                return !c.c_;
            case 4:
                return c.n_;
            case 5:
                return !c.n_;
            case 6:
                return c.v_;
            case 7:
                return !c.v_;
            case 8:
                return c.c_ && !c.z_;
            case 9:
                return !c.c_ || c.z_;
            case 10:
                return c.n_ == c.v_;
            case 11:
                return c.n_ != c.v_;
            case 12:
                return !c.z_ && c.n_ == c.v_;
            case 13:
                return c.z_ || c.n_ != c.v_;
            default:
                return true;
        }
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

    static const Insn* fb(ThumbCore& c, const Insn* i) { return jump(c, i->imm); }

    static const Insn* fbcond(ThumbCore& c, const Insn* i) {
        return passed(c, i->op) ? jump(c, i->imm) : next(i);
    }

    static const Insn* fbl(ThumbCore& c, const Insn* i) {
        R[14] = (c.fastPc(i) + 4) | 1;
        return jump(c, i->imm);
    }

    static const Insn* fcbz(ThumbCore& c, const Insn* i) {
        return (R[i->n] != 0) == (i->op != 0) ? jump(c, i->imm) : next(i);
    }

    // IT: the block's records are those decoded for inside one, on the same page.
    static const Insn* fit(ThumbCore& c, const Insn* i) {
        if (!c.fastItSlots_) return decline(c, i);  // the full path makes them
        c.itstate_ = i->imm;
        return c.fastItSlots_ + (i - c.fastSlots_) + 1;
    }

    // A record inside an IT block: runs if the block's condition passes, then the block
    // advances; after its last instruction the page's plain records follow.
    template <FastFn G>
    static const Insn* inBlock(ThumbCore& c, const Insn* i) {
        const uint32_t it = c.itstate_;
        if (passed(c, it >> 4) && G(c, i) == &ThumbFast::kDeclined) return &ThumbFast::kDeclined;
        const uint32_t advanced = (it & 7) == 0 ? 0 : ((it & 0xE0) | ((it << 1) & 0x1F));
        c.itstate_ = advanced;
        const ptrdiff_t at = (i - c.fastItSlots_) + (i->len >> 1);
        return (advanced ? c.fastItSlots_ : c.fastSlots_) + at;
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
            return decline(c, i);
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
            return decline(c, i);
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

#undef R

    // ---- the table: handler -> its fast forms ----------------------------------------------

    struct Forms {
        FastFn plain = nullptr, inBlock = nullptr;
    };
    using Table = std::unordered_map<ExecFn, Forms>;

    template <FastFn G>
    static void add(Table& t, ExecFn fn, bool inBlockToo = true) {
        t[fn] = {G, inBlockToo ? &inBlock<G> : nullptr};
    }
    template <ExecFn F>
    static void addPlain(Table& t) {
        add<&plain<F>>(t, F);
    }

    template <size_t Op, Operand K>
    static void addAlu(Table& t) {
        addPlain<&alu<Alu(Op), K, false>>(t);
        addPlain<&alu<Alu(Op), K, true>>(t);
    }
    template <size_t... Op>
    static void addAlus(Table& t, std::index_sequence<Op...>) {
        (addAlu<Op, Imm>(t), ...);
        (addAlu<Op, RegImm>(t), ...);
        (addAlu<Op, RegReg>(t), ...);
    }

    template <unsigned Size, bool Signed>
    static void addLoads(Table& t) {
        add<&fload<Size, Signed, Offset>>(t, &load<Size, Signed, Offset>);
        add<&fload<Size, Signed, Pre>>(t, &load<Size, Signed, Pre>);
        add<&fload<Size, Signed, Post>>(t, &load<Size, Signed, Post>);
        add<&fload<Size, Signed, Indexed>>(t, &load<Size, Signed, Indexed>);
        add<&fload<Size, Signed, Absolute>>(t, &load<Size, Signed, Absolute>);
    }
    template <unsigned Size>
    static void addStores(Table& t) {
        add<&fstore<Size, Offset>>(t, &store<Size, Offset>);
        add<&fstore<Size, Pre>>(t, &store<Size, Pre>);
        add<&fstore<Size, Post>>(t, &store<Size, Post>);
        add<&fstore<Size, Indexed>>(t, &store<Size, Indexed>);
    }

    static Table makeTable() {
        Table t;
        addAlus(t, std::make_index_sequence<16>());
        addPlain<&movConst>(t);
        addPlain<&movt>(t);
        addPlain<&mul<false>>(t);
        addPlain<&mul<true>>(t);
        addPlain<&mla>(t);
        addPlain<&mls>(t);
        addPlain<&mull<false, false>>(t);
        addPlain<&mull<false, true>>(t);
        addPlain<&mull<true, false>>(t);
        addPlain<&mull<true, true>>(t);
        addPlain<&extend<false, 8>>(t);
        addPlain<&extend<false, 16>>(t);
        addPlain<&extend<true, 8>>(t);
        addPlain<&extend<true, 16>>(t);
        addPlain<&rev>(t);
        addPlain<&rev16>(t);
        addPlain<&revsh>(t);
        addPlain<&rbit>(t);
        addPlain<&clz>(t);
        addPlain<&bfx<false>>(t);
        addPlain<&bfx<true>>(t);
        addPlain<&nop>(t);
        add<&fdiv<false>>(t, &div<false>);
        add<&fdiv<true>>(t, &div<true>);
        // Branches end a block, so inside one they take the full path.
        add<&fb>(t, &b, false);
        add<&fbcond>(t, &bcond, false);
        add<&fbl>(t, &bl, false);
        add<&fcbz>(t, &cbz, false);
        add<&fit>(t, &it, false);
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

FastFn ThumbExec::fastFormOf(const Insn& insn, bool inIT) {
    static const ThumbFast::Handlers::Table table = ThumbFast::Handlers::makeTable();
    if (insn.d == 15 || insn.n == 15 || insn.m == 15 || insn.a == 15) return nullptr;
    auto it = table.find(insn.fn);
    if (it == table.end()) return nullptr;
    return inIT ? it->second.inBlock : it->second.plain;
}

}  // namespace coremodel
