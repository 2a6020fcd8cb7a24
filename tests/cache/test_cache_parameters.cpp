// The published parameter tables and the construction settings, refused ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "framework/cache/mpam/MpamCache.h"
#include "framework/cache/settings/CacheParameters.h"

namespace {

using namespace cache;

// Builds a parameter set holding a single entry, so that whatever else is read falls back to its
// default.
tq::Params one(const char* name, const std::string& value) {
    tq::Params p;
    p[name] = value;
    return p;
}

TEST(CacheParameters, PublishedTables) {
    const auto& t = pvcache_parameter_table();
    // A fatal check, because the lines below index the table up to 21 and would read past the end
    // of a shorter one.
    ASSERT_EQ(t.size(), 22u);
    // Ids start at 1 and follow the table order without gaps, so inserting a row in the middle
    // renumbers those after it.
    for (uint32_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].id, i + 1);
    EXPECT_STREQ(t[0].name, "number_of_sets");
    EXPECT_STREQ(t[4].name, "cache_state_modelled");
    EXPECT_EQ(t[4].isRunTime, 1u);
    EXPECT_EQ(t[4].defaultValue, 1);
    EXPECT_STREQ(t[8].defaultString, "env");
    EXPECT_EQ(t[8].dataType, uint32_t(ksnapi::SKIV_PARAM_STRING));
    EXPECT_EQ(t[9].defaultValue, 32);
    EXPECT_STREQ(t[13].description,
                 "Timing annotation latency for snoop accesses issued by this cache in total "
                 "ticks. This is only used when cache_state_modelled=true");
    EXPECT_EQ(t[10].maxValue, -1);
    EXPECT_EQ(t[19].maxValue, 2);
    EXPECT_NE(std::strstr(t[19].description, ":-\n    0 -- use WriteThrough"), nullptr);
    EXPECT_STREQ(t[21].name, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared");
    const auto& m = mpamcache_parameter_table();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_STREQ(m[0].name, "cache_state_modelled");
    // The same parameter name has default 1 in the other table; the two tables are independent and
    // must not be merged by name.
    EXPECT_EQ(m[0].defaultValue, 0);
    EXPECT_EQ(m[0].isRunTime, 1u);
    EXPECT_STREQ(kMpamCacheVersion, "11.8.59");
    EXPECT_STREQ(kMpamCacheDescription, "L3 Cache");
    EXPECT_STREQ(kOrviComponentName, "PVCache");
}

TEST(CacheParameters, DefaultsAndReadings) {
    const construction_settings d = construction_settings::read(4, 2, 64, tq::Params{});
    EXPECT_EQ(d.number_of_phantom_entries, 32u);
    EXPECT_EQ(d.percent_of_stexes_to_fail, 0u);
    EXPECT_TRUE(d.squash_memory_types.none());
    EXPECT_TRUE(d.exclusive_monitor_clear_on_stex_success);
    EXPECT_FALSE(d.exclusive_monitor_clear_on_store_from_same_master);
    // Numeric settings arrive as text and accept a hexadecimal prefix: "0x10" is 16.
    EXPECT_EQ(construction_settings::read(4, 2, 64, one("number_of_phantom_entries", "0x10"))
                  .number_of_phantom_entries,
              16u);
    const construction_settings s = construction_settings::read(
        4, 2, 64, one("squash_memory_type_to_non_cacheable_bitmap", "100"));
    EXPECT_EQ(s.squash_memory_types.count(), 1u);
    // The text reads like a binary number, with the last character as bit 0. In "100" the '1' is
    // third from the right, so it sets bit 2.
    EXPECT_TRUE(s.squash_memory_types.test(2));
    // Only the first 256 characters count: a leading '1', then 255 zeros, then 44 ones.
    const std::string long_text = "1" + std::string(255, '0') + std::string(44, '1');
    // After the cut the leading '1' is the highest of 256 characters and lands on bit 255. Had the
    // tail counted, its 44 ones would have set more bits and the count would not be 1.
    const auto bits = parse_squash_bitmap(long_text);
    EXPECT_EQ(bits.count(), 1u);
    EXPECT_TRUE(bits.test(255));
}

// The size rows sit on both sides of a sum: 0x10000 * 0x10000 is 2^32 by itself, whereas 0x10000 *
// 0xffff = 0xffff0000 fits and is refused once 0x20000 phantom entries are added. The last row
// sets no width at all: with 40 ways the portion width is taken from the ways, and 40 is refused
// under the name cpbm_width_ns.
TEST(CacheParameters, RefusedSettings) {
    struct Case {
        const char* name;
        uint32_t sets, ways, line;
        const char* parameter;
        const char* value;
        const char* message_part;
    } cases[] = {
        {"line not a power of two", 4, 2, 48, nullptr, nullptr, "cache_line_length_in_bytes = 48"},
        {"line below 8", 4, 2, 4, nullptr, nullptr, "cache_line_length_in_bytes = 4"},
        {"line above 2048", 4, 2, 4096, nullptr, nullptr, "cache_line_length_in_bytes = 4096"},
        {"entries beyond 32 bits", 0x10000, 0x10000, 64, nullptr, nullptr, "32 bits"},
        {"entries and phantoms beyond 32 bits", 0x10000, 0xffff, 64, "number_of_phantom_entries",
         "0x20000", "32 bits"},
        {"no phantom entries", 4, 2, 64, "number_of_phantom_entries", "0",
         "number_of_phantom_entries = 0 is outside 1..4294967295"},
        {"percentage", 4, 2, 64, "percent_of_stexes_to_fail", "100",
         "percent_of_stexes_to_fail = 100 is outside 0..99"},
        {"cmo policy", 4, 2, 64, "cmo_eviction_attributes_policy", "3",
         "cmo_eviction_attributes_policy = 3 is outside 0..2"},
        {"squash character", 4, 2, 64, "squash_memory_type_to_non_cacheable_bitmap", "0102",
         "invalid bitset<N> char"},
        {"portion width", 4, 2, 64, "cpbm_width_ns", "40", "cpbm_width_ns = 40"},
        {"portion width from ways", 1, 40, 64, nullptr, nullptr, "cpbm_width_ns = 40"},
    };
    for (const Case& c : cases) {
        tq::Params p;
        // Rows with a null parameter test the geometry alone, so the set stays empty and the
        // defaults apply.
        if (c.parameter) p[c.parameter] = std::string(c.value);
        try {
            MPAMCache::mpam_cache_engine::create("l3", c.sets, c.ways, c.line, p);
            // Reached when create returns normally. An exception of another type is not caught
            // here and fails the whole test, which pins the type as well as the text.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    // The squash text is refused with exactly that message.
    try {
        // The loop above searches for a fragment, which would let extra words through; here the
        // complete message is compared.
        parse_squash_bitmap("2");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid bitset<N> char");
    }
}

// Conversion follows the C rules for automatic base: "0x10" is hexadecimal, "010" is octal 8, and
// reading stops at the first unusable character, so "12abc" gives 12. Text without digits gives 0,
// not the default; 99 is returned when the parameter is absent. Negative and oversized values keep
// their low 32 bits: "-1" becomes 0xFFFFFFFF and 0x1234567890 becomes 0x34567890.
TEST(CacheParameters, ReadParameterU32) {
    struct Case {
        const char* text;  // null: absent
        uint32_t expected;
    } cases[] = {
        {"0x10", 16}, {"010", 8},          {"12abc", 12},
        {"abc", 0},   {"-1", 0xFFFFFFFFu}, {"0x1234567890", 0x34567890u},
        {"  7", 7},   {nullptr, 99},
    };
    for (const Case& c : cases) {
        tq::Params p;
        if (c.text) p["v"] = std::string(c.text);
        // The null text of the absent row is replaced before it is streamed, as a null character
        // pointer must not be written to a stream.
        EXPECT_EQ(readParameterU32(p, "v", 99), c.expected) << (c.text ? c.text : "absent");
    }
    // The 64-bit reader keeps the digits that the 32-bit one cut off.
    EXPECT_EQ(readParameterU64(one("v", "0x1234567890"), "v", 0), 0x1234567890ull);
}

}  // namespace
