/*
 * Computes the expected result and FPSCR of each single-precision instruction with the host's own
 * floating-point unit, and corrects it where the processor's rules differ. fpReference() picks a
 * helper by instruction and hands it one Ctx, which carries the control bits in and gathers the
 * flags. The arithmetic helpers flush subnormal inputs, settle NaN operands on their bits, and
 * only then let host() do the operation in the chosen rounding mode. host() and fromInt() change
 * the host's rounding mode and set it back to nearest, which integral() and the double
 * calculations rely on.
 */
#include "tests/coremodel/FpReference.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/coremodel/FpBits.h"

namespace coremodeltest {

namespace {

// FPSCR's cumulative exception flags: five lie in bits 0 to 4, while input denormal is apart in
// bit 7.
constexpr uint32_t IOC = 1, DZC = 2, OFC = 4, UFC = 8, IXC = 16, IDC = 128;
constexpr uint32_t FZ = 1u << 24, DN = 1u << 25;
constexpr uint32_t kDefaultNaN = 0x7FC00000u;

// An all-ones exponent with a zero fraction is infinity, so the fraction has to be tested too. Bit
// 22 clear then marks the NaN as signalling.
bool isNaN(uint32_t b) { return (b & 0x7F800000u) == 0x7F800000u && (b & 0x7FFFFF); }
bool isSNaN(uint32_t b) { return isNaN(b) && !(b & 0x400000); }
bool isSub(uint32_t b) { return (b & 0x7F800000u) == 0 && (b & 0x7FFFFF); }

struct Ctx {
    uint32_t fpscr;  // control bits in, flags ORed in
    int hostMode() const {
        // FPSCR bits 23:22 hold the rounding mode; modeOf() reads the same field and must keep the
        // same order.
        switch (fpscr >> 22 & 3) {
            case 0:
                return FE_TONEAREST;
            case 1:
                return FE_UPWARD;
            case 2:
                return FE_DOWNWARD;
            default:
                return FE_TOWARDZERO;
        }
    }
    bool fz() const { return fpscr & FZ; }
    // With FZ set, a subnormal operand becomes a zero of its own sign and raises IDC: 0x80000001
    // turns into 0x80000000. NaNs, infinities and normal numbers pass unchanged.
    uint32_t in(uint32_t b) {
        if (fz() && isSub(b)) {
            fpscr |= IDC;
            return b & 0x80000000u;
        }
        return b;
    }
    // Setting bit 22 keeps the sign and payload, so 0x7F800001 gives 0x7FC00001 with IOC; with DN
    // set the result is the default NaN instead, and IOC is raised all the same.
    uint32_t quiet(uint32_t b) {
        if (isSNaN(b)) fpscr |= IOC;
        return (fpscr & DN) ? kDefaultNaN : b | 0x400000;
    }
    // The processor's NaN among the operands, if any.
    bool nans(const uint32_t* ops, int count, uint32_t& r) {
        // A signalling NaN wins over a quiet one whatever their positions, so the operands are
        // gone through twice; within each pass the first operand wins. Callers therefore have to
        // pass them in the architecture's order.
        for (int k = 0; k < count; ++k)
            if (isSNaN(ops[k])) return r = quiet(ops[k]), true;
        for (int k = 0; k < count; ++k)
            if (isNaN(ops[k])) return r = quiet(ops[k]), true;
        return false;
    }
};

// Runs `op` on the host in the context's rounding mode and takes its flags; the exact
// result (as far as double holds it) decides the processor's tininess and flushing.
// `exact` + `below` is the exact result, `below` (when not zero) far smaller than `exact`.
template <class Op>
uint32_t host(Ctx& c, Op op, double exact, double below = 0) {
    // `exact` and `below` were worked out by the caller before this point, so they are rounded to
    // nearest whatever mode is set here.
    std::fesetround(c.hostMode());
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float r = op();
    const int e = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    uint32_t bits = B(r);
    // The callers have already dealt with NaN operands, so a NaN here comes from numbers, such as
    // infinity minus infinity or the root of -1. The host's own NaN may differ in sign, hence the
    // fixed default.
    if (isNaN(bits)) {  // an invalid operation on numbers
        c.fpscr |= IOC;
        return kDefaultNaN;
    }
    const double smallest = double(std::numeric_limits<float>::min());
    // The second case catches a sum that double rounded to exactly 2^-126 although the true value
    // is a little smaller: a `below` of opposite sign shows that.
    const bool tiny =
        exact != 0 && (std::fabs(exact) < smallest || (std::fabs(exact) == smallest && below != 0 &&
                                                       std::signbit(below) != std::signbit(exact)));
    // A flushed result raises UFC without IXC, and returns before the host's inexact flag is
    // looked at.
    if (c.fz() && tiny) {
        c.fpscr |= UFC;
        return bits & 0x80000000u;
    }
    if (e & FE_INVALID) c.fpscr |= IOC;
    if (e & FE_DIVBYZERO) c.fpscr |= DZC;
    if (e & FE_OVERFLOW) c.fpscr |= OFC;
    if (e & FE_INEXACT) {
        c.fpscr |= IXC;
        if (tiny) c.fpscr |= UFC;  // tiny before rounding, even when it rounds up to normal
    }
    return bits;
}

// Both operands go through in() before the NaN check, so with FZ set a subnormal next to a NaN
// still raises IDC. mul() and div() keep the same order.
uint32_t add(Ctx& c, uint32_t a, uint32_t b) {
    const uint32_t ops[2] = {c.in(a), c.in(b)};
    uint32_t r;
    if (c.nans(ops, 2, r)) return r;
    const float x = F(ops[0]), y = F(ops[1]);
    return host(
        c, [&] { return x + y; }, double(x) + double(y));
}

uint32_t mul(Ctx& c, uint32_t a, uint32_t b) {
    const uint32_t ops[2] = {c.in(a), c.in(b)};
    uint32_t r;
    if (c.nans(ops, 2, r)) return r;
    const float x = F(ops[0]), y = F(ops[1]);
    return host(
        c, [&] { return x * y; }, double(x) * double(y));
}

uint32_t div(Ctx& c, uint32_t a, uint32_t b) {
    const uint32_t ops[2] = {c.in(a), c.in(b)};
    uint32_t r;
    if (c.nans(ops, 2, r)) return r;
    const float x = F(ops[0]), y = F(ops[1]);
    // The double quotient may be rounded, but the tininess test still holds: a quotient of two
    // 24-bit significands that isn't a power of two differs from one by far more than double's
    // rounding error.
    return host(
        c, [&] { return x / y; }, double(x) / double(y));
}

uint32_t fma(Ctx& c, uint32_t acc, uint32_t a, uint32_t b) {
    const uint32_t ops[3] = {c.in(acc), c.in(a), c.in(b)};
    uint32_t r;
    // Run before the invalid-product check so that a signalling NaN has its flag raised and its
    // result ready in either case.
    const bool nan = c.nans(ops, 3, r);
    const float z = F(ops[0]), x = F(ops[1]), y = F(ops[2]);
    const bool invalidProduct = (std::isinf(x) && y == 0) || (x == 0 && std::isinf(y));
    // Infinity times zero with a quiet NaN as accumulator gives the default NaN and IOC, not the
    // accumulator's NaN. A signalling accumulator is left out, as nans() has already chosen it.
    if (isNaN(ops[0]) && !isSNaN(ops[0]) && invalidProduct && !isNaN(ops[1]) && !isNaN(ops[2])) {
        c.fpscr |= IOC;
        return kDefaultNaN;
    }
    if (nan) return r;
    // The product is exact in double; the sum with its error term (two-sum) is too.
    const double p = double(x) * double(y), sum = p + double(z);
    // Splits the rounded sum back into the parts that came from p and z; what each lost adds up to
    // the rounding error, whose sign host() needs at the edge of the normal range.
    const double pp = sum - double(z), zz = sum - pp;
    const double error = (p - pp) + (double(z) - zz);
    return host(
        c, [&] { return std::fmaf(x, y, z); }, sum, error);
}

// Flips the sign of a NaN as well and raises no flag.
uint32_t neg(uint32_t a) { return a ^ 0x80000000u; }

uint32_t maxMin(Ctx& c, uint32_t a, uint32_t b, bool min) {
    // A single quiet NaN gives way to the other operand, so it is replaced by the infinity that
    // loses to every number: for the maximum of a quiet NaN and 2.0 it becomes minus infinity, and
    // 2.0 is returned. Two quiet NaNs stay as they are and go to nans().
    const bool qa = isNaN(a) && !isSNaN(a), qb = isNaN(b) && !isSNaN(b);
    if (qa && !qb) a = min ? 0x7F800000u : 0xFF800000u;
    if (qb && !qa) b = min ? 0x7F800000u : 0xFF800000u;
    const uint32_t ops[2] = {c.in(a), c.in(b)};
    uint32_t r;
    if (c.nans(ops, 2, r)) return r;
    const float x = F(ops[0]), y = F(ops[1]);
    // The host compares the two zeros as equal, so the sign is chosen here: the minimum of -0 and
    // +0 is -0, the maximum +0. Flushed subnormals count as zeros too.
    if (x == 0 && y == 0) {
        const bool sx = ops[0] >> 31, sy = ops[1] >> 31;
        return (min ? (sx || sy) : (sx && sy)) ? 0x80000000u : 0;
    }
    return (min ? x < y : x > y) ? ops[0] : ops[1];
}

uint32_t compare(Ctx& c, uint32_t a, uint32_t b, bool e) {
    a = c.in(a), b = c.in(b);
    if (isNaN(a) || isNaN(b)) {
        if (e || isSNaN(a) || isSNaN(b)) c.fpscr |= IOC;
        // The value holds N, Z, C and V in bits 31:28. Unordered sets C and V; below, equal sets Z
        // and C, less sets N, and greater sets C.
        return 0x3u << 28;
    }
    const float x = F(a), y = F(b);
    return x == y ? 0x6u << 28 : x < y ? 0x8u << 28 : 0x2u << 28;
}

// To integral, in double (exact for every float).
double integral(double v, int mode) {
    switch (mode) {
        case 'A':
            return std::round(v);
        case 'Z':
            return std::trunc(v);
        case 'P':
            return std::ceil(v);
        case 'M':
            return std::floor(v);
        default:
            return std::nearbyint(v);  // 'N': ties to even (the host's mode is nearest)
    }
}

int modeOf(const Ctx& c) {
    static const char kModes[4] = {'N', 'P', 'M', 'Z'};
    return kModes[c.fpscr >> 22 & 3];
}

uint32_t rint(Ctx& c, uint32_t a, int mode, bool exact) {
    a = c.in(a);
    if (isNaN(a)) return c.quiet(a);
    const float x = F(a);
    // Infinities and zeros are already integral and keep their bits, sign included.
    if (std::isinf(x) || x == 0) return a;
    const double r = integral(double(x), mode);
    // Just VRINTX passes `exact`; the other roundings change the value without raising IXC.
    if (exact && r != double(x)) c.fpscr |= IXC;
    // A value rounded to zero keeps the operand's sign, so -0.25 gives -0.
    if (r == 0) return a & 0x80000000u;
    return B(float(r));
}

uint32_t toInt(Ctx& c, uint32_t a, int mode, bool isUnsigned, unsigned fbits = 0,
               unsigned size = 32) {
    a = c.in(a);
    if (isNaN(a)) {
        c.fpscr |= IOC;
        return 0;
    }
    // Scaling by 2^fbits turns the fixed-point conversion into one to an integer, and is exact in
    // double.
    const double v = std::ldexp(double(F(a)), int(fbits));
    const double r = std::isinf(v) ? v : integral(v, mode);
    const double hi =
        isUnsigned ? std::ldexp(1.0, int(size)) - 1 : std::ldexp(1.0, int(size) - 1) - 1;
    const double lo = isUnsigned ? 0 : -std::ldexp(1.0, int(size) - 1);
    int64_t out;
    // The range is tested after rounding. To unsigned 16 bits with 8 fraction bits, 255.998046875
    // scales to 65535.5 and truncates to 65535, which fits and raises IXC; 256.0 scales to 65536
    // and saturates to 65535 with IOC and no IXC.
    if (r > hi || r < lo) {
        c.fpscr |= IOC;
        out = int64_t(r > hi ? hi : lo);
    } else {
        if (r != v) c.fpscr |= IXC;
        out = int64_t(r);
    }
    uint32_t bits = uint32_t(out);
    // A halfword result fills the whole register: unsigned is zero-extended and signed is
    // sign-extended, so -1 gives 0xFFFFFFFF.
    if (size == 16) bits = isUnsigned ? bits & 0xFFFF : uint32_t(int32_t(int16_t(bits)));
    return bits;
}

uint32_t fromInt(Ctx& c, uint32_t v, bool isUnsigned, unsigned fbits = 0, unsigned size = 32) {
    // Signed and unsigned 32-bit values both fit in int64_t, so one conversion serves for all the
    // forms.
    int64_t x = size == 16 ? (isUnsigned ? int64_t(v & 0xFFFF) : int64_t(int16_t(v)))
                           : (isUnsigned ? int64_t(v) : int64_t(int32_t(v)));
    // Reading through a volatile keeps the conversion at run time, where the rounding mode set
    // below applies. 16777217 to nearest gives 16777216 and raises IXC.
    volatile int64_t xv = x;
    std::fesetround(c.hostMode());
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float r = float(xv);  // one rounding, in the mode
    const int e = std::fetestexcept(FE_INEXACT);
    std::fesetround(FE_TONEAREST);
    if (e) c.fpscr |= IXC;
    return B(std::ldexp(float(r), -int(fbits)));  // a power of two: exact
}

}  // namespace

fp_out fpReference(unsigned insn, uint32_t fpscr, uint32_t n, uint32_t m, uint32_t a) {
    Ctx c{fpscr};
    // The compares leave this value in place, so they return `a` untouched and show their outcome
    // in the flags.
    uint32_t r = a;
    switch (insn) {
        case FP_VADD:
            r = add(c, n, m);
            break;
        case FP_VSUB:
            // The subtraction is an addition with the sign of m flipped, except for a NaN, which
            // must come out with the sign it had.
            r = add(c, n, isNaN(m) ? m : neg(m));
            break;
        case FP_VMUL:
            r = mul(c, n, m);
            break;
        case FP_VNMUL:
            // The sign is flipped after rounding and on NaN results too, so a default NaN comes
            // out as 0xFFC00000.
            r = neg(mul(c, n, m));
            break;
        case FP_VDIV:
            r = div(c, n, m);
            break;
        case FP_VMAXNM:
            r = maxMin(c, n, m, false);
            break;
        case FP_VMINNM:
            r = maxMin(c, n, m, true);
            break;
        // The chained forms round twice, once for the product and once for the sum, and gather the
        // flags of both. The accumulator is the first operand of add(), so of two quiet NaNs its
        // own is taken.
        case FP_VMLA: {
            const uint32_t p = mul(c, n, m);
            r = add(c, a, p);
            break;
        }
        case FP_VMLS: {
            const uint32_t p = mul(c, n, m);
            r = add(c, a, neg(p));
            break;
        }
        case FP_VNMLA: {
            const uint32_t p = mul(c, n, m);
            r = add(c, neg(a), neg(p));
            break;
        }
        case FP_VNMLS: {
            const uint32_t p = mul(c, n, m);
            r = add(c, neg(a), p);
            break;
        }
        // The fused forms round once. Their negations are made on the operands beforehand, so a
        // NaN operand that is negated carries the flipped sign into the result.
        case FP_VFMA:
            r = fma(c, a, n, m);
            break;
        case FP_VFMS:
            r = fma(c, a, neg(n), m);
            break;
        case FP_VFNMA:
            r = fma(c, neg(a), neg(n), m);
            break;
        case FP_VFNMS:
            r = fma(c, neg(a), n, m);
            break;
        case FP_VSQRT: {
            const uint32_t x = c.in(n);
            if (isNaN(x)) {
                r = c.quiet(x);
                break;
            }
            const float f = F(x);
            // Tininess cannot arise here: even the smallest subnormal, 2^-149, has a root near
            // 2^-74.5, well inside the normal range.
            r = host(
                c, [&] { return std::sqrt(f); }, std::sqrt(double(f)));
            if (f == 0) r = x;  // the zero keeps its sign
            break;
        }
        case FP_VABS:
            r = n & 0x7FFFFFFFu;
            break;
        case FP_VNEG:
            r = neg(n);
            break;
        case FP_VMOV:
            r = n;
            break;
        case FP_VRINTA:
            r = rint(c, n, 'A', false);
            break;
        case FP_VRINTN:
            r = rint(c, n, 'N', false);
            break;
        case FP_VRINTP:
            r = rint(c, n, 'P', false);
            break;
        case FP_VRINTM:
            r = rint(c, n, 'M', false);
            break;
        case FP_VRINTR:
            r = rint(c, n, modeOf(c), false);
            break;
        case FP_VRINTX:
            r = rint(c, n, modeOf(c), true);
            break;
        case FP_VRINTZ:
            r = rint(c, n, 'Z', false);
            break;
        case FP_VCVT_S32:
            r = toInt(c, n, 'Z', false);
            break;
        case FP_VCVT_U32:
            r = toInt(c, n, 'Z', true);
            break;
        case FP_VCVTR_S32:
            r = toInt(c, n, modeOf(c), false);
            break;
        case FP_VCVTR_U32:
            r = toInt(c, n, modeOf(c), true);
            break;
        case FP_VCVTA_S32:
            r = toInt(c, n, 'A', false);
            break;
        case FP_VCVTN_U32:
            r = toInt(c, n, 'N', true);
            break;
        case FP_VCVTP_S32:
            r = toInt(c, n, 'P', false);
            break;
        case FP_VCVTM_U32:
            r = toInt(c, n, 'M', true);
            break;
        case FP_VCVTM_S32:
            r = toInt(c, n, 'M', false);
            break;
        case FP_VCVTA_U32:
            r = toInt(c, n, 'A', true);
            break;
        case FP_VCVTN_S32:
            r = toInt(c, n, 'N', false);
            break;
        case FP_VCVTP_U32:
            r = toInt(c, n, 'P', true);
            break;
        case FP_VCVT_F32_S32:
            r = fromInt(c, n, false);
            break;
        case FP_VCVT_F32_U32:
            r = fromInt(c, n, true);
            break;
        case FP_VCMP:
        case FP_VCMPE:
        case FP_VCMP0:
        case FP_VCMPE0: {
            const bool zero = insn == FP_VCMP0 || insn == FP_VCMPE0;
            const uint32_t nzcv =
                compare(c, n, zero ? 0 : m, insn == FP_VCMPE || insn == FP_VCMPE0);
            // The condition flags replace the old ones, while the exception flags raised by
            // compare() stay ORed in.
            c.fpscr = (c.fpscr & 0x0FFFFFFFu) | nzcv;
            break;
        }
        case FP_VCVT_S32_X16:
            r = toInt(c, n, 'Z', false, 16);
            break;
        case FP_VCVT_U16_X8:
            r = toInt(c, n, 'Z', true, 8, 16);
            break;
        case FP_VCVT_F32_S32_X16:
            r = fromInt(c, n, false, 16);
            break;
        case FP_VCVT_F32_U16_X4:
            r = fromInt(c, n, true, 4, 16);
            break;
        case FP_VCVT_F32_S16_X1:
            r = fromInt(c, n, false, 1, 16);
            break;
        case FP_VCVT_U32_X32:
            r = toInt(c, n, 'Z', true, 32);
            break;
        case FP_VCVT_S16_X3:
            r = toInt(c, n, 'Z', false, 3, 16);
            break;
        case FP_VCVT_F32_U32_X32:
            r = fromInt(c, n, true, 32);
            break;
        case FP_VMOV_IMM_NEG:
            r = 0xBFC00000u;  // -1.5
            break;
        case FP_VMOV_IMM_POS:
            r = 0x41F80000u;  // 31.0
            break;
        case FP_VMOV_CORE:
        case FP_VMOV_PAIR:
        case FP_VMOV_DREG:
        case FP_VSTR_VLDR:
        case FP_VSTR_VLDR_D:
        case FP_VSTM_VLDM:
        case FP_VSTMDB_VLDMIA:
        case FP_VPUSH_VPOP:
            r = n;  // bits as they were: no flush, no quieting, no flag
            break;
        default: {  // VSEL after a VCMP of n and m
            // A quiet NaN raises no IOC in this form of the compare. It sets V but not N, so GT,
            // GE and EQ take m and VS takes n.
            const uint32_t nzcv = compare(c, n, m, false);
            c.fpscr = (c.fpscr & 0x0FFFFFFFu) | nzcv;
            const bool N = nzcv >> 31, Z = nzcv >> 30 & 1, V = nzcv >> 28 & 1;
            bool take = false;
            if (insn == FP_VSELGT) take = !Z && N == V;
            if (insn == FP_VSELGE) take = N == V;
            if (insn == FP_VSELEQ) take = Z;
            if (insn == FP_VSELVS) take = V;
            // The chosen operand is returned with its original bits; any flushing in compare()
            // affects the comparison and IDC, not the value selected.
            r = take ? n : m;
            break;
        }
    }
    return {r, c.fpscr};
}

const char* fpName(unsigned insn) {
    // The table is expanded from the FP_INSNS list, so the names stand in the order of that list;
    // a number beyond it gives "?".
    static const char* const kNames[FP_INSN_COUNT] = {
#define FP_INSN(id, shape, text) text,
        FP_INSNS
#undef FP_INSN
    };
    return insn < FP_INSN_COUNT ? kNames[insn] : "?";
}

}  // namespace coremodeltest
