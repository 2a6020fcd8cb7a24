// Entry of every test program: SystemC's own main calls sc_main, which runs the tests, so a
// test may elaborate and run a simulation. ctest runs each test in a process of its own.
// A component's warning or error, or a SystemC warning, that a test did not declare as expected
// fails it (tests/support/ExpectedReports.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <systemc>

#include "tests/support/ExpectedReports.h"

namespace {
// The kernel's copyright notice would mix into test listings and outputs; it is printed
// before sc_main runs, so it is switched off during static initialisation.
const bool kQuietKernel = [] { return setenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1", 0) == 0; }();
}  // namespace

int sc_main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    qntest::installReportChecks();
    return RUN_ALL_TESTS();
}
