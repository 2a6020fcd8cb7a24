// Code that leaves a page and comes back to it, on the exception model: IT blocks that run
// from one page into the next and branch or return into the first, and calls in and out of a
// page that protection boundaries split (MPU regions and SAU regions on 32-byte boundaries
// inside it), with and without interrupts arriving meanwhile. Whatever ends a run of decoded
// instructions on one page, the next instruction comes from the page that holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coremodel/ElfLoader.h"
#include "tests/coremodel/FlatBench.h"

namespace test_code_pages {

using coremodel::RunStatus;
using coremodeltest::FlatMemory;

struct Outcome {
    RunStatus status = RunStatus::LimitReached;
    std::string output, error;
};

// Runs firmware `name` from reset in slices of `slice` instructions (0: one run), with a CPI
// handler attached or not, until it exits; `breakpoints`: breakpoints set on every hand-laid
// page (0x81000 on) at an offset no code is at, never hit.
Outcome runPages(const std::string& name, uint32_t scenario, uint64_t slice, bool charged,
                 bool breakpoints) {
    Outcome o;
    FlatMemory memory;
    coremodel::ThumbCore core(memory);
    memory.core = &core;
    memory.onExit = [&core] { core.requestStop(); };
    const coremodel::ElfLoadResult load =
        coremodel::loadElfFile(coremodeltest::firmwarePath(name), memory);
    if (!load.ok) {
        o.error = load.error;
        return o;
    }
    memory.setWord(0x80000, scenario);
    coremodeltest::OneCycleEach oneCycle;
    if (charged) core.setCpiHandler(&oneCycle);
    if (breakpoints) {
        std::vector<uint32_t> at;
        for (uint32_t page = 0x81000; page < 0xE9000; page += 0x1000) at.push_back(page + 0xF02);
        core.setBreakpoints(at);
    }
    core.configure({16, 0, 100000000, 0});
    core.reset();
    constexpr uint64_t kMax = 30000000;
    while (core.instructionCount() < kMax) {
        o.status = core.run(slice ? slice : kMax - core.instructionCount());
        if (o.status != RunStatus::LimitReached) break;
    }
    o.output = memory.output;
    if (o.status == RunStatus::Fault) o.error = core.faultText();
    return o;
}

struct Way {
    const char* name;
    uint64_t slice;
    bool charged, breakpoints;
};
const Way kWays[] = {{"one run", 0, false, false},
                     {"slices of 7", 7, false, false},
                     {"slices of 40", 40, false, false},
                     {"charged", 0, true, false},
                     {"breakpoints on the pages", 0, false, true}};

TEST(CoreCodePages, ItBlocksIntoTheNextPageAndBackRunTheirOwnPagesCode) {
    REQUIRE_TOOLCHAIN();
    for (const char* image : {"itpages_O2", "itpages_Os"})
        for (const Way& way : kWays) {
            SCOPED_TRACE(std::string(image) + ", " + way.name);
            const Outcome o = runPages(image, 0, way.slice, way.charged, way.breakpoints);
            ASSERT_EQ(o.error, "");
            EXPECT_EQ(o.status, RunStatus::Stopped);
            EXPECT_EQ(o.output, "itpages ok\nexit 0\n");
        }
}

TEST(CoreCodePages, CallsInAndOutOfASplitPageRunEachPagesOwnCode) {
    REQUIRE_TOOLCHAIN();
    const struct {
        const char* name;
        uint32_t scenario;
    } splits[] = {{"no boundary", 0}, {"MPU regions", 1}, {"SAU regions", 2}, {"both", 3}};
    for (const char* image : {"splitpages_O2", "splitpages_Os"})
        for (const auto& split : splits)
            for (const Way& way : kWays) {
                SCOPED_TRACE(std::string(image) + ", " + split.name + ", " + way.name);
                const Outcome o =
                    runPages(image, split.scenario, way.slice, way.charged, way.breakpoints);
                ASSERT_EQ(o.error, "");
                EXPECT_EQ(o.status, RunStatus::Stopped);
                EXPECT_EQ(o.output, "splitpages ok\nexit 0\n");
            }
}

}  // namespace test_code_pages
