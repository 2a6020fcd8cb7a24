// Entry of every test program: SystemC's own main calls sc_main, which runs the tests, so a
// test may elaborate and run a simulation. ctest runs each test in a process of its own.
#include <gtest/gtest.h>
#include <systemc>

int sc_main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
