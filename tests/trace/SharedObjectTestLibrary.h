// The C entry points of the test library, which carries its own copy of the framework.
#pragma once

#include <cstdint>

struct SharedCounter {
    static constexpr uint64_t kMagic = 0xC0FFEE;
    SharedCounter() : magic(kMagic), value(0) {}
    ~SharedCounter() { magic = 0; }
    uint64_t magic;
    uint64_t value;
};
constexpr const char* kSharedCounterName = "SharedCounter";

extern "C" {
using QntSetTableFn = void (*)(const char*);
using QntPointerFn = void* (*)();
using QntVoidFn = void (*)();
}
