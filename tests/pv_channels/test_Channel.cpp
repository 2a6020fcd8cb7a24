/*
 * Checks how a channel routes accesses, translates addresses and grants, and notifies its
 * observers. Most tests start from a RoutedChannel and send a request with pvtest::issue; the
 * endpoint's action then changes the channel in the middle of the access. Results are read from
 * the channel's fields, the doubles' counters and the order of entries in an EventLog. Channel
 * observers still registered at teardown are told then, so they must outlive the channel or be
 * removed first. Tests that need control over references or nesting call access() directly.
 */
#include <gtest/gtest.h>

#include "framework/pv/bus/Channel.h"
#include "tests/pv_channels/ChannelTestDoubles.h"

using pv::AccessRead;
using pv::AccessWrite;
using pv::ChannelRanges;
using pv::TransactionRecord;
using pv::Tx_Result;
using Range = tq::range_t<uint64_t>;
using ReadChannel = pv::Channel<AccessRead>;
using WriteChannel = pv::Channel<AccessWrite>;
using Endpoint = pvtest::TestEndpoint<AccessRead>;
using Node = pvtest::TestPathNode<AccessRead>;
using Observer = pvtest::TestObserver<AccessRead>;
using Destroyed = pvtest::TestDestroyedObserver<AccessRead>;
using pvtest::EventLog;
using pvtest::TestMasterObserver;

namespace {

// A read channel routed to one endpoint over the whole space. Holds the creator's reference
// until the test drops it.
struct RoutedChannel {
    Endpoint endpoint;
    ReadChannel* channel = ReadChannel::create();
    // True while the creator's reference is still owed; it keeps the destructor from releasing a
    // second time after drop().
    bool held = true;

    // A new channel has an empty range, so reset() has to open it to the whole space before the
    // endpoint is routed.
    RoutedChannel() {
        channel->reset(pv::TransactionAttributes());
        channel->addHandler(&endpoint);
    }
    // The release runs in the destructor body, before the endpoint member is destroyed, so the
    // channel never outlives its handler through this reference.
    ~RoutedChannel() {
        if (held) channel->release();
    }
    // May be called once only. The flag is cleared first because the release can tear the channel
    // down and run observers; afterwards the channel pointer must not be used unless another
    // reference is held.
    void drop() {
        held = false;
        channel->release();
    }
    // Holder range first..last, seen by the endpoint at targetFirst onwards.
    void narrow(uint64_t first, uint64_t last, uint64_t targetFirst) {
        // Right after reset() holder and target addresses are equal, so first..last can be given
        // as a target window. The last field may stay 0, because the target's end follows from the
        // length: 0x1000..0x1FFF placed at 0x5000 ends at 0x5FFF.
        const ChannelRanges window{first, last, targetFirst, 0};
        channel->restrict(&window);
    }
};

}  // namespace

TEST(Channel, NewChannelAndResetStates) {
    ReadChannel* c = ReadChannel::create();
    EXPECT_TRUE(c->range.empty());
    // Empty is stored as 1..0, with first above last, since 0..0 would still contain one address.
    EXPECT_EQ(c->range, Range(1, 0));
    EXPECT_EQ(c->targetRange, Range(1, 0));
    EXPECT_EQ(c->attributes.masterId, 0xFFFFFFFFu);
    EXPECT_EQ(c->useCount, 1u);
    EXPECT_EQ(c->crossGrantAllowed, 1);
    EXPECT_EQ(c->monitoredPageBase, 1u);
    EXPECT_EQ(c->pathState, ReadChannel::PATH_OPEN);
    EXPECT_FALSE(c->isValid());

    Endpoint placeholder, first, second;
    pv::TransactionAttributes attributes;
    attributes.masterId = 7;
    static const uint8_t identity[24] = {};
    // Set only so that the reset below can be seen clearing it; no access runs through this table.
    c->opcodeMap = identity;
    c->reset(attributes, &placeholder);
    EXPECT_TRUE(c->range.isWhole());
    EXPECT_TRUE(c->targetRange.isWhole());
    EXPECT_EQ(c->pathState, ReadChannel::PATH_PLACEHOLDER);
    EXPECT_EQ(c->attributes.masterId, 7u);
    EXPECT_EQ(c->opcodeMap, nullptr);
    EXPECT_EQ(c->useCount, 1u);
    // A placeholder is replaced rather than extended, so the path stays one handler long. The new
    // handler is provisional, which lets the next addHandler() replace it in turn.
    c->addHandler(&first);
    ASSERT_EQ(c->path.size(), 1u);
    EXPECT_EQ(c->path[0], &first);
    EXPECT_EQ(c->pathState, ReadChannel::PATH_PROVISIONAL);
    c->addHandler(&second);
    ASSERT_EQ(c->path.size(), 1u);
    EXPECT_EQ(c->path[0], &second);
    EXPECT_TRUE(c->isValid());

    // Without an initial handler there is no route until one is added.
    c->reset(attributes);
    EXPECT_EQ(c->pathState, ReadChannel::PATH_OPEN);
    EXPECT_TRUE(c->path.empty());
    EXPECT_FALSE(c->isValid());
    c->release();
}

TEST(Channel, ResetTellsObserversThatTheOldRouteIsGone) {
    EventLog log;
    ReadChannel* c = ReadChannel::create();
    Observer o(log, "o");
    Destroyed d(log, "d");
    c->addObserver(&o);
    c->addDestroyedAndEmptyObserver(&d);
    c->reset(pv::TransactionAttributes());
    // Observers hear of the revocation first. Destroyed-and-empty follows in the same reset
    // because no access is in progress.
    EXPECT_EQ(log, (EventLog{"o:revoked", "d:destroyedAndEmpty"}));
    EXPECT_EQ(c->observerCount(), 0u);
    c->release();
    EXPECT_EQ(log.size(), 2u);  // nobody left to tell at teardown
}

TEST(Channel, AccessTranslatesAndCountsTheAccessInProgress) {
    RoutedChannel rc;
    rc.narrow(0x1000, 0x1FFF, 0x5000);
    EXPECT_EQ(rc.channel->range, Range(0x1000, 0x1FFF));
    EXPECT_EQ(rc.channel->targetRange, Range(0x5000, 0x5FFF));
    rc.endpoint.result = Tx_Result::DECODEABORT;
    TransactionRecord record;
    // The endpoint sees the offset within the holder range added to the target's start: 0x1234 -
    // 0x1000 + 0x5000 = 0x5234.
    EXPECT_EQ(pvtest::issue(rc.channel, record, 0x1234), Tx_Result::DECODEABORT);
    EXPECT_EQ(rc.endpoint.lastAddress, 0x5234u);
    // The position has already moved past the endpoint when it is called, so the handler at index
    // 0 sees 1.
    EXPECT_EQ(rc.endpoint.lastPathPosition, 1u);
    EXPECT_EQ(rc.endpoint.accessesInProgressSeen, 1u);
    EXPECT_EQ(rc.channel->useCount, 1u);
}

TEST(Channel, RestrictNarrowsAndRebases) {
    struct Case {
        // The window is in the channel's present target space, and its targetFirst is where
        // window.first lands afterwards. For 0x5800..0x6FFF moved to 0, the overlap with
        // 0x5000..0x5FFF is 0x5800..0x5FFF; the holder keeps 0x1800..0x1FFF and the target becomes
        // 0..0x7FF. For 0x0..0x53FF moved to 0, the overlap starts 0x5000 into the window, so the
        // target stays at 0x5000.
        ChannelRanges window;
        Range range, target;
    };
    // Each case starts from range 0x1000..0x1FFF seen as target 0x5000..0x5FFF.
    const Case cases[] = {
        {{0x5800, 0x6FFF, 0x0, 0}, {0x1800, 0x1FFF}, {0x0, 0x7FF}},
        {{0x0, 0x53FF, 0x0, 0}, {0x1000, 0x13FF}, {0x5000, 0x53FF}},
        {{0x5400, 0x54FF, 0x5400, 0}, {0x1400, 0x14FF}, {0x5400, 0x54FF}},
        {{0x6000, 0x6FFF, 0x0, 0}, {1, 0}, {1, 0}},  // misses: both empty
    };
    for (const Case& c : cases) {
        EventLog log;
        Observer o(log, "o");  // outlives the channel, which tells it at teardown
        RoutedChannel rc;
        rc.narrow(0x1000, 0x1FFF, 0x5000);
        rc.channel->addObserver(&o);
        rc.channel->restrict(&c.window);
        EXPECT_EQ(rc.channel->range, c.range) << std::hex << c.window.first;
        EXPECT_EQ(rc.channel->targetRange, c.target) << std::hex << c.window.first;
        // A window that misses the channel altogether is reported as a narrowing too, and the
        // observer still gets the ranges from before it.
        ASSERT_EQ(o.narrowed, 1u);
        EXPECT_EQ(o.lastBefore.first, 0x1000u);
        EXPECT_EQ(o.lastBefore.last, 0x1FFFu);
        EXPECT_EQ(o.lastBefore.targetFirst, 0x5000u);
        EXPECT_EQ(o.lastBefore.targetLast, 0x5FFFu);
    }
    // An empty channel is left alone and nobody is told.
    EventLog log;
    ReadChannel* empty = ReadChannel::create();
    Observer o(log, "o");
    empty->addObserver(&o);
    const ChannelRanges window{0, 0xFFF, 0, 0};
    empty->restrict(&window);
    EXPECT_TRUE(empty->range.empty());
    EXPECT_EQ(o.narrowed, 0u);
    // Taken out by hand so that the teardown in the release finds no observer to tell.
    empty->removeObserver(&o);
    empty->release();
}

TEST(Channel, RestrictToPageKeepsTheTargetOffset) {
    RoutedChannel rc;
    rc.narrow(0x10000, 0x1FFFF, 0x40000);
    // The argument is a target address. 0x45234 lies in the page 0x45000, which is 0x5000 into the
    // target range, so the holder keeps the page at 0x10000 + 0x5000 = 0x15000.
    rc.channel->restrictToPage(0x45234);
    EXPECT_EQ(rc.channel->range, Range(0x15000, 0x15FFF));
    EXPECT_EQ(rc.channel->targetRange, Range(0x45000, 0x45FFF));
}

TEST(Channel, OpcodeMapAppliesDuringTheAccessOnly) {
    struct Case {
        // The low bits give the operation to use, and the top two bits say which of the
        // accessFlags bits 0x0C survive the access: 0x40 keeps 0x04 and 0x80 keeps 0x08. So 0x07
        // turns 0xFF into 0xF3, 0x47 into 0xF7 and 0x87 into 0xFB.
        uint8_t entry;
        uint32_t operation;  // of the record
        uint32_t seen;       // by the endpoint
        uint8_t flagsAfter;  // accessFlags after the access, from 0xFF
    };
    const Case cases[] = {
        {0x07, ACE::MakeInvalid, ACE::CleanInvalid, 0xF3},
        {0xC7, ACE::MakeInvalid, ACE::CleanInvalid, 0xFF},
        {0x47, ACE::MakeInvalid, ACE::CleanInvalid, 0xF7},
        {0x87, ACE::MakeInvalid, ACE::CleanInvalid, 0xFB},
        // Codes outside the table are not looked up.
        {0x07, 40, 40, 0xFF},
    };
    for (const Case& c : cases) {
        uint8_t map[24];
        // By default each entry maps an operation to itself and keeps both flag bits, so only the
        // entry set below can cause a change.
        for (uint8_t i = 0; i < 24; ++i) map[i] = 0xC0 | i;
        map[ACE::MakeInvalid] = c.entry;
        RoutedChannel rc;
        rc.channel->opcodeMap = map;
        TransactionRecord record;
        record.operation = c.operation;
        record.accessFlags = 0xFF;
        pvtest::issue(rc.channel, record, 0x100);
        EXPECT_EQ(rc.endpoint.lastOperation, c.seen);
        // The flag bits are removed on the way back, so the endpoint still sees all of them.
        EXPECT_EQ(rc.endpoint.lastAccessFlags, 0xFF);
        // The caller's operation is put back after the access, whatever the endpoint was shown.
        EXPECT_EQ(record.operation, c.operation);
        EXPECT_EQ(record.accessFlags, c.flagsAfter) << int(c.entry);
    }
}

TEST(Channel, ResetDuringAnAccessAnswersResetOccurred) {
    struct Case {
        bool master, interconnect, slave, fourth;
        // The answer is RESET_OCCURRED in every case, but the master is not always told. It hears
        // nothing when the master and slave counters both changed, even if the interconnect's
        // changed as well, nor when only the fourth one did.
        bool told;  // resetSeen called, with the three changes as given
    };
    const Case cases[] = {
        {false, false, true, false, true}, {true, false, false, false, true},
        {true, false, true, false, false}, {false, true, false, false, true},
        {false, true, true, false, true},  {false, false, false, true, false},
        {true, true, true, false, false},  {true, true, false, false, true},
    };
    for (const Case& c : cases) {
        EventLog log;
        RoutedChannel rc;
        TestMasterObserver master(log, "m");
        rc.channel->addMasterObserver(&master);
        rc.channel->slaveResetCount = 0xFFFF;  // counters wrap; a change is a change
        // The counters move while the endpoint is handling the request, so the channel can notice
        // only by comparing their values from before and after the handler.
        rc.endpoint.action = [&](Tx_Result&, pv::DownstreamRequest<AccessRead>* r) {
            ReadChannel* ch = r->channel;
            ch->masterResetCount += c.master;
            ch->interconnectResetCount += c.interconnect;
            ch->slaveResetCount += c.slave;
            ch->fourthResetCount += c.fourth;
        };
        TransactionRecord record;
        EXPECT_EQ(pvtest::issue(rc.channel, record, 0), Tx_Result::RESET_OCCURRED);
        EXPECT_EQ(master.resets, c.told ? 1u : 0u)
            << c.master << c.interconnect << c.slave << c.fourth;
        if (c.told) {
            EXPECT_EQ(master.lastMaster, c.master);
            EXPECT_EQ(master.lastInterconnect, c.interconnect);
            EXPECT_EQ(master.lastSlave, c.slave);
        }
    }
    // Unchanged counters: the endpoint's answer stands and nobody is told.
    EventLog log;
    RoutedChannel rc;
    TestMasterObserver master(log, "m");
    rc.channel->addMasterObserver(&master);
    TransactionRecord record;
    EXPECT_EQ(pvtest::issue(rc.channel, record, 0), Tx_Result::OK);
    EXPECT_EQ(master.resets, 0u);
}

TEST(Channel, RevocationDuringAnAccessDefersDestroyedAndEmpty) {
    // Two ways to reach the idle state that lets the deferred notification go out: dropping the
    // last reference, or revoking once more.
    for (bool finishByRelease : {true, false}) {
        EventLog log;
        auto* rc = new RoutedChannel;
        ReadChannel* ch = rc->channel;
        Observer o(log, "o");
        Destroyed d(log, "d");
        ch->addObserver(&o);
        ch->addDestroyedAndEmptyObserver(&d);
        rc->endpoint.action = [&](Tx_Result&, pv::DownstreamRequest<AccessRead>*) {
            // revokeAll() tells the observers at once, and makeDead() then removes the route. The
            // access under way still completes with the endpoint's answer.
            ch->revokeAll();
            ch->makeDead();
            log.push_back("revoked in access");
        };
        TransactionRecord record;
        EXPECT_EQ(pvtest::issue(ch, record, 0x40), Tx_Result::OK);
        // Observers at once, destroyed-and-empty not while the access ran.
        EXPECT_EQ(log, (EventLog{"o:revoked", "revoked in access"}));
        // The creator's reference is still held here, so the channel can be inspected although its
        // route is gone.
        EXPECT_FALSE(ch->isValid());
        if (finishByRelease) {
            rc->drop();  // the last holder: teardown tells it
        } else {
            ch->revokeAll();  // revoked again while idle
        }
        EXPECT_EQ(log.back(), "d:destroyedAndEmpty");
        EXPECT_EQ(d.told, 1u);
        EXPECT_EQ(d.accessesSeen, 0u);
        // After drop() this releases nothing more. In the other case it gives up the creator's
        // reference, while o and d still exist.
        delete rc;
    }
}

TEST(Channel, LastReferenceDroppedDuringAnAccessFreesTheChannelAfterIt) {
    EventLog log;
    Endpoint endpoint;
    ReadChannel* ch = ReadChannel::create();
    ch->reset(pv::TransactionAttributes());
    ch->addHandler(&endpoint);
    Destroyed d(log, "d");
    TestMasterObserver master(log, "m");
    ch->addDestroyedAndEmptyObserver(&d);
    ch->addMasterObserver(&master);
    // The only holder lets go while its access is in progress, and the slave resets.
    endpoint.action = [&](Tx_Result&, pv::DownstreamRequest<AccessRead>*) {
        // This is the creator's reference and the test took no other, so the next line may touch
        // ch only because the access itself keeps the channel alive.
        ch->release();
        ++ch->slaveResetCount;
        log.push_back("released");
    };
    TransactionRecord record;
    pv::DownstreamRequest<AccessRead> request(0x10, &record, ch);
    Tx_Result out = Tx_Result::Undefined;
    // Called directly, since issue() would add a reference of its own and hide the case. Once this
    // returns, ch is gone and only out and the log may be read.
    ch->access(out, &request, false);
    EXPECT_EQ(out, Tx_Result::RESET_OCCURRED);
    // The channel finished the access (the master was told) before it went.
    EXPECT_EQ(log, (EventLog{"released", "m:resetSeen", "d:destroyedAndEmpty"}));
}

TEST(Channel, ObserversAreToldNewestFirstAndMayChangeTheList) {
    EventLog log;
    RoutedChannel rc;
    ReadChannel* ch = rc.channel;
    Observer a(log, "a"), b(log, "b"), c(log, "c"), late(log, "late");
    ch->addObserver(&a);
    ch->addObserver(&b);
    ch->addObserver(&c);
    // c removes a before a is told; b registers one more, which is told too.
    c.onRevoked = [&](ReadChannel* x) { x->removeObserver(&a); };
    b.onRevoked = [&](ReadChannel* x) { x->addObserver(&late); };
    ch->revokeAll();
    EXPECT_EQ(log, (EventLog{"c:revoked", "b:revoked", "late:revoked"}));
    // Revocation takes observers out as it tells them, including the one added on the way.
    EXPECT_EQ(ch->observerCount(), 0u);
}

TEST(Channel, ObserversMayRemoveEachOtherWhileNarrowingIsReported) {
    EventLog log;
    RoutedChannel rc;
    ReadChannel* ch = rc.channel;
    Observer a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d");
    for (Observer* o : {&a, &b, &c, &d}) ch->addObserver(o);
    // b leaves and takes c with it while the walk is at b.
    b.onNarrowed = [&](ReadChannel* x) {
        x->removeObserver(&b);
        x->removeObserver(&c);
    };
    ch->restrictToPage(0x3000);
    EXPECT_EQ(log, (EventLog{"a:narrowed", "b:narrowed", "d:narrowed"}));
    EXPECT_EQ(ch->observerCount(), 2u);  // holes filled after the walk
    log.clear();
    ch->revokeAll();
    EXPECT_EQ(log.size(), 2u);
    // The sum leaves open which survivor is told first, because filling the holes may reorder the
    // list.
    EXPECT_EQ(a.revoked + d.revoked, 2u);
}

TEST(Channel, RevokingFromInsideANarrowingWalk) {
    EventLog log;
    RoutedChannel rc;
    ReadChannel* ch = rc.channel;
    Observer a(log, "a"), b(log, "b"), c(log, "c");
    for (Observer* o : {&a, &b, &c}) ch->addObserver(o);
    // a is the oldest and so the first to hear of the narrowing. Its nested revocation runs to the
    // end, newest first and including a itself, before the outer walk resumes and finds the list
    // empty.
    a.onNarrowed = [&](ReadChannel* x) { x->revokeAll(); };
    ch->restrictToPage(0x3000);
    // a's revocation took every observer out; the walk told nobody else.
    EXPECT_EQ(log, (EventLog{"a:narrowed", "c:revoked", "b:revoked", "a:revoked"}));
    EXPECT_EQ(ch->observerCount(), 0u);
}

TEST(Channel, NotificationsHoldAReferenceOnTheChannel) {
    EventLog log;
    // The holder drops its reference from inside each kind of notification.
    for (int kind = 0; kind < 2; ++kind) {
        // Allocated by hand so that the delete can come at the end of the pass, after the
        // notification has dropped the reference.
        auto* rc = new RoutedChannel;
        ReadChannel* ch = rc->channel;
        Observer o(log, "o");
        Destroyed d(log, "d");
        ch->addObserver(&o);
        ch->addDestroyedAndEmptyObserver(&d);
        // This is the only reference the test holds, so the channel must keep one of its own until
        // the notification has returned.
        o.onRevoked = [&](ReadChannel*) { rc->drop(); };
        o.onNarrowed = [&](ReadChannel* x) {
            // Without the removal, the teardown would tell o of a revocation, and its onRevoked
            // would drop the same reference a second time.
            x->removeObserver(&o);
            rc->drop();
        };
        if (kind == 0) ch->revokeAll();
        if (kind == 1) ch->restrictToPage(0);
        EXPECT_EQ(d.told, 1u) << kind;  // torn down, once the notification had ended
        delete rc;
    }
}

TEST(Channel, ManyObserversSpillToTheHeapAndAreAllTold) {
    EventLog log;
    RoutedChannel rc;
    std::vector<std::unique_ptr<Observer>> observers;
    for (int i = 0; i < 20; ++i) {
        observers.push_back(std::make_unique<Observer>(log, std::to_string(i)));
        rc.channel->addObserver(observers.back().get());
    }
    // Makes sure that 20 observers really exceed the inline storage; otherwise the order checks
    // below would say nothing about the heap case.
    EXPECT_TRUE(rc.channel->observerLists.usesHeap());
    // This also empties the list, so the channel's teardown does not reach the observers, which
    // are destroyed before rc.
    rc.channel->revokeAll();
    ASSERT_EQ(log.size(), 20u);
    EXPECT_EQ(log.front(), "19:revoked");
    EXPECT_EQ(log.back(), "0:revoked");
}

TEST(Channel, RevokeRange) {
    struct Case {
        Range range, target;  // of the channel
        // The overlap with the target range is shifted back to holder addresses: revoking
        // 0x1000..0x17FF on a channel with target 0x1000 and holder 0x80000 is reported as
        // 0x80000..0x807FF.
        Range revoked;        // in the target space
        bool told;
        Range seen;  // by the master, in the holder's space
        // The grant mark goes only when the whole target range was revoked. After a part of it the
        // holder may still use the rest, and a later revocation must reach it.
        bool stillGranted;
    };
    const Case cases[] = {
        {{0x80000, 0x80FFF}, {0x1000, 0x1FFF}, {0x1000, 0x1FFF}, true, {0x80000, 0x80FFF}, false},
        {{0x80000, 0x80FFF}, {0x1000, 0x1FFF}, {0x0, 0xFFFFF}, true, {0x80000, 0x80FFF}, false},
        {{0x80000, 0x80FFF}, {0x1000, 0x1FFF}, {0x1000, 0x17FF}, true, {0x80000, 0x807FF}, true},
        {{0x80000, 0x80FFF}, {0x1000, 0x1FFF}, {0x2000, 0x2FFF}, false, {}, true},
        {Range::whole(), Range::whole(), Range::whole(), true, Range::whole(), false},
        {Range::whole(),
         Range::whole(),
         {0, 0x7FFFFFFFFFFFFFFF},
         true,
         {0, 0x7FFFFFFFFFFFFFFF},
         true},
    };
    for (const Case& c : cases) {
        EventLog log;
        RoutedChannel rc;
        TestMasterObserver m(log, "m");
        rc.channel->addMasterObserver(&m);
        // The ranges are written directly, so each case has exactly the pair it lists. The
        // whole-space rows matter because the length of that range does not fit in 64 bits.
        rc.channel->range = c.range;
        rc.channel->targetRange = c.target;
        // Marks the channel as having handed out a grant without running an access for it.
        rc.channel->directAccessGranted = 1;
        rc.channel->revokeRange(c.revoked);
        ASSERT_EQ(m.invalidated.size(), c.told ? 1u : 0u) << std::hex << c.revoked.first;
        if (c.told) {
            EXPECT_EQ(m.invalidated[0], c.seen);
        }
        EXPECT_EQ(rc.channel->directAccessGranted, c.stillGranted ? 1 : 0);
        EXPECT_TRUE(rc.channel->isValid());  // the route stays
    }
    // Nothing granted: nothing to revoke.
    EventLog log;
    RoutedChannel rc;
    TestMasterObserver m(log, "m");
    rc.channel->addMasterObserver(&m);
    // directAccessGranted is still clear here, so even a revocation of the whole space does not
    // reach the master.
    rc.channel->revokeRange(Range::whole());
    EXPECT_TRUE(m.invalidated.empty());
}

namespace {

// An endpoint that grants host memory over target 0x1000..0x1FFF for both directions.
struct GrantingChannel : RoutedChannel {
    // Exactly as large as the granted range 0x1000..0x1FFF, so each granted address has a byte
    // behind it.
    uint8_t memory[0x1000] = {};

    GrantingChannel() {
        narrow(0x80000, 0x80FFF, 0x1000);
        // Fills in both directions whatever was asked for and gives the range in target addresses.
        // Translating or discarding the grant is left to the channel. The action captures this, so
        // the object must not be copied or moved.
        endpoint.action = [this](Tx_Result&, pv::DownstreamRequest<AccessRead>* r) {
            r->transaction->readHostPointer = memory;
            r->transaction->writeHostPointer = memory;
            r->transaction->grantRange = Range(0x1000, 0x1FFF);
            r->transaction->readGrantValid = 1;
        };
    }
};

}  // namespace

TEST(Channel, GrantsAreTranslatedIntoTheHoldersSpace) {
    GrantingChannel g;
    TransactionRecord record;
    record.requestGrant(true, false);
    EXPECT_EQ(pvtest::issue(g.channel, record, 0x80010), Tx_Result::OK);
    EXPECT_EQ(g.endpoint.lastAddress, 0x1010u);
    // The endpoint granted 0x1000..0x1FFF; the record comes back with the same bytes at holder
    // addresses.
    EXPECT_EQ(record.grantRange, Range(0x80000, 0x80FFF));
    EXPECT_EQ(record.readHostPointer, g.memory);
    EXPECT_EQ(record.writeHostPointer, g.memory);
    // Remembered so that a later revokeRange() knows there is something to take back.
    EXPECT_EQ(g.channel->directAccessGranted, 1);
}

TEST(Channel, NoCrossGrantDropsTheOtherDirection) {
    GrantingChannel g;
    // The endpoint still offers both pointers. On a read channel the write pointer is the other
    // direction, so it is cleared and the read grant stands.
    g.channel->crossGrantAllowed = 0;
    TransactionRecord record;
    record.requestGrant(true, false);
    pvtest::issue(g.channel, record, 0x80010);
    EXPECT_EQ(record.readHostPointer, g.memory);
    EXPECT_EQ(record.writeHostPointer, nullptr);
}

TEST(Channel, GrantsAreDiscardedWhenNotAskedForOrWithoutRoute) {
    {
        GrantingChannel g;  // not requested
        TransactionRecord record;
        pvtest::issue(g.channel, record, 0x80010);
        EXPECT_EQ(record.readHostPointer, nullptr);
        EXPECT_EQ(record.writeHostPointer, nullptr);
        // Discarding clears the range as well as the pointers, so no stale range is left beside a
        // null pointer.
        EXPECT_TRUE(record.grantRange.empty());
        EXPECT_EQ(record.tagGrant.access, 0u);
        EXPECT_EQ(g.channel->directAccessGranted, 0);
    }
    {
        GrantingChannel g;  // the route went during the access
        // Copied before the action is replaced; calling endpoint.action from inside the new one
        // would recurse without end.
        auto grant = g.endpoint.action;
        g.endpoint.action = [&](Tx_Result& out, pv::DownstreamRequest<AccessRead>* r) {
            // The grant is written before the route goes. If it were kept, the holder would have
            // direct access that no later revocation through this channel could withdraw.
            grant(out, r);
            g.channel->revokeAll();
            g.channel->makeDead();
        };
        TransactionRecord record;
        record.requestGrant(true, false);
        pvtest::issue(g.channel, record, 0x80010);
        EXPECT_EQ(record.readHostPointer, nullptr);
        EXPECT_TRUE(record.grantRange.empty());
        EXPECT_EQ(g.channel->directAccessGranted, 0);
    }
    {
        GrantingChannel g;  // nested: the outer access post-processes
        TransactionRecord record;
        record.requestGrant(true, false);
        // Takes the holder reference that issue() would take. The request already carries the
        // target address 0x1010, because toTarget() is not used here.
        g.channel->acquire();
        pv::DownstreamRequest<AccessRead> request(0x1010, &record, g.channel);
        Tx_Result out;
        // With true for a nested access the channel leaves the grant alone: the range stays in
        // target addresses and no grant is marked on the channel.
        g.channel->access(out, &request, true);
        g.channel->release();
        EXPECT_EQ(record.grantRange, Range(0x1000, 0x1FFF));
        EXPECT_EQ(g.channel->directAccessGranted, 0);
    }
}

TEST(Channel, PathNodesStayInFrontOfTheEndpoint) {
    Endpoint placeholder, endpoint, replacement;
    Node node(true);
    ReadChannel* ch = ReadChannel::create();
    ch->reset(pv::TransactionAttributes(), &placeholder);
    TransactionRecord record;
    pv::DownstreamRequest<AccessRead> request(0x12345, &record, ch);
    // The first node takes the placeholder's place and leaves the path open for a handler behind
    // it. As it asks for the page base, the request's address is rounded down: 0x12345 gives
    // 0x12000.
    request.appendPathNode(&node);
    EXPECT_EQ(ch->pathState, ReadChannel::PATH_OPEN);
    EXPECT_EQ(ch->monitoredPageBase, 0x12000u);
    ch->addHandler(&endpoint);
    ASSERT_EQ(ch->path.size(), 2u);
    EXPECT_EQ(ch->path[0], &node);
    EXPECT_EQ(ch->path[1], &endpoint);
    // The node is told each time a handler is put behind it, including when the endpoint is only
    // replaced.
    EXPECT_EQ(node.extensions, 1u);
    ch->addHandler(&replacement);  // provisional: only the endpoint is replaced
    EXPECT_EQ(ch->path[0], &node);
    EXPECT_EQ(ch->path[1], &replacement);
    EXPECT_EQ(node.extensions, 2u);

    EXPECT_EQ(pvtest::issue(ch, record, 0x12345), Tx_Result::OK);
    EXPECT_EQ(node.calls, 1u);
    EXPECT_EQ(replacement.calls, 1u);
    EXPECT_EQ(replacement.lastPathPosition, 2u);

    // A node that does not ask for the page base leaves it alone.
    Node plain(false);
    // An address in another page, so an unwanted update would show up as 0x99000.
    request.address = 0x99999;
    request.appendPathNode(&plain);
    EXPECT_EQ(ch->monitoredPageBase, 0x12000u);
    ch->release();
}

// Paths of any length: the third handler on sits apart from the first two, and from the fourth
// on on the heap. Every node passes the request on in order, a provisional endpoint is replaced
// in place, and a path whose last node has nothing behind it aborts.
TEST(Channel, PathsOfAnyLength) {
    for (uint32_t nodes : {0u, 1u, 2u, 3u, 6u}) {
        for (bool withEndpoint : {true, false}) {
            Endpoint placeholder, endpoint, replacement;
            // Sized once and never grown, so the node addresses stored in the path stay valid.
            std::vector<Node> front(nodes);
            ReadChannel* ch = ReadChannel::create();
            ch->reset(pv::TransactionAttributes(), &placeholder);
            TransactionRecord record;
            pv::DownstreamRequest<AccessRead> request(0x40, &record, ch);
            for (Node& n : front) request.appendPathNode(&n);
            if (withEndpoint) {
                ch->addHandler(&endpoint);
                // The second handler replaces the provisional first one, which is why the endpoint
                // must count no calls below.
                ch->addHandler(&replacement);
            } else if (nodes == 0) {
                ch->addHandler(&endpoint);  // something to route to
            }
            // Counts the endpoint if there is one. With no nodes there is one handler in either
            // case.
            const uint32_t length = nodes + (withEndpoint || nodes == 0 ? 1 : 0);
            ASSERT_EQ(ch->path.size(), length) << nodes;
            for (uint32_t i = 0; i < nodes; ++i) EXPECT_EQ(ch->path[i], &front[i]) << nodes;
            if (withEndpoint) EXPECT_EQ(ch->path.back(), &replacement) << nodes;

            const Tx_Result out = pvtest::issue(ch, record, 0x40);
            for (const Node& n : front) EXPECT_EQ(n.calls, 1u) << nodes;
            if (withEndpoint) {
                EXPECT_EQ(out, Tx_Result::OK) << nodes;
                EXPECT_EQ(replacement.calls, 1u) << nodes;
                // Each handler advances the position by one: behind three nodes the endpoint sees
                // 4.
                EXPECT_EQ(replacement.lastPathPosition, nodes + 1) << nodes;
                EXPECT_EQ(endpoint.calls, 0u) << nodes;
            } else if (nodes > 0) {
                EXPECT_EQ(out, Tx_Result::ABORT) << nodes;
                // Forced by hand, because after a node the path is open and addHandler() would
                // append instead of replacing the last element.
                ch->pathState = ReadChannel::PATH_PROVISIONAL;
                ch->addHandler(&endpoint);  // the last node is the one replaced
                EXPECT_EQ(ch->path.size(), nodes) << nodes;
                EXPECT_EQ(ch->path.back(), &endpoint) << nodes;
            }
            // Empties the path without giving up the reference, so the channel can still be
            // examined and needs its release.
            ch->makeDead();
            EXPECT_TRUE(ch->path.empty());
            EXPECT_EQ(ch->path.size(), 0u);
            ch->release();
        }
    }
}

TEST(Channel, ForwardToPath) {
    uint8_t map[24];
    // Every entry is below 0x40, so the bits that would preserve accessFlags are clear, and 0x0C
    // comes back as 0.
    for (uint8_t i = 0; i < 24; ++i) map[i] = i;  // keeps no accessFlags bits
    for (bool emptyRange : {true, false}) {
        Endpoint endpoint;
        ReadChannel* ch = ReadChannel::create();
        // Without the reset the channel keeps its empty range from creation. The map has to be set
        // after this, as a reset clears it.
        if (!emptyRange) ch->reset(pv::TransactionAttributes());
        ch->opcodeMap = map;
        map[ACE::ReadShared] = ACE::ReadNoSnoop;
        TransactionRecord record;
        record.operation = ACE::ReadShared;
        record.accessFlags = 0x0C;
        pv::DownstreamRequest<AccessRead> request(0x10, &record, ch);
        endpoint.result = Tx_Result::ABORT;
        Tx_Result out;
        // Sends the request to the handler and also tries to make it the channel's route. The map
        // applies here just as in access(), including the restored operation and the cleared
        // flags.
        request.forwardToPath(out, &endpoint);
        EXPECT_EQ(out, Tx_Result::ABORT);
        EXPECT_EQ(endpoint.calls, 1u);
        EXPECT_EQ(endpoint.lastOperation, ACE::ReadNoSnoop);
        EXPECT_EQ(endpoint.accessesInProgressSeen, 0u);  // not counted as an access
        EXPECT_EQ(record.operation, ACE::ReadShared);
        EXPECT_EQ(record.accessFlags, 0);
        // A channel that cannot be kept keeps no route.
        EXPECT_EQ(ch->path.size(), emptyRange ? 0u : 1u);
        // A kept route is provisional, so a later addHandler() can still replace it.
        EXPECT_EQ(ch->pathState,
                  emptyRange ? ReadChannel::PATH_OPEN : ReadChannel::PATH_PROVISIONAL);
        ch->release();
    }
}

TEST(Channel, MissingPathElementsAbortInsteadOfCrashing) {
    ReadChannel* ch = ReadChannel::create();
    TransactionRecord record;
    pv::DownstreamRequest<AccessRead> request(0, &record, ch);
    Tx_Result out;
    // This channel was never reset, so it has neither a range nor a handler, and the access has to
    // answer without calling anyone.
    ch->access(out, &request, false);
    EXPECT_EQ(out, Tx_Result::ABORT);
    Node lonely;
    ch->reset(pv::TransactionAttributes());
    ch->addHandler(&lonely);  // a node with nothing behind it
    ch->access(out, &request, false);
    EXPECT_EQ(out, Tx_Result::ABORT);
    // Both aborted accesses have given back any reference they took.
    EXPECT_EQ(ch->useCount, 1u);
    ch->release();
}

TEST(Channel, WriteChannelAndTheDeviceView) {
    pvtest::TestEndpoint<AccessWrite> endpoint;
    WriteChannel* ch = WriteChannel::create();
    pv::TransactionAttributes attributes;
    attributes.masterId = 3;
    ch->reset(attributes);
    ch->addHandler(&endpoint);
    pv::WriteTransaction seen;
    endpoint.action = [&](Tx_Result&, pv::DownstreamRequest<AccessWrite>* r) {
        // The view is copied out during the access and examined afterwards. It points to the
        // caller's record, so the record must still exist when the view is read.
        seen = r->toTransaction();
    };
    uint8_t data[4] = {1, 2, 3, 4};
    TransactionRecord record;
    record.data = data;
    // The width is given in bytes, and the device view reports the same 4.
    record.setWidthFromBytes(4);
    EXPECT_EQ(pvtest::issue(ch, record, 0x20), Tx_Result::OK);
    EXPECT_EQ(seen.getAddress(), 0x20u);
    EXPECT_EQ(seen.transaction, &record);
    EXPECT_EQ(seen.data(), data);
    EXPECT_EQ(seen.width(), 4u);
    EXPECT_EQ(seen.getAttributes().masterId, 3u);
    ch->release();
}
