// The interceptor hook: connect codes, handled disconnects, notices, and calls rerouted along a
// call list. The system installs no interceptor; this one is a test double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tq/port/Port.h"

using namespace tq;

namespace {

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
    int withId(CallId& id) {
        ids.push_back(id);
        log->push_back(name + "#");
        return value;
    }
    std::vector<CallId> ids;
};

// Answers connects with a chosen code and routes calls along a fixed list of invoke bases.
struct TestInterceptor : Interceptor {
    int connectCode = ConnectLink;
    bool handleDisconnect = false;
    std::vector<std::string> notices;
    std::vector<InvokeBase*> route;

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
    void buildCallList(InvokeBase*, std::shared_ptr<CallList>& list, bool& has,
                       uintptr_t& datum) override {
        auto built = std::make_shared<Route>();
        built->entries = route;
        list = built;
        has = true;
        datum = 42;
    }
};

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
        TestInterceptor interceptor;
        interceptor.connectCode = c.code;
        SlaveConnector<int()> a, b;
        b.setInterceptor(&interceptor, 0);  // the other side's interceptor is asked first
        EXPECT_EQ(a.connectTo(&b), c.result) << c.code;
        EXPECT_EQ(a.getSlaves().size(), c.links) << c.code;
        // An incompatible pair may still be linked when the interceptor says so.
        SlaveConnector<int(int)> other;
        other.setInterceptor(&interceptor, 0);
        EXPECT_EQ(a.connectTo(&other), c.result);
        EXPECT_EQ(interceptor.notices.back(), "directed incompatible");
        a.disconnectAll();
        other.disconnectAll();
        b.setInterceptor(nullptr, 0);
        other.setInterceptor(nullptr, 0);
    }
}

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
    EXPECT_EQ(interceptor.notices, (std::vector<std::string>{"local", "all", "all", "detach"}));
}

TEST(Interceptor, PortConnectionsAskForALabel) {
    TestInterceptor interceptor;
    Port a, b;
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
    withIds();  // resolves to its call-id dispatch
    interceptor.route = {&direct, &withIds};
    router.setInterceptor(&interceptor, 0);
    router.attachCallList();
    log.clear();
    EXPECT_EQ(router(), 2);  // the last entry's result
    EXPECT_EQ(log, (std::vector<std::string>{"one", "two#"}));
    ASSERT_EQ(two.ids.size(), 2u);
    EXPECT_EQ(two.ids[1].serial, CallId::kSpecial);
    EXPECT_EQ(two.ids[1].origin, router.getSelf());
    EXPECT_EQ(router.getCallListDatum(), 42u);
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
