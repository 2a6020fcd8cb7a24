// Every event after which the core must look at the page of its next instruction again, made
// while a loop runs on that very page: between two runs, from inside a device access of the
// loop, from an interrupt handler, and by the other processor. The loop has run long enough for
// its page to run by its decoded records; after the event the next instruction must do what
// the event says (fault, stop at a breakpoint, run as rewritten, skip under an IT block), with
// and without a CPI handler attached (the analysed loop).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coremodel/ThumbCore.h"
#include "framework/checkpoint/CheckpointBase.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/coremodel/BusCoreBench.h"
#include "tests/coremodel/CoreCheckpoint.h"
#include "tests/coremodel/FlatBench.h"

namespace test_leaving_fast_lookup {

using coremodel::FaultKind;
using coremodel::RunStatus;
using coremodel::SystemView;
using coremodel::ThumbCore;

constexpr uint32_t kRamSize = 1u << 20;
constexpr uint32_t kStart = 0x2000;       // the loop's page: set-up, then the loop at kLoop
constexpr uint32_t kLoop = 0x2010;        // adds r5, #1 (the pass count)
constexpr uint32_t kAfterStore = 0x2016;  // b loop: the instruction after the device store
constexpr uint32_t kFaultHandler = 0x3000, kIrqHandler = 0x3100, kOtherCode = 0x6000;
constexpr uint32_t kStack = 0x30000;
constexpr uint16_t kAdds100 = 0x3564;  // adds r5, #100
constexpr uint32_t kShcsr = 0xE000ED24u, kCfsr = 0xE000ED28u;
constexpr uint32_t kMpuCtrl = 0xE000ED94u, kMpuRnr = 0xE000ED98u, kMpuRbar = 0xE000ED9Cu,
                   kMpuRlar = 0xE000EDA0u;
constexpr uint32_t kSauCtrl = 0xE000EDD0u, kSauRnr = 0xE000EDD8u, kSauRbar = 0xE000EDDCu,
                   kSauRlar = 0xE000EDE0u;

using coremodeltest::CoreCheckpoint;

// An attribution port that answers Secure for the pages in `secure` and Non-secure elsewhere.
struct PageAttribution : coremodel::AttributionPort {
    std::vector<uint32_t> secure;
    bool readRegion(uint32_t address, coremodel::AttributionRegion& out) override {
        const uint32_t page = address & ~coremodel::kPageMask;
        const bool s = std::find(secure.begin(), secure.end(), page) != secure.end();
        out = {page, page + coremodel::kPageMask, s ? 0x100u : 0x300u};  // valid, Non-secure
        return true;
    }
};

// RAM at 0 with the processor under test, a second processor and a plain master (as a DMA
// controller writes) beside it, and a device at 0x40000000: a write at +0 is the loop's pass
// (its value the count), one at +4 an interrupt handler's.
struct World : coremodeltest::BusWorld {
    coremodeltest::BusProcessor cpu{"leave.cpu0", decoder, 0};
    coremodeltest::BusProcessor otherCpu{"leave.cpu1", decoder, 1};
    ThumbCore& core = *cpu.core;
    std::function<void(uint32_t)> onPass;  // a write at +0, with the count
    std::function<void()> onHandlerWrite;  // a write at +4
    std::vector<uint32_t> passes;          // the counts written
    PageAttribution attribution;

    World() : BusWorld("leave", kRamSize) {
        onDeviceWrite = [this](uint64_t offset, uint32_t value) {
            if (offset == 0) {
                passes.push_back(value);
                if (onPass) onPass(value);
            } else if (offset == 4 && onHandlerWrite) {
                onHandlerWrite();
            }
        };
    }
    bool code(const std::string& source, uint32_t at) { return BusWorld::code(cpu, source, at); }
    void word(uint32_t at, uint32_t value) {
        ASSERT_TRUE(cpu.port->debugWrite(at, reinterpret_cast<const uint8_t*>(&value), 4));
    }
    void sys(uint32_t address, uint32_t value, SystemView view = SystemView::Secure) {
        ASSERT_TRUE(core.debugWriteSystem(address, value, view)) << std::hex << address;
    }
    uint32_t sysValue(uint32_t address) { return coremodeltest::debugSys(core, address); }
    // The loop's page Non-secure.
    void sauOverLoop() {
        sys(kSauRnr, 0);
        sys(kSauRbar, kStart);
        sys(kSauRlar, (kStart + 0xFE0) | 1);
        sys(kSauCtrl, 1);
    }
    // One MPU region over the loop's page (`rbarFlags` added: access permissions, XN) and
    // one over the stack, the default map behind them for privileged code.
    void mpuOverLoop(uint32_t rbarFlags) {
        sys(0xE000EDC0u, 0xFF);  // MAIR0: attribute 0 is normal memory
        sys(kMpuRnr, 0);
        sys(kMpuRbar, kStart | rbarFlags);
        sys(kMpuRlar, (kStart + 0xFE0) | 1);
        // The stack, read-write and execute-never at any privilege.
        sys(kMpuRnr, 1);
        sys(kMpuRbar, 0x20000u | 1u << 1 | 1u);
        sys(kMpuRlar, 0x2FFE0u | 1);
        sys(kMpuRnr, 0);
        sys(kMpuCtrl, 5);  // ENABLE, PRIVDEFENA
    }
};

// The program: the set-up and loop on one page (a store into that page beside the code when
// `ownStore`), a fault handler that keeps the stacked PC (r0) and the exception (r1), an
// interrupt handler that writes the device's +4 and returns, and the other processor's store of
// "adds r5, #100" over the loop's first instruction.
void load(World& w, bool ownStore) {
    ASSERT_TRUE(
        w.code("movw r6, #0\n"
               "movt r6, #0x4000\n"
               "movw r4, #0x2800\n"
               "movs r5, #0\n"
               "movs r7, #0\n"
               ".balign 16\n"
               "loop: adds r5, #1\n" +
                   std::string(ownStore ? "str r5, [r4]\n" : "nop\n") +
                   "str r5, [r6]\n"
                   "b loop\n"
                   "movs r7, #0x77\n"
                   "bkpt #2\n",
               kStart));
    ASSERT_TRUE(w.code("ldr r0, [sp, #24]\nmrs r1, ipsr\nbkpt #1\n", kFaultHandler));
    ASSERT_TRUE(w.code("movw r0, #4\nmovt r0, #0x4000\nstr r0, [r0]\nbx lr\n", kIrqHandler));
    ASSERT_TRUE(w.code("movw r0, #0x2010\nmovw r1, #0x3564\nstrh r1, [r0]\nbkpt #0\n", kOtherCode));
    w.word(0, kStack);
    w.word(4, kStart | 1);
    for (unsigned exc = 2; exc < 8; ++exc) w.word(4 * exc, kFaultHandler | 1);
    w.word(4 * 16, kIrqHandler | 1);
    w.core.configure({16, 0, 100000000, 0});
    w.core.reset();
    w.sys(kShcsr, 0xF0000);  // MemManage, BusFault, UsageFault and SecureFault enabled
    w.sys(0xE000E100u, 1);   // IRQ 0 enabled
}

// The other processor runs its store (it ends at its BKPT).
void otherProcessorStores(World& w) {
    ThumbCore& b = *w.otherCpu.core;
    b.setReg(13, 0x40000);
    b.setReg(15, kOtherCode);
    EXPECT_EQ(b.run(100), RunStatus::Fault);
    EXPECT_EQ(b.faultKind(), FaultKind::Breakpoint);
}

enum class When { Between, Device, Handler };
const char* whenName(When when) {
    return when == When::Between  ? "between runs"
           : when == When::Device ? "during a device access"
                                  : "in an interrupt handler";
}

constexpr uint32_t kPassAtChange = 60;

struct Row {
    const char* name;
    std::vector<When> when;
    bool ownStore = false;               // the loop stores into its own page too
    std::function<void(World&)> setup;   // after reset, before the loop runs
    std::function<void(World&)> change;  // the event
    std::function<void(World&)> expect;  // after the change and a run of 200
};

// The loop faulted at its next instruction: exception `exc` with the stacked PC there (when
// `frame`), no pass after the change.
std::function<void(World&)> faultsAtTheNextInstruction(unsigned exc, bool frame = true) {
    return [exc, frame](World& w) {
        EXPECT_EQ(w.core.faultKind(), FaultKind::Breakpoint) << w.core.faultText();
        EXPECT_EQ(w.core.reg(1), exc) << "the exception taken";
        if (frame) {
            EXPECT_EQ(w.core.reg(0), kAfterStore) << "the instruction it was taken at";
        }
        EXPECT_EQ(w.core.reg(5), kPassAtChange) << "a pass ran after the change";
    };
}

// The loop's branch took it to its first instruction in the other security state, where its
// page may not run: SecureFault there (the frame on the other state's stack), no pass after.
void goesOnInTheOtherState(World& w) {
    EXPECT_EQ(w.core.faultKind(), FaultKind::Breakpoint) << w.core.faultText();
    EXPECT_EQ(w.core.reg(1), 7u) << "the exception taken";
    EXPECT_EQ(w.core.reg(5), kPassAtChange) << "a pass ran after the change";
}

// The pass after the change ran the rewritten first instruction.
void runsTheNewInstruction(World& w) {
    ASSERT_GT(w.passes.size(), 1u);
    const auto at = std::find(w.passes.begin(), w.passes.end(), kPassAtChange);
    ASSERT_NE(at, w.passes.end());
    ASSERT_NE(at + 1, w.passes.end());
    EXPECT_EQ(at[1], kPassAtChange + 100) << "the pass after the write ran the old instruction";
}

void writeNewInstructionByDma(World& w) { ASSERT_TRUE(w.dma->write16(kLoop, kAdds100)); }

const Row kRows[] = {
    {"an MPU write makes the running page execute-never",
     {When::Between, When::Device, When::Handler},
     false,
     [](World& w) { w.mpuOverLoop(1u << 1 /* RW at any privilege */); },
     [](World& w) {
         w.sys(kMpuRnr, 0);
         w.sys(kMpuRbar, kStart | 1u << 1 | 1u);  // XN
     },
     faultsAtTheNextInstruction(4)},
    {"an MPU_CTRL write takes the background map from the running page",
     {When::Between, When::Device, When::Handler},
     false,
     [](World& w) {
         // Regions over the vectors, the stack and the handlers; the loop's page and the
         // device by the background map alone.
         w.sys(0xE000EDC0u, 0xFF);
         const uint32_t regions[3][2] = {{0x0000 | 1u << 1, 0x1FE0 | 1},
                                         {0x20000u | 1u << 1 | 1u, 0x2FFE0u | 1},
                                         {0x3000 | 1u << 1, 0x3FE0 | 1}};
         for (unsigned n = 0; n < 3; ++n) {
             w.sys(kMpuRnr, n);
             w.sys(kMpuRbar, regions[n][0]);
             w.sys(kMpuRlar, regions[n][1]);
         }
         w.sys(kMpuCtrl, 5);  // ENABLE, PRIVDEFENA
     },
     [](World& w) { w.sys(kMpuCtrl, 1); },
     faultsAtTheNextInstruction(4)},
    {"a MAIR write makes the running page's memory Device",
     {When::Between, When::Device, When::Handler},
     false,
     [](World& w) { w.mpuOverLoop(1u << 1); },
     [](World& w) { w.sys(0xE000EDC0u, 0x00); },
     faultsAtTheNextInstruction(4)},
    {"the MPU off, the running page's region made execute-never, on again",
     {When::Between, When::Device, When::Handler},
     false,
     [](World& w) { w.mpuOverLoop(1u << 1); },
     [](World& w) {
         w.sys(kMpuCtrl, 4);
         w.sys(kMpuRnr, 0);
         w.sys(kMpuRbar, kStart | 1u << 1 | 1u);  // XN
         w.sys(kMpuCtrl, 5);
     },
     faultsAtTheNextInstruction(4)},
    {"the MPU on again as it was when turned off, over an execute-never running page",
     {When::Between, When::Device, When::Handler},
     false,
     [](World& w) {
         // Turned off before the loop first runs: the page is looked at while off.
         w.mpuOverLoop(1u << 1 | 1u);
         w.sys(kMpuCtrl, 4);
     },
     [](World& w) { w.sys(kMpuCtrl, 5); },
     faultsAtTheNextInstruction(4)},
    {"the SAU makes the running page Non-secure",
     {When::Between, When::Device, When::Handler},
     false,
     nullptr,
     [](World& w) { w.sauOverLoop(); },
     faultsAtTheNextInstruction(7)},
    {"the attribution port makes the page Non-secure code runs on Secure",
     {When::Between, When::Device},
     false,
     [](World& w) {
         // All Non-secure by the SAU; the port keeps the vectors and the handlers Secure.
         w.attribution.secure = {0, kFaultHandler};
         w.core.setAttributionPort(&w.attribution);
         w.sys(kSauCtrl, 2);
         w.core.setBanked(coremodel::kBankedMSP, true, 0x28000);
         w.core.setNonSecure(true);
     },
     [](World& w) {
         w.attribution.secure.push_back(kStart);
         w.core.invalidateAttribution(kStart, kStart + coremodel::kPageMask);
     },
     faultsAtTheNextInstruction(7, false)},
    {"a debugger moves the core to Non-secure state on a Secure page",
     {When::Between, When::Device},
     false,
     [](World& w) { w.core.setBanked(coremodel::kBankedMSP, true, 0x28000); },
     [](World& w) { w.core.setNonSecure(true); },
     faultsAtTheNextInstruction(7, false)},
    {"CONTROL.nPRIV on a page only privileged code may run",
     {When::Between, When::Device},
     false,
     [](World& w) { w.mpuOverLoop(0 /* RW privileged only */); },
     [](World& w) { ASSERT_TRUE(w.core.setSystemRegister(coremodel::kBankedCONTROL, 1)); },
     faultsAtTheNextInstruction(4)},
    {"the loop's own MSR CONTROL.nPRIV on a page only privileged code may run",
     {When::Between, When::Device},
     false,
     [](World& w) {
         w.mpuOverLoop(0);
         // After the device store, each pass writes CONTROL (r3: 0, privileged) and goes on.
         ASSERT_TRUE(w.code("msr control, r3\nbx r2\n", kAfterStore));
         w.core.setReg(2, kLoop | 1);
         w.core.setReg(3, 0);
     },
     [](World& w) { w.core.setReg(3, 1); },
     [](World& w) {
         EXPECT_EQ(w.core.faultKind(), FaultKind::Breakpoint) << w.core.faultText();
         EXPECT_EQ(w.core.reg(1), 4u) << "the exception taken";
         EXPECT_EQ(w.core.reg(0), kAfterStore + 4) << "the instruction it was taken at";
         EXPECT_EQ(w.core.reg(5), kPassAtChange) << "a pass ran after the change";
     }},
    {"a return to unprivileged Thread mode on a privileged-only page, from a handler there",
     {When::Handler},
     false,
     [](World& w) {
         w.mpuOverLoop(0);
         // The handler on the loop's page drops Thread mode's privilege.
         ASSERT_TRUE(
             w.code("movw r0, #4\nmovt r0, #0x4000\nstr r0, [r0]\n"
                    "movs r0, #1\nmsr control, r0\nbx lr\n",
                    0x2100));
         w.word(4 * 16, 0x2100 | 1);
     },
     nullptr,
     faultsAtTheNextInstruction(4)},
    {"a return to unprivileged Thread mode on a privileged-only page, on a frame across a page "
     "boundary",
     {When::Handler},
     false,
     [](World& w) {
         w.mpuOverLoop(0);
         ASSERT_TRUE(
             w.code("movw r0, #4\nmovt r0, #0x4000\nstr r0, [r0]\n"
                    "movs r0, #1\nmsr control, r0\nbx lr\n",
                    0x2100));
         w.word(4 * 16, 0x2100 | 1);
         w.core.setReg(13, kStack - 0xFF0);  // the frame 16 bytes below a page boundary
     },
     nullptr,
     faultsAtTheNextInstruction(4)},
    {"a BXNS to the running page, which is Secure",
     {When::Between, When::Device},
     false,
     [](World& w) {
         w.core.setBanked(coremodel::kBankedMSP, true, 0x28000);
         ASSERT_TRUE(w.code("bxns r3\n", kAfterStore));
         w.core.setReg(3, kLoop | 1);  // stays Secure
     },
     [](World& w) { w.core.setReg(3, kLoop); },
     goesOnInTheOtherState},
    {"a BLXNS to the running page, which is Secure",
     {When::Between, When::Device},
     false,
     [](World& w) {
         w.core.setBanked(coremodel::kBankedMSP, true, 0x28000);
         ASSERT_TRUE(w.code("blxns r3\n", kAfterStore));
         w.core.setReg(3, kLoop | 1);  // stays Secure
     },
     [](World& w) { w.core.setReg(3, kLoop); },
     goesOnInTheOtherState},
    {"a function return to Secure state on the running page, which is Non-secure",
     {When::Between, When::Device},
     false,
     [](World& w) {
         // The loop, the device and a stack Non-secure; the loop runs Non-secure, branching by
         // BX until the change makes it a function return to the loop, the return address and
         // partial PSR on the Secure stack.
         const uint32_t regions[3][2] = {
             {kStart, kStart + 0xFE0}, {0x40000000u, 0x40000FE0u}, {0x20000, 0x2FFE0}};
         for (uint32_t n = 0; n < 3; ++n) {
             w.sys(kSauRnr, n);
             w.sys(kSauRbar, regions[n][0]);
             w.sys(kSauRlar, regions[n][1] | 1);
         }
         w.sys(kSauCtrl, 1);
         w.word(kStack, kLoop | 1);
         w.word(kStack + 4, 0);
         ASSERT_TRUE(w.code("bx r3\n", kAfterStore));
         w.core.setReg(3, kLoop | 1);
         w.core.setBanked(coremodel::kBankedMSP, true, 0x28000);
         w.core.setNonSecure(true);
     },
     [](World& w) { w.core.setReg(3, coremodel::kFncReturn); },
     goesOnInTheOtherState},
    {"a breakpoint on the loop",
     {When::Between},
     false,
     nullptr,
     [](World& w) { w.core.setBreakpoints({kAfterStore}); },
     [](World& w) {
         EXPECT_EQ(w.core.reg(15), kAfterStore);
         EXPECT_EQ(w.core.reg(5), kPassAtChange);
     }},
    {"another master writes the running page",
     {When::Between, When::Device, When::Handler},
     false,
     nullptr,
     writeNewInstructionByDma,
     runsTheNewInstruction},
    {"another master writes the running page, which the core writes too",
     {When::Between, When::Device, When::Handler},
     true,
     nullptr,
     writeNewInstructionByDma,
     runsTheNewInstruction},
    {"another master writes the running page, which the core writes too, and the core's host "
     "pointers are revoked meanwhile",
     {When::Between, When::Device},
     true,
     nullptr,
     [](World& w) {
         writeNewInstructionByDma(w);
         w.core.revokeHostPages();
     },
     runsTheNewInstruction},
    {"the other processor writes the running page",
     {When::Between, When::Device},
     false,
     nullptr,
     otherProcessorStores,
     runsTheNewInstruction},
    {"the other processor writes the running page, which the core writes too",
     {When::Between, When::Device},
     true,
     nullptr,
     otherProcessorStores,
     runsTheNewInstruction},
    {"the core's own store from a handler over the loop",
     {When::Handler},
     false,
     [](World& w) {
         ASSERT_TRUE(
             w.code("movw r0, #4\nmovt r0, #0x4000\nstr r0, [r0]\n"
                    "movw r0, #0x2010\nmovw r1, #0x3564\nstrh r1, [r0]\nbx lr\n",
                    kIrqHandler));
     },
     nullptr,
     runsTheNewInstruction},
    {"a debugger sets an IT block whose condition fails",
     {When::Between, When::Device},
     false,
     nullptr,
     [](World& w) { w.core.setXpsr((w.core.xpsr() & 0xF0000000u) | 0x800u /* IT EQ */); },
     [](World& w) {
         EXPECT_EQ(w.core.faultKind(), FaultKind::Breakpoint) << w.core.faultText();
         EXPECT_EQ(w.core.reg(7), 0x77u) << "the branch under the failed condition ran";
         EXPECT_EQ(w.core.reg(5), kPassAtChange);
     }},
    {"a branch out of Thumb state to the running page",
     {When::Between},
     false,
     [](World& w) {
         // The loop's branch becomes "bx r3", to the loop in Thumb state until the change
         // drops bit 0.
         ASSERT_TRUE(w.code("bx r3\n", kAfterStore));
         w.core.setReg(3, kLoop | 1);
     },
     [](World& w) { w.core.setReg(3, kLoop); },
     [](World& w) {
         EXPECT_EQ(w.core.faultKind(), FaultKind::Breakpoint) << w.core.faultText();
         EXPECT_EQ(w.core.reg(1), 6u);
         EXPECT_EQ(w.core.reg(0), kLoop);
         EXPECT_EQ(w.core.reg(5), kPassAtChange);
         EXPECT_EQ(w.core.reg(7), 0u);
     }},
    {"an interrupt handler on the running page",
     {When::Handler},
     false,
     [](World& w) {
         ASSERT_TRUE(w.code("movw r0, #4\nmovt r0, #0x4000\nstr r0, [r0]\nbx lr\n", 0x2100));
         w.word(4 * 16, 0x2100 | 1);
     },
     nullptr,
     [](World& w) {
         EXPECT_EQ(w.core.faultKind(), FaultKind::None) << w.core.faultText();
         ASSERT_GE(w.passes.size(), 2u);
         EXPECT_EQ(w.passes.back(), w.passes.front() + w.passes.size() - 1);
     }},
    {"lockup at the running page",
     {When::Between, When::Device},
     false,
     nullptr,
     [](World& w) {
         // (The MPU is off at this priority; the SAU is not.)
         ASSERT_TRUE(w.core.setSystemRegister(coremodel::kBankedFAULTMASK, 1));
         w.sauOverLoop();
     },
     [](World& w) {
         EXPECT_TRUE(w.core.lockedUp());
         EXPECT_EQ(w.core.reg(15), 0xEFFFFFFEu);
         EXPECT_EQ(w.core.reg(5), kPassAtChange);
     }},
    {"a reset into the running page",
     {When::Between},
     false,
     [](World& w) { w.mpuOverLoop(1u << 1); },
     [](World& w) {
         w.core.reset();
         w.passes.clear();
     },
     [](World& w) {
         ASSERT_FALSE(w.passes.empty());
         EXPECT_EQ(w.passes.front(), 1u);
     }},
    {"a checkpoint restored with the running page execute-never",
     {When::Between},
     false,
     [](World& w) { w.mpuOverLoop(1u << 1); },
     [](World& w) {
         // Saved with the page execute-never, restored while the loop runs on it again.
         cptest::MemoryStreams streams;
         w.sys(kMpuRbar, kStart | 1u << 1 | 1u);
         ASSERT_TRUE(CoreCheckpoint(w.core).save(&streams));
         w.sys(kMpuRbar, kStart | 1u << 1);
         w.core.setReg(15, kLoop);
         w.core.setReg(5, 10);
         ASSERT_EQ(w.core.run(3), RunStatus::LimitReached) << w.core.faultText();
         ASSERT_EQ(w.core.reg(15), kAfterStore);
         ASSERT_TRUE(CoreCheckpoint(w.core).restore(&streams));
     },
     faultsAtTheNextInstruction(4)},
};

// A case's fatal failure (in its set-up or its change, which run inside the core's run) ends
// that case only: every other case still runs.
void runCase(const Row& row, When when, bool charged) {
    World w;
    ASSERT_NO_FATAL_FAILURE(load(w, row.ownStore));
    if (row.setup) {
        ASSERT_NO_FATAL_FAILURE(row.setup(w));
    }
    coremodeltest::OneCycleEach oneCycle;
    if (charged) w.core.setCpiHandler(&oneCycle);
    bool changed = false;
    auto change = [&] {
        changed = true;
        if (row.change) row.change(w);
    };
    w.onPass = [&](uint32_t count) {
        if (count != kPassAtChange) return;
        if (when == When::Between) w.core.requestStop();
        if (when == When::Device) change();
        if (when == When::Handler) w.core.setIrqLine(0, true);
    };
    w.onHandlerWrite = [&] {
        w.core.setIrqLine(0, false);
        if (!changed) change();
    };
    RunStatus s = RunStatus::Stopped;
    ASSERT_NO_FATAL_FAILURE(s = w.core.run(100000));
    if (when == When::Between) {
        ASSERT_EQ(s, RunStatus::Stopped)
            << w.core.faultText() << std::hex << ", exception " << w.core.reg(1) << " at 0x"
            << w.core.reg(0) << ", CFSR 0x" << w.sysValue(kCfsr);
        ASSERT_EQ(w.core.reg(15), kAfterStore);
        ASSERT_NO_FATAL_FAILURE(change());
        ASSERT_NO_FATAL_FAILURE(s = w.core.run(200));
    }
    ASSERT_TRUE(changed);
    SCOPED_TRACE(testing::Message() << "status " << int(s) << ", PC 0x" << std::hex
                                    << w.core.reg(15) << ", CFSR 0x" << w.sysValue(kCfsr));
    row.expect(w);
}

// Every case runs, and each failing one is reported under its row's name, its moment and
// whether a CPI handler was attached.
TEST(CoreLeavingFastLookup, EveryEventIsSeenAtTheNextInstructionOfTheRunningPage) {
    REQUIRE_TOOLCHAIN();
    for (const Row& row : kRows)
        for (const When when : row.when)
            for (const bool charged : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", " + whenName(when) +
                             (charged ? ", CPI handler attached" : ""));
                runCase(row, when, charged);
            }
}

}  // namespace test_leaving_fast_lookup
