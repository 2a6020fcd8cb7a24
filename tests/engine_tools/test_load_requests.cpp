// The engine's loading requests: routing of applications and data to the exported subsystems
// and to external targets, breakpoints and start addresses on real debug targets, and memory
// dumps read from real target memory into real files.
#include <gtest/gtest.h>

#include "ToolsBench.h"

using namespace toolstest;
using vov::EngineLoadRequests;

namespace {

constexpr const char* kLoadApp = "load application failed";
constexpr const char* kLoadData = "load data failed";
constexpr const char* kBpt = "breakpoint error";
constexpr const char* kPC = "set start PC error";
constexpr const char* kDump = "memory dump error";

struct LoadRequestsBench {
    ReportLog log;
    EngineDouble engine;
    EngineLoadRequests requests{engine};
    TestTarget cpu0{"board.cpu0"}, cpu1{"board.cpu1"};
    TestTarget uart{"board.uart0"};

    // "board" with cpu0 (and cpu1 when `twoCores`) and a uart that runs no software.
    void platform(bool twoCores, bool single = true) {
        engine.subsystems = {"board"};
        engine.single = single;
        engine.addTarget("board", nullptr, false, "Board");
        engine.addTarget("board.cpu0", &cpu0, true);
        if (twoCores) engine.addTarget("board.cpu1", &cpu1, true);
        engine.addTarget("board.uart0", &uart, false, "Uart");
    }
};

// ---- Applications and data ----

TEST(EngineLoadRequests, ApplicationsAndDataReachTheSubsystems) {
    struct Case {
        const char* name;
        std::vector<std::string> subsystems;
        bool single;
        int cores;
        std::function<void(EngineLoadRequests&)> request;
        std::vector<std::string> calls;
        std::vector<Report> reports;
    };
    const std::vector<Case> cases = {
        {"-a FILE on two cores: '*' to the one subsystem, once",
         {"board"},
         true,
         2,
         [](EngineLoadRequests& r) { r.loadApplicationAll("app.elf"); },
         {"board.loadApplication('*', 'app.elf')"},
         {}},
        {"'*' and '*.*' are the whole platform",
         {"a", "b"},
         false,
         1,
         [](EngineLoadRequests& r) {
             r.loadApplication("*", "x.elf");
             r.loadApplication("*.*", "y.elf");
         },
         {"a.loadApplication('*', 'x.elf')", "b.loadApplication('*', 'x.elf')",
          "a.loadApplication('*', 'y.elf')", "b.loadApplication('*', 'y.elf')"},
         {}},
        {"*.cpu0 goes to every subsystem as cpu0",
         {"a", "b"},
         false,
         1,
         [](EngineLoadRequests& r) { r.loadApplication("*.cpu0", "app.elf"); },
         {"a.loadApplication('cpu0', 'app.elf')", "b.loadApplication('cpu0', 'app.elf')"},
         {}},
        {"a prefix and the subsystem's own name",
         {"board"},
         false,
         1,
         [](EngineLoadRequests& r) {
             r.loadApplication("board.cpu0", "a.elf");
             r.loadApplication("board", "b.elf");
         },
         {"board.loadApplication('cpu0', 'a.elf')", "board.loadApplication('', 'b.elf')"},
         {}},
        {"a name that merely starts with the subsystem's",
         {"board"},
         false,
         1,
         [](EngineLoadRequests& r) { r.loadApplication("boardX.cpu0", "a.elf"); },
         {},
         {warning(kLoadApp, "'a.elf': target instance not found: 'boardX.cpu0'")}},
        {"single-subsystem mode takes the path whole",
         {"board"},
         true,
         1,
         [](EngineLoadRequests& r) { r.loadApplication("cpu0", "a.elf"); },
         {"board.loadApplication('cpu0', 'a.elf')"},
         {}},
        {"no core: nothing to load into",
         {"board"},
         true,
         0,
         [](EngineLoadRequests& r) {
             r.loadApplicationAll("a.elf");
             r.loadDataAll("d.bin", "0x100");
         },
         {},
         {warning(kLoadApp, "'a.elf': no instance found to load application"),
          warning(kLoadData, "'d.bin': no instance found to load data")}},
        {"data: routing like applications, the address text untouched",
         {"a", "b"},
         false,
         1,
         [](EngineLoadRequests& r) {
             r.loadData("*", "d.bin", "1:0x10");
             r.loadData("*.cpu0", "e.bin", "64K");
             r.loadData("b.cpu1", "f.bin", "ram:0");
         },
         {"a.loadData('*', 'd.bin', '1:0x10')", "b.loadData('*', 'd.bin', '1:0x10')",
          "a.loadData('cpu0', 'e.bin', '64K')", "b.loadData('cpu0', 'e.bin', '64K')",
          "b.loadData('cpu1', 'f.bin', 'ram:0')"},
         {}},
        {"data has no path to external targets",
         {"board"},
         false,
         1,
         [](EngineLoadRequests& r) { r.loadData("ext.core", "d.bin", "0"); },
         {},
         {warning(kLoadData, "'d.bin': target instance not found: 'ext.core'")}},
    };
    for (const Case& c : cases) {
        ReportLog log;
        EngineDouble engine;
        engine.subsystems = c.subsystems;
        engine.single = c.single;
        TestTarget core("core");
        for (int i = 0; i < c.cores; ++i) engine.addTarget("core" + std::to_string(i), &core, true);
        EngineLoadRequests requests(engine);
        c.request(requests);
        EXPECT_EQ(engine.calls, c.calls) << c.name;
        EXPECT_EQ(log.take(), c.reports) << c.name;
    }
}

TEST(EngineLoadRequests, ApplicationOfAnExternalTarget) {
    LoadRequestsBench b;
    b.engine.addTarget("ext.core", &b.cpu0, true, "ExtCore", true);
    tq::SKIVBase plain("ext.plain", nullptr);  // no loader behind it
    b.engine.addTarget("ext.plain", &plain, false, "Plain", true);

    b.requests.loadApplication("ext.core", "ok.elf");
    EXPECT_EQ(b.cpu0.loaded, std::vector<std::string>{"ok.elf"});
    b.cpu0.loadError = "cannot read ELF header";
    b.requests.loadApplication("ext.core", "bad.elf");
    b.requests.loadApplication("ext.plain", "none.elf");  // the target cannot load at all
    b.requests.loadApplication("ext.missing", "m.elf");
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{
                  warning(kLoadApp, "Error in SKIV: cannot read ELF header"),
                  warning(kLoadApp, "'none.elf': target instance 'ext.plain' returned error 4"),
                  warning(kLoadApp, "'m.elf': target instance not found: 'ext.missing'"),
              }));
    EXPECT_TRUE(b.engine.calls.empty());
}

// ---- Breakpoints and start addresses ----

std::vector<SKIVBptDescription_t> breakpointsOf(TestTarget& t) {
    SKIVBptDescription_t list[8];
    uint32_t n = 0;
    EXPECT_EQ(t.SKIVBptGetList(0, 8, &n, list), SKIV_STATUS_OK);
    return std::vector<SKIVBptDescription_t>(list, list + std::min(n, 8u));
}

TEST(EngineLoadRequests, BreakpointsLandInTheCoresProgramMemory) {
    LoadRequestsBench b;
    b.platform(false);
    b.requests.addBreakpoint("", 0x800, 0, 0);             // the only core
    b.requests.addBreakpoint("board.cpu0", 0x100, 0, 0);   // by its full name
    b.requests.addBreakpoint("cpu0", 0x500, 0, 0);         // relative to the top, as -a takes it
    b.requests.addBreakpoint("cpu9", 0x200, 0, 0);         // no such instance
    b.requests.addBreakpoint("board.uart0", 0x300, 0, 0);  // no breakpoints there
    b.requests.addBreakpoint("board.cpu0", 0x400, 1, 5);   // a thread condition
    b.requests.addBreakpoint("board.cpu0", 0x8000, 0, 0);  // outside the program memory
    b.uart.targetFeatures().handledBreakpoints = 0;
    EXPECT_TRUE(b.log.take().empty());  // nothing happens before the life cycle says so
    // A request that cannot be set is an error: the run does not start without it.
    EXPECT_FALSE(b.requests.setBreakpoint());

    const std::vector<SKIVBptDescription_t> set = breakpointsOf(b.cpu0);
    ASSERT_EQ(set.size(), 4u);
    EXPECT_EQ(set[0].bptInfo.address.location.addr, 0x800u);
    EXPECT_EQ(set[0].bptInfo.address.location.spaceId, 1u);  // "code"
    EXPECT_EQ(set[0].bptInfo.type, uint32_t(SKIV_BPT_PROGRAM));
    EXPECT_EQ(set[0].bptInfo.formalCondition.conditionOperator, 0u);
    EXPECT_EQ(set[1].bptInfo.address.location.addr, 0x100u);
    EXPECT_EQ(set[2].bptInfo.address.location.addr, 0x500u);
    EXPECT_EQ(set[3].bptInfo.address.location.addr, 0x400u);
    EXPECT_EQ(set[3].bptInfo.formalCondition.conditionOperator, 0x80000000u);
    EXPECT_EQ(set[3].bptInfo.formalCondition.threadID, 5u);
    EXPECT_TRUE(breakpointsOf(b.uart).empty());
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{
                  error(kBpt, "target instance \"cpu9\" not found, did you mean cpu0?"),
                  error(kBpt,
                        "failed to set breakpoint at 0x300 on target instance "
                        "\"board.uart0\": target cannot handle breakpoints"),
                  error(kBpt,
                        "failed to set breakpoint at 0x8000 on target instance "
                        "\"board.cpu0\": Error in SKIV: SKIVBptSet(): Breakpoint for "
                        "invalid address requested."),
              }));

    // Only a single subsystem makes names relative to its top.
    LoadRequestsBench several;
    several.platform(false, false);
    several.requests.addBreakpoint("cpu0", 0x500, 0, 0);
    EXPECT_FALSE(several.requests.setBreakpoint());
    EXPECT_TRUE(breakpointsOf(several.cpu0).empty());
    EXPECT_EQ(several.log.take(),
              (std::vector<Report>{
                  error(kBpt, "target instance \"cpu0\" not found, did you mean board.cpu0?")}));

    // Every core on offer is named, as the command line names it.
    LoadRequestsBench two;
    two.platform(true);
    two.requests.addBreakpoint("cpu9", 0x500, 0, 0);
    EXPECT_FALSE(two.requests.setBreakpoint());
    EXPECT_EQ(two.log.take(),
              (std::vector<Report>{
                  error(kBpt, "target instance \"cpu9\" not found, did you mean cpu0 or cpu1?")}));

    // Names are quoted as C literals; without any core the suggestion is empty.
    LoadRequestsBench none;
    none.engine.addTarget("board.uart0", &none.uart, false);
    none.requests.addBreakpoint("odd\tname", 0x800, 0, 0);
    EXPECT_FALSE(none.requests.setBreakpoint());
    EXPECT_EQ(none.log.take(),
              (std::vector<Report>{
                  error(kBpt, "target instance \"odd\\tname\" not found, did you mean ?")}));
}

// A run that ends as it stops names each core held at one of its breakpoints, and nothing else.
TEST(EngineLoadRequests, AnEndAtABreakpointNamesTheCoreAndTheAddress) {
    LoadRequestsBench b;
    b.platform(true);
    b.log.keepInfo = true;
    b.requests.addBreakpoint("cpu0", 0x100, 0, 0);
    b.requests.addBreakpoint("cpu0", 0x200, 0, 0);
    b.requests.addBreakpoint("cpu1", 0x300, 0, 0);
    EXPECT_TRUE(b.requests.setBreakpoint());
    ASSERT_TRUE(b.log.take().empty());
    const char* const reason = "Simulation is stopping. Reason";

    b.cpu0.pc = 0x200;  // at its second breakpoint
    b.cpu1.pc = 0x100;  // at an address only the other core breaks at
    b.requests.reportBreakpointStops();
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{info(reason,
                                        "board.cpu0 is at breakpoint 2, PC 0x200, and no "
                                        "debugger is connected.")}));

    b.cpu1.pc = 0x300;  // both held at one
    b.requests.reportBreakpointStops();
    EXPECT_EQ(b.log.take().size(), 2u);

    // A disabled breakpoint holds nothing; nor does a core away from its breakpoints.
    const std::vector<SKIVBptDescription_t> set = breakpointsOf(b.cpu0);
    ASSERT_EQ(set.size(), 2u);
    ASSERT_EQ(b.cpu0.SKIVBptConfigure(set[1].bptNumber, SKIV_BPT_Disable), SKIV_STATUS_OK);
    b.cpu1.pc = 0x304;
    b.requests.reportBreakpointStops();
    EXPECT_TRUE(b.log.take().empty());
}

TEST(EngineLoadRequests, RequestsWithoutInstanceNeedExactlyOneCore) {
    struct Case {
        int cores;
        std::vector<Report> reports;
    };
    const Case cases[] = {
        {2,
         {error(kBpt,
                "platform has multiple cores, to set a breakpoint into a specific core "
                "instance use option '-b INST=ADDRESS', with INST one of: board.cpu0, "
                "board.cpu1"),
          warning(kPC,
                  "platform has multiple cores, to set PC for a specific core instance, use "
                  "option '--start INST=ADDRESS'"),
          warning(kDump,
                  "--dump: model has multiple cores. Specify exact instance INST=SPEC to "
                  "dump memory\n")}},
        {0,
         {error(kBpt, "platform has no core to set breakpoint"),
          warning(kPC, "platform has no core to set PC"),
          warning(kDump, "--dump: model has no core")}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        LoadRequestsBench b;
        b.engine.subsystems = {"board"};
        b.engine.addTarget("board.uart0", &b.uart, false);
        if (c.cores > 0) b.engine.addTarget("board.cpu0", &b.cpu0, true);
        if (c.cores > 1) b.engine.addTarget("board.cpu1", &b.cpu1, true);
        b.requests.addBreakpoint("", 0x8000, 0, 0);
        b.requests.addStartAddress("", 0x8000);
        b.requests.addMemoryDump("", dir / "dump.bin", "", 0, 16);
        b.requests.setBreakpoint();
        b.requests.setPC();
        b.requests.dumpMemory();
        EXPECT_EQ(b.log.take(), c.reports) << c.cores;
        EXPECT_TRUE(breakpointsOf(b.cpu0).empty());
        EXPECT_EQ(b.cpu0.pc, 0u);
        EXPECT_FALSE(fileExists(dir / "dump.bin"));
    }
}

TEST(EngineLoadRequests, StartAddressesWriteTheProgramCounter) {
    LoadRequestsBench b;
    b.platform(true);
    b.cpu1.targetFeatures().nPCRegNum = 0xFFFFFFFFu;
    b.requests.addStartAddress("board.cpu0", 0x1122334455667788ull);
    b.requests.addStartAddress("board.cpu1", 0x10);
    b.requests.addStartAddress("cpu0", 0x20);  // start addresses take the full name
    b.requests.setPC();
    EXPECT_EQ(b.cpu0.pc, 0x1122334455667788ull);
    SKIVReg_t pc;
    pc.regNumber = TestTarget::kPCRegister;
    uint32_t n = 0;
    ASSERT_EQ(b.cpu0.SKIVRegRead(1, &pc, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(pc.bytes[0], 0x88);
    EXPECT_EQ(pc.bytes[7], 0x11);
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{
                  warning(kPC,
                          "failed to set PC at 0x10 on target instance \"board.cpu1\": "
                          "target has no PC register"),
                  warning(kPC, "target instance \"cpu0\" not found"),
              }));
}

// ---- Memory dumps ----

std::string bytesOf(const std::vector<uint8_t>& memory, uint64_t from, uint64_t count) {
    return std::string(reinterpret_cast<const char*>(memory.data()) + from, count);
}

TEST(EngineLoadRequests, DumpsReadRealMemoryInChunks) {
    ScratchDir dir;
    LoadRequestsBench b;
    b.platform(true);
    // --dump cpu0=FILE@1:0x100,10000: relative to the subsystem, space id 1.
    b.requests.addMemoryDump("cpu0", dir / "code.bin", "1", 0x100, 10000);
    b.requests.addMemoryDump("cpu1", dir / "ram.bin", "ram", 0x10, 0x20);
    b.requests.addMemoryDump("cpu1", dir / "hex.bin", "0x1", 0, 4);
    b.requests.addMemoryDump("cpu1", dir / "default.bin", "", 0, 4);
    b.requests.addMemoryDump("cpu0", dir / "empty.bin", "", 0, 0);
    writeFile(dir / "empty.bin", "old contents");
    b.requests.dumpMemory();

    EXPECT_TRUE(b.log.take().empty());
    EXPECT_EQ(b.cpu0.reads, (std::vector<TestTarget::Read>{
                                {1, 0x100, 4096}, {1, 0x1100, 4096}, {1, 0x2100, 1808}}));
    EXPECT_EQ(readFile(dir / "code.bin"), bytesOf(b.cpu0.code, 0x100, 10000));
    EXPECT_EQ(readFile(dir / "ram.bin"), bytesOf(b.cpu1.ram, 0x10, 0x20));
    EXPECT_EQ(readFile(dir / "hex.bin"), bytesOf(b.cpu1.code, 0, 4));
    EXPECT_EQ(readFile(dir / "default.bin"), bytesOf(b.cpu1.ram, 0, 4));
    EXPECT_TRUE(fileExists(dir / "empty.bin"));
    EXPECT_EQ(readFile(dir / "empty.bin"), "");

    // Outside single-subsystem mode the name is taken whole.
    b.engine.single = false;
    EngineLoadRequests whole(b.engine);
    whole.addMemoryDump("board.cpu0", dir / "whole.bin", "", 0, 8);
    whole.addMemoryDump("cpu0", dir / "relative.bin", "", 0, 8);
    whole.dumpMemory();
    EXPECT_EQ(readFile(dir / "whole.bin"), bytesOf(b.cpu0.ram, 0, 8));
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{warning(kDump, "target instance 'cpu0' not found")}));
}

TEST(EngineLoadRequests, ShortReadsLeaveNoGapsAndEmptyReadsEndTheDump) {
    ScratchDir dir;
    LoadRequestsBench b;
    b.platform(false);
    // A target that delivers less than asked: the next read starts where this one ended.
    b.cpu0.readLimit = 1000;
    b.requests.addMemoryDump("cpu0", dir / "short.bin", "code", 0x40, 2500);
    b.requests.dumpMemory();
    EXPECT_EQ(b.cpu0.reads, (std::vector<TestTarget::Read>{
                                {1, 0x40, 2500}, {1, 0x40 + 1000, 1500}, {1, 0x40 + 2000, 500}}));
    EXPECT_EQ(readFile(dir / "short.bin"), bytesOf(b.cpu0.code, 0x40, 2500));
    EXPECT_TRUE(b.log.take().empty());

    // A read that fails ends the dump; the debug base refuses a read that runs past the end of
    // its memory block.
    EngineLoadRequests past(b.engine);
    b.cpu0.readLimit = 0;
    b.cpu0.reads.clear();
    past.addMemoryDump("cpu0", dir / "past.bin", "1", TestTarget::kCodeSize - 0x10, 0x40);
    past.dumpMemory();
    EXPECT_EQ(b.cpu0.reads,
              (std::vector<TestTarget::Read>{{1, TestTarget::kCodeSize - 0x10, 0x40}}));
    EXPECT_EQ(readFile(dir / "past.bin"), "");
    EXPECT_EQ(
        b.log.take(),
        (std::vector<Report>{warning(kDump, "Failed to dump memory from instance 'board.cpu0'")}));

    // A target that answers OK and delivers nothing: one read, a warning, no endless loop.
    EngineLoadRequests nothing(b.engine);
    b.cpu0.zeroReads = true;
    b.cpu0.reads.clear();
    nothing.addMemoryDump("cpu0", dir / "nothing.bin", "", 0, 100);
    nothing.dumpMemory();
    EXPECT_EQ(b.cpu0.reads.size(), 1u);
    EXPECT_EQ(readFile(dir / "nothing.bin"), "");
    EXPECT_EQ(
        b.log.take(),
        (std::vector<Report>{warning(kDump, "Failed to dump memory from instance 'board.cpu0'")}));
}

// A target whose memory-space answers are chosen by the test.
struct SpacesTarget : TestTarget {
    SpacesTarget() : TestTarget("board.odd") {}
    SKIVReturn_t SKIVMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                  SKIVMemSpaceInfo_t* spaces) override {
        if (failSpaces) return SKIV_STATUS_GeneralError;
        const SKIVReturn_t status = TestTarget::SKIVMemGetSpaces(start, desired, actual, spaces);
        if (shortList) *actual = 1;
        return status;
    }
    SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t* features) override {
        if (failFeatures) return SKIV_STATUS_GeneralError;
        const SKIVReturn_t status = TestTarget::SKIVXfaceGetFeatures(features);
        if (noMemory) features->nrMemSpaces = 0;
        return status;
    }
    bool failSpaces = false, shortList = false, failFeatures = false, noMemory = false;
};

TEST(EngineLoadRequests, DumpFailuresAreReportedAndTheNextDumpGoesOn) {
    ScratchDir dir;
    LoadRequestsBench b;
    b.platform(false);
    SpacesTarget odd;
    b.engine.addTarget("board.odd", &odd, false);
    const std::string missingDir = dir / "no/such/dir.bin";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string instance, file, space;
        std::vector<Report> reports;
    };
    const std::string out = dir / "out.bin";
    const std::vector<Case> cases = {
        {"unknown instance",
         [] {},
         "cpu7",
         out,
         "",
         {warning(kDump, "target instance 'board.cpu7' not found")}},
        {"unknown memory space",
         [] {},
         "cpu0",
         out,
         "flash",
         {warning(kDump,
                  "Failed to dump memory from instance 'board.cpu0': memory space 'flash' "
                  "is not found\n")}},
        {"a number of no space",
         [] {},
         "cpu0",
         out,
         "7",
         {warning(kDump,
                  "Failed to dump memory from instance 'board.cpu0': memory space '7' "
                  "is not found\n")}},
        {"a directory that does not exist",
         [] {},
         "cpu0",
         missingDir,
         "",
         {error(kDump, "file '" + missingDir + "' cannot be opened for writing\n"),
          warning(kDump, "Cannot open file '" + missingDir +
                             "' to dump memory from instance 'board.cpu0'\n")}},
        {"features fail",
         [&] { odd.failFeatures = true; },
         "odd",
         out,
         "",
         {warning(kDump, "Failed to get target features from instance 'board.odd'")}},
        {"no memory",
         [&] { odd.noMemory = true; },
         "odd",
         out,
         "",
         {warning(kDump, "'board.odd': instance does not have any memory\n")}},
        {"spaces fail",
         [&] { odd.failSpaces = true; },
         "odd",
         out,
         "",
         {warning(kDump, "No memory space for instance 'board.odd'")}},
        {"spaces short",
         [&] { odd.shortList = true; },
         "odd",
         out,
         "",
         {warning(kDump,
                  "Failed to dump memory from instance 'board.odd': SKIVMemGetSpaces() "
                  "reported '1' memory spaces while '2' is expected \n")}},
    };
    for (const Case& c : cases) {
        odd.failSpaces = odd.shortList = odd.failFeatures = odd.noMemory = false;
        c.prepare();
        EngineLoadRequests requests(b.engine);
        requests.addMemoryDump(c.instance, c.file, c.space, 0, 16);
        requests.addMemoryDump("cpu0", dir / "after.bin", "", 0, 16);  // goes on regardless
        requests.dumpMemory();
        EXPECT_EQ(b.log.take(), c.reports) << c.name;
        EXPECT_EQ(readFile(dir / "after.bin"), bytesOf(b.cpu0.ram, 0, 16)) << c.name;
        ::unlink((dir / "after.bin").c_str());
    }
}

}  // namespace
