// A bump allocator over a chain of 4096-byte chunks for short-lived records that are written
// in order, read back in order and dropped all at once. Released chunks go to a free list of
// the releasing thread and are reused before the heap is asked again. Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trace_source_details {

struct Chunk {
    static constexpr uint64_t kDataBytes = 4096;
    Chunk* next;
    uint64_t used;  // data bytes in use
    alignas(16) unsigned char data[kDataBytes];

    uint64_t room() const { return kDataBytes - used; }
};

constexpr const char* kAllocateTooManyBytes =
    "TQDeferredTraceDefaultAllocator:default_allocator: asked to allocate too many bytes!";

class default_allocator {
  public:
    default_allocator() = default;
    ~default_allocator() { release(); }
    default_allocator(const default_allocator&) = delete;
    default_allocator& operator=(const default_allocator&) = delete;

    // n bytes inside one chunk; null for 0; throws std::runtime_error above 4096.
    void* allocate(uint64_t n) {
        if (current_ && n < current_->room()) {
            void* p = current_->data + current_->used;
            current_->used += n;
            return p;
        }
        return allocateSlow(n);
    }
    // Hands the whole chain to the calling thread's free list.
    void release();
    // Deletes the chunks on the calling thread's free list.
    static void freeCachedChunks();
    // Chunks on the calling thread's free list.
    static size_t cachedChunkCount();

    Chunk* first() const { return first_; }
    Chunk* current() const { return current_; }

  private:
    void* allocateSlow(uint64_t n);
    void append(Chunk* chunk);

    Chunk* first_ = nullptr;
    Chunk* current_ = nullptr;
};

// A position in a chunk chain.
struct ChunkCursor {
    Chunk* chunk = nullptr;
    uint64_t offset = 0;

    // The record at the cursor, moving on to the next chunk when this one is used up; null at
    // the end.
    unsigned char* record() {
        while (chunk && offset >= chunk->used) {
            if (!chunk->next) return nullptr;
            chunk = chunk->next;
            offset = 0;
        }
        return chunk ? chunk->data + offset : nullptr;
    }
    void advance(uint64_t n) {
        offset += n;
        while (chunk && offset >= chunk->used && chunk->next) {
            offset -= chunk->used;
            chunk = chunk->next;
        }
    }
    uint64_t leftInChunk() const { return chunk ? chunk->used - offset : 0; }
};

}  // namespace trace_source_details
