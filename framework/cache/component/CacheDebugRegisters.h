// The cache's debug registers: group INFO selects an entry through CACHE_SEL and returns its
// set and way, state, address and line bytes; one GLOBAL_MONITOR_m group per slot of the
// global monitor tracker shows that monitor's master, state, address, security and extent.
//
// CACHE_SEL: bits 63:60 the method (0 ByIndex, 1 BySetWay). ByIndex takes the entry index from
// bits 59:0; BySetWay takes the set from bits 31:0 and the way from bits 59:32, the layout
// CACHE_RET_INDEX returns them in.
//
// Register ids: INFO 0 to 5 and 6 + n for CACHE_RET_DATA_n; the monitor registers are
// kMonitorIdBase + 5m + k, apart from the INFO ids, because the register table keys the
// fields of a register by its id.
//
// Used on the simulation thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/cache/component/CacheDebugView.h"

namespace tq {
class SKIVBase;
}

namespace cache {

class gcache_core;

class debug_register_groups {
  public:
    enum InfoId : uint32_t {
        CACHE_INFO = 0,
        CACHE_SEL = 1,
        CACHE_RET_INDEX = 2,
        CACHE_RET_TAG = 3,
        RESERVED = 4,
        CACHE_RET_PADDR = 5,
        CACHE_RET_DATA_0 = 6,
    };
    static constexpr uint32_t kMonitorIdBase = 0x1000;
    static constexpr uint32_t kMonitorRegisters = 5;
    static constexpr uint32_t kByIndex = 0;
    static constexpr uint32_t kBySetWay = 1;

    // Status codes of a refused access.
    static constexpr uint32_t kOk = 0;
    static constexpr uint32_t kUnknownRegister = 1;
    static constexpr uint32_t kUnknownMethod = 2;
    static constexpr uint32_t kRefused = 3;

    debug_register_groups(pv::cache_component& cache, bool global_monitor);
    debug_register_groups(const debug_register_groups&) = delete;
    debug_register_groups& operator=(const debug_register_groups&) = delete;

    // Declares INFO for a cache with line storage, then the monitor groups when the tracker is
    // enabled. The names handed to the table live as long as this object.
    void declare(tq::SKIVBase& skiv);

    // The register handlers: a status and the value in words[0]; the side-effects flag changes
    // nothing (reading has none, a CACHE_SEL write always selects).
    uint32_t read_info(uint32_t id, uint64_t* words, bool side_effects = true);
    uint32_t write_info(uint32_t id, const uint64_t* words, bool side_effects = true);
    uint32_t read_monitor(uint32_t id, uint64_t* words, bool side_effects = true);
    uint32_t write_monitor(uint32_t id, const uint64_t* words, bool side_effects = true);
    // Selects entry `index`: kRefused (only CACHE_RET_TAG cleared) when it is not an entry.
    uint32_t select_entry(uint32_t index);

    uint32_t monitor_count() const;
    uint32_t data_words() const { return uint32_t(data.size()); }

  private:
    cache_debug_view view;
    const pv::cache_component& cache;
    bool global_monitor;
    uint64_t cache_sel = 0;
    uint64_t ret_index = 0;
    uint64_t ret_tag = 0;
    uint64_t reserved = 0;
    uint64_t ret_paddr = 0;
    std::vector<uint64_t> data;
    std::deque<std::string> names;
};

}  // namespace cache
