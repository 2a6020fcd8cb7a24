// A byte range in the secure and non-secure address spaces at once: two inclusive 64-bit tagged
// addresses, bit 63 the non-secure flag. Ordered as whole words, so a non-secure first bound with
// a secure last bound is empty while the reverse runs through the top of the secure space.
#pragma once

#include <cstdint>

struct tagged_range {
    static constexpr uint64_t NS_BIT = uint64_t(1) << 63;
    static constexpr uint64_t EMPTY_FIRST = NS_BIT | 1;
    static constexpr uint64_t EMPTY_LAST = NS_BIT;

    uint64_t first = EMPTY_FIRST;
    uint64_t last = EMPTY_LAST;

    constexpr bool empty() const { return last < first; }

    // Every empty result is the one empty value.
    static constexpr tagged_range from_bounds(uint64_t first, uint64_t last) {
        return last < first ? tagged_range{} : tagged_range{first, last};
    }
    static constexpr tagged_range normalised(const tagged_range& r) {
        return from_bounds(r.first, r.last);
    }

    constexpr bool operator==(const tagged_range& o) const {
        return first == o.first && last == o.last;
    }
    constexpr bool operator!=(const tagged_range& o) const { return !(*this == o); }
};
