// Platform parameters from the test platform program's command line: -C INST.PARAM=VALUE and
// parameter files given with -f. Their effect is seen in the cores' end-of-run reports and
// checkpoint streams.
#include "tests/engine_e2e/E2eSupport.h"

using namespace e2e;

namespace {

// One run seen two ways: the cores' printed end reports (cpu0, cpu1) and the state parsed from the
// checkpoint streams (state0, state1).
struct Outcome {
    RunResult run;
    CoreEnd cpu0, cpu1;
    CoreState state0, state1;
};

// Takes args by value because it appends the time limit and the checkpoint directory after the
// caller's settings. The streams are read only once run() has returned, one per core, at the
// core's name plus "-core" below that directory.
Outcome runWith(const TempDir& dir, std::vector<std::string> args) {
    const std::string cp = dir.sub("cp");
    args.insert(args.end(), {"--simlimit", kOneMicrosecond, "--save", cp});
    Outcome o;
    o.run = run(args);
    o.cpu0 = coreEnd(o.run, kCpu0);
    o.cpu1 = coreEnd(o.run, kCpu1);
    o.state0 = coreState(cp + "/" + kCpu0 + "-core");
    o.state1 = coreState(cp + "/" + kCpu1 + "-core");
    return o;
}

struct SettingCase {
    const char* name;
    std::vector<std::string> settings;  // -C arguments
    uint64_t cpu0Pc, cpu1Pc;            // after the microsecond of the run
};

// GoogleTest finds this overload through the argument type and prints the case's name instead of
// the struct's raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class ParameterSettings : public ::testing::TestWithParam<SettingCase> {};

// The status is asserted first, so the program counters are compared only for a run that ended
// normally. The search for "Warning" also fails a setting that was applied but complained about.
TEST_P(ParameterSettings, ReachTheCoresBeforeTheyAreBuilt) {
    const SettingCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args;
    // Every setting gets a "-C" of its own and the order is kept, which the case LastWins depends
    // on.
    for (const std::string& s : c.settings) args.insert(args.end(), {"-C", s});
    const Outcome o = runWith(dir, args);
    ASSERT_EQ(o.run.status, 0) << o.run;
    EXPECT_FALSE(o.run.has("Warning")) << o.run;
    EXPECT_EQ(o.cpu0.pc, c.cpu0Pc) << o.run;
    EXPECT_EQ(o.cpu1.pc, c.cpu1Pc) << o.run;
}

// An untouched core ends at 400: 100 instructions of 4 bytes in the microsecond. So a step of 8
// gives 800, and a period of 20 ns leaves 50 instructions, 50 * 4 = 200. In Numbers, 0x10 is 16
// and gives 1600, while 010 is read as octal 8 and gives 800; read as decimal it would give 1000.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParameterSettings,
    ::testing::Values(
        // A path below the top, with or without the subsystem's name in front.
        SettingCase{"BelowTheTop", {"cpu0.pc_step=8"}, 800, 400},
        SettingCase{"FullName", {kSub + ".cpu1.pc_step=2"}, 400, 200},
        // "*." and a path: every exported subsystem.
        SettingCase{"EverySubsystem", {"*.cpu1.pc_step=16"}, 400, 1600},
        // An init-time parameter: half the instructions in the same time.
        SettingCase{"InitTime", {"cpu0.period_ns=20"}, 200, 400},
        SettingCase{"Numbers", {"cpu0.pc_step=0x10", "cpu1.pc_step=010"}, 1600, 800},
        SettingCase{"LastWins", {"cpu0.pc_step=8", "cpu0.pc_step=12"}, 1200, 400}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the name of the parameterized suite, since that one is registered as
// CommandLine/ParameterSettings. The label is split at its first equals sign, so "label=a=b c"
// yields "a=b c"; the blank survives because the setting is a single argument. The halted core
// shows that a truth value arrives too: it executes nothing.
TEST(ParameterSettings, TextValuesKeepWhatFollowsTheFirstEquals) {
    TempDir dir;
    const Outcome o = runWith(dir, {"-C", "cpu0.label=a=b c", "-C", "cpu1.halted=true"});
    ASSERT_EQ(o.run.status, 0) << o.run;
    EXPECT_EQ(o.state0.label, "a=b c") << o.run;
    EXPECT_EQ(o.cpu1.instructions, 0u) << o.run;
}

namespace {

struct RefusedCase {
    const char* name;
    std::string setting;
    std::string report;  // the warning before the command line gives up
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class RefusedSettings : public ::testing::TestWithParam<RefusedCase> {};

// Two texts must appear: the specific reason from the table and the closing line that names the
// parameter. Without an end report for cpu0, the refusal is known to have come before the
// simulation ran to its end.
TEST_P(RefusedSettings, EndTheProgramWithTheReason) {
    const RefusedCase& c = GetParam();
    const RunResult r = run({"-C", c.setting, "--simlimit", kOneMicrosecond});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.has(c.report)) << r;
    // The reason ends the program: an error, not a warning.
    EXPECT_FALSE(r.has("Warning")) << r;
    // The closing line quotes the name without its value: "cpu9.pc_step=1" is expected as
    // "parameter cpu9.pc_step not set".
    const std::string name = c.setting.substr(0, c.setting.find('='));
    EXPECT_TRUE(r.has("--parameter: parameter " + name + " not set\n")) << r;
    EXPECT_FALSE(coreEnd(r, kCpu0).found) << r;
}

// The two unknown names are matched with their full report, the two bad values only by the quoted
// value that ends the reason. A step of 100 is out of range, whereas 16 is accepted in the table
// of valid settings.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RefusedSettings,
    ::testing::Values(RefusedCase{"Unknown", "cpu0.nosuch=1",
                                  report("parameter error", "'cpu0.nosuch': parameter not found")},
                      RefusedCase{"UnknownInstance", "cpu9.pc_step=1",
                                  report("parameter error", "'cpu9.pc_step': parameter not found")},
                      RefusedCase{"OutOfRange", "cpu0.pc_step=100", ": '100'"},
                      RefusedCase{"NotANumber", "cpu0.pc_step=many", ": 'many'"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no equals sign there is no name to report as "not set"; the expected text is the reminder
// of the format, still with status 1.
TEST(RefusedSettings, WithoutEqualsTheCommandLineRefusesTheForm) {
    const RunResult r = run({"-C", "cpu0.pc_step", "--simlimit", kOneMicrosecond});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(
        r.has(": --parameter: error in parameter specification, format is: "
              "INST.PARAM=VALUE."))
        << r;
}

namespace {

struct FileCase {
    const char* name;
    std::string content;
    std::string label;                 // cpu0's label after the run
    uint64_t pcStep;                   // cpu0's step
    std::vector<std::string> reports;  // FILE stands for the file's path
    bool failed = false;               // an error: the exit status is not 0
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Lets a table entry, written before the temporary directory exists, refer to the file's later
// path.
std::string withFileParameters(std::string text, const std::string& file) {
    for (size_t p; (p = text.find("FILE")) != std::string::npos;) text.replace(p, 4, file);
    return text;
}

}  // namespace

class ParameterFiles : public ::testing::TestWithParam<FileCase> {};

// The content goes through a real file and "-f"; the result is read back from cpu0's checkpoint
// stream, not from its end report, because label and step are compared directly.
TEST_P(ParameterFiles, SetOneParameterALine) {
    const FileCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.file("params.cfg");
    writeFile(file, c.content);
    const Outcome o = runWith(dir, {"-f", file});
    if (c.failed) {
        EXPECT_NE(o.run.status, 0) << o.run;
    } else {
        EXPECT_EQ(o.run.status, 0) << o.run;
    }
    for (const std::string& text : c.reports)
        EXPECT_TRUE(o.run.has(withFileParameters(text, file)))
            << "missing: " << withFileParameters(text, file) << "\n"
            << o.run;
    // A case that expects no report must also be quiet: neither a warning nor a configuration file
    // error may accompany the right values.
    if (c.reports.empty()) {
        EXPECT_FALSE(o.run.has("Warning")) << o.run;
        EXPECT_FALSE(o.run.has("configuration file error")) << o.run;
    }
    // Stops here when the stream was not found, as the comparisons below would then say nothing
    // about the file.
    ASSERT_TRUE(o.state0.found) << o.run;
    // The label is held as it stands in the JSON stream, so the expected text is escaped first:
    // say "hi" is compared with a backslash before each quote.
    EXPECT_EQ(o.state0.label, jsonEscaped(c.label)) << o.run;
    EXPECT_EQ(o.state0.pcStep, c.pcStep) << o.run;
}

// A value the file does not set keeps its default, "idle" for the label and 4 for the step, so
// each case also shows that nothing else was changed. The byte order mark is a separate literal
// because the "c" of "cpu0" is a hex digit and would otherwise be taken into the escape \xBF.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParameterFiles,
    ::testing::Values(
        FileCase{"Plain", "cpu0.label=one\n", "one", 4, {}},
        FileCase{"BlanksAroundAndAComment",
                 "  cpu0.label   =   \"two words\"   # the label\n",
                 "two words",
                 4,
                 {}},
        FileCase{"CommentsAndEmptyLinesAreSkipped",
                 "# a comment\n\n   \t\ncpu0.pc_step = 8 # step\n",
                 "idle",
                 8,
                 {}},
        FileCase{
            "NoFinalNewLineAndCarriageReturns", "cpu0.pc_step=8\r\ncpu0.label=crlf", "crlf", 8, {}},
        FileCase{"SecondEqualsBelongsToTheValue", "cpu0.label = a=b\n", "a=b", 4, {}},
        FileCase{"SingleQuotesKeepADoubleQuote", "cpu0.label='say \"hi\"'\n", "say \"hi\"", 4, {}},
        FileCase{"EmptyQuotesGiveAnEmptyValue", "cpu0.label=\"\"\n", "", 4, {}},
        // Only an enclosing pair is removed.
        FileCase{"QuotesInsideStay", "cpu0.label=a\"b\"c\n", "a\"b\"c", 4, {}},
        // "#" starts a comment also inside quotes: the closing quote is lost with it.
        FileCase{"HashInsideQuotes", "cpu0.label=\"x#y\"\n", "\"x", 4, {}},
        FileCase{"FullNames", kSub + ".cpu0.pc_step=2\n*.cpu0.label=all\n", "all", 2, {}},
        FileCase{"AByteOrderMarkIsNoPartOfTheFile",
                 "\xEF\xBB\xBF"
                 "cpu0.label=marked\n",
                 "marked",
                 4,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// "-C" stands before "-f" here and still wins: the step is 2, not the file's 8. Precedence
// therefore follows the kind of option, not its position. The label, set only in the file, shows
// that the file was applied.
TEST(ParameterFiles, ComeBeforeTheSettingsOfTheCommandLine) {
    TempDir dir;
    const std::string file = dir.file("params.cfg");
    writeFile(file, "cpu0.pc_step=8\ncpu0.label=file\n");
    const Outcome o = runWith(dir, {"-C", "cpu0.pc_step=2", "-f", file});
    ASSERT_EQ(o.run.status, 0) << o.run;
    EXPECT_EQ(o.state0.pcStep, 2u) << o.run;
    EXPECT_EQ(o.state0.label, "file") << o.run;
}

// A file that cannot be read, a setting no owner takes and a NUL (which would cut a value where
// it stands) each end the program with status 1 before the run, as a refused -C setting does.
TEST(ParameterFiles, AFileThatCannotBeReadOrAppliedEndsTheProgramBeforeTheRun) {
    TempDir dir;
    // missing.cfg is only named and never written; that is its case.
    const std::string missing = dir.file("missing.cfg"), secret = dir.file("secret.cfg"),
                      refused = dir.file("refused.cfg"), nul = dir.file("nul.cfg");
    writeFile(secret, "cpu0.label=hidden\n");
    // Without any permission bits even the owner cannot open the file, unless the user is root,
    // which the loop below handles.
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    writeFile(refused, "cpu0.label=first\ncpu0.nosuch=1\ncpu0.label=never\n");
    using namespace std::string_literals;
    // The s suffix builds the string with its full length; from a plain literal it would end at
    // the NUL. The literal is split after \0 because \06 would be one octal escape. The line holds
    // "1", NUL, "6", and the report shows it as 1\06.
    writeFile(nul,
              "cpu0.label=first\n# a value cut short\ncpu0.pc_step=1\0"
              "6\n"s);
    // Both files have valid lines around the bad one, so the reported line number is tested as
    // well: 2 in the first and 3 in the second, where the empty line counts. The second also shows
    // that the quoted text is trimmed to "= 8".
    const std::string noEquals = dir.file("no_equals.cfg"), noName = dir.file("no_name.cfg");
    writeFile(noEquals, "cpu0.label=before\ncpu0.pc_step\ncpu0.pc_step=8\n");
    writeFile(noName, "cpu0.label=before\n\n  = 8  \ncpu0.pc_step=8\n");
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"missing", missing, {": --config-file: file " + missing + " does not exist\n"}},
        {"a directory", dir.path(), {": --config-file: file " + dir.path() + " is a directory\n"}},
        {"no permission",
         secret,
         {": --config-file: file " + secret + " cannot be read: no permission\n"}},
        {"a refused setting",
         refused,
         {report("parameter error", "'cpu0.nosuch': parameter not found"),
          report("configuration file error", "Could not set parameter 'cpu0.nosuch'")}},
        {"a line without '='",
         noEquals,
         {report("configuration file error", "Error parsing config file: " + noEquals +
                                                 ": 2: 'cpu0.pc_step' '2' missing '='\n")}},
        {"a line without a name",
         noName,
         {report("configuration file error",
                 "Error parsing config file: " + noName + ": 3: '= 8' '3' missing lvalue\n")}},
        {"a NUL",
         nul,
         {report("configuration file error", "Error parsing config file: " + nul +
                                                 ": 3: 'cpu0.pc_step=1\\06' holds a NUL "
                                                 "character\n")}},
    };
    // The trace adds the case's description to a failure, since all cases share the same checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args = {"-f", c.file, "--simlimit", kOneMicrosecond};
        RunResult r;
        if (c.file == secret && ::geteuid() == 0) {
            // Root reads any file: the program runs as nobody for this one.
            const qntest::ProgramResult p = qntest::runProgram(
                "/usr/bin/setpriv",
                [&] {
                    // setpriv's own options come first, then the program it starts, then the
                    // arguments used for every other case. Clearing the groups drops root's
                    // supplementary ones as well.
                    std::vector<std::string> a = {"--reuid=65534", "--regid=65534",
                                                  "--clear-groups", qntest::testPlatformPath()};
                    a.insert(a.end(), args.begin(), args.end());
                    return a;
                }(),
                {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}, {"ZYL_DISABLE_ANALYTICS", "1"}}, {},
                60);
            // Copied into a RunResult so that the checks below serve both ways of starting the
            // program.
            r.status = p.exitStatus;
            r.out = p.out;
            r.err = p.err;
        } else {
            r = run(args);
        }
        EXPECT_EQ(r.status, 1) << r;
        for (const std::string& text : c.reports) EXPECT_TRUE(r.has(text)) << text << "\n" << r;
        EXPECT_FALSE(coreEnd(r, kCpu0).found) << r;
    }
}
