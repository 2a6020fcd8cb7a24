// Time as firmware reads it from the peripheral timers: the two interval timers, the dual
// timer's two counters and the watchdog. A processor runs ahead of SystemC time within its
// quantum; by default a timer read there gives the time of the quantum's start, so reads a few
// cycles apart see one count, and a one-shot started there counts from the quantum's start.
// With the scheduler's timer local time (QN_VOV_ENABLE_TIMER_LOCAL_TIME=1, which takes effect
// only with temporal decoupling on, TARVEX_DISABLE_TA=0; the program sets TARVEX_DISABLE_TA=1
// when it is unset) a read gives the time at the processor's own point, cycle for cycle with
// the system timer, and a one-shot expires its count after its start. The start-up's other
// timing settings are reported and change nothing a firmware sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tests/board_firmware/BoardArgs.h"

namespace {

using boardfw::quietBoardWith;

const char* const kImages[] = {"timer_reads", "timer_reads_os"};
const char* const kTimers[] = {"timer0", "timer1", "dual timer 1", "dual timer 2", "watchdog"};
constexpr uint32_t kOneShot = 1000;  // the image's one-shot count
constexpr uint32_t kEntryAllowance = 64;

struct Reads {
    // Per timer: (the peripheral's step, the system timer's step) between two reads.
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> steps;
    std::vector<uint32_t> oneShot;   // cycles from each one-shot's start to its interrupt
    std::vector<std::string> lines;  // the image's own lines
};

Reads readsOf(const boardfw::BoardRun& run) {
    Reads r;
    for (const std::string& line : run.lines) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        std::istringstream in(line.substr(colon + 2));
        if (name == "one-shot") {
            r.lines.push_back(line);
            for (uint32_t v; in >> v;) r.oneShot.push_back(v);
        } else if (std::find(std::begin(kTimers), std::end(kTimers), name) != std::end(kTimers)) {
            r.lines.push_back(line);
            uint32_t a = 0, b = 0;
            char slash = 0;
            while (in >> a >> slash >> b) r.steps[name].emplace_back(a, b);
        }
    }
    return r;
}

// Every variable the table sets, unset unless a row gives it.
const char* const kSettings[] = {"TARVEX_DISABLE_TA",
                                 "QN_VOV_ENABLE_TIMER_LOCAL_TIME",
                                 "TARVEX_AUTO_SYNC",
                                 "TARVEX_DISABLE_NON_DMI_AUTO_SYNC",
                                 "TARVEX_DISABLE_GENERIC_TIMERS_AUTO_SYNC",
                                 "TARVEX_DISABLE_BARRIER_AUTO_SYNC",
                                 "QN_VOV_VERBOSITY_LEVEL",
                                 "VOV_EVS_VERBOSE"};

boardfw::BoardRun runImage(const std::string& image,
                           const std::map<std::string, std::string>& settings) {
    std::map<std::string, std::string> env;
    for (const char* name : kSettings) env[name] = "";
    for (const auto& [name, value] : settings) env[name] = value;
    return boardfw::runBoard(quietBoardWith({"-a", "cpu0=" + boardfw::image(image)}), env);
}

// The reads at the processor's own point: each step the system timer's, and every one-shot
// its count after its start.
void expectLocalTime(const Reads& r) {
    for (const char* timer : kTimers) {
        SCOPED_TRACE(timer);
        const auto& steps = r.steps.at(timer);
        ASSERT_EQ(steps.size(), 23u);
        for (const auto& [peripheral, processor] : steps) EXPECT_EQ(peripheral, processor);
    }
    ASSERT_EQ(r.oneShot.size(), 8u);
    for (uint32_t took : r.oneShot) {
        EXPECT_EQ(took, r.oneShot.front());
        EXPECT_GE(took, kOneShot);
        EXPECT_LT(took, kOneShot + kEntryAllowance);
    }
}

// The reads at the quantum's start: within a quantum the count stands still (a step is 0, or
// a quantum's worth where a boundary passed), and a one-shot's interrupt comes as early as the
// point of its start in the quantum was late.
void expectQuantumTime(const Reads& r) {
    for (const char* timer : kTimers) {
        SCOPED_TRACE(timer);
        const auto& steps = r.steps.at(timer);
        ASSERT_EQ(steps.size(), 23u);
        size_t still = 0;
        for (const auto& [peripheral, processor] : steps) {
            EXPECT_NE(peripheral, processor);
            still += peripheral == 0;
        }
        EXPECT_GE(still, 20u);
    }
    ASSERT_EQ(r.oneShot.size(), 8u);
    EXPECT_LT(*std::min_element(r.oneShot.begin(), r.oneShot.end()), kOneShot);
    EXPECT_NE(*std::min_element(r.oneShot.begin(), r.oneShot.end()),
              *std::max_element(r.oneShot.begin(), r.oneShot.end()));
}

TEST(BoardTimerReads, PeripheralTimersGiveTheProcessorsLocalTimeOnlyWithTheSetting) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> settings;
        bool localTime;
    };
    const Case cases[] = {
        {"no setting", {}, false},
        {"local time alone: the program leaves temporal decoupling off",
         {{"QN_VOV_ENABLE_TIMER_LOCAL_TIME", "1"}},
         false},
        {"temporal decoupling alone", {{"TARVEX_DISABLE_TA", "0"}}, false},
        {"local time with temporal decoupling",
         {{"TARVEX_DISABLE_TA", "0"}, {"QN_VOV_ENABLE_TIMER_LOCAL_TIME", "1"}},
         true},
        {"local time with temporal decoupling off by hand",
         {{"TARVEX_DISABLE_TA", "1"}, {"QN_VOV_ENABLE_TIMER_LOCAL_TIME", "1"}},
         false},
        {"local time given as other than 1",
         {{"TARVEX_DISABLE_TA", "0"}, {"QN_VOV_ENABLE_TIMER_LOCAL_TIME", "yes"}},
         false},
    };
    for (const char* image : kImages) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(image) + ", " + c.what);
            const boardfw::BoardRun run = runImage(image, c.settings);
            EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
            const Reads r = readsOf(run);
            ASSERT_EQ(r.steps.size(), 5u) << run.result.out;
            if (c.localTime)
                expectLocalTime(r);
            else
                expectQuantumTime(r);
        }
    }
}

// The automatic synchronisation settings are read and reported at start-up (at verbosity 500)
// and nothing else: the image's lines are those of a run without them, with local time off and
// on.
TEST(BoardTimerReads, TheAutomaticSynchronisationSettingsChangeNothingAFirmwareSees) {
    const char* const settings[] = {"TARVEX_AUTO_SYNC", "TARVEX_DISABLE_NON_DMI_AUTO_SYNC",
                                    "TARVEX_DISABLE_GENERIC_TIMERS_AUTO_SYNC",
                                    "TARVEX_DISABLE_BARRIER_AUTO_SYNC"};
    const std::map<std::string, std::string> localTime = {{"TARVEX_DISABLE_TA", "0"},
                                                          {"QN_VOV_ENABLE_TIMER_LOCAL_TIME", "1"}};
    for (const char* image : kImages) {
        for (const bool local : {false, true}) {
            const std::map<std::string, std::string> base =
                local ? localTime : std::map<std::string, std::string>{};
            const Reads without = readsOf(runImage(image, base));
            ASSERT_EQ(without.steps.size(), 5u);
            for (const char* setting : settings) {
                SCOPED_TRACE(std::string(image) + ", " + setting + (local ? ", local time" : ""));
                std::map<std::string, std::string> env = base;
                env[setting] = "1";
                env["QN_VOV_VERBOSITY_LEVEL"] = "500";
                const boardfw::BoardRun run = runImage(image, env);
                EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
                EXPECT_NE(run.result.out.find("Info: KDR_TQB2_QXEv8M_QKT: " + std::string(setting) +
                                              "=1\n"),
                          std::string::npos)
                    << run.result.out;
                EXPECT_EQ(readsOf(run).lines, without.lines);
            }
        }
    }
}

// The scheduler's timer trace (group 0x010 of VOV_EVS_VERBOSE) is an information report at
// verbosity 500: shown with QN_VOV_VERBOSITY_LEVEL=500, not at the default level, and not for
// another group.
TEST(BoardTimerReads, TheTimerTraceShowsAtVerbosity500) {
    const std::string counter = "name=KDR_TQB2_QXEv8M_QKT.kdr_tqb2.tqb2_nubra_dualtimer.counter0";
    struct Case {
        const char* flags;
        const char* level;
        bool shown;
    };
    for (const Case& c : {Case{"0x10", "500", true}, Case{"0x1", "500", true},
                          Case{"0x10", "", false}, Case{"0x20", "500", false}}) {
        SCOPED_TRACE(std::string(c.flags) + " at level '" + c.level + "'");
        const boardfw::BoardRun run = runImage(
            "timer_reads", {{"VOV_EVS_VERBOSE", c.flags}, {"QN_VOV_VERBOSITY_LEVEL", c.level}});
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        const std::string& out = run.result.out;
        EXPECT_EQ(out.find("Info: vov::scheduler_mapping: createTimer(" + counter + ".timer)\n") !=
                      std::string::npos,
                  c.shown);
        // One remaining() a read of the counter's value, at least.
        size_t reads = 0;
        for (size_t at = out.find("remaining()="); at != std::string::npos;
             at = out.find("remaining()=", at + 1))
            reads += out.compare(out.find(' ', at) + 1, counter.size(), counter) == 0;
        if (c.shown)
            EXPECT_GE(reads, 24u);
        else
            EXPECT_EQ(reads, 0u);
    }
}

}  // namespace
