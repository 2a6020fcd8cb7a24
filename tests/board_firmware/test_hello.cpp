// Images that print and end: the suite's own and the example scripts/run.sh runs by default.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "tests/board_firmware/BoardRun.h"

namespace {

using boardfw::BoardRun;

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each terminal searches from 5000 on a thread of its own, beside other runs: the ports are
// distinct, in no particular order.
void expectTerminalsListened(const BoardRun& run) {
    for (size_t n = 0; n < run.ports.size(); ++n) {
        EXPECT_GE(run.ports[n], 5000) << "telnetterminal" << n << " announced no port";
        for (size_t k = 0; k < n; ++k)
            EXPECT_NE(run.ports[n], run.ports[k]) << "telnetterminal" << k << " and " << n;
    }
}

const std::vector<std::string> kExampleLines = {"Hello from the KDR_TQB2 board: cpu0 is running.",
                                                "tick 1", "tick 2", "tick 3", "Goodbye."};

std::vector<std::string> exampleArgs() {
    return {"-f", qntest::sourceDir() + "/examples/hello/hello.params", "-a",
            "cpu0=" + boardfw::example("hello")};
}

TEST(BoardHello, TheImagesLinesAloneReachStandardOutputAndTheRunEndsOnItsLastByte) {
    // With the kernel's banner, which the test programs turn off.
    const BoardRun run =
        boardfw::runBoard(concat(boardfw::quietBoard(), {"-a", "cpu0=" + boardfw::image("hello")}),
                          {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", ""}});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    expectTerminalsListened(run);
    EXPECT_EQ(run.lines,
              concat({"hello from the board", "line 1 of 3", "line 2 of 3", "line 3 of 3", "done"},
                     boardfw::kClosingReport))
        << run.result.out;
    // The kernel's banner goes to standard error.
    EXPECT_EQ(run.result.out.find("SystemC 2."), std::string::npos);
    EXPECT_NE(run.result.err.find("SystemC 2."), std::string::npos);
}

TEST(BoardExample, HelloAsTheRunScriptRunsIt) {
    const BoardRun run = boardfw::runBoard(exampleArgs());
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    expectTerminalsListened(run);
    EXPECT_EQ(run.lines, concat(kExampleLines, boardfw::kClosingReport)) << run.result.out;
}

TEST(BoardExample, ThreeTicksOfATenthOfASecondEachOnTheReferenceClock) {
    const BoardRun run = boardfw::runBoard(concat(exampleArgs(), {"--stat"}));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_GE(run.lines.size(), kExampleLines.size());
    EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + 5), kExampleLines);
    const double seconds = boardfw::simulatedSeconds(run.result.out);
    EXPECT_NEAR(seconds, 0.3, 0.003) << run.result.out;
}

// The example is built as a board's SDK builds by default: hard-float code for the
// floating-point unit (the ELF header's float ABI flag), and it still runs as above.
TEST(BoardExample, IsHardFloatCodeForTheFloatingPointUnit) {
    std::ifstream elf(boardfw::example("hello"), std::ios::binary);
    ASSERT_TRUE(elf) << boardfw::example("hello");
    unsigned char header[0x28] = {};
    ASSERT_TRUE(elf.read(reinterpret_cast<char*>(header), sizeof header));
    ASSERT_EQ(header[4], 1) << "not a 32-bit ELF";
    const uint32_t flags = uint32_t(header[0x24]) | uint32_t(header[0x25]) << 8 |
                           uint32_t(header[0x26]) << 16 | uint32_t(header[0x27]) << 24;
    constexpr uint32_t kFloatAbiHard = 0x400, kFloatAbiSoft = 0x200;
    EXPECT_EQ(flags & (kFloatAbiHard | kFloatAbiSoft), kFloatAbiHard) << std::hex << flags;
}

}  // namespace
