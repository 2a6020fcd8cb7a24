// Direct-access grants of reads on the cache bench: which reads may read the line's storage
// itself, over what range, and what takes the grant back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/cache/trace/CacheTrace.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::kWriteBack;
using cachebench::Options;
using cachebench::read32;
using cachebench::Records;
using cachebench::traffic;
using cachebench::with_flags;
using cachebench::write32;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
using namespace cache::cache_line_tag;

constexpr uint32_t kSharedLine = kWriteBack | (TA::INNER_SHAREABLE << TA::SHAREABILITY_SHIFT);

struct Revoker : cache::upstream_revoke_if {
    explicit Revoker(pv::cache_component& c) : component(c) {}
    void revoke_routing_decision(uint32_t port, uint64_t token, const tagged_range& line) override {
        revoked.push_back({port, line});
        component.revoke_routing_decision(port, token, line);
    }
    struct Revocation {
        uint32_t port;
        tagged_range line;
    };
    pv::cache_component& component;
    std::vector<Revocation> revoked;
};

// An 8-byte read from upstream port `port` asking for a direct-access grant; the grant. A
// read that reports a grant valid hands its master the grant's pointer too.
pv::DirectAccessInfo granted_read(CacheBench& b, uint64_t address, uint32_t flags = kWriteBack,
                                  uint32_t operation = ACE::Default, uint32_t port = 0,
                                  bool watch_writes = false, uint8_t* data = nullptr,
                                  Tx_Result expected = Tx_Result::OK) {
    pv::DirectAccessInfo info;
    pv::RequestHead head;
    head.operation = operation;
    uint8_t scratch[8] = {};
    pv::RandomContextParams p;
    p.log2Width = 3;
    p.data = data ? data : scratch;
    p.directAccessInfo = &info;
    p.watchWrites = watch_writes;
    const TA a = with_flags(flags);
    EXPECT_EQ(b.upstream[port].random->read(&a, &head, address, &p), expected);
    EXPECT_EQ(p.grantValid != 0, info.pointer != nullptr) << "a grant reported without its pointer";
    return info;
}

uint32_t entry_of(CacheBench& b, uint64_t address, uint32_t flags = kWriteBack) {
    cache::gcache_core& e = b.cache->core();
    const auto [tag, set] = e.geometry.tag_and_entries(address, flags);
    return e.find_entry(tag, set);
}

TEST(CacheGrants, AReadGetsTheWholeLineOnlyForTheGrantedReads) {
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t operation;
        bool dirty_first;  // the line written before the read
        bool granted;
    };
    const Case cases[] = {
        {"ReadNoSnoop of a clean line", kWriteBack, ACE::ReadNoSnoop, false, true},
        {"Default of a dirty line", kWriteBack, ACE::Default, true, true},
        {"ReadOnce of a shared line", kSharedLine, ACE::ReadOnce, false, true},
        {"ReadShared", kSharedLine, ACE::ReadShared, false, false},
        {"ReadClean", kSharedLine, ACE::ReadClean, false, false},
        {"exclusive ReadNoSnoop", kWriteBack | TA::EXCLUSIVE, ACE::ReadNoSnoop, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(traffic(4, 2));
        cache::gcache_core& e = b.cache->core();
        for (uint32_t i = 0; i < 0x40; ++i) b.memory->bytes[0x40 + i] = uint8_t(i);
        const uint32_t plain = k.flags & ~TA::EXCLUSIVE;
        uint32_t v = 0;
        if (k.dirty_first)
            ASSERT_EQ(write32(b, 0x40, 0x01020304, plain), Tx_Result::OK);
        else
            ASSERT_EQ(read32(b, 0x40, v, plain), Tx_Result::OK);
        const uint32_t entry = entry_of(b, 0x40, plain);
        ASSERT_NE(entry, cache::kNoEntry);

        uint8_t data[8] = {};
        const pv::DirectAccessInfo g =
            granted_read(b, 0x58, k.flags, k.operation, 0, false, data, Tx_Result::OK);
        // The bytes are copied either way.
        EXPECT_EQ(data[0], 0x18);
        EXPECT_EQ(data[7], 0x1F);
        const bool marked = (e.ram.tag(entry) & PREFETCHED) != 0;
        EXPECT_EQ(marked, k.granted);
        if (!k.granted) {
            EXPECT_EQ(g.pointer, nullptr);
            EXPECT_EQ(e.stats.read_grants, 0u);
            continue;
        }
        // The line's first byte, the whole line, the non-secure bit dropped.
        EXPECT_EQ(g.pointer, e.ram.data(entry));
        EXPECT_EQ(g.first, 0x40u);
        EXPECT_EQ(g.last, 0x7Fu);
        EXPECT_TRUE(g.access & pv::DirectAccessInfo::ACCESS_READ);
        EXPECT_NE(e.ram.side(entry).routing_decisions[0], 0u);
        EXPECT_TRUE(e.ram.side(entry).read_routing_recorded);
        EXPECT_FALSE(e.ram.tag(entry) & WRITE_MONITORED);
        EXPECT_EQ(e.stats.read_grants, 1u);
    }
}

TEST(CacheGrants, AReadPassedOnNeverHandsTheMasterAGrantFromBelow) {
    // Below the cache the bench's RAM grants direct access to whoever asks. A read the cache
    // passes on without allocating must not take that grant up to its master, who would then
    // read memory past the cache (past lines it holds dirty, its snoops and its hazards, with
    // no way for the cache to take it back). Pages routed around the cache are the masters'
    // own business: there the RAM's grant reaches them.
    CacheBench b;
    const uint64_t address = 0x2048;
    ASSERT_EQ(write32(b, address, 0x11223344, cachebench::kNoAllocate), Tx_Result::OK);
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t operation;
        bool granted;
    };
    const Case cases[] = {
        {"a type reads do not allocate", 0xBB, ACE::Default, false},
        {"a ReadNoSnoop of that type", 0xBB, ACE::ReadNoSnoop, false},
        {"a shared ReadOnce not allocated", 0x1BB, ACE::ReadOnce, false},
        {"a page routed around the cache", cachebench::kNoAllocate, ACE::Default, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        uint8_t data[8] = {};
        const pv::DirectAccessInfo g =
            granted_read(b, address, k.flags, k.operation, 0, false, data, Tx_Result::OK);
        EXPECT_EQ(data[0], 0x44);
        EXPECT_EQ(g.pointer != nullptr, k.granted);
        EXPECT_EQ(entry_of(b, address, k.flags), cache::kNoEntry);
    }
}

TEST(CacheGrants, AReadGrantGoesWithTheLineAndWithALatencyChange) {
    // One set of two ways: the third line evicts.
    CacheBench b(traffic(1, 2));
    cache::gcache_core& e = b.cache->core();
    Revoker revoker(*b.cache);
    e.ram.upstream = &revoker;
    const pv::DirectAccessInfo g = granted_read(b, 0x48);
    ASSERT_NE(g.pointer, nullptr);
    const uint32_t entry = entry_of(b, 0x40);
    // Another master's write into the line: the reader sees it in the storage, and keeps it.
    ASSERT_EQ(write32(b, 0x50, 0xCAFEF00D), Tx_Result::OK);
    uint32_t seen = 0;
    std::memcpy(&seen, g.pointer + 0x10, 4);
    EXPECT_EQ(seen, 0xCAFEF00Du);
    EXPECT_TRUE(revoker.revoked.empty());
    // The line leaves: the grant comes back once, before the dirty data goes down.
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
    EXPECT_TRUE(revoker.revoked.empty());
    ASSERT_EQ(read32(b, 0x200, v), Tx_Result::OK);
    ASSERT_EQ(entry_of(b, 0x40), cache::kNoEntry);
    ASSERT_EQ(revoker.revoked.size(), 1u);
    EXPECT_EQ(revoker.revoked[0].port, 0u);
    EXPECT_EQ(revoker.revoked[0].line.first, 0x40u);
    EXPECT_EQ(revoker.revoked[0].line.last, 0x7Fu);
    EXPECT_EQ(b.memory->word(0x50), 0xCAFEF00Du);
    (void)entry;

    // A latency change takes every annotated grant back; setting the same value does not.
    auto& layer = dynamic_cast<PVCache::zero_and_non_zero_layer&>(*b.cache);
    revoker.revoked.clear();
    ASSERT_NE(granted_read(b, 0x208).pointer, nullptr);
    EXPECT_TRUE(e.latency.annotated_grant);
    const uint32_t second = entry_of(b, 0x200);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::ReadLatency, 0);
    EXPECT_TRUE(e.ram.tag(second) & PREFETCHED);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::ReadLatency, 3);
    EXPECT_FALSE(e.ram.tag(second) & PREFETCHED);
    EXPECT_EQ(revoker.revoked.size(), 1u);
    layer.ta_latency.setLatency(pv::CacheLatencyPort::ReadLatency, 4);
    EXPECT_EQ(revoker.revoked.size(), 1u);
}

TEST(CacheGrants, AReaderWatchingWritesLosesItsGrantToTheNextWrite) {
    CacheBench b(traffic(4, 2));
    cache::gcache_core& e = b.cache->core();
    Revoker revoker(*b.cache);
    e.ram.upstream = &revoker;
    ASSERT_NE(granted_read(b, 0x48, kWriteBack, ACE::Default, 0, true).pointer, nullptr);
    const uint32_t entry = entry_of(b, 0x40);
    EXPECT_TRUE(e.ram.tag(entry) & WRITE_MONITORED);
    EXPECT_TRUE(e.ram.side(entry).write_permission_granted);
    // A watched line gets no write grant.
    EXPECT_EQ(cachebench::granted_write(b, 0x40, 1).pointer, nullptr);
    ASSERT_EQ(revoker.revoked.size(), 1u);  // the write took the read grant back
    EXPECT_FALSE(e.ram.tag(entry) & PREFETCHED);
    EXPECT_FALSE(e.ram.tag(entry) & WRITE_MONITORED);
    // Once more, without watching: later writes leave the grant out.
    ASSERT_NE(granted_read(b, 0x48).pointer, nullptr);
    ASSERT_EQ(write32(b, 0x44, 2), Tx_Result::OK);
    EXPECT_EQ(revoker.revoked.size(), 1u);
    EXPECT_TRUE(e.ram.tag(entry) & PREFETCHED);
}

TEST(CacheGrants, NoReadGrantWhileTracedMonitoredOrWithoutARoutingSlot) {
    {
        SCOPED_TRACE("CACHE_READ_HIT traced");
        CacheBench b(traffic(4, 2));
        Records hits;
        hits.watch(b.cache->trace_sources().cache_read_hit, 0xF);
        EXPECT_EQ(granted_read(b, 0x48).pointer, nullptr);
        EXPECT_EQ(granted_read(b, 0x48).pointer, nullptr);
        EXPECT_EQ(hits.records.size(), 1u);  // the hit reached the cache
    }
    {
        SCOPED_TRACE("the line read-monitored");
        CacheBench b(traffic(4, 2));
        uint32_t v = 0;
        ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
        cache::gcache_core& e = b.cache->core();
        e.ram.tag_ref(entry_of(b, 0x40)) |= READ_MONITORED;
        EXPECT_EQ(granted_read(b, 0x48).pointer, nullptr);
        EXPECT_EQ(e.stats.read_grants, 0u);
    }
    // The plain kinds have the ports of their factory.
    if (cachebench::bench_kind() == cachebench::Kind::Mpam) {
        SCOPED_TRACE("upstream port 48");
        Options o = traffic(4, 2);
        o.upstream_ports = 49;
        CacheBench b(o);
        cache::gcache_core& e = b.cache->core();
        EXPECT_EQ(granted_read(b, 0x48, kWriteBack, ACE::Default, 48).pointer, nullptr);
        EXPECT_FALSE(e.ram.tag(entry_of(b, 0x40)) & PREFETCHED);
        EXPECT_NE(granted_read(b, 0x48, kWriteBack, ACE::Default, 47).pointer, nullptr);
    }
}

}  // namespace
