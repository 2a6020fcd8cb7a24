// The floating-point fast forms (the host's arithmetic in FPSCR's default setting) against the
// full path's integer arithmetic over far more operands than the edge table holds: values over
// the whole range, results at the edges of the range the fast forms take, subnormal operands,
// fused products whose sum is rounded onto a halfway point of floats before it is rounded to
// float, with Inexact clear and already set, and with the host flushing denormals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coremodel/ThumbFpArith.h"
#include "tests/coremodel/FpBits.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define QN_TEST_HOST_FLUSH 1
#else
#define QN_TEST_HOST_FLUSH 0
#endif

namespace test_fp_arith {

namespace fp = coremodel::fp;

struct Ops {
    uint32_t c, a, b;  // c: the addend of the fused form
};

using coremodeltest::B;
using coremodeltest::F;
using coremodeltest::hex;

uint32_t r32(std::mt19937& g) { return uint32_t(g()); }

// A value of `exponent` (biased, 1-254) with a random sign and mantissa.
uint32_t withExponent(std::mt19937& g, unsigned exponent) {
    return (r32(g) & 0x807FFFFFu) | exponent << 23;
}

// The operand sets, each of many cases.
std::vector<Ops> anyBits(std::mt19937& g) {
    std::vector<Ops> v(20000);
    for (Ops& o : v) o = {r32(g), r32(g), r32(g)};
    return v;
}

// Products and quotients around the smallest and largest normals, sums that cancel down to
// them, and fused sums near both.
std::vector<Ops> rangeEdges(std::mt19937& g) {
    std::vector<Ops> v;
    for (unsigned k = 0; k < 20000; ++k) {
        const unsigned low = 1 + r32(g) % 6, high = 248 + r32(g) % 7;
        const unsigned ea = 1 + r32(g) % 254;
        switch (k % 4) {
            case 0:  // a * b and a / b near 2^-126
                v.push_back({withExponent(g, low), withExponent(g, ea),
                             withExponent(g, std::min(254u, std::max(1u, 127 + low - ea)))});
                break;
            case 1:  // near 2^127
                v.push_back({withExponent(g, high), withExponent(g, ea),
                             withExponent(g, std::min(254u, std::max(1u, 127 + high - ea)))});
                break;
            case 2: {  // a + b cancelling: a and b of one exponent, opposite signs
                const uint32_t a = withExponent(g, low + r32(g) % 3);
                v.push_back({withExponent(g, low), a, (a ^ 0x80000000u) ^ (r32(g) & 0x3Fu)});
                break;
            }
            default: {  // a + b near the top
                const uint32_t a = withExponent(g, high);
                v.push_back({withExponent(g, high), a, withExponent(g, high - r32(g) % 3)});
                break;
            }
        }
    }
    return v;
}

// One subnormal operand (of any place), the others random.
std::vector<Ops> subnormals(std::mt19937& g) {
    std::vector<Ops> v;
    for (unsigned k = 0; k < 20000; ++k) {
        const uint32_t sub = (r32(g) & 0x807FFFFFu) | 1u;
        const uint32_t x = withExponent(g, 1 + r32(g) % 254),
                       y = withExponent(g, 100 + r32(g) % 60);
        v.push_back(k % 3 == 0 ? Ops{sub, x, y} : k % 3 == 1 ? Ops{y, sub, x} : Ops{x, y, sub});
    }
    return v;
}

// c + a * b whose exact value lies within the double's half unit of a halfway point of floats
// (a * b about half a unit of c's last place): rounded to double it lands on the point, and
// its rounding to float from there is the wrong one half the time. A fifth are exact ties.
std::vector<Ops> fusedTies(std::mt19937& g) {
    std::vector<Ops> v;
    while (v.size() < 4000) {
        const uint32_t c = withExponent(g, 80 + r32(g) % 100);
        const double half = std::ldexp(1.0, int(c >> 23 & 0xFF) - 127 - 24);  // half of c's unit
        const bool exact = v.size() % 5 == 0;
        const uint32_t a = exact ? (r32(g) & 0x80000000u) | (60 + r32(g) % 40) << 23
                                 : withExponent(g, 60 + r32(g) % 40);
        const float b = float(half / double(F(a)));
        const double p = double(F(a)) * double(b), s = p + double(F(c));
        uint64_t sb;
        std::memcpy(&sb, &s, 8);
        const bool onPoint = (sb & 0x1FFFFFFFu) == 0x10000000u;
        if (onPoint && (exact || s - double(F(c)) != p)) v.push_back({c, a, B(b)});
    }
    return v;
}

struct Taken {
    unsigned cases = 0, fast = 0;
};

// Every operation's fast form against its full form on `ops` from FPSCR `fpscr`; `taken`
// counts the cases the fast forms kept.
void compareAll(const std::vector<Ops>& ops, uint32_t fpscr, Taken (&taken)[5]) {
    static const char* const kNames[5] = {"add", "sub", "mul", "div", "mulAdd"};
    unsigned wrong = 0;
    for (const Ops& o : ops) {
        for (unsigned op = 0; op < 5; ++op) {
            uint32_t fastFpscr = fpscr, fullFpscr = fpscr, fast = 0, full = 0, quick = 0;
            uint32_t quickFpscr = fpscr;
            bool kept = false;
            switch (op) {
                case 0:
                    fast = fp::addFast(o.a, o.b, fastFpscr);
                    full = fp::add(o.a, o.b, fullFpscr);
                    kept = fp::quickAdd(o.a, o.b, quickFpscr, quick);
                    break;
                case 1:
                    fast = fp::subFast(o.a, o.b, fastFpscr);
                    full = fp::sub(o.a, o.b, fullFpscr);
                    kept = fp::quickAdd(o.a, o.b ^ 0x80000000u, quickFpscr, quick);
                    break;
                case 2:
                    fast = fp::mulFast(o.a, o.b, fastFpscr);
                    full = fp::mul(o.a, o.b, fullFpscr);
                    kept = fp::quickMul(o.a, o.b, quickFpscr, quick);
                    break;
                case 3:
                    fast = fp::divFast(o.a, o.b, fastFpscr);
                    full = fp::div(o.a, o.b, fullFpscr);
                    kept = fp::quickDiv(o.a, o.b, quickFpscr, quick);
                    break;
                default:
                    fast = fp::mulAddFast(o.c, o.a, o.b, fastFpscr);
                    full = fp::mulAdd(o.c, o.a, o.b, fullFpscr);
                    kept = fp::quickMulAdd(o.c, o.a, o.b, quickFpscr, quick);
                    break;
            }
            ++taken[op].cases;
            if (kept) ++taken[op].fast;
            // A case not kept leaves FPSCR as it was.
            if (fast == full && fastFpscr == fullFpscr && (kept || quickFpscr == fpscr)) continue;
            if (++wrong > 20) continue;
            ADD_FAILURE() << kNames[op] << " fpscr=" << hex(fpscr) << " c=" << hex(o.c)
                          << " a=" << hex(o.a) << " b=" << hex(o.b) << ": fast " << hex(fast)
                          << " fpscr " << hex(fastFpscr) << (kept ? " (kept)" : "") << ", full "
                          << hex(full) << " fpscr " << hex(fullFpscr);
        }
    }
}

using Maker = std::vector<Ops> (*)(std::mt19937&);
struct Set {
    const char* name;
    Maker make;
    unsigned kept;  // the operations (bit 0 add ... 4 mulAdd) that keep a good share of it
};
const Set kSets[] = {{"any bits", anyBits, 0},
                     {"range edges", rangeEdges, 0x1F},
                     {"subnormals", subnormals, 0xF},  // a subnormal operand: no fused form
                     {"fused ties", fusedTies, 0x10}};

// The host's denormal handling for the scope: flushed (inputs taken as zero, tiny results
// zero) or not.
struct HostFlush {
#if QN_TEST_HOST_FLUSH
    unsigned saved = _mm_getcsr();
    explicit HostFlush(bool on) { _mm_setcsr(on ? saved | 0x8040u : saved & ~0x8040u); }
    ~HostFlush() { _mm_setcsr(saved); }
#else
    explicit HostFlush(bool) {}
#endif
};

TEST(CoreFpArith, TheFastFormsMatchTheFullPathWithInexactClearOrSetAndTheHostFlushingOrNot) {
    std::vector<std::vector<Ops>> sets;
    for (const Set& set : kSets) {
        std::mt19937 g(96);
        sets.push_back(set.make(g));
    }
    // The ties are what the halfway test is for: rounded from the double, about half of the
    // inexact ones come out wrong.
    unsigned inexact = 0, wrongFromDouble = 0;
    for (const Ops& o : sets[3]) {
        uint32_t fpscr = 0;
        const uint32_t full = fp::mulAdd(o.c, o.a, o.b, fpscr);
        if (!(fpscr & fp::kIxc)) continue;
        ++inexact;
        if (B(float(double(F(o.a)) * double(F(o.b)) + double(F(o.c)))) != full) ++wrongFromDouble;
    }
    EXPECT_GT(inexact, 3000u);
    EXPECT_GT(wrongFromDouble, inexact / 4);

    const uint32_t settings[] = {0, fp::kIxc, 0x9Fu, 1u << 22 /* RP */, fp::kFz, fp::kDn};
    for (bool flush : {false, true}) {
        if (flush && !QN_TEST_HOST_FLUSH) continue;
        HostFlush host(flush);
        for (unsigned k = 0; k < sets.size(); ++k) {
            for (uint32_t fpscr : settings) {
                SCOPED_TRACE(std::string(kSets[k].name) + (flush ? ", host flushing" : "") +
                             ", fpscr " + hex(fpscr));
                Taken taken[5];
                compareAll(sets[k], fpscr, taken);
                // The default setting keeps a good share of the cases a set was made for (the
                // test would not see the fast forms otherwise); the others keep none.
                const bool plain = fp::fast::plainSetting(fpscr);
                for (unsigned op = 0; op < 5; ++op) {
                    if (!plain) {
                        EXPECT_EQ(taken[op].fast, 0u) << op;
                    } else if (kSets[k].kept >> op & 1) {
                        EXPECT_GT(taken[op].fast, taken[op].cases / 10) << op;
                    }
                }
            }
        }
    }
}

}  // namespace test_fp_arith
