// The exclusive squasher and the bus router on the shared bus bench: what reaches the memory
// behind them, which outputs the router's filter selects, and routes decided per attribute set.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "models/bus/PVBusExclusiveSquasher.h"
#include "models/bus/PVBusRouter.h"
#include "tests/platform_filters/FilterBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace bus_filters_test {

using filter_bench::Attributes;
using filter_bench::FilterBus;
using pv::TransactionAttributes;
constexpr uint64_t kPage = FilterBus::kBase + 0x3000;

struct SquasherRig {
    SquasherRig() : squasher("top.exclusive_squasher", &bus.bench.context, {}) {
        bus.attach(squasher.findPort("pvbus_s"), squasher.findPort("pvbus_m"));
        squasher.init();
    }
    FilterBus bus;
    Component__PVBusExclusiveSquasher squasher;
};

TEST(ExclusiveSquasher, ClearsOnlyTheExclusiveAttribute) {
    SquasherRig rig;
    struct Case {
        Attributes in;
        uint64_t address;
    };
    const Case cases[] = {
        {{false, true, 0x1234, true}, kPage},
        {{true, false, 0xFFFFFFFF, true}, kPage + 8},
        {{true, true, 0x6, false}, kPage + 0x10},
        {{false, false, 0, false}, kPage + 0x2000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rig.bus.read32(c.address, c.in));
        ASSERT_TRUE(rig.bus.write32(c.address + 4, 0x11223344, c.in));
        ASSERT_EQ(rig.bus.memory->seen.size(), 2u);
        for (const auto& seen : rig.bus.memory->seen) {
            const TransactionAttributes& a = seen.attributes;
            EXPECT_FALSE(a.flags & TransactionAttributes::EXCLUSIVE);
            EXPECT_EQ((a.flags & TransactionAttributes::NON_SECURE) != 0, c.in.nonSecure);
            EXPECT_EQ((a.flags & TransactionAttributes::PRIVILEGED) != 0, c.in.privileged);
            EXPECT_EQ(static_cast<uint32_t>(a.userFlags), c.in.userFlags);
        }
        rig.bus.memory->seen.clear();
    }
    EXPECT_STREQ(Component__PVBusExclusiveSquasher::description.text,
                 "Squashes the exclusive attribute on bus transactions");
}

// The controller on the router's "control" port.
struct Owner {
    Owner() { port.filter.bindMember<&Owner::filter>(this); }
    struct Call {
        uint32_t flags;
        uint64_t address;
        bool read;
    };
    uint32_t filter(const TransactionAttributes* a, uint64_t address, bool read) {
        calls.push_back({a->flags, address, read});
        if (byDirection) return byDirection(read);
        return decide ? decide(*a) : answer;
    }
    PVBusRouterControl_EA port;
    std::vector<Call> calls;
    uint32_t answer = 5;
    std::function<uint32_t(const TransactionAttributes&)> decide;
    std::function<uint32_t(bool read)> byDirection;
};

struct RouterRig {
    RouterRig() : router("top.platform_bus_switch", &bus.bench.context, {}) {
        bus.attach(router.findPort("pvbus_s"), router.findPort("pvbus_m[5]"));
        EXPECT_TRUE(router.findPort("control")->connectTo(&owner.port));
        router.init();
    }
    FilterBus bus;
    Component__PVBusRouter router;
    Owner owner;
};

TEST(BusRouter, TheFilterAnswerSelectsTheOutput) {
    struct Case {
        uint32_t answer;
        bool ok;
        bool reachesMemory;
        uint32_t data;  // read back
    };
    const Case cases[] = {
        {5, true, true, 0x5A5A5A5A},   {0xFFFFFFFE, true, false, 0}, {64, false, false, 0},
        {0xFFFFFFFF, false, false, 0}, {0, false, false, 0},  // output 0 leads nowhere
    };
    for (const Case& c : cases) {
        RouterRig rig;
        rig.owner.answer = c.answer;
        uint32_t value = 0xEEEEEEEE;
        EXPECT_EQ(rig.bus.read(kPage + 0x44, 2, 1, &value), c.ok) << c.answer;
        if (c.ok) {
            EXPECT_EQ(value, c.data) << c.answer;
        }
        EXPECT_EQ(rig.bus.memory->seen.size(), c.reachesMemory ? 1u : 0u) << c.answer;
        // An output is asked of the other direction too (whether the route holds for both);
        // an answer that reaches no output is not.
        const bool output = c.answer < Component__PVBusRouter::kOutputs;
        ASSERT_EQ(rig.owner.calls.size(), output ? 2u : 1u) << c.answer;
        EXPECT_EQ(rig.owner.calls[0].address, kPage);
        EXPECT_TRUE(rig.owner.calls[0].read);
        if (output) {
            EXPECT_EQ(rig.owner.calls[1].address, kPage);
            EXPECT_FALSE(rig.owner.calls[1].read);
        }
    }
}

TEST(BusRouter, TheFilterGetsThePageBaseAndTheDirection) {
    RouterRig rig;
    ASSERT_TRUE(rig.bus.read32(kPage + 0x10));
    ASSERT_TRUE(rig.bus.write32(kPage + 0xFFC, 1));
    ASSERT_TRUE(rig.bus.read32(kPage + 0x1004));
    // Each route asks for its own direction, then for the other one.
    const Owner::Call expected[] = {
        {0, kPage, true}, {0, kPage, false},         {0, kPage, false},
        {0, kPage, true}, {0, kPage + 0x1000, true}, {0, kPage + 0x1000, false},
    };
    ASSERT_EQ(rig.owner.calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rig.owner.calls[i].address, expected[i].address) << i;
        EXPECT_EQ(rig.owner.calls[i].read, expected[i].read) << i;
    }
    // The route of a page is kept: a second read there asks nobody.
    ASSERT_TRUE(rig.bus.read32(kPage + 0x20));
    EXPECT_EQ(rig.owner.calls.size(), std::size(expected));
    EXPECT_EQ(rig.bus.memory->seen.size(), 4u);
}

// A route holds for both directions (a grant made over it may serve the other one too) only
// where the filter sends both directions of the page to the same output.
TEST(BusRouter, ARouteHoldsForBothDirectionsWhereTheFilterSendsBothAlike) {
    struct Case {
        uint32_t read, write;  // the filter's answers
        bool isRead;           // the direction asked
        bool both;
    };
    const Case cases[] = {
        {5, 5, true, true},
        {5, 5, false, true},
        {5, 7, true, false},
        {5, 7, false, false},
        {5, 0xFFFFFFFE, true, false},
        {0xFFFFFFFE, 5, true, false},
        {0xFFFFFFFE, 0xFFFFFFFE, true, false},
    };
    for (const Case& c : cases) {
        RouterRig rig;
        rig.owner.byDirection = [&](bool read) { return read ? c.read : c.write; };
        busbench::BareRemapRequest request(kPage + 0x44, c.isRead, TransactionAttributes{});
        EXPECT_EQ(rig.router.remap(request), c.isRead ? c.read : c.write);
        EXPECT_EQ(request.bothDirections != 0, c.both)
            << c.read << " " << c.write << " read " << c.isRead;
    }
}

// A decision that depends on security, privilege or the debug attribute is made for each of
// them: a route decided for one set never serves another.
TEST(BusFilters, RoutesAreDecidedPerAttributeSet) {
    RouterRig rig;
    constexpr uint32_t kNs = TransactionAttributes::NON_SECURE;
    constexpr uint32_t kPriv = TransactionAttributes::PRIVILEGED;
    constexpr uint32_t kDebug = TransactionAttributes::DEBUG;
    // Secure, privileged or debug accesses pass; the others are refused.
    rig.owner.decide = [&](const TransactionAttributes& a) -> uint32_t {
        if (a.flags & kDebug) return 5;
        return (a.flags & kNs) || !(a.flags & kPriv) ? 0xFFFFFFFF : 5;
    };
    const Attributes secure{false, true}, nonSecure{true, true}, user{false, false};
    struct Step {
        Attributes a;
        bool debug;
        bool ok;
    };
    const Step steps[] = {
        {secure, false, true},     {nonSecure, false, false}, {secure, false, true},
        {user, false, false},      {secure, false, true},     {nonSecure, true, true},
        {nonSecure, false, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(rig.bus.read32(kPage + 0x40, steps[i].a, steps[i].debug), steps[i].ok) << i;

    SquasherRig squash;
    for (const Step& s : steps) ASSERT_TRUE(squash.bus.read32(kPage + 0x40, s.a, s.debug));
    const auto& seen = squash.bus.memory->seen;
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ((seen[i].attributes.flags & kNs) != 0, steps[i].a.nonSecure) << i;
        EXPECT_EQ((seen[i].attributes.flags & kPriv) != 0, steps[i].a.privileged) << i;
    }
}

}  // namespace bus_filters_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
