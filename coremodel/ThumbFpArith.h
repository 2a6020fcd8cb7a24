// Single-precision arithmetic of the floating-point extension, bit for bit as the processor
// computes it: FPSCR's rounding mode, flush-to-zero and default NaN, the NaN the processor
// picks among operands, tininess detected before rounding, and the cumulative exception
// flags. The operations are integer arithmetic, so the host's own floating point (its
// rounding mode, its flags, its denormal handling) plays no part; the fast forms below take
// the host's arithmetic (in its default rounding, to nearest) only where it is the same by
// construction: a result well inside the normal range, in FPSCR's default setting, from
// operands the host cannot take otherwise than the processor (whether it flushes denormals
// or not), with Inexact found exactly while it is clear. Internal to the core.
#pragma once

#include <cstdint>
#include <cstring>

namespace coremodel::fp {

// FPSCR fields.
constexpr uint32_t kIoc = 1u << 0, kDzc = 1u << 1, kOfc = 1u << 2, kUfc = 1u << 3, kIxc = 1u << 4,
                   kIdc = 1u << 7;
constexpr uint32_t kFz = 1u << 24, kDn = 1u << 25, kAhp = 1u << 26;
constexpr unsigned kRmodeShift = 22;
constexpr uint32_t kFpscrWritable = 0xF7C0009Fu;  // NZCV, AHP, DN, FZ, RMode, the flags

enum Rounding : uint8_t { RN, RP, RM, RZ, RA };  // the FPSCR codes 0-3, then ties away

constexpr uint32_t kDefaultNaN = 0x7FC00000u;

inline Rounding fpscrRounding(uint32_t fpscr) { return Rounding(fpscr >> kRmodeShift & 3); }

// Each operation takes FPSCR's control bits from `fpscr` and ORs its exception flags in.
uint32_t add(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t sub(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t mul(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t div(uint32_t a, uint32_t b, uint32_t& fpscr);
uint32_t sqrt(uint32_t a, uint32_t& fpscr);
// addend + a * b, rounded once.
uint32_t mulAdd(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr);
// VMAXNM / VMINNM: a quiet NaN against a number gives the number.
uint32_t maxNum(uint32_t a, uint32_t b, bool min, uint32_t& fpscr);
// NZCV (in bits 31:28) of the comparison; `signalQuiet`: a quiet NaN raises Invalid too.
uint32_t compare(uint32_t a, uint32_t b, bool signalQuiet, uint32_t& fpscr);
// To a 32-bit integer, or fixed point of `fracBits` in `size` (16 or 32) bits, saturating.
uint32_t toFixed(uint32_t a, unsigned fracBits, bool isUnsigned, unsigned size, Rounding rounding,
                 uint32_t& fpscr);
// From a `size`-bit integer (or fixed point) in the low bits of `v`, with FPSCR's rounding.
uint32_t fromFixed(uint32_t v, unsigned fracBits, bool isUnsigned, unsigned size, Rounding rounding,
                   uint32_t& fpscr);
// To an integral value; `exact`: Inexact when that changed it.
uint32_t roundInt(uint32_t a, Rounding rounding, bool exact, uint32_t& fpscr);
// Half precision, in the low 16 bits, to and from single: IEEE's format, or with AHP the
// alternative one (exponent 31 a normal exponent: no infinities or NaNs). FZ flushes the
// single-precision operand only; a half-precision one is never flushed.
uint32_t halfToSingle(uint32_t h, uint32_t& fpscr);
uint32_t singleToHalf(uint32_t a, uint32_t& fpscr);

// ---- fast forms -----------------------------------------------------------------------------

namespace fast {

inline float f(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}
inline double d(uint32_t b) { return double(f(b)); }
inline uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
// To nearest, no flush-to-zero, no default NaN.
inline bool plainSetting(uint32_t fpscr) { return (fpscr & 0x03C00000u) == 0; }
// An exponent of 1-254: no zero, subnormal, infinity or NaN.
inline bool normal(uint32_t b) { return ((b >> 23 & 0xFF) - 1u) < 254u; }
// A non-zero exponent: no zero or subnormal. Where a subnormal operand would change a
// result in the safe range if the host treated it as zero (as a host set to flush
// denormals does), the operands are held to this; an infinity or a NaN gives a result
// outside it.
inline bool nonZeroExponent(uint32_t b) { return (b & 0x7F800000u) != 0; }
// A result of exponent 2-253: nowhere near underflow (tiny before rounding) or overflow.
inline bool safe(uint32_t b) { return uint32_t(b << 1) - 0x02000000u < 0xFC000000u; }
// Whether the sum s of x and y (to nearest) was inexact: its error, exactly (two-sum). In
// double the operations cannot underflow, where floats' could (to zero, on a host that
// flushes denormals), for values that are sums of floats and their products: their units
// are no finer than 2^-298.
inline bool sumInexact(double x, double y, double s) {
    const double bb = s - x;
    return (x - (s - bb)) + (y - bb) != 0.0;
}
// The float sum s of floats x and y: the double sum is either s (exact) or inexact itself.
inline bool sumInexact(float x, float y, float s) {
    const double t = double(x) + double(y);
    return double(s) != t || sumInexact(double(x), double(y), t);
}

}  // namespace fast

// The common case of each: false (fpscr unchanged) where it does not apply, else the result
// in r and Inexact in fpscr. Only a result in the safe range is taken, so no flag but Inexact
// can be due; and once Inexact is set (it stays set until software clears it: after the
// first inexact result, as a rule) whether this one was exact is not looked at.
inline bool quickAdd(uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& r) {
    if (!fast::plainSetting(fpscr) || !fast::nonZeroExponent(a) || !fast::nonZeroExponent(b))
        return false;
    const float x = fast::f(a), y = fast::f(b), s = x + y;
    r = fast::bits(s);
    if (!fast::safe(r)) return false;
    if (!(fpscr & kIxc) && fast::sumInexact(x, y, s)) fpscr |= kIxc;
    return true;
}

// Any operands: a subnormal one, taken as zero or not, gives a product in the safe range
// only where it is the right one.
inline bool quickMul(uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& r) {
    if (!fast::plainSetting(fpscr)) return false;
    const float s = fast::f(a) * fast::f(b);
    r = fast::bits(s);
    if (!fast::safe(r)) return false;
    if (!(fpscr & kIxc) && double(s) != fast::d(a) * fast::d(b)) fpscr |= kIxc;  // exact: 48 bits
    return true;
}

// Any operands, as for quickMul (a subnormal divisor taken as zero gives an infinity).
inline bool quickDiv(uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& r) {
    if (!fast::plainSetting(fpscr)) return false;
    const float q = fast::f(a) / fast::f(b);
    r = fast::bits(q);
    if (!fast::safe(r)) return false;
    if (!(fpscr & kIxc) && double(q) * fast::d(b) != fast::d(a)) fpscr |= kIxc;  // exact product
    return true;
}

// addend + a * b: the product exact in double, the sum rounded to double, then to float.
// That second rounding is the correct one unless the first put the sum on a halfway point
// of floats (from off it: the sum's error is not zero), which the full path takes.
inline bool quickMulAdd(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr, uint32_t& r) {
    if (!fast::plainSetting(fpscr) || !fast::nonZeroExponent(a) || !fast::nonZeroExponent(b) ||
        !fast::nonZeroExponent(addend))
        return false;
    const double p = fast::d(a) * fast::d(b), c = fast::d(addend), s = p + c;
    uint64_t sb;
    std::memcpy(&sb, &s, 8);
    if ((sb & 0x1FFFFFFFu) == 0x10000000u && fast::sumInexact(p, c, s)) return false;
    const float v = float(s);
    r = fast::bits(v);
    if (!fast::safe(r)) return false;
    if (!(fpscr & kIxc) && (double(v) != s || fast::sumInexact(p, c, s))) fpscr |= kIxc;
    return true;
}

// To a 32-bit integer rounding towards zero (C's conversion), of a normal operand in range.
inline bool quickToInt(uint32_t a, bool isUnsigned, uint32_t& fpscr, uint32_t& r) {
    if (!fast::normal(a)) return false;
    const float x = fast::f(a);
    if (isUnsigned ? !(x > 0.0f && x < 4294967296.0f) : !(x > -2147483648.0f && x < 2147483648.0f))
        return false;
    r = isUnsigned ? uint32_t(x) : uint32_t(int32_t(x));
    const double back = isUnsigned ? double(r) : double(int32_t(r));
    if (back != double(x)) fpscr |= kIxc;
    return true;
}

// From a 32-bit integer, in FPSCR's default setting.
inline bool quickFromInt(uint32_t v, bool isUnsigned, uint32_t& fpscr, uint32_t& r) {
    if (!fast::plainSetting(fpscr)) return false;
    const double x = isUnsigned ? double(v) : double(int32_t(v));  // exact
    const float f = float(x);
    r = fast::bits(f);
    if (double(f) != x) fpscr |= kIxc;
    return true;
}

inline uint32_t addFast(uint32_t a, uint32_t b, uint32_t& fpscr) {
    uint32_t r;
    return quickAdd(a, b, fpscr, r) ? r : add(a, b, fpscr);
}

inline uint32_t subFast(uint32_t a, uint32_t b, uint32_t& fpscr) {
    uint32_t r;
    return quickAdd(a, b ^ 0x80000000u, fpscr, r) ? r : sub(a, b, fpscr);
}

inline uint32_t mulFast(uint32_t a, uint32_t b, uint32_t& fpscr) {
    uint32_t r;
    return quickMul(a, b, fpscr, r) ? r : mul(a, b, fpscr);
}

inline uint32_t divFast(uint32_t a, uint32_t b, uint32_t& fpscr) {
    uint32_t r;
    return quickDiv(a, b, fpscr, r) ? r : div(a, b, fpscr);
}

inline uint32_t mulAddFast(uint32_t addend, uint32_t a, uint32_t b, uint32_t& fpscr) {
    uint32_t r;
    return quickMulAdd(addend, a, b, fpscr, r) ? r : mulAdd(addend, a, b, fpscr);
}

inline uint32_t neg(uint32_t a) { return a ^ 0x80000000u; }
inline uint32_t abs(uint32_t a) { return a & 0x7FFFFFFFu; }

}  // namespace coremodel::fp
