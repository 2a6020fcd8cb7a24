// The embedded slave port: its assembly and names; on the shared bus bench, a real master's
// accesses and debug accesses routed through its router to the component or out through a
// downstream port; its DVM node, found from above and looking upward through the bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/EmbeddedSlavePort.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/Component.h"
#include "tests/bus_bench/BusBench.h"

using pv::pvbusslave_t;
using pv::Tx_Result;

namespace embedded_slave_port_test {

// The component: records the callbacks and answers remap with `route`.
struct Component : pvbusslave_t::device_if {
    Tx_Result upstreamRead(uint32_t port, pv::ReadTransaction tx) override {
        calls.push_back({"read", port, tx.getAddress()});
        return tx.completeWithValue32(reply);
    }
    Tx_Result upstreamWrite(uint32_t port, pv::WriteTransaction tx) override {
        calls.push_back({"write", port, tx.getAddress()});
        return keep(tx);
    }
    Tx_Result upstreamDebugRead(uint32_t port, pv::ReadTransaction tx) override {
        calls.push_back({"debugRead", port, tx.getAddress()});
        return tx.completeWithValue32(reply);
    }
    Tx_Result upstreamDebugWrite(uint32_t port, pv::WriteTransaction tx) override {
        calls.push_back({"debugWrite", port, tx.getAddress()});
        return keep(tx);
    }
    uint32_t routePage(uint32_t port, const pv::TransactionAttributes*, uint64_t pageBase,
                       uint32_t) override {
        pages.push_back({"routePage", port, pageBase});
        return routeOf ? routeOf(pageBase) : 0;
    }
    Tx_Result keep(const pv::WriteTransaction& tx) {
        uint32_t v = 0;
        if (tx.data() && tx.width() == 4) std::memcpy(&v, tx.data(), 4);
        written.push_back(v);
        return Tx_Result::OK;
    }

    struct Call {
        std::string what;
        uint32_t port;
        uint64_t address;
    };
    std::vector<Call> calls, pages;
    std::vector<uint32_t> written;
    uint32_t reply = 0;
    std::function<uint32_t(uint64_t)> routeOf;  // router output per page base; 0 by default
};

struct Handler : pvbusslave_t::dvm_handler_if {
    bool handleDVMMessage(uint32_t port, DVM::Message*) override {
        ports.push_back(port);
        return answer;
    }
    bool answer = true;
    std::vector<uint32_t> ports;
};

std::vector<std::string> childNames(const tq::Component& parent) {
    std::vector<std::string> names;
    for (tq::ComponentBase* c : parent.getChildren()) names.push_back(c->getHierarchicalName());
    return names;
}

TEST(EmbeddedSlavePort, AssemblyNamesItsChildrenAfterThePortAndItsParent) {
    busbench::NullContext context;
    Component component;
    {
        tq::GroupComponent parent("c");
        pvbusslave_t port;
        port.createRoutingPort(&context, 0, "upstream", 0x10000, &component, &parent, true, {});
        EXPECT_EQ(childNames(parent),
                  (std::vector<std::string>{"c.upstream[0]", "c.upstream[0]_router"}));
        ASSERT_NE(port.router, nullptr);
        ASSERT_NE(port.internalSlave(), nullptr);
        EXPECT_EQ(port.port_index, 0u);
    }
    pv::slave_config_t config;
    config.exclusive_support = true;
    pvbusslave_t alone;
    alone.createRoutingPort(&context, 2, "upstream", 0x10000, &component, nullptr, true, config);
    EXPECT_TRUE(alone.internalSlave()->config().exclusive_support);  // configured through control
    EXPECT_EQ(alone.internalSlave()->getHierarchicalName(), "upstream[2]");
    EXPECT_EQ(alone.router->getHierarchicalName(), "upstream[2]_router");
}

// The port on the shared bus bench behind the decoder, with a memory behind router output 3:
//
//   master -> mapper -> decoder -> port [kBase, +kSize) -> router -> 0: slave -> component
//                                                                 -> 4: below (memory)
struct PortBench {
    static constexpr uint64_t kBase = 0x20000000;
    static constexpr uint64_t kSize = 0x100000;

    // `joined`: output 3 is joined straight to the memory's port with the given behaviours
    // instead of through a downstream bus port of the port's own.
    explicit PortBench(Component& c, bool withRouter, uint32_t portNumber = 0, uint32_t joined = 0)
        : component(c) {
        port.createRoutingPort(&bench.context, portNumber, "upstream", kSize, &component, nullptr,
                               withRouter, {});
        tq::Port* range = bench.decoder->mapRange(kBase, kBase + kSize - 1, 0, kSize - 1);
        EXPECT_TRUE(range && range->connectTo(&port));
        if (!withRouter) return;
        below = std::make_unique<pv::BusSlave>("top.below", &bench.context, kSize, 3);
        below->setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        if (joined)
            EXPECT_TRUE(port.connectDownstreamOutput(3, &below->pvbus_s(), joined));
        else
            EXPECT_TRUE(port.getDownstreamBusPort(3)->connectTo(&below->pvbus_s()));
    }
    ~PortBench() {
        // Upstream first: the master's channels go before the hops they run through.
        bench.master.reset();
    }
    uint32_t read(uint64_t offset, bool debug = false) {
        uint32_t v = 0;
        EXPECT_TRUE(bench.generator->read32(kBase + offset, &v, debug)) << std::hex << offset;
        return v;
    }
    void write(uint64_t offset, uint32_t value, bool debug = false) {
        EXPECT_TRUE(bench.generator->write32(kBase + offset, value, debug)) << std::hex << offset;
    }
    // The word the memory behind output 3 holds at `offset`, read from its storage.
    uint32_t inMemoryBelow(uint64_t offset) {
        uint64_t limit = offset + 4;
        const uint8_t* stored = below->getReadStorage(offset, &limit);
        EXPECT_NE(stored, nullptr) << std::hex << offset;
        uint32_t v = 0;
        if (stored) std::memcpy(&v, stored, 4);
        return v;
    }

    busbench::BusBench bench;
    Component& component;
    pvbusslave_t port;
    std::unique_ptr<pv::BusSlave> below;
};

TEST(EmbeddedSlavePort, MasterOnTheBenchReachesTheComponentThroughItsRouter) {
    Component component;
    component.reply = 0xC0DE;
    PortBench b(component, true, 5);
    EXPECT_EQ(b.read(0x1234), 0xC0DEu);
    b.write(0x1238, 7);
    EXPECT_EQ(b.read(0x1240, /*debug=*/true), 0xC0DEu);
    b.write(0x1244, 9, /*debug=*/true);
    // The component is asked per page, with the page base in the port's own space, and sees
    // every access of that page with the port's number.
    ASSERT_FALSE(component.pages.empty());
    for (const auto& page : component.pages) {
        EXPECT_EQ(page.port, 5u);
        EXPECT_EQ(page.address, 0x1000u);
    }
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"read", 0x1234}, {"write", 0x1238}, {"debugRead", 0x1240}, {"debugWrite", 0x1244}};
    ASSERT_EQ(component.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(component.calls[i].what, expected[i].first);
        EXPECT_EQ(component.calls[i].port, 5u);
        EXPECT_EQ(component.calls[i].address, expected[i].second);
    }
    EXPECT_EQ(component.written, (std::vector<uint32_t>{7, 9}));
}

TEST(EmbeddedSlavePort, RouterOutputNPlusOneSendsAPageOutThroughDownstreamPortN) {
    Component component;
    component.routeOf = [](uint64_t page) { return page >= 0x8000 ? 3u + 1 : 0u; };
    PortBench b(component, true);
    b.write(0x8010, 0x11223344);
    EXPECT_EQ(b.read(0x8010), 0x11223344u);
    EXPECT_EQ(b.read(0x8010, /*debug=*/true), 0x11223344u);
    b.write(0x8020, 5, /*debug=*/true);
    EXPECT_EQ(b.read(0x8020), 5u);
    EXPECT_TRUE(component.calls.empty());  // the component only chose the route
    EXPECT_EQ(b.inMemoryBelow(0x8010), 0x11223344u);

    // Another page of the same port still goes to the component.
    b.read(0x4000);
    ASSERT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(component.calls[0].address, 0x4000u);
}

TEST(EmbeddedSlavePort, AnOutputJoinedStraightToATargetCarriesTheJoinedBehaviours) {
    // The accesses and the map changes, without DVM discovery and snoops: as a cache joins
    // its ports' outputs to its downstream ports.
    constexpr uint32_t kAccesses = pv::Bus::READ | pv::Bus::WRITE | pv::Bus::DEBUG_READ |
                                   pv::Bus::DEBUG_WRITE | pv::Bus::BUS_MAP_CHANGED |
                                   pv::Bus::DO_READ_ACCESS | pv::Bus::DO_WRITE_ACCESS;
    Component component;
    component.routeOf = [](uint64_t page) { return page >= 0x8000 ? 3u + 1 : 0u; };
    PortBench b(component, true, 0, kAccesses);
    EXPECT_TRUE(b.port.downstream_ports.empty());  // no bus port of its own between
    b.write(0x8010, 0x11223344);
    EXPECT_EQ(b.read(0x8010), 0x11223344u);
    b.write(0x8020, 5, /*debug=*/true);
    EXPECT_EQ(b.read(0x8020, /*debug=*/true), 5u);
    EXPECT_TRUE(component.calls.empty());
    EXPECT_EQ(b.inMemoryBelow(0x8010), 0x11223344u);
    b.read(0x4000);
    EXPECT_EQ(component.calls.size(), 1u);

    // Refused: no router, no such output, no target.
    busbench::NullContext context;
    pv::Bus target;
    pvbusslave_t direct;
    direct.createRoutingPort(&context, 1, "q", 0x1000, &component, nullptr, false, {});
    EXPECT_FALSE(direct.connectDownstreamOutput(0, &target, kAccesses));
    EXPECT_FALSE(b.port.connectDownstreamOutput(63, &target, kAccesses));
    EXPECT_FALSE(b.port.connectDownstreamOutput(0, nullptr, kAccesses));
    EXPECT_TRUE(b.port.connectDownstreamOutput(62, &target, kAccesses));
}

// A component that decides on the whole request instead of the page.
struct Remapping : Component {
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override {
        remaps.push_back({"remap", port, request.getAddress()});
        return request.getAddress() >= 0x8000 ? 3 + 1 : 0;
    }
    std::vector<Call> remaps;
};

TEST(EmbeddedSlavePort, AnOverriddenRemapDecidesWithoutRoutePage) {
    Remapping component;
    PortBench b(component, true, 7);
    b.read(0x0124);
    b.write(0x8010, 3);
    ASSERT_EQ(component.remaps.size(), 2u);
    EXPECT_EQ(component.remaps[0].port, 7u);
    EXPECT_EQ(component.remaps[0].address, 0x0124u);
    EXPECT_EQ(component.remaps[1].address, 0x8010u);
    EXPECT_TRUE(component.pages.empty());
    ASSERT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(component.calls[0].address, 0x0124u);
    EXPECT_EQ(b.read(0x8010), 3u);  // from the memory below
}

TEST(EmbeddedSlavePort, WithoutARouterEveryAccessReachesTheComponent) {
    Component component;
    PortBench b(component, false, 1);
    b.write(0x800, 1);
    b.read(0x9000);
    ASSERT_EQ(component.calls.size(), 2u);
    EXPECT_EQ(component.calls[0].what, "write");
    EXPECT_EQ(component.calls[1].what, "read");
    EXPECT_EQ(component.calls[1].port, 1u);
    EXPECT_TRUE(component.pages.empty());  // no router, no routing decision
}

TEST(EmbeddedSlavePort, DownstreamPortsExistOnlyForRouterOutputs) {
    busbench::NullContext context;
    Component component;
    pvbusslave_t routed;
    routed.createRoutingPort(&context, 0, "p", 0x1000, &component, nullptr, true, {});
    pv::Bus* out3 = routed.getDownstreamBusPort(3);
    ASSERT_NE(out3, nullptr);
    EXPECT_EQ(routed.getDownstreamBusPort(3), out3);  // made once
    EXPECT_EQ(routed.downstream_ports.size(), 1u);
    EXPECT_NE(routed.getDownstreamBusPort(62), nullptr);
    EXPECT_EQ(routed.getDownstreamBusPort(63), nullptr);  // the router has outputs 0..63
    pvbusslave_t direct;
    direct.createRoutingPort(&context, 1, "q", 0x1000, &component, nullptr, false, {});
    EXPECT_EQ(direct.router, nullptr);
    EXPECT_EQ(direct.getDownstreamBusPort(0), nullptr);
}

TEST(EmbeddedSlavePort, DVMPortHasANodeButNoRouterAndItsHandlerDecides) {
    busbench::NullContext context;
    Component component;
    Handler handler;
    pvbusslave_t port;
    port.createDVMRoutingPort(&context, 2, "upstream", 0x1000, &component, &handler, nullptr, {});
    EXPECT_EQ(port.router, nullptr);
    ASSERT_NE(port.dvm_node, nullptr);
    EXPECT_EQ(port.dvm_node->getName(), "Unknown");

    // A master above discovering its children through its bus finds the node under -1.
    struct Finder : DVM::DownstreamVisitor {
        void visit(DVMNode* node, int p) override { found.push_back({node, p}); }
        std::vector<std::pair<DVMNode*, int>> found;
    } finder;
    port.discoverDownstreamChildDVMNodes(&finder);
    ASSERT_EQ(finder.found.size(), 1u);
    EXPECT_EQ(finder.found[0].first, port.dvm_node.get());
    EXPECT_EQ(finder.found[0].second, -1);

    EXPECT_EQ(port.dvm_node->handleDVMMessageFromUpstream(nullptr, -1, nullptr), 0);
    handler.answer = false;
    EXPECT_EQ(port.dvm_node->handleDVMMessageFromUpstream(nullptr, -1, nullptr), 2);
    EXPECT_EQ(handler.ports, (std::vector<uint32_t>{2, 2}));

    pvbusslave_t plain;
    plain.createDVMRoutingPort(&context, 3, "x", 0x1000, &component, nullptr, nullptr, {});
    EXPECT_EQ(plain.dvm_node, nullptr);
}

TEST(EmbeddedSlavePort, DumpListsThePortBitsThroughWhichUpstreamNodesWereFound) {
    busbench::NullContext context;
    Component component;
    Handler handler;
    pvbusslave_t port;
    port.createDVMRoutingPort(&context, 2, "upstream", 0x1000, &component, &handler, nullptr, {});

    // Nothing above: no line, and no vector of false bits.
    testing::internal::CaptureStdout();
    port.dumpDVMPorts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(port.dvm_node->upstream_ports.empty());

    // A master above that offers a node of its own to upward discovery.
    DVMNodeSimpleImpl above("above");
    pv::Bus master;
    DVMNodePortBinding* binding = above.getPortBinding(7);
    master.discoverUpstreamParentDVMNodes
        .bindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(binding);
    ASSERT_TRUE(master.connectBehaviours(&port, pv::Bus::DISCOVER_UPSTREAM_PARENT_DVM_NODES));

    testing::internal::CaptureStdout();
    port.dumpDVMPorts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "pvbusslave_t: ===================  port_index 2 : item 2 -> 1\n");
    EXPECT_EQ(port.dvm_node->upstream_ports, (std::vector<bool>{false, false, true}));
}

TEST(EmbeddedSlavePort, DVMNodeOnTheBenchIsFoundFromAboveAndFindsTheMapperAbove) {
    // The bench's mapper as a DVM node of its own towards the slaves below it.
    busbench::BusBench::Options options;
    options.mapperParams["handling_of_dvm_messages_from_downstream"] = "handle";
    busbench::BusBench bench(options);
    Component component;
    Handler handler;
    pvbusslave_t port;
    port.createDVMRoutingPort(&bench.context, 2, "upstream", 0x1000, &component, &handler, nullptr,
                              {});
    tq::Port* range = bench.decoder->mapRange(0x30000000, 0x30000FFF, 0, 0xFFF);
    ASSERT_TRUE(range && range->connectTo(&port));

    // Downward discovery from the mapper, through the decoder, finds the node under -1.
    struct Finder : DVM::DownstreamVisitor {
        void visit(DVMNode* node, int p) override { found.push_back({node, p}); }
        std::vector<std::pair<DVMNode*, int>> found;
    } finder;
    bench.mapper->masterPort(0).discoverDownstreamChildDVMNodes(&finder);
    EXPECT_NE(std::find(finder.found.begin(), finder.found.end(),
                        std::make_pair(static_cast<DVMNode*>(port.dvm_node.get()), -1)),
              finder.found.end());

    // Upward discovery through the decoder reaches the mapper's node: one line, under bit 2.
    testing::internal::CaptureStdout();
    port.dumpDVMPorts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "pvbusslave_t: ===================  port_index 2 : item 2 -> 1\n");
    EXPECT_EQ(port.dvm_node->upstream_ports, (std::vector<bool>{false, false, true}));
    bench.master.reset();
}

}  // namespace embedded_slave_port_test
