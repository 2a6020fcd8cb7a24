// The controller's host side: which packet interface the environment and the parameters choose,
// the virtual ethernet link in both directions, the state exchange with the host bridge at
// reset, loopback, frames too long for a packet, and unwired ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/ethernet/EthernetBench.h"

namespace test_smsc_interfaces {

using namespace ethbench;
using Calls = std::vector<std::string>;

// The interface variable for one test; the previous state is put back afterwards.
class InterfaceVariable {
  public:
    explicit InterfaceVariable(const char* value) {
        if (const char* old = std::getenv(kName)) saved_ = old, had_ = true;
        if (value) {
            setenv(kName, value, 1);
        } else {
            unsetenv(kName);
        }
    }
    ~InterfaceVariable() {
        if (had_) {
            setenv(kName, saved_.c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }

  private:
    static constexpr const char* kName = "TARVEX_SMSC_INTERFACE";
    std::string saved_;
    bool had_ = false;
};

// Transmits one frame through a freshly allocated packet (TXENA set first).
void transmit(Rig& rig, const Bytes& f) {
    rig.bank(0);
    rig.write8(kTCR, 0x01);
    const uint8_t packet = rig.allocate();
    ASSERT_LT(packet, 0x80);
    rig.writeTxPacket(packet, f);
    rig.enqueue(packet);
}

// Takes every frame the receive FIFO holds, releasing each (which lets the intake run again).
std::vector<Bytes> drain(Rig& rig) {
    std::vector<Bytes> out;
    rig.bank(2);
    while (rig.read8(kFIFO + 1) != 0x80) {
        out.push_back(rig.rxFrame());
        rig.command(kReleaseRx);
    }
    return out;
}

TEST(SMSCInterfaces, UnwiredPortsStaySilent) {
    InterfaceVariable unset(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        Rig rig(params({{"enabled", "1"}}), false);
        EXPECT_TRUE(rig.controller->hsif().isSynchronous());
        rig.bank(2);
        rig.write8(kMASK, 0xFF);
        transmit(rig, frame(60));
        rig.reset();
        rig.bank(2);
        rig.write8(kMASK, 0xFF);
        rig.allocate();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SMSCInterfaces, KindChosenAtInterconnect) {
    struct Case {
        const char* variable;  // null: unset
        const char* enabled;
        bool link;  // the host-bridge link was chosen
    };
    const Case cases[] = {
        {nullptr, "1", true},
        {nullptr, "0", false},
        {"vep", "0", true},
        {"none", "1", false},
        {"", "1", false},
        {"bogus", "1", false},
        {"pipe:127.0.0.1:5000", "1", false},
        {"pipe", "1", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.variable ? k.variable : "(unset)");
        InterfaceVariable variable(k.variable);
        Rig rig(params({{"enabled", k.enabled}}));
        EXPECT_EQ(rig.controller->hsif().isSynchronous(), k.link);
        // Only the link exchanges state at reset.
        if (k.link) {
            EXPECT_EQ(rig.state.calls, (Calls{"s4", "g", "s1", "s2"}));
        } else {
            EXPECT_TRUE(rig.state.calls.empty());
        }
    }
}

TEST(SMSCInterfaces, NoneDropsEverythingAndTransmitsStillComplete) {
    InterfaceVariable none("none");
    Rig rig;
    transmit(rig, frame(60));
    EXPECT_TRUE(rig.link.sent.empty());
    rig.bank(2);
    EXPECT_NE(rig.read8(kFIFO), 0x80);
    EXPECT_TRUE(rig.read8(kINT) & smsc::TX_INT);
    // Nothing listens on the link: the host side sees it unbound.
    EXPECT_TRUE(rig.link.port.sendToMaster.isUnbound());
    rig.controller->receivePackets();
    EXPECT_EQ(rig.read8(kFIFO + 1), 0x80);
}

TEST(SMSCInterfaces, StateExchangeReplacesTheMacAndTheRegistersLearnIt) {
    InterfaceVariable unset(nullptr);
    Rig rig(params({{"enabled", "1"}, {"mac_address", "1:2:3:4:5:6"}}), true, false);
    rig.state.answer = 0x0000665544332211ull;
    rig.interconnect();
    rig.reset();
    EXPECT_EQ(rig.state.calls, (Calls{"s4", "g", "s1", "s2"}));
    rig.bank(1);
    Bytes ia;
    for (uint32_t i = 0; i < 6; ++i) ia.push_back(rig.read8(kIA0 + i));
    EXPECT_EQ(ia, (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    // Each reset repeats the exchange.
    rig.state.calls.clear();
    rig.reset();
    EXPECT_EQ(rig.state.calls, (Calls{"s4", "g", "s1", "s2"}));
}

TEST(SMSCInterfaces, LinkCarriesExactBytesBothWays) {
    InterfaceVariable unset(nullptr);
    Rig rig;
    for (uint32_t length : {1u, 3u, 60u, 1514u}) {
        SCOPED_TRACE(length);
        const Bytes f = frame(length, 5);
        rig.link.deliver(f);
        const std::vector<Bytes> got = drain(rig);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], f);
        rig.link.sent.clear();
        transmit(rig, f);
        ASSERT_EQ(rig.link.sent.size(), 1u);
        EXPECT_EQ(rig.link.sent[0], f);
        rig.bank(2);
        rig.write8(kMMU, kResetTxFifos);
        rig.write8(kMMU, kResetMMU);
    }
}

TEST(SMSCInterfaces, LinkFramesThatDoNotFitAreDroppedAndTheNextIsTaken) {
    InterfaceVariable unset(nullptr);
    Rig rig;
    for (int i = 0; i < 4; ++i) rig.allocate();  // memory full
    rig.link.deliver(frame(60, 1));
    EXPECT_TRUE(drain(rig).empty());
    rig.bank(2);
    rig.write8(kPNR, 0);
    rig.write8(kMMU, kReleasePacket);
    rig.write8(kPNR, 1);
    rig.write8(kMMU, kReleasePacket);
    const Bytes next = frame(60, 2);
    rig.link.deliver(next);
    EXPECT_EQ(drain(rig), std::vector<Bytes>{next});
}

TEST(SMSCInterfaces, OverlongFramesAreDroppedWithoutTouchingMemory) {
    InterfaceVariable unset(nullptr);
    Rig rig(params({{"enabled", "1"}, {"cache_size", "131072"}}));
    for (uint32_t length : {2043u, 4096u, 65568u}) {
        SCOPED_TRACE(length);
        rig.link.deliver(frame(length));
        EXPECT_TRUE(drain(rig).empty());
        EXPECT_EQ(rig.controller->registerFile().packetMemory().freePageCount(), 512u);
    }
    const Bytes fits = frame(2042);
    rig.link.deliver(fits);
    EXPECT_EQ(drain(rig), std::vector<Bytes>{fits});
}

TEST(SMSCInterfaces, LoopbackReturnsTransmitsAndHoldsHostFramesBack) {
    InterfaceVariable unset(nullptr);
    struct Case {
        const char* name;
        bool phy;  // PHY control bit 14, else EPH_LOOP
    };
    for (const Case& k : {Case{"EPH_LOOP", false}, Case{"PHY", true}}) {
        SCOPED_TRACE(k.name);
        Rig rig;
        auto loop = [&](bool on) {
            if (k.phy) {
                rig.phyWrite(0, 0, on ? 0x7000 : 0x3000);
            } else {
                rig.bank(0);
                rig.write16(kTCR, on ? 0x2001 : 0x0001);
            }
        };
        loop(true);
        EXPECT_TRUE(rig.controller->hsif().loopbackOn());
        const Bytes sent = frame(61, 7);
        transmit(rig, sent);
        EXPECT_TRUE(rig.link.sent.empty());
        // Taken at the next intake, with status 0; the host frame that started it is not.
        rig.link.deliver(frame(60, 8));
        rig.bank(2);
        ASSERT_NE(rig.read8(kFIFO + 1), 0x80);
        EXPECT_EQ(rig.rxStatus(), 0x1000);  // 0 plus the odd-length bit
        EXPECT_EQ(drain(rig), std::vector<Bytes>{sent});
        // A looped frame not taken is discarded when loopback ends.
        transmit(rig, frame(60, 9));
        loop(false);
        EXPECT_FALSE(rig.controller->hsif().loopbackOn());
        const Bytes host = frame(60, 10);
        rig.link.deliver(host);
        EXPECT_EQ(drain(rig), std::vector<Bytes>{host});
        // Back to normal: transmits reach the link again.
        rig.link.sent.clear();
        transmit(rig, sent);
        EXPECT_EQ(rig.link.sent, std::vector<Bytes>{sent});
    }
}

TEST(SMSCInterfaces, LoopbackKeepsAtMost127FramesAndDropsTheNewest) {
    InterfaceVariable unset(nullptr);
    Rig rig(params({{"enabled", "1"}, {"cache_size", "131072"}}));
    rig.bank(1);
    rig.write8(kCONTROL + 1, 0x1A);  // AUTO_RELEASE: the looped transmit frees its packet
    rig.bank(0);
    rig.write16(kTCR, 0x2001);
    std::vector<Bytes> sent;
    for (uint32_t i = 0; i < 128; ++i) {
        sent.push_back(frame(60, static_cast<uint8_t>(i)));
        transmit(rig, sent.back());
    }
    rig.link.deliver(frame(60, 200));
    const std::vector<Bytes> got = drain(rig);
    sent.pop_back();
    ASSERT_EQ(got.size(), 127u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == sent[i]) << "frame " << i;
}

TEST(SMSCInterfaces, ResetEndsLoopback) {
    InterfaceVariable unset(nullptr);
    Rig rig;
    rig.bank(0);
    rig.write16(kTCR, 0x2000);
    EXPECT_TRUE(rig.controller->hsif().loopbackOn());
    rig.reset();
    EXPECT_FALSE(rig.controller->hsif().loopbackOn());
    const Bytes host = frame(60, 3);
    rig.link.deliver(host);
    EXPECT_EQ(drain(rig), std::vector<Bytes>{host});
}

}  // namespace test_smsc_interfaces
