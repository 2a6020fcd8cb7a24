// The cache's "debug_ram" behaviours on the bench: the geometry, lines by address, index and
// set/way (entries, phantom entries, then in-flight transactions), peeks with their buffer-size
// rules and pokes that keep the engine's page references and entry events balanced.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/cache/engine/GCache.h"
#include "tests/cache_bench/CacheBench.h"

namespace test_cache_debug_ram {

using cachebench::CacheBench;
using cachebench::Options;
using pv::PVCache_DebugFilter;
using pv::PVCache_DebugLine;
using pv::PVCache_DebugRamPort;
namespace tag = cache::cache_line_tag;
constexpr uint32_t kNo = 0xFFFFFFFFu;

Options two_by_two() {
    Options o;
    o.sets = 2;
    o.ways = 2;
    return o;  // 64-byte lines, 32 phantom entries
}

PVCache_DebugFilter by_address(uint64_t address, bool ns) {
    PVCache_DebugFilter f;
    f.selection = PVCache_DebugFilter::ByAddress;
    f.first = ns ? 1 : 0;
    f.address = address;
    return f;
}
PVCache_DebugFilter by_index(uint32_t index) {
    PVCache_DebugFilter f;
    f.selection = PVCache_DebugFilter::ByIndex;
    f.first = index;
    return f;
}
PVCache_DebugFilter by_set_way(uint32_t set, uint32_t way) {
    PVCache_DebugFilter f;
    f.selection = PVCache_DebugFilter::BySetWay;
    f.first = set;
    f.second = way;
    return f;
}

// A peek record over a buffer of `size` bytes, filled with 0xEE so a zeroed buffer shows.
struct Peek {
    explicit Peek(uint32_t size, bool mismatch_allowed = false) : bytes(size, 0xEE), tags(64, 0) {
        line.data_size = size;
        line.data = bytes.data();
        line.tags = tags.data();
        line.size_mismatch_allowed = mismatch_allowed;
    }
    bool zeroed() const {
        for (uint8_t b : bytes)
            if (b) return false;
        return true;
    }
    std::vector<uint8_t> bytes, tags;
    PVCache_DebugLine line;
};

// Installs a line of 64 bytes 0, 1, 2, ... at `address` into `entry`.
void install(CacheBench& b, uint32_t entry, uint64_t address, bool ns, bool dirty) {
    cache::gcache_core& e = b.cache->core();
    pv::TransactionAttributes a{};
    if (ns) a.flags |= pv::TransactionAttributes::NON_SECURE;
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(entry, dirty, false, t, a);
    for (uint32_t i = 0; i < 64; ++i) e.ram.data(entry)[i] = uint8_t(i);
}

struct EventLog : cache::engine_events_if {
    void entry_set_dirty(uint32_t, bool) override {}
    void entry_becomes_invalid(uint32_t entry) override { invalidated.push_back(entry); }
    std::vector<uint32_t> invalidated;
};

TEST(CacheDebugRam, ConfigAndAttributesCountLines) {
    CacheBench b(two_by_two());
    pv::PVCache_DebugRamPort& port = b.cache->debug_ram;
    pv::PVCache_DebugConfig config;
    port.getConfig(config);
    EXPECT_EQ(config.number_of_sets, 2u);
    EXPECT_EQ(config.number_of_ways, 2u);
    EXPECT_EQ(config.line_length_in_bytes, 64u);
    EXPECT_EQ(config.line_count, 36u);
    EXPECT_EQ(port.getAttribute(PVCache_DebugRamPort::EntriesInUse, 0), 4u);
    EXPECT_EQ(port.getAttribute(PVCache_DebugRamPort::Attribute(3), 0), 0u);

    cache::gcache_core& e = b.cache->core();
    // Two sets of two ways and 32 phantom entries: 36 entries of 64 bytes, 2304 bytes in all.
    EXPECT_EQ(e.ram.number_of_entries(), 36u);
    EXPECT_EQ(e.ram.data(35) + 64 - e.ram.data(0), 2304);
    e.ram.data(35)[63] = 1;
    cache::phantom_entry_holder holder(e);
    ASSERT_EQ(e.allocate_phantom_entry(holder), 4u);
    uint8_t inflight[64] = {};
    cache::raii_add_to_list_t<0> first(e.inflight_lists, inflight, {0x1000, 0x103F});
    cache::raii_add_to_list_t<1> other_list(e.inflight_lists, inflight, {0x2000, 0x203F});
    port.getConfig(config);
    EXPECT_EQ(config.line_count, 37u);  // list 1 has no line index
    for (uint32_t argument : {0u, 99u}) {
        EXPECT_EQ(port.getAttribute(PVCache_DebugRamPort::EntriesInUse, argument), 5u);
        EXPECT_EQ(port.getAttribute(PVCache_DebugRamPort::LinesInUse, argument), 6u);
        EXPECT_EQ(port.getAttribute(PVCache_DebugRamPort::InflightLines, argument), 1u);
    }
}

TEST(CacheDebugRam, PeekLocatesLines) {
    CacheBench b(two_by_two());
    pv::PVCache_DebugRamPort& port = b.cache->debug_ram;
    install(b, 3, 0x1C0, true, true);  // 0x1C0 is in set 1

    struct Case {
        const char* what;
        PVCache_DebugFilter filter;
        bool answer;
        uint32_t index, set, way;
        bool valid;
    } cases[] = {
        {"held line by address", by_address(0x1C4, true), true, 3, 1, 1, true},
        {"other world", by_address(0x1C4, false), false, 2, 1, 0, false},
        {"absent in set 0", by_address(0x80, true), false, 0, 0, 0, false},
        {"by set and way", by_set_way(1, 1), true, 3, 1, 1, true},
        {"invalid entry", by_set_way(0, 1), true, 1, 0, 1, false},
        {"phantom entry", by_index(4), true, 4, kNo, kNo, false},
        {"set out of range", by_set_way(2, 0), false, 0, kNo, kNo, false},
        {"way out of range", by_set_way(0, 2), false, 0, kNo, kNo, false},
        {"index out of range", by_index(36), false, 0, kNo, kNo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peek p(64);
        EXPECT_EQ(port.peekLine(c.filter, p.line), c.answer);
        EXPECT_EQ(p.line.index, c.index);
        EXPECT_EQ(p.line.set, c.set);
        EXPECT_EQ(p.line.way, c.way);
        EXPECT_EQ(p.line.valid, c.valid);
        if (!c.valid) {
            EXPECT_TRUE(p.zeroed());
        }
    }
    PVCache_DebugFilter nothing;
    nothing.selection = 7;
    Peek p(64);
    EXPECT_FALSE(port.peekLine(nothing, p.line));
    EXPECT_TRUE(p.zeroed());

    Peek held(64);
    ASSERT_TRUE(port.peekLine(by_address(0x1C0, true), held.line));
    EXPECT_TRUE(held.line.dirty);
    EXPECT_FALSE(held.line.unique);
    EXPECT_TRUE(held.line.non_secure);
    EXPECT_EQ(held.line.address, 0x1C0u);
    EXPECT_FALSE(held.line.in_flight);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(held.bytes[i], i);
    EXPECT_TRUE(held.line.tags_valid);
}

TEST(CacheDebugRam, BufferSizeRules) {
    CacheBench b(two_by_two());
    pv::PVCache_DebugRamPort& port = b.cache->debug_ram;
    install(b, 0, 0x0, false, false);

    Peek larger(128);
    EXPECT_FALSE(port.peekLine(by_index(0), larger.line));
    EXPECT_TRUE(larger.zeroed());

    Peek allowed(128, true);
    EXPECT_TRUE(port.peekLine(by_index(0), allowed.line));
    EXPECT_EQ(allowed.line.required_size, 64u);
    EXPECT_EQ(allowed.bytes[63], 63);
    EXPECT_EQ(allowed.bytes[64], 0);

    Peek smaller(20);
    EXPECT_TRUE(port.peekLine(by_index(0), smaller.line));
    EXPECT_EQ(smaller.bytes[19], 19);
    EXPECT_EQ(smaller.bytes.size(), 20u);
}

TEST(CacheDebugRam, InFlightLinesFollowThePhantomHighWaterMark) {
    CacheBench b(two_by_two());
    pv::PVCache_DebugRamPort& port = b.cache->debug_ram;
    cache::gcache_core& e = b.cache->core();
    uint8_t first_bytes[32], second_bytes[32];
    for (uint32_t i = 0; i < 32; ++i) first_bytes[i] = uint8_t(0x40 + i), second_bytes[i] = 0x99;
    const uint64_t ns = tag::NON_SECURE;
    cache::raii_add_to_list_t<0> first(e.inflight_lists, first_bytes, {ns | 0x2000, ns | 0x201F});
    cache::raii_add_to_list_t<0> second(e.inflight_lists, second_bytes, {0x3000, 0x301F});

    const uint32_t mark = uint32_t(port.getAttribute(PVCache_DebugRamPort::EntriesInUse, 0));
    ASSERT_EQ(mark, 4u);
    Peek p(32);
    ASSERT_TRUE(port.peekLine(by_index(mark), p.line));
    EXPECT_TRUE(p.line.in_flight);
    EXPECT_TRUE(p.line.valid);
    EXPECT_TRUE(p.line.dirty);
    EXPECT_TRUE(p.line.non_secure);
    EXPECT_EQ(p.line.address, 0x2000u);
    EXPECT_EQ(p.line.set, kNo);
    EXPECT_EQ(p.line.way, kNo);
    EXPECT_EQ(p.bytes[0], 0x40);
    EXPECT_EQ(p.bytes[31], 0x40 + 31);

    Peek larger(64);
    EXPECT_FALSE(port.peekLine(by_index(mark + 1), larger.line));
    EXPECT_TRUE(larger.zeroed());

    // Neither an in-flight element nor an index past the entries can be poked.
    PVCache_DebugLine line;
    line.valid = true;
    EXPECT_FALSE(port.pokeLine(by_index(mark), line));
    EXPECT_FALSE(port.pokeLine(by_index(36), line));
}

TEST(CacheDebugRam, PokeInstallsAndInvalidatesThroughTheEngine) {
    CacheBench b(two_by_two());
    pv::PVCache_DebugRamPort& port = b.cache->debug_ram;
    cache::gcache_core& e = b.cache->core();
    EventLog events;
    e.events = &events;

    std::vector<uint8_t> bytes(64);
    for (uint32_t i = 0; i < 64; ++i) bytes[i] = uint8_t(0xA0 + i);
    PVCache_DebugLine line;
    line.valid = true;
    line.dirty = true;
    line.unique = true;
    line.non_secure = true;
    line.shareability = 2;
    line.address = 0x1C0;
    line.data_size = 64;
    line.data = bytes.data();
    ASSERT_TRUE(port.pokeLine(by_set_way(1, 0), line));
    EXPECT_EQ(e.page_attributes.pages(), 1u);

    Peek p(64);
    ASSERT_TRUE(port.peekLine(by_address(0x1C0, true), p.line));
    EXPECT_EQ(p.line.index, 2u);
    EXPECT_TRUE(p.line.dirty && p.line.unique);
    EXPECT_EQ(p.line.shareability, 2u);
    EXPECT_EQ(p.bytes, bytes);

    // Poking the same line again replaces it without a second page reference.
    ASSERT_TRUE(port.pokeLine(by_index(2), line));
    uint32_t references = 0, attributes = 0;
    ASSERT_TRUE(e.page_attributes.lookup_page(tag::NON_SECURE | 0x1C0, references, attributes));
    EXPECT_EQ(references, 1u);

    PVCache_DebugLine invalid;
    ASSERT_TRUE(port.pokeLine(by_index(2), invalid));
    EXPECT_EQ(events.invalidated, std::vector<uint32_t>{2});
    EXPECT_EQ(e.page_attributes.pages(), 0u);
    EXPECT_EQ(e.ram.tag(2) & (tag::VALID | tag::DIRTY), tag::DIRTY);  // address and dirty kept
    Peek gone(64);
    EXPECT_FALSE(port.peekLine(by_address(0x1C0, true), gone.line));
    // An invalid entry poked invalid again takes nothing back.
    ASSERT_TRUE(port.pokeLine(by_index(2), invalid));
    EXPECT_EQ(events.invalidated.size(), 1u);
    EXPECT_FALSE(port.pokeLine(by_set_way(2, 0), line));
}

}  // namespace test_cache_debug_ram
