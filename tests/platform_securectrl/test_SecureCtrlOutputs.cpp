// What the secure control block sends: the outputs its reset and its register writes drive,
// the combined outputs and status of the four interrupt groups, the IDAU region updates of
// NSCCFG and the router answer of "filter_platform_type".
#include <gtest/gtest.h>

#include "tests/platform_securectrl/SecureCtrlBench.h"

namespace securectrl_bench {
namespace outputs {

using S = Component__TQB2_SecureCtrl;
constexpr uint32_t BS = S::BoardSecure, SS = S::SubsystemSecure, SN = S::SubsystemNonSecure;
constexpr State kOn = tq::Signal::Set, kOff = tq::Signal::Clear;

tq::Params platform(int type) {
    tq::Params p;
    p["platform_type"] = std::to_string(type);
    return p;
}

// Vector equality compares order as well as content, so a reset that drives the right levels in
// another order fails here.
TEST(SecureCtrlOutputs, ResetDrivesTheConfigurationSignalsInOrder) {
    const std::vector<Sent> board = {
        {"dma0_secure", kOn},  {"dma1_secure", kOn},     {"dbgen_out", kOn},
        {"niden_out", kOn},    {"spiden_out", kOn},      {"spniden_out", kOn},
        {"nsdefslv_out", kOn}, {"cpuwait_out[0]", kOff}, {"cpuwait_out[1]", kOn},
    };
    // The debug enables and CPU wait lines are absent: on types 1 and 4 reset drives only these
    // three signals, although CPUWAIT still reads 2.
    const std::vector<Sent> subsystem = {
        {"dma0_secure", kOn}, {"dma1_secure", kOn}, {"nsdefslv_out", kOn}};
    for (int type : {0, 1, 4}) {
        SCOPED_TRACE(type);
        // With false, init and reset are left to the test, so it can look at the outputs and at
        // CTRL between the two calls.
        Rig rig(platform(type), false);
        rig.ctrl->init();
        EXPECT_TRUE(rig.takeSent().empty());  // init drives nothing
        // Bit 16 is still clear after init. Reset adds it, which gives the 0x0001000F read below.
        EXPECT_EQ(rig.read32(BS, 0x000), 0x0000000Fu);
        rig.ctrl->reset(0);
        EXPECT_EQ(rig.takeSent(), type == 0 ? board : subsystem);
        EXPECT_EQ(rig.read32(BS, 0x000), 0x0001000Fu);
        EXPECT_EQ(rig.read32(BS, 0x00C), 2u);  // CPUWAIT keeps its reset value everywhere
        for (const auto& probe : rig.values) EXPECT_TRUE(probe->seen.empty());
        EXPECT_TRUE(rig.idau.updates().empty());
    }
}

TEST(SecureCtrlOutputs, CtrlCpuWaitAndAhbSelCtrlWrites) {
    Rig rig;
    // Bits 0 and 1 of CTRL cannot be cleared, so 0 is stored as 3. The signals "dbgen_out" and
    // "niden_out" therefore keep their level and are not sent; only the three that change appear.
    rig.write32(BS, 0x000, 0);
    EXPECT_EQ(
        rig.takeSent(),
        (std::vector<Sent>{{"spiden_out", kOff}, {"spniden_out", kOff}, {"nsdefslv_out", kOff}}));
    // Bit 2 raises "spiden_out" and bit 16 raises "nsdefslv_out". Bit 3 stays 0, so "spniden_out"
    // does not change and is not sent.
    rig.write32(BS, 0x000, 0x00010004);
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"spiden_out", kOn}, {"nsdefslv_out", kOn}}));
    // The reset value is 2, so writing 1 flips both bits and both lines are sent. Repeating the
    // write changes nothing and sends nothing.
    rig.write32(BS, 0x00C, 1);  // processor 0 held, processor 1 released
    EXPECT_EQ(rig.takeSent(),
              (std::vector<Sent>{{"cpuwait_out[0]", kOn}, {"cpuwait_out[1]", kOff}}));
    rig.write32(BS, 0x00C, 1);
    EXPECT_TRUE(rig.takeSent().empty());
    // The polarity is inverted: a set bit 8 or 9 marks a master non-secure and clears its "secure"
    // signal.
    rig.write32(BS, 0x020, 0x300);  // both DMA masters non-secure
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"dma0_secure", kOff}, {"dma1_secure", kOff}}));
    rig.write32(BS, 0x020, 0x300);
    EXPECT_TRUE(rig.takeSent().empty());

    // On the other platforms CPUWAIT ignores writes and CTRL drives only "nsdefslv_out".
    Rig other(platform(1));
    other.write32(BS, 0x00C, 0);
    EXPECT_EQ(other.read32(BS, 0x00C), 2u);
    other.write32(BS, 0x000, 0);
    // This list also covers the CPUWAIT write above: had that write driven a wait line, it would
    // show up here.
    EXPECT_EQ(other.takeSent(), (std::vector<Sent>{{"nsdefslv_out", kOff}}));
}

TEST(SecureCtrlOutputs, NsmscexpDrivesTheFourDmaSignals) {
    Rig rig;
    // Bits 16 to 19 stand for DMA 0 to 3, inverted as in AHBSELCTRL0. 0x00030000 sets bits 16 and
    // 17, so the first two signals clear and the other two are driven set.
    rig.write32(SS, 0x0D0, 0x00030000);
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"dma0_secure", kOff},
                                                 {"dma1_secure", kOff},
                                                 {"dma2_secure", kOn},
                                                 {"dma3_secure", kOn}}));
}

// The value outputs differ from the signals above: a repeated write is sent again even when the
// value is unchanged. The order of writes matters too, since the unprivileged-access registers are
// masked by the non-secure settings held at that moment.
TEST(SecureCtrlOutputs, ProtectionSettingsAndSecurityResponse) {
    tq::Params params;
    params["AHBPPCEXP_DIS0"] = "0x00FF";
    params["APBPPCEXP_DIS2"] = "0x000F";
    Rig rig(params);
    rig.write32(SS, 0x010, 1);
    rig.write32(SS, 0x010, 1);
    // Only bit 0 is kept, so 0xFFFFFFFE counts as 0.
    rig.write32(SS, 0x010, 0xFFFFFFFE);
    EXPECT_EQ(rig.value("security_resp")->seen, (std::vector<uint32_t>{1, 1, 0}));

    // The register holds 16 bits, and the bits named by the DIS parameter are removed: 0xFFFF
    // without 0x00FF leaves 0xFF00, both in the register and on the output.
    rig.write32(SS, 0x060, 0xFFFFFFFF);
    EXPECT_EQ(rig.value("ahbnsppcexp[0]")->seen, std::vector<uint32_t>{0xFF00});
    EXPECT_EQ(rig.read32(SS, 0x060), 0xFF00u);
    rig.write32(SS, 0x0C8, 0xFFFF);  // APBSPPPCEXP2
    EXPECT_EQ(rig.read32(SS, 0x0C8), 0xFFF0u);
    EXPECT_EQ(rig.value("apbpppcexp[2]")->seen, std::vector<uint32_t>{0xFFF0});
    rig.write32(SN, 0x0C8, 0xFFFF);  // APBNSPPPCEXP2: the non-secure peripherals only (none)
    EXPECT_EQ(rig.value("apbpppcexp[2]")->seen.back(), 0u);

    // The unprivileged-access outputs carry what the register written last gives.
    rig.write32(SS, 0x06C, 0x00F0);  // AHBNSPPCEXP3
    rig.write32(SN, 0x0AC, 0x00FF);  // AHBNSPPPCEXP3
    // The secure register keeps only peripherals not marked non-secure: 0x00FF without 0x00F0 is
    // 0x000F. The non-secure write before it kept the opposite part, 0x00FF within 0x00F0.
    rig.write32(SS, 0x0AC, 0x00FF);  // AHBSPPPCEXP3
    EXPECT_EQ(rig.value("ahbpppcexp[3]")->seen, (std::vector<uint32_t>{0x00F0, 0x000F}));

    rig.write32(SS, 0x070, 0xFF);
    rig.write32(SS, 0x074, 0xFF);
    // All three peripherals were made non-secure by the write to 0x070, so the secure register has
    // nothing left to grant and sends 0.
    rig.write32(SS, 0x0B0, 0xFF);
    rig.write32(SN, 0x0B4, 0xFF);
    EXPECT_EQ(rig.value("apbnsppc0")->seen, std::vector<uint32_t>{7});
    EXPECT_EQ(rig.value("apbnsppc1")->seen, std::vector<uint32_t>{1});
    EXPECT_EQ(rig.value("apbpppc0")->seen, std::vector<uint32_t>{0});  // all non-secure
    EXPECT_EQ(rig.value("apbpppc1")->seen, std::vector<uint32_t>{1});
}

// Each drive of an input updates its flag and then sends the combined level, even if that level is
// the same as before. Hence two identical "mpc_out" entries for the repeated assertion.
TEST(SecureCtrlOutputs, MpcGroupHasNoEnable) {
    Rig rig;
    rig.drive("mpc", 3, kOn);
    rig.drive("mpc", 3, kOn);
    EXPECT_EQ(rig.read32(SS, 0x01C), 0x00000008u);
    rig.drive("mpc", 3, kOff);
    EXPECT_EQ(rig.takeSent(),
              (std::vector<Sent>{{"mpc_out", kOn}, {"mpc_out", kOn}, {"mpc_out", kOff}}));
    EXPECT_EQ(rig.read32(SS, 0x01C), 0u);
    // Another input still asserted keeps the output asserted.
    rig.drive("mpc", 31, kOn);
    rig.drive("mpc", 0, kOn);
    rig.drive("mpc", 31, kOff);
    EXPECT_EQ(rig.takeSent().back(), (Sent{"mpc_out", kOn}));
    EXPECT_EQ(rig.query("mpc", 0), kOn);
    EXPECT_EQ(rig.query("mpc", 31), kOff);
}

TEST(SecureCtrlOutputs, PpcInputsAreSeenOnlyWhileEnabled) {
    Rig rig;
    rig.drive("ppc", 0, kOn);  // disabled: dropped
    EXPECT_TRUE(rig.takeSent().empty());
    EXPECT_EQ(rig.read32(SS, 0x020), 0u);
    rig.write32(SS, 0x028, 0xFFFFFFFF);
    // Writing the enable register sends the combined output again, here clear because the earlier
    // assertion was dropped and left no flag.
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"ppc_out", kOff}}));
    EXPECT_EQ(rig.read32(SS, 0x020), 0u);  // not seen until asserted again
    for (uint32_t n = 0; n < 32; ++n) rig.drive("ppc", n, kOn);
    EXPECT_EQ(rig.read32(SS, 0x020), 0x00F000F3u);  // only the inputs that can be enabled
    EXPECT_EQ(rig.takeSent().back(), (Sent{"ppc_out", kOn}));
    // A disabled input can still be released.
    rig.write32(SS, 0x028, 0);
    rig.takeSent();
    // The flags go from 0xF3 to 0xF2 in the low byte. Others remain, so the output is sent as set.
    rig.drive("ppc", 0, kOff);
    EXPECT_EQ(rig.read32(SS, 0x020), 0x00F000F2u);
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"ppc_out", kOn}}));
    // SECPPCINTCLR clears the flags it names (within 0x00F000F3).
    rig.write32(SS, 0x024, 0x00000002);
    EXPECT_EQ(rig.read32(SS, 0x020), 0x00F000F0u);
    rig.write32(SS, 0x024, 0xFFFFFFFF);
    EXPECT_EQ(rig.read32(SS, 0x020), 0u);
    EXPECT_EQ(rig.takeSent().back(), (Sent{"ppc_out", kOff}));
    EXPECT_EQ(rig.read32(SS, 0x024), 0u);
}

TEST(SecureCtrlOutputs, MscFlagsSitInTheUpperHalf) {
    Rig rig;
    // Input n is recorded in bit n + 16, so this enables input 0.
    rig.write32(SS, 0x038, 0x00010000);
    rig.takeSent();
    rig.drive("msc", 0, kOn);
    EXPECT_EQ(rig.read32(SS, 0x030), 0x00010000u);
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"msc_out", kOn}}));
    // The query takes the flag's bit number, while drive takes the input number: driving 0 is seen
    // at 16.
    EXPECT_EQ(rig.query("msc", 16), kOn);
    EXPECT_EQ(rig.query("msc", 0), kOff);
    rig.drive("msc", 16, kOn);  // accepted and ignored
    rig.drive("msc", 1, kOn);   // not enabled
    EXPECT_TRUE(rig.takeSent().empty());
    EXPECT_EQ(rig.read32(SS, 0x030), 0x00010000u);
    rig.write32(SS, 0x034, 0x0000FFFF);  // masked away
    EXPECT_EQ(rig.read32(SS, 0x030), 0x00010000u);
    rig.write32(SS, 0x034, 0x00010000);
    EXPECT_EQ(rig.read32(SS, 0x030), 0u);
    EXPECT_EQ(rig.takeSent().back(), (Sent{"msc_out", kOff}));
}

TEST(SecureCtrlOutputs, BridgeGroupRecordsEnabledInputs) {
    Rig rig;
    rig.write32(SS, 0x048, 0xFFFFFFFF);
    EXPECT_EQ(rig.read32(SS, 0x048), 0xFFFF0000u);
    rig.takeSent();
    rig.drive("brg", 0, kOn);  // cannot be enabled
    EXPECT_TRUE(rig.takeSent().empty());
    // Unlike the MSC group there is no shift: input 16 is bit 16, and inputs 0 to 15 fall outside
    // the enable mask 0xFFFF0000.
    rig.drive("brg", 16, kOn);
    EXPECT_EQ(rig.read32(SS, 0x040), 0x00010000u);
    EXPECT_EQ(rig.takeSent(), (std::vector<Sent>{{"brg_out", kOn}}));
    rig.write32(SS, 0x044, 0xFFFFFFFF);
    EXPECT_EQ(rig.read32(SS, 0x040), 0u);
    EXPECT_EQ(rig.takeSent().back(), (Sent{"brg_out", kOff}));
}

TEST(SecureCtrlOutputs, ResetClearsTheFlagsAndLeavesTheCombinedOutputs) {
    Rig rig;
    rig.write32(SS, 0x028, 0x1);
    rig.drive("mpc", 5, kOn);
    rig.drive("ppc", 0, kOn);
    rig.takeSent();
    rig.ctrl->reset(0);
    // Reset does send the configuration signals, so the test looks for the two combined outputs by
    // name and does not expect an empty list.
    for (const Sent& s : rig.takeSent())
        EXPECT_TRUE(s.first != "mpc_out" && s.first != "ppc_out") << s.first;
    for (uint32_t status : {0x01Cu, 0x020u, 0x030u, 0x040u}) EXPECT_EQ(rig.read32(SS, status), 0u);
}

// Bit 0 governs the region at 0x10000000 and bit 1 the one at 0x30000000. The third field carries
// 0x400 while the bit is set: 0x501 becomes 0x101 when bit 0 falls.
TEST(SecureCtrlOutputs, NsccfgSendsOneRegionUpdatePerChangedBit) {
    Rig rig;
    rig.write32(SS, 0x014, 1);
    EXPECT_EQ(rig.idau.updates(), (std::vector<RegionUpdate>{{0x10000000, 0x1FFFFFFF, 0x501, 0}}));
    EXPECT_EQ(rig.idau.beats, 4u);  // 4 beats of 8 bytes
    rig.write32(SS, 0x014, 3);
    rig.write32(SS, 0x014, 3);
    rig.write32(SS, 0x014, 0xFFFFFFFC);  // both bits fall
    // The list accumulates over the test. Writing 3 adds only bit 1's region, the repeat adds
    // none, and the last write adds two, bit 0 first.
    EXPECT_EQ(rig.idau.updates(), (std::vector<RegionUpdate>{{0x10000000, 0x1FFFFFFF, 0x501, 0},
                                                             {0x30000000, 0x3FFFFFFF, 0x503, 0},
                                                             {0x10000000, 0x1FFFFFFF, 0x101, 0},
                                                             {0x30000000, 0x3FFFFFFF, 0x103, 0}}));
    EXPECT_EQ(rig.read32(SS, 0x014), 0u);
}

TEST(SecureCtrlOutputs, FilterAnswerFollowsThePlatform) {
    for (auto [type, answer] : {std::pair{0, 0u}, {2, 1u}, {4, 1u}}) {
        // The platform type is not a run-time parameter, so each case needs its own rig.
        Rig rig(platform(type));
        KDR_TQB2_QXEv8M_QKT_NMS::PVBusRouterControl_EA router;
        ASSERT_TRUE(router.connectTo(rig.ctrl->findPort("filter_platform_type")));
        EXPECT_EQ(router.filter(nullptr, 0x1000, true), answer) << type;
    }
}

}  // namespace outputs
}  // namespace securectrl_bench
