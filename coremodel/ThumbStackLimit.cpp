// Stack-limit checks of the instructions that write SP other than PUSH and STMDB: the checked
// handlers the decoder puts in place of the plain ones. Kept apart from the decoders, so that the
// plain handlers are laid out as they were.
#include <utility>

#include "coremodel/ThumbFastForms.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

#define R (c.r_)

template <Alu op, Operand k, bool S>
void ThumbHandlers::aluSp(ThumbCore& c, const Insn& i) {
    const uint32_t sp = R[13], flags = S ? c.nzcv() : 0;
    alu<op, k, S>(c, i);
    if (!c.spLimitFault(R[13])) return;
    R[13] = sp;
    if (S) c.setNzcv(flags);
    stackOverflow(c);
}

template <size_t... N>
ExecFn ThumbHandlers::aluSpOf(ExecFn fn, std::index_sequence<N...>) {
    ExecFn found = nullptr;
    ((fn == &alu<Alu(N / 6), Operand(N / 2 % 3), bool(N % 2)>
          ? (found = &aluSp<Alu(N / 6), Operand(N / 2 % 3), bool(N % 2)>)
          : nullptr),
     ...);
    return found;
}

ExecFn ThumbHandlers::spCheckedAlu(ExecFn fn) {
    return aluSpOf(fn, std::make_index_sequence<(MVN + 1) * 6>());
}

// A data-processing instruction that would leave SP below its limit is put back as it was
// and declined: the full handler raises the fault.
struct ThumbHandlers::StackLimitFast : ThumbFast::Forms {
    template <Alu op, Operand k, bool S>
    static const Insn* step(ThumbCore& c, const Insn* i) {
        const uint32_t sp = R[13], flags = S ? c.nzcv() : 0;
        alu<op, k, S>(c, *i);
        if (!c.spLimitFault(R[13])) return next(i);
        R[13] = sp;
        if (S) c.setNzcv(flags);
        return decline(c, i);
    }
    template <size_t... N>
    static void addAll(ThumbFast::Table& t, std::index_sequence<N...>) {
        (add<&step<Alu(N / 6), Operand(N / 2 % 3), bool(N % 2)>>(
             t, &aluSp<Alu(N / 6), Operand(N / 2 % 3), bool(N % 2)>,
             aluUses(Alu(N / 6), Operand(N / 2 % 3))),
         ...);
    }
};

void ThumbHandlers::addStackLimitFastForms(ThumbFast::Table& t) {
    StackLimitFast::addAll(t, std::make_index_sequence<(MVN + 1) * 6>());
}

template <unsigned Size, bool Signed, Mode M>
void ThumbHandlers::loadSp(ThumbCore& c, const Insn& i) {
    const uint32_t addr = address<M>(c, i);
    const uint32_t sp = M == Pre ? addr : addr + i.imm;
    uint32_t v;
    if (!c.read(addr, Size, v)) return;
    if (c.spLimitFault(sp)) return stackOverflow(c);
    if (Signed) v = sext(v, Size * 8);
    R[13] = sp;
    if (Size == 4 && i.d == 15) return c.bxWritePC(v);
    R[i.d] = v;
}

template <unsigned Size, Mode M>
void ThumbHandlers::storeSp(ThumbCore& c, const Insn& i) {
    const uint32_t addr = address<M>(c, i);
    if (c.spLimitFault(M == Pre ? addr : addr + i.imm)) return stackOverflow(c);
    store<Size, M>(c, i);
}

ExecFn ThumbHandlers::spCheckedLoadStore(bool load, unsigned size, bool sign, Mode m) {
    const bool pre = m == Pre;
    if (!load) {
        if (size == 4) return pre ? &storeSp<4, Pre> : &storeSp<4, Post>;
        if (size == 2) return pre ? &storeSp<2, Pre> : &storeSp<2, Post>;
        return pre ? &storeSp<1, Pre> : &storeSp<1, Post>;
    }
    if (size == 4) return pre ? &loadSp<4, false, Pre> : &loadSp<4, false, Post>;
    if (size == 2 && sign) return pre ? &loadSp<2, true, Pre> : &loadSp<2, true, Post>;
    if (size == 2) return pre ? &loadSp<2, false, Pre> : &loadSp<2, false, Post>;
    if (sign) return pre ? &loadSp<1, true, Pre> : &loadSp<1, true, Post>;
    return pre ? &loadSp<1, false, Pre> : &loadSp<1, false, Post>;
}

#undef R

}  // namespace coremodel
