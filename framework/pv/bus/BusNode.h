// The bus node graph. Every component that routes or ends bus accesses owns a pv::BusNode; all
// nodes of the process live in one registry, pv::BusMapSingleton, shared by the executable and
// every library loaded later. The registry keeps the links that discovery finds (which
// master-side node reaches which slave-side node, over which range), runs discovery once per
// process, and carries notifications between components that do not know each other.
//
// Discovery: a master enters a traversal on its node (checkBusLoop), sends a probe down its
// port, and leaves the traversal (leaveTraversal); a node reached by the probe records itself
// as the link's target (BusDiscovery) and passes discovery on through its own ports. A node
// forwards discovery only until it is named; nested entries of one node mean a loop.
//
// Everything runs on the simulation thread; the registry holds no lock. Masters send
// notification 7 while holding BusDiscoveryMutex.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pv {

class Bus;
class BusNode;

// One master-to-slave edge found by discovery. Owned by the registry and never freed while the
// process runs; a removed node's end reads null.
struct BusLink {
    BusNode* from = nullptr;
    BusNode* to = nullptr;
    bool snoopable = false;  // snoops can come back over this link
    uint64_t rangeFirst = 0;
    uint64_t rangeLast = ~uint64_t(0);  // inclusive
    uint64_t targetOffset = 0;
};

struct BusNodeState {
    BusNode* owner = nullptr;
    std::vector<BusLink*> downstreamLinks;  // from == owner, in discovery order
    std::vector<BusLink*> upstreamLinks;    // to == owner, in discovery order
    int32_t traversalDepth = 0;             // entered and not yet left; above 1 means a loop
    // Ends of the registry's links at the owner (a link from and to it counts twice): a node
    // with none leaves the registry without a walk of its links.
    uint32_t linkEnds = 0;
    bool loopReported = false;
};

class BusNode {
  public:
    enum Kind : int {
        KIND_BASE = 0,  // also the placeholder of a probe that reached nothing
        KIND_MASTER = 1,
        KIND_DECODER = 3,
        KIND_MAPPER = 4,
        KIND_SLAVE = 5,
        KIND_CACHE = 6,
        KIND_BRIDGE = 7,
    };

    // A receiver of bus-map notifications; registered while it exists, in construction order.
    class Handler {
      public:
        Handler();
        virtual ~Handler();
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        // True when the notification was taken (ends the offering of types 3, 4 and 5).
        virtual bool handle(int type, const char* text) = 0;
    };

    static constexpr const char* kLoopDetected = "Bus loop detected";

    BusNode();
    virtual ~BusNode();
    BusNode(const BusNode&) = delete;
    BusNode& operator=(const BusNode&) = delete;

    virtual int kind() const { return KIND_BASE; }
    virtual bool isInitiator() const { return false; }
    virtual void describe(std::ostream& os) const { (void)os; }

    // Sets the name once, and only outside a traversal of this node. With cutAtLastDot the
    // name ends before its last '.' (a port path becomes its component's path).
    void setName(const char* text, bool cutAtLastDot);

    // Entering a traversal: false when the node is named (it forwards discovery only once) or
    // already on the walk (a loop, warned once per node); otherwise a new link from this node is
    // pushed and the answer is wantTarget.
    bool checkBusLoop(bool wantTarget, bool snoopable, const char* componentName);
    // Leaving it: pops and files the link of the outermost entry; null for a named node or an
    // inner (looping) entry.
    BusLink* leaveTraversal();

    // The discovery step through one of the node's bus ports: enter, send a zero-beat probe at
    // address 0 on a whole-space channel when the port's doReadAccess is connected, leave.
    static BusLink* discoverThrough(BusNode* node, Bus* port, const char* componentName);

    const char* getName() const { return name_.c_str(); }
    const std::string& name() const { return name_; }
    // The part after the last '.', or the whole name.
    std::string shortName() const;
    bool isNamed() const { return !name_.empty(); }
    bool isInTraversal() const { return state_->traversalDepth != 0; }
    uint32_t downstreamCount() const { return uint32_t(state_->downstreamLinks.size()); }
    BusNode* downstreamTarget(uint32_t i) const { return state_->downstreamLinks[i]->to; }
    BusLink* downstreamLink(uint32_t i) const { return state_->downstreamLinks[i]; }
    uint32_t upstreamCount() const { return uint32_t(state_->upstreamLinks.size()); }
    BusLink* upstreamLink(uint32_t i) const { return state_->upstreamLinks[i]; }
    BusNode* upstreamSource(uint32_t i) const { return state_->upstreamLinks[i]->from; }

  private:
    friend class BusMapSingleton;

    std::unique_ptr<BusNodeState> state_;
    std::string name_;
};

// Called by a component on every incoming read access before anything else: true when the
// access is a discovery probe, which has been recorded (the component answers OK and passes
// discovery on).
bool BusDiscovery(BusNode* node);

class MasterBusNode : public BusNode {
  public:
    int kind() const override { return KIND_MASTER; }
    bool isInitiator() const override { return true; }
};

class DecoderBusNode : public BusNode {
  public:
    int kind() const override { return KIND_DECODER; }
    void describe(std::ostream& os) const override;  // "ports = N"
    void setPortCount(uint32_t count) { ports_ = count; }
    uint32_t portCount() const { return ports_; }

  private:
    uint32_t ports_ = 0;
};

class MapperBusNode : public BusNode {
  public:
    int kind() const override { return KIND_MAPPER; }
};

class SlaveBusNode : public BusNode {
  public:
    int kind() const override { return KIND_SLAVE; }
    // "size = " and the size, then the range of each upstream link.
    void describe(std::ostream& os) const override;
    void setSize(uint64_t size) { size_ = size; }
    uint64_t size() const { return size_; }

  private:
    uint64_t size_ = 0;
};

class CacheBusNode : public BusNode {
  public:
    int kind() const override { return KIND_CACHE; }
    bool isInitiator() const override { return true; }
    // "SxWxB = 256x4x64  (ON)"
    void describe(std::ostream& os) const override;
    void setGeometry(bool on, uint32_t sets, uint32_t ways, uint32_t bytesPerLine) {
        on_ = on, sets_ = sets, ways_ = ways, lineBytes_ = bytesPerLine;
    }
    bool stateModelled() const { return on_; }
    uint32_t sets() const { return sets_; }
    uint32_t ways() const { return ways_; }
    uint32_t lineBytes() const { return lineBytes_; }

  private:
    bool on_ = false;
    uint32_t sets_ = 0;
    uint32_t ways_ = 0;
    uint32_t lineBytes_ = 0;
};

class BridgeBusNode : public BusNode {
  public:
    int kind() const override { return KIND_BRIDGE; }
    void describe(std::ostream& os) const override;  // first " -> " second
    // The bridge sets its two texts together with the node's name.
    void setNames(const char* name, const char* first, const char* second);

  private:
    std::string first_;
    std::string second_;
};

// The process-wide registry. Looked up (or created) in the process singleton registry under
// its type's run-time name; never destroyed.
class BusMapSingleton {
  public:
    enum Notification : int {
        NOTIFY_DISCOVER = 0,
        NOTIFY_PAIR = 1,
        NOTIFY_DISCOVERY_FINISHED = 2,
        NOTIFY_EXIT_REQUEST = 3,
        NOTIFY_ERROR = 4,
        NOTIFY_WARNING = 5,
        NOTIFY_RUN_DISCOVERY = 6,
        NOTIFY_RUN_DISCOVERY_ONCE = 7,
    };

    static constexpr const char* kExitDenied =
        "Simulation exit has been requested, but has been denied\n";
    static constexpr const char* kFanOut = "BusDiscovery: Illegal bus fan out detected";

    BusMapSingleton() = default;
    BusMapSingleton(const BusMapSingleton&) = delete;
    BusMapSingleton& operator=(const BusMapSingleton&) = delete;

    // This module's pointer to the process's registry, created on first use.
    static BusMapSingleton* instance();

    static void broadcast(int type, const char* text);
    static void suppress(int type);
    static bool isSuppressed(int type);
    static uint32_t nodeCount();
    static BusNode* nodeAt(uint32_t index);

    void notify(int type, const char* text);

    // Pairing (notification 1): drop unlinked nodes, then merge the nodes named like a cache
    // node, then like a bridge node, into that node.
    void pairNodes();
    void pruneUnlinkedNodes();
    void mergeNodesByName(int kind);
    // Moves every link end at oldNode to newNode (null: detaches it).
    void relink(BusNode* oldNode, BusNode* newNode);
    // Points a link end at a node, keeping the nodes' counts of link ends.
    static void setEnd(BusNode*& end, BusNode* node);

    // Internal steps of discovery, public for the node and the probe recognition.
    void addNode(BusNode* node) { nodes_.push_back(node); }
    void removeNode(BusNode* node);
    void addHandler(BusNode::Handler* handler) { handlers_.push_back(handler); }
    void removeHandler(BusNode::Handler* handler);
    void pushDiscoveryFrame(BusNode* node, bool wantTarget, bool snoopable);
    BusLink* popDiscoveryFrame();
    bool recordProbe(BusNode* node);  // BusDiscovery

    const std::vector<BusNode*>& nodes() const { return nodes_; }
    const std::vector<BusLink*>& links() const { return links_; }
    size_t placeholderCount() const { return placeholderNodes_.size(); }
    bool discoveryInProgress() const { return !discoveryStack_.empty(); }

  private:
    // Offers a notification in registration order; handlers may come and go meanwhile.
    bool offer(int type, const char* text, bool stopAtFirstTaker);
    static void printUntaken(const char* prefix, const char* text);

    std::vector<BusNode*> nodes_;
    std::vector<BusLink*> links_;
    std::vector<BusNode*> placeholderNodes_;
    std::vector<BusLink*> discoveryStack_;
    bool expectingTarget_ = false;
    std::vector<BusNode::Handler*> handlers_;
    bool discoveredOnce_ = false;
    std::set<int32_t> suppressedTypes_;
    uint32_t handlerWalkDepth_ = 0;
};

// Held by a master while it sends notification 7, so that discovery requests from several
// masters (and threads) run one at a time. Re-entrant: discovery may reset further masters.
class BusDiscoveryMutex {
  public:
    static BusDiscoveryMutex* instance();
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

}  // namespace pv
