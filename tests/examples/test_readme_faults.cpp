// The README's hunt for a bad store, run as it stands (between its fault-session markers) on an
// image that stores to an address where nothing is mapped, at -O2 and at -Os: the toolchain
// names the faulting function, and under the component-debug server the handler's arguments,
// the stacked frame and the fault registers show the store and its address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/examples/ReadmeSupport.h"
#include "tests/program/RunningProgram.h"

namespace {

const char* const kReadmePc = "0x10000144";  // the README's faulting PC

// A word as the client's memory lines show it: four bytes, lowest first.
std::string bytes(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x", value & 0xFF, value >> 8 & 0xFF,
                  value >> 16 & 0xFF, value >> 24);
    return text;
}

void layOutProject(const e2e::TempDir& dir, const std::string& image) {
    readmetest::layOutProject(dir);
    ASSERT_EQ(::symlink(image.c_str(), dir.file("my.elf").c_str()), 0);
}

TEST(ReadmeFaults, TheHandlersLineTheToolchainAndTheDebuggerFindTheBadStore) {
    const std::vector<std::string> session = readmetest::readmeParagraphs("fault-session");
    ASSERT_EQ(session.size(), 3u) << "the toolchain's command, the program's, the debugger's";
    ASSERT_NE(session[0].find(kReadmePc), std::string::npos) << session[0];
    ASSERT_EQ(session[2].find(std::string(readmetest::kPortLine) + "\n"), 0u) << session[2];

    for (const char* name : {"ending_unmapped_store_O2", "ending_unmapped_store_Os"}) {
        SCOPED_TRACE(name);
        const std::string image = boardfw::image(name);
        const uint32_t poke = boardfw::elfSymbol(image, "poke");
        const uint32_t handler = boardfw::elfSymbol(image, "board_on_exception");
        ASSERT_NE(poke, 0u) << image;
        ASSERT_NE(handler, 0u) << image;
        e2e::TempDir dir;
        layOutProject(dir, image);

        // The toolchain names the function at the PC of the handler's line.
        std::string addr2line = session[0];
        addr2line.replace(addr2line.find(kReadmePc), std::strlen(kReadmePc), readmetest::hex(poke));
        const qntest::ProgramResult named = readmetest::runInProject(dir, addr2line, 300);
        EXPECT_EQ(named.exitStatus, 0) << named.out << named.err;
        const std::vector<std::string> where = readmetest::outputLines(named.out, true);
        ASSERT_EQ(where.size(), 2u) << named.out << named.err;
        EXPECT_EQ(where[0], "poke");
        EXPECT_TRUE(std::regex_match(where[1], std::regex(".*/endings\\.c:[0-9]+"))) << where[1];

        readmetest::ProjectProgram board(dir, session[1]);
        const std::string port = readmetest::skivPort(board);
        ASSERT_FALSE(port.empty());

        const qntest::ProgramResult client =
            readmetest::runInProject(dir, readmetest::onPort(session[2], port), 300);
        EXPECT_EQ(client.exitStatus, 0) << client.out << client.err;
        const std::vector<std::string> out = readmetest::outputLines(client.out, true);
        ASSERT_EQ(out.size(), 8u) << client.out << client.err;
        EXPECT_EQ(out[0], "breakpoint 1 at " + readmetest::hex(handler) + " on cpu0");
        EXPECT_EQ(out[1], "cpu0 stopped at breakpoint 1, PC " + readmetest::hex(handler));
        // The exception number, the frame, EXC_RETURN (thread mode, the main stack, secure).
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            out[2], m, std::regex("R0 +0x00000003 +R1 +(0x[0-9a-f]{8}) +R2 +0xfffffff9")))
            << out[2];
        const uint32_t frame = uint32_t(std::stoul(m[1], nullptr, 16));
        // The frame's second line: r12, LR (odd, a return address), PC, xPSR.
        EXPECT_EQ(out[3].substr(0, 12), readmetest::hex(frame) + ": ") << out[3];
        EXPECT_TRUE(std::regex_match(
            out[4], std::regex(readmetest::hex(frame + 16) + ": .. .. .. .. .[13579bdf] .. .. .. " +
                               bytes(poke) + " .. .. .. ..")))
            << out[4];
        // CFSR (PRECISERR, BFARVALID), HFSR (FORCED), DFSR, MMFAR; BFAR.
        EXPECT_EQ(out[5].substr(0, 36), "0xe000ed28: 00 82 00 00 00 00 00 40 ") << out[5];
        EXPECT_EQ(out[6], "0xe000ed38: 00 00 00 90");
        EXPECT_EQ(out[7], "running");

        // The handler's lines; then the run waits at _exit's BKPT for the debugger.
        EXPECT_TRUE(board.waitForOutput("BKPT at PC ", 60)) << board.out << board.err;
        board.signal(SIGINT);
        board.wait(60);
        const std::vector<std::string> said = readmetest::outputLines(board.out, true);
        const auto report = std::find(said.begin(), said.end(), "unexpected exception 3");
        ASSERT_NE(report, said.end()) << board.out;
        ASSERT_NE(report + 1, said.end()) << board.out;
        EXPECT_TRUE(std::regex_match(report[1],
                                     std::regex("pc " + readmetest::hex(poke) +
                                                " lr 0x[0-9a-f]{8} HFSR 0x40000000 \\(FORCED\\) "
                                                "CFSR 0x00008200 \\(PRECISERR\\) BFAR 0x90000000")))
            << report[1];
    }
}

}  // namespace
