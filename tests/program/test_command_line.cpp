// The command line of the simulator, run as a program: the pre-scanned options, help, option
// errors, the hand-over of requests to the engine (the recording stand-in), the parameter
// listing and usage analytics (whose worker runs on a thread of its own).
// ctest-labels: threads
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "runtime/CommandLine.h"
#include "runtime/StartupSequence.h"
#include "tests/support/RunProgram.h"

namespace {

const std::string kProgram = QN_RECORDING_PROGRAM;
const std::string kProgramName = "qn_program_with_recording_engine";
const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};

qntest::ProgramResult run(const std::vector<std::string>& args,
                          std::map<std::string, std::string> env = {}) {
    for (const auto& [k, v] : kQuiet) env.emplace(k, v);
    return qntest::runProgram(kProgram, args, env);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "engine: ..." lines of an output, in order.
std::vector<std::string> engineLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("engine: ", 0) == 0) lines.push_back(line.substr(8));
    return lines;
}

// A scratch directory with a few files, removed at the end.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/qn_cmdline_XXXXXX";
        dir = mkdtemp(pattern);
        for (const char* name : {"app.elf", "app2.elf", "data.bin", "params.cfg", "plugin.so"})
            std::ofstream(dir + "/" + name) << "x";
    }
    ~Scratch() { (void)!system(("rm -rf " + dir).c_str()); }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

}  // namespace

TEST(CommandLine, HelpMatchesTheGoldenTexts) {
    struct Case {
        const char* golden;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"help.txt", {"--help"}, {}},
        {"help.txt", {"-q", "-h", "-a", "never-loaded.elf"}, {}},
        {"hhelp.txt", {"--hhelp"}, {}},
        {"help_without_subsystem.txt", {"--help"}, {{"QN_TEST_NO_SUBSYSTEM", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const auto r = run(c.args, c.env);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const std::string expected = readFile(std::string(QN_GOLDEN_DIR) + "/" + c.golden);
        // The golden texts name the program "PROG".
        std::string out = r.out;
        const std::string usage = "Usage: " + kProgramName;
        const size_t at = out.find(usage);
        ASSERT_NE(at, std::string::npos) << out;
        out.replace(at, usage.size(), "Usage: PROG");
        EXPECT_EQ(out.substr(at), expected);
    }
}

TEST(CommandLine, HelpOfTheProductProgram) {
    const auto r = qntest::runProgram(qntest::simulatorPath(), {"--help"}, kQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The program's platform has its debug subsystem: the full help.
    std::string expected = readFile(std::string(QN_GOLDEN_DIR) + "/help.txt");
    expected.replace(0, std::string("Usage: PROG").size(), "Usage: KDR_TQB2_QXEv8M_QKT");
    EXPECT_EQ(r.out, expected);
}

TEST(CommandLine, OptionErrorsEndWithStatusOne) {
    Scratch s;
    const std::string P = kProgramName;
    const std::string tryHelp = "Try '" + P + " --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--bogus"}, P + ": unrecognized option `--bogus'\n" + tryHelp},
        {{"--list"}, P + ": option `--list' is ambiguous\n" + tryHelp},
        {{"--help=1"}, P + ": option `--help=1' doesn't allow an argument\n" + tryHelp},
        {{"--plugin"}, P + ": option `--plugin' requires an argument\n" + tryHelp},
        {{"-x"}, P + ": invalid option -- x\n" + tryHelp},
        {{"-a"}, P + ": option requires an argument -- a\n" + tryHelp},
        {{"-Q5"}, P + ": invalid option -- Q\n" + tryHelp},
        {{"--version=1"}, P + ": unrecognized option `--version=1'\n" + tryHelp},
        {{"--verbose"}, P + ": unrecognized option `--verbose'\n" + tryHelp},
        {{"--skiv-trace"}, P + ": unrecognized option `--skiv-trace'\n" + tryHelp},
        {{"--cpulimit", "1x"}, P + ": --cpulimit: invalid value.\n"},
        {{"--cyclelimit", "-"}, P + ": --cyclelimit: invalid value.\n"},
        {{"--timelimit", "2s"}, P + ": --timelimit: invalid value.\n"},
        {{"--simlimit", "x"}, P + ": --simlimit: invalid value.\n"},
        {{"--cyclelimit", "-5"}, P + ": --cyclelimit: invalid value.\n"},
        {{"--cyclelimit", " -18446744073709551615"}, P + ": --cyclelimit: invalid value.\n"},
        {{"--cpulimit", "-1"}, P + ": --cpulimit: invalid value.\n"},
        {{"--timelimit", "-0.5"}, P + ": --timelimit: invalid value.\n"},
        {{"--simlimit", "-2e-9"}, P + ": --simlimit: invalid value.\n"},
        {{"-C", "top.cpu"},
         P + ": --parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n"},
        {{"-f", s / "missing.cfg"},
         P + ": --config-file: file " + s / "missing.cfg" + " does not exist\n"},
        {{"-f", s / "app.elf/params.cfg"},
         P + ": --config-file: file " + s / "app.elf/params.cfg" + " does not exist\n"},
        {{"-f", s.dir}, P + ": --config-file: file " + s.dir + " is a directory\n"},
        {{"--save", s / "app.elf"},
         P + ": --save: The input argument provided is not a directory: '" + s / "app.elf" + "'\n"},
        {{"--restore", s / "none"},
         P + ": --restore: The input argument provided is not a directory: '" + s / "none" + "'\n"},
        {{"--data", "f.bin@"}, P + ": --data: no address value is given.\n"},
        {{"--data", "f.bin@ram:"}, P + ": --data: no address value is given.\n"},
        {{"--dump", "out.bin"}, P + ": --dump: no address and size is given\n"},
        {{"--dump", "out.bin@ram:"}, P + ": --dump: no address value is given\n"},
        {{"--dump", "out.bin@0x100"}, P + ": --dump: no size value is given\n"},
        {{"--dump", "out.bin@0x1g,4"}, P + ": --dump: invalid address value 0x1g\n"},
        {{"--dump", "out.bin@0x10,4k"}, P + ": --dump: invalid size value 4k\n"},
        {{"-b", "x:0x8000"}, P + ": --break: invalid thread ID x\n"},
        {{"-b", "cpu=1:0x80z"}, P + ": --break: invalid address value 0x80z\n"},
        {{"--start", "12q"}, P + ": --start: invalid address value 12q\n"},
        {{"--plugin", s / "missing.so"},
         P + ": '" + s / "missing.so" + "': plug-in not found with path: " + s / "missing.so" +
             "\n"},
        {{"--plugin", "Name=" + s / "nope.so"},
         P + ": 'Name=" + s / "nope.so" + "': plug-in not found with path: " + s / "nope.so" +
             "\n"},
        {{"-C", "missing.param=1"}, "--parameter: parameter missing.param not set\n"},
        {{"-a", s / "none.elf"}, P + ": '" + s / "none.elf" + "': application file not found\n"},
        {{s / "none.elf"}, P + ": '" + s / "none.elf" + "': application file not found\n"},
        {{"--data", s / "none.bin@0x0"}, P + ": '" + s / "none.bin" + "': data file not found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const auto r = run(c.args);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("engine: simulation started"), std::string::npos);
    }
}

// A parameter listing into a file that cannot be opened says so and ends as a listing does.
TEST(CommandLine, ParameterListingIntoAnUnopenableFileEndsWithStatusZero) {
    Scratch s;
    const std::string file = s / "no/such/dir/out.txt";
    const auto r = run({"--list-params", "-o", file});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, kProgramName + ": --output: cannot open file for writing '" + file + "'\n");
    EXPECT_EQ(r.out.find("engine: simulation started"), std::string::npos);
}

TEST(CommandLine, PreScannedOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string settings;
    };
    const Case cases[] = {
        {{}, "quantum=0.0001s min-sync-latency=1e-06s"},
        {{"--quantum=20000"}, "quantum=0.0002s min-sync-latency=1e-06s"},
        {{"--quantum", "20000"}, "quantum=0.0002s min-sync-latency=1e-06s"},
        {{"-Q", "300", "-M=50"}, "quantum=3e-06s min-sync-latency=5e-07s"},
        {{"-Q=0", "--min-sync-latency", "7"}, "quantum=0s min-sync-latency=7e-08s"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const auto lines = engineLines(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.settings), lines.end()) << r.out;
    }
    for (const char* option : {"-Q", "--quantum", "-M", "--min-sync-latency", "--log"}) {
        const auto r = run({"-q", option});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, kProgram + ": option '" + option + "' requires an argument\n");
        EXPECT_TRUE(engineLines(r.out).empty()) << r.out;  // before anything is set up
    }
    // A count that is not a number would be a quantum of 0 ticks: a crawl, not a run.
    const std::vector<std::string> notCounts[] = {
        {"-Q", "abc"}, {"-Q=abc"}, {"--quantum", "1e4"}, {"-M", "-5"}, {"--min-sync-latency=7x"},
        {"-M", ""}};
    for (const std::vector<std::string>& args : notCounts) {
        const std::string typed = args[0].substr(0, args[0].find('='));
        const std::string value = args.size() > 1 ? args[1] : args[0].substr(args[0].find('=') + 1);
        SCOPED_TRACE(args[0]);
        const auto r = run(args);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, kProgram + ": option '" + typed + "': invalid value '" + value +
                             "' (a whole number of ticks)\n");
        EXPECT_TRUE(engineLines(r.out).empty()) << r.out;
    }
}

TEST(CommandLine, VersionPrintsTheBannerAndDoesNotSimulate) {
    const auto r = run({"--version"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\nQuillon [11.8.59 (Oct  7 2019)]\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("engine: simulation started"), std::string::npos) << r.out;
    const auto product = qntest::runProgram(qntest::simulatorPath(), {"--version"}, kQuiet);
    EXPECT_EQ(product.exitStatus, 0) << product.err;
    EXPECT_EQ(product.out.find("\nQuillon [11.8.59 (Oct  7 2019)]\n"), 0u) << product.out;
    // Without --version the banner stays off.
    EXPECT_EQ(run({}).out.find("Quillon ["), std::string::npos);
}

TEST(CommandLine, RequestsReachTheEngineInTheirOrder) {
    Scratch s;
    const auto r = run({"-C",
                        "top.cpu.freq=1=2",
                        "--plugin",
                        "Foo=<<internal><Foo>>",
                        "--plugin",
                        "Bar=" + s / "plugin.so",
                        "-a",
                        "cpu0=" + s / "app.elf",
                        "-a",
                        "*=" + s / "app2.elf",
                        "--data",
                        "ram=" + s / "data.bin@0x100",
                        "--data",
                        s / "data.bin@mem:0x4",
                        "--dump",
                        "out.bin@ram:0x10,16",
                        "--dump",
                        "out.bin@,16",
                        "-b",
                        "2:0x8000",
                        "-b",
                        "cpu0=0x10",
                        "--start",
                        "cpu1=0x100",
                        "--save",
                        s.dir,
                        "--restore",
                        s.dir,
                        "--list-instances",
                        "--check-regs",
                        "--list-memory",
                        "-o",
                        "listing.txt",
                        "-f",
                        s / "params.cfg",
                        "--stat",
                        "--cyclelimit",
                        "5",
                        "--timelimit",
                        "5",
                        "--cpulimit",
                        "10",
                        "-ii",
                        "-L",
                        "--shutdown-on-release",
                        "--cpi-file",
                        "classes.txt",
                        s / "app.elf"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> expected = {
        "create(KDR_TQB2_QXEv8M_QKT)",
        "setSingleSubsystem()",
        "registerSubsystem(true)",
        "addDump(, out.bin, ram, 0x10, 16)",
        "addDump(, out.bin, , 0x0, 16)",
        "addBreakpoint(, 0x8000, true, 2)",
        "addBreakpoint(cpu0, 0x10, false, 0)",
        "setStartAddress(cpu1, 0x100)",
        "loadPlugin(|cpi_file=classes.txt|CPIPerClass=<<internal><CPIPerClass>>)",
        "loadPlugin(Foo=<<internal><Foo>>)",
        "loadPlugin(Bar=" + s / "plugin.so" + ")",
        "loadParameterFile(" + s / "params.cfg" + ")",
        "setParameter(top.cpu.freq, 1=2)",
        "setRestoreDirectory(" + s.dir + ")",
        "setSaveDirectory(" + s.dir + ")",
        "setListInstancesFile(listing.txt)",
        "setCheckRegistersFile(listing.txt)",
        "setListMemoryFile(listing.txt)",
        "loadApplication(cpu0, " + s / "app.elf" + ")",
        "loadApplicationAll(" + s / "app2.elf" + ")",
        "loadApplicationAll(" + s / "app.elf" + ")",
        "loadData(ram, " + s / "data.bin" + ", 0x100)",
        "loadDataAll(" + s / "data.bin" + ", mem:0x4)",
        "enableDebug(false, false, false)",
        "enableLogging(true)",
        "printPortNumber(false)",
        "stopOrviServer()",
        "enableOrviLog(2)",
        "setShutdownOnRelease(true)",
        "setCpuTimeLimit(-1)",
        "setWallClockLimit(5)",
        "setCycleLimit(5)",
        "setStatisticsRequest(true)",
        "simulation started",
        "quantum=0.0001s min-sync-latency=1e-06s",
        "wrapper deleted",
        "end()",
    };
    EXPECT_EQ(engineLines(r.out), expected);
    const std::string P = kProgramName;
    EXPECT_EQ(
        r.err,
        P + ": command line parameter '" + s / "app.elf" +
            "' is appended to parameters specified by option --application\n" + P +
            ": command line option --cpulimit is ignored because it is greater than --timelimit\n");
}

TEST(CommandLine, WarningsThatDoNotStopTheRun) {
    const std::string P = kProgramName;
    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> present;  // engine lines expected among the others
    };
    const Case cases[] = {
        {{"--print-port-number"},
         P + ": command line option --print-port-number ignored because no --skiv-server or "
             "--orvi-server option "
             "specified\n",
         {"printPortNumber(true)"}},
        {{"--simlimit", "2", "-I"},
         P + ": command line option --simlimit ignored because --orvi-server option specified\n",
         {"startOrviServer(7100, 7163)"}},
        {{"--cyclelimit", "9", "-S", "-p"},
         P + ": command line option --cyclelimit ignored because --skiv-server option specified\n",
         {"enableDebug(true, false, false)", "printPortNumber(true)"}},
        {{"-S", "-D", "-R"},
         P + ": command line option --allow-debug-plugin ignored because --skiv-server option "
             "specified\n",
         {"enableDebug(true, true, false)"}},
        {{"-D", "--simlimit", "1"},
         P + ": command line option --simlimit ignored because --allow-debug-plugin option "
             "specified\n",
         {"enableDebug(false, false, true)"}},
        {{"--timelimit", "0", "--cpulimit", "10"},
         "",
         {"setCpuTimeLimit(10)", "setWallClockLimit(0)"}},
        {{"-P"},
         P + ": --prefix has been removed. Use semihosting-prefix parameter instead.\n",
         {}},
        {{"--trace-plugin", "T=<<internal><T>>", "--trace-plugin", "U=<<internal><U>>"},
         P + ": --trace-plugin is deprecated. Use --plugin instead.\n",
         {"loadPlugin(T=<<internal><T>>)", "loadPlugin(U=<<internal><U>>)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = run(c.args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        const auto lines = engineLines(r.out);
        for (const std::string& line : c.present)
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                                << r.out;
    }
    // Orvi remote access switches the server on and reaches its consumers through the environment.
    const auto remote = run({"-A"});
    const auto lines = engineLines(remote.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "startOrviServer(7100, 7163)"), lines.end())
        << remote.out;
}

TEST(CommandLine, InstructionPrefetchIsQueuedUnlessTheUserDisabledIt) {
    const auto on = run({}, {{"TARVEX_DISABLE_TA", "0"}});
    const auto lines = engineLines(on.out);
    ASSERT_GE(lines.size(), 2u) << on.out;
    EXPECT_EQ(lines[1], "loadPlugin(InstPrefetch=<<internal><InstPrefetch>>)");
    const auto off = engineLines(run({}).out);
    EXPECT_EQ(
        std::count(off.begin(), off.end(), "loadPlugin(InstPrefetch=<<internal><InstPrefetch>>)"),
        0);
}

TEST(CommandLine, ListParamsPrintsTheSortedBlockAndExits) {
    const std::string expected = readFile(std::string(QN_GOLDEN_DIR) + "/list_params.txt");
    const auto r = run({"--list-params"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const size_t at = r.out.find("# Parameters:");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(at), expected);
    EXPECT_EQ(r.out.find("engine: simulation started"), std::string::npos);

    char pattern[] = "/tmp/qn_list_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const auto toFile = run({"-l", "--output", dir + "/params.txt"});
    EXPECT_EQ(toFile.exitStatus, 0) << toFile.err;
    EXPECT_EQ(readFile(dir + "/params.txt"), expected);
    EXPECT_EQ(toFile.out.find("# Parameters:"), std::string::npos);
    (void)!system(("rm -rf " + dir).c_str());
}

TEST(CommandLine, UsageAnalytics) {
    char pattern[] = "/tmp/qn_analytics_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string config = dir + "/home/zyl/quillon/11.8";
    mkdir((dir + "/home").c_str(), 0700);
    const std::map<std::string, std::string> log = {{"ZYL_QUILLON_ANALYTICS_LOG_ENABLE", "1"}};
    {
        SCOPED_TRACE("off by default for this platform");
        const auto r = run({}, log);
        EXPECT_EQ(r.err, "");
        const auto lines = engineLines(r.out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "doAnalytics()"), 0);
    }
    {
        SCOPED_TRACE("library absent");
        const auto quiet = run({"--enable-analytics"});
        EXPECT_EQ(quiet.exitStatus, 0);
        EXPECT_EQ(quiet.err, "");
        const auto r = run({"--disable-analytics", "--enable-analytics"}, log);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err.find("ZYL Quillon Analytics: Enabled but can't find "
                             "zylquillonanalytics.1.0.0.so so doing "
                             "nothing.\nZYL Quillon Analytics: Error message: "),
                  0u)
            << r.err;
        const auto off = run({"--enable-analytics", "--disable-analytics"}, log);
        EXPECT_EQ(off.err, "");
    }
    {
        SCOPED_TRACE("switched off by the environment");
        auto env = log;
        env["ZYL_DISABLE_ANALYTICS"] = "0";  // any value
        const auto r = run({"--enable-analytics"}, env);
        EXPECT_EQ(r.err, "");
        const auto lines = engineLines(r.out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "doAnalytics()"), 1);
    }
    {
        SCOPED_TRACE("library found");
        auto env = log;
        env["LD_LIBRARY_PATH"] = QN_ANALYTICS_TEST_DIR;
        env["QN_TEST_ANALYTICS_CONFIG"] = config;
        // With the worker thread of a found library, the leak checker's stack scan at exit
        // sometimes faults on the guard pages of a kernel coroutine stack (its tracer, not the
        // program, crashes); leak checking stays on for every other run of this program.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        const auto r = run({"--enable-analytics"}, env);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err,
                  "ZYL Quillon Analytics: initDataValues()\n"
                  "ZYL Quillon Analytics: createConfigFilePath()\n"
                  "ZYL Quillon Analytics: startAnalytics()\n"
                  "test analytics: created product=Quillon\n"
                  "test analytics: start name=KDR_TQB2_QXEv8M_QKT version=11.8 build=59 config=" +
                      config +
                      " kind=3\n"
                      "ZYL Quillon Analytics: stopAnalytics()\n"
                      "test analytics: stop\n"
                      "test analytics: destroyed\n");
        struct stat st {};
        EXPECT_EQ(stat(config.c_str(), &st),
                  0);  // the directories below the maker's name were made
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
    (void)!system(("rm -rf " + dir).c_str());
}

TEST(CommandLine, ReportsAndExceptionsDecideTheExitStatus) {
    {
        const auto r = run({}, {{"QN_TEST_REPORT_ERROR", "1"}});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.out.find("test error"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("engine: wrapper deleted"), std::string::npos)
            << r.out;  // the run went on
    }
    {
        SCOPED_TRACE("a fatal report neither aborts nor throws");
        const auto r = run({}, {{"QN_TEST_REPORT_FATAL", "1"}});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.out.find("test fatal"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("engine: quantum="), std::string::npos) << r.out;  // after the report
    }
    {
        SCOPED_TRACE("with the SystemC defaults a fatal report aborts");
        const auto r = run(
            {}, {{"QN_TEST_REPORT_FATAL", "1"}, {"QN_VOV_DISABLE_NON_DEFAULT_SYSC_ACTIONS", "1"}});
        EXPECT_NE(r.exitStatus, 0);
        EXPECT_EQ(r.out.find("engine: quantum="), std::string::npos) << r.out;
    }
    {
        SCOPED_TRACE("an exception in a process becomes an error report");
        const auto r = run({}, {{"QN_TEST_THROW", "1"}});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.out.find("uncaught exception: test exception"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("engine: wrapper deleted"), std::string::npos) << r.out;
    }
    {
        SCOPED_TRACE("an exception out of the kernel is caught and counted");
        const auto r =
            run({}, {{"QN_TEST_THROW", "1"}, {"QN_VOV_DISABLE_NON_DEFAULT_SYSC_ACTIONS", "1"}});
        EXPECT_EQ(r.exitStatus, 1);
        const std::string head = std::string(vov::kUncaughtStdException) + "\n";
        const size_t at = r.err.find(head);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("test exception", at), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("engine: wrapper deleted"), std::string::npos) << r.out;
    }
}

TEST(CommandLine, LogOptionSendsReportsToTheFile) {
    char pattern[] = "/tmp/qn_log_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--log", dir + "/a.log"},
          std::vector<std::string>{"--log=" + dir + "/b.log"}}) {
        const auto r = run(args, {{"QN_TEST_REPORT_ERROR", "1"}});
        EXPECT_EQ(r.exitStatus, 1);
        const std::string file = args.size() == 2 ? args[1] : args[0].substr(6);
        EXPECT_NE(readFile(file).find("test error"), std::string::npos) << file;
        EXPECT_NE(r.out.find("test error"), std::string::npos);  // the display stays forced
    }
    (void)!system(("rm -rf " + dir).c_str());
}
