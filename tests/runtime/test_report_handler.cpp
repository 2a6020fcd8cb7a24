// The report handler: formatting, verbosity, the numbered message types, the environment
// switches, and what reaches the console (also through the asynchronous reporter) at exit.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "RuntimeBench.h"
#include "tests/support/RunProgram.h"

using namespace qntest;

namespace {

std::string probe() { return buildDir() + "/tests/runtime/runtime_probe"; }

// Counts matches that don't overlap, since the search resumes behind each match: "aa" occurs twice
// in "aaaa". The text searched for must not be empty, or the search would never advance.
int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};

std::map<std::string, std::string> withQuiet(std::map<std::string, std::string> env) {
    // insert() leaves existing keys alone, so a value given by the caller wins over the quiet
    // default.
    env.insert(kQuiet.begin(), kQuiet.end());
    return env;
}

}  // namespace

TEST(ReportHandlerTexts, NumberedMessageTypes) {
    const char* expected[] = {"instantiate() failed",
                              "target instance not found",
                              "simulation control pointer must not be NULL",
                              "get report handler failed",
                              "get scheduler failed",
                              "load plug-ins failed",
                              "register plug-ins failed",
                              "add callback failed",
                              "load application failed",
                              "load data failed",
                              "parameter error",
                              "breakpoint error",
                              "set start PC error",
                              "memory dump error",
                              "configuration file error",
                              "stop at a debug point failed",
                              "list register error",
                              "list memory error",
                              "list instance error"};
    // Identifiers follow from the position in the table: 1007 for the first entry up to 1007 + 18
    // = 1025 for the last. An entry added in the middle would shift the numbers of those behind
    // it.
    for (int i = 0; i < vov::kNumberedMessageTypeCount; ++i) {
        EXPECT_EQ(vov::kNumberedMessageTypes[i].id, 1007 + i);
        EXPECT_STREQ(vov::kNumberedMessageTypes[i].type, expected[i]);
    }
    EXPECT_STREQ(vov::VOV_ID_QN_DEPRECATION, "/ZYL/Quillon/deprecated");
}

TEST(ReportHandlerTexts, EnvironmentValues) {
    struct SizeCase {
        const char* value;
        unsigned size;
    } sizes[] = {{nullptr, 4096}, {"0", 1}, {"1", 1}, {"abc", 1}, {"2", 2}, {"100", 100}};
    // An unset variable gives 4096. Zero and text that isn't a number both end up as 1, so the
    // queue has room for at least one report.
    for (const auto& c : sizes)
        EXPECT_EQ(vov::vov_report_handler::asyncQueueSizeFor(c.value), c.size);
    struct SilenceCase {
        const char* value;
        bool silenced;
    } silence[] = {{nullptr, false}, {"0", true}, {"-1", true},
                   {"no", true},     {"", true},  {"1", false}};
    // Unset and silenced are different things: without the variable the warnings stay, while a
    // value that doesn't read as a positive number, such as "no" or "-1", turns them off.
    for (const auto& c : silence)
        EXPECT_EQ(vov::vov_report_handler::deprecationSilencedBy(c.value), c.silenced)
            << (c.value ? c.value : "unset");
}

TEST(ReportHandler, NumberedTypesAreKnownToSystemC) {
    vov::vov_report_handler_instance();
    ReportCapture capture;
    // The numeric form finds the message type through the table entered into SystemC.
    sc_core::sc_report_handler::report(sc_core::SC_WARNING, 1017, "by number", "f", 1);
    // 1017 and 1025 are the entries at positions 10 and 18 of the table that starts at 1007.
    sc_core::sc_report_handler::report(sc_core::SC_WARNING, 1025, "by number", "f", 1);
    auto reports = capture.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, "parameter error");
    EXPECT_EQ(reports[1].type, "list instance error");
}

// A setting's reason waits until the setting's end decides: an error when the setting failed
// (it ends the program), else the warning it was. Other types and severities go out at once.
TEST(ReportHandler, HeldWarningsGoOutWithTheSeverityTheOutcomeGives) {
    vov::vov_report_handler* handler = vov::vov_report_handler_instance();
    // The actions for errors are shared by the whole process, so the previous ones are kept and
    // put back at the end of the test.
    const sc_core::sc_actions errorActions =
        sc_core::sc_report_handler::set_actions(sc_core::SC_ERROR, sc_core::SC_DISPLAY);
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed);
        ReportCapture capture;
        {
            // Holds back warnings of this one type. The error of the same type and the warning of
            // another type below pass straight through, which is why two reports are there before
            // the release.
            vov::HeldWarnings reason("parameter error");
            handler->warning("parameter error", "f.cpp", 1, "'%s': parameter not found", "x");
            handler->warning("other", "f.cpp", 2, "at once");
            handler->error("parameter error", "f.cpp", 3, "an error at once");
            const auto early = capture.reports();
            ASSERT_EQ(early.size(), 2u);
            EXPECT_EQ(early[0].message, "at once");
            EXPECT_EQ(early[1].severity, sc_core::SC_ERROR);
            // The held report goes out during this call, behind the two early ones, and so becomes
            // r[2]. Its type, formatted text and file are kept; only the severity depends on the
            // argument.
            reason.release(failed);
            // The holder is still in scope but has finished its work, so this warning is delivered
            // at once, even after a failed outcome.
            handler->warning("parameter error", "f.cpp", 4, "after the release");
        }
        const auto r = capture.reports();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[2].severity, failed ? sc_core::SC_ERROR : sc_core::SC_WARNING);
        EXPECT_EQ(r[2].type, "parameter error");
        EXPECT_EQ(r[2].message, "'x': parameter not found");
        EXPECT_EQ(r[2].file, "f.cpp");
        EXPECT_EQ(r[3].message, "after the release");
        EXPECT_EQ(r[3].severity, sc_core::SC_WARNING);
    }
    {
        // Not released: they go out as they were when the scope ends.
        ReportCapture capture;
        {
            // The inner block ends the holder's life while the capture is still installed;
            // otherwise the report sent by its destructor would be missed.
            vov::HeldWarnings reason("parameter error");
            handler->warning("parameter error", "f.cpp", 5, "kept");
            EXPECT_TRUE(capture.reports().empty());
        }
        const auto r = capture.reports();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].severity, sc_core::SC_WARNING);
    }
    sc_core::sc_report_handler::set_actions(sc_core::SC_ERROR, errorActions);
}

TEST(ReportHandler, FormattingAndSeverities) {
    vov::vov_report_handler* handler = vov::vov_report_handler_instance();
    ReportCapture capture;
    // With the terminating zero these texts need 1023, 1024 and 5001 bytes. Each has to arrive
    // uncut, and the longest is followed by more output, "-42", which must not get lost either.
    const std::string s1022(1022, 'a'), s1023(1023, 'b'), s5000(5000, 'c');
    handler->warning("t", "file.cpp", 7, "%s", s1022.c_str());
    handler->warning("t", "file.cpp", 7, "%s", s1023.c_str());
    handler->warning("t", nullptr, 7, "%s-%d", s5000.c_str(), 42);
    // A null format is accepted and gives an empty message, just like a format that expands to
    // nothing.
    handler->warning("t", "file.cpp", 7, nullptr);
    handler->warning("t", "file.cpp", 7, "%s", "");
    // Set for the type "e" alone, so the warnings of type "t" keep their usual actions.
    sc_core::sc_report_handler::set_actions("e", sc_core::SC_DO_NOTHING);  // no throw, no abort
    handler->error("e", "file.cpp", 8, "error %u", 3u);
    handler->fatal("e", "file.cpp", 9, "fatal %s", "x");
    auto r = capture.reports();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].message, s1022);
    EXPECT_EQ(r[1].message, s1023);
    EXPECT_EQ(r[2].message, s5000 + "-42");
    // The null file name of the third warning is replaced by a fixed text, so the record always
    // has a file to show.
    EXPECT_EQ(r[2].file, "(unknown)");
    EXPECT_EQ(r[3].message, "");
    EXPECT_EQ(r[4].message, "");
    EXPECT_EQ(r[5].severity, sc_core::SC_ERROR);
    EXPECT_EQ(r[5].message, "error 3");
    EXPECT_EQ(r[6].severity, sc_core::SC_FATAL);
    EXPECT_EQ(r[6].message, "fatal x");
    EXPECT_EQ(r[0].severity, sc_core::SC_WARNING);
}

TEST(ReportHandler, Verbosity) {
    vov::vov_report_handler* handler = vov::vov_report_handler_instance();
    ReportCapture capture;
    EXPECT_EQ(handler->get_verbosity_level(), 200);
    // A report passes when its level is no higher than the current one: 500 is dropped at 200, and
    // a plain info, which counts as 200, just passes.
    handler->info_verbose(500, "v", "f", 1, "dropped at 200");
    handler->info("v", "f", 1, "info at 200");
    // Setting a level returns the one it replaces.
    EXPECT_EQ(handler->set_verbosity_level(199), 200);
    handler->info("v", "f", 1, "dropped at 199");
    // Two filters apply in turn: 150 passes the handler's own limit of 199, but the report then
    // reaches SystemC as an info of level 200 and is above that same limit.
    handler->info_verbose(150, "v", "f", 1,
                          "verbose 150 at 199");  // SystemC drops it: an info is 200
    handler->set_verbosity_level(500);
    handler->info_verbose(500, "v", "f", 1, "verbose 500 at 500");
    EXPECT_EQ(capture.messagesOfType("v"),
              (std::vector<std::string>{"info at 200", "verbose 500 at 500"}));
    for (const auto& r : capture.reports()) EXPECT_EQ(r.severity, sc_core::SC_INFO);
}

TEST(ReportHandler, VerbosityFromEnvironment) {
    // The variable is in place before the handler is fetched, so a handler created by that call
    // finds it.
    setenv("QN_VOV_VERBOSITY_LEVEL", "500", 1);
    EXPECT_EQ(vov::vov_report_handler_instance()->get_verbosity_level(), 500);
}

TEST(ReportHandler, DeprecationSilencedFromEnvironment) {
    setenv("QN_VOV_DEPRECATION_WARNINGS", "0", 1);
    vov::vov_report_handler* handler = vov::vov_report_handler_instance();
    ReportCapture capture;
    handler->warning(vov::VOV_ID_QN_DEPRECATION, "f", 1, "old");
    handler->warning("other", "f", 1, "kept");
    auto r = capture.reports();
    ASSERT_EQ(r.size(), 2u);
    // A silenced warning still reaches SystemC's handler and is counted here. What changes is its
    // actions, which are empty, so nothing is displayed; other types keep theirs.
    EXPECT_EQ(r[0].actions, sc_core::SC_DO_NOTHING);
    EXPECT_NE(r[1].actions & sc_core::SC_DISPLAY, 0u);
}

TEST(ReportHandlerProgram, DeprecationHintOnceAtExit) {
    ProgramResult shown = runProgram(probe(), {"deprecated"}, kQuiet);
    EXPECT_EQ(shown.exitStatus, 0);
    // The text of the first warning is also the beginning of the second, "old feature used again",
    // so both are counted.
    EXPECT_EQ(occurrences(shown.out, "Warning: /ZYL/Quillon/deprecated: old feature used"), 2);
    EXPECT_EQ(
        occurrences(shown.out,
                    "You can turn off warnings about\n              Quillon deprecated features"),
        1);
    // The hint comes once for two warnings, and the position check below places it after the last
    // of them.
    EXPECT_EQ(occurrences(shown.out, vov::kDeprecationHint), 1);
    EXPECT_LT(shown.out.find("old feature used again"), shown.out.find("You can turn off"));

    ProgramResult silenced =
        runProgram(probe(), {"deprecated"}, withQuiet({{"QN_VOV_DEPRECATION_WARNINGS", "no"}}));
    EXPECT_EQ(silenced.exitStatus, 0);
    EXPECT_EQ(occurrences(silenced.out, "old feature"), 0);
    EXPECT_EQ(occurrences(silenced.out, "You can turn off"), 0);

    ProgramResult kept =
        runProgram(probe(), {"deprecated"}, withQuiet({{"QN_VOV_DEPRECATION_WARNINGS", "1"}}));
    EXPECT_EQ(occurrences(kept.out, "old feature used"), 2);
}

TEST(ReportHandlerProgram, AReportWithoutASourceFileShowsNoLocationLine) {
    const std::string log = ::testing::TempDir() + "report_locations.log";
    // On the console a blank line separates the reports. The location line belongs only to the
    // warning that was given a file, and the one after it must not inherit that place.
    const std::string expected =
        "Warning: probe: without a place\n"
        "\n"
        "Warning: probe: with a place\n"
        "In file: probe.cpp:5\n"
        "\n"
        "Warning: probe: without a place again\n";
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        std::map<std::string, std::string> env;
        if (async) env["QN_VOV_ENABLE_ASYNC_REPORT"] = "1";
        // The log of an earlier pass is removed, so the text compared below comes from this run
        // alone.
        std::remove(log.c_str());
        ProgramResult r = runProgram(probe(), {"locations", log}, withQuiet(env), {}, 30);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        // Searched for and not compared as a whole, since the program may print other lines around
        // the reports.
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        EXPECT_EQ(occurrences(r.out, "In file"), 1) << r.out;
        std::ifstream in(log);
        const std::string logged((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        // The log is compared in full. Its lines carry the simulated time in front and have no
        // blank lines between them, and the result is the same with and without the asynchronous
        // reporter.
        EXPECT_EQ(logged,
                  "0 s: Warning: probe: without a place\n"
                  "0 s: Warning: probe: with a place\n"
                  "In file: probe.cpp:5\n"
                  "0 s: Warning: probe: without a place again\n");
    }
}

TEST(ReportHandlerProgram, ReportBeforeInitialisationEndsTheProcess) {
    ProgramResult r = runProgram(probe(), {"uninitialised"}, kQuiet);
    // The probe would return 0 after its report, so the status of 1 shows that the process ended
    // inside the attempt to report. The reason goes to the error stream, and the report itself is
    // never displayed.
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(
        r.err,
        "Fatal: simulation not properly initialized: did you forget to call vov_initialize()?\n");
    EXPECT_EQ(occurrences(r.out, "never shown"), 0);
}

TEST(ReportHandlerProgram, AsyncReporterLosesNothingAtExit) {
    // Queues of 1 and 3 entries are far smaller than the flood, so the reporting threads keep
    // meeting a full queue. Unset means 4096, which could take all 1200 reports at once and leave
    // many of them to be shown at exit.
    struct Case {
        const char* maxSize;
    } cases[] = {{"1"}, {"3"}, {nullptr}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env{{"QN_VOV_ENABLE_ASYNC_REPORT", ""}};
        if (c.maxSize) env["QN_VOV_ASYNC_REPORT_MAX_SIZE"] = c.maxSize;
        ProgramResult r = runProgram(probe(), {"flood", "4", "300"}, withQuiet(env), {}, 60);
        ASSERT_EQ(r.exitStatus, 0) << (c.maxSize ? c.maxSize : "unset") << "\n" << r.err;
        // Four threads with 300 reports each.
        EXPECT_EQ(occurrences(r.out, "Warning: probe: thread "), 1200);
        // Each thread's reports keep their order.
        for (int t = 0; t < 4; ++t) {
            // Starts again for each thread, because the threads may interleave freely and only the
            // order within one of them is fixed.
            size_t last = 0;
            // Steps of 37 sample nine reports per thread, from 0 to 296, which keeps the number of
            // searches in the long output small.
            for (int i = 0; i < 300; i += 37) {
                const size_t at = r.out.find("thread " + std::to_string(t) + " report " +
                                             std::to_string(i) + "\n");
                ASSERT_NE(at, std::string::npos);
                EXPECT_GE(at, last);
                last = at;
            }
        }
    }
}

TEST(ReportHandlerProgram, AsyncReporterKeepsGoingAfterAThrowingReport) {
    // A queue of one: an entry that stopped the worker would stall the next report for good.
    ProgramResult r = runProgram(
        probe(), {"throw"},
        withQuiet({{"QN_VOV_ENABLE_ASYNC_REPORT", "1"}, {"QN_VOV_ASYNC_REPORT_MAX_SIZE", "1"}}), {},
        30);
    ASSERT_EQ(r.exitStatus, 0);
    // The "caught" line is printed by the probe's own catch block, so the exception has to arrive
    // in the thread that made the report, even with the asynchronous reporter. The five warnings
    // after each error show that reporting goes on.
    for (int round = 0; round < 3; ++round) {
        // SystemC's actions for an error: log, cache and throw (no display).
        EXPECT_EQ(occurrences(r.out, "caught error " + std::to_string(round)), 1) << round;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(occurrences(r.out, "after error " + std::to_string(round) + " report " +
                                             std::to_string(i) + "\n"),
                      1);
    }
}

TEST(ReportHandlerProgram, AsyncFatalReportIsShownBeforeTheAbort) {
    ProgramResult r =
        runProgram(probe(), {"fatal"}, withQuiet({{"QN_VOV_ENABLE_ASYNC_REPORT", "1"}}), {}, 30);
    // The probe returns 0 if the fatal call comes back, so any other status means that the process
    // ended there.
    EXPECT_NE(r.exitStatus, 0);
    // The warning was reported first and may still be queued when the fatal report comes; it has
    // to be shown as well before the process ends.
    EXPECT_EQ(occurrences(r.out, "before the fatal report"), 1);
    EXPECT_EQ(occurrences(r.out, "Fatal: probe: the end"), 1);
}
