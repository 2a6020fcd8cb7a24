// A processor that halts: a BKPT (a plain one, or the C library's semihosting call) and a
// breakpoint set with -b. Without a debugger the run ends there, saying why; with one (-S, -I)
// the simulation stops there and waits, without running on, for the debugger to go on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/support/OrviWireClient.h"

namespace {

using boardfw::hex;
using boardfw::LiveBoard;
using boardfw::skivClient;

// User and system time the process has used so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // the command's name may hold blanks
    if (end == std::string::npos) return -1;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n == 14 || n == 15) ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// While the simulation is held, the program waits: it does not burn a host core.
void expectIdle(pid_t pid) {
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpuSeconds(pid) - before, 0.5) << "the held simulation spins";
}

// An Orvi debugger of the board: the engine's time and cpu0's PC, over the wire.
class OrviDebugger {
  public:
    explicit OrviDebugger(int port)
        : ok(c.connectTo(uint16_t(port)) && c.handshake() &&
             c.registerInstance("debugger.halt", 120000) != 0) {}

    bool run() { return !c.call("simulationTime_run", kEngine).isError(); }
    // The engine's time once the simulation stopped; empty when it did not within a minute.
    std::string waitStopped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            const std::string time = c.call("simulationTime_get", kEngine).json;
            if (time.find("\"running\":false") != std::string::npos) return time;
        } while (std::chrono::steady_clock::now() < deadline);
        return std::string();
    }
    std::string time() { return c.call("simulationTime_get", kEngine).json; }
    // cpu0 and its PC resource, found by name; 0 when not found.
    bool findPc() {
        const qntest::OrviWireMessage list = c.call("instanceRegistry_getList", "{\"instId\":0}");
        const std::string name = "\"instName\":\"component.KDR_TQB2_QXEv8M_QKT.cpu0\"";
        const size_t at = list.json.find(name);
        if (at == std::string::npos) return false;
        cpu0_ = "{\"instId\":" + std::to_string(qntest::jsonNumberAfter(
                                     list.json.substr(list.json.rfind('{', at)), "instId"));
        const std::string resources = c.call("resource_getList", cpu0_ + "}").json;
        const size_t pcAt = resources.find("\"name\":\"PC\"");
        if (pcAt == std::string::npos) return false;
        pc_ = std::to_string(
            qntest::jsonNumberAfter(resources.substr(resources.rfind('{', pcAt)), "rscId"));
        return true;
    }
    std::string readPc() {
        return c.call("resource_read", cpu0_ + ",\"rscIds\":[" + pc_ + "]}").json;
    }
    bool writePc(uint32_t value) {
        return !c.call("resource_write", cpu0_ + ",\"rscIds\":[" + pc_ + "],\"data\":[" +
                                             std::to_string(value) + "]}")
                    .isError();
    }
    bool shutdown() { return !c.call("simulation_requestShutdown", kEngine).isError(); }

    qntest::OrviWireClient c;
    const bool ok;

  private:
    static constexpr const char* kEngine = "{\"instId\":1}";
    std::string cpu0_, pc_;
};

// Without a debugger a BKPT ends the run right after its error line, as a failed run. The
// board holds cpu1 at its start, so every processor is stopped then: nothing runs on, and
// simulated time does not race on to the guard of the suite's runs.
TEST(BoardHalt, ABkptWithoutADebuggerEndsTheRunAtItsErrorLine) {
    struct Case {
        std::string image;
        std::vector<std::string> console;  // the image's lines on UART0
    };
    const Case cases[] = {
        {"halt", {"before the BKPT"}},
        {"halt_os", {"before the BKPT"}},
        {"halt_semihosting", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string elf = boardfw::image(c.image);
        const boardfw::BoardRun run =
            boardfw::runBoard(boardfw::quietBoardWith({"--stat", "-a", "cpu0=" + elf}));
        EXPECT_EQ(run.result.exitStatus, 1) << run.result.out << run.result.err;
        const std::string all = run.result.out + run.result.err;
        std::string where = "KDR_TQB2_QXEv8M_QKT.cpu0: BKPT at PC ";
        if (c.image != "halt_semihosting") where += hex(boardfw::elfSymbol(elf, "halt_bkpt"));
        EXPECT_NE(all.find(where), std::string::npos) << all;
        const double simulated = boardfw::simulatedSeconds(run.result.out);
        EXPECT_GE(simulated, 0.0) << run.result.out;
        EXPECT_LT(simulated, 0.01) << run.result.out;
        std::vector<std::string> console;
        for (const std::string& line : run.lines)
            if (line.rfind("before", 0) == 0 || line.rfind("after", 0) == 0 ||
                line.rfind("over", 0) == 0)
                console.push_back(line);
        EXPECT_EQ(console, c.console) << run.result.out;
    }
}

// A breakpoint of -b, given by the short name -a takes: the run ends at it as before (status
// 0), saying which processor stopped at which breakpoint and address.
TEST(BoardHalt, ABreakpointWithoutADebuggerEndsTheRunNamingTheProcessorAndTheAddress) {
    const std::string elf = boardfw::example("hello");
    const uint32_t handler = boardfw::elfSymbol(elf, "board_on_systick");
    ASSERT_NE(handler, 0u) << elf;
    const boardfw::BoardRun run = boardfw::runBoard(
        boardfw::quietBoardWith({"-a", "cpu0=" + elf, "-b", "cpu0=" + hex(handler)}));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
    const std::string all = run.result.out + run.result.err;
    EXPECT_EQ(all.find("W1018"), std::string::npos) << all;
    EXPECT_EQ(run.lines, boardfw::thenClosingReport(
                             {"Hello from the KDR_TQB2 board: cpu0 is running.", "",
                              "Info: Simulation is stopping. Reason: KDR_TQB2_QXEv8M_QKT.cpu0 "
                              "is at breakpoint 1, PC " +
                                  hex(handler) + ", and no debugger is connected."}))
        << all;

    // So does it under a debug server that no debugger came to (the run started at once).
    for (const char* server : {"-S", "-I"}) {
        SCOPED_TRACE(server);
        const boardfw::BoardRun served =
            boardfw::runBoard(boardfw::quietBoardWith({server, "-R", "-a", "cpu0=" + elf, "-b",
                                                       "cpu0=" + hex(handler)}),
                              {}, 30);
        EXPECT_EQ(served.result.exitStatus, 0) << served.result.out << served.result.err;
        EXPECT_NE(served.result.out.find("Info: Simulation is stopping. Reason: "
                                         "KDR_TQB2_QXEv8M_QKT.cpu0 is at breakpoint 1, PC " +
                                         hex(handler) + ", and no debugger is connected."),
                  std::string::npos)
            << served.result.out << served.result.err;
    }
}

// Under the remote component-debug server the BKPT stops the simulation as a breakpoint does:
// the example debugger sees it stop there (as breakpoint 0). It stays stopped, without
// spinning, until the debugger moves the PC past the BKPT and runs it on to its end.
TEST(BoardHalt, ABkptStopsTheSimulationForTheComponentDebugger) {
    const std::string elf = boardfw::image("halt");
    const uint32_t bkpt = boardfw::elfSymbol(elf, "halt_bkpt");
    ASSERT_NE(bkpt, 0u) << elf;
    LiveBoard board({"-S", "-a", "cpu0=" + elf}, {{"SERVER_SKIV_PRINT_PORT", "1"}});
    const int port = board.numberAfter("SKIV server started listening to port ");
    ASSERT_GT(port, 0) << board.program.out << board.program.err;

    qntest::ProgramResult run = skivClient(port, {"run", "cpu0"});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "cpu0 stopped at a BKPT instruction, PC " + hex(bkpt) + "\n") << run.err;
    EXPECT_EQ(board.console(), "before the BKPT\r\n");
    expectIdle(board.program.pid());
    // Run again as it is, the BKPT stops it again.
    run = skivClient(port, {"run", "cpu0"});
    EXPECT_EQ(run.out, "cpu0 stopped at a BKPT instruction, PC " + hex(bkpt) + "\n") << run.err;

    // A step runs into it too, and ends there.
    run = skivClient(port, {"step", "cpu0", "3"});
    EXPECT_EQ(run.out, "cpu0 stopped at a BKPT instruction, PC " + hex(bkpt) + "\n") << run.err;

    const qntest::ProgramResult set = skivClient(port, {"set", "cpu0", "pc", hex(bkpt + 2)});
    EXPECT_EQ(set.out, "PC = " + hex(bkpt + 2) + "\n") << set.err;
    const qntest::ProgramResult go = skivClient(port, {"continue", "cpu0"});
    EXPECT_EQ(go.exitStatus, 0) << go.out << go.err;
    // Moved past, the image ends normally: so does the run. The BKPT's line was said once,
    // as a warning, however often the debugger ran into it.
    EXPECT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
    EXPECT_EQ(board.console(), "before the BKPT\r\nafter the BKPT\r\n");
    EXPECT_NE(board.program.out.find("Simulation stopped by user"), std::string::npos)
        << board.program.out << board.program.err;
    const std::string all = board.program.out + board.program.err;
    const std::string line = "KDR_TQB2_QXEv8M_QKT.cpu0: BKPT at PC ";
    const size_t first = all.find(line);
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find(line, first + 1), std::string::npos) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
}

// Under the Orvi server the BKPT stops the simulation where it is: time no longer progresses,
// the PC is at the BKPT, and the program waits for the debugger without spinning.
TEST(BoardHalt, ABkptStopsTheSimulationForTheOrviDebugger) {
    const std::string elf = boardfw::image("halt");
    const uint32_t bkpt = boardfw::elfSymbol(elf, "halt_bkpt");
    ASSERT_NE(bkpt, 0u) << elf;
    LiveBoard board({"-I", "--print-port-number", "-a", "cpu0=" + elf});
    const int port = board.numberAfter("Orvi server started listening to port ");
    ASSERT_GT(port, 0) << board.program.out << board.program.err;
    OrviDebugger debugger(port);
    ASSERT_TRUE(debugger.ok) << board.program.err;
    ASSERT_TRUE(debugger.run());

    // Its line printed, the processor runs into the BKPT.
    ASSERT_TRUE(board.waitForConsoleLines(1)) << board.console();
    const std::string time = debugger.waitStopped();
    ASSERT_FALSE(time.empty()) << debugger.time();
    EXPECT_EQ(board.console(), "before the BKPT\r\n");
    expectIdle(board.program.pid());
    const std::string later = debugger.time();
    EXPECT_EQ(qntest::jsonNumberAfter(later, "ticks"), qntest::jsonNumberAfter(time, "ticks"))
        << time << "\n"
        << later;

    // The PC, through the processor's instance.
    ASSERT_TRUE(debugger.findPc());
    const std::string read = debugger.readPc();
    EXPECT_NE(read.find("\"data\":[" + std::to_string(bkpt) + "]"), std::string::npos) << read;

    EXPECT_TRUE(debugger.shutdown());
    board.program.wait(60);
    EXPECT_NE(board.program.out.find("Simulation stopped by user"), std::string::npos)
        << board.program.out;
}

// A BKPT under a debug server, by who sees it. With no debugger come to the server (the run
// started at once, -R) nobody ever will: the run ends at it as without a server, a failed run,
// rather than waiting for ever. A debugger that stops there says it once, as a warning, and
// the run's status is that of what comes after: the image's own end once the debugger moved
// the PC past the BKPT, or a signal's.
TEST(BoardHalt, ABkptUnderADebugServerEndsTheRunUnlessADebuggerSeesIt) {
    enum class Debugger { None, Skiv, Orvi };
    struct Case {
        const char* name;
        std::vector<std::string> server;
        Debugger debugger;
        bool movePast;  // else the run is ended by SIGINT at the BKPT
        int exitStatus;
        const char* console;
        const char* said;  // the BKPT's line begins so, once
    };
    const Case cases[] = {
        {"skiv, none", {"-S", "-R"}, Debugger::None, false, 1, "before the BKPT\r\n", "Error: "},
        {"orvi, none", {"-I", "-R"}, Debugger::None, false, 1, "before the BKPT\r\n", "Error: "},
        {"skiv, moved past",
         {"-S"},
         Debugger::Skiv,
         true,
         0,
         "before the BKPT\r\nafter the BKPT\r\n",
         "Warning: "},
        {"skiv, left there", {"-S"}, Debugger::Skiv, false, 0, "before the BKPT\r\n", "Warning: "},
        {"orvi, moved past",
         {"-I"},
         Debugger::Orvi,
         true,
         0,
         "before the BKPT\r\nafter the BKPT\r\n",
         "Warning: "},
        {"orvi, left there", {"-I"}, Debugger::Orvi, false, 0, "before the BKPT\r\n", "Warning: "},
    };
    const std::string elf = boardfw::image("halt");
    const uint32_t bkpt = boardfw::elfSymbol(elf, "halt_bkpt");
    ASSERT_NE(bkpt, 0u) << elf;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.server;
        for (const char* a : {"--print-port-number", "-a"}) args.push_back(a);
        args.push_back("cpu0=" + elf);
        LiveBoard board(args, {{"SERVER_SKIV_PRINT_PORT", "1"}});
        if (c.debugger == Debugger::Skiv) {
            const int port = board.numberAfter("SKIV server started listening to port ");
            ASSERT_GT(port, 0) << board.program.out << board.program.err;
            const qntest::ProgramResult run = skivClient(port, {"run", "cpu0"});
            EXPECT_EQ(run.out, "cpu0 stopped at a BKPT instruction, PC " + hex(bkpt) + "\n")
                << run.err;
            if (c.movePast) {
                skivClient(port, {"set", "cpu0", "pc", hex(bkpt + 2)});
                skivClient(port, {"continue", "cpu0"});
            }
        } else if (c.debugger == Debugger::Orvi) {
            const int port = board.numberAfter("Orvi server started listening to port ");
            ASSERT_GT(port, 0) << board.program.out << board.program.err;
            OrviDebugger debugger(port);
            ASSERT_TRUE(debugger.ok) << board.program.err;
            ASSERT_TRUE(debugger.run());
            // Stopped once its line is out: the next thing it runs into is the BKPT.
            ASSERT_TRUE(board.waitForConsoleLines(1)) << board.console();
            ASSERT_FALSE(debugger.waitStopped().empty()) << debugger.time();
            if (c.movePast) {
                ASSERT_TRUE(debugger.findPc());
                EXPECT_TRUE(debugger.writePc(bkpt + 2));
                EXPECT_TRUE(debugger.run());
            }
        }
        if (c.debugger != Debugger::None && !c.movePast) {
            EXPECT_EQ(board.console(), c.console);
            board.program.signal(SIGINT);
        }
        EXPECT_EQ(board.program.wait(60), c.exitStatus) << board.program.out << board.program.err;
        EXPECT_EQ(board.console(), c.console);
        const std::string all = board.program.out + board.program.err;
        const std::string line = std::string(c.said) +
                                 "KDR_TQB2_QXEv8M_QKT: KDR_TQB2_QXEv8M_QKT.cpu0: BKPT at PC " +
                                 hex(bkpt);
        const size_t first = all.find(line);
        EXPECT_NE(first, std::string::npos) << all;
        if (first != std::string::npos)
            EXPECT_EQ(all.find("BKPT at PC", first + line.size()), std::string::npos) << all;
        if (c.exitStatus == 0) EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    }
}

}  // namespace
