// Interrupt numbering and the system timer's clocks, seen by firmware on the board.
#include <gtest/gtest.h>

#include "tests/board_firmware/BoardArgs.h"

namespace {

using boardfw::quietBoardWith;
using boardfw::thenClosingReport;

// The timers, the dual timer's two counters and UART0's transmit interrupt: the board's own
// lines at platform type 0, the security subsystem's numbering at type 2; each is the line
// board.h names for it.
TEST(BoardInterrupts, EachSourceTakesTheLineOfItsPlatformTypeThatBoardHNames) {
    struct Case {
        int type;
        unsigned timer0, timer1, dualTimer, uartTransmit;
    };
    for (const Case& c : {Case{0, 8, 9, 10, 1}, Case{2, 3, 4, 5, 33}}) {
        SCOPED_TRACE("platform type " + std::to_string(c.type));
        const boardfw::BoardRun run = boardfw::runBoard(quietBoardWith(
            {"--simlimit", "2", "-C", "kdr_tqb2.platform_type=" + std::to_string(c.type), "-a",
             "cpu0=" + boardfw::image("irq_lines_type" + std::to_string(c.type))}));
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        const auto line = [](const std::string& source, unsigned n) {
            const std::string number = std::to_string(n);
            return source + " interrupt on line " + number + ", board.h " + number;
        };
        // The UART's interrupt follows the empty line whose byte raised it.
        EXPECT_EQ(run.lines, thenClosingReport({line("timer0", c.timer0), line("timer1", c.timer1),
                                                line("dual timer 1", c.dualTimer),
                                                line("dual timer 2", c.dualTimer), "",
                                                line("UART0 transmit", c.uartTransmit)}))
            << run.result.out;
    }
}

// Ten interrupts a tenth of a second apart end the run at one simulated second: reload 2499 on
// the 25 kHz reference clock, reload 2499999 on the 25 MHz processor clock.
TEST(BoardSysTick, TenTenthsOfASecondOnEitherClock) {
    struct Case {
        const char* image;
        const char* line;
    };
    for (const Case& c :
         {Case{"systick_reference", "10 interrupts, reload 2499, reference clock"},
          Case{"systick_processor", "10 interrupts, reload 2499999, processor clock"}}) {
        SCOPED_TRACE(c.image);
        const boardfw::BoardRun run = boardfw::runBoard(
            quietBoardWith({"--simlimit", "3", "--stat", "-a", "cpu0=" + boardfw::image(c.image)}));
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        ASSERT_FALSE(run.lines.empty()) << run.result.out;
        EXPECT_EQ(run.lines.front(), c.line) << run.result.out;
        EXPECT_NEAR(boardfw::simulatedSeconds(run.result.out), 1.0, 0.01) << run.result.out;
    }
}

}  // namespace
