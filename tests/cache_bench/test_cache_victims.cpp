// Victim choice, lockdown, MPAM portions and latencies of the cache on the cache bench.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::TrafficMemory;
using TA = pv::TransactionAttributes;
using cachebench::access;
using cachebench::kNoAllocate;
using cachebench::kTransform;
using cachebench::kWriteBack;
using cachebench::kWriteThrough;
using cachebench::read32;
using cachebench::Records;
using cachebench::traffic;
using cachebench::with_flags;
using cachebench::write32;
using pv::Tx_Result;

// Fills every way of set 0 with a valid clean line.
void fill_set(cache::gcache_core& e) {
    // The entries are installed directly, so no read or write goes through the bus. Way n gets
    // address (n + 1) << 12: way 0 holds 0x1000 and way 2 holds 0x3000, so no two ways share an
    // address.
    const cache::entry_range set = e.geometry.entries_of_set(0);
    for (uint32_t i = set.first; i <= set.last; ++i)
        e.install_entry(i, false, true, uint64_t(i - set.first + 1) << 12, TA{});
}

TEST(CacheVictims, InvalidFirstThenRotationWithinTheUnlockedWays) {
    CacheBench b(traffic(1, 4));
    cache::gcache_core& e = b.cache->core();
    const cache::entry_range set = e.geometry.entries_of_set(0);
    fill_set(e);
    e.invalidate_entry(2);
    // Choosing a victim does not install anything, so way 2 stays invalid and is the answer each
    // time.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.choose_victim(TA{}, set), 2u);
    // Way 2 has to be valid again, or it would keep winning over the rotation. The counter is then
    // zeroed so that the five choices start from a known place.
    fill_set(e);
    e.allocation_counter = 0;
    std::vector<uint32_t> chosen;
    for (int i = 0; i < 5; ++i) chosen.push_back(e.choose_victim(TA{}, set));
    EXPECT_EQ(chosen, (std::vector<uint32_t>{0, 1, 2, 3, 0}));

    // Lockdown through the maintenance port.
    b.cache->maintenance.setLockDown(0b0011);
    EXPECT_EQ(b.cache->maintenance.getLockDown(), 0b0011u);
    chosen.clear();
    for (int i = 0; i < 4; ++i) chosen.push_back(e.choose_victim(TA{}, set));
    // Only ways 2 and 3 are candidates: 5 % 2 = 1 picks the second of them, way 3, and 6 % 2 = 0
    // picks way 2.
    EXPECT_EQ(chosen, (std::vector<uint32_t>{3, 2, 3, 2}));  // the counter stands at 5
    // Everything locked leaves way 0, busy or not.
    b.cache->maintenance.setLockDown(0b1111);
    e.hazard_checker.mark_entry_busy(0, ACE::ReadNoSnoop);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.choose_victim(TA{}, set), 0u);
    e.hazard_checker.clear_entry_busy(0, ACE::ReadNoSnoop);
    // The engine's reset unlocks every way again.
    b.reset();
    // An invalid way would be chosen ahead of the rotation, so the set is filled again after the
    // reset. The counter is not set here: the order below also needs it to stand at a multiple of
    // four.
    fill_set(e);
    chosen.clear();
    for (int i = 0; i < 4; ++i) chosen.push_back(e.choose_victim(TA{}, set));
    EXPECT_EQ(chosen, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(CacheVictims, BusyWaysAreAvoidedWhileAnIdleOneRemains) {
    CacheBench b(traffic(1, 4));
    cache::gcache_core& e = b.cache->core();
    const cache::entry_range set = e.geometry.entries_of_set(0);
    fill_set(e);
    e.invalidate_entry(1);
    e.hazard_checker.mark_entry_busy(1, ACE::ReadNoSnoop);  // invalid but busy: not taken
    e.hazard_checker.mark_entry_busy(2, ACE::ReadNoSnoop);
    e.allocation_counter = 0;
    std::vector<uint32_t> chosen;
    for (int i = 0; i < 4; ++i) chosen.push_back(e.choose_victim(TA{}, set));
    // Ways 0 and 3 are the idle ones, so counter values 0 to 3 taken modulo 2 alternate between
    // them.
    EXPECT_EQ(chosen, (std::vector<uint32_t>{0, 3, 0, 3}));
}

// The rotation counts through however many candidates there are, a power of two or not: all
// ways, the idle ones, or the unlocked ones.
TEST(CacheVictims, TheRotationCountsThroughAnyNumberOfCandidates) {
    // Bit n of locked and busy stands for way n. The counter modulo the number of candidates
    // indexes the ways that are left, in ascending order: 8 ways with 0b10000111 locked leave 3,
    // 4, 5 and 6, so the fifth choice (4 % 4 = 0) is way 3 again.
    const struct {
        uint32_t ways, locked, busy;
        std::vector<uint32_t> chosen;
    } cases[] = {
        {1, 0, 0, {0, 0, 0}},
        {3, 0, 0, {0, 1, 2, 0, 1, 2, 0}},
        {5, 0, 0, {0, 1, 2, 3, 4, 0}},
        {6, 0, 0, {0, 1, 2, 3, 4, 5, 0}},
        {4, 0, 0b0010, {0, 2, 3, 0, 2, 3}},
        {6, 0, 0b001001, {1, 2, 4, 5, 1, 2}},
        {4, 0b0001, 0, {1, 2, 3, 1, 2, 3}},
        {8, 0b10000111, 0, {3, 4, 5, 6, 3, 4}},
        {6, 0b000011, 0b000100, {3, 4, 5, 3, 4, 5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.ways << " ways, locked " << k.locked << ", busy " << k.busy);
        // A new bench for each case keeps locks and busy marks from reaching the next one.
        CacheBench b(traffic(1, k.ways));
        cache::gcache_core& e = b.cache->core();
        const cache::entry_range set = e.geometry.entries_of_set(0);
        fill_set(e);
        if (k.locked) b.cache->maintenance.setLockDown(k.locked);
        for (uint32_t way = 0; way < k.ways; ++way)
            if ((k.busy >> way) & 1) e.hazard_checker.mark_entry_busy(way, ACE::ReadNoSnoop);
        e.allocation_counter = 0;
        std::vector<uint32_t> chosen;
        for (size_t i = 0; i < k.chosen.size(); ++i) chosen.push_back(e.choose_victim(TA{}, set));
        EXPECT_EQ(chosen, k.chosen);
    }
}

// Puts the PARTID at bit 39 and the PMG at bit 55 of the extension, replacing what it held. Both
// are widened to 64 bits before the shift, which would be undefined on a 32-bit value. A PARTID
// above 0xFFFF would run into the PMG.
TA labelled(uint32_t flags, uint32_t partid, uint32_t pmg = 0) {
    TA a = with_flags(flags);
    a.extension = uint64_t(partid) << 39 | uint64_t(pmg) << 55;
    return a;
}

TEST(CacheVictims, PortionsRestrictAllocationAndMonitorsCountTheFills) {
    QN_CACHE_MPAM_ONLY();
    Options o = traffic(1, 8);
    o.params["output_attributes"] = kTransform;
    o.params["csu_num_mon_s"] = "2";
    CacheBench b(o);
    cache::gcache_core& e = b.cache->core();
    // The mask gives PARTID 5 the first two of the eight ways, which keeps PARTID 7 out of them
    // below.
    b.portions->set_partition_portions(0, 5, 0b11);
    ASSERT_TRUE(b.monitors->set_monitor_control(0, 0, true, false, true));
    b.monitors->set_monitor_filter(0, 0, 7, 0);
    ASSERT_TRUE(b.monitors->set_monitor_control(0, 1, true, true, true));
    b.monitors->set_monitor_filter(0, 1, 7, 3);  // PMG 3: never used below

    uint8_t d[4];
    for (uint64_t line = 0; line < 3; ++line)
        ASSERT_EQ(access(b, 0, true, line << 8, labelled(kWriteBack, 7), d, 2, 1), Tx_Result::OK);
    // Three fills of 64 bytes each. The accesses carry PMG 0, so the monitor that filters on PMG 3
    // stays at zero.
    EXPECT_EQ(b.monitors->read_monitor(0, 0), 192u);
    EXPECT_EQ(b.monitors->read_monitor(0, 1), 0u);
    // Twelve lines of PARTID 7 cycle through ways 2-7 only.
    for (uint64_t line = 3; line < 12; ++line)
        ASSERT_EQ(access(b, 0, true, line << 8, labelled(kWriteBack, 7), d, 2, 1), Tx_Result::OK);
    EXPECT_FALSE(e.ram.valid(0));
    EXPECT_FALSE(e.ram.valid(1));
    for (uint32_t way = 2; way < 8; ++way) EXPECT_TRUE(e.ram.valid(way));
    // The monitor shows what is held now, not a running total: twelve fills brought in 768 bytes,
    // but six of the lines were evicted again, leaving 384.
    EXPECT_EQ(b.monitors->read_monitor(0, 0), 6u * 64);
    // PARTID 5 takes its own ways first (they are invalid).
    ASSERT_EQ(access(b, 0, true, 0x8000, labelled(kWriteBack, 5), d, 2, 1), Tx_Result::OK);
    EXPECT_EQ(e.find_entry(0x8000, e.geometry.entries_of(0x8000)), 0u);
}

TEST(CacheLatency, HitAndPerAccessLatencies) {
    Options o = traffic(4, 2);
    o.params["read_access_latency"] = "10";
    o.params["read_bus_width_in_bytes"] = "16";
    o.params["write_latency"] = "3";
    CacheBench b(o);
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    pv::CacheLatencyPort& port = layer.ta_latency;
    EXPECT_EQ(port.getLatency(pv::CacheLatencyPort::ReadAccessLatency), 10u);
    EXPECT_EQ(port.getLatency(pv::CacheLatencyPort::WriteLatency), 3u);
    EXPECT_EQ(port.getLatency(pv::CacheLatencyPort::MissLatency), 0u);
    EXPECT_EQ(port.getLatency(pv::CacheLatencyPort::HitLatency), 0u);

    cache::gcache_core& e = b.cache->core();
    uint8_t d[32] = {};
    // Drives the engine directly and returns the record, so that the latency fields it filled in
    // can be checked. Every call uses the line at 0x40: the first one misses and fills it, the
    // later ones hit.
    const auto serve = [&](bool read, uint32_t beats) {
        pv::TransactionRecord r;
        r.log2Width = 3;
        r.beats = beats;
        r.data = d;
        e.handle_upstream_request(0, read, 0x40, r, with_flags(kWriteBack));
        return r;
    };
    pv::TransactionRecord miss = serve(true, 4);  // 4 x 8 bytes: two 16-byte bus accesses
    EXPECT_EQ(miss.latency, 20u);
    EXPECT_EQ(miss.readLatency, 0u);  // 10 / 16
    port.setLatency(pv::CacheLatencyPort::HitLatency, 5);
    // Set only after the miss above, and large enough to show if a hit were charged for it: the
    // hit costs 5 + 2 x 10 = 25.
    port.setLatency(pv::CacheLatencyPort::MissLatency, 100);
    pv::TransactionRecord hit = serve(true, 4);
    EXPECT_EQ(hit.latency, 25u);
    EXPECT_EQ(hit.readLatency, 0u);
    // Writes take the per-byte latency when no per-access one is set.
    pv::TransactionRecord write = serve(false, 2);
    // Two beats of 8 bytes are 16 bytes at 3 each, plus the hit latency of 5: 53.
    EXPECT_EQ(write.latency, 5u + 3 * 16);
    EXPECT_EQ(write.writeLatency, 3u);
    // Through the bus: the same hit as a master sees it.
    uint64_t latency = 0;
    ASSERT_EQ(
        access(b, 0, true, 0x40, with_flags(kWriteBack), d, 3, 4, nullptr, ACE::Default, &latency),
        Tx_Result::OK);
    EXPECT_EQ(latency, 25u);
}

TEST(CacheLatency, AChangedLatencyWithdrawsAnnotatedGrantsOnce) {
    cache::latency_table t;
    int revoked = 0;
    // A lambda without captures can serve as a plain function pointer, so the count is reached
    // through the context pointer.
    t.revoke = [](void* n) { ++*static_cast<int*>(n); };
    t.revoke_context = &revoked;
    t.set(1, 4);  // no grant yet
    EXPECT_EQ(revoked, 0);
    t.annotated_grant = true;
    t.set(1, 4);  // the same value
    EXPECT_EQ(revoked, 0);
    t.set(1, 5);
    // The change just before already withdrew the grant and cleared the flag, so this one stores
    // its value without a second call.
    t.set(6, 9);
    EXPECT_EQ(revoked, 1);
    EXPECT_EQ(t.get(6), 9u);
    EXPECT_FALSE(t.annotated_grant);
}

}  // namespace
