// The simulator program as built: it starts, runs the (empty) kernel and ends cleanly; the
// banner is printed only for --version (the start-up sequence switches it off otherwise).
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace {
const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};
}

TEST(Startup, PlainRunEndsCleanlyWithoutBanner) {
    auto r = qntest::runProgram(qntest::simulatorPath(), {}, kQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Startup, VersionPrintsTheBannerBetweenLineEnds) {
    auto r = qntest::runProgram(qntest::simulatorPath(), {"--version"}, kQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 1) + 1), "\nQuillon [11.8.59 (Oct  7 2019)]\n")
        << r.out;
}

TEST(Startup, RequestsWithoutAnEngineAreRefusedNotDropped) {
    // This program has no simulation engine yet: a request that needs one ends the run with an
    // error instead of being silently ignored.
    auto r = qntest::runProgram(qntest::simulatorPath(), {"-b", "0x100"}, kQuiet);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "Fatal: this program has no simulation engine to hand the request to\n");
}
