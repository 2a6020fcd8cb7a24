// The bus node graph: discovery over a small platform, notifications, names, descriptions and
// node pairing, all on the process-wide registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>

#include "framework/pv/bus/BusNode.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "tests/pv_graph/GraphBench.h"

namespace test_bus_node {

using pv::BusMapSingleton;
using pv::BusNode;

std::string describe(const BusNode& node) {
    std::ostringstream os;
    node.describe(os);
    return os.str();
}

// One link from `from` to `to`, made the way discovery makes it.
pv::BusLink* link(BusNode& from, BusNode& to) {
    from.checkBusLoop(true, false, nullptr);
    pv::BusDiscovery(&to);
    return from.leaveTraversal();
}

bool listed(const BusNode* node) {
    for (BusNode* n : BusMapSingleton::instance()->nodes())
        if (n == node) return true;
    return false;
}

// Runs `body` in a child process (registry state that lasts for the process: the once-only
// discovery, suppressed types); the child's complaint is its standard error.
// `printed` must match what it writes on standard error: by default nothing at all.
void isolated(const std::function<std::string()>& body, const char* printed = "^$") {
    EXPECT_EXIT(
        {
            const std::string complaint = body();
            std::cerr << complaint;
            std::exit(complaint.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), printed);
}

// Two masters, a router in front of a decoder, a memory, a loop, a fan-out, an unbound port
// and a port bound to a component without a node.
struct SmallPlatform {
    pvgraph::TestMaster cpu0{"top.cpu0.pvbus_m"};
    pvgraph::TestMaster cpu1{"top.cpu1.pvbus_m"};
    pvgraph::TestMaster dma{"top.dma.pvbus_m"};
    pvgraph::TestMaster dbg{"top.dbg.pvbus_m"};
    pvgraph::TestRouter router{"top.router"};
    pv::BusDecoder decoder{"dec"};
    pvgraph::TestSlave ram{"top.ram"};
    pvgraph::TestRouter loop{"top.loop"};
    pvgraph::TestSlave f1{"top.f1"};
    pvgraph::TestSlave f2{"top.f2"};
    pv::Bus nodeless;
    pvgraph::NotificationLog log{{BusMapSingleton::NOTIFY_WARNING}};

    static pv::Tx_Result answer(void*, pv::DownstreamRequest<pv::AccessRead>*) {
        return pv::Tx_Result::OK;
    }

    SmallPlatform() {
        EXPECT_TRUE(cpu0.port.connectTo(&router.in));
        EXPECT_TRUE(router.out.connectTo(&decoder.slavePort()));
        EXPECT_TRUE(cpu1.port.connectTo(&decoder.slavePort()));
        tq::Port* r0 = decoder.mapRange(0, 0xfff, 0, 0);
        tq::Port* r1 = decoder.mapRange(0x1000, 0x1fff, 0, 0);
        tq::Port* r2 = decoder.mapRange(0x2000, 0x2fff, 0, 0);
        EXPECT_TRUE(r0->connectTo(&ram.port));
        EXPECT_TRUE(r1->connectTo(&loop.in));
        EXPECT_TRUE(loop.out.connectTo(&loop.in));
        EXPECT_TRUE(r2->connectTo(&f1.port));
        EXPECT_TRUE(r2->connectTo(&f2.port));
        f2.node.setName("top.f2", false);
        nodeless.doReadAccess.bindFunction(nullptr, &answer);
        EXPECT_TRUE(dbg.port.connectTo(&nodeless));
    }
};

TEST(BusNodeGraph, DiscoveryFindsLinksLoopsAndFanOut) {
    SmallPlatform p;
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);

    const std::vector<int> order = {6, 0, 1, 2};
    std::vector<int> types;
    for (int t : p.log.types())
        if (t != BusMapSingleton::NOTIFY_WARNING) types.push_back(t);
    EXPECT_EQ(types, order);

    // Both masters reach the decoder; its own links are found once.
    ASSERT_EQ(p.cpu0.node.downstreamCount(), 1u);
    EXPECT_EQ(p.cpu0.node.downstreamTarget(0), &p.router.node);
    ASSERT_EQ(p.router.node.downstreamCount(), 1u);
    EXPECT_EQ(p.router.node.downstreamTarget(0), &p.decoder.node());
    ASSERT_EQ(p.cpu1.node.downstreamCount(), 1u);
    EXPECT_EQ(p.cpu1.node.downstreamTarget(0), &p.decoder.node());
    ASSERT_EQ(p.decoder.node().upstreamCount(), 2u);
    EXPECT_EQ(p.decoder.node().upstreamSource(0), &p.router.node);
    EXPECT_EQ(p.decoder.node().upstreamSource(1), &p.cpu1.node);
    ASSERT_EQ(p.decoder.node().downstreamCount(), 3u);
    EXPECT_EQ(p.decoder.node().downstreamTarget(0), &p.ram.node);
    EXPECT_EQ(p.decoder.node().downstreamTarget(1), &p.loop.node);
    EXPECT_EQ(p.decoder.node().downstreamTarget(2), &p.f1.node);
    EXPECT_EQ(describe(p.decoder.node()), "ports = 3");
    EXPECT_STREQ(p.decoder.node().getName(), "dec");
    EXPECT_STREQ(p.cpu0.node.getName(), "top.cpu0");
    EXPECT_EQ(p.cpu0.node.shortName(), "cpu0");

    // The decoder's link carries the range, inclusive.
    const pv::BusLink* toRam = p.ram.node.upstreamLink(0);
    EXPECT_EQ(toRam->rangeFirst, 0u);
    EXPECT_EQ(toRam->rangeLast, 0xfffu);
    EXPECT_EQ(describe(p.ram.node),
              "size = 0x0000000000001000\nRange = [0x0000000000000000, 0x0000000000000fff]");

    // The unbound port sends nothing and keeps one link without a target; the nodeless one gets
    // a placeholder.
    ASSERT_EQ(p.dma.node.downstreamCount(), 1u);
    EXPECT_EQ(p.dma.node.downstreamTarget(0), nullptr);
    ASSERT_EQ(p.dbg.node.downstreamCount(), 1u);
    ASSERT_NE(p.dbg.node.downstreamTarget(0), nullptr);
    EXPECT_EQ(p.dbg.node.downstreamTarget(0)->kind(), BusNode::KIND_BASE);

    const std::vector<std::string> warnings = {
        "Bus loop detected near component 'top.loop'\n",
        "BusDiscovery: Illegal bus fan out detected slave=top.f1 slave=top.f2\n"};
    EXPECT_EQ(p.log.textsOf(BusMapSingleton::NOTIFY_WARNING), warnings);
    EXPECT_EQ(p.f2.probes, 1u);

    // The probe: zero beats at address 0 on a whole-space channel, no grant asked.
    EXPECT_EQ(p.ram.probeBeats, 0u);
    EXPECT_EQ(p.ram.probeAddress, 0u);
    EXPECT_TRUE(p.ram.probeOnWholeSpace);
    EXPECT_FALSE(p.ram.probeAsksGrant);
    EXPECT_EQ(p.f2.node.upstreamCount(), 0u);

    // Discovery again: named nodes do not traverse, so nothing changes and nothing is warned.
    p.log.seen.clear();
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);
    EXPECT_TRUE(p.log.textsOf(BusMapSingleton::NOTIFY_WARNING).empty());
    EXPECT_EQ(p.decoder.node().downstreamCount(), 3u);
    EXPECT_EQ(p.cpu0.node.downstreamCount(), 1u);
}

TEST(BusNodeGraph, ALoopBackIntoADecoderIsWarnedOnceAndSnoopableLinksAreMarked) {
    struct Snooper {
        static void snoop(void*, ACE::SnoopRequest*) {}
    };
    pvgraph::TestMaster cpu{"top.cpu.pvbus_m"};
    pv::BusDecoder decoder{"top.dec2"};
    pvgraph::TestRouter back{"top.back"};
    pvgraph::TestSlave ram{"top.ram2"};
    pvgraph::NotificationLog log{{BusMapSingleton::NOTIFY_WARNING}};
    cpu.port.aceSnoopRequest.bindFunction(nullptr, &Snooper::snoop);
    ASSERT_TRUE(cpu.port.connectTo(&decoder.slavePort()));
    ASSERT_TRUE(decoder.mapRange(0, 0xfff, 0, 0)->connectTo(&back.in));
    ASSERT_TRUE(back.out.connectTo(&decoder.slavePort()));
    ASSERT_TRUE(decoder.mapRange(0x1000, 0x1fff, 0, 0)->connectTo(&ram.port));

    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);
    EXPECT_EQ(log.textsOf(BusMapSingleton::NOTIFY_WARNING),
              std::vector<std::string>{"Bus loop detected near component 'top.dec2'\n"});
    EXPECT_STREQ(decoder.node().getName(), "top.dec2");
    EXPECT_EQ(describe(decoder.node()), "ports = 2");
    ASSERT_EQ(decoder.node().downstreamCount(), 2u);
    EXPECT_EQ(decoder.node().downstreamTarget(0), &back.node);
    EXPECT_EQ(decoder.node().downstreamTarget(1), &ram.node);
    // Links are filed as traversals are left: the inner one (back into the decoder) first.
    ASSERT_EQ(decoder.node().upstreamCount(), 2u);
    EXPECT_EQ(decoder.node().upstreamSource(0), &back.node);
    EXPECT_EQ(decoder.node().upstreamSource(1), &cpu.node);
    EXPECT_EQ(back.node.downstreamTarget(0), &decoder.node());
    // Snoops reach the master from behind the decoder, so those links carry them.
    EXPECT_TRUE(cpu.node.downstreamLink(0)->snoopable);
    EXPECT_TRUE(ram.node.upstreamLink(0)->snoopable);
    EXPECT_FALSE(back.node.downstreamLink(0)->snoopable);
}

TEST(BusNodeGraph, NodeDescriptions) {
    pv::CacheBusNode cache;
    cache.setGeometry(true, 256, 4, 64);
    EXPECT_EQ(describe(cache), "SxWxB = 256x4x64  (ON)");
    cache.setGeometry(false, 8, 2, 32);
    EXPECT_EQ(describe(cache), "SxWxB = 8x2x32  (OFF)");
    pv::BridgeBusNode bridge;
    bridge.setNames("top.bridge", "s", "m");
    EXPECT_EQ(describe(bridge), "s -> m");
    EXPECT_STREQ(bridge.getName(), "top.bridge");

    struct Kind {
        const BusNode& node;
        int kind;
        bool initiator;
    };
    pv::MasterBusNode master;
    pv::MapperBusNode mapper;
    pv::SlaveBusNode slave;
    pv::DecoderBusNode decoder;
    BusNode plain;
    for (const Kind& k : {Kind{plain, 0, false}, Kind{master, 1, true}, Kind{decoder, 3, false},
                          Kind{mapper, 4, false}, Kind{slave, 5, false}, Kind{cache, 6, true},
                          Kind{bridge, 7, false}}) {
        EXPECT_EQ(k.node.kind(), k.kind);
        EXPECT_EQ(k.node.isInitiator(), k.initiator);
    }

    // Two upstream links: one line each; the stream's format is kept.
    pv::MasterBusNode m0, m1;
    slave.setSize(0x1000);
    link(m0, slave);
    link(m1, slave);
    std::ostringstream os;
    os << std::uppercase;
    slave.describe(os);
    os << 255;
    EXPECT_EQ(os.str(),
              "size = 0x0000000000001000"
              "\nLink-0: Range = [0x0000000000000000, 0xffffffffffffffff]"
              "\nLink-1: Range = [0x0000000000000000, 0xffffffffffffffff]255");
    EXPECT_EQ(describe(decoder), "ports = 0");
}

TEST(BusNodeGraph, SetNameOnceAndNeverDuringATraversal) {
    BusNode a;
    a.checkBusLoop(false, false, nullptr);
    a.setName("board.mem.pvbus_s", true);
    EXPECT_FALSE(a.isNamed());
    a.leaveTraversal();
    a.setName("board.mem.pvbus_s", true);
    EXPECT_STREQ(a.getName(), "board.mem");
    a.setName("other", false);
    EXPECT_STREQ(a.getName(), "board.mem");
    BusNode b;
    b.setName("nodots", true);
    EXPECT_STREQ(b.getName(), "nodots");
}

TEST(BusNodeGraph, DestroyedNodeLeavesItsLinksWithANullEnd) {
    pv::MasterBusNode master;
    pv::BusLink* l;
    {
        pv::SlaveBusNode slave;
        l = link(master, slave);
        ASSERT_EQ(l->to, &slave);
        EXPECT_TRUE(listed(&slave));
    }
    EXPECT_EQ(l->to, nullptr);
    EXPECT_EQ(l->from, &master);
    EXPECT_EQ(master.downstreamCount(), 0u);
}

TEST(BusNodeGraph, UntakenErrorsAndWarningsGoToStandardError) {
    pvgraph::NotificationLog log;
    testing::internal::CaptureStderr();
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_ERROR, "disk on fire\n");
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_WARNING, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: disk on fire\nWARNING: ");

    pvgraph::NotificationLog first({4}), second({4});
    testing::internal::CaptureStderr();
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_ERROR, "taken");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty());  // the first taker ends the offering
}

TEST(BusNodeGraph, HandlerRemovedDuringAnOfferingIsSkippedAndOthersStillHearIt) {
    struct SelfRemoving : pv::BusNode::Handler {
        std::unique_ptr<pvgraph::NotificationLog>* victim = nullptr;
        bool handle(int, const char*) override {
            victim->reset();
            return false;
        }
    };
    SelfRemoving remover;
    auto victim = std::make_unique<pvgraph::NotificationLog>();
    pvgraph::NotificationLog after;
    remover.victim = &victim;
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_DISCOVERY_FINISHED, nullptr);
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(after.seen.size(), 1u);
}

TEST(BusNodeGraph, OnceOnlyDiscoveryAndSuppression) {
    // Type 7 runs 6 once per process.
    isolated([] {
        pvgraph::NotificationLog log;
        BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY_ONCE, nullptr);
        BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY_ONCE, nullptr);
        const std::vector<int> want = {7, 6, 0, 1, 2, 7};
        return log.types() == want ? std::string() : std::string("type 7 sequence wrong\n");
    });
    // Suppressed 0: handlers see 6, 1 and 2 only, so no master discovers.
    isolated([] {
        pvgraph::TestMaster master("top.m.pvbus_m");
        pvgraph::NotificationLog log;
        BusMapSingleton::suppress(BusMapSingleton::NOTIFY_DISCOVER);
        BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);
        const std::vector<int> want = {6, 1, 2};
        if (log.types() != want) return std::string("suppressed 0 still offered\n");
        if (master.discoveries != 0) return std::string("master discovered\n");
        return std::string();
    });
    // A suppressed exit request becomes the denial warning; a suppressed 5 drops that too.
    isolated(
        [] {
            BusMapSingleton::suppress(BusMapSingleton::NOTIFY_EXIT_REQUEST);
            BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_EXIT_REQUEST, "bye");
            BusMapSingleton::suppress(BusMapSingleton::NOTIFY_WARNING);
            pvgraph::NotificationLog log;
            BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_EXIT_REQUEST, "bye");
            BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_WARNING, "dropped");
            return log.seen.empty() ? std::string() : std::string("suppressed 5 offered\n");
        },
        "^WARNING: Simulation exit has been requested, but has been denied\n$");
    // A suppressed pairing changes nothing.
    isolated([] {
        pv::SlaveBusNode unreached;
        BusMapSingleton::suppress(BusMapSingleton::NOTIFY_PAIR);
        BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_PAIR, nullptr);
        return listed(&unreached) ? std::string() : std::string("pairing ran\n");
    });
}

TEST(BusNodePairing, PruneThenMergeCacheBeforeBridge) {
    BusMapSingleton* registry = BusMapSingleton::instance();
    pv::MasterBusNode cpu;
    pv::BridgeBusNode bridge;      // reached by the cpu
    pv::MasterBusNode bridgeSide;  // the bridge's master side, named like it
    pv::SlaveBusNode memory;
    pv::SlaveBusNode unreached;
    pv::MasterBusNode idle;  // its only link names no slave
    link(cpu, bridge);
    pv::BusLink* toMemory = link(bridgeSide, memory);
    idle.checkBusLoop(false, false, nullptr);
    idle.leaveTraversal();
    bridge.setNames("top.bridge", "a", "b");
    bridgeSide.setName("top.bridge", false);

    registry->pairNodes();
    EXPECT_FALSE(listed(&unreached));
    EXPECT_FALSE(listed(&idle));
    EXPECT_FALSE(listed(&bridgeSide));
    EXPECT_TRUE(listed(&bridge));
    EXPECT_EQ(toMemory->from, &bridge);
    ASSERT_EQ(bridge.downstreamCount(), 1u);
    EXPECT_EQ(bridge.downstreamTarget(0), &memory);
    ASSERT_EQ(bridge.upstreamCount(), 1u);
    EXPECT_EQ(bridge.upstreamSource(0), &cpu);
    EXPECT_EQ(memory.upstreamSource(0), &bridge);
    EXPECT_EQ(bridgeSide.downstreamCount(), 0u);
}

// Links moved by a merge go with the node that took them: the node merged away leaves them
// alone when it goes, the one that took them detaches them all, whatever order they were made.
TEST(BusNodePairing, LinksMovedByAMergeLeaveWithTheNodeThatTookThem) {
    BusMapSingleton* registry = BusMapSingleton::instance();
    pv::MasterBusNode cpu, dma;
    pv::SlaveBusNode memory, rom;
    pv::BusLink *in, *out, *late, *ownIn;
    {
        pv::BridgeBusNode bridge;
        {
            pv::MasterBusNode bridgeSide;
            in = link(cpu, bridge);
            out = link(bridgeSide, memory);
            late = link(dma, bridge);
            ownIn = link(bridgeSide, rom);
            bridge.setNames("top.bridge", "a", "b");
            bridgeSide.setName("top.bridge", false);
            registry->pairNodes();
            ASSERT_EQ(out->from, &bridge);
            ASSERT_EQ(ownIn->from, &bridge);
        }
        EXPECT_EQ(out->from, &bridge);
        EXPECT_EQ(ownIn->from, &bridge);
        EXPECT_EQ(memory.upstreamSource(0), &bridge);
    }
    for (pv::BusLink* l : {in, late}) {
        EXPECT_EQ(l->to, nullptr);
        EXPECT_NE(l->from, nullptr);
    }
    for (pv::BusLink* l : {out, ownIn}) {
        EXPECT_EQ(l->from, nullptr);
        EXPECT_NE(l->to, nullptr);
    }
    EXPECT_EQ(cpu.downstreamCount(), 0u);
    EXPECT_EQ(dma.downstreamCount(), 0u);
    EXPECT_EQ(memory.upstreamCount(), 0u);
    EXPECT_EQ(rom.upstreamCount(), 0u);
}

TEST(BusNodePairing, CacheTakesABridgeOfItsNameAndUnnamedNodesStayApart) {
    BusMapSingleton* registry = BusMapSingleton::instance();
    pv::MasterBusNode cpu, other;
    pv::CacheBusNode cache;
    pv::BridgeBusNode bridge;
    pv::SlaveBusNode memory, anonymous;
    link(cpu, cache);
    link(bridge, memory);
    link(other, anonymous);  // unnamed like the unnamed cache below
    pv::CacheBusNode unnamedCache;
    pv::MasterBusNode feeder;
    link(feeder, unnamedCache);
    cache.setName("top.l2", false);
    bridge.setNames("top.l2", "x", "y");

    registry->pairNodes();
    EXPECT_TRUE(listed(&cache));
    EXPECT_FALSE(listed(&bridge));
    EXPECT_EQ(memory.upstreamSource(0), &cache);
    EXPECT_TRUE(listed(&anonymous));
    EXPECT_EQ(anonymous.upstreamSource(0), &other);
    EXPECT_EQ(unnamedCache.downstreamCount(), 0u);

    // Two caches of one name merge into each other in turn: both leave the list and their
    // links name the later one.
    pv::CacheBusNode twinA, twinB;
    pv::SlaveBusNode ta, tb;
    link(twinA, ta);
    link(twinB, tb);
    twinA.setName("top.twin", false);
    twinB.setName("top.twin", false);
    registry->pairNodes();
    EXPECT_FALSE(listed(&twinA));
    EXPECT_FALSE(listed(&twinB));
    EXPECT_EQ(ta.upstreamSource(0), &twinB);
    EXPECT_EQ(tb.upstreamSource(0), &twinB);
}

}  // namespace test_bus_node
