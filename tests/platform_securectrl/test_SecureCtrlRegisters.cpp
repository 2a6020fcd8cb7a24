// The secure control block's four register blocks on a real bus: the register map with its
// masks and reset values, the access rules, the debug table, the block configuration and the
// description the factory lists.
#include <gtest/gtest.h>

#include <limits>

#include "tests/platform_securectrl/SecureCtrlBench.h"

namespace securectrl_bench {
namespace registers {

using KDR_TQB2_QXEv8M_QKT_NMS::ComponentDescription;
using KDR_TQB2_QXEv8M_QKT_NMS::RegisterSpec;
using S = Component__TQB2_SecureCtrl;

constexpr uint32_t BS = S::BoardSecure, BN = S::BoardNonSecure, SS = S::SubsystemSecure,
                   SN = S::SubsystemNonSecure;
constexpr uint32_t kDebugBase[4] = {S::kBoardSecureBase, S::kBoardNonSecureBase,
                                    S::kSubsystemSecureBase, S::kSubsystemNonSecureBase};

// After reset: what a register reads, what a write of 0xFFFFFFFF leaves, and what a write of 0
// then leaves.
struct Row {
    uint32_t block, offset;
    uint32_t reset, afterOnes, afterZero;
};
constexpr Row kMap[] = {
    // Board secure block.
    {BS, 0x000, 0x0001000F, 0xFFFFFFFF, 0x00000003},  // CTRL: bits 0, 1 always set
    {BS, 0x004, 0, 0, 0},                             // NSC_CFG_STATUS
    {BS, 0x008, 0, 0, 0},                             // SecErrState: write one to clear
    {BS, 0x00C, 2, 3, 0},                             // CPUWAIT
    {BS, 0x020, 0, 0x0003830F, 0},                    // AHBSELCTRL0
    {BS, 0x024, 0, 0, 0},
    {BS, 0x028, 0, 0, 0},
    {BS, 0x02C, 0, 0, 0},
    {BS, 0x030, 0, 0x811F0177, 0},  // APBSELCTRL0
    {BS, 0x034, 0, 0, 0},
    {BS, 0x03C, 0, 0, 0},
    {BS, 0x040, 0, 0x0001830F, 0},  // AHBSAPCTRL0
    {BS, 0x044, 0, 0, 0},
    {BS, 0x050, 0, 0x811F0177, 0},  // APBSAPCTRL0
    {BS, 0x05C, 0, 0, 0},
    {BS, 0x060, 0, 0, 0},  // undecoded
    {BS, 0xFD0, 0x04, 0x04, 0x04},
    {BS, 0xFE0, 0x52, 0x52, 0x52},
    {BS, 0xFE4, 0xB8, 0xB8, 0xB8},
    {BS, 0xFE8, 0x0B, 0x0B, 0x0B},
    {BS, 0xFEC, 0, 0, 0},
    {BS, 0xFF0, 0x0D, 0x0D, 0x0D},
    {BS, 0xFF4, 0xF0, 0xF0, 0xF0},
    {BS, 0xFF8, 0x05, 0x05, 0x05},
    {BS, 0xFFC, 0xB1, 0xB1, 0xB1},
    {BS, 0x1000, 4, 0x37, 4},  // FLASH_CTRL: bit 2 reads the watermark support
    {BS, 0x1004, 0, 0, 0},
    {BS, 0x1008, 0, 0x00FFFFE0, 0},        // FLASH_WMK_RBAR
    {BS, 0x100C, 0x1E, 0xFFFFFFFF, 0x1F},  // FLASH_WMK_RLAR
    {BS, 0x1010, 511, 511, 511},           // FLASH_BLK_MAX
    {BS, 0x1014, 3, 3, 3},                 // FLASH_BLK_CFG
    {BS, 0x1018, 0, 0, 0},                 // FLASH_BLK_IDX: 0xFFFFFFFF is past BLK_MAX
    {BS, 0x101C, 0, 0xFFFFFFFF, 0},        // FLASH_BLK_LUT word 0
    {BS, 0x3000, 4, 0x37, 4},
    {BS, 0x3008, 0, 0x00FFFFE0, 0},
    {BS, 0x300C, 0x1E, 0xFFFFFFFF, 0x1F},
    {BS, 0x3010, 511, 511, 511},
    {BS, 0x3014, 3, 3, 3},
    {BS, 0x3018, 0, 0, 0},
    {BS, 0x301C, 0, 0xFFFFFFFF, 0},
    {BS, 0x5FFC, 0, 0, 0},
    // Board non-secure block.
    {BN, 0x030, 0, 0x0001830F, 0},  // AHBNSAPCTRL0
    {BN, 0x034, 0, 0, 0},
    {BN, 0x040, 0, 0x0001830F, 0},  // APBNSAPCTRL0
    {BN, 0x000, 0, 0, 0},
    // Subsystem secure block.
    {SS, 0x010, 0, 1, 0},  // SECRESPCFG
    {SS, 0x014, 0, 3, 0},  // NSCCFG
    {SS, 0x01C, 0, 0, 0},  // SECMPCINTSTATUS
    {SS, 0x020, 0, 0, 0},  // SECPPCINTSTAT
    {SS, 0x024, 0, 0, 0},  // SECPPCINTCLR
    {SS, 0x028, 0, 0x00F000F3, 0},
    {SS, 0x030, 0, 0, 0},
    {SS, 0x034, 0, 0, 0},
    {SS, 0x038, 0, 0xFFFF0000, 0},
    {SS, 0x040, 0, 0, 0},
    {SS, 0x044, 0, 0, 0},
    {SS, 0x048, 0, 0xFFFF0000, 0},
    {SS, 0x050, 0, 0, 0},  // AHBNSPPC0 always reads 0
    {SS, 0x060, 0, 0xFFFF, 0},
    {SS, 0x06C, 0, 0xFFFF, 0},
    {SS, 0x070, 0, 7, 0},
    {SS, 0x074, 0, 1, 0},
    {SS, 0x080, 0, 0xFFFF, 0},
    {SS, 0x08C, 0, 0xFFFF, 0},
    {SS, 0x090, 0, 0, 0},
    {SS, 0x0A0, 0, 0xFFFF, 0},
    {SS, 0x0AC, 0, 0xFFFF, 0},
    {SS, 0x0B0, 0, 7, 0},
    {SS, 0x0B4, 0, 1, 0},
    {SS, 0x0C0, 0, 0xFFFF, 0},
    {SS, 0x0CC, 0, 0xFFFF, 0},
    {SS, 0x0D0, 0, 0xFFFF0000, 0},  // NSMSCEXP
    {SS, 0x0D4, 0, 0, 0},
    {SS, 0x000, 0, 0, 0},
    {SS, 0xFD0, 0x04, 0x04, 0x04},
    {SS, 0xFE0, 0x53, 0x53, 0x53},
    {SS, 0xFEC, 0, 0, 0},
    {SS, 0xFF0, 0x0D, 0x0D, 0x0D},
    {SS, 0xFFC, 0xB1, 0xB1, 0xB1},
    // Subsystem non-secure block.
    {SN, 0x090, 0, 0, 0},
    {SN, 0x0A0, 0, 0xFFFF, 0},
    {SN, 0x0AC, 0, 0xFFFF, 0},
    {SN, 0x0B0, 0, 7, 0},
    {SN, 0x0B4, 0, 1, 0},
    {SN, 0x0C0, 0, 0xFFFF, 0},
    {SN, 0x0CC, 0, 0xFFFF, 0},
    {SN, 0x050, 0, 0, 0},
    {SN, 0xFD0, 0x04, 0x04, 0x04},
    {SN, 0xFE0, 0x54, 0x54, 0x54},
    {SN, 0xFF4, 0xF0, 0xF0, 0xF0},
};

bool inDebugTable(uint32_t id) {
    for (const RegisterSpec& r : S::description.registerTable)
        if (r.offset == id) return true;
    return false;
}

TEST(SecureCtrlRegisters, MapMasksAndResetValuesOverTheFourBlocks) {
    Rig rig;
    for (const Row& r : kMap) {
        SCOPED_TRACE(testing::Message()
                     << "block " << r.block << " offset 0x" << std::hex << r.offset);
        EXPECT_EQ(rig.read32(r.block, r.offset), r.reset);
        rig.write32(r.block, r.offset, 0xFFFFFFFF);
        EXPECT_EQ(rig.read32(r.block, r.offset), r.afterOnes);
        // The debugger sees the same value under the block's id base (the board secure
        // block's NSC_CFG_STATUS and ID registers are bus-only).
        if (inDebugTable(kDebugBase[r.block] + r.offset)) {
            EXPECT_EQ(rig.ctrl->registerRead(kDebugBase[r.block] + r.offset), r.afterOnes);
        }
        rig.write32(r.block, r.offset, 0);
        EXPECT_EQ(rig.read32(r.block, r.offset), r.afterZero);
    }
    // Reset brings every stored register back.
    rig.ctrl->reset(0);
    for (const Row& r : kMap)
        EXPECT_EQ(rig.read32(r.block, r.offset), r.reset)
            << "block " << r.block << " offset 0x" << std::hex << r.offset;
}

TEST(SecureCtrlRegisters, SecErrStateClearsTheBitsWrittenOnly) {
    Rig rig;
    rig.ctrl->secErrState = 0x13;
    rig.write32(BS, 0x008, 0x3);
    EXPECT_EQ(rig.read32(BS, 0x008), 0x10u);
    // A byte write clears within the byte it carries and leaves the rest.
    rig.ctrl->secErrState = 0x113;
    ASSERT_TRUE(rig.write(BS, 0x008, 0, 0x01));
    EXPECT_EQ(rig.read32(BS, 0x008), 0x112u);
}

TEST(SecureCtrlRegisters, AccessRules) {
    Rig rig;
    uint64_t v = 0;
    // Privilege, width and alignment, in every block.
    for (uint32_t b : {BS, BN, SS, SN}) {
        SCOPED_TRACE(b);
        const uint32_t offset = b == BN ? 0x030 : b == SN ? 0x0B0 : 0x010;
        EXPECT_FALSE(rig.read(b, offset, 2, v, kUnprivileged));
        EXPECT_FALSE(rig.write(b, offset, 2, 1, kUnprivileged));
        EXPECT_FALSE(rig.read(b, offset, 3, v));
        EXPECT_FALSE(rig.write(b, offset, 3, 1));
        EXPECT_FALSE(rig.read(b, offset + 2, 2, v));
        EXPECT_FALSE(rig.write(b, offset + 2, 2, 1));
    }
    // Narrow reads take the lanes of the low address bits.
    ASSERT_TRUE(rig.read(BS, 0x001, 0, v));
    EXPECT_EQ(v, 0x00u);  // CTRL 0x0001000F
    ASSERT_TRUE(rig.read(BS, 0x002, 1, v));
    EXPECT_EQ(v, 0x0001u);
    ASSERT_TRUE(rig.read(BS, 0x000, 0, v));
    EXPECT_EQ(v, 0x0Fu);
    // Board blocks: a narrow write at a word offset changes only its own bytes.
    EXPECT_FALSE(rig.write(BS, 0x003, 0, 0xFF));
    ASSERT_TRUE(rig.write(BS, 0x000, 0, 0x00));
    EXPECT_EQ(rig.read32(BS, 0x000), 0x00010003u);
    ASSERT_TRUE(rig.write(BN, 0x030, 1, 0xFFFF));
    EXPECT_EQ(rig.read32(BN, 0x030), 0x0000830Fu);
    // Subsystem blocks: byte and halfword writes are answered and change nothing.
    EXPECT_TRUE(rig.write(SS, 0x028, 0, 0xFF));
    EXPECT_TRUE(rig.write(SS, 0x029, 0, 0xFF));  // misaligned too
    EXPECT_TRUE(rig.write(SN, 0x0B0, 1, 0xFFFF, kUnprivileged));
    EXPECT_EQ(rig.read32(SS, 0x028), 0u);
    EXPECT_EQ(rig.read32(SN, 0x0B0), 0u);
}

TEST(SecureCtrlRegisters, SecureBlocksRefuseNonSecureSoftware) {
    Rig rig;
    uint64_t v = 0;
    for (uint32_t b : {BS, SS}) {
        SCOPED_TRACE(b);
        EXPECT_FALSE(rig.read(b, 0x010, 2, v, kNonSecure));
        EXPECT_FALSE(rig.write(b, 0x010, 2, 1, kNonSecure));
        EXPECT_TRUE(rig.read(b, 0x010, 2, v, kNonSecureDebug));
    }
    EXPECT_EQ(rig.read32(SS, 0x010), 0u);  // the refused write did nothing
    ASSERT_TRUE(rig.write(SS, 0x010, 2, 1, kNonSecureDebug));
    EXPECT_EQ(rig.read32(SS, 0x010), 1u);
    // The non-secure blocks take both.
    EXPECT_TRUE(rig.write(BN, 0x040, 2, 0x3, kNonSecure));
    EXPECT_TRUE(rig.write(SN, 0x0B4, 2, 0x1, kNonSecure));
    ASSERT_TRUE(rig.read(BN, 0x040, 2, v, kNonSecure));
    EXPECT_EQ(v, 0x3u);
    ASSERT_TRUE(rig.read(SN, 0x0B4, 2, v, kNonSecure));
    EXPECT_EQ(v, 0x1u);
}

TEST(SecureCtrlRegisters, WindowsAre0x6000BytesWhateverSizeSays) {
    tq::Params params;
    params["busslave_s_tqb2.size"] = "0x100";
    params["busslave_ns_qubis.size"] = "0x10000";
    Rig rig(params);
    EXPECT_EQ(rig.read32(BS, 0x3000), 4u);
    EXPECT_EQ(rig.read32(SN, 0xFF0), 0x0Du);
    // Past the window the slave wraps: 0x6000 is offset 0 again.
    EXPECT_EQ(rig.read32(BS, 0x6000), 0x0001000Fu);
    EXPECT_EQ(rig.read32(SN, 0x6FF0), 0x0Du);
}

// The 99 registers in the debugger's order, then "ETFR".
TEST(SecureCtrlRegisters, DebugTableOrderAndIds) {
    const struct {
        const char* name;
        uint32_t id;
    } expected[] = {
        {"CTRL", 0x0},
        {"CPUWAIT", 0xC},
        {"SecErrState", 0x8},
        {"AHBSELCTRL0", 0x20},
        {"AHBSELCTRL3", 0x2C},
        {"APBSELCTRL0", 0x30},
        {"APBSAPCTRL3", 0x5C},
        {"AHBNSAPCTRL0", 0x10030},
        {"APBNSAPCTRL0", 0x10040},
        {"FLASH_CTRL", 0x1000},
        {"FLASH_BLK_LUT", 0x101C},
        {"SRAM_CTRL", 0x3000},
        {"SRAM_BLK_LUT", 0x301C},
        {"SECRESPCFG", 0x1000010},
        {"BRGINTEN", 0x1000048},
        {"AHBNSPPC0", 0x1000050},
        {"AHBNSPPCEXP3", 0x100006C},
        {"APBNSPPC1", 0x1000074},
        {"APBSPPPCEXP3", 0x10000CC},
        {"NSMSCEXP", 0x10000D0},
        {"PID4", 0x1000FD0},
        {"PID0", 0x1000FE0},
        {"CID3", 0x1000FFC},
        {"AHBNSPPPC0", 0x1001090},
        {"APBNSPPPCEXP3", 0x10010CC},
        {"PIDR4", 0x1001FD0},
        {"CIDR3", 0x1001FFC},
    };
    const ComponentDescription& d = S::description;
    ASSERT_EQ(d.registerTable.size(), 99u);
    EXPECT_EQ(d.etfrRegisterId(), 1u);
    size_t at = 0;
    for (const auto& e : expected) {
        while (at < d.registerTable.size() && std::string(d.registerTable.items[at].name) != e.name)
            ++at;
        ASSERT_LT(at, d.registerTable.size()) << e.name << " missing or out of order";
        EXPECT_EQ(d.registerTable.items[at].offset, e.id) << e.name;
    }
    EXPECT_STREQ(d.registerTable.items[0].name, "CTRL");
    EXPECT_STREQ(d.registerTable.items[98].name, "CIDR3");
    EXPECT_STREQ(d.registerTable.items[1].description, "Cpu Wait Control");
}

// The ids run up to 0x1001FFC; the decoding of all four blocks must still be a few places per
// register, not a table by id (about 2 MiB per type and a cache miss per access).
TEST(SecureCtrlRegisters, TheDecodingFollowsTheRegisterCount) {
    const auto& records = KDR_TQB2_QXEv8M_QKT_NMS::describedRecords(S::description);
    EXPECT_LE(records.decode.size(), 4 * S::description.registerTable.size());
    EXPECT_TRUE(KDR_TQB2_QXEv8M_QKT_NMS::descriptionProblems(S::description).empty());
}

TEST(SecureCtrlRegisters, DebuggerWritesActLikeBusWrites) {
    Rig rig;
    rig.write32(SS, 0x028, 0x1);  // SECPPCINTEN bit 0
    rig.drive("ppc", 0, tq::Signal::Set);
    ASSERT_EQ(rig.read32(SS, 0x020), 1u);
    rig.takeSent();
    rig.ctrl->registerWrite(0x1000024, 1);  // SECPPCINTCLR
    EXPECT_EQ(rig.read32(SS, 0x020), 0u);
    EXPECT_FALSE(rig.takeSent().empty());
    rig.write32(BN, 0x030, 0x0001000F);
    EXPECT_EQ(rig.ctrl->registerRead(0x10030), 0x0001000Fu);
    rig.ctrl->registerWrite(0x0, 0);  // CTRL from the debugger drives its outputs
    EXPECT_EQ(rig.read32(BS, 0x000), 3u);
}

// Block configurations: BLK_MAX, the table size and the index window; past 12 they act as 12.
TEST(SecureCtrlRegisters, BlockConfigurations) {
    const struct {
        const char* cfg;
        uint32_t readsCfg, blkMax;
    } cases[] = {
        {"0", 0, 4095}, {"3", 3, 511}, {"12", 12, 0}, {"13", 13, 0},
        {"22", 22, 0},  {"49", 49, 0}, {"60", 49, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cfg);
        tq::Params params;
        params["FLASH_BLOCK_CFG"] = c.cfg;
        params["SRAM_BLOCK_CFG"] = c.cfg;
        Rig rig(params);
        for (uint32_t base : {0x1000u, 0x3000u}) {
            EXPECT_EQ(rig.read32(BS, base + 0x14), c.readsCfg);
            EXPECT_EQ(rig.read32(BS, base + 0x10), c.blkMax);
            rig.write32(BS, base + 0x18, c.blkMax + 1);  // ignored
            EXPECT_EQ(rig.read32(BS, base + 0x18), 0u);
            rig.write32(BS, base + 0x18, c.blkMax);
            EXPECT_EQ(rig.read32(BS, base + 0x18), c.blkMax);
            rig.write32(BS, base + 0x1C, 0xA5A5A5A5);
            EXPECT_EQ(rig.read32(BS, base + 0x1C), 0xA5A5A5A5u);
        }
        EXPECT_EQ(rig.ctrl->flash.lut.size(), c.blkMax + 1);
        EXPECT_EQ(rig.ctrl->flash.lut[c.blkMax], 0xA5A5A5A5u);
        EXPECT_EQ(rig.ctrl->sram.lut.size() * rig.ctrl->sram.lutWordSpan, S::kGatedSpan);
        // The table survives reset.
        rig.ctrl->reset(0);
        EXPECT_EQ(rig.ctrl->flash.lut[c.blkMax], 0xA5A5A5A5u);
    }
}

TEST(SecureCtrlRegisters, GatingRegistersReachTheGates) {
    tq::Params params;
    params["SRAM_WATERMARK_SUPPORTED"] = "false";
    Rig rig(params);
    EXPECT_EQ(rig.read32(BS, 0x3000), 0u);  // no watermark bit
    rig.write32(BS, 0x1000, 0x13);
    rig.write32(BS, 0x3000, 0x33);
    rig.write32(BS, 0x1008, 0x12345);
    rig.write32(BS, 0x100C, 0x20000);
    EXPECT_TRUE(rig.ctrl->flash.lutEnabled);
    EXPECT_TRUE(rig.ctrl->flash.rangeEnabled);
    EXPECT_TRUE(rig.ctrl->flash.errorResponse);
    EXPECT_EQ(rig.ctrl->flash.rangeLow, 0x12340u);
    EXPECT_EQ(rig.ctrl->flash.rangeHigh, 0x2001Fu);
    EXPECT_EQ(rig.ctrl->flash.blockSize, 256u);
    EXPECT_EQ(rig.ctrl->flash.lutWordSpan, 8192u);
    EXPECT_FALSE(rig.ctrl->sram.rangeEnabled);  // watermarks not supported
    EXPECT_EQ(rig.read32(BS, 0x3000), 0x33u);
}

TEST(SecureCtrlRegisters, ParametersInOrderWithDefaultsAndClamping) {
    const struct {
        uint32_t id;
        const char* name;
        int64_t defaultValue, minValue, maxValue;
    } expected[] = {
        {0x10000000, "NSC_CFG_0", 0, INT64_MIN, INT64_MAX},
        {0x10000001, "NSC_CFG_1", 0, INT64_MIN, INT64_MAX},
        {0x10000006, "DISABLE_GATING", 0, INT64_MIN, INT64_MAX},
        {0x10000080, "FLASH_BLOCK_CFG", 3, 0, 49},
        {0x10000081, "SRAM_BLOCK_CFG", 3, 0, 49},
        {0x10000082, "FLASH_WATERMARK_SUPPORTED", 1, INT64_MIN, INT64_MAX},
        {0x10000083, "SRAM_WATERMARK_SUPPORTED", 1, INT64_MIN, INT64_MAX},
        {0x1000005F, "platform_type", 0, 0, 4},
        {0x10000061, "APBPPCEXP_DIS0", 0, 0, 0xFFFF},
        {0x10000062, "APBPPCEXP_DIS1", 0, 0, 0xFFFF},
        {0x10000063, "APBPPCEXP_DIS2", 0, 0, 0xFFFF},
        {0x10000064, "APBPPCEXP_DIS3", 0, 0, 0xFFFF},
        {0x10000065, "AHBPPCEXP_DIS0", 0, 0, 0xFFFF},
        {0x10000066, "AHBPPCEXP_DIS1", 0, 0, 0xFFFF},
        {0x10000067, "AHBPPCEXP_DIS2", 0, 0, 0xFFFF},
        {0x10000068, "AHBPPCEXP_DIS3", 0, 0, 0xFFFF},
    };
    tq::ComponentFactory* factory = S::description.getFactory();
    const tq::TargetInfoEntry* own = factory->findTargetInfo("");
    ASSERT_NE(own, nullptr);
    ASSERT_GE(own->parameterCount, 16u);
    for (size_t i = 0; i < 16; ++i) {
        const auto& e = expected[i];
        const ksnapi::SKIVParameterInfo_t& p = own->parameters[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.id, e.id);
        EXPECT_STREQ(p.name, e.name);
        EXPECT_EQ(p.defaultValue, e.defaultValue);
        EXPECT_EQ(p.minValue, e.minValue);
        EXPECT_EQ(p.maxValue, e.maxValue);
        EXPECT_EQ(p.isRunTime, 0u);
    }
    factory->release();
    EXPECT_STREQ(S::description.text, "TQB2 Secure Control Register Block");
    EXPECT_STREQ(S::description.componentType, "Peripheral");

    tq::Params params;
    params["platform_type"] = "9";
    params["FLASH_BLOCK_CFG"] = "60";
    Rig rig(params);
    EXPECT_EQ(rig.ctrl->platformType, 4u);
    EXPECT_EQ(rig.ctrl->flashBlockCfg, 49u);
}

}  // namespace registers
}  // namespace securectrl_bench
