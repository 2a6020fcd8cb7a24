// Ctrl-C and Ctrl-Break sent as signals to a running simulator (the recording engine keeps the
// kernel waiting for host requests until it is stopped).
// ctest-labels: threads
#include <gtest/gtest.h>
#include <signal.h>

#include "runtime/ConsoleControl.h"
#include "tests/program/RunningProgram.h"

namespace {

const std::map<std::string, std::string> kRunning = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                                     {"QN_TEST_KEEP_ALIVE", "1"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                        const std::string& name) {
    env[name] = "1";
    return env;
}

struct Case {
    const char* name;
    int signal;
    int exitStatus;
};

}  // namespace

TEST(ConsoleControl, FirstEventEndsTheRunInOrderWithTheEventAsStatus) {
    const Case cases[] = {{"SIGINT is Ctrl-C", SIGINT, 0},
                          {"SIGTERM is Ctrl-C", SIGTERM, 0},
                          {"SIGHUP is Ctrl-C", SIGHUP, 0},
                          {"SIGQUIT is Ctrl-Break", SIGQUIT, 1},
                          // Signals that would end the program outright stop it in order too.
                          {"SIGALRM is Ctrl-C", SIGALRM, 0},
                          {"SIGVTALRM is Ctrl-C", SIGVTALRM, 0},
                          {"SIGPROF is Ctrl-C", SIGPROF, 0},
                          {"SIGXCPU is Ctrl-C", SIGXCPU, 0},
                          {"SIGPWR is Ctrl-C", SIGPWR, 0},
                          {"SIGSTKFLT is Ctrl-C", SIGSTKFLT, 0},
                          {"SIGIO is Ctrl-C", SIGIO, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qntest::RunningProgram program(QN_RECORDING_PROGRAM, {}, kRunning);
        ASSERT_TRUE(program.waitForOutput("engine: simulation started\n"))
            << program.out << program.err;
        program.signal(c.signal);
        EXPECT_EQ(program.wait(), c.exitStatus) << program.err;
        const std::string stopping = vov::kStoppingSimulation;
        const size_t at = program.out.find(stopping);
        ASSERT_NE(at, std::string::npos) << program.out;
        // The stop ran on the simulation thread through the engine, then the ordinary end.
        const size_t stop = program.out.find("engine: stop()\n", at);
        const size_t deleted = program.out.find("engine: wrapper deleted\n", stop);
        const size_t destroyed = program.out.find("engine: destroy()\n", deleted);
        EXPECT_NE(program.out.find("engine: postStop()\n", at), std::string::npos) << program.out;
        EXPECT_NE(stop, std::string::npos) << program.out;
        EXPECT_NE(deleted, std::string::npos) << program.out;
        EXPECT_NE(destroyed, std::string::npos) << program.out;
        EXPECT_EQ(program.out.find("Terminating"), std::string::npos);
    }
}

// SIGUSR1 and SIGUSR2 are no events, nor are SIGPIPE and SIGXFSZ (a write fails instead): the
// run goes on, and the Ctrl-C after them is the first.
TEST(ConsoleControl, UserSignalsAreIgnored) {
    qntest::RunningProgram program(QN_RECORDING_PROGRAM, {}, kRunning);
    ASSERT_TRUE(program.waitForOutput("engine: simulation started\n")) << program.err;
    for (int signal : {SIGUSR1, SIGUSR2, SIGUSR1, SIGPIPE, SIGXFSZ}) program.signal(signal);
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 0) << program.err;
    EXPECT_NE(program.out.find("engine: stop()\n"), std::string::npos) << program.out;
    EXPECT_EQ(program.out.find("Terminating"), std::string::npos) << program.out;
}

TEST(ConsoleControl, ExitStatusOfCtrlCWinsOverCountedErrors) {
    // A SystemC error reported during the run would make the status 1; Ctrl-C then ends it.
    qntest::RunningProgram program(QN_RECORDING_PROGRAM, {},
                                   with(kRunning, "QN_TEST_REPORT_ERROR"));
    ASSERT_TRUE(program.waitForOutput("engine: simulation started\n")) << program.err;
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 0) << program.err;
    EXPECT_NE(program.out.find("test error"), std::string::npos) << program.out;
}

TEST(ConsoleControl, SecondEventEndsTheProcessAtOnce) {
    const Case cases[] = {{"Ctrl-C twice", SIGINT, 0}, {"Ctrl-Break twice", SIGQUIT, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine never acts on the posted stop, so only the second event can end the run.
        qntest::RunningProgram program(QN_RECORDING_PROGRAM, {},
                                       with(kRunning, "QN_TEST_IGNORE_STOP"));
        // The last line the simulation thread prints at the start (one write): after it nothing
        // else can come between the texts of the two events.
        ASSERT_TRUE(program.waitForOutput("min-sync-latency=")) << program.err;
        program.signal(c.signal);
        ASSERT_TRUE(program.waitForOutput(vov::kStoppingSimulation));
        program.signal(c.signal);
        EXPECT_EQ(program.wait(), c.exitStatus) << program.err;
        const std::string expected = std::string(vov::kStoppingSimulation) +
                                     "engine: postStop()\n" + vov::kSimulationReceived +
                                     (c.signal == SIGINT ? "Ctrl-C" : "Ctrl-Break") +
                                     vov::kTerminatingSimulation;
        EXPECT_NE(program.out.find(expected), std::string::npos) << program.out;
        // Ended without the ordinary end: the engine was not torn down under the simulation.
        EXPECT_EQ(program.out.find("engine: wrapper deleted"), std::string::npos) << program.out;
        EXPECT_EQ(program.out.find("engine: destroy()"), std::string::npos) << program.out;
    }
}

TEST(ConsoleControl, QuietModePrintsNothing) {
    {
        qntest::RunningProgram program(QN_RECORDING_PROGRAM, {"--quiet"}, kRunning);
        ASSERT_TRUE(program.waitForOutput("engine: simulation started\n")) << program.err;
        program.signal(SIGINT);
        EXPECT_EQ(program.wait(), 0);
        EXPECT_EQ(program.out.find("Stopping"), std::string::npos) << program.out;
    }
    {
        qntest::RunningProgram program(QN_RECORDING_PROGRAM, {"-q"},
                                       with(kRunning, "QN_TEST_IGNORE_STOP"));
        ASSERT_TRUE(program.waitForOutput("engine: simulation started\n")) << program.err;
        program.signal(SIGQUIT);
        ASSERT_TRUE(program.waitForOutput("engine: postStop()\n"));
        program.signal(SIGQUIT);
        EXPECT_EQ(program.wait(), 1);
        EXPECT_EQ(program.out.find("Simulation received"), std::string::npos) << program.out;
        EXPECT_EQ(program.out.find("Terminating"), std::string::npos) << program.out;
    }
}
