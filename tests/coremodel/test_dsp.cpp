// The DSP extension: every instruction over edge operands against the reference, compiled
// signal-processing loops against their native build, APSR.GE through MRS/MSR, exceptions
// and debug writes, and a core built without the extension.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "coremodel/ElfLoader.h"
#include "tests/coremodel/DspReference.h"
#include "tests/coremodel/FlatBench.h"
#include "tests/coremodel/InsnCases.h"
#include "tests/coremodel/firmware/dsp_kernels.h"
#include "tests/support/RunProgram.h"

namespace test_dsp {

using coremodel::FaultKind;
using coremodel::RunStatus;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

// The base class gets the handler route and this constructor switches the extension, both before
// an image is loaded, so the firmware runs under one setting from its first instruction.
struct FirmwareBench : coremodeltest::ImageBench {
    explicit FirmwareBench(bool dsp = true, bool byFullHandlers = false)
        : ImageBench(byFullHandlers) {
        core.setDspExtension(dsp);
    }
    // Loads firmware `name` and runs it.
    bool run(const std::string& name) {
        // False means the image did not load and nothing ran. True says only that a run took
        // place: how it ended is in `status`, which each caller checks for itself, as one test
        // wants a fault there.
        if (!load(name)) return false;
        // The qualification is needed because the `run` declared here hides the base's.
        ImageBench::run();
        return true;
    }
};

std::string hex(uint32_t v) {
    // Eight digits and the terminator fit with room to spare; 0x2A gives "0000002a".
    char b[12];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// By the fast forms and by the full handlers.
class CoreDspRoute : public ::testing::TestWithParam<bool> {};

TEST_P(CoreDspRoute, EveryInstructionMatchesTheReferenceOverEdgeOperandsAndFlags) {
    REQUIRE_TOOLCHAIN();
    FirmwareBench b(true, GetParam());
    ASSERT_TRUE(b.run("dsp"));
    // Proves that the route under test was really taken: the full handlers were asked once per
    // instruction executed, or not at all.
    EXPECT_EQ(b.fullHandlers.asked, GetParam() ? b.core.instructionCount() : 0);
    ASSERT_EQ(b.status, RunStatus::Stopped) << b.core.faultText();
    ASSERT_EQ(b.memory.exitStatus, 0);
    unsigned long address = 0;
    unsigned insns = 0, cases = 0;
    // The firmware leaves its results in memory and prints only where they are and the table's two
    // dimensions; all three fields must parse.
    ASSERT_EQ(std::sscanf(b.memory.output.c_str(), "results %lx %u %u", &address, &insns, &cases),
              3)
        << b.memory.output;
    // The indexing below uses these dimensions, and the reference is computed from this build's
    // own cases, so firmware built with other counts has to stop the test here.
    ASSERT_EQ(insns, unsigned(DSP_INSN_COUNT));
    ASSERT_EQ(cases, unsigned(DSP_CASES_PER_INSN));
    unsigned wrong = 0;
    for (unsigned i = 0; i < insns; ++i)
        for (unsigned k = 0; k < cases; ++k) {
            const dsp_in in = dsp_case(k);
            const dsp_out want = coremodeltest::dspReference(i, in);
            // Results are stored instruction by instruction: with 100 cases each, case 3 of
            // instruction 2 would be entry 2 * 100 + 3 = 203.
            const uint32_t at = uint32_t(address) + (i * cases + k) * sizeof(dsp_out);
            const dsp_out got{b.memory.word(at), b.memory.word(at + 4), b.memory.word(at + 8)};
            if (got.lo == want.lo && got.hi == want.hi && got.psr == want.psr) continue;
            // Only the first 40 mismatches are printed, but counting goes on, so the final check
            // reports the full number.
            if (++wrong > 40) continue;
            ADD_FAILURE() << coremodeltest::dspName(i) << " n=" << hex(in.n) << " m=" << hex(in.m)
                          << " acc=" << hex(in.hi) << ":" << hex(in.acc) << " psr=" << hex(in.psr)
                          << ": got " << hex(got.hi) << ":" << hex(got.lo) << " psr "
                          << hex(got.psr) << ", want " << hex(want.hi) << ":" << hex(want.lo)
                          << " psr " << hex(want.psr);
        }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, CoreDspRoute, ::testing::Values(false, true),
                         [](const auto& info) {
                             // Becomes the suffix of the test name, where googletest accepts only
                             // letters, digits and underscores.
                             return std::string(info.param ? "FullHandlers" : "FastForms");
                         });

TEST(CoreDsp, CompiledLoopsUseTheExtensionAndPrintWhatTheNativeBuildPrints) {
    REQUIRE_TOOLCHAIN();
    char native[1024];
    // The same kernels built for the host supply the expected text; the firmware's output has its
    // exit line in addition, which is appended for the comparison.
    dsp_kernels_report(native, sizeof native);
    FirmwareBench b;
    ASSERT_TRUE(b.run("dsp_loops"));
    ASSERT_EQ(b.status, RunStatus::Stopped) << b.core.faultText();
    EXPECT_EQ(b.memory.output, std::string(native) + "exit 0\n");

    // The loops really were compiled to DSP instructions.
    ASSERT_STRNE(QN_ARM_OBJDUMP, "");
    auto dump =
        qntest::runProgram(QN_ARM_OBJDUMP, {"-d", coremodeltest::firmwarePath("dsp_loops")});
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    // The tabs on both sides make the whole mnemonic match, so a longer one that merely contains
    // these letters does not count.
    for (const char* mnemonic : {"\tsmlabb\t", "\tsmlalbb\t", "\tsmulbb\t"})
        EXPECT_NE(dump.out.find(mnemonic), std::string::npos) << mnemonic;
}

TEST(CoreDsp, ACoreWithoutTheExtensionStopsAtTheFirstDspInstruction) {
    REQUIRE_TOOLCHAIN();
    FirmwareBench b(false);
    ASSERT_TRUE(b.run("dsp_loops"));
    ASSERT_EQ(b.status, RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::UndefinedInstruction) << b.core.faultText();
    // Picks the halfword at the fault address out of its aligned little-endian word: for a PC of
    // 0x1006 the word at 0x1004 is shifted right by (0x1006 & 2) * 8 = 16. The mask in the next
    // check accepts 0xFA00 to 0xFBFF.
    uint16_t hw1 = uint16_t(b.memory.word(b.core.faultPC() & ~3u) >> (b.core.faultPC() & 2) * 8);
    EXPECT_EQ(hw1 & 0xFE00, 0xFA00) << std::hex << hw1;  // a DSP multiply or extend
    EXPECT_EQ(b.memory.output, "");
}

// The component's DSP parameter, through the test platform's command line: on by default,
// off runs into the first DSP instruction's UsageFault (locking up: the firmware has no
// handlers).
TEST(CoreDsp, TheProcessorsDspParameterSwitchesTheExtension) {
    REQUIRE_TOOLCHAIN();
    for (const char* value : {"", "true", "false"}) {
        SCOPED_TRACE(value);
        std::vector<std::string> args = {"-a", "cpu0=" + coremodeltest::firmwarePath("dsp_loops"),
                                         "--simlimit", "3"};
        // Without a value the option is left out altogether, so that pass tests the default and
        // expects the extension to be on.
        if (*value) args.insert(args.end(), {"-C", std::string("cpu0.DSP=") + value});
        auto p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                                    {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
        const bool on = std::string(value) != "false";
        EXPECT_EQ(p.out.find("dot32 ") != std::string::npos, on) << p.out << p.err;
        EXPECT_EQ(p.out.find("exit 0") != std::string::npos, on) << p.out << p.err;
        // The expected result is inverted here: only the core that is switched off may end at the
        // lockup address. Requiring "cpu1" at the start of the next line ties the match to the
        // line just before that core's.
        EXPECT_EQ(std::regex_search(p.out, std::regex("instructions, PC=0xeffffffe, [0-9]+ "
                                                      "cycles\ncpu1")),
                  !on)
            << p.out;
        // Keeps a complaint about the parameter itself from passing unnoticed.
        EXPECT_EQ(p.err.find("parameter"), std::string::npos) << p.err;
    }
}

// GE without the extension: no MSR reaches it, no debug write either; it reads as zero.
TEST(CoreDsp, WithoutTheExtensionGeStaysZero) {
    REQUIRE_TOOLCHAIN();
    std::string error;
    auto code = coremodeltest::assemble(
        ".syntax unified\n.thumb\nmsr APSR_nzcvqg, r0\nmrs r1, APSR\nbkpt #0\n", error);
    ASSERT_FALSE(code.empty()) << error;
    for (bool dsp : {true, false}) {
        SCOPED_TRACE(dsp ? "with" : "without");
        FlatMemory memory;
        std::memcpy(memory.ram.data() + 0x1000, code.data(), code.size());
        ThumbCore core(memory);
        core.setDspExtension(dsp);
        // Written from outside as a debugger would: bit 24 is the Thumb state, bits 19:16 set all
        // four GE flags.
        core.setXpsr(0x010F0000u);
        EXPECT_EQ(core.xpsr() >> 16 & 15, dsp ? 15u : 0u);
        // Sets N, V and Q (0x98 in the top byte) and GE 1010. Without the extension the same MSR
        // must still write the first three, hence 0x98000000 in r1.
        core.setReg(0, 0x980A0000u);
        core.setReg(15, 0x1000);
        // The closing BKPT ends the run as a fault, so the count of 10 is only an upper limit.
        ASSERT_EQ(core.run(10), RunStatus::Fault);
        EXPECT_EQ(core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(core.reg(1), dsp ? 0x980A0000u : 0x98000000u);
    }
}

TEST(CoreDsp, GeThroughMrsMsrSelAndConditionalExecution) {
    // Each row gives the code, the state before and the state expected after. In the SEL row,
    // SADD16 yields a high half of 1 and a negative low half 0x8000, so GE is 1100 and SEL takes
    // the upper two bytes from r4 and the lower two from r5: 0xAABB3344. In the SMLABB row
    // 0x40000000 + 0x40000000 overflows: the sum wraps to 0x80000000 and sets Q.
    coremodeltest::runInsnCases({
        {"msr APSR_g, r0; mrs r1, APSR", "r0=0xF80A0000", "r1=0x000A0000 ge=1010 nzcv=0000 q=0"},
        {"msr APSR_nzcvq, r0", "r0=0xF8030000 ge=0101", "nzcv=1111 q=1 ge=0101"},
        {"msr APSR_nzcvqg, r0", "r0=0x500F0000 q=1", "nzcv=0101 q=0 ge=1111"},
        {"mrs r0, APSR; mrs r1, IPSR", "ge=0110 nzcv=1000", "r0=0x80060000 r1=0"},
        {"sadd16 r0, r1, r2; sel r3, r4, r5", "r1=0x00018000 r2=0 r4=0xAABBCCDD r5=0x11223344",
         "r0=0x00018000 ge=1100 r3=0xAABB3344"},
        {"usub8 r0, r1, r2", "r1=0x01020304 r2=0x02020202", "r0=0xFF000102 ge=0111"},
        {"qadd r0, r1, r2; qsub r3, r4, r5", "r1=0x7FFFFFFF r2=1 r4=5 r5=3 nzcv=0110",
         "r0=0x7FFFFFFF r3=2 q=1 nzcv=0110"},
        // Inside an IT block: a failed condition leaves result and GE alone.
        {"it eq; sadd8eq r0, r1, r2; it ne; uadd8ne r3, r1, r2",
         "r0=7 r1=0x80FF0102 r2=0x80010101 ge=0101 nzcv=0000", "r0=7 r3=0x00000203 ge=1100"},
        {"smlabb r0, r1, r2, r3", "r1=0x8000 r2=0x8000 r3=0x40000000", "r0=0x80000000 q=1"},
    });
}

// An exception stacks GE with the xPSR and the return restores it; the handler may change
// its own.
TEST(CoreDsp, GeIsStackedAndRestoredWithTheXpsr) {
    REQUIRE_TOOLCHAIN();
    std::string error;
    auto code = coremodeltest::assemble(
        ".syntax unified\n.thumb\n"
        "movw r0, #0\nmovt r0, #0x000A\nmsr APSR_nzcvqg, r0\nsvc #0\nmrs r1, APSR\nbkpt #0\n"
        ".org 0x100\n"
        "ldr r4, [sp, #28]\nmrs r5, APSR\nmovw r6, #0\nmovt r6, #0x0005\nmsr APSR_nzcvqg, r6\n"
        "mrs r7, APSR\nbx lr\n",
        error);
    ASSERT_FALSE(code.empty()) << error;
    FlatMemory memory;
    std::memcpy(memory.ram.data() + 0x1000, code.data(), code.size());
    // The vector table has to be in place before the reset, which takes the initial SP from word 0
    // and the start address from word 1; bit 0 selects Thumb state.
    memory.setWord(0, 0x30000);
    memory.setWord(4, 0x1001);
    // The handler assembled at .org 0x100 lands at 0x1100, as the code is loaded at 0x1000.
    memory.setWord(11 * 4, 0x1101);  // SVCall
    ThumbCore core(memory);
    coremodeltest::AbortPort abort;
    core.setPrivatePort(&abort);
    core.configure(coremodel::CoreSystemConfig{16, 0, 100000000, 0});
    core.reset();
    ASSERT_EQ(core.run(100), RunStatus::Fault);
    ASSERT_EQ(core.faultKind(), FaultKind::Breakpoint) << core.faultText();
    // The xPSR is the last of the eight stacked words, hence the handler's load from SP + 28. Only
    // GE is compared, since that word holds other state as well.
    EXPECT_EQ(core.reg(4) >> 16 & 15, 0xAu) << std::hex << core.reg(4);  // stacked
    EXPECT_EQ(core.reg(5), 0x000A0000u);                                 // the handler's
    // The handler's own write must take effect, or the last check would prove nothing: r1 would
    // read 0x00050000 if the return did not bring back the stacked flags.
    EXPECT_EQ(core.reg(7), 0x00050000u);
    EXPECT_EQ(core.reg(1), 0x000A0000u);  // restored on return
}

}  // namespace test_dsp
