// --save and --restore of the core platform program: a firmware that counts SysTick
// interrupts is stopped by the time limit, saved, and a second run from the checkpoint goes
// on counting from where the first one stopped.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace test_core_checkpoint {

const std::string kSub = "KDR_TQB2_QXEv8M_QKT";

struct ProgramRun {
    int status = -1;
    std::string out, err;
    bool has(const std::string& text) const {
        return out.find(text) != std::string::npos || err.find(text) != std::string::npos;
    }
    // The numbers of the "tick N" lines, in order.
    std::vector<uint64_t> ticks() const {
        std::vector<uint64_t> n;
        const std::regex re("tick ([0-9]+)\n");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), re);
             it != std::sregex_iterator(); ++it)
            n.push_back(std::stoull((*it)[1]));
        return n;
    }
};

std::ostream& operator<<(std::ostream& os, const ProgramRun& r) {
    return os << "status " << r.status << "\n--- out:\n"
              << r.out.substr(0, 3000) << "\n--- err:\n"
              << r.err.substr(0, 3000);
}

ProgramRun run(const std::vector<std::string>& args) {
    qntest::ProgramResult p = qntest::runProgram(qntest::buildDir() + "/core_platform", args,
                                                 {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
    return ProgramRun{p.exitStatus, p.out, p.err};
}

struct Directory {
    std::string path;
    Directory() {
        char name[] = "/tmp/core_checkpoint_XXXXXX";
        path = mkdtemp(name);
    }
    ~Directory() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string sub(const std::string& name) const {
        const std::string p = path + "/" + name;
        mkdir(p.c_str(), 0700);
        return p;
    }
};

// Each run sees 50 ms of simulated time: 500 SysTick periods of 100 us.
const char kLimit[] = "0.05";

TEST(CoreCheckpoint, ARestoredRunCountsOnFromTheSavedTick) {
    if (std::string(QN_CORE_PLATFORM_FIRMWARE_DIR).empty())
        GTEST_SKIP() << "no arm-none-eabi toolchain";
    const std::string ticker = std::string(QN_CORE_PLATFORM_FIRMWARE_DIR) + "/ticker.elf";
    Directory dir;
    const std::string first = dir.sub("first"), second = dir.sub("second");

    const ProgramRun a = run({"-a", "cpu0=" + ticker, "--save", first, "--simlimit", kLimit});
    ASSERT_EQ(a.status, 0) << a;
    EXPECT_FALSE(a.has("did not save correctly")) << a;
    const std::vector<uint64_t> before = a.ticks();
    ASSERT_GE(before.size(), 10u) << a;
    // The first run counted from the start, ten by ten.
    EXPECT_EQ(before.front(), 10u) << a;
    for (size_t i = 1; i < before.size(); ++i) ASSERT_EQ(before[i], before[i - 1] + 10) << a;

    // No image in the second run: code, data and stack come from the checkpoint.
    const ProgramRun b = run({"--restore", first, "--save", second, "--simlimit", kLimit});
    ASSERT_EQ(b.status, 0) << b;
    EXPECT_FALSE(b.has("did not restore correctly")) << b;
    const std::vector<uint64_t> after = b.ticks();
    ASSERT_GE(after.size(), 10u) << b;
    EXPECT_EQ(after.front(), before.back() + 10) << "first run:\n" << a << "\nsecond run:\n" << b;
    for (size_t i = 1; i < after.size(); ++i) ASSERT_EQ(after[i], after[i - 1] + 10) << b;
    // As long as the first: the same time limit, the same count of periods.
    EXPECT_NEAR(double(after.size()), double(before.size()), 1.0) << b;

    // And once more from the second checkpoint.
    const ProgramRun c = run({"--restore", second, "--simlimit", kLimit});
    ASSERT_EQ(c.status, 0) << c;
    const std::vector<uint64_t> third = c.ticks();
    ASSERT_FALSE(third.empty()) << c;
    EXPECT_EQ(third.front(), after.back() + 10) << c;
}

}  // namespace test_core_checkpoint
