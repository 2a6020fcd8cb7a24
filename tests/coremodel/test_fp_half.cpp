// Half-precision conversions (VCVTB, VCVTT): half to single for every half in both formats,
// single to half against the host's own half-precision conversion in each rounding mode (the
// processor's NaN rules, the alternative format and flush-to-zero of the single operand
// applied on top), a table of the architectural answers at the edges, and the instructions on
// the core by its fast forms and its full handlers, with the other half of the destination
// kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coremodel/ThumbFpArith.h"
#include "tests/coremodel/FpBits.h"
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include "tests/coremodel/FlatBench.h"

namespace test_fp_half {

namespace fp = coremodel::fp;
using coremodel::FaultKind;
using coremodel::RunStatus;

constexpr uint32_t IOC = 1, OFC = 4, UFC = 8, IXC = 16, IDC = 128;
constexpr uint32_t FZ = 1u << 24, DN = 1u << 25, AHP = 1u << 26;

using coremodeltest::B;
using coremodeltest::F;
using coremodeltest::hex;

struct Result {
    uint32_t value, fpscr;
    bool operator==(const Result& o) const { return value == o.value && fpscr == o.fpscr; }
};

std::string show(const Result& r) { return hex(r.value) + " fpscr " + hex(r.fpscr); }

// ---- the reference -------------------------------------------------------------------------

#if defined(__x86_64__)
// The host's conversion (F16C) rounding as `Imm` says, in a default MXCSR (no flushing, flags
// clear), and the MXCSR it left.
template <int Imm>
uint16_t hostConvert(float x, uint32_t& mxcsr) {
    const uint32_t control = 0x1F80;
    uint32_t saved, status, bits;
    float scratch;
    asm volatile(
        "stmxcsr %[saved]\n\t"
        "ldmxcsr %[control]\n\t"
        "vcvtps2ph %[imm], %[x], %[t]\n\t"
        "vmovd %[t], %[bits]\n\t"
        "stmxcsr %[status]\n\t"
        "ldmxcsr %[saved]"
        : [saved] "=m"(saved), [status] "=m"(status), [t] "=&x"(scratch), [bits] "=&r"(bits)
        : [control] "m"(control), [x] "x"(x), [imm] "i"(Imm));
    mxcsr = status;
    return uint16_t(bits);
}
// F16C, and the AVX state it needs enabled by the system.
bool hostHasHalf() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & 0x38000000u) != 0x38000000u) return false;
    uint32_t lo, hi;
    asm("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 6) == 6;
}
#else
template <int Imm>
uint16_t hostConvert(float, uint32_t&) {
    return 0;
}
bool hostHasHalf() { return false; }
#endif

// In FPSCR's rounding mode (its code in `rmode`); Overflow and Inexact as the host raised them.
uint16_t hostToHalf(float x, unsigned rmode, uint32_t& flags) {
    uint32_t mxcsr = 0;
    uint16_t h = 0;
    switch (rmode) {  // the host's codes: 0 nearest, 1 down, 2 up, 3 towards zero
        case 0:
            h = hostConvert<0>(x, mxcsr);
            break;
        case 1:
            h = hostConvert<2>(x, mxcsr);
            break;
        case 2:
            h = hostConvert<1>(x, mxcsr);
            break;
        default:
            h = hostConvert<3>(x, mxcsr);
            break;
    }
    flags = (mxcsr & 8 ? OFC : 0) | (mxcsr & 32 ? IXC : 0);
    return h;
}

Result refToHalf(uint32_t a, uint32_t fpscr) {
    Result r{0, fpscr};
    const uint32_t sign = a >> 16 & 0x8000u, mag = a & 0x7FFFFFFFu;
    const bool ahp = fpscr & AHP;
    if (mag > 0x7F800000u) {
        // The alternative format has no NaN: a zero, and Invalid for every NaN.
        if (ahp || !(a & 0x400000u)) r.fpscr |= IOC;
        r.value = ahp ? sign : (fpscr & DN) ? 0x7E00u : sign | 0x7E00u | (a >> 13 & 0x1FF);
        return r;
    }
    if (mag == 0x7F800000u) {
        if (ahp) r.fpscr |= IOC;
        r.value = sign | (ahp ? 0x7FFFu : 0x7C00u);
        return r;
    }
    if (mag < 0x00800000u && mag && (fpscr & FZ)) {  // the single operand flushed
        r.fpscr |= IDC;
        r.value = sign;
        return r;
    }
    const unsigned rmode = fpscr >> 22 & 3;
    uint32_t host = 0;
    if (ahp && mag >= 0x47000000u) {
        // From 2^15 up: the alternative format's exponents 30 and 31 are IEEE's 29 and 30 for
        // half the value (exact); past those it saturates, Invalid and not Inexact.
        const uint16_t h = hostToHalf(F(a) / 2, rmode, host);
        if (host & OFC) {
            r.fpscr |= IOC;
            r.value = sign | 0x7FFFu;
            return r;
        }
        r.value = h + 0x400u;
        r.fpscr |= host & IXC;
        return r;
    }
    r.value = hostToHalf(F(a), rmode, host);
    r.fpscr |= host;
    // Tininess before rounding (the host's is after): below 2^-14, inexact.
    if (mag < 0x38800000u && (host & IXC)) r.fpscr |= UFC;
    return r;
}

Result refFromHalf(uint32_t h, uint32_t fpscr) {
    Result r{0, fpscr};
    const uint32_t sign = (h & 0x8000u) << 16;
    const unsigned e = h >> 10 & 31, f = h & 0x3FF;
    if (e == 31 && !(fpscr & AHP)) {
        if (f == 0) {
            r.value = sign | 0x7F800000u;
        } else {
            if (!(f & 0x200)) r.fpscr |= IOC;
            r.value = (fpscr & DN) ? 0x7FC00000u : sign | 0x7FC00000u | f << 13;
        }
        return r;
    }
    r.value = sign | B(float(std::ldexp(double(e ? 1024 + f : f), int(e ? e : 1) - 25)));
    return r;
}

// ---- operands ------------------------------------------------------------------------------

// Around every half value's rounding edges: the value itself and the point halfway to the next
// one, with the single just below and above each (through the largest finite half, the top
// exponent of the alternative format, and up into infinity).
std::vector<uint32_t> roundingEdges() {
    std::vector<uint32_t> v;
    for (uint32_t h = 0; h < 0x8000u; ++h) {
        const uint32_t at = refFromHalf(h, AHP).value;  // exponent 31 a normal one
        // Halfway to the next: bit 12 of a normal's single, an odd multiple of 2^-25 below.
        const uint32_t tie =
            (h >> 10) ? at + 0x1000u : B(float(std::ldexp(double(2 * h + 1), -25)));
        for (uint32_t x : {at - 1, at, at + 1, tie - 1, tie, tie + 1})
            if (x < 0x7F800000u) v.push_back(x);
    }
    return v;
}

// Mostly values in or near half's range, some of any exponent, some with the bits below a
// half's mantissa at a tie or next to one.
uint32_t randomSingle(std::mt19937& g) {
    const uint32_t r = g(), sign = g() & 0x80000000u;
    switch (r & 3) {
        case 0:
            return uint32_t(g());
        case 3: {
            static const uint32_t kLow[] = {0, 1, 0xFFF, 0x1000, 0x1001, 0x1FFF};
            const uint32_t e = 101 + (g() % 45);  // 2^-26 .. 2^18
            return sign | e << 23 | (g() & 0x7FE000u) | kLow[g() % 6];
        }
        default:
            return sign | (101 + (g() % 45)) << 23 | (g() & 0x7FFFFFu);
    }
}

// FPSCR: a rounding mode, DN and FZ set or not, AHP as asked, some flags already set.
uint32_t randomSetting(std::mt19937& g, unsigned rmode, bool ahp) {
    const uint32_t r = g();
    return rmode << 22 | (ahp ? AHP : 0) | (r & 1 ? DN : 0) | (r & 2 ? FZ : 0) |
           ((r & 0xC) == 0 ? (r >> 4 & 0x9F) : 0);
}

// ---- the arithmetic ------------------------------------------------------------------------

TEST(CoreFpHalf, EveryHalfBecomesItsSingleInBothFormats) {
    const uint32_t settings[] = {
        0, AHP, DN, DN | AHP, FZ, FZ | AHP, 3u << 22 | IXC, FZ | DN, 2u << 22 | AHP | 0x9F};
    unsigned wrong = 0;
    for (uint32_t fpscr : settings)
        for (uint32_t h = 0; h < 0x10000u; ++h) {
            Result got{0, fpscr};
            got.value = fp::halfToSingle(h, got.fpscr);
            const Result want = refFromHalf(h, fpscr);
            if (got == want) continue;
            if (++wrong <= 20)
                ADD_FAILURE() << "half " << hex(h) << " fpscr " << hex(fpscr) << ": got "
                              << show(got) << ", want " << show(want);
        }
    EXPECT_EQ(wrong, 0u);
}

TEST(CoreFpHalf, SingleToHalfMatchesTheHostsConversionInEveryModeAndFormat) {
    if (!hostHasHalf()) GTEST_SKIP() << "the host has no half-precision conversion";
    const std::vector<uint32_t> edges = roundingEdges();
    std::mt19937 g(16);
    unsigned wrong = 0;
    uint64_t cases = 0;
    auto check = [&](uint32_t a, uint32_t fpscr) {
        ++cases;
        Result got{0, fpscr};
        got.value = fp::singleToHalf(a, got.fpscr);
        const Result want = refToHalf(a, fpscr);
        if (got == want) return;
        if (++wrong <= 20)
            ADD_FAILURE() << "single " << hex(a) << " fpscr " << hex(fpscr) << ": got " << show(got)
                          << ", want " << show(want);
    };
    for (unsigned rmode = 0; rmode < 4; ++rmode)
        for (bool ahp : {false, true}) {
            for (uint32_t x : edges) {
                check(x, randomSetting(g, rmode, ahp));
                check(x | 0x80000000u, randomSetting(g, rmode, ahp));
            }
            for (unsigned k = 0; k < 1000000; ++k)
                check(randomSingle(g), randomSetting(g, rmode, ahp));
        }
    EXPECT_EQ(wrong, 0u) << "of " << cases;
}

// What the architecture gives at the edges, written out: the reference's rules checked by
// hand, and the cases named.
TEST(CoreFpHalf, TheEdgesGiveTheArchitecturesAnswers) {
    constexpr uint32_t RP = 1u << 22, RM = 2u << 22, RZ = 3u << 22;
    struct Case {
        const char* what;
        uint32_t in, fpscr, value, flags;  // operand, FPSCR before, result, flags it raises
    };
    const Case toHalf[] = {
        {"largest half", 0x477FE000u, 0, 0x7BFF, 0},
        {"below its tie", 0x477FEFFFu, 0, 0x7BFF, IXC},
        {"its tie, to nearest", 0x477FF000u, 0, 0x7C00, OFC | IXC},
        {"its tie, towards zero", 0x477FF000u, RZ, 0x7BFF, IXC},
        {"2^16 towards zero", 0x47800000u, RZ, 0x7BFF, OFC | IXC},
        {"-2^16 towards +inf", 0xC7800000u, RP, 0xFBFF, OFC | IXC},
        {"-2^16 towards -inf", 0xC7800000u, RM, 0xFC00, OFC | IXC},
        {"largest half's tie, alternative", 0x477FF000u, AHP, 0x7C00, IXC},
        {"alternative's largest", 0x47FFE000u, AHP, 0x7FFF, 0},
        {"alternative's tie above it", 0x47FFF000u, AHP, 0x7FFF, IOC},
        {"2^17 towards zero, alternative", 0x48000000u, AHP | RZ, 0x7FFF, IOC},
        {"-inf, alternative", 0xFF800000u, AHP, 0xFFFF, IOC},
        {"inf", 0x7F800000u, 0, 0x7C00, 0},
        {"quiet NaN, alternative", 0xFFC00000u, AHP, 0x8000, IOC},
        {"quiet NaN", 0xFFC02000u, 0, 0xFE01, 0},
        {"quiet NaN, DN", 0xFFC02000u, DN, 0x7E00, 0},
        {"signalling NaN", 0x7FA00000u, 0, 0x7F00, IOC},
        {"signalling NaN, low payload", 0x7F800001u, 0, 0x7E00, IOC},
        {"signalling NaN, DN", 0xFFA00000u, DN, 0x7E00, IOC},
        {"smallest normal", 0x38800000u, 0, 0x0400, 0},
        {"just below it, rounding to it", 0x387FFFFFu, 0, 0x0400, UFC | IXC},
        {"smallest subnormal", 0x33800000u, 0, 0x0001, 0},
        {"half of it, a tie to even", 0x33000000u, 0, 0x0000, UFC | IXC},
        {"above that tie", 0x33000001u, 0, 0x0001, UFC | IXC},
        {"three halves of it, a tie to even", 0x33C00000u, 0, 0x0002, UFC | IXC},
        {"-2^-25 towards -inf", 0xB3000000u, RM, 0x8001, UFC | IXC},
        {"single subnormal", 0x00000001u, RP, 0x0001, UFC | IXC},
        {"single subnormal, FZ", 0x00000001u, RP | FZ, 0x0000, IDC},
        {"a tie between normals, to even", 0x3F801000u, 0, 0x3C00, IXC},
        {"the next tie, to even", 0x3F803000u, 0, 0x3C02, IXC},
        {"1.1 towards +inf", 0x3F8CCCCDu, RP, 0x3C67, IXC},
    };
    for (const Case& k : toHalf) {
        uint32_t fpscr = k.fpscr;
        EXPECT_EQ(hex(fp::singleToHalf(k.in, fpscr)), hex(k.value)) << k.what;
        EXPECT_EQ(hex(fpscr), hex(k.fpscr | k.flags)) << k.what;
        if (hostHasHalf()) {
            EXPECT_EQ(show(refToHalf(k.in, k.fpscr)), show({k.value, k.fpscr | k.flags})) << k.what;
        }
    }
    const Case fromHalf[] = {
        {"a half subnormal, FZ", 0x0001, FZ, 0x33800000u, 0},
        {"largest subnormal", 0x83FF, 0, 0xB87FC000u, 0},
        {"exponent 31, alternative", 0x7C00, AHP, 0x47800000u, 0},
        {"alternative's largest", 0xFFFF, AHP | DN, 0xC7FFE000u, 0},
        {"infinity", 0xFC00, 0, 0xFF800000u, 0},
        {"signalling NaN", 0x7D00, 0, 0x7FE00000u, IOC},
        {"signalling NaN, DN", 0xFD00, DN, 0x7FC00000u, IOC},
        {"quiet NaN", 0xFE01, 0, 0xFFC02000u, 0},
    };
    for (const Case& k : fromHalf) {
        uint32_t fpscr = k.fpscr;
        EXPECT_EQ(hex(fp::halfToSingle(k.in, fpscr)), hex(k.value)) << k.what;
        EXPECT_EQ(hex(fpscr), hex(k.fpscr | k.flags)) << k.what;
        EXPECT_EQ(show(refFromHalf(k.in, k.fpscr)), show({k.value, k.fpscr | k.flags})) << k.what;
    }
}

// ---- the instructions on the core ----------------------------------------------------------

// Per case (FPSCR, operand, destination): the operand as a single to the bottom and the top
// half of the destination, and onto its own top half; its bottom and top halves to singles,
// and its top half onto itself. Each with the case's FPSCR; the six results, then the six
// FPSCRs after them.
constexpr const char* kProgram = R"(
loop:
    ldmia r0!, {r3, r4, r5}
    vmov s0, r4
    vmov s1, r5
    vmov s2, r5
    vmov s3, r4
    vmov s6, r4
    vmsr fpscr, r3
    vcvtb.f16.f32 s1, s0
    vmrs r6, fpscr
    vmsr fpscr, r3
    vcvtt.f16.f32 s2, s0
    vmrs r7, fpscr
    vmsr fpscr, r3
    vcvtt.f16.f32 s3, s3
    vmrs r8, fpscr
    vmsr fpscr, r3
    vcvtb.f32.f16 s4, s0
    vmrs r9, fpscr
    vmsr fpscr, r3
    vcvtt.f32.f16 s5, s0
    vmrs r10, fpscr
    vmsr fpscr, r3
    vcvtt.f32.f16 s6, s6
    vmrs r11, fpscr
    vstmia r2!, {s1-s6}
    stmia r2!, {r6-r11}
    subs r1, #1
    bne loop
    bkpt #0
)";

struct CoreCase {
    uint32_t fpscr, operand, destination;
};

struct HalfBench {
    static constexpr uint32_t kCode = 0x1000, kCases = 0x10000, kResults = 0x30000;
    static constexpr unsigned kBatch = 8192;  // 96 KiB of cases, 384 KiB of results
    coremodeltest::FlatMemory memory;
    coremodel::ThumbCore core{memory};
    coremodeltest::OneCycleEach fullHandlers;

    explicit HalfBench(bool byFullHandlers) {
        if (byFullHandlers) core.setCpiHandler(&fullHandlers);
    }
    bool start() {
        if (!coremodeltest::placeCode(memory, kProgram, kCode)) return false;
        memory.setWord(0, 0x00008000u);
        memory.setWord(4, kCode | 1);
        core.configure({16, 0, 100000000, 0});
        core.reset();
        coremodeltest::debugSetSys(core, 0xE000ED88u, 0xF00000u);  // CPACR: full access
        return true;
    }
    // Runs the cases from `first` (up to a batch); false after a test failure.
    bool run(const CoreCase* first, unsigned count) {
        for (unsigned k = 0; k < count; ++k) {
            memory.setWord(kCases + 12 * k, first[k].fpscr);
            memory.setWord(kCases + 12 * k + 4, first[k].operand);
            memory.setWord(kCases + 12 * k + 8, first[k].destination);
        }
        core.setReg(0, kCases);
        core.setReg(1, count);
        core.setReg(2, kResults);
        core.setReg(15, kCode);
        const RunStatus s = core.run(100000000);
        EXPECT_EQ(s, RunStatus::Fault);
        EXPECT_EQ(core.faultKind(), FaultKind::Breakpoint) << core.faultText();
        return s == RunStatus::Fault && core.faultKind() == FaultKind::Breakpoint;
    }
    Result result(unsigned k, unsigned which) const {
        const uint32_t at = kResults + 48 * k + 4 * which;
        return {memory.word(at), memory.word(at + 24)};
    }
};

class CoreFpHalfRoute : public ::testing::TestWithParam<bool> {};

TEST_P(CoreFpHalfRoute, VcvtbAndVcvttConvertEitherHalfAndKeepTheOther) {
    REQUIRE_TOOLCHAIN();
    if (!hostHasHalf()) GTEST_SKIP() << "the host has no half-precision conversion";
    std::mt19937 g(32);
    std::vector<CoreCase> cases;
    // Every half in each position, in each format; then the singles at the rounding edges.
    for (bool ahp : {false, true})
        for (uint32_t h = 0; h < 0x10000u; ++h)
            cases.push_back(
                {randomSetting(g, g() & 3, ahp), h | ((h * 40503u) & 0xFFFF) << 16, uint32_t(g())});
    for (uint32_t x : roundingEdges())
        cases.push_back(
            {randomSetting(g, g() & 3, g() & 1), x | uint32_t(g() & 0x80000000u), uint32_t(g())});

    HalfBench b(GetParam());
    ASSERT_TRUE(b.start());
    unsigned wrong = 0;
    const char* kWhat[] = {"vcvtb.f16.f32", "vcvtt.f16.f32", "vcvtt.f16.f32 onto itself",
                           "vcvtb.f32.f16", "vcvtt.f32.f16", "vcvtt.f32.f16 onto itself"};
    for (size_t from = 0; from < cases.size(); from += HalfBench::kBatch) {
        const unsigned count = unsigned(std::min<size_t>(HalfBench::kBatch, cases.size() - from));
        ASSERT_TRUE(b.run(&cases[from], count));
        for (unsigned k = 0; k < count; ++k) {
            const CoreCase& c = cases[from + k];
            const Result single = refToHalf(c.operand, c.fpscr);
            const Result want[6] = {
                {(c.destination & 0xFFFF0000u) | single.value, single.fpscr},
                {(c.destination & 0xFFFFu) | single.value << 16, single.fpscr},
                {(c.operand & 0xFFFFu) | single.value << 16, single.fpscr},
                refFromHalf(c.operand & 0xFFFF, c.fpscr),
                refFromHalf(c.operand >> 16, c.fpscr),
                refFromHalf(c.operand >> 16, c.fpscr),
            };
            for (unsigned w = 0; w < 6; ++w) {
                const Result got = b.result(k, w);
                if (got == want[w]) continue;
                if (++wrong <= 20)
                    ADD_FAILURE() << kWhat[w] << " operand " << hex(c.operand) << " destination "
                                  << hex(c.destination) << " fpscr " << hex(c.fpscr) << ": got "
                                  << show(got) << ", want " << show(want[w]);
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << cases.size() * 6;
    EXPECT_EQ(b.fullHandlers.asked, GetParam() ? b.core.instructionCount() : 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, CoreFpHalfRoute, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "FullHandlers" : "FastForms");
                         });

// The double-precision forms (sz set) are no instructions of a single-precision unit.
TEST(CoreFpHalf, TheDoublePrecisionFormsStayUndefined) {
    REQUIRE_TOOLCHAIN();
    for (const char* insn : {".inst.w 0xeeb30b41", ".inst.w 0xeeb20b41", ".inst.w 0xeeb30bc1"}) {
        SCOPED_TRACE(insn);
        HalfBench b(false);
        ASSERT_TRUE(coremodeltest::placeCode(b.memory, std::string(insn) + "\nbkpt #0", 0x1000));
        b.memory.setWord(0, 0x00008000u);
        b.memory.setWord(4, 0x1001u);
        b.core.configure({16, 0, 100000000, 0});
        b.core.reset();
        coremodeltest::debugSetSys(b.core, 0xE000ED88u, 0xF00000u);
        b.core.run(10);
        // No handlers: the UsageFault escalates; CFSR holds UNDEFINSTR.
        EXPECT_EQ(coremodeltest::debugSys(b.core, 0xE000ED28u) & 0x00010000u, 0x00010000u);
    }
}

}  // namespace test_fp_half
