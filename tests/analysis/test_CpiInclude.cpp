// Include lines of class description files, read from real files: the search order, the
// reports of each level, and the ends of cycles and deep chains.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/analysis/CpiTestSupport.h"

using namespace CPIPerClass;
using cpitest::Captured;
using cpitest::TempDir;

namespace {

// Writes small description files into temporary folders, reads the outermost with ReadFile and
// compares the return value and the whole diagnostics text. Plain builds a report with file and
// line, and LineFailed puts a quoted line into that form. Expected texts are chained from the
// innermost file outwards, because an error is reported where it arises and then again by each
// Include line that led there. PVLIB_HOME belongs to the whole process, so the tests of the search
// order set or clear it before they read.
std::string Plain(const std::string& file, int line, const std::string& message) {
    return "ERROR [" + file + ", Line:" + std::to_string(line) + "] " + message + "\n";
}

std::string LineFailed(const std::string& file, int line, const std::string& text) {
    return Plain(file, line, "\"" + text + "\" Line Contains Errors");
}

}  // namespace

// Candidates are tried as written, then beside the including file, then under PVLIB_HOME. The
// first is relative to the working directory, so no x.cpi may lie where the tests run.
TEST(CpiInclude, NotFoundListsEveryCandidate) {
    TempDir dir;
    const std::string a = dir.Write("a.txt", "Include FilePath=x.cpi\n");
    // Ends with its own newline and Plain adds another, so the report closes with an empty line.
    const std::string notRead = "The File \"x.cpi\" included in \"" + a +
                                "\" could not be read.\n\tINFO: Tried to read \"x.cpi\"\n"
                                "\tINFO: Tried to read \"" +
                                dir.Path() + "/x.cpi\"\n";
    {
        ::unsetenv("PVLIB_HOME");
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(p.ReadFile(a), -1);
        // Without the variable there is no third candidate, and a second report on the same line
        // says so.
        EXPECT_EQ(c.Err(), Plain(a, 1, notRead) +
                               Plain(a, 1,
                                     "PVLIB_HOME enviroment variable not defined. Is the Include "
                                     "file path relative to it?") +
                               LineFailed(a, 1, "Include FilePath=x.cpi"));
    }
    {
        ::setenv("PVLIB_HOME", "h", 1);
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(p.ReadFile(a), -1);
        // The variable's text is joined as it stands: "h" gives "h/x.cpi", whether or not such a
        // folder exists.
        EXPECT_EQ(c.Err(), Plain(a, 1, notRead + "\tINFO: Tried to read \"h/x.cpi\"\n") +
                               LineFailed(a, 1, "Include FilePath=x.cpi"));
        ::unsetenv("PVLIB_HOME");
    }
}

TEST(CpiInclude, FoundBesideTheIncluderOrUnderTheHome) {
    TempDir dir, home;
    TempDir elsewhere;
    const std::string written = elsewhere.Write("abs.cpi", "DefineCpuType Written ISets=A64\n");
    const std::string a = dir.Write("a.txt", "Include FilePath=" + written +
                                                 "\n"
                                                 "Include FilePath=types.cpi\n"
                                                 "Include FilePath=lib/more.cpi\n"
                                                 "Defaults ISet=A32 Cpi=3 CpuType=Mine\n"
                                                 "Defaults ISet=A32 Cpi=4 CpuType=Theirs\n");
    dir.Write("types.cpi", "DefineCpuType Mine ISets=A32\n");
    // Write only opens a file and creates no folders, so lib has to exist first.
    std::filesystem::create_directory(home.Path() + "/lib");
    home.Write("lib/more.cpi",
               "DefineCpuType Theirs ISets=*\nDefineClass K Mask=1 Value=1 ISet=*\n");
    ::setenv("PVLIB_HOME", home.Path().c_str(), 1);
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(p.ReadFile(a), 0) << c.Err();
    ::unsetenv("PVLIB_HOME");
    const CpiDescription& d = p.Description;
    // Types arrive in the order of the Include lines, which makes the indexes below dependable.
    ASSERT_EQ(d.CpuTypes.size(), 3u);
    EXPECT_EQ(d.CpuTypes[0].Name, "Written");
    EXPECT_EQ(d.CpuTypes[1].Name, "Mine");
    EXPECT_EQ(d.CpuTypes[2].Name, "Theirs");
    ASSERT_EQ(d.Classes.size(), 1u);
    EXPECT_EQ(d.Defaults.size(), 2u);
}

TEST(CpiInclude, AnErrorInsideIsReportedAtEveryLevel) {
    TempDir dir;
    const std::string a = dir.Write("a.txt", "# top\nInclude FilePath=b.cpi\n");
    const std::string b = dir.Write("b.cpi", "Include FilePath=c.cpi\n");
    const std::string c = dir.Write("c.cpi", "DefineCpuType Good ISets=A32\nDefineCpuType Bad\n");
    Captured cap;
    CPIPerClassParser p;
    EXPECT_EQ(p.ReadFile(a), -1);
    EXPECT_EQ(cap.Err(), Plain(c, 2, "Missing CPU Type Name property") +
                             LineFailed(c, 2, "DefineCpuType Bad") +
                             LineFailed(b, 1, "Include FilePath=c.cpi") +
                             LineFailed(a, 2, "Include FilePath=b.cpi"));
}

// Types pass from an included file to its includer but not the other way: b.cpi is read with type
// names of its own, so Outer is unknown there although a.txt defined it one line earlier.
TEST(CpiInclude, IncludedFilesSeeOnlyTheirOwnTypes) {
    TempDir dir;
    const std::string a =
        dir.Write("a.txt", "DefineCpuType Outer ISets=*\nInclude FilePath=b.cpi\n");
    const std::string b = dir.Write("b.cpi", "Defaults ISet=* Cpi=2 CpuType=Outer\n");
    Captured c;
    CPIPerClassParser p;
    EXPECT_EQ(p.ReadFile(a), -1);
    EXPECT_EQ(c.Err(),
              "Unknown Cpu Type: 'Outer' (Any user defined CPU Types must be defined "
              "before use)\n" +
                  LineFailed(b, 1, "Defaults ISet=* Cpi=2 CpuType=Outer") +
                  LineFailed(a, 2, "Include FilePath=b.cpi"));
}

// b.cpi is valid alone. The clash between set "*" and A32 appears when its records are merged, so
// only the Include line in a.txt is reported.
TEST(CpiInclude, AMergeClashFailsTheIncludeLine) {
    TempDir dir;
    const std::string a =
        dir.Write("a.txt", "DefineClass K Mask=1 Value=1 ISet=A32\nInclude FilePath=b.cpi\n");
    dir.Write("b.cpi", "DefineClass K Mask=2 Value=2 ISet=*\n");
    Captured c;
    CPIPerClassParser p;
    EXPECT_EQ(p.ReadFile(a), -1);
    EXPECT_EQ(c.Err(), std::string("ERROR: The same name \"K\" is used within the same "
                                   "instruction set and CPU type.\n") +
                           LineFailed(a, 2, "Include FilePath=b.cpi"));
}

TEST(CpiInclude, ACycleEndsAtTheLineThatWouldStartIt) {
    TempDir dir;
    const std::string a = dir.Write("a.txt", "Include FilePath=b.cpi\n");
    const std::string b = dir.Write("b.cpi", "\nInclude FilePath=a.txt\n");
    Captured c;
    CPIPerClassParser p;
    EXPECT_EQ(p.ReadFile(a), -1);
    EXPECT_EQ(c.Err(), Plain(b, 2, "Include of \"" + a + "\" would start a cycle") +
                           LineFailed(b, 2, "Include FilePath=a.txt") +
                           LineFailed(a, 1, "Include FilePath=b.cpi"));

    // The shortest cycle, a file that includes itself, is stopped at its first line.
    const std::string self = dir.Write("self.cpi", "Include FilePath=self.cpi\n");
    Captured c2;
    CPIPerClassParser q;
    EXPECT_EQ(q.ReadFile(self), -1);
    EXPECT_EQ(c2.Err(), Plain(self, 1, "Include of \"" + self + "\" would start a cycle") +
                            LineFailed(self, 1, "Include FilePath=self.cpi"));
}

// A chain of n has n Include lines and n + 1 files. With 32 the type in the last file arrives;
// with 33 the line in f32.cpi is refused.
TEST(CpiInclude, NestingEndsBelowThirtyTwoLevels) {
    // f0 includes f1, ..., f(n-1) includes fn.
    const auto chain = [](const TempDir& dir, int n) {
        for (int i = 0; i < n; ++i)
            dir.Write("f" + std::to_string(i) + ".cpi",
                      "Include FilePath=f" + std::to_string(i + 1) + ".cpi\n");
        dir.Write("f" + std::to_string(n) + ".cpi", "DefineCpuType Deep ISets=A32\n");
        return dir.Path() + "/f0.cpi";
    };
    {
        TempDir dir;
        Captured c;
        CPIPerClassParser p;
        ASSERT_EQ(p.ReadFile(chain(dir, CPIPerClassParser::kMaxIncludeDepth)), 0) << c.Err();
        EXPECT_EQ(p.Description.CpuTypes.size(), 1u);
    }
    {
        TempDir dir;
        const int n = CPIPerClassParser::kMaxIncludeDepth + 1;
        Captured c;
        CPIPerClassParser p;
        EXPECT_EQ(p.ReadFile(chain(dir, n)), -1);
        // The file name and the message both spell out 32, so a changed kMaxIncludeDepth needs
        // changes here too.
        const std::string last = dir.Path() + "/f32.cpi";
        std::string expected = Plain(last, 1, "Include nesting deeper than 32");
        // Runs from f32 back to f0, 33 lines: the refused Include first, then each one that led to
        // it.
        for (int i = n - 1; i >= 0; --i)
            expected += LineFailed(dir.Path() + "/f" + std::to_string(i) + ".cpi", 1,
                                   "Include FilePath=f" + std::to_string(i + 1) + ".cpi");
        EXPECT_EQ(c.Err(), expected);
    }
}

// b.cpi has no class Load of its own, so its group can be expanded only after the merge into
// a.txt. The DefineCpi line names Mem_C before that group exists, and the CPI still reaches its
// classes.
TEST(CpiInclude, IncludedGroupsMixClassesOfTheIncluder) {
    TempDir dir;
    const std::string a = dir.Write("a.txt",
                                    "DefineClass Load Mask=0xF0000000 Value=0x40000000 ISet=A32\n"
                                    "Include FilePath=b.cpi\n"
                                    "DefineCpi Mem_C ISet=A32 Cpi=3\n");
    dir.Write("b.cpi",
              "DefineMixIn Cond Mask=0x0F000000 Value=0x01000000 Suffix=C\n"
              "DefineGroup Mem ISet=A32 Classes=Load Mix=Cond\n");
    Captured c;
    CPIPerClassParser p;
    ASSERT_EQ(p.ReadFile(a), 0) << c.Err();
    const CpiDescription& d = p.Description;
    ASSERT_EQ(d.Classes.size(), 2u);
    EXPECT_EQ(d.Classes[1].Name, "Load_C");
    ASSERT_EQ(d.Groups.size(), 2u);
    EXPECT_EQ(d.Groups[1].Name, "Mem_C");
    Mappings m;
    ASSERT_TRUE(m.AddDescription(d)) << c.Err();
    // Load_C has mask 0xFF000000 and value 0x41000000, so this opcode gets 3 through Mem_C. The
    // opcode below matches only Load, for which no CPI or default is given, and gets 1.
    EXPECT_EQ(m.DefaultProfile.GetCpi(0x41000000, Utils::ISetA32), 3.0);
    EXPECT_EQ(m.DefaultProfile.GetCpi(0x40000000, Utils::ISetA32), 1.0);
}
