// The simulator program as built: it starts, runs the (empty) kernel and ends cleanly; the
// banner is printed only for --version (the start-up sequence switches it off otherwise).
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace {
const std::map<std::string, std::string> kStartupQuiet = {
    {"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};
}

TEST(Startup, ListingRunEndsCleanlyWithoutBanner) {
    // The platform is built and listed; the run ends after the listing, without a banner.
    auto r = qntest::runProgram(qntest::simulatorPath(), {"--list-instances"}, kStartupQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.find("Quillon ["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("# Instance  0: KDR_TQB2_QXEv8M_QKT "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Startup, VersionPrintsTheBannerBetweenLineEnds) {
    auto r = qntest::runProgram(qntest::simulatorPath(), {"--version"}, kStartupQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 1) + 1), "\nQuillon [11.8.59 (Oct  7 2019)]\n")
        << r.out;
}

TEST(Startup, RequestsReachTheEngine) {
    // The program has its simulation engine: a request is taken and the run ends normally.
    auto r = qntest::runProgram(qntest::simulatorPath(), {"-b", "0x100", "--list-instances"},
                                kStartupQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
}
