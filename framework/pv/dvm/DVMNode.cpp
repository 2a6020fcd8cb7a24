#include "framework/pv/dvm/DVMNode.h"

#include <iostream>
#include <sstream>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/dvm/DVMMessages.h"

namespace DVM {

void potential_infiniteness_exception::report(std::ostream& os) const {
    os << "Potential infinite loop involving nodes:-\n";
    for (const DVMNode* node : nodes) {
        os << "    " << static_cast<const void*>(node) << " : " << node->getName() << "\n";
    }
}

}  // namespace DVM

void DVMNodeSimple::setName(const std::string& newName) {
    if (&newName != &name) name = newName;
}

DVM::error_response_t DVMNodeSimple::handleDVMMessageLocally(DVMNode*, int, DVM::Message*) {
    return DVM::DVM_OK;
}

// --- The lists ---

const std::string& DVMNodeSimpleImpl::undired_base_stream_t::getOwnerName() const {
    return owner ? owner->getName() : fallback_name;
}

std::vector<bool> DVMNodeSimpleImpl::undired_base_stream_t::getPortBits() const {
    size_t size = 0;
    for (const record_t& entry : entries) size = std::max<size_t>(size, size_t(entry.bit) + 1);
    std::vector<bool> bits(size, false);
    for (const record_t& entry : entries) bits[entry.bit] = true;
    return bits;
}

void DVMNodeSimpleImpl::undired_base_stream_t::record(DVMNode* node, int port) {
    // A null node could never be delivered to, and a report outside a discovery has no context
    // to say through which own port the node is reachable: neither is recorded.
    if (!node || contexts.empty()) return;
    const context_t& context = contexts.back();
    for (record_t& entry : entries) {
        if (entry.port == port && entry.node->isSameNode(node)) {
            entry.mask |= context.mask;
            return;
        }
    }
    entries.push_back(record_t{node, context.mask, port, context.bit});
}

void DVMNodeSimpleImpl::undired_base_stream_t::pushContext(uint32_t mask, uint32_t bit) {
    contexts.push_back(context_t{mask, bit});
    if (contexts.size() > max_contexts) throw DVM::potential_infiniteness_exception();
}

bool DVMNodeSimpleImpl::undired_base_stream_t::popContext() {
    if (!contexts.empty()) contexts.pop_back();
    return !contexts.empty();
}

void DVMNodeSimpleImpl::undired_base_stream_t::dumpEntries(std::ostream& os) const {
    for (const record_t& entry : entries) {
        // Built apart so that the caller's stream state cannot change the columns.
        std::ostringstream line;
        line.width(40);
        line << std::right << entry.node->getName() << " : 0x" << std::hex << entry.mask << std::dec
             << " : id:" << static_cast<uint32_t>(entry.port) << "\n";
        os << line.str() << std::dec;
    }
}

template <int Direction>
DVM::error_response_t DVMNodeSimpleImpl::base_stream_t<Direction>::send(
    DVM::Message* message, uint32_t forwardingMask, const std::vector<bool>* bits, DVMNode* skip) {
    DVM::error_response_t answer = DVM::DVM_OK;
    try {
        if (++depth == depth_limit) throw DVM::potential_infiniteness_exception();
        // By index and by copy: a receiver may run discovery that appends to this list.
        for (size_t i = 0; i < this->entries.size(); ++i) {
            const record_t entry = this->entries[i];
            if (skip && entry.node->isSameNode(skip)) continue;
            const bool selected = bits ? entry.bit < bits->size() && (*bits)[entry.bit]
                                       : (forwardingMask & entry.mask) != 0;
            if (!selected) continue;
            const DVM::error_response_t delivered =
                Direction == 0
                    ? entry.node->handleDVMMessageFromDownstream(this->owner, entry.port, message)
                    : entry.node->handleDVMMessageFromUpstream(this->owner, entry.port, message);
            answer = DVM::combineResponses(answer, delivered);
        }
    } catch (DVM::potential_infiniteness_exception& loop) {
        loop.nodes.push_back(this->owner);
        if (--depth > 0) throw;
        loop.report(std::cerr);
        return answer;
    } catch (...) {
        --depth;
        throw;
    }
    --depth;
    return answer;
}

template class DVMNodeSimpleImpl::base_stream_t<0>;
template class DVMNodeSimpleImpl::base_stream_t<1>;

// --- The node ---

DVMNodeSimpleImpl::DVMNodeSimpleImpl(const std::string& name)
    : DVMNodeSimple(name), upstream(this), downstream(this) {}

DVMNodeSimpleImpl::~DVMNodeSimpleImpl() = default;

DVMNodePortBinding* DVMNodeSimpleImpl::getPortBinding(int port) {
    for (const auto& binding : port_bindings) {
        if (binding->getPortNumber() == port) return binding.get();
    }
    port_bindings.push_back(std::make_unique<DVMNodePortBinding>(this, port));
    return port_bindings.back().get();
}

void DVMNodeSimpleImpl::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int port) {
    visitor->visit(this, port);
}

void DVMNodeSimpleImpl::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int port) {
    visitor->visit(this, port);
}

void DVMNodeSimpleImpl::dumpDVMNode(std::ostream& os, const std::string& indent) {
    os << indent << "DVMNode : " << getName() << "\n";
    os << indent << "    Upstream-nodes:-\n";
    upstream.dumpEntries(os);
    os << indent << "    Downstream-nodes:-\n";
    downstream.dumpEntries(os);
}

DVM::error_response_t DVMNodeSimpleImpl::handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                                        DVM::Message* message) {
    const DVM::error_response_t local = handleDVMMessageLocally(sender, port, message);
    return DVM::combineResponses(local, upstream.send(message, forwarding_mask, nullptr, nullptr));
}

DVM::error_response_t DVMNodeSimpleImpl::handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                                      DVM::Message* message) {
    DVM::error_response_t answer = handleDVMMessageLocally(sender, port, message);
    answer =
        DVM::combineResponses(answer, upstream.send(message, forwarding_mask, nullptr, sender));
    return DVM::combineResponses(answer,
                                 downstream.send(message, forwarding_mask, nullptr, sender));
}

std::vector<bool> DVMNodeSimpleImpl::getPortBits(bool upstreamList) const {
    return upstreamList ? upstream.getPortBits() : downstream.getPortBits();
}

DVM::error_response_t DVMNodeSimpleImpl::forwardDVMMessage(DVM::Message* message, DVMNode* skip) {
    const DVM::error_response_t up = upstream.send(message, forwarding_mask, nullptr, skip);
    return DVM::combineResponses(up, downstream.send(message, forwarding_mask, nullptr, skip));
}

DVM::DownstreamVisitor* DVMNodeSimpleImpl::enterDownstreamDiscovery(uint32_t mask, uint32_t bit) {
    downstream.pushContext(mask, bit);
    return &downstream;
}

DVM::UpstreamVisitor* DVMNodeSimpleImpl::enterUpstreamDiscovery(uint32_t mask, uint32_t bit) {
    upstream.pushContext(mask, bit);
    return &upstream;
}

bool DVMNodeSimpleImpl::leaveDownstreamDiscovery() { return downstream.popContext(); }

bool DVMNodeSimpleImpl::leaveUpstreamDiscovery() { return upstream.popContext(); }

DVM::error_response_t DVMNodeSimpleImpl::sendDVMMessageUpstreamTo(DVM::Message* message,
                                                                  std::vector<bool> bits,
                                                                  DVMNode* skip) {
    return upstream.send(message, forwarding_mask, &bits, skip);
}

DVM::error_response_t DVMNodeSimpleImpl::sendDVMMessageDownstreamTo(DVM::Message* message,
                                                                    std::vector<bool> bits,
                                                                    DVMNode* skip) {
    return downstream.send(message, forwarding_mask, &bits, skip);
}

// --- Guarded discovery ---

namespace {

// Enter, let the bus behaviour report the nodes it reaches, leave: the context is left exactly
// once on every path. A loop overflowing this node's list travels out through the enclosing
// discoveries, each adding its node, until the first one whose list has no other context open;
// that one reports it and returns normally.
template <class Enter, class Call, class Leave>
void guardedDiscovery(DVMNodeSimple* node, Enter enter, Call call, Leave leave) {
    try {
        auto* visitor = enter();
        call(visitor);
    } catch (DVM::potential_infiniteness_exception& loop) {
        loop.nodes.push_back(node);
        if (leave()) throw;
        loop.report(std::cerr);
        return;
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

}  // namespace

void DVMNodeSimpleImpl::discoverWithLoopGuard(DVMNodeSimple* node, pv::Bus* port, uint32_t bit,
                                              uint32_t mask) {
    if (port->discoverDownstreamChildDVMNodes.isUnbound()) return;
    guardedDiscovery(
        node, [&] { return node->enterDownstreamDiscovery(mask, bit); },
        [&](DVM::DownstreamVisitor* visitor) { port->discoverDownstreamChildDVMNodes(visitor); },
        [&] { return node->leaveDownstreamDiscovery(); });
}

void DVMNodeSimpleImpl::visitGuarded(DVMNodeSimple* node, pv::Bus* port, uint32_t bit,
                                     uint32_t mask) {
    if (port->discoverUpstreamParentDVMNodes.isUnbound()) return;
    guardedDiscovery(
        node, [&] { return node->enterUpstreamDiscovery(mask, bit); },
        [&](DVM::UpstreamVisitor* visitor) { port->discoverUpstreamParentDVMNodes(visitor); },
        [&] { return node->leaveUpstreamDiscovery(); });
}
