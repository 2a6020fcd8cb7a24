// DVM nodes: the graph along which DVM messages travel. A node learns its neighbours by
// discovery through its bus ports (upward through a port on its slave side, downward through a
// port on its master side) and keeps them in two lists, each entry remembering through which of
// its own ports the neighbour was reached. A message handed to a list goes to each selected
// neighbour, which handles it and forwards it further; the answers combine to the worst.
//
// Nodes live on the simulation thread and take no locks. Sending is re-entrant: a receiver may
// send again, even through the list that is delivering to it; a message circling the graph is
// stopped by a depth bound and reported once on the standard error stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/PortTypes.h"

namespace pv {
class Bus;
}

class DVMNode;
class DVMNodePortBinding;

namespace DVM {

// Discovery reports each node found, with the port number under which it is to be addressed.
class UpstreamVisitor {
  public:
    virtual ~UpstreamVisitor() = default;
    virtual void visit(DVMNode* node, int port) = 0;
};

class DownstreamVisitor {
  public:
    virtual ~DownstreamVisitor() = default;
    virtual void visit(DVMNode* node, int port) = 0;
};

// Thrown empty where a loop is detected; each level it passes on the way out adds its node, so
// `nodes` lists the innermost first. Deliberately not a std::exception: no generic handler should
// swallow it before the outermost level of the loop has reported it.
class potential_infiniteness_exception {
  public:
    // "Potential infinite loop involving nodes:-", then one line per node.
    void report(std::ostream& os) const;

    std::vector<DVMNode*> nodes;
};

}  // namespace DVM

class DVMNode {
  public:
    virtual ~DVMNode() = default;

    // The node's binding for one of its port numbers; valid as long as the node.
    virtual DVMNodePortBinding* getPortBinding(int port) = 0;
    virtual void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int port) = 0;
    virtual void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int port) = 0;
    virtual const std::string& getName() const = 0;
    // Rebuilds the node's lists where the node runs its own discovery.
    virtual void rediscoverDVMNodes() = 0;
    virtual void dumpDVMNode(std::ostream& os, const std::string& indent) = 0;
    // `sender` is the node whose list delivers the message, `port` the number under which the
    // sender knows this node. The message is borrowed for the call.
    virtual DVM::error_response_t handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                                 DVM::Message* message) = 0;
    virtual DVM::error_response_t handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                               DVM::Message* message) = 0;
    // Two node references denote the same node when their identities are equal.
    virtual const void* getDVMNodeIdentity() const { return this; }

    DVMNodePortBinding* portBinding(int port) { return getPortBinding(port); }
    bool isSameNode(const DVMNode* other) const {
        return other && other->getDVMNodeIdentity() == getDVMNodeIdentity();
    }
};

// What a node exposes on one of its ports. A component binds the two discovery operations to the
// same-named behaviours of a pv::Bus port, so that discovery through the bus reaches the node
// with this port number.
class DVMNodePortBinding {
  public:
    DVMNodePortBinding(DVMNode* node, int port) : node_(node), port_(port) {}

    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor) {
        node_->acceptDownstreamVisitor(visitor, port_);
    }
    void discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* visitor) {
        node_->acceptUpstreamVisitor(visitor, port_);
    }
    int getPortNumber() const { return port_; }
    DVMNode* getNode() const { return node_; }

  private:
    DVMNode* node_;
    int32_t port_;
};

// A named node with local handling; the list keeping is DVMNodeSimpleImpl's.
class DVMNodeSimple : public DVMNode {
  public:
    explicit DVMNodeSimple(const std::string& name) : name(name) {}

    const std::string& getName() const override { return name; }
    virtual void setName(const std::string& newName);
    // Does nothing and answers ok; components override it to act on the message. It may clear
    // bits of `forwarding_mask` before the message is forwarded.
    virtual DVM::error_response_t handleDVMMessageLocally(DVMNode* sender, int port,
                                                          DVM::Message* message);
    // Element `bit` is set for every entry of the upstream (true) or downstream list.
    virtual std::vector<bool> getPortBits(bool upstream) const = 0;
    // Sends by mask to the upstream, then the downstream list, skipping `skip`; no local handling.
    virtual DVM::error_response_t forwardDVMMessage(DVM::Message* message, DVMNode* skip) = 0;
    // Push a discovery context {mask, bit} on a list and return the list as the visitor; throw
    // DVM::potential_infiniteness_exception when the list's contexts nest too deep (the pushed
    // context stays, the caller leaves it).
    virtual DVM::DownstreamVisitor* enterDownstreamDiscovery(uint32_t mask, uint32_t bit) = 0;
    virtual DVM::UpstreamVisitor* enterUpstreamDiscovery(uint32_t mask, uint32_t bit) = 0;
    // Pop the innermost context; true while contexts remain (an outer discovery still runs).
    virtual bool leaveDownstreamDiscovery() = 0;
    virtual bool leaveUpstreamDiscovery() = 0;

    uint32_t getForwardingMask() const { return forwarding_mask; }
    void setForwardingMask(uint32_t mask) { forwarding_mask = mask; }

  protected:
    // ANDed with an entry's port mask when sending by mask.
    uint32_t forwarding_mask = 0xFFFFFFFFu;
    std::string name;
};

class DVMNodeSimpleImpl : public DVMNodeSimple {
  public:
    // One neighbour.
    struct record_t {
        DVMNode* node;
        uint32_t mask;  // OR of the context masks under which it was reported
        int32_t port;   // the number the neighbour reported itself with
        uint32_t bit;   // the bit of the context under which it was first reported
    };
    struct context_t {
        uint32_t mask;
        uint32_t bit;
    };

    // What both lists share: the entries and the discovery contexts.
    class undired_base_stream_t {
      public:
        explicit undired_base_stream_t(DVMNode* owner) : owner(owner) {}

        const std::string& getOwnerName() const;
        const std::vector<record_t>& getEntries() const { return entries; }
        size_t getContextDepth() const { return contexts.size(); }
        std::vector<bool> getPortBits() const;

      protected:
        friend class DVMNodeSimpleImpl;

        // Records a node that discovery reported under the current context.
        void record(DVMNode* node, int port);
        void pushContext(uint32_t mask, uint32_t bit);
        bool popContext();
        void dumpEntries(std::ostream& os) const;

        std::vector<record_t> entries;
        std::vector<context_t> contexts;  // the top one applies to nodes reported now
        uint32_t max_contexts = 10;
        std::string fallback_name{"<unknown-parent-node>"};
        DVMNode* owner;  // the sender of everything the list sends
    };

    // Direction 0 delivers upward (handleDVMMessageFromDownstream), 1 downward.
    template <int Direction>
    class base_stream_t : public undired_base_stream_t {
      public:
        using undired_base_stream_t::undired_base_stream_t;
        uint32_t getDepth() const { return depth; }

      protected:
        friend class DVMNodeSimpleImpl;

        // An entry is selected when `forwardingMask` & its mask is non-zero or, given `bits`,
        // when its bit is set there (bits beyond the end count as clear).
        DVM::error_response_t send(DVM::Message* message, uint32_t forwardingMask,
                                   const std::vector<bool>* bits, DVMNode* skip);

        uint32_t depth = 0;  // sends in progress on this list
        uint32_t depth_limit = 128;
    };

    class upstream_t : public base_stream_t<0>, public DVM::UpstreamVisitor {
      public:
        using base_stream_t<0>::base_stream_t;
        void visit(DVMNode* node, int port) override { record(node, port); }
    };

    class downstream_t : public base_stream_t<1>, public DVM::DownstreamVisitor {
      public:
        using base_stream_t<1>::base_stream_t;
        void visit(DVMNode* node, int port) override { record(node, port); }
    };

    explicit DVMNodeSimpleImpl(const std::string& name);
    ~DVMNodeSimpleImpl() override;
    DVMNodeSimpleImpl(const DVMNodeSimpleImpl&) = delete;
    DVMNodeSimpleImpl& operator=(const DVMNodeSimpleImpl&) = delete;

    DVMNodePortBinding* getPortBinding(int port) override;
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int port) override;
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int port) override;
    // Discovery is driven per port by the owning component.
    void rediscoverDVMNodes() override {}
    void dumpDVMNode(std::ostream& os, const std::string& indent) override;
    // Local handling, then by mask to the upstream list.
    DVM::error_response_t handleDVMMessageFromDownstream(DVMNode* sender, int port,
                                                         DVM::Message* message) override;
    // Local handling, then by mask to the upstream and the downstream list, never back to the
    // sender.
    DVM::error_response_t handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                       DVM::Message* message) override;

    std::vector<bool> getPortBits(bool upstream) const override;
    DVM::error_response_t forwardDVMMessage(DVM::Message* message, DVMNode* skip) override;
    DVM::DownstreamVisitor* enterDownstreamDiscovery(uint32_t mask, uint32_t bit) override;
    DVM::UpstreamVisitor* enterUpstreamDiscovery(uint32_t mask, uint32_t bit) override;
    bool leaveDownstreamDiscovery() override;
    bool leaveUpstreamDiscovery() override;

    // Send to the entries whose bit is set in `bits`, ignoring `forwarding_mask`.
    virtual DVM::error_response_t sendDVMMessageUpstreamTo(DVM::Message* message,
                                                           std::vector<bool> bits, DVMNode* skip);
    virtual DVM::error_response_t sendDVMMessageDownstreamTo(DVM::Message* message,
                                                             std::vector<bool> bits, DVMNode* skip);

    const upstream_t& getUpstream() const { return upstream; }
    const downstream_t& getDownstream() const { return downstream; }

    // Guarded discovery of one port of `node`: downward through a port on its master side, upward
    // through one on its slave side. Nothing happens when the port's discovery behaviour is
    // unbound. A loop found by the nested discoveries is reported once, by the outermost level of
    // the node list it overflowed, and the discovery around it goes on.
    static void discoverWithLoopGuard(DVMNodeSimple* node, pv::Bus* port, uint32_t bit,
                                      uint32_t mask);
    static void visitGuarded(DVMNodeSimple* node, pv::Bus* port, uint32_t bit, uint32_t mask);

  protected:
    upstream_t upstream;
    downstream_t downstream;
    // One per port number asked for, in order of first request.
    std::vector<std::unique_ptr<DVMNodePortBinding>> port_bindings;
};
