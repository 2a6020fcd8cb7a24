// The remembered per-instruction lookup against the full class walk: description files of the
// other tests, random opcodes, and opcodes and instruction sets that differ in one place only.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/analysis/CpiTestSupport.h"

using namespace CPIPerClass;
using namespace CPIPerClass::Utils;
using cpitest::Captured;
using cpitest::ReadText;

namespace {

// Masks, sub-classes, prohibited pairs, 16- and 32-bit classes, CPU types.
const char* const kPluginFile =
    "DefineCpuType Big ISets=*\n"
    "DefineClass Ldr Mask=0xF800 Value=0x6800 ISet=Wendle\n"
    "DefineClass LdrR0 Mask=0xF807 Value=0x6800 ISet=Wendle\n"
    "DefineClass Wide Mask=0xF800F800 Value=0xF0006800 ISet=Wendle\n"
    "DefineClass Odd Mask=0xF Value=0x1 ISet=A32 ProhibitedMask=0xF0 ProhibitedValue=0x30\n"
    "DefineCpi Ldr ISet=Wendle Cpi=3\n"
    "DefineCpi LdrR0 ISet=Wendle Cpi=5\n"
    "DefineCpi Wide ISet=Wendle Cpi=7\n"
    "DefineCpi Odd ISet=A32 Cpi=6\n"
    "DefineCpi Ldr ISet=Wendle Cpi=11 CpuType=Big\n"
    "Defaults ISet=Wendle Cpi=2\n"
    "Defaults ISet=A32 Cpi=4\n"
    "MapCpu *.big* ToCpuType=Big\n";

// Groups and their order.
const char* const kGroupsFile =
    "DefineCpuType X ISets=*\n"
    "DefineClass A Mask=0xF0 Value=0x10 ISet=*\n"
    "DefineClass B Mask=0xF0 Value=0x20 ISet=*\n"
    "DefineClass C Mask=0xF0 Value=0x30 ISet=A32\n"
    "DefineGroup G1 ISet=* Classes=A,B\n"
    "DefineGroup G2 ISet=A32 Classes=B,C\n"
    "DefineCpi G1 ISet=A32 Cpi=5\n"
    "DefineCpi G2 ISet=A32 Cpi=6\n"
    "DefineCpi A ISet=A32 Cpi=7\n"
    "DefineCpi B ISet=A32 Cpi=8 CpuType=X\n";

// A mixed-in class and group.
const char* const kMixInFile =
    "DefineClass Load Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
    "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
    "DefineGroup Mem ISet=A32 Classes=Load Mix=Cond\n"
    "DefineCpi Mem_C ISet=A32 Cpi=3\n"
    "DefineCpi Load ISet=A32 Cpi=2.5\n";

// The bench's table: sixteen Wendle classes.
std::string BenchFile() {
    std::string text;
    for (unsigned i = 0; i < 8; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "DefineClass N%u Mask=0xF800 Value=0x%04X ISet=Wendle\n"
                      "DefineCpi N%u ISet=Wendle Cpi=%u\n",
                      i, (i + 4) << 11, i, i + 1);
        text += line;
        std::snprintf(line, sizeof line,
                      "DefineClass W%u Mask=0xFFF00000 Value=0x%08X ISet=Wendle\n"
                      "DefineCpi W%u ISet=Wendle Cpi=%u.5\n",
                      i, 0xF8000000u | i << 20, i, i + 1);
        text += line;
    }
    return text + "Defaults ISet=* Cpi=1\n";
}

// Every lookup of `p` answers what the full walk answers; the count of lookups that differed.
int Mismatches(const CorePerformanceProfile& p, const std::vector<uint32_t>& opcodes,
               int passes = 2) {
    int wrong = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t opcode : opcodes)
            for (int iset = 0; iset < CorePerformanceProfile::kTables; ++iset) {
                const double fast = p.GetCpi(opcode, iset), full = p.MatchCpi(opcode, iset);
                if (fast != full) {
                    if (++wrong <= 5)
                        ADD_FAILURE() << std::hex << "opcode 0x" << opcode << std::dec << " iset "
                                      << iset << ": " << fast << " against " << full;
                }
            }
    return wrong;
}

// Each class's own opcode, its don't-care bits set, each bit of it flipped; every 16-bit
// opcode; random ones.
std::vector<uint32_t> ProbesOf(const CpiDescription& d, std::mt19937& rng) {
    std::vector<uint32_t> probes;
    for (uint32_t op = 0; op < 0x10000; ++op) probes.push_back(op);
    for (const ClassRecord& c : d.Classes) {
        probes.push_back(c.Value);
        probes.push_back(c.Value | ~c.Mask);
        for (int b = 0; b < 32; ++b) probes.push_back(c.Value ^ (1u << b));
        for (const MaskValue& q : c.Prohibited) probes.push_back(c.Value | q.Value);
    }
    for (int i = 0; i < 20000; ++i) probes.push_back(rng());
    return probes;
}

}  // namespace

TEST(CpiLookupMemo, AnswersAsTheFullWalkForTheTestsDescriptions) {
    std::mt19937 rng(106);
    const std::vector<std::string> files = {kPluginFile, kGroupsFile, kMixInFile, BenchFile()};
    for (const std::string& text : files) {
        SCOPED_TRACE(text);
        Captured c;
        CPIPerClassParser parser;
        ASSERT_EQ(ReadText(parser, text), 0) << c.Err();
        Mappings m;
        ASSERT_TRUE(m.AddDescription(parser.Description)) << c.Err();
        const std::vector<uint32_t> probes = ProbesOf(parser.Description, rng);
        std::vector<const CorePerformanceProfile*> profiles{&m.DefaultProfile};
        for (const auto& p : m.Profiles) profiles.push_back(p.get());
        std::set<double> answers;
        for (const CorePerformanceProfile* p : profiles) {
            EXPECT_EQ(Mismatches(*p, probes), 0) << p->Name;
            for (uint32_t op : probes)
                for (int iset = 0; iset < CorePerformanceProfile::kTables; ++iset)
                    answers.insert(p->MatchCpi(op, iset));
        }
        EXPECT_GE(answers.size(), 3u);  // the probes reach classes, not only defaults
    }
}

namespace {

// Trees whose CPI depends on bits 20..31 (A32), 8..19 (A64) and 0..7 (T2EE's 16-bit opcodes),
// and a different default per instruction set.
CorePerformanceProfile BitTrees() {
    CorePerformanceProfile p;
    p.Name = "Bits";
    const auto tree = [&p](int iset, int shift, int levels, int size) {
        double cpi = 1.0 + iset;
        std::vector<std::pair<uint32_t, uint32_t>> level = {{0u, 0u}};
        for (int l = 0; l < levels; ++l) {
            std::vector<std::pair<uint32_t, uint32_t>> next;
            const int at = shift + 4 * (levels - 1 - l);
            for (const auto& [mask, value] : level)
                for (uint32_t n = 0; n < 16; ++n) {
                    const uint32_t m = mask | 0xFu << at, v = value | n << at;
                    p.AddClassMapping(iset, m, v, {}, cpi += 0.25, "c", size);
                    next.push_back({m, v});
                }
            level = std::move(next);
        }
    };
    tree(ISetA32, 20, 3, 4);
    tree(ISetA64, 8, 3, 4);
    tree(ISetT2EE, 0, 2, 2);
    p.SetDefaultCpi(100, ISetA32);
    p.SetDefaultCpi(200, ISetA64);
    p.SetDefaultCpi(300, ISetWendle);
    p.SetDefaultCpi(400, ISetT2EE);
    p.Sort();
    return p;
}

}  // namespace

TEST(CpiLookupMemo, KeyHoldsTheWholeOpcodeAndTheInstructionSet) {
    const CorePerformanceProfile p = BitTrees();
    std::mt19937 rng(7);
    // An opcode, then the same one with one or two bits flipped, then the first again.
    int wrong = 0;
    for (int base = 0; base < 64; ++base) {
        const uint32_t x = rng();
        for (int b = 0; b < 32; ++b) {
            wrong += Mismatches(p, {x, x ^ 1u << b, x}, 1);
            for (int c = b + 1; c < 32; ++c)
                wrong += Mismatches(p, {x, x ^ 1u << b ^ 1u << c, x}, 1);
        }
    }
    // Random opcodes and random neighbours, every instruction set in turn: a key that drops
    // the instruction set or some opcode bits meets its collisions here.
    for (int i = 0; i < 40000; ++i) {
        const uint32_t x = rng(), y = x ^ (rng() & rng());
        wrong += Mismatches(p, {x, y}, 1);
    }
    EXPECT_EQ(wrong, 0);

    // An opcode of one class tree in every set: four different answers, asked in turn.
    for (uint32_t x : {0x12345678u, 0x00000000u, 0xFFFFFFFFu}) {
        std::set<double> seen;
        for (int round = 0; round < 3; ++round)
            for (int iset = 0; iset < CorePerformanceProfile::kTables; ++iset) {
                EXPECT_EQ(p.GetCpi(x, iset), p.MatchCpi(x, iset)) << iset;
                seen.insert(p.GetCpi(x, iset));
            }
        EXPECT_EQ(seen.size(), 4u);
    }
}

TEST(CpiLookupMemo, OpcodesOfOneSlotStayApart) {
    const CorePerformanceProfile p = BitTrees();
    std::mt19937 rng(1106);
    // For windows of bits across the opcode: opcodes of one memo slot that differ only inside
    // the window and get different CPIs in some instruction set, asked in turn. A key without
    // the window's bits answers the second from the first's entry.
    struct Window {
        int at, width;
    };
    int pairs = 0, wrong = 0;
    for (Window w : {Window{0, 16}, Window{4, 16}, Window{8, 16}, Window{12, 16}, Window{16, 16},
                     Window{20, 12}}) {
        const uint32_t bits = uint32_t((uint64_t{1} << w.width) - 1) << w.at;
        int found = 0;
        for (int tries = 0; tries < 400000 && found < 4; ++tries) {
            const uint32_t x = rng() & (w.at + w.width <= 27 ? 0x07FFFFFFu : ~0u);
            const uint32_t y = x ^ (rng() & bits);
            if (x == y ||
                CorePerformanceProfile::MemoSlot(x) != CorePerformanceProfile::MemoSlot(y))
                continue;
            bool differ = false;
            for (int iset = 0; iset < CorePerformanceProfile::kTables; ++iset)
                differ = differ || p.MatchCpi(x, iset) != p.MatchCpi(y, iset);
            if (!differ) continue;
            ++found;
            for (int iset = 0; iset < CorePerformanceProfile::kTables; ++iset)
                for (uint32_t op : {x, y, x, y})
                    if (p.GetCpi(op, iset) != p.MatchCpi(op, iset)) ++wrong;
        }
        EXPECT_EQ(found, 4) << "bits " << w.at << ".." << w.at + w.width - 1;
        pairs += found;
    }
    EXPECT_EQ(pairs, 4 * 6);
    EXPECT_EQ(wrong, 0);
}

TEST(CpiLookupMemo, ChangedTablesAreNotAnsweredFromTheMemo) {
    CorePerformanceProfile p;
    p.Name = "P";
    EXPECT_EQ(p.GetCpi(0x4700, ISetWendle), 1.0);
    p.SetDefaultCpi(2, ISetWendle);
    EXPECT_EQ(p.GetCpi(0x4700, ISetWendle), 2.0);
    p.AddClassMapping(ISetWendle, 0xF000, 0x4000, {}, 3, "A", 2);
    EXPECT_EQ(p.GetCpi(0x4700, ISetWendle), 3.0);
    p.AddClassMapping(ISetWendle, 0xF000, 0x4000, {}, 4, "A", 2);  // same encoding: new CPI
    EXPECT_EQ(p.GetCpi(0x4700, ISetWendle), 4.0);
    p.AddClassMapping(ISetWendle, 0xFF00, 0x4700, {}, 5, "B", 2);
    p.Sort();
    EXPECT_EQ(p.GetCpi(0x4700, ISetWendle), 5.0);
    p.Tables[ISetWendle].DefaultCpi = 6;
    p.ForgetCpis();
    EXPECT_EQ(p.GetCpi(0x1234, ISetWendle), 6.0);

    // A copy answers from its own tables.
    CorePerformanceProfile q = p;
    q.SetDefaultCpi(7, ISetWendle);
    EXPECT_EQ(q.GetCpi(0x1234, ISetWendle), 7.0);
    EXPECT_EQ(p.GetCpi(0x1234, ISetWendle), 6.0);

    // A second description merged into tables already looked up.
    Captured c;
    Mappings m;
    CPIPerClassParser first, second;
    ASSERT_EQ(ReadText(first, kPluginFile), 0) << c.Err();
    ASSERT_TRUE(m.AddDescription(first.Description)) << c.Err();
    const CorePerformanceProfile& big = m.GetProfile("Big");
    EXPECT_EQ(big.GetCpi(0x6809, ISetWendle), 11.0);
    EXPECT_EQ(big.GetCpi(0x1234, ISetA64), 1.0);
    ASSERT_EQ(ReadText(second,
                       "DefineCpuType Big ISets=*\n"
                       "DefineClass Ldr Mask=0xF800 Value=0x6800 ISet=Wendle\n"
                       "DefineCpi Ldr ISet=Wendle Cpi=13 CpuType=Big\n"
                       "Defaults ISet=A64 Cpi=9 CpuType=Big\n"),
              0)
        << c.Err();
    ASSERT_TRUE(m.AddDescription(second.Description)) << c.Err();
    EXPECT_EQ(big.GetCpi(0x6809, ISetWendle), 13.0);
    EXPECT_EQ(big.GetCpi(0x1234, ISetA64), 9.0);
}
