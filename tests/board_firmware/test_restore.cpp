// A checkpoint saved by one run of the board and restored by the next, as the README shows it:
// the restore says in one line what started from reset, an echo that sets its UART up again
// carries on, and one that enabled its UART once is deaf.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"
#include "tests/support/Eventually.h"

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

// What print_lines sends: "line 1" to "line N", each with CR LF.
std::string printedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

long fileSize(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 ? long(s.st_size) : -1;
}

// Saved by the simulated-time limit while the image prints, at points that fall at different
// places of a character: the saving run's output holds every byte the image wrote (the one the
// UART was sending is finished), and the restored run's goes on with the next one.
TEST(BoardRestore, NoByteIsLostAtASave) {
    const char* const points[] = {"0.00211",   "0.00347", "0.005131",
                                  "0.0072917", "0.01101", "0.016373"};
    const std::string all = printedLines(300);
    for (size_t k = 0; k < std::size(points); ++k) {
        const std::string name = k % 2 ? "print_lines_os" : "print_lines";
        SCOPED_TRACE(name + " saved at " + points[k] + " s");
        const e2e::TempDir dir;
        const std::string saved = dir.sub("saved"), out = dir.file("out.txt");
        const std::string outFile = "kdr_tqb2.UART0.out_file=" + out;
        const boardfw::BoardRun first = boardfw::runBoard(
            boardfw::quietBoardWith({"--simlimit", points[k], "-C", outFile, "-a",
                                     "cpu0=" + boardfw::image(name), "-s", saved}));
        ASSERT_EQ(first.result.exitStatus, 0) << first.result.out << first.result.err;
        const std::string before = e2e::readFile(out);
        const boardfw::BoardRun second =
            boardfw::runBoard(boardfw::quietBoardWith({"-C", outFile, "-r", saved}));
        ASSERT_EQ(second.result.exitStatus, 0) << second.result.out << second.result.err;
        const std::string after = e2e::readFile(out);
        EXPECT_FALSE(before.empty());
        EXPECT_FALSE(after.empty());
        EXPECT_EQ(before + after, all)
            << testing::PrintToString(before.substr(before.size() > 20 ? before.size() - 20 : 0))
            << " then " << testing::PrintToString(after.substr(0, 20));
    }
}

// Saved at Ctrl-C (SIGINT) while the image prints without end: the same at whatever point the
// signal comes.
TEST(BoardRestore, NoByteIsLostAtASaveEndedByCtrlC) {
    for (const long bytes : {100L, 1500L, 3000L}) {
        SCOPED_TRACE("stopped after " + std::to_string(bytes) + " bytes");
        const e2e::TempDir dir;
        const std::string saved = dir.sub("saved"), out = dir.file("out.txt");
        // Every character reaches the file at once: the test sees the output grow.
        const std::vector<std::string> output = {"-C", "kdr_tqb2.UART0.out_file=" + out, "-C",
                                                 "kdr_tqb2.UART0.unbuffered_output=true"};
        std::vector<std::string> args = output;
        args.insert(args.end(), {"-a", "cpu0=" + boardfw::image("print_lines_long"), "-s", saved});
        qntest::RunningProgram board(qntest::simulatorPath(), boardfw::quietBoardWith(args), {});
        ASSERT_TRUE(
            qntest::eventually([&] { return fileSize(out) >= bytes; }, std::chrono::seconds(60)))
            << fileSize(out);
        board.signal(SIGINT);
        ASSERT_EQ(board.wait(60), 0) << board.out << board.err;
        const std::string before = e2e::readFile(out);

        args = output;
        args.insert(args.end(), {"--simlimit", "0.002", "-r", saved});
        const boardfw::BoardRun second = boardfw::runBoard(boardfw::quietBoardWith(args));
        ASSERT_EQ(second.result.exitStatus, 0) << second.result.out << second.result.err;
        const std::string after = e2e::readFile(out);
        ASSERT_GT(after.size(), 20u);
        const std::string both = before + after;
        const std::string all = printedLines(int(both.size() / 7) + 1);
        EXPECT_EQ(both, all.substr(0, both.size()))
            << testing::PrintToString(before.substr(before.size() > 20 ? before.size() - 20 : 0))
            << " then " << testing::PrintToString(after.substr(0, 20));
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
