// The README's debugging session, run as it stands (between its debug-session markers): the
// example started under the component-debug server, then the example debugger's commands in
// another shell, with the port the program printed. Each answer is checked against the
// example image's own symbols, and the run goes on to the example's end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/examples/ReadmeSupport.h"
#include "tests/program/RunningProgram.h"

namespace {

// The program and the example image where the README's commands look for them.
void layOutProject(const e2e::TempDir& dir, const std::string& image) {
    readmetest::layOutProject(dir);
    for (const char* folder : {"build/release/examples", "build/release/examples/hello"})
        ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0755), 0);
    ASSERT_EQ(::symlink(image.c_str(), dir.file("build/release/examples/hello/hello.elf").c_str()),
              0);
}

// The first line of `out` that begins with `start`; empty when none does.
std::string lineStarting(const std::string& out, const std::string& start) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) return line;
    return {};
}

std::vector<std::string> linesStarting(const std::string& out, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line);
    return found;
}

TEST(ReadmeDebugging, TheSessionStopsAtTheBreakpointStepsReadsAndRunsToTheEnd) {
    const std::vector<std::string> session = readmetest::readmeParagraphs("debug-session");
    ASSERT_EQ(session.size(), 2u) << "the program's command, then the debugger's";
    ASSERT_EQ(session[1].find(std::string(readmetest::kPortLine) + "\n"), 0u) << session[1];

    const std::string image = boardfw::example("hello");
    const uint32_t handler = boardfw::elfSymbol(image, "board_on_systick");
    const uint32_t mainAt = boardfw::elfSymbol(image, "main");
    const uint32_t ticks = boardfw::elfSymbol(image, "ticks");
    ASSERT_NE(handler, 0u) << image;
    ASSERT_GT(mainAt, handler) << image;  // the handler's code lies below main's
    ASSERT_NE(ticks, 0u) << image;
    e2e::TempDir dir;
    layOutProject(dir, image);

    readmetest::ProjectProgram board(dir, session[0]);
    const std::string port = readmetest::skivPort(board);
    ASSERT_FALSE(port.empty());

    const qntest::ProgramResult client =
        readmetest::runInProject(dir, readmetest::onPort(session[1], port), 300);
    EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
    const std::string& out = client.out;

    // The target list names both processors.
    EXPECT_TRUE(std::regex_search(out, std::regex("\ncpu0 +ZYLQXEv8MJX\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\ncpu1 +ZYLQXEv8MJX\n"))) << out;
    // Set, listed, reached twice (the first and the second tick), deleted.
    EXPECT_NE(out.find("\nbreakpoint 1 at " + readmetest::hex(handler) + " on cpu0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(linesStarting(out, "breakpoint 1 at "),
              (std::vector<std::string>{"breakpoint 1 at " + readmetest::hex(handler) + " on cpu0",
                                        "breakpoint 1 at " + readmetest::hex(handler)}))
        << out;
    EXPECT_EQ(linesStarting(out, "cpu0 stopped"),
              (std::vector<std::string>(
                  2, "cpu0 stopped at breakpoint 1, PC " + readmetest::hex(handler))))
        << out;
    EXPECT_NE(out.find("\nbreakpoint 1 deleted\nno breakpoints on cpu0\nrunning\n"),
              std::string::npos)
        << out;

    // At the breakpoint: the registers, the PC at the handler, and the stack's memory.
    const std::vector<std::string> pcs = linesStarting(out, "PC ");
    EXPECT_NE(out.find("PC    " + readmetest::hex(handler) + "\n"), std::string::npos) << out;
    const std::string sp = lineStarting(out, "R12 ");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sp, m, std::regex("SP +(0x[0-9a-f]{8})"))) << out;
    EXPECT_NE(lineStarting(out, m[1].str() + ": "), "") << out;

    // One step, then four: each a PC further inside the handler, which the registers and the
    // memory read at the PC show too.
    const std::regex stepped("cpu0 stepped (\\d) instructions?, PC (0x[0-9a-f]{8})");
    std::vector<uint32_t> after;
    for (const std::string& line : linesStarting(out, "cpu0 stepped")) {
        ASSERT_TRUE(std::regex_match(line, m, stepped)) << line;
        after.push_back(uint32_t(std::stoul(m[2].str(), nullptr, 16)));
    }
    ASSERT_EQ(after.size(), 2u) << out;
    EXPECT_GT(after[0], handler);
    EXPECT_LE(after[0], handler + 4);
    EXPECT_GT(after[1], after[0] + 6);  // four instructions of 2 or 4 bytes
    EXPECT_LT(after[1], mainAt);
    ASSERT_EQ(pcs.size(), 2u) << out;
    EXPECT_EQ(pcs[0].substr(0, 16), "PC    " + readmetest::hex(after[0])) << out;
    EXPECT_EQ(pcs[1].substr(0, 16), "PC    " + readmetest::hex(after[1])) << out;
    EXPECT_NE(lineStarting(out, readmetest::hex(after[0]) + ": "), "") << out;
    // The handler's count in memory, by its symbol: 0 before the first tick's store, 1 after.
    EXPECT_TRUE(
        std::regex_search(out, std::regex("\n" + readmetest::hex(ticks) + ": 0[01] 00 00 00\n")))
        << out;

    // Gone on, the example prints its ticks and ends.
    EXPECT_EQ(board.wait(120), 0) << board.out << board.err;
    for (const char* line : {"Hello from the KDR_TQB2 board: cpu0 is running.", "tick 1", "tick 2",
                             "tick 3", "Goodbye."})
        EXPECT_NE(board.out.find(line), std::string::npos) << line << "\n" << board.out;
}

}  // namespace
