// The leak check at exit of a program whose SystemC thread processes have ended.
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace {

TEST(LeakCheckAtExit, AProgramWhoseThreadProcessesEndedExitsCleanly) {
    // The probe maps a page inside a record that kept an ended process's stack: a check that
    // scanned that record faulted at the page after it.
    {
        qntest::ProgramResult r = qntest::runProgram(QN_SANITIZER_EXIT_PROBE, {},
                                                     {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

TEST(LeakCheckAtExit, ALeakInAThreadProcessIsStillReported) {
    qntest::ProgramResult r = qntest::runProgram(QN_SANITIZER_EXIT_PROBE, {"leak"},
                                                 {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_NE(r.err.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Direct leak of 48 byte(s) in 1 object(s)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << r.err;
}

}  // namespace
