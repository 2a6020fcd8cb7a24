#include "framework/pv/bus/BusNode.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "framework/pv/bus/StreamFormatGuard.h"
#include "host/ProcessSingletonRegistry.h"

namespace pv {

namespace {

void eraseFirst(std::vector<BusLink*>& list, BusLink* link) {
    auto it = std::find(list.begin(), list.end(), link);
    if (it != list.end()) list.erase(it);
}

bool hasLinkTo(const std::vector<BusLink*>& list, const BusNode* to) {
    for (const BusLink* l : list)
        if (l->to == to) return true;
    return false;
}

bool hasLinkFrom(const std::vector<BusLink*>& list, const BusNode* from) {
    for (const BusLink* l : list)
        if (l->from == from) return true;
    return false;
}

void writeAddress(std::ostream& os, uint64_t value) {
    os << "0x" << std::hex << std::nouppercase;
    os.width(16);
    os.fill('0');
    os << value;
}

}  // namespace

// ---- nodes ----

BusNode::BusNode() : state_(new BusNodeState) {
    state_->owner = this;
    BusMapSingleton::instance()->addNode(this);
}

BusNode::~BusNode() { BusMapSingleton::instance()->removeNode(this); }

BusNode::Handler::Handler() { BusMapSingleton::instance()->addHandler(this); }

BusNode::Handler::~Handler() { BusMapSingleton::instance()->removeHandler(this); }

void BusNode::setName(const char* text, bool cutAtLastDot) {
    if (isNamed() || state_->traversalDepth != 0 || !text) return;
    name_ = text;
    if (cutAtLastDot) {
        const size_t dot = name_.rfind('.');
        if (dot != std::string::npos) name_.erase(dot);
    }
}

std::string BusNode::shortName() const {
    const size_t dot = name_.rfind('.');
    return dot == std::string::npos ? name_ : name_.substr(dot + 1);
}

bool BusNode::checkBusLoop(bool wantTarget, bool snoopable, const char* componentName) {
    if (isNamed()) return false;
    if (state_->traversalDepth++ != 0) {
        if (!state_->loopReported) {
            state_->loopReported = true;
            std::string text = kLoopDetected;
            if (componentName) text += std::string(" near component '") + componentName + "'";
            text += "\n";
            BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_WARNING, text.c_str());
        }
        return false;
    }
    BusMapSingleton::instance()->pushDiscoveryFrame(this, wantTarget, snoopable);
    return wantTarget;
}

BusLink* BusNode::leaveTraversal() {
    if (isNamed()) return nullptr;
    if (state_->traversalDepth-- != 1) return nullptr;
    BusLink* link = BusMapSingleton::instance()->popDiscoveryFrame();
    if (!link) return nullptr;
    if (link->to != this && !hasLinkTo(state_->downstreamLinks, link->to))
        state_->downstreamLinks.push_back(link);
    if (link->to && link->from != link->to &&
        !hasLinkFrom(link->to->state_->upstreamLinks, link->from))
        link->to->state_->upstreamLinks.push_back(link);
    return link;
}

bool BusDiscovery(BusNode* node) { return BusMapSingleton::instance()->recordProbe(node); }

void DecoderBusNode::describe(std::ostream& os) const {
    StreamFormatGuard guard(os);
    os << "ports = " << std::dec << ports_;
}

void SlaveBusNode::describe(std::ostream& os) const {
    StreamFormatGuard guard(os);
    os << "size = ";
    writeAddress(os, size_);
    const uint32_t n = upstreamCount();
    for (uint32_t i = 0; i < n; ++i) {
        const BusLink* l = upstreamLink(i);
        if (n == 1)
            os << "\nRange = [";
        else
            os << "\nLink-" << std::dec << i << ": Range = [";
        writeAddress(os, l->rangeFirst);
        os << ", ";
        writeAddress(os, l->rangeLast);
        os << "]";
    }
}

void CacheBusNode::describe(std::ostream& os) const {
    StreamFormatGuard guard(os);
    os << std::dec << "SxWxB = " << sets_ << "x" << ways_ << "x" << lineBytes_ << " "
       << " (" << (on_ ? "ON" : "OFF") << ")";
}

void BridgeBusNode::describe(std::ostream& os) const { os << first_ << " -> " << second_; }

void BridgeBusNode::setNames(const char* name, const char* first, const char* second) {
    setName(name, false);
    first_ = first ? first : "";
    second_ = second ? second : "";
}

// ---- the registry ----

BusMapSingleton* BusMapSingleton::instance() {
    return getOrCreateProcessSingleton<BusMapSingleton>();
}

void BusMapSingleton::broadcast(int type, const char* text) { instance()->notify(type, text); }

void BusMapSingleton::suppress(int type) { instance()->suppressedTypes_.insert(type); }

bool BusMapSingleton::isSuppressed(int type) {
    return instance()->suppressedTypes_.count(type) != 0;
}

uint32_t BusMapSingleton::nodeCount() { return uint32_t(instance()->nodes_.size()); }

BusNode* BusMapSingleton::nodeAt(uint32_t index) {
    BusMapSingleton* r = instance();
    return index < r->nodes_.size() ? r->nodes_[index] : nullptr;
}

void BusMapSingleton::removeHandler(BusNode::Handler* handler) {
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) return;
    // During an offering the slot is left empty so that the walk keeps its place.
    if (handlerWalkDepth_ > 0)
        *it = nullptr;
    else
        handlers_.erase(it);
}

bool BusMapSingleton::offer(int type, const char* text, bool stopAtFirstTaker) {
    bool accepted = false;
    ++handlerWalkDepth_;
    for (size_t i = 0; i < handlers_.size(); ++i) {
        BusNode::Handler* h = handlers_[i];
        if (!h) continue;
        accepted = h->handle(type, text);
        if (accepted && stopAtFirstTaker) break;
    }
    if (--handlerWalkDepth_ == 0)
        handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), nullptr), handlers_.end());
    return accepted;
}

void BusMapSingleton::printUntaken(const char* prefix, const char* text) {
    std::fprintf(stderr, "%s%s", prefix, text ? text : "");
    std::fflush(stderr);
}

void BusMapSingleton::notify(int type, const char* text) {
    for (;;) {
        if (suppressedTypes_.count(type)) {
            if (type != NOTIFY_EXIT_REQUEST) return;
            type = NOTIFY_WARNING;
            text = kExitDenied;
            continue;
        }
        const bool firstTaker =
            type == NOTIFY_EXIT_REQUEST || type == NOTIFY_ERROR || type == NOTIFY_WARNING;
        const bool accepted = offer(type, text, firstTaker);
        switch (type) {
            case NOTIFY_PAIR:
                pairNodes();
                return;
            case NOTIFY_ERROR:
                if (!accepted) printUntaken("ERROR: ", text);
                return;
            case NOTIFY_WARNING:
                if (!accepted) printUntaken("WARNING: ", text);
                return;
            case NOTIFY_RUN_DISCOVERY:
                notify(NOTIFY_DISCOVER, nullptr);
                notify(NOTIFY_PAIR, nullptr);
                type = NOTIFY_DISCOVERY_FINISHED;
                text = nullptr;
                continue;
            case NOTIFY_RUN_DISCOVERY_ONCE:
                if (discoveredOnce_) return;
                discoveredOnce_ = true;
                type = NOTIFY_RUN_DISCOVERY;
                text = nullptr;
                continue;
            default:
                return;
        }
    }
}

void BusMapSingleton::pushDiscoveryFrame(BusNode* node, bool wantTarget, bool snoopable) {
    BusLink* link = new BusLink;
    setEnd(link->from, node);
    link->snoopable = snoopable;
    links_.push_back(link);
    discoveryStack_.push_back(link);
    expectingTarget_ = wantTarget;
}

BusLink* BusMapSingleton::popDiscoveryFrame() {
    if (discoveryStack_.empty()) return nullptr;
    BusLink* link = discoveryStack_.back();
    discoveryStack_.pop_back();
    if (expectingTarget_) {
        // Registered like any node: the placeholder's constructor appends it to nodes_.
        BusNode* placeholder = new BusNode;
        placeholderNodes_.push_back(placeholder);
        setEnd(link->to, placeholder);
    }
    expectingTarget_ = false;
    return link;
}

bool BusMapSingleton::recordProbe(BusNode* node) {
    if (discoveryStack_.empty()) return false;
    BusLink* link = discoveryStack_.back();
    if (expectingTarget_) {
        setEnd(link->to, node);
        expectingTarget_ = false;
        return true;
    }
    std::string text = kFanOut;
    auto add = [&](const char* label, const BusNode* n) {
        if (n && n->isNamed()) text += std::string(label) + n->name();
    };
    add(" master=", link->from);
    add(" slave=", link->to);
    add(" slave=", node);
    text += "\n";
    notify(NOTIFY_WARNING, text.c_str());
    return true;
}

void BusMapSingleton::setEnd(BusNode*& end, BusNode* node) {
    if (end) --end->state_->linkEnds;
    end = node;
    if (node) ++node->state_->linkEnds;
}

void BusMapSingleton::removeNode(BusNode* node) {
    // Most nodes of a board torn down are on no link: the walk of every link is for the others.
    if (node->state_->linkEnds) relink(node, nullptr);
    nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}

void BusMapSingleton::relink(BusNode* oldNode, BusNode* newNode) {
    auto addDownstream = [](BusNode* n, BusLink* l) {
        if (n && l->to != n && !hasLinkTo(n->state_->downstreamLinks, l->to))
            n->state_->downstreamLinks.push_back(l);
    };
    auto addUpstream = [](BusNode* n, BusLink* l) {
        if (n && l->from != n && !hasLinkFrom(n->state_->upstreamLinks, l->from))
            n->state_->upstreamLinks.push_back(l);
    };
    if (!oldNode) return;
    for (BusLink* l : links_) {
        // No end left at the old node: the links after this one do not reach it.
        if (!oldNode->state_->linkEnds) break;
        if (l->to == oldNode) {
            eraseFirst(oldNode->state_->upstreamLinks, l);
            if (l->from) eraseFirst(l->from->state_->downstreamLinks, l);
            setEnd(l->to, newNode);
            if (newNode) {
                addDownstream(l->from, l);
                addUpstream(newNode, l);
            }
        }
        if (l->from == oldNode) {
            eraseFirst(oldNode->state_->downstreamLinks, l);
            if (l->to) eraseFirst(l->to->state_->upstreamLinks, l);
            setEnd(l->from, newNode);
            if (newNode) {
                addUpstream(l->to, l);
                addDownstream(newNode, l);
            }
        }
    }
}

void BusMapSingleton::pairNodes() {
    pruneUnlinkedNodes();
    mergeNodesByName(BusNode::KIND_CACHE);
    mergeNodesByName(BusNode::KIND_BRIDGE);
}

void BusMapSingleton::pruneUnlinkedNodes() {
    if (nodes_.empty()) return;
    std::set<BusNode*> linked;
    for (BusNode* n : nodes_)
        for (BusLink* l : n->state_->downstreamLinks)
            if (l->to) linked.insert(n), linked.insert(l->to);
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [&](BusNode* n) { return linked.count(n) == 0; }),
                 nodes_.end());
}

void BusMapSingleton::mergeNodesByName(int kind) {
    if (nodes_.empty()) return;
    std::set<BusNode*> merged;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        BusNode* s = nodes_[i];
        // An unnamed node names no component: it is never merged (placeholders are unnamed).
        if (s->kind() != kind || !s->isNamed()) continue;
        for (size_t j = 0; j < nodes_.size(); ++j) {
            BusNode* t = nodes_[j];
            if (j == i || t->name_ != s->name_) continue;
            merged.insert(t);
            relink(t, s);
        }
    }
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(),
                                [&](BusNode* n) { return merged.count(n) != 0; }),
                 nodes_.end());
}

BusDiscoveryMutex* BusDiscoveryMutex::instance() {
    return getOrCreateProcessSingleton<BusDiscoveryMutex>();
}

}  // namespace pv
