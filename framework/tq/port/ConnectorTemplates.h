// Typed connectors: what a port's owner declares for one behaviour of a given signature, binds
// its members to, and calls like a function.
//
// A call is `cachedFunction(cachedObject, args...)`: with exactly one implementation active the
// pair is that implementation itself, so a bound call costs one indirect call. Any change of
// bindings or connections resets the pair to the resolver, which picks the target again on the
// next call (one binding, a walk over several, the defaults, or the undefined-behaviour handler).
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <type_traits>
#include <utility>

#include "framework/tq/port/ConnectorBase.h"
#include "framework/tq/port/DirectedConnectorBase.h"
#include "framework/tq/port/PeerConnectorBase.h"

namespace tq {

namespace detail {

template <class T>
struct MemberClass;
template <class C, class T>
struct MemberClass<T C::*> {
    using type = C;
};

template <class R>
R zeroResult() {
    if constexpr (std::is_void_v<R>) {
        return;
    } else {
        return R{};
    }
}

}  // namespace detail

template <class Signature>
class ConcreteConnectorBase;

// The typed call side. Shares its (virtual) ConnectorBase with the connector kind.
template <class R, class... A>
class ConcreteConnectorBase<R(A...)> : public virtual ConnectorBase {
  public:
    using Result = R;
    using Function = R (*)(void*, A...);
    using CallIdFunction = R (*)(void*, CallId&, A...);
    using IndexFunction = R (*)(void*, uint32_t, A...);

    ConcreteConnectorBase() { resetInvoker(); }

    // The whole call path: no lookup, no virtual call.
    R operator()(A... args) { return cachedFunction(cachedObject, std::forward<A>(args)...); }
    R call(A... args) { return cachedFunction(cachedObject, std::forward<A>(args)...); }

    void invalidateInvoker() override { resetInvoker(); }

    // Picks the call target from the kind's active list (or the defaults).
    virtual void resolveInvoker() {
        ActiveBehaviourList* list = getActiveBehaviourList();
        activeBehaviourList = list;
        consumesCallId = 0;
        if (!list->callIdBindings.empty()) {
            setTarget(this, &callIdDispatch);
            consumesCallId = 1;
        } else if (list->normalBindings.size() == 1) {
            const BehaviourBinding& b = list->normalBindings.front();
            setTarget(b.object, reinterpret_cast<Function>(b.function));
        } else if (list->normalBindings.size() > 1) {
            setTarget(this, &normalDispatch);
        } else if (!hasDefaultBindings()) {
            setTarget(this, &undefinedBehaviour);
        } else if (extras->defaultBindings.size() == 1) {
            const BehaviourBinding& b = extras->defaultBindings.front();
            setTarget(b.object, reinterpret_cast<Function>(b.function));
        } else {
            setTarget(this, &defaultDispatch);
        }
        if (!consumesCallId && extras) {
            // Undoes a special call id left by a call-list walk.
            extras->currentCallId.origin = extras->nextCallId.origin;
            extras->currentCallId.serial = extras->nextCallId.serial - 1;
        }
    }

    // --- Binding. A member M of an object (adjusted to the class that declares M). ---
    template <auto M, class O>
    static BehaviourBinding makeBinding(O* object) {
        using C = typename detail::MemberClass<decltype(M)>::type;
        return BehaviourBinding(static_cast<void*>(static_cast<C*>(object)),
                                reinterpret_cast<GenericFunction>(&memberThunk<C, M>));
    }
    template <auto M, class O>
    static BehaviourBinding makeCallIdBinding(O* object) {
        using C = typename detail::MemberClass<decltype(M)>::type;
        return BehaviourBinding(static_cast<void*>(static_cast<C*>(object)),
                                reinterpret_cast<GenericFunction>(&callIdMemberThunk<C, M>));
    }
    static BehaviourBinding makeBinding(void* object, Function function) {
        return BehaviourBinding(object, reinterpret_cast<GenericFunction>(function));
    }
    static BehaviourBinding makeCallIdBinding(void* object, CallIdFunction function) {
        return BehaviourBinding(object, reinterpret_cast<GenericFunction>(function));
    }

    template <auto M, class O>
    void bindMember(O* object) {
        addLocalBinding(makeBinding<M>(object));
    }
    template <auto M, class O>
    void unbindMember(O* object) {
        removeLocalBinding(makeBinding<M>(object));
    }
    // M takes a CallId& before the behaviour's arguments.
    template <auto M, class O>
    void bindMemberWithCallId(O* object) {
        addCallIdLocalBinding(makeCallIdBinding<M>(object));
    }
    template <auto M, class O>
    void unbindMemberWithCallId(O* object) {
        removeCallIdLocalBinding(makeCallIdBinding<M>(object));
    }
    template <auto M, class O>
    void bindDefaultMember(O* object) {
        addDefaultBinding(makeBinding<M>(object));
    }
    template <auto M, class O>
    void unbindDefaultMember(O* object) {
        removeDefaultBinding(makeBinding<M>(object));
    }
    // M takes a 32-bit index before the behaviour's arguments (one member serving an array).
    template <auto M, class O>
    void bindMemberWithIndex(uint32_t index, O* object) {
        using C = typename detail::MemberClass<decltype(M)>::type;
        addLocalBindingWithCallId(
            makeAdapter(index, static_cast<C*>(object), &indexMemberThunk<C, M>));
    }
    template <auto M, class O>
    void unbindMemberWithIndex(uint32_t index, O* object) {
        using C = typename detail::MemberClass<decltype(M)>::type;
        removeLocalBindingWithCallId(index, static_cast<void*>(static_cast<C*>(object)),
                                     reinterpret_cast<GenericFunction>(&indexMemberThunk<C, M>));
    }
    // Plain functions receiving the object pointer first.
    void bindFunction(void* object, Function function) {
        addLocalBinding(makeBinding(object, function));
    }
    void unbindFunction(void* object, Function function) {
        removeLocalBinding(makeBinding(object, function));
    }
    void bindDefaultFunction(void* object, Function function) {
        addDefaultBinding(makeBinding(object, function));
    }
    void bindCallIdFunction(void* object, CallIdFunction function) {
        addCallIdLocalBinding(makeCallIdBinding(object, function));
    }
    void bindFunctionWithIndex(uint32_t index, void* object, IndexFunction function) {
        addLocalBindingWithCallId(makeAdapter(index, object, function));
    }

    // Current call target (tests and the call-list walk read it).
    void* getCachedObject() const { return cachedObject; }
    Function getCachedFunction() const { return cachedFunction; }
    bool isUnresolved() const { return cachedFunction == &resolveAndCall; }
    bool targetsCallIdDispatch() const { return cachedFunction == &callIdDispatch; }
    bool getConsumesCallId() const { return consumesCallId != 0; }
    // The call id handed to a connector reached through a call list.
    void setSpecialCallIdFrom(const void* origin) {
        ConnectorExtras& e = madeExtras();
        e.currentCallId.origin = origin;
        e.currentCallId.serial = CallId::kSpecial;
    }

  protected:
    void* cachedObject;
    Function cachedFunction;
    uint8_t consumesCallId;

    template <class Signature>
    friend class DirectedConnectorImpl;
    template <class Signature>
    friend class PeerConnectorImpl;

  private:
    void resetInvoker() {
        activeBehaviourList = nullptr;
        setTarget(this, &resolveAndCall);
        consumesCallId = 1;
    }
    void setTarget(void* object, Function function) {
        cachedObject = object;
        cachedFunction = function;
    }
    static ConcreteConnectorBase* self(void* object) {
        return static_cast<ConcreteConnectorBase*>(object);
    }

    static CallIdAdapter* makeAdapter(uint32_t index, void* object, IndexFunction function) {
        auto* adapter = new CallIdAdapter;
        adapter->callId = index;
        adapter->targetObject = object;
        adapter->targetFunction = reinterpret_cast<GenericFunction>(function);
        adapter->selfBinding =
            BehaviourBinding(adapter, reinterpret_cast<GenericFunction>(&adapterThunk));
        return adapter;
    }

    template <class C, auto M>
    static R memberThunk(void* object, A... args) {
        return (static_cast<C*>(object)->*M)(std::forward<A>(args)...);
    }
    template <class C, auto M>
    static R callIdMemberThunk(void* object, CallId& id, A... args) {
        return (static_cast<C*>(object)->*M)(id, std::forward<A>(args)...);
    }
    template <class C, auto M>
    static R indexMemberThunk(void* object, uint32_t index, A... args) {
        return (static_cast<C*>(object)->*M)(index, std::forward<A>(args)...);
    }
    static R adapterThunk(void* object, A... args) {
        auto* adapter = static_cast<CallIdAdapter*>(object);
        auto target = reinterpret_cast<IndexFunction>(adapter->targetFunction);
        return target(adapter->targetObject, adapter->callId, std::forward<A>(args)...);
    }

    static R resolveAndCall(void* object, A... args) {
        ConcreteConnectorBase* c = self(object);
        c->resolveInvoker();
        return c->cachedFunction(c->cachedObject, std::forward<A>(args)...);
    }

    // Walks a held list: a binding that rebinds or reconnects this connector gets a fresh list
    // built while the walk goes on over the one it started with. A binding may also destroy the
    // connector; the guard then keeps the end of the dispatch off it.
    static R normalDispatch(void* object, A... args) {
        ConcreteConnectorBase* c = self(object);
        ActiveListHold hold(c->activeBehaviourList);
        if (!hold.get()) return resolveAndCall(object, std::forward<A>(args)...);
        DispatchGuard guard(c);
        const BindingList& list = hold.get()->normalBindings;
        if constexpr (std::is_void_v<R>) {
            for (const BehaviourBinding& b : list)
                reinterpret_cast<Function>(b.function)(b.object, args...);
        } else {
            R result{};
            for (const BehaviourBinding& b : list)
                result = reinterpret_cast<Function>(b.function)(b.object, args...);
            return result;
        }
    }

    static R callIdDispatch(void* object, A... args) {
        ConcreteConnectorBase* c = self(object);
        ActiveListHold hold(c->activeBehaviourList);
        if (!hold.get()) return resolveAndCall(object, std::forward<A>(args)...);
        // The call-id bindings may be another connector's: this one's ids may not be made yet.
        ConnectorExtras& extras = c->extras ? *c->extras : c->madeExtras();
        const CallId id = extras.currentCallId;
        extras.currentCallId = extras.nextCallId;
        ++extras.nextCallId.serial;
        DispatchGuard guard(c);
        const ActiveBehaviourList& list = *hold.get();
        if constexpr (std::is_void_v<R>) {
            for (const BehaviourBinding& b : list.callIdBindings) {
                CallId copy = id;
                reinterpret_cast<CallIdFunction>(b.function)(b.object, copy, args...);
            }
            for (const BehaviourBinding& b : list.normalBindings)
                reinterpret_cast<Function>(b.function)(b.object, args...);
        } else {
            R result{};
            for (const BehaviourBinding& b : list.callIdBindings) {
                CallId copy = id;
                result = reinterpret_cast<CallIdFunction>(b.function)(b.object, copy, args...);
            }
            for (const BehaviourBinding& b : list.normalBindings)
                result = reinterpret_cast<Function>(b.function)(b.object, args...);
            return result;
        }
    }

    // The defaults live in the connector itself; walk by index so that a default removed
    // during the walk cannot leave it on freed storage, and stop when a default destroyed the
    // connector (its defaults went with it).
    static R defaultDispatch(void* object, A... args) {
        ConcreteConnectorBase* c = self(object);
        DispatchGuard guard(c);
        // Only more than one default leads here, and defaults live among the extras.
        const BindingList& list = c->extras->defaultBindings;
        if constexpr (std::is_void_v<R>) {
            for (size_t i = 0; !guard.connectorDestroyed() && i < list.size(); ++i) {
                BehaviourBinding b = list[i];
                reinterpret_cast<Function>(b.function)(b.object, args...);
            }
        } else {
            R result{};
            for (size_t i = 0; !guard.connectorDestroyed() && i < list.size(); ++i) {
                BehaviourBinding b = list[i];
                result = reinterpret_cast<Function>(b.function)(b.object, args...);
            }
            return result;
        }
    }

    static R undefinedBehaviour(void* object, A...) {
        ConcreteConnectorBase* c = self(object);
        std::cerr << "*** Call to undefined behaviour:\n";
        std::cerr.flush();
        c->dump();
        return detail::zeroResult<R>();
    }
};

namespace detail {

// Walks the call list of an interceptor (never installed by the system itself). Each target is
// called through its own cached target; one that reads a call id is stamped first with serial -1
// and the forwarder as origin (null from a peer). A call that itself arrived forwarded is not
// forwarded again by a peer, nor by any connector of a behaviour without a result, so such a
// call relayed into a peer group or a chain of relays stops there.
template <bool Peer, class R, class... A>
R walkCallList(InvokeBase& invokeBase, CallId& received, A&... args) {
    if constexpr (Peer || std::is_void_v<R>) {
        if (received.serial == CallId::kSpecial) return zeroResult<R>();
    }
    std::shared_ptr<Interceptor::CallList> list = invokeBase.getCallList();
    if (!list) return zeroResult<R>();
    Interceptor::WalkContext context{list.get(), invokeBase.getCallListDatum(), &invokeBase,
                                     &received, 0};
    const void* stampOrigin = Peer ? nullptr : static_cast<const void*>(invokeBase.getSelf());
    auto callEntry = [&](InvokeBase* entry, auto& result) {
        auto* target = dynamic_cast<ConcreteConnectorBase<R(A...)>*>(entry->getTarget());
        if (!target) return;
        if (target->getConsumesCallId()) target->setSpecialCallIdFrom(stampOrigin);
        if constexpr (std::is_void_v<R>) {
            target->call(args...);
            (void)result;
        } else {
            result = target->call(args...);
        }
    };
    if constexpr (std::is_void_v<R>) {
        int unused = 0;
        for (InvokeBase* entry = list->next(context); entry; entry = list->next(context))
            callEntry(entry, unused);
    } else {
        R result{};
        for (InvokeBase* entry = list->next(context); entry; entry = list->next(context))
            callEntry(entry, result);
        return result;
    }
}

}  // namespace detail

// Directed connector of one signature; the role is given at construction.
template <class Signature>
class DirectedConnectorImpl;

template <class R, class... A>
class DirectedConnectorImpl<R(A...)> : public ConcreteConnectorBase<R(A...)>,
                                       public DirectedConnectorBase {
  public:
    explicit DirectedConnectorImpl(int32_t role) : DirectedConnectorBase(role) {}
    ~DirectedConnectorImpl() override { DirectedConnectorBase::disconnectAll(); }

    Connectable* clone() override {
        auto* copy = new DirectedConnectorImpl(getRole());
        copy->setLocal(isLocal());
        return copy;
    }
    void attachCallList() override { this->addCallIdLocalBinding(callListBinding()); }
    void detachCallList() override { this->removeCallIdLocalBinding(callListBinding()); }

  private:
    BehaviourBinding callListBinding() {
        return BehaviourBinding(static_cast<void*>(this),
                                reinterpret_cast<GenericFunction>(&callListWalk));
    }
    static R callListWalk(void* object, CallId& id, A... args) {
        auto* c = static_cast<DirectedConnectorImpl*>(object);
        return detail::walkCallList<false, R, A...>(*c, id, args...);
    }
};

// Peer connector of one signature.
template <class Signature>
class PeerConnectorImpl;

template <class R, class... A>
class PeerConnectorImpl<R(A...)> : public ConcreteConnectorBase<R(A...)>, public PeerConnectorBase {
  public:
    PeerConnectorImpl() = default;
    ~PeerConnectorImpl() override { PeerConnectorBase::disconnectAll(); }

    Connectable* clone() override { return new PeerConnectorImpl; }
    void attachCallList() override { this->addCallIdLocalBinding(callListBinding()); }
    void detachCallList() override { this->removeCallIdLocalBinding(callListBinding()); }

  private:
    BehaviourBinding callListBinding() {
        return BehaviourBinding(static_cast<void*>(this),
                                reinterpret_cast<GenericFunction>(&callListWalk));
    }
    static R callListWalk(void* object, CallId& id, A... args) {
        auto* c = static_cast<PeerConnectorImpl*>(object);
        return detail::walkCallList<true, R, A...>(*c, id, args...);
    }
};

// Master (role 0): implemented by the source side, called back from the target side.
template <class Signature>
class MasterConnector : public DirectedConnectorImpl<Signature> {
  public:
    MasterConnector() : DirectedConnectorImpl<Signature>(DirectedConnectorBase::Master) {}
    Connectable* clone() override { return new MasterConnector; }
};

// Slave (role 1): implemented by the target side, called from the source side.
template <class Signature>
class SlaveConnector : public DirectedConnectorImpl<Signature> {
  public:
    SlaveConnector() : DirectedConnectorImpl<Signature>(DirectedConnectorBase::Slave) {}
    Connectable* clone() override { return new SlaveConnector; }
};

template <class Signature>
class PeerConnector : public PeerConnectorImpl<Signature> {
  public:
    Connectable* clone() override { return new PeerConnector; }
};

// Arity-named forms: argument types first, then the result.
template <class R>
using ConcreteConnectorBase0 = ConcreteConnectorBase<R()>;
template <class A1, class R>
using ConcreteConnectorBase1 = ConcreteConnectorBase<R(A1)>;
template <class A1, class A2, class R>
using ConcreteConnectorBase2 = ConcreteConnectorBase<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using ConcreteConnectorBase3 = ConcreteConnectorBase<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using ConcreteConnectorBase4 = ConcreteConnectorBase<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using ConcreteConnectorBase5 = ConcreteConnectorBase<R(A1, A2, A3, A4, A5)>;

template <class R>
using DirectedConnector0 = DirectedConnectorImpl<R()>;
template <class A1, class R>
using DirectedConnector1 = DirectedConnectorImpl<R(A1)>;
template <class A1, class A2, class R>
using DirectedConnector2 = DirectedConnectorImpl<R(A1, A2)>;
template <class A1, class A2, class A3, class R>
using DirectedConnector3 = DirectedConnectorImpl<R(A1, A2, A3)>;
template <class A1, class A2, class A3, class A4, class R>
using DirectedConnector4 = DirectedConnectorImpl<R(A1, A2, A3, A4)>;
template <class A1, class A2, class A3, class A4, class A5, class R>
using DirectedConnector5 = DirectedConnectorImpl<R(A1, A2, A3, A4, A5)>;

template <class R>
using PeerConnector0 = PeerConnectorImpl<R()>;
template <class A1, class R>
using PeerConnector1 = PeerConnectorImpl<R(A1)>;
template <class A1, class A2, class R>
using PeerConnector2 = PeerConnectorImpl<R(A1, A2)>;

// Free binding forms, for code that holds the connector.
template <auto M, class Signature, class O>
void bindMember(ConcreteConnectorBase<Signature>& connector, O* object) {
    connector.template bindMember<M>(object);
}
template <auto M, class Signature, class O>
void bindMemberWithIndex(ConcreteConnectorBase<Signature>& connector, uint32_t index, O* object) {
    connector.template bindMemberWithIndex<M>(index, object);
}

}  // namespace tq
