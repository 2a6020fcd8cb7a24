// A component's queue of calls to be made later (for example raising a signal at the end of
// the current transaction). Each call is a record in a chunk allocator: the call object, its
// argument block (the arguments by value) and a trailing block. `run` makes the calls in order;
// calls may append calls and may run the queue again, and every call is made exactly once.
#pragma once

#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/tq/support/ChunkAllocator.h"

namespace tq_meta {

struct thunk_sizes_t {
    uint64_t object;
    uint64_t arguments;
    uint64_t trailing;
};

class virtual_thunk_if {
  public:
    virtual ~virtual_thunk_if() = default;
    virtual uint64_t size() const = 0;
    virtual void describe(thunk_sizes_t* sizes, void* arguments) const = 0;
    // Makes the call; the arguments stay for a replay.
    virtual void invoke(thunk_sizes_t* sizes, void* arguments) = 0;
    // Gives up the arguments without making the call.
    virtual void release(thunk_sizes_t* sizes, void* arguments) = 0;
    virtual uint64_t reserved0() const { return 0; }
    virtual bool reserved1() const { return false; }
};

// Argument blocks are padded to 8 bytes so that the next record's call object stays aligned.
constexpr uint64_t argumentBlockBytes(uint64_t bytes) {
    return ((bytes ? bytes : 1) + 7) & ~uint64_t(7);
}

template <class T, class... Params>
class op_and_arg_holder_thunk_t final : public virtual_thunk_if {
  public:
    using Member = void (T::*)(Params...);
    using Arguments = std::tuple<std::decay_t<Params>...>;
    static constexpr uint64_t kArgumentBytes =
        argumentBlockBytes(std::tuple_size_v<Arguments> ? sizeof(Arguments) : 0);
    static_assert(alignof(Arguments) <= 8, "argument block alignment");

    op_and_arg_holder_thunk_t(T* object, Member member) : object_(object), member_(member) {}

    uint64_t size() const override { return sizeof(*this); }
    void describe(thunk_sizes_t* sizes, void*) const override { fill(sizes); }
    void invoke(thunk_sizes_t* sizes, void* arguments) override {
        fill(sizes);
        auto& args = *static_cast<Arguments*>(arguments);
        std::apply([this](auto&... a) { (object_->*member_)(a...); }, args);
    }
    void release(thunk_sizes_t* sizes, void* arguments) override {
        fill(sizes);
        static_cast<Arguments*>(arguments)->~Arguments();
    }

  private:
    void fill(thunk_sizes_t* sizes) const {
        if (sizes) *sizes = thunk_sizes_t{sizeof(*this), kArgumentBytes, 0};
    }
    T* object_;
    Member member_;
};

}  // namespace tq_meta

namespace tq_deferred_actions {

class deferred_actions_t {
  public:
    deferred_actions_t() = default;
    ~deferred_actions_t() { clear(); }
    deferred_actions_t(const deferred_actions_t&) = delete;
    deferred_actions_t& operator=(const deferred_actions_t&) = delete;

    // Appends the call object->*member(arguments...).
    template <class T, class... Params, class... Args>
    void push_member_call(void (T::*member)(Params...), T* object, Args&&... arguments) {
        using Thunk = tq_meta::op_and_arg_holder_thunk_t<T, Params...>;
        void* at = allocator_.allocate(sizeof(Thunk));
        auto* thunk = new (at) Thunk(object, member);
        void* block = allocator_.allocate(Thunk::kArgumentBytes);
        new (block) typename Thunk::Arguments(std::forward<Args>(arguments)...);
        (void)thunk;
    }

    void run();
    // Makes every queued call again from the start without consuming them.
    void replay();
    // Drops every queued call without making it.
    void clear();
    void clearIfAny() {
        if (!empty()) clear();
    }
    bool empty() const { return allocator_.first() == nullptr; }
    int32_t runDepth() const { return runDepth_; }

  private:
    // Runs the records from `cursor` to the end.
    static void walk(trace_source_details::ChunkCursor& cursor);

    trace_source_details::default_allocator allocator_;
    int32_t runDepth_ = 0;
    int32_t replayDepth_ = 0;
    trace_source_details::ChunkCursor cursor_;
};

}  // namespace tq_deferred_actions
