// A shared library with its own copy of the runtime (built hidden and with the runtime's
// symbols kept local), so it meets the program's singletons only through the registry.
#include "tests/host/SingletonTestLibrary.h"

#include <cstring>
#include <string>

#include "host/EnvironmentVariables.h"
#include "host/ProcessSingletonRegistry.h"

#define QNT_EXPORT extern "C" __attribute__((visibility("default")))

QNT_EXPORT void* qnt_module_tag() { return const_cast<void*>(qn_module::moduleTag()); }
QNT_EXPORT void* qnt_registry() { return ProcessSingletonRegistry::instance(); }
QNT_EXPORT void* qnt_cached_registry() { return qn_module::cachedRegistry(); }
QNT_EXPORT void* qnt_runtime_code() { return reinterpret_cast<void*>(&lookupProcessSingleton); }
QNT_EXPORT void* qnt_env_mutex() { return getOrCreateProcessSingleton<EnvMutex>(); }
QNT_EXPORT void* qnt_dl_mutex() { return getOrCreateProcessSingleton<DlMutex>(); }
QNT_EXPORT void* qnt_test_singleton() { return getOrCreateProcessSingleton<HostTestSingleton>(); }
QNT_EXPORT void* qnt_library_singleton() {
    return getOrCreateProcessSingleton<HostTestSingletonMadeByLibrary>();
}
QNT_EXPORT bool qnt_release(const char* key) { return releaseProcessSingleton(key); }
QNT_EXPORT void qnt_register(const char* key, void* object) {
    registerProcessSingleton(key, object);
}
QNT_EXPORT bool qnt_set_env(const char* name, const char* value) {
    return QNEnvironmentVariables::set_env_nonempty(name, value);
}
QNT_EXPORT bool qnt_get_env(const char* name, char* field, size_t fieldSize) {
    std::string value;
    if (!fieldSize || !QNEnvironmentVariables::try_get_env(name, value)) return false;
    const size_t n = value.size() < fieldSize - 1 ? value.size() : fieldSize - 1;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
    return true;
}
