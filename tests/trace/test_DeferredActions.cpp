#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tq/component/DeferredActions.h"

using tq_deferred_actions::deferred_actions_t;
using trace_source_details::default_allocator;

namespace {

struct DeferredActionsTarget {
    deferred_actions_t* queue = nullptr;
    std::vector<std::string> calls;
    void raise() { calls.push_back("raise"); }
    void value(uint32_t v) { calls.push_back("value " + std::to_string(v)); }
    void text(std::string s) { calls.push_back("text " + s); }
    void appendAnother() {
        calls.push_back("append");
        queue->push_member_call(&DeferredActionsTarget::value, this, 7u);
    }
    void runAgain() {
        calls.push_back("nested");
        queue->run();
    }
    void clearAll() {
        calls.push_back("clear");
        queue->clear();
    }
};

}  // namespace

TEST(DeferredActions, RunMakesEveryCallOnceInOrder) {
    deferred_actions_t q;
    DeferredActionsTarget t;
    t.queue = &q;
    q.run();  // nothing queued
    q.push_member_call(&DeferredActionsTarget::raise, &t);
    q.push_member_call(&DeferredActionsTarget::value, &t, 5u);
    q.push_member_call(&DeferredActionsTarget::appendAnother, &t);
    q.push_member_call(&DeferredActionsTarget::runAgain, &t);
    q.push_member_call(&DeferredActionsTarget::text, &t, std::string(100, 'x'));
    q.push_member_call(&DeferredActionsTarget::raise, &t);
    EXPECT_FALSE(q.empty());
    q.run();
    EXPECT_EQ(t.calls,
              (std::vector<std::string>{"raise", "value 5", "append", "nested",
                                        "text " + std::string(100, 'x'), "raise", "value 7"}));
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.runDepth(), 0);
}

TEST(DeferredActions, ReplayKeepsTheQueueAndClearDropsIt) {
    deferred_actions_t q;
    DeferredActionsTarget t;
    q.push_member_call(&DeferredActionsTarget::value, &t, 1u);
    q.push_member_call(&DeferredActionsTarget::text, &t, std::string("kept"));
    q.replay();
    q.replay();
    EXPECT_EQ(t.calls, (std::vector<std::string>{"value 1", "text kept", "value 1", "text kept"}));
    EXPECT_FALSE(q.empty());
    q.clearIfAny();
    EXPECT_TRUE(q.empty());
    q.run();
    EXPECT_EQ(t.calls.size(), 4u);
    q.clearIfAny();
}

TEST(DeferredActions, ManyCallsCrossChunksAndTheChunksAreReused) {
    default_allocator::freeCachedChunks();
    deferred_actions_t q;
    DeferredActionsTarget t;
    for (uint32_t i = 0; i < 1000; ++i) q.push_member_call(&DeferredActionsTarget::value, &t, i);
    q.run();
    ASSERT_EQ(t.calls.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(t.calls[i], "value " + std::to_string(i));
    const size_t cached = default_allocator::cachedChunkCount();
    EXPECT_GT(cached, 1u);
    q.push_member_call(&DeferredActionsTarget::raise, &t);
    EXPECT_EQ(default_allocator::cachedChunkCount(), cached - 1);
    q.clear();
    default_allocator::freeCachedChunks();
}

TEST(DeferredActions, ACallThatClearsTheQueueEndsTheRun) {
    deferred_actions_t q;
    DeferredActionsTarget t;
    t.queue = &q;
    q.push_member_call(&DeferredActionsTarget::clearAll, &t);
    q.push_member_call(&DeferredActionsTarget::raise, &t);
    q.run();
    EXPECT_EQ(t.calls, (std::vector<std::string>{"clear"}));
    EXPECT_TRUE(q.empty());
}
