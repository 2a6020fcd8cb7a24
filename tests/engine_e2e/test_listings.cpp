// The instance, memory and register listings of the test platform program against golden
// files, and what a listing does to the run.
#include "tests/engine_e2e/E2eSupport.h"

using namespace e2e;

namespace {

std::string golden(const std::string& name) {
    return readFile(qntest::sourceDir() + "/tests/engine_e2e/golden/" + name);
}

struct ListingCase {
    const char* option;
    const char* goldenFile;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.option; }

}  // namespace

class Listings : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listings, MatchTheGoldenFileOnStandardOutputAndInTheOutputFile) {
    const ListingCase& c = GetParam();
    const std::string expected = golden(c.goldenFile);
    ASSERT_FALSE(expected.empty());
    // No limit: the listing itself ends the run.
    RunResult r = run({c.option});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find(expected), std::string::npos) << "expected:\n" << expected << "\n" << r;

    TempDir dir;
    const std::string file = dir.file("listing.txt");
    r = run({c.option, "--output", file});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_EQ(readFile(file), expected) << r;
    EXPECT_EQ(r.out.find(expected), std::string::npos) << "also on standard output\n" << r;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Listings,
    ::testing::Values(ListingCase{"--list-instances", "list-instances.txt"},
                      ListingCase{"--list-memory", "list-memory.txt"},
                      ListingCase{"--list-regs", "list-regs.txt"},
                      // Without differences the checks print what the listing prints.
                      ListingCase{"--check-regs", "list-regs.txt"}),
    [](const auto& info) {
        std::string n = info.param.option + 2;
        n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
        return n;
    });

TEST(Listings, AllRequestedListingsReachOneOutputFileInTheirOrder) {
    TempDir dir;
    const std::string file = dir.file("all.txt");
    const RunResult r = run({"--list-regs", "--list-memory", "--list-instances", "-o", file});
    ASSERT_EQ(r.status, 0) << r;
    // Instances, then memory, then registers, whatever the order of the options.
    EXPECT_EQ(readFile(file),
              golden("list-instances.txt") + golden("list-memory.txt") + golden("list-regs.txt"))
        << r;
}

TEST(Listings, EndTheRunWithoutLimitsBreakpointsOrDumps) {
    TempDir dir;
    const std::string dump = dir.file("dump.bin");
    // Without the listing the dump would be written, and the limit thread would report the
    // wall-clock limit of 0 at once.
    const RunResult r = run({"--list-instances", "-b", kCpu0 + "=0x100", "--dump",
                             "cpu0=" + dump + "@0x0,16", "--timelimit", "0"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(fileExists(dump)) << r;
    EXPECT_FALSE(r.has("Run time has been exceeded")) << r;
    const CoreEnd cpu0 = coreEnd(r, kCpu0);
    if (cpu0.found) {
        EXPECT_EQ(cpu0.instructions, 0u) << r;
    }
}
