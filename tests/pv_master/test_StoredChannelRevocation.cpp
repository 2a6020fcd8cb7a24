// A generator going round several pages switches its stored channel through the master's map
// without asking the interconnect again; a channel that leaves the map (the mapper's reset, a bus
// map change) must never be used again by any generator, whichever way it was found.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/bus_bench/BusBench.h"

namespace test_stored_channel_revocation {

using busbench::BusBench;

pv::TransactionGeneratorImpl* impl(pv::TransactionGenerator* g) {
    return static_cast<pv::TransactionGeneratorImpl*>(g);
}

constexpr uint64_t kPages[] = {0x1000, 0x2000, 0x3000, 0x4000};

// Each page of ram0 and the same page of ram1 hold different words; the mapper sends a page of
// the requester's space to ram1 while `toRam1` is set.
struct Round {
    Round() {
        for (uint64_t p : kPages) {
            b.write32(p, uint32_t(p));
            b.write32(BusBench::kRam1Base + p, uint32_t(p) | 0x80000000u);
        }
        b.remapHook = [this](pv::RemapRequest& request) {
            if (toRam1 && (request.remappedAddress & ~uint64_t(0xFFF)) == toRam1)
                request.remappedAddress += BusBench::kRam1Base;
            request.bothDirections = 1;
            return 0u;
        };
        // Twice round: the second round finds every channel in the master's map.
        for (int i = 0; i < 2; ++i)
            for (uint64_t p : kPages) EXPECT_EQ(b.read32(p), uint32_t(p));
    }
    BusBench b;
    uint64_t toRam1 = 0;
};

TEST(StoredChannelRevocation, GoingRoundPagesAsksTheInterconnectOncePerPage) {
    Round r;
    const uint32_t remaps = r.b.remaps;
    const auto& cache = r.b.master->channels().readCache;
    const uint64_t lookups = cache.lookups();
    for (int i = 0; i < 3; ++i)
        for (uint64_t p : kPages) EXPECT_EQ(r.b.read32(p + 4 * i), uint32_t(i ? 0 : p));
    EXPECT_EQ(r.b.remaps, remaps);
    // Every switch of page comes to the master's cache, and is counted there.
    EXPECT_EQ(cache.lookups(), lookups + 3 * std::size(kPages));
}

TEST(StoredChannelRevocation, ARevokedChannelIsNeverUsedAgain) {
    struct Case {
        std::string name;
        std::function<void(Round&)> revoke;
    };
    const std::vector<Case> cases = {
        {"the mapper's reset",
         [](Round& r) {
             r.b.mapper->resetPort().setValue(tq::Signal::Set);
             r.b.mapper->resetPort().setValue(tq::Signal::Clear);
         }},
        {"a bus map change over the page",
         [](Round& r) { r.b.mapper->slavePort(0).busMapChanged(0x3000, 0x1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Round r;
        // The stored channel is page 0x3000's when the change comes, and a second generator of
        // the master found it in the map too.
        pv::TransactionGenerator* other = r.b.master->control().createTransactionGenerator();
        uint32_t v = 0;
        ASSERT_TRUE(other->read32(0x3000, &v));
        EXPECT_EQ(r.b.read32(0x3000), 0x3000u);
        r.toRam1 = 0x3000;
        c.revoke(r);
        EXPECT_EQ(impl(r.b.generator)->readChannel().channel(), nullptr);
        EXPECT_EQ(impl(other)->readChannel().channel(), nullptr);
        // Straight after, and after going round the other pages.
        EXPECT_EQ(r.b.read32(0x3000), 0x80003000u);
        for (uint64_t p : kPages) EXPECT_EQ(r.b.read32(p), p == 0x3000 ? 0x80003000u : p);
        ASSERT_TRUE(other->read32(0x3000, &v));
        EXPECT_EQ(v, 0x80003000u);
        // Writes take the new route as well.
        r.b.write32(0x3008, 0x12345678);
        EXPECT_EQ(r.b.read32(BusBench::kRam1Base + 0x3008), 0x12345678u);
        delete other;
    }
}

}  // namespace test_stored_channel_revocation
