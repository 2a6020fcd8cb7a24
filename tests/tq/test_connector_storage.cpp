// The storage of connectors' bound peers and behaviours: a list whose first elements live in
// the object, checked against std::vector over the inline capacity's edge, and connectors
// whose peers and bindings outgrow it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/support/InlineList.h"

using namespace tq;

namespace {

template <class List>
std::vector<uint64_t> listContents(const List& list) {
    return std::vector<uint64_t>(list.begin(), list.end());
}

template <class List>
void checkAgainstVector(uint32_t seed) {
    std::mt19937 random(seed);
    List list;
    std::vector<uint64_t> expected;
    uint64_t next = 1;
    for (int step = 0; step < 4000; ++step) {
        const uint32_t op = random() % 10;
        if (op < 4) {
            list.push_back(next);
            expected.push_back(next);
            ++next;
        } else if (op == 4 && !expected.empty()) {
            const size_t at = random() % expected.size();
            list.erase(list.begin() + at);
            expected.erase(expected.begin() + at);
        } else if (op == 5) {
            const size_t at = random() % (expected.size() + 1);
            list.insert(list.begin() + at, next);
            expected.insert(expected.begin() + at, next);
            ++next;
        } else if (op == 6 && !expected.empty()) {
            const size_t from = random() % expected.size();
            const size_t to = from + random() % (expected.size() - from + 1);
            list.erase(list.begin() + from, list.begin() + to);
            expected.erase(expected.begin() + from, expected.begin() + to);
        } else if (op == 7 && !expected.empty()) {
            // The element pushed may be one of the list's own, also when the list is full.
            const size_t at = random() % expected.size();
            list.push_back(list[at]);
            expected.push_back(expected[at]);
        } else if (op == 8) {
            // A copy, moved back: both must carry the elements whatever their storage.
            List copy(list);
            ASSERT_EQ(listContents(copy), expected);
            List moved(std::move(copy));
            EXPECT_TRUE(copy.empty());
            list = std::move(moved);
        } else if (op == 9 && random() % 8 == 0) {
            list.clear();
            expected.clear();
        }
        ASSERT_EQ(listContents(list), expected) << "step " << step << ", op " << op;
        ASSERT_GE(list.capacity(), list.size());
    }
}

TEST(InlineListTest, BehavesAsAVectorAcrossTheInlineCapacity) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        checkAgainstVector<InlineList<uint64_t, 1>>(seed);
        checkAgainstVector<InlineList<uint64_t, 2>>(seed);
        checkAgainstVector<InlineList<uint64_t, 5>>(seed);
    }
}

TEST(InlineListTest, StaysInsideUntilTheCapacityIsPassed) {
    InlineList<uint64_t, 2> list;
    EXPECT_TRUE(list.isInline());
    list.push_back(10);
    list.push_back(11);
    EXPECT_TRUE(list.isInline());
    EXPECT_EQ(list.capacity(), 2u);
    // Full: pushing its own first element moves the list out and keeps the value.
    list.push_back(list.front());
    EXPECT_FALSE(list.isInline());
    EXPECT_EQ(listContents(list), (std::vector<uint64_t>{10, 11, 10}));
    // Emptied, the block is kept for the next elements.
    const size_t capacity = list.capacity();
    list.clear();
    for (uint64_t v = 0; v < capacity; ++v) list.push_back(v);
    EXPECT_EQ(list.capacity(), capacity);
    EXPECT_EQ(list.size(), capacity);
}

TEST(InlineListTest, SwapsAndMovesBetweenInsideAndHeap) {
    using List = InlineList<uint64_t, 2>;
    const std::vector<uint64_t> few{1}, many{2, 3, 4, 5, 6};
    auto made = [](const std::vector<uint64_t>& values) {
        List list;
        for (uint64_t v : values) list.push_back(v);
        return list;
    };
    for (const auto& [x, y] :
         {std::pair(few, many), std::pair(many, few), std::pair(few, few), std::pair(many, many)}) {
        List a = made(x), b = made(y);
        a.swap(b);
        EXPECT_EQ(listContents(a), y);
        EXPECT_EQ(listContents(b), x);
        EXPECT_EQ(a.isInline(), y.size() <= 2);
        List c(std::move(a));
        EXPECT_EQ(listContents(c), y);
        EXPECT_TRUE(a.empty());
        EXPECT_TRUE(a.isInline());
        a.push_back(7);  // a moved-from list is usable
        EXPECT_EQ(listContents(a), std::vector<uint64_t>{7});
        b = std::move(c);
        EXPECT_EQ(listContents(b), y);
        const List& same = b;
        b = same;  // copied onto itself
        EXPECT_EQ(listContents(b), y);
    }
}

struct Listener {
    std::string name;
    std::vector<std::string>* log;
    void set(uint32_t v) { log->push_back(name + std::to_string(v)); }
};

// A hub linked to more peers than fit inside it: every member is reached, in group order, and
// a peer removed from the middle leaves the others' order alone.
TEST(ConnectorStorageTest, HubWithManyPeersReachesEveryMemberInOrder) {
    std::vector<std::string> log;
    std::vector<Listener> members;
    for (int i = 0; i < 6; ++i) members.push_back({std::string(1, char('a' + i)), &log});
    PeerConnector<void(uint32_t)> peers[6];
    for (int i = 0; i < 6; ++i) peers[i].bindMember<&Listener::set>(&members[i]);
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(peers[0].connectTo(&peers[i]));
    EXPECT_EQ(peers[0].getPeers().size(), 5u);
    peers[0](1);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "c1", "d1", "e1", "f1"}));
    ASSERT_TRUE(peers[0].disconnectFrom(&peers[2]));
    EXPECT_EQ(peers[0].getPeers().size(), 4u);
    EXPECT_TRUE(peers[2].getPeers().empty());
    log.clear();
    peers[5](2);
    EXPECT_EQ(log, (std::vector<std::string>{"f2", "a2", "b2", "d2", "e2"}));
    log.clear();
    peers[2](3);
    EXPECT_EQ(log, std::vector<std::string>{"c3"});
}

// A slave with more bindings than fit inside it, and a slave drawing on two such: the call
// reaches the bindings in the order they were made, and a removed one leaves the rest.
TEST(ConnectorStorageTest, BindingsPastTheInlineOneKeepTheirOrder) {
    std::vector<std::string> log;
    Listener a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log};
    SlaveConnector<void(uint32_t)> one, two;
    one.bindMember<&Listener::set>(&a);
    one.bindMember<&Listener::set>(&b);
    one.bindMember<&Listener::set>(&c);
    two.bindMember<&Listener::set>(&d);
    SlaveConnector<void(uint32_t)> caller;
    ASSERT_TRUE(caller.connectTo(&one));
    ASSERT_TRUE(caller.connectTo(&two));
    caller(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "c1", "d1"}));
    one.unbindMember<&Listener::set>(&b);
    log.clear();
    caller(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a2", "c2", "d2"}));
    one.unbindMember<&Listener::set>(&a);
    one.unbindMember<&Listener::set>(&c);
    log.clear();
    caller(3);
    EXPECT_EQ(log, std::vector<std::string>{"d3"});
}

}  // namespace

namespace {

// Connectors whose calls reach nothing share one empty set. One of them bound, or connected to
// a bound one, gets a set of its own: the others still reach nothing, and connectors torn down
// leave the shared set to the rest.
TEST(ConnectorStorageTest, UnboundConnectorsShareAnEmptySetTheyNeverChange) {
    std::vector<std::string> log;
    Listener a{"a", &log}, b{"b", &log};
    auto unboundEverywhere = [](auto& connectors) {
        for (auto& c : connectors) EXPECT_TRUE(c.isUnbound());
    };
    {
        SlaveConnector<void(uint32_t)> torn[3];
        PeerConnector<void(uint32_t)> tornPeers[2];
        unboundEverywhere(torn);
        unboundEverywhere(tornPeers);
        ASSERT_TRUE(torn[0].connectTo(&torn[1]));
        unboundEverywhere(torn);
    }
    SlaveConnector<void(uint32_t)> slaves[3];
    PeerConnector<void(uint32_t)> peers[3];
    unboundEverywhere(slaves);
    unboundEverywhere(peers);
    EXPECT_EQ(slaves[0].getActiveBehaviourList(), slaves[1].getActiveBehaviourList());

    // A slave drawing on a slave bound later, and a peer group bound later.
    ASSERT_TRUE(slaves[0].connectTo(&slaves[1]));
    ASSERT_TRUE(peers[0].connectTo(&peers[1]));
    EXPECT_TRUE(slaves[0].isUnbound());
    EXPECT_TRUE(peers[0].isUnbound());
    slaves[1].bindMember<&Listener::set>(&a);
    peers[1].bindMember<&Listener::set>(&b);
    slaves[0](1);
    peers[0](2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b2"}));
    EXPECT_TRUE(slaves[2].isUnbound());
    EXPECT_TRUE(peers[2].isUnbound());
    EXPECT_TRUE(ActiveBehaviourList::none()->empty());

    // Unbound again: the sets emptied, and still nothing reaches the others.
    slaves[1].unbindMember<&Listener::set>(&a);
    peers[1].unbindMember<&Listener::set>(&b);
    EXPECT_TRUE(slaves[0].isUnbound());
    EXPECT_TRUE(peers[0].isUnbound());
    slaves[2].bindMember<&Listener::set>(&b);
    log.clear();
    slaves[2](3);
    EXPECT_EQ(log, std::vector<std::string>{"b3"});
    EXPECT_TRUE(slaves[0].isUnbound());
    EXPECT_TRUE(ActiveBehaviourList::none()->empty());
}

}  // namespace
