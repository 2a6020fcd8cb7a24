// Breakpoints of the core: a run stops before the instruction at one, wherever it is (a
// branch target, inside an IT block, a record whose condition fails, across a page end, the
// first instruction of a handler), exactly where single steps get to, and the run after
// passes it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/coremodel/FlatBench.h"

namespace test_breakpoints {

using coremodel::FaultKind;
using coremodel::RunStatus;
using coremodel::ThumbCore;
using coremodeltest::FlatMemory;

// SysTick's handler (at 0x200, another page) counts in r11.
const char* const kHandler = "adds r11, #1\nbx lr";

// A core on flat memory, code at `at`, with the exception model: vector table at 0, the
// stack at 0x30000.
struct Bench {
    FlatMemory memory;
    ThumbCore core{memory};

    bool place(const std::string& code, uint32_t at) {
        return coremodeltest::placeCode(memory, code, at) != 0;
    }
    bool load(const std::string& code, uint32_t at) {
        if (!place(code, at) || !place(kHandler, 0x200)) return false;
        memory.setWord(0, 0x30000);
        memory.setWord(4, at | 1);
        memory.setWord(15 * 4, 0x200 | 1);
        core.configure({16, 0, 100000000, 0});
        core.reset();
        return true;
    }
};

// SysTick every 37 cycles.
const char* const kLoop =
    "movw r1, #0xE010\nmovt r1, #0xE000\nmovs r2, #36\nstr r2, [r1, #4]\nmovs r2, #7\n"
    "str r2, [r1]\n"  // SysTick on
    "movs r0, #0\nmovs r4, #0\n"
    "1: adds r0, #1\n"  // +0x14: the branch target
    "cmp r0, #50\n"
    "ittet lt\n"
    "addlt r4, r4, #1\n"
    "addlt.w r4, r4, #2\n"  // +0x1C: inside the block
    "addge r4, r4, #4\n"    // +0x20: its condition fails until r0 is 50
    "addlt r4, #8\n"
    "mov.w r5, r0, lsl #3\n"  // +0x24: 32-bit
    "cmp r0, #60\n"
    "blt 1b\n"
    "bkpt #0";

// The counts at which single steps reach `pc`, up to the end (the BKPT's fault).
std::vector<uint64_t> arrivals(uint32_t at, uint32_t pc) {
    Bench b;
    std::vector<uint64_t> counts;
    if (!b.load(kLoop, at)) return counts;
    for (;;) {
        if (b.core.reg(15) == pc) counts.push_back(b.core.instructionCount());
        if (b.core.run(1) != RunStatus::LimitReached) break;
    }
    return counts;
}

TEST(CoreBreakpoints, ARunStopsWhereSingleStepsArriveAndTheNextRunPassesIt) {
    REQUIRE_TOOLCHAIN();
    const struct {
        const char* name;
        uint32_t offset;  // from the loop's start; 0x200: the handler's first instruction
    } places[] = {{"branch target", 0x14},
                  {"inside an IT block", 0x1C},
                  {"condition failing", 0x20},
                  {"32-bit", 0x24},
                  {"the handler's first", 0x200}};
    // The loop away from a page end, and with its 32-bit move across one (0x2FFE).
    for (uint32_t at : {0x1000u, 0x2FDAu})
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(place.name) + " at " + std::to_string(at));
            const uint32_t pc = place.offset == 0x200 ? 0x200 : at + place.offset;
            const std::vector<uint64_t> expected = arrivals(at, pc);
            ASSERT_GT(expected.size(), 3u);
            for (uint64_t slice : {uint64_t(1000000), uint64_t(40), uint64_t(7)}) {
                SCOPED_TRACE(slice);
                Bench b;
                ASSERT_TRUE(b.load(kLoop, at));
                b.core.setBreakpoints({pc, 0x7F000});  // and one on a page nothing runs on
                std::vector<uint64_t> got;
                for (;;) {
                    const RunStatus s = b.core.run(slice);
                    if (s == RunStatus::Breakpoint) {
                        EXPECT_EQ(b.core.reg(15), pc);
                        got.push_back(b.core.instructionCount());
                        continue;
                    }
                    if (s != RunStatus::LimitReached) {
                        EXPECT_EQ(s, RunStatus::Fault);
                        EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
                        break;
                    }
                    // A run ending at the breakpoint by its count: the next stops there at once.
                    if (b.core.reg(15) == pc) {
                        EXPECT_EQ(b.core.run(slice), RunStatus::Breakpoint);
                        got.push_back(b.core.instructionCount());
                    }
                }
                EXPECT_EQ(got, expected);
                EXPECT_EQ(b.core.reg(0), 60u);
            }
        }
}

// Removing the breakpoints gives the pages back to the fast run: the same program ends as
// without them, and a page's breakpoints go with the list.
TEST(CoreBreakpoints, SetAgainTheListReplacesTheOldOne) {
    REQUIRE_TOOLCHAIN();
    Bench b;
    ASSERT_TRUE(b.load(kLoop, 0x1000));
    b.core.setBreakpoints({0x1020, 0x101C, 0x1020});
    EXPECT_EQ(b.core.breakpoints(), (std::vector<uint32_t>{0x101C, 0x1020}));
    EXPECT_EQ(b.core.run(1000000), RunStatus::Breakpoint);
    EXPECT_EQ(b.core.reg(15), 0x101Cu);
    b.core.setBreakpoints({0x1020});
    EXPECT_EQ(b.core.run(1000000), RunStatus::Breakpoint);
    EXPECT_EQ(b.core.reg(15), 0x1020u);
    b.core.setBreakpoints({});
    EXPECT_EQ(b.core.run(1000000), RunStatus::Fault);
    EXPECT_EQ(b.core.faultKind(), FaultKind::Breakpoint);
    EXPECT_EQ(b.core.reg(0), 60u);
}

}  // namespace test_breakpoints
