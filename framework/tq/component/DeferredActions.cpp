#include "framework/tq/component/DeferredActions.h"

namespace tq_deferred_actions {

using tq_meta::thunk_sizes_t;
using tq_meta::virtual_thunk_if;

void deferred_actions_t::walk(trace_source_details::ChunkCursor& cursor) {
    for (;;) {
        unsigned char* record = cursor.record();
        if (!record) return;
        auto* thunk = reinterpret_cast<virtual_thunk_if*>(record);
        cursor.advance(thunk->size());
        void* arguments = cursor.chunk->data + cursor.offset;
        thunk_sizes_t sizes{};
        thunk->describe(&sizes, arguments);
        cursor.advance(sizes.arguments + sizes.trailing);
        thunk->invoke(&sizes, arguments);
    }
}

void deferred_actions_t::run() {
    if (!allocator_.first()) return;
    // A queue cleared by one of its own calls starts again at its new first record.
    if (runDepth_ == 0 || !cursor_.chunk) cursor_ = {allocator_.first(), 0};
    ++runDepth_;
    try {
        walk(cursor_);
    } catch (...) {
        // A failed call ends the run; the calls not made yet are dropped with the queue.
        if (--runDepth_ == 0) clear();
        throw;
    }
    if (--runDepth_ == 0) clear();
}

void deferred_actions_t::replay() {
    if (!allocator_.first()) return;
    ++replayDepth_;
    trace_source_details::ChunkCursor cursor{allocator_.first(), 0};
    try {
        walk(cursor);
    } catch (...) {
        --replayDepth_;
        throw;
    }
    --replayDepth_;
}

void deferred_actions_t::clear() {
    trace_source_details::ChunkCursor cursor{allocator_.first(), 0};
    while (unsigned char* record = cursor.record()) {
        auto* thunk = reinterpret_cast<virtual_thunk_if*>(record);
        cursor.advance(thunk->size());
        void* arguments = cursor.chunk->data + cursor.offset;
        thunk_sizes_t sizes{};
        thunk->release(&sizes, arguments);
        cursor.advance(sizes.arguments + sizes.trailing);
        thunk->~virtual_thunk_if();
    }
    allocator_.release();
    // A run in progress sees the end of the queue.
    cursor_ = {};
}

}  // namespace tq_deferred_actions
