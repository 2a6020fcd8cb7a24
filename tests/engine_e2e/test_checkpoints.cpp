// --save DIR and --restore DIR of the test platform program: the stream files in the
// directory and the state a restored run starts from.
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "tests/engine_e2e/E2eSupport.h"

using namespace e2e;

namespace {

// Collects into a set, so the order in which readdir returns entries does not matter to the
// comparisons. A directory that cannot be opened yields an empty set, the same as an empty
// directory; the expected sets below are never empty, so either case fails the test.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

}  // namespace

TEST(Checkpoints, SaveOneFilePerStreamNamedAfterTheInstance) {
    TempDir dir;
    // sub() makes the directory, which --save needs to find in place; file() only names a path.
    const std::string cp = dir.sub("cp");
    const RunResult r = run({"--save", cp, "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has("did not save correctly")) << r;
    // The cores' stream "core"; the top has no checkpoint interface; the engine keeps the
    // run's parameters.
    EXPECT_EQ(entries(cp), (std::set<std::string>{kCpu0 + "-core", kCpu1 + "-core",
                                                  "SIMULATIONENGINE-parameters"}))
        << r;
    const CoreState s = coreState(cp + "/" + kCpu0 + "-core");
    // A core starts at PC 0 and advances 4 bytes per instruction, so the 100 instructions of one
    // microsecond end at 100 * 4 = 400.
    EXPECT_EQ(s.pc, 400u) << readFile(cp + "/" + kCpu0 + "-core");
    EXPECT_EQ(s.instructions, 100u);
    EXPECT_EQ(s.label, "idle");
    // Each stream names its component's target.
    EXPECT_NE(readFile(cp + "/" + kCpu0 + "-core").find("\"component\" : \"TestCore\","),
              std::string::npos)
        << readFile(cp + "/" + kCpu0 + "-core").substr(0, 200);
}

// Chains two runs through two checkpoints: the first run saves a state with distinctive values,
// the second restores it under conflicting options and saves again. The second checkpoint exposes
// memory, step and label, which the end-of-run reports do not show.
TEST(Checkpoints, ARestoredRunStartsFromTheSavedStateOverLoadingAndStart) {
    TempDir dir;
    const std::string first = dir.sub("first"), second = dir.sub("second");
    const std::string app = dir.file("app.txt"), other = dir.file("other.txt");
    writeFile(app, appImage(0x1000, 0x1000, {0xca, 0xfe}));
    writeFile(other, appImage(0x3000, 0x3000, {0x01}));
    RunResult r = run({"-a", "cpu0=" + app, "-C", "cpu0.pc_step=8", "-C", "cpu1.label=saved",
                       "--save", first, "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    // With a step of 8, cpu0 ends at 0x1000 + 800 = 0x1320. Asserted first because the totals
    // checked after the restore build on it.
    ASSERT_EQ(coreEnd(r, kCpu0).pc, 0x1000u + 100 * 8) << r;

    // A start address and a parameter of the second run are overridden by the state; its
    // image is not loaded, and the run says so.
    r = run({"--restore", first, "-a", "cpu0=" + other, "--start", kCpu0 + "=0x5000", "-C",
             "cpu1.label=fresh", "--save", second, "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_FALSE(r.has("did not restore correctly")) << r;
    EXPECT_TRUE(r.has("Application '" + other + "' for '")) << r;
    EXPECT_TRUE(r.has("' is not loaded: the run starts from the state restored from checkpoint '" +
                      first + "'"))
        << r;
    // Counts carry on across the restore: 100 saved plus 100 new instructions make 200. cpu0
    // therefore reaches 0x1000 + 200 * 8 = 0x1640, while cpu1 keeps the default step of 4 and
    // reaches 800.
    const CoreEnd cpu0 = coreEnd(r, kCpu0), cpu1 = coreEnd(r, kCpu1);
    EXPECT_EQ(cpu0.pc, 0x1000u + 200 * 8) << r;
    EXPECT_EQ(cpu0.instructions, 200u) << r;
    EXPECT_EQ(cpu1.pc, 800u) << r;
    EXPECT_EQ(cpu1.instructions, 200u) << r;
    const CoreState s0 = coreState(second + "/" + kCpu0 + "-core");
    const CoreState s1 = coreState(second + "/" + kCpu1 + "-core");
    // Guards the indexing below, which would read out of bounds if no program memory had been
    // parsed from the stream.
    ASSERT_EQ(s0.program.size(), 0x10000u) << r;
    EXPECT_EQ(s0.program[0x1000], 0xca);
    EXPECT_EQ(s0.program[0x1001], 0xfe);
    EXPECT_EQ(s0.program[0x3000], 0) << "the second run's image was loaded";
    // The second command line does not pass pc_step, so 8 can only come from the restored state.
    EXPECT_EQ(s0.pcStep, 8u);
    EXPECT_EQ(s1.label, "saved");
}

TEST(Checkpoints, AStreamThatCannotBeWrittenFailsTheSaveAndLeavesTheDirectory) {
    TempDir dir;
    const std::string cp = dir.sub("cp");
    // A directory where cpu0's stream file would go.
    dir.sub("cp/" + kCpu0 + "-core");
    const RunResult r = run({"--save", cp, "--simlimit", kOneMicrosecond});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.has(report("save command failed",
                             "Checkpoint not saved to \"" + cp + "\": \"" + cp + "/" + kCpu0 +
                                 "-core\" stands where a stream file goes (" +
                                 std::strerror(EISDIR) + "); what was there before is kept")))
        << r;
    // Neither cpu1's stream nor the engine's parameters may be left behind: one blocked stream
    // means no new file at all.
    EXPECT_EQ(entries(cp), (std::set<std::string>{kCpu0 + "-core"})) << r;
}

TEST(Checkpoints, AMissingStreamFailsTheRestoreAndTheRunDoesNotStart) {
    TempDir dir;
    const std::string cp = dir.sub("cp");
    RunResult r = run({"--save", cp, "--simlimit", kOneMicrosecond});
    ASSERT_EQ(r.status, 0) << r;
    // Only cpu1's stream is removed; cpu0's stays intact, so the checks below can tell that the
    // failure is reported for cpu1 alone.
    ASSERT_EQ(std::remove((cp + "/" + kCpu1 + "-core").c_str()), 0) << r;
    r = run({"--restore", cp, "--simlimit", kOneMicrosecond});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(r.has(report("restore command failed",
                             "Target " + kCpu1 + " checkpoint did not restore correctly.\n")))
        << r;
    EXPECT_TRUE(r.has("Target " + kCpu1 + ": stream \"core\", file \"" + cp + "/" + kCpu1 +
                      "-core\": " + std::strerror(ENOENT) + "; Failed to read stream"))
        << r;
    EXPECT_TRUE(r.has("Checkpoint \"" + cp + "\" not restored: the simulation does not start"))
        << r;
    EXPECT_FALSE(r.has("Target " + kCpu0 + " checkpoint did not restore")) << r;
    // Restored, cpu0 stands where the first run left it: nothing ran.
    EXPECT_NE(coreEnd(r, kCpu0).instructions, 200u) << r;
}

TEST(Checkpoints, TheDirectoriesMustExist) {
    TempDir dir;
    for (const char* option : {"--save", "--restore"}) {
        // file() does not create anything, so the path passed to either option does not exist.
        const RunResult r = run({option, dir.file("missing"), "--simlimit", kOneMicrosecond});
        EXPECT_NE(r.status, 0) << r;
        EXPECT_TRUE(r.has("The input argument provided is not a directory")) << r;
    }
}
