// The interceptor hook: connect codes, handled disconnects, notices, and calls rerouted along a
// call list. The system installs no interceptor; this one is a test double.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/tq/port/Port.h"

using namespace tq;

namespace {

// Call receiver that writes its name to a log shared between targets, so a test can check the
// order of calls. The log is borrowed and must outlive the target.
struct Target {
    Target(std::vector<std::string>* l, std::string n, int v)
        : log(l), name(std::move(n)), value(v) {}
    std::vector<std::string>* log;
    std::string name;
    int value;
    int get() {
        log->push_back(name);
        return value;
    }
    // The "#" in the log tells a call that came with a call id from a plain get(). The id is
    // copied into ids, so it can be examined after the call has ended.
    int withId(CallId& id) {
        ids.push_back(id);
        log->push_back(name + "#");
        return value;
    }
    std::vector<CallId> ids;
};

// Answers connects with a chosen code and routes calls along a fixed list of invoke bases.
struct TestInterceptor : Interceptor {
    // Answer for directed and peer connects; interceptPortConnect ignores it and always links.
    int connectCode = ConnectLink;
    bool handleDisconnect = false;
    std::vector<std::string> notices;
    std::vector<InvokeBase*> route;

    // The position lives in the walk's context, not in the list, so a new walk starts afresh on
    // the same list. A null entry ends the walk.
    struct Route : CallList {
        std::vector<InvokeBase*> entries;
        InvokeBase* next(WalkContext& context) override {
            return context.position < entries.size() ? entries[context.position++] : nullptr;
        }
    };
    struct Label : EdgeLabel {
        using EdgeLabel::EdgeLabel;
        std::string describe() const override { return "label"; }
    };

    std::shared_ptr<EdgeLabel> makeEdgeLabel(Port*, Port*) override {
        notices.push_back("label");
        return std::make_shared<Label>(this, 1);
    }
    int interceptDirectedConnect(EdgeLabel*, DirectedConnectorBase*, DirectedConnectorBase*,
                                 bool compatible) override {
        notices.push_back(compatible ? "directed compatible" : "directed incompatible");
        return connectCode;
    }
    int interceptPeerConnect(EdgeLabel*, PeerConnectorBase*, PeerConnectorBase*, bool) override {
        notices.push_back("peer");
        return connectCode;
    }
    int interceptPortConnect(EdgeLabel* label, Port*, Port*) override {
        notices.push_back(label ? "port with label" : "port");
        return ConnectLink;
    }
    void disconnectingAll(InvokeBase*) override { notices.push_back("all"); }
    bool interceptDirectedDisconnect(DirectedConnectorBase*, DirectedConnectorBase*) override {
        return handleDisconnect;
    }
    bool interceptPeerDisconnect(PeerConnectorBase*, PeerConnectorBase*) override {
        return handleDisconnect;
    }
    bool interceptPortDisconnect(Port*, Port*) override { return handleDisconnect; }
    void localChanged(InvokeBase*, bool local) override {
        notices.push_back(local ? "local" : "not local");
    }
    void detach(InvokeBase*) override { notices.push_back("detach"); }
    // Copies route as it is at this moment, so a test must fill route before it attaches the call
    // list. The 42 is an arbitrary mark that the test reads back through getCallListDatum().
    void buildCallList(InvokeBase*, std::shared_ptr<CallList>& list, bool& has,
                       uintptr_t& datum) override {
        auto built = std::make_shared<Route>();
        built->entries = route;
        list = built;
        has = true;
        datum = 42;
    }
};

// The return value and the link are separate outcomes: ConnectDone reports success although no
// link is made, while ConnectRefuse and ConnectFail both report failure and leave none.
TEST(Interceptor, ConnectCodesDecide) {
    std::vector<std::string> log;
    Target t{&log, "t", 5};
    struct Case {
        int code;
        bool result;
        size_t links;
    } cases[] = {{ConnectLink, true, 1},
                 {ConnectRefuse, false, 0},
                 {ConnectDone, true, 0},
                 {ConnectFail, false, 0}};
    for (const Case& c : cases) {
        // Declared before the connectors, which are given its bare address, so it is destroyed
        // after them.
        TestInterceptor interceptor;
        interceptor.connectCode = c.code;
        SlaveConnector<int()> a, b;
        b.setInterceptor(&interceptor, 0);  // the other side's interceptor is asked first
        EXPECT_EQ(a.connectTo(&b), c.result) << c.code;
        EXPECT_EQ(a.getSlaves().size(), c.links) << c.code;
        // An incompatible pair may still be linked when the interceptor says so.
        SlaveConnector<int(int)> other;
        // The signatures int() and int(int) differ, which the interceptor learns through its
        // compatible flag. As it answers with the same code either way, the expected result is
        // that of the matching pair.
        other.setInterceptor(&interceptor, 0);
        EXPECT_EQ(a.connectTo(&other), c.result);
        EXPECT_EQ(interceptor.notices.back(), "directed incompatible");
        a.disconnectAll();
        other.disconnectAll();
        b.setInterceptor(nullptr, 0);
        other.setInterceptor(nullptr, 0);
    }
}

// With the disconnect reported as handled, disconnectFrom() returns true yet the link count stays
// 1. disconnectAll() empties the list all the same, although the interceptor's answer has not
// changed.
TEST(Interceptor, HandledDisconnectKeepsTheLinkAndNoticesAreSent) {
    TestInterceptor interceptor;
    interceptor.handleDisconnect = true;
    {
        SlaveConnector<int()> a, b;
        a.connectTo(&b);
        a.setInterceptor(&interceptor, 7);
        EXPECT_EQ(a.getInterceptorData(), 7u);
        EXPECT_TRUE(a.disconnectFrom(&b));
        EXPECT_EQ(a.getSlaves().size(), 1u);
        a.setLocal(true);
        a.disconnectAll();
        EXPECT_TRUE(a.getSlaves().empty());
    }
    // The inner block has ended, so the connector's destruction is part of the record: "local"
    // comes from setLocal, the first "all" from the explicit disconnectAll(), the second "all" and
    // "detach" from the destructor.
    EXPECT_EQ(interceptor.notices, (std::vector<std::string>{"local", "all", "all", "detach"}));
}

// While a directed connector disconnects at its end its invoke base still names its owner; told
// of the detach, the interceptor finds no owner any more. A peer connector's disconnect and a
// port's end tell nothing before the detach.
TEST(Interceptor, AnInvokeBaseGoneIsToldWithoutItsOwner) {
    // Records what the invoke base reports about itself at the moment of each notice; asking later
    // is impossible, as the object is gone by then.
    struct Watcher : TestInterceptor {
        std::vector<std::pair<const Connectable*, const InvokeBase*>> seen;
        void disconnectingAll(InvokeBase* base) override {
            seen.push_back({base->getTarget(), base->getSelf()});
        }
        void detach(InvokeBase* base) override {
            seen.push_back({base->getTarget(), base->getSelf()});
        }
    };
    using Seen = std::vector<std::pair<const Connectable*, const InvokeBase*>>;
    // Takes the object over so that it can end its life at a chosen point. After made.reset() the
    // base pointer serves only as a value to compare and must not be dereferenced.
    auto check = [](auto made, const Connectable* owner, bool toldOfTheDisconnect) {
        Watcher watcher;
        InvokeBase* base = made.get();
        base->setInterceptor(&watcher, 3);
        EXPECT_EQ(base->getTarget(), owner);
        EXPECT_EQ(base->getSelf(), base);
        EXPECT_EQ(base->getInterceptorData(), 3u);
        made.reset();
        Seen expected;
        // A directed connector yields two entries, first {owner, base} and then {null, null}; the
        // other kinds yield just the second.
        if (toldOfTheDisconnect) expected.push_back({owner, base});
        expected.push_back({nullptr, nullptr});
        EXPECT_EQ(watcher.seen, expected);
    };
    auto slave = std::make_unique<SlaveConnector<int()>>();
    // The owner's address is taken before the move, which leaves the unique_ptr empty. The cast
    // settles through which base the Connectable is reached.
    const Connectable* slaveOwner = static_cast<ConnectorBase*>(slave.get());
    check(std::move(slave), slaveOwner, true);
    auto peer = std::make_unique<PeerConnector<int()>>();
    const Connectable* peerOwner = static_cast<ConnectorBase*>(peer.get());
    check(std::move(peer), peerOwner, false);
    auto port = std::make_unique<Port>();
    const Connectable* portOwner = port.get();
    check(std::move(port), portOwner, false);

    // Data given without an interceptor is kept all the same, and taken back with it.
    SlaveConnector<int()> plain;
    plain.setInterceptor(nullptr, 5);
    EXPECT_EQ(plain.getInterceptor(), nullptr);
    EXPECT_EQ(plain.getInterceptorData(), 5u);
    plain.setInterceptor(nullptr, 0);
    EXPECT_EQ(plain.getInterceptorData(), 0u);
}

// The notices fix the order: the label is made first, the port connect then receives it, and two
// peer connects follow. connectCode keeps its default, so nothing refuses.
TEST(Interceptor, PortConnectionsAskForALabel) {
    TestInterceptor interceptor;
    Port a, b;
    // The interceptor is a local variable, so the shared pointer gets a deleter that does nothing;
    // the default one would delete a stack object.
    InterceptorHandle handle(
        std::shared_ptr<InterceptorHandleObject>(&interceptor, [](InterceptorHandleObject*) {}));
    EXPECT_TRUE(a.connectToWithInterceptor(&b, handle));
    EXPECT_EQ(interceptor.notices,
              (std::vector<std::string>{"label", "port with label", "peer", "peer"}));
}

TEST(Interceptor, CallListRoutesCallsAndMarksForwardedCallIds) {
    std::vector<std::string> log;
    Target one{&log, "one", 1}, two{&log, "two", 2};
    TestInterceptor interceptor;
    SlaveConnector<int()> router, direct, withIds;
    direct.bindMember<&Target::get>(&one);
    withIds.bindMemberWithCallId<&Target::withId>(&two);
    // This call also leaves the first entry in two.ids, which is why the routed call is looked up
    // at index 1 further down.
    withIds();  // resolves to its call-id dispatch
    interceptor.route = {&direct, &withIds};
    router.setInterceptor(&interceptor, 0);
    router.attachCallList();
    // Drops the "two#" logged by the direct call, so the log holds the routed calls alone.
    log.clear();
    // The walk calls direct, which returns 1, then withIds, which returns 2; the later result
    // replaces the earlier one.
    EXPECT_EQ(router(), 2);  // the last entry's result
    EXPECT_EQ(log, (std::vector<std::string>{"one", "two#"}));
    ASSERT_EQ(two.ids.size(), 2u);
    EXPECT_EQ(two.ids[1].serial, CallId::kSpecial);
    // The forwarded id names the router as its origin, not the connector that was bound to the
    // target.
    EXPECT_EQ(two.ids[1].origin, router.getSelf());
    EXPECT_EQ(router.getCallListDatum(), 42u);
    // The router had no target of its own, so without the list it is unbound again.
    router.detachCallList();
    EXPECT_TRUE(router.isUnbound());

    // Without a call list the walk returns the zero value and calls nothing.
    SlaveConnector<int()> bare;
    bare.attachCallList();
    log.clear();
    EXPECT_EQ(bare(), 0);
    EXPECT_TRUE(log.empty());
}

}  // namespace
