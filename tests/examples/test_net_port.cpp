// The networked example's server port as the README sets it: a build tree configured with
// -DNET_SERVER_PORT=N builds an image that sends its request to the host's loopback at N.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/OneShotHttp.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

TEST(ExampleNetPort, ABuildTreeConfiguredWithAPortBuildsTheExampleForIt) {
    boardfw::OneShotHttpServer server;
    ASSERT_GT(server.port, 0) << "no free port on the loopback";
    const std::string port = std::to_string(server.port);
    e2e::TempDir tree;
    const qntest::ProgramResult configure =
        qntest::runProgram("/usr/bin/env",
                           {"cmake", "-S", qntest::sourceDir(), "-B", tree.path(), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=Release", "-DNET_SERVER_PORT=" + port},
                           {}, {}, 240);
    ASSERT_EQ(configure.exitStatus, 0) << configure.out << configure.err;
    // CMake warns of a setting no part of the project takes.
    EXPECT_EQ(configure.err.find("NET_SERVER_PORT"), std::string::npos) << configure.err;
    const qntest::ProgramResult build = qntest::runProgram(
        "/usr/bin/env", {"cmake", "--build", tree.path(), "--target", "example_net"}, {}, {}, 240);
    ASSERT_EQ(build.exitStatus, 0) << build.out << build.err;
    const boardfw::BoardRun run =
        boardfw::runBoard({"-f", qntest::sourceDir() + "/examples/net/net.params", "-C",
                           "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false", "-a",
                           "cpu0=" + tree.file("examples/net/net.elf")});
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
    const auto has = [&](const std::string& line) {
        return std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end();
    };
    EXPECT_TRUE(has("connecting to 127.0.0.1:" + port)) << run.result.out;
    EXPECT_TRUE(has("hello from the host")) << run.result.out;
    EXPECT_EQ(server.finish().rfind("GET / HTTP/1.0\r\n", 0), 0u);
}

}  // namespace
