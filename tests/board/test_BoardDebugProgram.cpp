// The simulator program on the real board: its register and memory listings against the
// board's instances and the registers each component describes, and debuggers in another
// process on loopback (Orvi and remote SKIV) that list the targets, read registers of board
// components, drive cpu0 running firmware, and end the run.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/scaffold/GeneratedComponent.h"
#include "tests/board/BoardTempDir.h"
#include "tests/board/QuietBoard.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/OrviWireClient.h"
#include "tests/support/Recorded.h"
#include "tests/support/RunProgram.h"

namespace board_debug_program {

const std::string kTop = "KDR_TQB2_QXEv8M_QKT";

using boardtest::quietBoard;
using boardtest::TempDir;

std::map<std::string, std::string> environment(const TempDir& dir) {
    return {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
            {"ZYL_DISABLE_ANALYTICS", "1"},
            {"SERVER_SKIV_PRINT_PORT", "1"},
            {"HOVRAPATH", dir.path},
            {"ORVI_START_SERVER", ""},
            {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
            {"TQ_ENABLE_SKIV_LOG", ""}};
}

// ---- Listings ----

// "# Instance NAME (TYPE)" sections of a listing: per instance, the names its first list
// holds (registers of "## All registers", or the memory spaces).
std::map<std::string, std::vector<std::string>> sections(const std::string& out,
                                                         const std::string& itemMark) {
    std::map<std::string, std::vector<std::string>> result;
    std::istringstream lines(out);
    std::string line, current;
    bool inFirstList = false;
    while (std::getline(lines, line)) {
        if (line.rfind("# Instance ", 0) == 0) {
            std::istringstream rest(line.substr(11));
            rest >> current;
            result[current];
            inFirstList = true;
            continue;
        }
        if (line.rfind("## Register Group ", 0) == 0) inFirstList = false;
        if (!inFirstList || current.empty() || line.rfind(itemMark, 0) != 0) continue;
        std::string name = line.substr(itemMark.size());
        if (!name.empty() && name[0] == '\'')
            name = name.substr(1, name.find('\'', 1) - 1);
        else
            name = name.substr(0, name.find(' '));
        result[current].push_back(name);
    }
    return result;
}

// The type of each listed instance: "# Instance NAME (TYPE)".
std::map<std::string, std::string> typesOf(const std::string& out) {
    std::map<std::string, std::string> types;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# Instance ", 0) != 0) continue;
        const size_t open = line.rfind(" ("), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(line.substr(11));
        std::string name;
        rest >> name;
        types[name] = line.substr(open + 2, close - open - 2);
    }
    return types;
}

// Direct children of `parent` among the listed instances.
std::set<std::string> childrenListed(const std::map<std::string, std::vector<std::string>>& s,
                                     const std::string& parent) {
    std::set<std::string> out;
    for (const auto& entry : s) {
        const std::string& n = entry.first;
        if (n.rfind(parent + ".", 0) == 0 && n.find('.', parent.size() + 1) == std::string::npos)
            out.insert(n.substr(parent.size() + 1));
    }
    return out;
}

TEST(BoardDebugProgram, RegisterAndMemoryListingsAsRecorded) {
    TempDir dir;
    const auto regs = qntest::runProgram(qntest::simulatorPath(), quietBoard({"--list-regs"}),
                                         environment(dir), {}, 120);
    ASSERT_EQ(regs.exitStatus, 0) << regs.err;
    const auto listed = sections(regs.out, "## Register ");
    const std::string board = kTop + ".kdr_tqb2";

    // The top's children with a debug interface (the root clock has none), and every instance
    // the listing shows registers for, as tests/recorded/register_instances.txt holds them
    // (the board's children but its bus decoders).
    EXPECT_EQ(childrenListed(listed, kTop),
              (std::set<std::string>{"cpu0", "cpu1", "kdr_tqb2", "idau", "dap", "clk25Mhz",
                                     "clk25khz", "aborting_warning_memory"}));
    std::string names;
    for (const auto& entry : listed) names += entry.first + "\n";
    EXPECT_TRUE(qntest::matchesRecorded("register_instances.txt", names));
    const std::set<std::string> boardListed = childrenListed(listed, board);
    for (const char* c : {"tqb2_audio", "UART0", "ktx700", "dma3", "signal_router", "PSRAM"})
        EXPECT_EQ(boardListed.count(c), 1u) << c;
    const std::set<std::string> ktx = childrenListed(listed, board + ".ktx700");
    for (const char* c : {"mhu0", "mhu1", "qubis_systemcontrol", "qubis_systeminfo",
                          "qubis_cpuidentity", "secure_watchdog", "signal_router"})
        EXPECT_EQ(ktx.count(c), 1u) << c;

    // Registers as each component describes them.
    EXPECT_EQ(listed.at(board + ".UART0"),
              (std::vector<std::string>{"NUBRA_UART_Data", "NUBRA_UART_State", "NUBRA_UART_Ctrl",
                                        "NUBRA_UART_Int", "NUBRA_UART_BaudDiv", "ETFR"}));
    EXPECT_EQ(listed.at(board + ".ktx700.qubis_systemcontrol"),
              (std::vector<std::string>{"SECDBGSTAT", "SECDBGSET", "SECDBGCLR", "RESET_SYNDROME",
                                        "RESET_MASK", "SWRESET", "GRETREG", "INITSVRTOR0",
                                        "CPUWAIT", "BUSWAIT", "WICCTRL", "ETFR"}));
    ASSERT_FALSE(listed.at(board).empty());
    EXPECT_EQ(listed.at(board).front(), "ETFR");
    ASSERT_FALSE(listed.at(kTop).empty());
    EXPECT_EQ(listed.at(kTop).front(), "ETFR");
    // Every instance of a described component lists the registers of its description, in
    // table order, and then ETFR (a composite lists its descendants' groups after them).
    size_t compared = 0;
    for (const auto& [instance, type] : typesOf(regs.out)) {
        const KDR_TQB2_QXEv8M_QKT_NMS::ComponentDescription* d =
            KDR_TQB2_QXEv8M_QKT_NMS::findDescribedComponent(type);
        if (!d) continue;
        std::vector<std::string> expected;
        for (const KDR_TQB2_QXEv8M_QKT_NMS::RegisterSpec& r : d->registerTable)
            expected.push_back(r.name);
        expected.push_back("ETFR");
        const std::vector<std::string>& got = listed.at(instance);
        EXPECT_EQ(std::vector<std::string>(got.begin(),
                                           got.begin() + std::min(got.size(), expected.size())),
                  expected)
            << instance << " (" << type << ")";
        ++compared;
    }
    EXPECT_GT(compared, 150u);
    const std::vector<std::string>& cpu0 = listed.at(kTop + ".cpu0");
    for (const char* r :
         {"R0", "R1", "R7", "R12", "SP", "LR", "PC", "XPSR", "MSP", "PSP", "CONTROL", "PRIMASK"})
        EXPECT_NE(std::find(cpu0.begin(), cpu0.end(), r), cpu0.end()) << r;

    const auto memory = qntest::runProgram(qntest::simulatorPath(), quietBoard({"--list-memory"}),
                                           environment(dir), {}, 120);
    ASSERT_EQ(memory.exitStatus, 0) << memory.err;
    const auto spaces = sections(memory.out, "## Memory space ");
    EXPECT_EQ(spaces.at(kTop + ".cpu0"),
              (std::vector<std::string>{"Memory", "Secure", "NonSecure"}));
    // The memory devices each offer their contents; nothing else of the board has a space.
    std::set<std::string> withSpaces;
    for (const auto& [instance, names] : spaces) {
        if (names.empty() || instance.rfind(board + ".", 0) != 0 || instance == board + ".ktx700")
            continue;
        withSpaces.insert(instance.substr(board.size() + 1));
        EXPECT_EQ(names, std::vector<std::string>{"ram_contents"}) << instance;
    }
    EXPECT_EQ(withSpaces, (std::set<std::string>{
                              "PSRAM", "PSRAM_M7", "ssram1", "ssram2", "stub0", "stub1",
                              "stub_i2c1", "stub_i2s", "stub_spi0", "stub_spi2",
                              "ktx700.qubis_internal_sram0", "ktx700.qubis_internal_sram1",
                              "ktx700.qubis_internal_sram2", "ktx700.qubis_internal_sram3"}));
}

// ---- Debuggers ----

// The id of the instance named `name` in an instance list, UINT64_MAX when it is not there.
uint64_t instanceId(const std::string& list, const std::string& name) {
    const size_t at = list.find("\"" + name + "\"");
    if (at == std::string::npos) return UINT64_MAX;
    const size_t open = list.rfind('{', at);
    return qntest::jsonNumberAfter(list.substr(open), "instId");
}

// The resource id of `name` in a resource list.
uint64_t resourceId(const std::string& list, const std::string& name) {
    const size_t at = list.find("\"name\":\"" + name + "\"");
    if (at == std::string::npos) return UINT64_MAX;
    return qntest::jsonNumberAfter(list.substr(list.rfind('{', at)), "rscId");
}

// Attaches `debugger` to the Orvi server of `program` (run with -I --print-port-number) and
// reads the instance list into `list`.
void attachOrviDebugger(qntest::RunningProgram& program, qntest::OrviWireClient& debugger,
                        qntest::OrviWireMessage& list) {
    const int port = program.numberAfter("Orvi server started listening to port ", 120);
    ASSERT_GE(port, 7100) << program.out << program.err;
    ASSERT_LE(port, 7163);
    ASSERT_TRUE(debugger.connectTo(static_cast<uint16_t>(port)));
    ASSERT_TRUE(debugger.handshake());
    // Requests wait for the simulation thread, which builds the platform first.
    ASSERT_NE(debugger.registerInstance("board.debugger", 60000), 0u);
    list = debugger.call("instanceRegistry_getList", "{\"instId\":0}", 30000);
    ASSERT_FALSE(list.isError()) << list.json;
}

TEST(BoardDebugProgram, AnOrviDebuggerWithoutFirmwareReadsBoardRegistersAndEndsTheRun) {
    TempDir dir;
    qntest::RunningProgram program(qntest::simulatorPath(),
                                   quietBoard({"-I", "--print-port-number"}), environment(dir));
    qntest::OrviWireClient debugger;
    qntest::OrviWireMessage list;
    ASSERT_NO_FATAL_FAILURE(attachOrviDebugger(program, debugger, list));
    const std::string component = "component." + kTop;
    for (const std::string& target :
         {component, component + ".cpu0", component + ".kdr_tqb2", component + ".kdr_tqb2.UART0",
          component + ".kdr_tqb2.ktx700.mhu0", component + ".kdr_tqb2.ktx700.qubis_systemcontrol"})
        EXPECT_NE(instanceId(list.json, target), UINT64_MAX) << target;

    struct Read {
        const char* instance;
        const char* resource;
        const char* answer;
    };
    const Read reads[] = {
        {".kdr_tqb2.ktx700.qubis_systemcontrol", "CPUWAIT", "\"data\":[2]"},
        {".kdr_tqb2", "ETFR", "\"strings\":[\"\"]"},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.resource);
        const uint64_t id = instanceId(list.json, component + r.instance);
        ASSERT_NE(id, UINT64_MAX);
        const std::string target = "{\"instId\":" + std::to_string(id);
        const qntest::OrviWireMessage resources =
            debugger.call("resource_getList", target + "}", 30000);
        const uint64_t rsc = resourceId(resources.json, r.resource);
        ASSERT_NE(rsc, UINT64_MAX) << resources.json;
        const qntest::OrviWireMessage value = debugger.call(
            "resource_read", target + ",\"rscIds\":[" + std::to_string(rsc) + "]}", 30000);
        EXPECT_NE(value.json.find(r.answer), std::string::npos) << value.json;
    }

    const qntest::OrviWireMessage shutdown =
        debugger.call("simulation_requestShutdown", "{\"instId\":1}", 30000);
    EXPECT_FALSE(shutdown.isError()) << shutdown.json;
    EXPECT_EQ(program.wait(120), 0) << program.out << program.err;
    EXPECT_EQ(program.err.find("rror"), std::string::npos) << program.err;
}

// The instances' Orvi descriptions are made when a debugger first uses them: one that attaches
// once the platform is built finds every register the component describes (as the listing,
// which asks the debug interfaces directly, has them) and reads it.
TEST(BoardDebugProgram, AnOrviDebuggerAttachingLateFindsEveryListedRegister) {
    TempDir dir;
    const auto regs = qntest::runProgram(qntest::simulatorPath(), quietBoard({"--list-regs"}),
                                         environment(dir), {}, 120);
    ASSERT_EQ(regs.exitStatus, 0) << regs.err;
    const auto listed = sections(regs.out, "## Register ");

    qntest::RunningProgram program(qntest::simulatorPath(),
                                   quietBoard({"-I", "--print-port-number"}), environment(dir));
    qntest::OrviWireClient debugger;
    qntest::OrviWireMessage list;
    ASSERT_NO_FATAL_FAILURE(attachOrviDebugger(program, debugger, list));

    for (const char* path : {".cpu0", ".kdr_tqb2.UART0", ".kdr_tqb2.ktx700.qubis_systemcontrol",
                             ".kdr_tqb2.ktx700.mhu0"}) {
        SCOPED_TRACE(path);
        const auto names = listed.find(kTop + path);
        ASSERT_NE(names, listed.end());
        ASSERT_FALSE(names->second.empty());
        const uint64_t id = instanceId(list.json, "component." + kTop + path);
        ASSERT_NE(id, UINT64_MAX);
        const std::string target = "{\"instId\":" + std::to_string(id);
        const qntest::OrviWireMessage resources =
            debugger.call("resource_getList", target + "}", 30000);
        ASSERT_FALSE(resources.isError()) << resources.json;
        for (const std::string& name : names->second)
            EXPECT_NE(resourceId(resources.json, name), UINT64_MAX) << name;
        // The last listed register reads.
        const uint64_t rsc = resourceId(resources.json, names->second.back());
        const qntest::OrviWireMessage value = debugger.call(
            "resource_read", target + ",\"rscIds\":[" + std::to_string(rsc) + "]}", 30000);
        EXPECT_FALSE(value.isError()) << value.json;
    }

    const qntest::OrviWireMessage shutdown =
        debugger.call("simulation_requestShutdown", "{\"instId\":1}", 30000);
    EXPECT_FALSE(shutdown.isError()) << shutdown.json;
    EXPECT_EQ(program.wait(120), 0) << program.out << program.err;
}

// Runs the remote SKIV debugger's scenario against a program started with -S; the run ends on
// the debugger's shutdown.
void skivSession(const std::vector<std::string>& more, const std::string& scenario,
                 const std::string& expectOnOutput) {
    TempDir dir;
    std::vector<std::string> args = quietBoard({"-S"});
    args.insert(args.end(), more.begin(), more.end());
    qntest::RunningProgram program(qntest::simulatorPath(), args, environment(dir));
    const int port = program.numberAfter("SKIV server started listening to port ", 120);
    ASSERT_GE(port, 7000) << program.out << program.err;
    ASSERT_LE(port, 7063);
    // The server is announced once the platform is reset and the application loaded.
    ASSERT_TRUE(program.waitForOutput("SKIV Debug Server started", 120)) << program.out;
    const qntest::ProgramResult client = qntest::runProgram(
        qntest::python3(),
        {qntest::sourceDir() + "/tests/board/skiv_board_client.py", std::to_string(port), scenario},
        {}, {}, 240);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    EXPECT_NE(client.out.find("\nDONE\n"), std::string::npos) << client.out << client.err;
    if (client.exitStatus != 0) program.signal(SIGINT);  // no shutdown came
    EXPECT_EQ(program.wait(120), 0) << program.out << program.err;
    if (!expectOnOutput.empty()) {
        EXPECT_NE(program.out.find(expectOnOutput), std::string::npos) << program.out;
    }
}

TEST(BoardDebugProgram, ARemoteSkivDebuggerWithoutFirmwareReadsBoardRegistersAndEndsTheRun) {
    skivSession({}, "registers", "");
}

#ifdef QN_BOARD_FIRMWARE
// The library's processor on the board: a debugger runs, stops and single-steps cpu0 running
// firmware from the board's memory (which prints on UART0 through the board's bus paths).
TEST(BoardDebugProgram, ADebuggerRunsStopsAndStepsCpu0OnTheBoard) {
    skivSession({"-a", std::string("cpu0=") + QN_BOARD_FIRMWARE, "-C", "kdr_tqb2.UART0.out_file=-"},
                "cpu0", "board up\n");
}
#endif

}  // namespace board_debug_program
