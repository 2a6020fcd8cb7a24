#include "tests/coremodel/DspReference.h"

#include <cstdint>

namespace coremodeltest {

namespace {

using Int = __int128;  // wide enough for every intermediate result

// Bits [hi:lo] of x, as an unsigned or a signed integer.
Int UInt(uint64_t x, unsigned hi, unsigned lo) {
    unsigned w = hi - lo + 1;
    return Int((x >> lo) & ((w == 64 ? 0 : (uint64_t(1) << w)) - 1));
}
Int SInt(uint64_t x, unsigned hi, unsigned lo) {
    unsigned w = hi - lo + 1;
    Int u = UInt(x, hi, lo);
    return u >= (Int(1) << (w - 1)) ? u - (Int(1) << w) : u;
}
// The low `bits` bits of i, placed at `at`.
uint32_t Bits(Int i, unsigned bits, unsigned at = 0) {
    return (uint32_t(uint64_t(i) & ((uint64_t(1) << bits) - 1))) << at;
}
Int SignedSatQ(Int i, unsigned n, bool& sat) {
    Int hi = (Int(1) << (n - 1)) - 1, lo = -(Int(1) << (n - 1));
    if (i > hi) return sat = true, hi;
    if (i < lo) return sat = true, lo;
    return i;
}
Int UnsignedSatQ(Int i, unsigned n, bool& sat) {
    Int hi = (Int(1) << n) - 1;
    if (i > hi) return sat = true, hi;
    if (i < 0) return sat = true, 0;
    return i;
}
// Division rounding towards minus infinity, as the halving forms' bit selection does.
Int Half(Int i) { return i >= 0 ? i / 2 : -((-i + 1) / 2); }
uint32_t Ror(uint32_t x, unsigned r) { return r ? (x >> r) | (x << (32 - r)) : x; }

struct State {
    uint32_t psr;  // APSR: N Z C V Q (31:27), GE (19:16)
    bool q() const { return psr >> 27 & 1; }
    unsigned ge(unsigned i) const { return psr >> (16 + i) & 1; }
    void setQ() { psr |= 1u << 27; }
    void setGe(unsigned ge) { psr = (psr & ~0x000F0000u) | (ge & 15) << 16; }
};

// The parallel family: `prefix` 0 S, 1 Q, 2 SH, 3 U, 4 UQ, 5 UH; `op` one of "add16",
// "asx", "sax", "sub16", "add8", "sub8" given as the two lane rules below.
enum class Op { Add16, Asx, Sax, Sub16, Add8, Sub8 };

uint32_t parallel(unsigned prefix, Op op, uint32_t n, uint32_t m, State& s) {
    const bool isSigned = prefix < 3;
    auto val = [&](uint32_t x, unsigned hi, unsigned lo) {
        return isSigned ? SInt(x, hi, lo) : UInt(x, hi, lo);
    };
    Int r[4];
    unsigned lanes, width;
    switch (op) {
        case Op::Add16:
            r[0] = val(n, 15, 0) + val(m, 15, 0);
            r[1] = val(n, 31, 16) + val(m, 31, 16);
            lanes = 2, width = 16;
            break;
        case Op::Sub16:
            r[0] = val(n, 15, 0) - val(m, 15, 0);
            r[1] = val(n, 31, 16) - val(m, 31, 16);
            lanes = 2, width = 16;
            break;
        case Op::Asx:  // diff = n.lo - m.hi, sum = n.hi + m.lo
            r[0] = val(n, 15, 0) - val(m, 31, 16);
            r[1] = val(n, 31, 16) + val(m, 15, 0);
            lanes = 2, width = 16;
            break;
        case Op::Sax:  // sum = n.lo + m.hi, diff = n.hi - m.lo
            r[0] = val(n, 15, 0) + val(m, 31, 16);
            r[1] = val(n, 31, 16) - val(m, 15, 0);
            lanes = 2, width = 16;
            break;
        case Op::Add8:
        case Op::Sub8:
            for (unsigned k = 0; k < 4; ++k)
                r[k] = op == Op::Add8 ? val(n, 8 * k + 7, 8 * k) + val(m, 8 * k + 7, 8 * k)
                                      : val(n, 8 * k + 7, 8 * k) - val(m, 8 * k + 7, 8 * k);
            lanes = 4, width = 8;
            break;
    }
    // Which lanes added (for the unsigned GE rule: a carry out of the lane).
    bool added[4] = {op == Op::Add16 || op == Op::Add8 || op == Op::Sax,
                     op == Op::Add16 || op == Op::Add8 || op == Op::Asx, op == Op::Add8,
                     op == Op::Add8};
    uint32_t result = 0;
    unsigned ge = 0;
    bool unused = false;
    for (unsigned k = 0; k < lanes; ++k) {
        Int v = r[k];
        bool g = false;
        switch (prefix) {
            case 0:
                g = v >= 0;
                break;
            case 3:
                g = added[k] ? v >= (Int(1) << width) : v >= 0;
                break;
            case 1:
                v = SignedSatQ(v, width, unused);
                break;
            case 4:
                v = UnsignedSatQ(v, width, unused);
                break;
            default:
                v = Half(v);
                break;
        }
        result |= Bits(v, width, k * width);
        if (g) ge |= width == 16 ? 3u << (2 * k) : 1u << k;
    }
    if (prefix == 0 || prefix == 3) s.setGe(ge);
    return result;
}

struct Wide {
    uint32_t lo, hi;
};

Wide compute(unsigned insn, const dsp_in& in, State& s) {
    const uint32_t n = in.n, m = in.m, a = in.acc;
    const Int acc64 = SInt(uint64_t(in.hi) << 32 | in.acc, 63, 0);
    bool sat = false;
    auto one = [](Int v) { return Wide{Bits(v, 32), 0}; };
    auto longResult = [](Int v) { return Wide{Bits(v, 32), Bits(v >> 32, 32)}; };
    auto q = [&](Int v) {  // a 32-bit result that sets Q when it does not fit
        if (v != SInt(uint64_t(v), 31, 0)) s.setQ();
        return Wide{Bits(v, 32), 0};
    };
    auto halfOf = [](uint32_t x, bool top) { return top ? SInt(x, 31, 16) : SInt(x, 15, 0); };
    switch (insn) {
#define PAR(P, idx)                                    \
    case DSP_##P##ADD16:                               \
        return one(parallel(idx, Op::Add16, n, m, s)); \
    case DSP_##P##ASX:                                 \
        return one(parallel(idx, Op::Asx, n, m, s));   \
    case DSP_##P##SAX:                                 \
        return one(parallel(idx, Op::Sax, n, m, s));   \
    case DSP_##P##SUB16:                               \
        return one(parallel(idx, Op::Sub16, n, m, s)); \
    case DSP_##P##ADD8:                                \
        return one(parallel(idx, Op::Add8, n, m, s));  \
    case DSP_##P##SUB8:                                \
        return one(parallel(idx, Op::Sub8, n, m, s));
        PAR(S, 0)
        PAR(Q, 1)
        PAR(SH, 2)
        PAR(U, 3)
        PAR(UQ, 4)
        PAR(UH, 5)
#undef PAR
        case DSP_SEL: {
            uint32_t r = 0;
            for (unsigned k = 0; k < 4; ++k)
                r |= Bits(UInt(s.ge(k) ? n : m, 8 * k + 7, 8 * k), 8, 8 * k);
            return {r, 0};
        }
        // QADD Rd, Rm, Rn: Rm + Rn; QDADD: Rm + sat(2 * Rn).
        case DSP_QADD:
        case DSP_QSUB:
        case DSP_QDADD:
        case DSP_QDSUB: {
            Int x = SInt(n, 31, 0), y = SInt(m, 31, 0);
            if (insn == DSP_QDADD || insn == DSP_QDSUB) {
                bool sat1 = false;
                y = SignedSatQ(2 * y, 32, sat1);
                if (sat1) s.setQ();
            }
            Int r = insn == DSP_QADD || insn == DSP_QDADD ? x + y : x - y;
            r = SignedSatQ(r, 32, sat);
            if (sat) s.setQ();
            return one(r);
        }
        case DSP_PKHBT_0:
        case DSP_PKHBT_1:
        case DSP_PKHBT_16:
        case DSP_PKHBT_31: {
            unsigned sh = insn == DSP_PKHBT_0    ? 0
                          : insn == DSP_PKHBT_1  ? 1
                          : insn == DSP_PKHBT_16 ? 16
                                                 : 31;
            uint32_t op2 = m << sh;
            return {Bits(UInt(op2, 31, 16), 16, 16) | Bits(UInt(n, 15, 0), 16), 0};
        }
        case DSP_PKHTB_1:
        case DSP_PKHTB_16:
        case DSP_PKHTB_32: {
            unsigned sh = insn == DSP_PKHTB_1 ? 1 : insn == DSP_PKHTB_16 ? 16 : 32;
            Int op2 = SInt(m, 31, 0);
            for (unsigned k = 0; k < sh; ++k) op2 = Half(op2);  // arithmetic shift right
            return {Bits(UInt(n, 31, 16), 16, 16) | Bits(op2, 16), 0};
        }
        case DSP_SXTAB_0:
        case DSP_SXTAB_8:
        case DSP_SXTAB_24:
            return one(SInt(n, 31, 0) + SInt(Ror(m, insn == DSP_SXTAB_0   ? 0
                                                    : insn == DSP_SXTAB_8 ? 8
                                                                          : 24),
                                             7, 0));
        case DSP_UXTAB_0:
        case DSP_UXTAB_16:
            return one(UInt(n, 31, 0) + UInt(Ror(m, insn == DSP_UXTAB_0 ? 0 : 16), 7, 0));
        case DSP_SXTAH_0:
        case DSP_SXTAH_16:
            return one(SInt(n, 31, 0) + SInt(Ror(m, insn == DSP_SXTAH_0 ? 0 : 16), 15, 0));
        case DSP_UXTAH_0:
        case DSP_UXTAH_24:
            return one(UInt(n, 31, 0) + UInt(Ror(m, insn == DSP_UXTAH_0 ? 0 : 24), 15, 0));
        case DSP_SXTAB16_0:
        case DSP_SXTAB16_8: {
            uint32_t r = Ror(m, insn == DSP_SXTAB16_0 ? 0 : 8);
            return {Bits(UInt(n, 15, 0) + SInt(r, 7, 0), 16) |
                        Bits(UInt(n, 31, 16) + SInt(r, 23, 16), 16, 16),
                    0};
        }
        case DSP_UXTAB16_0:
        case DSP_UXTAB16_24: {
            uint32_t r = Ror(m, insn == DSP_UXTAB16_0 ? 0 : 24);
            return {Bits(UInt(n, 15, 0) + UInt(r, 7, 0), 16) |
                        Bits(UInt(n, 31, 16) + UInt(r, 23, 16), 16, 16),
                    0};
        }
        case DSP_SXTB16_0:
        case DSP_SXTB16_16: {
            uint32_t r = Ror(m, insn == DSP_SXTB16_0 ? 0 : 16);
            return {Bits(SInt(r, 7, 0), 16) | Bits(SInt(r, 23, 16), 16, 16), 0};
        }
        case DSP_UXTB16_0:
        case DSP_UXTB16_8: {
            uint32_t r = Ror(m, insn == DSP_UXTB16_0 ? 0 : 8);
            return {Bits(UInt(r, 7, 0), 16) | Bits(UInt(r, 23, 16), 16, 16), 0};
        }
        case DSP_SSAT16_1:
        case DSP_SSAT16_8:
        case DSP_SSAT16_16:
        case DSP_USAT16_0:
        case DSP_USAT16_7:
        case DSP_USAT16_15: {
            const bool sgn = insn <= DSP_SSAT16_16;
            const unsigned bits = insn == DSP_SSAT16_1    ? 1
                                  : insn == DSP_SSAT16_8  ? 8
                                  : insn == DSP_SSAT16_16 ? 16
                                  : insn == DSP_USAT16_0  ? 0
                                  : insn == DSP_USAT16_7  ? 7
                                                          : 15;
            bool s1 = false, s2 = false;
            Int lo =
                sgn ? SignedSatQ(SInt(n, 15, 0), bits, s1) : UnsignedSatQ(SInt(n, 15, 0), bits, s1);
            Int hi = sgn ? SignedSatQ(SInt(n, 31, 16), bits, s2)
                         : UnsignedSatQ(SInt(n, 31, 16), bits, s2);
            if (s1 || s2) s.setQ();
            return {Bits(lo, 16) | Bits(hi, 16, 16), 0};
        }
        case DSP_SMULBB:
        case DSP_SMULBT:
        case DSP_SMULTB:
        case DSP_SMULTT: {
            unsigned k = insn - DSP_SMULBB;
            return one(halfOf(n, k & 2) * halfOf(m, k & 1));
        }
        case DSP_SMLABB:
        case DSP_SMLABT:
        case DSP_SMLATB:
        case DSP_SMLATT: {
            unsigned k = insn - DSP_SMLABB;
            return q(halfOf(n, k & 2) * halfOf(m, k & 1) + SInt(a, 31, 0));
        }
        case DSP_SMULWB:
        case DSP_SMULWT:
            return one((SInt(n, 31, 0) * halfOf(m, insn == DSP_SMULWT)) >> 16);
        case DSP_SMLAWB:
        case DSP_SMLAWT: {
            Int r = SInt(n, 31, 0) * halfOf(m, insn == DSP_SMLAWT) + SInt(a, 31, 0) * 65536;
            Int top = r >> 16;  // bits 47:16
            if (top != SInt(uint64_t(top), 31, 0)) s.setQ();
            return {Bits(top, 32), 0};
        }
        case DSP_SMUAD:
        case DSP_SMUADX:
        case DSP_SMUSD:
        case DSP_SMUSDX:
        case DSP_SMLAD:
        case DSP_SMLADX:
        case DSP_SMLSD:
        case DSP_SMLSDX: {
            const bool x = insn == DSP_SMUADX || insn == DSP_SMUSDX || insn == DSP_SMLADX ||
                           insn == DSP_SMLSDX;
            const bool sub =
                insn == DSP_SMUSD || insn == DSP_SMUSDX || insn == DSP_SMLSD || insn == DSP_SMLSDX;
            const bool accumulate = insn >= DSP_SMLAD;
            uint32_t op2 = x ? Ror(m, 16) : m;
            Int p1 = SInt(n, 15, 0) * SInt(op2, 15, 0), p2 = SInt(n, 31, 16) * SInt(op2, 31, 16);
            Int r = (sub ? p1 - p2 : p1 + p2) + (accumulate ? SInt(a, 31, 0) : 0);
            return q(r);
        }
        case DSP_SMLALD:
        case DSP_SMLALDX:
        case DSP_SMLSLD:
        case DSP_SMLSLDX: {
            const bool x = insn == DSP_SMLALDX || insn == DSP_SMLSLDX;
            const bool sub = insn == DSP_SMLSLD || insn == DSP_SMLSLDX;
            uint32_t op2 = x ? Ror(m, 16) : m;
            Int p1 = SInt(n, 15, 0) * SInt(op2, 15, 0), p2 = SInt(n, 31, 16) * SInt(op2, 31, 16);
            return longResult((sub ? p1 - p2 : p1 + p2) + acc64);
        }
        case DSP_SMLALBB:
        case DSP_SMLALBT:
        case DSP_SMLALTB:
        case DSP_SMLALTT: {
            unsigned k = insn - DSP_SMLALBB;
            return longResult(halfOf(n, k & 2) * halfOf(m, k & 1) + acc64);
        }
        case DSP_SMMUL:
        case DSP_SMMULR:
        case DSP_SMMLA:
        case DSP_SMMLAR:
        case DSP_SMMLS:
        case DSP_SMMLSR: {
            const bool round = insn == DSP_SMMULR || insn == DSP_SMMLAR || insn == DSP_SMMLSR;
            Int p = SInt(n, 31, 0) * SInt(m, 31, 0);
            Int base =
                insn == DSP_SMMUL || insn == DSP_SMMULR ? 0 : SInt(a, 31, 0) * (Int(1) << 32);
            Int r = (insn == DSP_SMMLS || insn == DSP_SMMLSR ? base - p : base + p) +
                    (round ? Int(0x80000000u) : 0);
            return one(r >> 32);
        }
        case DSP_UMAAL:
            return longResult(UInt(n, 31, 0) * UInt(m, 31, 0) + UInt(in.hi, 31, 0) +
                              UInt(in.acc, 31, 0));
        case DSP_USAD8:
        case DSP_USADA8: {
            Int sum = insn == DSP_USADA8 ? UInt(a, 31, 0) : 0;
            for (unsigned k = 0; k < 4; ++k) {
                Int d = UInt(n, 8 * k + 7, 8 * k) - UInt(m, 8 * k + 7, 8 * k);
                sum += d < 0 ? -d : d;
            }
            return one(sum);
        }
        default:
            return {0xDEADBEEFu, 0xDEADBEEFu};
    }
}

const char* const kNames[DSP_INSN_COUNT] = {
#define DSP_INSN(id, shape, mnemonic, extra) mnemonic " " extra,
    DSP_INSNS
#undef DSP_INSN
};

}  // namespace

dsp_out dspReference(unsigned insn, const dsp_in& in) {
    State s{in.psr};
    Wide w = compute(insn, in, s);
    return dsp_out{w.lo, w.hi, s.psr};
}

const char* dspName(unsigned insn) { return insn < DSP_INSN_COUNT ? kNames[insn] : "?"; }

}  // namespace coremodeltest
