// The block gate's flag and page-uniformity rules, on a gate of its own; its route and
// per-access decisions on the bus are driven through the memory protection controller's tests.
#include <gtest/gtest.h>

#include <vector>

#include "models/protection/MemGating.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace mem_gating_test {

// Flags mark non-secure blocks, as in the memory protection controller.
class Gate : public MemGating {
  public:
    bool isViolation(bool nonSecure, bool, bool flag) const override { return nonSecure != flag; }
    bool isPermitted(bool nonSecure, bool, bool flag) const override { return nonSecure == flag; }
    void recordViolation(const pv::RemapRequest*, const Access& access, bool, bool, bool) override {
        recorded.push_back(access.address);
    }
    bool respondWithError(bool) const override { return errorResponse; }

    void useBlocks(uint32_t blockConfig, size_t words) {
        blockSize = 1u << (blockConfig + 5);
        lutWordSpan = 32 * blockSize;
        lutEnabled = true;
        resizeTable(words);
        addressSpan = static_cast<uint32_t>(words * lutWordSpan);
    }
    std::vector<uint64_t> recorded;
};

TEST(MemGating, WithBothChecksOffNoOffsetIsFlagged) {
    Gate g;
    g.lut = {0xFFFFFFFF};
    for (uint32_t offset : {0u, 0x1Fu, 0x400u, 0xFFFFu, 0xFFFFFFFFu})
        EXPECT_FALSE(g.isGatedAddress(offset)) << std::hex << offset;
    EXPECT_TRUE(g.isPageUniform(0x1234));
}

TEST(MemGating, RangeBoundsAreInclusive) {
    Gate g;
    g.rangeEnabled = true;
    g.rangeLow = 0x1000;
    g.rangeHigh = 0x2FFF;
    struct Case {
        uint32_t offset;
        bool flagged;
    };
    for (const Case c :
         {Case{0x0FFF, false}, Case{0x1000, true}, Case{0x2FFF, true}, Case{0x3000, false}})
        EXPECT_EQ(g.isGatedAddress(c.offset), c.flagged) << std::hex << c.offset;
    // With the table on too, an offset inside the range needs its block bit.
    g.useBlocks(3, 4);
    g.lut[0] = 1u << (0x1000 / 256);
    EXPECT_TRUE(g.isGatedAddress(0x1000));
    EXPECT_FALSE(g.isGatedAddress(0x1100));
    // A page holding a bound is never uniform; pages wholly in or out follow the table.
    g.rangeHigh = 0x27FF;
    EXPECT_FALSE(g.isPageUniform(0x2000));
    EXPECT_TRUE(g.isPageUniform(0x3000));
}

TEST(MemGating, PageUniformityFollowsTheBlocksOfThePage) {
    struct Case {
        const char* what;
        uint32_t blockConfig;
        std::vector<uint32_t> words;
        uint32_t offset;
        bool uniform;
    };
    const Case cases[] = {
        // 256-byte blocks: 16 bits a page.
        {"256 B, all 16 set", 3, {0x0000FFFF, 0, 0, 0}, 0x0800, true},
        {"256 B, all 16 clear", 3, {0xFFFF0000, 0, 0, 0}, 0x0800, true},
        {"256 B, one bit differs", 3, {0x0000FFEF, 0, 0, 0}, 0x0800, false},
        {"256 B, upper page of the word", 3, {0x0001FFFF, 0, 0, 0}, 0x1800, false},
        // 32-byte blocks: four words a page.
        {"32 B, all four 0", 0, {0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u}, 0x0, true},
        {"32 B, the next page all ones", 0, {0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u}, 0x1000, true},
        {"32 B, all four ones", 0, {~0u, ~0u, ~0u, ~0u}, 0x0, true},
        {"32 B, one word mixed", 0, {~0u, ~0u, 0xFFFFFFFE, ~0u}, 0x0, false},
        {"32 B, words disagree", 0, {0, 0, ~0u, 0}, 0x0, false},
        {"32 B, mixed first word", 0, {0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF}, 0, false},
        // Blocks of a page or more.
        {"4 KiB blocks", 7, {0x5}, 0x1000, true},
        {"8 KiB blocks", 8, {0x2}, 0x3000, true},
    };
    for (const Case& c : cases) {
        Gate g;
        g.useBlocks(c.blockConfig, c.words.size());
        g.lut = c.words;
        EXPECT_EQ(g.isPageUniform(c.offset), c.uniform) << c.what;
    }
}

TEST(MemGating, NothingIsReadPastTheTable) {
    Gate g;
    g.useBlocks(3, 1);  // 8 KiB guarded
    g.lut[0] = ~0u;
    g.addressSpan = 0;  // no reduction: offsets past the table reach the gate
    EXPECT_TRUE(g.isGatedAddress(0x1FFF));
    EXPECT_FALSE(g.isGatedAddress(0x2000));
    EXPECT_FALSE(g.isPageUniform(0x2000));
    // A span that is no whole number of pages spreads a bus page over other offsets.
    g.useBlocks(0, 5);
    EXPECT_FALSE(g.isPageUniform(0));
}

TEST(MemGating, RouteDecisionsWithoutARequest) {
    Gate g;
    g.useBlocks(3, 4);
    g.lut[1] = ~0u;  // 0x2000..0x3FFF non-secure
    EXPECT_EQ(g.remapDecision(nullptr, 0x0100, false, false), MemGating::kRoute);
    EXPECT_EQ(g.remapDecision(nullptr, 0x2100, true, false), MemGating::kRoute);
    EXPECT_EQ(g.remapDecision(nullptr, 0x0100, true, false), MemGating::kReadAsZero);
    g.errorResponse = true;
    // Addresses are reduced modulo the span: 0x8000 + 0x2100 is a non-secure block.
    EXPECT_EQ(g.remapDecision(nullptr, 0xA100, false, false), MemGating::kAbort);
    EXPECT_EQ(g.recorded, (std::vector<uint64_t>{0x0100, 0xA100}));
}

}  // namespace mem_gating_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
