// Pooled records, leases, in-flight lists, phantom entries and teardown of the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "framework/cache/engine/GCache.h"

namespace {

using namespace cache;

TEST(CacheRecordPool, LeasesReuseRecordsClearedForTheirUser) {
    // The pool is declared ahead of the leases and so outlives them, which they need because each
    // gives its record back on destruction.
    record_pool<inflight_transaction_record> pool;
    inflight_transaction_record* first = nullptr;
    {
        pooled_record_lease<inflight_transaction_record> lease(pool, {}, 64, true);
        first = lease.held();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->guard, kRecordGuard);
        EXPECT_EQ(first->buffer.first, 0u);
        // The buffer of a fresh record spans 2048 bytes, with both ends inclusive.
        EXPECT_EQ(first->buffer.last, 2047u);
        EXPECT_EQ(first->buffer.tag_store, first->buffer.inline_tags);
        // The record is filled with non-zero bytes before it goes back, so the zeros found at the
        // next lease can come only from clearing.
        std::memset(first->data, 0xAB, sizeof first->data);
        std::memset(first->responses, 2, sizeof first->responses);
    }
    EXPECT_EQ(pool.free_count(), 1u);
    {
        // The same record comes back, with the bytes its user asked for cleared.
        pooled_record_lease<inflight_transaction_record> lease(pool, {}, 64, true);
        // Comparing with the old pointer is valid because the first lease returned the record to
        // the pool and did not free it.
        EXPECT_EQ(lease.held(), first);
        EXPECT_EQ(first->data[0], 0);
        EXPECT_EQ(first->data[63], 0);
        EXPECT_EQ(first->responses[63], 0);
        // The single free record is still held by the outer lease, so the pool has to create
        // another, bringing the total to 2.
        pooled_record_lease<inflight_transaction_record> second(pool, {}, 4096, true);
        EXPECT_NE(second.held(), first);
        EXPECT_EQ(pool.created(), 2u);
    }
    EXPECT_EQ(pool.free_count(), 2u);
    {
        // With false as the last argument the lease takes no record at construction.
        pooled_record_lease<inflight_transaction_record> lazy(pool, {}, 64, false);
        EXPECT_EQ(lazy.held(), nullptr);
    }
    EXPECT_EQ(pool.free_count(), 2u);  // a lazy lease that took nothing gives nothing back
    line_buffer_t b;
    // 0xfffffffffffff900 + 2047 passes 2^64, so the buffer becomes the empty range 1 to 0 instead
    // of wrapping. The tags are filled with 0x5a all the same, up to index 127.
    b.set_up(0xfffffffffffff900ull, 0x5a);
    EXPECT_EQ(b.first, 1u);
    EXPECT_EQ(b.last, 0u);
    EXPECT_EQ(b.inline_tags[127], 0x5a);
}

TEST(CacheInflightLists, OrderAndDebugIndices) {
    gcache_core e("c");
    e.set_number_of_phantom_entries(2);
    e.configure_geometry(64, 2, 2);
    // Asking for an element beyond the end gives an empty view and is not an error.
    EXPECT_TRUE(e.inflight_lists[0].element_at(0).empty());
    uint8_t a_bytes[64], b_bytes[64];
    {
        raii_add_to_list_t<0> a(e.inflight_lists, a_bytes, {0, 63});
        raii_add_to_list_t<0> b(e.inflight_lists, b_bytes, {64, 127});
        // List 1 is separate: its element must not appear among those of list 0, nor in the index
        // view below.
        raii_add_to_list_t<1> other(e.inflight_lists, b_bytes, {128, 191});
        EXPECT_EQ(e.inflight_lists[0].element_at(0).data, a_bytes);
        EXPECT_EQ(e.inflight_lists[0].element_at(1).data, b_bytes);
        EXPECT_TRUE(e.inflight_lists[0].element_at(2).empty());
        // The index at the phantom high-water mark denotes the first element of list 0.
        EXPECT_EQ(e.phantom_entries_in_use_end(), 4u);
        // Indices count on from the mark: 4 and 5 are the two elements of list 0, 6 is past its
        // end, and 3 lies below the mark, so it denotes no element in flight.
        EXPECT_TRUE(e.inflight_view_of_index(3).empty());
        EXPECT_EQ(e.inflight_view_of_index(4).data, a_bytes);
        EXPECT_EQ(e.inflight_view_of_index(5).data, b_bytes);
        EXPECT_TRUE(e.inflight_view_of_index(6).empty());
        // A reset detaches without destroying; the elements' own ends are then harmless.
        e.reset_contents();
        EXPECT_TRUE(e.inflight_lists[0].empty());
        EXPECT_TRUE(e.inflight_lists[1].empty());
    }
    // A list that was reset accepts new elements as before.
    raii_add_to_list_t<0> late(e.inflight_lists, a_bytes, {0, 63});
    EXPECT_FALSE(e.inflight_lists[0].empty());
}

TEST(CachePhantomEntries, HighWaterMarkAndRelease) {
    gcache_core e("c");
    e.hazard_checker.parseReentrancySupport("on", false);
    e.set_number_of_phantom_entries(3);
    e.configure_geometry(64, 2, 2);
    {
        phantom_entry_holder a(e);
        EXPECT_EQ(e.allocate_phantom_entry(a), 4u);
        // With checking set to "on", allocation marks the phantom entry busy before anything is
        // installed in it.
        EXPECT_TRUE(e.hazard_checker.is_entry_busy(4, 15));
        {
            phantom_entry_holder b(e);
            EXPECT_EQ(e.allocate_phantom_entry(b), 5u);
            EXPECT_EQ(e.phantom_entries_in_use_end(), 6u);
            // The line is installed while b holds the entry, so that the end of b has something to
            // invalidate.
            e.install_entry(5, true, true, 0x1000, pv::TransactionAttributes{});
        }
        // b's line was invalidated and its mark cleared; the mark falls back to 5.
        EXPECT_FALSE(e.ram.valid(5));
        EXPECT_FALSE(e.hazard_checker.is_entry_busy(5, 0));
        EXPECT_EQ(e.phantom_entries_in_use_end(), 5u);
    }
    // With no holder left, the mark is back at the first phantom entry, 2 * 2 = 4.
    EXPECT_EQ(e.phantom_entries_in_use_end(), 4u);
}

// One phantom entry follows the single set entry, so it has index 1 and the second request finds
// nothing free. In "off" mode a valid line is installed to make the entry count as taken; in "on"
// mode the first allocation alone is enough. Either way the call must return without waiting.
TEST(CachePhantomEntries, ExhaustedWithoutHazardCheckingFailsNamingTheCache) {
    for (const char* mode : {"off", "on"}) {  // "on" here has no scheduler to wait on
        gcache_core e("top.l3");
        std::ostringstream errors;
        e.errors = &errors;
        e.hazard_checker.parseReentrancySupport(mode, false);
        e.set_number_of_phantom_entries(1);
        e.configure_geometry(64, 1, 1);
        phantom_entry_holder a(e), b(e);
        EXPECT_EQ(e.allocate_phantom_entry(a), 1u);
        if (std::string(mode) == "off")
            e.install_entry(1, false, false, 0x40, pv::TransactionAttributes{});
        EXPECT_EQ(e.allocate_phantom_entry(b), kNoEntry);
        // The failed holder keeps kNoEntry, so it has no entry of its own to give up when it ends.
        EXPECT_EQ(b.index, kNoEntry);
        EXPECT_EQ(errors.str().rfind("top.l3: all 1 phantom entries are in use", 0), 0u)
            << errors.str();
    }
}

TEST(CacheTeardown, TwoEnginesOneAfterTheOther) {
    // The pooled records go back to the heap with their engine: the sanitizer build's leak
    // check fails this test otherwise.
    for (int i = 0; i < 2; ++i) {
        // Each engine is destroyed at the end of its round, before the next one is built.
        auto e = std::make_unique<gcache_core>("c" + std::to_string(i));
        e->configure_geometry(64, 2, 2);
        {
            // The leases sit in an inner block because they refer to pools inside the engine and
            // must end before it does. Once they have ended, a free count of 1 in each pool shows
            // that the engine owns the records again when it is torn down.
            pooled_record_lease<line_buffer_record> a(e->line_buffers, {}, 64, true);
            pooled_record_lease<inflight_transaction_record> b(e->transaction_records, {}, 64,
                                                               true);
        }
        EXPECT_EQ(e->line_buffers.free_count(), 1u);
        EXPECT_EQ(e->transaction_records.free_count(), 1u);
    }
}

}  // namespace
