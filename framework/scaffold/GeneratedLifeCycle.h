// The life-cycle rows of a component's description: the model code a component runs in its init,
// reset, terminate and disconnect behaviours, and where that code runs relative to the
// forwarding of the same behaviour to the children. The behaviours themselves (binding of the
// "$control" and debug-protocol ports, forwarding in child order, configure, the debug map and
// the parameter proxies) are members of GeneratedComponent, written once in
// GeneratedLifeCycle.cpp; a component only lists its own actions:
//
//   constexpr LifeCycleAction kLifeCycle[] = {
//       onReset<&D::clearRegisters>(BeforeChildren),
//       onInit<&D::startCounter>(AfterChildren),
//   };
//   ... QN_DESCRIPTION(Dev)...lifeCycle(kLifeCycle);
//
// Actions of one step and place run in table order.
#pragma once

#include <cstdint>
#include <type_traits>

namespace KDR_TQB2_QXEv8M_QKT_NMS {

class GeneratedComponent;

enum class LifeCycleStep : uint8_t { Init, Reset, Terminate, Disconnect };
enum ActionPlace : uint8_t { BeforeChildren, AfterChildren };

// One own action. `run` receives the reset level (0 for the other steps).
struct LifeCycleAction {
    LifeCycleStep step;
    ActionPlace place;
    void (*run)(GeneratedComponent&, int level);
};

namespace described {
template <class M>
struct ActionMember;
template <class C, class... A>
struct ActionMember<void (C::*)(A...)> {
    using Class = C;
    static constexpr bool takesLevel = sizeof...(A) == 1;
    static_assert(sizeof...(A) <= 1, "an action is void C::f() or void C::f(int level)");
};
// Any member function: a member of GeneratedComponent itself (resetRegisters) as well as one of
// the component's class.
template <auto M>
void runAction(GeneratedComponent& c, int level) {
    using Info = ActionMember<decltype(M)>;
    auto& self = static_cast<typename Info::Class&>(c);
    if constexpr (Info::takesLevel) {
        (self.*M)(level);
    } else {
        (void)level;
        (self.*M)();
    }
}
}  // namespace described

template <auto M>
constexpr LifeCycleAction onInit(ActionPlace place = AfterChildren) {
    return {LifeCycleStep::Init, place, &described::runAction<M>};
}
template <auto M>
constexpr LifeCycleAction onReset(ActionPlace place = BeforeChildren) {
    return {LifeCycleStep::Reset, place, &described::runAction<M>};
}
template <auto M>
constexpr LifeCycleAction onTerminate(ActionPlace place = BeforeChildren) {
    return {LifeCycleStep::Terminate, place, &described::runAction<M>};
}
template <auto M>
constexpr LifeCycleAction onDisconnect(ActionPlace place = BeforeChildren) {
    return {LifeCycleStep::Disconnect, place, &described::runAction<M>};
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
