// The processors' peripheral port ends in the top's warning memory: a read there is refused
// and the user is told so, in the warning memory's words.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/board_firmware/BoardArgs.h"

namespace {

TEST(BoardPeripheralPort, AReadIsRefusedWithTheWarningMemorysWarning) {
    const boardfw::BoardRun run = boardfw::runBoard(
        boardfw::quietBoardWith({"-a", "cpu0=" + boardfw::image("peripheral_port")}));
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.err;  // the fault ends it as a failure
    const std::vector<std::string>& lines = run.lines;
    ASSERT_FALSE(lines.empty()) << run.result.out;
    EXPECT_EQ(lines.front(), "reading the peripheral port") << run.result.out;
    const auto warning =
        std::find(lines.begin(), lines.end(),
                  "Warning: KDR_TQB2_QXEv8M_QKT: Attempted to access unmapped AHBP: Read 4 bytes "
                  "from 0xe0040000. Aborting.");
    EXPECT_NE(warning, lines.end()) << run.result.out;
    // The read faults: the image never gets to print what it read.
    EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("read 0x", 0) == 0; }),
              lines.end())
        << run.result.out;
    const auto fault = std::find(lines.begin(), lines.end(), "unexpected exception 3");
    ASSERT_NE(fault, lines.end()) << run.result.out;
    // The report's next line names the refused load and its address.
    ASSERT_NE(fault + 1, lines.end()) << run.result.out;
    EXPECT_NE(fault[1].find(" CFSR 0x00008200 (PRECISERR) BFAR 0xe0040000"), std::string::npos)
        << run.result.out;
}

}  // namespace
