// The processors' peripheral port ends in the top's warning memory: a read there is refused
// and the user is told so, in the warning memory's words.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/board_firmware/BoardArgs.h"

namespace {

TEST(BoardPeripheralPort, AReadIsRefusedWithTheWarningMemorysWarning) {
    const boardfw::BoardRun run = boardfw::runBoard(
        boardfw::quietBoardWith({"-a", "cpu0=" + boardfw::image("peripheral_port")}));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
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
    EXPECT_NE(std::find(lines.begin(), lines.end(), "unexpected exception 3"), lines.end())
        << run.result.out;
}

}  // namespace
