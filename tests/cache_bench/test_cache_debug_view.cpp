// What a debugger reads of a cache on the bench: geometry and entries by index, the read-only
// contents viewer, the modelling switch and the DVM arcs of its ports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/cache/component/CacheDebugView.h"
#include "tests/cache_bench/CacheBench.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using pv::Tx_Result;
// Lines are planted straight into the core of a bench cache with install_entry and ram.data, with
// no bus traffic, and read back by two routes: cache_debug_view, and the SKIV interface the cache
// offers a debugger. Since both look at the same core, the planted bytes are the expected answers,
// and a refused write is proved by reading the core again. Byte patterns follow the offset in the
// line, so a copy starting at the wrong place shows at once. The switch for cache state modelling
// and the mapping of ports to DVM arcs are checked without any planted line.
constexpr uint32_t kNo = cache::kNoIndex;

TEST(CacheDebugView, EntriesByIndex) {
    CacheBench b;  // 4 sets x 2 ways, 64-byte lines
    cache::cache_debug_view v(*b.cache);
    EXPECT_EQ(v.get_sets_and_ways(), std::make_pair(4u, 2u));
    EXPECT_EQ(v.get_line_length(), 64u);
    EXPECT_TRUE(v.has_line_storage());
    EXPECT_EQ(v.get_number_of_entries(), 8u);
    // An index is set * ways + way, so set 3, way 1 gives 3 * 2 + 1 = 7. Each coordinate is
    // range-checked by itself: set 0, way 2 would compute to 2, which is the real entry of set 1,
    // way 0, and must give kNo instead.
    const struct {
        uint32_t set, way, index;
    } indices[] = {{3, 1, 7}, {0, 0, 0}, {2, 0, 4}, {4, 0, kNo}, {0, 2, kNo}, {kNo, kNo, kNo}};
    for (const auto& c : indices) EXPECT_EQ(v.get_entry_index(c.set, c.way), c.index);
    EXPECT_EQ(v.get_set_and_way(7), std::make_pair(3u, 1u));
    EXPECT_EQ(v.get_set_and_way(0), std::make_pair(0u, 0u));
    // Past the entries (the phantom entries included): no alias of a real entry.
    for (uint32_t i : {8u, 9u, 100u, kNo}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v.get_set_and_way(i), std::make_pair(kNo, kNo));
        // A zero tag has its VALID bit clear, so the zero address beside it can't be taken for a
        // held line at address 0.
        EXPECT_EQ(v.get_entry_tag_and_address(i), std::make_pair(uint64_t(0), uint64_t(0)));
        EXPECT_TRUE(v.get_entry_view(i).empty());
    }
    // Entry 5 is set 2, way 1, while address 0x1C0 belongs to set 3 (0x1C0 / 64 = 7, 7 mod 4 = 3).
    // The mismatch shows that the address reported comes from the stored tag and isn't rebuilt
    // from the entry's position, which would give set 2.
    b.cache->core().install_entry(5, true, true, cache::cache_line_tag::NON_SECURE | 0x1C0,
                                  pv::TransactionAttributes{});
    const auto [tag, address] = v.get_entry_tag_and_address(5);
    EXPECT_EQ(address, 0x1C0u);
    EXPECT_NE(tag & cache::cache_line_tag::VALID, 0u);
    // Pointers are compared here, not bytes: the view refers to the cache's own line storage
    // rather than to a copy.
    EXPECT_EQ(v.get_entry_view(5).data, b.cache->core().ram.data(5));

    Options zeroSize;
    zeroSize.sets = 0;
    CacheBench zero(zeroSize);
    cache::cache_debug_view z(*zero.cache);
    EXPECT_FALSE(z.has_line_storage());
    EXPECT_EQ(z.get_number_of_entries(), 1u);
}

TEST(CacheDebugView, ModellingIsSwitchedOnOnly) {
    CacheBench b;
    cache::cache_debug_view v(*b.cache);
    // Capture has to begin before the call, as the warning is written during it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(v.set_cache_state_modelled(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "setCacheStateModelled() behaviour ignored. Cache state modelling can only be "
              "switched from off to on at runtime\n");
    // The refused request leaves modelling on, so the false returned above reports a refusal and
    // not the new state.
    EXPECT_TRUE(v.get_cache_state_modelled());

    Options o;
    o.cache_state_modelled = false;
    CacheBench off(o);
    cache::cache_debug_view w(*off.cache);
    EXPECT_TRUE(w.set_cache_state_modelled(true));
    EXPECT_TRUE(w.get_cache_state_modelled());
}

TEST(CacheDebugView, ContentsViewerReadsHeldLinesOnly) {
    CacheBench b;
    cache::gcache_core& e = b.cache->core();
    const uint64_t ns = cache::cache_line_tag::NON_SECURE;
    // The non-secure line at 0x1C0 is held (set 3); the secure one is not.
    const uint32_t entry = e.geometry.entries_of(0x1C0).first;
    e.install_entry(entry, false, true, ns | 0x1C0, pv::TransactionAttributes{});
    // Each byte holds its own offset, so the first byte copied tells where in the line the read
    // began.
    for (uint32_t i = 0; i < 64; ++i) e.ram.data(entry)[i] = uint8_t(i);
    cache::cache_debug_view v(*b.cache);

    struct Case {
        const char* what;
        uint64_t address;
        bool non_secure;
        uint32_t log2, beats;
        Tx_Result result;
        int first;  // first byte copied, -1 for none
    };
    // A read must fit in one held line or it copies nothing. From 0x1F8, two beats of 8 bytes end
    // at 0x208, past the line's end at 0x200, so even the first beat, which would fit, is
    // withheld. In the last row 0x1000000 << 40 is 2^64, which wraps to 0 in 64 bits and would
    // pass for the harmless zero-beat read if the size weren't checked before shifting.
    const Case cases[] = {
        {"inside the line", 0x1C8, true, 3, 2, Tx_Result::OK, 8},
        {"the whole line", 0x1C0, true, 3, 8, Tx_Result::OK, 0},
        {"secure never finds the non-secure copy", 0x1C8, false, 3, 1, Tx_Result::ABORT, -1},
        {"absent line", 0x200, true, 2, 1, Tx_Result::ABORT, -1},
        {"leaves the line", 0x1F8, true, 3, 2, Tx_Result::ABORT, -1},
        {"zero beats", 0x1C0, true, 3, 0, Tx_Result::OK, -1},
        {"size beyond 64 bits", 0x1C0, true, 40, 0x1000000, Tx_Result::ABORT, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(64, 0xEE);
        EXPECT_EQ(v.read(c.address, c.non_secure, c.log2, c.beats, buffer.data()), c.result);
        if (c.first < 0) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xEE));
        } else {
            // Worked out only for rows that copy: shifting a 32-bit value by the 40 of the last
            // row would be undefined.
            const uint32_t n = c.beats << c.log2;
            for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(buffer[i], uint8_t(c.first + i));
            // The byte after the copy must keep its 0xEE filler. A whole-line read fills the
            // buffer and leaves no such byte, so its last byte, 63, is checked instead of reading
            // out of bounds.
            EXPECT_EQ(buffer[n == 64 ? 63 : n], n == 64 ? 63 : 0xEE);
        }
    }
    const uint8_t bytes[8] = {};
    EXPECT_EQ(v.write(0x1C0, true, 3, 1, bytes), Tx_Result::ABORT);
    EXPECT_EQ(e.ram.data(entry)[0], 0);
    // Byte 0 was already 0, the value written, so it is this byte, still 1, that shows the write
    // had no effect.
    EXPECT_EQ(e.ram.data(entry)[1], 1);
}

TEST(CacheDebugView, DvmArcs) {
    // Upstream port n is bit n and downstream port n is bit 16 + n, so downstream 3 gives 1 << 19
    // = 0x80000. Ports from 16 up must give 0: upstream 16 would otherwise take the bit of
    // downstream 0, and 0xFFFFFFFF + 16 wraps to 15, the bit of upstream 15.
    const struct {
        bool upstream;
        uint32_t port, arc;
    } cases[] = {{true, 0, 0x1},        {true, 3, 0x8},      {true, 15, 0x8000},
                 {false, 0, 0x10000},   {false, 3, 0x80000}, {false, 15, 0x80000000},
                 {true, 16, 0},         {false, 16, 0},      {true, 48, 0},
                 {false, 0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(cache::dvm_arc(c.upstream, c.port), c.arc) << c.port;
}

// A debugger reads the lines of each world through a memory space of its own.
TEST(CacheDebugView, OneContentsSpacePerWorld) {
    CacheBench b;
    cache::gcache_core& e = b.cache->core();
    pv::CacheBase_SKIV& skiv = *b.cache->debug_interface();
    const uint64_t ns = cache::cache_line_tag::NON_SECURE;
    // 0x1C0 falls in set 3 and 0x2000 in set 0 (128 mod 4), so the two lines are held side by
    // side.
    const uint32_t held_ns = e.geometry.entries_of(0x1C0).first;
    const uint32_t held_s = e.geometry.entries_of(0x2000).first;
    e.install_entry(held_ns, false, true, ns | 0x1C0, pv::TransactionAttributes{});
    e.install_entry(held_s, true, true, 0x2000, pv::TransactionAttributes{});
    for (uint32_t i = 0; i < 64; ++i) {
        e.ram.data(held_ns)[i] = uint8_t(i);
        // The 0x80 offset keeps the secure bytes apart from the non-secure ones, so data from the
        // wrong world can't match.
        e.ram.data(held_s)[i] = uint8_t(0x80 + i);
    }

    // There is room for more spaces than expected, so a surplus one would show in the count.
    ksnapi::SKIVMemSpaceInfo_t spaces[8];
    uint32_t count = 0;
    ASSERT_EQ(skiv.SKIVMemGetSpaces(0, 8, &count, spaces), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 2u);
    const struct {
        const char* name;
        const char* description;
    } expected[] = {{"top.cache.Cache contents-NS", "Non-Secure: Cache contents"},
                    {"top.cache.Cache contents-S", "Secure: Cache contents"}};
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(spaces[i].memSpaceName, expected[i].name);
        EXPECT_STREQ(spaces[i].description, expected[i].description);
        // The id equals the position in the list; the reads below rely on it, using 0 for
        // non-secure and 1 for secure.
        EXPECT_EQ(spaces[i].memSpaceId, i);
        EXPECT_EQ(spaces[i].maxAddress, 0xFFFFFFFFFFFFu);
        ksnapi::SKIVMemBlockInfo_t block;
        uint32_t blocks = 0;
        ASSERT_EQ(skiv.SKIVMemGetBlocks(i, 0, 1, &blocks, &block), ksnapi::SKIV_STATUS_OK);
        ASSERT_EQ(blocks, 1u);
        EXPECT_STREQ(block.name, "Mem");
        EXPECT_EQ(block.endAddr, 0xFFFFFFFFFFFFu);
        EXPECT_EQ(block.readWrite, uint32_t(ksnapi::SKIV_MEM_ReadOnly));
    }

    struct Case {
        const char* what;
        uint32_t space;
        uint64_t address;
        uint32_t units, unit_size;
        bool ok;
        uint8_t first;
    };
    const Case cases[] = {
        {"non-secure bytes", 0, 0x1C4, 4, 1, true, 4},
        {"non-secure words", 0, 0x1C8, 2, 8, true, 8},
        {"secure line", 1, 0x2010, 4, 4, true, 0x90},
        {"the secure space misses the non-secure line", 1, 0x1C4, 1, 1, false, 0},
        {"the non-secure space misses the secure line", 0, 0x2000, 1, 1, false, 0},
        {"absent line", 0, 0x4000, 1, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(64, 0xEE);
        ksnapi::SKIVAddrComplete_t at;
        at.location = {c.space, c.address};
        uint32_t done = 0;
        const ksnapi::SKIVReturn_t status =
            skiv.SKIVMemRead(at, c.units, c.unit_size, buffer.data(), &done, 0);
        EXPECT_EQ(status == ksnapi::SKIV_STATUS_OK, c.ok) << status;
        // For a failed read only the status is checked, not the buffer or the count done.
        if (!c.ok) continue;
        // The count is in units, not bytes: two 8-byte words give 2, though 16 bytes are copied.
        EXPECT_EQ(done, c.units);
        const uint32_t n = c.units * c.unit_size;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(buffer[i], uint8_t(c.first + i)) << i;
        EXPECT_EQ(buffer[n], 0xEE);
    }
    // Nothing is written through them.
    const uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ksnapi::SKIVAddrComplete_t at;
    at.location = {0, 0x1C0};
    uint32_t done = 0;
    // Any status but OK will do. The 0xFF bytes differ from the 0 held at this address, so a write
    // that got through would show in the next check.
    EXPECT_NE(skiv.SKIVMemWrite(at, 4, 1, bytes, &done, 0), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(e.ram.data(held_ns)[0], 0);
}

}  // namespace
