// The index of a master's cached channels against an ordered map: random insertions,
// removals by key and by value, searches and range extractions over keys that crowd a few runs
// and keys far apart leave both with the same entries in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "framework/pv/master/ChannelIndex.h"

namespace test_channel_index {

struct Item {
    int id;
};

std::vector<std::pair<uint64_t, Item*>> contents(const pv::ChannelIndex<Item>& index) {
    std::vector<std::pair<uint64_t, Item*>> out;
    index.forEach(
        [&](const pv::ChannelIndex<Item>::Entry& e) { out.emplace_back(e.key, e.value); });
    return out;
}

TEST(ChannelIndex, KeepsTheOrderAndAnswersOfAnOrderedMap) {
    std::vector<Item> items(64);
    for (size_t i = 0; i < items.size(); ++i) items[i].id = int(i);
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937_64 rng(seed);
        pv::ChannelIndex<Item> index;
        std::map<uint64_t, Item*> model;
        // Page ends in three neighbouring runs, and a few keys anywhere.
        auto key = [&]() -> uint64_t {
            if (rng() % 8 == 0) return rng() | 0xFFF;
            return (uint64_t(0x2FE) << 12) + ((rng() % 1024) << 12) + 0xFFF;
        };
        for (int step = 0; step < 600; ++step) {
            const uint64_t k = key();
            Item* v = &items[rng() % items.size()];
            switch (rng() % 6) {
                case 0:
                case 1:
                    EXPECT_EQ(index.insert(k, v), model.emplace(k, v).second);
                    break;
                case 2: {
                    auto it = model.find(k);
                    const bool held = it != model.end() && it->second == v;
                    if (held) model.erase(it);
                    EXPECT_EQ(index.erase(k, v), held);
                    break;
                }
                case 3: {
                    auto it = model.begin();
                    while (it != model.end() && it->second != v) ++it;
                    const bool held = it != model.end();
                    if (held) model.erase(it);
                    EXPECT_EQ(index.eraseValue(v), held);
                    break;
                }
                case 4: {
                    const auto* e = index.lowerBound(k);
                    auto it = model.lower_bound(k);
                    ASSERT_EQ(e != nullptr, it != model.end());
                    if (e) {
                        EXPECT_EQ(e->key, it->first);
                    }
                    EXPECT_EQ(index.find(k), model.count(k) ? model[k] : nullptr);
                    break;
                }
                case 5: {
                    // Up to `n` entries from the lower bound of k on.
                    const uint64_t n = rng() % 300;
                    uint64_t taken = 0;
                    const std::vector<Item*> out = index.extractFrom(
                        k, [&](const pv::ChannelIndex<Item>::Entry&) { return taken++ < n; });
                    std::vector<Item*> expected;
                    for (auto it = model.lower_bound(k); it != model.end() && expected.size() < n;)
                        expected.push_back(it->second), it = model.erase(it);
                    EXPECT_EQ(out, expected);
                    break;
                }
            }
            ASSERT_EQ(index.size(), model.size());
            const std::vector<std::pair<uint64_t, Item*>> expected(model.begin(), model.end());
            ASSERT_EQ(contents(index), expected) << "seed " << seed << " step " << step;
        }
        const size_t before = index.size();
        EXPECT_EQ(index.extractAll().size(), before);
        EXPECT_TRUE(index.empty());
    }
}

}  // namespace test_channel_index
