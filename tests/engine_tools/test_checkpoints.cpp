// Checkpoint save and restore through real stream files: the stream interface a component gets,
// the file layout of a checkpoint directory, a round trip of real target state, and the
// warnings of components whose save or restore fails.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "ToolsBench.h"

using namespace toolstest;
using vov::EngineCheckpoints;
using vov::VOVStreamInterface;

namespace {

constexpr int32_t kFailed = -1;

TEST(VOVStreamInterface, NamesHandlesAndFiles) {
    ScratchDir dir;
    VOVStreamInterface streams(dir.path(), "board.uart0");

    EXPECT_EQ(streams.ObtainInterface("StreamInterface0", 0, nullptr),
              static_cast<ksnapi::CAInterface*>(&streams));
    EXPECT_NE(streams.ObtainInterface("ksnapi.CAInterfaceRegistry", 0, nullptr), nullptr);
    EXPECT_EQ(streams.ObtainInterface("StreamInterface0", 1, nullptr), nullptr);

    // Refused names make nothing and use no handle.
    for (const char* name :
         {"State.json", "state-1", "a/b", "a b", "\xc3\xa9t\xc3\xa9", "..\x7f"}) {
        EXPECT_EQ(streams.open(name, 1), kFailed) << name;
    }
    EXPECT_EQ(streams.open(nullptr, 1), kFailed);
    EXPECT_EQ(streams.open("state.json", 3), kFailed);  // no such mode

    const int32_t state = streams.open("state.json", 1);
    const int32_t log = streams.open("log_2.txt", 1);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(log, 1);
    EXPECT_EQ(streams.write(state, "{}", 2), 2);
    EXPECT_EQ(streams.write(state, "x", VOVStreamInterface::kMaxTransfer), kFailed);
    streams.close(state);
    EXPECT_EQ(streams.write(state, "{}", 2), kFailed);  // closed stays unknown
    streams.close(state);                               // and closing again is harmless
    EXPECT_EQ(streams.write(log, "one\n", 4), 4);
    streams.close(log);
    EXPECT_EQ(readFile(dir / "board.uart0-state.json"), "{}");
    EXPECT_EQ(readFile(dir / "board.uart0-log_2.txt"), "one\n");

    // Append adds at the end and reports what it added; a read sees it all, then 0.
    const int32_t more = streams.open("log_2.txt", 2);
    EXPECT_EQ(more, 2);  // handles are never given out again
    EXPECT_EQ(streams.write(more, "two\n", 4), 4);
    streams.close(more);
    const int32_t in = streams.open("log_2.txt", 0);
    char buffer[16] = {};
    EXPECT_EQ(streams.read(in, buffer, 5), 5);
    EXPECT_EQ(streams.read(in, buffer + 5, 16 - 5), 3);
    EXPECT_EQ(std::string(buffer, 8), "one\ntwo\n");
    EXPECT_EQ(streams.read(in, buffer, 4), 0);
    EXPECT_EQ(streams.read(in, buffer, 4), 0);
    EXPECT_EQ(streams.read(in, buffer, VOVStreamInterface::kMaxTransfer), kFailed);

    // A missing stream opens as a failed stream: a handle whose transfers fail.
    const int32_t missing = streams.open("missing.json", 0);
    EXPECT_EQ(missing, 4);
    EXPECT_EQ(streams.read(missing, buffer, 4), kFailed);
    EXPECT_EQ(streams.read(99, buffer, 4), kFailed);
    EXPECT_FALSE(fileExists(dir / "board.uart0-missing.json"));

    // Several components' streams live side by side in one directory.
    VOVStreamInterface other(dir.path(), "board.cpu0");
    EXPECT_EQ(other.open("state.json", 1), 0);
    EXPECT_EQ(other.streamPath("state.json"), dir / "board.cpu0-state.json");
    {
        // The largest piece the framework cuts a long transfer into is accepted.
        const size_t piece = cp::StreamInterface::kMaxPiece;
        void* big = mmap(nullptr, piece, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(big, MAP_FAILED);
        const int32_t again = streams.open("log_2.txt", 0);
        EXPECT_EQ(streams.read(again, big, cp::StreamInterface::kMaxPiece), 8);
        EXPECT_EQ(std::string(static_cast<char*>(big), 8), "one\ntwo\n");
        streams.close(again);
        munmap(big, piece);
    }
}

TEST(VOVStreamInterface, TheDestructorClosesWhatIsStillOpen) {
    ScratchDir dir;
    {
        VOVStreamInterface streams(dir.path(), "c");
        const int32_t h = streams.open("data.bin", 1);
        EXPECT_EQ(streams.write(h, "abc", 3), 3);
    }
    EXPECT_EQ(readFile(dir / "c-data.bin"), "abc");
    // In a missing directory every stream is a failed one.
    VOVStreamInterface nowhere(dir / "gone", "c");
    const int32_t h = nowhere.open("data.bin", 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(nowhere.write(h, "abc", 3), kFailed);
}

struct Bench {
    ReportLog log;
    EngineDouble engine;
    EngineCheckpoints checkpoints{engine};
    TestTarget cpu0{"board.cpu0"}, cpu1{"board.cpu1"};
    TestTarget plain{"board.plain", false};  // no checkpoint interface

    Bench() {
        engine.addTarget("board.cpu0", &cpu0, true);
        engine.addTarget("board.plain", &plain, false);
        engine.addTarget("board.cpu1", &cpu1, true);
        engine.addTarget("board.ghost", nullptr, false);  // no debug interface
    }
};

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
    b.cpu1.code[0x2FFF] = 0x5A;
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
    EXPECT_EQ(readFile(dir / "board.cpu0-code.bin"), std::string(code0.begin(), code0.end()));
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

TEST(EngineCheckpoints, FailingComponentsAreNamedAndTheOthersGoOn) {
    ScratchDir dir;
    Bench b;
    // A save directory that is gone when the run ends: every stream fails.
    b.checkpoints.setSaveDirectory(dir / "gone");
    b.checkpoints.saveCheckpoint();
    EXPECT_EQ(b.log.take(), (std::vector<Report>{
                                warning("save command failed",
                                        "Target board.cpu0 checkpoint did not save correctly.\n"),
                                warning("save command failed",
                                        "Target board.cpu1 checkpoint did not save correctly.\n"),
                            }));

    // A damaged stream of one target: that one is named, the other is restored.
    b.checkpoints.setSaveDirectory(dir.path());
    b.checkpoints.saveCheckpoint();
    writeFile(dir / "board.cpu0-state.json", "{ \"component\" : ");
    const auto ram1 = b.cpu1.ram;
    scramble(b.cpu1, 9);
    b.checkpoints.setRestoreDirectory(dir.path());
    b.checkpoints.restoreCheckpoint();
    EXPECT_EQ(b.log.take(), (std::vector<Report>{warning(
                                "restore command failed",
                                "Target board.cpu0 checkpoint did not restore correctly.\n")}));
    EXPECT_EQ(b.cpu1.ram, ram1);

    // A code stream cut short is a failure too, not a partial success.
    const std::string code = readFile(dir / "board.cpu1-code.bin");
    writeFile(dir / "board.cpu1-code.bin", code.substr(0, 100));
    writeFile(dir / "board.cpu0-state.json", "{}");
    b.checkpoints.restoreCheckpoint();
    const std::vector<Report> reports = b.log.take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], warning("restore command failed",
                                  "Target board.cpu1 checkpoint did not restore correctly.\n"));
}

// The engine's own state, when the simulation interface offers a checkpoint.
struct EngineState : cp::CheckpointInterface {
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

    engine.simulation = &state;
    checkpoints.saveCheckpoint();
    EXPECT_EQ(readFile(dir / "SIMULATIONENGINE-engine.json"), "{}");
    checkpoints.restoreCheckpoint();
    EXPECT_TRUE(log.take().empty());
    state.answer = false;
    checkpoints.saveCheckpoint();
    checkpoints.restoreCheckpoint();
    EXPECT_EQ(log.take(), (std::vector<Report>{
                              warning("save command failed",
                                      "Simulation engine checkpoint did not save correctly.\n"),
                              warning("restore command failed",
                                      "Simulation engine checkpoint did not restore correctly.\n"),
                          }));
}

}  // namespace
