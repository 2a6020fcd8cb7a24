/*
 * Gives each test a private working directory, because the FastRAM constructor looks for its
 * configuration in the current one. A ConfigDir must therefore be alive before load() is called,
 * which writes the text, builds the object and collects what it printed. The current directory and
 * TARVEX_FASTRAM belong to the whole process, so both guards save the old state and put it back.
 */
#include "tests/pv_fastram/FastRamFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "host/EnvironmentVariables.h"

namespace fastram_fixture {

ConfigDir::ConfigDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    char pattern[] = "/tmp/qn_fastram_XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
    EXPECT_FALSE(dir_.empty());
    EXPECT_EQ(chdir(dir_.c_str()), 0);
}

ConfigDir::~ConfigDir() {
    // rmdir() takes only an empty directory, so the file goes first.
    remove();
    if (!previous_.empty()) {
        EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
    if (!dir_.empty()) rmdir(dir_.c_str());
}

void ConfigDir::write(const std::string& text) {
    FILE* f = std::fopen((dir_ + "/FastRAM.cfg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void ConfigDir::remove() { std::remove((dir_ + "/FastRAM.cfg").c_str()); }

FastRamVariable::FastRamVariable(const char* value) {
    had_ = QNEnvironmentVariables::try_get_env("TARVEX_FASTRAM", old_, true);
    if (value)
        setenv("TARVEX_FASTRAM", value, 1);
    else
        unsetenv("TARVEX_FASTRAM");
}

FastRamVariable::~FastRamVariable() {
    if (had_)
        setenv("TARVEX_FASTRAM", old_.c_str(), 1);
    else
        unsetenv("TARVEX_FASTRAM");
}

Loaded load(ConfigDir& dir, const std::string& config) {
    dir.write(config);
    Loaded l;
    // Only the constructor runs under capture; later output needs a capture of its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    l.fastRam = std::make_unique<FastRAM::BusMaster>();
    l.out = testing::internal::GetCapturedStdout();
    l.err = testing::internal::GetCapturedStderr();
    return l;
}

}  // namespace fastram_fixture
