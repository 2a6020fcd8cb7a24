// Debuggers of the Orvi server on the board program as users meet them: curl on the HTTP
// JSON-RPC entry, a debugger that attaches while clients that do not read are being closed,
// a connection that closes with requests still waiting, and the example client.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/board/BoardTempDir.h"
#include "tests/board/QuietBoard.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/OrviWireClient.h"
#include "tests/support/RunProgram.h"

namespace board_orvi_clients {

using Clock = std::chrono::steady_clock;

using boardtest::TempDir;

// The board with its Orvi server, no telnet client, no window, and the port printed.
struct Board {
    explicit Board(std::vector<std::string> more = {})
        : program(qntest::simulatorPath(), arguments(std::move(more)), environment(dir)) {}
    static std::vector<std::string> arguments(std::vector<std::string> args) {
        args.insert(args.end(), {"-I", "--print-port-number"});
        return boardtest::quietBoard(std::move(args));
    }
    static std::map<std::string, std::string> environment(const TempDir& dir) {
        return {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                {"ZYL_DISABLE_ANALYTICS", "1"},
                {"HOVRAPATH", dir.path},
                {"ORVI_START_SERVER", ""},
                {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
                {"ORVI_TCP_SERVER_VERBOSE", ""},
                {"ORVI_GLOBAL_INSTANCE_LOG_MESSAGES", ""}};
    }
    // The server's port, once the platform is built and a debugger is answered.
    uint16_t port() {
        const uint16_t p =
            uint16_t(program.numberAfter("Orvi server started listening to port ", 120));
        qntest::OrviWireClient first;
        if (!p || !first.connectTo(p) || !first.handshake() ||
            first.registerInstance("board.first", 60000) == 0)
            return 0;
        return p;
    }
    // Reads what the program prints for a while, so that its pipes never fill.
    void drain(int seconds = 1) { program.waitForOutput(std::string(1, '\x01'), seconds); }
    // Runs work on a thread of its own while this one reads what the program prints.
    void whileDraining(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        while (!done) drain();
        worker.join();
    }
    // Ends the run and returns its status.
    int shutdown() {
        qntest::OrviWireClient debugger;
        if (debugger.connectTo(port_) && debugger.handshake() &&
            debugger.registerInstance("board.ender", 30000) != 0)
            debugger.call("simulation_requestShutdown", "{\"instId\":1}", 30000);
        return program.wait(120);
    }
    TempDir dir;
    qntest::RunningProgram program;
    uint16_t port_ = 0;
};

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every POST of curl gets an HTTP answer holding a result or an error object at once, whatever
// its id and caller: a connection opened per call has no registered instance, and a caller id
// 0 is the global instance's own.
TEST(BoardOrviClients, CurlGetsAnAnswerToEveryPost) {
    Board board;
    board.port_ = board.port();
    ASSERT_NE(board.port_, 0) << board.program.out << board.program.err;
    const std::string url = "http://127.0.0.1:" + std::to_string(board.port_) + "/";
    struct Case {
        const char* what;
        std::string body;
        const char* answer;  // "result" or "error"
    };
    const std::string list = "\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}";
    const Case cases[] = {
        {"caller 0, id 1", "{\"jsonrpc\":\"2.0\",\"id\":1," + list + "}", "\"result\""},
        {"caller 0, id 0", "{\"jsonrpc\":\"2.0\",\"id\":0," + list + "}", "\"result\""},
        {"ping of the engine",
         "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"instance_ping\",\"params\":{\"instId\":1}}",
         "\"result\""},
        {"register",
         "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"instanceRegistry_registerInstance\","
         "\"params\":{\"instId\":0,\"instName\":\"curl.debugger\",\"uniquify\":true}}",
         "\"result\""},
        {"register without a name",
         "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"instanceRegistry_registerInstance\","
         "\"params\":{\"instId\":0}}",
         "\"error\""},
        {"unknown function",
         "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"no_such_function\",\"params\":{\"instId\":0}}",
         "\"error\""},
        {"unknown target",
         "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"instance_ping\",\"params\":{\"instId\":99999}"
         "}",
         "\"error\""},
        {"unregistered caller", "{\"jsonrpc\":\"2.0\",\"id\":4294967297," + list + "}",
         "\"error\""},
        {"string id", "{\"jsonrpc\":\"2.0\",\"id\":\"abc\"," + list + "}",
         "\"id\":\"abc\",\"error\""},
        {"no id", "{\"jsonrpc\":\"2.0\"," + list + "}", "\"error\""},
        {"negative id", "{\"jsonrpc\":\"2.0\",\"id\":-5," + list + "}", "\"error\""},
        {"no JSON", "garbage", "\"error\""},
        {"an array", "[1,2]", "\"error\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = Clock::now();
        const qntest::ProgramResult r =
            qntest::runProgram("/usr/bin/curl",
                               {"-s", "-m", "5", "-H", "Content-Type: application/json-rpc", "-d",
                                c.body, "-w", " HTTP=%{http_code}", url},
                               {}, {}, 20);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" HTTP=200"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.answer), std::string::npos) << r.out;
        // Under a second on a quiet machine; this only catches a wait for curl's time-out.
        EXPECT_LT(seconds, 4.0);
    }
    // A session on one connection: register, then call under the registered caller id.
    const qntest::ProgramResult session = qntest::runProgram(
        "/usr/bin/curl",
        {"-s", "-m", "5", "-H", "Content-Type: application/json-rpc", "-d",
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"instanceRegistry_registerInstance\","
         "\"params\":{\"instId\":0,\"instName\":\"curl.session\",\"uniquify\":true}}",
         url, "--next", "-s", "-m", "5", "-H", "Content-Type: application/json-rpc", "-d",
         "{\"jsonrpc\":\"2.0\",\"id\":2," + list + "}", url},
        {}, {}, 20);
    EXPECT_EQ(session.exitStatus, 0);
    EXPECT_EQ(countOf(session.out, "\"result\""), 2u) << session.out;
    EXPECT_EQ(board.shutdown(), 0) << board.program.err;
}

// Debuggers that send requests without reading their answers, each closed with its requests
// still waiting (by the server when its answers overflow, or by itself); a debugger that
// connects 0.2 s later is answered at once, round after round.
TEST(BoardOrviClients, ADebuggerConnectingWhileNonReadingClientsCloseIsAnswered) {
    Board board;
    board.port_ = board.port();
    ASSERT_NE(board.port_, 0) << board.program.out << board.program.err;
    constexpr int kRounds = 10, kFlooders = 8;
    int answered = 0;
    double slowest = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<qntest::OrviWireClient>> flooders;
        for (int i = 0; i < kFlooders; ++i) {
            flooders.emplace_back(new qntest::OrviWireClient);
            qntest::OrviWireClient& f = *flooders.back();
            ASSERT_TRUE(f.connectTo(board.port_));
            ASSERT_TRUE(f.handshake());
            // Half of them registered, half calling as unregistered callers.
            if (i % 2) {
                ASSERT_NE(f.registerInstance("board.flooder", 30000), 0u);
            }
        }
        board.whileDraining([&] {
            std::vector<std::thread> threads;
            for (auto& f : flooders) {
                threads.emplace_back([&f] {
                    uint64_t id = 0;
                    const std::string frame =
                        f->requestFrame("instanceRegistry_getList", "{\"instId\":0}", id);
                    std::string burst;
                    for (int i = 0; i < 50; ++i) burst += frame;
                    // Until the server closes us or stops reading, at most 2,000 requests.
                    for (int i = 0; i < 40 && f->trySend(burst, 300); ++i) {
                    }
                    f->close();
                });
            }
            for (std::thread& t : threads) t.join();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = Clock::now();
        qntest::OrviWireClient late;
        ASSERT_TRUE(late.connectTo(board.port_));
        ASSERT_TRUE(late.handshake(3000));
        const uint64_t id = late.registerInstance("board.late", 3000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        slowest = std::max(slowest, seconds);
        // Within 1 s on a quiet machine (slowest printed); the time-out leaves room for a
        // loaded one, and before the mend no answer came in 20 s.
        if (id != 0) ++answered;
    }
    EXPECT_EQ(answered, kRounds) << "slowest " << slowest << " s";
    std::printf("late debugger: slowest answer %.3f s in %d rounds\n", slowest, kRounds);
    EXPECT_EQ(board.shutdown(), 0) << board.program.err;
    EXPECT_EQ(board.program.out.find("no such request is waiting"), std::string::npos);
    EXPECT_EQ(board.program.err.find("no such request is waiting"), std::string::npos);
}

// A registered debugger that leaves with thousands of requests waiting: they are dropped, not
// served one by one, and the log says so once.
TEST(BoardOrviClients, AClosedConnectionsWaitingRequestsLeaveOneLogLine) {
    Board board;
    board.port_ = board.port();
    ASSERT_NE(board.port_, 0) << board.program.out << board.program.err;
    board.drain();
    const size_t outBefore = board.program.out.size(), errBefore = board.program.err.size();
    qntest::OrviWireClient leaving;
    ASSERT_TRUE(leaving.connectTo(board.port_));
    ASSERT_TRUE(leaving.handshake());
    ASSERT_NE(leaving.registerInstance("board.leaving", 30000), 0u);
    bool nextAnswered = false;
    board.whileDraining([&] {
        uint64_t id = 0;
        const std::string frame =
            leaving.requestFrame("instanceRegistry_getList", "{\"instId\":0}", id);
        std::string burst;
        for (int i = 0; i < 100; ++i) burst += frame;
        for (int i = 0; i < 40 && leaving.trySend(burst, 300); ++i) {
        }
        leaving.close();
        // Served in order: answered once what the leaving one queued is gone.
        qntest::OrviWireClient next;
        nextAnswered = next.connectTo(board.port_) && next.handshake() &&
                       next.registerInstance("board.next", 60000) != 0 &&
                       !next.call("instanceRegistry_getList", "{\"instId\":0}", 60000).isError();
    });
    EXPECT_TRUE(nextAnswered);
    board.drain();
    const std::string log =
        board.program.out.substr(outBefore) + board.program.err.substr(errBefore);
    size_t lines = 0;
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.find("OrviGlobalInstance") != std::string::npos ||
            line.find("OrviPendingRequestSet") != std::string::npos)
            ++lines;
        at = end + 1;
    }
    EXPECT_LE(lines, 1u) << log.substr(0, 2000);
    EXPECT_EQ(board.shutdown(), 0) << board.program.err;
}

// The example client of the documentation, as a user runs it against the board.
TEST(BoardOrviClients, TheExampleClientStopsReadsAndRunsTheBoard) {
#ifdef QN_BOARD_FIRMWARE
    // Counting in a loop at 0x10000040 ("adds r0, #1"; "b" back) once it has said so.
    Board board(
        {"-a", std::string("cpu0=") + QN_BOARD_FIRMWARE, "-C", "kdr_tqb2.UART0.out_file=-"});
#else
    Board board;
#endif
    board.port_ = board.port();
    ASSERT_NE(board.port_, 0) << board.program.out << board.program.err;
#ifdef QN_BOARD_FIRMWARE
    // With the server on, the run waits for a debugger to start it.
    qntest::OrviWireClient starter;
    ASSERT_TRUE(starter.connectTo(board.port_) && starter.handshake());
    ASSERT_NE(starter.registerInstance("board.starter", 30000), 0u);
    EXPECT_FALSE(starter.call("simulationTime_run", "{\"instId\":1}", 30000).isError());
#endif
    std::string python = "python3";
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (access(p, X_OK) == 0) python = p;
    // Run again until the core has reached its loop (it says "board up" first).
    qntest::ProgramResult r;
    bool inLoop = false;
#ifdef QN_BOARD_FIRMWARE
    const int attempts = 30;
#else
    const int attempts = 1;
#endif
    for (int attempt = 0; attempt < attempts && !inLoop; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        r = qntest::runProgram(
            python, {qntest::sourceDir() + "/examples/orvi_client.py", std::to_string(board.port_)},
            {}, {}, 120);
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        for (const char* line :
             {"registered as instance ", "stopped\n", "cpu0 PC=0x", "memory at PC: ", "running\n"})
            ASSERT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        // The loop: "adds r0, #1" at 0x10000040, then "b" back.
        inLoop = r.out.find("PC=0x10000040\nmemory at PC: 01 30 fd e7") != std::string::npos ||
                 r.out.find("PC=0x10000042\nmemory at PC: fd e7") != std::string::npos;
    }
#ifdef QN_BOARD_FIRMWARE
    EXPECT_TRUE(inLoop) << r.out;
#endif
    EXPECT_EQ(board.shutdown(), 0) << board.program.err;
}

}  // namespace board_orvi_clients
