// Single-precision arithmetic in integers: each operand unpacked to sign, exponent and a
// mantissa with its leading one at bit 23, the exact result (or one carrying a sticky bit
// below every bit the rounding looks at) formed in 64 bits, then rounded once.
#include "coremodel/ThumbFpArith.h"

#include <cmath>

namespace coremodel::fp {

namespace {

enum Kind : uint8_t { Zero, Number, Inf, QNaN, SNaN };

// Only a Number carries a meaningful exp and mant; the other kinds leave both at 0, so callers
// sort out the kinds before doing arithmetic on them.
struct Val {
    Kind kind;
    bool sign;
    int exp;        // value = mant * 2^exp
    uint64_t mant;  // leading one at bit 23 (numbers only)
    // The operand as it came in, not as it was read: a flushed subnormal has kind Zero but still
    // has its fraction here, so test kind before using bits as a value.
    uint32_t bits;
};

// Sorts an operand into its kind. It can set kIdc in the caller's fpscr, so it belongs ahead of
// any early return that should still report a flushed input.
Val unpack(uint32_t a, uint32_t& fpscr) {
    Val v{Zero, bool(a >> 31), 0, 0, a};
    const unsigned e = a >> 23 & 0xFF;
    const uint32_t f = a & 0x7FFFFF;
    if (e == 0) {
        if (f == 0) return v;
        if (fpscr & kFz) {
            fpscr |= kIdc;
            return v;  // a zero of the same sign
        }
        int exp = -149;
        // Moves a subnormal's leading one up to bit 23 so later code needs no special case. For f
        // = 1 the loop shifts 23 times and ends with mant 2^23 and exp -172, still 2^-149.
        uint64_t m = f;
        while (!(m & 0x800000)) m <<= 1, --exp;
        v.kind = Number, v.exp = exp, v.mant = m;
        return v;
    }
    if (e == 255) {
        v.kind = f == 0 ? Inf : (f & 0x400000) ? QNaN : SNaN;
        return v;
    }
    // 150 is the bias 127 plus the 23 fraction bits, because mant is an integer: 1.0 has e = 127
    // and becomes 0x800000 * 2^-23.
    v.kind = Number, v.exp = int(e) - 150, v.mant = f | 0x800000;
    return v;
}

inline bool isNaN(const Val& v) { return v.kind == QNaN || v.kind == SNaN; }
inline uint32_t zero(bool sign) { return sign ? 0x80000000u : 0; }
inline uint32_t inf(bool sign) { return zero(sign) | 0x7F800000u; }

uint32_t defaultNaN(uint32_t& fpscr) {
    fpscr |= kIoc;
    return kDefaultNaN;
}

// fpscr0 supplies the control bit and fpscr collects the flags. A signalling NaN raises Invalid
// even when kDn then replaces its payload.
uint32_t processNaN(const Val& v, uint32_t fpscr0, uint32_t& fpscr) {
    uint32_t r = v.bits;
    if (v.kind == SNaN) {
        fpscr |= kIoc;
        r |= 0x400000;
    }
    return (fpscr0 & kDn) ? kDefaultNaN : r;
}

// The NaN the processor returns among the operands: the first signalling one, else the first
// quiet one.
bool processNaNs(const Val* ops, unsigned count, uint32_t& fpscr, uint32_t& result) {
    const uint32_t control = fpscr;
    for (unsigned k = 0; k < count; ++k)
        if (ops[k].kind == SNaN) return result = processNaN(ops[k], control, fpscr), true;
    // A second pass, since a signalling NaN in a later operand outranks a quiet one in an earlier
    // operand.
    for (unsigned k = 0; k < count; ++k)
        if (ops[k].kind == QNaN) return result = processNaN(ops[k], control, fpscr), true;
    return false;
}

// m must not be zero: __builtin_clzll is undefined there. This is why round's callers deal with
// zero results first.
inline int topBit(uint64_t m) { return 63 - __builtin_clzll(m); }

// Whether the rounding of a magnitude with the discarded part `rem` of `half * 2` goes up.
inline bool roundsUp(Rounding r, bool sign, unsigned __int128 rem, unsigned __int128 half,
                     bool odd) {
    // Decides on the magnitude, so the directed modes look at the sign: RP grows positive values
    // and RM negative ones. The rem != 0 tests matter when nothing was discarded: rem and half are
    // then both 0 and would otherwise look like a tie.
    switch (r) {
        case RN:
            return rem != 0 && (rem > half || (rem == half && odd));
        case RA:
            return rem >= half && rem != 0;
        case RP:
            return rem != 0 && !sign;
        case RM:
            return rem != 0 && sign;
        default:
            return false;
    }
}

// Rounds the non-zero value mant * 2^exp to single precision.
uint32_t round(bool sign, int exp, uint64_t mant, Rounding rounding, uint32_t& fpscr) {
    // Independent of where the leading one sits, so callers may pass a mantissa of any width. With
    // mant 2^46 and exp -46, e is 0.
    const int e = exp + topBit(mant);  // value in [2^e, 2^(e+1))
    // The test uses the exponent before rounding, so a value just under 2^-126 is flushed even if
    // rounding would have carried it up to the smallest normal. Underflow is raised here without
    // Inexact.
    if ((fpscr & kFz) && e < -126) {
        fpscr |= kUfc;
        return zero(sign);
    }
    int biased = e + 127 > 0 ? e + 127 : 0;
    // The weight of the result's last bit: 23 places below the leading one for a normal, fixed at
    // 2^-149 once the exponent field is 0.
    const int quantum = biased == 0 ? -149 : e - 23;
    const int shift = quantum - exp;
    uint64_t intm;
    unsigned __int128 rem = 0, half = 0;
    if (shift <= 0) {
        intm = mant << -shift;
    } else {
        // The cap keeps the shift inside 128 bits without changing the outcome: a 64-bit mant
        // shifted by 100 leaves intm 0 and a non-zero rem far below half, just as a longer shift
        // would.
        const int s = shift > 100 ? 100 : shift;
        const unsigned __int128 wide = mant;
        intm = uint64_t(wide >> s);
        rem = wide & (((unsigned __int128)1 << s) - 1);
        half = (unsigned __int128)1 << (s - 1);
    }
    if (roundsUp(rounding, sign, rem, half, intm & 1)) ++intm;
    if (biased == 0) {
        if (rem) fpscr |= kUfc | kIxc;       // tiny before rounding, and inexact
        return zero(sign) | uint32_t(intm);  // 2^23 is the smallest normal's encoding
    }
    // Rounding 0xFFFFFF up gives 2^24, one bit too wide; halving it loses nothing, as the low bit
    // is 0. This must precede the overflow test, because the carry can be what pushes the exponent
    // to 255.
    if (intm == (1u << 24)) intm >>= 1, ++biased;
    if (biased >= 255) {
        fpscr |= kOfc | kIxc;
        // Modes that round away from zero for this sign give infinity; the others stop at the
        // largest finite value, 0x7F7FFFFF.
        const bool toInf = rounding == RN || rounding == RA || (rounding == RP && !sign) ||
                           (rounding == RM && sign);
        return toInf ? inf(sign) : zero(sign) | 0x7F7FFFFFu;
    }
    if (rem) fpscr |= kIxc;
    return zero(sign) | uint32_t(biased) << 23 | uint32_t(intm & 0x7FFFFF);
}

// x >> s with the bits shifted out kept as a sticky bit 0.
inline uint64_t shiftSticky(uint64_t x, int s) {
    // For x = 0b10001 and s = 3 the result is 0b11: the quotient 0b10 with bit 0 set for the lost
    // one. From 64 on the C++ shift would be undefined, so just the sticky bit is left.
    if (s <= 0) return x;
    if (s >= 64) return x != 0;
    return (x >> s) | ((x & ((uint64_t(1) << s) - 1)) != 0);
}

// The rounded sum of two exact values (signs, exponents, mantissas below bit 62).
uint32_t sumOf(bool sa, int ea, uint64_t ma, bool sb, int eb, uint64_t mb, Rounding rounding,
               uint32_t& fpscr) {
    // Both values are aligned to the larger exponent. Callers place leading ones at bit 60 or 61,
    // so the sum fits 64 bits, and a value must move a long way before it loses bits. Cancellation
    // is then slight, and the sticky bit stays well below the bits that round examines.
    const int ex = ea > eb ? ea : eb;
    ma = shiftSticky(ma, ex - ea);
    mb = shiftSticky(mb, ex - eb);
    uint64_t m;
    bool sign;
    if (sa == sb) {
        m = ma + mb, sign = sa;
    } else if (ma >= mb) {
        m = ma - mb, sign = sa;
    } else {
        m = mb - ma, sign = sb;
    }
    // Exact cancellation gives +0, or -0 when rounding towards minus infinity. It also keeps zero
    // away from round.
    if (m == 0) return zero(rounding == RM);
    return round(sign, ex, m, rounding, fpscr);
}

// Expects NaNs to have been handled by the caller: a NaN kind would fall through to the numeric
// path with a zero mantissa.
uint32_t addVals(const Val& a, const Val& b, uint32_t& fpscr) {
    const Rounding rm = fpscrRounding(fpscr);
    if (a.kind == Inf && b.kind == Inf && a.sign != b.sign) return defaultNaN(fpscr);
    if (a.kind == Inf || b.kind == Inf) return inf(a.kind == Inf ? a.sign : b.sign);
    if (a.kind == Zero && b.kind == Zero) return a.sign == b.sign ? zero(a.sign) : zero(rm == RM);
    if (a.kind == Zero) return round(b.sign, b.exp, b.mant, rm, fpscr);
    if (b.kind == Zero) return round(a.sign, a.exp, a.mant, rm, fpscr);
    // Moves both leading ones to bit 61 and lowers the exponents to match. For 1.0 + 1.0 both are
    // 2^61 * 2^-61; the sum 2^62 rounds to 2.0.
    return sumOf(a.sign, a.exp - 38, a.mant << 38, b.sign, b.exp - 38, b.mant << 38, rm, fpscr);
}

// Integer square root (floor) of m < 2^63.
uint64_t isqrt(uint64_t m) {
    // A double holds 53 bits, so for a larger m the estimate may be off; the loops correct it to
    // the exact floor, which sqrt relies on to tell exact roots from inexact ones.
    uint64_t r = uint64_t(std::sqrt(double(m)));
    while (r * r > m) --r;
    while ((r + 1) * (r + 1) <= m) ++r;
    return r;
}

}  // namespace

uint32_t add(uint32_t a, uint32_t b, uint32_t& fpscr) {
    // Both operands are unpacked before NaNs are considered, so a flushed subnormal sets kIdc even
    // when the other operand is a NaN.
    const Val ops[2] = {unpack(a, fpscr), unpack(b, fpscr)};
    uint32_t r;
    if (processNaNs(ops, 2, fpscr, r)) return r;
    return addVals(ops[0], ops[1], fpscr);
}

uint32_t sub(uint32_t a, uint32_t b, uint32_t& fpscr) {
    Val ops[2] = {unpack(a, fpscr), unpack(b, fpscr)};
    uint32_t r;
    if (processNaNs(ops, 2, fpscr, r)) return r;
    // Negated after the NaN check, so a NaN operand is returned with its own sign. bits keeps the
    // old sign, which addVals does not read.
    ops[1].sign = !ops[1].sign;
    return addVals(ops[0], ops[1], fpscr);
}

uint32_t mul(uint32_t a, uint32_t b, uint32_t& fpscr) {
    const Val ops[2] = {unpack(a, fpscr), unpack(b, fpscr)};
    uint32_t r;
    if (processNaNs(ops, 2, fpscr, r)) return r;
    const Val &x = ops[0], &y = ops[1];
    const bool sign = x.sign != y.sign;
    if ((x.kind == Inf && y.kind == Zero) || (x.kind == Zero && y.kind == Inf))
        return defaultNaN(fpscr);
    if (x.kind == Inf || y.kind == Inf) return inf(sign);
    if (x.kind == Zero || y.kind == Zero) return zero(sign);
    // Two 24-bit mantissas give at most 48 bits, so the product is exact and round does the sole
    // rounding.
    return round(sign, x.exp + y.exp, x.mant * y.mant, fpscrRounding(fpscr), fpscr);
}

uint32_t div(uint32_t a, uint32_t b, uint32_t& fpscr) {
    const Val ops[2] = {unpack(a, fpscr), unpack(b, fpscr)};
    uint32_t r;
    if (processNaNs(ops, 2, fpscr, r)) return r;
    const Val &x = ops[0], &y = ops[1];
    const bool sign = x.sign != y.sign;
    if ((x.kind == Inf && y.kind == Inf) || (x.kind == Zero && y.kind == Zero))
        return defaultNaN(fpscr);
    if (x.kind == Inf || y.kind == Zero) {
        // Division by Zero is raised for a finite non-zero dividend; infinity over zero is an
        // exact infinity, and 0/0 has already returned as Invalid.
        if (x.kind != Inf) fpscr |= kDzc;
        return inf(sign);
    }
    if (x.kind == Zero || y.kind == Inf) return zero(sign);
    // The mantissa ratio lies between 1/2 and 2, so the quotient has its leading one at bit 37 or
    // 38. That leaves at least 14 bits below the 24 kept, and a non-zero remainder can be folded
    // into bit 0 without disturbing a tie.
    const uint64_t num = x.mant << 38;
    uint64_t q = num / y.mant;
    if (num % y.mant) q |= 1;
    return round(sign, x.exp - y.exp - 38, q, fpscrRounding(fpscr), fpscr);
}

uint32_t sqrt(uint32_t a, uint32_t& fpscr) {
    const Val x = unpack(a, fpscr);
    if (isNaN(x)) return processNaN(x, fpscr, fpscr);
    // Comes before the sign test, so that the root of -0 is -0 and not Invalid.
    if (x.kind == Zero) return zero(x.sign);
    if (x.sign) return defaultNaN(fpscr);
    if (x.kind == Inf) return inf(false);
    uint64_t m = x.mant;
    int e = x.exp;
    // The exponent must be even to be halved exactly. For 4.0, exp -21 becomes -22 with m = 2^24;
    // after the shift by 38, also even, m is 2^62 and e is -60, so the root is 2^31 * 2^-30 = 2.0.
    if (e & 1) m <<= 1, --e;
    m <<= 38, e -= 38;
    uint64_t r = isqrt(m);
    // An inexact root has a non-zero tail; r has 31 or 32 bits, so bit 0 is below the rounding
    // position.
    if (r * r != m) r |= 1;
    return round(false, e / 2, r, fpscrRounding(fpscr), fpscr);
}

uint32_t mulAdd(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr) {
    // The order sets NaN priority: the addend is looked at before the two factors.
    const Val ops[3] = {unpack(addend, fpscr), unpack(a, fpscr), unpack(b, fpscr)};
    const Val &c = ops[0], &x = ops[1], &y = ops[2];
    const bool invalidProduct =
        (x.kind == Inf && y.kind == Zero) || (x.kind == Zero && y.kind == Inf);
    uint32_t r;
    const bool done = processNaNs(ops, 3, fpscr, r);
    // Infinity times zero overrides a quiet NaN addend with the default NaN and Invalid. A
    // signalling addend is not caught here and keeps its own quieted result.
    if (c.kind == QNaN && invalidProduct) return defaultNaN(fpscr);
    if (done) return r;
    const Rounding rm = fpscrRounding(fpscr);
    const bool infP = x.kind == Inf || y.kind == Inf;
    const bool zeroP = x.kind == Zero || y.kind == Zero;
    const bool signP = x.sign != y.sign;
    if (invalidProduct || (c.kind == Inf && infP && c.sign != signP)) return defaultNaN(fpscr);
    // Opposite infinities have already returned, so whichever of addend and product is infinite
    // decides the sign.
    if ((c.kind == Inf && !c.sign) || (infP && !signP)) return inf(false);
    if ((c.kind == Inf && c.sign) || (infP && signP)) return inf(true);
    if (c.kind == Zero && zeroP) return c.sign == signP ? zero(c.sign) : zero(rm == RM);
    if (zeroP) return round(c.sign, c.exp, c.mant, rm, fpscr);
    const uint64_t p = x.mant * y.mant;  // 47 or 48 bits
    if (c.kind == Zero) return round(signP, x.exp + y.exp, p, rm, fpscr);
    // The unrounded product goes into the sum, so there is a single rounding. The shifts bring the
    // leading ones together: p to bit 60 or 61, the addend to bit 60. For 1*1 + 1 both terms are
    // 2^60 * 2^-60.
    return sumOf(signP, x.exp + y.exp - 14, p << 14, c.sign, c.exp - 37, c.mant << 37, rm, fpscr);
}

uint32_t maxNum(uint32_t a, uint32_t b, bool min, uint32_t& fpscr) {
    // A quiet NaN against anything but a quiet NaN gives way to an infinity that loses.
    const uint32_t loser = min ? 0x7F800000u : 0xFF800000u;
    // The mask covers the exponent and the top fraction bit, so signalling NaNs do not match and
    // still reach processNaNs. Two quiet NaNs are both left in place, and the first is returned.
    const bool qa = (a & 0x7FC00000u) == 0x7FC00000u, qb = (b & 0x7FC00000u) == 0x7FC00000u;
    if (qa && !qb)
        a = loser;
    else if (!qa && qb)
        b = loser;
    const Val ops[2] = {unpack(a, fpscr), unpack(b, fpscr)};
    uint32_t r;
    if (processNaNs(ops, 2, fpscr, r)) return r;
    const Val &x = ops[0], &y = ops[1];
    // The keys below cannot tell -0 from +0, so signs decide here: the minimum is -0 if either is
    // negative, the maximum +0 unless both are.
    if (x.kind == Zero && y.kind == Zero)
        return zero(min ? (x.sign || y.sign) : (x.sign && y.sign));
    // Ordered keys of the (flushed) values.
    auto key = [](const Val& v) -> int64_t {
        // Without the sign, larger encodings are larger values, since the exponent sits above the
        // fraction. A flushed subnormal must count as 0 although its bits are not.
        const int64_t mag = v.kind == Zero ? 0 : int64_t(v.bits & 0x7FFFFFFFu);
        return v.sign ? -mag : mag;
    };
    const bool firstWins = min ? key(x) < key(y) : key(x) > key(y);
    const Val& w = firstWins ? x : y;
    return w.kind == Zero ? zero(w.sign) : w.bits;
}

// Returns the condition flags N, Z, C, V in bits 31 to 28: 0x3 unordered, 0x6 equal, 0x8 less, 0x2
// greater. With signalQuiet a quiet NaN raises Invalid as well. Zeros of either sign share key 0
// and compare equal.
uint32_t compare(uint32_t a, uint32_t b, bool signalQuiet, uint32_t& fpscr) {
    const Val x = unpack(a, fpscr), y = unpack(b, fpscr);
    if (isNaN(x) || isNaN(y)) {
        if (x.kind == SNaN || y.kind == SNaN || signalQuiet) fpscr |= kIoc;
        return 0x3u << 28;
    }
    auto key = [](const Val& v) -> int64_t {
        const int64_t mag = v.kind == Zero ? 0 : int64_t(v.bits & 0x7FFFFFFFu);
        return v.sign ? -mag : mag;
    };
    const int64_t kx = key(x), ky = key(y);
    if (kx == ky) return 0x6u << 28;
    return kx < ky ? 0x8u << 28 : 0x2u << 28;
}

uint32_t toFixed(uint32_t a, unsigned fracBits, bool isUnsigned, unsigned size, Rounding rounding,
                 uint32_t& fpscr) {
    const Val x = unpack(a, fpscr);
    if (isNaN(x)) {
        fpscr |= kIoc;
        return 0;
    }
    // The limits are held in 64 bits so that the full unsigned 32-bit range fits beside negative
    // values.
    const int64_t hi = isUnsigned ? (int64_t(1) << size) - 1 : (int64_t(1) << (size - 1)) - 1;
    const int64_t lo = isUnsigned ? 0 : -(int64_t(1) << (size - 1));
    uint64_t mag = 0;
    bool inexact = false, huge = x.kind == Inf;
    if (x.kind == Number) {
        // Scaling by 2^fracBits is just an exponent change: 2.5 with one fraction bit has mant
        // 0xA00000 and e = -21, giving mag 5.
        const int e = x.exp + int(fracBits);
        if (e >= 0) {
            // At e = 39 the leading one reaches bit 62, the last place that fits int64_t; anything
            // larger is beyond both limits anyway.
            if (e > 39)
                huge = true;
            else
                mag = x.mant << e;
        } else {
            // Past 62 the value is far below one half, so rem is forced to a token 1 and half is
            // doubled. This rules out a tie, yet still lets RP or RM round a tiny value up to 1.
            const int s = -e > 62 ? 62 : -e;
            mag = x.mant >> s;
            const uint64_t rem = -e > 62 ? 1 : x.mant & ((uint64_t(1) << s) - 1);
            const uint64_t half = uint64_t(1) << (s - 1);
            inexact = rem != 0;
            if (roundsUp(rounding, x.sign, rem, -e > 62 ? half << 1 : half, mag & 1)) ++mag;
        }
    }
    int64_t v = huge ? (x.sign ? INT64_MIN : INT64_MAX) : x.sign ? -int64_t(mag) : int64_t(mag);
    uint32_t result;
    // Saturation raises Invalid and not Inexact. The range is checked after rounding, so for an
    // unsigned target -0.3 truncated to 0 is merely Inexact, while -1.0 gives 0 with Invalid.
    if (v > hi || v < lo) {
        fpscr |= kIoc;
        result = uint32_t(v > hi ? hi : lo);
    } else {
        if (inexact) fpscr |= kIxc;
        result = uint32_t(v);
    }
    // A 16-bit result fills the 32-bit register value: zero-extended if unsigned, sign-extended if
    // signed.
    if (size == 16) result = isUnsigned ? result & 0xFFFF : uint32_t(int32_t(int16_t(result)));
    return result;
}

uint32_t fromFixed(uint32_t v, unsigned fracBits, bool isUnsigned, unsigned size, Rounding rounding,
                   uint32_t& fpscr) {
    int64_t value;
    if (size == 16)
        value = isUnsigned ? int64_t(v & 0xFFFF) : int64_t(int16_t(v));
    else
        value = isUnsigned ? int64_t(v) : int64_t(int32_t(v));
    // round needs a non-zero magnitude; a zero input gives +0 with no flags.
    if (value == 0) return 0;
    const bool sign = value < 0;
    // The integer is the mantissa and the fraction bits the exponent: v = 5 with fracBits 1 is 5 *
    // 2^-1 = 2.5. Negating in 64 bits also covers the most negative 32-bit input.
    return round(sign, -int(fracBits), uint64_t(sign ? -value : value), rounding, fpscr);
}

uint32_t roundInt(uint32_t a, Rounding rounding, bool exact, uint32_t& fpscr) {
    const Val x = unpack(a, fpscr);
    if (isNaN(x)) return processNaN(x, fpscr, fpscr);
    if (x.kind == Inf) return a;
    if (x.kind == Zero) return zero(x.sign);
    if (x.exp >= 0) return a;  // already integral
    const int s = -x.exp > 62 ? 62 : -x.exp;
    uint64_t mag = x.mant >> s;
    const uint64_t rem = -x.exp > 62 ? 1 : x.mant & ((uint64_t(1) << s) - 1);
    const uint64_t half = uint64_t(1) << (s - 1);
    // For 2.5, s is 22, mag is 2 and rem equals half: RN keeps the even 2, RA goes to 3.
    if (roundsUp(rounding, x.sign, rem, -x.exp > 62 ? half << 1 : half, mag & 1)) ++mag;
    if (exact && rem) fpscr |= kIxc;
    // A value that rounds to zero keeps its sign, so -0.3 can become -0.
    if (mag == 0) return zero(x.sign);
    // round is used here just to encode the integer; the scratch copy keeps it from touching the
    // caller's flags, where Inexact has been set if asked for.
    uint32_t ignored = fpscr & ~kFz;
    return round(x.sign, 0, mag, RZ, ignored);  // exact: mag <= 2^24
}

uint32_t halfToSingle(uint32_t h, uint32_t& fpscr) {
    const uint32_t sign = (h & 0x8000u) << 16;
    const unsigned e = h >> 10 & 31;
    const uint32_t f = h & 0x3FF;
    // With kAhp set, exponent 31 is an ordinary number and falls through to the conversion below.
    if (e == 31 && !(fpscr & kAhp)) {
        if (f == 0) return sign | 0x7F800000u;
        if (!(f & 0x200)) fpscr |= kIoc;
        return (fpscr & kDn) ? kDefaultNaN : sign | 0x7FC00000u | (f & 0x1FF) << 13;
    }
    // 112 is the difference of the biases, 127 - 15: 0x3C00 has e = 15 and becomes 0x3F800000,
    // which is 1.0.
    if (e != 0) return sign | (e + 112) << 23 | f << 13;  // exact, and normal in single
    if (f == 0) return sign;
    // A subnormal, f * 2^-24: normal in single.
    const int top = 31 - __builtin_clz(f);  // 0-9
    // 103 is 127 - 24: f = 1 has top = 0 and gives 2^-24. The mask drops the leading one, which
    // the encoding implies.
    return sign | uint32_t(top + 103) << 23 | (f << (23 - top) & 0x7FFFFF);
}

uint32_t singleToHalf(uint32_t a, uint32_t& fpscr) {
    const Val x = unpack(a, fpscr);
    const uint32_t sign = x.sign ? 0x8000u : 0;
    const bool ahp = fpscr & kAhp;
    if (isNaN(x)) {
        // The alternative format has no NaN to give: a zero, and Invalid for any NaN.
        if (ahp || x.kind == SNaN) fpscr |= kIoc;
        if (ahp) return sign;
        // Keeps the nine payload bits below the quiet bit, the ones a half can hold; the quiet bit
        // is set by 0x7E00.
        return (fpscr & kDn) ? 0x7E00u : sign | 0x7E00u | (a >> 13 & 0x1FF);
    }
    if (x.kind == Inf) {
        if (!ahp) return sign | 0x7C00u;
        // The alternative format has no infinity either, so the largest magnitude stands in, with
        // Invalid.
        fpscr |= kIoc;
        return sign | 0x7FFFu;
    }
    if (x.kind == Zero) return sign;
    // mant * 2^exp, leading one at bit 23, onto the half quantum: 2^(e-10), or 2^-24 below
    // the smallest normal 2^-14.
    const Rounding rounding = fpscrRounding(fpscr);
    const int e = x.exp + 23;
    int biased = e + 15 > 0 ? e + 15 : 0;
    const int shift = (biased == 0 ? -24 : e - 10) - x.exp;  // 13 or more
    const int s = shift > 40 ? 40 : shift;  // mant < 2^24: past 25 all of it is below half
    uint32_t intm = uint32_t(x.mant >> s);
    const uint64_t rem = x.mant & ((uint64_t(1) << s) - 1), half = uint64_t(1) << (s - 1);
    if (roundsUp(rounding, x.sign, rem, half, intm & 1)) ++intm;
    if (biased == 0) {
        if (rem) fpscr |= kUfc | kIxc;  // tiny before rounding, and inexact
        return sign | intm;             // 0x400 is the smallest normal's encoding
    }
    if (intm == (1u << 11)) intm >>= 1, ++biased;
    // Checked after the carry: 65520 gives intm 0x7FF with a tie, which RN rounds to 0x800, so
    // biased goes from 30 to 31 and the result is infinity.
    if (!ahp && biased >= 31) {
        fpscr |= kOfc | kIxc;
        const bool toInf =
            rounding == RN || (rounding == RP && !x.sign) || (rounding == RM && x.sign);
        return sign | (toInf ? 0x7C00u : 0x7BFFu);
    }
    // Exponent 31 still holds numbers in this format, so the limit is one step higher than above.
    if (ahp && biased >= 32) {  // saturates, Invalid rather than Overflow or Inexact
        fpscr |= kIoc;
        return sign | 0x7FFFu;
    }
    if (rem) fpscr |= kIxc;
    return sign | uint32_t(biased) << 10 | (intm & 0x3FF);
}

}  // namespace coremodel::fp
