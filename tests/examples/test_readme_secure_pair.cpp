// The README's secure and non-secure pair: its build-by-hand commands run as they stand (between
// the README's secure-pair markers), at -O2 as written and at -Os, and the pair the CMake helper
// builds, on the board's own map and on the security subsystem's. Both sides print: the secure
// image before it starts the other, the non-secure one on UART0 and with what the secure entry
// function returned through its veneer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/examples/ReadmeSupport.h"

namespace {

const std::vector<std::string> kPairLines = {
    "secure: starting the non-secure image at 0x00200000",
    "non-secure: hello on UART0",
    "non-secure: secure_accumulate(5) = 5",
    "non-secure: secure_accumulate(7) = 12",
};

// The commands of the README's block: its indented lines without their indentation.
std::string readmeCommands() {
    std::string commands;
    for (const std::string& line : readmetest::readmeBlock("secure-pair")) {
        EXPECT_EQ(line.compare(0, 4, "    "), 0) << "not a code line of the block: " << line;
        commands += line.substr(4) + "\n";
    }
    return commands;
}

// The project's folder as the commands see it: examples/ and the program where the README
// says they are.
void layOutProject(const e2e::TempDir& dir) {
    ASSERT_EQ(::symlink((qntest::sourceDir() + "/examples").c_str(), dir.file("examples").c_str()),
              0);
    ASSERT_EQ(::mkdir(dir.file("build").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("build/release").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(qntest::simulatorPath().c_str(),
                        dir.file("build/release/KDR_TQB2_QXEv8M_QKT").c_str()),
              0);
}

// Standard output's lines without the terminals' listening lines and the console's CR.
std::vector<std::string> imageLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("telnetterminal", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

TEST(ReadmeSecurePair, TheHandBuiltPairRunsBothSides) {
    if (std::string(QN_EXAMPLES_TEST_FIRMWARE).empty())
        FAIL() << "arm-none-eabi toolchain not found (install gcc-arm-none-eabi and "
                  "libnewlib-arm-none-eabi)";
    const std::string commands = readmeCommands();
    ASSERT_FALSE(commands.empty());
    // The lines the README shows after the commands are the run's.
    const std::string readme = e2e::readFile(qntest::sourceDir() + "/README.md");
    for (const std::string& line : kPairLines)
        EXPECT_NE(readme.find("\n    " + line + "\n"), std::string::npos) << line;
    const size_t o2 = commands.find(" -O2 ");
    ASSERT_NE(o2, std::string::npos) << commands;
    std::string os = commands;
    os.replace(o2, 5, " -Os ");
    for (const std::string& script : {commands, os}) {
        SCOPED_TRACE(script);
        e2e::TempDir dir;
        layOutProject(dir);
        const qntest::ProgramResult run = qntest::runProgram(
            "/bin/sh", {"-e", "-c", "cd '" + dir.path() + "'\n" + script}, {}, {}, 120);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(imageLines(run.out), boardfw::thenClosingReport(kPairLines))
            << run.out << run.err;
    }
}

TEST(ReadmeSecurePair, TheCMakeBuiltPairRunsOnEveryPlatformType) {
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

}  // namespace
