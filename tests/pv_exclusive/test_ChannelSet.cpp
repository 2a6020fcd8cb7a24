// The set the monitor keeps its channels in, on elements at scattered addresses so that probe
// runs form: removals from the middle of a run, growth, and walks during which elements go, come
// and walk the set again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/pv/exclusive/ChannelSet.h"

namespace test_channel_set {

struct Item {
    bool in = false;
    int visits = 0;
};

// A pool of items and a fixed scattered order of them.
struct Pool {
    explicit Pool(size_t picks) : items(picks * 16) {
        uint64_t x = 12345;
        std::vector<bool> taken(items.size());
        while (order.size() < picks) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const size_t i = (x >> 33) % items.size();
            if (taken[i]) continue;
            taken[i] = true;
            order.push_back(&items[i]);
        }
    }
    bool insert(size_t k) {
        order[k]->in = true;
        return set.insert(order[k]);
    }
    bool erase(size_t k) {
        order[k]->in = false;
        return set.erase(order[k]);
    }
    // Whether the set holds exactly the items marked in.
    bool consistent() const {
        size_t n = 0;
        for (const Item* item : order) {
            if (set.contains(item) != item->in) return false;
            n += item->in;
        }
        return n == set.size();
    }
    void resetVisits() {
        for (Item* item : order) item->visits = 0;
    }

    std::vector<Item> items;
    std::vector<Item*> order;
    pv::ChannelSet<Item> set;
};

TEST(ChannelSet, RemovalsAnywhereKeepEveryOtherElementFound) {
    constexpr size_t kCount = 3000;
    Pool p(kCount);
    for (size_t k = 0; k < kCount; ++k) ASSERT_TRUE(p.insert(k));
    EXPECT_FALSE(p.set.insert(p.order[7]));
    EXPECT_EQ(p.set.size(), kCount);
    EXPECT_LE(uint64_t(kCount) * 4, uint64_t(p.set.capacity()) * 3);
    EXPECT_GE(uint64_t(kCount) * 2 + 2, p.set.capacity());
    // Take them out in a scattered order, checking all the others on the way.
    for (size_t step = 0; step < kCount; ++step) {
        ASSERT_TRUE(p.erase((step * 7919) % kCount));
        if (step % 97 == 0) {
            ASSERT_TRUE(p.consistent()) << "after " << step + 1 << " removals";
        }
    }
    EXPECT_FALSE(p.set.erase(p.order[7]));
    EXPECT_TRUE(p.set.empty());
}

TEST(ChannelSet, TheTableKeepsItsRoomForTheNextBurst) {
    constexpr size_t kCount = 2000;
    Pool p(kCount);
    for (size_t k = 0; k < kCount; ++k) p.insert(k);
    const uint32_t full = p.set.capacity();
    for (size_t k = 0; k < kCount; ++k) p.erase(k);
    EXPECT_TRUE(p.set.empty());
    for (size_t k = 0; k < kCount; ++k) p.insert((k * 7919) % kCount);
    EXPECT_EQ(p.set.capacity(), full);
    EXPECT_TRUE(p.consistent());
}

// Each element is reached once by a walk if it is in the set from the walk's start, or from
// its addition during the walk, to the walk's end; none is reached while it is out.
TEST(ChannelSet, AWalkReachesWhatIsInAsItChanges) {
    constexpr size_t kFirst = 1000, kAdded = 1500;
    Pool p(kFirst + kAdded);
    for (size_t k = 0; k < kFirst; ++k) p.insert(k);
    size_t reached = 0, added = kFirst, other = 0;
    size_t nestedSaw = 0, sizeAtNesting = 0;
    auto indexOf = [&](Item* item) {
        for (size_t k = 0; k < p.order.size(); ++k)
            if (p.order[k] == item) return k;
        return p.order.size();
    };
    p.set.forEach([&](Item* item) {
        EXPECT_TRUE(item->in) << "an element reached after it went";
        ++item->visits;
        ++reached;
        // Every second element removes itself, every element one other (reached or not, in or
        // not); every element adds one or two, far more than the table had room for.
        if (indexOf(item) % 2 == 0) p.erase(indexOf(item));
        other = (other + 613) % (kFirst + kAdded);
        if (other < added) p.erase(other);
        for (int n = 0; n < (reached % 2 ? 2 : 1) && added < kFirst + kAdded; ++n)
            p.insert(added++);
        if (reached == 500) {
            sizeAtNesting = p.set.size();
            p.set.forEach([&](Item*) { ++nestedSaw; });
        }
    });
    EXPECT_EQ(p.set.walkDepth(), 0u);
    EXPECT_EQ(nestedSaw, sizeAtNesting);
    for (size_t k = 0; k < p.order.size(); ++k) {
        EXPECT_LE(p.order[k]->visits, 1) << k;
        if (p.order[k]->in) {
            EXPECT_EQ(p.order[k]->visits, 1) << k;
        }
    }
    EXPECT_TRUE(p.consistent());
    EXPECT_LE(uint64_t(p.set.size()) * 4, uint64_t(p.set.capacity()) * 3);
    // Settled: the next walk reaches each element once.
    p.resetVisits();
    size_t again = 0;
    p.set.forEach([&](Item* item) {
        ++item->visits;
        ++again;
    });
    EXPECT_EQ(again, p.set.size());
    for (Item* item : p.order) EXPECT_EQ(item->visits, item->in ? 1 : 0);
}

// What a walk leaves behind is settled when it ends: the table holds what was added, and a set
// emptied during a walk keeps no table.
TEST(ChannelSet, TheOutermostWalkSettlesTheTable) {
    Pool p(200);
    p.insert(0);
    p.set.forEach([&](Item*) {
        p.erase(0);
        for (size_t k = 1; k < 200; ++k) p.insert(k);
    });
    EXPECT_EQ(p.set.size(), 199u);
    EXPECT_GE(uint64_t(p.set.capacity()) * 3, 199u * 4);
    EXPECT_TRUE(p.consistent());
    p.set.forEach([&](Item* item) { item->in = false, p.set.erase(item); });
    EXPECT_TRUE(p.set.empty());
    EXPECT_EQ(p.set.capacity(), 0u);
}

}  // namespace test_channel_set
