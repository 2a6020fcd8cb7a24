// Debug reads and writes from upstream on the cache bench: they see the newest copy (the
// cache's line, a peer's, data on its way down) and change no line state or counter; a debug
// write reaches every copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/cache_bench/TrafficHelpers.h"

namespace test_cache_debug_access {

using cachebench::access;
using cachebench::CacheBench;
using cachebench::Options;
using cachebench::traffic;
using cachebench::with_flags;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
namespace tag = cache::cache_line_tag;

constexpr uint32_t NSH = 0, ISH = 1;
constexpr uint8_t DT = 0x01, PD = 0x04, SH = 0x08, WU = 0x10;

Options with_peer() {
    Options o = traffic(4, 2);
    o.upstream_ports = 2;
    o.snooping_masters.set(1);
    return o;
}

uint32_t hold(CacheBench& b, uint64_t address, uint32_t share, bool dirty, bool unique,
              uint8_t fill) {
    cache::gcache_core& e = b.cache->core();
    const TA a = with_flags(0xFF | share << 8);
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(set.first, dirty, unique, t, a);
    std::memset(e.ram.data(set.first), fill, e.geometry.line_length);
    return set.first;
}

Tx_Result debug_read(CacheBench& b, uint64_t address, uint8_t* data, uint32_t bytes,
                     uint32_t share = ISH, uint32_t port = 0) {
    return access(b, port, true, address, with_flags(0xFF | share << 8), data, 0, bytes, nullptr,
                  ACE::DebugRead);
}

Tx_Result debug_write(CacheBench& b, uint64_t address, uint8_t* data, uint32_t bytes,
                      uint32_t share = ISH, uint32_t port = 0) {
    return access(b, port, false, address, with_flags(0xFF | share << 8), data, 0, bytes, nullptr,
                  ACE::DebugWrite);
}

std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// The engine's counters and the entry's tag, to show a debug access changed neither.
struct Snapshot {
    cache::engine_statistics stats;
    cache::gcache_core::snoop_statistics snoops;
    uint64_t tag;
    explicit Snapshot(CacheBench& b, uint32_t entry)
        : stats(b.cache->core().stats),
          snoops(b.cache->core().snoop_stats),
          tag(b.cache->core().ram.tag(entry)) {}
    bool operator==(const Snapshot& o) const {
        return std::memcmp(&stats, &o.stats, sizeof stats) == 0 &&
               std::memcmp(&snoops, &o.snoops, sizeof snoops) == 0 && tag == o.tag;
    }
};

// Dirty data on its way down that the engine keeps on its in-flight list 0 for [first, last].
struct OnItsWayDown : cache::raii_add_to_list_t<0> {
    OnItsWayDown(CacheBench& b, uint8_t* data, uint64_t first, uint64_t last)
        : raii_add_to_list_t(b.cache->core().inflight_lists, data, {first, last}) {}
};

TEST(CacheDebugAccess, AReadOfAHeldLineChangesNothing) {
    CacheBench b(with_peer());
    const uint32_t e = hold(b, 0x1000, ISH, true, true, 0x3C);
    const Snapshot before(b, e);
    auto d = filled(8, 0);
    EXPECT_EQ(debug_read(b, 0x1008, d.data(), 8), Tx_Result::OK);
    EXPECT_EQ(d, filled(8, 0x3C));
    EXPECT_TRUE(Snapshot(b, e) == before);
    EXPECT_TRUE(b.memory->seen.empty());
    EXPECT_TRUE(b.peer_snoops.empty());
}

TEST(CacheDebugAccess, DataOnItsWayDownServesTheRead) {
    CacheBench b(traffic(4, 2));
    for (uint32_t i = 0; i < 16; ++i) b.memory->bytes[0x2000 + i] = 0x11;
    auto going = filled(64, 0x77);
    {
        // Covers the whole read: nothing goes below.
        OnItsWayDown buffer(b, going.data(), 0x2000, 0x203F);
        auto d = filled(8, 0);
        EXPECT_EQ(debug_read(b, 0x2000, d.data(), 8), Tx_Result::OK);
        EXPECT_EQ(d, filled(8, 0x77));
        EXPECT_TRUE(b.memory->seen.empty());
    }
    {
        // Covers the second half: that half comes from the buffer, the first from below.
        OnItsWayDown buffer(b, going.data(), 0x2004, 0x2007);
        auto d = filled(8, 0);
        EXPECT_EQ(debug_read(b, 0x2000, d.data(), 8), Tx_Result::OK);
        EXPECT_EQ(d, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x77, 0x77, 0x77, 0x77}));
        EXPECT_EQ(b.memory->count(true), 1u);
    }
    {
        // The other security state's bytes are never taken.
        OnItsWayDown buffer(b, going.data(), tag::NON_SECURE | 0x2000, tag::NON_SECURE | 0x203F);
        auto d = filled(8, 0);
        EXPECT_EQ(debug_read(b, 0x2000, d.data(), 8), Tx_Result::OK);
        EXPECT_EQ(d, filled(8, 0x11));
    }
}

TEST(CacheDebugAccess, APeerWithTheLineAnswersTheRead) {
    CacheBench b(with_peer());
    b.peer_answer = [](uint32_t, ACE::SnoopRequest& r) {
        std::memset(r.data, 0x5A, 8);
        r.setResponse(0, DT | PD | SH | WU);
    };
    auto d = filled(8, 0);
    EXPECT_EQ(debug_read(b, 0x3000, d.data(), 8), Tx_Result::OK);
    EXPECT_EQ(d, filled(8, 0x5A));
    ASSERT_EQ(b.peer_snoops.size(), 1u);
    EXPECT_EQ(b.peer_snoops[0].operation, uint32_t(ACE::DebugRead));
    EXPECT_EQ(b.peer_snoops[0].range.first, 0x3000u);
    EXPECT_TRUE(b.memory->seen.empty());
    // A debug snoop is not one the cache issued.
    EXPECT_EQ(b.cache->core().stats.snoops_issued, 0u);

    // Non-shareable data is never looked for in a peer.
    b.peer_snoops.clear();
    EXPECT_EQ(debug_read(b, 0x3000, d.data(), 8, NSH), Tx_Result::OK);
    EXPECT_TRUE(b.peer_snoops.empty());
    EXPECT_EQ(d, filled(8, 0));
}

TEST(CacheDebugAccess, WithoutBeatsNothingHappens) {
    CacheBench b(with_peer());
    EXPECT_EQ(debug_read(b, 0x3000, nullptr, 0), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(debug_write(b, 0x3000, nullptr, 0), Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(b.peer_snoops.empty());
    EXPECT_TRUE(b.memory->seen.empty());
}

struct WriteCase {
    const char* name;
    bool held, unique;
    uint32_t share;
    bool snooped;
};

TEST(CacheDebugAccess, AWriteReachesEveryCopy) {
    const WriteCase cases[] = {
        {"held unique", true, true, ISH, false},
        {"held shared", true, false, ISH, true},
        {"absent, inner shareable", false, false, ISH, true},
        {"absent, non-shareable", false, false, NSH, false},
    };
    for (const WriteCase& k : cases) {
        SCOPED_TRACE(k.name);
        CacheBench b(with_peer());
        const uint32_t e = k.held ? hold(b, 0x1000, k.share, true, k.unique, 0x3C) : 0;
        const uint64_t tag_before = b.cache->core().ram.tag(e);
        auto d = filled(4, 0xD5);
        EXPECT_EQ(debug_write(b, 0x1004, d.data(), 4, k.share), Tx_Result::OK);
        EXPECT_EQ(b.memory->word(0x1004), 0xD5D5D5D5u);
        ASSERT_EQ(b.peer_snoops.size(), k.snooped ? 1u : 0u);
        if (k.snooped) {
            EXPECT_EQ(b.peer_snoops[0].operation, uint32_t(ACE::DebugWrite));
        }
        if (k.held) {
            const uint8_t* line = b.cache->core().ram.data(e);
            EXPECT_EQ(line[3], 0x3C);
            EXPECT_EQ(line[4], 0xD5);
            EXPECT_EQ(line[8], 0x3C);
            EXPECT_EQ(b.cache->core().ram.tag(e), tag_before);
        }
    }
}

TEST(CacheDebugAccess, AWriteChangesDataOnItsWayDown) {
    CacheBench b(traffic(4, 2));
    auto going = filled(64, 0x77);
    OnItsWayDown buffer(b, going.data(), 0x2000, 0x203F);
    auto d = filled(2, 0x99);
    EXPECT_EQ(debug_write(b, 0x203E, d.data(), 2, NSH), Tx_Result::OK);
    EXPECT_EQ(going[0x3D], 0x77);
    EXPECT_EQ(going[0x3E], 0x99);
    EXPECT_EQ(going[0x3F], 0x99);
}

}  // namespace test_cache_debug_access
