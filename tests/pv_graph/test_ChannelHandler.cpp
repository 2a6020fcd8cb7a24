// Channel handlers driven through a test mapper and test intermediaries derived from the real
// intermediary base: grants, resets, revocations and range invalidations on both channels.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "tests/pv_graph/GraphBench.h"

namespace test_channel_handler {

using pv::AccessRead;
using pv::Tx_Result;
using ReadChannel = pv::Channel<AccessRead>;
using ReadRequest = pv::DownstreamRequest<AccessRead>;
using Handler = pv::ChannelHandler<AccessRead>;
using Range = tq::range_t<uint64_t>;

// The registry that every handler of a TestMapper is constructed with. Calling resetOccurred or
// invalidateRange on it is how a test plays the part of the mapper and reaches the handlers
// already made.
struct MapperRegistry : pv::ChannelHandlerBase::Observer {
    uint32_t resets = 0;
    void resetSeen(bool, bool, bool) override { ++resets; }
};

// The part of a mapper that routes every access through a channel handler.
struct TestMapper {
    pv::Bus in, out;
    MapperRegistry registry;
    // Read only while a handler is being made, so it must be set before the first access that
    // reaches the mapper. Left null, the handler gets neither an intermediary nor an
    // intermediary's registry.
    pv::RemapTransactionIntermediary* hook = nullptr;
    // Borrowed pointer to the newest handler, overwritten by every access that arrives at the
    // port. It is usable only while something else, normally the upstream channel, still keeps
    // that handler.
    Handler* last = nullptr;

    TestMapper() { in.doReadAccess.bindMember<&TestMapper::doReadAccess>(this); }
    Tx_Result doReadAccess(ReadRequest* request) {
        pv::RemapRequestAttributes decision;
        decision.attributes = request->channel->attributes;
        decision.address = request->address;
        // Only the base of the 4 KiB page goes in here: a request at 0x1010 gives 0x1000, while
        // decision.address keeps the full 0x1010.
        decision.remappedAddress = request->address & ~uint64_t(0xFFF);
        decision.isRead = 1;
        Handler* h = new Handler(&registry, hook ? hook->registry() : nullptr, &out,
                                 request->channel, decision, hook);
        last = h;
        Tx_Result result = Tx_Result::Undefined;
        // With a non-empty range the handler is added to the upstream channel and the access is
        // run again through that channel, so later accesses find the handler without coming back
        // here. With an empty range the handler serves this one request and is not added.
        if (!request->channel->range.empty()) {
            request->channel->addHandler(h);
            request->channel->access(result, request, true);
        } else {
            request->forwardToPath(result, h);
        }
        // Setup is finished only after the first access has returned. The context is released last
        // because the handler may be gone once this function gives up its hold, so nothing may use
        // h after that.
        h->finishSetup();
        h->releaseContext();
        return result;
    }
};

// The real endpoint: narrows the channel to its window, becomes the path's endpoint and grants
// its memory when asked.
struct GrantingSlave : ReadChannel::Handler {
    pv::Bus port;
    uint8_t memory[0x2000] = {};
    uint64_t windowFirst = 0, windowLast = 0xFFF;  // within the page-aligned 8 KiB at 0x1000
    // An access that arrives at the port raises routed, and one that reaches handle raises served.
    // Two reads over one kept route therefore give 1 and 2.
    uint32_t routed = 0, served = 0;
    // Starts at a value that is neither 0 nor 1, so a slave that was never reached cannot pass for
    // one that saw the flag clear or set.
    uint8_t grantRequestedSeen = 0xFF;
    // Runs inside handle, after a grant has been filled in and before the result is written, which
    // lets a test reset or revoke in the middle of an access.
    std::function<void(ReadRequest*)> during;

    GrantingSlave() { port.doReadAccess.bindMember<&GrantingSlave::doReadAccess>(this); }
    Tx_Result doReadAccess(ReadRequest* request) {
        ++routed;
        // Both ends are inclusive: the default window becomes 0x1000 to 0x1FFF. The window fields
        // are applied to a channel only here, so changing them between reads narrows nothing until
        // a new route is opened.
        const pv::ChannelRanges w{0x1000 + windowFirst, 0x1000 + windowLast, 0x1000 + windowFirst,
                                  0};
        request->channel->restrict(&w);
        Tx_Result out = Tx_Result::Undefined;
        request->forwardToPath(out, this);
        return out;
    }
    void handle(Tx_Result& out, ReadRequest* request) override {
        ++served;
        pv::TransactionRecord* t = request->transaction;
        grantRequestedSeen = t->grantRequested;
        if (t->grantRequested) {
            // The pointer belongs to the first address of grantRange, not to the requested
            // address. A read at 0x1010 with windowFirst 0 still returns the start of memory,
            // which stands for 0x1000.
            t->readHostPointer = memory + (windowFirst);
            t->grantRange = Range(0x1000 + windowFirst, 0x1000 + windowLast);
        }
        if (during) during(request);
        out = Tx_Result::OK;
    }
};

// Registered twice on the requester's channel, as channel observer and as master observer. Losing
// the whole channel and losing part of its range are recorded separately, so a test can tell one
// from the other.
struct UpstreamWatch : ReadChannel::Observer, pv::BusMasterObserver {
    uint32_t revoked = 0, resets = 0;
    std::vector<Range> invalidated;
    void channelRevoked(ReadChannel*) override { ++revoked; }
    void rangeInvalidated(Range r) override { invalidated.push_back(r); }
    void resetSeen(bool, bool, bool) override { ++resets; }
};

// An intermediary that passes every access on, with or without grants.
struct PassingIntermediary : pv::RemapTransactionIntermediary {
    bool allowGrant = false;
    uint32_t reads = 0, ended = 0;
    void read(Tx_Result& out, uint64_t address, pv::TransactionRecord* t,
              pv::RemapContextTransactionGenerator* g) override {
        ++reads;
        g->issueDownstream(out, address, t, allowGrant);
    }
    void write(Tx_Result& out, uint64_t, pv::TransactionRecord*,
               pv::RemapContextTransactionGenerator*) override {
        // Writes are answered here and nothing is issued downstream; the tests in this file only
        // read.
        out = Tx_Result::ABORT;
    }
    void contextEnded(pv::RemapContextTransactionGenerator*) override { ++ended; }
};

// A requester with one channel through the mapper to the slave.
struct Path {
    TestMapper mapper;
    GrantingSlave slave;
    pv::Bus requesterPort;
    pv::forward_downstream_handler_t<AccessRead> toMapper{&requesterPort};
    ReadChannel* up = ReadChannel::create();
    UpstreamWatch watch;
    pv::TransactionRecord record;
    uint8_t data[8] = {};

    Path() {
        EXPECT_TRUE(requesterPort.connectTo(&mapper.in));
        EXPECT_TRUE(mapper.out.connectTo(&slave.port));
        // Makes toMapper the start of the path, so the first access leaves through requesterPort
        // and enters the mapper's port. Both connections above have to exist by then.
        up->reset(pv::TransactionAttributes(), &toMapper);
        up->addObserver(&watch);
        up->addMasterObserver(&watch);
        record.data = data;
        record.setWidthFromBytes(4);
    }
    // This body runs before any member is destroyed, so the watch, the mapper and the slave still
    // exist while the channel lets go of its path. The observers come off first and hear nothing
    // of the release.
    ~Path() {
        up->removeObserver(&watch);
        up->removeMasterObserver(&watch);
        up->release();
    }
    Tx_Result read(uint64_t address, bool wantGrant) {
        // One record serves every read of a path, so the grant request and the beat count are set
        // afresh each time; otherwise a second read would start with the progress of the first.
        record.requestGrant(wantGrant, false);
        record.beatsDone = 0;
        return pvgraph::issueOn(up, record, address);
    }
};

TEST(ChannelHandler, WithoutAHookNoGrantPassesAndTheRouteIsKept) {
    Path p;
    EXPECT_EQ(p.read(0x1010, true), Tx_Result::OK);
    // The requester did ask for a grant, so the 0 shows that the request was taken out on the way
    // down, not that it was never made.
    EXPECT_EQ(p.slave.grantRequestedSeen, 0);
    EXPECT_EQ(p.record.grantedReadHostPointer(), nullptr);
    Handler* h = p.mapper.last;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->state(), Handler::SET_UP);
    ASSERT_NE(h->downstreamChannel(), nullptr);
    EXPECT_EQ(h->promisedRange(), Range(0x1000, 0x1FFF));
    EXPECT_EQ(p.up->range, Range(0x1000, 0x1FFF));

    // The next access goes through the handler straight to the adopted endpoint.
    EXPECT_EQ(p.read(0x1020, true), Tx_Result::OK);
    EXPECT_EQ(p.slave.routed, 1u);
    EXPECT_EQ(p.slave.served, 2u);
    EXPECT_EQ(p.record.grantedReadHostPointer(), nullptr);
}

TEST(ChannelHandler, GrantAllowedByTheIntermediaryAndRevokedFromBelowOverTheSameRange) {
    Path p;
    PassingIntermediary gate;
    gate.allowGrant = true;
    p.mapper.hook = &gate;
    EXPECT_EQ(p.read(0x1010, true), Tx_Result::OK);
    EXPECT_EQ(gate.reads, 1u);
    EXPECT_EQ(p.slave.grantRequestedSeen, 1);
    EXPECT_EQ(p.record.grantedReadHostPointer(), p.slave.memory);
    Handler* h = p.mapper.last;
    ASSERT_NE(h->downstreamChannel(), nullptr);
    ASSERT_TRUE(p.up->directAccessGranted);

    // A 1 KiB piece inside the granted 0x1000 to 0x1FFF. It must arrive upstream with the same
    // bounds and as a range invalidation only, with no revocation of the whole channel.
    h->downstreamChannel()->revokeRange(Range(0x1400, 0x17FF));
    ASSERT_EQ(p.watch.invalidated.size(), 1u);
    EXPECT_EQ(p.watch.invalidated[0], Range(0x1400, 0x17FF));
    EXPECT_EQ(p.watch.revoked, 0u);
}

TEST(ChannelHandler, AMapperResetDuringAnAccessAnswersResetOccurredUpstream) {
    Path p;
    // The slave still answers OK after this, so the RESET_OCCURRED expected below has to come from
    // the handler noticing the reset, not from the endpoint.
    p.slave.during = [&](ReadRequest*) { p.mapper.registry.resetOccurred(); };
    const uint16_t before = p.up->slaveResetCount;
    EXPECT_EQ(p.read(0x1010, false), Tx_Result::RESET_OCCURRED);
    EXPECT_EQ(p.up->slaveResetCount, before + 1);
    // The nested access of the mapper and the outer one both see the change.
    EXPECT_GE(p.watch.resets, 1u);
    Handler* h = p.mapper.last;
    EXPECT_EQ(h->resetCount(), 1u);
    EXPECT_EQ(h->downstreamChannel(), nullptr);  // reset during its first access: not adopted

    // With the channel adopted, a reset bumps the downstream master counter as well.
    p.slave.during = nullptr;
    // h is not fetched again: the same handler stays on the upstream path and opens a downstream
    // channel on this second read.
    EXPECT_EQ(p.read(0x1010, false), Tx_Result::OK);
    ASSERT_NE(h->downstreamChannel(), nullptr);
    const uint16_t masterBefore = h->downstreamChannel()->masterResetCount;
    p.mapper.registry.resetOccurred();
    EXPECT_EQ(h->downstreamChannel()->masterResetCount, masterBefore + 1);
}

TEST(ChannelHandler, InvalidationAndTheWindowPromisedUpstream) {
    Path p;
    p.slave.windowLast = 0x1FFF;  // the first route covers 0x1000..0x2FFF
    p.slave.windowFirst = 0;
    EXPECT_EQ(p.read(0x1010, false), Tx_Result::OK);
    Handler* h = p.mapper.last;
    EXPECT_EQ(h->promisedRange(), Range(0x1000, 0x2FFF));
    ReadChannel* first = h->downstreamChannel();
    ASSERT_NE(first, nullptr);

    // Size 0 counts and revokes nothing.
    p.mapper.registry.invalidateRange(0x1000, 0);
    EXPECT_EQ(h->invalidationCount(), 1u);
    EXPECT_EQ(h->downstreamChannel(), first);
    // Outside the route: counted, nothing revoked.
    p.mapper.registry.invalidateRange(0x8000, 0x1000);
    EXPECT_EQ(h->downstreamChannel(), first);
    // Overlapping: revoked, the next access opens a new one.
    p.mapper.registry.invalidateRange(0x2000, 0x10);
    EXPECT_EQ(h->invalidationCount(), 3u);
    EXPECT_EQ(h->downstreamChannel(), nullptr);

    // The new route covers less than promised: the upstream channel is revoked.
    p.slave.windowLast = 0xFFF;
    // The promise upstream still reaches 0x2FFF but the new route ends at 0x1FFF, so an access to
    // 0x2000 would no longer be covered. The read that brings this to light still succeeds; the
    // revocation affects later ones.
    EXPECT_EQ(p.read(0x1010, false), Tx_Result::OK);
    ASSERT_NE(h->downstreamChannel(), nullptr);
    EXPECT_EQ(h->downstreamChannel()->range, Range(0x1000, 0x1FFF));
    EXPECT_EQ(p.watch.revoked, 1u);
    EXPECT_FALSE(p.up->isValid());
}

TEST(ChannelHandler, RevokedDuringItsFirstAccessTheDownstreamChannelIsNotAdopted) {
    Path p;
    PassingIntermediary gate;
    gate.allowGrant = true;
    p.mapper.hook = &gate;
    // The slave has already written its grant into the record when this runs, so the null pointer
    // expected below means that the grant was withdrawn again, even though the read itself answers
    // OK.
    p.slave.during = [](ReadRequest* request) { request->channel->revokeAll(); };
    EXPECT_EQ(p.read(0x1010, true), Tx_Result::OK);
    EXPECT_EQ(p.mapper.last->downstreamChannel(), nullptr);
    EXPECT_EQ(p.record.grantedReadHostPointer(), nullptr);
}

TEST(ChannelHandler, DestroyingTheIntermediaryReleasesEveryHandler) {
    Path a, b;
    auto gate = std::make_unique<PassingIntermediary>();
    a.mapper.hook = gate.get();
    b.mapper.hook = gate.get();
    EXPECT_EQ(a.read(0x1010, false), Tx_Result::OK);
    EXPECT_EQ(b.read(0x1010, false), Tx_Result::OK);
    // Each path has its own mapper registry, but both handlers also sit in the registry of the
    // shared intermediary, hence two entries.
    EXPECT_EQ(gate->registry()->entryCount(), 2u);
    // From here on both hooks and both last pointers are stale, so the checks look only at the
    // channels and the mapper registries, and no further read may be issued.
    gate.reset();
    // Each upstream channel is revoked; being idle, it lets its handler go at once.
    EXPECT_EQ(a.watch.revoked, 1u);
    EXPECT_EQ(b.watch.revoked, 1u);
    EXPECT_FALSE(a.up->isValid());
    EXPECT_TRUE(a.up->path.empty());
    EXPECT_EQ(a.mapper.registry.entryCount(), 0u);
    EXPECT_EQ(b.mapper.registry.entryCount(), 0u);
}

TEST(ChannelHandler, ADeadContextAnswersAbortWithoutTouchingTheBus) {
    struct Holding : PassingIntermediary {
        pv::RemapContextTransactionGenerator* held = nullptr;
        void read(Tx_Result& out, uint64_t address, pv::TransactionRecord* t,
                  pv::RemapContextTransactionGenerator* g) override {
            if (!held) {
                held = g;
                // Set before issueDownstream is called, so the very first access is already
                // refused and the slave's port is never reached.
                g->abortContext = 1;
                // Keeps the context alive after the mapper has released its own hold, so that the
                // test can still inspect it. The releaseContext at the end of the test is the
                // counterpart.
                g->retainContext();
            }
            g->issueDownstream(out, address, t, false);
        }
    };
    Path p;
    Holding gate;
    p.mapper.hook = &gate;
    EXPECT_EQ(p.read(0x1010, false), Tx_Result::ABORT);
    EXPECT_EQ(p.slave.routed, 0u);
    EXPECT_TRUE(p.mapper.last->isDead());
    gate.held->releaseContext();
}

// A registry entry that records what reaches it.
struct FakeHandler : pv::ChannelHandlerBase {
    // Shared by all the fakes of a test, so it shows the order in which a walk visits them, not
    // just who was visited.
    std::vector<int>* trace;
    int id;
    FakeHandler(std::vector<int>* t, int i) : trace(t), id(i) {}
    // A negative id marks this call and a positive one an invalidation. Ids must start at 1, since
    // 0 would look the same in both cases.
    void intermediaryGone() override { trace->push_back(-id); }
    void invalidateRange(uint64_t, uint64_t) override { trace->push_back(id); }
    void resetOccurred() override {}
};

TEST(ChannelHandlerRegistry, OverflowEntriesFreeListAndWalksThatSkipRemovedEntries) {
    std::vector<int> trace;
    std::vector<std::unique_ptr<FakeHandler>> h;
    for (int i = 0; i < 6; ++i) h.emplace_back(new FakeHandler(&trace, i + 1));
    pv::ChannelHandlerBase::Observer registry;
    std::vector<uint64_t> index;
    for (auto& f : h) index.push_back(registry.registerHandler(f.get()));
    EXPECT_EQ(index, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(registry.usesOverflow());
    EXPECT_EQ(registry.handlerAt(4), h[4].get());

    registry.unregisterHandler(1);
    registry.unregisterHandler(4);
    EXPECT_EQ(registry.freeCount(), 2u);
    EXPECT_EQ(registry.handlerAt(4), nullptr);
    registry.invalidateRange(0, 1);
    // Index i holds id i + 1, so freeing indices 1 and 4 removes ids 2 and 5 from the walk.
    EXPECT_EQ(trace, (std::vector<int>{1, 3, 4, 6}));

    // The most recently freed entry is reused first; removing the last entry shortens the table.
    FakeHandler late(&trace, 7);
    // Index 1 was freed first and 4 second, so 4 is handed out and 1 stays free in the middle of
    // the table.
    EXPECT_EQ(registry.registerHandler(&late), 4u);
    registry.unregisterHandler(5);
    EXPECT_EQ(registry.entryCount(), 5u);

    // A handler added during a walk is visited by it.
    struct Adding : FakeHandler {
        pv::ChannelHandlerBase::Observer* r;
        FakeHandler* extra;
        Adding(std::vector<int>* t, pv::ChannelHandlerBase::Observer* reg, FakeHandler* e)
            : FakeHandler(t, 8), r(reg), extra(e) {}
        void invalidateRange(uint64_t, uint64_t) override {
            trace->push_back(id);
            // The comma keeps both actions under the if. Clearing extra makes sure that a later
            // walk does not register the same handler twice.
            if (extra) r->registerHandler(extra), extra = nullptr;
        }
    };
    FakeHandler appended(&trace, 9);
    Adding adding(&trace, &registry, &appended);
    registry.registerHandler(&adding);  // reuses entry 1
    trace.clear();
    registry.invalidateRange(0, 1);
    // The table reads 1, 8, 3, 4, 7 when the walk starts. The handler at index 1 appends id 9 at
    // index 5 while the walk is running, and the walk still gets there.
    EXPECT_EQ(trace, (std::vector<int>{1, 8, 3, 4, 7, 9}));

    // Freeing every entry empties the table.
    for (uint64_t i = 0; i < 6; ++i) registry.unregisterHandler(i);
    // Indices 0 to 4 are freed while index 5 is still in use. Removing that last one has to drop
    // the free entries along with it, which is why the free count ends at 0 and not 5.
    EXPECT_EQ(registry.entryCount(), 0u);
    EXPECT_EQ(registry.freeCount(), 0u);
}

}  // namespace test_channel_handler
