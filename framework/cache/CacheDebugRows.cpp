/*
 * Copies the state of one cache entry or one exclusive monitor slot into a row of plain values,
 * masking tagged words apart into address and state flags.
 */
#include "framework/cache/CacheDebugRows.h"

#include "framework/cache/GCache.h"

namespace cache {

using namespace cache_line_tag;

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
    // A null pointer or an empty range leaves the row's bytes empty; otherwise the whole line is
    // copied, even if the range covers less.
    if (line.data && line.range.first <= line.range.last)
        row.data.assign(line.data, line.data + view.get_line_length());
    return row;
}

monitor_row monitor_state(const gcache_core& engine, uint32_t slot) {
    monitor_row row;
    // Past the last slot the default row is returned, before the index reaches the lookup or the
    // shift.
    if (slot >= engine_exclusive_monitor::kSlots) return row;
    const engine_exclusive_monitor::slot_t& s = engine.monitor.slot(slot);
    row.master_id = s.master_id;
    // One bit per slot: with a mask of 0b0100, slot 2 gives 1 and slot 1 gives 0.
    row.exclusive = (engine.monitor.slots_in_use() >> slot) & 1;
    row.address = s.range.first & ADDRESS_56;
    row.non_secure = (s.range.first & NON_SECURE) != 0;
    row.extent = row.exclusive ? engine.monitor.granule_size : 0;
    return row;
}

uint64_t debug_table_rows::monitor_rows() const {
    return global_monitor ? engine_exclusive_monitor::kSlots : 0;
}

}  // namespace cache
