// The compact observer list against the plain one: the same operations, walks with removals
// and appends from inside them included, leave both with the same elements in the same slots,
// across the move of the slots from their place to the heap and back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "framework/pv/bus/SmallList.h"

namespace test_compact_list {

struct Item {
    int id;
};

template <class L>
std::vector<Item*> slots(const L& l) {
    std::vector<Item*> out;
    for (uint32_t i = 0; i < l.size(); ++i) out.push_back(l[i]);
    return out;
}

// Runs one random script on a list of each kind; the script's choices come from the seed alone.
template <uint32_t N>
void compare(uint32_t seed) {
    pv::SmallList<Item, N> plain;
    pv::CompactList<Item, N> compact;
    std::vector<Item> items(24);
    for (size_t i = 0; i < items.size(); ++i) items[i].id = int(i);
    std::mt19937 rng(seed);
    auto pick = [&] { return &items[rng() % items.size()]; };

    for (int step = 0; step < 400; ++step) {
        const uint32_t op = rng() % 8;
        Item* a = pick();
        Item* b = pick();
        if (op <= 2) {
            plain.push_back(a);
            compact.push_back(a);
        } else if (op == 3) {
            plain.removeAll(a);
            compact.removeAll(a);
        } else if (op == 4) {
            EXPECT_EQ(plain.takeLast(), compact.takeLast());
        } else if (op == 5 && rng() % 4 == 0) {
            plain.clear();
            compact.clear();
        } else if (op == 6) {
            // A walk that removes one element and appends another when it meets `a`.
            std::vector<Item*> seenPlain, seenCompact;
            plain.forEach([&](Item* e) {
                seenPlain.push_back(e);
                if (e == a) {
                    plain.removeAll(b);
                    plain.push_back(b);
                    plain.removeAll(e);
                }
            });
            compact.forEach([&](Item* e) {
                seenCompact.push_back(e);
                if (e == a) {
                    compact.removeAll(b);
                    compact.push_back(b);
                    compact.removeAll(e);
                }
            });
            EXPECT_EQ(seenPlain, seenCompact);
        } else if (op == 7 && rng() % 8 == 0) {
            plain.releaseStorage();
            compact.releaseStorage();
        }
        ASSERT_EQ(slots(plain), slots(compact)) << "seed " << seed << " step " << step;
        ASSERT_EQ(plain.hasEntries(), compact.hasEntries());
        ASSERT_EQ(plain.usesHeap(), compact.usesHeap()) << "seed " << seed << " step " << step;
        ASSERT_EQ(compact.walkDepth(), 0u);
    }
}

TEST(CompactList, BehavesAsThePlainListWithOneTwoOrFourInPlace) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        compare<1>(seed);
        compare<2>(seed);
        compare<4>(seed);
    }
}

TEST(CompactList, TakesLessRoomThanThePlainList) {
    EXPECT_EQ(sizeof(pv::CompactList<Item, 1>), 16u);
    EXPECT_EQ(sizeof(pv::CompactList<Item, 2>), 24u);
    EXPECT_EQ(sizeof(pv::CompactList<Item, 4>), 40u);
}

}  // namespace test_compact_list
