// ctest-labels: threads
// The test platform program with -S and a remote SKIV debugger in another process on loopback:
// the broker, binding, the target calls, a breakpoint hit, run and stop with their mode-change
// callbacks, malformed packets; the port-map element while the run lasts; Ctrl-C during
// debugger traffic.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"

using namespace e2e;

namespace test_remote_program {

const std::string kPortLine = "SKIV server started listening to port ";

std::string clientPath() { return qntest::sourceDir() + "/tests/skiv_remote/skiv_client.py"; }

std::map<std::string, std::string> environmentFor(const TempDir& dir,
                                                  std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> env{{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                           {"ZYL_DISABLE_ANALYTICS", "1"},
                                           {"SERVER_SKIV_PRINT_PORT", "1"},
                                           {"HOVRAPATH", dir.path()},
                                           {"ORVI_START_SERVER", ""},
                                           {"TQ_ENABLE_SKIV_LOG", ""}};
    for (auto& [k, v] : more) env[k] = v;
    return env;
}

// Waits for the port line; 0 when it did not come.
int portOf(qntest::RunningProgram& program) { return program.numberAfter(kPortLine, 60); }

TEST(RemoteProgram, ADebuggerOnLoopbackDrivesTheTargetsAndCtrlCEndsTheRun) {
    TempDir dir;
    const std::string app = dir.file("app.txt");
    const std::vector<uint8_t> image{0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
    writeFile(app, appImage(0x1000, 0x1000, image));
    qntest::RunningProgram program(qntest::testPlatformPath(), {"-S", "-a", "cpu0=" + app},
                                   environmentFor(dir, {{"SKIV_CALL_DEBUG", "1"}}));
    const int port = portOf(program);
    ASSERT_GE(port, 7000) << program.out << program.err;
    ASSERT_LE(port, 7063);

    // This run's element in the port-map file, with the live port, while it runs.
    const std::string portmap = dir.file("target.xml");
    const std::string element = "<simulation pid=\"" + std::to_string(program.pid()) + "\"";
    const std::string text = readFile(portmap);
    EXPECT_NE(text.find(element), std::string::npos) << text;
    EXPECT_NE(text.find("<target id=\"cpu0\" type=\"TestCore\" port=\"" + std::to_string(port)),
              std::string::npos)
        << text;

    const qntest::ProgramResult client = qntest::runProgram(
        qntest::python3(),
        {clientPath(), std::to_string(port), "session", "0x1000", "deadbeef01020304"}, {}, {}, 120);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    EXPECT_NE(client.out.find("\nDONE\n"), std::string::npos) << client.out << client.err;
    EXPECT_EQ(client.out.find("FAIL"), std::string::npos) << client.out;

    // The client's shutdown requests left the simulation running; Ctrl-C ends it.
    ASSERT_EQ(waitpid(program.pid(), nullptr, WNOHANG), 0) << program.out << program.err;
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(60), 0) << program.err;
    EXPECT_NE(program.out.find("SKIVServer: Dropping malformed CALLBACK packet\n"),
              std::string::npos)
        << program.out;
    EXPECT_NE(program.out.find("SKIVServer warning: Dropping malformed packet\n"),
              std::string::npos)
        << program.out;
    EXPECT_EQ(program.err.find("remote connections are allowed"), std::string::npos) << program.err;
    // The element went with the run (and the file with its last element).
    EXPECT_FALSE(fileExists(portmap) && readFile(portmap).find(element) != std::string::npos)
        << readFile(portmap);
}

// A processor without a cache answers every cache call, and the server's line names what it
// could not find.
TEST(RemoteProgram, CacheCallsToAProcessorWithoutACacheAreAnswered) {
    TempDir dir;
    qntest::RunningProgram program(qntest::testPlatformPath(), {"-S"}, environmentFor(dir));
    const int port = portOf(program);
    ASSERT_GT(port, 0) << program.out << program.err;
    const qntest::ProgramResult client = qntest::runProgram(
        qntest::python3(), {clientPath(), std::to_string(port), "cache"}, {}, {}, 120);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    EXPECT_NE(client.out.find("\nDONE\n"), std::string::npos) << client.out << client.err;
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(60), 0) << program.err;
    EXPECT_NE(program.err.find("SKIVServer::handleRequest: cannot get cache len size: the target "
                               "has no cache in memory space 0 (SKIV_STATUS_CmdNotSupported)\n"),
              std::string::npos)
        << program.err;
}

// The stop must not wait for a call that waits for the simulation thread.
TEST(RemoteProgram, CtrlCDuringMemoryReadsEndsTheRun) {
    TempDir dir;
    const std::string app = dir.file("app.txt");
    writeFile(app, appImage(0x1000, 0x1000, {1, 2, 3, 4}));
    qntest::RunningProgram program(qntest::testPlatformPath(), {"-S", "--run", "-a", "cpu0=" + app},
                                   environmentFor(dir));
    const int port = portOf(program);
    ASSERT_GT(port, 0) << program.out << program.err;
    qntest::RunningProgram client(qntest::python3(), {clientPath(), std::to_string(port), "hammer"},
                                  {});
    ASSERT_TRUE(client.waitForOutput("HAMMERING", 60)) << client.out << client.err;
    program.signal(SIGINT);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program.wait(60), 0) << program.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(program.out.find("Simulation stopped by user"), std::string::npos) << program.out;
    client.wait(30);
    EXPECT_NE(client.out.find("CLOSED"), std::string::npos) << client.out << client.err;
}

// With enable_remote_skiv, only the given port is tried; a taken one is the plug-in's error.
TEST(RemoteProgram, ATakenRemotePortIsReported) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int taken = ntohs(a.sin_port);

    TempDir dir;
    const std::string p = "REMOTE_CONNECTION.SKIVServer.";
    const RunResult r = run({"-S", "--timelimit", "1", "-C", p + "enable_remote_skiv=1", "-C",
                             p + "port=" + std::to_string(taken)},
                            60, environmentFor(dir));
    ::close(fd);
    EXPECT_TRUE(r.has("Error: REMOTE_CONNECTION.SKIVServer: failed to bind to specified port (" +
                      std::to_string(taken) + ")\n"))
        << r;
    EXPECT_FALSE(r.has(kPortLine)) << r;
}

// Without -S the server's instance is dropped: nothing listens, nothing is published.
TEST(RemoteProgram, WithoutTheOptionNoServerRuns) {
    TempDir dir;
    const RunResult r = run({"--timelimit", "1"}, 60, environmentFor(dir));
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has(kPortLine)) << r;
    EXPECT_FALSE(fileExists(dir.file("target.xml")));
}

}  // namespace test_remote_program
