// The process-wide singleton registry: one table per process in which the executable and
// every library loaded later find the same shared objects (locks, the null port, the bus
// map...). Each module (executable or shared library) that links the runtime keeps its own
// module-local caches; the table itself is found through the environment variable
// "QN_SINGLETON_REGISTRY_<pid>", whose value is the table's address in "%p" form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

#include "host/HostSync.h"

// Module-local symbols must never be merged with another module's copy by the dynamic
// linker (an executable linked with -rdynamic exports its own), so they are hidden.
#define QN_MODULE_LOCAL __attribute__((visibility("hidden")))

struct ProcessSingletonEntry {
    void* object;
    const void* owner;  // moduleTag of the module that registered the object
    int64_t count;
};

// The registry. Its header (the first fields, up to `entries`) is a contract between
// separately built modules and keeps its offsets; a module that sees other header values
// touches nothing behind them.
class ProcessSingletonRegistry {
  public:
    static constexpr uint64_t kSize = 104;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kTag = 1900;

    // The registry of this process (found through the environment or created and published);
    // never null. Ends the process with status 1 on a malformed variable value.
    static ProcessSingletonRegistry* instance();

    uint64_t size;
    uint32_t version;
    uint32_t tag;
    int64_t refCount;
    uint8_t closed;
    alignas(8) unsigned char entries[64];  // the key -> ProcessSingletonEntry table
    HostMutex mutex;                       // guards entries and the counts changed with them

  private:
    ProcessSingletonRegistry();
    ~ProcessSingletonRegistry() = delete;  // lives until the process ends
};

// Name of the variable that publishes the registry of the process `pid`.
std::string processSingletonRegistryVariable(long pid);

// The registry's operations. Each obtains the registry through instance().
// Returns the object held under `key` or null; `addRef` counts a reference on the entry.
void* lookupProcessSingleton(const char* key, bool addRef);
// Enters `object` under `key` with this module as owner and a count of 1, replacing any entry.
void registerProcessSingleton(const char* key, void* object);
// Drops one reference; true only when it was the last one and this module registered the
// entry (the module that may destroy the object). Held objects are never destroyed here.
bool releaseProcessSingleton(const char* key);

namespace qn_module {

// This module's tag: the address of an object private to the module.
QN_MODULE_LOCAL const void* moduleTag();

// This module's cached registry address (null until instance() ran, or after the registry's
// count reached zero).
QN_MODULE_LOCAL ProcessSingletonRegistry* cachedRegistry();

// Exit hook: drops the registry's creation reference once per process (first module out).
QN_MODULE_LOCAL void closeProcessSingletonRegistry();

}  // namespace qn_module

// The key of a held type: the host's run-time type name, equal in every module for the same type.
template <class T>
const char* processSingletonKey() {
    return typeid(T).name();
}

// The get-or-create accessor of a held type, with this module's cache of the shared object:
// the cache, else a lookup that takes a reference, else a new T registered under its key.
// Not atomic: start-up initialisers run it on the main thread before other threads exist.
template <class T>
QN_MODULE_LOCAL T* getOrCreateProcessSingleton() {
    static T* cached = nullptr;
    if (cached) return cached;
    if (void* found = lookupProcessSingleton(processSingletonKey<T>(), true)) {
        cached = static_cast<T*>(found);
        return cached;
    }
    cached = new T();
    registerProcessSingleton(processSingletonKey<T>(), cached);
    return cached;
}

// Exit hook of a held type obtained at start-up: releases its key once.
template <class T>
QN_MODULE_LOCAL void releaseHeldSingletonAtExit() {
    (void)releaseProcessSingleton(processSingletonKey<T>());
}

// A start-up initialiser for a held type: define one static object of it in the module,
//   static const ProcessSingletonAtStartup<DlMutex> dlMutexAtStartup;
// It obtains the object; its destruction (when the module is unloaded or the process exits,
// before the registry's own exit hook) releases the key once.
template <class T>
struct QN_MODULE_LOCAL ProcessSingletonAtStartup {
    ProcessSingletonAtStartup() { (void)getOrCreateProcessSingleton<T>(); }
    ~ProcessSingletonAtStartup() { releaseHeldSingletonAtExit<T>(); }
    ProcessSingletonAtStartup(const ProcessSingletonAtStartup&) = delete;
    ProcessSingletonAtStartup& operator=(const ProcessSingletonAtStartup&) = delete;
};

// A scoped guard over a HostMutex: enters at construction, leaves at destruction. The label
// names the operation that locks; it is accepted and not kept.
class LabelledLock {
  public:
    LabelledLock(HostMutex& mutex, const char* label) : mutex_(mutex) {
        (void)label;
        mutex_.lock();
    }
    LabelledLock(const char* label, HostMutex& mutex) : LabelledLock(mutex, label) {}
    ~LabelledLock() { mutex_.unlock(); }
    LabelledLock(const LabelledLock&) = delete;
    LabelledLock& operator=(const LabelledLock&) = delete;

  private:
    HostMutex& mutex_;
};

// Locks held in the registry, so that every module of the process locks the same one.
class EnvMutex : public HostMutex {};  // environment access
class DlMutex : public HostMutex {};   // dynamic-library loading
