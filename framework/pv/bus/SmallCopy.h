// Copies and clears of the few bytes a beat, an answer or a line's tag granules take: the usual
// sizes as one load and store each instead of a library call.
#pragma once

#include <cstdint>
#include <cstring>

namespace pv {

[[gnu::always_inline]] inline void copySmall(uint8_t* to, const uint8_t* from, uint64_t n) {
    switch (n) {
        case 1:
            *to = *from;
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, n);
            break;
    }
}

// The counts of a 64-byte line (its 8 beat responses, its 4 tag granules) as one store.
[[gnu::always_inline]] inline void clearSmall(uint8_t* p, uint64_t n) {
    constexpr uint64_t zero = 0;
    if (n == 8)
        std::memcpy(p, &zero, 8);
    else if (n == 4)
        std::memcpy(p, &zero, 4);
    else
        std::memset(p, 0, n);
}

}  // namespace pv
