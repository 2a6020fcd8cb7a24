// The board's C library reading UART0: fgets, scanf and getchar in one image (at -O2 and -Os),
// fed by an input file and by telnet clients (the host's telnet on a pseudo-terminal, and a
// socket client that answers the terminal's telnet options). Each read echoes what it takes;
// every line goes out with CR LF.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/examples/ReadmeSupport.h"
#include "tests/program/RunningProgram.h"

namespace {

using readmetest::testImage;

const char* const kImages[] = {"console_input", "console_input_os"};

// What UART0 sends for the answers "Ada", "20 22" and "abcde", each echoed as it is read.
const std::string kTranscript =
    "name? Ada\r\nhello, Ada\r\n"
    "two numbers? 20 22\r\nsum 42\r\n"
    "letters? abcde\r\n5 letters\r\n";

// Lines ended by LF, CR LF or CR alone, as in a file written on any system; a line taken back
// by backspace before its end (the image echoes backspace, blank, backspace); a number line with
// CR LF, whose LF is no second, empty line.
TEST(BoardConsoleInput, AnInputFileIsReadLineByLineAndEchoed) {
    e2e::TempDir dir;
    const std::string script = dir.file("answers.txt");
    e2e::writeFile(script, "Adx\ba\n20 22\r\nabcde\r");
    for (const char* name : kImages) {
        SCOPED_TRACE(name);
        const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(
            {"-C", "kdr_tqb2.UART0.in_file=" + script, "-a", "cpu0=" + testImage(name)}));
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.lines,
                  boardfw::thenClosingReport({"name? Adx\b \ba", "hello, Ada", "two numbers? 20 22",
                                              "sum 42", "letters? abcde", "5 letters"}))
            << run.result.out;
        EXPECT_NE(run.result.out.find("\r\nhello, Ada\r\ntwo numbers? 20 22\r\nsum 42\r\n"),
                  std::string::npos)
            << testing::PrintToString(run.result.out);
    }
}

// A person at the host's telnet types the answers (Return at each line's end); a script's
// socket sends all of them at once, with LF, before the image asks. Both see the transcript,
// and so does standard output.
TEST(BoardConsoleInput, TelnetClientsTypeTheLinesTheImageReads) {
    e2e::TempDir dir;
    const std::string answers = dir.file("answers.txt");
    e2e::writeFile(answers, "Ada\n20 22\nabcde\n");
    const std::string tests = qntest::sourceDir() + "/tests/";
    struct Client {
        const char* what;
        std::vector<std::string> args;  // after "python3"; PORT stands for the port
        std::string expected;           // in the client's JSON output
    };
    const Client clients[] = {
        {"telnet on a pseudo-terminal",
         {tests + "terminal/pty_telnet.py", "PORT", "name? ", "Ada\\r20 22\\rabcde\\r"},
         boardfw::clientJson("Escape character is '^]'.\r\n" + kTranscript + "\x04")},
        {"socket in telnet mode",
         {tests + "board_firmware/serial_client.py", "telnet", "PORT", answers, "100"},
         "\"text\": \"" + boardfw::clientJson(kTranscript + "\x04") + "\""},
    };
    for (const Client& c : clients) {
        for (const char* name : kImages) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            qntest::RunningProgram board(qntest::simulatorPath(),
                                         boardfw::quietBoardWith({"-a", "cpu0=" + testImage(name)}),
                                         {});
            const int port = boardfw::announcedPort(board);
            ASSERT_GT(port, 0) << board.out << board.err;
            std::vector<std::string> args = {"python3"};
            for (const std::string& a : c.args)
                args.push_back(a == "PORT" ? std::to_string(port) : a);
            const qntest::ProgramResult client =
                qntest::runProgram("/usr/bin/env", args, {}, {}, 90);
            EXPECT_NE(client.out.find(c.expected), std::string::npos)
                << "expected " << c.expected << "\nin " << client.out << client.err;
            EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
            EXPECT_NE(board.out.find(kTranscript), std::string::npos)
                << testing::PrintToString(board.out);
        }
    }
}

// A checkpoint saved while the image waits for input, in fgets, in scanf, in getchar at the start
// of a line and in the middle of one: the restored run (its UART fresh from reset) reads the
// rest of the answers from the input file, or from a telnet client, echoes them and ends by
// itself. The two runs' console output together is the transcript.
TEST(BoardConsoleInput, ARunRestoredInAnInputWaitReadsAndEchoes) {
    struct Case {
        const char* wait;
        const char* before;  // the input of the saving run
        const char* after;   // the input of the restored run
        size_t seam;         // where in the transcript the restored output begins
    };
    const Case cases[] = {
        {"fgets", "", "Ada\n20 22\nabcde\n", 6},
        {"scanf", "Ada\n", "20 22\nabcde\n", 36},
        {"getchar", "Ada\n20 22\n", "abcde\n", 60},
        {"getchar within a line", "Ada\n20 22\nab", "cde\n", 62},
    };
    for (const Case& c : cases) {
        for (const bool telnet : {false, true}) {
            if (telnet && c.before[0] != '\0') continue;  // the saving run reads a file
            for (const char* name : kImages) {
                SCOPED_TRACE(std::string(c.wait) + (telnet ? ", telnet, " : ", file, ") + name);
                const e2e::TempDir dir;
                const std::string saved = dir.sub("saved");
                // One input file for both runs (its name is a parameter the restore compares).
                const std::string input = dir.file("input.txt");
                std::vector<std::string> withInput;
                if (!telnet) withInput = {"-C", "kdr_tqb2.UART0.in_file=" + input};
                e2e::writeFile(input, c.before);
                std::vector<std::string> first = {
                    "--cyclelimit", "2000000", "-a", "cpu0=" + testImage(name), "-s", saved};
                first.insert(first.end(), withInput.begin(), withInput.end());
                const boardfw::BoardRun saving = boardfw::runBoard(boardfw::quietBoardWith(first));
                ASSERT_EQ(saving.result.exitStatus, 0) << saving.result.out << saving.result.err;
                ASSERT_NE(saving.result.out.find(kTranscript.substr(0, c.seam)), std::string::npos)
                    << testing::PrintToString(saving.result.out);
                ASSERT_EQ(saving.result.out.find(kTranscript.substr(0, c.seam + 1)),
                          std::string::npos)
                    << "the saving run is to wait for input there\n"
                    << testing::PrintToString(saving.result.out);

                const std::string rest = kTranscript.substr(c.seam) + "\x04";
                // The file's input ends the run within a fraction of this; a client takes its time.
                std::vector<std::string> second = {"-r", saved, "--simlimit", telnet ? "20" : "2"};
                second.insert(second.end(), withInput.begin(), withInput.end());
                e2e::writeFile(input, c.after);
                if (!telnet) {
                    const boardfw::BoardRun restored =
                        boardfw::runBoard(boardfw::quietBoardWith(second));
                    EXPECT_EQ(restored.result.exitStatus, 0) << restored.result.err;
                    EXPECT_NE(restored.result.out.find(kTranscript.substr(c.seam)),
                              std::string::npos)
                        << testing::PrintToString(restored.result.out);
                    continue;
                }
                qntest::RunningProgram board(qntest::simulatorPath(),
                                             boardfw::quietBoardWith(second), {});
                const int port = boardfw::announcedPort(board);
                ASSERT_GT(port, 0) << board.out << board.err;
                const qntest::ProgramResult client = qntest::runProgram(
                    "/usr/bin/env",
                    {"python3", qntest::sourceDir() + "/tests/board_firmware/serial_client.py",
                     "telnet", std::to_string(port), input, "100"},
                    {}, {}, 90);
                EXPECT_NE(client.out.find("\"text\": \"" + boardfw::clientJson(rest) + "\""),
                          std::string::npos)
                    << client.out << client.err;
                EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
            }
        }
    }
}

// Firmware that drives UART0 itself by board.h's names: its receive interrupt arrives on the
// line the board wires, which is the one board.h names, on the board's map and the subsystem's.
TEST(BoardConsoleInput, UartZerosReceiveInterruptTakesTheLineBoardHNames) {
    e2e::TempDir dir;
    const std::string script = dir.file("x.txt");
    e2e::writeFile(script, "x");
    struct Case {
        int type;
        int line;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 32}}) {
        const std::string type = std::to_string(c.type), line = std::to_string(c.line);
        SCOPED_TRACE("platform type " + type);
        const boardfw::BoardRun run = boardfw::runBoard(
            boardfw::quietBoardWith({"--simlimit", "2", "-C", "kdr_tqb2.platform_type=" + type,
                                     "-C", "kdr_tqb2.UART0.in_file=" + script, "-a",
                                     "cpu0=" + testImage("uart_receive_irq_type" + type)}));
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.lines, boardfw::thenClosingReport({"'x' (receive buffer full) on line " +
                                                         line + ", BOARD_IRQ_UART0_RX " + line}))
            << run.result.out;
    }
}

}  // namespace
