// Instruction sets and sizes, the class trees of a profile, and the tables built from a
// description: defaults, CPI records, group expansion, checks and CPU mappings.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "tests/analysis/CpiTestSupport.h"

using namespace CPIPerClass;
using namespace CPIPerClass::Utils;
using cpitest::Captured;
using cpitest::ReadText;

// ---- Instruction sets, sizes, paths ----

TEST(CpiUtils, InstructionSetNamesParseExactly) {
    // "T32" is a second name for the Wendle set. Matching is exact in case and spacing, so "t32"
    // and "A32 " are unknown; an unknown name gives ISetMax together with an error line.
    const std::vector<std::pair<std::string, EnumInstructSet>> cases = {
        {"A32", ISetA32},   {"A64", ISetA64}, {"Wendle", ISetWendle}, {"T32", ISetWendle},
        {"T2EE", ISetT2EE}, {"*", ISetAny},   {"t32", ISetMax},       {"a32", ISetMax},
        {"A32 ", ISetMax},  {"", ISetMax},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        Captured c;
        EXPECT_EQ(ParseInstructSet(text), expected);
        EXPECT_EQ(c.Err(), expected == ISetMax ? "Unknown Instruction Set : '" + text + "'\n" : "");
    }
    // ISetMax has a printable name although it marks an invalid set, since error messages print
    // it. A value outside the enumeration, such as 6 below, throws instead.
    EXPECT_STREQ(GetInstructSetName(ISetMax), "MAX Instruct Set (alias Invalid Instruct Set)");
    Captured c;
    try {
        GetInstructSetName(6);
        // Reached when the call returns normally, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error with broken CPIPerClass::Utils::EnumInstructSet values");
    }
    // The error line is written as well as the exception thrown.
    EXPECT_EQ(c.Err(), "Unknown Enum Instruction Set Value\n");
}

// In Wendle and T2EE the top five bits decide: 11101, 11110 and 11111 mean four bytes, anything
// else two. So 0xE8000000 is 4, while 0xE0000000, whose top bits are 11100, is 2. For A32, A64 and
// the any-set the size is 4 whatever the opcode.
TEST(CpiUtils, SizesOfExecutedOpcodes) {
    struct Case {
        uint32_t opcode;
        int iset, size;
    };
    const std::vector<Case> cases = {
        {0x0000FFFF, ISetWendle, 2}, {0xE8000000, ISetWendle, 4}, {0xF0001234, ISetT2EE, 4},
        {0xF8000000, ISetWendle, 4}, {0xE0000000, ISetWendle, 2}, {0x00001234, ISetA32, 4},
        {0x00001234, ISetA64, 4},    {0x00001234, ISetAny, 4},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GetInstructionSize(k.opcode, k.iset), k.size) << std::hex << k.opcode;
    Captured c;
    // An invalid set is reported but still yields 4, so callers get a usable size.
    EXPECT_EQ(GetInstructionSize(0u, ISetMax), 4);
    EXPECT_EQ(c.Err(),
              "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:MAX "
              "Instruct Set (alias Invalid Instruct Set)\n");
}

// Here the size comes from a class's mask, value and prohibited pairs instead of a real opcode.
// Nothing constrained above bit 15 means a 16-bit class; a constraint there, even one from a
// prohibited pair, means 32 bits provided that some wide prefix remains possible.
TEST(CpiUtils, SizesOfClassPatterns) {
    const std::string misidentified =
        "CPIPerClass:Utils::GetInstructionSize() mis-identified a instruction as being a 32-bit "
        "instruction\n";
    struct Case {
        uint32_t mask, value;
        std::vector<MaskValue> pairs;
        std::string iset;
        int size;
        std::string err;
    };
    // 0xF8000000/0xE0000000 fixes the top bits to 11100, which is no wide prefix, so the answer is
    // 2 with a message. In the row with two pairs the first rules out 11101 and the second both
    // 11110 and 11111, leaving none. Dropping the second pair leaves 11110 possible, and the size
    // is 4 again.
    const std::vector<Case> cases = {
        {0xFF00, 0x4700, {}, "Wendle", 2, ""},
        {0xFF00, 0x4700, {{0x10000, 0}}, "Wendle", 4, ""},
        {0xF8000000, 0xF0000000, {}, "T2EE", 4, ""},
        {0xF8000000, 0xE0000000, {}, "Wendle", 2, misidentified},
        // every wide prefix prohibited
        {0x00FF0000,
         0,
         {{0xF8000000, 0xE8000000}, {0xF0000000, 0xF0000000}},
         "T32",
         2,
         misidentified},
        {0x00FF0000, 0, {{0xF8000000, 0xE8000000}}, "Wendle", 4, ""},
        {0xF, 0x1, {}, "*", 4, ""},
        {0xF, 0x1, {}, "A64", 4, ""},
        {0xF,
         0x1,
         {},
         "X",
         4,
         "Unknown Instruction Set : 'X'\nCPIPerClass::Utils::GetInstructionSize() called with "
         "unknown Instruction Set:X\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mask);
        Captured c;
        EXPECT_EQ(GetInstructionSize(k.mask, k.value, k.pairs, k.iset), k.size);
        EXPECT_EQ(c.Err(), k.err);
    }
}

// DirectoryOf cuts at the last separator, whether slash or backslash. A name without a directory
// gives an empty string, for which JoinPath adds no slash, so a file beside "c.txt" keeps its
// plain relative name.
TEST(CpiUtils, PathHelpers) {
    EXPECT_EQ(DirectoryOf("a/b\\c.txt"), "a/b");
    EXPECT_EQ(DirectoryOf("a\\b/c.txt"), "a\\b");
    EXPECT_EQ(DirectoryOf("c.txt"), "");
    EXPECT_EQ(DirectoryOf("/c.txt"), "");
    EXPECT_EQ(JoinPath("dir", "x.cpi"), "dir/x.cpi");
    EXPECT_EQ(JoinPath("", "x.cpi"), "x.cpi");
    cpitest::TempDir dir;
    // A directory does not count as a readable file, while an existing file of zero length does.
    EXPECT_FALSE(FileIsReadable(dir.Path()));
    EXPECT_FALSE(FileIsReadable(dir.Path() + "/none"));
    EXPECT_TRUE(FileIsReadable(dir.Write("f", "")));
}

// ---- Class trees ----

namespace {

// Moves the prohibited pairs to the end with an empty default, because most classes in these tests
// have none.
void Add(CorePerformanceProfile& p, int iset, uint32_t mask, uint32_t value, double cpi,
         const std::string& name, int size, std::vector<MaskValue> pairs = {}) {
    p.AddClassMapping(iset, mask, value, pairs, cpi, name, size);
}

// Gives the whole profile as text, so two trees can be compared in one step, including order,
// nesting and CPIs.
std::string DumpOf(const CorePerformanceProfile& p) {
    std::ostringstream out;
    p.Dump(out);
    return out.str();
}

}  // namespace

// B lies inside A: its mask 0xFF00 contains A's 0xF000, and 0x4700 masked with 0xF000 is 0x4000.
// Adding B first therefore means that A, when it arrives, has to take the existing B under itself.
TEST(CpiTables, InsertionOrderGivesOneTree) {
    CorePerformanceProfile ab, ba;
    // The dump prints the name, so both profiles need the same one for the texts to be equal.
    ab.Name = ba.Name = "P";
    Add(ab, ISetWendle, 0xF000, 0x4000, 2, "A", 2);
    Add(ab, ISetWendle, 0xFF00, 0x4700, 3, "B", 2);
    Add(ba, ISetWendle, 0xFF00, 0x4700, 3, "B", 2);
    Add(ba, ISetWendle, 0xF000, 0x4000, 2, "A", 2);
    ab.Sort();
    ba.Sort();
    EXPECT_EQ(DumpOf(ab), DumpOf(ba));
    ASSERT_EQ(ab.Tables[ISetWendle].Classes.size(), 1u);
    EXPECT_EQ(ab.Tables[ISetWendle].Classes[0].SubClasses.at(0).Name, "B");

    // The same encoding again only changes the CPI; the first name stays.
    Add(ab, ISetWendle, 0xFF00, 0x4700, 9, "Renamed", 2);
    EXPECT_EQ(ab.Tables[ISetWendle].Classes[0].SubClasses.at(0).Name, "B");
    // The lookup passes through A to B and finds the 9 that replaced 3.
    EXPECT_EQ(ab.GetCpi(0x4700, ISetWendle), 9.0);
}

TEST(CpiTables, LookupTakesTheDeepestMatchOfTheFirstClassOfTheSize) {
    CorePerformanceProfile p;
    p.Name = "P";
    Add(p, ISetWendle, 0xF000, 0x4000, 2, "A", 2);
    Add(p, ISetWendle, 0xFF00, 0x4700, 3, "B", 2);
    Add(p, ISetWendle, 0xFFF0, 0x4710, 4, "C", 2);
    Add(p, ISetWendle, 0x0F00, 0x0100, 5, "D", 2);          // overlaps A at 0x41xx
    Add(p, ISetWendle, 0xF8000000, 0xF0000000, 7, "W", 4);  // a 32-bit class
    Add(p, ISetA32, 0xF, 0x1, 6, "Odd", 4, {{0xF0, 0x30}});
    // The general default goes in first and the Wendle one then narrows it, so A32 and A64 keep
    // 1.5 while Wendle ends at 1.25.
    p.SetDefaultCpi(1.5, ISetAny);
    p.SetDefaultCpi(1.25, ISetWendle);
    // When an opcode matches two siblings their order settles the CPI, so the 0x4100 row depends
    // on this call.
    p.Sort();
    struct Case {
        uint32_t opcode;
        int iset;
        double cpi;
    };
    // The size is worked out before classes are compared. 0xF0004700 would fit B by its low half,
    // but its top bits 11110 make it four bytes long and W answers. 0xE8004000 is also four bytes
    // long, but W wants 11110 at the top, so it falls to the default. In A32, 0x31 matches Odd's
    // mask and value, yet 0x31 masked with 0xF0 is the prohibited 0x30.
    const std::vector<Case> cases = {
        {0x4700, ISetWendle, 3},      // B under A
        {0x4710, ISetWendle, 4},      // C under B under A
        {0x4200, ISetWendle, 2},      // A, no sub-class
        {0x4100, ISetWendle, 5},      // A and D: D, the smaller mask, sorts first
        {0x1234, ISetWendle, 1.25},   // nothing
        {0xF0004700, ISetWendle, 7},  // size 4: only the 32-bit classes compete
        {0xE0004700, ISetWendle, 3},  // top bits 11100: a 16-bit instruction
        {0xE8004000, ISetWendle, 1.25}, {0x00000001, ISetA32, 6},
        {0x00000031, ISetA32, 1.5},  // prohibited
        {0x00000002, ISetA64, 1.5},
    };
    for (const Case& k : cases)
        EXPECT_EQ(p.GetCpi(k.opcode, k.iset), k.cpi) << std::hex << k.opcode;
}

TEST(CpiTables, UniqueMatchAndSizeChecks) {
    CorePerformanceProfile p;
    p.Name = "P";
    Add(p, ISetWendle, 0xF000, 0x4000, 2, "A", 2);
    Add(p, ISetWendle, 0x0F00, 0x0700, 3, "B", 2);
    p.Sort();
    Captured c;
    // Neither class contains the other, so both stay at the top level: 0x4700 masked with 0xF000
    // is 0x4000, and masked with 0x0F00 it is 0x0700. The message names them in sorted order,
    // smaller mask first.
    EXPECT_FALSE(p.CheckUniqueMatch(0x4700, ISetWendle));
    EXPECT_EQ(c.Err(),
              "ERROR: Instruction with opcode:0x4700 maps to multiple instruction classes in "
              "instruction set \"Wendle\" (\"B\",\"A\")\n");
    // Opcode 0x4000 fits A alone in Wendle, and the other sets are empty. No match at all is
    // accepted too, as the A32 check on the next line shows.
    EXPECT_TRUE(p.CheckUniqueMatch(0x4000, ISetAny));
    EXPECT_TRUE(p.CheckUniqueMatch(0x4700, ISetA32));

    CorePerformanceProfile nested;
    nested.Name = "N";
    Add(nested, ISetWendle, 0xF000, 0x4000, 2, "A", 2);
    Add(nested, ISetWendle, 0xFF00, 0x4700, 3, "B", 2);
    Captured c2;
    // Matching a class and its own sub-class is not a conflict, since the deeper one wins by rule.
    EXPECT_TRUE(nested.CheckUniqueMatch(0x4700, ISetWendle));
    EXPECT_TRUE(nested.CheckSizes());
    // The bad tree is put together by hand to control the sizes directly. At the push_back the
    // object has no sub-classes yet, so it receives a plain copy of itself, renamed "Under"
    // afterwards.
    ClassMapping wrong;
    wrong.Name = "Wide";
    wrong.Size = 4;
    wrong.SubClasses.push_back(wrong);
    wrong.SubClasses[0].Name = "Under";
    nested.Tables[ISetWendle].Classes[0].SubClasses.push_back(wrong);
    // A copy of the whole A tree goes into T2EE, so the same mistake must be reported once for
    // each set.
    nested.Tables[ISetT2EE].Classes.push_back(nested.Tables[ISetWendle].Classes[0]);
    EXPECT_FALSE(nested.CheckSizes());
    const std::string line =
        "ERROR: Inst \"Wide\" has size 4 but its root is Inst \"A\" of size 2.\n";
    EXPECT_EQ(c2.Err(), line + line);  // Wendle, then T2EE; "Under" is not visited
}

// One prohibited pair is printed bare, while several are joined with && inside brackets. Sub falls
// under Two because 0x21000000 masked with 0xF0000000 is 0x20000000, and it is indented four more
// spaces. Sets without classes still get their line, with the default CPI of 1.
TEST(CpiTables, ClassLinesShowTheirProhibitedPairs) {
    CorePerformanceProfile p;
    p.Name = "P";
    Add(p, ISetA32, 0xF0000000, 0x10000000, 1.5, "One", 4, {{0xF, 0x1}});
    Add(p, ISetA32, 0xF0000000, 0x20000000, 2, "Two", 4, {{0xF, 0x1}, {0xF0, 0x20}});
    Add(p, ISetA32, 0xFF000000, 0x21000000, 3, "Sub", 4, {{0xF, 0x1}, {0xF0, 0x20}});
    p.Sort();
    const std::string rule(80, '-');
    EXPECT_EQ(DumpOf(p),
              rule + "\nCore Performance Profile: P\n" + rule +
                  "\nInstruction Set: A32 Default Cpi:1\n"
                  "    (0xf0000000|0x10000000) Prohibited(0x0000000f|0x00000001) Cpi:1.5 Name:One\n"
                  "    (0xf0000000|0x20000000) Prohibited[(0x0000000f|0x00000001) && "
                  "(0x000000f0|0x00000020)] Cpi:2 Name:Two\n"
                  "        (0xff000000|0x21000000) Prohibited[(0x0000000f|0x00000001) && "
                  "(0x000000f0|0x00000020)] Cpi:3 Name:Sub\n"
                  "Instruction Set: A64 Default Cpi:1\n"
                  "Instruction Set: Wendle Default Cpi:1\n"
                  "Instruction Set: T2EE Default Cpi:1\n");
}

// ---- Tables built from descriptions ----

namespace {

// Reads the text and adds it to `m`; the reader must accept it.
bool Build(Mappings& m, const std::string& text, Captured& c) {
    // A new parser for each call means that two calls on one Mappings merge two separate
    // descriptions, as loading two files does. The capture passed in serves to show the reader's
    // complaint if it rejects the text.
    CPIPerClassParser p;
    EXPECT_EQ(ReadText(p, text), 0) << c.Err();
    return m.AddDescription(p.Description);
}

}  // namespace

// The specific line stands before the general one in the text, yet A32 keeps 3 for X. Defaults are
// thus applied by how specific they are and not by position; otherwise the later "*" line would
// overwrite the 3 with 2.
TEST(CpiMappings, DefaultsGoFromGeneralToSpecific) {
    Captured c;
    Mappings m;
    ASSERT_TRUE(Build(m,
                      "DefineCpuType X ISets=*\n"
                      "Defaults ISet=A32 Cpi=3 CpuType=X\n"
                      "Defaults ISet=* Cpi=2\n",
                      c));
    const CorePerformanceProfile& x = m.GetProfile("X");
    EXPECT_EQ(x.Name, "X");
    EXPECT_EQ(x.Tables[ISetA32].DefaultCpi, 3.0);
    for (int i : {ISetA64, ISetWendle, ISetT2EE}) EXPECT_EQ(x.Tables[i].DefaultCpi, 2.0);
    for (const ISetCpiTable& t : m.DefaultProfile.Tables) EXPECT_EQ(t.DefaultCpi, 2.0);
    // An unknown type name falls back to the default profile instead of failing.
    EXPECT_EQ(m.GetProfile("Nobody").Name, "Default ZYL Core");
    EXPECT_EQ(c.Err(), "");
}

// Checks which record wins when several reach one class. B is in both groups, so if later lines
// simply overwrote earlier ones it would end at 6 instead of 5 in the default profile.
TEST(CpiMappings, ClassCpisAndGroupCpis) {
    Captured c;
    Mappings m;
    ASSERT_TRUE(Build(m,
                      "DefineCpuType X ISets=*\n"
                      "DefineClass A Mask=0xF0 Value=0x10 ISet=*\n"
                      "DefineClass B Mask=0xF0 Value=0x20 ISet=*\n"
                      "DefineClass C Mask=0xF0 Value=0x30 ISet=A32\n"
                      "DefineGroup G1 ISet=* Classes=A,B\n"
                      "DefineGroup G2 ISet=A32 Classes=B,C\n"
                      "DefineCpi G1 ISet=A32 Cpi=5\n"
                      "DefineCpi G2 ISet=A32 Cpi=6\n"
                      "DefineCpi A ISet=A32 Cpi=7\n"
                      "DefineCpi B ISet=A32 Cpi=8 CpuType=X\n",
                      c))
        << c.Err();
    // All three classes use mask 0xF0, so opcodes 0x10, 0x20 and 0x30 select A, B and C.
    const CorePerformanceProfile& d = m.DefaultProfile;
    EXPECT_EQ(d.GetCpi(0x10, ISetA32), 7.0);  // its own line wins over the group's
    EXPECT_EQ(d.GetCpi(0x20, ISetA32), 5.0);  // the first group record wins
    EXPECT_EQ(d.GetCpi(0x30, ISetA32), 6.0);
    const CorePerformanceProfile& x = m.GetProfile("X");
    // X, made by its own line, inherits A from the default profile; the group lines reach it.
    EXPECT_EQ(x.GetCpi(0x10, ISetA32), 7.0);
    EXPECT_EQ(x.GetCpi(0x20, ISetA32), 8.0);
    EXPECT_EQ(x.GetCpi(0x30, ISetA32), 6.0);
    EXPECT_EQ(c.Err(), "");
}

// The whole error text is compared, so each row also checks that work stops at the first problem
// and reports nothing after it.
TEST(CpiMappings, FailuresStopAndKeepWhatWasAdded) {
    struct Case {
        const char* what;
        std::string text, err;
    };
    // In the row without any opcode, bit 0 is prohibited both as 0 and as 1. In the last row A and
    // B overlap, but their own sample opcodes 0x10 and 0x01 each match one class. The conflict
    // comes to light through AB, whose value 0x11 fits both, although AB has no CPI of its own.
    const std::vector<Case> cases = {
        {"a class of A32 only, for every set",
         "DefineClass C Mask=1 Value=1 ISet=A32\nDefineCpi C ISet=* Cpi=2",
         "ERROR: Instruction Class or Group 'C' has no definition, when Instruction Set is 'A64' "
         "and the CPU Type is 'Default ZYL Core'.\n"},
        {"a class of one CPU type, for any",
         "DefineCpuType X ISets=*\nDefineClass C Mask=1 Value=1 ISet=A32 CpuType=X\n"
         "DefineCpi C ISet=A32 Cpi=2",
         "ERROR: Instruction Class or Group 'C' has no definition, when Instruction Set is 'A32' "
         "and the CPU Type is 'Default ZYL Core'.\n"},
        {"a cycle of groups",
         "DefineGroup A ISet=A32 Classes=B\nDefineGroup B ISet=A32 Classes=A\n"
         "DefineCpi A ISet=A32 Cpi=2",
         "ERROR: Circular dependency detected: A contains B contains A\n"
         "ERROR: Instruction Group 'A' could not be expanded, Instruction Set is 'A32' and the CPU "
         "Type is 'Default ZYL Core'.\n"},
        {"a member that is nothing",
         "DefineClass C Mask=1 Value=1 ISet=A32\nDefineGroup G ISet=A32 Classes=C,Nope\n"
         "DefineCpi G ISet=A32 Cpi=2",
         "ERROR: Instruction Class 'Nope' has no definition, when Instruction Set is 'A32' and "
         "the CPU Type is 'Default ZYL Core'.\n"},
        {"a class without any opcode",
         "DefineClass C Mask=0x100 Value=0 ISet=A32 ProhibitedMask=1 ProhibitedValue=0 "
         "ProhibitedMask=1 ProhibitedValue=1\nDefineCpi C ISet=A32 Cpi=2",
         "ERROR: Couldn't find an opcode which could match this instruction.\n"},
        {"two top-level classes sharing an opcode",
         "DefineClass A Mask=0xF0 Value=0x10 ISet=A32\nDefineClass B Mask=0x0F Value=0x01 "
         "ISet=A32\nDefineCpi A ISet=A32 Cpi=2\nDefineCpi B ISet=A32 Cpi=3\n"
         "DefineClass AB Mask=0xFF Value=0x11 ISet=*",
         "ERROR: Instruction with opcode:0x11 maps to multiple instruction classes in instruction "
         "set \"A32\" (\"B\",\"A\")\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Captured c;
        Mappings m;
        EXPECT_FALSE(Build(m, k.text, c));
        EXPECT_EQ(c.Err(), k.err);
        EXPECT_TRUE(m.CpuMappings.empty());
    }
    // Repeats the first row on fresh tables to look at what remains. The record for every set is
    // placed in A32, where C exists, before A64 fails, and there is no rollback.
    Captured c;
    Mappings m;
    EXPECT_FALSE(Build(m, cases[0].text, c));
    EXPECT_EQ(m.DefaultProfile.GetCpi(1, ISetA32), 2.0);  // placed before the failure
}

// The nesting limit is tested on both sides: 65 groups in a row expand, 66 do not.
TEST(CpiMappings, GroupChainsExpandToSixtyFiveLevels) {
    const auto chain = [](int groups) {
        CpiDescription d;
        // G0 contains G1 and so on, and the last group contains "Leaf". No group has that name, so
        // expansion takes it for a class without checking that such a class exists; that check
        // comes later, in AddDescription.
        for (int i = 0; i < groups; ++i)
            d.Groups.push_back({"G" + std::to_string(i),
                                {i + 1 < groups ? "G" + std::to_string(i + 1) : "Leaf"},
                                {},
                                ISetA32,
                                "*"});
        return d;
    };
    Captured c;
    std::vector<std::string> names;
    EXPECT_TRUE(Mappings::ExpandGroup(chain(65), "G0", ISetA32, "X", names));
    EXPECT_EQ(names, std::vector<std::string>{"Leaf"});
    EXPECT_EQ(c.Err(), "");
    names.clear();
    EXPECT_FALSE(Mappings::ExpandGroup(chain(66), "G0", ISetA32, "X", names));
    std::string expected = "ERROR: Aparently endless group indirection detected: G0";
    // The message spells out the whole path, here all 66 names from G0 to G65.
    for (int i = 1; i < 66; ++i) expected += " contains G" + std::to_string(i);
    EXPECT_EQ(c.Err(), expected + "\n");

    Captured c2;
    // The chain holds G0 to G2. A member that is no group passes as a class, but the name
    // expansion starts from must be a group.
    EXPECT_FALSE(Mappings::ExpandGroup(chain(3), "G9", ISetA32, "X", names));
    EXPECT_EQ(c2.Err(), "ERROR: Couldn't find definition for group named:G9\n");
}

TEST(CpiMappings, GroupExpansionKeepsRepeatsAndIsBounded) {
    CpiDescription d;
    d.Groups.push_back({"G0", {"a", "b", "a"}, {}, ISetAny, "*"});
    // Each level lists the one below twice: 3 * 2^k names at Gk.
    for (int i = 1; i <= 15; ++i) {
        const std::string below = "G" + std::to_string(i - 1);
        d.Groups.push_back({"G" + std::to_string(i), {below, below}, {}, ISetAny, "*"});
    }
    Captured c;
    std::vector<std::string> names;
    // Expansion goes depth first and keeps both order and repeats, so G1 gives G0's three names
    // twice in a row.
    EXPECT_TRUE(Mappings::ExpandGroup(d, "G1", ISetA32, "X", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a", "a", "b", "a"}));
    names.clear();
    // G14 gives 3 * 2^14 = 49152 names, within the limit of 65536, while G15 would give 98304 and
    // is refused. The bound matters because a few short lines can double the result at each level.
    EXPECT_TRUE(Mappings::ExpandGroup(d, "G14", ISetA32, "X", names));
    EXPECT_EQ(names.size(), 3u << 14);
    names.clear();
    EXPECT_FALSE(Mappings::ExpandGroup(d, "G15", ISetA32, "X", names));
    EXPECT_EQ(c.Err(), "ERROR: Instruction Group 'G15' expands to more than 65536 classes\n");
}

namespace {

// The search as a plain enumeration of every candidate, for small clusters.
bool EnumeratedOpcode(const ClassRecord& r, uint32_t& opcode) {
    // Notes whether two prohibited masks share a bit. If none do, each pair can be dealt with
    // alone and no search is needed.
    bool overlap = false;
    for (size_t i = 0; i < r.Prohibited.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            overlap = overlap || (r.Prohibited[i].Mask & r.Prohibited[j].Mask);
    if (!overlap) {
        // Inside each mask the complement of the prohibited value is set, so the pair cannot
        // match: {0xF, 0x0} contributes 0xF and {0xF0, 0x10} contributes 0xE0. ORing onto Value
        // assumes that the prohibited masks stay clear of the class's own mask.
        opcode = r.Value;
        for (const MaskValue& p : r.Prohibited) opcode |= p.Mask & ~p.Value;
        return true;
    }
    // Pairs that share bits, directly or through other pairs, are gathered into one cluster.
    // Different clusters then use disjoint bits and can be solved separately.
    std::vector<std::vector<MaskValue>> clusters;
    for (const MaskValue& p : r.Prohibited) {
        std::vector<size_t> marked;
        for (size_t c = 0; c < clusters.size(); ++c)
            for (const MaskValue& q : clusters[c])
                if (q.Mask & p.Mask) {
                    // One shared bit is enough, and leaving the inner loop here keeps a cluster
                    // from being listed twice.
                    marked.push_back(c);
                    break;
                }
        if (marked.empty()) {
            clusters.push_back({p});
            continue;
        }
        // The new pair may link clusters that were separate until now. All of them are merged into
        // the one with the lowest index, and the pair is added after that.
        std::vector<MaskValue>& into = clusters[marked[0]];
        for (size_t k = 1; k < marked.size(); ++k)
            into.insert(into.end(), clusters[marked[k]].begin(), clusters[marked[k]].end());
        // Erasing runs from the highest index down so that the remaining indices stay valid, and
        // it stops before marked[0], which received the merged pairs.
        for (size_t k = marked.size(); k-- > 1;)
            clusters.erase(clusters.begin() + static_cast<long>(marked[k]));
        clusters[marked[0]].push_back(p);
    }
    opcode = r.Value;
    for (const auto& cl : clusters) {
        // Bits covered by two or more pairs go into s and must be searched. Bits that belong to a
        // single pair go into e and can be fixed at once.
        uint32_t s = 0, e = 0;
        for (int bit = 0; bit < 32; ++bit) {
            int n = 0;
            for (const MaskValue& p : cl) n += (p.Mask >> bit) & 1;
            if (n >= 2) s |= 1u << bit;
            if (n == 1) e |= 1u << bit;
        }
        uint32_t base = 0;
        // A bit used by one pair alone is set against that pair's value. That can only help,
        // because no other pair looks at it.
        for (const MaskValue& p : cl) base |= p.Mask & ~p.Value & e;
        bool found = false;
        const int n = __builtin_popcount(s);
        // Tries each setting of the shared bits in ascending order, so the first hit is the lowest
        // opcode. The counter has 64 bits because 1 << n would overflow 32 bits when all 32 are
        // shared.
        for (uint64_t k = 0; k < (uint64_t(1) << n) && !found; ++k) {
            // Spreads the low bits of k over the set bits of s, lowest first; bits & (~bits + 1)
            // isolates the lowest one left. With s = 0x0A and k = 2, the first step skips bit 1
            // and the second sets bit 3, giving 0x08.
            uint32_t cand = base, bits = s;
            for (uint64_t kk = k; bits; bits &= bits - 1, kk >>= 1)
                if (kk & 1) cand |= bits & (~bits + 1);
            bool any = false;
            for (const MaskValue& p : cl) any = any || (cand & p.Mask) == p.Value;
            if (!any) {
                opcode |= cand;
                found = true;
            }
        }
        // Clusters share no bits, so one without a solution cannot be helped by another and the
        // class has no opcode.
        if (!found) return false;
    }
    return true;
}

}  // namespace

TEST(CpiMappings, RepresentativeOpcodes) {
    Captured c;
    uint32_t op = 0;
    // The two prohibited masks do not overlap, so the answer is put together without a search:
    // 0x100 from the class, 0xF against the first pair and 0xE0 against the second.
    ClassRecord r{"C", 0xF00, 0x100, {{0xF, 0x0}, {0xF0, 0x10}}, ISetA32, "*", true, 4};
    ASSERT_TRUE(FindRepresentativeOpcode(r, op));
    EXPECT_EQ(op, 0x100u | 0xFu | 0xE0u);
    // The lowest free opcode lies beyond half of all candidates.
    r = {"D",     0,   0,    {{0x80000000, 0}, {0x7FFFFFFF, 0}, {0xFFFFFFFF, 0xFFFFFFFF}},
         ISetA32, "*", true, 4};
    ASSERT_TRUE(FindRepresentativeOpcode(r, op));
    // The first pair demands bit 31 and the second forbids the low 31 bits from all being zero,
    // which leaves 0x80000001 as the lowest. Counting up one by one would take over two thousand
    // million steps to get there.
    EXPECT_EQ(op, 0x80000001u);
    // Every candidate prohibited, with a full 32-bit search space.
    r = {"E", 0, 0, {{0x1, 0}, {0x1, 1}, {0xFFFFFFFF, 2}, {0xFFFFFFFF, 3}}, ISetA32, "*", true, 4};
    // The first two pairs rule out both values of bit 0, so nothing can remain, and this must be
    // found without walking through 2^32 candidates.
    EXPECT_FALSE(FindRepresentativeOpcode(r, op));
    EXPECT_EQ(c.Err(),
              "ERROR: Couldn't find an opcode which could match this instruction.\n"
              "");

    // Against the plain enumeration, on random overlapping pairs in the low byte.
    std::mt19937 rng(7);
    // The generator has a fixed seed and the standard defines its sequence, so a failing trial
    // number can be reproduced.
    for (int trial = 0; trial < 3000; ++trial) {
        // The class fixes bit 8 while the pairs stay in the low byte, so they cannot touch its own
        // bits and the enumeration has at most 256 candidates per cluster.
        ClassRecord k{"R", 0x100, 0x100, {}, ISetA32, "*", true, 4};
        const int pairs = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < pairs; ++i) {
            const uint32_t mask = static_cast<uint32_t>(rng()) & 0xFF;
            // The value is cut down to the mask, because a value bit outside it would make the
            // pair impossible to match.
            k.Prohibited.push_back({mask, static_cast<uint32_t>(rng()) & mask});
        }
        uint32_t fast = 0, slow = 0;
        // Catches the error line that the search prints for classes without an opcode, which are
        // expected among random pairs.
        Captured quiet;
        const bool a = FindRepresentativeOpcode(k, fast);
        const bool b = EnumeratedOpcode(k, slow);
        std::ostringstream pairsText;
        for (const MaskValue& q : k.Prohibited)
            pairsText << std::hex << " (" << q.Mask << "," << q.Value << ")";
        ASSERT_EQ(a, b) << trial << pairsText.str() << " fast " << fast;
        // The opcodes are compared just when both searches succeed, since a failed one need not
        // leave a meaningful value.
        if (a) {
            ASSERT_EQ(fast, slow) << trial;
        }
    }
}

// The star is the sole wildcard; "?" and "[" stand for themselves, case counts, and the pattern
// must cover the whole text. "*0" against "cpu100" and "*a" against "aba" need the star to reach
// past the first fitting character, so a matcher that settles for the first one fails.
TEST(CpiMappings, InstancePatterns) {
    struct Case {
        std::string pattern, text;
        bool match;
    };
    const std::vector<Case> cases = {
        {"cpu0", "cpu0", true},    {"cpu0", "cpu01", false},
        {"cpu*", "cpu0", true},    {"cpu*", "core0", false},
        {"*", "", true},           {"*a", "aba", true},
        {"*0", "cpu100", true},    {"a*b*c", "axbyc", true},
        {"a*b*c", "axbyd", false}, {"**", "x", true},
        {"cpu?", "cpu0", false},   {"[c]pu", "cpu", false},
        {"[c]pu", "[c]pu", true},  {"*.cpu*", "top.cpu1", true},
        {"Cpu*", "cpu0", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(MatchInstancePattern(k.pattern, k.text), k.match) << k.pattern << " " << k.text;
}

TEST(CpiMappings, CpuInstancesMapInOrder) {
    Captured c;
    Mappings m;
    ASSERT_TRUE(Build(m,
                      "DefineCpuType X ISets=*\nDefineCpuType Y ISets=*\n"
                      "Defaults ISet=* Cpi=4 CpuType=X\n"
                      "MapCpu cpu* ToCpuType=X\nMapCpu * ToCpuType=Y\n",
                      c));
    std::string type;
    // The name cpu0 fits both patterns and the first mapping in the text wins. With the two lines
    // swapped, "*" would take every instance.
    ASSERT_TRUE(m.MapCpuInstance("cpu0", type));
    EXPECT_EQ(type, "X");
    ASSERT_TRUE(m.MapCpuInstance("core0", type));
    EXPECT_EQ(type, "Y");
    EXPECT_EQ(c.Out(),
              "CPIPerClassPlugin:cpu0 matched cpu* (mapped to X)\n"
              "CPIPerClassPlugin:core0 matched * (mapped to Y)\n");
    EXPECT_EQ(m.GetProfile(type).Name, "Default ZYL Core");  // Y has no profile

    std::ostringstream dump;
    m.Dump(dump);
    const std::string rule(80, '-');
    // Builds the expected dump of a profile that has no classes and one default CPI for all four
    // sets.
    const auto profile = [&](const std::string& name, const std::string& cpi) {
        std::string text = rule + "\nCore Performance Profile: " + name + "\n" + rule + "\n";
        for (const char* set : {"A32", "A64", "Wendle", "T2EE"})
            text += std::string("Instruction Set: ") + set + " Default Cpi:" + cpi + "\n";
        return text;
    };
    // Mappings come first in their own order, then the default profile, then the named ones. Y is
    // defined and mapped to, but no line gives it a CPI, so it has no section.
    EXPECT_EQ(dump.str(), "CPI Per Class Mappings:\ncpu* -> X\n* -> Y\n" +
                              profile("Default ZYL Core", "1") + profile("X", "4"));

    // Without mappings the dump leaves out their heading, an instance maps to nothing, and an
    // empty description is accepted as a valid addition.
    Mappings none;
    std::ostringstream empty;
    none.Dump(empty);
    EXPECT_EQ(empty.str(), profile("Default ZYL Core", "1"));
    EXPECT_FALSE(none.MapCpuInstance("cpu0", type));
    EXPECT_TRUE(none.AddDescription(CpiDescription()));
}

// Handlers keep referring to a profile while more files are loaded, so adding profiles must not
// move the existing ones. A container that relocates its elements as it grows would break this.
TEST(CpiMappings, ProfilesKeepTheirPlaces) {
    Captured c;
    Mappings m;
    ASSERT_TRUE(Build(m, "DefineCpuType T0 ISets=*\nDefaults ISet=* Cpi=2 CpuType=T0\n", c));
    const CorePerformanceProfile* first = &m.GetProfile("T0");
    std::string text;
    // Adds 39 more types in a single description, enough to make a growing array reallocate. Their
    // default is 3, so reading 2 through the old pointer also shows that it still belongs to T0.
    for (int i = 1; i < 40; ++i)
        text += "DefineCpuType T" + std::to_string(i) +
                " ISets=*\nDefaults ISet=* Cpi=3 CpuType=T" + std::to_string(i) + "\n";
    ASSERT_TRUE(Build(m, text, c));
    EXPECT_EQ(&m.GetProfile("T0"), first);
    EXPECT_EQ(first->Tables[ISetA32].DefaultCpi, 2.0);
}
