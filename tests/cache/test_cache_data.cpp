// Geometry, request tags, line ranges, lookups and the attribute masks of the cache engine.
#include <gtest/gtest.h>

#include "framework/cache/engine/GCache.h"

namespace {

using namespace cache;
using pv::TransactionAttributes;

// The set mask is the set count rounded up to a power of two, less one, shifted to the set field.
// 3 sets round to 4 and give 3 << 6 = 0xc0; 5 sets of 2048-byte lines round to 8 and give 7 << 11.
// One set needs no index bits, so its mask is 0. With a count that is no power of two, the masked
// index can pass the last set, and entries_of has to fold it back.
TEST(CacheGeometry, FieldsAndSetFolding) {
    struct Case {
        uint32_t line, sets, ways;
        uint32_t mask, shift, set_mask;
    } cases[] = {
        {64, 3, 2, 63, 6, 0xc0}, {64, 6, 4, 63, 6, 0x1c0},         {64, 4, 2, 63, 6, 0xc0},
        {8, 1, 1, 7, 3, 0},      {2048, 5, 1, 2047, 11, 7u << 11},
    };
    for (const Case& c : cases) {
        set_way_geometry g;
        g.configure(c.line, c.sets, c.ways);
        EXPECT_EQ(g.line_offset_mask, c.mask) << c.line;
        EXPECT_EQ(g.set_shift, c.shift) << c.line;
        EXPECT_EQ(g.set_mask, c.set_mask) << c.sets;
    }
    set_way_geometry g;
    g.configure(64, 3, 2);
    // Set s with w ways owns entries s*w to s*w + w - 1. With two ways, 0x80 has index 2 and gets
    // 4 to 5, while 0xc0 has index 3, one past the last set.
    EXPECT_EQ(g.entries_of(0xc0), (entry_range{0, 1}));  // set 3 folds onto set 0
    EXPECT_EQ(g.entries_of(0x80), (entry_range{4, 5}));
    EXPECT_EQ(g.entries_of(0x40), (entry_range{2, 3}));
    // With no ways a set has no entries. The answer must be an empty range, because first + 0 - 1
    // for set 1 would wrap to 2^32 - 1.
    g.configure(64, 4, 0);
    EXPECT_TRUE(g.entries_of(0x40).empty());
    g.configure(8, 2, 0x80000001u);  // set 1's last index would pass 2^32 - 1
    EXPECT_TRUE(g.entries_of_set(1).empty());
}

TEST(CacheGeometry, RequestTagKeepsSecurityAndHints) {
    set_way_geometry g;
    g.configure(64, 4, 2);
    TransactionAttributes a;
    a.flags = TransactionAttributes::NON_SECURE | 0x4 /* inner RA */ | (2u << 8);
    // The top address byte and the six offset bits are dropped, so the tag keeps 0x1040. The set
    // index is (0x1047 >> 6) & 3 = 1, hence entries 2 to 3.
    const auto [tag, set] = g.tag_and_entries(a, 0xff00'0000'0000'1047ull);
    EXPECT_EQ(tag, cache_line_tag::NON_SECURE | cache_line_tag::INNER_HITTABLE |
                       (2ull << cache_line_tag::SHAREABILITY_SHIFT) | 0x1040);
    EXPECT_EQ(set, (entry_range{2, 3}));
    a.flags = 0x80;  // outer write-allocate only, secure, non-shareable
    // Either kind of allocate hint makes a line hittable: read-allocate did so for the inner field
    // above, write-allocate does so for the outer field here. VALID is not part of a request tag.
    EXPECT_EQ(g.tag_and_entries(a, 0x1047).first, cache_line_tag::OUTER_HITTABLE | 0x1040);
}

TEST(CacheRanges, Constructors) {
    constexpr uint64_t NS = cache_line_tag::NON_SECURE;
    EXPECT_TRUE(range_from_start_and_size(0x1000, 0).empty());
    EXPECT_EQ(range_from_start_and_size(0x1000, 0), tagged_range{});
    // The last byte would be at 0x010000000000000 + 0xF, beyond the 56 address bits, so the range
    // is empty instead of running into the bits above the address.
    EXPECT_TRUE(range_from_start_and_size(0x00ffffffffffffF0ull, 32).empty());
    EXPECT_EQ(range_from_start_and_size(NS | 0x1000, 64), (tagged_range{NS | 0x1000, NS | 0x103f}));
    // Unsigned order: secure first with non-secure last runs through; the reverse is empty.
    EXPECT_FALSE(tagged_range::from_bounds(0x10, NS | 0x10).empty());
    EXPECT_TRUE(tagged_range::from_bounds(NS | 0x10, 0x10).empty());
    const uint64_t tag = NS | (1ull << cache_line_tag::SHAREABILITY_SHIFT) | cache_line_tag::VALID |
                         cache_line_tag::UNIQUE | cache_line_tag::DIRTY | 0x1047;
    // State bits and shareability are stripped while the security bit stays, so the result
    // compares directly with the ranges of requests. The offset 0x47 & 63 = 7 is rounded away:
    // 0x1047 becomes 0x1040 to 0x107f.
    EXPECT_EQ(range_of_tag(63, tag), (tagged_range{NS | 0x1040, NS | 0x107f}));
    EXPECT_TRUE(entry_range::from_start_and_count(0xffffffffu, 2).empty());
    EXPECT_TRUE(entry_range::from_start_and_count(5, 0).empty());
    EXPECT_EQ(entry_range::from_start_and_count(5, 3), (entry_range{5, 7}));
    // A default entry range packs to 1, so an all-zero word does not stand for it.
    EXPECT_EQ(entry_range{}.packed(), 1u);
}

TEST(CacheEngine, FindEntryComparesSecurityAndLineOnly) {
    gcache_core e("c");
    e.hazard_checker.parseReentrancySupport("off", false);
    e.set_number_of_phantom_entries(4);
    e.configure_geometry(64, 4, 2);
    // Four sets of two ways take entries 0 to 7, and the four phantom entries follow them as 8 to
    // 11.
    EXPECT_EQ(e.number_of_entries(), 12u);
    EXPECT_EQ(e.first_phantom_entry(), 8u);
    constexpr uint64_t NS = cache_line_tag::NON_SECURE;
    TransactionAttributes attrs;
    // A non-secure line with other hints and shareability still matches by key.
    e.install_entry(3, true, true, NS | 0x1040 | cache_line_tag::INNER_HITTABLE, attrs);
    const entry_range set = e.geometry.entries_of(0x1040);
    EXPECT_EQ(e.find_entry(NS | 0x1040 | (3ull << cache_line_tag::SHAREABILITY_SHIFT), set), 3u);
    EXPECT_EQ(e.find_entry(0x1040, set), kNoEntry);  // the secure twin is absent
    // The set passed in still contains entry 3; the miss comes from the line address, which
    // find_entry compares in addition to using the range.
    EXPECT_EQ(e.find_entry(NS | 0x1080, set), kNoEntry);
    // Phantom entries are seen only below the high-water mark.
    e.install_entry(9, false, false, 0x2000, attrs);
    EXPECT_EQ(e.find_entry(0x2000, e.geometry.entries_of(0x2000)), kNoEntry);
    phantom_entry_holder h(e);
    EXPECT_EQ(e.allocate_phantom_entry(h), 8u);
    phantom_entry_holder h2(e);
    // The first allocation moved the mark to 9. The second skips valid entry 9, takes 10 and moves
    // the mark to 11, which is what brings entry 9 into view for the lookup below.
    EXPECT_EQ(e.allocate_phantom_entry(h2), 10u);  // 9 is valid
    EXPECT_EQ(e.find_entry(0x2000, e.geometry.entries_of(0x2000)), 9u);
    // A set entry wins over a phantom copy.
    e.install_entry(8, false, false, 0x1040 | NS, attrs);
    EXPECT_EQ(e.find_entry(NS | 0x1040, set), 3u);
}

TEST(CacheEngine, InstallAndStateBits) {
    gcache_core e("c");
    e.configure_geometry(8, 1, 1);
    TransactionAttributes attrs;
    attrs.masterId = 7;
    e.ram.metadata(0)[0] = 0x1f;
    e.install_entry(
        0, false, true,
        0x100 | cache_line_tag::DIRTY | cache_line_tag::MONITOR_BITS | cache_line_tag::PREFETCHED,
        attrs);
    // State comes from the arguments, not from the tag: dirty is false and unique is true, so the
    // caller's DIRTY, monitor and prefetch bits are dropped while VALID and UNIQUE are set.
    EXPECT_EQ(e.ram.tag(0), 0x100 | cache_line_tag::VALID | cache_line_tag::UNIQUE);
    EXPECT_EQ(e.ram.side(0).install_attributes.masterId, 7u);
    EXPECT_EQ(e.ram.metadata(0)[0], 0x0f);  // a clean install clears bit 4
    e.set_entry_dirty(0, true);
    // The byte is written after the line was marked dirty, so the clearing seen below belongs to
    // the change back to clean.
    e.ram.metadata(0)[1] = 0x10;
    e.set_entry_dirty(0, false);
    EXPECT_EQ(e.ram.metadata(0)[1], 0);
    e.invalidate_entry(0);
    EXPECT_FALSE(e.ram.valid(0));
    // UNIQUE means nothing without VALID, so a reader has to test VALID first.
    EXPECT_EQ(e.ram.tag(0) & cache_line_tag::UNIQUE, cache_line_tag::UNIQUE);  // left as it was
}

TEST(CacheAttributePolicy, DefaultAndWriteThroughMasks) {
    attribute_policy_t p;
    p.update_masks();
    // Read as one bit per four-bit attribute value, the set bits are the odd values from 5 to 15.
    // Values 0 to 3, which carry no allocate hint, are absent. The read mask keeps 5, 7, 13 and 15
    // (bit 2 set), the write mask 9, 11, 13 and 15 (bit 3 set).
    EXPECT_EQ(p.cacheable_mask, 0xAAA0);
    EXPECT_EQ(p.read_allocate_mask, 0xA0A0);
    EXPECT_EQ(p.exclusive_read_allocate_mask, 0xAAA0);
    EXPECT_EQ(p.write_allocate_mask, 0xAA00);
    EXPECT_EQ(p.write_through_mask, 0);
    p.supports_wt = true;
    // The masks are derived values and are recomputed after the flag changes. Write-through adds
    // the even values: 0xAAA0 | 0x5550 = 0xFFF0. The exclusive read mask stays without them.
    p.update_masks();
    EXPECT_EQ(p.cacheable_mask, 0xFFF0);
    EXPECT_EQ(p.read_allocate_mask, 0xF0F0);
    EXPECT_EQ(p.exclusive_read_allocate_mask, 0xAAA0);
    EXPECT_EQ(p.write_allocate_mask, 0xFF00);
    EXPECT_EQ(p.write_through_mask, 0x5550);
}

}  // namespace
