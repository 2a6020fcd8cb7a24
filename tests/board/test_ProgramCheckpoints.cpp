// The simulator program's checkpoints as a user meets them: a save cut short by a second
// Ctrl-C or by SIGKILL, a save onto a full disk, a restore of damaged streams, and a restore
// into another configuration or together with an image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/board/QuietBoard.h"
#include "tests/support/RunProgram.h"

namespace program_checkpoints {

namespace fs = std::filesystem;

const std::string kTop = "KDR_TQB2_QXEv8M_QKT";
const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};

std::vector<std::string> boardArguments(std::vector<std::string> more) {
    return boardtest::quietBoard(std::move(more));
}

qntest::ProgramResult runBoard(std::vector<std::string> more) {
    return qntest::runProgram(qntest::simulatorPath(), boardArguments(std::move(more)), kQuiet, {},
                              180);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file of a directory, by name.
std::map<std::string, std::string> contentsOf(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

std::vector<std::string> savingDirectoriesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().find(".saving.") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string memoryStream(const std::string& memory, const char* stream) {
    return kTop + ".kdr_tqb2." + memory + "-" + stream;
}

std::string regionsText(const std::string& base, const std::string& size) {
    return "{\n    \"component\" : \"RAMDevice\",\n    \"version\" : [11, 8, 59],\n"
           "    \"preconditions\" : {\n    },\n    \"regions\" : [{\n        \"base\" : " +
           base + ",\n        \"size\" : " + size + "\n    }]\n}";
}

// The text of a stream of `checkpoint` with the first `from` replaced by `to`.
std::string patched(const fs::path& checkpoint, const std::string& file, const std::string& from,
                    const std::string& to) {
    std::string text = readFile(checkpoint / file);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << file << " holds no " << from << ":\n" << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A scratch folder with a small checkpoint of the board ("small": a short run, a few hundred
// kilobytes) and a large one ("large": the same with both 16 MiB pseudo-static memories filled,
// so that saving it takes a while).
class Checkpoints : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = new fs::path(fs::temp_directory_path() /
                             ("qn_board_checkpoints_" + std::to_string(getpid())));
        fs::remove_all(*root_);
        fs::create_directories(*root_ / "small");
        const auto saved =
            runBoard({"--cyclelimit", "1000", "--save", (*root_ / "small").string()});
        ASSERT_EQ(saved.exitStatus, 0) << saved.out << saved.err;
        fs::copy(*root_ / "small", *root_ / "large");
        std::mt19937 random(7);
        std::string bytes(16 << 20, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        for (const char* memory : {"PSRAM", "PSRAM_M7"}) {
            writeFile(*root_ / "large" / memoryStream(memory, "root"),
                      regionsText("0", std::to_string(bytes.size())));
            writeFile(*root_ / "large" / memoryStream(memory, "data"), bytes);
            bytes[0] ^= 1;
        }
    }
    static void TearDownTestSuite() {
        if (root_ != nullptr) fs::remove_all(*root_);
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(root_, nullptr);
        dir_ = *root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static fs::path small() { return *root_ / "small"; }
    static fs::path large() { return *root_ / "large"; }
    // A copy of a checkpoint in this test's folder.
    fs::path copyOf(const fs::path& checkpoint, const std::string& name) {
        fs::copy(checkpoint, dir_ / name);
        return dir_ / name;
    }

    static fs::path* root_;
    fs::path dir_;
};

fs::path* Checkpoints::root_ = nullptr;

// The program started in the background, its output in files.
struct Background {
    pid_t pid = -1;
    fs::path out, err;
    Background(const std::vector<std::string>& args, const fs::path& logs) {
        out = logs / "out.txt";
        err = logs / "err.txt";
        // Empty before the program starts: what a former run said must not be read as its.
        writeFile(out, "");
        writeFile(err, "");
        std::vector<std::string> all = {qntest::simulatorPath()};
        all.insert(all.end(), args.begin(), args.end());
        pid = fork();
        if (pid == 0) {
            setenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1", 1);
            dup2(::open(out.c_str(), O_WRONLY | O_APPEND), 1);
            dup2(::open(err.c_str(), O_WRONLY | O_APPEND), 2);
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // Exit status, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~Background() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
    std::string said() const { return readFile(out) + readFile(err); }
};

bool waitFor(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A run restored from the large checkpoint is stopped by a first Ctrl-C; its save into a
// folder holding an earlier checkpoint is frozen as soon as it touches the disk, and ended
// by a second Ctrl-C or by SIGKILL. The earlier checkpoint is left as it was and restores.
TEST_F(Checkpoints, ASaveCutShortLeavesTheEarlierCheckpointWhole) {
    struct Case {
        const char* what;
        int signal;
        int status;
    } const cases[] = {{"a second Ctrl-C", SIGINT, 1}, {"SIGKILL", SIGKILL, 128 + SIGKILL}};
    const fs::path target = copyOf(small(), "cp");
    const auto earlier = contentsOf(target);
    fs::create_directories(dir_ / "logs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The save's first mark on the disk: a folder beside the target, or a file in it.
        inotify_add_watch(watch, dir_.c_str(), IN_CREATE);
        inotify_add_watch(watch, target.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
        Background run(boardArguments({"--restore", large().string(), "--save", target.string()}),
                       dir_ / "logs");
        ASSERT_TRUE(waitFor([&] { return count(run.said(), "Listening for serial") == 3; }, 120))
            << run.said();
        kill(run.pid, SIGINT);
        pollfd p{watch, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 120000), 1) << run.said();
        kill(run.pid, SIGSTOP);
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
        close(watch);
        // Frozen while the save writes: into a folder of its own, or into the target.
        ASSERT_TRUE(!savingDirectoriesIn(dir_).empty() || contentsOf(target) != earlier);
        kill(run.pid, c.signal);
        kill(run.pid, SIGCONT);
        EXPECT_EQ(run.wait(), c.status) << run.said();
        if (c.signal == SIGINT) {
            EXPECT_NE(run.said().find("Checkpoint not saved to \"" + target.string() +
                                      "\": the save was interrupted; what was there before is "
                                      "kept."),
                      std::string::npos)
                << run.said();
        }
        EXPECT_EQ(contentsOf(target), earlier);

        const auto restored = runBoard({"--restore", target.string(), "--cyclelimit", "1000"});
        EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
        EXPECT_EQ(restored.out.find("checkpoint"), std::string::npos) << restored.out;
        EXPECT_EQ(restored.err.find("checkpoint"), std::string::npos) << restored.err;
    }
    // What the killed save left beside the target goes with the next save there.
    EXPECT_FALSE(savingDirectoriesIn(dir_).empty());
    const auto again = runBoard({"--cyclelimit", "1000", "--save", target.string()});
    EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
    EXPECT_TRUE(savingDirectoriesIn(dir_).empty());
}

// Signals other than Ctrl-C while a save writes: the save is frozen as soon as it touches the
// disk, signalled, then let go. SIGHUP and SIGALRM end the run as Ctrl-C does, SIGQUIT as
// Ctrl-Break does, and none of them (nor SIGUSR1, SIGUSR2, SIGPIPE or SIGXFSZ, nor the second
// SIGHUP of a terminal that closes or the CPU-time limit's second SIGXCPU) cuts the save short:
// it completes, leaves nothing of its own behind, and restores.
TEST_F(Checkpoints, SignalsDuringASaveLetItComplete) {
    struct Case {
        const char* what;
        int first;  // ends the run; 0: the run ends at its cycle limit
        std::vector<int> during;
        int status;
    } const cases[] = {
        {"SIGHUP ends the run, user signals during the save", SIGHUP, {SIGUSR1, SIGUSR2}, 0},
        {"SIGHUP during a save at the cycle limit", 0, {SIGHUP}, 0},
        {"a closing terminal's second SIGHUP during the save", SIGHUP, {SIGHUP}, 0},
        {"SIGQUIT ends the run, a user signal during the save", SIGQUIT, {SIGUSR1}, 1},
        // Signals that would end the program outright count as Ctrl-C; the CPU-time limit
        // repeats its signal; a closed pipe and a file-size limit fail a write instead.
        {"SIGALRM during a save at the cycle limit", 0, {SIGALRM}, 0},
        {"SIGXCPU ends the run; SIGXCPU, SIGPIPE and SIGXFSZ during the save",
         SIGXCPU,
         {SIGXCPU, SIGPIPE, SIGXFSZ},
         0},
    };
    fs::create_directories(dir_ / "logs");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir_ / "cp";
        fs::remove_all(target);
        fs::copy(small(), target);
        const auto earlier = contentsOf(target);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        inotify_add_watch(watch, dir_.c_str(), IN_CREATE);
        inotify_add_watch(watch, target.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
        std::vector<std::string> args = {"--restore", large().string(), "--save", target.string()};
        if (!c.first) args.insert(args.end(), {"--cyclelimit", "1000"});
        Background run(boardArguments(args), dir_ / "logs");
        if (c.first) {
            ASSERT_TRUE(
                waitFor([&] { return count(run.said(), "Listening for serial") == 3; }, 120))
                << run.said();
            kill(run.pid, c.first);
        }
        pollfd p{watch, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 120000), 1) << run.said();
        kill(run.pid, SIGSTOP);
        close(watch);
        for (int signal : c.during) kill(run.pid, signal);
        kill(run.pid, SIGCONT);
        EXPECT_EQ(run.wait(), c.status) << run.said();
        EXPECT_EQ(run.said().find("Checkpoint not saved"), std::string::npos) << run.said();
        EXPECT_TRUE(savingDirectoriesIn(dir_).empty());
        EXPECT_TRUE(savingDirectoriesIn(target).empty());
        EXPECT_NE(contentsOf(target), earlier) << "the save did not complete";
        const auto restored = runBoard({"--restore", target.string(), "--cyclelimit", "1000"});
        EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
    }
}

// The program saves the large checkpoint onto a disk too small for it: a tmpfs of 4 MiB in a
// mount namespace of its own when the test may make one, else a file-size limit of 4 MiB.
// The error names the file and the system's reason, the status is 1, and the checkpoint that
// was there stays.
TEST_F(Checkpoints, ASaveOnAFullDiskSaysWhyAndKeepsTheEarlierCheckpoint) {
    const fs::path disk = dir_ / "disk", kept = dir_ / "kept", logs = dir_ / "logs";
    for (const fs::path& d : {disk, logs}) fs::create_directories(d);
    const fs::path target = disk / "cp";
    const std::vector<std::string> args = boardArguments(
        {"--restore", large().string(), "--save", target.string(), "--cyclelimit", "1000"});
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        // 'T' for a tmpfs, 'L' for the limit, then the program's status.
        close(pipeFds[0]);
        char how = 'L';
        if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") == 0)
            how = 'T';
        fs::copy(small(), target);
        (void)!write(pipeFds[1], &how, 1);
        const pid_t program = fork();
        if (program == 0) {
            if (how == 'L') {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{4 << 20, 4 << 20};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            setenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1", 1);
            dup2(::open((logs / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(::open((logs / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<std::string> all = {qntest::simulatorPath()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(program, &status, 0);
        // The tmpfs goes with this process: what is on it is copied out first.
        fs::copy(target, kept);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    close(pipeFds[1]);
    char how = '?';
    (void)!read(pipeFds[0], &how, 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string said = readFile(logs / "out.txt") + readFile(logs / "err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    const std::string reason = std::strerror(how == 'T' ? ENOSPC : EFBIG);
    const std::string file = (target / memoryStream("PSRAM", "data")).string();
    EXPECT_NE(said.find("Target " + kTop + ".kdr_tqb2.PSRAM: stream \"data\", file \"" + file +
                        "\": " + reason + "; Couldn't write to data stream"),
              std::string::npos)
        << how << "\n"
        << said;
    EXPECT_NE(said.find("Checkpoint not saved to \"" + target.string() +
                        "\": what was there before is kept"),
              std::string::npos)
        << said;
    EXPECT_EQ(contentsOf(kept), contentsOf(small()));
}

// A run ended by Ctrl-C ends with the event's status 0 only when its save was done: a save
// that fails (here a folder of the user's where a stream file goes) makes it 1.
TEST_F(Checkpoints, ARunEndedByCtrlCWhoseSaveFailsEndsWithStatus1) {
    const fs::path target = copyOf(small(), "cp");
    const fs::path inTheWay = target / (kTop + ".cpu0-core");
    fs::remove(inTheWay);
    fs::create_directory(inTheWay);
    const auto earlier = contentsOf(target);
    fs::create_directories(dir_ / "logs");
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the save fails" : "the save is done");
        if (!fails) fs::remove(inTheWay);
        Background run(boardArguments({"--save", target.string()}), dir_ / "logs");
        ASSERT_TRUE(waitFor([&] { return count(run.said(), "Listening for serial") == 3; }, 120))
            << run.said();
        kill(run.pid, SIGINT);
        EXPECT_EQ(run.wait(), fails ? 1 : 0) << run.said();
        if (fails) {
            EXPECT_NE(run.said().find("Checkpoint not saved to \"" + target.string() + "\": \"" +
                                      inTheWay.string() + "\" stands where a stream file goes"),
                      std::string::npos)
                << run.said();
            EXPECT_EQ(contentsOf(target), earlier);
        }
    }
}

// Damaged streams: the restore names the target, the stream, the file and what is wrong, the
// run does not start (nothing is saved either), and the status is that of a run whose
// application could not be loaded. Values no save writes are damage too: a memory region past
// the end of its memory, of no byte or starting inside a page, a monitor's width that is no
// width, an attribution region that is no run of whole blocks, a checkpoint without the run's
// parameters; and a FIFO where a stream file goes is refused, not waited on. What the component
// refused comes first, where the file ended after it.
TEST_F(Checkpoints, ARestoreOfDamagedStreamsSaysWhatIsWrongAndDoesNotRun) {
    const auto notLoaded = runBoard({"-a", "cpu0=" + (dir_ / "no_such.elf").string()});
    ASSERT_NE(notLoaded.exitStatus, 0);
    const std::string psram = kTop + ".kdr_tqb2.PSRAM";
    const std::string ssram1 = kTop + ".kdr_tqb2.ssram1";
    const std::string monitor = kTop + ".kdr_tqb2.exclusive_monitor_psram";
    // The 4 GiB memory's second region starts at its last page and runs on past it.
    const std::string pastTheEnd =
        patched(large(), memoryStream("ssram1", "root"), "}]",
                "}, {\n        \"base\" : 4294963200,\n        \"size\" : 8192\n    }]");
    const std::string noWidth = patched(large(), memoryStream("exclusive_monitor_psram", "root"),
                                        "\"access_width\" : 0,", "\"access_width\" : -1,");
    const std::string unaligned =
        patched(large(), kTop + ".idau-regions", "\"base\" : 0,", "\"base\" : 16,");
    // Region 0 (limit 0xfffffff) with a base above its limit, inside a block.
    const std::string aboveItsLimit =
        patched(large(), kTop + ".idau-regions", "\"base\" : 0,", "\"base\" : 536870928,");
    const std::string noByte = regionsText("0", "0");
    const std::string insideAPage = regionsText("16", "4096");
    auto endedAfter = [](const std::string& bytes) {
        return "; the file ends after " + std::to_string(bytes.size()) + " bytes";
    };
    struct Case {
        const char* what;
        std::string file;
        std::string bytes;  // "-": the file is removed; "|": a FIFO takes its place
        std::string target, stream, reason;
        std::string dataFile = {}, moreData = {};  // bytes added to a data stream
    } const cases[] = {
        {"a region past the end of its memory", memoryStream("ssram1", "root"), pastTheEnd, ssram1,
         "root",
         "Memory region 1 (base 0xfffff000, size 0x2000) in \"" + memoryStream("ssram1", "root") +
             "\" ends past the end of the memory (size 0x100000000); nothing restored" +
             endedAfter(pastTheEnd),
         memoryStream("ssram1", "data"), std::string(8192, '\x5a')},
        {"a region of no byte", memoryStream("PSRAM", "root"), noByte, psram, "root",
         "Memory region 0 (base 0x0, size 0x0) in \"" + memoryStream("PSRAM", "root") +
             "\" holds no byte; nothing restored" + endedAfter(noByte)},
        {"a region that starts inside a page", memoryStream("PSRAM", "root"), insideAPage, psram,
         "root",
         "Memory region 0 (base 0x10, size 0x1000) in \"" + memoryStream("PSRAM", "root") +
             "\" starts at no multiple of its size or of a page; nothing restored" +
             endedAfter(insideAPage)},
        {"an exclusive monitor of width -1", memoryStream("exclusive_monitor_psram", "root"),
         noWidth, monitor, "root",
         "exclusive monitor: checkpoint monitor 0 has access_width -1, which is neither 0 nor a "
         "width in bytes" +
             endedAfter(noWidth)},
        {"an attribution region that starts inside a block", kTop + ".idau-regions", unaligned,
         kTop + ".idau", "regions",
         "IDAU: checkpoint region entry 0 (base 0x10, limit 0xfffffff) is not a region of whole "
         "32-byte blocks" +
             endedAfter(unaligned)},
        {"an attribution region whose base lies above its limit", kTop + ".idau-regions",
         aboveItsLimit, kTop + ".idau", "regions",
         "IDAU: checkpoint region entry 0 (base 0x20000010, limit 0xfffffff) is not a region of "
         "whole 32-byte blocks" +
             endedAfter(aboveItsLimit)},
        {"a FIFO for a processor stream", kTop + ".cpu0-core", "|", kTop + ".cpu0", "core",
         "not a regular file; Failed to read stream"},
        {"a data stream cut short", memoryStream("PSRAM", "data"), std::string(1000, 'x'), psram,
         "data", "Couldn't read from data stream; the file ends after 1000 bytes"},
        {"a missing processor stream", kTop + ".cpu0-core", "-", kTop + ".cpu0", "core",
         std::string(std::strerror(ENOENT)) + "; Failed to read stream"},
        {"a region past the end of the address space", memoryStream("PSRAM", "root"),
         regionsText("18446744073709547520", "8192"), psram, "root",
         "Memory region 0 (base 0xfffffffffffff000, size 0x2000) in \"" +
             memoryStream("PSRAM", "root") +
             "\" wraps past the end of the address space; nothing restored; the file ends after "
             "181 bytes"},
        {"no parameters of the run", "SIMULATIONENGINE-parameters", "-", "SIMULATIONENGINE",
         "parameters",
         std::string(std::strerror(ENOENT)) +
             "; a checkpoint holds the parameters it was saved with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path checkpoint = copyOf(large(), "damaged");
        if (c.bytes == "-" || c.bytes == "|") fs::remove(checkpoint / c.file);
        if (c.bytes == "|")
            ASSERT_EQ(mkfifo((checkpoint / c.file).c_str(), 0644), 0);
        else if (c.bytes != "-")
            writeFile(checkpoint / c.file, c.bytes);
        if (!c.dataFile.empty())
            writeFile(checkpoint / c.dataFile, readFile(checkpoint / c.dataFile) + c.moreData);
        const fs::path out = dir_ / "out";
        fs::create_directories(out);
        const auto r = runBoard({"--restore", checkpoint.string(), "--save", out.string()});
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.exitStatus, notLoaded.exitStatus) << said;
        const std::string failed = c.target == "SIMULATIONENGINE" ? std::string("Simulation engine")
                                                                  : "Target " + c.target;
        EXPECT_NE(said.find(failed + " checkpoint did not restore correctly."), std::string::npos)
            << said;
        EXPECT_NE(said.find("Target " + c.target + ": stream \"" + c.stream + "\", file \"" +
                            (checkpoint / c.file).string() + "\": " + c.reason),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("Checkpoint \"" + checkpoint.string() +
                            "\" not restored: the simulation does not start"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(fs::is_empty(out)) << said;
        fs::remove_all(checkpoint);
        fs::remove_all(out);
    }
}

// Saved at platform type 0 and restored at 1: one warning for that parameter and no other.
// An image given with the restore is not loaded, and the run says so.
TEST_F(Checkpoints, ARestoreIntoAnotherConfigurationSaysWhatDiffers) {
    writeFile(dir_ / "app.elf", "");
    const auto r = runBoard({"--restore", small().string(), "-C", "kdr_tqb2.platform_type=1", "-a",
                             "cpu0=" + (dir_ / "app.elf").string(), "--cyclelimit", "1000"});
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.exitStatus, 0) << said;
    EXPECT_EQ(count(said, "Checkpoint \"" + small().string() +
                              "\" was saved with kdr_tqb2.platform_type=0; this run has "
                              "kdr_tqb2.platform_type=1"),
              1u)
        << said;
    EXPECT_EQ(count(said, "was saved with"), 1u) << said;
    EXPECT_NE(said.find("Application '" + (dir_ / "app.elf").string() + "' for '" + kTop +
                        ".cpu0' is not loaded: the run starts from the state restored from "
                        "checkpoint '" +
                        small().string() + "'"),
              std::string::npos)
        << said;

    // The same configuration: nothing to say about it, only the line every restore prints
    // (what started from reset).
    const auto same = runBoard({"--restore", small().string(), "--cyclelimit", "1000"});
    EXPECT_EQ(same.exitStatus, 0);
    EXPECT_EQ(count(same.out + same.err, "Checkpoint"), 1u) << same.out << same.err;
    EXPECT_EQ(count(same.out + same.err, "Info: Checkpoint restored: "), 1u)
        << same.out << same.err;
}

// A save into a folder whose stream names are FIFOs (and that holds a FIFO of the user's under
// another name): the streams take the FIFOs' places, the user's FIFO stays, and nothing the
// save made is left beside the folder or in it.
TEST_F(Checkpoints, ASaveOverFIFOsLeavesNothingOfItsOwnBehind) {
    const fs::path target = copyOf(small(), "cp");
    const std::vector<std::string> streams = {kTop + ".cpu0-core", memoryStream("ssram1", "root"),
                                              "SIMULATIONENGINE-parameters"};
    for (const std::string& name : streams) {
        fs::remove(target / name);
        ASSERT_EQ(mkfifo((target / name).c_str(), 0644), 0);
    }
    ASSERT_EQ(mkfifo((target / "notes.fifo").c_str(), 0644), 0);
    const auto saved = runBoard({"--cyclelimit", "1000", "--save", target.string()});
    EXPECT_EQ(saved.exitStatus, 0) << saved.out << saved.err;
    EXPECT_EQ(savingDirectoriesIn(dir_), std::vector<std::string>{});
    EXPECT_EQ(savingDirectoriesIn(target), std::vector<std::string>{});
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(target)) {
        const std::string name = entry.path().filename().string();
        names.push_back(name);
        if (name == "notes.fifo")
            EXPECT_TRUE(fs::is_fifo(entry.symlink_status())) << name;
        else
            EXPECT_TRUE(fs::is_regular_file(entry.symlink_status())) << name;
    }
    std::vector<std::string> expected = {"notes.fifo"};
    for (const auto& entry : fs::directory_iterator(small()))
        expected.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const std::string& name : streams)
        EXPECT_EQ(readFile(target / name), readFile(small() / name)) << name;
}

// The engine's stream of the run's parameters is laid out as every other stream of the folder,
// with an empty preconditions object. A restore reads that member: a stream without it (saved
// by an earlier program) is compared as before, one whose preconditions are no object cannot be
// read and is said so.
TEST_F(Checkpoints, TheEnginesParameterStreamHasTheLayoutOfEveryStream) {
    const std::string name = "SIMULATIONENGINE-parameters";
    const std::string text = readFile(small() / name);
    const std::string head =
        "{\n    \"component\" : \"SIMULATIONENGINE\",\n    \"version\" : [11, 8, 59],\n"
        "    \"parameters\" : {\n";
    const std::string tail = "\n    },\n    \"preconditions\" : {\n    }\n}";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text.substr(0, 200);
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text.substr(text.size() - 200);

    struct Case {
        const char* what;
        std::string preconditions;  // what replaces the member and the closing brace
        bool compared;
    } const cases[] = {
        {"saved by an earlier program", "\n}", true},
        {"preconditions that are no object", ",\n    \"preconditions\" : 5\n}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path checkpoint = copyOf(small(), "cp");
        writeFile(
            checkpoint / name,
            patched(small(), name, ",\n    \"preconditions\" : {\n    }\n}", c.preconditions));
        const auto r = runBoard({"--restore", checkpoint.string(), "-C", "kdr_tqb2.platform_type=1",
                                 "--cyclelimit", "1000"});
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.exitStatus, 0) << said;
        EXPECT_EQ(count(said,
                        "was saved with kdr_tqb2.platform_type=0; this run has "
                        "kdr_tqb2.platform_type=1"),
                  c.compared ? 1u : 0u)
            << said;
        EXPECT_EQ(count(said, "Checkpoint \"" + checkpoint.string() +
                                  "\": the saved parameters in \"" + (checkpoint / name).string() +
                                  "\" cannot be read; they are not compared"),
                  c.compared ? 0u : 1u)
            << said;
        fs::remove_all(checkpoint);
    }
}

}  // namespace program_checkpoints
