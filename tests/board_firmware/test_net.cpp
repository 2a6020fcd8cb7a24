// ctest-labels: threads
// The networked example on the user-mode network: an address by DHCP, then an HTTP request to a
// server on the host's loopback; and the same image aimed at the program's own Orvi server,
// which the guest never reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/OneShotHttp.h"
#include "tests/program/RunningProgram.h"

namespace {

bool hasLine(const boardfw::BoardRun& run, const std::string& line) {
    return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
}

std::vector<std::string> netArgs(const std::string& image) {
    return {"-f", qntest::sourceDir() + "/examples/net/net.params",
            "-C", "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false",
            "-a", "cpu0=" + image};
}

TEST(BoardNet, TheExampleTakesAnAddressByDhcpAndFetchesAPageFromTheHost) {
    boardfw::OneShotHttpServer server(18080);
    if (!server.ok) GTEST_SKIP() << "port 18080 is in use on this host";
    const boardfw::BoardRun run = boardfw::runBoard(netArgs(boardfw::example("net")));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    EXPECT_TRUE(hasLine(run, "address 172.20.51.1")) << run.result.out;
    EXPECT_TRUE(hasLine(run, "gateway 172.20.51.254")) << run.result.out;
    EXPECT_TRUE(hasLine(run, "connecting to 127.0.0.1:18080")) << run.result.out;
    EXPECT_TRUE(hasLine(run, "hello from the host")) << run.result.out;
    EXPECT_TRUE(hasLine(run, "39 bytes received")) << run.result.out;
    const std::string request = server.finish();
    EXPECT_EQ(request.rfind("GET / HTTP/1.0\r\n", 0), 0u) << request;
}

// The host's loopback is open to the guest, and the program's own servers listen on it: the
// guest's connection to its Orvi server (the image aims at 7100, the port it takes first when
// free) or to a terminal (start_port 18081) is refused, and the example fails: the run ends
// with exit status 1 or, under the debug server, stops for a debugger at the failure.
TEST(BoardNet, TheGuestNeverReachesTheProgramsOwnServers) {
    struct Case {
        const char* image;
        std::vector<std::string> args;
        std::string listening;  // the line saying the server took the image's port
        int port;
        bool debugServer;
    } cases[] = {
        {"net_orvi", {"-I", "-R", "-p"}, "Orvi server started listening to port 7100", 7100, true},
        {"net_terminal",
         {"-C", "kdr_tqb2.telnetterminal2.start_port=18081"},
         "telnetterminal2: Listening for serial connection on port 18081",
         18081,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        std::vector<std::string> args = netArgs(boardfw::image(c.image));
        args.insert(args.end(), c.args.begin(), c.args.end());
        qntest::RunningProgram board(qntest::simulatorPath(), args,
                                     {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
        const bool failed = board.waitForOutput("exit status 001\r\n", 120);
        if (c.debugServer) {
            // Stopped at the failure's BKPT, waiting for a debugger: a signal ends the run.
            board.waitForOutput("BKPT at PC ", 30);
            board.signal(SIGINT);
        }
        const int status = board.wait(60);
        const std::string said = board.out + board.err;
        // Another program on this host may hold the port: then the server took the next one.
        if (board.out.find(c.listening) == std::string::npos) {
            std::printf("skipped %s: the server did not take port %d\n", c.image, c.port);
            continue;
        }
        const std::string port = std::to_string(c.port);
        EXPECT_NE(said.find("connecting to 127.0.0.1:" + port + "\r\n"), std::string::npos) << said;
        EXPECT_NE(said.find("connection refused\r\n"), std::string::npos) << said;
        EXPECT_TRUE(failed) << said;
        if (!c.debugServer) EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("Refused guest traffic to this program's own port 127.0.0.1:" + port +
                            " (TCP)"),
                  std::string::npos)
            << said;
    }
}

}  // namespace
