/*
 * Supplies test nodes that record DVM traffic and discovery while leaving the real work to
 * DVMNodeSimpleImpl. RecordingNode logs each message from a neighbour before forwarding it and
 * counts discoveries; DvmComponent connects its up and down ports to the node's port bindings, or
 * to its own discovery step.
 */
#include "tests/pv_dvm/DVMTestNodes.h"

namespace dvmtest {

namespace {

// Builds entries such as "B<A:down:0" for receiver B and sender A on port 0. Without a log the
// call does nothing.
void note(Log* log, const std::string& receiver, DVMNode* sender, const char* way, int port) {
    if (log)
        log->push_back(receiver + "<" + sender->getName() + ":" + way + ":" + std::to_string(port));
}

}  // namespace

DVM::error_response_t RecordingNode::handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                                    DVM::Message* message) {
    // Logged before forwarding, so entries follow the order of arrival even if the base class
    // passes the message on to other recording nodes.
    note(log, getName(), sender, "down", port);
    return DVMNodeSimpleImpl::handleDVMMessageFromDownstream(sender, port, message);
}

DVM::error_response_t RecordingNode::handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                                  DVM::Message* message) {
    note(log, getName(), sender, "up", port);
    return DVMNodeSimpleImpl::handleDVMMessageFromUpstream(sender, port, message);
}

DVM::error_response_t RecordingNode::handleDVMMessageLocally(DVMNode*, int, DVM::Message*) {
    // Runs before localAnswer is read, so the action can still change the answer of this very
    // call.
    if (localAction) localAction(*this);
    return localAnswer;
}

DVM::DownstreamVisitor* RecordingNode::enterDownstreamDiscovery(uint32_t mask, uint32_t bit) {
    ++discoveriesEntered;
    return DVMNodeSimpleImpl::enterDownstreamDiscovery(mask, bit);
}

DVM::UpstreamVisitor* RecordingNode::enterUpstreamDiscovery(uint32_t mask, uint32_t bit) {
    ++discoveriesEntered;
    return DVMNodeSimpleImpl::enterUpstreamDiscovery(mask, bit);
}

// Teaches the node a neighbour by hand, without any wiring: it opens a discovery, visits once and
// closes it again.
void RecordingNode::learnUpstream(DVMNode* node, int port, uint32_t mask, uint32_t bit) {
    enterUpstreamDiscovery(mask, bit)->visit(node, port);
    leaveUpstreamDiscovery();
}

void RecordingNode::learnDownstream(DVMNode* node, int port, uint32_t mask, uint32_t bit) {
    enterDownstreamDiscovery(mask, bit)->visit(node, port);
    leaveDownstreamDiscovery();
}

void DvmComponent::exposeUp(int port) {
    up.discoverDownstreamChildDVMNodes
        .bindMember<&DVMNodePortBinding::discoverDownstreamChildDVMNodes>(
            node.getPortBinding(port));
}

void DvmComponent::exposeDown(int port) {
    down.discoverUpstreamParentDVMNodes
        .bindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(node.getPortBinding(port));
}

void DvmComponent::passDiscoveryDown(int port) {
    // There is one stored port per component, so a later call replaces the earlier port.
    passPort_ = port;
    up.discoverDownstreamChildDVMNodes.bindMember<&DvmComponent::discoverThenReport>(this);
}

void DvmComponent::discoverThenReport(DVM::DownstreamVisitor* visitor) {
    // Looks below first, so the node has finished its own discovery before the visitor from above
    // is accepted.
    discoverBelow();
    node.acceptDownstreamVisitor(visitor, passPort_);
}

}  // namespace dvmtest
