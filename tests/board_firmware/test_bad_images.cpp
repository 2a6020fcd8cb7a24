// Images the processor cannot take: the run is refused with a message naming the file, ends
// with a non-zero status and runs nothing.
#include <gtest/gtest.h>

#include <regex>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

TEST(BoardBadImages, AreRefusedNamingTheFileAndNothingRuns) {
    // In a folder of the test's own: runs of the suite side by side (other trees, other
    // checkouts) each have theirs.
    const e2e::TempDir dir;
    const std::string text = dir.file("not_an_image.txt");
    e2e::writeFile(text, "hello from the board\n");
    // The suite's hello image with another machine in its header (EM_386): a well-formed ELF
    // file for a processor this is not.
    std::string elf = e2e::readFile(boardfw::image("hello"));
    ASSERT_GT(elf.size(), 20u);
    elf[18] = 3;
    elf[19] = 0;
    const std::string otherMachine = dir.file("other_machine.elf");
    e2e::writeFile(otherMachine, elf);
    struct Case {
        std::string file, reason;
    };
    const Case cases[] = {
        {text, "not an ELF file"},
        {otherMachine, "ELF machine 3 is not this processor's (40)"},
        // A host program: 64-bit, for the host's processor.
        {qntest::simulatorPath(), "not a 32-bit ELF file"},
        {boardfw::image("unmapped_image"), "write refused in 0x70000000..0x70000003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const boardfw::BoardRun run =
            boardfw::runBoard(boardfw::quietBoardWith({"--stat", "-a", "cpu0=" + c.file}));
        EXPECT_NE(run.result.exitStatus, 0) << run.result.out << run.result.err;
        const std::string all = run.result.out + run.result.err;
        EXPECT_NE(all.find("load application failed: '" + c.file + "'"), std::string::npos) << all;
        EXPECT_NE(all.find("\"" + c.file + "\": " + c.reason), std::string::npos) << all;
        EXPECT_NE(all.find("1 application not loaded: the simulation does not start"),
                  std::string::npos)
            << all;
        // Nothing ran: no simulated time, no instruction on either core.
        EXPECT_EQ(boardfw::simulatedSeconds(run.result.out), 0.0) << run.result.out;
        for (const char* cpu : {"cpu0", "cpu1"})
            EXPECT_TRUE(std::regex_search(
                run.result.out,
                std::regex(std::string("\\.") + cpu + " +: +[0-9.]+ MIPS \\( +0 Inst\\)")))
                << cpu << "\n"
                << run.result.out;
    }
}

}  // namespace
