// DVM nodes on their own: recording discovered neighbours, sending by mask and by bit vector,
// answers, the loop bound on sending and on discovery contexts, port bindings and the dump.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/pv/dvm/DVMMessages.h"
#include "tests/pv_dvm/DVMTestNodes.h"

namespace dvm_node_test {

using dvmtest::Log;
using dvmtest::RecordingNode;

// Takes a DVMNode pointer so that a derived node is converted first. The text is then the address
// of the base part, the form the loop report prints.
std::string addressOf(const DVMNode* node) {
    std::ostringstream os;
    os << static_cast<const void*>(node);
    return os.str();
}

// Moves on by one character after a hit, so overlapping matches would count too. The patterns used
// here can't overlap themselves.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A node that reports itself under another node's identity.
class AliasNode : public RecordingNode {
  public:
    // Keeps a bare pointer, so the other node must outlive this one.
    AliasNode(const std::string& name, const DVMNode* of) : RecordingNode(name), of_(of) {}
    const void* getDVMNodeIdentity() const override { return of_->getDVMNodeIdentity(); }

  private:
    const DVMNode* of_;
};

// Entries are matched by identity and port number together, not by pointer, and a repeated match
// only adds mask bits.
TEST(DvmNodeDiscovery, ANeighbourIsListedOncePerPortNumberWithTheMasksOfAllItsPaths) {
    RecordingNode self("cache"), parent("cpu"), other("dma");
    self.learnUpstream(&parent, 4, 0x1, 0);
    self.learnUpstream(&parent, 4, 0x2, 1);  // same node, same port: widened, bit kept
    self.learnUpstream(&parent, 7, 0x4, 2);  // same node, other port: a second entry
    self.learnUpstream(&other, 4, 0x8, 3);
    AliasNode alias("cpu-alias", &parent);  // same identity: the same node
    self.learnUpstream(&alias, 4, 0x10, 4);

    const auto& entries = self.getUpstream().getEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].node, &parent);
    // 0x1, 0x2 and the alias's 0x10 combined. The entry still points to parent and keeps bit 0
    // from the first report.
    EXPECT_EQ(entries[0].mask, 0x13u);
    EXPECT_EQ(entries[0].port, 4);
    EXPECT_EQ(entries[0].bit, 0u);
    EXPECT_EQ(entries[1].port, 7);
    EXPECT_EQ(entries[1].mask, 0x4u);
    EXPECT_EQ(entries[2].node, &other);
    EXPECT_TRUE(self.getDownstream().getEntries().empty());
    EXPECT_EQ(self.getUpstream().getContextDepth(), 0u);
}

TEST(DvmNodeDiscovery, NullNodesAndReportsOutsideADiscoveryAreNotRecorded) {
    RecordingNode self("cache"), child("mem");
    self.learnDownstream(nullptr, 0, 0x10000, 0);
    // A visitor kept past its discovery.
    DVM::DownstreamVisitor* stale = self.enterDownstreamDiscovery(0x10000, 0);
    // Closes the only open context, so the visit that follows has no mask or bit to record under
    // and must be dropped.
    self.leaveDownstreamDiscovery();
    stale->visit(&child, 0);
    EXPECT_TRUE(self.getDownstream().getEntries().empty());

    // A later send has nothing to trip over.
    DVM::Sync sync;
    EXPECT_EQ(self.forwardDVMMessage(&sync, nullptr), DVM::DVM_OK);
}

// The vector is indexed by the recorded bit and not by the mask: bits 0 and 3 above give four
// elements, and bit 1 below gives two although its mask is 0x20000. Without neighbours it is
// empty.
TEST(DvmNodeDiscovery, PortBitsHaveOneElementPerBitUpToTheLargest) {
    RecordingNode self("cache"), a("a"), b("b");
    EXPECT_TRUE(self.getPortBits(true).empty());
    self.learnUpstream(&a, 0, 0x1, 0);
    self.learnUpstream(&b, 0, 0x8, 3);
    self.learnDownstream(&a, 1, 0x20000, 1);
    EXPECT_EQ(self.getPortBits(true), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(self.getPortBits(false), (std::vector<bool>{false, true}));
}

// The eleventh entry throws but has already been counted. Whoever calls enter must therefore leave
// once even after the exception, or the depth stays one too high.
TEST(DvmNodeDiscovery, ContextsNestTenDeepAtMost) {
    RecordingNode self("cache");
    for (int i = 0; i < 10; ++i) self.enterDownstreamDiscovery(0, i);
    EXPECT_THROW(self.enterDownstreamDiscovery(0, 10), DVM::potential_infiniteness_exception);
    EXPECT_EQ(self.getDownstream().getContextDepth(), 11u);  // the caller leaves it
    EXPECT_EQ(self.getUpstream().getContextDepth(), 0u);
    // Leaving returns whether another context is still open: ten times true on the way from 11 to
    // 1, then false for the last.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(self.leaveDownstreamDiscovery());
    EXPECT_FALSE(self.leaveDownstreamDiscovery());
}

TEST(DvmNodePortBinding, OneBindingPerPortNumberReachingTheNodeWithIt) {
    RecordingNode self("cache"), finder("finder");
    DVMNodePortBinding* five = self.getPortBinding(5);
    // Asking for a second port in between checks that the first binding stays where it was, as the
    // next line compares pointers.
    EXPECT_EQ(self.getPortBinding(-1)->getPortNumber(), -1);
    EXPECT_EQ(self.portBinding(5), five);
    EXPECT_EQ(five->getNode(), &self);

    // The visitor is valid only while the finder's discovery is open, hence the enter and leave
    // around the call. The binding adds its own port number to the report.
    five->discoverDownstreamChildDVMNodes(finder.enterDownstreamDiscovery(0x10000, 0));
    finder.leaveDownstreamDiscovery();
    self.getPortBinding(-1)->discoverUpstreamParentDVMNodes(finder.enterUpstreamDiscovery(1, 0));
    finder.leaveUpstreamDiscovery();
    ASSERT_EQ(finder.getDownstream().getEntries().size(), 1u);
    EXPECT_EQ(finder.getDownstream().getEntries()[0].port, 5);
    ASSERT_EQ(finder.getUpstream().getEntries().size(), 1u);
    EXPECT_EQ(finder.getUpstream().getEntries()[0].port, -1);
}

// A node in the middle of a small graph: three nodes above (the middle one also listed below),
// two below, each entry on its own port bit.
class DvmSend : public ::testing::Test {
  protected:
    // Runs after all members are built, so the nodes declared further down can be used here. The
    // own port bits start at 0x1 above and 0x10000 below, so one mask can select from both lists.
    DvmSend() {
        mid.learnUpstream(&a, 10, 0x1, 0);
        mid.learnUpstream(&b, 11, 0x2, 1);
        mid.learnUpstream(&c, 12, 0x4, 2);
        mid.learnDownstream(&d, 20, 0x10000, 0);
        mid.learnDownstream(&e, 21, 0x20000, 1);
        mid.learnDownstream(&b, 22, 0x40000, 2);
    }

    // Declared before the nodes, which take its address.
    Log log;
    RecordingNode mid{"mid", &log}, a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log},
        e{"e", &log};
    DVM::TLBInvalidate message;
};

// The sender is skipped in both lists: b appears above on port 11 and below on port 22, and gets
// neither copy. The first log entry is mid's own local handling.
TEST_F(DvmSend, FromAboveReachesTheOtherNodesAboveAndAllBelowButNeverTheSender) {
    EXPECT_EQ(mid.handleDVMMessageFromUpstream(&b, 3, &message), DVM::DVM_OK);
    EXPECT_EQ(log,
              (Log{"mid<b:up:3", "a<mid:down:10", "c<mid:down:12", "d<mid:up:20", "e<mid:up:21"}));
}

// A message from below goes only upwards, so d and e get nothing. Here the sender is not left out,
// because b is also listed above.
TEST_F(DvmSend, FromBelowReachesEveryNodeAboveIncludingTheSender) {
    EXPECT_EQ(mid.handleDVMMessageFromDownstream(&b, 3, &message), DVM::DVM_OK);
    EXPECT_EQ(log, (Log{"mid<b:down:3", "a<mid:down:10", "b<mid:down:11", "c<mid:down:12"}));
}

TEST_F(DvmSend, TheForwardingMaskSelectsByMaskOnly) {
    mid.setForwardingMask(0);
    EXPECT_EQ(mid.forwardDVMMessage(&message, nullptr), DVM::DVM_OK);
    EXPECT_TRUE(log.empty());

    // By bit vector the mask does not count; bits past the end are clear.
    mid.sendDVMMessageUpstreamTo(&message, {true, false, true}, nullptr);
    mid.sendDVMMessageDownstreamTo(&message, {false, true}, nullptr);
    // Bit 2 selects b below, but b is named as the sender, so this call adds nothing to the log.
    mid.sendDVMMessageDownstreamTo(&message, {false, false, true}, &b);
    EXPECT_EQ(log, (Log{"a<mid:down:10", "c<mid:down:12", "e<mid:up:21"}));

    log.clear();
    // 0x2 selects b above and 0x20000 selects e below; b's entry below has 0x40000 and is not hit.
    mid.setForwardingMask(0x20002);
    mid.forwardDVMMessage(&message, nullptr);
    EXPECT_EQ(log, (Log{"b<mid:down:11", "e<mid:up:21"}));
}

TEST_F(DvmSend, TheLocalHandlerMayNarrowTheMaskBeforeForwarding) {
    // Only c has 0x4. Were the mask read before the local handler ran, b, d and e would appear as
    // well.
    mid.localAction = [](RecordingNode& self) { self.setForwardingMask(0x4); };
    mid.handleDVMMessageFromUpstream(&a, 0, &message);
    EXPECT_EQ(log, (Log{"mid<a:up:0", "c<mid:down:12"}));
}

TEST_F(DvmSend, AnswersCombineToTheWorst) {
    EXPECT_EQ(mid.forwardDVMMessage(&message, nullptr), DVM::DVM_OK);
    e.localAnswer = DVM::DVM_ERROR;
    EXPECT_EQ(mid.forwardDVMMessage(&message, nullptr), DVM::DVM_ERROR);
    // The vector picks only d, so e's error does not count.
    EXPECT_EQ(mid.sendDVMMessageDownstreamTo(&message, {true}, nullptr), DVM::DVM_OK);
    e.localAnswer = DVM::DVM_OK;
    // With the neighbours all answering OK again, the error can only come from the node's own
    // handler, whose answer is combined too.
    mid.localAnswer = DVM::DVM_ERROR;
    EXPECT_EQ(mid.handleDVMMessageFromDownstream(&d, 0, &message), DVM::DVM_ERROR);

    RecordingNode alone("alone");
    // With nobody to ask the answer is OK, even when the bit vector is longer than the empty list.
    EXPECT_EQ(alone.forwardDVMMessage(&message, nullptr), DVM::DVM_OK);
    EXPECT_EQ(alone.sendDVMMessageUpstreamTo(&message, {true, true}, nullptr), DVM::DVM_OK);
}

class ThrowingNode : public RecordingNode {
  public:
    using RecordingNode::RecordingNode;
    // This handler is the one that runs because the node is listed upstream of the sender, so the
    // message reaches it from below.
    DVM::error_response_t handleDVMMessageFromDownstream(DVMNode*, int, DVM::Message*) override {
        throw std::runtime_error("receiver failed");
    }
};

// Only the loop exception is swallowed by a send. Others reach the caller, but the list's depth
// must be counted down first, or later sends would hit the bound too early.
TEST(DvmSendFailure, AReceiversOwnExceptionPassesAndTheDepthIsRestored) {
    RecordingNode self("cache");
    ThrowingNode bad("bad");
    self.learnUpstream(&bad, 0, 1, 0);
    DVM::Sync sync;
    EXPECT_THROW(self.forwardDVMMessage(&sync, nullptr), std::runtime_error);
    EXPECT_EQ(self.getUpstream().getDepth(), 0u);
}

// The loop runs through the two upstream lists. When A then sends downwards, B finds only the
// sender in both its lists and stops, so there is no second report.
TEST(DvmSendLoop, TwoNodesListingEachOtherStopAtTheDepthBoundAndReportOnce) {
    RecordingNode a("A"), b("B");
    a.learnUpstream(&b, 0, 1, 0);
    a.learnDownstream(&b, 0, 0x10000, 0);
    b.learnUpstream(&a, 0, 1, 0);
    b.learnDownstream(&a, 0, 0x10000, 0);
    RecordingNode injector("injector");
    DVM::Sync sync;

    // The second round would stop earlier and report fewer lines if the first had left a depth
    // count behind.
    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStderr();
        // Starts as an error, so the OK expected below must come from the call.
        DVM::error_response_t answer = DVM::DVM_ERROR;
        EXPECT_NO_THROW(answer = a.handleDVMMessageFromUpstream(&injector, 0, &sync));
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, DVM::DVM_OK);
        EXPECT_EQ(count(report, "Potential infinite loop involving nodes:-\n"), 1u);
        EXPECT_EQ(report.rfind("Potential infinite loop involving nodes:-\n", 0), 0u);
        // A's list is entered for the 128th time: 127 levels of each node on the way out,
        // innermost (A) first, and the outermost send of B's list swallows it.
        EXPECT_EQ(count(report, "\n"), 1u + 254u);
        EXPECT_EQ(count(report, " : A\n"), 127u);
        EXPECT_EQ(count(report, " : B\n"), 127u);
        const std::string firstLine =
            "\n    " + addressOf(&a) + " : A\n    " + addressOf(&b) + " : B\n";
        // The searched text begins with the line break that ends the header, so it is found at the
        // header's length without that break.
        EXPECT_EQ(report.find(firstLine),
                  std::string("Potential infinite loop involving nodes:-").size());
        EXPECT_EQ(a.getUpstream().getDepth(), 0u);
        EXPECT_EQ(b.getUpstream().getDepth(), 0u);
        EXPECT_EQ(a.getDownstream().getDepth(), 0u);
    }
}

// Names end at column 40: 36 spaces and four letters for cpu0, 27 and thirteen for cluster0.cpu1.
// The two reports of cpu0 share one entry with mask 0x3, and port -1 prints as an unsigned number.
TEST(DvmNodeDump, NamesRightAlignedThenMaskAndPort) {
    RecordingNode self("l2"), cpu0("cpu0"), cpu1("cluster0.cpu1"), mem("memory");
    self.learnUpstream(&cpu0, 0, 0x1, 0);
    self.learnUpstream(&cpu0, 0, 0x2, 1);
    self.learnUpstream(&cpu1, 3, 0x4, 2);
    self.learnDownstream(&mem, -1, 0x10000, 0);
    std::ostringstream os;
    os << std::hex << std::left;
    self.dumpDVMNode(os, "  ");
    // Shows the state of the stream after the dump: 255 prints in decimal although hex was set
    // before, unlike message printing, which restores the caller's flags.
    os << 255;
    EXPECT_EQ(os.str(),
              "  DVMNode : l2\n"
              "      Upstream-nodes:-\n" +
                  std::string(36, ' ') + "cpu0 : 0x3 : id:0\n" + std::string(27, ' ') +
                  "cluster0.cpu1 : 0x4 : id:3\n" + "  " + "    Downstream-nodes:-\n" +
                  std::string(34, ' ') + "memory : 0x10000 : id:4294967295\n" + "255");
}

TEST(DvmNodeNames, SetNameAndTheListsOwnerName) {
    RecordingNode self("first");
    self.setName("second");
    EXPECT_EQ(self.getName(), "second");
    // Passes the node its own name, which must survive even if the argument refers to the stored
    // string.
    self.setName(self.getName());
    EXPECT_EQ(self.getName(), "second");
    // The list asks its owner for the name, so it shows the new one.
    EXPECT_EQ(self.getUpstream().getOwnerName(), "second");
    // A list without an owner must give a placeholder instead of following the null pointer.
    DVMNodeSimpleImpl::upstream_t orphan(nullptr);
    EXPECT_EQ(orphan.getOwnerName(), "<unknown-parent-node>");
    EXPECT_EQ(self.getDVMNodeIdentity(), static_cast<const DVMNode*>(&self));
}

}  // namespace dvm_node_test
