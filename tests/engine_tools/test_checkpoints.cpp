// Checkpoint save and restore through real stream files: the stream interface a component gets,
// the file layout of a checkpoint directory, a round trip of real target state, the reports of
// components whose save or restore fails, a save that fails or replaces an earlier checkpoint,
// and the saved parameters a restore compares.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "ToolsBench.h"

using namespace toolstest;
using vov::EngineCheckpoints;
using vov::VOVStreamInterface;

namespace {

// Refused opens and failed transfers both come back as this one value. Handles start at 0 and byte
// counts are never negative, so it cannot be mistaken for either of them.
constexpr int32_t kFailed = -1;

// One stream object serves this whole test and its handle numbers keep counting up: state 0, log
// 1, more 2, in 3, missing 4. An extra successful open added in the middle shifts the numbers
// expected after it.
TEST(VOVStreamInterface, NamesHandlesAndFiles) {
    ScratchDir dir;
    VOVStreamInterface streams(dir.path(), "board.uart0");

    // ObtainInterface hands out a CAInterface pointer, so the object's address is converted along
    // the path through StreamInterface before the two are compared.
    EXPECT_EQ(streams.ObtainInterface("StreamInterface0", 0, nullptr),
              static_cast<ksnapi::CAInterface*>(static_cast<cp::StreamInterface*>(&streams)));
    EXPECT_NE(streams.ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), nullptr);
    // The name is the one accepted above. Only the revision differs, and revision 1 gets a null
    // pointer.
    EXPECT_EQ(streams.ObtainInterface("StreamInterface0", 1, nullptr), nullptr);

    // Refused names make nothing and use no handle.
    for (const char* name :
         {"State.json", "state-1", "a/b", "a b", "\xc3\xa9t\xc3\xa9", "..\x7f"}) {
        // The names cover an upper-case letter, a hyphen, a slash, a space, bytes outside ASCII
        // and the DEL character. The names accepted further down use lower-case letters, digits,
        // dots and underscores.
        EXPECT_EQ(streams.open(name, 1), kFailed) << name;
    }
    EXPECT_EQ(streams.open(nullptr, 1), kFailed);
    // The modes used in this test are 0 to read, 1 to write a stream afresh and 2 to append.
    EXPECT_EQ(streams.open("state.json", 3), kFailed);  // no such mode

    const int32_t state = streams.open("state.json", 1);
    const int32_t log = streams.open("log_2.txt", 1);
    // Handle 0 is the proof that the refused opens above took no number.
    EXPECT_EQ(state, 0);
    EXPECT_EQ(log, 1);
    EXPECT_EQ(streams.write(state, "{}", 2), 2);
    // The literal is only two bytes long, so the length has to be refused before the buffer is
    // touched. kMaxTransfer itself is already too much: the limit is exclusive.
    EXPECT_EQ(streams.write(state, "x", VOVStreamInterface::kMaxTransfer), kFailed);
    streams.close(state);
    EXPECT_EQ(streams.write(state, "{}", 2), kFailed);  // closed stays unknown
    streams.close(state);                               // and closing again is harmless
    EXPECT_EQ(streams.write(log, "one\n", 4), 4);
    streams.close(log);
    // The file name is the component name, a hyphen and the stream name. Because a stream name
    // cannot contain a hyphen, the last hyphen in the file name marks where the component ends.
    EXPECT_EQ(readFile(dir / "board.uart0-state.json"), "{}");
    EXPECT_EQ(readFile(dir / "board.uart0-log_2.txt"), "one\n");

    // Append adds at the end and reports what it added; a read sees it all, then 0.
    const int32_t more = streams.open("log_2.txt", 2);
    EXPECT_EQ(more, 2);  // handles are never given out again
    EXPECT_EQ(streams.write(more, "two\n", 4), 4);
    streams.close(more);
    const int32_t in = streams.open("log_2.txt", 0);
    char buffer[16] = {};
    // The stream holds 8 bytes. The first read takes 5, the second asks for 11 and gets the 3 that
    // are left, and both reads after that return 0. The end of a stream is therefore a short count
    // or 0, not kFailed, however often it is read.
    EXPECT_EQ(streams.read(in, buffer, 5), 5);
    EXPECT_EQ(streams.read(in, buffer + 5, 16 - 5), 3);
    EXPECT_EQ(std::string(buffer, 8), "one\ntwo\n");
    EXPECT_EQ(streams.read(in, buffer, 4), 0);
    EXPECT_EQ(streams.read(in, buffer, 4), 0);
    // The length is checked even at the end of the stream, where there would be nothing left to
    // copy.
    EXPECT_EQ(streams.read(in, buffer, VOVStreamInterface::kMaxTransfer), kFailed);

    // A missing stream opens as a failed stream: a handle whose transfers fail.
    const int32_t missing = streams.open("missing.json", 0);
    // Handles 0 to 3 are used up, and a stream whose file cannot be opened still takes the next
    // one, 4. This differs from a refused name, which returns kFailed and leaves the count alone.
    EXPECT_EQ(missing, 4);
    EXPECT_EQ(streams.read(missing, buffer, 4), kFailed);
    // A number that was never handed out fails in the same way as a closed handle or a failed
    // stream.
    EXPECT_EQ(streams.read(99, buffer, 4), kFailed);
    EXPECT_FALSE(fileExists(dir / "board.uart0-missing.json"));

    // Several components' streams live side by side in one directory.
    VOVStreamInterface other(dir.path(), "board.cpu0");
    // Each stream object counts its own handles, so this one starts at 0 again although it shares
    // the directory.
    EXPECT_EQ(other.open("state.json", 1), 0);
    EXPECT_EQ(other.streamPath("state.json"), dir / "board.cpu0-state.json");
    {
        // The largest piece the framework cuts a long transfer into is accepted.
        const size_t piece = cp::StreamInterface::kMaxPiece;
        // The mapping only has to be a valid address range of the full piece size. MAP_NORESERVE
        // keeps the system from setting swap space aside for it, and only pages that are touched
        // take memory.
        void* big = mmap(nullptr, piece, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(big, MAP_FAILED);
        const int32_t again = streams.open("log_2.txt", 0);
        // A request of kMaxPiece is accepted where kMaxTransfer was refused, so the framework's
        // piece size has to stay below the stream's limit. The count returned is what the file
        // holds, 8, not what was asked for.
        EXPECT_EQ(streams.read(again, big, cp::StreamInterface::kMaxPiece), 8);
        // The string copies the bytes out of the mapping, so it has to be built before munmap.
        EXPECT_EQ(std::string(static_cast<char*>(big), 8), "one\ntwo\n");
        streams.close(again);
        munmap(big, piece);
    }
}

TEST(VOVStreamInterface, TheDestructorClosesWhatIsStillOpen) {
    ScratchDir dir;
    {
        // The handle is deliberately not closed. Leaving the inner block destroys the stream
        // object, and the file is read only after that, so the three bytes are there only if the
        // destructor has written them out.
        VOVStreamInterface streams(dir.path(), "c");
        const int32_t h = streams.open("data.bin", 1);
        EXPECT_EQ(streams.write(h, "abc", 3), 3);
    }
    EXPECT_EQ(readFile(dir / "c-data.bin"), "abc");
    // In a missing directory every stream is a failed one.
    VOVStreamInterface nowhere(dir / "gone", "c");
    const int32_t h = nowhere.open("data.bin", 1);
    // The name is a valid one, so open still gives handle 0. The failure shows only at the first
    // transfer, so a component has to check its transfers and not just the handle.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(nowhere.write(h, "abc", 3), kFailed);
}

// Members are built in the order they are declared, so engine has to stay above checkpoints, which
// is constructed from it.
struct Bench {
    ReportLog log;
    EngineDouble engine;
    EngineCheckpoints checkpoints{engine};
    TestTarget cpu0{"board.cpu0"}, cpu1{"board.cpu1"};
    TestTarget plain{"board.plain", false};  // no checkpoint interface

    // Only the two cpu targets take part in a checkpoint. The tests that expect an empty log also
    // show that a target without a checkpoint interface and a null target are passed over without
    // a report.
    Bench() {
        engine.addTarget("board.cpu0", &cpu0, true);
        engine.addTarget("board.plain", &plain, false);
        engine.addTarget("board.cpu1", &cpu1, true);
        engine.addTarget("board.ghost", nullptr, false);  // no debug interface
    }
};

// Overwrites every value that the round trip compares, so that a restore which skips one is
// noticed. Seed 1 gives pc 0xDEAD0001, ram bytes of 0x01 and code bytes of 0xFE, while cpsr
// becomes 0 whatever the seed.
void scramble(TestTarget& t, uint8_t seed) {
    t.r0 = seed;
    t.pc = 0xDEAD0000u + seed;
    t.cpsr = 0;
    for (auto& b : t.ram) b = seed;
    for (auto& b : t.code) b = static_cast<uint8_t>(~seed);
}

TEST(EngineCheckpoints, ARestoreBringsBackEverySavedValue) {
    ScratchDir dir;
    Bench b;
    b.cpu0.pc = 0x8000;
    b.cpu0.ram[5] = 0xA5;
    b.cpu1.r0 = 0x22222222;
    // Offset 0x2FFF is the last byte of the 0x3000 bytes of code memory, so a transfer that loses
    // its tail would show.
    b.cpu1.code[0x2FFF] = 0x5A;
    // Plain auto makes copies, so these snapshots keep the saved values while scramble overwrites
    // the targets.
    const auto r0 = b.cpu0.r0, cpsr0 = b.cpu0.cpsr;
    const auto ram0 = b.cpu0.ram, code0 = b.cpu0.code, ram1 = b.cpu1.ram, code1 = b.cpu1.code;

    b.checkpoints.setSaveDirectory(dir.path());
    EXPECT_EQ(b.checkpoints.saveDirectory(), dir.path());
    b.checkpoints.saveCheckpoint();
    EXPECT_TRUE(b.log.take().empty());
    for (const char* file : {"board.cpu0-state.json", "board.cpu0-code.bin",
                             "board.cpu1-state.json", "board.cpu1-code.bin"})
        EXPECT_TRUE(fileExists(dir / file)) << file;
    EXPECT_FALSE(fileExists(dir / "board.plain-state.json"));
    // The code stream is the raw memory image, byte for byte, with no header. The registers go
    // into the JSON stream instead.
    EXPECT_EQ(readFile(dir / "board.cpu0-code.bin"), std::string(code0.begin(), code0.end()));
    // The JSON holds numbers in decimal: the pc of 0x8000 set above appears as 32768.
    EXPECT_NE(readFile(dir / "board.cpu0-state.json").find("\"pc\" : 32768"), std::string::npos);

    // What loading and --start did after the save is overwritten by the restore.
    scramble(b.cpu0, 1);
    scramble(b.cpu1, 2);
    b.checkpoints.setRestoreDirectory(dir.path());
    b.checkpoints.restoreCheckpoint();
    EXPECT_TRUE(b.log.take().empty());
    EXPECT_EQ(b.cpu0.r0, r0);
    EXPECT_EQ(b.cpu0.pc, 0x8000u);
    EXPECT_EQ(b.cpu0.cpsr, cpsr0);
    EXPECT_EQ(b.cpu0.ram, ram0);
    EXPECT_EQ(b.cpu0.code, code0);
    EXPECT_EQ(b.cpu1.r0, 0x22222222u);
    EXPECT_EQ(b.cpu1.ram, ram1);
    EXPECT_EQ(b.cpu1.code, code1);
}

TEST(EngineCheckpoints, FailingComponentsAreNamedWithTheirStreamAndFile) {
    ScratchDir dir;
    Bench b;
    // A save directory that is gone when the run ends: every target is named, with the file
    // it could not make, and the save as a whole fails.
    const std::string gone = dir / "gone";
    // The directory is never created. Setting it reports nothing; the trouble comes out when the
    // checkpoint is saved.
    b.checkpoints.setSaveDirectory(gone);
    EXPECT_FALSE(b.checkpoints.saveCheckpoint());
    // The wording of a system error belongs to the C library, so the expected text is asked for
    // here instead of being spelled out.
    const std::string missing = std::strerror(ENOENT);
    // Comparing whole vectors fixes the number and order of the reports as well as their text.
    // Each failing target gives a warning followed by an error with the reason, in the order the
    // targets were added, and one error about the checkpoint as a whole comes last.
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{
                  warning("save command failed",
                          "Target board.cpu0 checkpoint did not save correctly.\n"),
                  error("save command failed", "Target board.cpu0: stream \"code.bin\", file \"" +
                                                   gone + "/board.cpu0-code.bin\": " + missing +
                                                   "; code.bin transfer failed; Failed to write "
                                                   "stream \"state.json\""),
                  warning("save command failed",
                          "Target board.cpu1 checkpoint did not save correctly.\n"),
                  error("save command failed", "Target board.cpu1: stream \"code.bin\", file \"" +
                                                   gone + "/board.cpu1-code.bin\": " + missing +
                                                   "; code.bin transfer failed; Failed to write "
                                                   "stream \"state.json\""),
                  error("save command failed", "Checkpoint not saved to \"" + gone + "\": " +
                                                   missing + "; what was there before is kept"),
              }));
    // A failed save does not create the missing directory on its way out.
    EXPECT_FALSE(fileExists(gone));

    // Damaged streams of one target: that one is named with the stream, the file and what is
    // wrong, the other is restored all the same, and the restore as a whole fails.
    b.checkpoints.setSaveDirectory(dir.path());
    ASSERT_TRUE(b.checkpoints.saveCheckpoint());
    // The two files belong to different targets, so each case damages one target and leaves the
    // other intact.
    const std::string state = dir / "board.cpu0-state.json", code = dir / "board.cpu1-code.bin";
    const std::string savedState = readFile(state), savedCode = readFile(code);
    // The file of a case decides which target is expected to fail. The byte counts in the reasons
    // are the lengths of the damaged files: the broken JSON text has 16 characters, and the cut
    // raw stream keeps 100 bytes.
    struct Case {
        const char* what;
        std::string file, bytes;  // written over the saved file; "-" removes it
        std::string reason;
    } const cases[] = {
        {"a stream that is not JSON", state, "{ \"component\" : ",
         "Target board.cpu0: stream \"state.json\", file \"" + state +
             "\": Error parsing JSON; the file ends after 16 bytes"},
        {"a missing stream", state, "-",
         "Target board.cpu0: stream \"state.json\", file \"" + state + "\": " + missing +
             "; Failed to read stream"},
        {"a raw stream cut short", code, savedCode.substr(0, 100),
         "Target board.cpu1: stream \"code.bin\", file \"" + code +
             "\": code.bin transfer failed; the file ends after 100 bytes"},
    };
    b.checkpoints.setRestoreDirectory(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are put back at the start of every turn, so damage from the turn before, a
        // removed file included, does not carry over.
        writeFile(state, savedState);
        writeFile(code, savedCode);
        if (c.bytes == "-")
            std::remove(c.file.c_str());
        else
            writeFile(c.file, c.bytes);
        const bool cpu0Damaged = c.file == state;
        // This copy of the undamaged target's ram is taken before that target is scrambled. The
        // comparison at the end of the turn then shows that it was restored although the other one
        // failed.
        const auto intact = cpu0Damaged ? b.cpu1.ram : b.cpu0.ram;
        scramble(cpu0Damaged ? b.cpu1 : b.cpu0, 9);
        EXPECT_FALSE(b.checkpoints.restoreCheckpoint());
        const std::string target = cpu0Damaged ? "board.cpu0" : "board.cpu1";
        EXPECT_EQ(b.log.take(),
                  (std::vector<Report>{
                      warning("restore command failed",
                              "Target " + target + " checkpoint did not restore correctly.\n"),
                      error("restore command failed", c.reason),
                      error("restore command failed",
                            "Checkpoint \"" + dir.path() +
                                "\" not restored: the simulation does not start"),
                  }));
        EXPECT_EQ(cpu0Damaged ? b.cpu1.ram : b.cpu0.ram, intact);
    }
}

// Every file of a directory, by name.
std::map<std::string, std::string> contentsOf(const std::string& directory) {
    // A map sorts by name, so two snapshots compare equal whatever order the directory iterator
    // delivers. A subdirectory is recorded by a marker only; what is inside it is not compared.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] =
            entry.is_regular_file() ? readFile(entry.path().string()) : "(not a file)";
    return files;
}

// The names in `directory` that a save's new directory would have.
std::vector<std::string> savingDirectoriesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // The text is searched for anywhere in the name, so it matches both kinds of directory:
        // \".cp.saving.\" beside the target and \".saving.\" inside it.
        if (name.find(".saving.") != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST(EngineCheckpoints, ASaveThatFailsLeavesTheEarlierCheckpointAsItWas) {
    ScratchDir dir;
    Bench b;
    const std::string target = dir / "cp";
    std::filesystem::create_directory(target);
    b.checkpoints.setSaveDirectory(target);
    ASSERT_TRUE(b.checkpoints.saveCheckpoint());
    ASSERT_TRUE(b.log.take().empty());
    const auto earlier = contentsOf(target);

    // The second save stops at a file-size limit inside its code stream (as a full disk
    // would): nothing of it is seen in the directory.
    scramble(b.cpu0, 3);
    scramble(b.cpu1, 4);
    struct rlimit before;
    // The limit holds for the whole process, so the old value is kept to be put back after the
    // save.
    getrlimit(RLIMIT_FSIZE, &before);
    struct rlimit limit = before;
    // A write beyond 0x2000 (8192) bytes fails, so the code stream of 0x3000 (12288) bytes breaks
    // off part way. Only the soft limit is lowered, which is why it can be raised again without
    // special rights.
    limit.rlim_cur = 0x2000;  // below the code memory's 0x3000 bytes
    // By default this signal ends the process when a file outgrows the limit. Once it is ignored,
    // the write fails with EFBIG instead, and the save can report it.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    // The result is stored and checked later, because the limit and the signal have to be back to
    // normal before an expectation can write output or leave the test.
    const bool saved = b.checkpoints.saveCheckpoint();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(saved);
    const std::vector<Report> reports = b.log.take();
    ASSERT_FALSE(reports.empty());
    // The first entry is the warning for board.cpu0, and its error with the reason follows at
    // index 1. The file named is the one in the target directory, where the user would look for
    // it.
    EXPECT_EQ(reports[1], error("save command failed",
                                "Target board.cpu0: stream \"code.bin\", file \"" + target +
                                    "/board.cpu0-code.bin\": " + std::strerror(EFBIG) +
                                    "; code.bin transfer failed; Failed to write stream "
                                    "\"state.json\""));
    EXPECT_EQ(reports.back(),
              error("save command failed",
                    "Checkpoint not saved to \"" + target + "\": what was there before is kept"));
    // The files are compared in full, so this also catches extra files as well as changed ones.
    EXPECT_EQ(contentsOf(target), earlier);
    EXPECT_TRUE(savingDirectoriesIn(dir.path()).empty());
    EXPECT_TRUE(savingDirectoriesIn(target).empty());

    // And the earlier checkpoint restores.
    b.checkpoints.setRestoreDirectory(target);
    EXPECT_TRUE(b.checkpoints.restoreCheckpoint());
    EXPECT_TRUE(b.log.take().empty());
}

TEST(EngineCheckpoints, ASaveReplacesTheStreamsAndKeepsWhatElseIsThere) {
    ScratchDir dir;
    Bench b;
    const std::string target = dir / "cp";
    std::filesystem::create_directory(target);
    // The mode is set explicitly because the one a new directory gets depends on the umask. It is
    // compared after the save.
    chmod(target.c_str(), 0750);
    writeFile(target + "/notes.txt", "mine");
    writeFile(target + "/board.gone-state.json", "{}");  // a component this run lacks
    std::filesystem::create_directory(target + "/more");
    writeFile(target + "/board.cpu0-state.json", "old");
    // What a save of an ended process left behind, beside the target and inside it.
    const pid_t ended = fork();
    // The child is needed only for its process id. It leaves through _exit so that it neither runs
    // the test program's exit handlers nor flushes copies of its buffered output.
    if (ended == 0) _exit(0);
    // Until it is waited for, an ended child still occupies its process id. Only after this call
    // does the id name no process, which is what makes the directories below leftovers.
    waitpid(ended, nullptr, 0);
    const std::string left = dir / (".cp.saving." + std::to_string(ended) + ".abcdef");
    const std::string leftInside = target + "/.saving." + std::to_string(ended) + ".abcdef";
    for (const std::string& d : {left, leftInside}) {
        std::filesystem::create_directory(d);
        writeFile(d + "/board.cpu0-code.bin", "half");
    }
    // The same kind of name, but with the id of this running process, so the directory counts as
    // in use and has to survive the save.
    const std::string alive = dir / (".cp.saving." + std::to_string(getpid()) + ".abcdef");
    std::filesystem::create_directory(alive);

    b.checkpoints.setSaveDirectory(target);
    ASSERT_TRUE(b.checkpoints.saveCheckpoint());
    EXPECT_TRUE(b.log.take().empty());
    EXPECT_EQ(readFile(target + "/notes.txt"), "mine");
    EXPECT_EQ(readFile(target + "/board.gone-state.json"), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(target + "/more"));
    EXPECT_NE(readFile(target + "/board.cpu0-state.json").find("\"pc\" : 0"), std::string::npos);
    EXPECT_TRUE(fileExists(target + "/SIMULATIONENGINE-parameters"));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permission bits, so 0750 is compared with
    // 0750.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // The ended process's leftovers are gone; a live one's are not touched.
    EXPECT_EQ(savingDirectoriesIn(dir.path()),
              std::vector<std::string>{std::filesystem::path(alive).filename().string()});
    EXPECT_TRUE(savingDirectoriesIn(target).empty());

    // Saving into the working directory: it stays the working directory.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(target.c_str()), 0);
    b.checkpoints.setSaveDirectory(".");
    b.cpu0.pc = 0x1234;
    const bool saved = b.checkpoints.saveCheckpoint();
    char now[4096];
    // Had the save put a new directory in the place of the old one, the process would still be in
    // the old one. The two paths are compared by the directory they lead to, not by their
    // spelling.
    const bool inside =
        getcwd(now, sizeof now) != nullptr && std::filesystem::equivalent(now, target);
    // The working directory is put back before the results are checked, because it is shared by
    // every test in the process.
    ASSERT_EQ(chdir(before), 0);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(b.log.take().empty());
    // 4660 is 0x1234 in decimal, the pc set just before this save, so the second save really
    // replaced the stream.
    EXPECT_NE(readFile(target + "/board.cpu0-state.json").find("\"pc\" : 4660"), std::string::npos);
    EXPECT_EQ(readFile(target + "/notes.txt"), "mine");
    EXPECT_TRUE(savingDirectoriesIn(target).empty());
}

TEST(EngineCheckpoints, ARestoreWarnsOfEveryParameterThatDiffers) {
    ScratchDir dir;
    Bench b;
    b.engine.parameters = {{"board.platform_type", "0"}, {"board.name", "x y"}, {"cpu0.n", "2"}};
    b.checkpoints.setSaveDirectory(dir.path());
    ASSERT_TRUE(b.checkpoints.saveCheckpoint());
    b.checkpoints.setRestoreDirectory(dir.path());

    b.engine.parameters["board.platform_type"] = "1";
    b.engine.parameters["cpu0.n"] = "3";
    b.engine.parameters["cpu0.new"] = "1";  // unknown to the checkpoint: nothing to compare
    // A difference is only warned about and the restore still succeeds. The one parameter that
    // stayed the same, board.name with a space in its value, gives no warning.
    EXPECT_TRUE(b.checkpoints.restoreCheckpoint());
    const std::string saved = "Checkpoint \"" + dir.path() + "\" was saved with ";
    EXPECT_EQ(
        b.log.take(),
        (std::vector<Report>{
            warning("restore configuration differs",
                    saved + "board.platform_type=0; this run has board.platform_type=1"),
            warning("restore configuration differs", saved + "cpu0.n=2; this run has cpu0.n=3"),
        }));

    // The same parameters: nothing said. A checkpoint without them is no whole checkpoint of
    // this program: every save writes them.
    b.engine.parameters = {{"board.platform_type", "0"}, {"board.name", "x y"}, {"cpu0.n", "2"}};
    EXPECT_TRUE(b.checkpoints.restoreCheckpoint());
    EXPECT_TRUE(b.log.take().empty());
    const std::string file = dir / "SIMULATIONENGINE-parameters";
    const std::string parameters = readFile(file);
    std::remove(file.c_str());
    // A missing parameters file fails the restore, while differing or unreadable parameters only
    // cause a warning.
    EXPECT_FALSE(b.checkpoints.restoreCheckpoint());
    EXPECT_EQ(
        b.log.take(),
        (std::vector<Report>{
            warning("restore command failed",
                    "Simulation engine checkpoint did not restore correctly.\n"),
            error("restore command failed",
                  "Target SIMULATIONENGINE: stream \"parameters\", file \"" + file +
                      "\": " + std::strerror(ENOENT) +
                      "; a checkpoint holds the parameters it was saved with"),
            error("restore command failed",
                  "Checkpoint \"" + dir.path() + "\" not restored: the simulation does not start"),
        }));
    writeFile(file, parameters);
    // With the file back, the same object restores without a report: the failure before it left
    // nothing behind.
    EXPECT_TRUE(b.checkpoints.restoreCheckpoint());
    EXPECT_TRUE(b.log.take().empty());
    // Unreadable ones are only not compared.
    writeFile(file, "{ nonsense");
    EXPECT_TRUE(b.checkpoints.restoreCheckpoint());
    EXPECT_EQ(b.log.take(), (std::vector<Report>{warning(
                                "restore configuration differs",
                                "Checkpoint \"" + dir.path() + "\": the saved parameters in \"" +
                                    file + "\" cannot be read; they are not compared")}));
}

// The engine's own state, when the simulation interface offers a checkpoint.
struct EngineState : cp::CheckpointInterface {
    // Set to false, save and restore report failure even though their transfers worked. This gives
    // a failure with no stream error to explain it.
    bool answer = true;
    std::string savedName;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        if (std::strcmp(name, "CheckpointInterface0") == 0) return this;
        return nullptr;
    }
    bool save(cp::StreamInterface* streams) override {
        const int32_t h = streams->open("engine.json", 1);
        const bool ok = streams->write(h, "{}", 2) == 2;
        streams->close(h);
        return answer && ok;
    }
    bool restore(cp::StreamInterface* streams) override {
        // The buffer holds 4 bytes but the stream only 2, so the read runs into the end of the
        // file even when everything is well.
        char text[4] = {};
        const int32_t h = streams->open("engine.json", 0);
        const bool ok = streams->read(h, text, sizeof text) == 2;
        streams->close(h);
        return answer && ok;
    }
};

TEST(EngineCheckpoints, TheEnginesOwnStateGoesUnderItsOwnName) {
    ScratchDir dir;
    ReportLog log;
    EngineDouble engine;
    EngineState state;
    EngineCheckpoints checkpoints(engine);
    checkpoints.setSaveDirectory(dir.path());
    checkpoints.setRestoreDirectory(dir.path());
    checkpoints.saveCheckpoint();  // no simulation interface: nothing
    EXPECT_FALSE(fileExists(dir / "SIMULATIONENGINE-engine.json"));

    // The simulation interface is set after checkpoints was constructed, and the next save finds
    // it, so it is looked up when needed and not when the object is made.
    engine.simulation = &state;
    checkpoints.saveCheckpoint();
    EXPECT_EQ(readFile(dir / "SIMULATIONENGINE-engine.json"), "{}");
    checkpoints.restoreCheckpoint();
    EXPECT_TRUE(log.take().empty());
    state.answer = false;
    EXPECT_FALSE(checkpoints.saveCheckpoint());
    // The save just before has failed, but it kept the earlier engine.json, so this restore still
    // has a file to read.
    EXPECT_FALSE(checkpoints.restoreCheckpoint());
    const std::string file = dir / "SIMULATIONENGINE-engine.json";
    // The save error names the stream and file with no reason, because no transfer went wrong. The
    // restore error adds that the file ends after 2 bytes, since the read had asked for 4.
    EXPECT_EQ(
        log.take(),
        (std::vector<Report>{
            warning("save command failed",
                    "Simulation engine checkpoint did not save correctly.\n"),
            error("save command failed",
                  "Target SIMULATIONENGINE: stream \"engine.json\", file \"" + file + "\""),
            error("save command failed",
                  "Checkpoint not saved to \"" + dir.path() + "\": what was there before is kept"),
            warning("restore command failed",
                    "Simulation engine checkpoint did not restore correctly.\n"),
            error("restore command failed",
                  "Target SIMULATIONENGINE: stream \"engine.json\", file \"" + file +
                      "\": the file ends after 2 bytes"),
            error("restore command failed",
                  "Checkpoint \"" + dir.path() + "\" not restored: the simulation does not start"),
        }));
}

}  // namespace
