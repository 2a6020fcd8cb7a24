// Peer connectors: one shared active list per connected set, its order, dissolution on every
// change, and safety of changes made while a dispatch runs over the group's list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/tq/port/ConnectorTemplates.h"

using namespace tq;

namespace {

struct Member {
    Member(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    std::string name;
    std::vector<std::string>* log;
    // Entries such as "a1" record both who was called and with what, so the log shows the call
    // order.
    void set(uint32_t v) { log->push_back(name + std::to_string(v)); }
};

using Value = PeerConnector<void(uint32_t)>;

class PeerTest : public ::testing::Test {
  protected:
    // The log and the members are declared before the connectors, so they are destroyed after them
    // and the bound addresses outlive the connectors.
    std::vector<std::string> log;
    Member a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log};
    Value pa, pb, pc, pd;
    void SetUp() override {
        pa.setName("A");
        pb.setName("B");
        pc.setName("C");
        pd.setName("D");
        pa.bindMember<&Member::set>(&a);
        pb.bindMember<&Member::set>(&b);
        pc.bindMember<&Member::set>(&c);
        pd.bindMember<&Member::set>(&d);
    }
};

TEST_F(PeerTest, LonePeerCallsItsOwnBindingThroughAGroupOfOne) {
    // The group is built lazily: connecting or binding leaves it null, and the first call creates
    // it.
    EXPECT_EQ(pa.getGroup(), nullptr);
    pa(1);
    ASSERT_NE(pa.getGroup(), nullptr);
    EXPECT_EQ(pa.getGroup()->getMembers().size(), 1u);
    EXPECT_EQ(log, std::vector<std::string>{"a1"});
}

TEST_F(PeerTest, GroupOrderIsDepthFirstFromTheCallingConnector) {
    ASSERT_TRUE(pa.connectTo(&pb));
    ASSERT_TRUE(pb.connectTo(&pc));
    pc(7);
    EXPECT_EQ(log, (std::vector<std::string>{"c7", "b7", "a7"}));
    EXPECT_EQ(pa.getGroup(), pc.getGroup());
    // Another member calls over the same list.
    log.clear();
    // The list that pc built is reused, so the order still starts at c although a is calling.
    pa(8);
    EXPECT_EQ(log, (std::vector<std::string>{"c8", "b8", "a8"}));
}

TEST_F(PeerTest, ConnectingOrBindingDissolvesTheGroup) {
    pa.connectTo(&pb);
    pa(1);
    ASSERT_NE(pb.getGroup(), nullptr);
    pd.connectTo(&pb);
    // pa was not part of the new connection, yet it loses its group too, because the whole
    // connected set shared one list.
    EXPECT_EQ(pa.getGroup(), nullptr);
    EXPECT_EQ(pb.getGroup(), nullptr);
    EXPECT_TRUE(pa.isUnresolved());
    log.clear();
    pd(2);
    EXPECT_EQ(log.size(), 3u);
    Member e{"e", &log};
    // A second binding is added to the first and does not replace it, so pb now calls both b and
    // e.
    pb.bindMember<&Member::set>(&e);
    EXPECT_EQ(pd.getGroup(), nullptr);
    log.clear();
    pa(3);
    // The walk starts at pa, goes to pb with its bindings b and e in binding order, then reaches
    // pd through pb.
    EXPECT_EQ(log, (std::vector<std::string>{"a3", "b3", "e3", "d3"}));
}

TEST_F(PeerTest, RefusedAndRepeatedConnections) {
    PeerConnector<void(uint64_t)> wide;
    SlaveConnector<void(uint32_t)> directed;
    // A peer accepts only another peer with the same signature; a refused attempt leaves no entry
    // on either side.
    EXPECT_FALSE(pa.connectTo(&wide));
    EXPECT_FALSE(pa.connectTo(&directed));
    EXPECT_FALSE(pa.disconnectFrom(&directed));
    EXPECT_TRUE(pa.getPeers().empty());
    pa.connectTo(&pb);
    pa.connectTo(&pb);
    // A repeated connection is recorded twice on both sides, but a single disconnect removes both
    // entries.
    EXPECT_EQ(pa.getPeers().size(), 2u);
    EXPECT_EQ(pb.getPeers().size(), 2u);
    EXPECT_TRUE(pa.disconnectFrom(&pb));
    EXPECT_TRUE(pa.getPeers().empty());
    EXPECT_TRUE(pb.getPeers().empty());
    pa.disconnectAll();  // nothing connected: only invalidates
    EXPECT_TRUE(pa.isUnresolved());
}

TEST_F(PeerTest, DestroyedPeerLeavesNoReferenceOrGroupBehind) {
    {
        // pa and pb are joined only through this connector, so its destruction must separate them
        // as well as remove its own entries.
        Value gone;
        gone.connectTo(&pa);
        gone.connectTo(&pb);
        pa(1);
        ASSERT_NE(pb.getGroup(), nullptr);
    }
    EXPECT_TRUE(pa.getPeers().empty());
    EXPECT_TRUE(pb.getPeers().empty());
    EXPECT_EQ(pa.getGroup(), nullptr);
    EXPECT_EQ(pb.getGroup(), nullptr);
    log.clear();
    pa(2);
    EXPECT_EQ(log, std::vector<std::string>{"a2"});
}

TEST_F(PeerTest, DefaultsApplyPerConnectorWhileTheGroupHasNoBinding) {
    Value x, y;
    x.bindDefaultMember<&Member::set>(&a);
    x.connectTo(&y);
    y.bindDefaultMember<&Member::set>(&b);
    // Although x and y are connected, each call runs only the caller's own default. With normal
    // bindings in the group, the call would go to the shared list instead.
    x(1);
    y(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b2"}));
}

TEST(PeerDump, ShowsPeersGroupListAndCounts) {
    PeerConnector<void()> p, q;
    p.setName("p");
    q.setName("q");
    p.connectTo(&q);
    testing::internal::CaptureStdout();
    p.dump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PeerConnector: p("), std::string::npos) << out;
    EXPECT_NE(out.find("), connected to 1 peers: \n    q\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  NULL active behaviour list\n  0 normal local bindings\n"
                       "  0 call id local bindings\n  0 default bindings\n"),
              std::string::npos)
        << out;
    // The result is ignored: the query is made because it resolves the connector, so the second
    // dump has a group to show where the first had a null list.
    p.isUnbound();
    testing::internal::CaptureStdout();
    p.dump();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  Peer Group @"), std::string::npos) << out;
    EXPECT_NE(out.find(" (0 normal behaviours and 0 call id behaviours)"), std::string::npos);
}

// Disconnects and rebinds from inside a call: the group is dissolved and its list would be
// freed under the running walk if the dispatch did not hold it.
struct Disruptor {
    Value* self = nullptr;
    Value* peer = nullptr;
    std::vector<std::string>* log = nullptr;
    // Holding the members by pointer keeps their bound addresses valid while this vector grows.
    std::vector<std::unique_ptr<Member>> extra;
    void set(uint32_t v) {
        log->push_back("x" + std::to_string(v));
        // Only the value 1 triggers the changes, so the nested call with 2 logs and returns
        // without recursing further.
        if (v != 1) return;
        // Disconnecting before the nested call keeps a out of it: a logs only "a1", from the outer
        // walk.
        self->disconnectFrom(peer);
        for (int i = 0; i < 32; ++i) {
            extra.push_back(std::make_unique<Member>("n", log));
            self->bindMember<&Member::set>(extra.back().get());
        }
        (*self)(2);
    }
};

TEST_F(PeerTest, DissolvingTheGroupDuringADispatchIsSafe) {
    Value px;
    Disruptor disruptor;
    disruptor.self = &px;
    disruptor.peer = &pa;
    disruptor.log = &log;
    px.bindMember<&Disruptor::set>(&disruptor);
    px.connectTo(&pa);
    px(1);
    // Outer walk over {x, a}; the inner call (after the disconnect) reached x and the 32 new.
    EXPECT_EQ(log.front(), "x1");
    EXPECT_EQ(log[1], "x2");
    // The 35 entries are x1, x2, one n2 for each of the 32 new members, and a1.
    EXPECT_EQ(log.size(), 1u + 1u + 32u + 1u);
    EXPECT_EQ(log.back(), "a1");
}

// A parent that tears its child down when the child's broadcast reaches the parent's port.
struct Parent {
    std::unique_ptr<Value> child;
    std::vector<std::string>* log;
    void set(uint32_t v) {
        log->push_back("parent" + std::to_string(v));
        // This destroys the connector whose call is still on the stack, so the dispatch must not
        // use it after the walk.
        child.reset();
    }
};

TEST_F(PeerTest, ConnectorDestroyedByItsOwnBroadcastIsNotTouchedAgain) {
    Value parentPort;
    Parent parent{std::make_unique<Value>(), &log};
    parentPort.bindMember<&Parent::set>(&parent);
    Value* child = parent.child.get();
    child->bindMember<&Member::set>(&a);
    ASSERT_TRUE(child->connectTo(&parentPort));
    ASSERT_TRUE(parentPort.connectTo(&pb));
    (*child)(5);
    // The walk goes on over the list it started with, then leaves the freed connector alone.
    EXPECT_EQ(parent.child, nullptr);
    // b5 comes after the child is gone, which shows that the walk does not depend on the connector
    // that started it.
    EXPECT_EQ(log, (std::vector<std::string>{"a5", "parent5", "b5"}));
    log.clear();
    parentPort(6);
    // The destroyed child took its link and its binding to a with it, so the rebuilt group holds
    // only the parent and b.
    EXPECT_EQ(log, (std::vector<std::string>{"parent6", "b6"}));
    EXPECT_FALSE(parentPort.isDispatching());
}

}  // namespace
