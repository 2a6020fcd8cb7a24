/*
 * Links connectors as equal peers and gives each connected set one shared list of behaviours. The
 * first getActiveBehaviourList call floods through the peer links into a group and fills its list;
 * a change of links or bindings dissolves that group, and the next call starts over. Beside this
 * runs a union-find summary of each set, merged on connect, which lets knownUnbound answer without
 * building a group. Sets can be merged but not split, so disconnecting or destroying a connector
 * starts a new epoch that outdates the summaries.
 */
#include "framework/tq/port/PeerConnectorBase.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>

namespace tq {

// Starts at 1, which leaves 0 free to mark a summary as unknown.
std::atomic<uint64_t> PeerConnectorBase::setEpochNow_{1};

PeerConnectorBase::PeerGroup::PeerGroup() : activeList(ActiveBehaviourList::none()) {}

PeerConnectorBase::PeerGroup::~PeerGroup() { activeList->release(); }

void PeerConnectorBase::PeerGroup::addMember(PeerConnectorBase* member) {
    members.push_back(member);
    valid = false;
}

// Sends each member back to having no group and drops its invoker, which may rest on the shared
// list. The group deletes itself at the end, so it must come from new, and a caller must not touch
// it afterwards.
void PeerConnectorBase::PeerGroup::dissolve() {
    PeerList former;
    former.swap(members);
    for (PeerConnectorBase* member : former) {
        PeerGroup* group = member->group_;
        if (!group) continue;
        auto& list = group->members;
        list.erase(std::remove(list.begin(), list.end(), member), list.end());
        group->valid = false;
        member->group_ = nullptr;
        member->invalidateInvoker();
    }
    delete this;
}

PeerConnectorBase::PeerConnectorBase() = default;

PeerConnectorBase::~PeerConnectorBase() {
    newSetEpoch();
    // The typed connectors call disconnectAll while they are still whole; this covers a kind
    // object torn down without that, without reaching the destroyed typed part.
    if (group_) {
        PeerGroup* group = group_;
        auto& list = group->members;
        // Leaves the group before dissolving it; otherwise dissolve would call invalidateInvoker
        // on this half-destroyed object.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        group_ = nullptr;
        group->dissolve();
    }
    PeerList former;
    former.swap(peers_);
    for (PeerConnectorBase* peer : former) {
        // A connector linked to itself is in its own list, which the swap has already emptied. A
        // peer linked twice is met twice, and the second pass finds nothing left to erase.
        if (peer == this) continue;
        peer->invalidate();
        auto& list = peer->peers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void PeerConnectorBase::invalidate() {
    if (group_)
        group_->dissolve();
    else
        invalidateInvoker();
}

// Handles one direction only; connecting calls it on both sides, which also dissolves both old
// groups. Duplicates are kept, but removePeer later takes them all out at once.
void PeerConnectorBase::addPeer(PeerConnectorBase* peer) {
    invalidate();
    peers_.push_back(peer);
}

void PeerConnectorBase::removePeer(PeerConnectorBase* peer) {
    newSetEpoch();
    invalidate();
    peers_.erase(std::remove(peers_.begin(), peers_.end(), peer), peers_.end());
}

void PeerConnectorBase::createPeerGroup() {
    PeerGroup* group = new PeerGroup;
    group->addMember(this);
    group_ = group;
    // Depth first, with group_ set beforehand so that cycles end at joinPeerGroup's first test.
    // For a chain A-B-C asked through A, the members come out as A, B, C, and the bindings are
    // listed in that order.
    for (size_t i = 0; i < peers_.size(); ++i) peers_[i]->joinPeerGroup(group);
    takeSetSummary(group);
}

// The group holds the whole connected set: this becomes the root of its summary.
void PeerConnectorBase::takeSetSummary(PeerGroup* group) {
    const uint64_t now = setEpochNow_.load(std::memory_order_relaxed);
    bool bound = false;
    // Every member points straight at the root, so lookups take one step until further sets are
    // merged in. Size and bound flag are kept up to date on the root alone.
    for (PeerConnectorBase* member : group->members) {
        member->setParent_ = this;
        member->setEpoch_ = now;
        bound = bound || member->hasLocalBindings();
    }
    setSize_ = static_cast<uint32_t>(group->members.size());
    setBound_ = bound;
}

// Returns null, meaning unknown, as soon as a node on the path carries an older epoch. The epoch
// must be tested before setParent_ is followed, because an outdated parent may already be
// destroyed.
PeerConnectorBase* PeerConnectorBase::setRoot() const {
    const uint64_t now = setEpochNow_.load(std::memory_order_relaxed);
    const PeerConnectorBase* node = this;
    // A node of this epoch links only to nodes that were alive when the link was made, and no
    // connector has gone since.
    for (;;) {
        if (node->setEpoch_ != now) return nullptr;
        if (node->setParent_ == node) return const_cast<PeerConnectorBase*>(node);
        node = node->setParent_;
    }
}

void PeerConnectorBase::uniteSets(PeerConnectorBase* other) {
    PeerConnectorBase* mine = setRoot();
    PeerConnectorBase* theirs = other->setRoot();
    if (!mine || !theirs) {
        // One side unknown: so is the joined set.
        if (mine) mine->setEpoch_ = 0;
        if (theirs) theirs->setEpoch_ = 0;
        return;
    }
    if (mine == theirs) return;
    // The smaller set goes under the larger, which keeps paths short: with sizes 2 and 5, the root
    // of the 2 is attached to the other, whose size becomes 7.
    if (mine->setSize_ < theirs->setSize_) std::swap(mine, theirs);
    theirs->setParent_ = mine;
    mine->setSize_ += theirs->setSize_;
    mine->setBound_ = mine->setBound_ || theirs->setBound_;
}

// True is a firm answer; false may also mean that the set is unknown. Default bindings are checked
// on this connector only, as the summary does not cover them.
bool PeerConnectorBase::knownUnbound() const {
    if (hasDefaultBindings()) return false;
    const PeerConnectorBase* root = setRoot();
    return root && !root->setBound_;
}

void PeerConnectorBase::joinPeerGroup(PeerGroup* group) {
    if (group_ == group) return;
    group->addMember(this);
    group_ = group;
    for (size_t i = 0; i < peers_.size(); ++i) peers_[i]->joinPeerGroup(group);
}

bool PeerConnectorBase::connectTo(Connectable* other) {
    return connectToWithInterceptor(other, InterceptorHandle());
}

bool PeerConnectorBase::isCompatibleWith(Connectable* other) {
    PeerConnectorBase* b = other ? other->asPeerConnector() : nullptr;
    return b && typeid(*this) == typeid(*b);
}

bool PeerConnectorBase::connectToWithInterceptor(Connectable* other,
                                                 const InterceptorHandle& label) {
    PeerConnectorBase* b = other ? other->asPeerConnector() : nullptr;
    if (!b) return false;
    bool compatible = typeid(*this) == typeid(*b);
    int code = compatible ? ConnectLink : ConnectFail;
    // The interceptor's answer replaces the type check, so it can link differing types or refuse
    // matching ones. ConnectDone reports success without adding any link here.
    if (Interceptor* interceptor = chooseForConnect(this, b, label))
        code = interceptor->interceptPeerConnect(labelOf(label), this, b, compatible);
    if (code == ConnectRefuse || code == ConnectFail) return false;
    if (code == ConnectDone) return true;
    addPeer(b);
    b->addPeer(this);
    uniteSets(b);
    return true;
}

bool PeerConnectorBase::disconnectFrom(Connectable* other) {
    PeerConnectorBase* b = other ? other->asPeerConnector() : nullptr;
    if (!b) return false;
    // Only this side's interceptor is asked, and its true ends the call with the links untouched.
    if (getInterceptor() && getInterceptor()->interceptPeerDisconnect(this, b)) return true;
    removePeer(b);
    b->removePeer(this);
    return true;
}

void PeerConnectorBase::disconnectAll() {
    newSetEpoch();
    invalidate();
    PeerList former;
    former.swap(peers_);
    for (PeerConnectorBase* peer : former) {
        if (peer == this) continue;
        peer->invalidate();
        auto& list = peer->peers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

ActiveBehaviourList* PeerConnectorBase::getActiveBehaviourList() {
    if (!group_) createPeerGroup();
    PeerGroup* group = group_;
    if (group->valid) return group->activeList;
    bool reachesAny = false;
    // Decided before the list is chosen, since a set without bindings needs no list of its own.
    for (PeerConnectorBase* member : group->members)
        reachesAny = reachesAny || member->hasLocalBindings();
    // A dispatch still walking the old list keeps it; build a new one then. A group whose
    // members have no binding shares the common empty set.
    if (group->activeList->isRefillable()) {
        group->activeList->clear();
    } else {
        group->activeList->release();
        group->activeList =
            reachesAny ? ActiveBehaviourList::create() : ActiveBehaviourList::none();
    }
    if (reachesAny)
        for (PeerConnectorBase* member : group->members)
            member->appendLocalBindingsTo(*group->activeList);
    group->valid = true;
    return group->activeList;
}

void PeerConnectorBase::onLocalBindingAdded(const BehaviourBinding&) {
    // Keeps the summary truthful without a rebuild. Removal leaves the flag set, as another member
    // may still be bound; the next group built recomputes it.
    if (PeerConnectorBase* root = setRoot()) root->setBound_ = true;
    invalidate();
}
void PeerConnectorBase::onLocalBindingRemoved(const BehaviourBinding&) { invalidate(); }
void PeerConnectorBase::onCallIdBindingAdded(const BehaviourBinding&) {
    if (PeerConnectorBase* root = setRoot()) root->setBound_ = true;
    invalidate();
}
void PeerConnectorBase::onCallIdBindingRemoved(const BehaviourBinding&) { invalidate(); }

void PeerConnectorBase::dump() {
    std::ostream& os = std::cout;
    os << "PeerConnector: " << getHierarchicalName() << "("
       << static_cast<const void*>(static_cast<ConnectorBase*>(this)) << "), connected to "
       << peers_.size() << " peers";
    if (!peers_.empty()) {
        os << ": \n";
        for (PeerConnectorBase* p : peers_) os << "    " << p->getHierarchicalName() << "\n";
    } else {
        os << "\n";
    }
    // Shows a group only if one exists at the moment; dumping does not build one.
    if (group_) {
        os << "  Peer Group @" << static_cast<const void*>(group_) << "\n";
        for (PeerConnectorBase* m : group_->members)
            os << "    " << m->getHierarchicalName() << "\n";
    }
    if (activeBehaviourList) {
        os << "  Active behaviour list: " << static_cast<const void*>(activeBehaviourList) << " ("
           << activeBehaviourList->normalBindings.size() << " normal behaviours and "
           << activeBehaviourList->callIdBindings.size() << " call id behaviours)";
    } else {
        os << "  NULL active behaviour list";
    }
    os << "\n  " << getLocalBindings().size() << " normal local bindings";
    os << "\n  " << getCallIdLocalBindings().size() << " call id local bindings";
    os << "\n  " << getDefaultBindings().size() << " default bindings";
    os << "\n";
    os.flush();
}

}  // namespace tq
