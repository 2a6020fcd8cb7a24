// The simulator program's three telnet terminals: terminal N takes the Nth free port from the
// start port, in the order the board builds them, whatever their threads do; ports that another
// listener holds shift them in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace program_terminals_test {

const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};

// A listening socket of the test on 127.0.0.1:port, or none (fd -1) when the port is taken.
struct Listening {
    explicit Listening(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Listening() {
        if (fd >= 0) ::close(fd);
    }
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
    int fd = -1;
};

// A base port whose next `count` ports are all free at the time of asking.
uint16_t freeRun(uint16_t count) {
    for (uint16_t base = 20000 + uint16_t(getpid() % 200) * 50; base < 60000; base += 50) {
        bool free = true;
        for (uint16_t i = 0; i < count && free; ++i) free = Listening(base + i).fd >= 0;
        if (free) return base;
    }
    return 0;
}

// The ports of the "telnetterminalN: Listening ..." lines, in output order, with their names.
std::vector<std::string> listeningLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.find(": Listening for serial connection on port ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

std::string line(int terminal, uint32_t port) {
    return "telnetterminal" + std::to_string(terminal) +
           ": Listening for serial connection on port " + std::to_string(port);
}

TEST(ProgramTerminals, EachTakesTheNextFreePortInBoardOrder) {
    const uint16_t base = freeRun(5);
    ASSERT_NE(base, 0);
    // Which of the run's ports the test holds, and the ports the three terminals then take.
    struct Case {
        std::set<uint16_t> held;  // offsets from the base
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {{}, {0, 1, 2}},
        {{0}, {1, 2, 3}},
        {{1}, {0, 2, 3}},
        {{0, 2}, {1, 3, 4}},
    };
    std::vector<std::string> args = {"--list-instances"};
    for (int n = 0; n < 3; ++n) {
        const std::string terminal = "kdr_tqb2.telnetterminal" + std::to_string(n);
        args.insert(args.end(), {"-C", terminal + ".start_port=" + std::to_string(base), "-C",
                                 terminal + ".start_telnet=false"});
    }
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Listening>> holders;
        for (uint16_t offset : c.held) {
            holders.push_back(std::make_unique<Listening>(base + offset));
            ASSERT_GE(holders.back()->fd, 0) << base + offset;
        }
        const qntest::ProgramResult r = qntest::runProgram(qntest::simulatorPath(), args, kQuiet);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        std::vector<std::string> expected;
        for (int n = 0; n < 3; ++n) expected.push_back(line(n, base + c.expected[n]));
        EXPECT_EQ(listeningLines(r.out), expected) << "held: " << c.held.size();
        // Printed while the board is built, before the listing.
        EXPECT_LT(r.out.find(expected.back()), r.out.find("# Instances:")) << r.out;
    }
}

}  // namespace program_terminals_test
