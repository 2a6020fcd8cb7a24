/*
 * Builds the rows of both debug tables on demand: an entry's row joins the view's lookups for one
 * index, a monitor's row the cache's answers for one slot, and nothing is kept between calls.
 */
#include "framework/cache/component/CacheDebugRows.h"

#include "framework/cache/component/CacheBase.h"
#include "framework/cache/engine/GCache.h"

namespace cache {

using namespace cache_line_tag;

// An index past the last entry gives kNoIndex as set and way, clear flags and no bytes.
content_row entry_row(const cache_debug_view& view, uint32_t index) {
    content_row row;
    const auto [set, way] = view.get_set_and_way(index);
    row.set = set;
    row.way = way;
    const auto [tag, address] = view.get_entry_tag_and_address(index);
    row.valid = (tag & VALID) != 0;
    row.dirty = (tag & DIRTY) != 0;
    row.shared = (tag & SHAREABILITY) >> SHAREABILITY_SHIFT;
    row.non_secure = (tag & NON_SECURE) != 0;
    row.address = address;
    const line_view line = view.get_entry_view(index);
    if (line.data && line.range.first <= line.range.last)
        row.data.assign(line.data, line.data + view.get_line_length());
    return row;
}

monitor_row monitor_state(const pv::cache_component& cache, uint32_t slot) {
    monitor_row row;
    if (slot >= cache.get_number_of_monitors()) return row;
    // The address word carries the world in its NON_SECURE bit, so address and security are split
    // from one read.
    const uint64_t address = cache.get_monitor_address(slot);
    row.exclusive = cache.is_monitor_set(slot);
    row.master_id = cache.get_monitor_master_id(slot);
    row.address = address & ADDRESS_56;
    row.non_secure = (address & NON_SECURE) != 0;
    row.extent = row.exclusive ? cache.settings().line_length : 0;
    return row;
}

uint64_t debug_table_rows::monitor_rows() const {
    return global_monitor ? engine_exclusive_monitor::kSlots : 0;
}

}  // namespace cache
