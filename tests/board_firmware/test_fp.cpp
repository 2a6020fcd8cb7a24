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

// Half-precision data (__fp16, IEEE's format) as compiled at -O2 and at -Os: the conversions
// both ways are the unit's own instructions, and the values those of a host's half type.
TEST(BoardFloatingPoint, HalfPrecisionDataRunsOnCpu0AtO2AndOs) {
    for (const char* name : {"fp16_board", "fp16_board_os"}) {
        SCOPED_TRACE(name);
        ASSERT_STRNE(QN_ARM_OBJDUMP, "");
        const auto dump = qntest::runProgram(QN_ARM_OBJDUMP, {"-d", boardfw::image(name)});
        ASSERT_EQ(dump.exitStatus, 0) << dump.err;
        for (const char* mnemonic : {"\tvcvtb.f16.f32\t", "\tvcvtb.f32.f16\t"})
            EXPECT_NE(dump.out.find(mnemonic), std::string::npos) << mnemonic;

        std::vector<std::string> args = boardfw::quietBoard();
        args.insert(args.end(), {"-a", "cpu0=" + boardfw::image(name)});
        const boardfw::BoardRun run = boardfw::runBoard(args);
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        std::vector<std::string> expected = {
            "sum -4.960134 stored c4f6 -4.960938", "samples 8445bb87 first -1.480469 last 1.960938",
            "edges 7bff 7bff 7c00 7c00 0400 03ef 0001 0000 0001 0000 8000 2e66 b555",
            "rounding up 2e67 nearest 2e66"};
        expected.insert(expected.end(), boardfw::kClosingReport.begin(),
                        boardfw::kClosingReport.end());
        EXPECT_EQ(run.lines, expected) << run.result.out;
    }
}

}  // namespace
