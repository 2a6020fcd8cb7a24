// A single-precision value's bits and back, and their eight-digit hex form, for the
// floating-point tests and their reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace coremodeltest {

inline float F(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
inline uint32_t B(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
inline std::string hex(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

}  // namespace coremodeltest
