// The UART's output file and input script: what reaches the file or the standard output, the
// failures to open, the script's lines character by character, and the prompt that holds input
// back until the software has transmitted it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/platform_uart/UartBench.h"
#include "tests/support/ExpectedReports.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace uart_files {

using uart_bench::TempFile;
using uart_bench::UartRig;
using U = Component__NUBRA_UART;

constexpr uint32_t kData = 0x000, kState = 0x004, kCtrl = 0x008, kInt = 0x00C, kBaud = 0x010;
constexpr uint64_t kCharacter = 160;

UartRig::Options withFiles(const std::string& out, const std::string& in, bool unbuffered = false) {
    UartRig::Options o;
    if (!out.empty()) o.params["out_file"] = out;
    if (!in.empty()) o.params["in_file"] = in;
    if (unbuffered) o.params["unbuffered_output"] = "true";
    return o;
}

void send(UartRig& rig, const std::string& text) {
    for (char c : text) {
        rig.write(kData, static_cast<uint8_t>(c));
        rig.runCycles(kCharacter);
    }
}

// What the software reads at each of `ticks` ticks ('.' where nothing arrived); it reads Data
// after every tick, so nothing overruns.
std::string receiveFor(UartRig& rig, int ticks) {
    std::string got;
    for (int i = 0; i < ticks; ++i) {
        rig.runCycles(kCharacter);
        if (rig.read(kState) & U::kRxFull)
            got.push_back(static_cast<char>(rig.read(kData)));
        else
            got.push_back('.');
    }
    return got;
}

TEST(NUBRA_UART_Files, OutputFileTakesEveryByteAndResetTruncatesIt) {
    TempFile out("out.txt", "stale contents");
    UartRig rig(withFiles(out.path(), "", true));
    EXPECT_EQ(out.contents(), "");  // reset opened it with "wb"
    rig.write(kCtrl, 0x01);
    send(rig, std::string("A\0B\xC3", 4));
    EXPECT_EQ(out.contents(), "A<NUL>B\xC3");  // unbuffered: there at once
    EXPECT_EQ(rig.peer.sent, (std::vector<uint16_t>{'A', 0, 'B', 0xC3}));
    rig.uart->reset(0);
    EXPECT_EQ(out.contents(), "");
    rig.write(kCtrl, 0x01);
    send(rig, "z");
    rig.uart->terminate();
    EXPECT_FALSE(rig.uart->hasOutputFile());
    EXPECT_EQ(out.contents(), "z");
}

// The end-of-transmission byte that ends the run is not output; without shutdown_on_eot it is.
TEST(NUBRA_UART_Files, TheByteThatEndsTheRunStaysOutOfTheOutputFile) {
    TempFile out("eot.txt");
    UartRig rig(withFiles(out.path(), "", true));
    rig.write(kCtrl, 0x01);
    send(rig, std::string("a\x04", 2));
    EXPECT_EQ(rig.engine.shutdowns, 0u);
    int64_t onEot = 1;
    ASSERT_EQ(rig.uart->parameter_write_func(0x10000078, &onEot), 0u);
    send(rig, std::string("b\x04", 2));
    EXPECT_EQ(rig.engine.shutdowns, 1u);
    EXPECT_EQ(out.contents(), std::string("a\x04"
                                          "b",
                                          3));
    EXPECT_EQ(rig.peer.sent, (std::vector<uint16_t>{'a', 4, 'b', 4}));
}

TEST(NUBRA_UART_Files, BufferedOutputArrivesWhenClosed) {
    TempFile out("buffered.txt");
    UartRig rig(withFiles(out.path(), ""));
    rig.write(kCtrl, 0x01);
    send(rig, "hi");
    EXPECT_EQ(out.contents(), "");
    rig.uart->terminate();
    EXPECT_EQ(out.contents(), "hi");
}

TEST(NUBRA_UART_Files, DashIsTheStandardOutput) {
    UartRig rig(withFiles("-", "", true));
    rig.write(kCtrl, 0x01);
    testing::internal::CaptureStdout();
    send(rig, std::string("ok\0!", 4));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ok<NUL>!");
    rig.uart->terminate();  // the standard output stays open
    EXPECT_NE(std::fputs("", stdout), EOF);
}

TEST(NUBRA_UART_Files, FilesThatCannotBeOpenedAreReportedAndTheUartRunsOn) {
    TempFile missing("no/such/dir");
    UartRig rig(withFiles(missing.path() + "/out", missing.path() + "/in"));
    EXPECT_EQ(
        rig.messages,
        (std::vector<UartRig::Message>{
            {"uart0: could not open output file <" + missing.path() + "/out> for writing\n", -1},
            {"uart0: could not open input file <" + missing.path() + "/in> for reading\n", -1}}));
    EXPECT_FALSE(rig.uart->hasOutputFile());
    EXPECT_FALSE(rig.uart->hasInputFile());
    rig.peer.script = {'r'};
    rig.write(kCtrl, 0x03);
    rig.write(kData, 't');
    EXPECT_EQ(receiveFor(rig, 1), "r");
    EXPECT_EQ(rig.peer.text(), "t");
}

TEST(NUBRA_UART_Files, InputWaitsForThePromptThenFeedsTheNextLine) {
    TempFile in("prompt.txt", "##WaitForPrompt $\nls\n");
    UartRig rig(withFiles("", in.path()));
    rig.peer.script = {'P'};
    rig.write(kCtrl, 0x03);
    EXPECT_EQ(receiveFor(rig, 3), "...");
    EXPECT_EQ(rig.uart->inputLineState(), U::WaitingForPrompt);
    EXPECT_EQ(rig.uart->promptText(), "$");
    EXPECT_EQ(rig.peer.receiveCalls, 0u);  // the script holds input, not the terminal
    send(rig, "#");                        // not the prompt
    EXPECT_EQ(rig.read(kState) & U::kRxFull, 0u);
    // The tick that transmits the prompt receives the next line's first character.
    rig.write(kData, '$');
    EXPECT_EQ(receiveFor(rig, 1), "l");
    EXPECT_EQ(receiveFor(rig, 2), "s\n");
    // The script is used up: the terminal answers from the tick after it ran dry.
    EXPECT_EQ(receiveFor(rig, 2), ".P");
    EXPECT_EQ(rig.peer.receiveCalls, 1u);
}

// Software slower than the character time: the script's next character waits in the file
// until Data has been read, so typed-ahead input never overruns (the overrun would show in
// State with Ctrl bit 5 set).
TEST(NUBRA_UART_Files, TheScriptWaitsWhileTheLastCharacterIsUnread) {
    TempFile in("ahead.txt", "abc\n");
    UartRig rig(withFiles("", in.path()));
    rig.write(kCtrl, 0x23);
    std::string got;
    for (int i = 0; i < 4; ++i) {
        rig.runCycles(5 * kCharacter);
        EXPECT_EQ(rig.read(kState), U::kRxFull) << i;
        got.push_back(static_cast<char>(rig.read(kData)));
    }
    EXPECT_EQ(got, "abc\n");
    EXPECT_TRUE(rig.rxOvrInt.seen.empty());
}

// Each file is fed to a UART that the software reads after every tick; before each tick it
// transmits what the case says. One UART per case: each runs in a process of its own.
struct ScriptCase {
    const char* id;  // the test's name
    const char* what;
    std::string file;
    const char* escape;    // null: the default
    std::string transmit;  // one character per tick, '_' for none
    std::string expected;  // what the software reads per tick; 'T' is the terminal's character
};
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.what; }

class NUBRA_UART_Script : public testing::TestWithParam<ScriptCase> {};

TEST_P(NUBRA_UART_Script, FeedsTheLines) {
    const ScriptCase& c = GetParam();
    TempFile in("script.txt", c.file);
    UartRig::Options o = withFiles("", in.path());
    if (c.escape) o.params["in_file_escape_sequence"] = c.escape;
    UartRig rig(o);
    rig.peer.script.assign(16, 'T');
    rig.write(kCtrl, 0x03);
    std::string got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const char t = i < c.transmit.size() ? c.transmit[i] : '_';
        if (t != '_') rig.write(kData, static_cast<uint8_t>(t));
        got += receiveFor(rig, 1);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NUBRA_UART_Script,
    testing::Values(
        ScriptCase{"PlainData", "plain data, then the terminal", "abc\n", nullptr, "", "abc\n.T"},
        ScriptCase{"NoFinalLineEnd", "data without a final line end", "ab", nullptr, "", "ab.T"},
        ScriptCase{"PromptLineLast", "a prompt line last: the terminal from the next tick",
                   "x\n##WaitForPrompt >\n", nullptr, "", "x\n.TT"},
        ScriptCase{"PromptLineLastNoLineEnd", "the same without a final line end",
                   "x\n##WaitForPrompt >", nullptr, "", "x\n.T"},
        ScriptCase{"OtherWordIsData", "another word after the escape is data", "##Other\n", nullptr,
                   "", "##Other\n.T"},
        ScriptCase{"PromptEndsAfterAMismatch", "the prompt found where it ends: x, x, y",
                   "##WaitForPrompt xy\nq\n", nullptr, "_xxy", "...q\n.T"},
        ScriptCase{"PromptWithRepeatedStart", "a prompt with a repeated start: a, a, a, b",
                   "##WaitForPrompt aab\nq\n", nullptr, "_aaab", "....q\n."},
        ScriptCase{"BlanksAroundKeyword",
                   "blanks around the keyword; the prompt keeps its trailing blank",
                   "##   WaitForPrompt   : \nu\n", nullptr, "_: ", "..u"},
        ScriptCase{"CommandSwallowsFollowingBlanks",
                   "the line read swallows empty lines and leading blanks after a command",
                   "##WaitForPrompt $\n\n   ls\n", nullptr, "_$", ".ls\n."},
        ScriptCase{"OtherEscapeSequence", "another escape sequence",
                   "@@WaitForPrompt #\n##WaitForPrompt #\n", "@@", "_#", ".##WaitForPrompt #\n."},
        ScriptCase{"EmptyEscapeSequence", "an empty escape sequence matches every line",
                   "WaitForPrompt !\nk\n", "", "_!", ".k\n."}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.id); });

// The match position is wider than a byte: a prompt of 300 characters completes.
TEST(NUBRA_UART_Files, LongPromptCompletes) {
    std::string prompt;
    for (int i = 0; i < 300; ++i) prompt.push_back(static_cast<char>('a' + i % 26));
    TempFile in("long.txt", "##WaitForPrompt " + prompt + "\nok\n");
    UartRig rig(withFiles("", in.path()));
    rig.write(kCtrl, 0x03);
    EXPECT_EQ(receiveFor(rig, 1), ".");
    EXPECT_EQ(rig.uart->promptText(), prompt);
    send(rig, prompt.substr(0, 299));
    EXPECT_EQ(rig.uart->promptPosition(), 299u);
    EXPECT_EQ(rig.read(kState) & U::kRxFull, 0u);
    rig.write(kData, static_cast<uint8_t>(prompt.back()));
    EXPECT_EQ(receiveFor(rig, 2), "ok");
}

// A command line longer than the line read is cut: the prompt is what the read took, and the
// rest of the line is data once the prompt has been seen.
TEST(NUBRA_UART_Files, OverlongCommandLineIsCut) {
    const std::string head = "##WaitForPrompt ";
    const std::string prompt(498 - head.size(), 'p');
    TempFile in("overlong.txt", head + prompt + "XY\n");
    UartRig rig(withFiles("", in.path()));
    rig.write(kCtrl, 0x03);
    EXPECT_EQ(receiveFor(rig, 1), ".");
    EXPECT_EQ(rig.uart->promptText(), prompt);
    send(rig, prompt.substr(1));
    rig.write(kData, 'p');
    EXPECT_EQ(receiveFor(rig, 3), "XY\n");
}

// The end of the run (disconnect) finishes the character under way, to the terminal and the
// output file, with nothing else of a sent character (no interrupt, no shutdown on EOT). One
// written while the port is off, or its clock stopped, was not under way and stays. (One rig:
// the port is turned on again after each end.)
TEST(NUBRA_UART, TheEndOfTheRunFinishesTheCharacterUnderWay) {
    struct Case {
        const char* what;
        uint32_t ctrl, baudDiv, data;
        bool sent;
    };
    const Case cases[] = {
        {"transmitter on", 0x05, 16, 'A', true},       {"port off", 0x00, 16, 'C', false},
        {"receiver on only", 0x02, 16, 'B', true},     {"clock stopped", 0x01, 0, 'D', false},
        {"end of transmission", 0x01, 16, 0x04, true},
    };
    qntest::ExpectReports reports("implies inifinite frequency");  // the stopped clock
    TempFile out("end_of_run.txt");
    UartRig::Options options = withFiles(out.path(), "");
    options.params["shutdown_on_eot"] = "true";
    UartRig rig(options);
    std::vector<uint16_t> sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.write(kBaud, c.baudDiv);
        rig.write(kCtrl, c.ctrl);
        rig.write(kData, c.data);
        rig.runCycles(kCharacter / 2);
        ASSERT_EQ(rig.peer.sent, sent);
        rig.uart->disconnect();
        if (c.sent) sent.push_back(uint16_t(c.data));
        EXPECT_EQ(rig.peer.sent, sent);
        EXPECT_EQ(rig.read(kState), c.sent ? 0u : U::kTxFull);
        EXPECT_EQ(rig.read(kInt), 0u);
        EXPECT_EQ(rig.engine.shutdowns, 0u);
        rig.write(kState, 0);
    }
    rig.uart->closeFiles();
    // The byte that ends the run is not output.
    EXPECT_EQ(out.contents(), "AB");
}

}  // namespace uart_files
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
