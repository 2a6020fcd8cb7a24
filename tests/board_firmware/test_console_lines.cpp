// Firmware that prints to standard output (UART0 with out_file=-) while the Orvi server logs
// lines of its own there: a client that sends each request's header and body apart (as Python's
// HTTP client does) makes the server log a line per request, and no such line may land inside
// a line of the firmware's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPortText = "Orvi server started listening to port ";
const std::string kWaitingLine = "Waiting for full content.";
// The board's environment: its Orvi server as the test starts it (-I), nothing logged.
const std::map<std::string, std::string> kQuietServers = {
    {"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
    {"ZYL_DISABLE_ANALYTICS", "1"},
    {"ORVI_START_SERVER", ""},
    {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
    {"ORVI_TCP_SERVER_VERBOSE", ""},
    {"ORVI_GLOBAL_INSTANCE_LOG_MESSAGES", ""}};

// One HTTP request on a connection of its own, its header and body sent `apart`; true when its
// answer came.
bool pollApart(uint16_t port, int id,
               std::chrono::milliseconds apart = std::chrono::milliseconds(5)) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string body =
            "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
            ",\"method\":\"instanceRegistry_getList\",\"params\":{\"instId\":0}}";
        const std::string header =
            "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json-rpc\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n";
        ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(apart);
        ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
        std::string in;
        const std::string idText = "\"id\":" + std::to_string(id) + ",";
        const auto end = Clock::now() + std::chrono::seconds(30);
        char chunk[4096];
        while (in.find(idText) == std::string::npos || in.find("}]") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (Clock::now() > end || ::poll(&p, 1, 100) < 0) break;
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            in.append(chunk, size_t(n));
        }
        answered = in.find(idText) != std::string::npos;
    }
    ::close(fd);
    return answered;
}

}  // namespace

TEST(ConsoleLines, ServerLinesNeverSplitTheFirmwaresLinesOnStandardOutput) {
    std::vector<std::string> args = boardfw::quietBoard();
    for (const char* a : {"-I", "-R", "--print-port-number", "-a"}) args.push_back(a);
    args.push_back("cpu0=" + boardfw::image("long_lines"));
    qntest::RunningProgram board(qntest::simulatorPath(), args, kQuietServers);
    const uint16_t port = uint16_t(board.numberAfter(kPortText, 120));
    ASSERT_NE(port, 0) << board.out << board.err;
    ASSERT_TRUE(board.waitForOutput("line 00000020:", 120)) << board.out << board.err;

    constexpr int kPolls = 40;
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    std::thread client([&] {
        for (int i = 1; i <= kPolls; ++i) answered += pollApart(port, i);
        done = true;
    });
    // Standard output is read meanwhile, so that its pipe never fills.
    while (!done) board.waitForOutput(std::string(1, '\x01'), 1);
    client.join();
    board.signal(SIGKILL);
    board.wait(30);
    EXPECT_EQ(answered.load(), kPolls);

    // Whole lines only: what follows the last line end may have been cut by the kill.
    const std::string out = board.out.substr(0, board.out.rfind('\n') + 1);
    const std::regex firmwareLine(
        "line ([0-9]{8}): the quick brown fox jumps over the lazy dog \\1\\r?");
    size_t firmwareLines = 0, waitingLines = 0;
    for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = out.substr(from, end - from);
        const bool firmware = line.find("line ") != std::string::npos ||
                              line.find("quick") != std::string::npos ||
                              line.find("lazy dog") != std::string::npos;
        if (firmware) {
            EXPECT_TRUE(std::regex_match(line, firmwareLine)) << "a firmware line split: " << line;
            ++firmwareLines;
        }
        if (line.find("orviLog") != std::string::npos) {
            EXPECT_EQ(line.find("orviLog"), 0u) << "a server line inside another: " << line;
        }
        waitingLines += line.find(kWaitingLine) != std::string::npos;
    }
    EXPECT_GT(firmwareLines, 20u);
    // The server logged while the firmware printed (else nothing was tried).
    EXPECT_GE(waitingLines, size_t(kPolls / 2));
}

namespace {

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A firmware line that the simulation writes slowly, a character every 250 ms over five
// seconds (the echo image sends back what a client types, as a slow simulation writes a line):
// a server line that comes meanwhile waits for the line's end however long it takes. A line
// the firmware leaves unfinished while it waits (a prompt) holds a server line back only until
// the firmware has been silent for a while.
TEST(ConsoleLines, ASlowlyWrittenLineIsNotSplitAndAPromptHoldsNothingForLong) {
    std::vector<std::string> args = boardfw::quietBoard();
    for (const char* a : {"-I", "-R", "--print-port-number", "-C",
                          "kdr_tqb2.telnetterminal0.mode=raw", "--simlimit", "1000", "-a"})
        args.push_back(a);
    args.push_back("cpu0=" + boardfw::image("echo"));
    qntest::RunningProgram board(qntest::simulatorPath(), args, kQuietServers);
    const uint16_t port = uint16_t(board.numberAfter(kPortText, 120));
    ASSERT_NE(port, 0) << board.out << board.err;
    const int terminalPort = boardfw::announcedPort(board);
    ASSERT_GT(terminalPort, 0) << board.out;
    ASSERT_TRUE(board.waitForOutput("echo ready\n", 120)) << board.out << board.err;
    const int typist = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(terminalPort));
    ASSERT_EQ(::connect(typist, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const auto type = [&](const std::string& text) {
        for (char c : text) {
            ASSERT_EQ(::send(typist, &c, 1, MSG_NOSIGNAL), 1);
            board.waitForOutput(std::string(1, '\x01'), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    };

    // The server logs a line for each request whose body comes apart from its header, as long
    // as it reads the header alone: requests go one after another until the typing is done.
    const auto pollWhile = [&](const std::function<bool()>& going) {
        for (int id = 1; going(); ++id)
            EXPECT_TRUE(pollApart(port, id, std::chrono::milliseconds(300)));
    };
    const std::string slowLine = "slow line 0123456789";
    type(slowLine.substr(0, 2));
    std::atomic<bool> typing{true};
    std::thread server([&] { pollWhile([&] { return typing.load(); }); });
    type(slowLine.substr(2));
    typing = false;
    server.join();
    type("\n");
    ASSERT_TRUE(board.waitForOutput(kWaitingLine, 30)) << board.out;
    EXPECT_NE(board.out.find(slowLine + "\n"), std::string::npos) << board.out;

    // The prompt: the server's line comes while the firmware's line stays unfinished.
    type("abc");
    const size_t before = countOf(board.out, kWaitingLine);
    const auto waitEnd = Clock::now() + std::chrono::seconds(60);
    std::atomic<bool> waiting{true};
    std::thread again([&] { pollWhile([&] { return waiting.load(); }); });
    while (countOf(board.out, kWaitingLine) == before && Clock::now() < waitEnd)
        board.waitForOutput(std::string(1, '\x01'), 1);
    waiting = false;
    again.join();
    EXPECT_GT(countOf(board.out, kWaitingLine), before) << board.out;
    type("\nend\n");
    ::close(typist);
    EXPECT_EQ(board.wait(60), 0) << board.out << board.err;
}
