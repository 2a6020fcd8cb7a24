// RunResult limits and run statistics of the test platform program: --timelimit, --cpulimit,
// --cyclelimit and --stat.
#include <signal.h>

#include <regex>
#include <string>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"

using namespace e2e;

namespace {

const std::string kReason = "Simulation is stopping. Reason: ";

struct LimitCase {
    const char* name;
    std::vector<std::string> args;
    std::string reason;
    double minSeconds;  // the run lasts at least this long (wall clock)
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

double secondsOf(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

class HostLimits : public ::testing::TestWithParam<LimitCase> {};

// The cores run flat out, so host CPU time grows as fast as the wall clock.
TEST_P(HostLimits, StopTheRunWithTheirReason) {
    const LimitCase& c = GetParam();
    RunResult r;
    const double seconds = secondsOf([&] { r = run(c.args, 60); });
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has(kReason + c.reason)) << r;
    EXPECT_EQ(r.count(kReason), 1u) << r;
    EXPECT_GE(seconds, c.minSeconds) << r;
    EXPECT_LT(seconds, 40.0) << r;
    const CoreEnd cpu0 = coreEnd(r, kCpu0);
    ASSERT_TRUE(cpu0.found) << r;
    if (c.minSeconds > 0) {
        EXPECT_GT(cpu0.instructions, 100u) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, HostLimits,
    ::testing::Values(
        LimitCase{"WallClock", {"--timelimit", "1"}, "Run time has been exceeded.", 1.0},
        LimitCase{"WallClockFraction", {"--timelimit", "0.5"}, "Run time has been exceeded.", 0.5},
        LimitCase{
            "WallClockZeroStopsAtOnce", {"--timelimit", "0"}, "Run time has been exceeded.", 0},
        LimitCase{"Cpu", {"--cpulimit", "1"}, "CPU time has been exceeded.", 1.0},
        // The smaller limit is waited for and is the one reported.
        LimitCase{"CpuBeforeWallClock",
                  {"--cpulimit", "1", "--timelimit", "30"},
                  "CPU time has been exceeded.",
                  1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CycleLimit, StepsTheFirstCoreByThatManyCyclesAndEndsTheRun) {
    // The limit thread asks for the step while the run is already under way, so the core has
    // run some instructions of its own before the step lands: the step ends the run, long
    // before the simulated-time guard (a million instructions) would.
    const RunResult r = run({"--cyclelimit", "10", "--simlimit", "0.01"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has("Simulated time has been exceeded")) << r;
    EXPECT_FALSE(r.has("SKIVExecSingleStep(..) returned error")) << r;
    EXPECT_TRUE(r.has(kReason + "Cycle limit has been reached.")) << r;
    EXPECT_EQ(r.count(kReason), 1u) << r;
    const CoreEnd cpu0 = coreEnd(r, kCpu0);
    ASSERT_TRUE(cpu0.found) << r;
    EXPECT_GE(cpu0.instructions, 10u) << r;
    EXPECT_LT(cpu0.instructions, 1000000u) << r;
    EXPECT_EQ(cpu0.pc, 4 * cpu0.instructions) << r;
}

TEST(CycleLimit, AnyCountStartsAtOnceAndTheFirstCtrlCEndsIt) {
    // "-5" read as unsigned, and the largest count: both start, and the simulated-time limit
    // ends the run.
    for (const char* count : {"18446744073709551611", "18446744073709551615"}) {
        RunResult r;
        const double seconds = secondsOf([&] {
            r = run({"--cyclelimit", count, "--simlimit", "0.00001"}, 60);
        });
        ASSERT_EQ(r.status, 0) << r;
        EXPECT_TRUE(r.has("Simulated time has been exceeded")) << r;
        EXPECT_EQ(r.count(kReason), 1u) << "a cycle limit not reached gives no reason\n" << r;
        EXPECT_LT(seconds, 20.0) << r;
    }
    // Ctrl-C as the steps are asked for: the run that follows ends at once, as one under way.
    qntest::RunningProgram program(qntest::testPlatformPath(),
                                   {"--cyclelimit", "18446744073709551611"},
                                   {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                    {"ZYL_DISABLE_ANALYTICS", "1"},
                                    {"QN_VOV_VERBOSITY_LEVEL", "500"}});
    ASSERT_TRUE(program.waitForOutput("initCpuTimeLimits()")) << program.out << program.err;
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(20), 0) << program.out << program.err;
    EXPECT_NE(program.out.find("Stopping simulation..."), std::string::npos) << program.out;
    EXPECT_EQ(program.out.find("Terminating"), std::string::npos) << program.out;
}

namespace {

// A number printed with "%.Nf" (leading blanks of a field width allowed).
bool isFixed(std::string text, size_t decimals) {
    text.erase(0, text.find_first_not_of(' '));
    const size_t dot = text.find('.');
    if (dot == 0 || dot == std::string::npos || text.size() - dot - 1 != decimals) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "%-40s: " and the rest.
std::string valueOf(const std::string& line, const std::string& label) {
    std::string padded = label;
    padded.resize(40, ' ');
    padded += ": ";
    return line.compare(0, padded.size(), padded) == 0 ? line.substr(padded.size())
                                                       : "(not a row of " + label + ")";
}

}  // namespace

TEST(Statistics, PrintTheBlockWhenTheRunEnds) {
    const RunResult r = run({"--stat", "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    // The heading: an empty line, the engine's name and dashes up to 62 characters after it.
    const size_t at = r.out.find(" statistics: ");
    ASSERT_NE(at, std::string::npos) << r;
    const size_t start = r.out.rfind("\n--- ", at);
    ASSERT_NE(start, std::string::npos) << r;
    ASSERT_GE(start, 1u);
    EXPECT_EQ(r.out[start - 1], '\n') << "no empty line before the block\n" << r;
    const std::vector<std::string> lines = linesOf(r.out.substr(start + 1));
    ASSERT_GE(lines.size(), 9u) << r;
    const std::string name = r.out.substr(start + 5, at - start - 5);
    EXPECT_EQ(lines[0], "--- " + name + " statistics: " +
                            std::string(name.size() >= 62 ? 0 : 62 - name.size(), '-'));

    EXPECT_EQ(valueOf(lines[1], "Simulated time"), "0.000001s");
    for (size_t i = 2; i <= 4; ++i) {
        const std::string label = i == 2 ? "User time" : i == 3 ? "System time" : "Wall time";
        const std::string value = valueOf(lines[i], label);
        EXPECT_TRUE(!value.empty() && value.back() == 's' &&
                    isFixed(value.substr(0, value.size() - 1), 6))
            << lines[i];
    }
    // An exported subsystem is registered: the performance index and MIPS rows.
    EXPECT_TRUE(isFixed(valueOf(lines[5], "Performance index"), 2)) << lines[5];
    for (size_t i = 6; i <= 7; ++i) {
        const std::string value = valueOf(lines[i], i == 6 ? kCpu0 : kCpu1);
        const std::string tail = " MIPS (         100 Inst)";
        ASSERT_GT(value.size(), tail.size()) << lines[i];
        EXPECT_EQ(value.substr(value.size() - tail.size()), tail) << lines[i];
        const std::string rate = value.substr(0, value.size() - tail.size());
        EXPECT_GE(rate.size(), 6u) << lines[i];
        EXPECT_TRUE(isFixed(rate, 2)) << lines[i];
    }
    EXPECT_EQ(lines[8], std::string(79, '-'));

    // Without --stat: no block.
    const RunResult plain = run({"--simlimit", kOneMicrosecond});
    EXPECT_EQ(plain.out.find(" statistics: "), std::string::npos) << plain;
}

namespace {

// The number before the first match of a pattern's one group, or -1.
double numberAfter(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1.0;
    return std::stod(m[1]);
}

}  // namespace

// A restored run counts on from the saved instructions: the count shown is the total, and the
// rate is this run's instructions over this run's processor time.
TEST(Statistics, ARestoredRunRatesOnlyItsOwnInstructions) {
    TempDir dir;
    const std::string cp = dir.sub("cp");
    const std::string runFor = "0.002";  // 200000 instructions per core
    RunResult r = run({"--save", cp, "--simlimit", runFor});
    ASSERT_EQ(r.status, 0) << r;
    r = run({"--restore", cp, "--stat", "--simlimit", runFor});
    ASSERT_EQ(r.status, 0) << r;
    const double user = numberAfter(r.out, "User time +: ([0-9.]+)s");
    const double system = numberAfter(r.out, "System time +: ([0-9.]+)s");
    const double mips = numberAfter(r.out, kCpu0 + " +: +([0-9.]+) MIPS \\( +400000 Inst\\)");
    ASSERT_GE(user, 0) << r;
    ASSERT_GE(system, 0) << r;
    ASSERT_GE(mips, 0) << r;
    const double cpu = user + system;
    ASSERT_GT(cpu, 0) << r;
    // The rate is printed to 0.01 MIPS; the whole count would give twice the rate.
    EXPECT_NEAR(mips, 200000 / cpu / 1e6, 0.006 + 0.02 * 200000 / cpu / 1e6) << r;
}
