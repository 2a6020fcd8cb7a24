// The core on a real bus with a second master beside it (as a DMA controller writes: plain
// transactions through a generator): a write by that master to a page the core runs code from
// drops the page's decoded instructions before the core's next pass; writes to pages the core
// never ran from leave its watches alone; the core's own stores next to its code keep them.
// The core's stores onto and next to the instruction after them, and a write by the other
// master to the page the core stores to itself (between runs, or while the core's access to a
// device is under way).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "coremodel/ThumbCore.h"
#include "tests/coremodel/BusCoreBench.h"
#include "tests/coremodel/FlatBench.h"

namespace test_code_watch {

using coremodel::FaultKind;
using coremodel::RunStatus;

// The core's processor and a second master (the bench's plain one) on a decoder in front of
// 1 MiB of RAM at 0, and a device at 0x40000000 whose writes call `onDeviceWrite`.
struct TwoMasters : coremodeltest::BusWorld {
    coremodeltest::BusProcessor cpu{"watch.core", decoder, 0};
    coremodel::BusMemoryPort* port = cpu.port.get();
    coremodel::ThumbCore* core = cpu.core.get();
    pv::TransactionGenerator* other = dma;

    TwoMasters() : BusWorld("watch", 1u << 20) {}
    bool code(const std::string& source, uint32_t at) { return BusWorld::code(cpu, source, at); }
};

// At 0x1000 a loop calls value() at 0x2000 ("return 1") until it answers 2, storing a count
// beside itself at 0x1800 on every pass.
const char* const kLoop =
    "movw r4, #0x1800\n"
    "movs r5, #0\n"
    "1: adds r5, #1\n"
    "str r5, [r4]\n"
    "movw r0, #0x2001\n"
    "blx r0\n"
    "cmp r0, #2\n"
    "bne 1b\n"
    "bkpt #1\n";

TEST(CoreCodeWatch, AWriteByAnotherMasterTakesEffectAtTheNextPass) {
    REQUIRE_TOOLCHAIN();
    TwoMasters t;
    ASSERT_TRUE(t.code(kLoop, 0x1000));
    ASSERT_TRUE(t.code("movs r0, #1\nbx lr\n", 0x2000));
    t.core->setReg(13, 0x80000);
    t.core->setReg(15, 0x1000);
    ASSERT_EQ(t.core->run(5000), RunStatus::LimitReached) << t.core->faultText();
    // value()'s page is watched by the memory; the loop's, which the core writes through a
    // host pointer of its own, the core looks after itself (below, and the test after).
    EXPECT_EQ(t.port->watchedPages(), 1u);
    const unsigned writesBefore = t.port->codeWrites();
    uint32_t passes = 0;
    ASSERT_TRUE(t.other->read32(0x1800, &passes));
    EXPECT_GT(passes, 100u);

    // Data the core never ran from: no watch hears of it.
    for (uint32_t a = 0x8000; a < 0x9000; a += 4) ASSERT_TRUE(t.other->write32(a, a));
    EXPECT_EQ(t.port->codeWrites(), writesBefore);
    EXPECT_EQ(t.port->watchedPages(), 1u);

    ASSERT_TRUE(t.other->write16(0x2000, 0x2002));  // movs r0, #2
    EXPECT_EQ(t.port->codeWrites(), writesBefore + 1);
    EXPECT_EQ(t.core->run(50), RunStatus::Fault);
    EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(t.core->reg(0), 2u);
    EXPECT_EQ(t.port->watchedPages(), 1u) << "the page is watched again once it runs";
}

// The loop and value() in one page (0x1000), the count stored in it too (0x1800): the core
// writes that page through a host pointer of its own. The other master's write to value()
// between runs, and one it makes while the core's store to the device is under way, are both
// seen before the core next runs value().
TEST(CoreCodeWatch, AWriteByAnotherMasterToThePageTheCoreStoresToIsSeen) {
    REQUIRE_TOOLCHAIN();
    const char* const loop =
        "movw r4, #0x1800\n"
        "movs r5, #0\n"
        "movw r6, #0\n"
        "movt r6, #0x4000\n"
        "1: adds r5, #1\n"
        "str r5, [r4]\n"
        "str r5, [r6]\n"  // the device
        "movw r0, #0x1101\n"
        "blx r0\n"
        "cmp r0, #2\n"
        "bne 1b\n"
        "bkpt #1\n";
    for (const bool duringTheDeviceAccess : {false, true}) {
        SCOPED_TRACE(duringTheDeviceAccess ? "during the device access" : "between runs");
        TwoMasters t;
        ASSERT_TRUE(t.code(loop, 0x1000));
        ASSERT_TRUE(t.code("movs r0, #1\nbx lr\n", 0x1100));
        t.core->setReg(13, 0x80000);
        t.core->setReg(15, 0x1000);
        if (duringTheDeviceAccess) {
            // On the 200th pass, every instruction long decoded.
            unsigned calls = 0;
            t.onDeviceWrite = [&](uint64_t, uint32_t) {
                if (++calls == 200) {
                    ASSERT_TRUE(t.other->write16(0x1100, 0x2002));
                }
            };
            ASSERT_EQ(t.core->run(100000), RunStatus::Fault) << t.core->faultText();
            EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint);
            EXPECT_EQ(t.core->reg(5), 200u) << "the write was not seen at once";
        } else {
            ASSERT_EQ(t.core->run(1000), RunStatus::LimitReached) << t.core->faultText();
            const uint32_t passes = t.core->reg(5);
            EXPECT_GT(passes, 20u);
            EXPECT_LT(passes, 200u);
            ASSERT_TRUE(t.other->write16(0x1100, 0x2002));  // movs r0, #2
            ASSERT_EQ(t.core->run(100), RunStatus::Fault) << t.core->faultText();
            EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint);
            EXPECT_LE(t.core->reg(5), passes + 1) << "a pass ran the old instruction";
        }
        EXPECT_EQ(t.core->reg(0), 2u);
        uint32_t stored = 0;
        ASSERT_TRUE(t.other->read32(0x1800, &stored));
        EXPECT_EQ(stored, t.core->reg(5));
        // The core goes on storing to the page: a later write by the other master is seen
        // as well, at the next run.
        ASSERT_TRUE(t.other->write16(0x1100, 0x2003));  // movs r0, #3
        t.core->setReg(15, 0x1100);
        ASSERT_EQ(t.core->run(1), RunStatus::LimitReached) << t.core->faultText();
        EXPECT_EQ(t.core->reg(0), 3u) << "the write after the run was not seen";
    }
}

// A Secure function beside its count (both at 0x1000, the count at 0x1800: a page the core
// writes through a host pointer of its own) called by a Non-secure loop through its veneer
// until it answers 2; the runs end with the core mostly in Non-secure state. The other
// master's write to the function between runs is seen before the core next runs it, and the
// runs before that ask the memory for nothing again (the page is copied aside at each end
// through the pointer the Secure state was given, not watched again).
TEST(CoreCodeWatch, AWriteToASecurePageIsSeenWhileTheCoreIsNonSecure) {
    REQUIRE_TOOLCHAIN();
    TwoMasters t;
    ASSERT_TRUE(t.code("movw r0, #0\nmovt r0, #2\nblxns r0\n", 0x1000));
    ASSERT_TRUE(
        t.code("movw r1, #0x1800\nldr r2, [r1]\nadds r2, #1\nstr r2, [r1]\n"
               "movs r0, #1\nbxns lr\n",
               0x1100));
    ASSERT_TRUE(t.code("sg\nmovw r12, #0x1101\nbx r12\n", 0x3000));
    ASSERT_TRUE(t.code("1: movw r0, #0x3001\nblx r0\ncmp r0, #2\nbne 1b\nbkpt #1\n", 0x20000));
    using coremodeltest::debugSetSys;
    debugSetSys(*t.core, 0xE000EDD8u, 0);  // SAU region 0: the Non-secure code
    debugSetSys(*t.core, 0xE000EDDCu, 0x20000);
    debugSetSys(*t.core, 0xE000EDE0u, 0x2FFE1);
    debugSetSys(*t.core, 0xE000EDD8u, 1);  // region 1: the veneer, non-secure callable
    debugSetSys(*t.core, 0xE000EDDCu, 0x3000);
    debugSetSys(*t.core, 0xE000EDE0u, 0x3003);
    debugSetSys(*t.core, 0xE000EDD0u, 1);
    t.core->setReg(13, 0x80000);
    t.core->setReg(15, 0x1000);
    ASSERT_EQ(t.core->run(300), RunStatus::LimitReached) << t.core->faultText();
    const uint64_t filled = t.core->hostPageFills();
    for (unsigned k = 0; k < 40; ++k)
        ASSERT_EQ(t.core->run(25), RunStatus::LimitReached) << t.core->faultText();
    EXPECT_EQ(t.core->hostPageFills(), filled) << "host pages were asked for again after runs";
    while (!t.core->nonSecure()) ASSERT_EQ(t.core->run(1), RunStatus::LimitReached);
    uint32_t calls = 0;
    ASSERT_TRUE(t.other->read32(0x1800, &calls));
    EXPECT_GT(calls, 50u);
    ASSERT_TRUE(t.other->write16(0x110A, 0x2002));  // movs r0, #2
    ASSERT_EQ(t.core->run(100), RunStatus::Fault) << t.core->faultText();
    EXPECT_EQ(t.core->faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(t.core->reg(0), 2u) << "the Secure function ran as it was";
    uint32_t after = 0;
    ASSERT_TRUE(t.other->read32(0x1800, &after));
    EXPECT_EQ(after, calls + 1);
}

// Three passes over a store onto the instruction after it (the same encoding on the first
// pass, "adds r0, #64" from the second on) and a store to the halfword beside the instruction
// after that one (data in the code's 32 bytes): the rewritten instruction runs as rewritten on
// the very pass that stores it, the branch beside the data as it was. Placed anywhere (the code
// finds its own address), on a flat memory (no watch) and on the bus.
TEST(CoreCodeWatch, StoresOntoAndNextToTheNextInstructionAreSeen) {
    REQUIRE_TOOLCHAIN();
    const char* const source =
        "bl 0f\n"
        "0: sub r1, lr, #1\n"
        "adds r1, #(target - 0b)\n"
        "movs r0, #0\n"
        "movs r4, #0\n"
        "ldr r3, =0x3001\n"  // adds r0, #1: the instruction as assembled
        "1: strh r3, [r1]\n"
        "target: adds r0, #1\n"
        "strh r4, [r1, #6]\n"
        "b 2f\n"
        "datum: .hword 0xFFFF\n"
        "2: adds r4, #1\n"
        "ldr r3, =0x3040\n"  // adds r0, #64
        "cmp r4, #3\n"
        "bne 1b\n"
        "bkpt #1\n"
        ".ltorg\n";
    std::string error;
    const auto bytes =
        coremodeltest::assemble(std::string(".syntax unified\n.thumb\n.text\n") + source, error);
    ASSERT_FALSE(bytes.empty()) << error;
    auto expectDone = [](coremodel::ThumbCore& core) {
        ASSERT_EQ(core.run(1000), RunStatus::Fault) << core.faultText();
        EXPECT_EQ(core.faultKind(), FaultKind::Breakpoint);
        EXPECT_EQ(core.reg(0), 1u + 64 + 64) << "an old instruction ran";
        EXPECT_EQ(core.reg(4), 3u);
    };
    // The store onto the next instruction in the middle of a page, at the start of one (the
    // first page's last bytes hold the loop), and across pages.
    for (const uint32_t at : {0x1000u, 0x1FF0u, 0x1FE2u, 0x8006u}) {
        SCOPED_TRACE(at);
        {
            coremodeltest::FlatMemory memory;
            coremodel::ThumbCore core(memory);
            std::memcpy(memory.ram.data() + at, bytes.data(), bytes.size());
            core.setReg(13, 0x80000);
            core.setReg(15, at);
            SCOPED_TRACE("flat memory");
            expectDone(core);
        }
        {
            TwoMasters t;
            ASSERT_TRUE(t.port->debugWrite(at, bytes.data(), bytes.size()));
            t.core->setReg(13, 0x80000);
            t.core->setReg(15, at);
            SCOPED_TRACE("on the bus");
            expectDone(*t.core);
        }
    }
}

}  // namespace test_code_watch
