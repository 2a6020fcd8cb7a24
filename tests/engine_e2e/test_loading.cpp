// Applications, data files, start addresses, breakpoints and memory dumps given on the test
// platform program's command line, seen from outside: in the cores' end-of-run reports, in
// their checkpoint streams and in the dump files.
#include "tests/engine_e2e/E2eSupport.h"

using namespace e2e;

namespace {

// 100 instructions of 4 bytes each in the microsecond every run below simulates.
constexpr uint64_t kAdvance = 100 * 4;

struct AppCase {
    const char* name;
    std::string option;           // the -a argument; FILE stands for the image's path
    bool cpu0Loaded, cpu1Loaded;  // the PC starts at the entry point (else at 0)
    bool cpu0Memory, cpu1Memory;  // the image's bytes are in program memory
};

void PrintTo(const AppCase& c, std::ostream* os) { *os << c.name; }

std::string withFile(std::string option, const std::string& file) {
    const size_t at = option.find("FILE");
    return option.replace(at, 4, file);
}

}  // namespace

class Applications : public ::testing::TestWithParam<AppCase> {};

TEST_P(Applications, ReachTheCoresTheInstanceNames) {
    const AppCase& c = GetParam();
    TempDir dir;
    const std::string app = dir.file("app.txt");
    writeFile(app, appImage(0x1000, 0x1000, {0xde, 0xad, 0xbe, 0xef}));
    const std::string cp = dir.sub("cp");
    const RunResult r =
        run({"-a", withFile(c.option, app), "--simlimit", kOneMicrosecond, "--save", cp});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has("Warning")) << r;
    const CoreEnd cpu0 = coreEnd(r, kCpu0), cpu1 = coreEnd(r, kCpu1);
    ASSERT_TRUE(cpu0.found && cpu1.found) << r;
    EXPECT_EQ(cpu0.pc, (c.cpu0Loaded ? 0x1000 : 0) + kAdvance) << r;
    EXPECT_EQ(cpu1.pc, (c.cpu1Loaded ? 0x1000 : 0) + kAdvance) << r;

    // Only the core the image was loaded on holds its bytes: the others got its PC only.
    const CoreState s0 = coreState(cp + "/" + kCpu0 + "-core");
    const CoreState s1 = coreState(cp + "/" + kCpu1 + "-core");
    ASSERT_EQ(s0.program.size(), 0x10000u) << "no checkpoint of cpu0\n" << r;
    ASSERT_EQ(s1.program.size(), 0x10000u) << "no checkpoint of cpu1\n" << r;
    const std::vector<uint8_t> image{0xde, 0xad, 0xbe, 0xef}, zeros(4, 0);
    EXPECT_EQ(std::vector<uint8_t>(s0.program.begin() + 0x1000, s0.program.begin() + 0x1004),
              c.cpu0Memory ? image : zeros);
    EXPECT_EQ(std::vector<uint8_t>(s1.program.begin() + 0x1000, s1.program.begin() + 0x1004),
              c.cpu1Memory ? image : zeros);
}

// Without INST, "*" or "*.*" and a prefix with "*": loaded on the first core, its PC copied
// to the others. A plain path below the top, with or without the subsystem's name, or "*."
// and a path: that core alone.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Applications,
    ::testing::Values(AppCase{"NoInstance", "FILE", true, true, true, false},
                      AppCase{"Star", "*=FILE", true, true, true, false},
                      AppCase{"StarDotStar", "*.*=FILE", true, true, true, false},
                      AppCase{"SmpPrefix", "cpu*=FILE", true, true, true, false},
                      AppCase{"Cpu0", "cpu0=FILE", true, false, true, false},
                      AppCase{"Cpu1", "cpu1=FILE", false, true, false, true},
                      AppCase{"FullName", kCpu1 + "=FILE", false, true, false, true},
                      AppCase{"EverySubsystem", "*.cpu1=FILE", false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationOptions, TheLongFormIsTheShortOne) {
    TempDir dir;
    const std::string app = dir.file("app.txt");
    writeFile(app, appImage(0x2000, 0x2000, {1}));
    const RunResult r = run({"--application=cpu0=" + app, "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(coreEnd(r, kCpu0).pc, 0x2000 + kAdvance) << r;
    EXPECT_EQ(coreEnd(r, kCpu1).pc, kAdvance) << r;
}

TEST(DataFiles, GoIntoTheNamedMemorySpaceWholeAndNothingElse) {
    TempDir dir;
    // 1300 bytes: more than two blocks of 512; every byte differs from its neighbours.
    std::string bytes;
    for (int i = 0; i < 1300; ++i) bytes += char((i * 7 + 3) & 0xFF);
    const std::string data = dir.file("data.bin");
    writeFile(data, bytes);
    const std::string cp = dir.sub("cp");
    const RunResult r =
        run({"--data", "cpu0=" + data + "@data:0x100", "--data", data + "@0x2000", "--data",
             "cpu1=" + data + "@1:0x10", "--simlimit", kOneMicrosecond, "--save", cp});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has("Warning")) << r;
    const CoreState s0 = coreState(cp + "/" + kCpu0 + "-core");
    const CoreState s1 = coreState(cp + "/" + kCpu1 + "-core");
    ASSERT_EQ(s0.data.size(), 0x1000u) << r;
    ASSERT_EQ(s1.data.size(), 0x1000u) << r;
    const std::vector<uint8_t> expected(bytes.begin(), bytes.end());
    // cpu0, space "data" at 0x100.
    EXPECT_EQ(std::vector<uint8_t>(s0.data.begin() + 0x100, s0.data.begin() + 0x100 + 1300),
              expected);
    EXPECT_EQ(s0.data[0xFF], 0);
    EXPECT_EQ(s0.data[0x100 + 1300], 0);
    // No instance: the first core, space id 0 at 0x2000.
    EXPECT_EQ(std::vector<uint8_t>(s0.program.begin() + 0x2000, s0.program.begin() + 0x2000 + 1300),
              expected);
    EXPECT_EQ(s0.program[0x2000 + 1300], 0);
    // "1" names the space with id 1 ("data"), which comes before the space named "1".
    EXPECT_EQ(std::vector<uint8_t>(s1.data.begin() + 0x10, s1.data.begin() + 0x10 + 1300),
              expected);
    EXPECT_EQ(s1.small, std::vector<uint8_t>(0x100, 0));
    EXPECT_EQ(s1.program, std::vector<uint8_t>(0x10000, 0));
}

TEST(StartAddresses, OverrideTheEntryPointOfTheNamedCore) {
    TempDir dir;
    const std::string app = dir.file("app.txt");
    writeFile(app, appImage(0x1000, 0x1000, {1, 2}));
    const RunResult r =
        run({"-a", app, "--start", kCpu1 + "=0x3000", "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(coreEnd(r, kCpu0).pc, 0x1000 + kAdvance) << r;
    EXPECT_EQ(coreEnd(r, kCpu1).pc, 0x3000 + kAdvance) << r;
}

TEST(Breakpoints, StopTheRunWhereTheCoreReachesThem) {
    // A breakpoint at 0x100 is reached after 64 instructions; the run would go on to 1000.
    // The core is named in full or below the top, as -a takes it.
    for (const std::string& name : {kCpu0, std::string("cpu0")}) {
        SCOPED_TRACE(name);
        const RunResult r = run({"-b", name + "=0x100", "--simlimit", "0.00001"});
        ASSERT_EQ(r.status, 0) << r;
        const CoreEnd cpu0 = coreEnd(r, kCpu0);
        ASSERT_TRUE(cpu0.found) << r;
        EXPECT_EQ(cpu0.pc, 0x100u) << r;
        EXPECT_EQ(cpu0.instructions, 64u) << r;
        EXPECT_FALSE(r.has("Simulated time has been exceeded")) << r;
        // Without a debugger to see it, the run says why it ended.
        EXPECT_TRUE(r.has("Info: Simulation is stopping. Reason: " + kCpu0 +
                          " is at breakpoint 1, PC 0x100, and no debugger is connected."))
            << r;
    }
}

TEST(MemoryDumps, WriteTheRawBytesAsTheyWereBeforeLoading) {
    TempDir dir;
    const std::string app = dir.file("app.txt");
    writeFile(app, appImage(0x0, 0x0, {0x11, 0x22, 0x33, 0x44}));
    std::string bytes(1300, '\x5a');
    const std::string data = dir.file("data.bin");
    writeFile(data, bytes);
    const std::string big = dir.file("big.bin"), empty = dir.file("empty.bin"),
                      small = dir.file("small.bin"), named = dir.file("named.bin"),
                      full = dir.file("full.bin");
    writeFile(empty, "left over");
    const std::string cp = dir.sub("cp");
    const RunResult r =
        run({"-a", "cpu0=" + app, "--data", "cpu0=" + data + "@data:0x0",
             // 10000 bytes: more than two reads of 4096.
             "--dump", "cpu0=" + big + "@0x0,10000",
             // Nothing to read: an empty file, an old one truncated.
             "--dump", "cpu0=" + empty + "@0x0,0", "--dump", "cpu0=" + small + "@data:0x0,0x20",
             // The space with id 2 (named "1").
             "--dump", "cpu1=" + named + "@0x2:0x80,0x80",
             // The full instance name is not put below the top a second time.
             "--dump", kCpu0 + "=" + full + "@data:0x0,0x20", "--simlimit", kOneMicrosecond,
             "--save", cp});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has("Warning")) << r;
    EXPECT_EQ(readFile(big), std::string(10000, '\0'));
    ASSERT_TRUE(fileExists(empty));
    EXPECT_EQ(readFile(empty), "");
    EXPECT_EQ(readFile(small), std::string(0x20, '\0'));
    EXPECT_EQ(readFile(named), std::string(0x80, '\0'));
    EXPECT_EQ(readFile(full), std::string(0x20, '\0'));
    // The image and the data did arrive, after the dumps had been taken.
    const CoreState s0 = coreState(cp + "/" + kCpu0 + "-core");
    ASSERT_EQ(s0.program.size(), 0x10000u) << r;
    EXPECT_EQ(std::vector<uint8_t>(s0.program.begin(), s0.program.begin() + 4),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    ASSERT_EQ(s0.data.size(), 0x1000u) << r;
    EXPECT_EQ(s0.data[0], 0x5a);
}

// An application that is not loaded ends the run before it starts, as a failed run: its
// warning, then one error (exit status 1); the cores execute nothing. A loaded one beside it
// does not save the run.
TEST(ApplicationsNotLoaded, EndTheRunBeforeItStarts) {
    TempDir dir;
    writeFile(dir.file("app.txt"), appImage(0x1000, 0x1000, {1, 2, 3}));
    writeFile(dir.file("bad.txt"), "0x10 01 02\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> warnings;
        unsigned notLoaded;
    };
    const std::string app = dir.file("app.txt"), bad = dir.file("bad.txt");
    const std::string noInstance =
        report("target instance not found", "'" + kSub + ".cpu9' (application: '" + app + "')");
    const std::string refused = report(
        "load application failed", "'" + bad + "' (instance '" + kCpu0 + "'):\nError in SKIV: '" +
                                       bad + "' line 1: expected 'address: bytes'");
    const Case cases[] = {
        {"for no instance", {"-a", "cpu9=" + app}, {noInstance}, 1},
        {"refused by the core", {"-a", "cpu0=" + bad}, {refused}, 1},
        {"one of two", {"-a", "cpu1=" + app, "-a", "cpu0=" + bad}, {refused}, 1},
        {"both", {"-a", "cpu9=" + app, "-a", "cpu0=" + bad}, {noInstance, refused}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--simlimit", kOneMicrosecond});
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << r;
        const std::string all = r.all();
        std::vector<std::string> texts = c.warnings;
        texts.push_back(report("load application failed",
                               std::to_string(c.notLoaded) +
                                   (c.notLoaded == 1 ? " application" : " applications") +
                                   " not loaded: the simulation does not start"));
        size_t from = 0;
        for (const std::string& text : texts) {
            const size_t at = all.find(text, from);
            EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << r;
            if (at != std::string::npos) from = at + text.size();
        }
        for (const std::string& core : {kCpu0, kCpu1}) {
            const CoreEnd end = coreEnd(r, core);
            EXPECT_TRUE(end.found) << core << "\n" << r;
            EXPECT_EQ(end.instructions, 0u) << core << "\n" << r;
        }
    }
}

namespace {

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;     // DIR stands for the test's directory
    std::vector<std::string> reports;  // texts that must appear, in this order
    std::vector<std::string> absent = {};
    int status = 0;      // errors (not warnings) make it 1
    bool stops = false;  // the run does not start: no instruction on either core
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> withDir(std::vector<std::string> texts, const std::string& dir) {
    for (std::string& t : texts)
        for (size_t p; (p = t.find("DIR")) != std::string::npos;) t.replace(p, 3, dir);
    return texts;
}

}  // namespace

class LoadingErrors : public ::testing::TestWithParam<ErrorCase> {};

// A request that cannot be applied is dropped with its report and the run goes on; only a
// breakpoint that cannot be set stops the run before it starts.
TEST_P(LoadingErrors, AreReportedAndTheRunGoesOn) {
    const ErrorCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("app.txt"), appImage(0x1000, 0x1000, {1, 2, 3}));
    writeFile(dir.file("bad.txt"), "0x10 01 02\n");
    writeFile(dir.file("data.bin"), std::string(16, 'x'));
    std::vector<std::string> args = withDir(c.args, dir.path());
    args.insert(args.end(), {"--simlimit", kOneMicrosecond});
    const RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r;
    const std::string all = r.all();
    size_t from = 0;
    for (const std::string& text : withDir(c.reports, dir.path())) {
        const size_t at = all.find(text, from);
        EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << r;
        if (at != std::string::npos) from = at + text.size();
    }
    for (const std::string& text : withDir(c.absent, dir.path()))
        EXPECT_EQ(all.find(text), std::string::npos) << "unexpected: " << text << "\n" << r;
    EXPECT_TRUE(coreEnd(r, kCpu0).found) << r;
    if (c.stops)
        for (const std::string& core : {kCpu0, kCpu1})
            EXPECT_EQ(coreEnd(r, core).instructions, 0u) << core << "\n" << r;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, LoadingErrors,
    ::testing::Values(
        ErrorCase{
            "DataForNoInstance",
            {"--data", "cpu9=DIR/data.bin@0x0"},
            {report("target instance not found", "'" + kSub + ".cpu9' (data: 'DIR/data.bin')")}},
        ErrorCase{"DataIntoNoSuchSpace",
                  {"--data", "cpu0=DIR/data.bin@nospace:0x0"},
                  {report("load data failed", "'DIR/data.bin': instance '" + kCpu0 +
                                                  "': memory space not found: 'nospace'")}},
        // A run without the breakpoint asked for would pass by what it was asked for.
        ErrorCase{"BreakpointWithoutInstance",
                  {"-b", "0x8000"},
                  {report("breakpoint error",
                          "platform has multiple cores, to set a breakpoint into a specific core "
                          "instance use option '-b INST=ADDRESS', with INST one of: cpu0, cpu1")},
                  {},
                  1,
                  true},
        // -b takes the full instance name or one below the top, as -a does: neither is here.
        ErrorCase{"BreakpointForNoInstance",
                  {"-b", "cpu9=0x8000"},
                  {report("breakpoint error",
                          "target instance \"cpu9\" not found, did you mean cpu0 or cpu1?")},
                  {},
                  1,
                  true},
        ErrorCase{"BreakpointTheCoreRefuses",
                  {"-b", kCpu0 + "=0x20000"},
                  {report("breakpoint error",
                          "failed to set breakpoint at 0x20000 on target instance \"" + kCpu0 +
                              "\": Error in SKIV: SKIVBptSet(): Breakpoint for invalid address "
                              "requested")},
                  {},
                  1,
                  true},
        // The top is a target without breakpoints and without a PC.
        ErrorCase{"BreakpointOnATargetWithoutBreakpoints",
                  {"-b", kSub + "=0x100"},
                  {report("breakpoint error",
                          "failed to set breakpoint at 0x100 on target "
                          "instance \"" +
                              kSub + "\": ")},
                  {},
                  1,
                  true},
        ErrorCase{"StartOnATargetWithoutPc",
                  {"--start", kSub + "=0x100"},
                  {report("set start PC error",
                          "failed to set PC at 0x100 on target instance \"" + kSub + "\": ")}},
        ErrorCase{"StartWithoutInstance",
                  {"--start", "0x200"},
                  {report("set start PC error",
                          "platform has multiple cores, to set PC for a specific core instance, "
                          "use option '--start INST=ADDRESS'")}},
        ErrorCase{"StartForNoInstance",
                  {"--start", "cpu9=0x200"},
                  {report("set start PC error", "target instance \"cpu9\" not found")}},
        ErrorCase{"DumpWithoutInstance",
                  {"--dump", "DIR/d.bin@0x0,16"},
                  {report("memory dump error",
                          "--dump: model has multiple cores. Specify exact instance INST=SPEC to "
                          "dump memory\n")}},
        // --dump takes the path below the top.
        ErrorCase{"DumpForNoInstance",
                  {"--dump", "cpu9=DIR/d.bin@0x0,16"},
                  {report("memory dump error", "target instance '" + kSub + ".cpu9' not found")}},
        ErrorCase{"DumpOfNoSuchSpace",
                  {"--dump", "cpu0=DIR/d.bin@nospace:0x0,16"},
                  {"Failed to dump memory from instance '" + kCpu0 +
                   "': memory space 'nospace' is not found\n"}},
        ErrorCase{
            "DumpIntoAMissingDirectory",
            {"--dump", "cpu0=DIR/missing/d.bin@0x0,16"},
            {report("memory dump error", "file 'DIR/missing/d.bin' cannot be opened for writing\n"),
             "Cannot open file 'DIR/missing/d.bin' to dump memory from instance '" + kCpu0 + "'\n"},
            {},
            1},
        // A dump past the end of a space: the read fails, the dump stops.
        ErrorCase{"DumpPastTheEndOfASpace",
                  {"--dump", "cpu0=DIR/d.bin@0x2:0xF0,0x20"},
                  {"Failed to dump memory from instance '" + kCpu0 + "'"}}),
    [](const auto& info) { return std::string(info.param.name); });
