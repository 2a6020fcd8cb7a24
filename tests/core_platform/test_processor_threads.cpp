// Debugger calls from another host thread while the processor runs: the register reads and
// the counters are handed over to (or published by) the simulation thread, and a step asked
// from that thread lands at an instruction boundary.
// ctest-labels: threads
#include <atomic>
#include <thread>

#include "tests/core_platform/ProcessorBench.h"

namespace test_processor_threads {

using coreplatformtest::CoreProcessor;
using coreplatformtest::firmware;

TEST_F(CoreProcessor, RegisterReadsFromADebuggerThreadSeeTheRunningProcessor) {
    coremodel::ZYLQXEv8MJX& cpu = platform().cpu(0);
    ASSERT_EQ(
        cpu.skiv().SKIVExecLoadApplication(firmware("crcbench").c_str(), true, false, nullptr),
        ksnapi::SKIV_STATUS_OK);
    std::atomic<int> reads{0};
    std::atomic<bool> wrong{false};
    std::thread debugger([&] {
        uint64_t lastCount = 0;
        for (int i = 0; i < 20; ++i) {
            ksnapi::SKIVReg_t regs[2];
            regs[0].regNumber = coremodel::kRegPC;
            regs[1].regNumber = coremodel::kRegSP;
            uint32_t n = 0;
            if (cpu.skiv().SKIVRegRead(2, regs, &n, false) != ksnapi::SKIV_STATUS_OK || n != 2)
                wrong = true;
            uint32_t pc = 0, sp = 0;
            std::memcpy(&pc, regs[0].bytes, 4);
            std::memcpy(&sp, regs[1].bytes, 4);
            // Inside the image, on a stack below the top of RAM.
            if (pc == 0 || pc >= 0x10000 || sp == 0 || sp > 0x100000) wrong = true;
            uint64_t count = 0;
            cpu.skiv().SKIVGetInstructionCount(&count);
            if (count < lastCount) wrong = true;
            lastCount = count;
            ++reads;
        }
    });
    for (int slice = 0; slice < 2000 && reads < 20; ++slice) sc_core::sc_start(1, sc_core::SC_MS);
    debugger.join();
    EXPECT_EQ(reads, 20);
    EXPECT_FALSE(wrong);
    EXPECT_GT(cpu.instructionCount(), 0u);
}

TEST_F(CoreProcessor, AStepFromAnotherThreadStopsAfterThatManyInstructions) {
    coremodel::ZYLQXEv8MJX& cpu = stoppedAtEntry("crcbench");
    std::thread([&] {
        EXPECT_EQ(cpu.skiv().SKIVExecSingleStep(4321, false, false), ksnapi::SKIV_STATUS_OK);
    }).join();
    runToStop();
    EXPECT_EQ(cpu.instructionCount(), 4321u);
}

}  // namespace test_processor_threads
