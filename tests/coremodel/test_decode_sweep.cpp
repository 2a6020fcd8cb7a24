// Every 16-bit encoding and a sample of every 32-bit first halfword, each run once: the
// decoder and handlers must never crash or misbehave (the test build has the sanitizers),
// and an instruction either retires or stops the run with a fault at its own address.
#include <gtest/gtest.h>

#include <cstring>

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

    void runOne(uint16_t hw1, uint16_t hw2) {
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

}  // namespace test_decode_sweep
