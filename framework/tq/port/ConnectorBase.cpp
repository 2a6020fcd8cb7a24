#include "framework/tq/port/ConnectorBase.h"

#include <algorithm>
#include <ostream>

namespace tq {

void BehaviourBindingSet::append(const BehaviourBindingSet& source) {
    normalBindings.insert(normalBindings.end(), source.normalBindings.begin(),
                          source.normalBindings.end());
    callIdBindings.insert(callIdBindings.end(), source.callIdBindings.begin(),
                          source.callIdBindings.end());
}

void BehaviourBindingSet::clear() {
    callIdBindings.clear();
    normalBindings.clear();
}

std::ostream& operator<<(std::ostream& os, const CallId& id) {
    os << id.origin;
    if (id.serial == CallId::kSpecial) return os << ":SPECIAL";
    return os << ":" << id.serial;
}

ConnectorBase::ConnectorBase() {
    currentCallId.origin = this;
    currentCallId.serial = 1;
    nextCallId.origin = this;
    nextCallId.serial = 2;
}

ConnectorBase::~ConnectorBase() {
    for (DispatchGuard* guard = dispatchGuards; guard; guard = guard->outer_)
        guard->connector_ = nullptr;
    for (CallIdAdapter* adapter : callIdAdapters) delete adapter;
    callIdAdapters.clear();
}

bool ConnectorBase::eraseFirst(std::vector<BehaviourBinding>& list,
                               const BehaviourBinding& binding) {
    auto it = std::find(list.begin(), list.end(), binding);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

void ConnectorBase::addLocalBinding(const BehaviourBinding& binding) {
    localBindings.normalBindings.push_back(binding);
    onLocalBindingAdded(binding);
}

void ConnectorBase::addCallIdLocalBinding(const BehaviourBinding& binding) {
    localBindings.callIdBindings.push_back(binding);
    onCallIdBindingAdded(binding);
}

void ConnectorBase::addLocalBindingWithCallId(CallIdAdapter* adapter) {
    callIdAdapters.push_back(adapter);
    addLocalBinding(adapter->selfBinding);
}

void ConnectorBase::addDefaultBinding(const BehaviourBinding& binding) {
    defaultBindings.normalBindings.push_back(binding);
    activeBehaviourList = getActiveBehaviourList();
    if (activeBehaviourList->empty()) invalidateInvoker();
}

void ConnectorBase::removeLocalBinding(const BehaviourBinding& binding) {
    eraseFirst(localBindings.normalBindings, binding);
    onLocalBindingRemoved(binding);
}

void ConnectorBase::removeCallIdLocalBinding(const BehaviourBinding& binding) {
    eraseFirst(localBindings.callIdBindings, binding);
    onCallIdBindingRemoved(binding);
}

void ConnectorBase::removeLocalBindingWithCallId(uint32_t callId, void* targetObject,
                                                 GenericFunction targetFunction) {
    auto it = std::find_if(callIdAdapters.begin(), callIdAdapters.end(), [&](CallIdAdapter* a) {
        return a->sameTarget(callId, targetObject, targetFunction);
    });
    if (it == callIdAdapters.end()) return;
    CallIdAdapter* adapter = *it;
    eraseFirst(localBindings.normalBindings, adapter->selfBinding);
    onLocalBindingRemoved(adapter->selfBinding);
    callIdAdapters.erase(it);
    delete adapter;
}

void ConnectorBase::removeDefaultBinding(const BehaviourBinding& binding) {
    eraseFirst(defaultBindings.normalBindings, binding);
    activeBehaviourList = getActiveBehaviourList();
    if (activeBehaviourList->empty()) invalidateInvoker();
}

bool ConnectorBase::isUnbound() {
    // Stores only when the list changed: debugger threads ask this of a connector the
    // simulation thread also uses, and a valid list is then only read.
    ActiveBehaviourList* list = getActiveBehaviourList();
    if (activeBehaviourList != list) activeBehaviourList = list;
    return list->empty() && defaultBindings.empty();
}

}  // namespace tq
