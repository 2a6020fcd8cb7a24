// The program as the README runs the example, with one mistake added to its command line: each
// stops with status 1 and a line naming the mistake, before the firmware runs a line. The right
// forms beside them run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

const std::string kFirstLine = "Hello from the KDR_TQB2 board: cpu0 is running.";

TEST(WrongInvocations, StopBeforeTheRunNamingTheMistake) {
    const std::string hello = boardfw::example("hello");
    const e2e::TempDir dir;
    const std::string noEquals = dir.file("no_equals.params"), marked = dir.file("marked.params");
    e2e::writeFile(noEquals, "kdr_tqb2.UART0.out_file=-\nkdr_tqb2.UART0.shutdown_on_eot\n");
    // As an editor that saves UTF-8 with a byte-order mark writes it.
    e2e::writeFile(marked, "\xEF\xBB\xBFkdr_tqb2.UART0.out_file=-\n");
    const std::string prog = "KDR_TQB2_QXEv8M_QKT";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;  // a text of standard output or standard error
        bool runs;         // the firmware prints its first line
    };
    const Case cases[] = {
        // A breakpoint on no core, or on one of two unnamed: as -a cpu9= does, the run stops.
        {{"-b", "cpu9=0x10000144"},
         1,
         "Error: (E1018) breakpoint error: target instance \"cpu9\" not found, did you mean cpu0 "
         "or cpu1?",
         false},
        {{"-b", "0x10000144"},
         1,
         "Error: (E1018) breakpoint error: platform has multiple cores, to set a breakpoint into a "
         "specific core instance use option '-b INST=ADDRESS', with INST one of: cpu0, cpu1",
         false},
        // A symbol of the image -a gives the core; a function's address is its even one.
        {{"-b", "cpu0=board_on_systick"},
         0,
         "Reason: KDR_TQB2_QXEv8M_QKT.cpu0 is at breakpoint 1, PC 0x10000144, and no debugger "
         "is connected.",
         true},
        {{"-b", "cpu0=no_such_symbol"},
         1,
         prog + ": --break: cpu0=no_such_symbol: '" + hello + "': no symbol 'no_such_symbol'",
         false},
        {{"-b", "cpu1=board_on_systick"},
         1,
         prog + ": --break: 'board_on_systick' is not an address, and no image is given with -a "
                "for cpu1 to look the symbol up in",
         false},
        {{"-Q", "abc"}, 1, ": option '-Q': invalid value 'abc' (a whole number of ticks)", false},
        {{"-M=1x"}, 1, ": option '-M': invalid value '1x' (a whole number of ticks)", false},
        {{"-f", noEquals},
         1,
         "Error: (E1021) configuration file error: Error parsing config file: " + noEquals +
             ": 2: 'kdr_tqb2.UART0.shutdown_on_eot' '2' missing '='",
         false},
        {{"-f", marked}, 0, kFirstLine, true},
        {{"-C", "kdr_tqb2.nosuch=1"},
         1,
         "Error: (E1017) parameter error: 'kdr_tqb2.nosuch': parameter not found",
         false},
        // An input that is a directory never gives a character: refused as a missing file is.
        {{"-C", "kdr_tqb2.UART0.in_file=" + dir.path()},
         1,
         "Error: KDR_TQB2_QXEv8M_QKT: UART0: could not open input file <" + dir.path() +
             "> for reading",
         true},
        {{"-s", dir.file("none")},
         1,
         prog + ": --save: The input argument provided is not a directory: '" + dir.file("none") +
             "'",
         false},
        {{"-r", dir.file("none")},
         1,
         prog + ": --restore: The input argument provided is not a directory: '" +
             dir.file("none") + "'",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::vector<std::string> args = {"-f", qntest::sourceDir() + "/examples/hello/hello.params",
                                         "-a", "cpu0=" + hello};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const qntest::ProgramResult r = qntest::runProgram(
            qntest::simulatorPath(), args, {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}}, {}, 120);
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.exitStatus, c.status) << all;
        EXPECT_NE(all.find(c.said), std::string::npos) << c.said << "\n" << all;
        EXPECT_EQ(r.out.find(kFirstLine) != std::string::npos, c.runs) << all;
        // What ends the program is said as an error, not as a warning.
        EXPECT_EQ(all.find("Warning"), std::string::npos) << all;
    }
}

}  // namespace
