// The README's secure and non-secure pair: its build-by-hand commands run as they stand (between
// the README's secure-pair markers), at -O2 as written and at -Os, and the pair the CMake helper
// builds, on the board's own map and on the security subsystem's. Both sides print: the secure
// image before it starts the other, the non-secure one on UART0 and with what the secure entry
// function returned through its veneer. Last, the memory protection controllers' tables written
// through the component-debug server with the example debugger, in place of the secure image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/examples/ReadmeSupport.h"
#include "tests/program/RunningProgram.h"

namespace {

const std::vector<std::string> kPairLines = {
    "secure: starting the non-secure image at 0x00200000",
    "non-secure: hello on UART0",
    "non-secure: secure_accumulate(5) = 5",
    "non-secure: secure_accumulate(7) = 12",
};

TEST(ReadmeSecurePair, TheHandBuiltPairRunsBothSides) {
    if (std::string(QN_EXAMPLES_TEST_FIRMWARE).empty())
        FAIL() << "arm-none-eabi toolchain not found (install gcc-arm-none-eabi and "
                  "libnewlib-arm-none-eabi)";
    const std::string commands = readmetest::readmeCommands("secure-pair");
    ASSERT_FALSE(commands.empty());
    // The lines the README shows after the commands are the run's.
    const std::string readme = e2e::readFile(qntest::sourceDir() + "/README.md");
    for (const std::string& line : kPairLines)
        EXPECT_NE(readme.find("\n    " + line + "\n"), std::string::npos) << line;
    for (const std::string& script : readmetest::atO2AndOs(commands)) {
        SCOPED_TRACE(script);
        e2e::TempDir dir;
        readmetest::layOutProject(dir);
        const qntest::ProgramResult run = readmetest::runInProject(dir, script, 120);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(readmetest::outputLines(run.out), boardfw::thenClosingReport(kPairLines))
            << run.out << run.err;
    }
}

TEST(ReadmeSecurePair, TheCMakeBuiltPairRunsOnEveryPlatformType) {
    if (std::string(QN_EXAMPLES_TEST_FIRMWARE).empty())
        FAIL() << "arm-none-eabi toolchain not found (install gcc-arm-none-eabi and "
                  "libnewlib-arm-none-eabi)";
    // Type 0 takes the veneers' NSC setting from the command line; from type 1 on the secure
    // image sets it itself, so the run goes without it.
    struct Case {
        int platformType;
        const char* secure;
        const char* nonSecure;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {0, "s", "ns", {"-C", "NSC_CFG_0=true"}},
        {1, "s2", "ns2", {}},
        {2, "s2", "ns2", {}},
        {3, "s2", "ns2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("platform type " + std::to_string(c.platformType));
        const std::string dir = std::string(QN_EXAMPLES_DIR) + "/secure_pair/";
        std::vector<std::string> args = boardfw::quietBoardWith(
            {"-C", "kdr_tqb2.platform_type=" + std::to_string(c.platformType), "-a",
             "cpu0=" + dir + c.secure + ".elf", "-a", "cpu0=" + dir + c.nonSecure + ".elf"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const boardfw::BoardRun run = boardfw::runBoard(args);
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.lines, boardfw::thenClosingReport(kPairLines)) << run.result.out;
    }
}

// The secure image without its board_mpc_open calls: the debugger opens the blocks before the
// run, one `set` per register as the README shows, the index stepping on after each table write
// (and not after the debugger's reads). The non-secure image's code is in ssram1's table word
// 256 (0x00200000), its data in ssram2's word 128 (0x28100000) and its stack in word 255.
TEST(ReadmeSecurePair, TableWordsWrittenThroughTheDebuggerOpenTheMemory) {
    if (std::string(QN_EXAMPLES_TEST_FIRMWARE).empty())
        FAIL() << "arm-none-eabi toolchain not found (install gcc-arm-none-eabi and "
                  "libnewlib-arm-none-eabi)";
    e2e::TempDir dir;
    const std::string pair = qntest::sourceDir() + "/examples/secure_pair/";
    std::string secure = e2e::readFile(pair + "secure.c");
    size_t removed = 0;
    for (size_t at; (at = secure.find("    board_mpc_open(")) != std::string::npos; ++removed)
        secure.erase(at, secure.find('\n', at) + 1 - at);
    ASSERT_EQ(removed, 2u) << secure;
    e2e::writeFile(dir.file("s.c"), secure);
    const std::string board = qntest::sourceDir() + "/examples/board";
    const std::string flags =
        "-mthumb -march=armv8-m.main+dsp -mfloat-abi=hard -mfpu=fpv5-sp-d16 -O2 -g "
        "-ffunction-sections -fdata-sections -Wl,--gc-sections --specs=nano.specs -nostartfiles "
        "-DBOARD_PLATFORM_TYPE=2 -I" +
        board + " -L" + board + " ";
    const std::string startup = " " + board + "/startup.c " + board + "/syscalls.c";
    const qntest::ProgramResult build = readmetest::runInProject(
        dir,
        "arm-none-eabi-gcc " + flags +
            "-mcmse -Wl,--cmse-implib,--out-implib=v.o -T subsystem_secure.ld -o s.elf s.c" +
            startup + "\narm-none-eabi-gcc " + flags +
            "-DBOARD_NONSECURE -T subsystem_nonsecure.ld -o ns.elf " + pair + "nonsecure.c v.o" +
            startup,
        120);
    ASSERT_EQ(build.exitStatus, 0) << build.out << build.err;

    qntest::RunningProgram program(
        qntest::simulatorPath(),
        boardfw::quietBoardWith({"-S", "-p", "-C", "kdr_tqb2.platform_type=2", "-a",
                                 "cpu0=" + dir.file("s.elf"), "-a", "cpu0=" + dir.file("ns.elf")}),
        {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}, {"ZYL_DISABLE_ANALYTICS", "1"}});
    const std::string port = readmetest::skivPort(program);
    ASSERT_FALSE(port.empty());

    const std::string client =
        "python3 " + qntest::sourceDir() + "/examples/skiv_client.py " + port + " ";
    const std::string code = client + "set kdr_tqb2.mpc_qubis_ssram1 ",
                      data = client + "set kdr_tqb2.mpc_qubis_ssram2 ";
    const std::string commands =
        code + "BLK_IDX 256\n" + code + "BLK_LUT 0xffffffff\n" + code + "BLK_LUT 0xffffffff\n" +
        data + "BLK_IDX 128\n" + data + "BLK_LUT 0xffffffff\n" + data + "BLK_IDX 255\n" + data +
        "BLK_LUT 0xffffffff\n" + code + "BLK_IDX 256\n" + client +
        "regs kdr_tqb2.mpc_qubis_ssram1 BLK_LUT BLK_IDX\n" + client +
        "regs kdr_tqb2.mpc_qubis_ssram1 BLK_LUT BLK_IDX\n" + client + "continue cpu0\n";
    const qntest::ProgramResult session =
        qntest::runProgram("/bin/sh", {"-e", "-c", commands}, {}, {}, 120);
    EXPECT_EQ(session.exitStatus, 0) << session.out << session.err;
    const std::string shown = "BLK_LUT 0xffffffff\nBLK_IDX 0x00000100\n";
    EXPECT_NE(session.out.find(shown + shown), std::string::npos) << session.out << session.err;

    EXPECT_EQ(program.wait(120), 0) << program.out << program.err;
    std::vector<std::string> lines;
    for (const std::string& line : readmetest::outputLines(program.out))
        if (line.rfind("SKIV server", 0) != 0 && line.rfind("Info: KDR_TQB2_QXEv8M_QKT", 0) != 0)
            lines.push_back(line);
    // The server's lines end with an empty one.
    while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    EXPECT_EQ(lines, boardfw::thenClosingReport(kPairLines)) << program.out << program.err;
}

}  // namespace
