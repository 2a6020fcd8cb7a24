// Guarded DVM discovery through connected bus ports: neighbours found up and down, messages then
// travelling the graph, unbound ports, and loops reported once while the outer discovery goes on.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/pv/dvm/DVMMessages.h"
#include "tests/pv_dvm/DVMTestNodes.h"

namespace dvm_discovery_test {

using dvmtest::DvmComponent;
using dvmtest::Log;

const char kLoopHeader[] = "Potential infinite loop involving nodes:-\n";

std::string line(const DvmComponent& c) {
    std::ostringstream os;
    os << "    " << static_cast<const void*>(static_cast<const DVMNode*>(&c.node)) << " : "
       << c.node.getName() << "\n";
    return os.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(DvmGuardedDiscovery, NodesFoundThroughConnectedPortsCarryMessagesBothWays) {
    Log log;
    DvmComponent cache("cache", &log), memory("memory", &log);
    memory.exposeUp(-1);
    cache.exposeDown(7);
    ASSERT_TRUE(cache.down.connectTo(&memory.up));

    DVMNodeSimpleImpl::discoverWithLoopGuard(&cache.node, &cache.down, 2, 1u << 18);
    memory.discoverAbove();
    ASSERT_EQ(cache.node.getDownstream().getEntries().size(), 1u);
    const auto& below = cache.node.getDownstream().getEntries()[0];
    EXPECT_EQ(below.node, &memory.node);
    EXPECT_EQ(below.port, -1);
    EXPECT_EQ(below.mask, 1u << 18);
    EXPECT_EQ(below.bit, 2u);
    ASSERT_EQ(memory.node.getUpstream().getEntries().size(), 1u);
    EXPECT_EQ(memory.node.getUpstream().getEntries()[0].port, 7);
    EXPECT_EQ(cache.node.getDownstream().getContextDepth(), 0u);
    EXPECT_EQ(memory.node.getUpstream().getContextDepth(), 0u);

    // Repeated discovery widens nothing and adds nothing.
    DVMNodeSimpleImpl::discoverWithLoopGuard(&cache.node, &cache.down, 2, 1u << 18);
    EXPECT_EQ(cache.node.getDownstream().getEntries().size(), 1u);

    DVM::Sync sync;
    cache.node.forwardDVMMessage(&sync, nullptr);
    memory.node.forwardDVMMessage(&sync, nullptr);
    EXPECT_EQ(log, (Log{"memory<cache:up:-1", "cache<memory:down:7"}));
}

TEST(DvmGuardedDiscovery, AnUnboundPortDoesNothingAndRecordsNoVisit) {
    DvmComponent lone("lone"), quiet("quiet");
    DVMNodeSimpleImpl::discoverWithLoopGuard(&lone.node, &lone.down, 0, 1u << 16);
    DVMNodeSimpleImpl::visitGuarded(&lone.node, &lone.up, 0, 1);
    // Connected, but the far side exposes no node.
    ASSERT_TRUE(lone.down.connectTo(&quiet.up));
    lone.discoverBelow();
    quiet.discoverAbove();
    EXPECT_EQ(lone.node.discoveriesEntered, 0u);
    EXPECT_EQ(quiet.node.discoveriesEntered, 0u);
    EXPECT_TRUE(lone.node.getDownstream().getEntries().empty());
}

// A above B, B's port below leading back to A's port above; each is found from above only after
// it has discovered what lies below it.
class DvmDiscoveryLoop : public ::testing::Test {
  protected:
    DvmDiscoveryLoop() {
        a.passDiscoveryDown(1);
        b.passDiscoveryDown(2);
        EXPECT_TRUE(a.down.connectTo(&b.up));
        EXPECT_TRUE(b.down.connectTo(&a.up));
    }

    DvmComponent a{"A"}, b{"B"};
};

TEST_F(DvmDiscoveryLoop, OverflowInANestedVisitIsReportedByTheFirstNodeWithoutAnOuterVisit) {
    // Nine discoveries of A's list are already open, so A's nested visit is its eleventh.
    for (int i = 0; i < 9; ++i) a.node.enterDownstreamDiscovery(0, 0);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(a.discoverBelow());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report, kLoopHeader + line(a) + line(b));

    // A's outer visit went on: B, which reported itself after its own discovery, is listed.
    ASSERT_EQ(a.node.getDownstream().getEntries().size(), 1u);
    EXPECT_EQ(a.node.getDownstream().getEntries()[0].node, &b.node);
    EXPECT_EQ(a.node.getDownstream().getEntries()[0].port, 2);
    EXPECT_EQ(a.node.getDownstream().getContextDepth(), 9u);
    EXPECT_EQ(b.node.getDownstream().getContextDepth(), 0u);
    EXPECT_TRUE(b.node.getDownstream().getEntries().empty());
}

TEST_F(DvmDiscoveryLoop, ALoopOfTwoIsCutAtTheEleventhNestedVisitAndReportedOnce) {
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(a.discoverBelow());
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_EQ(report.rfind(kLoopHeader, 0), 0u);
    EXPECT_EQ(count(report, kLoopHeader), 1u);
    // A's eleventh visit threw; A's visits 11 to 2 and B's 10 to 1 add their node, innermost
    // first; B's first visit, with no other open, reports.
    std::string expected = kLoopHeader;
    for (int i = 0; i < 10; ++i) expected += line(a) + line(b);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(a.node.getDownstream().getContextDepth(), 0u);
    EXPECT_EQ(b.node.getDownstream().getContextDepth(), 0u);
    ASSERT_EQ(a.node.getDownstream().getEntries().size(), 1u);
    EXPECT_EQ(a.node.getDownstream().getEntries()[0].node, &b.node);

    // Nothing is left open: a second run behaves the same.
    testing::internal::CaptureStderr();
    a.discoverBelow();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

class ThrowingComponent : public DvmComponent {
  public:
    explicit ThrowingComponent(const std::string& name) : DvmComponent(name) {
        up.discoverDownstreamChildDVMNodes.bindMember<&ThrowingComponent::fail>(this);
        down.discoverUpstreamParentDVMNodes.bindMember<&ThrowingComponent::failUp>(this);
    }
    void fail(DVM::DownstreamVisitor*) { throw std::runtime_error("bus failure"); }
    void failUp(DVM::UpstreamVisitor*) { throw std::runtime_error("bus failure"); }
};

TEST(DvmGuardedDiscovery, AnotherExceptionPassesAfterTheVisitIsLeft) {
    DvmComponent self("self");
    ThrowingComponent bad("bad");
    ASSERT_TRUE(self.down.connectTo(&bad.up));
    ASSERT_TRUE(bad.down.connectTo(&self.up));
    self.node.enterDownstreamDiscovery(0, 0);
    EXPECT_THROW(self.discoverBelow(), std::runtime_error);
    EXPECT_EQ(self.node.getDownstream().getContextDepth(), 1u);
    EXPECT_THROW(self.discoverAbove(), std::runtime_error);
    EXPECT_EQ(self.node.getUpstream().getContextDepth(), 0u);
}

// Upward: each component, asked from below, first looks above itself.
class UpwardPassingComponent : public DvmComponent {
  public:
    explicit UpwardPassingComponent(const std::string& name) : DvmComponent(name) {
        down.discoverUpstreamParentDVMNodes.bindMember<&UpwardPassingComponent::lookUpThenReport>(
            this);
    }
    void lookUpThenReport(DVM::UpstreamVisitor* visitor) {
        discoverAbove();
        node.acceptUpstreamVisitor(visitor, 9);
    }
};

TEST(DvmGuardedDiscovery, UpwardLoopsAreCutAndReportedTheSameWay) {
    UpwardPassingComponent a("A"), b("B");
    ASSERT_TRUE(a.down.connectTo(&b.up));
    ASSERT_TRUE(b.down.connectTo(&a.up));
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(b.discoverAbove());
    const std::string report = testing::internal::GetCapturedStderr();
    std::string expected = kLoopHeader;
    for (int i = 0; i < 10; ++i) expected += line(b) + line(a);
    EXPECT_EQ(report, expected);
    EXPECT_EQ(a.node.getUpstream().getContextDepth(), 0u);
    EXPECT_EQ(b.node.getUpstream().getContextDepth(), 0u);
    ASSERT_EQ(b.node.getUpstream().getEntries().size(), 1u);
    EXPECT_EQ(b.node.getUpstream().getEntries()[0].port, 9);
}

}  // namespace dvm_discovery_test
