// Broadcast results and argument copies, call ids, the relay through a call list (stamps, the
// peer stop, unresolved targets) and member binders across second and virtual bases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/port/ConnectorInstances.h"
#include "framework/tq/port/FunctionHook.h"
#include "framework/tq/port/Port.h"

using namespace tq;

namespace {

using pv::Tx_Result;
using ReadSlave = SlaveConnector<Tx_Result(pv::ReadTransaction)>;
using WriteSlave = SlaveConnector<Tx_Result(pv::WriteTransaction)>;

struct Answer {
    Tx_Result result;
    std::vector<uint64_t>* seen;
    pv::TransactionRecord* record = nullptr;
    Tx_Result read(pv::ReadTransaction tx) {
        seen->push_back(tx.address);
        record = tx.transaction;
        return result;
    }
    // Changes its own copy: a later binding must still see the caller's transaction.
    Tx_Result write(pv::WriteTransaction tx) {
        seen->push_back(tx.address);
        tx.address += 0x100;
        return result;
    }
};

TEST(Broadcast, LastResultWinsAndEveryBindingGetsTheCallersTransaction) {
    struct Case {
        Tx_Result first, second;
    };
    for (Case c : {Case{Tx_Result::ABORT, Tx_Result::OK}, Case{Tx_Result::OK, Tx_Result::ABORT}}) {
        std::vector<uint64_t> seen;
        Answer a{c.first, &seen}, b{c.second, &seen};
        ReadSlave reads;
        WriteSlave caller, writes;
        reads.bindMember<&Answer::read>(&a);
        reads.bindMember<&Answer::read>(&b);
        writes.bindMember<&Answer::write>(&a);
        writes.bindMember<&Answer::write>(&b);
        caller.connectTo(&writes);
        EXPECT_EQ(reads(pv::ReadTransaction(0x10, nullptr, nullptr)), c.second);
        EXPECT_EQ(caller(pv::WriteTransaction(0x20, nullptr, nullptr)), c.second);
        EXPECT_EQ(seen, (std::vector<uint64_t>{0x10, 0x10, 0x20, 0x20}));
        EXPECT_FALSE(reads.isDispatching());
    }
}

TEST(Broadcast, UnboundReadAnswersUndefinedAndRegionQueryLeavesTheRecord) {
    ReadSlave read;
    SlaveConnector<bool(uint32_t, pv::PVBusSlaveRegionInfo*)> next;
    alignas(16) unsigned char region[16] = {1, 2, 3};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(read(pv::ReadTransaction(4, nullptr, nullptr)), Tx_Result::Undefined);
    EXPECT_FALSE(next(1, reinterpret_cast<pv::PVBusSlaveRegionInfo*>(region)));
    std::cout.flush();
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** Call to undefined behaviour:\n*** Call to undefined behaviour:\n");
    EXPECT_NE(dump.find("SlaveConnector"), std::string::npos);
    EXPECT_EQ(region[0], 1);
    EXPECT_EQ(region[2], 3);
}

// --- Call ids and the relay.

struct IdLog {
    std::vector<CallId> ids;
    int value = 0;
    int take(CallId& id) {
        ids.push_back(id);
        return value;
    }
    int plain() { return value; }
    void note(CallId& id) { ids.push_back(id); }
};

TEST(CallIds, ANewConnectorNumbersItsOwnCallsFromOne) {
    IdLog log;
    SlaveConnector<int()> c;
    c.bindMemberWithCallId<&IdLog::take>(&log);
    c();
    c();
    ASSERT_EQ(log.ids.size(), 2u);
    EXPECT_EQ(log.ids[0], (CallId{static_cast<ConnectorBase*>(&c), 1}));
    EXPECT_EQ(log.ids[1], (CallId{static_cast<ConnectorBase*>(&c), 2}));
}

// A connector whose call-id binding is another's (the slave it draws on, a peer of its group)
// numbers the calls made through it itself, from one, apart from the other's own calls.
TEST(CallIds, AConnectorReachingAnothersCallIdBindingNumbersItsOwnCalls) {
    IdLog directed, peer;
    SlaveConnector<int()> caller, callee;
    callee.bindMemberWithCallId<&IdLog::take>(&directed);
    ASSERT_TRUE(caller.connectTo(&callee));
    PeerConnector<int()> left, right;
    right.bindMemberWithCallId<&IdLog::take>(&peer);
    ASSERT_TRUE(left.connectTo(&right));
    const void* callerId = static_cast<ConnectorBase*>(&caller);
    const void* calleeId = static_cast<ConnectorBase*>(&callee);
    const void* leftId = static_cast<ConnectorBase*>(&left);
    const void* rightId = static_cast<ConnectorBase*>(&right);
    EXPECT_EQ(caller.getCurrentCallId(), (CallId{callerId, 1}));
    EXPECT_EQ(caller.getNextCallId(), (CallId{callerId, 2}));
    caller();
    caller();
    callee();
    caller();
    left();
    right();
    left();
    EXPECT_EQ(directed.ids,
              (std::vector<CallId>{{callerId, 1}, {callerId, 2}, {calleeId, 1}, {callerId, 3}}));
    EXPECT_EQ(peer.ids, (std::vector<CallId>{{leftId, 1}, {rightId, 1}, {leftId, 2}}));
    EXPECT_EQ(caller.getCurrentCallId(), (CallId{callerId, 4}));
    EXPECT_EQ(caller.getNextCallId(), (CallId{callerId, 5}));
    EXPECT_EQ(callee.getCurrentCallId(), (CallId{calleeId, 2}));
}

// Routes a relaying connector's calls along a fixed list of connectors.
struct Router : Interceptor {
    std::vector<InvokeBase*> route;
    struct List : CallList {
        std::vector<InvokeBase*> entries;
        InvokeBase* next(WalkContext& context) override {
            return context.position < entries.size() ? entries[context.position++] : nullptr;
        }
    };
    std::shared_ptr<EdgeLabel> makeEdgeLabel(Port*, Port*) override { return nullptr; }
    int interceptDirectedConnect(EdgeLabel*, DirectedConnectorBase*, DirectedConnectorBase*,
                                 bool) override {
        return ConnectLink;
    }
    int interceptPeerConnect(EdgeLabel*, PeerConnectorBase*, PeerConnectorBase*, bool) override {
        return ConnectLink;
    }
    int interceptPortConnect(EdgeLabel*, Port*, Port*) override { return ConnectLink; }
    void disconnectingAll(InvokeBase*) override {}
    bool interceptDirectedDisconnect(DirectedConnectorBase*, DirectedConnectorBase*) override {
        return false;
    }
    bool interceptPeerDisconnect(PeerConnectorBase*, PeerConnectorBase*) override { return false; }
    bool interceptPortDisconnect(Port*, Port*) override { return false; }
    void localChanged(InvokeBase*, bool) override {}
    void detach(InvokeBase*) override {}
    void buildCallList(InvokeBase*, std::shared_ptr<CallList>& list, bool& has,
                       uintptr_t&) override {
        auto built = std::make_shared<List>();
        built->entries = route;
        list = built;
        has = true;
    }
};

TEST(Relay, DirectedRelayReachesEveryTargetInOrderWithItsStamp) {
    IdLog one{{}, 1}, two{{}, 2};
    Router router, outer;  // outlive the connectors that use them
    SlaveConnector<int()> relay, first, second;
    first.bindMemberWithCallId<&IdLog::take>(&one);  // left unresolved: stamped all the same
    second.bindMemberWithCallId<&IdLog::take>(&two);
    second();  // resolved to its call-id dispatch
    router.route = {&first, &second};
    relay.setInterceptor(&router, 0);
    relay.attachCallList();
    relay.attachCallList();
    relay.detachCallList();  // twice added, once removed: one relay left
    EXPECT_TRUE(relay.isUnresolved());
    EXPECT_EQ(relay(), 2);
    EXPECT_TRUE(relay.targetsCallIdDispatch());
    const CallId stamp{static_cast<const void*>(relay.getSelf()), CallId::kSpecial};
    ASSERT_EQ(one.ids.size(), 1u);
    EXPECT_EQ(one.ids[0], stamp);
    ASSERT_EQ(two.ids.size(), 2u);
    EXPECT_EQ(two.ids[1], stamp);

    // A directed relay forwards a call that arrived forwarded.
    SlaveConnector<int()> upstream;
    outer.route = {&relay};
    upstream.setInterceptor(&outer, 0);
    upstream.attachCallList();
    EXPECT_EQ(upstream(), 2);
    EXPECT_EQ(one.ids.size(), 2u);

    // A target resolved to a direct binding afterwards answers with its own numbering again.
    SlaveConnector<int()> plain;
    IdLog direct{{}, 7};
    plain.bindMember<&IdLog::plain>(&direct);
    router.route = {&plain};
    relay.setInterceptor(&router, 0);  // a fresh call list on the next walk
    EXPECT_EQ(relay(), 7);
    EXPECT_EQ(plain.getCurrentCallId().serial, plain.getNextCallId().serial - 1);
}

TEST(Relay, PeerRelayStampsNullAndDoesNotForwardAForwardedCall) {
    IdLog sink{{}, 5};
    Router router, outer;
    PeerConnector<int()> relay, target;
    target.bindMemberWithCallId<&IdLog::take>(&sink);
    router.route = {&target};
    relay.setInterceptor(&router, 0);
    relay.attachCallList();
    EXPECT_EQ(relay(), 5);
    ASSERT_EQ(sink.ids.size(), 1u);
    EXPECT_EQ(sink.ids[0], (CallId{nullptr, CallId::kSpecial}));

    // Forwarded into the peer relay: it answers zero and calls nothing.
    SlaveConnector<int()> directed;
    outer.route = {&relay};
    directed.setInterceptor(&outer, 0);
    directed.attachCallList();
    EXPECT_EQ(directed(), 0);
    EXPECT_EQ(sink.ids.size(), 1u);
}

// A behaviour without a result: a relay that receives a forwarded call forwards it no further,
// directed or peer; its own callers are served as ever.
TEST(Relay, AForwardedCallWithoutAResultGoesNoFurther) {
    auto check = [](auto kind, const char* what) {
        SCOPED_TRACE(what);
        IdLog sink;
        Router router, outer;  // outlive the connectors that use them
        SlaveConnector<void()> target, upstream;
        decltype(kind) relay;
        target.bindMemberWithCallId<&IdLog::note>(&sink);
        router.route = {&target};
        relay.setInterceptor(&router, 0);
        relay.attachCallList();
        relay();
        ASSERT_EQ(sink.ids.size(), 1u);
        EXPECT_EQ(sink.ids[0].serial, CallId::kSpecial);

        outer.route = {&relay};
        upstream.setInterceptor(&outer, 0);
        upstream.attachCallList();
        upstream();
        EXPECT_EQ(sink.ids.size(), 1u) << "the forwarded call reached the relay's targets";
        relay();  // the relay's own numbering is back after the forwarded call
        EXPECT_EQ(sink.ids.size(), 2u);
    };
    check(SlaveConnector<void()>(), "directed relay");
    check(PeerConnector<void()>(), "peer relay");
}

TEST(Relay, RelayWithoutTargetsAnswersZeroAndPassesTheTransactionUnchanged) {
    SlaveConnector<Tx_Result(pv::ReadTransaction)> lonely;
    lonely.attachCallList();
    EXPECT_EQ(lonely(pv::ReadTransaction(1, nullptr, nullptr)), Tx_Result::Undefined);

    std::vector<uint64_t> seen;
    Answer ok{Tx_Result::OK, &seen};
    Router router;
    ReadSlave relay, target;
    target.bindMember<&Answer::read>(&ok);
    router.route = {&target};
    relay.setInterceptor(&router, 0);
    relay.attachCallList();
    pv::TransactionRecord* record = reinterpret_cast<pv::TransactionRecord*>(uintptr_t(0x800));
    EXPECT_EQ(relay(pv::ReadTransaction(0x1234, record, nullptr)), Tx_Result::OK);
    EXPECT_EQ(seen, std::vector<uint64_t>{0x1234});
    EXPECT_EQ(ok.record, record);
}

// --- Binders: the object is converted once, at binding time, to the member's class.

struct First {
    virtual ~First() = default;
    int a = 1;
};
struct Second {
    virtual ~Second() = default;
    int b = 2;
    int value() { return b; }
};
struct Shared {
    virtual ~Shared() = default;
    int s = 30;
    int value() { return s; }
};
struct Left : virtual Shared {
    int l = 0;
};
struct Right : virtual Shared {
    int r = 0;
};
struct Component : First, Second, Left, Right {
    int own = 0;
    int indexed(uint32_t index, uint32_t value) { return int(index * 100 + value); }
};
// The component as a member of a larger object, so that the virtual base sits at an offset that
// only the object's own layout knows.
struct Holder {
    char pad[24] = {};
    Component component;
};

TEST(Binders, MembersOfSecondAndVirtualBasesSeeTheirOwnSubobject) {
    Holder holder;
    holder.component.b = 22;
    holder.component.s = 33;
    SlaveConnector<int()> second, shared;
    second.bindMember<&Second::value>(&holder.component);
    Left* asLeft = &holder.component;
    shared.bindMember<&Shared::value>(asLeft);
    EXPECT_EQ(second(), 22);
    EXPECT_EQ(second.getCachedObject(), static_cast<Second*>(&holder.component));
    EXPECT_EQ(shared(), 33);
    EXPECT_EQ(shared.getCachedObject(), static_cast<Shared*>(&holder.component));
}

TEST(Binders, PortArrayElementsBoundWithTheirIndexCallOneMember) {
    Component component;
    SlaveConnector<int(uint32_t)> probes[16];
    for (uint32_t k = 0; k < 16; ++k)
        probes[k].bindMemberWithIndex<&Component::indexed>(k, &component);
    EXPECT_EQ(probes[7](5), 705);
    EXPECT_EQ(probes[0](9), 9);
    EXPECT_EQ(probes[7].callIdAdapterCount(), 1u);
}

}  // namespace

namespace {

uint32_t sumOf(uint64_t value, void* out, bool twice) {
    *static_cast<uint64_t*>(out) += twice ? 2 * value : value;
    return 7;
}

TEST(FunctionHook, NullIsEmptyAndAFunctionIsCalledThroughItsInvoker) {
    constexpr RegisterGroupHook group(nullptr);
    constexpr RegisterHook reg(nullptr);
    constexpr RegisterValueHook fromDefault;
    EXPECT_TRUE(group.empty());
    EXPECT_EQ(group.function, nullptr);
    EXPECT_EQ(group.invoker, nullptr);
    EXPECT_TRUE(reg.empty());
    EXPECT_EQ(reg.invoker, nullptr);
    EXPECT_TRUE(fromDefault.empty());

    const RegisterValueHook hook(&sumOf);
    ASSERT_FALSE(hook.empty());
    EXPECT_EQ(hook.function, &sumOf);
    uint64_t total = 1;
    EXPECT_EQ(hook(20, &total, true), 7u);
    EXPECT_EQ(hook.invoker(hook.function, 3, &total, false), 7u);
    EXPECT_EQ(total, 44u);
}

}  // namespace
