// UART0's output through its live telnet terminal, without an output file: a client that
// connects on the port telnetterminal0 announces receives the image's text. start_telnet false
// still listens; what UART0 sent before the client came waits in the terminal for it. The image
// (hello, ending only on a character from the terminal) lets the run go on until the client
// has its text and types.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/program/RunningProgram.h"

namespace {

// hello's text, its lines ended by CR LF (a client in character mode shows each at the start of
// its line), then the end-of-transmission byte: the terminal passes it on (only an output file
// leaves it out).
const std::string kText =
    "hello from the board\r\nline 1 of 3\r\nline 2 of 3\r\nline 3 of 3\r\ndone\r\n\x04";

// The board with UART0 on its terminal only, the image waiting for the client.
std::vector<std::string> liveBoard() {
    std::vector<std::string> args = boardfw::quietBoardWith(
        {"--simlimit", "1000", "-a", "cpu0=" + boardfw::image("hello_held")});
    const auto file = std::find(args.begin(), args.end(), "kdr_tqb2.UART0.out_file=-");
    args.erase(file - 1, file + 1);
    return args;
}

struct Client {
    const char* name;
    std::vector<std::string> args;  // after "python3"; PORT stands for the port
    std::string expected;           // in the client's JSON output
};

TEST(BoardLiveTerminal, ClientsOnTheAnnouncedPortReceiveTheImagesText) {
    const std::string dir = qntest::sourceDir() + "/tests/";
    const Client clients[] = {
        {"python socket client",
         {dir + "board_firmware/terminal_client.py", "PORT", "done\r\n"},
         "{\"text\": \"" + boardfw::clientJson(kText) + "\", \"closed\": true}"},
        // The host's telnet on a pseudo-terminal: the text straight after its own lines; it
        // types "ab" once "done" is on the screen.
        {"telnet",
         {dir + "terminal/pty_telnet.py", "PORT", "done"},
         boardfw::clientJson("Escape character is '^]'.\r\n" + kText + "Connection closed")},
    };
    for (const Client& c : clients) {
        SCOPED_TRACE(c.name);
        qntest::RunningProgram board(qntest::simulatorPath(), liveBoard(), {});
        const int port = boardfw::announcedPort(board);
        ASSERT_GT(port, 0) << board.out << board.err;
        std::vector<std::string> args = {"python3"};
        for (const std::string& a : c.args) args.push_back(a == "PORT" ? std::to_string(port) : a);
        const qntest::ProgramResult client = qntest::runProgram("/usr/bin/env", args, {}, {}, 60);
        EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
        EXPECT_NE(client.out.find(c.expected), std::string::npos)
            << "expected " << c.expected << "\nin " << client.out;
        // The character the client sent ended the image, and its end the run.
        EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
        EXPECT_EQ(board.out.find("hello from the board"), std::string::npos) << board.out;
    }
}

}  // namespace
