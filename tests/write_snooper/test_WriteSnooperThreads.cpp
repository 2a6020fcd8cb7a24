// ctest-labels: threads
// Host threads write watched pages while the simulation thread watches and renews them: the
// fault handler runs on the writers, the slot changes race with it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "framework/tq/support/WriteSnooper.h"

namespace ws = tq::WriteSnooper_MT_AS;
using ws::WriteQuery;
using ws::WriteSnooper;

namespace {

// Runs during static initialisation, before a test starts a thread: setenv must not race with
// other threads reading the environment.
const bool switchedOnWriteSnooperThreads = [] {
    setenv("TARVEX_WRITE_SNOOPER", "1", 1);
    setenv("TARVEX_WRITE_SNOOPER_NO_WARN", "1", 1);
    unsetenv("TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES");
    return true;
}();

uint64_t* wordAt(char* page) { return reinterpret_cast<uint64_t*>(page); }
uint64_t read(char* page) { return __atomic_load_n(wordAt(page), __ATOMIC_SEQ_CST); }
// Four threads add to the shared page, so a plain increment could lose counts. The totals checked
// below also show that an add interrupted by a fault takes effect exactly once.
void add(char* page) { __atomic_fetch_add(wordAt(page), 1, __ATOMIC_SEQ_CST); }

}  // namespace

TEST(WriteSnooperThreads, EveryRoundOfHostWritesIsSeen) {
    ASSERT_TRUE(switchedOnWriteSnooperThreads && WriteSnooper::isEnabled());
    constexpr int kThreads = 4;
    constexpr uint64_t kRounds = 100;
    // One page per writer, and one that all of them write at once.
    auto* block = static_cast<char*>(WriteSnooper::allocatePages(kThreads + 1));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0, (kThreads + 1) * 4096);
    auto page = [block](int i) { return block + i * 4096; };

    std::atomic<uint64_t> round{0};
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (uint64_t r = 1; r <= kRounds; ++r) {
                while (round.load() != r) std::this_thread::yield();
                add(page(t));
                add(page(kThreads));
                // Counted after both adds, so once all four are in, every fault of the round has
                // been handled.
                done.fetch_add(1);
            }
        });

    std::vector<WriteQuery> queries(kThreads + 1);
    for (int i = 0; i <= kThreads; ++i) queries[i] = WriteSnooper::beginQuery(page(i));
    for (uint64_t r = 1; r <= kRounds; ++r) {
        for (int i = 0; i <= kThreads; ++i) {
            // The writers are waiting for the next round here, so nothing can flip a query between
            // its renewal and the check below.
            if (queries[i].hasChanged()) WriteSnooper::renewQuery(queries[i], page(i));
            ASSERT_FALSE(queries[i].hasChanged()) << r << " " << i;
        }
        // Reset before the round is published. In the other order a quick writer's count could be
        // wiped out, and the wait below would never end.
        done.store(0);
        round.store(r);
        while (done.load() != kThreads) std::this_thread::yield();
        for (int i = 0; i <= kThreads; ++i) ASSERT_TRUE(queries[i].hasChanged()) << r << " " << i;
        for (int i = 0; i < kThreads; ++i) EXPECT_EQ(read(page(i)), r);
        // All four writers add once per round: after round 3 the word is 12.
        EXPECT_EQ(read(page(kThreads)), r * kThreads);
    }
    for (auto& w : writers) w.join();
    WriteSnooper::freePages(block);
}

TEST(WriteSnooperThreads, RenewalsRacingAWriterNeverMissAWrite) {
    ASSERT_TRUE(switchedOnWriteSnooperThreads && WriteSnooper::isEnabled());
    auto* page = static_cast<char*>(WriteSnooper::allocatePages(1));
    ASSERT_NE(page, nullptr);
    std::memset(page, 0, 4096);
    std::atomic<bool> stop{false};
    // A plain integer is enough: only the writer touches it until the join, which makes its final
    // value visible here.
    uint64_t written = 0;
    std::thread writer([&] {
        while (!stop.load()) {
            add(page);
            ++written;
        }
    });

    WriteQuery q = WriteSnooper::beginQuery(page);
    int missed = 0;
    for (int i = 0; i < 1000 && missed == 0; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The writer never pauses, so the page is written again after every renewal.
        while (!q.hasChanged()) {
            // A missed write would leave the query unchanged; the deadline turns an endless wait
            // into a failure, and the outer loop stops at the first one.
            if (std::chrono::steady_clock::now() > deadline) {
                ++missed;
                break;
            }
        }
        WriteSnooper::renewQuery(q, page);
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(missed, 0);
    // The writer may have stopped before writing again after the last renewal. Only then does q
    // still hold a reference; a changed query has none to give back.
    if (!q.hasChanged()) WriteSnooper::releasePage(q.page);
    EXPECT_EQ(read(page), written);
    WriteSnooper::freePages(page);
}
