// The run statistics: the block's exact text for chosen figures, and the start, collection
// and single printing of the statistics of a run.
#include <array>
#include <cstdlib>

#include "tests/engine_servers/ServersBench.h"

using namespace servers;
using vov::EngineLimits;
using Times = vov::EngineLimitsHost::HostTimes;

namespace {

// Takes plain microsecond counts in the order user, system, wall, the same order as the start and
// end arrays of the cases below.
Times times(uint64_t user, uint64_t system, uint64_t wall) {
    Times t;
    t.userMicros = user;
    t.systemMicros = system;
    t.wallMicros = wall;
    return t;
}

// Constructing the fixture installs the vov report handler and raises its verbosity to 500 before
// a test body runs, so the trace messages of the statistics calls get through to `capture`, where
// tests compare them.
struct StatisticsBench : ::testing::Test {
    StatisticsBench() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        vov::vov_report_handler_instance()->set_verbosity_level(500);
    }
    qntest::ReportCapture capture;
};

using Statistics = StatisticsBench;

}  // namespace

// Each case compares the whole block as one string, so column widths, line order, rounding and the
// closing rule are all fixed. A change to the layout has to be made in every expected text.
TEST(StatisticsText, BlockForChosenFigures) {
    struct Case {
        // Shown by a failing comparison to tell which case it was.
        const char* what;
        std::string name;
        double simulated;
        // Only the differences reach the text. With user time going from 1000000 to 1500000 the
        // block shows 0.500000s, and equal start and end values show zero whatever their size.
        std::array<uint64_t, 3> start, end;  // user, system, wall in microseconds
        // When true, the block gains the performance index line and rates are given in MIPS even
        // when they are tiny.
        bool hasSubsystems;
        // A map, so cores print in name order: "b.cpu" is listed before "a.cpu" in a case below
        // and still comes second in the text.
        std::map<std::string, uint64_t> counts;
        const char* text;
    };
    // A rate is the count divided by user plus system time. The unit follows the rate, not the
    // count, and is chosen before rounding: over 2 s of CPU time 2000000 instructions give 1.00
    // MIPS, while 1999999 give 999999.5 per second and print as 1000.00 KIPS. Zero CPU time gives
    // a rate of 0.00 instead of a division by zero. The performance index is simulated time over
    // wall time, 2.0 / 4.0 = 0.50, and 0.00 without wall time.
    const Case cases[] = {
        {"zero CPU time",
         "Top",
         0.000125,
         {7, 3, 0},
         {7, 3, 2500000},
         false,
         {{"top.cpu", 1234ull}},
         "\n"
         "--- Top statistics: -----------------------------------------------------------\n"
         "Simulated time                          : 0.000125s\n"
         "User time                               : 0.000000s\n"
         "System time                             : 0.000000s\n"
         "Wall time                               : 2.500000s\n"
         "top.cpu                                 :   0.00 KIPS (        1234 Inst)\n"
         "-------------------------------------------------------------------------------\n"},
        {"small counts give KIPS",
         "Platform10",
         1.5,
         {1000000, 500000, 100},
         {1500000, 1000000, 2000100},
         false,
         {{"b.cpu", 999999ull}, {"a.cpu", 250000ull}},
         "\n"
         "--- Platform10 statistics: ----------------------------------------------------\n"
         "Simulated time                          : 1.500000s\n"
         "User time                               : 0.500000s\n"
         "System time                             : 0.500000s\n"
         "Wall time                               : 2.000000s\n"
         "a.cpu                                   : 250.00 KIPS (      250000 Inst)\n"
         "b.cpu                                   : 1000.00 KIPS (      999999 Inst)\n"
         "-------------------------------------------------------------------------------\n"},
        {"large counts give MIPS",
         "Top",
         0.25,
         {0, 0, 0},
         {1500000, 500000, 3000000},
         false,
         {{"cpu1", 2000000ull}, {"cpu0", 5000000ull}, {"cpu2", 1999999ull}},
         "\n"
         "--- Top statistics: -----------------------------------------------------------\n"
         "Simulated time                          : 0.250000s\n"
         "User time                               : 1.500000s\n"
         "System time                             : 0.500000s\n"
         "Wall time                               : 3.000000s\n"
         "cpu0                                    :   2.50 MIPS (     5000000 Inst)\n"
         "cpu1                                    :   1.00 MIPS (     2000000 Inst)\n"
         "cpu2                                    : 1000.00 KIPS (     1999999 Inst)\n"
         "-------------------------------------------------------------------------------\n"},
        {"subsystems: MIPS and the performance index",
         "Top",
         2.0,
         {0, 0, 0},
         {1000000, 0, 4000000},
         true,
         {{"cpu", 1000ull}},
         "\n"
         "--- Top statistics: -----------------------------------------------------------\n"
         "Simulated time                          : 2.000000s\n"
         "User time                               : 1.000000s\n"
         "System time                             : 0.000000s\n"
         "Wall time                               : 4.000000s\n"
         "Performance index                       : 0.50\n"
         "cpu                                     :   0.00 MIPS (        1000 Inst)\n"
         "-------------------------------------------------------------------------------\n"},
        {"subsystems without wall time",
         "Top",
         1.0,
         {5, 5, 5},
         {5, 5, 5},
         true,
         {{"cpu", 77ull}},
         "\n"
         "--- Top statistics: -----------------------------------------------------------\n"
         "Simulated time                          : 1.000000s\n"
         "User time                               : 0.000000s\n"
         "System time                             : 0.000000s\n"
         "Wall time                               : 0.000000s\n"
         "Performance index                       : 0.00\n"
         "cpu                                     :   0.00 MIPS (          77 Inst)\n"
         "-------------------------------------------------------------------------------\n"},
        {"long name, no cores",
         std::string(62, 'N'),
         0.0,
         {0, 0, 0},
         {0, 0, 0},
         false,
         {},
         "\n"
         "--- NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN statistics: \n"
         "Simulated time                          : 0.000000s\n"
         "User time                               : 0.000000s\n"
         "System time                             : 0.000000s\n"
         "Wall time                               : 0.000000s\n"
         "-------------------------------------------------------------------------------\n"},

    };
    for (const Case& c : cases) {
        // No start counts are passed here, so each core's full count enters its rate.
        EXPECT_EQ(EngineLimits::formatStatistics(
                      c.name, c.simulated, times(c.start[0], c.start[1], c.start[2]),
                      times(c.end[0], c.end[1], c.end[2]), c.hasSubsystems, c.counts),
                  c.text)
            << c.what;
    }
}

// The rate counts the instructions past each core's start count; the total is what is shown.
TEST(StatisticsText, RatesCountTheInstructionsPastTheStartCounts) {
    // "fresh" has no entry in `start`, which covers a core without a known start count: it is
    // treated as having started from zero.
    const std::map<std::string, uint64_t> counts{
        {"restored", 7000000ull}, {"fresh", 3000000ull}, {"behind", 500ull}};
    // "behind" went below its start (a reset to 0 since): all of its count is this run's.
    const std::map<std::string, uint64_t> start{{"restored", 3000000ull}, {"behind", 900ull}};
    // CPU time is 1.5 + 0.5 = 2 s. "restored" gets (7000000 - 3000000) / 2 = 2.00 MIPS, "fresh"
    // 3000000 / 2 = 1.50 MIPS and "behind" 500 / 2 = 0.25 KIPS. Subtracting 900 from 500 in
    // unsigned arithmetic would wrap to a huge count, which is why a count below its start needs
    // its own treatment.
    EXPECT_EQ(EngineLimits::formatStatistics("Top", 1.0, times(0, 0, 0),
                                             times(1500000, 500000, 2000000), false, counts, start),
              "\n"
              "--- Top statistics: -----------------------------------------------------------\n"
              "Simulated time                          : 1.000000s\n"
              "User time                               : 1.500000s\n"
              "System time                             : 0.500000s\n"
              "Wall time                               : 2.000000s\n"
              "behind                                  :   0.25 KIPS (         500 Inst)\n"
              "fresh                                   :   1.50 MIPS (     3000000 Inst)\n"
              "restored                                :   2.00 MIPS (     7000000 Inst)\n"
              "-------------------------------------------------------------------------------\n");
}

TEST(StatisticsText, HeadingDashesFollowTheNameLength) {
    // Pairs of name length and expected dashes. The heading is filled up to 79 characters: "--- "
    // takes 4 and " statistics: " 13, so a name of 10 leaves 52. From 62 characters on nothing is
    // left, and longer names must give no dashes rather than a negative length; the name itself is
    // not cut.
    const std::pair<size_t, size_t> cases[] = {{10, 52}, {1, 61}, {61, 1}, {62, 0}, {70, 0}};
    for (const auto& c : cases) {
        const std::string name(c.first, 'x');
        const std::string text =
            EngineLimits::formatStatistics(name, 0, Times(), Times(), false, {});
        // The search starts at index 1 to step over the newline that opens the block, so the
        // substring ends with the newline that closes the heading.
        EXPECT_EQ(text.substr(0, text.find('\n', 1) + 1),
                  "\n--- " + name + " statistics: " + std::string(c.second, '-') + "\n")
            << c.first;
    }
}

// Walks the full sequence of request, start, collection and print against a fake clock, with cores
// that can and cannot be counted.
TEST_F(Statistics, StartedCollectedAndPrintedOnce) {
    TestCore a, b, failing, dsp;
    a.instructions = 10;
    b.instructions = 4000000;
    failing.countStatus = ksnapi::SKIV_STATUS_CmdNotSupported;
    dsp.instructions = 6;
    LimitsHost host;
    // With the fake clock the block's times are exact: the expected text shows one step between
    // start and collection, 2 s of user time and 4 s of wall time.
    host.fakeClock = true;
    host.userStep = 2000000;
    host.wallStep = 4000000;
    host.subsystems = true;
    host.simulated = 8;
    // Two records of one name: the later count stays. Cores that cannot count are left out.
    host.software = {{0, "cpu"}, {1, "cpu"}, {2, "nocount"}, {3, "missing"}, {4, "dsp"}};
    // Id 3 is left out on purpose, so the record "missing" has no core behind it, while id 2 has a
    // core whose count fails. Neither may appear in the block.
    host.byId = {{0, &a}, {1, &b}, {2, &failing}, {4, &dsp}};

    // The request has to come before the start; without it the later calls print nothing.
    host.limits.setStatisticsRequest(true);
    host.limits.initStatistics();
    // The block must still show the performance index (8 / 4 = 2.00) and MIPS for the 6
    // instructions of "dsp", although the host no longer reports subsystems at collection.
    host.subsystems = false;  // taken at the start
    host.limits.collectStatistics();
    testing::internal::CaptureStdout();
    host.limits.printStatistics();
    host.limits.printStatistics();  // printed once
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\n"
              "--- Top statistics: -----------------------------------------------------------\n"
              "Simulated time                          : 8.000000s\n"
              "User time                               : 2.000000s\n"
              "System time                             : 0.000000s\n"
              "Wall time                               : 4.000000s\n"
              "Performance index                       : 2.00\n"
              "cpu                                     :   2.00 MIPS (     4000000 Inst)\n"
              "dsp                                     :   0.00 MIPS (           6 Inst)\n"
              "-------------------------------------------------------------------------------\n");
    // Printing clears the request, and that is what keeps the second call silent.
    EXPECT_FALSE(host.limits.statisticsRequested());
    const std::vector<std::string> traces{
        "initStatistics(): m_statEnabled=true", "collectStatistics(): m_statEnabled=true",
        "printStatistics(): m_statEnabled=true", "printStatistics(): m_statEnabled=false"};
    // The first print still traces true because the flag is cleared after the trace; the second
    // traces false. The comparison also fixes the order and that no further message of this type
    // appears.
    EXPECT_EQ(capture.messagesOfType("SimulationEngine"), traces);
}

// After a restore the cores count on from the saved state: the run's rate counts only what ran
// since the restore, the count shown stays the total.
TEST_F(Statistics, AfterARestoreTheRateCountsThisRunOnly) {
    TestCore cpu, late;
    LimitsHost host;
    host.fakeClock = true;
    host.userStep = 2000000;
    host.wallStep = 2000000;
    host.software = {{0, "cpu"}, {1, "late"}};
    host.byId = {{0, &cpu}, {1, &late}};
    host.limits.setStatisticsRequest(true);
    host.limits.initStatistics();
    // Set after the start of statistics and before the run start is marked, as a restore would do
    // it.
    cpu.instructions = 3000000;                              // the restored state's count
    late.countStatus = ksnapi::SKIV_STATUS_CmdNotSupported;  // no count at the restore
    // Takes the counts that the rates are measured from: 3000000 for "cpu" and none for "late",
    // whose count fails at this moment.
    host.limits.markStatisticsRunStart();
    cpu.instructions += 4000000;
    // Has to work again before the collection, or "late" would be missing from the block. With no
    // start count its whole 2000000 over 2 s gives 1.00 MIPS.
    late.countStatus = ksnapi::SKIV_STATUS_OK;
    late.instructions = 2000000;
    host.limits.collectStatistics();
    testing::internal::CaptureStdout();
    host.limits.printStatistics();
    const std::string out = testing::internal::GetCapturedStdout();
    // The total shown is 3000000 + 4000000, while the rate uses only the 4000000 past the mark,
    // over 2 s.
    EXPECT_NE(
        out.find("cpu                                     :   2.00 MIPS (     7000000 Inst)\n"),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find("late                                    :   1.00 MIPS (     2000000 Inst)\n"),
        std::string::npos)
        << out;

    // A run without a restore keeps every instruction in the rate, whatever the count at the
    // start of statistics.
    LimitsHost again;
    again.fakeClock = true;
    again.userStep = 2000000;
    again.software = {{0, "cpu"}};
    again.byId = {{0, &cpu}};
    again.limits.setStatisticsRequest(true);
    // `cpu` already stands at 7000000 here and no run start is marked, so the rate is 7000000 / 2
    // s = 3.50 MIPS. Taking start counts in initStatistics() would make it zero.
    again.limits.initStatistics();
    again.limits.collectStatistics();
    testing::internal::CaptureStdout();
    again.limits.printStatistics();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("3.50 MIPS (     7000000 Inst)"),
              std::string::npos);
}

TEST_F(Statistics, NotRequestedPrintsNothing) {
    TestCore a;
    LimitsHost host;
    host.software = {{0, "cpu"}};
    host.byId = {{0, &a}};
    // setStatisticsRequest() is not called, yet the three calls must be harmless.
    host.limits.initStatistics();
    host.limits.collectStatistics();
    testing::internal::CaptureStdout();
    host.limits.printStatistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The trace is written even when nothing is printed.
    EXPECT_EQ(capture.count("SimulationEngine", "printStatistics(): m_statEnabled=false"), 1);
}

TEST_F(Statistics, RealHostTimesGiveAPlausibleBlock) {
    LimitsHost host;
    host.limits.setStatisticsRequest(true);
    host.limits.initStatistics();
    // Spins on the steady clock for at least 30 ms, so the measured wall time has a known lower
    // bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < until) {
    }
    host.limits.collectStatistics();
    testing::internal::CaptureStdout();
    host.limits.printStatistics();
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t at = out.find("Wall time                               : ");
    // Ends the test here on failure, since `at` is used as an offset below.
    ASSERT_NE(at, std::string::npos) << out;
    // The label is padded to 40 characters and followed by ": ", so the number starts 42 past the
    // match; atof stops at the trailing "s".
    const double wall = std::atof(out.c_str() + at + 42);
    // The bounds are loose, 1 ms below the wait and far above it, so that a busy machine passes
    // while a wrong time unit does not.
    EXPECT_GE(wall, 0.029);
    EXPECT_LT(wall, 10.0);
}
