// An inclusive address range. Empty when last < first; the empty range used on the bus is {1, 0}.
// The whole 64-bit space is {0, max}: its length does not fit the address type, so use isWhole().
#pragma once

#include <limits>

namespace tq {

template <typename T>
struct range_t {
    T first;
    T last;

    constexpr range_t() : first(1), last(0) {}
    constexpr range_t(T firstAddress, T lastAddress) : first(firstAddress), last(lastAddress) {}

    static constexpr range_t emptyRange() { return range_t(); }
    static constexpr range_t whole() { return range_t(0, std::numeric_limits<T>::max()); }

    constexpr bool empty() const { return last < first; }
    constexpr bool isWhole() const { return first == 0 && last == std::numeric_limits<T>::max(); }
    void setEmpty() { first = 1, last = 0; }

    constexpr bool contains(T address) const { return first <= address && address <= last; }
    // An empty range is contained in nothing and contains nothing.
    constexpr bool contains(const range_t& inner) const {
        return !empty() && !inner.empty() && first <= inner.first && inner.last <= last;
    }
    constexpr bool overlaps(const range_t& other) const {
        return !empty() && !other.empty() && first <= other.last && other.first <= last;
    }
    // The overlap of the two ranges, {1, 0} when they do not overlap.
    constexpr range_t intersect(const range_t& other) const {
        if (!overlaps(other)) return range_t();
        return range_t(first > other.first ? first : other.first,
                       last < other.last ? last : other.last);
    }
    // Number of addresses minus one; meaningful only when not empty (the whole space fits).
    constexpr T span() const { return last - first; }

    constexpr bool operator==(const range_t& other) const {
        return first == other.first && last == other.last;
    }
    constexpr bool operator!=(const range_t& other) const { return !(*this == other); }
};

}  // namespace tq
