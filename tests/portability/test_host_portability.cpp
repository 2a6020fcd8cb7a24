// Library loading next to the asking module, module and executable names, symbol names,
// bounded formatting and the host clocks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostPortability.h"
#include "host/StringUtils.h"
#include "tests/support/RunProgram.h"

namespace fs = std::filesystem;

// Exported by this test program (linked with -rdynamic).
extern "C" __attribute__((visibility("default"))) int qnPortabilityExportedProbe() { return 7; }
namespace portability_probe {
__attribute__((visibility("default"), noinline)) int probeFunction(int x) { return x * 3 + 1; }
}  // namespace portability_probe

namespace {

const std::string kModuleDir = QN_TEST_MODULE_DIR;
const std::string kExeDir = QN_TEST_EXE_DIR;

using IdFunction = int (*)();

int moduleId(ModuleHandle library) {
    auto fn = reinterpret_cast<IdFunction>(getProcAddress(library, "qnTestModuleId"));
    return fn ? fn() : -1;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Loads the anchor module (kept in a directory of its own) and gives an address inside it.
class LibraryLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        anchorModule = loadLibraryLocked(kModuleDir + "/qn_test_anchor.so");
        ASSERT_NE(anchorModule, nullptr) << lastErrorText();
        anchor = getProcAddress(anchorModule, "qnTestModuleId");
        ASSERT_NE(anchor, nullptr);
    }
    void TearDown() override { unloadDynamicLibrary(anchorModule); }

    ModuleHandle anchorModule = nullptr;
    const void* anchor = nullptr;
};

TEST_F(LibraryLoaderTest, FindsLibraryPresentOnlyNextToTheAskingModule) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_FALSE(fileExists(std::string(cwd) + "/qn_test_beside_only.so"));
    ASSERT_FALSE(fileExists(kExeDir + "/qn_test_beside_only.so"));
    std::ostringstream diagnostics;
    ModuleHandle library = loadDynamicLibrary(anchor, "qn_test_beside_only.so", diagnostics);
    ASSERT_NE(library, nullptr) << diagnostics.str();
    EXPECT_EQ(moduleId(library), 4);
    EXPECT_EQ(diagnostics.str(), "");
    EXPECT_TRUE(unloadDynamicLibrary(library));
}

TEST_F(LibraryLoaderTest, ModuleDirectoryWinsOverExecutableDirectory) {
    std::ostringstream diagnostics;
    // The same file name is beside the anchor module (1) and beside the executable (2).
    ModuleHandle library = loadDynamicLibrary(anchor, "qn_test_found.so", diagnostics);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(moduleId(library), 1);
    unloadDynamicLibrary(library);

    // Anchored in the executable, its own directory is the module directory.
    library = loadDynamicLibrary(reinterpret_cast<const void*>(&qnPortabilityExportedProbe),
                                 "qn_test_found.so", diagnostics);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(moduleId(library), 2);
    unloadDynamicLibrary(library);
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(LibraryLoaderTest, FallsBackToExecutableDirectoryThenBareName) {
    std::ostringstream diagnostics;
    ModuleHandle library = loadDynamicLibrary(anchor, "qn_test_exe_only.so", diagnostics);
    ASSERT_NE(library, nullptr) << diagnostics.str();
    EXPECT_EQ(moduleId(library), 3);
    unloadDynamicLibrary(library);

    // Only the host's own search knows this one.
    library = loadDynamicLibrary(anchor, "libm.so.6", diagnostics);
    ASSERT_NE(library, nullptr) << diagnostics.str();
    EXPECT_NE(getProcAddress(library, "cos"), nullptr);
    unloadDynamicLibrary(library);
    EXPECT_EQ(diagnostics.str(), "");
}

TEST_F(LibraryLoaderTest, LibraryFoundNowhereGivesNullAndThreeErrorLines) {
    std::ostringstream diagnostics;
    EXPECT_EQ(loadDynamicLibrary(anchor, "qn_test_nowhere.so", diagnostics), nullptr);
    const auto got = lines(diagnostics.str());
    ASSERT_EQ(got.size(), 3u) << diagnostics.str();
    EXPECT_EQ(diagnostics.str().back(), '\n');
    EXPECT_NE(got[0].find(kModuleDir + "/qn_test_nowhere.so"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(kExeDir + "/qn_test_nowhere.so"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("qn_test_nowhere.so"), std::string::npos) << got[2];
    EXPECT_EQ(got[2].find('/'), std::string::npos)
        << "third attempt uses the bare name: " << got[2];
}

TEST(LibraryLoader, AttemptWithoutADirectoryLeavesAnEmptyLine) {
    std::ostringstream diagnostics;
    EXPECT_EQ(loadDynamicLibrary(nullptr, "qn_test_nowhere.so", diagnostics), nullptr);
    const auto got = lines(diagnostics.str());
    ASSERT_EQ(got.size(), 3u) << diagnostics.str();
    EXPECT_EQ(got[0], "");
    EXPECT_NE(got[1].find(kExeDir + "/qn_test_nowhere.so"), std::string::npos) << got[1];
}

TEST(LibraryLoader, LoadsUnloadsAndExplainsFailures) {
    EXPECT_EQ(loadLibraryLocked(""), nullptr);
    EXPECT_FALSE(unloadDynamicLibrary(nullptr));
    EXPECT_EQ(getProcAddress(nullptr, "qnTestModuleId"), nullptr);

    EXPECT_EQ(loadLibraryLocked("/nonexistent-dir/qn_missing.so"), nullptr);
    EXPECT_NE(lastErrorText().find("/nonexistent-dir/qn_missing.so"), std::string::npos)
        << lastErrorText();

    ModuleHandle library = loadLibraryLocked(kModuleDir + "/qn_test_anchor.so");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(getProcAddress(library, "noSuchEntryPoint"), nullptr);
    EXPECT_NE(lastErrorText().find("noSuchEntryPoint"), std::string::npos) << lastErrorText();
    EXPECT_EQ(moduleId(library), 10);
    EXPECT_TRUE(unloadDynamicLibrary(library));
}

TEST(LibraryLoader, ExecutableLookupSeesOnlyTheProgramsOwnExports) {
    auto probe =
        reinterpret_cast<int (*)()>(getProcAddressInExecutable("qnPortabilityExportedProbe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(), 7);
    // Present in the process, but exported by a library, not by the program (a C library
    // function that no sanitizer intercepts: a program linked with a sanitizer's run-time
    // library statically exports the functions it intercepts).
    EXPECT_NE(dlsym(RTLD_DEFAULT, "strverscmp"), nullptr);
    EXPECT_EQ(getProcAddressInExecutable("strverscmp"), nullptr);
    EXPECT_EQ(getProcAddressInExecutable("noSuchEntryPoint"), nullptr);
}

TEST(ErrorText, HostTextsAndUntranslatableCodes) {
    EXPECT_EQ(windowsErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(windowsErrorText(99999), "Failed to translate error");
    EXPECT_EQ(windowsErrorText(-5), "Failed to translate error");
}

// A scratch directory removed at the end.
class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qn_portability_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch = tmpl;
    }
    void TearDown() override { fs::remove_all(scratch); }

    // A directory below the scratch one whose path is longer than 300 characters.
    std::string deepDirectory() {
        std::string dir = scratch;
        while (dir.size() < 320) dir += "/" + std::string(60, 'd');
        fs::create_directories(dir);
        return dir;
    }
    std::string scratch;
};

TEST_F(ScratchDirTest, ModuleNamesLongerThan256Characters) {
    const std::string dir = deepDirectory();
    const std::string path = dir + "/qn_test_anchor.so";
    ASSERT_GT(path.size(), 300u);
    fs::copy_file(kModuleDir + "/qn_test_anchor.so", path);

    ModuleHandle library = loadLibraryLocked(path);
    ASSERT_NE(library, nullptr) << lastErrorText();
    std::string name;
    EXPECT_EQ(moduleFileName(library, name), 0);
    EXPECT_EQ(name, path);

    const void* code = getProcAddress(library, "qnTestModuleId");
    name.clear();
    EXPECT_EQ(moduleFileNameOfAddress(code, name), 0);
    EXPECT_EQ(name, path);
    std::string directory;
    EXPECT_EQ(moduleDirectoryOfAddress(code, directory), 0);
    EXPECT_EQ(directory, dir + "/");
    unloadDynamicLibrary(library);
}

TEST_F(ScratchDirTest, ExecutableNameLongerThan256Characters) {
    const std::string dir = deepDirectory();
    const std::string program = dir + "/qn_print_executable_path";
    fs::copy_file(QN_PRINT_EXECUTABLE_PATH, program);
    fs::permissions(program, fs::perms::owner_all);
    auto r = qntest::runProgram(program, {}, {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, program + "\n" + dir + "/\n");
}

TEST(ModuleNames, ExecutableAndNullAddress) {
    std::string exe, dir;
    ASSERT_EQ(executableFileName(exe), 0);
    EXPECT_EQ(exe, kExeDir + "/" + QN_TEST_PROGRAM_NAME);
    ASSERT_EQ(executableDirectory(dir), 0);
    EXPECT_EQ(dir, kExeDir + "/");

    std::string untouched = "unchanged";
    EXPECT_EQ(moduleFileNameOfAddress(nullptr, untouched), kHostErrorInvalidHandle);
    EXPECT_EQ(moduleDirectoryOfAddress(nullptr, untouched), kHostErrorInvalidHandle);
    // An address in no module (the stack) names none.
    int onTheStack = 0;
    EXPECT_EQ(moduleFileNameOfAddress(&onTheStack, untouched), EFAULT);
    EXPECT_EQ(moduleDirectoryOfAddress(&onTheStack, untouched), EFAULT);
    EXPECT_EQ(untouched, "unchanged");

    std::string ofCode;
    EXPECT_EQ(
        moduleFileNameOfAddress(reinterpret_cast<const void*>(&qnPortabilityExportedProbe), ofCode),
        0);
    EXPECT_EQ(ofCode, exe);
}

TEST(SymbolNames, NamesAndDisplacementOfCodeAddresses) {
    const auto* start = reinterpret_cast<const char*>(&portability_probe::probeFunction);
    std::string name;
    std::uint64_t displacement = 99;
    ASSERT_TRUE(symbolNameForAddress(start + 2, name, displacement));
    EXPECT_EQ(name, "portability_probe::probeFunction(int)");
    EXPECT_EQ(displacement, 2u);

    int onTheStack = 0;
    EXPECT_FALSE(symbolNameForAddress(&onTheStack, name, displacement));
    EXPECT_FALSE(symbolNameForAddress(nullptr, name, displacement));
}

TEST(BoundedFormat, ResultOrMinusOneWhenItDoesNotFit) {
    struct Case {
        size_t size;
        const char* value;
        int expected;
        const char* buffer;  // what the buffer holds afterwards
    } cases[] = {
        {4, "0123456789", -1, "012"},  // ten characters into four bytes
        {4, "abcd", -1, "abc"},        // fills the buffer, no room for the terminator
        {4, "abc", 3, "abc"},         {4, "", 0, ""}, {11, "0123456789", 10, "0123456789"},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(boundedFormat(buf, c.size, "%s", c.value), c.expected) << c.value;
        EXPECT_STREQ(buf, c.buffer) << c.value;
    }
    char one[1] = {'X'};
    EXPECT_EQ(boundedFormat(one, 0, "%d", 1), -1);
    EXPECT_EQ(one[0], 'X');
}

TEST(Clocks, WallClockCountsFrom1601) {
    EXPECT_EQ(wallClockMicrosOf(std::timespec{0, 0}), 11644473600000000ULL);
    EXPECT_EQ(wallClockMicrosOf(std::timespec{1, 999999}), 11644473601000999ULL);

    std::uint64_t wall = 0;
    EXPECT_EQ(wallClockMicros(wall), 0);
    const auto unixMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    const auto expected =
        static_cast<std::int64_t>(kWallClockEpochOffsetSeconds) * 1000000 + unixMicros;
    EXPECT_LT(std::llabs(static_cast<std::int64_t>(wall) - expected), 5'000'000);
}

TEST(Clocks, ProcessCpuTimeGrowsWithWork) {
    // Spin until 20 ms of CPU time show up; a loaded machine may take longer in wall time,
    // so only a generous wall-clock cap ends the loop otherwise.
    CpuTimesMicros before, now;
    ASSERT_EQ(processCpuTimesMicros(before), 0);
    volatile std::uint64_t sink = 0;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        for (int i = 0; i < 100000; ++i) sink = sink + 1;
        ASSERT_EQ(processCpuTimesMicros(now), 0);
    } while (now.user + now.kernel < before.user + before.kernel + 20000 &&
             std::chrono::steady_clock::now() < cap);
    EXPECT_GE(now.user + now.kernel, before.user + before.kernel + 20000);
    EXPECT_GE(now.user, before.user);
}

TEST(Clocks, CalendarConversions) {
    std::tm utc{};
    utc.tm_year = 2019 - 1900;
    utc.tm_mon = 9;
    utc.tm_mday = 7;
    utc.tm_hour = 12;
    const std::int64_t seconds = utcTimeToSeconds(utc);
    EXPECT_EQ(seconds, 1570449600);

    std::tm back{};
    ASSERT_EQ(utcTimeInto(back, seconds), 0);
    EXPECT_EQ(back.tm_year, 119);
    EXPECT_EQ(back.tm_mday, 7);
    EXPECT_EQ(back.tm_hour, 12);
    ASSERT_TRUE(tryUtcTime(seconds, back));
    EXPECT_EQ(utcTimeOf(seconds)->tm_mon, 9);
    EXPECT_TRUE(tryLocalTime(seconds, back));
    EXPECT_FALSE(tryUtcTime(INT64_MAX, back));

    std::int64_t out = 0;
    const std::int64_t now = currentTimeSeconds(&out);
    EXPECT_EQ(out, now);
    EXPECT_GT(now, 1570449600);
}

}  // namespace
