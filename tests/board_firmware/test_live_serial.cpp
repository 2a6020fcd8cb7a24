// UART0 input on the board as users feed it, at the default quantum: an echoing image (polling
// the UART, as a simple driver does) fed by an input script, by a telnet client in bursts, by a
// raw client that answers no telnet option, and by the host's telnet switching between line
// and character mode; and UART0's output on a pipe, line by line while the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"

namespace {

const char* const kBanner = "echo ready\n";
const char* const kImages[] = {"echo", "echo_os"};

// 100 lines of about 60 characters, then the line that ends the image.
std::string script() {
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "line " + std::to_string(i) + " of 100: the quick brown fox jumps over the dog\n";
    return text + "end\n";
}

// The board with UART0 on its terminal only, plus `extra`.
std::vector<std::string> terminalBoard(const std::string& image,
                                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args =
        boardfw::quietBoardWith({"-a", "cpu0=" + boardfw::image(image)});
    const auto file = std::find(args.begin(), args.end(), "kdr_tqb2.UART0.out_file=-");
    args.erase(file - 1, file + 1);
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The text a client's JSON holds, with the escapes this test's texts use undone.
std::string jsonText(const std::string& out) {
    const std::string key = "\"text\": \"";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "<no text in " + out + ">";
    std::string text;
    for (size_t i = at + key.size(); i < out.size() && out[i] != '"'; ++i) {
        if (out[i] != '\\') {
            text += out[i];
        } else if (out.compare(i, 2, "\\n") == 0) {
            text += '\n';
            ++i;
        } else if (out.compare(i, 6, "\\u0004") == 0) {
            text += '\x04';
            i += 5;
        } else {
            text += out.substr(i, 2);
            ++i;
        }
    }
    return text;
}

TEST(BoardSerial, InputScriptIsEchoedWhole) {
    e2e::TempDir dir;
    const std::string path = dir.file("script.txt");
    e2e::writeFile(path, script());
    std::vector<std::string> expected = {"echo ready"};
    std::istringstream lines(script());
    for (std::string line; std::getline(lines, line);) expected.push_back(line);
    for (const char* image : kImages) {
        SCOPED_TRACE(image);
        const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(
            {"-C", "kdr_tqb2.UART0.in_file=" + path, "-a", "cpu0=" + boardfw::image(image)}));
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.lines, boardfw::thenClosingReport(expected));
    }
}

// The client sends at once, without waiting for the image or for the telnet negotiation: a
// telnet client's bursts of 100 bytes, and a raw client's (answering no option) whole file,
// with the terminal in its default mode and in raw mode.
TEST(BoardSerial, ClientsInputIsEchoedWhole) {
    e2e::TempDir dir;
    const std::string whole = dir.file("script.txt");
    e2e::writeFile(whole, script());
    const std::string shortScript = dir.file("short.txt");
    e2e::writeFile(shortScript, "hello board\nend\n");
    struct Case {
        const char* what;
        const char* client;
        const char* mode;  // the terminal's; null: the default
        std::string file;
        const char* burst;
    };
    const Case cases[] = {
        {"telnet client, bursts of 100", "telnet", nullptr, whole, "100"},
        {"raw client, default mode", "raw", nullptr, shortScript, "4096"},
        {"raw client, raw mode", "raw", "raw", shortScript, "4096"},
    };
    for (const Case& c : cases) {
        for (const char* image : kImages) {
            SCOPED_TRACE(std::string(c.what) + ", " + image);
            std::vector<std::string> extra;
            if (c.mode) extra = {"-C", std::string("kdr_tqb2.telnetterminal0.mode=") + c.mode};
            qntest::RunningProgram board(qntest::simulatorPath(), terminalBoard(image, extra), {});
            const int port = boardfw::announcedPort(board);
            ASSERT_GT(port, 0) << board.out << board.err;
            const qntest::ProgramResult client = qntest::runProgram(
                "/usr/bin/env",
                {"python3", qntest::sourceDir() + "/tests/board_firmware/serial_client.py",
                 c.client, std::to_string(port), c.file, c.burst},
                {}, {}, 180);
            EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
            std::string contents;
            {
                std::ifstream in(c.file, std::ios::binary);
                contents.assign(std::istreambuf_iterator<char>(in), {});
            }
            EXPECT_TRUE(jsonText(client.out) == kBanner + contents + "\x04")
                << jsonText(client.out);
            // At once once the image runs: not after the seconds a negotiation that waits for
            // answers would take. (The board's start-up, which a loaded machine stretches, lies
            // before the image's banner and is not counted.)
            EXPECT_EQ(client.out.find("\"first_echo\": null"), std::string::npos) << client.out;
            std::smatch m;
            if (std::regex_search(client.out, m, std::regex("\"first_echo\": ([0-9.]+)"))) {
                EXPECT_LT(std::stod(m[1]), 5.0) << client.out;
            }
            EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
        }
    }
}

// The image's echo of a short script and its EOT, written just before the EOT ends the run,
// reach a raw client whole before the terminal lets it go: run after run (QN_EOT_ECHO_RUNS
// times, 10 by default; tests/board_firmware/eot_stress.sh runs it 200 times on one core beside
// a load of short processes, where the thread that sends them is often behind).
TEST(BoardSerial, TheLastBytesBeforeAnEotReachTheClient) {
    e2e::TempDir dir;
    const std::string shortScript = dir.file("short.txt");
    e2e::writeFile(shortScript, "hello board\nend\n");
    const char* runsText = std::getenv("QN_EOT_ECHO_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 10;
    int lost = 0;
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        qntest::RunningProgram board(
            qntest::simulatorPath(),
            terminalBoard("echo", {"-C", "kdr_tqb2.telnetterminal0.mode=raw"}), {});
        const int port = boardfw::announcedPort(board);
        ASSERT_GT(port, 0) << board.out << board.err;
        const qntest::ProgramResult client = qntest::runProgram(
            "/usr/bin/env",
            {"python3", qntest::sourceDir() + "/tests/board_firmware/serial_client.py", "raw",
             std::to_string(port), shortScript, "4096"},
            {}, {}, 180);
        const std::string text = jsonText(client.out);
        if (text != std::string(kBanner) + "hello board\nend\n\x04") {
            ++lost;
            ADD_FAILURE() << text;
        }
        EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
    }
    std::printf("bytes lost in %d of %d runs\n", lost, runs);
}

// UART0 on standard output into a pipe whose reader goes after two lines (`| head -2`): the run
// goes on to its limit and writes its save, says once on standard error that the output was
// lost, and ends with the run's own status.
TEST(BoardSerial, AClosedStandardOutputLetsTheRunGoOnToItsSave) {
    e2e::TempDir dir;
    const std::string checkpoint = dir.sub("ck");
    std::string command = "'" + qntest::simulatorPath() + "'";
    for (const std::string& arg :
         boardfw::quietBoardWith({"-a", "cpu0=" + boardfw::image("print_lines_long"), "--simlimit",
                                  "0.05", "--save", checkpoint}))
        command += " '" + arg + "'";
    const qntest::ProgramResult run = qntest::runProgram(
        "/bin/bash", {"-c", command + " | head -2 >/dev/null; echo \"status ${PIPESTATUS[0]}\""},
        {}, {}, 180);
    EXPECT_EQ(run.out, "status 0\n") << run.err;
    const std::string warning =
        "warning: standard output could not be written (Broken pipe): what goes there from now "
        "on is dropped; the run goes on\n";
    const size_t at = run.err.find(warning);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(warning, at + 1), std::string::npos) << run.err;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(checkpoint)) {
        EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0u);
}

// A scripted console, 100 requests a line each in each mode, answered by the image in two parts
// with work between (as an interpreter answers "OK", then runs the line) or, every other time,
// in one piece after the work: the answer in two parts costs what the work costs, and no
// delayed acknowledgement of the client's (40 ms a time) on top. (Where the simulation is much
// slower than the optimised program's, the delay hides behind the work: the terminal's own
// test of two-part answers shows it on any build.)
TEST(BoardSerial, AnAnswerInPartsCostsNoMoreThanTheWork) {
    for (const char* mode : {"telnet", "raw"}) {
        SCOPED_TRACE(mode);
        qntest::RunningProgram board(
            qntest::simulatorPath(),
            terminalBoard("answer", {"-C", std::string("kdr_tqb2.telnetterminal0.mode=") + mode,
                                     "--simlimit", "1000"}),
            {});
        const int port = boardfw::announcedPort(board);
        ASSERT_GT(port, 0) << board.out << board.err;
        const qntest::ProgramResult client = qntest::runProgram(
            "/usr/bin/env",
            {"python3", qntest::sourceDir() + "/tests/board_firmware/exchange_client.py",
             std::to_string(port), "100"},
            {}, {}, 180);
        EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            client.out, m,
            std::regex("\"split\": \\{\"median\": ([0-9.e-]+).*\"whole\": \\{\"median\": "
                       "([0-9.e-]+)")))
            << client.out;
        // A millisecond of the host's, and room for a loaded machine: a delayed acknowledgement
        // takes 40 ms.
        EXPECT_LT(std::stod(m[1]) - std::stod(m[2]), 0.010) << client.out;
        EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
    }
}

// The host's telnet on a pseudo-terminal, switched to line mode and back to character mode
// (its escape character, then the command): what the image receives, which it echoes on
// UART0's standard output, holds the typed text and no telnet command byte.
TEST(BoardSerial, TelnetModeChangesLeaveNoCommandInTheInput) {
    std::vector<std::string> args =
        boardfw::quietBoardWith({"-a", "cpu0=" + boardfw::image("echo")});
    qntest::RunningProgram board(qntest::simulatorPath(), args, {});
    const int port = boardfw::announcedPort(board);
    ASSERT_GT(port, 0) << board.out << board.err;
    const qntest::ProgramResult telnet = qntest::runProgram(
        "/usr/bin/env",
        {"python3", qntest::sourceDir() + "/tests/terminal/pty_telnet.py", std::to_string(port),
         "echo ready", "\\x1dmode line\\rab\\r\\x1dmode character\\rcd\\rend\\r"},
        {}, {}, 60);
    EXPECT_EQ(telnet.exitStatus, 0) << telnet.out;
    EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
    const size_t at = board.out.find(kBanner);
    ASSERT_NE(at, std::string::npos) << board.out;
    const std::string input = board.out.substr(at + std::strlen(kBanner));
    for (char c : input)
        EXPECT_LT(static_cast<uint8_t>(c), 0x80) << "in " << testing::PrintToString(input);
    EXPECT_NE(input.find("ab"), std::string::npos) << input;
    EXPECT_NE(input.find("cd"), std::string::npos) << input;
    EXPECT_NE(input.find("end"), std::string::npos) << input;
}

// UART0 on standard output into a pipe: a line is there while the run goes on (hello_held's
// end waits for a character from the terminal, which the client sends once it has the text).
TEST(BoardSerial, StandardOutputIntoAPipeShowsEachLineAtOnce) {
    std::vector<std::string> args = boardfw::quietBoardWith(
        {"--simlimit", "1000", "-a", "cpu0=" + boardfw::image("hello_held")});
    qntest::RunningProgram board(qntest::simulatorPath(), args, {});
    const int port = boardfw::announcedPort(board);
    ASSERT_GT(port, 0) << board.out << board.err;
    EXPECT_TRUE(board.waitForOutput("line 3 of 3\r\n", 30)) << board.out;
    const qntest::ProgramResult client = qntest::runProgram(
        "/usr/bin/env",
        {"python3", qntest::sourceDir() + "/tests/board_firmware/terminal_client.py",
         std::to_string(port), "done\r\n"},
        {}, {}, 60);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
}

}  // namespace
