// The hand-written component base: names, the control port wiring over a component tree,
// port publication and lookup, debug targets and messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tq/component/Component.h"
#include "framework/tq/port/NullPort.h"
#include "host/InterfaceRegistry.h"
#include "tests/support/ExpectedReports.h"

using namespace tq;

namespace {

// A small component that records its lifecycle calls.
struct Recording : Component {
    Recording(const std::string& name, std::vector<std::string>* log)
        : Component(name, nullptr), log(log) {
        getControlPort().init.bindMember<&Recording::onInit>(this);
    }
    ~Recording() override { log->push_back("~" + getName()); }
    void onInit() { log->push_back("init " + getName()); }
    std::vector<std::string>* log;
};

// What the engine's exported subsystem does: its own control port on the top's "$control".
struct Driver {
    TQControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }
    Driver() { port.message.bindMember<&Driver::onMessage>(this); }
};

TEST(Component, NodeNameAndPathFromTheConstructionName) {
    std::vector<std::string> log;
    Recording inner("top.board:uart", &log), plain("uart", &log);
    EXPECT_EQ(inner.getName(), "uart");
    EXPECT_EQ(inner.getHierarchicalName(), "top.board.uart");
    EXPECT_EQ(plain.getName(), "uart");
    EXPECT_EQ(plain.getHierarchicalName(), "uart");
    EXPECT_EQ(inner.subcomponentName("fifo"), "top.board.uart:fifo");
    EXPECT_EQ(inner.findPort("$control"), &inner.getControlPort());
    EXPECT_EQ(inner.getControlPort().getHierarchicalName(), "top.board.uart.$control");
}

TEST(Component, ControlCallsReachTheSubtreeAndMessagesReachTheTop) {
    qntest::ExpectReports reports("from a stream");
    std::vector<std::string> log;
    auto* top = new Recording("top", &log);
    auto* child = new Recording("top:child", &log);
    auto* grandchild = new Recording("top.child:leaf", &log);
    top->addChild(child);
    child->addChild(grandchild);
    EXPECT_EQ(child->getParent(), top);

    Driver driver;
    ASSERT_TRUE(driver.port.connectTo(top->findPort("$control")));
    driver.port.init();
    EXPECT_EQ(log, (std::vector<std::string>{"init top", "init child", "init leaf"}));

    grandchild->message("deep", Component::Info);
    child->messageStream(Component::Error) << "from a stream" << std::flush;
    ASSERT_EQ(driver.messages.size(), 2u);
    EXPECT_EQ(driver.messages[0], std::make_pair(std::string("deep"), 1));
    EXPECT_EQ(driver.messages[1], std::make_pair(std::string("from a stream"), -1));

    log.clear();
    delete top;  // children go first, in the order they were added
    EXPECT_EQ(log, (std::vector<std::string>{"~top", "~child", "~leaf"}));
    EXPECT_TRUE(driver.port.init.isUnbound());
}

TEST(Component, UnboundMessagesArePrintedWithTheirLevelPrefix) {
    qntest::ExpectReports reports;  // every report: the test is about them
    std::vector<std::string> log;
    Recording c("c", &log);
    struct Case {
        int level;
        const char* printed;
    } cases[] = {{-1, "ERROR: text\n"},
                 {0, "WARNING: text\n"},
                 {1, "INFO: text\n"},
                 {2, "DEBUG: text\n"},
                 {5, "text\n"}};
    for (const Case& k : cases) {
        testing::internal::CaptureStdout();
        c.message("text", k.level);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.printed);
    }
    testing::internal::CaptureStdout();
    c.messagef(Component::Warning, "%s=%d", "x", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: x=42\n");
}

TEST(ComponentDeathTest, FatalMessageWithoutBindingAborts) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            std::vector<std::string> log;
            Recording c("c", &log);
            c.message("stop", Component::Fatal);
        },
        "FATAL ERROR: stop");
}

TEST(Component, FailedLookupReportsThePublishedPortsAndReturnsTheNullPort) {
    std::vector<std::string> log;
    Recording c("top:c", &log);
    Port a, b;
    c.publishPeerPort("b", &b);
    c.publishPeerPort("a", &a);
    testing::internal::CaptureStdout();
    Port* found = c.findPort("missing");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, NullPort::instance());
    EXPECT_EQ(out, "findPort() failed for 'missing' in top.c (" + c.getTypeName() +
                       ")\nPublished ports are:\n\t$control\ttq::TQControlProtocol\n"
                       "\ta\ttq::Port\n\tb\ttq::Port\n");
    // Nothing connects through the null port, in either direction.
    Port other;
    EXPECT_FALSE(found->connectTo(&other));
    EXPECT_FALSE(found->isCompatibleWith(&other));
    EXPECT_FALSE(other.connectTo(found));
    EXPECT_TRUE(other.portConnectionChanging().getPeers().empty());
}

TEST(Component, DuplicatePublicationKeepsTheFirstPortButRenamesTheSecond) {
    std::vector<std::string> log;
    Recording c("c", &log);
    Port first, second;
    c.publishPeerPort("out", &first);
    std::ostringstream expected;
    expected << "publishPeerPort(out, (unpublished port) @" << static_cast<const void*>(&second)
             << ") : a port with that name already exists!\n";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.publishPeerPort("out", &second));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());
    EXPECT_EQ(c.findPort("out"), &first);
    EXPECT_EQ(second.getName(), "out");
    EXPECT_EQ(second.getParent(), &c);
}

TEST(Component, IndexedPortsAreFoundUnderTheSameIndexText) {
    std::vector<std::string> log;
    Recording c("c", &log);
    Port p3, high, top;
    c.publishSlavePort("irq", &p3, 3);
    c.publishSlavePort("irq", &high, 0x80000000u);
    c.publishSlavePort("irq", &top, 0xFFFFFFFFu);
    EXPECT_EQ(c.findPort("irq", 3), &p3);
    EXPECT_EQ(c.findPort("irq[3]"), &p3);
    EXPECT_EQ(c.findPort("irq", 0x80000000u), &high);
    EXPECT_EQ(c.findPort("irq[4294967295]"), &top);
    EXPECT_EQ(c.findPort("irq", 0xFFFFFFFFu), &top);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.findPort("irq"), NullPort::instance());
    testing::internal::GetCapturedStdout();
}

struct FakeTarget : ksnapi::CAInterface {
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
};

struct WithTargets : Component {
    WithTargets(const std::string& name, FakeTarget* own, FakeTarget* core)
        : Component(name, nullptr) {
        registerSKIVTarget("", own);
        if (core) registerSKIVTarget("core", core);
        bindPopulateSKIVMap();
    }
};

TEST(Component, DebugTargetsAreCollectedAlongTheTree) {
    FakeTarget t1, t2, t3, t4;
    auto* c = new WithTargets("c", &t1, &t2);
    WithTargets top("top", &t4, nullptr);
    top.addChild(c);
    c->addChild(new WithTargets("c:leaf", &t3, nullptr));
    // Registering again keeps the first interface; an unknown name unregisters nothing.
    c->registerSKIVTarget("", &t4);
    EXPECT_EQ(c->unregisterSKIVTarget("none"), nullptr);

    SKIVMap map;
    map["top.c"] = &t3;  // present keys keep their value
    c->populateSKIVMap(map, "top.");
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map["top.c"], &t3);
    EXPECT_EQ(map["top.c.core"], &t2);
    EXPECT_EQ(map["top.c.leaf"], &t3);

    SKIVMap all;
    Driver driver;
    driver.port.connectTo(top.findPort("$control"));
    driver.port.populateSKIVMap(all, "");
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(all["top"], &t4);
    EXPECT_EQ(all["top.c"], &t1);
    EXPECT_EQ(all["top.c.core"], &t2);
    EXPECT_EQ(all["top.c.leaf"], &t3);
    EXPECT_EQ(c->unregisterSKIVTarget("core"), &t2);
}

}  // namespace
