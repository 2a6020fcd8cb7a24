// The README's command lines for an image built outside CMake, run as they stand (between the
// README's build-by-hand markers) on a firmware of two files, at -O2 as written and at -Os: the
// image links, and the run prints its lines on standard output and ends by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/examples/ReadmeSupport.h"

namespace {

// A user's two sources: main and a float function in another file (hard-float calls across
// files), a text from it too, floating-point numbers printed by printf's %f and %g, a function
// of the C library's mathematics (sqrtf, which sets errno: a call into libm); and the panel's
// DIP switches by board.h's name (all clear).
void writeSources(const e2e::TempDir& dir) {
    ASSERT_EQ(::mkdir(dir.file("my").c_str(), 0755), 0);
    e2e::writeFile(dir.file("my/main.c"),
                   "#include <stdio.h>\n"
                   "#include \"board.h\"\n"
                   "const char* greeting(void);\n"
                   "float area(float side);\n"
                   "float diagonal(float side);\n"
                   "int main(void) {\n"
                   "    printf(\"%s\\n\", greeting());\n"
                   "    printf(\"area %d\\n\", (int)(area(2.5f) * 100.0f));\n"
                   "    printf(\"area %.2f, %g\\n\", (double)area(2.5f), 0.125);\n"
                   "    printf(\"diagonal %d\\n\", (int)(diagonal(3.0f) * 100.0f));\n"
                   "    printf(\"switches %02x\\n\", (unsigned)BOARD_USER_SWITCHES & 0xFFu);\n"
                   "    return 0;\n"
                   "}\n");
    e2e::writeFile(dir.file("my/shapes.c"),
                   "#include <math.h>\n"
                   "const char* greeting(void) { return \"built by hand\"; }\n"
                   "float area(float side) { return side * side; }\n"
                   "float diagonal(float side) { return sqrtf(2.0f * side * side); }\n");
}

TEST(ReadmeRecipe, TheHandBuiltTwoFileImageLinksAndRunsToItsEnd) {
    if (std::string(QN_EXAMPLES_TEST_FIRMWARE).empty())
        FAIL() << "arm-none-eabi toolchain not found (install gcc-arm-none-eabi and "
                  "libnewlib-arm-none-eabi)";
    const std::string commands = readmetest::readmeCommands("build-by-hand");
    ASSERT_FALSE(commands.empty());
    for (const std::string& script : readmetest::atO2AndOs(commands)) {
        SCOPED_TRACE(script);
        e2e::TempDir dir;
        writeSources(dir);
        readmetest::layOutProject(dir);
        const qntest::ProgramResult run = readmetest::runInProject(dir, script, 120);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(readmetest::outputLines(run.out),
                  boardfw::thenClosingReport({"built by hand", "area 625", "area 6.25, 0.125",
                                              "diagonal 424", "switches 00"}))
            << run.out << run.err;
    }
}

// The README's checkpoint recipe as it stands, with the program for the run script, a
// firmware that prompts for its input for my.elf, a shorter cycle limit and the restored
// run's input from a file: the prompt shows in the saving run, the answers in the restored one.
TEST(ReadmeRecipe, TheCheckpointRecipeShowsTheConsoleInBothRuns) {
    if (std::string(QN_EXAMPLES_TEST_FIRMWARE).empty())
        FAIL() << "arm-none-eabi toolchain not found (install gcc-arm-none-eabi and "
                  "libnewlib-arm-none-eabi)";
    std::vector<std::string> lines;
    for (const std::string& line : readmetest::readmeBlock("checkpoint-recipe")) {
        ASSERT_EQ(line.compare(0, 4, "    "), 0) << "not a code line of the block: " << line;
        lines.push_back(line.substr(4));
    }
    ASSERT_EQ(lines.size(), 3u);
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from << " in " << text;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string run = "bash scripts/run.sh ", program = "build/release/KDR_TQB2_QXEv8M_QKT ";
    const std::string save = replaced(
        replaced(replaced(lines[1], run, program), "--cyclelimit 50000000", "--cyclelimit 2000000"),
        "my.elf", std::string(QN_EXAMPLES_TEST_FIRMWARE) + "/console_input.elf");
    const std::string restore =
        replaced(lines[2], run, program) + " -C kdr_tqb2.UART0.in_file=input.txt";
    e2e::TempDir dir;
    readmetest::layOutProject(dir);
    e2e::writeFile(dir.file("input.txt"), "Ada\n1 2\nabc\n");
    auto shell = [&dir](const std::string& commands) {
        return readmetest::runInProject(dir, commands, 120,
                                        {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
    };
    // exec: a program still running at the time-out ends with the shell.
    const qntest::ProgramResult saving = shell(lines[0] + "\nexec " + save);
    ASSERT_EQ(saving.exitStatus, 0) << saving.out << saving.err;
    const std::vector<std::string> first = readmetest::outputLines(saving.out);
    ASSERT_FALSE(first.empty()) << saving.out;
    EXPECT_EQ(first.front(), "name? ") << saving.out;
    const qntest::ProgramResult restored = shell("exec " + restore);
    EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
    const std::vector<std::string> second = readmetest::outputLines(restored.out);
    for (const char* line : {"hello, Ada", "two numbers? 1 2", "sum 3", "3 letters"})
        EXPECT_NE(std::find(second.begin(), second.end(), line), second.end()) << line << "\n"
                                                                               << restored.out;
}

}  // namespace
