// What an attached observer hears of a real program: every load and store and every change of
// flow, in order. Charged by a CPI handler the core runs each instruction by its full handler
// and looks at the flow after it; without one the fast forms run and tell the observer
// themselves. Both must tell the same story, whatever the slices the run is cut into.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "coremodel/ElfLoader.h"
#include "tests/coremodel/FlatBench.h"

namespace test_observed_run {

using coremodel::RunStatus;

struct Event {
    char kind;  // 'r' read, 'w' write, 'f' change of flow
    uint32_t a, b, c;
    bool operator==(const Event& o) const {
        return kind == o.kind && a == o.a && b == o.b && c == o.c;
    }
};

std::string text(const Event& e) {
    std::ostringstream s;
    s << std::hex;
    if (e.kind == 'f')
        s << "flow 0x" << e.a << "+" << e.b << " -> 0x" << e.c;
    else
        s << (e.kind == 'w' ? "write 0x" : "read 0x") << e.a << "/" << e.b;
    return s.str();
}

struct Log : coremodel::ExecutionObserver {
    std::vector<Event> events;
    void flowChanged(uint32_t pc, unsigned length, uint32_t next) override {
        events.push_back({'f', pc, length, next});
    }
    void dataAccess(uint32_t address, unsigned size, bool isWrite) override {
        events.push_back({isWrite ? 'w' : 'r', address, size, 0});
    }
};

struct Observed {
    std::vector<Event> events;
    std::string output;
    uint64_t instructions = 0, cycles = 0, asked = 0;
    RunStatus status = RunStatus::LimitReached;
    std::string fault;
};

struct Program {
    const char* name;
    bool system;  // run from reset, with the exception model (it writes system registers)
};

// `flow`, `data`: what the observer is attached to hear.
Observed observe(const Program& program, bool charged, uint64_t slice, bool flow = true,
                 bool data = true) {
    Observed o;
    coremodeltest::FlatMemory memory;
    coremodel::ThumbCore core(memory);
    memory.onExit = [&core] { core.requestStop(); };
    coremodel::ElfLoadResult load =
        coremodel::loadElfFile(coremodeltest::firmwarePath(program.name), memory);
    EXPECT_TRUE(load.ok) << load.error;
    if (!load.ok) return o;
    if (program.system) {
        core.configure({16, coremodeltest::FlatMemory::kAlias, 100000000, 0});
        core.reset();
    } else {
        core.setReg(15, load.entry);
    }
    Log log;
    coremodeltest::OneCycleEach cpi;
    core.setExecutionObserver(&log, flow, data);
    if (charged) core.setCpiHandler(&cpi);
    do {
        o.status = core.run(slice);
    } while (o.status == RunStatus::LimitReached && core.instructionCount() < 100000000);
    core.setExecutionObserver(nullptr);
    o.fault = core.faultText();
    o.events = std::move(log.events);
    o.output = memory.output;
    o.instructions = core.instructionCount();
    o.cycles = core.cycleCount();
    o.asked = cpi.asked;
    return o;
}

// The first place the two differ, with what each heard there.
std::string firstDifference(const std::vector<Event>& want, const std::vector<Event>& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    if (i == want.size() && i == got.size()) return "";
    std::ostringstream s;
    s << "event " << i << " of " << want.size() << " / " << got.size() << ": expected "
      << (i < want.size() ? text(want[i]) : "the end") << ", heard "
      << (i < got.size() ? text(got[i]) : "the end");
    if (i > 0) s << " (after " << text(want[i - 1]) << ")";
    return s.str();
}

class ObservedRun : public ::testing::TestWithParam<Program> {};

TEST_P(ObservedRun, TheFastFormsTellTheObserverWhatTheFullHandlersDo) {
    REQUIRE_TOOLCHAIN();
    const Observed charged = observe(GetParam(), true, uint64_t(1) << 40);
    ASSERT_EQ(charged.status, RunStatus::Stopped) << charged.fault;
    ASSERT_NE(charged.output.find("exit 0\n"), std::string::npos) << charged.output;
    EXPECT_EQ(charged.asked, charged.instructions);
    size_t reads = 0, writes = 0, flows = 0;
    for (const Event& e : charged.events)
        (e.kind == 'r' ? reads : e.kind == 'w' ? writes : flows)++;
    EXPECT_GT(reads, 100u);
    EXPECT_GT(writes, 100u);
    EXPECT_GT(flows, 100u);
    // Whole runs, and slices that end the fast runs anywhere (between a compare and its
    // branch, a store and the record it dropped).
    for (uint64_t slice : {uint64_t(1) << 40, uint64_t(7), uint64_t(1)}) {
        SCOPED_TRACE("slices of " + std::to_string(slice));
        const Observed fast = observe(GetParam(), false, slice);
        EXPECT_EQ(fast.status, RunStatus::Stopped) << fast.fault;
        EXPECT_EQ(fast.output, charged.output);
        EXPECT_EQ(fast.instructions, charged.instructions);
        EXPECT_EQ(fast.cycles, charged.cycles);
        EXPECT_EQ(firstDifference(charged.events, fast.events), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ObservedRun,
                         ::testing::Values(Program{"mixcheck", false}, Program{"qsort", false},
                                           Program{"sha256", false}, Program{"stride", false},
                                           Program{"crc32", false}, Program{"dsp_loops", false},
                                           Program{"fp_loops", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An observer attached for one kind of event hears every one of that kind, as one attached
// for both does, and none of the other (the core serves what it does not hear inline): on
// both routes, whole runs and runs cut into slices.
TEST_P(ObservedRun, AnObserverOfOneKindHearsAllOfItAndNothingOfTheOther) {
    REQUIRE_TOOLCHAIN();
    const Observed both = observe(GetParam(), true, uint64_t(1) << 40);
    ASSERT_EQ(both.status, RunStatus::Stopped) << both.fault;
    std::vector<Event> flows, accesses;
    for (const Event& e : both.events) (e.kind == 'f' ? flows : accesses).push_back(e);
    ASSERT_FALSE(flows.empty());
    ASSERT_FALSE(accesses.empty());
    for (bool charged : {true, false})
        for (uint64_t slice : {uint64_t(1) << 40, uint64_t(7)})
            for (bool flow : {true, false}) {
                SCOPED_TRACE(std::string(charged ? "charged" : "fast") + ", slices of " +
                             std::to_string(slice) + (flow ? ", flow only" : ", data only"));
                const Observed one = observe(GetParam(), charged, slice, flow, !flow);
                EXPECT_EQ(one.status, RunStatus::Stopped) << one.fault;
                EXPECT_EQ(one.output, both.output);
                EXPECT_EQ(one.instructions, both.instructions);
                EXPECT_EQ(one.cycles, both.cycles);
                EXPECT_EQ(firstDifference(flow ? flows : accesses, one.events), "");
            }
}

// A store over the next instruction, decoded on an earlier pass, heard by an observer of data
// accesses: the fast form that tells the observer and serves the store still drops the records
// it writes over, so the second pass runs the new instruction; the observer hears each store
// once, as the per-instruction route tells it.
TEST(ObservedStores, AStoreOverTheNextInstructionRunsTheNewOne) {
    REQUIRE_TOOLCHAIN();
    std::string error;
    // The first pass writes back the instruction as it is, the second `adds r0, #5`.
    const std::vector<uint8_t> code = coremodeltest::assemble(
        ".syntax unified\n.thumb\n.text\nadr r1, 2f\nmovs r3, #0\nmovw r4, #0x3001\nb 1f\n"
        ".balign 4\n1: strh r4, [r1]\nnop\n2: adds r0, #1\nadds r3, #1\nmovw r4, #0x3005\n"
        "cmp r3, #2\nbne 1b\nbkpt #0\n",
        error);
    ASSERT_FALSE(code.empty()) << error;
    constexpr uint32_t kBase = 0x1000;
    std::vector<Event> heard[2];
    for (bool charged : {true, false}) {
        SCOPED_TRACE(charged ? "charged" : "fast");
        coremodeltest::FlatMemory memory;
        std::memcpy(memory.ram.data() + kBase, code.data(), code.size());
        coremodel::ThumbCore core(memory);
        core.setReg(13, 0x30000);
        core.setReg(15, kBase);
        Log log;
        coremodeltest::OneCycleEach cpi;
        core.setExecutionObserver(&log, false, true);
        if (charged) core.setCpiHandler(&cpi);
        EXPECT_EQ(core.run(100), RunStatus::Fault);
        EXPECT_EQ(core.faultKind(), coremodel::FaultKind::Breakpoint);
        EXPECT_EQ(core.reg(0), 6u);
        EXPECT_EQ(core.instructionCount(), 4u + 2 * 7);
        core.setExecutionObserver(nullptr);
        heard[charged] = std::move(log.events);
    }
    ASSERT_EQ(heard[1].size(), 2u);
    EXPECT_EQ(text(heard[1][0]), "write 0x1010/2");  // the adds after the nop
    EXPECT_EQ(firstDifference(heard[1], heard[0]), "");
}

}  // namespace test_observed_run
