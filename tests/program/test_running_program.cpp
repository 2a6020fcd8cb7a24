// The test support's running program: what it reads of a child's output while the child runs.
#include <gtest/gtest.h>

#include "tests/program/RunningProgram.h"

namespace {

// A number announced in two writes (the line before it already ended) is read whole, once its
// line has ended; a text that never comes gives 0 when the output ends.
TEST(RunningProgram, TheNumberAfterATextIsReadOnceItsLineHasEnded) {
    qntest::RunningProgram program(
        "/bin/sh", {"-c", "printf 'starting\\nport 70'; sleep 1; printf '00\\nrunning\\n'"}, {});
    EXPECT_EQ(program.numberAfter("port ", 30), 7000) << program.out;
    EXPECT_EQ(program.numberAfter("no such text ", 30), 0) << program.out;
    EXPECT_EQ(program.wait(30), 0);
}

}  // namespace
