// ctest-labels: threads
// The board's program with -S and a remote SKIV debugger in another process on loopback: every
// target the broker lists, the processors' and the peripherals' as much as the debug objects
// that only carry a component's identity, answers its target information and its execution
// mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

using namespace e2e;

namespace test_remote_board {

const std::string kPortLine = "SKIV server started listening to port ";

std::vector<std::string> boardArgs() {
    std::vector<std::string> args = {"-S",
                                     "-C",
                                     "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false",
                                     "-C",
                                     "kdr_tqb2.tqb2_visualisation.disable-visualisation=true",
                                     "--simlimit",
                                     "20"};
    for (int n = 0; n < 3; ++n) {
        args.push_back("-C");
        args.push_back("kdr_tqb2.telnetterminal" + std::to_string(n) + ".start_telnet=false");
    }
    return args;
}

TEST(RemoteBoard, EveryListedTargetAnswersTargetInformationAndExecutionMode) {
    TempDir dir;
    qntest::RunningProgram program(qntest::simulatorPath(), boardArgs(),
                                   {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                    {"ZYL_DISABLE_ANALYTICS", "1"},
                                    {"SERVER_SKIV_PRINT_PORT", "1"},
                                    {"HOVRAPATH", dir.path()},
                                    {"ORVI_START_SERVER", ""},
                                    {"TQ_ENABLE_SKIV_LOG", ""}});
    const int port = program.numberAfter(kPortLine, 120);
    ASSERT_GT(port, 0) << program.out << program.err;

    const qntest::ProgramResult client = qntest::runProgram(
        qntest::python3(),
        {qntest::sourceDir() + "/tests/skiv_remote/skiv_client.py", std::to_string(port), "every"},
        {}, {}, 300);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    EXPECT_NE(client.out.find("\nDONE\n"), std::string::npos) << client.out << client.err;
    EXPECT_EQ(client.out.find("FAIL"), std::string::npos) << client.out;

    // Once the run has stopped, every target says so (0), as the processors do.
    std::istringstream lines(client.out);
    std::string line;
    std::vector<std::string> targets;
    while (std::getline(lines, line)) {
        if (line.rfind("TARGET ", 0) != 0) continue;
        targets.push_back(line.substr(7, line.rfind(' ') - 7));
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "0") << line;
    }
    for (const char* name : {"cpu0", "kdr_tqb2.tqb2_visualisation.idler", "kdr_tqb2.ktx700.pdcm",
                             "kdr_tqb2.clockdivider", "kdr_tqb2.telnetterminal0",
                             "kdr_tqb2.smsc_91c111", "kdr_tqb2.hostbridge",
                             "kdr_tqb2.ktx700.sys_ppu", "kdr_tqb2.exclusive_monitor_psram", "idau"})
        EXPECT_NE(std::find(targets.begin(), targets.end(), name), targets.end())
            << name << " is not among the " << targets.size() << " targets answered\n"
            << client.out;

    program.signal(SIGINT);
    EXPECT_EQ(program.wait(60), 0) << program.err;
}

}  // namespace test_remote_board
