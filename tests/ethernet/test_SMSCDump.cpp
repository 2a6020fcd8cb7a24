// The frame dump that TARVEX_SMSC_DUMP switches on: chosen once per process by the first
// controller made, so each case sets the variable before making one (ctest runs each test in a
// process of its own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/ethernet/EthernetBench.h"

namespace test_smsc_dump {

using namespace ethbench;

const char* const kExpected =
    "\n#000001 Send Packet len=0020\n"
    "0000  ff ff ff ff ff ff 2a 31 38 3f 46 4d 54 5b 62 69\n"
    "0010  70 77 7e 85\n"
    "\n#000002 Recv Packet len=0003\n"
    "0000  01 02 03\n";

// One frame out, one in; answers what standard output and standard error received.
void exchange(std::string& out, std::string& err) {
    unsetenv("TARVEX_SMSC_INTERFACE");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        Rig rig;
        rig.bank(0);
        rig.write8(kTCR, 0x01);
        const uint8_t packet = rig.allocate();
        rig.writeTxPacket(packet, frame(20));
        rig.enqueue(packet);
        rig.link.deliver({1, 2, 3});
    }
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
}

TEST(SMSCDump, StderrSelectsStandardError) {
    setenv("TARVEX_SMSC_DUMP", "stderr", 1);
    std::string out, err;
    exchange(out, err);
    EXPECT_EQ(err, kExpected);
    EXPECT_EQ(out, "");
}

TEST(SMSCDump, AnyOtherValueSelectsStandardOutput) {
    setenv("TARVEX_SMSC_DUMP", "frames.txt", 1);
    std::string out, err;
    exchange(out, err);
    EXPECT_EQ(out, kExpected);
    EXPECT_EQ(err, "");
}

TEST(SMSCDump, UnsetDumpsNothing) {
    unsetenv("TARVEX_SMSC_DUMP");
    std::string out, err;
    exchange(out, err);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace test_smsc_dump
