// ctest-labels: firmware
// What firmware sees of the UARTs, pinned: every image of the suite that talks through a UART
// (prints, the polled echo fed by an input script, the C library's console input fed by a
// file, interrupts, a driver that enables its ports once and leaves them on, with prompts, a
// shutdown tag and a change of rate, a console that turns its port on for each write,
// characters written at every phase of the character time) is run on the board with --stat,
// and its instruction count, simulated time and output must be the figures recorded for it.
// The driver image also prints processor-cycle stamps of its exchanges, the phases image how
// often it saw each character still waiting. A change of the UART's timing shows here as a
// changed figure.
//
// Run without a minimum synchronisation latency, every image gives the figures of a run whose
// processor synchronises at every tick (-Q 1), where nothing runs ahead of SystemC time; those
// are the figures of the tree from before an idle port stopped having an event at every
// boundary, run so, to the instruction: what firmware sees of an idle port did not change.
// (The images that link the board's console were recorded again when its waits came to look
// at the port's enables in each poll, and the phases image's counts with them, as were the
// interrupt lines' image when it came to take every timer's interrupt.)
//
// At the default quantum and latency a processor meets an event up to the latency late, and
// runs on past the end of the run by up to the latency. The figures recorded from that earlier
// tree at the default quantum are kept beside each case: they were further off, by faults
// since mended. A quantum whose next event was closer than the latency ran to the quantum's end
// (a character went out before it was written, by the processor's time); a port turned on or
// given a new rate in the middle of a quantum took its time from the quantum's start, and a
// character written then was seen sent only at the quantum's end (a console that turns its port
// on for each write waited up to a quantum for the first character of each).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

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
    Figures expected;  // at the default quantum and latency
    // In lockstep (-Q 1), on this tree and on the tree from before the idle clock alike, and
    // without a latency at the default quantum, but for the end time given here.
    Figures lockstep;
    const char* endWithoutLatency = nullptr;
};

std::vector<Case> cases() {
    const std::vector<std::string> tag = {"-C", "kdr_tqb2.UART0.shutdown_tag=END-OF-TEST"};
    return {
        // Earlier: 23428 instructions, 0.000937 s, the same output.
        {"hello",
         boardfw::image("hello"),
         "",
         {},
         {15649, "0.000626", 0x375ba5aa71e7126dull},
         {15640, "0.000626", 0x375ba5aa71e7126dull}},
        // Earlier: 1003529 instructions, 0.040141 s, the same output.
        {"echo",
         boardfw::image("echo"),
         echoScript(),
         {},
         {881456, "0.035258", 0x24062333e926f2b4ull},
         {881445, "0.035258", 0x24062333e926f2b4ull}},
        // Earlier: 1003526 instructions, 0.040141 s, the same output.
        {"echo_os",
         boardfw::image("echo_os"),
         echoScript(),
         {},
         {881456, "0.035258", 0x24062333e926f2b4ull},
         {881444, "0.035258", 0x24062333e926f2b4ull}},
        // Earlier: 34168 instructions, 0.001366 s, the same output.
        {"console_input",
         exampleImage("console_input"),
         kConsoleScript,
         {},
         {25247, "0.001009", 0x3ae5feaafd105ab5ull},
         {25232, "0.001009", 0x3ae5feaafd105ab5ull}},
        // Earlier: 34166 instructions, 0.001366 s, the same output.
        {"console_input_os",
         exampleImage("console_input_os"),
         kConsoleScript,
         {},
         {25380, "0.001015", 0x3ae5feaafd105ab5ull},
         {25354, "0.001014", 0x3ae5feaafd105ab5ull}},
        // Earlier, when it took the first timer's interrupt only: 18726 instructions, 0.000827 s.
        // Without a latency the run ends 10 us before the lockstep run: an interval timer (not
        // a UART) counts from the start of the quantum its enable falls in, not from the
        // enable.
        {"irq_lines_type0",
         boardfw::image("irq_lines_type0"),
         "",
         {},
         {49129, "0.001975", 0x93b09fffaa544f80ull},
         {49121, "0.001985", 0x93b09fffaa544f80ull},
         "0.001975"},
        // Earlier: 29809 instructions, 0.001192 s, the same output.
        {"fp_board",
         boardfw::image("fp_board"),
         "",
         {},
         {25330, "0.001013", 0x17b8dddd06b33c9eull},
         {25309, "0.001012", 0x17b8dddd06b33c9eull}},
        // Earlier: 15194 instructions, 1.000599 s, the same output.
        {"systick_processor",
         boardfw::image("systick_processor"),
         "",
         {},
         {11806, "1.000464", 0xe545b55880f16a37ull},
         {11797, "1.000464", 0xe545b55880f16a37ull}},
        // Earlier: 1020890 instructions, 0.040984 s, another output.
        {"uart_driver",
         driverImage("uart_driver"),
         kDriverScript,
         tag,
         {1013916, "0.040609", 0x284e3f19248afaeeull},
         {1013892, "0.040609", 0x284e3f19248afaeeull}},
        // Earlier: 958679 instructions, 0.038495 s, another output.
        {"uart_driver_os",
         driverImage("uart_driver_os"),
         kDriverScript,
         tag,
         {946454, "0.037910", 0x27f78284f8e65c40ull},
         {946430, "0.037910", 0x27f78284f8e65c40ull}},
        // Earlier: 1136409 instructions, 0.045456 s, other counts.
        {"uart_phases",
         driverImage("uart_phases"),
         "",
         {},
         {1008063, "0.040322", 0x1d7c5cfd02f7d2a2ull},
         {1007743, "0.040310", 0xeb1bca9d5851e9fbull}},
    };
}

Figures runImage(const Case& c, const std::vector<std::string>& timing) {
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
    args.insert(args.end(), timing.begin(), timing.end());
    const boardfw::BoardRun run = boardfw::runBoard(boardfw::quietBoardWith(args));
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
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
    return got;
}

std::string text(const Figures& f) {
    char hash[32];
    std::snprintf(hash, sizeof hash, "0x%016llx", static_cast<unsigned long long>(f.outputHash));
    return "{" + std::to_string(f.instructions) + ", \"" + f.simulated + "\", " + hash + "}";
}

void expectFigures(const Case& c, const Figures& expected, const std::vector<std::string>& timing) {
    SCOPED_TRACE(c.name);
    const Figures got = runImage(c, timing);
    EXPECT_TRUE(got.instructions == expected.instructions && got.simulated == expected.simulated &&
                got.outputHash == expected.outputHash)
        << "recorded " << text(expected) << ", now " << text(got);
}

TEST(UartFirmwareFigures, EveryImageRunsAsRecorded) {
    for (const Case& c : cases()) expectFigures(c, c.expected, {});
}

// "-M 1": a latency shorter than a cycle of the board's 25 MHz processors, so that no event is
// met late (0 would add a warning about the latency to the output).
TEST(UartFirmwareFigures, WithoutALatencyEveryImageRunsAsInLockstep) {
    for (const Case& c : cases()) {
        Figures expected = c.lockstep;
        if (c.endWithoutLatency) expected.simulated = c.endWithoutLatency;
        expectFigures(c, expected, {"-M", "1"});
    }
}

// The short runs (in lockstep the sanitizers' build runs about 20,000 instructions a second).
TEST(UartFirmwareFigures, InLockstepTheShortRunsGiveTheirLockstepFigures) {
    for (const Case& c : cases())
        if (c.lockstep.instructions < 30000 && std::stod(c.lockstep.simulated) < 0.01)
            expectFigures(c, c.lockstep, {"-Q", "1"});
}

// A cycle limit far beyond the run steps the processors in cycles: a processor that goes to
// sleep still gives its time back first (an interval timer, a UART's interrupt), and ends its
// quantum where a UART's boundary falls.
TEST(UartFirmwareFigures, ACycleLimitChangesNoFigure) {
    for (const Case& c : cases())
        if (c.name == std::string("irq_lines_type0") || c.name == std::string("uart_driver"))
            expectFigures(c, c.expected, {"--cyclelimit", "100000000"});
}

}  // namespace
