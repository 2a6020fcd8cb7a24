#include "framework/tq/port/ConnectorBase.h"

#include <algorithm>
#include <ostream>

namespace tq {

void BehaviourBindingSet::append(const BehaviourBindingSet& source) {
    normalBindings.append(source.normalBindings.begin(), source.normalBindings.end());
    callIdBindings.append(source.callIdBindings.begin(), source.callIdBindings.end());
}

void BehaviourBindingSet::clear() {
    callIdBindings.clear();
    normalBindings.clear();
}

ActiveBehaviourList* ActiveBehaviourList::none() {
    // Never destroyed: connectors still in use while the process ends may hold it.
    static ActiveBehaviourList* const common = [] {
        auto* list = new ActiveBehaviourList;
        list->common_ = true;
        return list;
    }();
    return common;
}

std::ostream& operator<<(std::ostream& os, const CallId& id) {
    os << id.origin;
    if (id.serial == CallId::kSpecial) return os << ":SPECIAL";
    return os << ":" << id.serial;
}

ConnectorBase::ConnectorBase() = default;

ConnectorBase::~ConnectorBase() {
    for (DispatchGuard* guard = dispatchGuards; guard; guard = guard->outer_)
        guard->connector_ = nullptr;
    if (extras) {
        for (CallIdAdapter* adapter : extras->callIdAdapters) delete adapter;
        extras->callIdAdapters.clear();
    }
}

ConnectorExtras& ConnectorBase::madeExtras() {
    if (!extras) {
        extras = std::make_unique<ConnectorExtras>();
        extras->currentCallId = {this, 1};
        extras->nextCallId = {this, 2};
    }
    return *extras;
}

void ConnectorBase::appendLocalBindingsTo(BehaviourBindingSet& set) const {
    set.normalBindings.append(localBindings.begin(), localBindings.end());
    if (extras)
        set.callIdBindings.append(extras->callIdBindings.begin(), extras->callIdBindings.end());
}

const BindingList& ConnectorBase::noBindings() {
    static const BindingList none;
    return none;
}

bool ConnectorBase::eraseFirst(BindingList& list, const BehaviourBinding& binding) {
    auto it = std::find(list.begin(), list.end(), binding);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

void ConnectorBase::addLocalBinding(const BehaviourBinding& binding) {
    localBindings.push_back(binding);
    onLocalBindingAdded(binding);
}

void ConnectorBase::addCallIdLocalBinding(const BehaviourBinding& binding) {
    madeExtras().callIdBindings.push_back(binding);
    onCallIdBindingAdded(binding);
}

void ConnectorBase::addLocalBindingWithCallId(CallIdAdapter* adapter) {
    madeExtras().callIdAdapters.push_back(adapter);
    addLocalBinding(adapter->selfBinding);
}

void ConnectorBase::addDefaultBinding(const BehaviourBinding& binding) {
    madeExtras().defaultBindings.push_back(binding);
    activeBehaviourList = getActiveBehaviourList();
    if (activeBehaviourList->empty()) invalidateInvoker();
}

void ConnectorBase::removeLocalBinding(const BehaviourBinding& binding) {
    eraseFirst(localBindings, binding);
    onLocalBindingRemoved(binding);
}

void ConnectorBase::removeCallIdLocalBinding(const BehaviourBinding& binding) {
    if (extras) eraseFirst(extras->callIdBindings, binding);
    onCallIdBindingRemoved(binding);
}

void ConnectorBase::removeLocalBindingWithCallId(uint32_t callId, void* targetObject,
                                                 GenericFunction targetFunction) {
    if (!extras) return;
    auto& adapters = extras->callIdAdapters;
    auto it = std::find_if(adapters.begin(), adapters.end(), [&](CallIdAdapter* a) {
        return a->sameTarget(callId, targetObject, targetFunction);
    });
    if (it == adapters.end()) return;
    CallIdAdapter* adapter = *it;
    eraseFirst(localBindings, adapter->selfBinding);
    onLocalBindingRemoved(adapter->selfBinding);
    adapters.erase(it);
    delete adapter;
}

void ConnectorBase::removeDefaultBinding(const BehaviourBinding& binding) {
    if (extras) eraseFirst(extras->defaultBindings, binding);
    activeBehaviourList = getActiveBehaviourList();
    if (activeBehaviourList->empty()) invalidateInvoker();
}

bool ConnectorBase::isUnbound() {
    // Stores only when the list changed: debugger threads ask this of a connector the
    // simulation thread also uses, and a valid list is then only read.
    ActiveBehaviourList* list = getActiveBehaviourList();
    if (activeBehaviourList != list) activeBehaviourList = list;
    return list->empty() && !hasDefaultBindings();
}

}  // namespace tq
