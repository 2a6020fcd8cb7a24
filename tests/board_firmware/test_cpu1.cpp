// The second processor: held at reset until cpu0's image releases it, then running an image of
// its own that prints on UART1; on the subsystem's map it starts from the vector table cpu0
// gives it, knows itself by the identity register and takes mhu0's doorbell.
#include <gtest/gtest.h>

#include <fstream>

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
