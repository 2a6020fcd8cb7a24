// ctest-labels: threads
// The test platform program with --orvi-server and a debugger in another process on
// loopback: the engine's own instance, the component instances, stopping, running and
// shutting the simulation down.
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"

using namespace e2e;

namespace {

const std::string kEngineInstance = "framework.SimulationEngine";
const std::string kPortText = "Orvi server started listening to port ";

// Runs the debugger with its actions; its output lines.
std::vector<std::string> debugger(int port, const std::vector<std::string>& actions,
                                  std::string* failure) {
    std::vector<std::string> args{qntest::sourceDir() + "/tests/engine_e2e/orvi_client.py",
                                  std::to_string(port)};
    args.insert(args.end(), actions.begin(), actions.end());
    const qntest::ProgramResult r = qntest::runProgram(qntest::python3(), args, {}, {}, 60);
    if (r.exitStatus != 0)
        *failure = "debugger: exit " + std::to_string(r.exitStatus) + "\n" + r.out + r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string answerOf(const std::vector<std::string>& lines, size_t index) {
    return index < lines.size() ? lines[index] : std::string("(no line)");
}

// The two texts of "strings": ["a", "b"].
std::vector<std::string> stringsIn(const std::string& text) {
    std::vector<std::string> out;
    size_t p = text.find("\"strings\": [");
    if (p == std::string::npos) return out;
    const size_t end = text.find(']', p);
    for (p = text.find('"', p + 12); p < end; p = text.find('"', p + 1)) {
        const size_t close = text.find('"', p + 1);
        out.push_back(text.substr(p + 1, close - p - 1));
        p = close;
    }
    return out;
}

}  // namespace

TEST(OrviServer, ADebuggerOnLoopbackReadsStopsRunsAndShutsTheSimulationDown) {
    TempDir dir;
    const std::string app = dir.file("app.txt");
    writeFile(app, appImage(0x1000, 0x1000, {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04}));
    qntest::RunningProgram program(qntest::testPlatformPath(),
                                   {"--orvi-server", "--print-port-number", "-a", "cpu0=" + app},
                                   {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                    {"ZYL_DISABLE_ANALYTICS", "1"},
                                    {"ORVI_START_SERVER", ""}});
    const int port = program.numberAfter(kPortText, 60);
    ASSERT_GE(port, 7100) << program.out << program.err;
    ASSERT_LE(port, 7163);

    // The instances: the engine's is instance 1; every target has its "component." one.
    std::string failure;
    std::vector<std::string> lines = debugger(port, {"list"}, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INSTANCE:1:" + kEngineInstance), lines.end())
        << ::testing::PrintToString(lines);
    // Each core is one instance, named by the platform and its path (its debug target and its
    // traced component are the same component).
    std::vector<std::string> cores;
    for (const std::string& line : lines) {
        const size_t name = line.find(":component.", 9);
        if (name != std::string::npos && line.size() > 5 &&
            line.compare(line.size() - 5, 5, ".cpu0") == 0)
            cores.push_back(line.substr(name + 1));
    }
    ASSERT_EQ(cores, std::vector<std::string>{"component.KDR_TQB2_QXEv8M_QKT.cpu0"})
        << ::testing::PrintToString(lines);
    const std::string cpu0 = cores.front();

    const std::string engine = "\"instId\":1";
    const std::string thread = "{rsc:" + kEngineInstance + ":ThreadIdSimulation}";
    const std::string reader = "{rsc:" + kEngineInstance + ":ThreadIdResourceRd}";
    lines = debugger(
        port,
        {// 0: waiting for the debugger at start: not running.
         "call:simulationTime_get:{" + engine + "}",
         // 1: both thread ids, read over TCP: the read ran on the simulation thread.
         "call:resource_read:{" + engine + ",\"rscIds\":[" + thread + "," + reader + "]}",
         // 2: the registers are read-only.
         "call:resource_write:{" + engine + ",\"rscIds\":[" + thread +
             "],\"data\":[],\"strings\":[\"1\"]}",
         // 3: the core's PC, at the application's entry point.
         "call:resource_read:{\"instId\":{inst:" + cpu0 + "},\"rscIds\":[{rsc:" + cpu0 + ":PC}]}",
         // 4: the application's bytes in program memory.
         "call:memory_read:{\"instId\":{inst:" + cpu0 +
             "},\"spaceId\":0,\"address\":4096,\"byteWidth\":1,\"count\":8}",
         // 5, 6: run; after a while the time has moved on.
         "call:simulationTime_run:{" + engine + "}", "sleep:0.5",
         "call:simulationTime_get:{" + engine + "}",
         // 7, 8, 9: stopped (the stop is a request: the kernel stops at its next point), the
         // time stays.
         "call:simulationTime_stop:{" + engine + "}",
         "until:\"running\": false @@ simulationTime_get:{" + engine + "}", "sleep:0.3",
         "call:simulationTime_get:{" + engine + "}"},
        &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(lines.size(), 10u + 1) << ::testing::PrintToString(lines);  // with the header line
    auto answer = [&](size_t i) { return answerOf(lines, i + 1); };

    EXPECT_EQ(answer(0).rfind("RESULT:simulationTime_get:", 0), 0u) << answer(0);
    EXPECT_NE(answer(0).find("\"running\": false"), std::string::npos) << answer(0);
    EXPECT_NE(jsonNumber(answer(0), "tickHz"), UINT64_MAX) << answer(0);

    const std::vector<std::string> ids = stringsIn(answer(1));
    ASSERT_EQ(ids.size(), 2u) << answer(1);
    EXPECT_FALSE(ids[0].empty()) << answer(1);
    EXPECT_EQ(ids[0], ids[1]) << answer(1);

    // The write result lists the refused resource (index 0) with its code.
    EXPECT_EQ(answer(2), "RESULT:resource_write:{\"error\": [0, " + std::to_string(0xE138) + "]}");

    EXPECT_EQ(answer(3).rfind("RESULT:resource_read:", 0), 0u) << answer(3);
    EXPECT_NE(answer(3).find("\"data\": [4096]"), std::string::npos) << answer(3);

    // Eight bytes in one little-endian word.
    EXPECT_EQ(answer(4).rfind("RESULT:memory_read:", 0), 0u) << answer(4);
    EXPECT_NE(answer(4).find(std::to_string(0x04030201efbeaddeULL)), std::string::npos)
        << answer(4);

    EXPECT_EQ(answer(5), "RESULT:simulationTime_run:null");
    EXPECT_NE(answer(6).find("\"running\": true"), std::string::npos) << answer(6);
    const uint64_t before = jsonNumber(answer(0), "ticks"),
                   running = jsonNumber(answer(6), "ticks");
    EXPECT_NE(running, UINT64_MAX) << answer(6);
    EXPECT_GT(running, before) << answer(0) << "\n" << answer(6);

    EXPECT_EQ(answer(7), "RESULT:simulationTime_stop:null");
    EXPECT_NE(answer(8).find("\"running\": false"), std::string::npos) << answer(8);
    EXPECT_EQ(jsonNumber(answer(8), "ticks"), jsonNumber(answer(9), "ticks")) << answer(8) << "\n"
                                                                              << answer(9);
    EXPECT_GE(jsonNumber(answer(8), "ticks"), running);

    // Shutting down ends the program normally.
    lines = debugger(port, {"call:simulation_requestShutdown:{" + engine + "}"}, &failure);
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(answerOf(lines, 1), "RESULT:simulation_requestShutdown:null");
    EXPECT_EQ(program.wait(60), 0) << program.out << program.err;
    EXPECT_TRUE(coreEnd(RunResult{0, program.out, program.err}, kCpu0).found) << program.out;
}

TEST(OrviServer, TheRunWaitsForADebuggerUnlessRunIsGiven) {
    // With --run the cores execute at once; the wall-clock limit ends the run.
    const RunResult r = run({"--orvi-server", "--run", "--timelimit", "1"}, 60);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.has("Run time has been exceeded.")) << r;
    const CoreEnd cpu0 = coreEnd(r, kCpu0);
    ASSERT_TRUE(cpu0.found) << r;
    EXPECT_GT(cpu0.instructions, 0u) << r;
    // Without it the simulation stays at time 0 until a debugger runs it (the test above); a
    // limit does not start it either.
    const RunResult waiting = run({"--orvi-server", "--timelimit", "1"}, 60);
    EXPECT_EQ(waiting.status, 0) << waiting;
    EXPECT_EQ(coreEnd(waiting, kCpu0).instructions, 0u) << waiting;
}
