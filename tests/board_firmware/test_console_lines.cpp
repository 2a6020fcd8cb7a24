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
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/board_firmware/BoardRun.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPortText = "Orvi server started listening to port ";
const std::string kWaitingLine = "Waiting for full content.";

// One HTTP request on a connection of its own, its header and body sent apart; true when its
// answer came.
bool pollApart(uint16_t port, int id) {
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
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    qntest::RunningProgram board(qntest::simulatorPath(), args,
                                 {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                  {"ZYL_DISABLE_ANALYTICS", "1"},
                                  {"ORVI_START_SERVER", ""},
                                  {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
                                  {"ORVI_TCP_SERVER_VERBOSE", ""},
                                  {"ORVI_GLOBAL_INSTANCE_LOG_MESSAGES", ""}});
    ASSERT_TRUE(board.waitForOutput(kPortText, 120)) << board.out << board.err;
    ASSERT_TRUE(board.waitForOutput("\n", 5));
    const uint16_t port =
        uint16_t(std::atoi(board.out.c_str() + board.out.find(kPortText) + kPortText.size()));
    ASSERT_NE(port, 0);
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
