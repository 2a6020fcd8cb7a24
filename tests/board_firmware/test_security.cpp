// A secure image and a non-secure one on cpu0: the secure one configures the attribution unit,
// the memory and peripheral protection controllers and the non-secure state, enters the other
// with BLXNS and answers its calls and its faults; the board's controllers refuse what they
// have not been opened for.
#include <gtest/gtest.h>

#include "tests/board_firmware/BoardRun.h"

namespace {

using boardfw::BoardRun;
using Lines = std::vector<std::string>;

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The two images on cpu0, in the order given (the secure one holds the reset's vector table,
// whichever comes first), on the subsystem's map with 0x10000000.. non-secure callable.
BoardRun runPair(const std::string& first, const std::string& second, const Lines& extra = {}) {
    Lines args = concat(boardfw::quietBoard(),
                        {"-C", "kdr_tqb2.platform_type=2", "-C", "NSC_CFG_0=true", "-a",
                         "cpu0=" + boardfw::image(first), "-a", "cpu0=" + boardfw::image(second)});
    return boardfw::runBoard(concat(args, extra));
}

const Lines kSecureStart = {"s: secure boot", "s: entering the non-secure image"};

TEST(BoardSecureBoot, TheNonSecureImagePrintsAndCallsTheSecureEntryWhicheverIsLoadedFirst) {
    // The secure image's own output takes UART0's non-secure alias: nothing was refused.
    const Lines expected =
        concat(kSecureStart, {"ns: running at 0x00200144",
                              "s: secure entry called with 41, SECPPCINTSTAT 0x00000000",
                              "ns: secure entry returned 42"});
    for (bool secureFirst : {true, false}) {
        SCOPED_TRACE(secureFirst ? "secure image first" : "non-secure image first");
        const std::string s = "security_s2", ns = "security_ns2_calls_secure";
        const BoardRun run = secureFirst ? runPair(s, ns) : runPair(ns, s);
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        // The address is main's in the non-secure image: it runs from its own code.
        ASSERT_GE(run.lines.size(), 3u) << run.result.out;
        EXPECT_EQ(run.lines[2].rfind("ns: running at 0x002", 0), 0u) << run.result.out;
        Lines lines = run.lines;
        lines[2] = expected[2];
        EXPECT_EQ(lines, concat(expected, boardfw::kClosingReport)) << run.result.out;
    }
}

TEST(BoardSecureBoot, WithoutTheTopsNscSettingTheEntryVeneerIsNoEntry) {
    // Region 1 of the attribution unit is non-secure callable only when the top enables it:
    // without NSC_CFG_0 the veneers stay secure, and the SG the non-secure image branches to
    // is an invalid entry point (INVEP alone: no address is recorded).
    const BoardRun run = boardfw::runBoard(
        concat(boardfw::quietBoard(), {"-C", "kdr_tqb2.platform_type=2", "-C", "NSC_CFG_0=false",
                                       "-a", "cpu0=" + boardfw::image("security_s2"), "-a",
                                       "cpu0=" + boardfw::image("security_ns2_calls_secure")}));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), 4u + boardfw::kClosingReport.size()) << run.result.out;
    EXPECT_EQ(Lines(run.lines.begin(), run.lines.begin() + 2), kSecureStart) << run.result.out;
    EXPECT_EQ(run.lines[2].rfind("ns: running at 0x002", 0), 0u) << run.result.out;
    EXPECT_EQ(run.lines[3].rfind("s: SecureFault SFSR 0x00000001 SFAR ", 0), 0u) << run.result.out;
    EXPECT_EQ(Lines(run.lines.begin() + 4, run.lines.end()), boardfw::kClosingReport);
}

TEST(BoardSecureBoot, DataBlocksLeftSecureStopTheNonSecureImagesFirstStore) {
    // ssram2's controller answers the refused store (and the exception frame after it) with
    // a bus error, a secure BusFault; the memory is plain RAM, which the processor could reach
    // without the bus, so this holds only if it never does so past the controller.
    const BoardRun run = runPair("security_s2_data_secure", "security_ns2_calls_secure");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    ASSERT_GE(run.lines.size(), 3u) << run.result.out;
    EXPECT_EQ(Lines(run.lines.begin(), run.lines.begin() + 2), kSecureStart) << run.result.out;
    // The store is the non-secure start-up code's first push, just below the stack's top.
    EXPECT_EQ(run.lines[2].rfind("s: BusFault CFSR 0x00009200 BFAR 0x281fff", 0), 0u)
        << run.result.out;
    for (const std::string& line : run.lines)
        EXPECT_NE(line.rfind("ns:", 0), 0u) << "the non-secure image ran: " << run.result.out;
}

struct Refusal {
    const char* name;
    const char* secureImage;
    const char* nonSecureImage;
    Lines after;  // the lines after the secure image's start
};

TEST(BoardRefusedAccess, NonSecureAccessesTheBoardRefuses) {
    const Refusal cases[] = {
        // The attribution unit: UART0's secure alias is secure memory.
        {"read of the secure alias",
         "security_s2",
         "security_ns2_reads_secure",
         {"ns: reading 0x50200000", "s: SecureFault SFSR 0x00000048 SFAR 0x50200000"}},
        // UART0 left secure in the expansion protection controller: the write is dropped (no X
        // on the console) or answered with a bus error, and the controller's interrupt status
        // shows UART0's port.
        {"write to a secure UART0, ignored",
         "security_s2_closed",
         "security_ns2_writes_uart0",
         {"s: SECRESPCFG 0x00000000 SECPPCINTSTAT 0x00000000", "s: SECPPCINTSTAT 0x00000020"}},
        {"write to a secure UART0, bus error",
         "security_s2_closed",
         "security_ns2_writes_uart1",
         {"s: SECRESPCFG 0x00000001 SECPPCINTSTAT 0x00000000",
          "s: BusFault CFSR 0x00008200 BFAR 0x40200000", "s: SECPPCINTSTAT 0x00000020"}},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardRun run = runPair(c.secureImage, c.nonSecureImage);
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_EQ(run.lines, concat(concat(kSecureStart, c.after), boardfw::kClosingReport))
            << run.result.out;
    }
}

TEST(BoardRefusedAccess, ANonSecureWriteToTheBoardsSecureBlockFaultsAndChangesNothing) {
    // The board's own map: the secure image opens the non-secure image's memory and UART0 in
    // the board's secure block; the block itself stays secure.
    const BoardRun run = boardfw::runBoard(
        concat(boardfw::quietBoard(), {"-a", "cpu0=" + boardfw::image("security_s0"), "-a",
                                       "cpu0=" + boardfw::image("security_ns0_writes_secure")}));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
    // CTRL keeps its reset value.
    EXPECT_EQ(run.lines,
              concat(concat(kSecureStart, {"ns: writing 0 to 0x58007000",
                                           "s: SecureFault SFSR 0x00000048 SFAR 0x58007000",
                                           "s: CTRL 0x0001000f"}),
                     boardfw::kClosingReport))
        << run.result.out;
}

}  // namespace
