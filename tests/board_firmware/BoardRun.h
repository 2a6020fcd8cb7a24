// Runs the real program on the board with a cross-compiled image and takes its output apart:
// the terminals' listening lines (their threads print them at any point), the image's own lines
// and the rest.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace boardfw {

// A test image of this area's build, by name ("hello" -> .../hello.elf). Fails the calling test,
// naming the missing toolchain, when the images were not built.
std::string image(const std::string& name);
// The example firmware of the main build ("hello" -> build/<tree>/examples/hello/hello.elf).
std::string example(const std::string& name);

// The options every run of the suite takes unless a test says otherwise: the panel's rate limit
// off, no window, no telnet client on the three terminals, UART0 on standard output and ending
// the run on the image's end-of-transmission byte, and a guard on simulated time.
std::vector<std::string> quietBoard();

struct BoardRun {
    qntest::ProgramResult result;
    std::vector<int> ports;  // the port each telnetterminalN announced, by N (-1: none)
    // Standard output without the listening lines, each without its line end (LF, or the
    // console's CR LF).
    std::vector<std::string> lines;
};

// Runs the program with `args` (quietBoard() is not added: tests choose) and `env` on top of
// the test's environment (an empty value unsets a variable).
BoardRun runBoard(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, int timeoutSeconds = 120);

// Standard output's lines after the image's: an empty line and SystemC's report.
extern const std::vector<std::string> kClosingReport;

// The simulated time a --stat run reported, in seconds (-1 when there is none).
double simulatedSeconds(const std::string& out);

}  // namespace boardfw
