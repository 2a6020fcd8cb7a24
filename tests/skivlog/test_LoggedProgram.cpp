// ctest-labels: threads
// The test platform program with -S and -L, driven by the remote debugger client over
// loopback: the client passes as without logging, every log parses after Ctrl-C, each target
// has two logs (the remote server's proxy first), and the client's calls appear in its order.
// The processor models' platform prints the same with -L.
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <regex>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"
#include "tests/skivlog/LogFixture.h"

namespace test_logged_program {

const std::string kPortLine = "SKIV server started listening to port ";

std::vector<std::string> filesIn(const std::string& dir, const std::regex& pattern) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::regex_match(e->d_name, pattern)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LoggedProgram, RemoteSessionIsLoggedInItsOrderAndEveryLogParses) {
    e2e::TempDir dir;
    const std::vector<uint8_t> image{0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
    e2e::writeFile(dir.file("app.txt"), e2e::appImage(0x1000, 0x1000, image));
    std::map<std::string, std::string> env{{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                           {"ZYL_DISABLE_ANALYTICS", "1"},
                                           {"SERVER_SKIV_PRINT_PORT", "1"},
                                           {"HOVRAPATH", dir.path()},
                                           {"ORVI_START_SERVER", ""},
                                           {"TQ_ENABLE_SKIV_LOG", ""}};
    // The logs go to the working directory: the program starts in the temporary one.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    qntest::RunningProgram program(qntest::testPlatformPath(), {"-S", "-L", "-a", "cpu0=app.txt"},
                                   env);
    ASSERT_EQ(chdir(here), 0);
    const int port = program.numberAfter(kPortLine, 60);
    ASSERT_GT(port, 0) << program.out << program.err;
    // The session, then a bypass command with what XML escapes and a control byte.
    for (std::vector<std::string> scenario :
         {std::vector<std::string>{"session", "0x1000", "deadbeef01020304"},
          std::vector<std::string>{"bypass"}}) {
        scenario.insert(
            scenario.begin(),
            {qntest::sourceDir() + "/tests/skiv_remote/skiv_client.py", std::to_string(port)});
        const qntest::ProgramResult client =
            qntest::runProgram("/usr/bin/python3", scenario, {}, {}, 120);
        EXPECT_EQ(client.exitStatus, 0) << scenario[2] << "\n" << client.out << client.err;
        EXPECT_NE(client.out.find("\nDONE\n"), std::string::npos) << client.out << client.err;
    }
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(60), 0) << program.err;

    const std::string pid = std::to_string(program.pid());
    std::vector<std::string> logs =
        filesIn(dir.path(), std::regex("SKIVlog-.*-" + pid + "(-[0-9]+)?\\.xml"));
    ASSERT_FALSE(logs.empty()) << program.out << program.err;
    std::vector<std::string> texts;
    for (const auto& name : logs) texts.push_back(skivlogtest::readFile(dir.file(name)));
    EXPECT_EQ(skivlogtest::parseFailures(texts), "");
    // Two logs per served target: the plug-in's proxy, named by the target's instance name,
    // and the engine's, named by its instance path; where the two names are one, the engine's
    // (made second) gets "-2".
    std::string listing;
    for (const auto& name : logs) listing += name + "\n";
    std::regex served("SKIVlog-([^.]*)-" + pid + "\\.xml");
    size_t pairs = 0;
    for (const auto& name : logs) {
        std::smatch m;
        if (!std::regex_match(name, m, served)) continue;
        const std::string target = m[1];
        bool engineLog = false;
        for (const auto& other : logs)
            engineLog = engineLog || other == "SKIVlog-" + target + "-" + pid + "-2.xml" ||
                        std::regex_match(
                            other, std::regex("SKIVlog-.*\\." + target + "-" + pid + "\\.xml"));
        EXPECT_TRUE(engineLog) << target << "\n" << listing;
        ++pairs;
    }
    EXPECT_EQ(logs.size(), 2 * pairs) << listing;

    const std::string cpu0 = skivlogtest::readFile(dir.file("SKIVlog-cpu0-" + pid + ".xml"));
    // Call numbers of the records' first elements run 1..N in file order.
    std::regex start("<[A-Za-z_][^ >]* call_num=\"([0-9]+)\"\n");
    uint32_t expected = 1;
    for (auto it = std::sregex_iterator(cpu0.begin(), cpu0.end(), start);
         it != std::sregex_iterator(); ++it, ++expected)
        ASSERT_EQ(std::stoul((*it)[1]), expected);
    EXPECT_GT(expected, 9u);
    size_t at = 0;
    for (const char* step :
         {"<SKIVGetTargetInfo ", "<SKIVGetParameters ", "<SKIVRegRead ", "<SKIVMemRead ",
          "<data_out__actualNumber_>\n            <value>0xde</value>\n            "
          "<value>0xad</value>\n            <value>0xbe</value>\n            <value>0xef</value>"
          "\n            <value>0x01</value>\n            <value>0x02</value>\n            "
          "<value>0x03</value>\n            <value>0x04</value>\n",
          "<SKIVBptSet ", "<SKIVExecContinue ", "<SKIVCallbackObj.modeChange ", "<SKIVBptClear ",
          "<SKIVExecStop ", "<SKIVXfaceBypass ", "<commandLength_in_>9</commandLength_in_>",
          "<command_in_>&lt;a&amp;&quot;b&apos;&gt;\\x01</command_in_>",
          "<return>SKIV_STATUS_UnknownCommand</return>"}) {
        size_t next = cpu0.find(step, at);
        ASSERT_NE(next, std::string::npos) << step << "\n" << cpu0.substr(at, 4000);
        at = next;
    }
}

// The platform of the processor models with -L: it prints what it printed without, and the
// processor's log begins with the engine's callback registration.
TEST(LoggedProgram, CorePlatformPrintsTheSameAndLogsTheEnginesRegistrationFirst) {
    const std::string hello = qntest::buildDir() + "/tests/coremodel/firmware/hello.elf";
    if (access(hello.c_str(), R_OK) != 0) GTEST_SKIP() << "no firmware images in this build";
    e2e::TempDir dir;
    const std::vector<std::string> args{"-a", "cpu0=" + hello, "--simlimit", "3"};
    const std::map<std::string, std::string> env{{"QN_VOV_DISABLE_BANNER", "1"},
                                                 {"TQ_ENABLE_SKIV_LOG", ""}};
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string program = qntest::buildDir() + "/core_platform";
    const qntest::ProgramResult plain = qntest::runProgram(program, args, env, {}, 120);
    std::vector<std::string> logged{"-L"};
    logged.insert(logged.end(), args.begin(), args.end());
    const qntest::ProgramResult withLog = qntest::runProgram(program, logged, env, {}, 120);
    ASSERT_EQ(chdir(here), 0);

    EXPECT_EQ(plain.exitStatus, 0) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("Hello, world\nexit 0\n"), std::string::npos) << plain.out;
    EXPECT_EQ(withLog.exitStatus, 0) << withLog.err;
    EXPECT_EQ(withLog.out, plain.out);
    EXPECT_EQ(withLog.err, plain.err);

    std::vector<std::string> logs = filesIn(dir.path(), std::regex("SKIVlog-.*\\.xml"));
    ASSERT_FALSE(logs.empty());
    std::vector<std::string> texts;
    std::string cpu0;
    for (const auto& name : logs) {
        texts.push_back(skivlogtest::readFile(dir.file(name)));
        if (std::regex_match(name, std::regex("SKIVlog-.*\\.cpu0-[0-9]+\\.xml")))
            cpu0 = texts.back();
    }
    EXPECT_EQ(skivlogtest::parseFailures(texts), "");
    ASSERT_FALSE(cpu0.empty()) << logs.size() << " logs, none of cpu0";
    std::smatch first;
    ASSERT_TRUE(std::regex_search(cpu0, first, std::regex("<([A-Za-z_.]+) call_num=\"([0-9]+)\"")));
    EXPECT_EQ(first[1], "SKIVXfaceAddCallback");
    EXPECT_EQ(first[2], "1");
}

}  // namespace test_logged_program
