// Three lists in one run of slots against three lists of their own: the same random scripts,
// with walks that remove, append and walk again from inside (in the walked list and in the
// others), leave the same elements in the same slots and make walks see the same elements, in
// place and after the slots moved to the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framework/pv/bus/CompactListTrio.h"
#include "framework/pv/bus/SmallList.h"

namespace test_compact_list_trio {

struct Item {
    virtual ~Item() = default;
    int id = 0;
};

// Three CompactLists: the behaviour each list of the trio must have.
struct Separate {
    pv::CompactList<Item, 1> lists[3];

    void push(uint32_t l, Item* e) { lists[l].push_back(e); }
    void removeAll(uint32_t l, Item* e) { lists[l].removeAll(e); }
    Item* takeLast(uint32_t l) { return lists[l].takeLast(); }
    template <class F>
    void forEach(uint32_t l, F&& f) {
        lists[l].forEach(f);
    }
    std::vector<Item*> slots(uint32_t l) const {
        std::vector<Item*> out;
        for (uint32_t i = 0; i < lists[l].size(); ++i) out.push_back(lists[l][i]);
        return out;
    }
};

template <uint32_t N>
struct Shared {
    pv::CompactListTrio<Item, Item, Item, N> trio;

    void push(uint32_t l, Item* e) {
        if (l == 0) trio.template push_back<0>(e);
        if (l == 1) trio.template push_back<1>(e);
        if (l == 2) trio.template push_back<2>(e);
    }
    void removeAll(uint32_t l, Item* e) {
        if (l == 0) trio.template removeAll<0>(e);
        if (l == 1) trio.template removeAll<1>(e);
        if (l == 2) trio.template removeAll<2>(e);
    }
    Item* takeLast(uint32_t l) {
        if (l == 0) return trio.template takeLast<0>();
        if (l == 1) return trio.template takeLast<1>();
        return trio.template takeLast<2>();
    }
    template <class F>
    void forEach(uint32_t l, F&& f) {
        if (l == 0) trio.template forEach<0>(f);
        if (l == 1) trio.template forEach<1>(f);
    }
    std::vector<Item*> slots(uint32_t l) const {
        std::vector<Item*> out;
        const uint32_t n = l == 0   ? trio.template size<0>()
                           : l == 1 ? trio.template size<1>()
                                    : trio.template size<2>();
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(l == 0   ? trio.template at<0>(i)
                          : l == 1 ? trio.template at<1>(i)
                                   : trio.template at<2>(i));
        return out;
    }
};

// Runs one script and writes down everything it sees; the choices come from the seed and from
// what the lists answered, so two lists that behave alike give the same record.
template <class Lists>
class Script {
  public:
    explicit Script(uint32_t seed) : rng_(seed), items_(12) {
        for (size_t i = 0; i < items_.size(); ++i) items_[i].id = int(i);
    }

    std::vector<std::string> run(Lists& lists) {
        for (int step = 0; step < 300; ++step) {
            act(lists, 0);
            for (uint32_t l = 0; l < 3; ++l) note(lists, l);
        }
        return record_;
    }

  private:
    Item* pick() { return &items_[rng_() % items_.size()]; }
    std::string name(const Item* e) const { return e ? std::to_string(e->id) : "-"; }
    void note(Lists& lists, uint32_t l) {
        std::string s = "list" + std::to_string(l) + ":";
        for (Item* e : lists.slots(l)) s += " " + name(e);
        record_.push_back(s);
    }

    void act(Lists& lists, int depth) {
        const uint32_t op = rng_() % 10;
        const uint32_t l = rng_() % 3;
        Item* const e = pick();
        if (op <= 3) {
            lists.push(l, e);
        } else if (op <= 5) {
            lists.removeAll(l, e);
        } else if (op == 6) {
            record_.push_back("took " + name(lists.takeLast(l)));
        } else if (depth < 3) {
            // A walk of list 0 or 1 that acts (appends, removes, takes, walks again) at some
            // of the elements it meets.
            const uint32_t walked = rng_() % 2;
            lists.forEach(walked, [&](Item* seen) {
                record_.push_back("walk" + std::to_string(walked) + " sees " + name(seen));
                if (rng_() % 2) act(lists, depth + 1);
                if (rng_() % 4 == 0) lists.removeAll(walked, seen);
            });
        }
    }

    std::mt19937 rng_;
    std::vector<Item> items_;
    std::vector<std::string> record_;
};

template <uint32_t N>
void compare(uint32_t seed) {
    Separate separate;
    Shared<N> shared;
    const std::vector<std::string> expected = Script<Separate>(seed).run(separate);
    const std::vector<std::string> got = Script<Shared<N>>(seed).run(shared);
    ASSERT_EQ(got.size(), expected.size()) << "seed " << seed;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "seed " << seed << ", record line " << i;
}

TEST(CompactListTrio, BehavesAsThreeSeparateLists) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        compare<1>(seed);
        compare<5>(seed);
    }
}

TEST(CompactListTrio, SlotsMoveToTheHeapAndBackOnRelease) {
    pv::CompactListTrio<Item, Item, Item, 5> trio;
    EXPECT_EQ(sizeof(trio), 48u);
    std::vector<Item> items(9);
    trio.push_back<0>(&items[0]);
    trio.push_back<1>(&items[1]);
    trio.push_back<0>(&items[2]);
    trio.push_back<1>(&items[3]);
    trio.push_back<0>(&items[4]);
    EXPECT_FALSE(trio.usesHeap());
    trio.push_back<2>(&items[5]);
    EXPECT_TRUE(trio.usesHeap());
    EXPECT_EQ(trio.size<0>(), 3u);
    EXPECT_EQ(trio.size<1>(), 2u);
    EXPECT_EQ(trio.at<2>(0), &items[5]);
    trio.releaseStorage();
    EXPECT_FALSE(trio.usesHeap());
    EXPECT_TRUE(trio.empty<0>() && trio.empty<1>() && trio.empty<2>());
}

}  // namespace test_compact_list_trio
