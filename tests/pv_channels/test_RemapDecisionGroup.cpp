#include <gtest/gtest.h>

#include <memory>

#include "framework/pv/mapper/RemapDecisionGroup.h"
#include "tests/pv_channels/ChannelTestDoubles.h"

using pv::AccessRead;
using pv::AccessWrite;
using pv::DecisionTicket;
using pv::TransactionRecord;
using pv::Tx_Result;
using pvtest::EventLog;

namespace {

class CountingGroup : public pv::RemapDecisionGroup {
  public:
    void allDecisionsReleased() override { ++released; }
    int released = 0;
};

// A channel routed to one endpoint over the whole space, held by its creator (a bus master)
// who watches it with `master`.
template <class Access>
struct Route {
    using ChannelType = pv::Channel<Access>;
    using Request = pv::DownstreamRequest<Access>;

    Route(EventLog& log, const std::string& name) : master(log, name), destroyed(log, name) {
        channel->reset(pv::TransactionAttributes());
        channel->addHandler(&endpoint);
        channel->addObserver(&master);
        channel->addDestroyedAndEmptyObserver(&destroyed);
    }
    ~Route() {
        if (held) drop();
    }
    void drop() {
        held = false;
        channel->removeObserver(&master);
        channel->release();
    }
    // One access; `during` runs inside it, as a mapper on the path would.
    Tx_Result access(std::function<void()> during) {
        endpoint.action = [during](Tx_Result&, Request*) { during(); };
        TransactionRecord record;
        const Tx_Result result = pvtest::issue(channel, record, 0x100);
        endpoint.action = nullptr;
        return result;
    }

    pvtest::TestObserver<Access> master;
    pvtest::TestDestroyedObserver<Access> destroyed;
    pvtest::TestEndpoint<Access> endpoint;
    ChannelType* channel = ChannelType::create();
    bool held = true;
};

using ReadRoute = Route<AccessRead>;
using WriteRoute = Route<AccessWrite>;

bool dead(const pv::Channel<AccessRead>* c) {
    return c->range.empty() && c->targetRange.empty() && c->path.empty() && c->pathState == 0;
}

}  // namespace

TEST(RemapDecisionGroup, RecordedChannelsAreRevokedTogether) {
    EventLog log;
    CountingGroup group;
    ReadRoute a(log, "a"), b(log, "b");
    const DecisionTicket ta = group.startDecision();
    const DecisionTicket tb = group.startDecision();
    EXPECT_EQ(group.census().openTickets, 2u);
    EXPECT_FALSE(group.recordDecision(a.channel, ta));
    EXPECT_FALSE(group.recordDecision(b.channel, tb));
    EXPECT_EQ(group.census().liveReadDecisions, 2u);
    EXPECT_EQ(group.census().openTickets, 0u);
    EXPECT_FALSE(group.hasAccessesInProgress());

    group.revokeDecisions();
    EXPECT_EQ(log,
              (EventLog{"a:revoked", "a:destroyedAndEmpty", "b:revoked", "b:destroyedAndEmpty"}));
    EXPECT_TRUE(dead(a.channel));
    EXPECT_TRUE(dead(b.channel));
    EXPECT_EQ(group.census().liveReadDecisions, 0u);
    EXPECT_EQ(group.census().revokeEpoch, 1u);
    EXPECT_EQ(group.census().resetEpoch, 0u);
    EXPECT_EQ(a.channel->interconnectResetCount, 0u);
    // The group goes on collecting.
    ReadRoute c(log, "c");
    EXPECT_FALSE(group.recordDecision(c.channel, group.startDecision()));
    EXPECT_EQ(group.census().liveReadDecisions, 1u);
}

TEST(RemapDecisionGroup, StaleTicketRecordedDuringAnAccessParksTheDecision) {
    for (bool reset : {false, true}) {
        EventLog log;
        CountingGroup group;
        auto route = std::make_unique<ReadRoute>(log, "m");
        pv::Channel<AccessRead>* ch = route->channel;
        bool stale = false;
        const Tx_Result result = route->access([&] {
            const DecisionTicket ticket = group.startDecision();
            // The mapper's reset arrives while the request is forwarded.
            if (reset)
                group.revokeDecisionsForReset();
            else
                group.revokeDecisions();
            stale = group.recordDecision(ch, ticket);
            EXPECT_EQ(group.census().parkedReadDecisions, 1u);
            EXPECT_EQ(group.census().liveReadDecisions, 0u);
            EXPECT_EQ(ch->destroyedAndEmptyObserverCount(), 2u);  // the master's and ours
            EXPECT_TRUE(group.hasAccessesInProgress());
            EXPECT_FALSE(ch->isValid());  // nobody may use the stale route again
        });
        EXPECT_TRUE(stale);
        EXPECT_EQ(result, reset ? Tx_Result::RESET_OCCURRED : Tx_Result::OK);
        EXPECT_EQ(ch->interconnectResetCount, reset ? 1u : 0u);
        EXPECT_EQ(log, EventLog{"m:revoked"});
        EXPECT_EQ(group.released, 0);
        // The master lets go; the channel is torn down and the parked decision goes with it.
        route->drop();
        EXPECT_EQ(group.census().parkedReadDecisions, 0u);
        EXPECT_EQ(group.released, 1);
        EXPECT_EQ(log, (EventLog{"m:revoked", "m:destroyedAndEmpty"}));
    }
}

TEST(RemapDecisionGroup, StaleTicketWithoutAccessLeavesNoDecision) {
    EventLog log;
    CountingGroup group;
    ReadRoute route(log, "m");
    const DecisionTicket ticket = group.startDecision();
    group.revokeDecisions();
    EXPECT_TRUE(group.recordDecision(route.channel, ticket));
    EXPECT_EQ(log, (EventLog{"m:revoked", "m:destroyedAndEmpty"}));
    const auto census = group.census();
    EXPECT_EQ(census.liveReadDecisions + census.parkedReadDecisions, 0u);
    EXPECT_EQ(route.channel->observerCount(), 0u);
    EXPECT_EQ(route.channel->destroyedAndEmptyObserverCount(), 0u);
    EXPECT_EQ(group.released, 1);
}

TEST(RemapDecisionGroup, EmptyRangeIsRevokedLikeAStaleTicketButNotReportedStale) {
    for (bool inAccess : {false, true}) {
        EventLog log;
        CountingGroup group;
        ReadRoute route(log, "m");
        bool stale = true;
        auto record = [&] {
            route.channel->restrictToPage(0x100);
            const pv::ChannelRanges miss{0x5000, 0x5FFF, 0, 0};
            route.channel->restrict(&miss);  // now empty
            stale = group.recordDecision(route.channel, group.startDecision());
            EXPECT_EQ(group.census().parkedReadDecisions, inAccess ? 1u : 0u);
            EXPECT_EQ(group.census().liveReadDecisions, 0u);
        };
        if (inAccess)
            route.access(record);
        else
            record();
        EXPECT_FALSE(stale);
        EXPECT_EQ(route.master.revoked, 1u);
    }
}

TEST(RemapDecisionGroup, NullChannelOnlyClosesTheTicket) {
    CountingGroup group;
    const DecisionTicket first = group.startDecision();
    const DecisionTicket second = group.startDecision();
    EXPECT_FALSE(group.recordDecision(static_cast<pv::Channel<AccessRead>*>(nullptr), first));
    EXPECT_EQ(group.census().openTickets, 1u);
    EXPECT_EQ(group.released, 0);
    group.revokeDecisions();
    // Stale, and the last open ticket: the group is idle.
    EXPECT_TRUE(group.recordDecision(static_cast<pv::Channel<AccessWrite>*>(nullptr), second));
    EXPECT_EQ(group.census().openTickets, 0u);
    EXPECT_EQ(group.released, 1);
    // A ticket recorded twice does not wrap the count.
    EXPECT_FALSE(group.recordDecision(static_cast<pv::Channel<AccessRead>*>(nullptr),
                                      group.startDecision()));
    EXPECT_FALSE(
        group.recordDecision(static_cast<pv::Channel<AccessRead>*>(nullptr), DecisionTicket{0, 1}));
    EXPECT_EQ(group.census().openTickets, 0u);
}

TEST(RemapDecisionGroup, ResetRevocationMarksLiveAndParkedChannels) {
    EventLog log;
    CountingGroup group;
    ReadRoute a(log, "a"), b(log, "b");
    WriteRoute w(log, "w");
    group.recordDecision(a.channel, group.startDecision());
    group.recordDecision(b.channel, group.startDecision());
    group.recordDecision(w.channel, group.startDecision());
    const Tx_Result result = w.access([&] {
        // The master drops the write channel mid-access: its decision parks.
        w.channel->revokeAll();
        w.channel->makeDead();
        EXPECT_EQ(group.census().parkedWriteDecisions, 1u);
        group.revokeDecisionsForReset();
    });
    EXPECT_EQ(result, Tx_Result::RESET_OCCURRED);
    EXPECT_EQ(a.channel->interconnectResetCount, 1u);
    EXPECT_EQ(b.channel->interconnectResetCount, 1u);
    EXPECT_EQ(w.channel->interconnectResetCount, 1u);
    EXPECT_TRUE(dead(a.channel));
    EXPECT_TRUE(dead(b.channel));
    EXPECT_EQ(a.master.revoked, 1u);
    EXPECT_EQ(b.master.revoked, 1u);
    EXPECT_EQ(group.census().resetEpoch, 1u);
    EXPECT_EQ(group.census().revokeEpoch, 1u);
    // The parked decision waits for the write channel to go.
    EXPECT_EQ(group.census().parkedWriteDecisions, 1u);
    EXPECT_EQ(group.released, 0);
    w.drop();
    EXPECT_EQ(group.census().parkedWriteDecisions, 0u);
    EXPECT_EQ(group.released, 1);
}

TEST(RemapDecisionGroup, RevocationOrder) {
    EventLog log;
    pv::RemapDecisionGroup group;
    ReadRoute r1(log, "r1"), r2(log, "r2");
    WriteRoute w1(log, "w1");
    pvtest::TestObserver<AccessRead> newer(log, "r1-newer");
    r1.channel->addObserver(&newer);
    group.recordDecision(r1.channel, group.startDecision());
    group.recordDecision(w1.channel, group.startDecision());
    group.recordDecision(r2.channel, group.startDecision());
    group.revokeDecisions();
    // Reads before writes, oldest decision first, a channel's own observers newest first.
    EXPECT_EQ(log, (EventLog{"r1-newer:revoked", "r1:revoked", "r1:destroyedAndEmpty", "r2:revoked",
                             "r2:destroyedAndEmpty", "w1:revoked", "w1:destroyedAndEmpty"}));
}

TEST(RemapDecisionGroup, ChannelRecordedTwiceInOneOrTwoGroups) {
    EventLog log;
    CountingGroup group, other;
    ReadRoute shared(log, "s"), next(log, "n");
    group.recordDecision(shared.channel, group.startDecision());
    group.recordDecision(shared.channel, group.startDecision());
    group.recordDecision(next.channel, group.startDecision());
    other.recordDecision(shared.channel, other.startDecision());
    EXPECT_EQ(group.census().liveReadDecisions, 3u);
    // The holder was the first to watch the channel, so it is told last: by then neither of the
    // group's decisions on it is left.
    uint32_t liveWhenTold = 0;
    shared.master.onRevoked = [&](pv::Channel<AccessRead>*) {
        liveWhenTold = group.census().liveReadDecisions;
    };
    group.revokeDecisions();
    // The second decision and the other group's left through channelRevoked; the loop went
    // on to the next channel.
    EXPECT_EQ(group.census().liveReadDecisions, 0u);
    EXPECT_EQ(other.census().liveReadDecisions, 0u);
    EXPECT_EQ(other.released, 1);
    EXPECT_EQ(liveWhenTold, 1u);  // the next channel's
    EXPECT_EQ(shared.master.revoked, 1u);
    EXPECT_EQ(next.master.revoked, 1u);
    EXPECT_EQ(shared.channel->observerCount(), 0u);
}

TEST(RemapDecisionGroup, ChannelRevokedBySomeoneElse) {
    {
        EventLog log;
        CountingGroup group;
        ReadRoute route(log, "m");
        group.recordDecision(route.channel, group.startDecision());
        route.channel->revokeAll();  // the master drops it while idle
        EXPECT_EQ(group.census().liveReadDecisions, 0u);
        EXPECT_EQ(group.released, 1);
    }
    {
        EventLog log;
        CountingGroup group;
        auto route = std::make_unique<ReadRoute>(log, "m");
        group.recordDecision(route->channel, group.startDecision());
        route->access([&] {
            route->channel->revokeAll();
            EXPECT_EQ(group.census().parkedReadDecisions, 1u);
            EXPECT_TRUE(group.hasAccessesInProgress());
        });
        EXPECT_FALSE(group.hasAccessesInProgress());
        EXPECT_EQ(group.released, 0);
        route->channel->revokeAll();  // revoked again while idle: the parked decision goes
        EXPECT_EQ(group.census().parkedReadDecisions, 0u);
        EXPECT_EQ(group.released, 1);
    }
}

TEST(RemapDecisionGroup, HolderLettingGoDuringGroupRevocation) {
    EventLog log;
    pv::RemapDecisionGroup group;
    auto route = std::make_unique<ReadRoute>(log, "m");
    group.recordDecision(route->channel, group.startDecision());
    // The master drops its only reference while being told: the group still empties the
    // channel before it goes.
    route->master.onRevoked = [&](pv::Channel<AccessRead>*) {
        route->held = false;
        route->channel->release();
    };
    group.revokeDecisions();
    EXPECT_EQ(log, (EventLog{"m:revoked", "m:destroyedAndEmpty"}));
    EXPECT_EQ(route->destroyed.told, 1u);
}

TEST(RemapDecisionGroup, DestroyingTheGroup) {
    EventLog log;
    ReadRoute live(log, "l");
    WriteRoute parked(log, "p");
    auto group = std::make_unique<CountingGroup>();
    group->recordDecision(live.channel, group->startDecision());
    group->recordDecision(parked.channel, group->startDecision());
    parked.access([&] {
        parked.channel->revokeAll();
        parked.channel->makeDead();
    });
    ASSERT_EQ(group->census().parkedWriteDecisions, 1u);
    ASSERT_EQ(parked.channel->destroyedAndEmptyObserverCount(), 2u);
    group.reset();
    // Live decisions revoked; the parked one deleted and gone from its channel.
    EXPECT_TRUE(dead(live.channel));
    EXPECT_EQ(live.master.revoked, 1u);
    EXPECT_EQ(parked.channel->destroyedAndEmptyObserverCount(), 1u);
    EXPECT_EQ(parked.destroyed.told, 0u);
    // The channels outlive the group; tearing them down calls into nothing that is gone.
}

namespace {

// The masters told of a revocation, in the order they were told.
std::vector<std::string> revokedOnly(const EventLog& log) {
    std::vector<std::string> names;
    for (const std::string& event : log) {
        const size_t colon = event.find(':');
        if (event.compare(colon, std::string::npos, ":revoked") == 0)
            names.push_back(event.substr(0, colon));
    }
    return names;
}

// Routes whose channels lie at irregular distances on the heap, as a running system's do.
struct Routes {
    std::vector<std::unique_ptr<ReadRoute>> routes;
    std::vector<std::unique_ptr<char[]>> spacers;

    std::unique_ptr<ReadRoute>& operator[](size_t i) { return routes[i]; }
    size_t size() const { return routes.size(); }
    auto begin() { return routes.begin(); }
    auto end() { return routes.end(); }
};

Routes makeRoutes(EventLog& log, const std::string& prefix, int count) {
    Routes made;
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
        made.routes.push_back(std::make_unique<ReadRoute>(log, prefix + std::to_string(i)));
        seed = seed * 1103515245u + 12345u;
        made.spacers.push_back(std::make_unique<char[]>(16 + (seed >> 16) % 700));
    }
    return made;
}

}  // namespace

TEST(RemapDecisionGroup, RevocationWalkMeetsRemovalsAndNewDecisions) {
    EventLog log;
    CountingGroup group;
    auto routes = makeRoutes(log, "r", 10);
    auto added = makeRoutes(log, "n", 50);
    for (auto& r : routes) group.recordDecision(r->channel, group.startDecision());
    // While the walk tells r0: a later channel goes out of order, and many more are recorded.
    routes[0]->master.onRevoked = [&](pv::Channel<AccessRead>*) {
        routes[5]->channel->revokeAll();
        for (auto& n : added) group.recordDecision(n->channel, group.startDecision());
        EXPECT_EQ(group.census().liveReadDecisions, 8u + 50u);
    };
    // While it tells r3: the last channel and the next one in line go.
    routes[3]->master.onRevoked = [&](pv::Channel<AccessRead>*) {
        routes[9]->channel->revokeAll();
        routes[4]->channel->revokeAll();
    };
    group.revokeDecisions();
    std::vector<std::string> expected{"r0", "r5", "r1", "r2", "r3", "r9", "r4", "r6", "r7", "r8"};
    for (int i = 0; i < 50; ++i) expected.push_back("n" + std::to_string(i));
    EXPECT_EQ(revokedOnly(log), expected);
    EXPECT_EQ(group.census().liveReadDecisions, 0u);
    for (auto& n : added) EXPECT_TRUE(dead(n->channel));
}

TEST(RemapDecisionGroup, ChannelsRevokedOutOfOrderLeaveTheRestInOrder) {
    // Sizes around the points where the group's storage grows and closes its holes.
    for (int count : {3, 9, 40, 700}) {
        SCOPED_TRACE(count);
        EventLog log;
        CountingGroup group;
        auto routes = makeRoutes(log, "r", count);
        for (auto& r : routes) group.recordDecision(r->channel, group.startDecision());
        // Out of order: a scattered two thirds, then the first few.
        std::vector<bool> gone(size_t(count), false);
        for (int step = 0; step < count; ++step) {
            const int i = int((uint64_t(step) * 7919u) % uint64_t(count));
            if (i % 3 != 0 || i < 2) {
                routes[size_t(i)]->channel->revokeAll();
                gone[size_t(i)] = true;
            }
        }
        uint32_t left = 0;
        for (bool g : gone) left += g ? 0u : 1u;
        ASSERT_EQ(group.census().liveReadDecisions, left);
        // Recorded after the gaps: they come after every older decision.
        auto later = makeRoutes(log, "l", count / 2 + 1);
        for (auto& r : later) group.recordDecision(r->channel, group.startDecision());
        log.clear();
        group.revokeDecisions();
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i)
            if (!gone[size_t(i)]) expected.push_back("r" + std::to_string(i));
        for (size_t i = 0; i < later.size(); ++i) expected.push_back("l" + std::to_string(i));
        EXPECT_EQ(revokedOnly(log), expected);
        EXPECT_EQ(group.census().liveReadDecisions, 0u);
        for (size_t i = 0; i < routes.size(); ++i) EXPECT_EQ(routes[i]->master.revoked, 1u) << i;
        // Told only when the last decision left through its channel.
        EXPECT_EQ(group.released, left == 0 ? 1 : 0);
    }
}

TEST(RemapDecisionGroup, ChannelRecordedTwiceParksTwiceDuringAnAccess) {
    EventLog log;
    CountingGroup group;
    auto route = std::make_unique<ReadRoute>(log, "m");
    ReadRoute after(log, "a");
    group.recordDecision(route->channel, group.startDecision());
    group.recordDecision(after.channel, group.startDecision());
    group.recordDecision(route->channel, group.startDecision());
    route->access([&] {
        group.revokeDecisions();
        EXPECT_EQ(group.census().parkedReadDecisions, 2u);
        EXPECT_EQ(group.census().liveReadDecisions, 0u);
        EXPECT_EQ(route->channel->destroyedAndEmptyObserverCount(), 3u);
    });
    EXPECT_EQ(revokedOnly(log), (std::vector<std::string>{"m", "a"}));
    EXPECT_EQ(group.released, 0);
    route->drop();
    EXPECT_EQ(group.census().parkedReadDecisions, 0u);
    EXPECT_EQ(group.released, 1);
}
