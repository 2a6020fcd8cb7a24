// The DSP extension's instructions: parallel add/subtract with APSR.GE, SEL, packing and
// extends with an addend, saturating arithmetic and the DSP multiplies.
#include "coremodel/ThumbDsp.h"

#include <type_traits>
#include <utility>

#include "coremodel/ThumbFastForms.h"
#include "coremodel/ThumbHandlers.h"

namespace coremodel {

namespace {

// The parallel family: the prefix (how lanes are combined) and the lane operation.
enum Prefix : uint8_t { kS, kQ, kSH, kU, kUQ, kUH };
enum LaneOp : uint8_t { kAdd16, kAsx, kSax, kSub16, kAdd8, kSub8 };

inline int32_t half(uint32_t v, bool top) { return int16_t(top ? v >> 16 : v); }

inline int64_t saturate(int64_t v, int64_t lo, int64_t hi, bool& clipped) {
    if (v > hi) {
        clipped = true;
        return hi;
    }
    if (v < lo) {
        clipped = true;
        return lo;
    }
    return v;
}

inline int32_t sat32(int64_t v, uint32_t& q) {
    bool clipped = false;
    int64_t r = saturate(v, INT32_MIN, INT32_MAX, clipped);
    if (clipped) q = 1;
    return int32_t(r);
}

}  // namespace

struct ThumbDsp::Exec {
#define R (c.r_)
// A core without the extension: today's UNDEFINED fault.
#define DSP_ONLY \
    if (!c.dsp_) return ThumbHandlers::undefined(c, i)

    template <Prefix P, LaneOp Op>
    static void parallel(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        constexpr bool kSigned = P == kS || P == kQ || P == kSH;
        constexpr unsigned kWidth = Op == kAdd8 || Op == kSub8 ? 8 : 16;
        constexpr unsigned kLanes = 32 / kWidth;
        constexpr uint32_t kMask = (1u << kWidth) - 1;
        const uint32_t a = R[i.n], b = R[i.m];
        uint32_t result = 0, ge = 0;
        for (unsigned lane = 0; lane < kLanes; ++lane) {
            // The exchanging forms pair each halfword of Rn with the other one of Rm; ASX
            // subtracts in the bottom halfword and adds in the top one, SAX the reverse.
            const bool exchange = Op == kAsx || Op == kSax;
            const bool add = Op == kAdd16 || Op == kAdd8 || (Op == kAsx && lane == 1) ||
                             (Op == kSax && lane == 0);
            const unsigned shiftA = lane * kWidth, shiftB = (exchange ? lane ^ 1 : lane) * kWidth;
            int32_t x = int32_t((a >> shiftA) & kMask), y = int32_t((b >> shiftB) & kMask);
            if (kSigned) {
                x = int32_t(sext(uint32_t(x), kWidth));
                y = int32_t(sext(uint32_t(y), kWidth));
            }
            int32_t r = add ? x + y : x - y;
            bool laneGe = false, clipped = false;
            switch (P) {
                case kS:
                    laneGe = r >= 0;
                    break;
                case kU:
                    laneGe = add ? r >= int32_t(1u << kWidth) : r >= 0;
                    break;
                case kQ:
                    r = int32_t(
                        saturate(r, -(1 << (kWidth - 1)), (1 << (kWidth - 1)) - 1, clipped));
                    break;
                case kUQ:
                    r = int32_t(saturate(r, 0, kMask, clipped));
                    break;
                default:  // the halving forms: the exact result, halved (rounding down)
                    r = r >= 0 ? r / 2 : -((1 - r) / 2);
                    break;
            }
            result |= (uint32_t(r) & kMask) << shiftA;
            if (laneGe) ge |= (kWidth == 16 ? 3u : 1u) << (lane * kWidth / 8);
        }
        R[i.d] = result;
        if (P == kS || P == kU) c.ge_ = uint8_t(ge);
    }

    static void sel(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint32_t mask = 0;
        for (unsigned k = 0; k < 4; ++k)
            if (c.ge_ >> k & 1) mask |= 0xFFu << (8 * k);
        R[i.d] = (R[i.n] & mask) | (R[i.m] & ~mask);
    }

    // SXTAB, UXTAB, SXTAH, UXTAH: Rn plus the extended byte or halfword of Rm rotated by sa.
    template <bool Signed, unsigned Bits>
    static void extendAdd(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint32_t v = ror32(R[i.m], i.sa) & ((1u << Bits) - 1);
        R[i.d] = R[i.n] + (Signed ? sext(v, Bits) : v);
    }

    // SXTB16, UXTB16 and (Add) SXTAB16, UXTAB16: bytes 0 and 2 of the rotated Rm, extended
    // to halfwords, each added to its halfword of Rn.
    template <bool Signed, bool Add>
    static void extend16(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint32_t v = ror32(R[i.m], i.sa);
        uint32_t lo = v & 0xFF, hi = (v >> 16) & 0xFF;
        if (Signed) {
            lo = sext(lo, 8);
            hi = sext(hi, 8);
        }
        if (Add) {
            lo += R[i.n];
            hi += R[i.n] >> 16;
        }
        R[i.d] = (lo & 0xFFFF) | (hi << 16);
    }

    // QADD, QSUB, QDADD, QDSUB: Rm plus or minus Rn (doubled with saturation).
    template <bool Subtract, bool Double>
    static void qarith(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        int64_t n = int32_t(R[i.n]);
        if (Double) n = sat32(2 * n, c.q_);
        int64_t m = int32_t(R[i.m]);
        R[i.d] = uint32_t(sat32(Subtract ? m - n : m + n, c.q_));
    }

    // SSAT16, USAT16: each halfword saturated to a bits.
    template <bool Signed>
    static void sat16(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        const int64_t lo = Signed ? -(int64_t(1) << (i.a - 1)) : 0;
        const int64_t hi = Signed ? (int64_t(1) << (i.a - 1)) - 1 : (int64_t(1) << i.a) - 1;
        bool clipped = false;
        uint32_t v = R[i.n];
        uint32_t r0 = uint32_t(saturate(half(v, false), lo, hi, clipped));
        uint32_t r1 = uint32_t(saturate(half(v, true), lo, hi, clipped));
        if (clipped) c.q_ = 1;
        R[i.d] = (r0 & 0xFFFF) | (r1 << 16);
    }

    // PKHBT (Rn's bottom, Rm << sa on top) and PKHTB (Rn's top, Rm >> sa arithmetic below).
    template <bool TopBottom>
    static void pkh(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        if (TopBottom) {
            uint32_t low = uint32_t(int32_t(R[i.m]) >> (i.sa > 31 ? 31 : i.sa));
            R[i.d] = (R[i.n] & 0xFFFF0000u) | (low & 0xFFFF);
        } else {
            R[i.d] = (R[i.n] & 0xFFFF) | ((R[i.m] << i.sa) & 0xFFFF0000u);
        }
    }

    // SMUL<x><y>, SMLA<x><y>: halfwords picked by N (Rn) and M (Rm); the sum sets Q when it
    // leaves 32 bits.
    template <bool Acc, bool N, bool M>
    static void smulxy(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        int64_t p = int64_t(half(R[i.n], N)) * half(R[i.m], M);
        if (Acc) {
            p += int32_t(R[i.a]);
            if (p != int32_t(p)) c.q_ = 1;
        }
        R[i.d] = uint32_t(p);
    }

    // SMULW<y>, SMLAW<y>: bits 47:16 of Rn times a halfword of Rm (plus Ra << 16).
    template <bool Acc, bool M>
    static void smulw(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        int64_t p = int64_t(int32_t(R[i.n])) * half(R[i.m], M);
        if (Acc) p += int64_t(int32_t(R[i.a])) * 65536;
        int64_t r = p >> 16;
        if (Acc && r != int32_t(r)) c.q_ = 1;
        R[i.d] = uint32_t(r);
    }

    // SMUAD, SMLAD, SMUSD, SMLSD (and X: Rm's halfwords swapped): the two halfword products
    // summed (or the top one subtracted), plus Ra; Q when the result leaves 32 bits.
    template <bool Acc, bool Subtract, bool X>
    static void dual(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint32_t n = R[i.n], m = X ? ror32(R[i.m], 16) : R[i.m];
        int64_t p1 = int64_t(half(n, false)) * half(m, false);
        int64_t p2 = int64_t(half(n, true)) * half(m, true);
        int64_t r = Subtract ? p1 - p2 : p1 + p2;
        if (Acc) r += int32_t(R[i.a]);
        if (r != int32_t(r)) c.q_ = 1;
        R[i.d] = uint32_t(r);
    }

    // SMLALD, SMLSLD (X: swapped): the dual products into RdHi:RdLo (d = RdLo, a = RdHi).
    template <bool Subtract, bool X>
    static void dualLong(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint32_t n = R[i.n], m = X ? ror32(R[i.m], 16) : R[i.m];
        int64_t p1 = int64_t(half(n, false)) * half(m, false);
        int64_t p2 = int64_t(half(n, true)) * half(m, true);
        uint64_t r = (uint64_t(R[i.a]) << 32 | R[i.d]) + uint64_t(Subtract ? p1 - p2 : p1 + p2);
        R[i.d] = uint32_t(r);
        R[i.a] = uint32_t(r >> 32);
    }

    // SMLAL<x><y>: a halfword product into RdHi:RdLo.
    template <bool N, bool M>
    static void smlalxy(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        int64_t p = int64_t(half(R[i.n], N)) * half(R[i.m], M);
        uint64_t r = (uint64_t(R[i.a]) << 32 | R[i.d]) + uint64_t(p);
        R[i.d] = uint32_t(r);
        R[i.a] = uint32_t(r >> 32);
    }

    // SMMUL, SMMLA (Acc 1), SMMLS (Acc -1): the top word of Ra:0 plus or minus Rn * Rm,
    // rounded (Round) by adding 0x80000000 first. Taken modulo 2^64, as the top word is.
    template <int Acc, bool Round>
    static void smmul(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint64_t p = uint64_t(int64_t(int32_t(R[i.n])) * int32_t(R[i.m]));
        uint64_t r = Acc == 0 ? p : (uint64_t(R[i.a]) << 32) + (Acc > 0 ? p : -p);
        if (Round) r += 0x80000000u;
        R[i.d] = uint32_t(r >> 32);
    }

    static void umaal(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint64_t r = uint64_t(R[i.n]) * R[i.m] + R[i.a] + R[i.d];
        R[i.d] = uint32_t(r);
        R[i.a] = uint32_t(r >> 32);
    }

    // USAD8, USADA8: the sum of the bytes' absolute differences (plus Ra).
    template <bool Acc>
    static void usad8(ThumbCore& c, const Insn& i) {
        DSP_ONLY;
        uint32_t n = R[i.n], m = R[i.m], sum = Acc ? R[i.a] : 0;
        for (unsigned k = 0; k < 32; k += 8) {
            int32_t x = int32_t((n >> k) & 0xFF), y = int32_t((m >> k) & 0xFF);
            sum += uint32_t(x > y ? x - y : y - x);
        }
        R[i.d] = sum;
    }

#undef DSP_ONLY
#undef R
};

namespace {

using X = ThumbDsp::Exec;

// SP and PC are no operands of the extension's instructions.
inline bool bad(unsigned r) { return r == 13 || r == 15; }

void set(Insn& o, ExecFn fn, unsigned d, unsigned n = 0, unsigned m = 0) {
    o.fn = fn;
    o.d = uint8_t(d);
    o.n = uint8_t(n);
    o.m = uint8_t(m);
    o.imm = 0;
}

void undefined(Insn& o) { set(o, &ThumbHandlers::undefined, 0); }

template <Prefix P>
ExecFn parallelFor(unsigned op) {
    switch (op) {
        case 0:
            return &X::parallel<P, kAdd8>;
        case 1:
            return &X::parallel<P, kAdd16>;
        case 2:
            return &X::parallel<P, kAsx>;
        case 4:
            return &X::parallel<P, kSub8>;
        case 5:
            return &X::parallel<P, kSub16>;
        case 6:
            return &X::parallel<P, kSax>;
        default:
            return nullptr;
    }
}

template <template <bool, bool> class Pick>
ExecFn byHalves(unsigned nm) {
    switch (nm & 3) {
        case 0:
            return Pick<false, false>::fn;
        case 1:
            return Pick<false, true>::fn;
        case 2:
            return Pick<true, false>::fn;
        default:
            return Pick<true, true>::fn;
    }
}
template <bool N, bool M>
struct Smul {
    static constexpr ExecFn fn = &X::smulxy<false, N, M>;
};
template <bool N, bool M>
struct Smla {
    static constexpr ExecFn fn = &X::smulxy<true, N, M>;
};
template <bool N, bool M>
struct Smlal {
    static constexpr ExecFn fn = &X::smlalxy<N, M>;
};

// Calls f with std::integral_constant<size_t, K> for each K below N.
template <class F, size_t... K>
void forEach(F f, std::index_sequence<K...>) {
    (f(std::integral_constant<size_t, K>()), ...);
}
template <size_t N, class F>
void forEach(F f) {
    forEach(f, std::make_index_sequence<N>());
}

}  // namespace

// Every handler of the extension works on registers alone and cannot fault but for the
// extension being off: its fast forms decline then, and the full handler raises the fault.
struct ThumbDsp::Fast : ThumbFast::Forms {
    template <ExecFn F>
    static const Insn* step(ThumbCore& c, const Insn* i) {
        if (!c.dsp_) return decline(c, i);
        F(c, *i);
        return next(i);
    }
    // No register field is checked for the PC: the decoder turns it down as any operand (an
    // extend's Rn 15 means no addend, and is not read).
    template <ExecFn F>
    static void add(ThumbFast::Table& t) {
        Forms::add<&step<F>>(t, F, 0);
    }
};

void ThumbDsp::addFastForms(ThumbFast::Table& t) {
    using F = Fast;
    forEach<36>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        F::add<&X::parallel<Prefix(K / 6), LaneOp(K % 6)>>(t);
    });
    forEach<8>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        constexpr bool a = K & 4, b = K & 2, x = K & 1;
        F::add<&X::smulxy<a, b, x>>(t);
        F::add<&X::dual<a, b, x>>(t);
    });
    forEach<4>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        constexpr bool a = K & 2, b = K & 1;
        F::add<&X::extend16<a, b>>(t);
        F::add<&X::qarith<a, b>>(t);
        F::add<&X::smulw<a, b>>(t);
        F::add<&X::dualLong<a, b>>(t);
        F::add<&X::smlalxy<a, b>>(t);
        F::add<&X::extendAdd<a, b ? 16 : 8>>(t);
    });
    forEach<6>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        F::add<&X::smmul<int(K / 2) - 1, bool(K & 1)>>(t);  // SMMLS, SMMUL, SMMLA
    });
    F::add<&X::sat16<false>>(t);
    F::add<&X::sat16<true>>(t);
    F::add<&X::pkh<false>>(t);
    F::add<&X::pkh<true>>(t);
    F::add<&X::usad8<false>>(t);
    F::add<&X::usad8<true>>(t);
    F::add<&X::sel>(t);
    F::add<&X::umaal>(t);
}

void ThumbCore::setDspExtension(bool on) {
    dsp_ = on;
    if (!on) ge_ = 0;
}

void ThumbDsp::decodePackHalfword(Insn& o, uint32_t hw1, uint32_t hw2) {
    unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15, rm = hw2 & 15;
    if ((hw1 & 0x10) || (hw2 & 0x10) || bad(rd) || bad(rn) || bad(rm)) return undefined(o);
    unsigned imm5 = ((hw2 >> 12) & 7) << 2 | ((hw2 >> 6) & 3);
    bool tb = hw2 & 0x20;
    set(o, tb ? &X::pkh<true> : &X::pkh<false>, rd, rn, rm);
    o.sa = uint8_t(tb && imm5 == 0 ? 32 : imm5);
}

void ThumbDsp::decodeSaturate16(Insn& o, uint32_t hw1, uint32_t hw2) {
    unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15;
    if ((hw2 & 0x30) || bad(rd) || bad(rn)) return undefined(o);
    bool sign = !(hw1 & 0x80);
    set(o, sign ? &X::sat16<true> : &X::sat16<false>, rd, rn);
    o.a = uint8_t((hw2 & 15) + (sign ? 1 : 0));
}

void ThumbDsp::decodeDataProcessingReg(Insn& o, uint32_t hw1, uint32_t hw2) {
    unsigned rn = hw1 & 15, rd = (hw2 >> 8) & 15, rm = hw2 & 15;
    unsigned op1 = (hw1 >> 4) & 15, op2 = (hw2 >> 4) & 15;
    if ((hw2 & 0xF000) != 0xF000 || bad(rd) || bad(rm)) return undefined(o);
    ExecFn fn = nullptr;
    if (op1 < 8 && (op2 & 8)) {  // extends; Rn 15: without an addend
        if (rn == 13) return undefined(o);
        bool add = rn != 15;
        switch (op1) {
            case 0:
                fn = add ? &X::extendAdd<true, 16> : nullptr;
                break;
            case 1:
                fn = add ? &X::extendAdd<false, 16> : nullptr;
                break;
            case 2:
                fn = add ? &X::extend16<true, true> : &X::extend16<true, false>;
                break;
            case 3:
                fn = add ? &X::extend16<false, true> : &X::extend16<false, false>;
                break;
            case 4:
                fn = add ? &X::extendAdd<true, 8> : nullptr;
                break;
            case 5:
                fn = add ? &X::extendAdd<false, 8> : nullptr;
                break;
            default:
                break;
        }
        if (!fn) return undefined(o);
        set(o, fn, rd, rn, rm);
        o.sa = uint8_t(((hw2 >> 4) & 3) * 8);
        return;
    }
    if (bad(rn)) return undefined(o);
    if ((op1 & 8) && !(op2 & 8)) {  // parallel add/subtract: op2 bit 2 unsigned
        static constexpr ExecFn (*const kByPrefix[8])(unsigned) = {
            &parallelFor<kS>, &parallelFor<kQ>,  &parallelFor<kSH>, nullptr,
            &parallelFor<kU>, &parallelFor<kUQ>, &parallelFor<kUH>, nullptr};
        if (kByPrefix[op2]) fn = kByPrefix[op2](op1 & 7);
    } else if ((op1 & 0xC) == 8 && (op2 & 0xC) == 8) {
        static constexpr ExecFn kSaturating[4] = {&X::qarith<false, false>, &X::qarith<false, true>,
                                                  &X::qarith<true, false>, &X::qarith<true, true>};
        if ((op1 & 3) == 0) fn = kSaturating[op2 & 3];
        if ((op1 & 3) == 2 && (op2 & 3) == 0) fn = &X::sel;
    }
    if (!fn) return undefined(o);
    set(o, fn, rd, rn, rm);
}

void ThumbDsp::decodeMultiply(Insn& o, uint32_t hw1, uint32_t hw2) {
    unsigned rn = hw1 & 15, ra = hw2 >> 12, rd = (hw2 >> 8) & 15, rm = hw2 & 15;
    unsigned op1 = (hw1 >> 4) & 7;
    if (bad(rn) || bad(rm)) return undefined(o);
    ExecFn fn = nullptr;
    if (hw1 & 0x80) {  // long: RdLo in bits 15:12, RdHi in 11:8
        unsigned op2 = (hw2 >> 4) & 15;
        if (op1 == 4 && (op2 & 12) == 8) fn = byHalves<Smlal>(op2);
        if (op1 == 4 && (op2 & 14) == 12)
            fn = (op2 & 1) ? &X::dualLong<false, true> : &X::dualLong<false, false>;
        if (op1 == 5 && (op2 & 14) == 12)
            fn = (op2 & 1) ? &X::dualLong<true, true> : &X::dualLong<true, false>;
        if (op1 == 6 && op2 == 6) fn = &X::umaal;
        if (!fn || bad(ra) || bad(rd) || ra == rd) return undefined(o);
        set(o, fn, ra, rn, rm);
        o.a = uint8_t(rd);
        return;
    }
    if ((hw2 & 0xC0) || bad(rd) || ra == 13) return undefined(o);
    unsigned op2 = (hw2 >> 4) & 3;
    bool acc = ra != 15;
    switch (op1) {
        case 1:
            fn = acc ? byHalves<Smla>(op2) : byHalves<Smul>(op2);
            break;
        case 2:
        case 4: {
            if (op2 & 2) break;
            bool x = op2 & 1, sub = op1 == 4;
            if (acc)
                fn = sub ? (x ? &X::dual<true, true, true> : &X::dual<true, true, false>)
                         : (x ? &X::dual<true, false, true> : &X::dual<true, false, false>);
            else
                fn = sub ? (x ? &X::dual<false, true, true> : &X::dual<false, true, false>)
                         : (x ? &X::dual<false, false, true> : &X::dual<false, false, false>);
            break;
        }
        case 3:
            if (op2 & 2) break;
            fn = acc ? ((op2 & 1) ? &X::smulw<true, true> : &X::smulw<true, false>)
                     : ((op2 & 1) ? &X::smulw<false, true> : &X::smulw<false, false>);
            break;
        case 5:
            if (op2 & 2) break;
            fn = acc ? ((op2 & 1) ? &X::smmul<1, true> : &X::smmul<1, false>)
                     : ((op2 & 1) ? &X::smmul<0, true> : &X::smmul<0, false>);
            break;
        case 6:
            if ((op2 & 2) || !acc) break;
            fn = (op2 & 1) ? &X::smmul<-1, true> : &X::smmul<-1, false>;
            break;
        case 7:
            if (op2) break;
            fn = acc ? &X::usad8<true> : &X::usad8<false>;
            break;
        default:
            break;
    }
    if (!fn) return undefined(o);
    set(o, fn, rd, rn, rm);
    o.a = uint8_t(ra);
}

}  // namespace coremodel
