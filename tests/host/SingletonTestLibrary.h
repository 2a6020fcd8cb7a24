// The C interface of the test library that links its own copy of the runtime. Loaded with
// dlopen by the tests and by the probe program; every function is looked up with dlsym.
#pragma once

#include <cstddef>

// Held types of the tests: one created by the program first, one by the library first.
struct HostTestSingleton {
    int value = 42;
};
struct HostTestSingletonMadeByLibrary {
    int value = 7;
};

extern "C" {
using QntPointerFn = void* (*)();
using QntReleaseFn = bool (*)(const char* key);
using QntRegisterFn = void (*)(const char* key, void* object);
using QntSetEnvFn = bool (*)(const char* name, const char* value);
// Copies the variable's value into a fixed-size field (bounded, always terminated).
using QntGetEnvFn = bool (*)(const char* name, char* field, size_t fieldSize);
}

// Exported names, each of the type noted beside it.
#define QNT_MODULE_TAG "qnt_module_tag"                // QntPointerFn
#define QNT_REGISTRY "qnt_registry"                    // QntPointerFn
#define QNT_CACHED_REGISTRY "qnt_cached_registry"      // QntPointerFn
#define QNT_RUNTIME_CODE "qnt_runtime_code"            // QntPointerFn: an address in its runtime
#define QNT_ENV_MUTEX "qnt_env_mutex"                  // QntPointerFn
#define QNT_DL_MUTEX "qnt_dl_mutex"                    // QntPointerFn
#define QNT_TEST_SINGLETON "qnt_test_singleton"        // QntPointerFn
#define QNT_LIBRARY_SINGLETON "qnt_library_singleton"  // QntPointerFn
#define QNT_RELEASE "qnt_release"                      // QntReleaseFn
#define QNT_REGISTER "qnt_register"                    // QntRegisterFn
#define QNT_SET_ENV "qnt_set_env"                      // QntSetEnvFn
#define QNT_GET_ENV "qnt_get_env"                      // QntGetEnvFn
