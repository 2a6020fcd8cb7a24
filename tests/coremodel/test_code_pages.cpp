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
    coremodeltest::ImageBench bench(charged);
    coremodel::ThumbCore& core = bench.core;
    bench.memory.core = &core;
    if (!bench.load(name)) return o;
    bench.memory.setWord(0x80000, scenario);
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
    o.output = bench.memory.output;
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

// Where the core stands after each slice of a run: its instruction count and PC.
struct Stop {
    uint64_t count;
    uint32_t pc;
    bool operator==(const Stop& o) const { return count == o.count && pc == o.pc; }
};

struct Slices {
    std::vector<Stop> stops;
    RunStatus status = RunStatus::LimitReached;
    std::string output, fault;
};

// Runs firmware `name` from reset in slices of `slice` instructions (0: one run) until it
// stops, noting where each slice ended; `handlers`: every instruction by its full handler
// (a CPI handler of one cycle each attached), the fast forms not run.
Slices runSlices(const std::string& name, uint64_t slice, bool handlers) {
    Slices o;
    coremodeltest::ImageBench bench(handlers);
    coremodel::ThumbCore& core = bench.core;
    bench.memory.core = &core;
    if (!bench.load(name)) return o;  // bare, the PC at the entry: the fault ends the run
    constexpr uint64_t kMax = 20000000;
    while (core.instructionCount() < kMax) {
        o.status = core.run(slice ? slice : kMax - core.instructionCount());
        o.stops.push_back({core.instructionCount(), core.reg(15)});
        if (o.status != RunStatus::LimitReached) break;
    }
    o.output = bench.memory.output;
    if (o.status == RunStatus::Fault) o.fault = core.faultText();
    return o;
}

// New code run instruction by instruction as it is first reached, then again from what that
// decoded (long straight runs of zeros, a 32-bit instruction among them and entered in the
// middle): whatever the slices, each ends where the full handlers, one instruction at a time,
// are at that count, and the run ends in the same fault at the same count.
TEST(CoreCodePages, NewStraightCodeStopsWhereTheFullHandlersAreAtEveryCount) {
    REQUIRE_TOOLCHAIN();
    for (const char* image : {"zeroslide_O2", "zeroslide_Os"}) {
        SCOPED_TRACE(image);
        const Slices full = runSlices(image, 1, true);
        ASSERT_EQ(full.status, RunStatus::Fault) << full.fault;
        EXPECT_NE(full.output.find("zeroslide "), std::string::npos) << full.output;
        EXPECT_EQ(full.output.find("not reached"), std::string::npos);
        // The PC after each count of instructions.
        std::vector<uint32_t> pcAt(full.stops.back().count + 1, 0);
        for (const Stop& s : full.stops) pcAt[s.count] = s.pc;
        for (const uint64_t slice : {uint64_t(1), uint64_t(2), uint64_t(7), uint64_t(40),
                                     uint64_t(1000), uint64_t(4093), uint64_t(0)}) {
            SCOPED_TRACE("slices of " + std::to_string(slice));
            const Slices fast = runSlices(image, slice, false);
            EXPECT_EQ(fast.status, full.status);
            EXPECT_EQ(fast.fault, full.fault);
            EXPECT_EQ(fast.output, full.output);
            ASSERT_FALSE(fast.stops.empty());
            EXPECT_EQ(fast.stops.back(), full.stops.back());
            unsigned wrong = 0;
            for (const Stop& s : fast.stops) {
                if (s.count < pcAt.size() && s.pc == pcAt[s.count]) continue;
                if (++wrong <= 3)
                    ADD_FAILURE() << "after " << s.count << " instructions the PC is " << std::hex
                                  << s.pc << ", the full handlers' "
                                  << (s.count < pcAt.size() ? pcAt[s.count] : 0);
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace test_code_pages
