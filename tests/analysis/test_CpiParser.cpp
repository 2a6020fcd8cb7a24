// The class description reader: statements, tokens, values and the exact error reports.
#include <gtest/gtest.h>

#include "tests/analysis/CpiTestSupport.h"

using namespace CPIPerClass;
using cpitest::Captured;
using cpitest::Failed;
using cpitest::ReadText;

namespace {

// Feeds class description text to a fresh CPIPerClassParser and checks three results together: the
// return code, the records left in Description and the exact text written as errors. Most tests
// pass a string through ReadText, which reads it under the name "f"; the tests on line ends,
// directories and endless input call ReadFile on real paths. A Captured object has to exist before
// the read whose messages it collects. One test carries the parsed description on into Mappings
// and compares a profile dump, and the last two call the attribute helpers directly. This example
// text is shared by the first two tests.
const char* const kExample =
    "DefineCpuType MyCore ISets=A32,Wendle\n"
    "DefineClass Load Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
    "DefineClass Store Mask=0xF0000000 Value=0x50000000 ISet=A32 ProhibitedMask=0x0000000F "
    "ProhibitedValue=0x00000001\n"
    "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
    "DefineGroup Mem ISet=A32 Classes=Load, Store Mix=Cond\n"
    "DefineCpi Mem ISet=A32 Cpi=2.5 CpuType=MyCore\n"
    "Defaults ISet=* Cpi=1\n"
    "MapCpu cpu0 ToCpuType=MyCore\n";

}  // namespace

// Follows one mix-in through the reader: mixing happens during the read itself, so the derived
// classes and group are already in Description when ReadText returns.
TEST(CpiParser, ExampleReadsAndMixesItsGroup) {
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(ReadText(p, kExample), 0) << c.Err();
    EXPECT_EQ(c.Err(), "");
    const CpiDescription& d = p.Description;
    // Two classes are written and the group Mem mixes both with Cond, so two more follow them:
    // indexes 0 and 1 are Load and Store, 2 and 3 the mixed ones, in the group's order.
    ASSERT_EQ(d.Classes.size(), 4u);
    EXPECT_EQ(d.Classes[2].Name, "Load_C");
    // Masks and values are combined bit by bit: 0xF0000000 with 0x0F000000 gives 0xFF000000, and
    // 0x40000000 with 0x01000000 gives 0x41000000. The name takes an underscore and the mix-in's
    // suffix.
    EXPECT_EQ(d.Classes[2].Mask, 0xFF000000u);
    EXPECT_EQ(d.Classes[2].Value, 0x41000000u);
    // Defined stays false on a class that came from mixing, not from its own DefineClass
    // statement.
    EXPECT_FALSE(d.Classes[2].Defined);
    EXPECT_EQ(d.Classes[3].Name, "Store_C");
    EXPECT_EQ(d.Classes[3].Value, 0x51000000u);
    // The prohibited pair of Store is carried over unchanged; the mix-in adds none of its own.
    ASSERT_EQ(d.Classes[3].Prohibited.size(), 1u);
    EXPECT_EQ(d.Classes[3].Prohibited[0], (MaskValue{0xF, 0x1}));
    EXPECT_FALSE(d.Classes[3].Defined);
    // The mixed classes take the instruction set of their source, and a class written without
    // CpuType gets "*".
    for (const ClassRecord& r : d.Classes) {
        EXPECT_EQ(r.ISet, Utils::ISetA32);
        EXPECT_EQ(r.CpuType, "*");
    }
    // The mixed group is appended after its source and names the mixed classes. Its own Mix list
    // is empty, so it asks for no further mixing.
    ASSERT_EQ(d.Groups.size(), 2u);
    EXPECT_EQ(d.Groups[1].Name, "Mem_C");
    EXPECT_EQ(d.Groups[1].Classes, (std::vector<std::string>{"Load_C", "Store_C"}));
    EXPECT_TRUE(d.Groups[1].Mix.empty());
    ASSERT_EQ(d.CpuTypes.size(), 1u);
    // The sets keep the order in which the statement lists them.
    EXPECT_EQ(d.CpuTypes[0].ISets,
              (std::vector<Utils::EnumInstructSet>{Utils::ISetA32, Utils::ISetWendle}));
    ASSERT_EQ(d.CpuMaps.size(), 1u);
    EXPECT_EQ(d.CpuMaps[0].ToCpuType, "MyCore");
}

// Takes the same text one step further, from records to a built profile. The Cpi given to the
// group Mem reaches both of its classes.
TEST(CpiParser, ExampleBuildsTheProfileDump) {
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(ReadText(p, kExample), 0);
    Mappings m;
    ASSERT_TRUE(m.AddDescription(p.Description)) << c.Err();
    std::ostringstream dump;
    m.GetProfile("MyCore").Dump(dump);
    const std::string rule(80, '-');
    // Load_C and Store_C are absent because the example gives a Cpi to Mem but none to Mem_C. All
    // four instruction sets are listed, even A64 and T2EE, which MyCore does not name in ISets.
    EXPECT_EQ(dump.str(), rule + "\nCore Performance Profile: MyCore\n" + rule +
                              "\n"
                              "Instruction Set: A32 Default Cpi:1\n"
                              "    (0xf0000000|0x40000000) Cpi:2.5 Name:Load\n"
                              "    (0xf0000000|0x50000000) Prohibited(0x0000000f|0x00000001) "
                              "Cpi:2.5 Name:Store\n"
                              "Instruction Set: A64 Default Cpi:1\n"
                              "Instruction Set: Wendle Default Cpi:1\n"
                              "Instruction Set: T2EE Default Cpi:1\n");
    EXPECT_EQ(c.Err(), "");
}

// Each text read alone under the name "f", and all it writes on the error stream.
TEST(CpiParser, BadLinesReportExactly) {
    // One failing line and the messages expected ahead of the closing report. An empty "before"
    // means that the closing report is the whole output, as for an unknown or wrongly cased
    // keyword.
    struct Case {
        std::string line;
        std::string before;  // the messages before "Line Contains Errors"
    };
    const std::string L = "ERROR [f, Line:1] ";
    // Builds the messages that quote the whole line. Others, such as those for a missing
    // attribute, carry only the file and line prefix.
    const auto lineForm = [&](const std::string& line, const std::string& m) {
        return L + "\"" + line + "\" " + m + "\n";
    };
    // Expected when the number of attributes is out of range, which is checked before their names.
    // With ISet and Cpi present, one extra Foo=2 still fits the count and is reported as unknown,
    // while Foo=2 Bar=3 makes four and gets this message. Defaults shares the wording.
    const std::string shouldCpi =
        "Should have attributes ISet and Cpi with optional attribute CpuType.";
    // Not limited to unfamiliar names: a repeated Mask gets it too, and so does a "# note" after
    // the attributes, since a comment needs a line of its own.
    const std::string unknownClass =
        "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, "
        "ProhibitedMask and ProhibitedValue";
    // The texts are compared character for character, so a reworded message in the reader must be
    // changed here as well. A name with nothing after it counts as missing: "DefineClass A.b"
    // reports a missing name, and only with attributes following is A.b reported as invalid. The
    // two messages for an unmatched quote are spelled differently, one for a quote before an
    // attribute name and one for a quote inside a value. Messages about unknown instruction sets
    // carry no file or line prefix.
    const std::vector<Case> cases = {
        {"DefineCpuType X", L + "Missing CPU Type Name property\n"},
        {"xDefineCpi A ISet=A32 Cpi=1", ""},
        {"definecpi A ISet=A32 Cpi=1", ""},
        {"Nonsense", ""},
        {"DefineClass A.b Mask=1 Value=1 ISet=A32",
         L + "Invalid Instruction class name. Alphanumerical values only with '_ 'and '-' "
             "characters.\n"},
        {"DefineGroup A.b ISet=A32 Classes=x",
         L + "Invalid Instruction group name. Alphanumerical values only with '_ 'and '-' "
             "characters.\n"},
        {"DefineMixIn A.b Mask=1 Value=1 Suffix=S",
         L + "Invalid Mix-In name. Alphanumerical values only with '_ 'and '-' characters.\n"},
        {"DefineMixIn M Mask=1 Value=1 Suffix=S.t",
         L + "Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' characters.\n"},
        {"DefineClass", L + "Missing Instruction Class Name property\n"},
        {"DefineClass A.b", L + "Missing Instruction Class Name property\n"},
        {"MapCpu ", L + "Missing CPU Instance Name property\n"},
        {"DefineGroup G", L + "Missing Instruction Class Group property\n"},
        {"Defaults", lineForm("Defaults", shouldCpi)},
        {"Include", lineForm("Include", "Should have a single attribute FilePath")},
        {"DefineClass C Mask=0X0 Value=0 ISet=A32", L + "Missing Mask attribute\n"},
        {"DefineClass C Mask=abc Value=0 ISet=A32", L + "Missing Mask attribute\n"},
        {"DefineClass C Mask=\"0x10\" Value=0 ISet=A32", L + "Missing Mask attribute\n"},
        {"DefineClass C Mask=09 Value=0 ISet=A32", L + "Missing Mask attribute\n"},
        {"DefineClass C Mask=1 Value=x1 ISet=A32", L + "Missing Value attribute\n"},
        {"DefineClass C Mask=1 Value=1", L + "Missing ISet attribute\n"},
        {"DefineCpi A ISet=A32 Cpi=0",
         lineForm("DefineCpi A ISet=A32 Cpi=0", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=A32 Cpi=-1",
         lineForm("DefineCpi A ISet=A32 Cpi=-1", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=A32 Cpi=abc",
         lineForm("DefineCpi A ISet=A32 Cpi=abc", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=A32 Cpi=nan",
         lineForm("DefineCpi A ISet=A32 Cpi=nan", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=A32 Cpi=\"2\"",
         lineForm("DefineCpi A ISet=A32 Cpi=\"2\"", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=A32 Cpi=1 Foo=2",
         lineForm("DefineCpi A ISet=A32 Cpi=1 Foo=2",
                  "Unknown attribute present. Accepts ISet, Cpi and CpuType")},
        {"DefineCpi A ISet=A32 Cpi=1 Foo=2 Bar=3",
         lineForm("DefineCpi A ISet=A32 Cpi=1 Foo=2 Bar=3", shouldCpi)},
        {"DefineCpi A Cpi=1 CpuType=*", L + "Missing ISet attribute\n"},
        {"DefineCpi A ISet=\"A32\" Cpi=1", "Unknown Instruction Set : '\"A32\"'\n"},
        {"DefineCpi A =ISet=A32 Cpi=1", L + "Syntax Error: '=' missing Left Hand Side\n" +
                                            lineForm("DefineCpi A =ISet=A32 Cpi=1", shouldCpi)},
        {"DefineClass C Mask 5 Value=1 ISet=A32",
         L + "Syntax Error: Unexpected token\n" + L + "Missing Mask attribute\n"},
        {"DefineCpi A \"ISet=A32 Cpi=1",
         L + "Contains un-matched '\"'\n" + lineForm("DefineCpi A \"ISet=A32 Cpi=1", shouldCpi)},
        {"DefineCpi A ISet=\"A32 Cpi=1",
         L + "Contians un-matched '\"'\n" + lineForm("DefineCpi A ISet=\"A32 Cpi=1", shouldCpi)},
        {"DefineClass C Mask=1 Value=1 ISet=A32 # note",
         L + "Syntax Error: Unexpected token\n" +
             lineForm("DefineClass C Mask=1 Value=1 ISet=A32 # note", unknownClass)},
        {"DefineCpuType T ISets=A32,A64,",
         "ERROR [f] Ill Formed Comma-separated list\n" + L + "Missing ISets attribute\n"},
        {"DefineGroup G ISet=A32 Classes=a Mix=b,",
         "ERROR [f] Ill Formed Comma-separated list\n" +
             lineForm("DefineGroup G ISet=A32 Classes=a Mix=b,",
                      "Unknown attribute present. Accepts ISet and Classes and optionally CpuType "
                      "and Mix.")},
        {"DefineGroup G ISet=A32 Classes=a,",
         "ERROR [f] Ill Formed Comma-separated list\n" + L + "Missing Classes attribute\n"},
        {"DefineGroup G ISet=A32 Classes=\"a",
         L + "Contians un-matched '\"'\n" +
             lineForm("DefineGroup G ISet=A32 Classes=\"a",
                      "Should have attributes ISet and Classes with optional attributes CpuType "
                      "and Mix")},
        {"DefineClass C Mask=1 Value=1 ISet=A32 ProhibitedMask=2",
         lineForm("DefineClass C Mask=1 Value=1 ISet=A32 ProhibitedMask=2",
                  "ProhibitedMask and ProhibitedValue attributes must be present as matched pairs "
                  "if either are present.")},
        {"DefineClass C Mask=1 Value=1 ISet=A32 ProhibitedMask=2 ProhibitedMask=4 "
         "ProhibitedValue=0",
         lineForm("DefineClass C Mask=1 Value=1 ISet=A32 ProhibitedMask=2 ProhibitedMask=4 "
                  "ProhibitedValue=0",
                  "ProhibitedMask and ProhibitedValue attributes must be present as matched pairs "
                  "if either are present.")},
        {"DefineClass C Mask=1 Mask=2 Value=1 ISet=A32",
         lineForm("DefineClass C Mask=1 Mask=2 Value=1 ISet=A32", unknownClass)},
        {"DefineClass C Mask=1 Value=1 ISet=X",
         "Unknown Instruction Set : 'X'\n"
         "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:X\n"
         "Unknown Instruction Set : 'X'\n"},
        {"MapCpu c0 ToCpuType=X Extra=1",
         lineForm("MapCpu c0 ToCpuType=X Extra=1", "Should have attribute ToCpuType")},
        {"MapCpu c0 To=X", L + "Missing ToCpuType attribute\n"},
        {"DefineCpuType T Sets=A32", L + "Missing ISets attribute\n"},
        {"DefineMixIn M Mask=1 Value=1",
         lineForm("DefineMixIn M Mask=1 Value=1", "Should have attributes Mask, Value and Suffix")},
        {"Include FilePath=\"a b\" x",
         lineForm("Include FilePath=\"a b\" x", "Should have a single attribute FilePath")},
        {"Include Path=x", L + "Missing FilePath attribute\n"},
    };
    // Each case gets its own parser and capture, so no record or message leaks into the next.
    // EXPECT is used, not ASSERT, so one mismatch does not hide the rest of the table.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(ReadText(p, k.line), -1);
        EXPECT_EQ(c.Err(), k.before + Failed(1, k.line));
    }
}

TEST(CpiParser, UnsignedValuesFollowTheirConversionRules) {
    // The prefix picks the base: 010 is octal 8, 0x is hexadecimal, and trailing text is dropped,
    // so 12abc is 12. Too large a number clamps to 0xFFFFFFFF with either sign, while a small
    // negative wraps, so -2 becomes 0xFFFFFFFE. A zero result passes for spellings such as "0x"
    // and "-", but the table of bad lines shows 0X0, 09 and abc refused as a missing attribute.
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"0", 0},
        {"0x0", 0},
        {"+0", 0},
        {"000", 0},
        {"0x", 0},
        {"-", 0},
        {"+0x00", 0},
        {"010", 8},
        {"12abc", 12},
        {"0x1FFFFFFFF", 0xFFFFFFFF},
        {"-1", 0xFFFFFFFF},
        {"-0x1FFFFFFFF", 0xFFFFFFFF},
        {"0xfF", 0xFF},
        {"0XfF", 0xFF},
        {"4294967295", 0xFFFFFFFF},
        {"-2", 0xFFFFFFFE},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        Captured c;
        CPIPerClassParser p;
        // Value and ISet are fixed and valid, so only the Mask text under test can make the read
        // fail. ASSERT leaves the test at the first refused text, and later ones are then not
        // tried.
        ASSERT_EQ(ReadText(p, "DefineClass C Mask=" + text + " Value=0 ISet=A32"), 0) << c.Err();
        ASSERT_EQ(p.Description.Classes.size(), 1u);
        EXPECT_EQ(p.Description.Classes[0].Mask, expected);
    }
}

TEST(CpiParser, CpiValuesTakeTheirLongestNumber) {
    // Conversion stops at the first character that cannot continue the number, so 2.5x gives 2.5.
    // Exponents and hexadecimal are understood: 1e1 is 10 and 0x10 is 16. Zero, negative numbers,
    // nan and text without a number are refused, as the table of bad lines shows.
    const std::vector<std::pair<std::string, double>> cases = {
        {"2.5x", 2.5}, {"1e1", 10.0}, {"0x10", 16.0}, {"+3", 3.0}, {".5", 0.5}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        Captured c;
        CPIPerClassParser p;
        ASSERT_EQ(ReadText(p, "DefineCpi A ISet=A32 Cpi=" + text), 0) << c.Err();
        ASSERT_EQ(p.Description.Cpis.size(), 1u);
        EXPECT_EQ(p.Description.Cpis[0].Cpi, expected);
    }
}

// Collects unusual spellings that must stay accepted. They are read as one text, so a single
// refused line ends the read and fails the whole test.
TEST(CpiParser, StatementFormsThatPass) {
    Captured c;
    CPIPerClassParser p;
    const std::string text =
        "\n"
        "   \t\n"
        "  # a comment\n"
        "  DefineCpi Lead ISet=A32 Cpi=2\n"
        "DefineCpiX ISet=A32 Cpi=2\n"
        "DefineCpi A.b ISet=A32 Cpi=3\n"
        "DefineClass A-b_9 Mask = 5 Value= 1 ISet =A32\n"
        "DefineCpuType T ISets=A32 , A64\n"
        "DefineCpuType U ISets=A32, A64\n"
        "DefineCpuType V ISets=A32 ,A64\n"
        "DefaultsISet=A64 Cpi=4 CpuType=T\n"
        "DefineClass P Mask=0xF0 Value=0x10 ISet=A32 ProhibitedValue=2 ProhibitedMask=3 "
        "ProhibitedMask=0xC ProhibitedValue=4\n"
        "DefineGroup G ISet=A32 Classes=\"a b\", c\n"
        "DefineCpuType Mask ISets=*\n"
        "DefineClass M Mask=0x100 Value=0 ISet=A32 CpuType=Mask\n";
    ASSERT_EQ(ReadText(p, text), 0) << c.Err();
    EXPECT_EQ(c.Err(), "");
    const CpiDescription& d = p.Description;
    ASSERT_EQ(d.Cpis.size(), 3u);
    EXPECT_EQ(d.Cpis[0].Name, "Lead");
    // No space is needed after the keyword: DefineCpiX is DefineCpi with the name X, and
    // DefaultsISet=A64 works the same way.
    EXPECT_EQ(d.Cpis[1].Name, "X");
    // A dot is allowed here because a DefineCpi name is not held to the character rule that makes
    // DefineClass refuse A.b.
    EXPECT_EQ(d.Cpis[2].Name, "A.b");
    ASSERT_EQ(d.Classes.size(), 3u);
    EXPECT_EQ(d.Classes[0].Name, "A-b_9");
    EXPECT_EQ(d.Classes[0].Mask, 5u);
    EXPECT_EQ(d.Classes[0].Value, 1u);
    ASSERT_EQ(d.CpuTypes.size(), 4u);
    // T, U and V differ only in the spaces around the comma, and must give the same list.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(d.CpuTypes[i].ISets,
                  (std::vector<Utils::EnumInstructSet>{Utils::ISetA32, Utils::ISetA64}));
    ASSERT_EQ(d.Defaults.size(), 1u);
    EXPECT_EQ(d.Defaults[0].CpuType, "T");
    EXPECT_EQ(d.Defaults[0].ISet, Utils::ISetA64);
    // Masks and values are paired by their order among their own kind, not by position in the
    // line. The values come as 2 then 4 and the masks as 3 then 0xC, giving (3, 2) and (0xC, 4).
    EXPECT_EQ(d.Classes[1].Prohibited, (std::vector<MaskValue>{{3, 2}, {0xC, 4}}));
    // Quotes keep the space inside one list item, and they remain part of the stored name.
    EXPECT_EQ(d.Groups[0].Classes, (std::vector<std::string>{"\"a b\"", "c"}));
    // Mask is here the name of a CPU type. As a value it must not be taken for a second Mask
    // attribute, so the mask stays 0x100.
    EXPECT_EQ(d.Classes[2].CpuType, "Mask");
    EXPECT_EQ(d.Classes[2].Mask, 0x100u);
}

// Uses the framework's own capture of the process's standard error instead of Captured, to show
// where messages go when nothing redirects them. The capture must start before the read. The
// report has no line number, as no line was read.
TEST(CpiParser, AMissingFileIsReportedOnStandardError) {
    CPIPerClassParser p;
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.ReadFile("no/such/file.cpi"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR [no/such/file.cpi] File could not be opened\n");
}

// A carriage return left on a line would become part of its last value, turning A32 into an
// unknown instruction set. The text also has an empty line made of CR LF alone, and a last line
// without an end that must still be read.
TEST(CpiParser, CrLfAndAnUnendedLastLineReadLikeLf) {
    cpitest::TempDir dir;
    const std::string crlf =
        dir.Write("crlf.cpi", "DefineCpuType T ISets=A32\r\n\r\nDefaults ISet=A32 Cpi=2 CpuType=T");
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(p.ReadFile(crlf), 0) << c.Err();
    ASSERT_EQ(p.Description.Defaults.size(), 1u);
    EXPECT_EQ(p.Description.Defaults[0].CpuType, "T");
    EXPECT_EQ(p.Description.Defaults[0].Cpi, 2.0);
    // at() throws on an empty list, so a lost first line fails the test instead of reading out of
    // bounds.
    EXPECT_EQ(p.Description.CpuTypes.at(0).Name, "T");

    // A failing line is quoted without its line end, under its number.
    const std::string bad = dir.Write("bad.cpi", "# one\r\n\r\nDefineCpuType X\r\n");
    // Opened while the first capture is still alive; messages from here on go to c2, which is also
    // destroyed first.
    Captured c2;
    CPIPerClassParser q;
    EXPECT_EQ(q.ReadFile(bad), -1);
    EXPECT_EQ(c2.Err(), "ERROR [" + bad + ", Line:3] Missing CPU Type Name property\nERROR [" +
                            bad + ", Line:3] \"DefineCpuType X\" Line Contains Errors\n");
}

// Both paths exist but are not usable text. A directory gets the same report as a file that cannot
// be opened.
TEST(CpiParser, ADirectoryOrAnEndlessLineIsRefused) {
    cpitest::TempDir dir;
    Captured c;
    CPIPerClassParser p;
    EXPECT_EQ(p.ReadFile(dir.Path()), -1);
    EXPECT_EQ(c.Err(), "ERROR [" + dir.Path() + "] File could not be opened\n");

    Captured c2;
    CPIPerClassParser q;
    // The device delivers bytes without end and never a line break, so only the length limit stops
    // the read. The limit's message stands alone, without the closing report that quotes the line.
    EXPECT_EQ(q.ReadFile("/dev/zero"), -1);
    EXPECT_EQ(c2.Err(), "ERROR [/dev/zero, Line:1] Line longer than 65536 characters\n");
}

// A failed read is not rolled back: A, read before the bad line, stays in Description, and B after
// it is never reached. A caller has to look at the return code before using the records.
TEST(CpiParser, TheFirstFailingLineEndsTheRead) {
    Captured c;
    CPIPerClassParser p;
    EXPECT_EQ(ReadText(p, "DefineCpi A ISet=A32 Cpi=1\nbad\nDefineCpi B ISet=A32 Cpi=1\n"), -1);
    EXPECT_EQ(c.Err(), Failed(2, "bad"));
    ASSERT_EQ(p.Description.Cpis.size(), 1u);
}

// Calls the helper directly, so FileName is set by hand to fill the prefix of the message.
TEST(CpiParser, GetStringListAttributeWarnsOnAFilledList) {
    Captured c;
    CPIPerClassParser p;
    p.FileName = "f";
    std::vector<std::string> list{"old"};
    // The list is expected to arrive empty. When it does not, the helper reports an internal error
    // but still appends the new items after the old one and returns true.
    EXPECT_TRUE(p.GetStringListAttribute(" L=a,b", "L", list));
    EXPECT_EQ(list, (std::vector<std::string>{"old", "a", "b"}));
    EXPECT_EQ(c.Err(), "ERROR [f] Internal Error: CPIPerClassParser::GetStringListAttribute\n");
}

TEST(CpiParser, FindAttributeSkipsNamesInsideOthers) {
    // The last field is the index of the equals sign, not of the name, or npos when the attribute
    // is absent.
    struct Case {
        std::string text, name;
        size_t equals;
    };
    const size_t none = CPIPerClassParser::npos;
    // In the first text ISets takes 1 to 5 and is passed over as a longer name, then ISet takes 11
    // to 14 and its equals sign is at 15. Only spaces may stand between name and sign: "Mask  =1"
    // gives 6, while "Mask Value=1" has another word in between and finds nothing.
    const std::vector<Case> cases = {
        {" ISets=A32 ISet=A64", "ISet", 15},
        {" ProhibitedMask=1 Mask=2", "Mask", 22},
        {" CpuType=Mask Mask=3", "Mask", 18},
        {" Mask Value=1", "Mask", none},
        {"Mask  =1", "Mask", 6},
        {" Mask", "Mask", none},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(CPIPerClassParser::FindAttribute(k.text, k.name, 0), k.equals);
    }
}
