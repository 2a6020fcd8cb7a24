// How an image's end shows to whoever runs it: exit(0) ends the run with status 0; a non-zero
// exit status, main's non-zero return and a fault end it with status 1, after the status line
// and, for a fault, a line naming where it happened and what the fault registers say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <sstream>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/LiveBoard.h"

namespace {

using boardfw::hex;
using boardfw::skivClient;

// The image's lines: those before the first empty one.
std::vector<std::string> imageLines(const boardfw::BoardRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

// The number of the line of endings.c that holds `text`; 0 when none does.
int sourceLine(const std::string& text) {
    std::istringstream in(
        e2e::readFile(qntest::sourceDir() + "/tests/board_firmware/firmware/endings.c"));
    int n = 1;
    for (std::string line; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

// The default handler's lines: the exception's, then for a fault its registers, where
// {symbol} stands for the address of the image's symbol, LR for the stacked LR (a return
// address, odd, not known here) and SP for the frame pointer.
struct Report {
    const char* exception;  // nullptr: no report
    const char* registers;  // nullptr: none
};

struct Ending {
    const char* image;       // ending_<image>_O2.elf and _Os.elf
    int exitStatus;          // the program's
    const char* statusLine;  // the image's, nullptr for none
    Report report;
};

std::string withSymbols(std::string text, const std::string& elf) {
    static const std::regex symbol("\\{([a-z_]+)\\}");
    std::smatch m;
    while (std::regex_search(text, m, symbol))
        text.replace(size_t(m.position(0)), size_t(m.length(0)),
                     hex(boardfw::elfSymbol(elf, m[1])));
    return text;
}

TEST(BoardEndings, TheExitStatusAndTheFaultLineSayHowTheImageEnded) {
    const Ending endings[] = {
        {"exit0", 0, nullptr, {nullptr, nullptr}},
        {"exit3", 1, "exit status 003", {nullptr, nullptr}},
        {"return3", 1, "exit status 003", {nullptr, nullptr}},
        // Exceptions without a handler of their own, reported by the defaults.
        {"systick", 1, "exit status 092", {"unexpected exception 15", nullptr}},
        {"irq", 1, "exit status 091", {"unexpected interrupt 7", nullptr}},
        // The C library's abort, after the failed assertion's line.
        {"assert", 1, "exit status 001", {nullptr, nullptr}},
        {"unmapped_store",
         1,
         "exit status 090",
         {"unexpected exception 3",
          "pc {poke} lr LR HFSR 0x40000000 (FORCED) CFSR 0x00008200 (PRECISERR) "
          "BFAR 0x90000000"}},
        {"undefined",
         1,
         "exit status 090",
         {"unexpected exception 3",
          "pc {undefined_insn} lr LR HFSR 0x40000000 (FORCED) CFSR 0x00010000 (UNDEFINSTR)"}},
        {"divide",
         1,
         "exit status 090",
         {"unexpected exception 3",
          "pc {divide} lr LR HFSR 0x40000000 (FORCED) CFSR 0x02000000 (DIVBYZERO)"}},
        {"mpu",
         1,
         "exit status 090",
         {"unexpected exception 4", "pc {poke} lr LR CFSR 0x00000082 (DACCVIOL) MMFAR {guarded}"}},
        // A thread on the process stack: the frame is found there.
        {"process_stack",
         1,
         "exit status 090",
         {"unexpected exception 3",
          "pc {poke} lr LR HFSR 0x40000000 (FORCED) CFSR 0x00008200 (PRECISERR) "
          "BFAR 0x90000000"}},
        // No frame: the stack pointer it would be at, and the report from another stack.
        {"stack_overflow",
         1,
         "exit status 090",
         {"unexpected exception 3", "sp SP HFSR 0x40000000 (FORCED) CFSR 0x00100000 (STKOF)"}},
        // No stack at all: the report comes from the top of the main stack all the same.
        {"bad_stack",
         1,
         "exit status 090",
         {"unexpected exception 3",
          "sp SP HFSR 0x40000000 (FORCED) CFSR 0x00009200 (PRECISERR STKERR) BFAR 0x90000000"}},
    };
    for (const Ending& e : endings) {
        for (const char* opt : {"O2", "Os"}) {
            const std::string name = std::string("ending_") + e.image + "_" + opt;
            SCOPED_TRACE(name);
            const std::string elf = boardfw::image(name);
            const boardfw::BoardRun run =
                boardfw::runBoard(boardfw::quietBoardWith({"-a", "cpu0=" + elf}));
            const std::string said = run.result.out + run.result.err;
            EXPECT_EQ(run.result.exitStatus, e.exitStatus) << said;

            const std::vector<std::string> lines = imageLines(run);
            std::vector<std::string> expected = {"before the end"};
            if (e.report.exception) expected.push_back(e.report.exception);
            if (e.report.registers) expected.push_back(withSymbols(e.report.registers, elf));
            if (e.image == std::string("assert"))
                expected.push_back("assertion \"zero == 1\" failed: file \"endings.c\", line " +
                                   std::to_string(sourceLine("assert(zero == 1);")) +
                                   ", function: main");
            if (e.statusLine) expected.push_back(e.statusLine);
            std::vector<std::string> seen = lines;
            static const std::regex lr(" lr 0x[0-9a-f]{7}[13579bdf] "), sp("^sp 0x[0-9a-f]{8} ");
            static const std::regex file("file \"[^\"]*/endings\\.c\"");
            for (std::string& line : seen) {
                line = std::regex_replace(line, file, "file \"endings.c\"");
                line = std::regex_replace(line, lr, " lr LR ");
                line = std::regex_replace(line, sp, "sp SP ");
            }
            EXPECT_EQ(seen, expected) << said;

            // A failure ends at the BKPT after its status line, in _exit, which the program
            // reports as an error; the closing report follows in either case.
            std::vector<std::string> rest(run.lines.begin() + long(lines.size()), run.lines.end());
            if (e.exitStatus) {
                static const std::regex bkpt(
                    "Error: KDR_TQB2_QXEv8M_QKT: KDR_TQB2_QXEv8M_QKT\\.cpu0: BKPT at PC "
                    "(0x[0-9a-f]{8})");
                std::smatch m;
                ASSERT_GE(rest.size(), 3u) << said;
                ASSERT_TRUE(std::regex_match(rest[1], m, bkpt)) << said;
                const uint32_t at = uint32_t(std::stoul(m[1], nullptr, 16));
                const uint32_t exit = boardfw::elfSymbol(elf, "_exit");
                EXPECT_TRUE(at > exit && at < exit + 128) << rest[1] << ", _exit at " << hex(exit);
                rest.erase(rest.begin(), rest.begin() + 3);  // and its process line
            }
            EXPECT_EQ(rest, boardfw::kClosingReport) << said;
        }
    }
}

// A failure ends the run by itself, whatever UART0 does with the end-of-transmission byte
// (here nothing: the run would go on to its limit after a success); so it does under a debug
// server whose run started at once and that no debugger came to, as in a script.
TEST(BoardEndings, AFailureEndsTheRunWithoutTheShutdownOnTheEndOfTransmission) {
    const std::vector<std::vector<std::string>> servers = {{}, {"-S", "-R"}, {"-I", "-R"}};
    for (const std::vector<std::string>& server : servers) {
        for (const char* image : {"ending_exit3_O2", "ending_divide_Os"}) {
            SCOPED_TRACE(image + (server.empty() ? std::string() : " " + server[0]));
            std::vector<std::string> args = server;
            for (const char* a : {"--stat", "-C", "kdr_tqb2.UART0.shutdown_on_eot=false", "-a"})
                args.push_back(a);
            args.push_back("cpu0=" + boardfw::image(image));
            const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(args), {}, 60);
            EXPECT_EQ(run.result.exitStatus, 1) << run.result.out << run.result.err;
            const double simulated = boardfw::simulatedSeconds(run.result.out);
            EXPECT_GE(simulated, 0.0) << run.result.out;
            EXPECT_LT(simulated, 1.0) << run.result.out;
        }
    }
}

// The secure image's default handler reports a SecureFault of the non-secure image: the PC
// of the non-secure store, taken from the non-secure stack, and SFSR and SFAR.
TEST(BoardEndings, TheSecureSideReportsANonSecureFaultWithSfsrAndSfar) {
    const std::string nonSecure = boardfw::image("security_ns0_writes_secure");
    const uint32_t nsMain = boardfw::elfSymbol(nonSecure, "main");
    ASSERT_NE(nsMain, 0u) << nonSecure;
    const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(
        {"-a", "cpu0=" + boardfw::image("security_s0_default"), "-a", "cpu0=" + nonSecure}));
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.out << run.result.err;
    const std::vector<std::string> lines = imageLines(run);
    const auto report = std::find(lines.begin(), lines.end(), "unexpected exception 7");
    ASSERT_TRUE(lines.end() - report >= 3) << run.result.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(report[1], m,
                                 std::regex("pc (0x[0-9a-f]{8}) lr 0x[0-9a-f]{8} SFSR 0x00000048 "
                                            "\\(AUVIOL\\) SFAR 0x58007000")))
        << report[1];
    const uint32_t pc = uint32_t(std::stoul(m[1], nullptr, 16));
    EXPECT_TRUE(pc > nsMain && pc < nsMain + 64) << report[1] << ", main at " << hex(nsMain);
    EXPECT_EQ(report[2], "exit status 090");
}

// Under the component-debug server the failure stops the processor at the BKPT, after the
// status line; moved past it, the image goes on to its end.
TEST(BoardEndings, AFailureStopsForTheDebuggerAfterItsStatusLine) {
    const std::string elf = boardfw::image("ending_return3_Os");
    boardfw::LiveBoard board({"-S", "-a", "cpu0=" + elf}, {{"SERVER_SKIV_PRINT_PORT", "1"}});
    const int port = board.numberAfter("SKIV server started listening to port ");
    ASSERT_GT(port, 0) << board.program.out << board.program.err;

    const qntest::ProgramResult run = skivClient(port, {"run", "cpu0"});
    static const std::regex stopped("cpu0 stopped at a BKPT instruction, PC (0x[0-9a-f]{8})\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, stopped)) << run.out << run.err;
    const uint32_t bkpt = uint32_t(std::stoul(m[1], nullptr, 16));
    const uint32_t exit = boardfw::elfSymbol(elf, "_exit");
    EXPECT_TRUE(bkpt > exit && bkpt < exit + 128) << run.out << ", _exit at " << hex(exit);
    EXPECT_EQ(board.console(), "before the end\r\nexit status 003\r\n");

    const qntest::ProgramResult set = skivClient(port, {"set", "cpu0", "pc", hex(bkpt + 2)});
    EXPECT_EQ(set.out, "PC = " + hex(bkpt + 2) + "\n") << set.err;
    skivClient(port, {"continue", "cpu0"});
    board.program.wait(60);
    // The end-of-transmission byte ended the run (the UART keeps it out of the file).
    EXPECT_EQ(board.console(), "before the end\r\nexit status 003\r\n");
    EXPECT_NE(board.program.out.find("Simulation stopped by user"), std::string::npos)
        << board.program.out << board.program.err;
}

}  // namespace
