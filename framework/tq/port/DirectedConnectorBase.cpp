#include "framework/tq/port/DirectedConnectorBase.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>

namespace tq {

DirectedConnectorBase::DirectedConnectorBase(int32_t role) : role_(role) {}

DirectedConnectorBase::~DirectedConnectorBase() {
    // The typed connectors disconnect while they are still whole; this only covers a kind
    // object that is torn down without them.
    detachFromPartners();
    if (activeList_) activeList_->release();
}

void ConnectorLinks::grow() {
    const uint32_t capacity = capacity_ * 2;
    auto* larger = new DirectedConnectorBase*[capacity];
    std::copy(data(), data() + size_, larger);
    if (capacity_ != 1) delete[] many_;
    many_ = larger;
    capacity_ = capacity;
}

void ConnectorLinks::swap(ConnectorLinks& other) {
    // The element held in place and the array pointer share their place: exchanging the
    // place, the size and the capacity exchanges the whole contents.
    if (capacity_ == 1 && other.capacity_ == 1)
        std::swap(one_, other.one_);
    else if (capacity_ == 1) {
        DirectedConnectorBase* one = one_;
        many_ = other.many_;
        other.one_ = one;
    } else if (other.capacity_ == 1) {
        DirectedConnectorBase* one = other.one_;
        other.many_ = many_;
        one_ = one;
    } else {
        std::swap(many_, other.many_);
    }
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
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

void DirectedConnectorBase::detachFromPartners() {
    if (masters_.empty() && slaves_.empty()) return;  // most connectors, and every second call
    ConnectorLinks masters;
    ConnectorLinks slaves;
    masters.swap(masters_);
    slaves.swap(slaves_);
    for (DirectedConnectorBase* m : masters) {
        m->slaves_.eraseAll(this);
        if (role_ == Slave && !m->local_) m->invalidateActiveBehaviourList();
    }
    for (DirectedConnectorBase* s : slaves) {
        s->masters_.eraseAll(this);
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

void DirectedConnectorBase::invalidateActiveBehaviourList() {
    if (!activeListValid_) return;
    activeListValid_ = false;
    // Copy: a dependent's invalidation does not change this list, but stay safe if it ever does.
    const std::vector<DirectedConnectorBase*> deps(dependents().begin(), dependents().end());
    for (DirectedConnectorBase* d : deps)
        if (!d->local_) d->invalidateActiveBehaviourList();
    invalidateInvoker();
}

ActiveBehaviourList* DirectedConnectorBase::getActiveBehaviourList() {
    if (!activeListValid_) {
        build();
    } else if (!activeList_) {
        // Valid and never built: nothing bound or connected yet, so the set is empty.
        activeList_ = ActiveBehaviourList::create();
    }
    return activeList_;
}

void DirectedConnectorBase::build() {
    // A dispatch still walking the old list keeps it; build a new one then.
    if (!activeList_ || activeList_->isShared()) {
        if (activeList_) activeList_->release();
        activeList_ = ActiveBehaviourList::create();
    } else {
        activeList_->clear();
    }
    appendLocalBindingsTo(*activeList_);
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
            ActiveBehaviourList* list =
                static_cast<ConnectorBase*>(source)->getActiveBehaviourList();
            activeList_->append(*list);
        }
        building_ = false;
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
