// The board's first DMA controller driven by firmware (platform type 0): its combined
// interrupt, what it copies, its byte lanes with master 0 big-endian, the width codes above
// word, and a transfer paced by a software burst request.
#include <gtest/gtest.h>

#include <regex>

#include "tests/board_firmware/BoardArgs.h"

namespace {

TEST(BoardDma, CopiesByteLanesAndSoftwareRequestsOnDma0) {
    const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(
        {"--simlimit", "2", "-a", "cpu0=" + boardfw::image("dma_transfers")}));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), 12u + boardfw::kClosingReport.size()) << run.result.out;

    // 256 words copied within 0x20100000-0x2010FFFF: channel 0's terminal count on line 52,
    // the copy's CRC that of the source.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        run.lines[0], m,
        std::regex("copy: 1024 bytes, line 52, tc 0x1, crc (0x[0-9a-f]{8}) (0x[0-9a-f]{8})")))
        << run.lines[0];
    EXPECT_EQ(m[1], m[2]);

    const std::vector<std::string> expected = {
        // Bytes 11 22 33 44 from a word boundary to one byte past one, halfwords to one
        // halfword past one: little-endian, a plain copy.
        "little-endian bytes: 00 11 22 33 44 00 00 00",
        "little-endian halfwords: 00 00 11 22 33 44 00 00",
        // Big-endian (the board drives both sides through master 0): each byte is read from
        // and written to its address XOR 3; each halfword at its address XOR 2, byte-swapped
        // on the way in and on the way out.
        "big-endian bytes: 22 33 44 00 00 00 00 11",
        "big-endian halfwords: 33 44 00 00 00 00 11 22",
        // Width codes 3 to 7 move bytes: four units are four bytes.
        "width code 3: 01 02 03 04 ee ee ee ee",
        "width code 4: 01 02 03 04 ee ee ee ee",
        "width code 5: 01 02 03 04 ee ee ee ee",
        "width code 6: 01 02 03 04 ee ee ee ee",
        "width code 7: 01 02 03 04 ee ee ee ee",
        // Peripheral to memory from a request line no peripheral drives: nothing moves until
        // SoftBReq asks; then the transfer completes and the request and the channel clear.
        "burst: before the request 0 words, enabled 0x1",
        "burst: after it 16 words, line 52, tc 0x1, requests 0x0, enabled 0x0",
    };
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 1, run.lines.begin() + 12), expected)
        << run.result.out;
}

}  // namespace
