// Behaviour connectors: the bindings of one behaviour of a port and the cache of what a call
// through the connector must reach.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "framework/tq/port/Connectable.h"
#include "framework/tq/support/InlineList.h"

namespace tq {

// Type-erased function pointer; the typed connector templates cast it back to the behaviour's
// exact signature.
using GenericFunction = void (*)();

// One implementation of a behaviour: a plain function receiving the object pointer first.
struct BehaviourBinding {
    void* object = nullptr;
    GenericFunction function = nullptr;

    BehaviourBinding() = default;
    BehaviourBinding(void* o, GenericFunction f) : object(o), function(f) {}
    bool operator==(const BehaviourBinding& other) const {
        return object == other.object && function == other.function;
    }
    bool operator!=(const BehaviourBinding& other) const { return !(*this == other); }
};

// A connector's bindings of one kind: nearly always one or none, held without an allocation.
using BindingList = InlineList<BehaviourBinding, 1>;

// Call-id bindings receive (object, CallId&, arguments); normal bindings (object, arguments).
struct BehaviourBindingSet {
    BindingList callIdBindings;
    BindingList normalBindings;

    // Normal list first, then the call-id list, each in order; duplicates are kept.
    void append(const BehaviourBindingSet& source);
    void clear();
    bool empty() const { return callIdBindings.empty() && normalBindings.empty(); }
};

// The set a call must reach. A dispatch holds it while it walks, so that a rebuild or a dissolved
// peer group during the walk replaces the set instead of changing or freeing the one walked.
class ActiveBehaviourList : public BehaviourBindingSet {
  public:
    static ActiveBehaviourList* create() { return new ActiveBehaviourList; }
    // The empty set of every connector whose calls reach nothing (most of a board's): one for
    // the process, never changed, which holds and releases leave alone.
    static ActiveBehaviourList* none();
    void hold() {
        if (!common_) ++holds_;
    }
    void release() {
        if (!common_ && --holds_ == 0) delete this;
    }
    bool isShared() const { return holds_ > 1; }
    // Its owner may clear and fill it again: no dispatch holds it and it is not the common one.
    bool isRefillable() const { return holds_ == 1 && !common_; }

  private:
    ActiveBehaviourList() = default;
    int holds_ = 1;
    bool common_ = false;
};

// RAII hold on an active list for the length of one dispatch.
class ActiveListHold {
  public:
    explicit ActiveListHold(ActiveBehaviourList* list) : list_(list) {
        if (list_) list_->hold();
    }
    ~ActiveListHold() {
        if (list_) list_->release();
    }
    ActiveListHold(const ActiveListHold&) = delete;
    ActiveListHold& operator=(const ActiveListHold&) = delete;
    ActiveBehaviourList* get() const { return list_; }

  private:
    ActiveBehaviourList* list_;
};

// Handed to call-id bindings. Serial -1 marks a call that arrived through a call list.
struct CallId {
    const void* origin = nullptr;
    int64_t serial = 0;

    static constexpr int64_t kSpecial = -1;
    bool operator==(const CallId& o) const { return origin == o.origin && serial == o.serial; }
};
std::ostream& operator<<(std::ostream& os, const CallId& id);

// Lets one member function serve several connectors and learn which one was called: the target
// receives (object, callId, arguments). Owned by the connector it is added to.
struct CallIdAdapter {
    uint32_t callId = 0;
    void* targetObject = nullptr;
    GenericFunction targetFunction = nullptr;
    // {this adapter, a forwarder that inserts callId}; filled by the typed binder.
    BehaviourBinding selfBinding;

    bool sameTarget(uint32_t id, void* object, GenericFunction function) const {
        return callId == id && targetObject == object && targetFunction == function;
    }
};

// What few connectors have, kept out of the many (a board makes them by the hundred thousand)
// that have none of it: call-id bindings, index adapters, defaults, and the ids handed to
// call-id bindings.
struct ConnectorExtras {
    BindingList callIdBindings;
    InlineList<CallIdAdapter*, 1> callIdAdapters;
    BindingList defaultBindings;
    CallId currentCallId;
    CallId nextCallId;
};

class ConnectorBase;

// Lives on the stack of one dispatch through a connector. A binding may destroy the connector
// it is reached through (a component torn down from a broadcast it receives); the destructor
// marks every running dispatch, which then reads nothing of the connector again.
class DispatchGuard {
  public:
    explicit DispatchGuard(ConnectorBase* connector);
    ~DispatchGuard();
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;
    bool connectorDestroyed() const { return connector_ == nullptr; }

  private:
    friend class ConnectorBase;
    ConnectorBase* connector_;
    DispatchGuard* outer_;
};

// Virtual base of every concrete connector: the typed side and the kind side share one.
class ConnectorBase : public Connectable {
  public:
    ConnectorBase();
    ~ConnectorBase() override;

    void addLocalBinding(const BehaviourBinding& binding);
    void addCallIdLocalBinding(const BehaviourBinding& binding);
    // Takes ownership of the adapter.
    void addLocalBindingWithCallId(CallIdAdapter* adapter);
    void addDefaultBinding(const BehaviourBinding& binding);
    void removeLocalBinding(const BehaviourBinding& binding);
    void removeCallIdLocalBinding(const BehaviourBinding& binding);
    void removeLocalBindingWithCallId(uint32_t callId, void* targetObject,
                                      GenericFunction targetFunction);
    void removeDefaultBinding(const BehaviourBinding& binding);
    // True when a call would reach nothing: no active binding and no default.
    bool isUnbound();

    virtual void onLocalBindingAdded(const BehaviourBinding& binding) = 0;
    virtual void onLocalBindingRemoved(const BehaviourBinding& binding) = 0;
    virtual void onCallIdBindingAdded(const BehaviourBinding& binding) = 0;
    virtual void onCallIdBindingRemoved(const BehaviourBinding& binding) = 0;
    // Forget the cached call target; the next call resolves again.
    virtual void invalidateInvoker() = 0;
    // The set a call through this connector must reach (never null).
    virtual ActiveBehaviourList* getActiveBehaviourList() = 0;

    // Local bindings: the normal ones, the call-id ones; the defaults (normal bindings).
    const BindingList& getLocalBindings() const { return localBindings; }
    const BindingList& getCallIdLocalBindings() const {
        return extras ? extras->callIdBindings : noBindings();
    }
    const BindingList& getDefaultBindings() const {
        return extras ? extras->defaultBindings : noBindings();
    }
    bool hasLocalBindings() const {
        return !localBindings.empty() || (extras && !extras->callIdBindings.empty());
    }
    bool hasDefaultBindings() const { return extras && !extras->defaultBindings.empty(); }
    ActiveBehaviourList* getCachedActiveList() const { return activeBehaviourList; }
    bool isDispatching() const { return dispatching != 0; }
    // The id the next call-id dispatch hands out, and the one after it.
    CallId getCurrentCallId() const { return extras ? extras->currentCallId : CallId{this, 1}; }
    CallId getNextCallId() const { return extras ? extras->nextCallId : CallId{this, 2}; }
    size_t callIdAdapterCount() const { return extras ? extras->callIdAdapters.size() : 0; }

  protected:
    // Cache refreshed by isUnbound and the invoker resolution; the set belongs to the kind.
    ActiveBehaviourList* activeBehaviourList = nullptr;
    // Innermost running dispatch; each guard links to the one it interrupted.
    DispatchGuard* dispatchGuards = nullptr;
    // The normal local bindings; the call-id ones are among the extras.
    BindingList localBindings;
    // Made by the first call-id binding, adapter, default or call id given.
    std::unique_ptr<ConnectorExtras> extras;
    uint8_t dispatching = 0;

    ConnectorExtras& madeExtras();
    // Appends the local bindings (each kind in order) to a set.
    void appendLocalBindingsTo(BehaviourBindingSet& set) const;
    static const BindingList& noBindings();
    static bool eraseFirst(BindingList& list, const BehaviourBinding& binding);

    template <class Signature>
    friend class ConcreteConnectorBase;
    friend class DispatchGuard;
};

inline DispatchGuard::DispatchGuard(ConnectorBase* connector)
    : connector_(connector), outer_(connector->dispatchGuards) {
    connector->dispatchGuards = this;
    connector->dispatching = 1;
}

inline DispatchGuard::~DispatchGuard() {
    if (!connector_) return;
    connector_->dispatchGuards = outer_;
    connector_->dispatching = 0;
}

}  // namespace tq
