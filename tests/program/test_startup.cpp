// The simulator program starts and ends cleanly.
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

TEST(Startup, ProgramRunsAndExitsCleanly) {
    auto r = qntest::runProgram(qntest::simulatorPath(), {});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}
