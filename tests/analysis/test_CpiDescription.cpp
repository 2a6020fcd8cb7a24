// The checks of a description: records refused as they are added, the after-file checks of
// defaults and CPI values, and the mix-in expansion.
#include <gtest/gtest.h>

#include <set>

#include "tests/analysis/CpiTestSupport.h"

using namespace CPIPerClass;
using cpitest::Captured;
using cpitest::Failed;
using cpitest::ReadText;

namespace {

// Feeds short description texts to the parser and compares the return value and the whole
// diagnostics text. RunCheckCases drives the tables: each case gets a parser and a capture of its
// own, so no record or message leaks into the next. A refused line ends in a Failed report with
// its number, while checks that run once the lines are read, such as the mix-in expansion, report
// without one. Other tests look at the resulting Description, or call CpiDescription and MixClass
// directly, to check order, lookup and bit arithmetic.
struct CheckCase {
    const char* what;
    std::string text;    // read under the name "f"
    std::string stderr;  // everything written
};

// One return value serves the whole table, so accepted and refused texts need separate calls. The
// checks are EXPECTs: a failing case is reported under its trace and the rest still run.
void RunCheckCases(const std::vector<CheckCase>& cases, int expected) {
    for (const CheckCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Declared ahead of the parser so that it outlives it: locals are destroyed in reverse
        // order.
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(ReadText(p, k.text), expected);
        // Equality, not a search: one extra message fails the case, and an accepted text has to
        // stay silent.
        EXPECT_EQ(c.Err(), k.stderr);
    }
}

// Closes a report whose clashing pairs are listed before it. Two global defaults differ: that case
// expects its own error followed by the second of these lines alone.
const std::string kAmbiguity =
    "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.\n"
    "Failed to sort or deal with ambiguity\n";

}  // namespace

// A value may set only bits of its mask: 0x4701 & 0xFF00 is 0x4700, so the stray 0x01 refuses the
// record. Names and encodings clash as soon as instruction set and CPU type overlap, and "*"
// overlaps with everything. The last three cases pass line by line and fail afterwards, which is
// why they have no Failed part: CPU X running Wendle, for instance, matches both (any, X) and
// (Wendle, any), and neither is more specific.
TEST(CpiDescription, RecordsRefusedWhenAdded) {
    // Shared by classes and groups, which draw on one set of names. The third case overlaps with
    // two earlier records, yet the message is expected once.
    const std::string sameName =
        "ERROR: The same name \"C\" is used within the same instruction set and CPU type.\n";
    // A refused line and a failed check after the last line both give -1; only the text tells them
    // apart.
    RunCheckCases(
        {
            {"value outside its mask", "DefineClass A Mask=0xFF00 Value=0x4701 ISet=Wendle",
             "ERROR: The Value isn't masked by the Mask\n" +
                 Failed(1, "DefineClass A Mask=0xFF00 Value=0x4701 ISet=Wendle")},
            {"mix-in value outside its mask", "DefineMixIn M Mask=0xFF00 Value=0x4701 Suffix=S",
             "ERROR: The Value isn't masked by the Mask\n" +
                 Failed(1, "DefineMixIn M Mask=0xFF00 Value=0x4701 Suffix=S")},
            {"prohibited value outside its mask",
             "DefineClass A Mask=0xF000 Value=0x4000 ISet=Wendle ProhibitedMask=0x00F0 "
             "ProhibitedValue=0x0011",
             "ERROR: The prohibited value isn't masked by the prohibited mask\n" +
                 Failed(1,
                        "DefineClass A Mask=0xF000 Value=0x4000 ISet=Wendle ProhibitedMask=0x00F0 "
                        "ProhibitedValue=0x0011")},
            {"prohibited mask over the class mask",
             "DefineClass A Mask=0xF000 Value=0x4000 ISet=Wendle ProhibitedMask=0x1000 "
             "ProhibitedValue=0x1000",
             "ERROR: The Value Mask and Prohibited Mask have bits in common.\n" +
                 Failed(1,
                        "DefineClass A Mask=0xF000 Value=0x4000 ISet=Wendle ProhibitedMask=0x1000 "
                        "ProhibitedValue=0x1000")},
            {"same name for any instruction set",
             "DefineClass C Mask=1 Value=1 ISet=A32\nDefineClass C Mask=2 Value=2 ISet=A64\n"
             "DefineClass C Mask=4 Value=4 ISet=*",
             sameName + Failed(3, "DefineClass C Mask=4 Value=4 ISet=*")},
            {"same name for a CPU type under any",
             "DefineCpuType X ISets=*\nDefineClass C Mask=1 Value=1 ISet=A32\n"
             "DefineClass C Mask=2 Value=2 ISet=A32 CpuType=X",
             sameName + Failed(3, "DefineClass C Mask=2 Value=2 ISet=A32 CpuType=X")},
            {"a group named like a class",
             "DefineClass C Mask=1 Value=1 ISet=A32\nDefineGroup C ISet=* Classes=C",
             sameName + Failed(2, "DefineGroup C ISet=* Classes=C")},
            {"same encoding, pairs in another order",
             "DefineClass A Mask=0xF0 Value=0x10 ISet=A32 ProhibitedMask=1 ProhibitedValue=1 "
             "ProhibitedMask=2 ProhibitedValue=0\n"
             "DefineClass B Mask=0xF0 Value=0x10 ISet=* ProhibitedMask=2 ProhibitedValue=0 "
             "ProhibitedMask=1 ProhibitedValue=1",
             "Error: Instruction class \"B\" has the same encoding as \"A\" for the same "
             "instruction set and cpu type.\n" +
                 Failed(2,
                        "DefineClass B Mask=0xF0 Value=0x10 ISet=* ProhibitedMask=2 "
                        "ProhibitedValue=0 ProhibitedMask=1 ProhibitedValue=1")},
            {"a mix-in named like a class",
             "DefineClass A Mask=1 Value=1 ISet=A32\nDefineMixIn A Mask=2 Value=2 Suffix=S",
             "ERROR: The same name \"A\" is used for a Mix-In as already exists.\n" +
                 Failed(2, "DefineMixIn A Mask=2 Value=2 Suffix=S")},
            {"a class named like a mix-in",
             "DefineMixIn A Mask=2 Value=2 Suffix=S\nDefineClass A Mask=1 Value=1 ISet=T2EE",
             "ERROR: The same name \"A\" is used within the same instruction set and CPU type.\n" +
                 Failed(2, "DefineClass A Mask=1 Value=1 ISet=T2EE")},
            {"mapping to any CPU", "MapCpu cpu0 ToCpuType=*",
             "ERROR: Nonsense to MapCPU to * (any) CPU\n" + Failed(1, "MapCpu cpu0 ToCpuType=*")},
            {"a type used before its line", "MapCpu cpu0 ToCpuType=X\nDefineCpuType X ISets=A32",
             "Unknown Cpu Type: 'X' (Any user defined CPU Types must be defined before use)\n" +
                 Failed(1, "MapCpu cpu0 ToCpuType=X")},
            {"an unknown instruction set in a type", "DefineCpuType X ISets=A32,x",
             "Unknown Instruction Set : 'x'\n" + Failed(1, "DefineCpuType X ISets=A32,x")},
            {"two global defaults", "Defaults ISet=* Cpi=1\nDefaults ISet=* Cpi=2",
             "Error: More than one default CPI matching any ISet with any CPU Typename.\n"
             "Failed to sort or deal with ambiguity\n"},
            {"two defaults for one type and set",
             "DefineCpuType X ISets=*\nDefaults ISet=* Cpi=1 CpuType=X\nDefaults ISet=Wendle "
             "Cpi=2\nDefaults ISet=* Cpi=1",
             "ERROR: Two defaults for CPI that could apply for CPU \"X\" with the instruction set "
             "as Wendle\n" +
                 kAmbiguity},
            {"two CPI values for one class",
             "DefineCpuType X ISets=*\nDefineCpi C ISet=* Cpi=1 CpuType=X\n"
             "DefineCpi C ISet=A64 Cpi=2\nDefineCpi D ISet=A32 Cpi=2",
             "ERROR: Two CPI values for Class \"C\" that could apply for CPU \"X\" with the "
             "instruction set as \"A64\"\n" +
                 kAmbiguity},
        },
        -1);
}

// Near misses of the refused cases. A32 and A64 do not overlap, so a name or an encoding may
// recur. An overlap of two defaults is settled by a record for exactly that pair, here (Wendle,
// X). Default CPIs are compared as numbers, so 1 and 1.0 agree, and two records with the same set
// and type are no ambiguity even with different CPIs.
TEST(CpiDescription, RecordsAccepted) {
    RunCheckCases(
        {
            {"one name for two sets",
             "DefineClass C Mask=1 Value=1 ISet=A32\nDefineClass C Mask=2 Value=2 ISet=A64", ""},
            {"one encoding for two sets",
             "DefineClass A Mask=1 Value=1 ISet=A32\nDefineClass B Mask=1 Value=1 ISet=A64", ""},
            {"equal global defaults", "Defaults ISet=* Cpi=1\nDefaults ISet=* Cpi=1.0", ""},
            {"a specific default settles the pair",
             "DefineCpuType X ISets=*\nDefaults ISet=* Cpi=1 CpuType=X\nDefaults ISet=Wendle "
             "Cpi=2\nDefaults ISet=Wendle Cpi=3 CpuType=X",
             ""},
            {"a specific CPI settles the pair",
             "DefineCpuType X ISets=*\nDefineCpi C ISet=* Cpi=1 CpuType=X\n"
             "DefineCpi C ISet=A64 Cpi=2\nDefineCpi C ISet=A64 Cpi=5 CpuType=X",
             ""},
            {"repeated records never compete",
             "Defaults ISet=A32 Cpi=1\nDefaults ISet=A32 Cpi=2\nDefineCpi C ISet=A32 Cpi=1\n"
             "DefineCpi C ISet=A32 Cpi=2",
             ""},
            {"a built-in CPU type", "MapCpu cpu0 ToCpuType=ZYL_Veltra-QXEv8M", ""},
        },
        0);
}

TEST(CpiDescription, BuiltinTypesAreTwentyDistinctNames) {
    // The set drops duplicates, so a name repeated within a table of twenty would lower the count.
    std::set<std::string> names(std::begin(BuiltinCpuTypes), std::end(BuiltinCpuTypes));
    EXPECT_EQ(names.size(), 20u);
    EXPECT_TRUE(names.count("ZYL_Veltra-QXEv8M"));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test;
    // a name without the prefix gives npos.
    for (const std::string& n : names) EXPECT_EQ(n.rfind("ZYL_Veltra-", 0), 0u) << n;
}

// Expects the defaults grouped as (any, any), (any, X), (I, any), (I, X), so that a more specific
// record comes after the ones it overrides. The text lists them almost in reverse, and the two (I,
// X) lines are needed: without them (any, X) would compete with each (I, any) line and the read
// would fail.
TEST(CpiDescription, FinalChecksOrderDefaultsFromGeneralToSpecific) {
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(ReadText(p,
                       "DefineCpuType X ISets=*\n"
                       "Defaults ISet=A32 Cpi=4 CpuType=X\n"  // (I, X)
                       "Defaults ISet=A64 Cpi=3\n"            // (I, any)
                       "Defaults ISet=* Cpi=2 CpuType=X\n"    // (any, X)
                       "Defaults ISet=* Cpi=1\n"              // (any, any)
                       "Defaults ISet=A64 Cpi=5 CpuType=X\n"  // settles (A64, X)
                       "Defaults ISet=A32 Cpi=6\n"),          // (I, any), settled by line 2
              0)
        << c.Err();
    // Every line has a CPI of its own, so the CPI identifies the line it came from.
    std::vector<double> order;
    for (const DefaultsRecord& d : p.Description.Defaults) order.push_back(d.Cpi);
    // Within a group the file order stays: 3 before 6 for (I, any), 4 before 5 for (I, X).
    EXPECT_EQ(order, (std::vector<double>{1, 2, 3, 6, 4, 5}));
}

// Calls the description without a parser, so there is no file name or line number in the messages
// and no check after the last record.
TEST(CpiDescription, DirectAddOperations) {
    Captured c;
    CpiDescription d;
    EXPECT_TRUE(d.AddCpuType("T", {"A32", "*"}));
    // Set names are converted in the order given, and "*" becomes ISetAny beside a named set
    // instead of replacing it.
    EXPECT_EQ(d.CpuTypes[0].ISets,
              (std::vector<Utils::EnumInstructSet>{Utils::ISetA32, Utils::ISetAny}));
    // A type without any instruction set is accepted.
    EXPECT_TRUE(d.AddCpuType("Empty", {}));
    // Uses the type "T" added above; the final 2 is the size read back below.
    EXPECT_TRUE(d.AddClass("K", 0xF, 0x1, {}, "T2EE", "T", true, 2));
    ClassRecord found;
    // Any set and "*" in the query find a class bound to one set and one type. The two queries
    // below each get one half right and fail, so both set and type have to match.
    EXPECT_TRUE(d.FindClass("K", Utils::ISetAny, "*", found));
    EXPECT_EQ(found.Size, 2u);
    EXPECT_FALSE(d.FindClass("K", Utils::ISetA32, "T", found));
    EXPECT_FALSE(d.FindClass("K", Utils::ISetT2EE, "Other", found));
    // Lookups that find nothing are silent. The buffer must still be empty here, since the next
    // check compares all of it.
    EXPECT_EQ(c.Err(), "");
    EXPECT_FALSE(d.AddClass("Q", 0, 0, {}, "nope", "*", true, 4));
    EXPECT_EQ(c.Err(), "Unknown Instruction Set : 'nope'\n");
}

// ---- Mix-ins ----

TEST(CpiMixIns, FailuresReportTheirTexts) {
    // Occupies the top eight bits, so a mix-in on lower bits combines with it and one on
    // 0x0F000000 collides.
    const std::string cls = "DefineClass Load Mask=0xFF000000 Value=0x40000000 ISet=A32\n";
    // Each line here is acceptable alone, and the failure comes when the groups are expanded,
    // hence no Failed part. A mixed name is the original, an underscore and the suffix: Load with
    // C gives Load_C. Where the add itself refuses the result, its message comes first and the
    // mix-in's "See above" line second. In the refused class case, Load_C gets mask 0xFF000000 and
    // value 0x41000000, exactly the encoding of Other.
    RunCheckCases(
        {
            {"mix-in mask over the class mask",
             cls + "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
                   "DefineGroup G ISet=A32 Classes=Load Mix=Cond",
             "Unable to Mix \"Cond\" with the Class \"Load\" as their Mask|Value conflicit.\n"},
            {"a class with the mixed name",
             "DefineClass Load Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
             "DefineClass Load_C Mask=0xF0000000 Value=0x70000000 ISet=A32\n"
             "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
             "DefineGroup G ISet=A32 Classes=Load Mix=Cond",
             "There already exists an Instruction Class \"Load_C\" which conflicts with the Mixed "
             "Class formed from Instruction Class \"Load\" and MixInType \"Cond\"\n"},
            {"an unknown mix-in", cls + "DefineGroup G ISet=A32 Classes=Load Mix=Nope",
             "ERROR: Unable to find a definition for the Mix type:Nope\n"},
            {"an unknown member",
             cls + "DefineMixIn M Mask=0xF Value=0x1 Suffix=m\n"
                   "DefineGroup G ISet=A32 Classes=Load,Zz Mix=M",
             "No definition for the group named:\"Zz\"\n"},
            {"a member of another instruction set",
             "DefineClass W Mask=0xF Value=0x1 ISet=Wendle\n"
             "DefineMixIn M Mask=0xF0 Value=0x10 Suffix=m\n"
             "DefineGroup G ISet=A32 Classes=W Mix=M",
             "No definition for the group named:\"W\"\n"},
            {"a group that holds itself",
             cls + "DefineMixIn M Mask=0xF Value=0x1 Suffix=m\n"
                   "DefineGroup A ISet=A32 Classes=Load,B Mix=M\n"
                   "DefineGroup B ISet=A32 Classes=A",
             "ERROR: Circular dependency detected: A contains B contains A\n"},
            {"a mixed class refused by its add",
             "DefineClass Load Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
             "DefineClass Other Mask=0xFF000000 Value=0x41000000 ISet=A32\n"
             "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
             "DefineGroup G ISet=A32 Classes=Load Mix=Cond",
             "Error: Instruction class \"Load_C\" has the same encoding as \"Other\" for the same "
             "instruction set and cpu type.\n"
             "Unable to Mix \"Cond\" with the Class \"Load\" (See above in the error log)\n"},
            {"a mixed group refused by its add",
             cls + "DefineClass G_m Mask=0x1 Value=0x1 ISet=A32\n"
                   "DefineMixIn M Mask=0xF0 Value=0x10 Suffix=m\n"
                   "DefineGroup G ISet=A32 Classes=Load Mix=M",
             "ERROR: The same name \"G_m\" is used within the same instruction set and CPU type.\n"
             "Unable to Mix \"M\" with the Group \"G\" (See above in the error log)\n"},
        },
        -1);
}

// Pins the depth limit from both sides: MaxGroupDepth + 1 nested groups expand, one more is
// reported as endless although the chain has no cycle.
TEST(CpiMixIns, AnEndlessChainOfMixedGroupsEnds) {
    // G0 lists G1, ..., each group the next, the last the class.
    const auto chain = [](int groups) {
        std::string text =
            "DefineClass K Mask=0xF Value=0x1 ISet=A32\n"
            "DefineMixIn M Mask=0xF0 Value=0x10 Suffix=m\n";
        for (int i = 0; i < groups; ++i) {
            // With three groups, G0 lists G1, G1 lists G2 and G2 lists K. Each group names one
            // defined on a later line, which works because members are looked up during expansion.
            const std::string next = i + 1 < groups ? "G" + std::to_string(i + 1) : "K";
            // Only G0 asks for the mix-in, so the expansion has to walk the whole chain to reach
            // K.
            text += "DefineGroup G" + std::to_string(i) + " ISet=A32 Classes=" + next +
                    (i == 0 ? " Mix=M" : "") + "\n";
        }
        return text;
    };
    {
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(ReadText(p, chain(Mappings::MaxGroupDepth + 1)), 0) << c.Err();
        // Each group of the chain gains a mixed twin, which doubles the count.
        EXPECT_EQ(p.Description.Groups.size(), 2u * (Mappings::MaxGroupDepth + 1));
    }
    {
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(ReadText(p, chain(Mappings::MaxGroupDepth + 2)), -1);
        std::string expected = "ERROR: Aparently endless group indirection detected: G0";
        // The report names every group from G0 to the last, MaxGroupDepth + 2 in all, but not the
        // class K.
        for (int i = 1; i < Mappings::MaxGroupDepth + 2; ++i)
            expected += " contains G" + std::to_string(i);
        EXPECT_EQ(c.Err(), expected + "\n");
    }
}

// A mixed class must not have a bit in both its mask and a prohibited mask, so bits the mix-in
// fixes leave the prohibited pair. With pair (0xF, 0x1) and mix-in (0x3, 0x1) the low two bits
// agree and (0xC, 0x0) remains; with mix-in (0x3, 0x0) they differ and the pair is dropped. Pair
// (0xF00, 0x200) shares no bit with any of the mix-ins and stays whole.
TEST(CpiMixIns, ProhibitedPairsUnderAMixIn) {
    struct Case {
        uint32_t mixMask, mixValue;
        std::vector<MaskValue> expected;
    };
    // The class prohibits (0xF, 0x1) and (0xF00, 0x200).
    const std::vector<Case> cases = {
        {0x3, 0x1, {{0xC, 0x0}, {0xF00, 0x200}}},  // agrees on the shared bits: they go
        {0x3, 0x0, {{0xF00, 0x200}}},              // disagrees: the pair can never match
        {0xF0000, 0x10000, {{0xF, 0x1}, {0xF00, 0x200}}},
        {0xF, 0x1, {{0x0, 0x0}, {0xF00, 0x200}}},  // the mixed class is empty
    };
    for (const Case& k : cases) {
        // Packs both numbers into one decimal trace: mask 3 and value 1 show as 3001.
        SCOPED_TRACE(k.mixMask * 1000 + k.mixValue);
        Captured c;
        CpiDescription d;
        // The class mask takes only the top four bits, clear of the prohibited pairs and of every
        // mix-in in the table.
        ClassRecord cls{"K", 0xF0000000, 0x40000000, {{0xF, 0x1}, {0xF00, 0x200}}, Utils::ISetA32,
                        "*", true,       4};
        // The original goes in first, so the mixed class lands at index 1.
        ASSERT_TRUE(d.AddClass(cls));
        ASSERT_TRUE(MixClass(cls, MixInRecord{"M", "m", k.mixMask, k.mixValue}, d)) << c.Err();
        ASSERT_EQ(d.Classes.size(), 2u);
        EXPECT_EQ(d.Classes[1].Prohibited, k.expected);
        EXPECT_EQ(d.Classes[1].Mask, 0xF0000000 | k.mixMask);
        // No opcode the mixed class holds is one the original class refuses.
        const ClassRecord& mixed = d.Classes[1];
        // Twelve bits cover both prohibited masks, 0xF and 0xF00, so all their combinations are
        // tried.
        for (uint32_t low = 0; low < 0x1000; ++low) {
            // Mix-in bits above the low twelve are set here, as the loop never reaches them;
            // without this the 0xF0000 case would skip every opcode.
            const uint32_t x = 0x40000000 | (k.mixValue & ~0xFFFu) | low;
            // An opcode belongs to a class if the masked bits equal the value and no prohibited
            // pair matches. The pair (0x0, 0x0) matches any opcode, which is how a class becomes
            // empty.
            const auto holds = [&](const ClassRecord& r) {
                if ((x & r.Mask) != r.Value) return false;
                for (const MaskValue& p : r.Prohibited)
                    if ((x & p.Mask) == p.Value) return false;
                return true;
            };
            // Opcodes without the mix-in's bits are outside the mixed class anyway and say nothing
            // about the pairs. For mix-in (0x3, 0x1) this leaves 1024 of 4096.
            if ((x & k.mixMask) != k.mixValue) continue;
            // Equality checks both directions: among these opcodes the mixed class neither gains
            // nor loses one against the original.
            EXPECT_EQ(holds(mixed), holds(cls)) << std::hex << x;
        }
    }
}

// Groups A and B reach Load and Store through the same mix-in. B has to reuse what A produced,
// since adding Load_C a second time would clash with the first.
TEST(CpiMixIns, SharedMembersAreMixedOnce) {
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(ReadText(p,
                       "DefineClass Load Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
                       "DefineClass Store Mask=0xF0000000 Value=0x50000000 ISet=A32\n"
                       "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
                       "DefineGroup Inner ISet=A32 Classes=Load\n"
                       "DefineGroup A ISet=A32 Classes=Inner,Store Mix=Cond\n"
                       "DefineGroup B ISet=A32 Classes=Store,Inner Mix=Cond\n"),
              0)
        << c.Err();
    std::vector<std::string> classes, groups;
    for (const ClassRecord& r : p.Description.Classes) classes.push_back(r.Name);
    for (const GroupRecord& g : p.Description.Groups) groups.push_back(g.Name);
    // Mixed records are appended behind the originals, in the order the expansion of A meets them.
    EXPECT_EQ(classes, (std::vector<std::string>{"Load", "Store", "Load_C", "Store_C"}));
    // A member group is mixed before the group that lists it, so Inner_C precedes A_C.
    EXPECT_EQ(groups, (std::vector<std::string>{"Inner", "A", "B", "Inner_C", "A_C", "B_C"}));
    // Mixed groups keep the member order of their originals: A lists Inner first, B lists Store
    // first.
    EXPECT_EQ(p.Description.Groups[4].Classes, (std::vector<std::string>{"Inner_C", "Store_C"}));
    EXPECT_EQ(p.Description.Groups[5].Classes, (std::vector<std::string>{"Store_C", "Inner_C"}));
}
