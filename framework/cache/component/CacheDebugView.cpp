/*
 * Answers debugger and table queries straight from the cache's engine; nothing is kept here, so a
 * new geometry shows in the next call. Entries are numbered set by set, and lookups by index check
 * the range themselves before they touch the RAM. read() starts from an address and a world
 * instead, and copies bytes only when the whole access lies in one held line.
 */
#include "framework/cache/component/CacheDebugView.h"

#include <cstring>

#include "framework/cache/component/CacheBase.h"

namespace cache {

std::pair<uint32_t, uint32_t> cache_debug_view::get_sets_and_ways() const {
    const set_way_geometry& g = cache.core().geometry;
    return {g.sets, g.ways};
}

uint32_t cache_debug_view::get_line_length() const { return cache.core().geometry.line_length; }

bool cache_debug_view::has_line_storage() const { return !cache.zero_size(); }

uint32_t cache_debug_view::get_number_of_entries() const {
    const set_way_geometry& g = cache.core().geometry;
    return g.sets * g.ways;
}

// With 4 ways, set 3 and way 2 make entry 3 * 4 + 2 = 14; get_set_and_way(14) returns 14 / 4 = 3
// and 14 % 4 = 2.
uint32_t cache_debug_view::get_entry_index(uint32_t set, uint32_t way) const {
    const set_way_geometry& g = cache.core().geometry;
    if (set >= g.sets || way >= g.ways) return kNoIndex;
    return set * g.ways + way;
}

std::pair<uint32_t, uint32_t> cache_debug_view::get_set_and_way(uint32_t index) const {
    const set_way_geometry& g = cache.core().geometry;
    if (index >= get_number_of_entries() || g.ways == 0) return {kNoIndex, kNoIndex};
    return {index / g.ways, index % g.ways};
}

std::pair<uint64_t, uint64_t> cache_debug_view::get_entry_tag_and_address(uint32_t index) const {
    if (index >= get_number_of_entries()) return {0, 0};
    const uint64_t tag = cache.core().ram.tag(index);
    // Keeps bits 55:3 of the tag word; the top byte and the low three bits are no part of the
    // address.
    return {tag, tag & 0x00FFFFFFFFFFFFF8ull};
}

line_view cache_debug_view::get_entry_view(uint32_t index) const {
    if (index >= get_number_of_entries()) return {};
    TagAndDataRam& ram = cache.core().ram;
    return {ram.data(index), ram.metadata(index), ram.line_range(index)};
}

bool cache_debug_view::get_cache_state_modelled() const { return cache.cache_state_modelled(); }

bool cache_debug_view::set_cache_state_modelled(bool value) {
    cache.set_cache_state_modelled(value);
    return cache.cache_state_modelled() == value;
}

pv::Tx_Result cache_debug_view::read(uint64_t address, bool non_secure, uint32_t log2_width,
                                     uint32_t beats, uint8_t* buffer) const {
    gcache_core& e = cache.core();
    if (cache.zero_size() || log2_width > 63) return pv::Tx_Result::ABORT;
    const uint64_t tagged =
        (non_secure ? cache_line_tag::NON_SECURE : 0) | (address & cache_line_tag::ADDRESS_56);
    const auto [tag, set] = e.geometry.tag_and_entries(tagged, 0);
    const uint32_t entry = e.find_entry(tag, set);
    if (entry == kNoEntry) return pv::Tx_Result::ABORT;
    // A size that does not fit in 64 bits leaves any line.
    const uint64_t width = uint64_t(1) << log2_width;
    // Dividing avoids the overflow it tests for: log2_width 60 with 32 beats would make 2^65,
    // which wraps to 0, but 2^60 exceeds the quotient 2^59 - 1 and is refused.
    if (beats != 0 && width > ~uint64_t(0) / beats) return pv::Tx_Result::ABORT;
    // Zero beats are checked as one byte, so they still need a held line to answer OK.
    const uint64_t size = beats == 0 ? 1 : width * beats;
    const tagged_range wanted = range_from_start_and_size(tagged, size);
    const tagged_range line = e.ram.line_range(entry);
    if (wanted.last < wanted.first || wanted.first < line.first || wanted.last > line.last)
        return pv::Tx_Result::ABORT;
    if (beats == 0) return pv::Tx_Result::OK;
    std::memcpy(buffer, e.ram.data(entry) + (wanted.first - line.first), size);
    return pv::Tx_Result::OK;
}

}  // namespace cache
