// The rows of the cache's debug tables and its debug registers, read from the engine: one
// entry's set, way, state, address and bytes, and one monitor slot's state.
//
// Used on the simulation thread.
#pragma once

#include <cstdint>

#include "framework/cache/CacheDebugTables.h"
#include "framework/cache/CacheDebugView.h"

namespace cache {

class gcache_core;

// Entry `index` of the cache (an index below its sets x ways).
content_row entry_row(const cache_debug_view& view, uint32_t index);
// Slot `slot` of the engine's exclusive monitor.
monitor_row monitor_state(const gcache_core& engine, uint32_t slot);

class debug_table_rows : public debug_table_rows_if {
  public:
    debug_table_rows(pv::cache_component& cache, const gcache_core& engine, bool global_monitor)
        : view(cache), engine(engine), global_monitor(global_monitor) {}

    uint64_t content_rows() const override { return view.get_number_of_entries(); }
    uint32_t line_length() const override { return view.get_line_length(); }
    content_row content(uint64_t row) const override { return entry_row(view, uint32_t(row)); }
    uint64_t monitor_rows() const override;
    monitor_row monitor(uint64_t row) const override {
        return monitor_state(engine, uint32_t(row));
    }

  private:
    cache_debug_view view;
    const gcache_core& engine;
    bool global_monitor;
};

}  // namespace cache
