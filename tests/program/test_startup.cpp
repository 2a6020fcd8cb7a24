// The simulator program starts, prints its banner and ends cleanly.
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

TEST(Startup, ProgramPrintsBannerAndExitsCleanly) {
    auto r = qntest::runProgram(qntest::simulatorPath(), {},
                                {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string firstLine = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(firstLine, "Quillon [11.8.59 (Oct  7 2019)]") << r.out;
}
