// A delegate made from a plain function: the function and the invoker of its signature. A hook
// built from null is empty ({null, null}) and must not be called.
#pragma once

#include <cstdint>

namespace tq {

template <typename Signature>
struct FunctionHook;

template <typename R, typename... A>
struct FunctionHook<R(A...)> {
    using Function = R (*)(A...);
    using Invoker = R (*)(Function, A...);

    Function function = nullptr;
    Invoker invoker = nullptr;

    constexpr FunctionHook() = default;
    constexpr FunctionHook(decltype(nullptr)) {}
    constexpr FunctionHook(Function f) : function(f), invoker(f ? &invoke : nullptr) {}

    constexpr bool empty() const { return invoker == nullptr; }
    R operator()(A... arguments) const { return invoker(function, arguments...); }

  private:
    static R invoke(Function f, A... arguments) { return f(arguments...); }
};

// The hooks of the register-group descriptions and of the register descriptions that the
// generated register tables build; every table of the platform builds them empty.
using RegisterGroupHook = FunctionHook<uint32_t(uint32_t, void*)>;
using RegisterHook = FunctionHook<uint32_t(uint32_t, void*, bool)>;
using RegisterValueHook = FunctionHook<uint32_t(uint64_t, void*, bool)>;

}  // namespace tq
