// Debuggers on loopback while firmware runs on the board: the counting image under the Orvi
// server (-I) and under the remote SKIV server (-S). Each debugger runs cpu0, reads its PC and
// its count register twice while UART0 keeps printing, and its shutdown ends the run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/support/OrviWireClient.h"

namespace {

using boardfw::LiveBoard;
using qntest::OrviWireClient;
using qntest::OrviWireMessage;

const std::string kCpu0 = "component.KDR_TQB2_QXEv8M_QKT.cpu0";
const std::string kEngine = "{\"instId\":1}";

// The loop the image stays in once it counts: [first, last).
struct Loop {
    uint32_t first = 0, last = 0;
};

Loop countingLoop(const std::string& elf) {
    return {boardfw::elfSymbol(elf, "live_count_loop"), boardfw::elfSymbol(elf, "live_count_end")};
}

// The objects of a result that is an array of objects, each as its text.
std::vector<std::string> objectsOf(const std::string& json) {
    std::vector<std::string> out;
    size_t p = json.find("\"result\"");
    p = p == std::string::npos ? p : json.find('[', p);
    int depth = 0;
    size_t start = 0;
    bool quoted = false;
    for (; p != std::string::npos && p < json.size(); ++p) {
        const char c = json[p];
        if (quoted) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            if (depth++ == 0) start = p;
        } else if (c == '}') {
            if (--depth == 0) out.push_back(json.substr(start, p - start + 1));
        } else if (c == ']' && depth == 0) {
            break;
        }
    }
    return out;
}

// The number under `idKey` of the first object whose `key` is the text `value`.
uint64_t idOf(const std::string& json, const std::string& key, const std::string& value,
              const std::string& idKey) {
    for (const std::string& object : objectsOf(json))
        if (object.find("\"" + key + "\":\"" + value + "\"") != std::string::npos)
            return qntest::jsonNumberAfter(object, idKey);
    return UINT64_MAX;
}

std::vector<uint64_t> dataOf(const std::string& json) {
    std::vector<uint64_t> out;
    size_t p = json.find("\"data\":[");
    if (p == std::string::npos) return out;
    for (p += 8; p < json.size() && json[p] != ']';) {
        char* end = nullptr;
        out.push_back(std::strtoull(json.c_str() + p, &end, 10));
        p = size_t(end - json.c_str());
        if (p < json.size() && json[p] == ',') ++p;
    }
    return out;
}

TEST(LiveDebuggers, OrviReadsTheCountingCoreWhileItPrintsAndItsShutdownEndsTheRun) {
    const std::string elf = boardfw::image("live_count");
    const Loop loop = countingLoop(elf);
    ASSERT_NE(loop.first, 0u) << elf;
    ASSERT_GT(loop.last, loop.first) << elf;
    LiveBoard board({"-I", "--print-port-number", "-a", "cpu0=" + elf});
    const int port = board.numberAfter("Orvi server started listening to port ");
    ASSERT_GT(port, 0) << board.program.out << board.program.err;

    // The registry answers once the board stands.
    OrviWireClient c;
    ASSERT_TRUE(c.connectTo(uint16_t(port)));
    ASSERT_TRUE(c.handshake());
    ASSERT_NE(c.registerInstance("debugger.live", 120000), 0u) << board.program.err;
    const OrviWireMessage list = c.call("instanceRegistry_getList", "{\"instId\":0}");
    const uint64_t cpu0 = idOf(list.json, "instName", kCpu0, "instId");
    ASSERT_NE(cpu0, UINT64_MAX) << list.json;
    const std::string onCpu0 = "{\"instId\":" + std::to_string(cpu0);
    const OrviWireMessage resources = c.call("resource_getList", onCpu0 + "}");
    const uint64_t pc = idOf(resources.json, "name", "PC", "rscId");
    const uint64_t r4 = idOf(resources.json, "name", "R4", "rscId");
    ASSERT_NE(pc, UINT64_MAX) << resources.json;
    ASSERT_NE(r4, UINT64_MAX) << resources.json;

    // Held at the start until the debugger runs it.
    EXPECT_TRUE(board.console().empty()) << board.console();
    const OrviWireMessage run = c.call("simulationTime_run", kEngine);
    ASSERT_FALSE(run.isError()) << run.json;
    // The start-up line and a first count: the loop is entered.
    ASSERT_TRUE(board.waitForConsoleLines(2)) << board.console();

    const std::string read =
        onCpu0 + ",\"rscIds\":[" + std::to_string(pc) + "," + std::to_string(r4) + "]}";
    std::vector<uint64_t> counts;
    std::vector<size_t> printed;
    for (int n = 0; n < 2; ++n) {
        if (n > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        const OrviWireMessage answer = c.call("resource_read", read, 10000);
        printed.push_back(board.console().size());
        const std::vector<uint64_t> values = dataOf(answer.json);
        ASSERT_EQ(values.size(), 2u) << answer.json;
        EXPECT_GE(values[0], loop.first) << std::hex << "PC 0x" << values[0];
        EXPECT_LT(values[0], loop.last) << std::hex << "PC 0x" << values[0];
        counts.push_back(values[1]);
    }
    EXPECT_GT(counts[1], counts[0]);
    EXPECT_GT(printed[1], printed[0]) << "UART0 stopped printing while the debugger read";

    const OrviWireMessage shutdown = c.call("simulation_requestShutdown", kEngine);
    EXPECT_FALSE(shutdown.isError()) << shutdown.json;
    EXPECT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
    EXPECT_NE(board.program.out.find("Simulation stopped by user"), std::string::npos)
        << board.program.out;
}

TEST(LiveDebuggers, RemoteSkivReadsTheCountingCoreWhileItPrintsAndItsShutdownEndsTheRun) {
    const std::string elf = boardfw::image("live_count");
    const Loop loop = countingLoop(elf);
    ASSERT_NE(loop.first, 0u) << elf;
    LiveBoard board({"-S", "-a", "cpu0=" + elf}, {{"SERVER_SKIV_PRINT_PORT", "1"}});
    const int port = board.numberAfter("SKIV server started listening to port ");
    ASSERT_GE(port, 7000) << board.program.out << board.program.err;
    ASSERT_LE(port, 7063);

    const qntest::ProgramResult client = qntest::runProgram(
        qntest::python3(),
        {qntest::sourceDir() + "/tests/skiv_remote/skiv_client.py", std::to_string(port), "watch",
         std::to_string(loop.first), std::to_string(loop.last), "R4", board.consoleFile()},
        {}, {}, 180);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    EXPECT_EQ(client.out.find("FAIL"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("\nCLOSED\n"), std::string::npos) << client.out << client.err;
    // A client that failed before its shutdown leaves the run to Ctrl-C.
    if (client.out.find("\nSHUTDOWN\n") == std::string::npos) board.program.signal(SIGINT);
    EXPECT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
    EXPECT_NE(board.program.out.find("Simulation stopped by user"), std::string::npos)
        << board.program.out;
}

}  // namespace
