// Read hits with other transactions in flight, and the hit's bookkeeping: a load of a line whose
// write-back is on its way waits for it and then finds the line gone; a hit with nothing else in
// flight still counts and checks attributes as every hit does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::read32;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::write32;
using pv::Tx_Result;

TEST(CacheReadHits, ALoadWaitsForTheWriteBackOfItsLineAndFetchesItAgain) {
    for (const char* mode : {"on", "cacheglobal"}) {
        SCOPED_TRACE(mode);
        // Two ways in one set: the load's line stays where it is while its write-back is out.
        Options o = traffic(1, 2);
        o.params["reentrancy_support"] = mode;
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        uint32_t v = 0;
        ASSERT_EQ(write32(b, 0x100, 0x11111111), Tx_Result::OK);  // way 0, dirty
        ASSERT_EQ(read32(b, 0x200, v), Tx_Result::OK);            // way 1, clean
        ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);            // a hit: nothing in flight
        ASSERT_EQ(v, 0x11111111u);
        const size_t before = m.seen.size();
        // The write-back of line 0x100 takes 10 ns to answer.
        sc_core::sc_time written_back;
        m.hook = [&](const TrafficMemory::Access& a) {
            if (a.read || a.address != 0x100) return;
            sc_core::wait(10, sc_core::SC_NS);
            written_back = sc_core::sc_time_stamp();
        };
        // Way 1 locked: the next miss takes way 0 and so writes line 0x100 back.
        b.cache->set_lock_down(0x2);
        bool a_done = false, b_done = false;
        sc_core::sc_time loaded;
        clocktest::at(0, [&] {
            uint32_t x = 0;
            EXPECT_EQ(read32(b, 0x300, x), Tx_Result::OK);  // evicts line 0x100
            a_done = true;
        });
        clocktest::at(1000, [&] {  // 1 ns later, while the write-back is on its way
            uint32_t x = 0;
            EXPECT_EQ(read32(b, 0x104, x), Tx_Result::OK);
            EXPECT_EQ(x, 0u);
            loaded = sc_core::sc_time_stamp();
            b_done = true;
        });
        sc_core::sc_start(1, sc_core::SC_US);
        m.hook = nullptr;
        ASSERT_TRUE(a_done && b_done);
        // The load was not answered from the leaving line: it waited for the write-back.
        EXPECT_GE(loaded, written_back);
        // ... and brought the line in again after it.
        bool wrote = false, fetched_after = false;
        for (size_t i = before; i < m.seen.size(); ++i) {
            const TrafficMemory::Access& a = m.seen[i];
            if (!a.read && a.address == 0x100) wrote = true;
            if (a.read && a.address == 0x100 && wrote && a.operation == ACE::ReadNoSnoop)
                fetched_after = true;
        }
        EXPECT_TRUE(wrote);
        EXPECT_TRUE(fetched_after);
        b.cache->set_lock_down(0);
    }
}

TEST(CacheReadHits, AHitAloneCountsAndChecksAsEveryHit) {
    CacheBench b(traffic(1, 2));
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x100, 0x12345678), Tx_Result::OK);
    const auto& stats = b.cache->core().stats;
    const uint64_t hits = stats.read_hits;
    const uint64_t operations = stats.operations[ACE::ReadNoSnoop];
    const size_t seen = b.memory->seen.size();
    ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(stats.read_hits, hits + 1);
    EXPECT_EQ(stats.operations[ACE::ReadNoSnoop], operations + 1);
    EXPECT_EQ(b.memory->seen.size(), seen);
    // The same line read with other attributes is a marked hit.
    const uint64_t mismatches = stats.attribute_mismatches;
    ASSERT_EQ(read32(b, 0x104, v, 0x3F), Tx_Result::OK);  // outer no-allocate
    EXPECT_EQ(stats.attribute_mismatches, mismatches + 1);
}

// A shareable load of a line held non-shareable is served from the line (the newest data is
// there) and marked as a hit with other attributes; nothing goes downstream.
TEST(CacheReadHits, AShareableLoadOfANonShareableLineIsAMismatchedHit) {
    CacheBench b(traffic(1, 2));
    TrafficMemory& m = *b.memory;
    uint32_t v = 0;
    ASSERT_EQ(write32(b, 0x100, 0x12345678), Tx_Result::OK);  // dirty, memory still 0
    const cache::engine_statistics& stats = b.cache->core().stats;
    const uint32_t hits = stats.read_hits, mismatches = stats.attribute_mismatches;
    const size_t before = m.seen.size();
    const uint32_t inner_shareable =
        cachebench::kWriteBack | (pv::TransactionAttributes::INNER_SHAREABLE
                                  << pv::TransactionAttributes::SHAREABILITY_SHIFT);
    ASSERT_EQ(read32(b, 0x100, v, inner_shareable), Tx_Result::OK);
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_EQ(stats.read_hits, hits + 1);
    EXPECT_EQ(stats.attribute_mismatches, mismatches + 1);
    EXPECT_EQ(m.seen.size(), before);
}

}  // namespace
