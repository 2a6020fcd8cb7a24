// Objects that exist once per simulation, held through SimulationSingleton handles and kept in
// the simulation's "SingletonRegistry" component, which counts their users and destroys the
// unused ones when it goes away itself.
#pragma once

#include <string>
#include <type_traits>

#include "framework/tq/component/Node.h"

namespace tq {

class SimulationContext;
class SimulationSingletonBase;

namespace details {
namespace SimulationSingletonRegistry {

// Destroys one singleton; owned by its registry entry.
class DestroySingletonCallback {
  public:
    virtual void run() = 0;
    virtual ~DestroySingletonCallback() = default;
};

class Registry;

// Finds or creates the registry of the context's simulation; null without a component registry.
Registry* getRegistry(SimulationContext* context);
// The singleton or null; with addReference one more user is counted.
void* lookup(const SimulationSingletonBase& holder, const std::string& name, bool addReference);
// Enters the singleton with one user; the callback destroys it when the registry goes away
// while nobody uses it. False (callback dropped unrun) when the context has no registry.
bool add(const SimulationSingletonBase& holder, const std::string& name, void* singleton,
         DestroySingletonCallback* callback);
// One user less; the singleton stays until the registry is destroyed.
void release(const SimulationSingletonBase& holder, const std::string& name);
// The engine's final drop of the creation reference.
void dropRegistry(SimulationContext* context);

}  // namespace SimulationSingletonRegistry
}  // namespace details

class SimulationSingletonBase {
  public:
    SimulationContext* getContext() const { return context; }

  protected:
    explicit SimulationSingletonBase(SimulationContext* c) : context(c) {}

    template <class T>
    class DestroyThat : public details::SimulationSingletonRegistry::DestroySingletonCallback {
      public:
        explicit DestroyThat(T* singleton) : singleton_(singleton) {}
        void run() override { delete singleton_; }

      private:
        T* singleton_;
    };

    SimulationContext* context;
    void* object = nullptr;
};

// A handle on the simulation's one T, found by T's type name; the first handle creates it
// (with the context when T takes one).
template <class T>
class SimulationSingleton : public SimulationSingletonBase {
  public:
    explicit SimulationSingleton(SimulationContext* context)
        : SimulationSingletonBase(context), name_(typeNameOf(typeid(T))) {
        namespace reg = details::SimulationSingletonRegistry;
        object = reg::lookup(*this, name_, true);
        if (!object) {
            T* created;
            if constexpr (std::is_constructible_v<T, SimulationContext*>)
                created = new T(context);
            else
                created = new T();
            object = created;
            // Without a registry the handle keeps the object to itself.
            if (!reg::add(*this, name_, created, new DestroyThat<T>(created))) owned_ = created;
        }
    }
    ~SimulationSingleton() {
        if (owned_) {
            delete owned_;
            return;
        }
        details::SimulationSingletonRegistry::release(*this, name_);
    }
    SimulationSingleton(const SimulationSingleton&) = delete;
    SimulationSingleton& operator=(const SimulationSingleton&) = delete;

    T* get() const { return static_cast<T*>(object); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

  private:
    std::string name_;
    T* owned_ = nullptr;
};

}  // namespace tq
