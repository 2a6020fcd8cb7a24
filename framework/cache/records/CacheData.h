// The representation every part of the cache engine reads and writes: the tag word of an
// entry, the tag of a request, the set/way geometry, entry ranges, line ranges and the record
// kept beside each entry.
//
// Tags and tagged addresses carry the non-secure flag in bit 63; every comparison of them is
// unsigned, so the non-secure space orders above the secure one.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/pv/bus/TaggedRange.h"
#include "framework/pv/bus/TransactionAttributes.h"

namespace cache {

// Bits of the 64-bit tag word of an entry (`cache_line_tag`).
namespace cache_line_tag {
constexpr uint64_t VALID = 1ull << 0;
constexpr uint64_t UNIQUE = 1ull << 1;
constexpr uint64_t DIRTY = 1ull << 2;
constexpr uint64_t INNER_HITTABLE = 1ull << 56;
constexpr uint64_t OUTER_HITTABLE = 1ull << 57;
constexpr uint32_t SHAREABILITY_SHIFT = 58;
constexpr uint64_t SHAREABILITY = 3ull << SHAREABILITY_SHIFT;
constexpr uint64_t READ_MONITORED = 1ull << 60;
constexpr uint64_t WRITE_MONITORED = 1ull << 61;
constexpr uint64_t MONITOR_BITS = READ_MONITORED | WRITE_MONITORED;
constexpr uint64_t PREFETCHED = 1ull << 62;
constexpr uint64_t NON_SECURE = 1ull << 63;
// Security state and line address: what a lookup compares.
constexpr uint64_t LINE_KEY = 0x80fffffffffffff8ull;
constexpr uint64_t MATCH_MASK = LINE_KEY | VALID;
// What a hit must also agree in: hittable hints and shareability.
constexpr uint64_t ATTRIBUTE_KEY = 0x8ffffffffffffff8ull;
constexpr uint64_t ADDRESS_56 = 0x00ffffffffffffffull;
}  // namespace cache_line_tag

constexpr uint32_t kNoEntry = 0xffffffffu;
// The number of upstream ports a line can record direct-access grants for.
constexpr uint32_t kRoutingSlots = 48;
// The largest line a pooled record can carry, and the smallest the cache accepts (bits 0-2 of
// a tag are state, never address).
constexpr uint32_t kMaxLineLength = 2048;
constexpr uint32_t kMinLineLength = 8;

// A pair of inclusive 32-bit entry indices; empty is {1, 0}.
struct entry_range {
    uint32_t first = 1;
    uint32_t last = 0;

    constexpr bool empty() const { return last < first; }
    constexpr uint64_t packed() const { return uint64_t(last) << 32 | first; }
    static constexpr entry_range from_bounds(uint32_t first, uint32_t last) {
        return last < first ? entry_range{} : entry_range{first, last};
    }
    static constexpr entry_range from_start_and_count(uint32_t first, uint32_t count) {
        if (count == 0) return {};
        const uint32_t last = first + count - 1;
        return last < first ? entry_range{} : entry_range{first, last};
    }
    constexpr bool operator==(const entry_range& o) const {
        return first == o.first && last == o.last;
    }
};

// The range of a line from a tag word or tagged address: state and attribute bits never
// reach the range, the security bit always does.
constexpr tagged_range range_of_tag(uint32_t line_offset_mask, uint64_t tag) {
    const uint64_t first = tag & cache_line_tag::LINE_KEY;
    return {first, first | line_offset_mask};
}

// Keeps bit 63 of the start and wraps within 56 bits; a wrapped or zero-sized range is empty.
constexpr tagged_range range_from_start_and_size(uint64_t start, uint64_t size) {
    if (size == 0) return {};
    const uint64_t end = (((start + size - 1) ^ start) & cache_line_tag::ADDRESS_56) ^ start;
    return end < start ? tagged_range{} : tagged_range{start, end};
}

// The tagged address of a request: the non-secure attribute in bit 63 over a 56-bit address.
constexpr uint64_t tagged_address(uint64_t address, uint32_t flags) {
    return ((flags & pv::TransactionAttributes::NON_SECURE) ? cache_line_tag::NON_SECURE : 0) |
           (address & cache_line_tag::ADDRESS_56);
}

// Geometry of the sets and ways. Fields in the order the engine's debug views read them.
struct set_way_geometry {
    uint32_t line_offset_mask = 0;
    uint32_t set_shift = 0;
    uint32_t set_mask = 0;
    uint32_t ways = 0;
    uint32_t sets = 0;
    uint32_t line_length = 0;

    // Sets need not be a power of two: the mask covers the next power of two above and the
    // indices past the last set fold back (once) onto the lowest ones.
    void configure(uint32_t line_length, uint32_t sets, uint32_t ways);

    uint32_t set_of(uint64_t address) const {
        uint32_t s = (uint32_t(address) & set_mask) >> set_shift;
        if (s >= sets) s -= sets;
        return s;
    }
    entry_range entries_of_set(uint32_t set) const {
        if (ways == 0) return {};
        const uint64_t first = uint64_t(set) * ways;
        const uint64_t last = first + ways - 1;
        if (last > 0xffffffffull) return {};
        return {uint32_t(first), uint32_t(last)};
    }
    entry_range entries_of(uint64_t address) const { return entries_of_set(set_of(address)); }

    // The tag of a request and the entries of its set. `tagged` carries the security state in
    // bit 63 already; the flags give the hittable hints and shareability.
    std::pair<uint64_t, entry_range> tag_and_entries(uint64_t tagged, uint32_t flags) const {
        uint64_t tag = (tagged & cache_line_tag::NON_SECURE) |
                       (tagged & ~uint64_t(line_offset_mask) & cache_line_tag::ADDRESS_56);
        if (flags & 0xcu) tag |= cache_line_tag::INNER_HITTABLE;
        if (flags & 0xc0u) tag |= cache_line_tag::OUTER_HITTABLE;
        tag |= uint64_t((flags >> 8) & 3u) << cache_line_tag::SHAREABILITY_SHIFT;
        return {tag, entries_of(tagged)};
    }
    std::pair<uint64_t, entry_range> tag_and_entries(const pv::TransactionAttributes& attributes,
                                                     uint64_t address) const {
        return tag_and_entries(tagged_address(address, attributes.flags), attributes.flags);
    }
};

// The record kept beside each entry.
struct entry_side_record {
    void* page_attributes = nullptr;  // the line's reference in the mixed-attribute page map
    pv::TransactionAttributes install_attributes{};
    uint32_t mismatch_flags = 0;
    uint8_t write_permission_granted = 0;
    uint8_t read_routing_recorded = 0;
    uint8_t write_routing_recorded = 0;
    uint64_t routing_decisions[kRoutingSlots] = {};
};

// The engine's memory-attribute policy: what the sized policy sets may cache and allocate.
// Each mask is indexed by the 4-bit memory type of an access.
struct attribute_policy_t {
    bool is_inner_cacheable = true;
    bool supports_wa = true;
    bool supports_ra = true;
    bool supports_wb = true;
    bool supports_wt = false;
    bool ignore_allocation_hints_for_writes = false;
    bool ignore_allocation_hints_for_reads = false;
    bool is_always_buffered = false;
    bool is_always_write_through = false;
    bool ignore_abort_on_wa = false;
    bool imprecise_abort_on_wa = false;
    bool allocate_excl_wt_read = false;
    uint16_t cacheable_mask = 0;
    uint16_t read_allocate_mask = 0;
    uint16_t exclusive_read_allocate_mask = 0;
    uint16_t write_allocate_mask = 0;
    uint16_t write_through_mask = 0;

    void update_masks();
};

}  // namespace cache
