// The second processor: held at reset until cpu0's image releases it, then running an image of
// its own that prints on UART1; on the subsystem's map it starts from the vector table cpu0
// gives it, knows itself by the identity register and takes mhu0's doorbell.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/board_firmware/BoardRun.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

using boardfw::BoardRun;
using Lines = std::vector<std::string>;

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines linesOf(const std::string& file) {
    std::ifstream in(file);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct TwoProcessors {
    BoardRun run;
    Lines uart1;  // what UART1 wrote to its file
};

// cpu0's and cpu1's images for platform type `type`, UART1 into a file of its own (the two
// consoles' lines would mix on standard output).
TwoProcessors runBoth(int type, const Lines& extra) {
    const e2e::TempDir dir;
    const std::string uart1 = dir.file("uart1.txt");
    const std::string t = std::to_string(type);
    Lines args = concat(boardfw::quietBoard(), {"-C", "kdr_tqb2.platform_type=" + t, "-C",
                                                "kdr_tqb2.UART1.out_file=" + uart1, "-a",
                                                "cpu0=" + boardfw::image("cpu1_boot" + t), "-a",
                                                "cpu1=" + boardfw::image("cpu1_second" + t)});
    TwoProcessors out;
    out.run = boardfw::runBoard(concat(args, extra));
    out.uart1 = linesOf(uart1);
    return out;
}

TEST(BoardSecondProcessor, OnTheBoardsMapItRunsOnlyOnceCpu0ClearsItsWait) {
    // cpu0 finds cpu1's mailbox untouched while it waits, then releases it through CPUWAIT at
    // 0x5800700C and ends once cpu1 has printed.
    const TwoProcessors both = runBoth(0, {"-C", "cpu1.INITVTOR_S=0x10100000"});
    EXPECT_EQ(both.run.result.exitStatus, 0) << both.run.result.err;
    EXPECT_EQ(both.run.lines, concat({"cpu0: cpu1 is held", "cpu0: cpu1 released", "cpu0: done"},
                                     boardfw::kClosingReport))
        << both.run.result.out;
    EXPECT_EQ(both.uart1, Lines{"cpu1: started with VTOR 0x10100000"});
}

TEST(BoardSecondProcessor, ItStartsAsCpu0ReleasesItNotAQuantumLater) {
    // cpu0 spins from its store to CPUWAIT until cpu1 has entered main. cpu1's start-up is some
    // hundred cycles; were cpu0 to run on for the rest of its quantum (2500 cycles) before cpu1
    // started, it would count most of that quantum.
    const std::regex waited("^cpu0: cpu1 entered main ([0-9]+) cycles after its release$");
    for (const char* image : {"cpu1_release", "cpu1_release_os"}) {
        SCOPED_TRACE(image);
        const e2e::TempDir dir;
        const BoardRun run = boardfw::runBoard(concat(
            boardfw::quietBoard(),
            {"-C", "kdr_tqb2.platform_type=0", "-C", "kdr_tqb2.UART1.out_file=" + dir.file("u1"),
             "-a", std::string("cpu0=") + boardfw::image(image), "-a",
             "cpu1=" + boardfw::image("cpu1_second0"), "-C", "cpu1.INITVTOR_S=0x10100000"}));
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
        ASSERT_FALSE(run.lines.empty()) << run.result.out;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.lines[0], m, waited)) << run.result.out;
        EXPECT_LT(std::stoul(m[1]), 1000u) << run.result.out;
    }
}

TEST(BoardSecondProcessor, OnTheSubsystemItStartsWhereCpu0SaysAndTakesTheDoorbell) {
    // No INITVTOR_S for cpu1: it boots from INITSVTOR1, which cpu0 writes before it clears
    // CPUWAIT at 0x50021118; CPU_IDENTITY tells the two apart.
    const TwoProcessors both = runBoth(2, {});
    EXPECT_EQ(both.run.result.exitStatus, 0) << both.run.result.err;
    EXPECT_EQ(both.run.lines,
              concat({"cpu0: CPU_IDENTITY 0", "cpu0: cpu1 is held", "cpu0: cpu1 released",
                      "cpu0: cpu1 took the doorbell on line 6", "cpu0: done"},
                     boardfw::kClosingReport))
        << both.run.result.out;
    EXPECT_EQ(both.uart1, (Lines{"cpu1: started with VTOR 0x10100000",
                                 "cpu1: CPU_IDENTITY 0x00000001", "cpu1: interrupt on line 6"}));
}

}  // namespace
