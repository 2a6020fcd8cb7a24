// The rows of the cache's two debug tables, "Cache Content" (one row per entry) and "Cache
// global monitor" (one row per slot of the global monitor tracker). The framework gives the
// rows; the Orvi layer declares the tables on the component's Orvi instance and serves them,
// through the installer it sets here when its services are installed.
//
// Used on the simulation thread.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/cache/CacheDebugView.h"

namespace orvi {
namespace r0master {
class OrviInstance;
}
}  // namespace orvi

namespace cache {

class gcache_core;

struct content_row {
    uint64_t set = 0;
    uint64_t way = 0;
    bool valid = false;
    bool dirty = false;
    uint64_t shared = 0;
    bool non_secure = false;
    uint64_t address = 0;       // the line's first address, bits 55:0
    std::vector<uint8_t> data;  // the line's bytes
};

struct monitor_row {
    uint64_t master_id = 0;
    bool exclusive = false;
    uint64_t address = 0;  // bits 55:0
    bool non_secure = false;
    uint64_t extent = 0;  // the granule in bytes while exclusive, else 0
};

class debug_table_rows_if {
  public:
    virtual ~debug_table_rows_if() = default;
    virtual uint64_t content_rows() const = 0;
    virtual uint32_t line_length() const = 0;
    virtual content_row content(uint64_t row) const = 0;
    // 0 when the tracker is disabled: the monitor table is not declared.
    virtual uint64_t monitor_rows() const = 0;
    virtual monitor_row monitor(uint64_t row) const = 0;
};

using debug_tables_installer_t = void (*)(orvi::r0master::OrviInstance&, debug_table_rows_if&);
// Set by the Orvi layer; null while it is not there (no tables are declared then).
inline debug_tables_installer_t debug_tables_installer = nullptr;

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
