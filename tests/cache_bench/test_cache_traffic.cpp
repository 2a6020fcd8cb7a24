// Non-snooping reads and writes through the cache on the cache bench, with a memory behind it
// that records every access: hits, misses, victims and write-backs are checked by what reaches
// memory, by the trace sources and by the MPAM monitors.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "framework/cache/CacheTrace.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "tests/cache_bench/CacheBench.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::TrafficMemory;
using TA = pv::TransactionAttributes;
using pv::Tx_Result;

constexpr uint32_t kWriteBack = 0xFF;     // write-back, read- and write-allocate, both levels
constexpr uint32_t kWriteThrough = 0xEE;  // write-through, allocating, both levels
constexpr uint32_t kNoAllocate = 0x33;    // write-back without allocation hints

const char* const kTransform =
    "ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS";

Options traffic(uint32_t sets, uint32_t ways, uint32_t line = 64) {
    Options o;
    o.sets = sets;
    o.ways = ways;
    o.line_length = line;
    o.traffic_memory = true;
    return o;
}

TA with_flags(uint32_t flags, uint32_t master = 1) {
    TA a;
    a.flags = flags;
    a.masterId = master;
    return a;
}

// One access from upstream port `port` of `beats` beats of 2^log2 bytes.
Tx_Result access(CacheBench& b, uint32_t port, bool read, uint64_t address, const TA& a,
                 uint8_t* data, int32_t log2, uint32_t beats, uint8_t* responses = nullptr,
                 uint32_t operation = ACE::Default, uint64_t* latency = nullptr) {
    pv::RequestHead head;
    head.operation = operation;
    pv::RandomContextParams p;
    p.log2Width = log2;
    p.data = data;
    p.beats = beats;
    p.beatResponses = responses;
    pv::RandomContextTransactionGenerator& g = *b.upstream[port].random;
    const Tx_Result r = read ? g.read(&a, &head, address, &p) : g.write(&a, &head, address, &p);
    if (latency) *latency = p.latency;
    return r;
}

Tx_Result read32(CacheBench& b, uint64_t address, uint32_t& value, uint32_t flags = kWriteBack) {
    uint8_t d[4] = {};
    const Tx_Result r = access(b, 0, true, address, with_flags(flags), d, 2, 1);
    std::memcpy(&value, d, 4);
    return r;
}

Tx_Result write32(CacheBench& b, uint64_t address, uint32_t value, uint32_t flags = kWriteBack) {
    uint8_t d[4];
    std::memcpy(d, &value, 4);
    return access(b, 0, false, address, with_flags(flags), d, 2, 1);
}

// A trace consumer keeping every record of one source.
struct Records {
    std::vector<std::vector<uint8_t>> records;
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
        static_cast<Records*>(self)->records.emplace_back(record, record + c->GetRecordSize());
    }
    template <class Source>
    void watch(Source& s, uint32_t fields) {
        s.ensureDescribed();
        s.MakeEventClass(fields)->AddCallback(&Records::callback, this);
    }
    // A little-endian field of record i at byte `at` (after the 2-byte header).
    uint64_t field(size_t i, size_t at, size_t n) const {
        uint64_t v = 0;
        for (size_t k = 0; k < n; ++k) v |= uint64_t(records[i][2 + at + k]) << (8 * k);
        return v;
    }
};

TEST(CacheTraffic, MissesFillHitsStayAndVictimsLeaveByTheirState) {
    // One set of two ways: the third and fourth lines evict.
    CacheBench b(traffic(1, 2));
    TrafficMemory& m = *b.memory;
    Records eviction, read_hit, fill;
    eviction.watch(b.cache->trace_sources().eviction, 0xF);
    read_hit.watch(b.cache->trace_sources().cache_read_hit, 0xF);
    fill.watch(b.cache->trace_sources().alloc_linefill, 0xF);
    for (uint32_t i = 0; i < 0x400; ++i) m.bytes[i] = uint8_t(i);

    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x104, v), Tx_Result::OK);  // miss: line 0x100 filled whole
    EXPECT_EQ(v, 0x07060504u);
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_TRUE(m.seen[0].read);
    EXPECT_EQ(m.seen[0].address, 0x100u);
    EXPECT_EQ(m.seen[0].operation, uint32_t(ACE::ReadNoSnoop));
    EXPECT_EQ(m.seen[0].bytes.size(), 64u);
    EXPECT_EQ(m.seen[0].attributes.flags & TA::EXCLUSIVE, 0u);
    ASSERT_EQ(fill.records.size(), 1u);
    EXPECT_EQ(fill.field(0, 0, 8), 0x100u);

    ASSERT_EQ(read32(b, 0x13C, v), Tx_Result::OK);  // hit: nothing reaches memory
    EXPECT_EQ(v, 0x3F3E3D3Cu);
    ASSERT_EQ(write32(b, 0x108, 0xCAFEF00D), Tx_Result::OK);  // write hit: line dirty
    EXPECT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(m.word(0x108), 0x0B0A0908u);  // memory not written yet
    EXPECT_EQ(read_hit.records.size(), 1u);

    ASSERT_EQ(read32(b, 0x200, v), Tx_Result::OK);  // second way
    EXPECT_TRUE(eviction.records.empty());
    // Third line: the counter (2) picks way 0, the dirty line, which leaves as WriteNoSnoop.
    ASSERT_EQ(read32(b, 0x300, v), Tx_Result::OK);
    ASSERT_EQ(m.count_operation(ACE::WriteNoSnoop), 1u);
    const TrafficMemory::Access& wb = m.seen[m.seen.size() - 2];
    EXPECT_FALSE(wb.read);
    EXPECT_EQ(wb.address, 0x100u);
    EXPECT_EQ(wb.bytes.size(), 64u);
    EXPECT_TRUE(wb.attributes.flags & TA::PRIVILEGED);
    EXPECT_EQ(m.word(0x108), 0xCAFEF00Du);
    ASSERT_EQ(eviction.records.size(), 1u);
    EXPECT_EQ(eviction.field(0, 0, 4), 0u);      // ENTRY_INDEX
    EXPECT_EQ(eviction.field(0, 5, 8), 0x100u);  // ADDRESS
    EXPECT_EQ(eviction.field(0, 13, 1), 0u);     // CLEAN false
    // Fourth line: way 1 holds a clean line, dropped without traffic.
    const size_t before = m.seen.size();
    ASSERT_EQ(read32(b, 0x000, v), Tx_Result::OK);
    EXPECT_EQ(m.seen.size(), before + 1);  // only the fill
    ASSERT_EQ(eviction.records.size(), 2u);
    EXPECT_EQ(eviction.field(1, 0, 4), 1u);
    EXPECT_EQ(eviction.field(1, 5, 8), 0x200u);
    EXPECT_EQ(eviction.field(1, 13, 1), 1u);  // CLEAN true
    EXPECT_EQ(b.cache->core().stats.clean_evictions, 1u);
}

TEST(CacheTraffic, WriteThroughKeepsTheLineCleanAndMemoryCurrent) {
    for (bool wt : {false, true}) {
        SCOPED_TRACE(wt);
        Options o = traffic(4, 2);
        o.params["supports_wt"] = wt ? "1" : "0";
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        uint32_t v = 0;
        ASSERT_EQ(read32(b, 0x40, v, kWriteThrough), Tx_Result::OK);
        const size_t fills = m.seen.size();
        ASSERT_EQ(write32(b, 0x44, 0x12345678, kWriteThrough), Tx_Result::OK);
        cache::gcache_core& e = b.cache->core();
        if (wt) {
            // Held: the write changes the line and goes on to memory, and the line stays clean.
            EXPECT_EQ(fills, 1u);
            EXPECT_EQ(m.seen.size(), 2u);
            EXPECT_EQ(m.word(0x44), 0x12345678u);
            const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
            ASSERT_NE(entry, cache::kNoEntry);
            EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
        } else {
            // Not cacheable without write-through support: both go straight on.
            EXPECT_EQ(m.seen.size(), 2u);
            EXPECT_EQ(m.seen[0].bytes.size(), 4u);
            EXPECT_EQ(m.word(0x44), 0x12345678u);
        }
        ASSERT_EQ(read32(b, 0x44, v, kWriteThrough), Tx_Result::OK);
        EXPECT_EQ(v, 0x12345678u);
    }
}

TEST(CacheTraffic, ZeroSizeCacheForwardsEveryAccess) {
    CacheBench b(traffic(0, 2));
    TrafficMemory& m = *b.memory;
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x80, 0xAABBCCDD), Tx_Result::OK);
    ASSERT_EQ(read32(b, 0x80, v), Tx_Result::OK);
    EXPECT_EQ(v, 0xAABBCCDDu);
    ASSERT_EQ(read32(b, 0x80, v), Tx_Result::OK);
    ASSERT_EQ(m.seen.size(), 3u);
    for (const auto& a : m.seen) EXPECT_EQ(a.bytes.size(), 4u);
    // An access without beats has nothing to forward.
    EXPECT_EQ(access(b, 0, true, 0x80, with_flags(kWriteBack), nullptr, 2, 0),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(m.seen.size(), 3u);
}

TEST(CacheTraffic, ExclusiveMissesFillPlainlyOrAbort) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    cache::gcache_core& e = b.cache->core();
    uint8_t d[4] = {};
    // A store-exclusive that misses is refused without traffic.
    EXPECT_EQ(access(b, 0, false, 0x40, with_flags(kWriteBack | TA::EXCLUSIVE), d, 2, 1),
              Tx_Result::EXCLUSIVEABORT);
    EXPECT_TRUE(m.seen.empty());
    // A load-exclusive that misses fills without the exclusive bit, then opens a slot.
    ASSERT_EQ(access(b, 0, true, 0x40, with_flags(kWriteBack | TA::EXCLUSIVE), d, 2, 1),
              Tx_Result::OK);
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(m.seen[0].attributes.flags & TA::EXCLUSIVE, 0u);
    EXPECT_EQ(m.seen[0].bytes.size(), 64u);
    EXPECT_EQ(e.monitor.counters.load_exclusives, 1u);
    EXPECT_NE(e.monitor.slots_in_use(), 0u);
    // The paired store-exclusive passes and leaves the line dirty; a second one fails.
    const uint32_t value = 0x5555AAAA;
    std::memcpy(d, &value, 4);
    EXPECT_EQ(access(b, 0, false, 0x40, with_flags(kWriteBack | TA::EXCLUSIVE), d, 2, 1),
              Tx_Result::OK);
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    ASSERT_NE(entry, cache::kNoEntry);
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
    EXPECT_EQ(access(b, 0, false, 0x40, with_flags(kWriteBack | TA::EXCLUSIVE), d, 2, 1),
              Tx_Result::EXCLUSIVEABORT);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
    EXPECT_EQ(v, value);
    EXPECT_EQ(m.seen.size(), 1u);
}

TEST(CacheTraffic, DispatchByOperation) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    cache::engine_statistics& s = b.cache->core().stats;
    uint8_t d[8] = {};
    // System-shareable: served as ReadNoSnoop, never held.
    const TA system = with_flags(kWriteBack | (TA::SYSTEM_SHAREABLE << TA::SHAREABILITY_SHIFT));
    EXPECT_EQ(access(b, 0, true, 0x100, system, d, 2, 1), Tx_Result::OK);
    EXPECT_EQ(access(b, 0, true, 0x100, system, d, 2, 1), Tx_Result::OK);
    EXPECT_EQ(s.operations[ACE::ReadNoSnoop], 2u);
    EXPECT_EQ(s.read_misses_without_allocation, 2u);
    ASSERT_EQ(m.seen.size(), 2u);
    EXPECT_EQ(m.seen[1].bytes.size(), 4u);

    // Operations without data answer OK and only count; codes past the last operation are
    // refused and counted nowhere. (The bus answers Evict, NoOperation and unknown codes
    // before they reach a device, so the engine's entry is driven directly.)
    cache::gcache_core& e = b.cache->core();
    const auto engine_access = [&](uint32_t op) {
        pv::TransactionRecord r;
        r.operation = op;
        r.log2Width = 2;
        r.data = d;
        // Inner shareable: a non-shareable Evict is in effect a NoOperation.
        return e.handle_upstream_request(
            0, true, 0x200, r,
            with_flags(kWriteBack | TA::INNER_SHAREABLE << TA::SHAREABILITY_SHIFT));
    };
    for (uint32_t op :
         {ACE::Evict, ACE::MemoryBarrier, ACE::SynchronisationBarrier, ACE::NoOperation}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(engine_access(op), Tx_Result::OK);
        EXPECT_EQ(s.operations[op], 1u);
    }
    EXPECT_EQ(
        access(b, 0, true, 0x200, with_flags(kWriteBack), d, 2, 1, nullptr, ACE::MemoryBarrier),
        Tx_Result::OK);
    EXPECT_EQ(s.operations[ACE::MemoryBarrier], 2u);
    EXPECT_EQ(m.seen.size(), 2u);
    const cache::engine_statistics counted = s;
    EXPECT_EQ(engine_access(24), Tx_Result::ABORT);
    EXPECT_EQ(std::memcmp(&counted, &s, sizeof s), 0);

    // Sixteen bytes from 8 before a line's end: the second line's fill fails, so both of its
    // beats answer ABORT, and so does the access.
    m.failures.push_back({0x1040, 0x107F, Tx_Result::ABORT, true, false});
    uint8_t data[16] = {};
    uint8_t responses[2] = {};
    EXPECT_EQ(access(b, 0, true, 0x1038, with_flags(kWriteBack), data, 3, 2, responses),
              Tx_Result::ABORT);
    EXPECT_EQ(responses[0], uint8_t(Tx_Result::OK));
    EXPECT_EQ(responses[1], uint8_t(Tx_Result::ABORT));
    EXPECT_EQ(s.uninstalled_fills_failed, 1u);
    // The failed line is not held: the next read asks memory again.
    const size_t before = m.seen.size();
    EXPECT_EQ(access(b, 0, true, 0x1040, with_flags(kWriteBack), data, 3, 1, responses),
              Tx_Result::ABORT);
    EXPECT_EQ(m.seen.size(), before + 1);
}

}  // namespace

namespace {

// Fills every way of set 0 with a valid clean line.
void fill_set(cache::gcache_core& e) {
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
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.choose_victim(TA{}, set), 2u);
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
    EXPECT_EQ(chosen, (std::vector<uint32_t>{3, 2, 3, 2}));  // the counter stands at 5
    // Everything locked leaves way 0, busy or not.
    b.cache->maintenance.setLockDown(0b1111);
    e.hazard_checker.mark_entry_busy(0, ACE::ReadNoSnoop);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.choose_victim(TA{}, set), 0u);
    e.hazard_checker.clear_entry_busy(0, ACE::ReadNoSnoop);
    // The engine's reset unlocks every way again.
    b.reset();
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
    EXPECT_EQ(chosen, (std::vector<uint32_t>{0, 3, 0, 3}));
}

TA labelled(uint32_t flags, uint32_t partid, uint32_t pmg = 0) {
    TA a = with_flags(flags);
    a.extension = uint64_t(partid) << 39 | uint64_t(pmg) << 55;
    return a;
}

TEST(CacheVictims, PortionsRestrictAllocationAndMonitorsCountTheFills) {
    Options o = traffic(1, 8);
    o.params["output_attributes"] = kTransform;
    o.params["csu_num_mon_s"] = "2";
    CacheBench b(o);
    cache::gcache_core& e = b.cache->core();
    b.portions->set_partition_portions(0, 5, 0b11);
    ASSERT_TRUE(b.monitors->set_monitor_control(0, 0, true, false, true));
    b.monitors->set_monitor_filter(0, 0, 7, 0);
    ASSERT_TRUE(b.monitors->set_monitor_control(0, 1, true, true, true));
    b.monitors->set_monitor_filter(0, 1, 7, 3);  // PMG 3: never used below

    uint8_t d[4];
    for (uint64_t line = 0; line < 3; ++line)
        ASSERT_EQ(access(b, 0, true, line << 8, labelled(kWriteBack, 7), d, 2, 1), Tx_Result::OK);
    EXPECT_EQ(b.monitors->read_monitor(0, 0), 192u);
    EXPECT_EQ(b.monitors->read_monitor(0, 1), 0u);
    // Twelve lines of PARTID 7 cycle through ways 2-7 only.
    for (uint64_t line = 3; line < 12; ++line)
        ASSERT_EQ(access(b, 0, true, line << 8, labelled(kWriteBack, 7), d, 2, 1), Tx_Result::OK);
    EXPECT_FALSE(e.ram.valid(0));
    EXPECT_FALSE(e.ram.valid(1));
    for (uint32_t way = 2; way < 8; ++way) EXPECT_TRUE(e.ram.valid(way));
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
    port.setLatency(pv::CacheLatencyPort::MissLatency, 100);
    pv::TransactionRecord hit = serve(true, 4);
    EXPECT_EQ(hit.latency, 25u);
    EXPECT_EQ(hit.readLatency, 0u);
    // Writes take the per-byte latency when no per-access one is set.
    pv::TransactionRecord write = serve(false, 2);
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
    t.revoke = [](void* n) { ++*static_cast<int*>(n); };
    t.revoke_context = &revoked;
    t.set(1, 4);  // no grant yet
    EXPECT_EQ(revoked, 0);
    t.annotated_grant = true;
    t.set(1, 4);  // the same value
    EXPECT_EQ(revoked, 0);
    t.set(1, 5);
    t.set(6, 9);
    EXPECT_EQ(revoked, 1);
    EXPECT_EQ(t.get(6), 9u);
    EXPECT_FALSE(t.annotated_grant);
}

TEST(CacheTraffic, FailedWriteBacksAreImpreciseAbortsPulsedAfterTheAccess) {
    for (Tx_Result response : {Tx_Result::DECODEABORT, Tx_Result::ABORT}) {
        SCOPED_TRACE(int(response));
        CacheBench b(traffic(1, 1));
        Records imprecise;
        imprecise.watch(b.cache->trace_sources().imprecise_abort, 0xF);
        b.memory->failures.push_back({0x100, 0x13F, response, false, true});
        ASSERT_EQ(write32(b, 0x104, 1), Tx_Result::OK);  // allocated, dirty
        const size_t pulses = b.imprecise_seen.size();
        uint32_t v = 0;
        // The victim's write fails; the read itself goes on and is answered.
        ASSERT_EQ(read32(b, 0x200, v), Tx_Result::OK);
        ASSERT_EQ(imprecise.records.size(), 1u);
        EXPECT_EQ(imprecise.field(0, 0, 8), 0x100u);  // ADDRESS
        EXPECT_EQ(imprecise.field(0, 8, 4), 0u);      // DOWNSTREAM_PORT_INDEX
        EXPECT_EQ(imprecise.field(0, 12, 1), 0u);     // NS
        EXPECT_EQ(imprecise.field(0, 13, 1), response == Tx_Result::DECODEABORT ? 1u : 0u);
        ASSERT_EQ(b.imprecise_seen.size(), pulses + 2);
        EXPECT_EQ(b.imprecise_seen[pulses], tq::Signal::Set);
        EXPECT_EQ(b.imprecise_seen[pulses + 1], tq::Signal::Clear);
        EXPECT_FALSE(b.cache->core().ram.valid(0) &&
                     b.cache->core().find_entry(0x100, b.cache->core().geometry.entries_of(0)) !=
                         cache::kNoEntry);
    }
}

TEST(CacheTraffic, FailedWriteFillFollowsTheAbortOptions) {
    struct Case {
        const char* ignore;
        const char* imprecise;
        Tx_Result answer;
        bool forwarded;
        bool reported;
    };
    const Case cases[] = {
        {"0", "0", Tx_Result::ABORT, false, false},
        {"0", "1", Tx_Result::OK, false, true},
        {"1", "0", Tx_Result::OK, true, false},
        {"1", "1", Tx_Result::OK, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ignore) + c.imprecise);
        Options o = traffic(4, 2);
        o.params["ignore_abort_on_wa"] = c.ignore;
        o.params["imprecise_abort_on_wa"] = c.imprecise;
        CacheBench b(o);
        b.memory->failures.push_back({0x40, 0x7F, Tx_Result::ABORT, true, false});
        EXPECT_EQ(write32(b, 0x44, 0xABCD), c.answer);
        EXPECT_EQ(b.memory->count(false), c.forwarded ? 1u : 0u);
        EXPECT_EQ(b.cache->imprecise_errors(), c.reported ? 1u : 0u);
    }
}

}  // namespace

namespace {

// SystemC threads against a slow memory: a write-back that is still on its way keeps its line
// from every other access until it is done.
TEST(CacheInFlight, AReadDuringTheWriteBackOfItsLineSeesTheNewestData) {
    // Two ways: the read has a way of its own to fill into.
    Options o = traffic(1, 2);
    o.params["reentrancy_support"] = "on";
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x100, 0x33333333), Tx_Result::OK);  // way 0, dirty; memory still 0
    ASSERT_EQ(read32(b, 0x300, v), Tx_Result::OK);            // way 1
    // The write-back takes 10 ns to reach memory.
    m.before = [](const TrafficMemory::Access& a) {
        if (!a.read && a.address == 0x100) sc_core::wait(10, sc_core::SC_NS);
    };
    uint32_t seen = 0;
    bool done = false;
    clocktest::at(0, [&] {
        uint32_t w = 0;
        EXPECT_EQ(read32(b, 0x200, w), Tx_Result::OK);  // evicts line 0x100
    });
    clocktest::at(1000, [&] {
        EXPECT_EQ(read32(b, 0x100, seen), Tx_Result::OK);
        done = true;
    });
    sc_core::sc_start(1, sc_core::SC_US);
    m.before = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(seen, 0x33333333u);
}

TEST(CacheInFlight, AStoreWaitsForTheWriteBackOfItsLine) {
    for (const char* mode : {"on", "cacheglobal"}) {
        SCOPED_TRACE(mode);
        Options o = traffic(1, 1);
        o.params["reentrancy_support"] = mode;
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        ASSERT_EQ(write32(b, 0x100, 0x11111111), Tx_Result::OK);  // dirty line
        // The write-back of line 0x100 takes 10 ns to answer.
        std::vector<tagged_range> outgoing;
        const simple_hazard_checker& h = b.cache->core().hazard_checker;
        m.hook = [&](const TrafficMemory::Access& a) {
            if (a.read || a.address != 0x100) return;
            // The write-back's hazard record covers its whole line.
            h.outgoingDownstream().forEachActive([&](auto* r) { outgoing.push_back(r->range); });
            sc_core::wait(10, sc_core::SC_NS);
        };
        bool a_done = false, b_done = false;
        clocktest::at(0, [&] {
            uint32_t v = 0;
            EXPECT_EQ(read32(b, 0x200, v), Tx_Result::OK);  // evicts line 0x100
            a_done = true;
        });
        clocktest::at(1000, [&] {  // 1 ns later, while the write-back is on its way
            EXPECT_EQ(write32(b, 0x104, 0x22222222), Tx_Result::OK);
            b_done = true;
        });
        sc_core::sc_start(1, sc_core::SC_US);
        ASSERT_TRUE(a_done && b_done);
        m.hook = nullptr;
        ASSERT_EQ(outgoing.size(), 1u);
        if (std::string(mode) == "on") {  // cacheglobal records cover everything
            EXPECT_EQ(outgoing[0].first, 0x100u);
            EXPECT_EQ(outgoing[0].last, 0x13Fu);
        }
        uint32_t v = 0;
        ASSERT_EQ(read32(b, 0x104, v), Tx_Result::OK);
        EXPECT_EQ(v, 0x22222222u);
        ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
        EXPECT_EQ(v, 0x11111111u);
    }
}

}  // namespace

namespace {

TEST(CacheChecks, AHitWithOtherHintsMarksTheLine) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    Records mixed;
    mixed.watch(b.cache->trace_sources().error_mixed_attributes_line, 0x3);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
    ASSERT_EQ(read32(b, 0x44, v), Tx_Result::OK);  // same hints: nothing
    EXPECT_TRUE(mixed.records.empty());
    // Outer no-allocate: the outer-hittable bit differs.
    ASSERT_EQ(read32(b, 0x48, v, 0x3F), Tx_Result::OK);
    ASSERT_EQ(mixed.records.size(), 1u);
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    EXPECT_EQ(mixed.field(0, 0, 4), entry);
    EXPECT_EQ(mixed.field(0, 4, 8), 0x40u);
    EXPECT_TRUE(e.ram.side(entry).mismatch_flags);
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::WRITE_MONITORED);
    // A line once mixed goes on being reported, with matching attributes too.
    ASSERT_EQ(read32(b, 0x4C, v), Tx_Result::OK);
    EXPECT_EQ(mixed.records.size(), 2u);
    EXPECT_EQ(e.stats.attribute_mismatches, 2u);

    std::ostringstream os;
    cache::gcache_core::write_mismatch_report(os, "top.cache", 3, 1,
                                              0x40 | cache::cache_line_tag::VALID |
                                                  cache::cache_line_tag::INNER_HITTABLE |
                                                  cache::cache_line_tag::OUTER_HITTABLE,
                                              0x40 | cache::cache_line_tag::INNER_HITTABLE);
    EXPECT_EQ(os.str(),
              "top.cache-entry3: Mismatch in transaction from upstream port1 and an existing "
              "entry in the cache:\n"
              "    Mismatch between cache entry  s-0000000000000040-nsh-iHittable-oHittable\n"
              "                 and transaction  s-0000000000000040-nsh-iHittable\n");
}

TEST(CacheChecks, ASecureHitWithADirtyNonSecureCopyIsTraced) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    Records dirty_hit;
    dirty_hit.watch(b.cache->trace_sources().ns_s_dirty_hit, 0x1F);
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x80, 5, kWriteBack | TA::NON_SECURE), Tx_Result::OK);  // NS dirty
    ASSERT_EQ(read32(b, 0x80, v), Tx_Result::OK);  // secure miss: its own line
    EXPECT_TRUE(dirty_hit.records.empty());
    ASSERT_EQ(read32(b, 0x84, v), Tx_Result::OK);  // secure hit
    ASSERT_EQ(dirty_hit.records.size(), 1u);
    const uint32_t secure = e.find_entry(0x80, e.geometry.entries_of(0x80));
    const uint32_t ns =
        e.find_entry(0x80 | cache::cache_line_tag::NON_SECURE, e.geometry.entries_of(0x80));
    ASSERT_NE(secure, ns);
    EXPECT_EQ(dirty_hit.field(0, 0, 8), 0x80u);  // PADDR
    EXPECT_EQ(dirty_hit.field(0, 8, 4), secure);
    EXPECT_EQ(dirty_hit.field(0, 20, 4), ns);
    EXPECT_EQ(e.stats.ns_s_dirty_hits, 1u);
    // Both clean: no report.
    Options o = traffic(4, 2);
    CacheBench clean(o);
    Records none;
    none.watch(clean.cache->trace_sources().ns_s_dirty_hit, 0x1F);
    ASSERT_EQ(read32(clean, 0x80, v, kWriteBack | TA::NON_SECURE), Tx_Result::OK);
    ASSERT_EQ(read32(clean, 0x80, v), Tx_Result::OK);
    ASSERT_EQ(read32(clean, 0x84, v), Tx_Result::OK);
    EXPECT_TRUE(none.records.empty());
}

TEST(CacheChecks, APageReachedWithOtherAttributesReportsItsLines) {
    CacheBench b(traffic(4, 2));
    Records page, mismatch, lines;
    page.watch(b.cache->trace_sources().error_mixed_attributes_page, 0x1);
    mismatch.watch(b.cache->trace_sources().cached_attributes_mismatch, 0xF);
    lines.watch(b.cache->trace_sources().cached_attributes_mismatch_lineinfo, 0x3);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x1000, v), Tx_Result::OK);
    ASSERT_EQ(read32(b, 0x1040, v), Tx_Result::OK);
    EXPECT_TRUE(page.records.empty());
    ASSERT_EQ(read32(b, 0x1080, v, 0x3F), Tx_Result::OK);
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.field(0, 0, 8), 0x1000u);
    ASSERT_EQ(mismatch.records.size(), 1u);
    EXPECT_EQ(mismatch.field(0, 8, 4), 0x3Fu);  // TXATTR
    EXPECT_EQ(mismatch.field(0, 16, 4), 2u);    // LINES
    ASSERT_EQ(lines.records.size(), 2u);
    EXPECT_EQ(lines.field(0, 8, 8) | lines.field(1, 8, 8), 0x1040u);
}

}  // namespace

namespace {

// A write from upstream port 0 asking for a direct-access grant; the grant it got.
pv::DirectAccessInfo granted_write(CacheBench& b, uint64_t address, uint32_t value) {
    pv::DirectAccessInfo info;
    pv::RequestHead head;
    pv::RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&value);
    p.directAccessInfo = &info;
    TA a = with_flags(kWriteBack);
    EXPECT_EQ(b.upstream[0].random->write(&a, &head, address, &p), Tx_Result::OK);
    return info;
}

// Counts the revocations the engine sends and passes them on to the component.
struct CountingRevoker : cache::upstream_revoke_if {
    explicit CountingRevoker(pv::cache_component& c) : component(c) {}
    void revoke_routing_decision(uint32_t port, uint64_t token, const tagged_range& line) override {
        revoked.push_back({port, token, line});
        component.revoke_routing_decision(port, token, line);
    }
    struct Revocation {
        uint32_t port;
        uint64_t token;
        tagged_range line;
    };
    pv::cache_component& component;
    std::vector<Revocation> revoked;
};

TEST(CacheGrants, AWriteToAUniqueDirtyLineGetsTheWholeLine) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    CountingRevoker revoker(*b.cache);
    e.ram.upstream = &revoker;
    // The first write fills the line and makes it dirty: no grant yet.
    EXPECT_EQ(granted_write(b, 0x48, 1).pointer, nullptr);
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    ASSERT_NE(entry, cache::kNoEntry);
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    const pv::DirectAccessInfo g = granted_write(b, 0x48, 2);
    ASSERT_NE(g.pointer, nullptr);
    EXPECT_EQ(g.first, 0x40u);
    EXPECT_EQ(g.last, 0x7Fu);
    EXPECT_TRUE(g.access & pv::DirectAccessInfo::ACCESS_WRITE);
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    // What the master writes through the pointer is the line's data.
    const uint32_t direct = 0xD1D1D1D1;
    std::memcpy(g.pointer + 0x10, &direct, 4);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x50, v), Tx_Result::OK);
    EXPECT_EQ(v, direct);
    // Eviction takes the grant back, from the port and page that served it, before the line
    // goes.
    ASSERT_EQ(read32(b, 0x140, v), Tx_Result::OK);
    EXPECT_TRUE(revoker.revoked.empty());
    ASSERT_EQ(read32(b, 0x240, v), Tx_Result::OK);
    EXPECT_EQ(e.find_entry(0x40, e.geometry.entries_of(0x40)), cache::kNoEntry);
    ASSERT_EQ(revoker.revoked.size(), 1u);
    EXPECT_EQ(revoker.revoked[0].port, 0u);
    EXPECT_NE(revoker.revoked[0].token, 0u);
    EXPECT_EQ(revoker.revoked[0].line.first, 0x40u);
    EXPECT_EQ(revoker.revoked[0].line.last, 0x7Fu);
    EXPECT_EQ(b.memory->word(0x50), direct);
    EXPECT_EQ(granted_write(b, 0x48, 3).pointer, nullptr);  // refilled: clean again

    // None while a line-content source is traced.
    CacheBench traced(traffic(4, 2));
    Records hits;
    hits.watch(traced.cache->trace_sources().cache_read_hit, 0xF);
    granted_write(traced, 0x48, 1);
    EXPECT_EQ(granted_write(traced, 0x48, 2).pointer, nullptr);
}

TEST(CacheGrants, ALatencyChangeAfterAGrantRevokesIt) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    granted_write(b, 0x48, 1);
    ASSERT_NE(granted_write(b, 0x48, 2).pointer, nullptr);
    EXPECT_TRUE(e.latency.annotated_grant);
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    CountingRevoker revoker(*b.cache);
    e.ram.upstream = &revoker;
    layer.ta_latency.setLatency(pv::CacheLatencyPort::WriteLatency, 0);  // the same value
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::WriteLatency, 4);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::ReadLatency, 4);
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    EXPECT_EQ(revoker.revoked.size(), 1u);
    EXPECT_FALSE(e.latency.annotated_grant);
}

}  // namespace

namespace {

TEST(CachePreload, BringsTheLineInWithoutMovingData) {
    Options o = traffic(4, 2);
    o.params["supports_wt"] = "1";
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    cache::gcache_core& e = b.cache->core();
    pv::PVCacheMaintenance& port = b.cache->maintenance;
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::HitLatency, 3);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::MissLatency, 7);
    Records hits;
    hits.watch(b.cache->trace_sources().cache_read_hit, 0xF);

    uint64_t latency = 100;
    EXPECT_EQ(port.preload(with_flags(kWriteBack), 0x48, false, latency), Tx_Result::OK);
    EXPECT_EQ(latency, 107u);
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(m.seen[0].bytes.size(), 64u);
    EXPECT_EQ(e.stats.preload_read_misses, 1u);
    EXPECT_EQ(e.stats.preload_read_no_snoop, 1u);
    EXPECT_EQ(e.stats.operations[ACE::ReadNoSnoop], 0u);
    // Again: a preload hit, counted apart and never traced.
    EXPECT_EQ(port.preload(with_flags(kWriteBack), 0x40, false, latency), Tx_Result::OK);
    EXPECT_EQ(latency, 110u);
    EXPECT_EQ(e.stats.preload_read_hits, 1u);
    EXPECT_TRUE(hits.records.empty());
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
    EXPECT_EQ(m.seen.size(), 1u);  // the line was there

    // Made unique: filled, and still clean.
    EXPECT_EQ(port.preload(with_flags(kWriteBack), 0x100, true, latency), Tx_Result::OK);
    const uint32_t entry = e.find_entry(0x100, e.geometry.entries_of(0x100));
    ASSERT_NE(entry, cache::kNoEntry);
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
    EXPECT_EQ(e.stats.preload_write_misses, 1u);
    // A write-through line's preload sends nothing on.
    ASSERT_EQ(read32(b, 0x200, v, kWriteThrough), Tx_Result::OK);
    const size_t before = m.seen.size();
    EXPECT_EQ(port.preload(with_flags(kWriteThrough), 0x200, true, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(m.seen.size(), before);
    // Not cacheable: nothing to do.
    EXPECT_EQ(port.preload(with_flags(0x22), 0x300, false, latency), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(m.seen.size(), before);
}

TEST(CachePreload, AZeroSizeCacheHasNothingToPreload) {
    CacheBench b(traffic(0, 2));
    uint64_t latency = 0;
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, false, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, true, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(b.memory->seen.empty());
}

}  // namespace

namespace {

TEST(CacheTraffic, EntryAccessesAreTracedWithTheLineBytes) {
    CacheBench b(traffic(4, 2));
    Records after_read, after_write;
    after_read.watch(b.cache->trace_sources().entry_after_read, 0x1FF);
    after_write.watch(b.cache->trace_sources().entry_after_write, 0x3F);
    for (uint32_t i = 0; i < 0x100; ++i) b.memory->bytes[i] = uint8_t(i);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x48, v), Tx_Result::OK);
    ASSERT_EQ(after_read.records.size(), 1u);
    // entry_index, entry_begin_address, ns, snoop, ace_operation, unique, dirty,
    // trans_begin_address, data (2-byte size, then the bytes).
    EXPECT_EQ(after_read.field(0, 4, 8), 0x40u);
    EXPECT_EQ(after_read.field(0, 12, 1), 0u);
    EXPECT_EQ(after_read.field(0, 14, 4), uint32_t(ACE::ReadNoSnoop));
    EXPECT_EQ(after_read.field(0, 18, 1), 1u);  // unique
    EXPECT_EQ(after_read.field(0, 19, 1), 0u);  // clean
    EXPECT_EQ(after_read.field(0, 20, 8), 0x48u);
    EXPECT_EQ(after_read.field(0, 28, 2), 4u);
    EXPECT_EQ(after_read.field(0, 30, 4), 0x4B4A4948u);
    ASSERT_EQ(write32(b, 0x50, 0xA1B2C3D4), Tx_Result::OK);
    ASSERT_EQ(after_write.records.size(), 1u);
    EXPECT_EQ(after_write.field(0, 13, 4), uint32_t(ACE::WriteNoSnoop));
    EXPECT_EQ(after_write.field(0, 17, 8), 0x50u);
    EXPECT_EQ(after_write.field(0, 25, 2), 4u);
    EXPECT_EQ(after_write.field(0, 27, 4), 0xA1B2C3D4u);
}

}  // namespace
