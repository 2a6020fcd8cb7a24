// The embedded slave port: its assembly and names, routing through the router to the component
// or out through a downstream port, and its DVM node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/pv/BusMapper.h"
#include "framework/pv/BusSlave.h"
#include "framework/pv/EmbeddedSlavePort.h"
#include "framework/pv/RemapRequest.h"
#include "framework/tq/Component.h"
#include "tests/pv_mapper/MapperBench.h"

using pv::pvbusslave_t;
using pv::Tx_Result;

namespace embedded_slave_port_test {

// The component: records the callbacks and answers remap with `route`.
struct Component : pvbusslave_t::device_if {
    Tx_Result upstreamRead(uint32_t port, pv::ReadTransaction tx) override {
        calls.push_back({"read", port, tx.getAddress()});
        return Tx_Result::OK;
    }
    Tx_Result upstreamWrite(uint32_t port, pv::WriteTransaction tx) override {
        calls.push_back({"write", port, tx.getAddress()});
        return Tx_Result::OK;
    }
    Tx_Result upstreamDebugRead(uint32_t port, pv::ReadTransaction tx) override {
        calls.push_back({"debugRead", port, tx.getAddress()});
        return Tx_Result::OK;
    }
    Tx_Result upstreamDebugWrite(uint32_t port, pv::WriteTransaction tx) override {
        calls.push_back({"debugWrite", port, tx.getAddress()});
        return Tx_Result::OK;
    }
    uint32_t routePage(uint32_t port, const pv::TransactionAttributes*, uint64_t pageBase,
                       uint32_t) override {
        pages.push_back({"routePage", port, pageBase});
        return route;
    }

    struct Call {
        std::string what;
        uint32_t port;
        uint64_t address;
    };
    std::vector<Call> calls, pages;
    uint32_t route = 0;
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
    pvmapper::NullContext context;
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

TEST(EmbeddedSlavePort, RouterSendsAccessesToTheComponentOrOutThroughADownstreamPort) {
    pvmapper::NullContext context;
    Component component;
    pvbusslave_t port;
    port.createRoutingPort(&context, 5, "upstream", 0x100000, &component, nullptr, true, {});
    pvmapper::Endpoint below(0x3C);
    pv::Bus* out3 = port.getDownstreamBusPort(3);
    ASSERT_NE(out3, nullptr);
    EXPECT_EQ(port.getDownstreamBusPort(3), out3);  // made once
    EXPECT_EQ(port.downstream_ports.size(), 1u);
    out3->connectTo(&below.port);

    pvmapper::Requester master(&port);
    ASSERT_EQ(master.read(0x12345), Tx_Result::OK);
    ASSERT_EQ(component.pages.size(), 1u);
    EXPECT_EQ(component.pages[0].port, 5u);
    EXPECT_EQ(component.pages[0].address, 0x12000u);  // the page base
    ASSERT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(component.calls[0].what, "read");
    EXPECT_EQ(component.calls[0].port, 5u);

    component.route = 3 + 1;           // output 3
    pvmapper::Requester other(&port);  // a fresh path: the first one stays on its page
    ASSERT_EQ(other.read(0x40000), Tx_Result::OK);
    EXPECT_EQ(below.reads, 1u);
    EXPECT_EQ(below.lastAddress, 0x40000u);
    EXPECT_EQ(other.data[0], 0x3C);
    EXPECT_EQ(component.pages.size(), 2u);
    EXPECT_EQ(component.calls.size(), 1u);  // the component was not called
}

// A component that decides on the whole request instead of the page.
struct Remapping : Component {
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override {
        remaps.push_back({"remap", port, request.getAddress()});
        return request.getAddress() >= 0x8000 ? 1 : 0;
    }
    std::vector<Call> remaps;
};

TEST(EmbeddedSlavePort, AnOverriddenRemapDecidesWithoutRoutePage) {
    pvmapper::NullContext context;
    Remapping component;
    pvbusslave_t port;
    port.createRoutingPort(&context, 7, "up", 0x10000, &component, nullptr, true, {});
    pvmapper::Endpoint below(0x11);
    port.getDownstreamBusPort(0)->connectTo(&below.port);
    pvmapper::Requester low(&port), high(&port);
    ASSERT_EQ(low.read(0x0124), Tx_Result::OK);
    ASSERT_EQ(high.write(0x8010), Tx_Result::OK);
    ASSERT_EQ(component.remaps.size(), 2u);
    EXPECT_EQ(component.remaps[0].port, 7u);
    EXPECT_EQ(component.remaps[0].address, 0x0124u);
    EXPECT_TRUE(component.pages.empty());
    ASSERT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(component.calls[0].what, "read");
    EXPECT_EQ(component.calls[0].address, 0x0124u);
    EXPECT_EQ(below.writes, 1u);
}

TEST(EmbeddedSlavePort, DownstreamPortsExistOnlyForRouterOutputs) {
    pvmapper::NullContext context;
    Component component;
    pvbusslave_t routed;
    routed.createRoutingPort(&context, 0, "p", 0x1000, &component, nullptr, true, {});
    EXPECT_NE(routed.getDownstreamBusPort(62), nullptr);
    EXPECT_EQ(routed.getDownstreamBusPort(63), nullptr);  // the router has outputs 0..63
    pvbusslave_t direct;
    direct.createRoutingPort(&context, 1, "q", 0x1000, &component, nullptr, false, {});
    EXPECT_EQ(direct.router, nullptr);
    EXPECT_EQ(direct.getDownstreamBusPort(0), nullptr);

    pvmapper::Requester master(&direct);
    ASSERT_EQ(master.write(0x800), Tx_Result::OK);
    ASSERT_EQ(component.calls.size(), 1u);
    EXPECT_EQ(component.calls[0].what, "write");
    EXPECT_EQ(component.calls[0].port, 1u);
    EXPECT_TRUE(component.pages.empty());  // no router, no routing decision
}

TEST(EmbeddedSlavePort, DVMPortHasANodeButNoRouterAndItsHandlerDecides) {
    pvmapper::NullContext context;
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
    pvmapper::NullContext context;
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

}  // namespace embedded_slave_port_test
