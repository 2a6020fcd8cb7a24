// Images the processor cannot take: the run is refused with a message naming the file, ends
// with a non-zero status and runs nothing. Images it takes but cannot start: the processor
// locks up, says so once on standard error, and the board runs on.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// Each run goes on to its simulated-time limit, as the board would with a processor locked up.
TEST(BoardBadImages, AProcessorThatLocksUpSaysSoOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;  // a regular expression; empty: no lockup line
    };
    const std::string cpu0 = "KDR_TQB2_QXEv8M_QKT\\.cpu0: lockup at PC ";
    const std::string rest = "; the processor runs nothing more until a reset or an NMI";
    const Case cases[] = {
        // A non-secure image alone: nothing at the secure vector table, no instruction runs.
        {"non-secure alone",
         {"-a", "cpu0=" + boardfw::image("security_ns0_writes_secure")},
         cpu0 +
             "0x[0-9a-f]{8}: .*no instruction ran since reset, whose vector table at "
             "0x10000000 gave SP 0x[0-9a-f]{8} and PC 0x[0-9a-f]{8} .*" +
             rest},
        // Built for type 0, run on type 1: its stack is where the subsystem has no memory.
        {"type 0 on type 1",
         {"-C", "kdr_tqb2.platform_type=1", "-a", "cpu0=" + boardfw::image("hello")},
         cpu0 +
             "0x1[0-9a-f]{7}: BusFault \\(PRECISERR, BFARVALID\\) escalated to HardFault "
             "in the HardFault handler: bus error on data write at PC 0x1[0-9a-f]{7}, data "
             "address 0x3[0-9a-f]{7}" +
             rest},
        {"type 0 on type 1, -Os",
         {"-C", "kdr_tqb2.platform_type=1", "-a", "cpu0=" + boardfw::image("echo_os")},
         cpu0 + "0x1[0-9a-f]{7}: BusFault .*" + rest},
        // No image: what the reset finds at 0x10000000 is no table.
        {"no image",
         {},
         cpu0 +
             "0x[0-9a-f]{8}: .*; no instruction ran since reset, whose vector table at "
             "0x10000000 gave SP 0x[0-9a-f]{8} and PC 0x[0-9a-f]{8} .*" +
             rest},
        // A reset table nothing can be read from: the reset before the image is loaded finds
        // none, which is said by no line (the image gives the PC); the image's first push
        // then faults (its stack pointer came from no table) and HardFault's vector cannot be
        // read: that lockup is the one said.
        {"hello, reset table at 0",
         {"-C", "cpu0.INITVTOR_S=0", "-a", "cpu0=" + boardfw::image("hello")},
         cpu0 +
             "0x1[0-9a-f]{7}: HardFault \\(VECTTBL\\): the vector of exception 3 at 0x0000000c "
             "cannot be read in the HardFault handler" +
             rest},
        // Images that start: nothing new on standard error.
        {"hello", {"-a", "cpu0=" + boardfw::image("hello")}, ""},
        {"echo -Os", {"-a", "cpu0=" + boardfw::image("echo_os")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--simlimit", "0.2", "--stat"});
        const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(args));
        const qntest::ProgramResult& r = run.result;
        EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        std::vector<std::string> lockups;
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);)
            if (line.find("lockup") != std::string::npos) lockups.push_back(line);
        if (c.line.empty()) {
            EXPECT_TRUE(lockups.empty()) << r.err;
            EXPECT_FALSE(run.lines.empty()) << "the image prints\n" << r.out;
            continue;
        }
        EXPECT_NE(r.out.find("Simulated time has been exceeded"), std::string::npos)
            << "the run goes on\n"
            << r.out << r.err;
        ASSERT_EQ(lockups.size(), 1u) << r.err;
        EXPECT_TRUE(std::regex_match(lockups[0], std::regex(c.line))) << lockups[0];
    }
}

}  // namespace
