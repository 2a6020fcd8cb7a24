// The cache with other transactions in flight, its checks of hits and pages, direct-access
// grants and preloads on the cache bench.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "framework/cache/print/CachePrinters.h"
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
    // The accesses of the two callbacks have to run in SystemC threads, because the memory hook
    // calls wait, which is legal only in a thread process.
    clocktest::at(0, [&] {
        uint32_t w = 0;
        EXPECT_EQ(read32(b, 0x200, w), Tx_Result::OK);  // evicts line 0x100
    });
    clocktest::at(1000, [&] {
        EXPECT_EQ(read32(b, 0x100, seen), Tx_Result::OK);
        done = true;
    });
    // One microsecond is far more than the 10 ns delay. If the read were still blocked after it,
    // done would stay false and the test would fail instead of hanging.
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
        // The checker belongs to this iteration's bench. The hook below captures this reference
        // and the local vector, so it must not run once the iteration ends.
        const simple_hazard_checker& h = b.cache->core().hazard_checker;
        m.hook = [&](const TrafficMemory::Access& a) {
            // The fill of 0x200 also reaches this hook. Without the filter it would wait too, and
            // its hazard records would end up in the list.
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
        // The reads below run in the test body, outside any SystemC thread, where a wait would be
        // an error. The hook also refers to locals of this iteration.
        m.hook = nullptr;
        // The write-back is the only downstream access active when the hook runs, so exactly one
        // record is expected.
        ASSERT_EQ(outgoing.size(), 1u);
        if (std::string(mode) == "on") {  // cacheglobal records cover everything
            EXPECT_EQ(outgoing[0].first, 0x100u);
            // The end of a range is inclusive: 0x100 plus 64 bytes ends at 0x13F. The store to
            // 0x104 lies inside it and therefore has to wait, although the first store touched
            // only 0x100 to 0x103.
            EXPECT_EQ(outgoing[0].last, 0x13Fu);
        }
        uint32_t v = 0;
        // Both words must survive in the same line. 0x104 holds the second store, and 0x100 still
        // holds the first one, which went down to memory and came back with the refill.
        ASSERT_EQ(read32(b, 0x104, v), Tx_Result::OK);
        EXPECT_EQ(v, 0x22222222u);
        ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
        EXPECT_EQ(v, 0x11111111u);
    }
}

// A debugger meets the line whose write-back is on its way: it reads the data going down, and
// what it writes goes down with it.
TEST(CacheInFlight, DebugAccessesDuringAWriteBackSeeAndChangeItsData) {
    Options o = traffic(1, 1);
    o.params["reentrancy_support"] = "on";
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    const TA a = with_flags(kWriteBack);
    ASSERT_EQ(write32(b, 0x13C, 0x11111111), Tx_Result::OK);  // dirty line 0x100; memory 0
    m.bytes[0x140] = 0x77;                                    // the next line, in memory only
    // The write-back waits 10 ns before its bytes move.
    m.before = [](const TrafficMemory::Access& x) {
        if (!x.read && x.address == 0x100) sc_core::wait(10, sc_core::SC_NS);
    };
    uint8_t half[8] = {};
    bool done = false;
    clocktest::at(0, [&] {
        uint32_t v = 0;
        EXPECT_EQ(read32(b, 0x200, v), Tx_Result::OK);  // evicts line 0x100
    });
    clocktest::at(1000, [&] {
        // Half from the line on its way down, half from memory.
        EXPECT_EQ(access(b, 0, true, 0x13C, a, half, 2, 2, nullptr, ACE::DebugRead), Tx_Result::OK);
        uint8_t d[4] = {0x55, 0x55, 0x55, 0x55};
        // This write comes at 1 ns, while the memory has not yet taken the bytes of the
        // write-back. Changing memory alone would not be enough, because the older line would land
        // on top of it at about 10 ns.
        EXPECT_EQ(access(b, 0, false, 0x104, a, d, 2, 1, nullptr, ACE::DebugWrite), Tx_Result::OK);
        done = true;
    });
    sc_core::sc_start(1, sc_core::SC_US);
    m.before = nullptr;
    ASSERT_TRUE(done);
    // The first four bytes are the dirty word, and the fifth is the 0x77 put at 0x140. The
    // remaining three were never written and read as zero.
    const uint8_t expected[8] = {0x11, 0x11, 0x11, 0x11, 0x77, 0, 0, 0};
    EXPECT_EQ(std::memcmp(half, expected, 8), 0);
    // The write-back landed after the debug write: it carried the new bytes.
    EXPECT_EQ(m.word(0x104), 0x55555555u);
    // The debug write changes only its own four bytes; the dirty word at the other end of the line
    // goes down as it was.
    EXPECT_EQ(m.word(0x13C), 0x11111111u);
}

TEST(CacheChecks, AHitWithOtherHintsMarksTheLine) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    Records mixed;
    // The mask picks the fields to record, one bit each. The calls to field below then take the
    // record number, the byte offset and the size: the entry is at offset 0 with 4 bytes, the
    // address at offset 4 with 8.
    mixed.watch(b.cache->trace_sources().error_mixed_attributes_line, 0x3);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
    ASSERT_EQ(read32(b, 0x44, v), Tx_Result::OK);  // same hints: nothing
    EXPECT_TRUE(mixed.records.empty());
    // Outer no-allocate: the outer-hittable bit differs.
    ASSERT_EQ(read32(b, 0x48, v, 0x3F), Tx_Result::OK);
    ASSERT_EQ(mixed.records.size(), 1u);
    // The lookup needs the line address and the set of entries that may hold it, so the entry
    // number is found and not assumed.
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    EXPECT_EQ(mixed.field(0, 0, 4), entry);
    EXPECT_EQ(mixed.field(0, 4, 8), 0x40u);
    EXPECT_TRUE(e.ram.side(entry).mismatch_flags);
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::WRITE_MONITORED);
    // A line once mixed goes on being reported, with matching attributes too.
    ASSERT_EQ(read32(b, 0x4C, v), Tx_Result::OK);
    EXPECT_EQ(mixed.records.size(), 2u);
    // The counter goes up with each report, not once per line: one for the read of 0x48 and one
    // for the read of 0x4C.
    EXPECT_EQ(e.stats.attribute_mismatches, 2u);

    std::ostringstream os;
    // The report is built from two tags alone, without a cache. Only the first has OUTER_HITTABLE,
    // so only its text ends in oHittable; the VALID bit does not show in the text.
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

TEST(CacheChecks, EveryOperationThatHitsChecksTheLinesAttributes) {
    constexpr uint32_t NSH = TA::NON_SHAREABLE, ISH = TA::INNER_SHAREABLE,
                       OSH = TA::OUTER_SHAREABLE;
    struct Case {
        const char* name;
        uint32_t line_shareability;  // of the read that brings the line in
        uint32_t operation;
        uint32_t shareability;
        // True if the operation must be reported as a mismatch with the line, exactly once.
        bool marked;
    };
    // A maintenance operation is a mismatch only when its domain is smaller than the line's, since
    // it may then miss copies further out. An inner shareable line is reported for a non-shareable
    // CleanShared but not for an outer shareable CleanInvalid. The other operations must match the
    // line's domain exactly.
    const Case cases[] = {
        {"CleanShared of a smaller domain", ISH, ACE::CleanShared, NSH, true},
        {"CleanShared of the line's domain", ISH, ACE::CleanShared, ISH, false},
        {"CleanInvalid of a larger domain", ISH, ACE::CleanInvalid, OSH, false},
        {"CleanInvalid of a smaller domain", OSH, ACE::CleanInvalid, ISH, true},
        {"MakeInvalid of a smaller domain", OSH, ACE::MakeInvalid, NSH, true},
        {"MakeInvalid of a larger domain", NSH, ACE::MakeInvalid, ISH, false},
        // Not a maintenance operation: any other shareability is a mismatch.
        {"CleanUnique of a larger domain", ISH, ACE::CleanUnique, OSH, true},
        {"MakeUnique of another domain", ISH, ACE::MakeUnique, OSH, true},
        {"ReadUnique of another domain", ISH, ACE::ReadUnique, OSH, true},
        {"ReadUnique of the line's domain", ISH, ACE::ReadUnique, ISH, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case gets a new bench, so the record list and the counter start empty and the
        // expected value is plainly 0 or 1.
        CacheBench b(traffic(4, 2));
        Records mixed;
        mixed.watch(b.cache->trace_sources().error_mixed_attributes_line, 0x3);
        uint32_t v = 0;
        // The shift binds tighter than the OR, so the shareability is moved to its own field
        // before it joins the write-back hints.
        ASSERT_EQ(read32(b, 0x40, v, kWriteBack | k.line_shareability << TA::SHAREABILITY_SHIFT),
                  Tx_Result::OK);
        const TA a = with_flags(kWriteBack | k.shareability << TA::SHAREABILITY_SHIFT);
        uint8_t d[64] = {};
        // ReadUnique reads a word, MakeUnique covers the line, the others carry no beats.
        int32_t log2 = -1;
        uint32_t beats = 0;
        if (k.operation == ACE::ReadUnique) log2 = 2, beats = 1;
        // Eight beats of 2^3 bytes make 64, the whole line and the full size of the buffer.
        if (k.operation == ACE::MakeUnique) log2 = 3, beats = 8;
        // The result is left unchecked on purpose of this table: what counts is whether the hit
        // was reported.
        access(b, 0, true, 0x40, a, d, log2, beats, nullptr, k.operation);
        EXPECT_EQ(mixed.records.size(), k.marked ? 1u : 0u);
        EXPECT_EQ(b.cache->core().stats.attribute_mismatches, k.marked ? 1u : 0u);
    }
}

TEST(CacheChecks, TheMaintenanceReportNamesTheDomainsThatDiffer) {
    std::ostringstream os;
    // The line's shareability sits in the tag from bit 58 up. It has to be widened to 64 bits
    // first, because shifting a 32-bit value by 58 is undefined.
    cache::gcache_core::write_maintenance_mismatch_report(
        os, "top.cache", 5, 2, TA::NON_SHAREABLE,
        0x40 | cache::cache_line_tag::VALID | uint64_t(TA::INNER_SHAREABLE) << 58);
    std::ostringstream tag;
    // The same tag is printed separately, so the expected text follows the tag printer and this
    // test checks only the wording around it.
    cache::printEntryTag(tag,
                         0x40 | cache::cache_line_tag::VALID | uint64_t(TA::INNER_SHAREABLE) << 58);
    EXPECT_EQ(os.str(),
              "top.cache-entry5: Cache maintenance operation from upstream port2 has a "
              "shareability nsh but hit an existing entry in the cache:\n"
              "        " +
                  tag.str() +
                  "\n"
                  "that has a larger shareability than the cache-maintenance operation.\n"
                  "This implies that the data may exist in places where this "
                  "cache-maintenance\n"
                  "operation may not be able to touch.  This need not be an error if you can\n"
                  "guarantee that the data only exists in the caches this CMO will touch.\n\n");
}

TEST(CacheChecks, ASecureHitWithADirtyNonSecureCopyIsTraced) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    Records dirty_hit;
    dirty_hit.watch(b.cache->trace_sources().ns_s_dirty_hit, 0x1F);
    uint32_t v = 0;
    // The security state is part of the tag, so the secure and the non-secure copy of 0x80 are two
    // lines of one set. Two ways let both stay in the cache together.
    ASSERT_EQ(write32(b, 0x80, 5, kWriteBack | TA::NON_SECURE), Tx_Result::OK);  // NS dirty
    ASSERT_EQ(read32(b, 0x80, v), Tx_Result::OK);  // secure miss: its own line
    // The secure read has just missed, with the dirty non-secure copy already present. The check
    // belongs to hits, so nothing is reported yet.
    EXPECT_TRUE(dirty_hit.records.empty());
    ASSERT_EQ(read32(b, 0x84, v), Tx_Result::OK);  // secure hit
    ASSERT_EQ(dirty_hit.records.size(), 1u);
    const uint32_t secure = e.find_entry(0x80, e.geometry.entries_of(0x80));
    const uint32_t ns =
        e.find_entry(0x80 | cache::cache_line_tag::NON_SECURE, e.geometry.entries_of(0x80));
    // The two lookups differ only in the NON_SECURE bit and must find different entries; otherwise
    // the two entry fields below would prove nothing.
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
    // The non-secure copy now comes from a read and stays clean. The rest of the sequence is the
    // same as above, so the dirty state alone makes the difference.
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
    // 0x1080 is a line that is not cached yet, so there is no hit to compare with. The mismatch is
    // found against the other lines of its page, 0x1000 and 0x1040.
    ASSERT_EQ(read32(b, 0x1080, v, 0x3F), Tx_Result::OK);
    ASSERT_EQ(page.records.size(), 1u);
    EXPECT_EQ(page.field(0, 0, 8), 0x1000u);
    ASSERT_EQ(mismatch.records.size(), 1u);
    EXPECT_EQ(mismatch.field(0, 8, 4), 0x3Fu);  // TXATTR
    EXPECT_EQ(mismatch.field(0, 16, 4), 2u);    // LINES
    ASSERT_EQ(lines.records.size(), 2u);
    // The two line records may come in either order. ORing their addresses gives 0x1000 | 0x1040 =
    // 0x1040 both ways.
    EXPECT_EQ(lines.field(0, 8, 8) | lines.field(1, 8, 8), 0x1040u);
}

// Counts the revocations the engine sends and passes them on to the component.
struct CountingRevoker : cache::upstream_revoke_if {
    explicit CountingRevoker(pv::cache_component& c) : component(c) {}
    // The call is recorded first and then forwarded. Without forwarding, the grant would not be
    // taken back upstream, and the master could go on using a pointer to a line that is gone.
    void revoke_routing_decision(uint32_t port, uint64_t token, const tagged_range& line) override {
        revoked.push_back({port, token, line});
        component.revoke_routing_decision(port, token, line);
    }
    struct Revocation {
        uint32_t port;
        uint64_t token;
        tagged_range line;
    };
    // Held by reference, so the component must outlive this object.
    pv::cache_component& component;
    std::vector<Revocation> revoked;
};

TEST(CacheGrants, AWriteToAUniqueDirtyLineGetsTheWholeLine) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    CountingRevoker revoker(*b.cache);
    // The line store now sends its revocations through the counter, which hands them on to the
    // cache component.
    e.ram.upstream = &revoker;
    // The first write fills the line and makes it dirty: no grant yet.
    EXPECT_EQ(granted_write(b, 0x48, 1).pointer, nullptr);
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    ASSERT_NE(entry, cache::kNoEntry);
    // PREFETCHED marks a line with a grant outstanding. It must stay clear until a pointer has
    // really been handed out.
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    const pv::DirectAccessInfo g = granted_write(b, 0x48, 2);
    ASSERT_NE(g.pointer, nullptr);
    // The write was to 0x48, but the grant covers the whole 64-byte line, 0x40 to 0x7F.
    EXPECT_EQ(g.first, 0x40u);
    EXPECT_EQ(g.last, 0x7Fu);
    EXPECT_TRUE(g.access & pv::DirectAccessInfo::ACCESS_WRITE);
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    // What the master writes through the pointer is the line's data.
    const uint32_t direct = 0xD1D1D1D1;
    // The pointer stands for the first address of the grant, so offset 0x10 is address 0x40 + 0x10
    // = 0x50. The cache sees no transaction for this write.
    std::memcpy(g.pointer + 0x10, &direct, 4);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x50, v), Tx_Result::OK);
    EXPECT_EQ(v, direct);
    // Eviction takes the grant back, from the port and page that served it, before the line
    // goes.
    ASSERT_EQ(read32(b, 0x140, v), Tx_Result::OK);
    // With four sets of 64 bytes, addresses 0x100 apart share a set. 0x140 takes the free second
    // way, so the granted line stays and nothing is revoked.
    EXPECT_TRUE(revoker.revoked.empty());
    // 0x240 is the third line of the same set, so 0x40 has to go.
    ASSERT_EQ(read32(b, 0x240, v), Tx_Result::OK);
    EXPECT_EQ(e.find_entry(0x40, e.geometry.entries_of(0x40)), cache::kNoEntry);
    ASSERT_EQ(revoker.revoked.size(), 1u);
    EXPECT_EQ(revoker.revoked[0].port, 0u);
    EXPECT_NE(revoker.revoked[0].token, 0u);
    EXPECT_EQ(revoker.revoked[0].line.first, 0x40u);
    EXPECT_EQ(revoker.revoked[0].line.last, 0x7Fu);
    // The word written through the pointer reaches memory with the write-back, although no
    // transaction ever carried it to the cache.
    EXPECT_EQ(b.memory->word(0x50), direct);
    EXPECT_EQ(granted_write(b, 0x48, 3).pointer, nullptr);  // refilled: clean again

    // None while a line-content source is traced.
    CacheBench traced(traffic(4, 2));
    Records hits;
    // Accesses through a pointer bypass the cache and could not be traced. A watched hit source
    // therefore holds grants back, even for the second write, which earned one above.
    hits.watch(traced.cache->trace_sources().cache_read_hit, 0xF);
    granted_write(traced, 0x48, 1);
    EXPECT_EQ(granted_write(traced, 0x48, 2).pointer, nullptr);
}

TEST(CacheGrants, NoneWhenPrefetchResponsesAreNotAllowed) {
    Options o = traffic(4, 2);
    o.params["allow_prefetch_responses"] = "false";
    CacheBench b(o);
    granted_write(b, 0x48, 1);
    EXPECT_EQ(granted_write(b, 0x48, 2).pointer, nullptr);
    EXPECT_EQ(b.cache->core().stats.write_grants, 0u);
}

TEST(CacheGrants, ALatencyChangeAfterAGrantRevokesIt) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    // A cast to a reference throws if the component lacks this layer, so the test cannot go on
    // with a null pointer.
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    granted_write(b, 0x48, 1);
    ASSERT_NE(granted_write(b, 0x48, 2).pointer, nullptr);
    // The engine remembers that a grant was given under the current latencies. A later change
    // makes such a grant out of date.
    EXPECT_TRUE(e.latency.annotated_grant);
    const uint32_t entry = e.find_entry(0x40, e.geometry.entries_of(0x40));
    CountingRevoker revoker(*b.cache);
    e.ram.upstream = &revoker;
    // Setting the value already in force is not a change, so the grant stays.
    layer.ta_latency.setLatency(pv::CacheLatencyPort::WriteLatency, 0);  // the same value
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::WriteLatency, 4);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::ReadLatency, 4);
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::PREFETCHED);
    // Two latency changes cost one revocation: once the grant is gone, there is nothing left to
    // take back.
    EXPECT_EQ(revoker.revoked.size(), 1u);
    EXPECT_FALSE(e.latency.annotated_grant);
}

TEST(CachePreload, BringsTheLineInWithoutMovingData) {
    Options o = traffic(4, 2);
    o.params["supports_wt"] = "1";
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    cache::gcache_core& e = b.cache->core();
    pv::PVCacheMaintenance& port = b.cache->maintenance;
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    // Hit and miss get different latencies, so the sums below show which path a preload took.
    layer.ta_latency.setLatency(pv::CacheLatencyPort::HitLatency, 3);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::MissLatency, 7);
    Records hits;
    hits.watch(b.cache->trace_sources().cache_read_hit, 0xF);

    uint64_t latency = 100;
    EXPECT_EQ(port.preload(with_flags(kWriteBack), 0x48, false, latency), Tx_Result::OK);
    // The preload adds to the value passed in: 100 + 7 for the miss. The same variable goes into
    // the next call, where the hit adds 3 and gives 110.
    EXPECT_EQ(latency, 107u);
    ASSERT_EQ(m.seen.size(), 1u);
    // The preload named 0x48, but the whole 64-byte line is fetched.
    EXPECT_EQ(m.seen[0].bytes.size(), 64u);
    EXPECT_EQ(e.stats.preload_read_misses, 1u);
    EXPECT_EQ(e.stats.preload_read_no_snoop, 1u);
    // A preload has its own counters and must not show up among the ordinary operations.
    EXPECT_EQ(e.stats.operations[ACE::ReadNoSnoop], 0u);
    // Again: a preload hit, counted apart and never traced.
    EXPECT_EQ(port.preload(with_flags(kWriteBack), 0x40, false, latency), Tx_Result::OK);
    EXPECT_EQ(latency, 110u);
    EXPECT_EQ(e.stats.preload_read_hits, 1u);
    // This has to be checked before the next read, which is an ordinary hit and would be traced.
    EXPECT_TRUE(hits.records.empty());
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
    EXPECT_EQ(m.seen.size(), 1u);  // the line was there

    // Made unique: filled, and still clean.
    EXPECT_EQ(port.preload(with_flags(kWriteBack), 0x100, true, latency), Tx_Result::OK);
    const uint32_t entry = e.find_entry(0x100, e.geometry.entries_of(0x100));
    ASSERT_NE(entry, cache::kNoEntry);
    // Making a line unique gives the right to write it but changes no data, so eviction would have
    // nothing to write back.
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
    EXPECT_EQ(e.stats.preload_write_misses, 1u);
    // A write-through line's preload sends nothing on.
    ASSERT_EQ(read32(b, 0x200, v, kWriteThrough), Tx_Result::OK);
    // Taken after the read that filled 0x200, so the comparison below counts only what the preload
    // itself sends.
    const size_t before = m.seen.size();
    EXPECT_EQ(port.preload(with_flags(kWriteThrough), 0x200, true, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(m.seen.size(), before);
    // Not cacheable: nothing to do.
    EXPECT_EQ(port.preload(with_flags(0x22), 0x300, false, latency), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(m.seen.size(), before);
}

TEST(CachePreload, AZeroSizeCacheHasNothingToPreload) {
    // No sets means no line can be held, so both kinds of preload are declined without a fill from
    // memory.
    CacheBench b(traffic(0, 2));
    uint64_t latency = 0;
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, false, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, true, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(b.memory->seen.empty());
}

TEST(CachePreload, InResetAbortsAndMovesNothing) {
    CacheBench b(traffic(4, 2));
    b.drive_reset_in(tq::Signal::Set);
    uint64_t latency = 5;
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, false, latency),
              Tx_Result::ABORT);
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, true, latency),
              Tx_Result::ABORT);
    // An aborted preload adds no latency: the 5 passed in comes back from both calls.
    EXPECT_EQ(latency, 5u);
    EXPECT_TRUE(b.memory->seen.empty());
    b.drive_reset_in(tq::Signal::Clear);
    EXPECT_EQ(b.cache->maintenance.preload(with_flags(kWriteBack), 0x40, false, latency),
              Tx_Result::OK);
    // The single access belongs to the preload after reset; the two aborted ones were not queued
    // and sent later.
    EXPECT_EQ(b.memory->seen.size(), 1u);
}

}  // namespace
