// The rows of the cache's debug tables and its debug registers: one entry's set, way, state,
// address and bytes, read from the engine, and one monitor's state, read from the monitor the
// cache uses (the engine's tracker while it models its state, else the monitor of the traffic
// it routes around itself).
//
// Used on the simulation thread.
#pragma once

#include <cstdint>

#include "framework/cache/component/CacheDebugTables.h"
#include "framework/cache/component/CacheDebugView.h"

namespace cache {

class gcache_core;

// Entry `index` of the cache (an index below its sets x ways).
content_row entry_row(const cache_debug_view& view, uint32_t index);
// Monitor `slot` as the cache's monitor view shows it.
monitor_row monitor_state(const pv::cache_component& cache, uint32_t slot);

class debug_table_rows : public debug_table_rows_if {
  public:
    debug_table_rows(pv::cache_component& cache, bool global_monitor)
        : view(cache), cache(cache), global_monitor(global_monitor) {}

    uint64_t content_rows() const override { return view.get_number_of_entries(); }
    uint32_t line_length() const override { return view.get_line_length(); }
    content_row content(uint64_t row) const override { return entry_row(view, uint32_t(row)); }
    uint64_t monitor_rows() const override;
    monitor_row monitor(uint64_t row) const override { return monitor_state(cache, uint32_t(row)); }

  private:
    cache_debug_view view;
    const pv::cache_component& cache;
    bool global_monitor;
};

}  // namespace cache
