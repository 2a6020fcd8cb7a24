// The built programs with the real engine: the simulator (its platform listed) and the test
// platform program (a real subsystem whose cores run until stopped).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace {
const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};
const char* const kStopped = "Info: /OSCI/SystemC: Simulation stopped by user.";
}  // namespace

TEST(EnginePrograms, TheSimulatorRunsItsPhasesAndEndsWithStatusZero) {
    // Listing only: the engine goes through elaboration and ends after the listing.
    auto r = qntest::runProgram(qntest::simulatorPath(), {"--list-instances"}, kQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("# Instance  0: KDR_TQB2_QXEv8M_QKT "), std::string::npos) << r.out;
    // A run that never starts the kernel stops nothing.
    r = qntest::runProgram(qntest::simulatorPath(), {"--version"}, kQuiet);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.find(kStopped), std::string::npos) << r.out;
}

TEST(EnginePrograms, CtrlCStopsTheRunningPlatformOnItsSimulationThread) {
    qntest::RunningProgram program(qntest::testPlatformPath(), {}, kQuiet);
    // The program takes SIGINT through its signal watcher, which blocks the signal in every
    // thread: wait until it is blocked (a slow start-up on a loaded machine would otherwise end
    // the process with the default action), then let the cores run.
    const std::string status = "/proc/" + std::to_string(program.pid()) + "/status";
    bool blocked = false;
    for (int i = 0; i < 600 && !blocked; ++i) {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("SigBlk:", 0) == 0)
                blocked = (std::stoull(line.substr(7), nullptr, 16) & 0x2) != 0;
        }
        if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(blocked) << "the program never blocked SIGINT";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the cores are running
    program.signal(SIGINT);
    ASSERT_TRUE(program.waitForOutput(kStopped, 30)) << program.out << program.err;
    EXPECT_EQ(program.wait(), 0) << program.err;
    EXPECT_NE(program.out.find("Stopping simulation..."), std::string::npos) << program.out;
    EXPECT_EQ(program.out.find("Terminating simulation"), std::string::npos) << program.out;
    EXPECT_EQ(program.err.find("Fatal"), std::string::npos) << program.err;
}
