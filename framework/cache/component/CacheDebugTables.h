// The rows of the cache's two debug tables, "Cache Content" (one row per entry) and "Cache
// global monitor" (one row per slot of the global monitor tracker). The framework gives the
// rows; the Orvi layer declares the tables on the component's Orvi instance and serves them,
// through the installer it sets here when its services are installed.
//
// Used on the simulation thread. The Orvi layer sees only this interface, never the cache.
#pragma once

#include <cstdint>
#include <vector>

namespace orvi {
namespace r0master {
class OrviInstance;
}
}  // namespace orvi

namespace cache {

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

}  // namespace cache
