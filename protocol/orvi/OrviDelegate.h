#pragma once
// An (object, function) pair through which a service asks its owner to do the work. A default
// delegate answers E_not_implemented without touching its arguments. Copying copies the pair.
#include "protocol/orvi/OrviErrorCode.h"

namespace orvi {
namespace r0master {

template <class... Args>
class OrviDelegate {
  public:
    using Function = OrviErrorCode (*)(void* object, Args... args);

    OrviDelegate() = default;
    OrviDelegate(void* object, Function function) : object_(object), function_(function) {}

    // A member function of T as the delegate: OrviDelegate<...>::bind<T, &T::member>(object).
    template <class T, OrviErrorCode (T::*Member)(Args...)>
    static OrviDelegate bind(T* object) {
        return OrviDelegate(object, [](void* o, Args... args) -> OrviErrorCode {
            return (static_cast<T*>(o)->*Member)(args...);
        });
    }

    OrviErrorCode operator()(Args... args) const { return function_(object_, args...); }
    void* object() const { return object_; }
    bool isDefault() const { return function_ == &notImplemented; }

  private:
    static OrviErrorCode notImplemented(void*, Args...) { return E_not_implemented; }

    void* object_ = nullptr;
    Function function_ = &notImplemented;
};

}  // namespace r0master
}  // namespace orvi
