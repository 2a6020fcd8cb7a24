// The component base of generated components: ports, children, targets and hooks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/tq/component/ComponentWithPorts.h"
#include "framework/tq/port/NullPort.h"
#include "framework/tq/port/Port.h"
#include "host/InterfaceRegistry.h"

using namespace tq;

namespace {

// Writes each hook call and its own destruction to a log shared by the whole tree, so one vector
// shows how the events of several components interleave. The log belongs to the test and must
// outlive the nodes, because the destructor writes to it.
struct Node_ : ComponentWithPorts {
    Node_(const std::string& name, std::vector<std::string>* log)
        : ComponentWithPorts(name), log(log) {}
    ~Node_() override { log->push_back("~" + getName()); }
    bool childAdded(ComponentBase* child) override {
        // Records whether the parent pointer is already in place when the hook runs; a hook that
        // asks for the hierarchical name depends on that.
        log->push_back("added " + child->getName() + " parent " +
                       (child->getParent() == this ? "set" : "unset"));
        return true;
    }
    void childRemoved(ComponentBase* child) override {
        log->push_back("removed " + child->getName());
    }
    void populateChildSKIVMaps(SKIVMap& map, const std::string& prefix) override {
        // The base class leaves the descent to this hook. The cast holds because the children in
        // these tests are Node_ objects. With prefix "sys." and the name "top", a child receives
        // "sys.top.".
        for (ComponentBase* child : getChildren())
            static_cast<ComponentWithPorts*>(child)->populateSKIVMap(map, prefix + getName() + ".");
    }
    std::vector<std::string>* log;
};

struct ComponentWithPortsFakeTarget : ksnapi::CAInterface {
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
};

TEST(ComponentWithPorts, ChildrenHooksRemovalAndDestructionOrder) {
    std::vector<std::string> log;
    auto* parent = new Node_("board", &log);
    auto* first = new Node_("first", &log);
    auto* second = new Node_("second", &log);
    auto* loose = new Node_("loose", &log);
    EXPECT_TRUE(parent->addChild(first));
    parent->addChild(second);
    parent->addChild(loose);
    EXPECT_EQ(first->getHierarchicalName(), "board.first");
    // Removal gives the child back to the caller: deleting the parent no longer destroys it, so
    // the test deletes it at the end.
    parent->removeChild(loose);
    EXPECT_EQ(loose->getParent(), parent);  // not cleared
    delete parent;
    // The body of ~Node_ runs before the base destructor, which is where the children go. Hence
    // "~board" precedes "~first" and "~second", and the children follow in the order they were
    // added.
    EXPECT_EQ(log, (std::vector<std::string>{"added first parent set", "added second parent set",
                                             "added loose parent set", "removed loose", "~board",
                                             "~first", "~second"}));
    delete loose;
}

TEST(ComponentWithPorts, PublicationLookupAndUnpublication) {
    std::vector<std::string> log;
    Node_ c("uart", &log);
    Port out, again, irq3, wide;
    c.publishMasterPort("out", &out);
    testing::internal::CaptureStdout();
    // The name is taken, so the first port keeps the entry and a message is printed. The refused
    // port still receives its name and parent, as its hierarchical name below shows.
    c.publishSlavePort("out", &again);
    std::string dup = testing::internal::GetCapturedStdout();
    EXPECT_NE(dup.find(") : a port with that name already exists!\n"), std::string::npos);
    EXPECT_EQ(c.findPort("out"), &out);
    EXPECT_EQ(again.getHierarchicalName(), "uart.out");

    // The index becomes part of the key, giving "irq[3]". The largest 32-bit value is an ordinary
    // index too and prints as 4294967295, not as -1.
    c.publishPeerPort("irq", &irq3, 3);
    c.publishPeerPort("irq", &wide, 0xFFFFFFFFu);
    EXPECT_EQ(c.findPort("irq", 3), &irq3);
    EXPECT_EQ(c.findPort("irq", 0xFFFFFFFFu), &wide);

    testing::internal::CaptureStdout();
    // A failed lookup returns the shared NullPort instead of a null pointer, and prints what is
    // published to help find a wrong name.
    EXPECT_EQ(c.findPort("missing"), NullPort::instance());
    std::string out1 = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out1.rfind("findPort() failed for 'missing' in uart (", 0), 0u);
    // The ports are listed in the order of their key text: "irq[3]", "irq[4294967295]", then
    // "out", although "out" was published first.
    EXPECT_NE(out1.find("Published ports are:\n\tirq[3]\ttq::Port\n\tirq[4294967295]\ttq::Port\n"
                        "\tout\ttq::Port\n"),
              std::string::npos)
        << out1;

    EXPECT_EQ(c.unpublishPort("out"), &out);
    EXPECT_EQ(c.unpublishPort("out"), nullptr);
    EXPECT_TRUE(c.unpublishPort(&irq3));
    EXPECT_FALSE(c.unpublishPort(&irq3));
    // Removing the group with 4 does not reach the entry with the largest index, which stays
    // published.
    c.unpublishPorts("irq", 4);
    EXPECT_EQ(c.publishedPorts().entries().count("irq[4294967295]"), 1u);
}

TEST(ComponentWithPorts, DebugTargetsUseTheOwnNameAndReachThroughTheHook) {
    std::vector<std::string> log;
    ComponentWithPortsFakeTarget own, core, child;
    Node_ top("top", &log);
    auto* uart = new Node_("uart", &log);
    top.addChild(uart);
    // An empty target name stands for the component itself, so its key is "sys.top.uart" with no
    // dot at the end.
    uart->registerSKIVTarget("", &own);
    uart->registerSKIVTarget("core", &core);
    uart->registerSKIVTarget("core", &child);  // keeps the first
    SKIVMap map;
    // The top component has no targets of its own; both entries arrive through its
    // populateChildSKIVMaps.
    top.populateSKIVMap(map, "sys.");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map["sys.top.uart"], &own);
    EXPECT_EQ(map["sys.top.uart.core"], &core);
    EXPECT_EQ(uart->unregisterSKIVTarget("core"), &core);
    EXPECT_EQ(uart->unregisterSKIVTarget("core"), nullptr);
}

TEST(ComponentWithPorts, PropertiesAreABag) {
    std::vector<std::string> log;
    Node_ c("c", &log);
    c.properties()["mtdomains"] = "x";
    EXPECT_EQ(c.properties().getString("mtdomains"), "x");
}

}  // namespace
