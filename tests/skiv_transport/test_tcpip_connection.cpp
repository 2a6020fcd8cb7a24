// The listener's port search, the comm log's lines and the frame buffer's bounds.
#include <gtest/gtest.h>

#include <string>

#include "remote/skiv/MessageBuffer.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/TCPIPConnection.h"
#include "tests/skiv_transport/SkivTransportBench.h"

namespace tcpip_connection_test {

using skivtest::CapturedOutput;

// The destructor sets level 0 instead of restoring the level it found, so guards must not be
// nested: the end of an inner one would leave the outer scope at 0.
struct LevelGuard {
    explicit LevelGuard(int level) { CommLog::setLevel(level); }
    ~LevelGuard() { CommLog::setLevel(0); }
};

TEST(TCPIPConnection, ListenersTakeTheFirstFreePortOfTheirRange) {
    std::unique_ptr<TCPIPConnection> a = TCPIPConnection::createListener("127.0.0.1", 47200, 47299);
    std::unique_ptr<TCPIPConnection> b = TCPIPConnection::createListener("127.0.0.1", 47200, 47299);
    ASSERT_TRUE(a && b);
    // The first listener still holds its port while the second searches the same range upwards, so
    // the second can only land higher.
    EXPECT_GT(b->port(), a->port());
    EXPECT_EQ(a->host(), "localhost");
    EXPECT_EQ(a->channelId(), 0);

    CapturedOutput output;
    // A range of one port, which the first listener occupies, leaves the search nothing to try; 98
    // is EADDRINUSE on Linux. The line shows although no level was raised.
    EXPECT_FALSE(TCPIPConnection::createListener("127.0.0.1", a->port(), a->port()));
    EXPECT_EQ(output.err(),
              "server:SKIVComm: Failed to connect to any port in range, GetLastError = 98\n");
    EXPECT_EQ(output.out(), "");
}

TEST(TCPIPConnection, RangesAndAddressesThatGiveNoListener) {
    struct Case {
        const char* address;
        int start, end, level;
        const char* error;  // the start of what standard error shows
    } cases[] = {
        {"127.0.0.1", 47210, 47209, 0, "server:SKIVComm: Failed to connect to any port in range"},
        {"127.0.0.1", 70000, 70100, 0, "server:SKIVComm: Failed to connect to any port in range"},
        // The all-ones address is the mark of a failed resolution.
        {"255.255.255.255", 47210, 47219, 1,
         "server:SKIVComm: Could not resolve address of host: 255.255.255.255, GetLastError = "},
        {"255.255.255.255", 47210, 47219, 0, ""},
    };
    for (const Case& c : cases) {
        LevelGuard level(c.level);
        CapturedOutput output;
        EXPECT_FALSE(TCPIPConnection::createListener(c.address, c.start, c.end)) << c.start;
        // Only the start is compared, because the error code that follows may differ between
        // systems. An empty expected text matches any output here, hence the separate check below
        // that nothing was printed.
        EXPECT_EQ(output.err().substr(0, std::string(c.error).size()), c.error) << output.err();
        if (!*c.error) {
            EXPECT_EQ(output.err(), "");
        }
    }
}

// Another process may hold 65535, so both outcomes are accepted. What must not happen is a search
// running on past it: 65536 cut to 16 bits is 0, which bind takes as any free port.
TEST(TCPIPConnection, RangeEndsAtTheLastPort) {
    CapturedOutput output;
    std::unique_ptr<TCPIPConnection> l = TCPIPConnection::createListener("127.0.0.1", 65535, 65600);
    if (l)
        EXPECT_EQ(l->port(), 65535);
    else
        EXPECT_NE(output.err().find("Failed to connect to any port in range"), std::string::npos);
}

TEST(CommLog, LinesShowByLevelAndLongTextsAreCut) {
    struct Case {
        int level, lineLevel;
        bool shows;
    } cases[] = {{0, 0, true}, {0, 1, false}, {0, 2, false}, {1, 1, true}, {1, 2, false},
                 {2, 2, true}, {3, 2, true},  {3, 1, true},  {-1, 0, true}};
    // A line shows when its level is at most the current one, and a level 0 line shows even at
    // level -1.
    for (const Case& c : cases) {
        LevelGuard level(c.level);
        CapturedOutput output;
        CommLog::info(c.lineLevel, "info %d", 7);
        CommLog::errorCode(c.lineLevel, 13, "error %s", "x");
        EXPECT_EQ(output.out(), c.shows ? "server:SKIVComm: info 7\n" : "")
            << c.level << " " << c.lineLevel;
        EXPECT_EQ(output.err(), c.shows ? "server:SKIVComm: error x, GetLastError = 13\n" : "");
    }
    CapturedOutput output;
    CommLog::info(0, "%s", std::string(600, 'x').c_str());
    // The 499 characters count the message alone; the prefix and the line end are added outside
    // that limit.
    EXPECT_EQ(output.out(), "server:SKIVComm: " + std::string(499, 'x') + "\n");
}

TEST(MessageBuffer, ReadsStayInsideTheFrame) {
    // Nine bytes: the number takes four (little-endian 1), the text two, leaving the terminator,
    // 'c' and 'd'. Those three are too few for another number.
    uint8_t bytes[] = {1, 0, 0, 0, 'a', 'b', 0, 'c', 'd'};
    MessageBuffer m;
    m.assign(bytes, sizeof bytes, true, false);
    EXPECT_EQ(m.readU32(), 1u);
    EXPECT_STREQ(m.readString(), "ab");
    EXPECT_EQ(*m.cursor(), 0);  // stays on the terminator
    m.readU32();                // past the end: consumes the rest, answers 0
    EXPECT_EQ(m.remaining(), 0u);
    EXPECT_EQ(m.readU32(), 0u);

    // A text without a terminator inside the frame is not handed out.
    uint8_t open[] = {'x', 'y'};
    m.assign(open, sizeof open, false, false);
    EXPECT_STREQ(m.readString(), "");
    // The failed read uses up the rest of the frame, so a later read cannot start in the middle of
    // the text.
    EXPECT_EQ(m.remaining(), 0u);
}

}  // namespace tcpip_connection_test
