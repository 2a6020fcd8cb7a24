// ctest-labels: firmware
// What firmware sees of the UARTs, pinned: every image of the suite that talks through a UART
// (prints, the polled echo fed by an input script, the C library's console input fed by a
// file, interrupts, a driver that enables its ports once and leaves them on, with prompts, a
// shutdown tag and a change of rate) is run on the board with --stat, and its instruction
// count, simulated time and output must be the figures recorded for it. The driver image also
// prints processor-cycle stamps of its exchanges. A change of the UART's timing shows here as a
// changed figure.
//
// The figures were first recorded while every enabled UART had an event at every character
// boundary, and while a processor's quantum whose next event was closer than the minimum
// synchronisation latency ran to the quantum's end: boundaries inside such a quantum acted
// late, on what the processor had done by its end (a character the processor wrote went out
// before it was written, by the processor's time; a run went on past its end by up to a
// quantum). Those earlier figures are kept beside each case. Now such a quantum ends at the
// latency, and the figures are those of a run with no latency at all (every event ends the
// quantum where it is due) to within a few instructions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/board_firmware/BoardArgs.h"
#include "tests/engine_e2e/E2eSupport.h"

namespace {

struct Figures {
    uint64_t instructions;
    std::string simulated;  // as --stat prints it
    uint64_t outputHash;    // of the image's lines and the files of UART1 and UART2
};

uint64_t fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// 100 lines for the echo, then the line that ends it.
std::string echoScript() {
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "line " + std::to_string(i) + " of 100: the quick brown fox jumps over the dog\n";
    return text + "end\n";
}

const char* const kDriverScript =
    "##WaitForPrompt login: \n"
    "user\n"
    "##WaitForPrompt $ \n"
    "ls -l /\n"
    "##WaitForPrompt irq> \n"
    "by interrupt\n"
    "##WaitForPrompt late> \n"
    "xyz\n";

std::string exampleImage(const char* name) {
    return std::string(QN_UART_EXAMPLE_IMAGES) + "/" + name + ".elf";
}

// The C library's fgets, scanf and getchar fed by a file: a backspace, CR LF and a lone CR.
const char* const kConsoleScript = "Adx\ba\n20 22\r\nabcde\r";

std::string driverImage(const char* name) {
    return std::string(QN_UART_FIRMWARE_DIR) + "/" + name + ".elf";
}

struct Case {
    const char* name;
    std::string image;
    std::string script;  // UART0's input file when not empty
    std::vector<std::string> extra;
    Figures expected;
};

std::vector<Case> cases() {
    const std::vector<std::string> tag = {"-C", "kdr_tqb2.UART0.shutdown_tag=END-OF-TEST"};
    return {
        // Earlier: 23428 instructions, 0.000937 s, the same output.
        {"hello", boardfw::image("hello"), "", {}, {20926, "0.000837", 0x375ba5aa71e7126dull}},
        // Earlier: 1003529 instructions, 0.040141 s, the same output.
        {"echo",
         boardfw::image("echo"),
         echoScript(),
         {},
         {883529, "0.035341", 0x24062333e926f2b4ull}},
        // Earlier: 1003526 instructions, 0.040141 s, the same output.
        {"echo_os",
         boardfw::image("echo_os"),
         echoScript(),
         {},
         {883526, "0.035341", 0x24062333e926f2b4ull}},
        // Earlier: 34168 instructions, 0.001366 s, the same output.
        {"console_input",
         exampleImage("console_input"),
         kConsoleScript,
         {},
         {26739, "0.001069", 0x3ae5feaafd105ab5ull}},
        // Earlier: 34166 instructions, 0.001366 s, the same output.
        {"console_input_os",
         exampleImage("console_input_os"),
         kConsoleScript,
         {},
         {26740, "0.001069", 0x3ae5feaafd105ab5ull}},
        // Earlier: 18726 instructions, 0.000827 s, the same output.
        {"irq_lines_type0",
         boardfw::image("irq_lines_type0"),
         "",
         {},
         {17606, "0.000782", 0xeac151391ac9615cull}},
        // Earlier: 29809 instructions, 0.001192 s, the same output.
        {"fp_board",
         boardfw::image("fp_board"),
         "",
         {},
         {27306, "0.001092", 0x17b8dddd06b33c9eull}},
        // Earlier: 1020890 instructions, 0.040984 s, 0xf4fd5031b551390e.
        {"uart_driver",
         driverImage("uart_driver"),
         kDriverScript,
         tag,
         {1015110, "0.040658", 0x67a2d68c4be373deull}},
        // Earlier: 958679 instructions, 0.038495 s, 0x74d18cde148334ab.
        {"uart_driver_os",
         driverImage("uart_driver_os"),
         kDriverScript,
         tag,
         {947294, "0.037944", 0xe86873b6cf9eb4b8ull}},
    };
}

TEST(UartFirmwareFigures, EveryImageRunsAsRecorded) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        e2e::TempDir dir;
        std::vector<std::string> args = {"--stat", "-a", "cpu0=" + c.image};
        if (!c.script.empty()) {
            const std::string path = dir.file("script.txt");
            e2e::writeFile(path, c.script);
            args.insert(args.end(), {"-C", "kdr_tqb2.UART0.in_file=" + path});
        }
        const std::string uart1 = dir.file("uart1.txt"), uart2 = dir.file("uart2.txt");
        args.insert(args.end(), {"-C", "kdr_tqb2.UART1.out_file=" + uart1, "-C",
                                 "kdr_tqb2.UART2.out_file=" + uart2});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(args));
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
        std::string output;
        for (const std::string& line : run.lines) {
            if (line.rfind("--- ", 0) == 0) break;  // the statistics
            output += line + "\n";
        }
        output += "[uart1]" + readFile(uart1) + "[uart2]" + readFile(uart2);
        std::smatch m;
        Figures got{0, "", fnv1a(output)};
        if (std::regex_search(run.result.out, m,
                              std::regex(R"(\.cpu0 +: +[0-9.]+ MIPS \( *([0-9]+) Inst\))")))
            got.instructions = std::stoull(m[1]);
        if (std::regex_search(run.result.out, m, std::regex(R"(Simulated time +: ([0-9.]+)s)")))
            got.simulated = m[1];
        const bool same = got.instructions == c.expected.instructions &&
                          got.simulated == c.expected.simulated &&
                          got.outputHash == c.expected.outputHash;
        EXPECT_TRUE(same) << "recorded {" << c.expected.instructions << ", \""
                          << c.expected.simulated << "\", 0x" << std::hex << c.expected.outputHash
                          << std::dec << "}, now {" << got.instructions << ", \"" << got.simulated
                          << "\", 0x" << std::hex << got.outputHash << std::dec << "}\noutput:\n"
                          << output;
    }
}

}  // namespace
