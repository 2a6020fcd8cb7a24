#include "framework/tq/port/DirectedConnectorBase.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tq {

DirectedConnectorBase::DirectedConnectorBase(int32_t role) : role_(role) {}

DirectedConnectorBase::~DirectedConnectorBase() {
    // The typed connectors disconnect while they are still whole; this only covers a kind
    // object that is torn down without them.
    detachFromPartners();
    if (activeList_) activeList_->release();
}

void ConnectorLinks::grow() {
    const uint32_t capacity = size_ * 2;
    auto* block = new DirectedConnectorBase*[capacity];
    DirectedConnectorBase** const from = data();
    std::copy(from, from + size_, block);
    if (onHeap()) delete[] store_.heap.block;
    store_.heap.block = block;
    store_.heap.data = block;
    capacity_ = capacity;
}

void ConnectorLinks::eraseAt(uint32_t i) {
    DirectedConnectorBase** const d = data();
    if (i < size_ - 1 - i && capacity_ > kInside + 1) {
        // Nearer the front, on the heap, and the list keeps room past the inside capacity
        // (else it would be taken for one inside): the elements before it move up.
        std::copy_backward(d, d + i, d + i + 1);
        ++store_.heap.data;
        --capacity_;
    } else {
        std::copy(d + i + 1, d + size_, d + i);
    }
    --size_;
}

void ConnectorLinks::eraseNearestEndsFromEither(DirectedConnectorBase* c, uint32_t count) {
    for (; count > 0 && size_ > 0; --count) {
        uint32_t front = 0, back = size_ - 1;
        for (;;) {
            DirectedConnectorBase** const d = data();
            if (d[back] == c) {
                eraseAt(back);
                break;
            }
            if (d[front] == c) {
                eraseAt(front);
                break;
            }
            if (back - front <= 1) return;  // none left
            ++front;
            --back;
        }
    }
}

const ConnectorLinks& DirectedConnectorBase::sources() const {
    return role_ == Slave ? slaves_ : masters_;
}

const ConnectorLinks& DirectedConnectorBase::dependents() const {
    return role_ == Slave ? masters_ : slaves_;
}

bool DirectedConnectorBase::connectTo(Connectable* other) {
    return connectToWithInterceptor(other, InterceptorHandle());
}

bool DirectedConnectorBase::isCompatibleWith(Connectable* other) {
    DirectedConnectorBase* b = other ? other->asDirectedConnector() : nullptr;
    if (!b) return false;
    return typeid(*this) == typeid(*b) && role_ == b->role_;
}

bool DirectedConnectorBase::connectToWithInterceptor(Connectable* other,
                                                     const InterceptorHandle& label) {
    DirectedConnectorBase* b = other ? other->asDirectedConnector() : nullptr;
    if (!b) return false;
    bool compatible = isCompatibleWith(b);
    int code = compatible ? ConnectLink : ConnectFail;
    if (Interceptor* interceptor = chooseForConnect(this, b, label))
        code = interceptor->interceptDirectedConnect(labelOf(label), this, b, compatible);
    if (code == ConnectRefuse || code == ConnectFail) return false;
    if (code == ConnectDone) return true;
    slaves_.push_back(b);
    b->masters_.push_back(this);
    if (role_ == Slave) {
        if (!local_) invalidateActiveBehaviourList();
    } else if (!b->local_) {
        b->invalidateActiveBehaviourList();
    }
    return true;
}

bool DirectedConnectorBase::disconnectFrom(Connectable* other) {
    DirectedConnectorBase* b = other ? other->asDirectedConnector() : nullptr;
    if (!b) return false;
    if (getInterceptor() && getInterceptor()->interceptDirectedDisconnect(this, b)) return true;
    slaves_.eraseAll(b);
    b->masters_.eraseAll(this);
    if (role_ == Slave) {
        if (!local_) invalidateActiveBehaviourList();
    } else if (!b->local_) {
        b->invalidateActiveBehaviourList();
    }
    return true;
}

namespace {

// For each position of a partner list: how often its partner occurs from there on, or 0 when it
// occurred before. Links are made and broken in pairs, so that is how often the connector the
// list belongs to occurs in that partner's list of the other side.
class FirstOccurrences {
  public:
    explicit FirstOccurrences(const ConnectorLinks& links) : links_(links) {
        if (links.size() <= kScanned) return;
        sorted_.reserve(links.size());
        for (uint32_t i = 0; i < links.size(); ++i) sorted_.emplace_back(links[i], i);
        std::sort(sorted_.begin(), sorted_.end());
    }

    uint32_t at(uint32_t i) const {
        DirectedConnectorBase* const c = links_[i];
        if (sorted_.empty()) {
            for (uint32_t j = 0; j < i; ++j)
                if (links_[j] == c) return 0;
            return static_cast<uint32_t>(std::count(links_.begin() + i, links_.end(), c));
        }
        const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), Entry(c, 0));
        if (first->second != i) return 0;
        const auto last = std::upper_bound(first, sorted_.end(), Entry(c, ~uint32_t(0)));
        return static_cast<uint32_t>(last - first);
    }

  private:
    // Lists up to this long are scanned; longer ones (a widely fanned-out signal) are sorted.
    static constexpr uint32_t kScanned = 8;
    using Entry = std::pair<DirectedConnectorBase*, uint32_t>;
    const ConnectorLinks& links_;
    std::vector<Entry> sorted_;
};

}  // namespace

void DirectedConnectorBase::detachFromEveryPartner() {
    ConnectorLinks masters;
    ConnectorLinks slaves;
    masters.takeFrom(masters_);
    slaves.takeFrom(slaves_);
    // Each partner's list loses every occurrence of this connector the first time the partner
    // is met, as many as the partner has here, each looked for from both ends of the list: a
    // board's teardown takes the partners of a widely fanned-out signal in the order they were
    // linked or in the reverse, so each goes in constant time instead of a walk of the list.
    const FirstOccurrences inMasters(masters);
    for (uint32_t i = 0; i < masters.size(); ++i) {
        DirectedConnectorBase* m = masters[i];
        if (const uint32_t count = inMasters.at(i)) m->slaves_.eraseNearestEnds(this, count);
        assert(std::find(m->slaves_.begin(), m->slaves_.end(), this) == m->slaves_.end());
        if (role_ == Slave && !m->local_) m->invalidateActiveBehaviourList();
    }
    const FirstOccurrences inSlaves(slaves);
    for (uint32_t i = 0; i < slaves.size(); ++i) {
        DirectedConnectorBase* s = slaves[i];
        if (const uint32_t count = inSlaves.at(i)) s->masters_.eraseNearestEnds(this, count);
        assert(std::find(s->masters_.begin(), s->masters_.end(), this) == s->masters_.end());
        if (role_ == Master && !s->local_) s->invalidateActiveBehaviourList();
    }
}

void DirectedConnectorBase::disconnectAll() {
    if (getInterceptor()) getInterceptor()->disconnectingAll(getSelf());
    detachFromPartners();
    invalidateActiveBehaviourList();
}

void DirectedConnectorBase::setLocal(bool local) {
    local_ = local;
    invalidateActiveBehaviourList();
    if (getInterceptor()) getInterceptor()->localChanged(getSelf(), local);
}

void DirectedConnectorBase::invalidateValidList() {
    activeListValid_ = false;
    // Walked in place: an invalidation only clears flags and call targets, it changes no links.
    const ConnectorLinks& deps = dependents();
    for (uint32_t i = 0; i < deps.size(); ++i)
        if (!deps[i]->local_) deps[i]->invalidateActiveBehaviourList();
    invalidateInvoker();
}

ActiveBehaviourList* DirectedConnectorBase::getActiveBehaviourList() {
    if (!activeListValid_) {
        build();
    } else if (!activeList_) {
        // Valid and never built: nothing bound or connected yet, so the set is empty.
        activeList_ = ActiveBehaviourList::none();
    }
    return activeList_;
}

void DirectedConnectorBase::build() {
    // The sources' sets first: a connector whose set is empty shares the common empty one.
    bool reachesAny = hasLocalBindings();
    if (!local_) {
        building_ = true;
        for (DirectedConnectorBase* source : sources()) {
            if (source->building_) {
                if (!cycleReported_) {
                    cycleReported_ = true;
                    std::cerr << "WARNING: connector cycle through '" << getHierarchicalName()
                              << "' and '" << source->getHierarchicalName()
                              << "': link not followed\n";
                }
                continue;
            }
            if (!static_cast<ConnectorBase*>(source)->getActiveBehaviourList()->empty())
                reachesAny = true;
        }
        building_ = false;
    }
    // A dispatch still walking the old list keeps it; build a new one then.
    if (activeList_ && activeList_->isRefillable()) {
        activeList_->clear();
    } else {
        if (activeList_) activeList_->release();
        activeList_ = reachesAny ? ActiveBehaviourList::create() : ActiveBehaviourList::none();
    }
    if (reachesAny) {
        appendLocalBindingsTo(*activeList_);
        if (!local_) {
            // Every source is built now; one still building closes a cycle, as above.
            building_ = true;
            for (DirectedConnectorBase* source : sources())
                if (!source->building_)
                    activeList_->append(
                        *static_cast<ConnectorBase*>(source)->getActiveBehaviourList());
            building_ = false;
        }
    }
    activeListValid_ = true;
}

// The own bindings are the connector's local bindings, which ConnectorBase keeps.
void DirectedConnectorBase::onLocalBindingAdded(const BehaviourBinding&) {
    invalidateActiveBehaviourList();
}

void DirectedConnectorBase::onLocalBindingRemoved(const BehaviourBinding&) {
    invalidateActiveBehaviourList();
}

void DirectedConnectorBase::onCallIdBindingAdded(const BehaviourBinding&) {
    invalidateActiveBehaviourList();
}

void DirectedConnectorBase::onCallIdBindingRemoved(const BehaviourBinding&) {
    invalidateActiveBehaviourList();
}

void DirectedConnectorBase::dump() {
    std::ostream& os = std::cout;
    os << (role_ == Master ? "MasterConnector: " : "SlaveConnector:  ") << getHierarchicalName()
       << "(" << static_cast<const void*>(static_cast<ConnectorBase*>(this)) << "), "
       << (local_ ? "local" : "not local");
    os << ", connected to " << slaves_.size() << " slaves";
    if (!slaves_.empty()) {
        os << ": \n";
        for (DirectedConnectorBase* s : slaves_) os << "    " << s->getHierarchicalName() << "\n";
    } else {
        os << "\n";
    }
    os << "  connected from " << masters_.size() << " masters";
    if (!masters_.empty()) {
        os << ": \n";
        for (DirectedConnectorBase* m : masters_) os << "    " << m->getHierarchicalName() << "\n";
    } else {
        os << "\n";
    }
    os << "Active behaviour list @" << static_cast<const void*>(activeBehaviourList) << ": ";
    if (activeBehaviourList) {
        os << activeBehaviourList->normalBindings.size() << " normal behaviours\n"
           << activeBehaviourList->callIdBindings.size() << " call id behaviours\n";
    } else {
        os << "0 behaviours\n";
    }
    os << getLocalBindings().size() << " normal precall bindings\n"
       << getCallIdLocalBindings().size() << " call id precall bindings\n";
    os.flush();
}

}  // namespace tq
