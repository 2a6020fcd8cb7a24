// The MPAM cache engine as its creator builds it: geometry and settings from the bag, the
// output_attributes transform, cache portions and storage-usage monitors.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "framework/cache/mpam/MpamCache.h"

namespace {

using namespace MPAMCache;
using pv::TransactionAttributes;

// The three fields sit at the bit positions that labelled() fills: bit 38, bits 39 to 54 and bits
// 55 to 62. Moving a field here without moving it there makes the label checks read the wrong
// bits.
const char* const kTransformText =
    "ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS";

// Each value is stored as a std::string, so numbers go in as text. A name given twice keeps its
// last value, because the later assignment overwrites the earlier one.
tq::Params bag(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = std::string(value);
    return p;
}

// Packs the label into the extension word without masking, so a partid above 0xffff would spill
// into the PMG bits. labelled(5, 3, true) sets bit 38 and adds 5 << 39 and 3 << 55, which
// kTransformText reads back as PARTID 5, PMG 3, NS.
TransactionAttributes labelled(uint32_t partid, uint32_t pmg, bool ns) {
    TransactionAttributes a;
    a.extension = uint64_t(ns) << 38 | uint64_t(partid) << 39 | uint64_t(pmg) << 55;
    return a;
}

TEST(MpamCacheEngine, ZeroGeometryGivesTheOneByOneZeroSizeEngine) {
    for (auto [sets, ways] : {std::pair<uint32_t, uint32_t>{0, 8}, {4, 0}, {0, 0}}) {
        auto m = mpam_cache_engine::create("l3", sets, ways, 64, tq::Params{});
        EXPECT_TRUE(m->zero_size());
        EXPECT_EQ(m->engine().geometry.sets, 1u);
        EXPECT_EQ(m->engine().geometry.ways, 1u);
        EXPECT_EQ(m->engine().number_of_entries(), 1u + 32u);
        EXPECT_FALSE(m->engine().attribute_policy.is_inner_cacheable);
        EXPECT_EQ(m->engine().attribute_policy.cacheable_mask, 0);
        EXPECT_EQ(m->engine().monitor.failure_percentage, nullptr);
    }
    auto sized =
        mpam_cache_engine::create("l3", 4, 2, 64, bag({{"percent_of_stexes_to_fail", "7"}}));
    EXPECT_FALSE(sized->zero_size());
    EXPECT_EQ(sized->engine().attribute_policy.cacheable_mask, 0xAAA0);
    ASSERT_NE(sized->engine().monitor.failure_percentage, nullptr);
    EXPECT_EQ(*sized->engine().monitor.failure_percentage, 7u);
}

TEST(MpamCacheEngine, TransformLabelsTransactions) {
    auto m =
        mpam_cache_engine::create("l3", 4, 4, 64, bag({{"output_attributes", kTransformText}}));
    ASSERT_TRUE(m->transform().valid()) << m->output_attributes_message();
    EXPECT_EQ(m->output_attributes_message(), "");
    TransactionAttributes a;
    a.extension = (1ull << 38) | (5ull << 39) | (3ull << 55);
    EXPECT_EQ(m->transform().apply(a), (mpam_label{5, 3, true}));
    // Without a transform every transaction is PARTID 0, PMG 0, secure.
    auto plain = mpam_cache_engine::create("l3", 4, 4, 64, tq::Params{});
    EXPECT_EQ(plain->transform().apply(a), (mpam_label{}));
}

TEST(MpamCacheEngine, BadTransformKeepsItsMessageAndLabelsNothing) {
    auto m = mpam_cache_engine::create("l3", 4, 4, 64,
                                       bag({{"output_attributes", "  nonsense[3:0]=MPAM_PMG\t"}}));
    EXPECT_FALSE(m->transform().valid());
    const std::string& text = m->output_attributes_message();
    const std::string prefix = std::string(kOutputAttributesErrorPrefix) + ": ";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    const std::string tail = std::string(kOutputAttributesHelp) + "\n";
    // Stops the test when the message is shorter than the tail; the unsigned subtraction below
    // would otherwise wrap and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(m->transform().apply(labelled(5, 3, true)), (mpam_label{}));
    // Unconsumed text is shown with the caret under the failing column.
    auto trailing = mpam_cache_engine::create(
        "l3", 4, 4, 64,
        bag({{"output_attributes", std::string(kTransformText).append(" junk").c_str()}}));
    EXPECT_NE(trailing->output_attributes_message().find("^---HERE\n"), std::string::npos)
        << trailing->output_attributes_message();
}

TEST(MpamCacheEngine, PortionWidths) {
    // Only the non-secure width is given, so table 1 gets 8 portions and mask 0xff while table 0
    // falls back to the 16 ways and mask 0xffff.
    auto m = mpam_cache_engine::create("l3", 4, 16, 64, bag({{"cpbm_width_ns", "8"}}));
    EXPECT_EQ(m->cpbm_width(0), 16u);  // absent: the number of ways
    EXPECT_EQ(m->cpbm_width(1), 8u);
    EXPECT_EQ(m->eviction_policy().table(0).mask, 0xffffu);
    EXPECT_EQ(m->eviction_policy().table(1).mask, 0xffu);
    // A width of 0 counts as absent and gives the 32 ways. That is the widest mask that fits in 32
    // bits, where a plain 1u << 32 would be undefined.
    auto wide = mpam_cache_engine::create("l3", 1, 32, 64, bag({{"cpbm_width_s", "0"}}));
    EXPECT_EQ(wide->eviction_policy().table(0).mask, 0xffffffffu);
    // One portion more than 32 makes creation throw; below, 33 ways with no width given fail as
    // well.
    EXPECT_THROW(mpam_cache_engine::create("l3", 4, 4, 64, bag({{"cpbm_width_s", "33"}})),
                 std::invalid_argument);
    EXPECT_THROW(mpam_cache_engine::create("l3", 2, 33, 64, tq::Params{}), std::invalid_argument);
}

TEST(MpamPortions, OwnedAndUnassignedWays) {
    auto m =
        mpam_cache_engine::create("l3", 4, 4, 64, bag({{"output_attributes", kTransformText}}));
    cache_portion_partition_control_if& p = m->portions();
    partition_eviction_policy& e = m->eviction_policy();
    p.set_partition_portions(1, 1, 0b110011);  // bits above the 4-way mask are dropped
    EXPECT_EQ(p.get_partition_portions(1, 1), 0b0011u);
    // The unassigned ways are the 4-way mask without the owned ones: 0b1111 less 0b0011 leaves
    // 0b1100.
    EXPECT_EQ(e.table(1).unassigned, 0b1100u);
    EXPECT_EQ(p.get_partition_portions(1, 9), 0u);
    EXPECT_EQ(p.get_partition_portions(0, 1), 0u);  // the secure table is apart
    // A partition may use its own ways and the unassigned ones: 0b0011 | 0b1100 is 0b1111.
    EXPECT_EQ(e.requested_ways(labelled(1, 0, true)), 0b1111u);
    EXPECT_EQ(e.requested_ways(labelled(9, 0, true)), 0b1100u);  // only the unassigned ways
    EXPECT_EQ(e.requested_ways(labelled(9, 0, false)), 0b1111u);
    p.set_partition_portions(1, 2, 0b1100);
    // Partitions 1 and 2 now own all four ways between them, so PARTID 9 has none left and
    // partition 1 is down to its own two.
    EXPECT_EQ(e.requested_ways(labelled(9, 0, true)), 0u);
    EXPECT_EQ(e.requested_ways(labelled(1, 0, true)), 0b0011u);
    p.reset_partitions();
    EXPECT_EQ(e.table(1).unassigned, 0b1111u);
}

TEST(MpamMonitors, CountsLinesOfTheirPartition) {
    auto m = mpam_cache_engine::create("l3", 4, 4, 64,
                                       bag({{"output_attributes", kTransformText},
                                            {"csu_num_mon_ns", "2"},
                                            {"csu_num_mon_s", "1"}}));
    cache_storage_usage_monitor_control_if& c = m->monitors();
    cache::gcache_core& e = m->engine();
    // Bit 31 marks a reading from a monitor that is not enabled.
    EXPECT_EQ(c.read_monitor(1, 0), 0x80000000u);  // disabled
    // Lines present before a monitor is enabled are counted from the contents.
    e.install_entry(0, false, true, cache::cache_line_tag::NON_SECURE | 0x000,
                    labelled(5, 3, true));
    // With both flags before the enable false, the monitor ignores PARTID and PMG and counts every
    // line of the non-secure table.
    EXPECT_TRUE(c.set_monitor_control(1, 0, false, false, true));
    EXPECT_EQ(c.read_monitor(1, 0), 64u);
    c.set_monitor_filter(1, 1, 5, 4);
    c.set_monitor_control(1, 1, true, true, true);
    EXPECT_EQ(c.read_monitor(1, 1), 0u);  // PMG 4 does not match
    e.install_entry(1, false, true, cache::cache_line_tag::NON_SECURE | 0x100,
                    labelled(5, 3, true));
    e.install_entry(2, false, true, cache::cache_line_tag::NON_SECURE | 0x200,
                    labelled(6, 3, true));
    e.install_entry(4, false, true, 0x040, labelled(5, 3, false));  // secure: other table
    // Three non-secure lines of 64 bytes, the one with PARTID 6 included; the secure line does not
    // count here.
    EXPECT_EQ(c.read_monitor(1, 0), 192u);
    EXPECT_EQ(c.read_monitor(0, 0), 0x80000000u);
    c.set_monitor_filter(1, 1, 5, 3);  // a filter change recounts
    // Entries 0 and 1 carry PARTID 5 and PMG 3, giving 2 * 64; entry 2 has PARTID 6 and stays out.
    EXPECT_EQ(c.read_monitor(1, 1), 128u);
    // Entry 1 matched both monitors, so each drops by one line.
    e.invalidate_entry(1);
    EXPECT_EQ(c.read_monitor(1, 0), 128u);
    EXPECT_EQ(c.read_monitor(1, 1), 64u);
    uint32_t partid = 0, pmg = 0;
    c.get_monitor_filter(1, 1, partid, pmg);
    EXPECT_EQ(partid, 5u);
    EXPECT_EQ(pmg, 3u);
    EXPECT_FALSE(c.set_monitor_control(0, 0, false, false, false));
    c.reset_monitors();
    EXPECT_EQ(c.read_monitor(1, 0), 0x80000000u);
}

TEST(MpamMonitors, ReadingWrapsBelowBit31) {
    // 2^25 lines of 64 bytes are 2^31 bytes: an enabled monitor keeps bits 0-30 only.
    storage_usage_statistics_policy p;
    p.configure(1, 0, 64, nullptr,
                [](bool, uint32_t, bool, uint32_t, bool) { return (1u << 25) + 3; });
    // The count comes from the callback: 2^25 + 3 lines make 2^31 + 192 bytes, and dropping bit 31
    // leaves 192.
    p.set_monitor_control(1, 0, false, false, true);
    EXPECT_EQ(p.read_monitor(1, 0), 192u);
}

TEST(MpamMonitors, IndexOutOfRangeThrowsAndChangesNothing) {
    auto m = mpam_cache_engine::create("l3", 4, 4, 64, bag({{"csu_num_mon_ns", "1"}}));
    cache_storage_usage_monitor_control_if& c = m->monitors();
    uint32_t partid = 0, pmg = 0;
    bool a = false, b = false, en = false;
    // One non-secure monitor was configured, so index 0 is the only valid one and index 1 is
    // already out of range.
    EXPECT_THROW(c.set_monitor_filter(1, 1, 2, 3), std::out_of_range);
    EXPECT_THROW(c.set_monitor_control(1, 1, true, true, true), std::out_of_range);
    EXPECT_THROW(c.read_monitor(0, 0), std::out_of_range);  // no secure monitors
    EXPECT_THROW(c.get_monitor_filter(1, 7, partid, pmg), std::out_of_range);
    EXPECT_THROW(c.get_monitor_control(2, 0, a, b, en), std::out_of_range);
    c.get_monitor_control(1, 0, a, b, en);
    EXPECT_FALSE(en);
    c.get_monitor_filter(1, 0, partid, pmg);
    EXPECT_EQ(partid + pmg, 0u);
}

}  // namespace
