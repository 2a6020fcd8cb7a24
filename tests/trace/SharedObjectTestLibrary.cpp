/*
 * Keeps one counted pointer to the shared counter behind C functions, so that a test can acquire,
 * compare and release it from a separate library.
 */
#include "tests/trace/SharedObjectTestLibrary.h"

#include "framework/tq/component/SharedObjectRegistry.h"

namespace {
ProcessSingleton::Pointer<SharedCounter>* held = nullptr;
}

extern "C" {

__attribute__((visibility("default"))) void qnt_set_table(const char* name) {
    ProcessSingleton::setTableName(name);
}

__attribute__((visibility("default"))) void* qnt_acquire() {
    // Repeated calls reuse the one pointer, so a single release gives it back.
    if (!held) held = new ProcessSingleton::Pointer<SharedCounter>(kSharedCounterName);
    return held->get();
}

__attribute__((visibility("default"))) void qnt_release() {
    delete held;
    held = nullptr;
}

__attribute__((visibility("default"))) void* qnt_cached_registry() {
    return ProcessSingleton::cachedRegistry();
}
}
