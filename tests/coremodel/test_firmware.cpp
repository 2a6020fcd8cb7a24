// Firmware built by the cross toolchain runs on the core and prints known answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "tests/coremodel/FlatBench.h"
#include "tests/coremodel/firmware/mix_kernels.h"
#include "tests/support/RunProgram.h"

namespace test_firmware {

using coremodel::RunStatus;
using coremodeltest::runFirmware;

std::string hex64(uint64_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

TEST(CoreFirmware, HelloWorldPrintsAndExitsWithZero) {
    REQUIRE_TOOLCHAIN();
    auto r = runFirmware("hello");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, RunStatus::Stopped);
    EXPECT_EQ(r.output, "Hello, world\nexit 0\n");
    EXPECT_GT(r.instructions, 100u);
}

TEST(CoreFirmware, KnownAnswers) {
    REQUIRE_TOOLCHAIN();
    const int64_t c = -0x0FEDCBA987654321ll, d = 1000003;
    const uint64_t a = 0x123456789ABCDEF0ull, b = 12345;
    struct Case {
        const char* name;
        std::string output;
    } cases[] = {
        {"crc32", "crc32 cbf43926 cbf43926\nexit 0\n"},
        {"sha256",
         "sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\nexit 0\n"},
        {"div64", "udiv " + hex64(a / b) + "\numod " + hex64(a % b) + "\nsdiv " +
                      hex64(uint64_t(c / d)) + "\nsmod " + hex64(uint64_t(c % d)) + "\nexit 0\n"},
        {"qsort", ""},
        {"longjmp", "longjmp 42 depth 5 kept 7\nexit 3\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto r = runFirmware(k.name);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.status, RunStatus::Stopped);
        if (std::string(k.name) == "qsort") {
            EXPECT_NE(r.output.find("qsort sorted -"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(" kept\nexit 0\n"), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.output, k.output);
        }
    }
}

// The mixed workload (arithmetic with IT blocks, list walks, a tokenizer, CRC, copies,
// recursion, a switch dispatcher) checks its own answers and prints what its native build does.
TEST(CoreFirmware, MixedWorkloadPrintsWhatItsNativeBuildPrints) {
    REQUIRE_TOOLCHAIN();
    static mix_state state;
    char native[512];
    ASSERT_EQ(mix_run(&state, 2, native, sizeof native), 0) << native;
    auto r = runFirmware("mixcheck");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, RunStatus::Stopped);
    EXPECT_EQ(r.output, std::string(native) + "exit 0\n");
}

// Two processors run the workload at once on the platform, each on its own state: both
// reports are right, and two runs retire the same instructions on each processor.
TEST(CoreFirmware, TwoProcessorsRunTheMixedWorkloadTheSameWayEveryTime) {
    REQUIRE_TOOLCHAIN();
    static mix_state state;
    char native[512];
    ASSERT_EQ(mix_run(&state, 1, native, sizeof native), 0) << native;
    const std::string image = coremodeltest::firmwarePath("mixpaircheck");
    std::string first;
    for (int run = 0; run < 2; ++run) {
        auto p = qntest::runProgram(
            qntest::buildDir() + "/core_platform",
            {"-a", "cpu0=" + image, "-a", "cpu1=" + image, "-C", "cpu1_enable=1"},
            {{"QN_VOV_DISABLE_BANNER", "1"}}, {}, 120);
        ASSERT_NE(p.out.find(std::string(native) + native + "exit 0\n"), std::string::npos)
            << p.out << p.err;
        const size_t counts = p.out.find("cpu0: slept");
        ASSERT_NE(counts, std::string::npos) << p.out;
        if (run == 0)
            first = p.out.substr(counts);
        else
            EXPECT_EQ(p.out.substr(counts), first);
    }
}

}  // namespace test_firmware
