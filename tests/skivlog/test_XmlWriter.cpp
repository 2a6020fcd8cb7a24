// The call log writer over a real file: header and records byte for byte, the file whole after
// every step, interrupted and continued records in both orders against a model of the format,
// and the file's name, mode and open failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "remote/skivlog/SKIVLoggerXmlGen.h"
#include "tests/skivlog/LogFixture.h"

using SKIV2Logger::SKIV2LoggerXmlGenRun;
using skivlogtest::LogModel;
using skivlogtest::WriterBench;

namespace {

// Expected start of every whole-file comparison here, in the form skivlogtest::masked() leaves it:
// the process number reads 1234, the host name "h" and the time a fixed pattern. Only those
// run-dependent parts are masked, so any other changed byte in the header fails the test.
const char* const kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SKIVlog-X-1234\n"
    " time=\"YYYY-MM-DD HH:MM:SS\"\n"
    " SKIV_version=\"SKIV 2.0\"\n"
    " hostname=\"h\"\n"
    " OS=\"Linux\">\n";

// The process number as it appears in both the file name and the root element's name, for example
// "SKIVlog-X-<pid>".
std::string pidText() { return std::to_string(static_cast<long>(getpid())); }

// The times alone replaced, each by a text of its own length, so that the model's offsets are
// the file's.
std::string timesMasked(std::string text) {
    // The blank before "time" matters: it keeps this pattern off "call_time", where an underscore
    // stands in that place.
    text =
        std::regex_replace(text, std::regex(" time=\"[^\"]*\""), " time=\"YYYY-MM-DD HH:MM:SS\"");
    // One digit is accepted before the point, so a call time of ten seconds or more stays unmasked
    // and the comparison with the model fails.
    text = std::regex_replace(text, std::regex("call_time=\"[0-9]\\.[0-9]{6} s\""),
                              "call_time=\"0.000010 s\"");
    return std::regex_replace(text, std::regex("<return_time>[0-9]\\.[0-9]{6} s</return_time>"),
                              "<return_time>0.000020 s</return_time>");
}

TEST(SkivLogWriter, HeaderAndOneRecordByteForByte) {
    WriterBench bench("SKIVlog-X");
    // The file name is built as directory, writer name, hyphen, process number and ".xml", and is
    // already known before the first call is logged.
    std::string path = bench.dir() + "/SKIVlog-X-" + pidText() + ".xml";
    EXPECT_EQ(bench.writer().fileName(), path);

    // Call numbers start at 1. Once begin() returns, the file already holds the closing tags of
    // both the call and the root, so a reader finds a whole document while the call is still
    // running.
    uint32_t n = bench.begin("SKIVExecContinue");
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(skivlogtest::masked(bench.fileText(), "SKIVlog-X", "77"),
              std::string(kHeader) +
                  "    <SKIVExecContinue call_num=\"1\"\n"
                  "     call_time=\"0.000010 s\"\n"
                  "     threadId=\"77\">\n"
                  "    </SKIVExecContinue>\n"
                  "</SKIVlog-X-1234>\n")
        << "while the call waits the file ends with its closing";

    // Nothing was logged between begin and finish, so the return goes inside the element already
    // written: its provisional closing gives way to the two return lines and is written again
    // after them. No second element and no comment appear.
    bench.finish(n, "SKIVExecContinue");
    std::string expected = std::string(kHeader) +
                           "    <SKIVExecContinue call_num=\"1\"\n"
                           "     call_time=\"0.000010 s\"\n"
                           "     threadId=\"77\">\n"
                           "        <return_time>0.000020 s</return_time>\n"
                           "        <return>SKIV_STATUS_OK</return>\n"
                           "    </SKIVExecContinue>\n"
                           "</SKIVlog-X-1234>\n";
    EXPECT_EQ(skivlogtest::masked(bench.fileText(), "SKIVlog-X", "77"), expected);
    // The comparison above sees the thread number only as 77, so the real one is looked up in the
    // unmasked text.
    EXPECT_NE(bench.fileText().find(" threadId=\"" + skivlogtest::threadIdText() + "\">"),
              std::string::npos);
    // Closing adds nothing, because the closing tag of the root was already in place after the
    // last record.
    bench.writer().closeLogFile();
    EXPECT_EQ(skivlogtest::masked(bench.fileText(), "SKIVlog-X", "77"), expected);
}

TEST(SkivLogWriter, EmptyLogHoldsDeclarationRootAndClosing) {
    WriterBench bench("SKIVlog-X");
    // A log without calls is complete as soon as it is open: the closing tag follows the header at
    // once, and closing the log leaves the same bytes.
    std::string expected = std::string(kHeader) + "</SKIVlog-X-1234>\n";
    EXPECT_EQ(skivlogtest::masked(bench.fileText(), "SKIVlog-X"), expected);
    bench.snapshot();
    bench.writer().closeLogFile();
    EXPECT_EQ(skivlogtest::masked(bench.fileText(), "SKIVlog-X"), expected);
    bench.snapshot();
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

TEST(SkivLogWriter, DisassemblerCallCarriesTheAddress) {
    WriterBench bench;
    auto& w = bench.writer();
    // These are the single steps of starting a call: announce it, take its number, write the start
    // tag, then close provisionally. They are spelled out here because the start tag takes an
    // address as an extra argument.
    w.beginCall("SKIVDisassembler.GetDisassembly");
    w.nextCallNumber();
    // The address has 12 hex digits and is expected padded to 16, so 0x7f0012345678 appears as
    // 0x00007f0012345678.
    w.writeCallStartWithThread("SKIVDisassembler.GetDisassembly", 0x7f0012345678ull);
    w.writeProvisionalClosing(false, "SKIVDisassembler.GetDisassembly");
    EXPECT_NE(bench.fileText().find("     threadId=\"" + skivlogtest::threadIdText() +
                                    "\" disassembler_address=\"0x00007f0012345678\">\n"),
              std::string::npos)
        << bench.fileText();
    // The call has not returned at this point, so the parse covers the file with the provisional
    // closing.
    bench.snapshot();
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

// Steps of calls that overlap: "b" begins call i (by its index), "f" finishes it.
struct Overlap {
    // Becomes the last part of the test's name, so it may hold only characters that GoogleTest
    // accepts there: letters, digits and underscores.
    const char* label;
    // The number is an index into the test's list of names, from 0 to 2. An "f" must come after
    // the "b" of the same index, since the call number it needs is stored by that "b".
    std::vector<std::pair<char, int>> steps;
};

class SkivLogOverlap : public ::testing::TestWithParam<Overlap> {};

TEST_P(SkivLogOverlap, FileMatchesTheModelAndParsesAfterEveryStep) {
    const std::vector<std::string> names = {"SKIVExecContinue", "SKIVCallbackObj.modeChange",
                                            "SKIVMemRead"};
    WriterBench bench;
    std::string tid = skivlogtest::threadIdText();
    // The model gets the real process number, host name and thread number, which leaves the times
    // as the one thing to mask before comparing.
    LogModel model("X-" + pidText(), skivlogtest::hostName(), tid);
    std::vector<uint32_t> numbers(names.size());
    bench.snapshot();
    for (auto [op, index] : GetParam().steps) {
        if (op == 'b') {
            numbers[index] = bench.begin(names[index]);
            // Writer and model count calls independently, and their numbers must agree before the
            // files can.
            EXPECT_EQ(model.begin(names[index]), numbers[index]);
        } else {
            bench.finish(numbers[index], names[index]);
            model.finish(numbers[index], names[index]);
        }
        bench.snapshot();
        // Stops at the first step that differs, as the steps after it build on the same file and
        // would only repeat the difference.
        ASSERT_EQ(timesMasked(bench.fileText()), model.file()) << "after step " << op << index;
    }
    bench.writer().closeLogFile();
    model.close();
    bench.snapshot();
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

// In "ThreeDeep" calls 1, 2 and 3 are all open when call 1 returns. Its continuation then stands
// last in the file, so call 3, although begun last, can no longer return inside its first element.
// "ClosedWhileWaiting" closes the log with two calls still open.
INSTANTIATE_TEST_SUITE_P(
    Orders, SkivLogOverlap,
    ::testing::Values(Overlap{"Sequential", {{'b', 0}, {'f', 0}, {'b', 1}, {'f', 1}}},
                      Overlap{"LaterReturnsFirst", {{'b', 0}, {'b', 1}, {'f', 1}, {'f', 0}}},
                      Overlap{"EarlierReturnsFirst", {{'b', 0}, {'b', 1}, {'f', 0}, {'f', 1}}},
                      Overlap{"ThreeDeep",
                              {{'b', 0}, {'b', 1}, {'b', 2}, {'f', 0}, {'f', 2}, {'f', 1}}},
                      Overlap{"ThirdAfterSecondDone",
                              {{'b', 0}, {'b', 1}, {'f', 1}, {'b', 2}, {'f', 0}, {'f', 2}}},
                      Overlap{"ClosedWhileWaiting", {{'b', 0}, {'b', 1}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Call 2 begins while call 1 waits, so call 1's element stays closed and is marked as interrupted.
// Call 2 is last in the file and returns inside its own element. Call 1 then needs a second
// element, which carries the call number alone, without time or thread.
TEST(SkivLogWriter, LaterCallReturningFirstGivesBothComments) {
    WriterBench bench;
    uint32_t call = bench.begin("SKIVExecContinue");
    uint32_t callback = bench.begin("SKIVCallbackObj.modeChange");
    bench.finish(callback, "SKIVCallbackObj.modeChange");
    bench.finish(call, "SKIVExecContinue");
    std::string record = skivlogtest::masked(bench.fileText(), "X", "77");
    // Drops the header, so the comparison starts at the first call.
    record = record.substr(record.find("    <SKIVExecContinue"));
    EXPECT_EQ(record,
              "    <SKIVExecContinue call_num=\"1\"\n"
              "     call_time=\"0.000010 s\"\n"
              "     threadId=\"77\">\n"
              "    </SKIVExecContinue>\n"
              "\n<!-- Call 1 (\"SKIVExecContinue\") interrupted -->\n\n"
              "    <SKIVCallbackObj.modeChange call_num=\"2\"\n"
              "     call_time=\"0.000010 s\"\n"
              "     threadId=\"77\">\n"
              "        <return_time>0.000020 s</return_time>\n"
              "        <return>SKIV_STATUS_OK</return>\n"
              "    </SKIVCallbackObj.modeChange>\n"
              "\n<!-- Continuing call 1 (\"SKIVExecContinue\") -->\n\n"
              "    <SKIVExecContinue call_num=\"1\">\n"
              "        <return_time>0.000020 s</return_time>\n"
              "        <return>SKIV_STATUS_OK</return>\n"
              "    </SKIVExecContinue>\n"
              "</X-1234>\n");
}

// When "A" returns, "B" stands last and keeps the closing it already has. "A" continues in a
// second element behind it, and "B" later does the same. The comments appear for "A" only: the
// second element of "B" follows directly, with neither an interruption nor a continuation note.
TEST(SkivLogWriter, EarlierCallReturningFirstClosesTheLaterOnce) {
    WriterBench bench;
    uint32_t first = bench.begin("A");
    uint32_t second = bench.begin("B");
    bench.finish(first, "A");
    bench.finish(second, "B");
    std::string record = skivlogtest::masked(bench.fileText(), "X", "77");
    // Starts at the first comment, which leaves out the header and the first element of "A".
    record = record.substr(record.find("\n<!--"));
    EXPECT_EQ(record,
              "\n<!-- Call 1 (\"A\") interrupted -->\n\n"
              "    <B call_num=\"2\"\n"
              "     call_time=\"0.000010 s\"\n"
              "     threadId=\"77\">\n"
              "    </B>\n"
              "\n<!-- Continuing call 1 (\"A\") -->\n\n"
              "    <A call_num=\"1\">\n"
              "        <return_time>0.000020 s</return_time>\n"
              "        <return>SKIV_STATUS_OK</return>\n"
              "    </A>\n"
              "    <B call_num=\"2\">\n"
              "        <return_time>0.000020 s</return_time>\n"
              "        <return>SKIV_STATUS_OK</return>\n"
              "    </B>\n"
              "</X-1234>\n");
}

// Names and texts that would break the XML are made safe wherever they reach the file.
TEST(SkivLogWriter, HostileNamesAndTextsKeepTheFileWellFormed) {
    WriterBench bench("in st<a>\"nce/../x");
    auto& w = bench.writer();
    std::string file = w.fileName().substr(bench.dir().size() + 1);
    // Blank, angle brackets, quote and slashes each become an underscore, while dots stay. With
    // the slashes gone, the ".." is plain text within one file name and the log stays in its
    // directory.
    EXPECT_EQ(file, "in_st_a__nce_.._x-" + pidText() + ".xml");
    EXPECT_EQ(w.rootName(), "in_st_a__nce_.._x-" + pidText());
    bench.snapshot();
    // Covers the ways a name can fail as an XML element name: a hyphen, dot or digit in front, no
    // characters at all, a blank inside, and a byte outside ASCII. The last one is valid as it
    // stands.
    for (std::string name : {"-x", ".x", "1st", "", "a b", "\xe4name", "ok-1.2"}) {
        uint32_t n = bench.begin(name);
        bench.snapshot();
        // The name in the file can differ from the one passed in, so the closing tag has to use
        // the text returned here; the original name could leave the tags unmatched.
        std::string closing = w.resumeCall(n, name);
        w.writeString("text", "a<b & \"c\" 'd' \x01\t\xe4 ]]>");
        w.writeChar("char", '<');
        w.writeChar("control", '\x02');
        w.writeTag(closing, false, true);
        // The call's own closing tag was written just before, so only the root needs closing:
        // hence true and an empty name, where the start of a call passes false and its name.
        w.writeProvisionalClosing(true, "");
        bench.snapshot();
    }
    // XML forbids two hyphens in a row inside a comment and a hyphen right before its end. Blanks
    // are put between them, so "a--b" becomes "a- -b" and "---" becomes "- - -".
    for (std::string text : {"a--b", "-", "---", "x\x01y\xe4", "ends-", "<tag> & \"q\""}) {
        w.writeComment(text);
        bench.snapshot();
        // A complete call after each comment shows that records go on correctly from the position
        // the comment left.
        bench.finish(bench.begin("after"), "after");
        bench.snapshot();
    }
    // A comment while a call waits marks it; the call returns in a second element.
    uint32_t waiting = bench.begin("waiting");
    w.writeComment("between");
    bench.snapshot();
    bench.finish(waiting, "waiting");
    bench.snapshot();
    // A resumed second element takes the same name rule as the first.
    uint32_t a = bench.begin("1st");
    uint32_t b = bench.begin("-x");
    bench.finish(a, "1st");
    bench.finish(b, "-x");
    bench.snapshot();
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
    std::string text = bench.fileText();
    EXPECT_NE(text.find("<!-- a- -b -->"), std::string::npos);
    EXPECT_NE(text.find("<!-- - - - -->"), std::string::npos);
    EXPECT_NE(text.find("<!-- x\\x01y\\xe4 -->"), std::string::npos);
    // Markup characters stay as they are inside a comment, whereas the same "<" in element content
    // is written as "&lt;", as checked below.
    EXPECT_NE(text.find("<!-- <tag> & \"q\" -->"), std::string::npos);
    EXPECT_NE(text.find("    </waiting>\n\n<!-- Call " + std::to_string(waiting) +
                        " (\"waiting\") interrupted -->\n\n\n<!-- between -->\n\n"
                        "    <waiting call_num=\"" +
                        std::to_string(waiting) + "\">\n"),
              std::string::npos);
    // The ">" directly after the number matches the second element alone, because in the first one
    // a line break and the call time follow.
    EXPECT_NE(text.find("<_st call_num=\"" + std::to_string(a) + "\">"), std::string::npos);
    EXPECT_NE(text.find("<_x call_num=\"" + std::to_string(b) + "\">"), std::string::npos);
    EXPECT_NE(text.find("<char>&lt;</char>"), std::string::npos);
    EXPECT_NE(text.find("<control>\\x02</control>"), std::string::npos);
}

TEST(SkivLogWriter, FileIsPrivateAndTruncatedOnOpen) {
    skivlogtest::TempDir dir;
    std::string path = dir.path() + "/L-" + pidText() + ".xml";
    {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The old content is far longer than the new log, so without truncation a tail of "z"
        // would remain behind the closing tag.
        fputs(std::string(10000, 'z').c_str(), f);
        fclose(f);
    }
    SKIV2LoggerXmlGenRun w("L", dir.path());
    w.openLogFile();
    // A leftover file that no writer holds open is reused under its plain name, without a numbered
    // suffix.
    ASSERT_EQ(w.fileName(), path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(skivlogtest::readFile(path).find('z'), std::string::npos);
    w.closeLogFile();
    EXPECT_EQ(skivlogtest::parseFailures({skivlogtest::readFile(path)}), "");

    // The mode is checked in an empty directory because opening an existing file keeps the mode it
    // had; the permissions given at creation apply to new files only.
    skivlogtest::TempDir fresh;
    SKIV2LoggerXmlGenRun n("L", fresh.path());
    n.openLogFile();
    ASSERT_EQ(stat(n.fileName().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SkivLogWriter, SecondWriterOfOneNameGetsItsOwnFile) {
    skivlogtest::TempDir dir;
    std::string stem = dir.path() + "/SKIVlog-cpu0-" + pidText();
    SKIV2LoggerXmlGenRun first("SKIVlog-cpu0", dir.path());
    SKIV2LoggerXmlGenRun second("SKIVlog-cpu0", dir.path());
    SKIV2LoggerXmlGenRun third("SKIVlog-cpu0", dir.path());
    // All three share one process and one name, so they want the same file. They stay open
    // together, and the second and third move on to the suffixes "-2" and "-3".
    first.openLogFile();
    second.openLogFile();
    third.openLogFile();
    EXPECT_EQ(first.fileName(), stem + ".xml");
    EXPECT_EQ(second.fileName(), stem + "-2.xml");
    EXPECT_EQ(third.fileName(), stem + "-3.xml");
    // The suffix belongs to the file name alone; the root element is named as if there were no
    // other writer.
    EXPECT_EQ(second.rootName(), "SKIVlog-cpu0-" + pidText());
    // Each writer counts its own calls, so the second file also starts at call 1. Reading it after
    // all three have written shows that their records do not mix.
    for (auto* w : {&first, &second, &third}) {
        w->beginCallRecord("SKIVExecStop");
        w->writeProvisionalClosing(false, "SKIVExecStop");
    }
    std::string text = skivlogtest::readFile(second.fileName());
    EXPECT_NE(text.find("<SKIVlog-cpu0-" + pidText() + "\n"), std::string::npos);
    EXPECT_NE(text.find("<SKIVExecStop call_num=\"1\""), std::string::npos);
}

// An open that fails reports once on standard error, throws nothing, leaves no file, and the
// writer goes on with every write lost.
TEST(SkivLogWriter, OpenFailuresReportOnceAndLoseTheWrites) {
    skivlogtest::TempDir dir;
    struct Case {
        const char* label;
        std::string directory;
        std::string osText;
    };
    std::string planted = dir.path() + "/planted";
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    std::string target = dir.path() + "/target";
    // The link sits at exactly the path the writer will open and points to a file that does not
    // exist. Following it would create the target, which the last check of this test would notice.
    ASSERT_EQ(symlink(target.c_str(), (planted + "/L-" + pidText() + ".xml").c_str()), 0);
    std::vector<Case> cases = {
        {"missing directory", dir.path() + "/missing", "No such file or directory"},
        {"planted link", planted, "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SKIV2LoggerXmlGenRun w("L", c.directory);
        testing::internal::CaptureStderr();
        w.openLogFile();
        // Numbering does not depend on the file: the call still gets number 1 although nothing can
        // be written.
        uint32_t n = w.beginCallRecord("SKIVExecStop");
        w.writeProvisionalClosing(false, "SKIVExecStop");
        w.resumeCall(n, "SKIVExecStop");
        w.writeStatus("return", 0);
        w.writeTag("SKIVExecStop", false, true);
        w.writeProvisionalClosing(true, "");
        w.writeXmlComment("lost");
        w.closeLogFile();
        std::string err = testing::internal::GetCapturedStderr();
        std::string file = c.directory + "/L-" + pidText() + ".xml";
        // The whole captured text is compared, so a further message from any of the lost writes or
        // from closing would fail the test.
        EXPECT_EQ(err, "SKIVLogger: Unable to open logfile \"" + file + "\".\n" +
                           "    Error given by OS: " + c.osText + "\n");
        EXPECT_EQ(n, 1u);
        EXPECT_FALSE(w.isOpen());
    }
    EXPECT_FALSE(skivlogtest::fileExists(dir.path() + "/missing"));
    EXPECT_FALSE(skivlogtest::fileExists(target)) << "the link was followed";
}

// Closing the log needs no return from the open call, since the provisional closing written at its
// start already completes the document.
TEST(SkivLogWriter, ClosingWhileACallWaitsKeepsTheCallClosed) {
    WriterBench bench;
    bench.begin("SKIVExecContinue");
    bench.writer().closeLogFile();
    bench.snapshot();
    EXPECT_EQ(skivlogtest::parseFailures(bench.snapshots()), "");
}

}  // namespace

namespace {

TEST(SkivLogWriter, CompactVariantWritesTheCallOnOneLine) {
    skivlogtest::TempDir dir;
    SKIV2Logger::SKIV2LoggerXmlGenConnect w("C", dir.path());
    w.openLogFile();
    w.beginCall("SKIVExecStop");
    w.nextCallNumber();
    // This variant puts number and time on the line of the tag and has no thread attribute. The
    // return lines and the rewriting of the closing are as in the other variant.
    w.writeCallStart("SKIVExecStop");
    w.writeProvisionalClosing(false, "SKIVExecStop");
    // The literal 1 is the number of the first call in a new log.
    std::string closing = w.resumeCall(1, "SKIVExecStop");
    w.writeStatus("return", 0);
    w.writeTag(closing, false, true);
    w.writeProvisionalClosing(true, "");
    std::string text = skivlogtest::masked(skivlogtest::readFile(w.fileName()), "C");
    EXPECT_EQ(text.substr(text.find("    <SKIVExecStop")),
              "    <SKIVExecStop call_num=\"1\" call_time=\"0.000010 s\">\n"
              "        <return_time>0.000020 s</return_time>\n"
              "        <return>SKIV_STATUS_OK</return>\n"
              "    </SKIVExecStop>\n"
              "</C-1234>\n");
}

}  // namespace
