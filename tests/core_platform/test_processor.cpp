// The processor component inside the engine, on the real kernel: its debug interface (target,
// registers, memory space 0, application loading), exact steps and breakpoints taken at
// instruction boundaries, and local time against SystemC time.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <systemc>
#include <vector>

#include "tests/core_platform/ProcessorBench.h"

namespace test_processor {

using coremodel::ZYLQXEv8MJX;
using coreplatformtest::CoreProcessor;
using coreplatformtest::firmware;
using coreplatformtest::lastError;
using coreplatformtest::readRegister;

TEST_F(CoreProcessor, DebugInterfaceShowsTheTargetItsRegistersAndItsMemory) {
    ZYLQXEv8MJX& cpu = platform().cpu(0);
    ksnapi::SKIV& skiv = cpu.skiv();
    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(skiv.SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(features.targetName, "ZYLQXEv8MJX");
    EXPECT_EQ(features.nPCRegNum, 15u);
    EXPECT_EQ(features.handledBreakpoints,
              (1u << ksnapi::SKIV_BPT_PROGRAM) | (1u << ksnapi::SKIV_BPT_INST_STEP));
    EXPECT_STREQ(coremodel::processorTargetInfo().componentType, "Core");
    EXPECT_TRUE(coremodel::processorTargetInfo().executesSoftware);

    // Loading: PC at the entry, MSP from the image's vector table (RAM at 0, seen at VTOR).
    ASSERT_EQ(skiv.SKIVExecLoadApplication(firmware("hello").c_str(), true, false, nullptr),
              ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegPC), 8u);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegMSP), 0x100000u);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegSP), 0x100000u);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegXPSR) >> 24 & 1, 1u);  // Thumb

    ksnapi::SKIVReg_t r0;
    r0.regNumber = 0;
    const uint32_t value = 0xCAFEF00D;
    std::memcpy(r0.bytes, &value, 4);
    uint32_t n = 0;
    ASSERT_EQ(skiv.SKIVRegWrite(1, &r0, &n, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(readRegister(cpu, 0), value);
    EXPECT_EQ(cpu.core().reg(0), value);

    // Space 0 is the bus as the processor sees it (the alias, the system space); "Secure"
    // and "NonSecure" are each state's view.
    ksnapi::SKIVMemSpaceInfo_t spaces[4];
    uint32_t count = 0;
    ASSERT_EQ(skiv.SKIVMemGetSpaces(0, 4, &count, spaces), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 3u);
    const char* names[3] = {"Memory", "Secure", "NonSecure"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(spaces[i].memSpaceId, i);
        EXPECT_STREQ(spaces[i].memSpaceName, names[i]);
        EXPECT_EQ(spaces[i].maxAddress, 0xFFFFFFFFu);
    }
    auto read32 = [&](uint64_t address, uint32_t space = 0) {
        ksnapi::SKIVAddrComplete_t a;
        a.location.addr = address;
        a.location.spaceId = space;
        uint32_t word = 0, units = 0;
        EXPECT_EQ(skiv.SKIVMemRead(a, 1, 4, reinterpret_cast<uint8_t*>(&word), &units, 0),
                  ksnapi::SKIV_STATUS_OK)
            << std::hex << address;
        return word;
    };
    EXPECT_EQ(read32(0x10000000), 0x100000u);  // the initial SP of the vector table
    EXPECT_EQ(read32(0x10000004), 9u);         // the reset vector: _start, Thumb
    ksnapi::SKIVAddrComplete_t at;
    at.location.addr = 0x8F000;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint32_t units = 0;
    ASSERT_EQ(skiv.SKIVMemWrite(at, 4, 1, bytes, &units, 0), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(read32(0x1008F000), 0x04030201u);
    EXPECT_EQ(read32(0xE000ED00), 0x000F0010u);  // CPUID
    EXPECT_EQ(read32(0xE000ED08), 0x10000000u);  // VTOR from INITVTOR_S
    // The system space of each state: VTOR_NS from INITVTOR_NS, the alias from Secure only.
    EXPECT_EQ(read32(0xE000ED08, 1), 0x10000000u);
    EXPECT_EQ(read32(0xE000ED08, 2), 0u);
    EXPECT_EQ(read32(0xE002ED08, 1), 0u);
    EXPECT_EQ(read32(0xE000EDD4, 1), 8u);  // SAU_TYPE: eight regions
    EXPECT_EQ(read32(0xE000EDD4, 2), 0u);
    EXPECT_EQ(read32(0x1008F000, 2), 0x04030201u);

    // The banked registers of both states, as _S and _NS.
    ksnapi::SKIVRegGroup_t groups[5];
    uint32_t groupCount = 0;
    ASSERT_EQ(skiv.SKIVRegGetGroups(0, 5, &groupCount, groups), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(groupCount, 4u);
    EXPECT_STREQ(groups[2].name, "Banked");
    EXPECT_STREQ(groups[3].name, "FP");
    ksnapi::SKIVRegInfo_t infos[16];
    uint32_t regs = 0;
    ASSERT_EQ(skiv.SKIVRegGetMap(groups[2].groupID, 0, 16, &regs, infos), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(regs, 16u);
    EXPECT_STREQ(infos[0].name, "MSP_S");
    EXPECT_EQ(infos[0].regNumber, uint32_t(coremodel::kRegBankedS));
    EXPECT_STREQ(infos[12].name, "CONTROL_NS");
    EXPECT_EQ(readRegister(cpu, coremodel::kRegBankedS), 0x100000u);
    ksnapi::SKIVReg_t mspNs;
    mspNs.regNumber = coremodel::kRegBankedNS;
    const uint32_t stack = 0x000FF000;
    std::memcpy(mspNs.bytes, &stack, 4);
    ASSERT_EQ(skiv.SKIVRegWrite(1, &mspNs, &n, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(cpu.core().banked(coremodel::kBankedMSP, true), stack);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegMSP), 0x100000u) << "the current state's is Secure";

    // The floating-point registers after the banked ones: S0-S31, FPSCR, the FP system
    // registers; a debugger's writes reach the core and the system space.
    ksnapi::SKIVRegInfo_t fp[40];
    ASSERT_EQ(skiv.SKIVRegGetMap(groups[3].groupID, 0, 40, &regs, fp), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(regs, 37u);
    const char* fpNames[] = {"S0", "S31", "FPSCR", "FPCCR", "FPCAR", "FPDSCR", "CPACR"};
    const unsigned fpAt[] = {0, 31, 32, 33, 34, 35, 36};
    for (unsigned k = 0; k < 7; ++k) {
        EXPECT_STREQ(fp[fpAt[k]].name, fpNames[k]);
        EXPECT_EQ(fp[fpAt[k]].regNumber, coremodel::kRegS0 + fpAt[k]);
    }
    auto writeRegister = [&](uint32_t id, uint32_t value) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = id;
        std::memcpy(reg.bytes, &value, 4);
        uint32_t written = 0;
        return skiv.SKIVRegWrite(1, &reg, &written, false);
    };
    ASSERT_EQ(writeRegister(coremodel::kRegS0 + 7, 0x40490FDBu), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(cpu.core().fpRegister(7), 0x40490FDBu);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegS0 + 7), 0x40490FDBu);
    ASSERT_EQ(writeRegister(coremodel::kRegFPSCR, 0xFFFFFFFFu), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(readRegister(cpu, coremodel::kRegFPSCR), 0xF7C0009Fu) << "the writable bits";
    EXPECT_EQ(readRegister(cpu, coremodel::kRegFPCCR), 0xC0000004u);  // ASPEN LSPEN, S
    EXPECT_EQ(readRegister(cpu, coremodel::kRegCPACR), 0u);           // no access after reset
    ASSERT_EQ(writeRegister(coremodel::kRegCPACR, 0x00F00000u), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(read32(0xE000ED88), 0x00F00000u);

    // The debug authentication lines show in DAUTHSTATUS: all enabled until driven, then
    // Secure invasive debug off without spiden.
    EXPECT_EQ(read32(0xE000EFB8), 0xFFu);
    cpu.spiden.setValue(tq::Signal::Clear);
    cpu.spniden.setValue(tq::Signal::Clear);
    EXPECT_EQ(read32(0xE000EFB8), 0xAFu);
    cpu.spiden.setValue(tq::Signal::Set);
    EXPECT_EQ(read32(0xE000EFB8), 0xFFu);
}

TEST_F(CoreProcessor, LoadAppReportsWhatIsWrongWithTheImage) {
    ZYLQXEv8MJX& cpu = platform().cpu(0);
    const std::string dir = ::testing::TempDir();
    const std::string text = dir + "/not_an_elf.txt";
    {
        std::ofstream out(text);
        out << "entry 0x100\n";
    }
    // hello.elf with its first loadable segment moved to where nothing answers.
    const std::string unmapped = dir + "/unmapped.elf";
    {
        std::ifstream in(firmware("hello"), std::ios::binary);
        std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(f.size(), 52u);
        uint32_t phoff;
        std::memcpy(&phoff, &f[28], 4);
        uint16_t phentsize, phnum;
        std::memcpy(&phentsize, &f[42], 2);
        std::memcpy(&phnum, &f[44], 2);
        for (uint16_t i = 0; i < phnum; ++i) {
            char* ph = &f[phoff + size_t(i) * phentsize];
            uint32_t type;
            std::memcpy(&type, ph, 4);
            if (type != 1) continue;  // PT_LOAD
            const uint32_t nowhere = 0x30000000;
            std::memcpy(ph + 12, &nowhere, 4);
            break;
        }
        std::ofstream out(unmapped, std::ios::binary);
        out.write(f.data(), std::streamsize(f.size()));
    }
    struct Case {
        std::string file;
        const char* reason;
    } cases[] = {
        {dir + "/missing.elf", "cannot open"},
        {text, "not an ELF file"},
        {unmapped, "write refused in 0x30000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_NE(cpu.skiv().SKIVExecLoadApplication(c.file.c_str(), true, false, nullptr),
                  ksnapi::SKIV_STATUS_OK);
        EXPECT_NE(lastError(cpu).find(c.reason), std::string::npos) << lastError(cpu);
    }
}

TEST_F(CoreProcessor, StepsAndCycleStepsAreExactAndExtendEachOther) {
    ZYLQXEv8MJX& cpu = stoppedAtEntry("hello");
    uint64_t count = 1;
    ASSERT_EQ(cpu.skiv().SKIVGetInstructionCount(&count), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(cpu.core().reg(15), 8u);

    // One instruction.
    ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(1, false, false), ksnapi::SKIV_STATUS_OK);
    runToStop();
    EXPECT_EQ(cpu.instructionCount(), 1u);
    EXPECT_EQ(cpu.core().reg(15), 10u);  // past the 16-bit literal load

    // A step asked while one is under way extends it (as the cycle limit asks in parts).
    ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(1000, true, false), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(234, true, false), ksnapi::SKIV_STATUS_OK);
    runToStop();
    EXPECT_EQ(cpu.instructionCount(), 1235u);
    uint64_t cycles = 0;
    ASSERT_EQ(cpu.skiv().SKIVGetCycleCount(&cycles, false), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(cycles, 1235u);
    EXPECT_EQ(cpu.skiv().SKIVExecSingleStep(0, true, false), ksnapi::SKIV_STATUS_OK);
}

TEST_F(CoreProcessor, ABreakpointStopsBeforeItsInstructionAndLocalTimeMatchesTheCount) {
    ZYLQXEv8MJX& cpu = stoppedAtEntry("crcbench");
    // A breakpoint on an instruction of the loop: each hit is a stop before it runs, after
    // which the processor goes on past it.
    struct Seen {
        uint64_t count, pc, now, local;
    };
    std::vector<Seen> seen;
    controller.onStop = [&] {
        uint64_t local = 0;
        auto* thread = controller.mapping->getCurrentThread();
        if (thread && thread->getRunnable())
            thread->getRunnable()->getThreadProperty(tq::v1_scheduler::TP_LOCAL_TIME, &local);
        seen.push_back({cpu.core().instructionCount(), cpu.core().reg(15),
                        sc_core::sc_time_stamp().value(), local});
    };
    // The first instruction of the CRC-32 inner loop, found by stepping until a backward
    // branch repeats: simpler, the PC after 5000 instructions is inside the loop.
    ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(5000, false, false), ksnapi::SKIV_STATUS_OK);
    runToStop();
    ASSERT_EQ(seen.size(), 1u);
    const uint32_t loopPc = uint32_t(seen[0].pc);
    setBreakpoint(cpu, loopPc);
    runToStop();
    runToStop();
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].pc, loopPc);
        EXPECT_GT(seen[i].count, seen[i - 1].count);
    }
    // Each instruction is a cycle of 40 ns: SystemC time plus the local time ahead of it is
    // the count's time, and SystemC time is behind by less than a quantum (100 us).
    const uint64_t picosecondsPerInstruction = 40000;
    for (const Seen& s : seen) {
        EXPECT_EQ(s.now + s.local, s.count * picosecondsPerInstruction);
        EXPECT_LT(s.local, 100000000u);
    }
    EXPECT_EQ(seen[0].count, 5000u);
}

TEST_F(CoreProcessor, TicksCountsTheRetiredInstructions) {
    ZYLQXEv8MJX& cpu = stoppedAtEntry("hello");
    KDR_TQB2_QXEv8M_QKT_NMS::InstructionCount_EA board;
    ASSERT_TRUE(cpu.ticks.connectTo(&board));
    ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(77, false, false), ksnapi::SKIV_STATUS_OK);
    runToStop();
    EXPECT_EQ(board.getValue(), 77u);
}

TEST_F(CoreProcessor, ResetLinesHoldTheProcessorAndItBootsFromTheLastInitvtor) {
    ZYLQXEv8MJX& cpu = stoppedAtEntry("hello");
    ASSERT_EQ(cpu.skiv().SKIVBptClear(entryBreakpoint), ksnapi::SKIV_STATUS_OK);
    tq::Signal poreset;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA initvtor;
    ASSERT_TRUE(poreset.connectTo(&cpu.poreset));
    ASSERT_TRUE(initvtor.connectTo(&cpu.initvtor_s));
    initvtor.setValue(0x0);  // the image's vector table at 0 rather than at its alias
    poreset.setValue(tq::Signal::Set);
    controller.resume();
    sc_core::sc_start(1, sc_core::SC_MS);
    EXPECT_EQ(cpu.instructionCount(), 0u);

    // Released: the processor resets and boots from VTOR 0, then runs the step.
    ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(10, false, false), ksnapi::SKIV_STATUS_OK);
    poreset.setValue(tq::Signal::Clear);
    sc_core::sc_start(1, sc_core::SC_MS);
    EXPECT_EQ(controller.acknowledges, 2);
    EXPECT_EQ(cpu.instructionCount(), 10u);
    uint32_t vtor = 1;
    EXPECT_TRUE(cpu.debugRead(0xE000ED08, reinterpret_cast<uint8_t*>(&vtor), 4));
    EXPECT_EQ(vtor, 0u);
    EXPECT_EQ(cpu.core().msp() & ~0xFFu, 0xFFF00u);  // MSP from word 0, a few pushes down
}

}  // namespace test_processor

namespace test_processor {

// A debugger rewrites an instruction that the processor runs in a loop (the patch firmware's
// value(), "return 1" until it answers 2): the next pass runs the new instruction, whether the
// write comes through the other processor's debug interface or through this one's at the RAM's
// alias.
class CodePatch : public CoreProcessor {
  protected:
    void patchAndRun(bool throughOther) {
        const uint32_t passes = 0x90004;
        ZYLQXEv8MJX& cpu = stoppedAtEntry("patch");
        ASSERT_EQ(cpu.skiv().SKIVBptClear(entryBreakpoint), ksnapi::SKIV_STATUS_OK);
        ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(20000, false, false), ksnapi::SKIV_STATUS_OK);
        runToStop();
        auto word = [&](uint32_t address) {
            uint32_t v = 0;
            EXPECT_TRUE(cpu.debugRead(address, reinterpret_cast<uint8_t*>(&v), 4));
            return v;
        };
        ASSERT_GT(word(passes), 100u);
        // value() opens a page of its own: movs r0, #1; bx lr.
        uint32_t value = 0;
        for (uint32_t page = 0x1000; page < 0x40000 && !value; page += 0x1000)
            if (word(page) == 0x47702001u) value = page;
        ASSERT_NE(value, 0u);

        const uint8_t movs2[2] = {0x02, 0x20};
        ZYLQXEv8MJX& writer = throughOther ? top->cpu(1) : cpu;
        ASSERT_TRUE(writer.debugWrite(throughOther ? value : value + 0x10000000u, movs2, 2));
        const uint32_t before = word(passes);
        // A pass is about ten instructions: without the patch these would be several more.
        ASSERT_EQ(cpu.skiv().SKIVExecSingleStep(60, false, false), ksnapi::SKIV_STATUS_OK);
        runToStop();
        EXPECT_LE(word(passes), before + 1);
        EXPECT_EQ(word(value), 0x47702002u);
    }
};

TEST_F(CodePatch, ThroughTheOtherProcessorsDebugInterface) { patchAndRun(true); }
TEST_F(CodePatch, ThroughThisProcessorsInterfaceAtTheAlias) { patchAndRun(false); }

}  // namespace test_processor
