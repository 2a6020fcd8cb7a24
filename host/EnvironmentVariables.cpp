#include "host/EnvironmentVariables.h"

#include <cstdlib>

#include "host/ProcessSingletonRegistry.h"

namespace {

HostMutex& envMutex() { return *getOrCreateProcessSingleton<EnvMutex>(); }

bool validName(const char* name) { return name && *name; }

}  // namespace

std::string QNEnvironmentVariables::get_env(const char* name) {
    LabelledLock lock(envMutex(), "QNEnvironmentVariables::get_env");
    const char* value = validName(name) ? std::getenv(name) : nullptr;
    if (!value) throw tq::EnVarNotPresent();
    return value;
}

bool QNEnvironmentVariables::try_get_env(const char* name, std::string& out, bool lock) {
    if (!validName(name)) return false;
    struct OptionalLock {
        HostMutex* mutex;
        explicit OptionalLock(HostMutex* m) : mutex(m) {
            if (mutex) mutex->lock();
        }
        ~OptionalLock() {
            if (mutex) mutex->unlock();
        }
    } guard(lock ? &envMutex() : nullptr);
    // Copied while still locked: a concurrent write may replace the text getenv points at.
    const char* value = std::getenv(name);
    if (!value) return false;
    out = value;
    return true;
}

bool QNEnvironmentVariables::is_env_present(const char* name) {
    LabelledLock lock(envMutex(), "QNEnvironmentVariables::is_env_present");
    return validName(name) && std::getenv(name) != nullptr;
}

bool QNEnvironmentVariables::set_env_nonempty(const char* name, const char* value) {
    LabelledLock lock(envMutex(), "QNEnvironmentVariables::set_env_nonempty");
    if (!validName(name) || !value || !*value) return false;
    return ::setenv(name, value, 1) == 0;
}

bool QNEnvironmentVariables::unset_env(const char* name) {
    LabelledLock lock(envMutex(), "QNEnvironmentVariables::unset_env");
    if (!validName(name)) return false;
    return ::unsetenv(name) == 0;
}
