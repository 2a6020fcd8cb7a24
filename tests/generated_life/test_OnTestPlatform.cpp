// A generated component under the test platform's top, seen from outside: the program's
// parameter and register listings show it, and its warning after init reaches the engine.
#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace on_test_platform {

// Passed to each run in these tests, which then look for an instance called "device" in the
// output.
const std::map<std::string, std::string> kWithDevice = {{"QN_TEST_PLATFORM_DEVICE", "1"}};

// Puts the exit status and both streams into the failure text, so a failed run can be understood
// from the test log alone.
std::string describe(const qntest::ProgramResult& r) {
    return "status " + std::to_string(r.exitStatus) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

TEST(OnTestPlatform, ParametersListed) {
    const auto r = qntest::runProgram(qntest::testPlatformPath(), {"--list-params"}, kWithDevice);
    ASSERT_EQ(r.exitStatus, 0) << describe(r);
    // The blank after the value is part of the search: "=4 " does not match 40. The listing shows
    // the same value as 0x4 in its default.
    EXPECT_NE(r.out.find("device.channels=4 "), std::string::npos) << describe(r);
    EXPECT_NE(r.out.find("(int   , init-time) default = '0x4'    : Number of channels"),
              std::string::npos)
        << describe(r);
    EXPECT_NE(r.out.find("device.warn_on_reset=0 "), std::string::npos) << describe(r);
}

TEST(OnTestPlatform, RegistersAndETFRListed) {
    const auto r = qntest::runProgram(qntest::testPlatformPath(), {"--list-regs"}, kWithDevice);
    ASSERT_EQ(r.exitStatus, 0) << describe(r);
    const size_t device = r.out.find("# Instance KDR_TQB2_QXEv8M_QKT.device (TestPlatformDevice)");
    ASSERT_NE(device, std::string::npos) << describe(r);
    // Cuts off what comes before the device's heading, so that a register of the same name in an
    // earlier instance cannot satisfy the search. The position must be checked first, since substr
    // throws when given npos.
    const std::string own = r.out.substr(device);
    for (const char* text :
         {"## Register CTRL ", "## Register STATUS ", "## Register ETFR ",
          "## Register Group 'Default'",
          "## Register Group 'ExtendedTargetFeatureRegisterGroup' (groupID=1, numRegs=1, "
          "isPseudo=1"})
        EXPECT_NE(own.find(text), std::string::npos) << text << "\n" << describe(r);
}

TEST(OnTestPlatform, AWarningAfterInitReachesTheEngineOnce) {
    const auto r =
        qntest::runProgram(qntest::testPlatformPath(),
                           {"-C", "device.warn_on_reset=1", "--simlimit", "0.000001"}, kWithDevice);
    ASSERT_EQ(r.exitStatus, 0) << describe(r);
    // The streams are joined because the test does not care which one carries the warning.
    const std::string all = r.out + r.err;
    const std::string text = "Warning: KDR_TQB2_QXEv8M_QKT: test platform device: reset after init";
    const size_t at = all.find(text);
    ASSERT_NE(at, std::string::npos) << describe(r);
    // The second search starts one character past the first hit, so a find here means that the
    // warning came twice.
    EXPECT_EQ(all.find(text, at + 1), std::string::npos) << describe(r);
}

}  // namespace on_test_platform
