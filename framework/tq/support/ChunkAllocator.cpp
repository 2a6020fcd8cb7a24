#include "framework/tq/support/ChunkAllocator.h"

#include <new>
#include <stdexcept>

namespace trace_source_details {

namespace {

// The calling thread's free chunks. Plain values, so that they stay usable while the thread's
// other objects are destroyed; the thread gives the chunks back to the heap when it ends, and
// chunks released after that go straight to the heap.
struct FreeList {
    Chunk* head;
    bool closed;
    void clear() {
        while (head) {
            Chunk* next = head->next;
            delete head;
            head = next;
        }
    }
};
thread_local FreeList freeList{nullptr, false};

struct FreeListCloser {
    ~FreeListCloser() {
        freeList.clear();
        freeList.closed = true;
    }
};
thread_local FreeListCloser freeListCloser;

void deleteChain(Chunk* c) {
    while (c) {
        Chunk* next = c->next;
        delete c;
        c = next;
    }
}

Chunk* takeChunk() {
    (void)&freeListCloser;  // registers the thread's clean-up
    Chunk* chunk = freeList.head;
    if (chunk)
        freeList.head = chunk->next;
    else
        chunk = new Chunk;
    chunk->next = nullptr;
    chunk->used = 0;
    return chunk;
}

}  // namespace

void default_allocator::append(Chunk* chunk) {
    Chunk* last = current_ ? current_ : first_;
    while (last->next) last = last->next;
    last->next = chunk;
    current_ = chunk;
}

void* default_allocator::allocateSlow(uint64_t n) {
    if (n > Chunk::kDataBytes) throw std::runtime_error(kAllocateTooManyBytes);
    if (n == 0) return nullptr;
    if (!current_) {
        first_ = current_ = takeChunk();
    } else if (current_->room() < n) {
        append(takeChunk());
    }
    void* p = current_->data + current_->used;
    current_->used += n;
    // A full chunk is followed at once by an empty one.
    if (current_->used == Chunk::kDataBytes) append(takeChunk());
    return p;
}

void default_allocator::release() {
    if (!current_) return;
    if (freeList.closed) {
        deleteChain(first_);
        first_ = current_ = nullptr;
        return;
    }
    Chunk* last = current_;
    while (last->next) last = last->next;
    last->next = freeList.head;
    freeList.head = first_;
    first_ = current_ = nullptr;
}

void default_allocator::freeCachedChunks() { freeList.clear(); }

size_t default_allocator::cachedChunkCount() {
    size_t n = 0;
    for (Chunk* c = freeList.head; c; c = c->next) ++n;
    return n;
}

}  // namespace trace_source_details
