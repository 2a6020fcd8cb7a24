// Every 16-bit encoding and a sample of every 32-bit first halfword, each run once: the
// decoder and handlers must never crash or misbehave (the test build has the sanitizers),
// and an instruction either retires or stops the run with a fault at its own address. In
// the encoding spaces the DSP extension shares with the plain core, the encodings that are
// UNDEFINED without it and defined with it are exactly the extension's own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/coremodel/FlatBench.h"

namespace test_decode_sweep {

using coremodel::RunStatus;

struct Sweep {
    coremodeltest::FlatMemory memory;
    coremodel::ThumbCore core{memory};
    uint32_t seed = 1;
    unsigned retired = 0, faulted = 0;

    uint32_t random() {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    }

    // Runs the instruction; true when it is UNDEFINED.
    bool runOne(uint16_t hw1, uint16_t hw2) {
        constexpr uint32_t at = 0x1000;
        std::memcpy(memory.ram.data() + at, &hw1, 2);
        std::memcpy(memory.ram.data() + at + 2, &hw2, 2);
        core.invalidateDecoded(at, 4);
        // Registers point into RAM away from the code, with small indexes.
        for (unsigned r = 0; r < 13; ++r)
            core.setReg(r, (random() & 1) ? 0x20000 + r * 0x100 : random() & 0x3F);
        core.setReg(13, 0x30000);
        core.setReg(14, 0x2001);
        core.setReg(15, at);
        core.setXpsr((random() & 0xF0000000u) | (1u << 24));
        uint64_t before = core.instructionCount();
        RunStatus s = core.run(1);
        const bool undefined =
            s == RunStatus::Fault && core.faultKind() == coremodel::FaultKind::UndefinedInstruction;
        if (s == RunStatus::Fault) {
            ++faulted;
            EXPECT_EQ(core.faultPC(), at) << std::hex << hw1 << " " << hw2;
            EXPECT_EQ(core.instructionCount(), before) << std::hex << hw1 << " " << hw2;
        } else {
            ++retired;
            EXPECT_EQ(core.instructionCount(), before + 1) << std::hex << hw1 << " " << hw2;
        }
        // An IT instruction leaves a block open, BXNS and BLXNS leave Secure state: the next
        // case starts from neither.
        core.setXpsr(1u << 24);
        core.setNonSecure(false);
        return undefined;
    }
};

TEST(CoreDecodeSweep, Every16BitEncodingRunsOrFaultsCleanly) {
    Sweep s;
    for (uint32_t hw = 0; hw < 0x10000; ++hw) {
        if ((hw >> 11) >= 0x1D) continue;  // first halfword of a 32-bit instruction
        s.runOne(uint16_t(hw), 0xBE00);
    }
    EXPECT_GT(s.retired, 40000u);
}

TEST(CoreDecodeSweep, Sampled32BitEncodingsRunOrFaultCleanly) {
    Sweep s;
    for (uint32_t hw1 = 0xE800; hw1 < 0x10000; ++hw1)
        for (int k = 0; k < 8; ++k) s.runOne(uint16_t(hw1), uint16_t(s.random() >> 8));
    EXPECT_GT(s.retired, 10000u);
    EXPECT_GT(s.faulted, 8000u);
}

// The extension's encodings, from its instruction tables: first halfword in the upper 16
// bits. Register rules: none of the named fields is SP or PC (the forms where 15 means
// something else are rows of their own), and the long forms' RdLo and RdHi differ.
enum : unsigned { kN = 1, kD = 2, kM = 4, kA = 8, kLoHi = 16 };
struct Encoding {
    uint32_t mask, value;
    unsigned regs;
};
constexpr uint32_t kDpReg = 0xFFF0F0F0u;  // 11111 010 op1 Rn | 1111 Rd op2 Rm
constexpr uint32_t kMul = 0xFFF000F0u;    // 11111 0110 op1 Rn | Ra Rd 00 op2 Rm
constexpr uint32_t kRa15 = 0xF000u;       // Ra 15: the form without accumulation

std::vector<Encoding> dspEncodings() {
    std::vector<Encoding> t = {
        // Extends with an addend (op1 0-5), SXTB16/UXTB16 (Rn 15); bits 5:4 rotate.
        {0xFFF0F080u, 0xFA00F080u, kN | kD | kM},   // SXTAH
        {0xFFF0F080u, 0xFA10F080u, kN | kD | kM},   // UXTAH
        {0xFFF0F080u, 0xFA20F080u, kN | kD | kM},   // SXTAB16
        {0xFFF0F080u, 0xFA30F080u, kN | kD | kM},   // UXTAB16
        {0xFFF0F080u, 0xFA40F080u, kN | kD | kM},   // SXTAB
        {0xFFF0F080u, 0xFA50F080u, kN | kD | kM},   // UXTAB
        {0xFFFFF080u, 0xFA2FF080u, kD | kM},        // SXTB16
        {0xFFFFF080u, 0xFA3FF080u, kD | kM},        // UXTB16
        {kDpReg, 0xFA80F080u, kN | kD | kM},        // QADD
        {kDpReg, 0xFA80F090u, kN | kD | kM},        // QDADD
        {kDpReg, 0xFA80F0A0u, kN | kD | kM},        // QSUB
        {kDpReg, 0xFA80F0B0u, kN | kD | kM},        // QDSUB
        {kDpReg, 0xFAA0F080u, kN | kD | kM},        // SEL
        {kMul, 0xFB600000u, kN | kD | kM | kA},     // SMMLS
        {kMul, 0xFB600010u, kN | kD | kM | kA},     // SMMLSR
        {kMul, 0xFB700000u, kN | kD | kM | kA},     // USADA8
        {kMul | kRa15, 0xFB70F000u, kN | kD | kM},  // USAD8
        // Long: RdLo in bits 15:12, RdHi in 11:8.
        {0xFFF000F0u, 0xFBC000C0u, kN | kM | kLoHi},  // SMLALD
        {0xFFF000F0u, 0xFBC000D0u, kN | kM | kLoHi},  // SMLALDX
        {0xFFF000F0u, 0xFBD000C0u, kN | kM | kLoHi},  // SMLSLD
        {0xFFF000F0u, 0xFBD000D0u, kN | kM | kLoHi},  // SMLSLDX
        {0xFFF000F0u, 0xFBE00060u, kN | kM | kLoHi},  // UMAAL
        {0xFFF00010u, 0xEAC00000u, kN | kD | kM},     // PKHBT, PKHTB (S 0, T 0)
        // SSAT16, USAT16: i ignored, imm3:imm2 0, bits 5:4 0.
        {0xFBF0F0F0u, 0xF3200000u, kN | kD},
        {0xFBF0F0F0u, 0xF3A00000u, kN | kD},
    };
    // Parallel add/subtract: op1 ADD8 0, ADD16 1, ASX 2, SUB8 4, SUB16 5, SAX 6; the
    // prefixes S 0, Q 1, SH 2, U 4, UQ 5, UH 6.
    for (uint32_t op : {0u, 1u, 2u, 4u, 5u, 6u})
        for (uint32_t prefix : {0u, 1u, 2u, 4u, 5u, 6u})
            t.push_back({kDpReg, 0xFA80F000u | op << 20 | prefix << 4, kN | kD | kM});
    // SMLA<x><y>/SMUL<x><y> (op1 1, NM in op2), and with op2 0-1 SMLAD(X)/SMUAD(X) (2),
    // SMLAW<y>/SMULW<y> (3), SMLSD(X)/SMUSD(X) (4), SMMLA(R)/SMMUL(R) (5).
    for (uint32_t op1 = 1; op1 <= 5; ++op1)
        for (uint32_t op2 = 0; op2 < (op1 == 1 ? 4u : 2u); ++op2) {
            t.push_back({kMul, 0xFB000000u | op1 << 20 | op2 << 4, kN | kD | kM | kA});
            t.push_back({kMul | kRa15, 0xFB00F000u | op1 << 20 | op2 << 4, kN | kD | kM});
        }
    for (uint32_t nm = 0; nm < 4; ++nm)  // SMLAL<x><y>
        t.push_back({0xFFF000F0u, 0xFBC00080u | nm << 4, kN | kM | kLoHi});
    return t;
}

bool isDspEncoding(uint32_t w) {
    auto bad = [](uint32_t r) { return r == 13 || r == 15; };
    const uint32_t n = w >> 16 & 15, a = w >> 12 & 15, d = w >> 8 & 15, m = w & 15;
    static const std::vector<Encoding> table = dspEncodings();
    for (const Encoding& e : table) {
        if ((w & e.mask) != e.value) continue;
        const unsigned regs = e.regs;
        const bool badRegs = ((regs & kN) && bad(n)) || ((regs & kD) && bad(d)) ||
                             ((regs & kM) && bad(m)) || ((regs & kA) && bad(a)) ||
                             ((regs & kLoHi) && (bad(a) || bad(d) || a == d));
        if (!badRegs) return true;
    }
    return false;
}

// Encodings around the extension's: the register data-processing and multiply spaces (all
// opcodes, registers including SP and PC), the shifted-register opcodes 5-7 and the
// saturations; each is called with (hw1, hw2).
template <typename F>
void forEachSharedEncoding(F f) {
    const unsigned regs[] = {0, 5, 13, 15};
    for (uint32_t op = 0; op < 32; ++op)
        for (unsigned rn : regs)
            for (unsigned ra : regs)
                for (unsigned rd : regs)
                    for (uint32_t op2 = 0; op2 < 16; ++op2)
                        for (unsigned rm : {0u, 13u, 15u})
                            f(0xFA00 | op << 4 | rn, ra << 12 | rd << 8 | op2 << 4 | rm);
    for (uint32_t code = 5; code < 8; ++code)
        for (uint32_t s = 0; s < 2; ++s)
            for (unsigned rn : regs)
                for (uint32_t hi = 0; hi < 16; hi += 7)  // bit 15 and imm3
                    for (unsigned rd : {0u, 13u, 15u})
                        for (uint32_t low = 0; low < 16; ++low)  // imm2, type
                            for (unsigned rm : {0u, 13u, 15u})
                                f(0xEA00 | code << 5 | s << 4 | rn,
                                  hi << 12 | rd << 8 | low << 4 | rm);
    for (uint32_t op : {0x10u, 0x12u, 0x18u, 0x1Au})
        for (uint32_t i = 0; i < 2; ++i)
            for (unsigned rn : {0u, 13u, 15u})
                for (uint32_t imm3 = 0; imm3 < 2; ++imm3)
                    for (unsigned rd : {0u, 13u, 15u})
                        for (uint32_t low = 0; low < 256; ++low)
                            f(0xF200 | i << 10 | op << 4 | rn, imm3 << 12 | rd << 8 | low);
}

TEST(CoreDecodeSweep, TheDspExtensionDefinesExactlyItsOwnEncodings) {
    Sweep with, without;
    without.core.setDspExtension(false);
    unsigned dsp = 0, wrong = 0;
    forEachSharedEncoding([&](uint32_t hw1, uint32_t hw2) {
        const bool undefWithout = without.runOne(uint16_t(hw1), uint16_t(hw2));
        const bool undefWith = with.runOne(uint16_t(hw1), uint16_t(hw2));
        const bool own = isDspEncoding(hw1 << 16 | hw2);
        dsp += own;
        const bool ok = own ? undefWithout && !undefWith : undefWith == undefWithout;
        if (!ok && ++wrong <= 20)
            ADD_FAILURE() << std::hex << hw1 << " " << hw2 << (own ? " (DSP)" : "")
                          << ": UNDEFINED without " << undefWithout << ", with " << undefWith;
    });
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(dsp, 600u);  // the sample holds the extension's encodings
}

}  // namespace test_decode_sweep
