// How an image's end shows to whoever runs it: exit(0) ends the run with status 0; a non-zero
// exit status, main's non-zero return and a fault end it with status 1, after the status line
// and, for a fault, a line naming where it happened and what the fault registers say.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/board_firmware/LiveBoard.h"

namespace {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The image's lines: those before the first empty one.
std::vector<std::string> imageLines(const boardfw::BoardRun& run) {
    std::vector<std::string> lines;
    for (const std::string& line : run.lines) {
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

struct Fault {
    unsigned exception;
    const char* pcSymbol;   // the faulting instruction
    std::string registers;  // what follows the stacked LR, with {symbol} for an address
};

struct Ending {
    const char* image;       // ending_<image>_O2.elf and _Os.elf
    int exitStatus;          // the program's
    const char* statusLine;  // the image's, nullptr for none
    Fault fault;             // exception 0: none
};

// "{guarded}" in the expected registers is the address of the image's symbol.
std::string withSymbols(std::string text, const std::string& elf) {
    static const std::regex symbol("\\{([a-z_]+)\\}");
    std::smatch m;
    while (std::regex_search(text, m, symbol))
        text.replace(size_t(m.position(0)), size_t(m.length(0)),
                     hex(boardfw::elfSymbol(elf, m[1])));
    return text;
}

TEST(BoardEndings, TheExitStatusAndTheFaultLineSayHowTheImageEnded) {
    const Ending endings[] = {
        {"exit0", 0, nullptr, {}},
        {"exit3", 1, "exit status 003", {}},
        {"return3", 1, "exit status 003", {}},
        {"unmapped_store",
         1,
         "exit status 090",
         {3, "poke", "HFSR 0x40000000 (FORCED) CFSR 0x00008200 (PRECISERR) BFAR 0x90000000"}},
        {"undefined",
         1,
         "exit status 090",
         {3, "undefined_insn", "HFSR 0x40000000 (FORCED) CFSR 0x00010000 (UNDEFINSTR)"}},
        {"divide",
         1,
         "exit status 090",
         {3, "divide", "HFSR 0x40000000 (FORCED) CFSR 0x02000000 (DIVBYZERO)"}},
        {"mpu", 1, "exit status 090", {4, "poke", "CFSR 0x00000082 (DACCVIOL) MMFAR {guarded}"}},
    };
    for (const Ending& e : endings) {
        for (const char* opt : {"O2", "Os"}) {
            const std::string name = std::string("ending_") + e.image + "_" + opt;
            SCOPED_TRACE(name);
            const std::string elf = boardfw::image(name);
            const boardfw::BoardRun run =
                boardfw::runBoard(boardfw::quietBoardWith({"-a", "cpu0=" + elf}));
            const std::string said = run.result.out + run.result.err;
            EXPECT_EQ(run.result.exitStatus, e.exitStatus) << said;

            const std::vector<std::string> lines = imageLines(run);
            std::vector<std::string> expected = {"before the end"};
            if (e.fault.exception) {
                expected.push_back("unexpected exception " + std::to_string(e.fault.exception));
                expected.push_back("pc " + hex(boardfw::elfSymbol(elf, e.fault.pcSymbol)) +
                                   " lr LR " + withSymbols(e.fault.registers, elf));
            }
            if (e.statusLine) expected.push_back(e.statusLine);
            // The stacked LR is a return address in main: odd (Thumb), and not known here.
            std::vector<std::string> seen = lines;
            static const std::regex lr(" lr 0x[0-9a-f]{7}[13579bdf] ");
            for (std::string& line : seen)
                if (line.rfind("pc ", 0) == 0) line = std::regex_replace(line, lr, " lr LR ");
            EXPECT_EQ(seen, expected) << said;

            // A failure ends at the BKPT after its status line, in _exit, which the program
            // reports as an error; the closing report follows in either case.
            std::vector<std::string> rest(run.lines.begin() + long(lines.size()), run.lines.end());
            if (e.exitStatus) {
                static const std::regex bkpt(
                    "Error: KDR_TQB2_QXEv8M_QKT: KDR_TQB2_QXEv8M_QKT\\.cpu0: BKPT at PC "
                    "(0x[0-9a-f]{8})");
                std::smatch m;
                ASSERT_GE(rest.size(), 3u) << said;
                ASSERT_TRUE(std::regex_match(rest[1], m, bkpt)) << said;
                const uint32_t at = uint32_t(std::stoul(m[1], nullptr, 16));
                const uint32_t exit = boardfw::elfSymbol(elf, "_exit");
                EXPECT_TRUE(at > exit && at < exit + 128) << rest[1] << ", _exit at " << hex(exit);
                rest.erase(rest.begin(), rest.begin() + 3);  // and its process line
            }
            EXPECT_EQ(rest, boardfw::kClosingReport) << said;
        }
    }
}

}  // namespace
