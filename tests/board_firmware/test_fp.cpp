// Firmware built for the floating-point unit on the board's cpu0.
#include <gtest/gtest.h>

#include "tests/board_firmware/BoardRun.h"

namespace {

TEST(BoardFloatingPoint, HardFloatCodeRunsOnCpu0) {
    std::vector<std::string> args = boardfw::quietBoard();
    args.insert(args.end(), {"-a", "cpu0=" + boardfw::image("fp_board")});
    const boardfw::BoardRun run = boardfw::runBoard(args);
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    std::vector<std::string> expected = {"product 5.000 -5.250 3.500 -12.125", "sqrt 1.414214"};
    expected.insert(expected.end(), boardfw::kClosingReport.begin(), boardfw::kClosingReport.end());
    EXPECT_EQ(run.lines, expected) << run.result.out;
}

}  // namespace
