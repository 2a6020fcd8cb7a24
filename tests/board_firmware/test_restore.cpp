// A checkpoint saved by one run of the board and restored by the next, as the README shows it:
// the restore says in one line what started from reset, an echo that sets its UART up again
// carries on, and one that enabled its UART once is deaf.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

const std::string kRestored = "Info: Checkpoint restored: ";

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

bool hasLine(const boardfw::BoardRun& run, const std::string& line) {
    for (const std::string& l : run.lines)
        if (l == line) return true;
    return false;
}

TEST(BoardRestore, SaysWhatStartedFromResetAndARestorableEchoCarriesOn) {
    struct Case {
        const char* image;
        bool carriesOn;  // the driver sets its UART up again
    };
    const Case cases[] = {{"echo_restorable", true}, {"echo_restorable_os", true}, {"echo", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const e2e::TempDir dir;
        const std::string saved = dir.sub("saved");
        // One input file for both runs (its name is a parameter the restore compares).
        const std::string input = dir.file("input");
        e2e::writeFile(input, "one\n");
        const boardfw::BoardRun first = boardfw::runBoard(boardfw::quietBoardWith(
            {"--cyclelimit", "2000000", "-C", "kdr_tqb2.UART0.in_file=" + input, "-a",
             "cpu0=" + boardfw::image(c.image), "-s", saved}));
        ASSERT_EQ(first.result.exitStatus, 0) << first.result.out << first.result.err;
        ASSERT_TRUE(hasLine(first, "echo ready")) << first.result.out;
        ASSERT_TRUE(hasLine(first, "one")) << first.result.out;
        EXPECT_TRUE(linesWith(first.result.out, kRestored).empty()) << first.result.out;

        e2e::writeFile(input, "two\nend\n");
        // Ended short of the cycle limit (by the image, or by simulated time for the deaf one):
        // the cycles the restored processor had run before do not count for it.
        const boardfw::BoardRun second = boardfw::runBoard(boardfw::quietBoardWith(
            {"--simlimit", c.carriesOn ? "1" : "0.01", "--cyclelimit", "1000000", "-C",
             "kdr_tqb2.UART0.in_file=" + input, "-r", saved}));
        const std::string& out = second.result.out;
        ASSERT_EQ(second.result.exitStatus, 0) << out << second.result.err;
        const std::vector<std::string> restored = linesWith(out, kRestored);
        ASSERT_EQ(restored.size(), 1u) << out;
        const std::string& line = restored[0];
        EXPECT_TRUE(
            std::regex_search(line, std::regex("^" + kRestored +
                                               "cpu0, cpu1 and [1-9][0-9]* other components "
                                               "hold their saved state; ")))
            << line;
        EXPECT_NE(line.find("started from reset, and firmware must set up again those of them it "
                            "uses: "),
                  std::string::npos)
            << line;
        // The peripherals, by the system they are in; nothing the checkpoint holds.
        EXPECT_TRUE(
            std::regex_search(line, std::regex("; kdr_tqb2: [^;]*\\bUART0, UART1, UART2\\b")))
            << line;
        EXPECT_TRUE(std::regex_search(line, std::regex("; kdr_tqb2: [^;]*\\btqb2_timer0\\b")))
            << line;
        EXPECT_TRUE(std::regex_search(line, std::regex("; kdr_tqb2\\.ktx700: [^;]*\\btimer0\\b")))
            << line;
        const std::string list = line.substr(line.find(" uses: ") + 6);
        for (const char* held : {"cpu0", "cpu1", "PSRAM", "ssram1", "ssram2", "idau",
                                 "qubis_internal_sram0", "exclusive_monitor_psram"})
            EXPECT_FALSE(
                std::regex_search(list, std::regex(std::string("[ ,:]") + held + "(,|;|$)")))
                << held << "\n"
                << line;
        EXPECT_EQ(out.find("Cycle limit has been reached"), std::string::npos) << out;
        if (c.carriesOn) {
            EXPECT_TRUE(hasLine(second, "two")) << out;
            EXPECT_TRUE(hasLine(second, "end")) << out;
            EXPECT_EQ(out.find("Simulated time has been exceeded"), std::string::npos)
                << "the image ends the run\n"
                << out;
        } else {
            EXPECT_FALSE(hasLine(second, "two")) << out;
            EXPECT_NE(out.find("Simulated time has been exceeded"), std::string::npos) << out;
        }
    }
}

// The README's driver is the one the restorable echo is built with, line for line.
TEST(BoardRestore, TheReadmeShowsTheRestorableDriver) {
    const std::string readme = e2e::readFile(qntest::sourceDir() + "/README.md");
    const size_t section = readme.find("### Checkpoints");
    ASSERT_NE(section, std::string::npos);
    const size_t start = readme.find("```c\n", section);
    ASSERT_NE(start, std::string::npos);
    const size_t end = readme.find("```\n", start + 5);
    ASSERT_NE(end, std::string::npos);
    const std::string code = readme.substr(start + 5, end - start - 5);
    const std::string firmware =
        e2e::readFile(qntest::sourceDir() + "/tests/board_firmware/firmware/echo_restorable.c");
    EXPECT_NE(firmware.find(code), std::string::npos) << code;
}

}  // namespace
