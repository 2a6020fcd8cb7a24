// Direct-access grants recorded on a line and their revocation by the state setters.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/cache/engine/GCache.h"

namespace {

using namespace cache;
namespace bits = cache_line_tag;

// One call of revoke_routing_decision. Validity is sampled during the call, because after an
// invalidation the line can no longer show whether it was still valid when the grant was revoked.
struct Revocation {
    uint32_t port;
    uint64_t token;
    tagged_range line;
    bool valid_at_revocation;
};

// The bench acts as the upstream side of its own engine. The RAM keeps a pointer to the bench, so
// copying or moving one would leave that pointer on the old object.
struct GrantBench : upstream_revoke_if {
    gcache_core engine{"l2"};
    std::vector<Revocation> revocations;
    static constexpr uint32_t kEntry = 1;

    GrantBench() {
        engine.configure_geometry(64, 2, 2);
        engine.ram.upstream = this;
    }
    void revoke_routing_decision(uint32_t port, uint64_t token, const tagged_range& line) override {
        revocations.push_back({port, token, line, engine.ram.valid(kEntry)});
    }
    // A UniqueDirty non-secure line with grants out to ports 0, 5 and 47.
    void grant(bool on_write) {
        engine.install_entry(kEntry, true, true, bits::NON_SECURE | 0x1040,
                             pv::TransactionAttributes{});
        // 47 is the highest port with a slot, and the tokens are non-zero because a zero token is
        // refused.
        for (auto [port, token] : {std::pair<uint32_t, uint64_t>{0, 11}, {5, 12}, {47, 13}})
            EXPECT_TRUE(engine.ram.record_routing_decision(kEntry, port, token, on_write));
        // Drops anything revoked while the line was being set up, so the tests count only what
        // they cause.
        revocations.clear();
    }
};

TEST(CacheGrants, InvalidationRevokesEachGrantOnceWhileTheLineIsValid) {
    GrantBench b;
    b.grant(false);
    b.engine.invalidate_entry(GrantBench::kEntry);
    ASSERT_EQ(b.revocations.size(), 3u);
    const uint32_t ports[] = {0, 5, 47};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.revocations[i].port, ports[i]);
        EXPECT_EQ(b.revocations[i].token, 11 + i);
        EXPECT_TRUE(b.revocations[i].valid_at_revocation);
        // The NS bit does not reach the revoked range.
        EXPECT_EQ(b.revocations[i].line, (tagged_range{0x1040, 0x107f}));
    }
    const entry_side_record& s = b.engine.ram.side(GrantBench::kEntry);
    // A zero token marks an empty slot, so no grant may remain recorded after the revocations.
    for (uint64_t token : s.routing_decisions) EXPECT_EQ(token, 0u);
    EXPECT_EQ(b.engine.ram.tag(GrantBench::kEntry) & (bits::PREFETCHED | bits::VALID), 0u);
}

TEST(CacheGrants, StateChangesRevokeWriteGrantsOnlyWhenNoLongerUniqueDirty) {
    struct Case {
        const char* name;
        bool on_write;
        void (*change)(gcache_core&);
        size_t revoked;
    } cases[] = {
        {"write grant, clean", true, [](gcache_core& e) { e.set_entry_dirty(1, false); }, 3},
        {"write grant, shared", true, [](gcache_core& e) { e.set_entry_unique(1, false); }, 3},
        {"write grant, dirty again", true, [](gcache_core& e) { e.set_entry_dirty(1, true); }, 0},
        {"read grant, clean", false, [](gcache_core& e) { e.set_entry_dirty(1, false); }, 0},
        {"read grant, monitored", false, [](gcache_core& e) { e.ram.set_write_monitored(1); }, 0},
        {"write grant, monitored", true, [](gcache_core& e) { e.ram.set_write_monitored(1); }, 3},
    };
    // Each case gets a fresh bench, because a change alters the line and may use up its grants.
    // The literal entry 1 in the lambdas is kEntry.
    for (const Case& c : cases) {
        GrantBench b;
        b.grant(c.on_write);
        c.change(b.engine);
        EXPECT_EQ(b.revocations.size(), c.revoked) << c.name;
    }
}

TEST(CacheGrants, RefusedWithoutASlotATokenALineOrWhileSuppressed) {
    GrantBench b;
    TagAndDataRam& ram = b.engine.ram;
    // An invalid line takes no grant.
    EXPECT_FALSE(ram.record_routing_decision(GrantBench::kEntry, 0, 7, false));
    // From here the line is valid, so each refusal below has its own cause: ports 48 and 255 lie
    // past the last slot, token 0 means no grant, and then suppression is on.
    b.engine.install_entry(GrantBench::kEntry, false, true, 0x1040, pv::TransactionAttributes{});
    EXPECT_FALSE(ram.record_routing_decision(GrantBench::kEntry, 48, 7, false));
    EXPECT_FALSE(ram.record_routing_decision(GrantBench::kEntry, 255, 7, false));
    EXPECT_FALSE(ram.record_routing_decision(GrantBench::kEntry, 3, 0, false));
    ram.grant_suppression = 1;
    EXPECT_FALSE(ram.record_routing_decision(GrantBench::kEntry, 3, 7, false));
    EXPECT_EQ(ram.tag(GrantBench::kEntry) & bits::PREFETCHED, 0u);
    ram.grant_suppression = 0;
    EXPECT_TRUE(ram.record_routing_decision(GrantBench::kEntry, 3, 7, false));
    EXPECT_NE(ram.tag(GrantBench::kEntry) & bits::PREFETCHED, 0u);
    b.engine.invalidate_entry(GrantBench::kEntry);
    // A single revocation shows that the refused attempts left nothing behind in any slot.
    ASSERT_EQ(b.revocations.size(), 1u);
    EXPECT_EQ(b.revocations[0].port, 3u);
    EXPECT_EQ(b.revocations[0].token, 7u);
}

TEST(CacheGrants, MonitorBitsFollowWriteGrantAndMismatch) {
    GrantBench b;
    b.grant(true);
    // A write grant asks for the bit, but recomputing revokes the grants first, and then
    // nothing asks for it any more.
    b.engine.ram.tag_ref(GrantBench::kEntry) |= bits::WRITE_MONITORED;
    // The line's three write grants are revoked within this call, so the bit set by hand is
    // cleared and the result is 0.
    EXPECT_EQ(b.engine.ram.update_monitor(GrantBench::kEntry), 0u);
    EXPECT_EQ(b.revocations.size(), 3u);
    EXPECT_EQ(b.engine.ram.tag(GrantBench::kEntry) & bits::MONITOR_BITS, 0u);
    b.engine.ram.side(GrantBench::kEntry).mismatch_flags = 1;
    b.engine.ram.tag_ref(GrantBench::kEntry) |= bits::READ_MONITORED;
    // A mismatch alone still asks for write monitoring: the result is 2, WRITE_MONITORED is set
    // and the READ_MONITORED bit set by hand is dropped.
    EXPECT_EQ(b.engine.ram.update_monitor(GrantBench::kEntry), 2u);
    EXPECT_EQ(b.engine.ram.tag(GrantBench::kEntry) & bits::MONITOR_BITS, bits::WRITE_MONITORED);
}

}  // namespace
