// The processors' side of the analysis plug-ins: the attachment that meets the plug-ins'
// factories (with stub plug-ins that record what it asks), the core's charged cycles and
// reports, and the real program on firmware with a CPI file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "analysis/plugins/AnalysisPlugins.h"
#include "analysis/plugins/CPIPerClassPlugin.h"
#include "coremodel/AnalysisAttachment.h"
#include "coremodel/CoreAnalysis.h"
#include "framework/checkpoint/CheckpointBase.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/BuiltinPlugins.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/coremodel/CoreCheckpoint.h"
#include "tests/coremodel/FlatBench.h"
#include "tests/support/RunProgram.h"

namespace test_core_analysis {

using coremodel::AnalysisAttachment;
using coremodel::AnalysisCore;

// One list is shared by the stubs and the fake cores, so its order shows how their calls
// interleave. SetUp empties it, since a test may leave entries behind.
std::vector<std::string> calls;  // what the stubs and the fake cores were asked, in order

void log(const std::string& s) { calls.push_back(s); }

// ---- stub plug-ins -----------------------------------------------------------------------

struct StubInstHandler : InstPrefetchHandlerInterface {
    int index;
    explicit StubInstHandler(int i) : index(i) {}
    // The handler frees itself here, so it must come from new, and nobody may touch or delete it
    // after Release. The data handler below follows the opposite rule, and the tests check both.
    void Release() override {
        log("inst handler " + std::to_string(index) + " Release");
        delete this;
    }
    void OnInstruction(uint64_t, int32_t, uint64_t, int32_t, uint8_t, uint8_t, int32_t) override {}
};

// When set, CreateHandler still logs its call but answers null, so a test sees both that the
// plug-in was asked and what follows from a refusal.
bool refuseHandlers = false;

struct StubInstPlugin : InstPrefetchPluginInterface {
    ~StubInstPlugin() override { log("inst object deleted"); }
    // Logs whether a cache was lent, then the depth, the processor's index and the line length:
    // "inst CreateHandler 1 2 0 64" is a lent cache, depth 2, processor 0 and lines of 64 bytes.
    // The index also names the handler in later entries.
    InstPrefetchHandlerInterface* CreateHandler(InstPrefetchCacheInterface* cache, int32_t depth,
                                                int32_t context, int32_t lineLength) override {
        log("inst CreateHandler " + std::to_string(cache != nullptr) + " " + std::to_string(depth) +
            " " + std::to_string(context) + " " + std::to_string(lineLength));
        if (refuseHandlers) return nullptr;
        return new StubInstHandler(context);
    }
};

// Releases like the example prefetcher: reports and stays allocated.
struct StubDataHandler : DataPrefetchHandlerInterface {
    int index;
    explicit StubDataHandler(int i) : index(i) {}
    ~StubDataHandler() override { log("data handler " + std::to_string(index) + " deleted"); }
    void Release() override { log("data handler " + std::to_string(index) + " Release"); }
    void Reset() override { log("data handler " + std::to_string(index) + " Reset"); }
    void OnAccess(uint32_t, bool, uint64_t, uint64_t) override {}
};

struct StubDataPlugin : DataPrefetchPluginInterface {
    // Numbers the handlers in the order they are made, not by processor. A processor that
    // BindsToCore turns down uses up no number.
    int handlers = 0;
    ~StubDataPlugin() override { log("data object deleted"); }
    bool BindsToCore(uint32_t cluster, uint32_t subcluster, uint32_t core) override {
        log("data BindsToCore " + std::to_string(cluster) + " " + std::to_string(subcluster) + " " +
            std::to_string(core));
        return core == 0;  // binds to the first processor only
    }
    DataPrefetchHandlerInterface* CreateHandler(DataPrefetchCacheInterface* cache) override {
        log("data CreateHandler " + std::to_string(cache->LevelCount()));
        return new StubDataHandler(handlers++);
    }
};

// Makes both makers answer null after logging the call, so the list still proves that the maker
// was reached.
bool makeNull = false;

InstPrefetchPluginInterface* makeInst() {
    log("inst create");
    return makeNull ? nullptr : new StubInstPlugin;
}

DataPrefetchPluginInterface* makeData(const std::string& name,
                                      const DataPrefetchFactoryPlugin::ParameterValues&) {
    log("data create " + name);
    return makeNull ? nullptr : new StubDataPlugin;
}

// A processor that records what it is handed.
class FakeCore final : public AnalysisCore,
                       public InstPrefetchCacheInterface,
                       public DataPrefetchCacheInterface {
  public:
    explicit FakeCore(std::string name) : name_(std::move(name)) {}
    const char* analysisInstanceName() override { return name_.c_str(); }
    const char* analysisTypeName() override { return "ZYL_Veltra-QXEv8M"; }
    // The fake core serves as its own caches. They hold nothing, so presence and prefetch requests
    // are answered false, and the single level they report is what the stub logs as "data
    // CreateHandler 1".
    InstPrefetchCacheInterface* instructionCache() override { return this; }
    DataPrefetchCacheInterface* dataCache() override { return this; }
    void attachCpi(tq::CpiPluginHandlerInterface* h) override { note("cpi", h); }
    void attachInstPrefetch(InstPrefetchHandlerInterface* h) override { note("inst", h); }
    void attachDataPrefetch(DataPrefetchHandlerInterface* h) override { note("data", h); }
    bool IsLinePresent(uint64_t, int32_t) override { return false; }
    bool PrefetchLine(uint64_t, int32_t) override { return false; }
    uint32_t LevelCount() override { return 1; }
    bool IsLinePresent(uint64_t, uint64_t, uint32_t) override { return false; }
    bool PrefetchLine(uint64_t, uint64_t, uint32_t) override { return false; }

  private:
    // A null handler is how a handler is taken away, so it is logged as a detach.
    void note(const char* what, const void* h) {
        log(name_ + " " + what + (h ? " attached" : " detached"));
    }
    std::string name_;
};

// Owns one plug-in instance and releases it at the end of its scope. It must not be copied, as
// both copies would release p; instantiate() returns a temporary that C++17 builds in place. A
// registration answers 0 on success and 1 when refused.
struct Instance {
    ksnapi::CAInterface* p;
    ~Instance() { static_cast<PXT::v0::PluginInstance*>(p)->Release(); }
    uint32_t registerWith(ksnapi::CAInterface* simulation) {
        return static_cast<PXT::v0::PluginInstance*>(p)->RegisterSimulation(simulation);
    }
};

class Attachment : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        makeNull = false;
        refuseHandlers = false;
        analysis::installPlugins();
        // The makers are shared by the whole process, so TearDown has to clear them; otherwise
        // later tests would be given these stubs.
        InstPrefetchFactoryPlugin::setPluginMaker(&makeInst);
        DataPrefetchFactoryPlugin::setPluginMaker(&makeData);
    }
    void TearDown() override {
        InstPrefetchFactoryPlugin::setPluginMaker(nullptr);
        DataPrefetchFactoryPlugin::setPluginMaker(nullptr);
    }
    Instance instantiate(tq::BuiltinPluginFactory& f, const char* name) {
        return Instance{f.Instantiate(name, 0, nullptr)};
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    tq::SimpleComponentRegistry registry{nullptr};
};

// Walks through the attachment's whole life: two processors join, one plug-in of each kind
// registers, a third processor joins late, and all leave. Join order gives the processors their
// indexes 0, 1 and 2, and the log proves the order of creation, detaching and release.
TEST_F(Attachment, MakesHandlersPerProcessorInOrderAndReleasesThemBeforeTheObjects) {
    FakeCore a("top.cpu0"), b("top.cpu1");
    AnalysisAttachment* attachment = AnalysisAttachment::obtain(&registry);
    ASSERT_TRUE(attachment);
    attachment->join(&a);
    EXPECT_EQ(AnalysisAttachment::obtain(&registry), attachment);  // one per simulation
    attachment->join(&b);
    for (const char* name :
         {"CPIPluginInterface", "InstPrefetchPluginInterface", "DataPrefetchPluginInterface"})
        EXPECT_TRUE(registry.findComponent(name)) << name;

    // Registration makes the plug-in's object at once and then, for each joined processor in turn,
    // asks for a handler and attaches it before going on to the next.
    Instance inst = instantiate(tq::instPrefetchPluginFactory(), "InstPrefetch.InstPrefetch");
    EXPECT_EQ(inst.registerWith(&registry), 0u);
    EXPECT_EQ(take(), (std::vector<std::string>{
                          "inst create", "inst CreateHandler 1 2 0 64", "top.cpu0 inst attached",
                          "inst CreateHandler 1 2 1 64", "top.cpu1 inst attached"}));

    // The data plug-in is asked first whether it binds. Processor 1 is declined, so it gets
    // neither a handler nor an attach call.
    Instance data = instantiate(tq::dataPrefetchPluginFactory(), "DataPrefetch.DataPrefetch");
    EXPECT_EQ(data.registerWith(&registry), 0u);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"data create DataPrefetch.DataPrefetch",
                                        "data BindsToCore 0 0 0", "data CreateHandler 1",
                                        "top.cpu0 data attached", "data BindsToCore 0 0 1"}));

    // A second plug-in of a kind is refused.
    Instance again = instantiate(tq::dataPrefetchPluginFactory(), "DataPrefetch.Again");
    testing::internal::CaptureStderr();
    // The refusal comes before the maker is called, so the list stays empty, and the first
    // plug-in's handlers remain in use.
    EXPECT_EQ(again.registerWith(&registry), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DataPrefetch.Again: ERROR - Failed to register factory through "
              "DataPrefetchPluginInterface\n");
    EXPECT_TRUE(take().empty());

    // A reset reaches the data handler of the processor concerned. cpu1 has none, and the
    // instruction handlers log nothing, so two resets leave one entry.
    attachment->coreReset(&a);
    attachment->coreReset(&b);
    EXPECT_EQ(take(), (std::vector<std::string>{"data handler 0 Reset"}));

    // A processor joining late gets its handlers at once.
    FakeCore c("top.cpu2");
    attachment->join(&c);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"inst CreateHandler 1 2 2 64", "top.cpu2 inst attached",
                                        "data BindsToCore 0 0 2"}));

    // The core is detached before its handler is released, so it is not left holding a pointer to
    // a freed handler. The instruction handler frees itself in Release, while the data handler is
    // released and then deleted from outside.
    attachment->leave(&a);
    attachment->leave(&a);  // again: nothing
    EXPECT_EQ(take(), (std::vector<std::string>{"top.cpu0 inst detached", "inst handler 0 Release",
                                                "top.cpu0 data detached", "data handler 0 Release",
                                                "data handler 0 deleted"}));
    // Processors may leave in another order than they joined. The plug-in objects are deleted
    // after the last handler is gone, here when cpu1 leaves, and the registry then no longer finds
    // the CPI interface.
    attachment->leave(&c);
    attachment->leave(&b);
    EXPECT_EQ(take(), (std::vector<std::string>{"top.cpu2 inst detached", "inst handler 2 Release",
                                                "top.cpu1 inst detached", "inst handler 1 Release",
                                                "inst object deleted", "data object deleted"}));
    EXPECT_FALSE(registry.findComponent("CPIPluginInterface"));
}

// A maker that answers null is no failure: registration still returns 0, but no processor is asked
// about binding and no handler is made. Reset and leave must cope with that and add nothing to the
// list.
TEST_F(Attachment, ANullObjectLeavesItsRoadIdle) {
    makeNull = true;
    FakeCore a("top.cpu0");
    AnalysisAttachment* attachment = AnalysisAttachment::obtain(&registry);
    attachment->join(&a);
    Instance inst = instantiate(tq::instPrefetchPluginFactory(), "InstPrefetch.InstPrefetch");
    Instance data = instantiate(tq::dataPrefetchPluginFactory(), "DataPrefetch.DataPrefetch");
    EXPECT_EQ(inst.registerWith(&registry), 0u);
    EXPECT_EQ(data.registerWith(&registry), 0u);
    attachment->coreReset(&a);
    attachment->leave(&a);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"inst create", "data create DataPrefetch.DataPrefetch"}));
}

// Here the object exists but gives no handlers. Each processor is asked once and gets one error
// line under its own name. Nothing was attached, so leaving logs no detach or release, yet the
// object is still deleted with the last leave.
TEST_F(Attachment, ARefusedInstructionHandlerIsReportedOncePerProcessor) {
    refuseHandlers = true;
    FakeCore a("top.cpu0"), b("top.cpu1");
    AnalysisAttachment* attachment = AnalysisAttachment::obtain(&registry);
    attachment->join(&a);
    attachment->join(&b);
    Instance inst = instantiate(tq::instPrefetchPluginFactory(), "InstPrefetch.InstPrefetch");
    testing::internal::CaptureStderr();
    EXPECT_EQ(inst.registerWith(&registry), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("top.cpu0: ") + AnalysisAttachment::kNoInstPrefetcher + "\n" +
                  "top.cpu1: " + AnalysisAttachment::kNoInstPrefetcher + "\n");
    attachment->leave(&a);
    attachment->leave(&b);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"inst create", "inst CreateHandler 1 2 0 64",
                                        "inst CreateHandler 1 2 1 64", "inst object deleted"}));
}

TEST_F(Attachment, TheCpiPluginGivesEveryProcessorAHandler) {
    // The process ID keeps test programs that run at the same time from sharing a file. The string
    // must outlive the call of Instantiate, since the parameter value is given a pointer to its
    // characters.
    const std::string file = "/tmp/core_analysis_" + std::to_string(::getpid()) + ".cpi";
    std::ofstream(file) << "Defaults ISet=* Cpi=3\n";
    FakeCore a("top.cpu0"), b("top.cpu1");
    AnalysisAttachment* attachment = AnalysisAttachment::obtain(&registry);
    attachment->join(&a);
    attachment->join(&b);
    ksnapi::SKIVParameterValue_t value(0, ksnapi::SKIV_PARAM_STRING, 0, file.c_str());
    testing::internal::CaptureStdout();
    {
        // The inner scope ends the instance before the output is read, so "destructed" is part of
        // what was captured. Both processors leave first and so drop their handlers while the
        // plug-in still exists.
        Instance cpi{tq::cpiPerClassPluginFactory().Instantiate("CPIPerClass", 1, &value)};
        EXPECT_EQ(cpi.registerWith(&registry), 0u);
        attachment->leave(&a);
        attachment->leave(&b);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CPIPerClassPlugin: constructed - CPI file loaded correctly\n"
              "CPIPerClassPlugin: create() returns a interface\n"
              "CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"top.cpu0\" of "
              "Type:\"ZYL_Veltra-QXEv8M\"\n"
              "CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"top.cpu1\" of "
              "Type:\"ZYL_Veltra-QXEv8M\"\n"
              "CPIPerClassPlugin: destructed\n");
    EXPECT_EQ(calls, (std::vector<std::string>{"top.cpu0 cpi attached", "top.cpu1 cpi attached",
                                               "top.cpu0 cpi detached", "top.cpu1 cpi detached"}));
    std::remove(file.c_str());
}

// ---- the core: charged cycles and reports ------------------------------------------------

// ldr r1, [r0]; str r1, [r0, #4]; b back to the ldr
constexpr uint16_t kLdr = 0x6801, kStr = 0x6041, kBranch = 0xE7FC;

// Gives each instruction of the loop its own CPI by opcode and keeps the opcodes in the order
// asked. In the loop the branch is what costs the value of other.
struct TableCpi : tq::CpiPluginHandlerInterface {
    double ldr = 1, str = 1, other = 1;
    std::vector<uint32_t> opcodes;
    double ComputeCpi(uint32_t opcode, int32_t code) override {
        EXPECT_EQ(code, 1);
        opcodes.push_back(opcode);
        return opcode == kLdr ? ldr : opcode == kStr ? str : other;
    }
};

struct Recorder : coremodel::ExecutionObserver {
    std::vector<std::string> seen;
    void flowChanged(uint32_t pc, unsigned length, uint32_t next) override {
        seen.push_back("flow " + std::to_string(pc) + "+" + std::to_string(length) + "->" +
                       std::to_string(next));
    }
    void dataAccess(uint32_t address, unsigned size, bool isWrite) override {
        seen.push_back(std::string(isWrite ? "write " : "read ") + std::to_string(address) + "/" +
                       std::to_string(size));
    }
};

struct LoopCore {
    coremodeltest::FlatMemory memory;
    coremodel::ThumbCore core{memory};
    LoopCore() {
        const uint16_t code[] = {kLdr, kStr, kBranch};
        std::memcpy(memory.ram.data(), code, sizeof code);
        // r0 holds the address of the loop's data: ldr reads 0x1000 (4096) and str writes 0x1004
        // (4100), away from the code at 0. Register 15 is the PC.
        core.setReg(0, 0x1000);
        core.setReg(15, 0);
    }
};

// The limit given to run() counts cycles when instructions cost one or more on average. In the
// first case a pass of the loop costs 2.5 + 0.5 + 1 = 4 cycles, so 1200 cycles are 300 passes or
// 900 instructions. The half left over by ldr is completed by str, so each pass ends on a whole
// cycle.
TEST(CoreCharging, ACyclesRunChargesEachInstructionItsCpiWithTheFractionCarried) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double ldr, str, other;
        uint64_t run;  // the run's limit
        uint64_t instructions, cycles;
    } cases[] = {
        {"whole and half cycles", 2.5, 0.5, 1, 1200, 900, 1200},
        // Below one cycle, the run ends at its count of instructions.
        {"half a cycle each", 0.5, 0.5, 0.5, 100, 100, 50},
        {"zero, negative and NaN count one", 0, -3, nan, 300, 300, 300},
        {"infinite is the largest", inf, 1, 1, 5, 1, uint64_t(coremodel::ThumbCore::kMaxCpi)},
        {"huge is the largest", 1e300, 1, 1, 5, 1, uint64_t(coremodel::ThumbCore::kMaxCpi)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopCore lc;
        TableCpi cpi;
        cpi.ldr = c.ldr, cpi.str = c.str, cpi.other = c.other;
        lc.core.setCpiHandler(&cpi);
        // An instruction is charged in full even when it passes the limit: with a limit of 5 the
        // infinite case runs one ldr and counts kMaxCpi cycles.
        EXPECT_EQ(lc.core.run(c.run), coremodel::RunStatus::LimitReached);
        EXPECT_EQ(lc.core.instructionCount(), c.instructions);
        EXPECT_EQ(lc.core.cycleCount(), c.cycles);
        // The opcodes asked, in order.
        const uint32_t loop[] = {kLdr, kStr, kBranch};
        ASSERT_EQ(cpi.opcodes.size(), c.instructions);
        for (size_t i = 0; i < cpi.opcodes.size(); ++i) EXPECT_EQ(cpi.opcodes[i], loop[i % 3]);
    }
}

// The handler is asked with each instruction's opcode as fetched: 16-bit ones, a 32-bit one
// as its first halfword over its second, and those inside an IT block (decoded apart from the
// page's others), the taken one and the one skipped alike; again when the records run a second
// time.
TEST(CoreCharging, TheHandlerIsAskedWithEachOpcodeAsFetched) {
    // movs r1, #1; cmp r1, #1; ite eq; addeq r2, #1; subne r2, #1; add.w r3, r3, #2; b back
    const uint16_t code[] = {0x2101, 0x2901, 0xBF0C, 0x3201, 0x3A01, 0xF103, 0x0302, 0xE7F7};
    // The 32-bit add.w is one entry with 0xF103 in its upper half, so eight halfwords give seven
    // opcodes. The branch at 14 returns to 0, as 14 + 4 - 18 = 0.
    const uint32_t opcodes[] = {0x2101, 0x2901, 0xBF0C, 0x3201, 0x3A01, 0xF1030302, 0xE7F7};
    coremodeltest::FlatMemory memory;
    coremodel::ThumbCore core{memory};
    std::memcpy(memory.ram.data(), code, sizeof code);
    core.setReg(15, 0);
    TableCpi cpi;
    core.setCpiHandler(&cpi);
    // 21 instructions are three passes of seven at one cycle each. The skipped subne is counted
    // and charged like the others, but r2 ends at 3 because addeq alone takes effect; r3 gains 2
    // in each pass and ends at 6.
    EXPECT_EQ(core.run(21), coremodel::RunStatus::LimitReached);
    ASSERT_EQ(cpi.opcodes.size(), 21u);
    for (size_t i = 0; i < cpi.opcodes.size(); ++i)
        EXPECT_EQ(cpi.opcodes[i], opcodes[i % 7]) << std::hex << "instruction " << i;
    EXPECT_EQ(core.reg(2), 3u);
    EXPECT_EQ(core.reg(3), 6u);
}

TEST(CoreCharging, WithoutAHandlerACycleIsAnInstruction) {
    LoopCore lc;
    TableCpi cpi;
    // The handler is prepared but not yet set, so its 7 must not show in the first 30 cycles.
    // These are ten whole passes and leave the PC at ldr.
    cpi.ldr = 7;
    EXPECT_EQ(lc.core.run(30), coremodel::RunStatus::LimitReached);
    EXPECT_EQ(lc.core.cycleCount(), 30u);
    // Charged time stays when the handler goes.
    lc.core.setCpiHandler(&cpi);
    // The ldr costs 7 against a limit of 3, so the run ends after one instruction: 30 + 7 = 37
    // cycles for 31 instructions. The next two cost one each again, which gives 39 for 33.
    lc.core.run(3);  // ldr, the limit reached
    lc.core.setCpiHandler(nullptr);
    EXPECT_EQ(lc.core.instructionCount(), 31u);
    EXPECT_EQ(lc.core.cycleCount(), 37u);
    lc.core.run(2);
    EXPECT_EQ(lc.core.instructionCount(), 33u);
    EXPECT_EQ(lc.core.cycleCount(), 39u);
}

TEST(CoreCharging, TheObserverSeesDataAccessesAndChangesOfFlow) {
    LoopCore lc;
    Recorder r;
    lc.core.setExecutionObserver(&r);
    // Four instructions are one pass and the next ldr. The steps from 0 to 2 and from 2 to 4 are
    // not reported as flow; the taken branch, two bytes long at 4, is.
    lc.core.run(4);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"read 4096/4", "write 4100/4", "flow 4+2->0",
                                                "read 4096/4"}));
}

// Covers the part of a cycle that cycleCount() does not show. Were it lost, b would gain its extra
// cycle on the fourth ldr after the restore, when four quarters have gathered, where a gains it on
// the third.
TEST(CoreCharging, ACheckpointKeepsTheChargedCyclesAndTheFraction) {
    LoopCore a, b;
    TableCpi cpi;
    cpi.ldr = 2.25, cpi.str = 1, cpi.other = 1;
    a.core.setCpiHandler(&cpi);
    a.core.run(2);  // ldr: 2 cycles, a quarter carried
    ASSERT_EQ(a.core.cycleCount(), 2u);
    cptest::MemoryStreams streams;
    coremodeltest::CoreCheckpoint saver(a.core);
    ASSERT_TRUE(saver.save(&streams));
    coremodeltest::CoreCheckpoint restorer(b.core);
    ASSERT_TRUE(restorer.restore(&streams));
    EXPECT_EQ(b.core.cycleCount(), 2u);
    b.core.setCpiHandler(&cpi);
    // Both go on alike only when the quarter came across with the cycles.
    for (int i = 0; i < 3; ++i) b.core.run(100), a.core.run(100);
    EXPECT_EQ(b.core.cycleCount(), a.core.cycleCount());
    EXPECT_EQ(b.core.instructionCount(), a.core.instructionCount());
}

// The processor's side: the presence tables it lends and what reaches the prefetchers.
struct SeenInst : InstPrefetchHandlerInterface {
    std::vector<std::string> seen;
    // Does nothing, as this recorder lives on the test's stack and must not free itself.
    void Release() override {}
    void OnInstruction(uint64_t address, int32_t isa, uint64_t next, int32_t nextIsa,
                       uint8_t nextGiven, uint8_t, int32_t) override {
        // Written as the address and the target, each with its instruction set number, and then
        // nextGiven. The branch at 4 back to 0 becomes "4/1->0/1 1".
        seen.push_back(std::to_string(address) + "/" + std::to_string(isa) + "->" +
                       std::to_string(next) + "/" + std::to_string(nextIsa) + " " +
                       std::to_string(nextGiven));
    }
};

struct SeenData : DataPrefetchHandlerInterface {
    coremodel::CoreAnalysis* analysis = nullptr;
    std::vector<std::string> seen;
    void Release() override {}
    void Reset() override {}
    void OnAccess(uint32_t size, bool isWrite, uint64_t address, uint64_t) override {
        // Asked before the access's line enters the table.
        const bool present = analysis->dataCache()->IsLinePresent(address, 0, 0xFFFF);
        seen.push_back(std::to_string(size) + (isWrite ? "w " : "r ") + std::to_string(address) +
                       (present ? " hit" : " miss"));
    }
};

TEST(CoreAnalysisTables, AccessesAndRunsEnterTheirTablesAndPrefetchesAreCounted) {
    LoopCore lc;
    coremodel::CoreAnalysis analysis(lc.core, "top.cpu0");
    SeenInst inst;
    SeenData data;
    data.analysis = &analysis;
    analysis.attachInstPrefetch(&inst);
    analysis.attachDataPrefetch(&data);
    EXPECT_TRUE(analysis.prefetching());
    // Two passes of the loop make four accesses, all in the 64-byte line at 0x1000 (4096). The
    // first finds the table empty and misses; it enters the line, so the write at 4100 and the
    // later accesses hit.
    lc.core.run(6);
    EXPECT_EQ(data.seen, (std::vector<std::string>{"4r 4096 miss", "4w 4100 hit", "4r 4096 hit",
                                                   "4w 4100 hit"}));
    EXPECT_EQ(inst.seen, (std::vector<std::string>{"4/1->0/1 1", "4/1->0/1 1"}));

    InstPrefetchCacheInterface& icache = *analysis.instructionCache();
    DataPrefetchCacheInterface& dcache = *analysis.dataCache();
    EXPECT_TRUE(icache.IsLinePresent(0, 0));  // the run's line
    EXPECT_FALSE(icache.IsLinePresent(64, 0));
    EXPECT_EQ(dcache.LevelCount(), 1u);
    // 0x1000 + 63 is the last byte of the same line, so it is present at level 0. There is no
    // level 1, and asking for it answers false.
    EXPECT_TRUE(dcache.IsLinePresent(0x1000 + 63, 0, 0));
    EXPECT_FALSE(dcache.IsLinePresent(0x1000, 0, 1));
    // Direct-mapped: the line 256 lines on takes the slot.
    EXPECT_FALSE(dcache.IsLinePresent(0x1000 + 256 * 64, 0, 0xFFFF));
    dcache.PrefetchLine(0x1000 + 256 * 64, 0, 0xFFFF);
    EXPECT_TRUE(dcache.IsLinePresent(0x1000 + 256 * 64, 0, 0));
    EXPECT_FALSE(dcache.IsLinePresent(0x1000, 0, 0));
    dcache.PrefetchLine(0x2000, 0, 3);  // no such level: counted, not held
    EXPECT_FALSE(dcache.IsLinePresent(0x2000, 0, 0));
    icache.PrefetchLine(0x4000, 0);
    EXPECT_TRUE(icache.IsLinePresent(0x4000 + 8, 0));
    EXPECT_EQ(analysis.instructionPrefetches(), 1u);
    // Two data prefetches count: the one that was held and the one for the level that does not
    // exist. Asking with IsLinePresent adds nothing.
    EXPECT_EQ(analysis.dataPrefetches(), 2u);

    // Detached, the core reports nothing more.
    analysis.attachInstPrefetch(nullptr);
    analysis.attachDataPrefetch(nullptr);
    // Another whole pass would add two accesses and one change of flow, so the unchanged sizes
    // show that both reports have stopped.
    lc.core.run(3);
    EXPECT_EQ(data.seen.size(), 4u);
    EXPECT_EQ(inst.seen.size(), 2u);
    EXPECT_TRUE(analysis.prefetching());  // it had prefetchers: the platform reports counts
}

// ---- the real program ---------------------------------------------------------------------

bool haveMixFirmware() { return std::string(QN_CORE_PLATFORM_FIRMWARE_DIR).size() > 0; }

std::string firmwareFile(const std::string& name) {
    return std::string(QN_CORE_PLATFORM_FIRMWARE_DIR) + "/" + name + ".elf";
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
    bool has(const std::string& text) const { return out.find(text) != std::string::npos; }
    // cpu's end line: instructions and cycles.
    bool end(const std::string& cpu, uint64_t& instructions, uint64_t& cycles) const {
        std::smatch m;
        const std::regex re(cpu +
                            ": slept [0-9]+ times, ([0-9]+) instructions, "
                            "PC=0x[0-9a-f]+, ([0-9]+) cycles");
        // Without an end line the two out-parameters keep their values, so callers assert the
        // result before using them.
        if (!std::regex_search(out, m, re)) return false;
        instructions = std::stoull(m[1]);
        cycles = std::stoull(m[2]);
        return true;
    }
};

std::ostream& operator<<(std::ostream& os, const ProgramRun& r) {
    return os << "status " << r.status << "\n--- out:\n" << r.out << "\n--- err:\n" << r.err;
}

ProgramRun runProgram(const std::string& program, std::vector<std::string> args) {
    qntest::ProgramResult p = qntest::runProgram(qntest::buildDir() + "/" + program, args,
                                                 {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
    return ProgramRun{p.exitStatus, p.out, p.err};
}

class CpiProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty firmware directory means that no images were built, so the tests of this
        // fixture are skipped. TearDown still runs then and finds no files to remove.
        if (!haveMixFirmware()) GTEST_SKIP() << "no arm-none-eabi toolchain";
    }
    void TearDown() override {
        for (const std::string& f : files) std::remove(f.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string f = "/tmp/core_analysis_" + std::to_string(::getpid()) + "_" + name;
        // The temporary stream closes at the end of the statement, so a program started later
        // reads the whole text. A name may be written again: the file is replaced and listed
        // twice, and the second remove finds nothing, which is harmless.
        std::ofstream(f) << text;
        files.push_back(f);
        return f;
    }
    std::vector<std::string> files;
};

// mix.s: 100 iterations of three 16-bit LDR and two 16-bit STR immediates; no other such
// instruction in the program.
constexpr uint64_t kIterations = 100, kLdrPerIteration = 3, kStrPerIteration = 2;

// The three prices lie in separate decimal places of the cycle count. 200 STR at 1000000, 300 LDR
// at 1000 and N others at 1 give 200300000 + N, and division takes the parts out again. This works
// while N and the number of LDR both stay below 1000.
TEST_F(CpiProgram, ChargesEachClassItsCpi) {
    const std::string cpi = write("mix.cpi",
                                  "DefineClass Ldr Mask=0xF800 Value=0x6800 ISet=Wendle\n"
                                  "DefineClass Str Mask=0xF800 Value=0x6000 ISet=Wendle\n"
                                  "DefineCpi Ldr ISet=Wendle Cpi=1000\n"
                                  "DefineCpi Str ISet=Wendle Cpi=1000000\n"
                                  "Defaults ISet=* Cpi=1\n");
    const ProgramRun r = runProgram(
        "core_platform",
        {"-a", "cpu0=" + firmwareFile("mix"), "--cpi-file", cpi, "--stat", "--simlimit", "100"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("exit 0\n")) << r;
    const std::string head =
        "CPIPerClassPlugin: constructed - CPI file loaded correctly\n"
        "CPIPerClassPlugin: create() returns a interface\n"
        "CPIPerClassPlugin: Requested Core Perfomance Profile for "
        "Instance:\"KDR_TQB2_QXEv8M_QKT.cpu0\" of Type:\"ZYL_Veltra-QXEv8M\"\n"
        "CPIPerClassPlugin: Requested Core Perfomance Profile for "
        "Instance:\"KDR_TQB2_QXEv8M_QKT.cpu1\" of Type:\"ZYL_Veltra-QXEv8M\"\n";
    EXPECT_NE(r.out.find(head), std::string::npos) << r;
    uint64_t instructions = 0, cycles = 0;
    ASSERT_TRUE(r.end("cpu0", instructions, cycles)) << r;
    // "destructed" after the end lines.
    EXPECT_GT(r.out.find("CPIPerClassPlugin: destructed\n"), r.out.find("cpu1: slept")) << r;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("cpu0 *: .*\\( *([0-9]+) Inst\\)"))) << r;
    const uint64_t statInstructions = std::stoull(m[1]);
    // The --stat line and the platform's end line must agree on the count before it is used to
    // work out the remaining instructions below.
    EXPECT_EQ(statInstructions, instructions);
    EXPECT_EQ(cycles / 1000000, kStrPerIteration * kIterations) << r;
    EXPECT_EQ(cycles / 1000 % 1000, kLdrPerIteration * kIterations) << r;
    EXPECT_EQ(cycles % 1000, statInstructions - (kStrPerIteration + kLdrPerIteration) * kIterations)
        << r;
}

// The limit counts charged cycles, so 1000 of them are 500 instructions at a CPI of 2 and 2000 at
// 0.5. The second case matters because one run of the core with a CPI below one ends at its
// instruction count, which is 500 cycles for 1000 instructions; the program has to keep running
// until the cycles are used up.
TEST_F(CpiProgram, ACycleLimitCountsChargedCycles) {
    struct Case {
        const char* cpi;
        uint64_t instructions;
    } cases[] = {{"2", 500}, {"0.5", 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpi);
        const std::string file =
            write("flat.cpi", std::string("Defaults ISet=* Cpi=") + c.cpi + "\n");
        const ProgramRun r =
            runProgram("core_platform", {"-a", "cpu0=" + firmwareFile("crcbench"), "--cpi-file",
                                         file, "--cyclelimit", "1000", "--simlimit", "3"});
        ASSERT_EQ(r.status, 0) << r;
        uint64_t instructions = 0, cycles = 0;
        ASSERT_TRUE(r.end("cpu0", instructions, cycles)) << r;
        EXPECT_EQ(instructions, c.instructions) << r;
        EXPECT_EQ(cycles, 1000u) << r;
        EXPECT_NE(r.out.find("Simulation is stopping. Reason: Cycle limit has been reached."),
                  std::string::npos)
            << r;
    }
}

// The first file has a DefineClass with nothing after it and fails to parse; the second cannot be
// opened. Neither stops the program: the plug-in hands out no interface, no profile is requested,
// and the firmware runs to its output at one cycle per instruction.
TEST_F(CpiProgram, AFileThatDoesNotLoadLeavesOneCyclePerInstruction) {
    const std::string bad = write("bad.cpi", "DefineClass\n");
    struct Case {
        const char* what;
        std::string file;
        std::string err;
    } cases[] = {
        {"bad", bad, "Line Contains Errors"},
        {"missing", "nope.cpi", "ERROR [nope.cpi] File could not be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun r = runProgram("core_platform", {"-a", "cpu0=" + firmwareFile("hello"),
                                                          "--cpi-file", c.file, "--simlimit", "3"});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r;
        EXPECT_TRUE(r.has("CPIPerClassPlugin: create() returned a null interface\n")) << r;
        EXPECT_FALSE(r.has("constructed")) << r;
        EXPECT_FALSE(r.has("Requested Core")) << r;
        uint64_t instructions = 0, cycles = 0;
        ASSERT_TRUE(r.end("cpu0", instructions, cycles)) << r;
        EXPECT_EQ(cycles, instructions) << r;
        EXPECT_TRUE(r.has("Hello, world\n")) << r;
    }
}

// This platform has no processor to ask for a handler, so the file is loaded but create() is not
// reached.
TEST_F(CpiProgram, APlatformWithoutProcessorsOnlyLoadsTheFile) {
    const std::string file = write("flat.cpi", "Defaults ISet=* Cpi=2\n");
    const ProgramRun r = runProgram("test_platform", {"--cpi-file", file, "--simlimit", "0.001"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("CPIPerClassPlugin: constructed - CPI file loaded correctly\n")) << r;
    EXPECT_FALSE(r.has("create()")) << r;
}

// stride.elf fills a 4 KiB-aligned buffer of 4 KiB and reads it word by word, twice: its loads
// walk whole lines at one stride.
struct PrefetchCounts {
    uint64_t issued = 0, hits = 0;
};

// Collects one entry for each pair of lines, in the order printed. The pattern needs both lines
// next to each other, so half a report gives no entry and shows up in the size that the tests
// check.
std::vector<PrefetchCounts> dataPrefetchReports(const std::string& out) {
    std::vector<PrefetchCounts> reports;
    const std::regex re(
        "DataPrefetch\\.DataPrefetch: ([0-9]+) prefetches issued\n"
        "DataPrefetch\\.DataPrefetch: ([0-9]+) hits detected on recent prefetches\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator();
         ++it)
        reports.push_back({std::stoull((*it)[1]), std::stoull((*it)[2])});
    return reports;
}

uint64_t prefetchedLines(const std::string& out, const std::string& cpu, bool data) {
    std::smatch m;
    // UINT64_MAX stands for a missing line. It is also greater than 0, so a check for a positive
    // count needs a second one against this value.
    if (!std::regex_search(out, m,
                           std::regex(cpu + ": prefetched ([0-9]+) instruction lines, ([0-9]+) "
                                            "data lines")))
        return UINT64_MAX;
    return std::stoull(m[data ? 2 : 1]);
}

TEST_F(CpiProgram, TheDataPrefetcherReportsPerBoundProcessorInOrder) {
    const std::vector<std::string> base = {"-a",         "cpu0=" + firmwareFile("stride"),
                                           "--plugin",   "<<internal><DataPrefetch>>",
                                           "--simlimit", "3"};
    const ProgramRun r = runProgram("core_platform", base);
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("stride read 2 x 1024 words at 0x")) << r;
    EXPECT_TRUE(r.has("exit 0\n")) << r;
    const auto reports = dataPrefetchReports(r.out);
    ASSERT_EQ(reports.size(), 2u) << r;
    EXPECT_GT(reports[0].issued, 0u) << r;
    EXPECT_GT(reports[0].hits, 0u) << r;
    EXPECT_EQ(reports[1].issued, 0u) << r;  // the idle cpu1
    EXPECT_EQ(reports[1].hits, 0u) << r;
    // The platform's own count of prefetched lines must match what the plug-in says it issued, so
    // no request is lost between them.
    EXPECT_EQ(prefetchedLines(r.out, "cpu0", true), reports[0].issued) << r;

    // A second run with the same arguments must give the same numbers, as the simulation has to be
    // repeatable.
    const ProgramRun again = runProgram("core_platform", base);
    const auto second = dataPrefetchReports(again.out);
    ASSERT_EQ(second.size(), 2u) << again;
    EXPECT_EQ(second[0].issued, reports[0].issued);
    EXPECT_EQ(second[0].hits, reports[0].hits);

    std::vector<std::string> one = base;
    // With cores=1 one processor is bound, and the other prints no report at all, unlike a bound
    // but idle one, which prints zeros.
    one.insert(one.end(), {"-C", "DataPrefetch.DataPrefetch.cores=1"});
    const ProgramRun bound = runProgram("core_platform", one);
    ASSERT_EQ(bound.status, 0) << bound;
    EXPECT_EQ(dataPrefetchReports(bound.out).size(), 1u) << bound;

    std::vector<std::string> clamped = base;
    // A value out of range is moved to the nearest bound, here from 0 to 1, with a message on
    // standard error. The run goes on and both processors still report.
    clamped.insert(clamped.end(), {"-C", "DataPrefetch.DataPrefetch.lfb_entries=0"});
    const ProgramRun c = runProgram("core_platform", clamped);
    ASSERT_EQ(c.status, 0) << c;
    EXPECT_NE(c.err.find("DataPrefetch.DataPrefetch: lfb_entries=0 out of 1..1024, using 1\n"),
              std::string::npos)
        << c;
    EXPECT_TRUE(c.has("exit 0\n")) << c;
    EXPECT_EQ(dataPrefetchReports(c.out).size(), 2u) << c;
}

TEST_F(CpiProgram, TheInstructionPrefetcherLoadsWhenTheVariableAllowsIt) {
    const std::vector<std::string> args = {"-a", "cpu0=" + firmwareFile("hello"), "--simlimit",
                                           "3"};
    // Calls the runner directly, since runProgram() above takes no extra environment. The verbose
    // setting makes the loading of the plug-in show in the output.
    const qntest::ProgramResult p = qntest::runProgram(
        qntest::buildDir() + "/core_platform", args,
        {{"QN_VOV_DISABLE_BANNER", "1"}, {"TARVEX_DISABLE_TA", "0"}, {"QN_PLUGINS_VERBOSE", "1"}},
        {}, 120);
    const ProgramRun with{p.exitStatus, p.out, p.err};
    ASSERT_EQ(with.status, 0) << with;
    EXPECT_NE((with.out + with.err).find("Registering plug-in 'InstPrefetch.InstPrefetch'."),
              std::string::npos)
        << with;
    const uint64_t lines = prefetchedLines(with.out, "cpu0", false);
    EXPECT_GT(lines, 0u) << with;
    EXPECT_NE(lines, UINT64_MAX) << with;

    // The same arguments without the extra variables. Prefetching must leave simulated time alone,
    // so both runs have to agree in instructions and cycles on each processor.
    const ProgramRun without = runProgram("core_platform", args);
    ASSERT_EQ(without.status, 0) << without;
    for (const char* cpu : {"cpu0", "cpu1"}) {
        uint64_t i1 = 0, c1 = 0, i2 = 0, c2 = 0;
        ASSERT_TRUE(with.end(cpu, i1, c1)) << with;
        ASSERT_TRUE(without.end(cpu, i2, c2)) << without;
        EXPECT_EQ(i1, i2) << cpu;
        EXPECT_EQ(c1, c2) << cpu;
    }
}

}  // namespace test_core_analysis
