// Ports: binding by behaviour name, directions across a connection, notifications, protocol
// ids, clones, and the fatal report for an incompatible pair.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/tq/port/NullPort.h"
#include "framework/tq/port/Port.h"

using namespace tq;

namespace {

// A two-behaviour protocol: "read" is answered by the target side, "changed" reaches the source.
struct BusPort : Port {
    SlaveConnector<int(int)> read;
    MasterConnector<void(int)> changed;
    BusPort() {
        addBehaviour("read", &read);
        addBehaviour("changed", &changed);
    }
};

struct Owner {
    std::vector<std::string>* log;
    int base;
    int read(int x) {
        log->push_back("read" + std::to_string(x));
        return base + x;
    }
    void changed(int x) { log->push_back("changed" + std::to_string(x)); }
    void changing() { log->push_back("changing"); }
    void changedPort() { log->push_back("changed-port"); }
    void heard() { log->push_back("heard" + std::to_string(base)); }
};

TEST(Port, ConnectingBindsSameNamedBehavioursInBothDirections) {
    std::vector<std::string> log;
    Owner master{&log, 0}, slave{&log, 100};
    BusPort m, s;
    s.read.bindMember<&Owner::read>(&slave);
    m.changed.bindMember<&Owner::changed>(&master);
    ASSERT_TRUE(m.connectTo(&s));
    EXPECT_EQ(m.read(5), 105);
    s.changed(3);
    EXPECT_EQ(log, (std::vector<std::string>{"read5", "changed3"}));
    // Undo: only the links from m to s.
    EXPECT_TRUE(m.disconnectFrom(&s));
    EXPECT_TRUE(m.read.isUnbound());
    EXPECT_TRUE(s.changed.isUnbound());
}

TEST(Port, NotificationsReachBothOwnersAroundTheConnection) {
    std::vector<std::string> log;
    Owner left{&log, 0}, right{&log, 0};
    Port a, b;  // no behaviour in common: only the notifications join
    a.portConnectionChanging().bindMember<&Owner::changing>(&left);
    b.portConnectionChanged().bindMember<&Owner::changedPort>(&right);
    ASSERT_TRUE(a.connectTo(&b));
    EXPECT_EQ(log, (std::vector<std::string>{"changing", "changed-port"}));
    log.clear();
    a.disconnectAll();
    EXPECT_EQ(log, (std::vector<std::string>{"changing", "changed-port"}));
    EXPECT_TRUE(a.portConnectionChanging().getPeers().empty());
}

// A net of ports built one link at a time, with a listener bound at some point on one of them:
// every later change of a link of its net reaches it, whatever the order of links, bindings,
// removals and ports gone; nothing reaches it from another net.
TEST(Port, AListenerHearsEveryLaterLinkOfItsNetHoweverTheNetGrew) {
    struct Step {
        enum Kind { Link, Unlink, Listen, Unlisten, Drop } kind;
        int a, b;
        int heard;  // notices the listener has after this step
    };
    using S = Step;
    const std::vector<std::vector<Step>> cases = {
        // Two nets joined: the listener's net grows by the other one's ports.
        {{S::Listen, 0, 0, 0},
         {S::Link, 1, 2, 0},
         {S::Link, 2, 3, 0},
         {S::Link, 0, 1, 1},
         {S::Link, 3, 4, 2},
         {S::Link, 5, 4, 3}},
        // Bound after the net was built.
        {{S::Link, 0, 1, 0},
         {S::Link, 1, 2, 0},
         {S::Link, 2, 3, 0},
         {S::Listen, 2, 0, 0},
         {S::Link, 3, 4, 1},
         {S::Link, 5, 0, 2}},
        // A link removed splits the net: the far part is no longer heard, until joined again.
        {{S::Link, 0, 1, 0},
         {S::Link, 1, 2, 0},
         {S::Listen, 0, 0, 0},
         {S::Unlink, 1, 2, 1},
         {S::Link, 2, 3, 1},
         {S::Link, 1, 2, 2},
         {S::Link, 4, 3, 3}},
        // A port gone with its listener (the port the others' links were made to): the rest
        // of its net goes on unheard.
        {{S::Link, 1, 0, 0},
         {S::Link, 1, 2, 0},
         {S::Listen, 1, 0, 0},
         {S::Drop, 1, 0, 0},
         {S::Link, 0, 2, 0},
         {S::Link, 2, 3, 0},
         {S::Listen, 3, 0, 0},
         {S::Link, 4, 0, 1}},
        // Unbound again: nothing heard.
        {{S::Link, 0, 1, 0}, {S::Listen, 1, 0, 0}, {S::Unlisten, 1, 0, 0}, {S::Link, 1, 2, 0}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<std::string> log;
        Owner owner{&log, 0};
        std::vector<std::unique_ptr<Port>> ports;
        for (int i = 0; i < 6; ++i) ports.push_back(std::make_unique<Port>());
        for (size_t i = 0; i < cases[c].size(); ++i) {
            const Step& step = cases[c][i];
            Port* a = ports[step.a].get();
            switch (step.kind) {
                case S::Link:
                    ASSERT_TRUE(a->connectTo(ports[step.b].get()));
                    break;
                case S::Unlink:
                    ASSERT_TRUE(a->disconnectFrom(ports[step.b].get()));
                    break;
                case S::Listen:
                    a->portConnectionChanged().bindMember<&Owner::changedPort>(&owner);
                    break;
                case S::Unlisten:
                    a->portConnectionChanged().unbindMember<&Owner::changedPort>(&owner);
                    break;
                case S::Drop:
                    ports[step.a].reset();
                    break;
            }
            EXPECT_EQ(log.size(), size_t(step.heard)) << "case " << c << ", step " << i;
        }
    }
}

// A net built before anyone listens, then listened on at several ports: each port's notice has
// the same peers in the same order, and a later change calls the same listeners in the same
// order, as when every notice was made before the first link.
TEST(Port, ANetListenedOnLateIsLinkedAsIfListenedOnFromTheStart) {
    struct Step {
        enum Kind { Link, Unlink, Clear, Drop } kind;
        int a, b;
    };
    using S = Step;
    const std::vector<std::vector<Step>> cases = {
        // Links made in another order than a walk from the first listener meets them, a port
        // linked to itself and a link made twice.
        {{S::Link, 3, 4},
         {S::Link, 0, 1},
         {S::Link, 2, 2},
         {S::Link, 1, 2},
         {S::Link, 4, 0},
         {S::Link, 2, 3},
         {S::Link, 5, 1},
         {S::Link, 0, 1}},
        // Links undone before anyone listened, one at a time and all of a port's at once.
        {{S::Link, 0, 1},
         {S::Link, 1, 2},
         {S::Link, 2, 3},
         {S::Link, 3, 4},
         {S::Unlink, 1, 2},
         {S::Link, 4, 5},
         {S::Clear, 3, 0},
         {S::Link, 5, 2}},
        // A port gone from the middle of a net nobody listened on.
        {{S::Link, 0, 1},
         {S::Link, 1, 2},
         {S::Link, 2, 3},
         {S::Drop, 1, 0},
         {S::Link, 3, 4},
         {S::Link, 0, 5}},
    };
    const int listeners[] = {2, 0, 4, 5};
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<std::string> logs[2];
        std::vector<std::string> peers[2];
        for (int early = 0; early < 2; ++early) {
            std::vector<std::string>& log = logs[early];
            std::vector<std::unique_ptr<Port>> ports;
            for (int i = 0; i < 6; ++i) {
                ports.push_back(std::make_unique<Port>());
                ports.back()->setName("p" + std::to_string(i));
                if (early) ports.back()->portConnectionChanged();
            }
            for (const Step& step : cases[c]) {
                Port* a = ports[step.a].get();
                switch (step.kind) {
                    case S::Link:
                        ASSERT_TRUE(a->connectTo(ports[step.b].get()));
                        break;
                    case S::Unlink:
                        ASSERT_TRUE(a->disconnectFrom(ports[step.b].get()));
                        break;
                    case S::Clear:
                        a->disconnectAll();
                        break;
                    case S::Drop:
                        ports[step.a].reset();
                        break;
                }
            }
            std::vector<std::unique_ptr<Owner>> owners;
            for (int i : listeners) {
                if (!ports[i]) continue;
                owners.push_back(std::make_unique<Owner>(Owner{&log, 0}));
                owners.back()->base = i;
                ports[i]->portConnectionChanged().bindMember<&Owner::heard>(owners.back().get());
            }
            for (int i = 0; i < 6; ++i) {
                if (!ports[i]) continue;
                std::string line = "p" + std::to_string(i) + ":";
                for (PeerConnectorBase* peer : ports[i]->portConnectionChanged().getPeers())
                    line += " " + peer->getHierarchicalName();
                peers[early].push_back(line);
            }
            // Each port in turn joined to a new one: its net's listeners in their order.
            for (int i = 0; i < 6; ++i) {
                if (!ports[i]) continue;
                Port fresh;
                log.push_back("join p" + std::to_string(i));
                ASSERT_TRUE(ports[i]->connectTo(&fresh));
                ports[i]->disconnectFrom(&fresh);
            }
        }
        EXPECT_EQ(peers[0], peers[1]) << "case " << c;
        EXPECT_EQ(logs[0], logs[1]) << "case " << c;
        EXPECT_GT(logs[1].size(), 6u) << "case " << c;
    }
}

// The port of a failed lookup is shared by the whole process: a connection to it is refused
// whichever way it is asked for, and it keeps no link to the port that asked.
TEST(Port, TheNullPortTakesPartInNoConnection) {
    NullPort* null = NullPort::instance();
    std::vector<std::string> log;
    Owner owner{&log, 0};
    {
        BusPort a;
        a.portConnectionChanging().bindMember<&Owner::changing>(&owner);
        EXPECT_FALSE(a.connectBehaviours(null, InterceptorHandle()));
        EXPECT_FALSE(a.connectTo(null));
        EXPECT_FALSE(null->connectTo(&a));
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(a.portConnectionChanging().getPeers().empty());
        // A port never listened on keeps nothing either: gone, it leaves the null port clean.
        Port quiet;
        EXPECT_FALSE(quiet.connectBehaviours(null, InterceptorHandle()));
    }
    EXPECT_TRUE(null->portConnectionChanging().getPeers().empty());
    EXPECT_TRUE(null->isNullPort());
    EXPECT_FALSE(BusPort().isNullPort());
}

TEST(Port, ConnectingToSomethingElseFailsWithoutNotifying) {
    std::vector<std::string> log;
    Owner owner{&log, 0};
    Port a;
    a.portConnectionChanging().bindMember<&Owner::changing>(&owner);
    SlaveConnector<int(int)> loose;
    EXPECT_FALSE(a.connectTo(&loose));
    EXPECT_FALSE(a.connectTo(nullptr));
    EXPECT_TRUE(log.empty());
}

TEST(Port, NamesTableLookupAndHierarchicalNames) {
    BusPort p;
    EXPECT_EQ(p.getName(), "(unpublished port)");
    EXPECT_EQ(p.read.getHierarchicalName(), "(unpublished port).read");
    p.setName("bus");
    Port parent;
    parent.setName("top");
    p.setParent(&parent);
    EXPECT_EQ(p.read.getHierarchicalName(), "top.bus.read");
    EXPECT_EQ(p.portConnectionChanged().getHierarchicalName(), "top.bus.portConnectionChanged");
    EXPECT_EQ(p.findConnector("changed"), &p.changed);
    EXPECT_EQ(p.findConnector("nothing"), nullptr);
    EXPECT_EQ(p.asPort(), &p);
    EXPECT_EQ(p.asPeerConnector(), nullptr);
    EXPECT_EQ(p.asDirectedConnector(), nullptr);
}

TEST(Port, ProtocolIdMustBeWellFormed) {
    Port p;
    struct Case {
        const char* id;
        bool accepted;
        const char* stored;
    } cases[] = {
        {"ZYL::pv.PVBus", true, "ZYL::pv.PVBus"},
        {"ZYL::pv", false, "ZYL::pv.PVBus"},
        {"ZYL::Builtin.ControlProtocol", true, "ZYL::Builtin.ControlProtocol"},
        {"A.b.c", false, "ZYL::Builtin.ControlProtocol"},
        {"", false, "ZYL::Builtin.ControlProtocol"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.setProtocolID(c.id), c.accepted) << c.id;
        EXPECT_EQ(p.getProtocolID(), c.stored) << c.id;
    }
}

TEST(Port, DuplicateNamesConnectToTheFirstMatchAndCompatibilityIsOneWay) {
    std::vector<std::string> log;
    Owner one{&log, 1}, two{&log, 2};
    struct Twice : Port {
        SlaveConnector<int(int)> first, second;
        Twice() {
            addBehaviour("read", &first);
            addBehaviour("read", &second);
        }
    } twice;
    BusPort target;
    target.read.bindMember<&Owner::read>(&one);
    ASSERT_TRUE(twice.connectTo(&target));
    EXPECT_EQ(twice.first(1), 2);
    EXPECT_EQ(twice.second(1), 2);

    // The target's own duplicates: its first one is joined, whatever place the name has in
    // the source, and a name made at run time is the literal's text all the same.
    struct Late : Port {
        SlaveConnector<int(int)> stop, read;
        Late() {
            addBehaviour("stop", &stop);
            addBehaviour(std::string("read"), &read);
        }
    } late;
    Twice twin;
    twin.first.bindMember<&Owner::read>(&one);
    twin.second.bindMember<&Owner::read>(&two);
    ASSERT_TRUE(late.connectTo(&twin));
    EXPECT_EQ(late.read(1), 2);
    EXPECT_TRUE(late.stop.isUnbound());

    struct ReadOnly : Port {
        SlaveConnector<int(int)> read;
        ReadOnly() { addBehaviour("read", &read); }
    } small;
    BusPort big;
    EXPECT_TRUE(small.isCompatibleWith(&big));
    EXPECT_FALSE(big.isCompatibleWith(&small));
}

TEST(Port, CloneHasFreshOwnedConnectorsInTheSameOrder) {
    std::vector<std::string> log;
    Owner owner{&log, 0};
    BusPort original;
    original.setProtocolID("ZYL::pv.PVBus");
    original.read.bindMember<&Owner::read>(&owner);
    Port* copy = static_cast<Port*>(original.clone());
    ASSERT_EQ(copy->getBehaviours().size(), 2u);
    EXPECT_EQ(copy->getBehaviours()[0].name, "read");
    EXPECT_EQ(copy->getBehaviours()[1].name, "changed");
    EXPECT_EQ(copy->getBehaviours()[0].connector->getParent(), copy);
    EXPECT_TRUE(copy->getBehaviours()[0].connector->isUnbound());
    EXPECT_EQ(copy->getProtocolID(), "ZYL::pv.PVBus");
    EXPECT_TRUE(copy->ownsConnectors());
    EXPECT_TRUE(original.isCompatibleWith(copy));
    ASSERT_TRUE(copy->connectTo(&original));
    delete copy;  // its connectors leave the original's as they go
    EXPECT_TRUE(original.read.getMasters().empty());
}

TEST(Port, DumpFramesTheConnectorsAndShowsTheProtocol) {
    BusPort p;
    p.setName("bus");
    p.setProtocolID("ZYL::pv.PVBus");
    testing::internal::CaptureStdout();
    p.dump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("<<< Port: bus\nSlaveConnector:  bus.read(", 0), 0u) << out;
    EXPECT_NE(out.find("\nMasterConnector: bus.changed("), std::string::npos);
    EXPECT_NE(out.find("PeerConnector: bus.portConnectionChanging("), std::string::npos);
    EXPECT_NE(out.find("ProtocolID : Protocol[ZYL::pv.PVBus]\n>>> Port: bus\n"), std::string::npos);
}

TEST(PortDeathTest, IncompatibleSameNamedPairEndsTheProcess) {
    struct Other : Port {
        SlaveConnector<int(uint64_t)> read;
        Other() { addBehaviour("read", &read); }
    };
    auto connect = [] {
        BusPort source;
        Other target;
        source.setName("src");
        target.setName("dst");
        source.connectTo(&target);
    };
    std::string expected =
        "Connecting 'read' from src.read to dst.read : FAILED\n"
        "\n"
        "\\*\\*\\* ERROR: incompatible 'read' behavior in port protocols.\n"
        "  Cannot connect the following two behaviors:\n"
        "    Source: \"src.read\" \\(tq::SlaveConnector<int \\(int\\)>\\)\n"
        "    Target: \"dst.read\" \\(tq::SlaveConnector<int \\(unsigned long\\)>\\)\n"
        "\n"
        "----- detailed dumps of failing connectors -----\n"
        "SlaveConnector:  src.read\\(.*"
        "SlaveConnector:  dst.read\\(.*"
        "----- end detailed dumps of failing connectors -----\n\n";
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            // The report goes to standard output; route it where the death test matches.
            std::cout.rdbuf(std::cerr.rdbuf());
            connect();
        },
        ::testing::ExitedWithCode(1), testing::ContainsRegex(expected));
}

}  // namespace

// Behaviour names made at run time: the port keeps them after the caller's text is gone or
// changed, finds and connects by them, and its clone keeps them too.
TEST(Port, BehaviourNamesMadeAtRunTimeOutliveTheTextTheyCameFrom) {
    struct RunTimeNames : Port {
        SlaveConnector<int(int)> read;
        MasterConnector<void(int)> changed;
        explicit RunTimeNames(const std::string& prefix) {
            std::string name = prefix + "_read_behaviour_long_enough_to_allocate";
            addBehaviour(name, &read);
            name.assign(prefix + "_changed_behaviour_long_enough_to_allocate");
            addBehaviour(name, &changed);
            name.assign(100, 'x');  // the caller's text reused
        }
    };
    std::vector<std::string> log;
    Owner owner{&log, 10};
    auto master = std::make_unique<RunTimeNames>("bus");
    RunTimeNames slave("bus");
    RunTimeNames other("other");
    slave.read.bindMember<&Owner::read>(&owner);
    EXPECT_EQ(master->findConnector("bus_read_behaviour_long_enough_to_allocate"), &master->read);
    EXPECT_EQ(master->getBehaviours()[1].name, "bus_changed_behaviour_long_enough_to_allocate");
    EXPECT_EQ(master->read.getName(), "bus_read_behaviour_long_enough_to_allocate");
    EXPECT_FALSE(master->isCompatibleWith(&other));
    ASSERT_TRUE(master->connectTo(&slave));
    EXPECT_EQ(master->read(5), 15);

    Port* copy = static_cast<Port*>(slave.clone());
    master.reset();
    ASSERT_EQ(copy->getBehaviours().size(), 2u);
    EXPECT_EQ(copy->getBehaviours()[0].name, "bus_read_behaviour_long_enough_to_allocate");
    EXPECT_EQ(copy->getBehaviours()[0].connector->getName(),
              "bus_read_behaviour_long_enough_to_allocate");
    EXPECT_TRUE(copy->isCompatibleWith(&slave));
    delete copy;
}
