// Non-snooping reads and writes through the cache on the cache bench, with a memory behind it
// that records every access: hits, misses, victims and write-backs are checked by what reaches
// memory, by the trace sources and by the MPAM monitors.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"
#include "framework/pv/ace/AcePrinters.h"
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

TEST(CacheTraffic, EveryLinefillStartsFromAFreshRecord) {
    // One line, so every read below misses and drops the clean line before it. The memory adds
    // 7 ticks an access and answers the first fill as a shared line: nothing of one linefill's
    // record (its latency, its response word, its beats done) may reach the next one.
    CacheBench b(traffic(1, 1));
    TrafficMemory& m = *b.memory;
    m.latency = 7;
    for (uint32_t i = 0; i < 0x400; ++i) m.bytes[i] = uint8_t(i * 3);
    cache::gcache_core& e = b.cache->core();
    for (uint32_t line = 0; line < 6; ++line) {
        SCOPED_TRACE(line);
        m.read_response = line == 0 ? ACE::snoopResponseWord(0, ACE::CRRESP_SHARED) : 0;
        const uint64_t address = 0x40 * line + 4 * line;
        uint8_t d[4] = {};
        uint64_t latency = 0;
        ASSERT_EQ(access(b, 0, true, address, with_flags(kWriteBack), d, 2, 1, nullptr,
                         ACE::Default, &latency),
                  Tx_Result::OK);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(d[k], uint8_t((address + k) * 3));
        EXPECT_EQ(latency, 7u);
        ASSERT_EQ(m.seen.size(), line + 1);
        EXPECT_EQ(m.seen.back().beats, 8u);
        EXPECT_EQ(m.seen.back().log2Width, 3);
        const uint64_t tag = e.ram.tag(0);
        EXPECT_EQ(tag & cache::cache_line_tag::LINE_KEY, 0x40u * line);
        EXPECT_EQ(tag & cache::cache_line_tag::DIRTY, 0u);
        // Shared as the first fill was answered, unique once the memory answers nothing.
        EXPECT_EQ((tag & cache::cache_line_tag::UNIQUE) != 0, line != 0);
    }
    EXPECT_EQ(e.stats.clean_evictions, 5u);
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

// Invalidate-all and reset drop dirty lines without writing them back: memory keeps what it had.
TEST(CacheTraffic, InvalidateAllDiscardsDirtyLinesWithoutTraffic) {
    CacheBench b(traffic(16, 1));
    TrafficMemory& m = *b.memory;
    cache::gcache_core& e = b.cache->core();
    using cache::cache_line_tag::NON_SECURE;
    uint32_t v = 0;
    // Entry i holds 0x1000 + 64 * i: 0 and 1 secure dirty, 2 non-secure dirty, 3 secure clean.
    ASSERT_EQ(write32(b, 0x1000, 0x11), Tx_Result::OK);
    ASSERT_EQ(write32(b, 0x1040, 0x22), Tx_Result::OK);
    uint8_t d[4] = {0x33};
    ASSERT_EQ(access(b, 0, false, 0x1080, with_flags(kWriteBack | TA::NON_SECURE), d, 2, 1),
              Tx_Result::OK);
    ASSERT_EQ(read32(b, 0x10C0, v), Tx_Result::OK);
    ASSERT_TRUE(e.ram.valid(2) && (e.ram.tag(2) & NON_SECURE));
    m.seen.clear();

    e.invalidate_all_entries(true, "discarding");
    EXPECT_TRUE(e.ram.valid(0) && e.ram.valid(1) && e.ram.valid(3));
    EXPECT_FALSE(e.ram.valid(2));
    EXPECT_EQ(e.stats.invalidate_alls_discarding_dirty, 1u);
    // Without a message the dirty lines are not counted.
    e.invalidate_all_entries(false, nullptr);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(e.ram.valid(i)) << i;
    EXPECT_EQ(e.stats.invalidate_alls_discarding_dirty, 1u);
    EXPECT_TRUE(m.seen.empty());
    EXPECT_EQ(m.word(0x1000), 0u);
    EXPECT_EQ(m.word(0x1080), 0u);
    ASSERT_EQ(read32(b, 0x1040, v), Tx_Result::OK);
    EXPECT_EQ(v, 0u);

    // A reset that clears the cache discards the same way, and counts it.
    ASSERT_EQ(write32(b, 0x1100, 0x44), Tx_Result::OK);
    m.seen.clear();
    b.reset(0);
    EXPECT_EQ(e.stats.invalidate_alls_discarding_dirty, 2u);
    EXPECT_TRUE(m.seen.empty());
    EXPECT_EQ(m.word(0x1100), 0u);
}

}  // namespace
