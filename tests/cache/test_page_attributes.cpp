// The per-page attribute records the engine keeps for its allocated lines.
#include <gtest/gtest.h>

#include "framework/cache/mpam/MpamCache.h"

namespace {

using namespace cache;
using pv::TransactionAttributes;
constexpr uint64_t NS = cache_line_tag::NON_SECURE;

TransactionAttributes with_flags(uint32_t flags) {
    TransactionAttributes a;
    a.flags = flags;
    return a;
}

TEST(CachePageAttributes, Normalisation) {
    struct Case {
        uint32_t flags, normalised;
    } cases[] = {
        {0x7 | 0x70, 0xf | 0xf0},                           // one hint stands for both
        {0x3 | 0x30, 0x3 | 0x30},                           // no hint: none
        {0x1 | (3u << 13), 0x1 | (3u << 13)},               // device memory keeps its device type
        {0xf | (3u << 13), 0xf},                            // normal memory drops it
        {0xf | (1u << 10) | (1u << 12) | (1u << 17), 0xf},  // privileged, instruction, exclusive
        {0xf | (2u << 8) | (1u << 11), 0xf | (2u << 8) | (1u << 11)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_attribute_map::normalised_attributes(c.flags), c.normalised) << c.flags;
}

TEST(CachePageAttributes, ReferencesFollowInstallAndInvalidation) {
    gcache_core e("c");
    e.configure_geometry(64, 4, 4);
    page_attribute_map& map = e.page_attributes;
    uint32_t refs = 0, attrs = 0;
    // First line read-allocate only, second write-allocate only: the same page attributes.
    e.install_entry(0, false, true, 0x1000, with_flags(0x75));
    EXPECT_FALSE(map.mismatches(0x1040, 0xb5));
    e.install_entry(1, false, true, 0x1040, with_flags(0xb5));
    ASSERT_TRUE(map.lookup_page(0x1fff, refs, attrs));
    EXPECT_EQ(refs, 2u);
    EXPECT_EQ(attrs, 0xfdu);
    EXPECT_TRUE(map.mismatches(0x1000, 0x33));  // non-cacheable access to a cached page
    // The non-secure page at the same address is its own record.
    EXPECT_FALSE(map.lookup_page(NS | 0x1000, refs, attrs));
    e.install_entry(2, false, true, NS | 0x1000, with_flags(0x33 | (1u << 11)));
    EXPECT_EQ(map.pages(), 2u);
    // Reinstalling an entry moves its reference; invalidating twice takes one.
    e.install_entry(1, false, true, 0x5000, with_flags(0xff));
    ASSERT_TRUE(map.lookup_page(0x1000, refs, attrs));
    EXPECT_EQ(refs, 1u);
    e.invalidate_entry(0);
    e.invalidate_entry(0);
    EXPECT_FALSE(map.lookup_page(0x1000, refs, attrs));
    // The next line of the page stores fresh attributes.
    e.install_entry(3, false, true, 0x1080, with_flags(0x33));
    ASSERT_TRUE(map.lookup_page(0x1000, refs, attrs));
    EXPECT_EQ(attrs, 0x33u);
    EXPECT_EQ(map.pages(), 3u);
}

TEST(CachePageAttributes, MonitorCountsSurviveRepeatedInvalidation) {
    tq::Params p;
    p["csu_num_mon_s"] = std::string("1");
    auto m = MPAMCache::mpam_cache_engine::create("l3", 4, 4, 64, p);
    m->monitors().set_monitor_control(0, 0, false, false, true);
    m->engine().install_entry(0, false, true, 0x1000, TransactionAttributes{});
    m->engine().install_entry(1, false, true, 0x2000, TransactionAttributes{});
    m->engine().invalidate_entry(0);
    m->engine().invalidate_entry(0);
    EXPECT_EQ(m->monitors().read_monitor(0, 0), 64u);
    m->engine().install_entry(1, false, true, 0x3000, TransactionAttributes{});  // replaced
    EXPECT_EQ(m->monitors().read_monitor(0, 0), 64u);
}

TEST(CachePageAttributes, APageWithoutLinesIsAbsentWhileItsRecordIsKept) {
    page_attribute_map map;
    page_record* a = map.add_page_reference(0x1000, 0xff);
    map.release_page_reference(a);  // kept for reuse, but absent
    uint32_t refs = 0, attrs = 0;
    EXPECT_FALSE(map.lookup_page(0x1000, refs, attrs));
    EXPECT_FALSE(map.mismatches(0x1000, 0x33));
    EXPECT_EQ(map.pages(), 0u);
    // Reused for the same page: it takes the new line's attributes.
    page_record* again = map.add_page_reference(0x1040, 0x77);
    EXPECT_EQ(again, a);
    ASSERT_TRUE(map.lookup_page(0x1000, refs, attrs));
    EXPECT_EQ(refs, 1u);
    EXPECT_EQ(attrs, page_attribute_map::normalised_attributes(0x77));
    // A second page losing its last line lets the first one go for good.
    page_record* b = map.add_page_reference(0x2000, 0xff);
    map.release_page_reference(again);
    map.release_page_reference(b);
    EXPECT_EQ(map.pages(), 0u);
    EXPECT_FALSE(map.lookup_page(0x1000, refs, attrs));
    EXPECT_FALSE(map.lookup_page(0x2000, refs, attrs));
    page_record* c = map.add_page_reference(0x3000, 0xff);
    EXPECT_EQ(map.pages(), 1u);
    ASSERT_TRUE(map.lookup_page(0x3000, refs, attrs));
    EXPECT_EQ(c->references, 1u);
}

}  // namespace
