// The floating-point extension: every instruction over edge operands in every FPSCR setting
// against the reference, compiled float programs against their native build, interrupts in
// the middle of floating-point code with and without lazy preservation, the enables, and a
// core built without the extension.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "coremodel/ElfLoader.h"
#include "tests/coremodel/FlatBench.h"
#include "tests/coremodel/FpReference.h"
#include "tests/coremodel/firmware/fp_kernels.h"
#include "tests/support/RunProgram.h"

namespace test_fp {

using coremodel::FaultKind;
using coremodel::RunStatus;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

struct FirmwareBench : coremodeltest::ImageBench {
    explicit FirmwareBench(bool fp = true, bool byFullHandlers = false)
        : ImageBench(byFullHandlers) {
        core.setFpExtension(fp);
    }
    // With the exception model and the system registers: a reset into the loaded image.
    void resetCore() {
        core.configure({16, 0x10000000u, 100000000, 0});
        core.reset();
    }
    // Past the BKPT the core stopped at.
    RunStatus resume() {
        core.setReg(15, core.faultPC() + 2);
        return run();
    }
};

std::string hex(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// By the fast forms and by the full handlers.
class CoreFpRoute : public ::testing::TestWithParam<bool> {};

TEST_P(CoreFpRoute, EveryInstructionMatchesTheReferenceOverEdgeOperandsInEverySetting) {
    REQUIRE_TOOLCHAIN();
    FirmwareBench b(true, GetParam());
    ASSERT_TRUE(b.load("fp"));
    unsigned long address = 0;
    unsigned insns = 0, cases = 0, modes = 0;
    unsigned wrong = 0, checked = 0;
    for (unsigned mode = 0; mode < FP_MODES; ++mode) {
        b.run();
        ASSERT_EQ(b.status, RunStatus::Fault) << "mode " << mode;
        ASSERT_EQ(b.core.faultKind(), FaultKind::Breakpoint) << b.core.faultText();
        if (mode == 0) {
            ASSERT_EQ(std::sscanf(b.memory.output.c_str(), "results %lx %u %u %u", &address, &insns,
                                  &cases, &modes),
                      4)
                << b.memory.output;
            ASSERT_EQ(insns, unsigned(FP_INSN_COUNT));
            ASSERT_EQ(cases, unsigned(FP_CASES));
            ASSERT_EQ(modes, unsigned(FP_MODES));
        }
        const uint32_t fpscr = fp_mode_fpscr(mode);
        for (unsigned k = 0; k < insns; ++k) {
            const unsigned shape = fp_shapes[k];
            const unsigned columns = fp_shape_binary(shape) ? FP_OPERAND_COUNT : 1;
            for (unsigned i = 0; i < FP_OPERAND_COUNT; ++i)
                for (unsigned j = 0; j < columns; ++j) {
                    const uint32_t n = fp_operands[i], m = fp_operands[j];
                    const uint32_t a = shape == FP_SHAPE_FIX ? n : fp_accumulator(i, j);
                    const fp_out want = coremodeltest::fpReference(k, fpscr, n, m, a);
                    const uint32_t at =
                        uint32_t(address) + (k * cases + i * FP_OPERAND_COUNT + j) * 8;
                    const fp_out got{b.memory.word(at), b.memory.word(at + 4)};
                    ++checked;
                    if (got.value == want.value && got.fpscr == want.fpscr) continue;
                    if (++wrong > 40) continue;
                    ADD_FAILURE() << coremodeltest::fpName(k) << " fpscr=" << hex(fpscr)
                                  << " n=" << hex(n) << " m=" << hex(m) << " a=" << hex(a)
                                  << ": got " << hex(got.value) << " fpscr " << hex(got.fpscr)
                                  << ", want " << hex(want.value) << " fpscr " << hex(want.fpscr);
                }
        }
        b.resume();
        if (mode + 1 < FP_MODES) continue;
        ASSERT_EQ(b.status, RunStatus::Stopped) << b.core.faultText();
    }
    EXPECT_EQ(wrong, 0u) << "of " << checked;
    EXPECT_EQ(b.memory.exitStatus, 0);
    EXPECT_EQ(b.fullHandlers.asked, GetParam() ? b.core.instructionCount() : 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, CoreFpRoute, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "FullHandlers" : "FastForms");
});

TEST(CoreFp, CompiledFloatProgramsPrintWhatTheNativeBuildPrints) {
    REQUIRE_TOOLCHAIN();
    char native[1024];
    fp_kernels_report(native, sizeof native);
    FirmwareBench b;
    ASSERT_TRUE(b.load("fp_loops"));
    b.resetCore();
    b.run();
    ASSERT_EQ(b.status, RunStatus::Stopped) << b.core.faultText();
    EXPECT_EQ(b.memory.output, std::string(native) + "exit 0\n");

    // Hard-float code: the values go in floating-point registers.
    ASSERT_STRNE(QN_ARM_OBJDUMP, "");
    auto dump = qntest::runProgram(QN_ARM_OBJDUMP, {"-d", coremodeltest::firmwarePath("fp_loops")});
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    for (const char* mnemonic : {"\tvmul.f32\t", "\tvsqrt.f32\t", "\tvdiv.f32\t", "\tvpush\t",
                                 "\tvcvt.s32.f32\t", "\tvldr\t"})
        EXPECT_NE(dump.out.find(mnemonic), std::string::npos) << mnemonic;
}

TEST(CoreFp, ACoreWithoutTheExtensionStopsAtTheFirstFloatingPointInstruction) {
    REQUIRE_TOOLCHAIN();
    FirmwareBench b(false);
    ASSERT_TRUE(b.load("fp_loops"));
    b.resetCore();
    b.core.run(100000);
    // The UsageFault with NOCP (escalated: the image has no handlers); CPACR took no write.
    uint32_t cfsr = 0, cpacr = 1;
    ASSERT_TRUE(b.core.debugReadSystem(0xE000ED28u, cfsr));
    ASSERT_TRUE(b.core.debugReadSystem(0xE000ED88u, cpacr));
    EXPECT_EQ(cfsr & (1u << 19), 1u << 19) << hex(cfsr);
    EXPECT_EQ(cpacr, 0u);
    EXPECT_EQ(b.memory.output, "");
}

// The thread's 32 registers and FPSCR come through the interrupts whether the handlers'
// frames are saved at once or lazily, and equal those of a run without interrupts.
TEST(CoreFp, InterruptsInFloatingPointCodeLeaveItsResultsAloneLazyOrNot) {
    REQUIRE_TOOLCHAIN();
    std::string quiet;
    for (const char* name : {"fp_irq_quiet", "fp_irq_lazy", "fp_irq_eager"}) {
        SCOPED_TRACE(name);
        coremodeltest::SystemRun run;
        coremodeltest::SystemResult r = coremodeltest::runSystemFirmware(name, run);
        ASSERT_EQ(r.exitStatus, 0) << r.output << r.error;
        const std::string thread = r.output.substr(0, r.output.find('\n'));
        unsigned ticks = 0, fast = 0, slow = 0, nested = 0, extended = 0, basic = 0, wrong = 9;
        ASSERT_EQ(std::sscanf(r.output.c_str() + thread.size() + 1,
                              "ticks %u fast %u slow %u nested %u extended %u basic %u wrong %u",
                              &ticks, &fast, &slow, &nested, &extended, &basic, &wrong),
                  7)
            << r.output;
        EXPECT_EQ(wrong, 0u) << "a handler's new context did not take FPDSCR's rounding";
        if (quiet.empty()) {
            quiet = thread;
            EXPECT_EQ(ticks, 0u);
            continue;
        }
        EXPECT_EQ(thread, quiet);
        EXPECT_GT(ticks, 20u);
        EXPECT_GT(fast, 5u);
        EXPECT_GT(slow, 3u);
        EXPECT_EQ(nested, slow);
        EXPECT_GT(extended, 20u);  // frames of interrupted floating-point code
        EXPECT_GT(basic, 5u);      // frames of the handlers without floating point
    }
}

// CPACR: no access after reset, privileged-only access faults in unprivileged Thread mode,
// full access lets both run; the NOCP UsageFault is reported with its status bit.
TEST(CoreFp, CpacrDecidesWhoMayUseTheExtension) {
    REQUIRE_TOOLCHAIN();
    std::string error;
    auto code = coremodeltest::assemble(
        ".syntax unified\n.thumb\nvmov s0, r0\nvmov r1, s0\nbkpt #0\n", error);
    ASSERT_FALSE(code.empty()) << error;
    struct Case {
        uint32_t cpacr;
        bool unprivileged;
        bool runs;
    } cases[] = {{0, false, false},
                 {0x500000, false, true},
                 {0x500000, true, false},
                 {0xF00000, true, true},
                 {0xA00000, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(hex(k.cpacr) + (k.unprivileged ? " unprivileged" : " privileged"));
        FlatMemory memory;
        memory.setWord(0, 0x00080000u);  // initial MSP
        memory.setWord(4, 0x1001u);      // reset: the code
        std::memcpy(memory.ram.data() + 0x1000, code.data(), code.size());
        ThumbCore core(memory);
        core.configure({16, 0, 100000000, 0});
        core.reset();
        ASSERT_TRUE(core.debugWriteSystem(0xE000ED88u, k.cpacr));
        uint32_t back = 0;
        ASSERT_TRUE(core.debugReadSystem(0xE000ED88u, back));
        EXPECT_EQ(back, k.cpacr == 0xA00000 ? 0xA00000u : k.cpacr);
        if (k.unprivileged) core.setSystemRegister(coremodel::kBankedCONTROL, 1);
        core.setReg(0, 0x12345678u);
        const RunStatus s = core.run(10);
        if (k.runs) {
            EXPECT_EQ(s, RunStatus::Fault);
            EXPECT_EQ(core.faultKind(), FaultKind::Breakpoint) << core.faultText();
            EXPECT_EQ(core.reg(1), 0x12345678u);
            EXPECT_EQ(core.fpRegister(0), 0x12345678u);
            EXPECT_EQ(core.control() & 4, 4u);  // FPCA: a context is active
        } else {
            // No handlers: the UsageFault escalates; CFSR holds NOCP.
            uint32_t cfsr = 0;
            ASSERT_TRUE(core.debugReadSystem(0xE000ED28u, cfsr));
            EXPECT_EQ(cfsr & (1u << 19), 1u << 19) << hex(cfsr);
            EXPECT_EQ(core.fpRegister(0), 0u);
        }
    }
}

// Non-secure code needs NSACR as well as its own CPACR; the registers of each state are its
// own (CPACR and FPDSCR banked, NSACR Secure-writable only).
TEST(CoreFp, NonSecureCodeNeedsNsacrToo) {
    REQUIRE_TOOLCHAIN();
    std::string error;
    auto code = coremodeltest::assemble(
        ".syntax unified\n.thumb\nvmov s0, r0\nvmov r1, s0\nbkpt #0\n", error);
    ASSERT_FALSE(code.empty()) << error;
    using coremodel::SystemView;
    for (uint32_t nsacr : {0u, 0xC00u}) {
        SCOPED_TRACE(hex(nsacr));
        FlatMemory memory;
        memory.setWord(0, 0x00080000u);
        memory.setWord(4, 0x1001u);
        std::memcpy(memory.ram.data() + 0x1000, code.data(), code.size());
        ThumbCore core(memory);
        core.configure({16, 0, 100000000, 0});
        core.reset();
        ASSERT_TRUE(core.debugWriteSystem(0xE000EDD0u, 2));  // SAU_CTRL.ALLNS
        ASSERT_TRUE(core.debugWriteSystem(0xE000ED88u, 0xF00000u, SystemView::NonSecure));
        ASSERT_TRUE(core.debugWriteSystem(0xE000EF3Cu, 3u << 22, SystemView::NonSecure));
        ASSERT_TRUE(core.debugWriteSystem(0xE000ED8Cu, nsacr, SystemView::Secure));
        // Non-secure writes of NSACR are ignored.
        ASSERT_TRUE(core.debugWriteSystem(0xE000ED8Cu, 0xC00u - nsacr, SystemView::NonSecure));
        uint32_t v = 0;
        ASSERT_TRUE(core.debugReadSystem(0xE000ED8Cu, v, SystemView::NonSecure));
        EXPECT_EQ(v, nsacr);
        ASSERT_TRUE(core.debugReadSystem(0xE000ED88u, v, SystemView::Secure));
        EXPECT_EQ(v, 0u) << "CPACR_S";
        ASSERT_TRUE(core.debugReadSystem(0xE000EF3Cu, v, SystemView::Secure));
        EXPECT_EQ(v, 0u) << "FPDSCR_S";
        core.setNonSecure(true);
        core.setReg(0, 0x3F800000u);
        core.run(10);
        if (nsacr) {
            EXPECT_EQ(core.faultKind(), FaultKind::Breakpoint) << core.faultText();
            EXPECT_EQ(core.reg(1), 0x3F800000u);
            EXPECT_EQ(core.fpscr() >> 22 & 3, 3u) << "a new context takes FPDSCR_NS";
        } else {
            // The UsageFault is Secure state's: NOCP in UFSR_S, nothing in UFSR_NS.
            EXPECT_EQ(core.reg(1), 0u);
            uint32_t cfsrS = 0, cfsrNs = 0;
            ASSERT_TRUE(core.debugReadSystem(0xE000ED28u, cfsrS, SystemView::Secure));
            ASSERT_TRUE(core.debugReadSystem(0xE000ED28u, cfsrNs, SystemView::NonSecure));
            EXPECT_EQ(cfsrS & (1u << 19), 1u << 19) << hex(cfsrS);
            EXPECT_EQ(cfsrNs & (1u << 19), 0u) << hex(cfsrNs);
        }
    }
}

// The component's FPU parameter, through the test platform's command line: on by default,
// off runs into the first floating-point instruction's UsageFault (locking up: the firmware
// has no handlers).
TEST(CoreFp, TheProcessorsFpuParameterSwitchesTheExtension) {
    REQUIRE_TOOLCHAIN();
    for (const char* value : {"", "true", "false"}) {
        SCOPED_TRACE(value);
        std::vector<std::string> args = {"-a", "cpu0=" + coremodeltest::firmwarePath("fp_loops"),
                                         "--simlimit", "3"};
        if (*value) args.insert(args.end(), {"-C", std::string("cpu0.FPU=") + value});
        auto p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                                    {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
        const bool on = std::string(value) != "false";
        EXPECT_EQ(p.out.find("cbrt ") != std::string::npos, on) << p.out << p.err;
        EXPECT_EQ(p.out.find("exit 0") != std::string::npos, on) << p.out << p.err;
        EXPECT_EQ(std::regex_search(p.out,
                                    std::regex("instructions, PC=0xeffffffe, [0-9]+ cycles\ncpu1")),
                  !on)
            << p.out;
        EXPECT_EQ(p.err.find("parameter"), std::string::npos) << p.err;
    }
}

// The register listing: the registers known before keep their numbers and order; the
// floating-point ones follow them, in their group.
TEST(CoreFp, TheRegisterListingKeepsItsOrderAndAppendsTheFloatingPointRegisters) {
    auto p = qntest::runProgram(qntest::buildDir() + "/core_platform", {"--list-regs"},
                                {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
    ASSERT_EQ(p.exitStatus, 0) << p.err;
    const size_t cpu0 = p.out.find("# Instance KDR_TQB2_QXEv8M_QKT.cpu0 ");
    ASSERT_NE(cpu0, std::string::npos) << p.out;
    const size_t all = p.out.find("numRegs=78)", cpu0);
    ASSERT_NE(all, std::string::npos) << p.out.substr(cpu0, 400);
    std::vector<std::pair<std::string, unsigned>> listed;
    size_t at = p.out.find('\n', all) + 1;
    while (p.out.compare(at, 12, "## Register ") == 0 &&
           p.out.compare(at, 18, "## Register Group ")) {
        char name[32] = {};
        unsigned id = 0;
        EXPECT_EQ(std::sscanf(p.out.c_str() + at, "## Register %31s (%uid", name, &id), 2);
        listed.emplace_back(name, id);
        at = p.out.find('\n', at) + 1;
    }
    ASSERT_EQ(listed.size(), 78u);
    const char* before[] = {"R0",  "R12",       "SP",    "LR",        "PC",     "XPSR",
                            "MSP", "FAULTMASK", "MSP_S", "CONTROL_S", "MSP_NS", "FAULTMASK_NS"};
    const unsigned beforeIds[] = {0, 12, 13, 14, 15, 16, 17, 24, 25, 29, 33, 40};
    for (unsigned k = 0; k < 12; ++k) {
        EXPECT_EQ(listed[beforeIds[k]].first, before[k]);
        EXPECT_EQ(listed[beforeIds[k]].second, beforeIds[k]);
    }
    for (unsigned k = 0; k < 78; ++k) EXPECT_EQ(listed[k].second, k) << listed[k].first;
    for (unsigned k = 0; k < 32; ++k) EXPECT_EQ(listed[41 + k].first, "S" + std::to_string(k));
    EXPECT_EQ(listed[73].first, "FPSCR");
    EXPECT_EQ(listed[77].first, "CPACR");
    EXPECT_NE(p.out.find("## Register Group 'FP' (groupID=3, numRegs=37", cpu0), std::string::npos);
}

}  // namespace test_fp
