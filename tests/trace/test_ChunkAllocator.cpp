/*
 * Checks an allocator that hands out pieces of fixed-size chunks. An allocator links its chunks in
 * a chain and fills the current one from the front; a piece that does not fit starts the next
 * chunk. Released chunks go to a free list that belongs to the thread and serve later allocators
 * there. Tests that count cached chunks therefore empty that list or use a new thread first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "framework/tq/support/ChunkAllocator.h"

using trace_source_details::Chunk;
using trace_source_details::default_allocator;

namespace {
size_t chainLength(const default_allocator& a) {
    size_t n = 0;
    for (Chunk* c = a.first(); c; c = c->next) ++n;
    return n;
}
}  // namespace

TEST(ChunkAllocator, ChunkLayout) {
    // A header of 16 bytes and 4096 bytes of data; a change in either moves the limits used below.
    EXPECT_EQ(sizeof(Chunk), 4112u);
    EXPECT_EQ(offsetof(Chunk, data), 16u);
}

TEST(ChunkAllocator, AWholeChunkIsFollowedByAnEmptyOne) {
    default_allocator::freeCachedChunks();
    default_allocator a;
    void* p = a.allocate(4096);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, a.first()->data);
    EXPECT_EQ(a.first()->used, 4096u);
    EXPECT_EQ(chainLength(a), 2u);
    // The chunk was filled to its last byte, so the allocator has already moved on to an empty
    // one.
    EXPECT_NE(a.current(), a.first());
    EXPECT_EQ(a.current()->used, 0u);
}

TEST(ChunkAllocator, SizesOutOfRange) {
    default_allocator a;
    EXPECT_EQ(a.allocate(0), nullptr);
    // A request for nothing must not create a chunk either.
    EXPECT_EQ(a.first(), nullptr);
    try {
        a.allocate(4097);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "TQDeferredTraceDefaultAllocator:default_allocator: asked to allocate too many bytes!");
    }
    // The size is refused before the chain is touched.
    EXPECT_EQ(a.first(), nullptr);
}

TEST(ChunkAllocator, RecordsNeverSpanChunks) {
    default_allocator a;
    auto* p1 = static_cast<unsigned char*>(a.allocate(3000));
    auto* p2 = static_cast<unsigned char*>(a.allocate(3000));
    EXPECT_EQ(p1, a.first()->data);
    EXPECT_EQ(p2, a.first()->next->data);
    EXPECT_EQ(a.first()->used, 3000u);  // the last 1096 bytes are never handed out
    // The second chunk has 4096 - 3000 = 1096 bytes left, so this fills it exactly and the next
    // request opens a third.
    auto* p3 = static_cast<unsigned char*>(a.allocate(1096));
    EXPECT_EQ(p3, p2 + 3000);
    EXPECT_EQ(a.allocate(8), a.current()->data);
}

TEST(ChunkAllocator, ReleasedChunksAreReusedByTheSameThread) {
    default_allocator::freeCachedChunks();
    default_allocator a;
    // Two pieces of 3000 bytes can't share a chunk, so the release below puts two on the free
    // list.
    a.allocate(3000);
    a.allocate(3000);
    Chunk* first = a.first();
    a.release();
    EXPECT_EQ(a.first(), nullptr);
    EXPECT_EQ(default_allocator::cachedChunkCount(), 2u);
    default_allocator b;
    b.allocate(10);
    EXPECT_EQ(b.first(), first);
    // The reused chunk starts empty again; its former 3000 bytes are not counted.
    EXPECT_EQ(b.first()->used, 10u);
    EXPECT_EQ(default_allocator::cachedChunkCount(), 1u);

    // Another thread has a free list of its own.
    size_t other = 99;
    // The join makes sure the result is written before it is read.
    std::thread([&] { other = default_allocator::cachedChunkCount(); }).join();
    EXPECT_EQ(other, 0u);
    b.release();
    default_allocator::freeCachedChunks();
    EXPECT_EQ(default_allocator::cachedChunkCount(), 0u);
}

TEST(ChunkAllocator, AThreadsCachedChunksGoBackToTheHeapWhenItEnds) {
    // The leak checker of the sanitizer build fails the program when they do not.
    std::thread([] {
        // Made before the free list's clean-up, so destroyed after it.
        static thread_local struct Late {
            default_allocator kept;
            ~Late() { kept.release(); }
        } late;
        default_allocator a;
        a.allocate(100);
        // 100 + 4000 bytes exceed one chunk by 4, so two chunks are cached after the release.
        a.allocate(4000);
        a.release();
        EXPECT_EQ(default_allocator::cachedChunkCount(), 2u);
        // Takes one chunk from the cache and holds it until the thread ends. It comes back when
        // the free list has already been cleaned up, and must reach the heap all the same.
        late.kept.allocate(10);
    }).join();
}
