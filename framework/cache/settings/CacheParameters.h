// The cache's published parameter tables and the construction settings it reads from the
// parameter bag, checked before anything is built.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/tq/param/Params.h"
#include "host/SKIVRecords.h"

namespace cache {

// "PVCache" (22 entries) and "MPAMCache" (one entry), in id order.
const std::vector<ksnapi::SKIVParameterInfo_t>& pvcache_parameter_table();
const std::vector<ksnapi::SKIVParameterInfo_t>& mpamcache_parameter_table();
extern const char* const kMpamCacheVersion;      // "11.8.59"
extern const char* const kMpamCacheDescription;  // "L3 Cache"
extern const char* const kMpamCacheCategory;     // "Bus"
extern const char* const kOrviComponentName;     // "PVCache", for every kind of cache

// The rightmost character is bit 0; only the first 256 characters count. Anything but '0'
// and '1' throws std::invalid_argument("invalid bitset<N> char").
std::bitset<256> parse_squash_bitmap(const std::string& text);

// A present parameter's text as an unsigned number, its base from the text (leading blanks and a
// sign accepted, parsing stops at the first character that is no digit; no digits read 0);
// the default when absent.
uint32_t readParameterU32(const tq::Params& params, const std::string& name, uint32_t value);
uint64_t readParameterU64(const tq::Params& params, const std::string& name, uint64_t value);

// What the component takes from its creator and its bag. Refused settings throw
// std::invalid_argument naming the parameter, its value and the accepted range.
struct construction_settings {
    uint32_t sets = 0;
    uint32_t ways = 0;
    uint32_t line_length = 0;
    bool zero_size = false;  // built as one set of one way that never allocates
    uint32_t number_of_phantom_entries = 32;
    uint32_t percent_of_stexes_to_fail = 0;
    uint32_t cmo_eviction_attributes_policy = 0;
    std::bitset<256> squash_memory_types;
    uint64_t squash_inner_wt_outer_wt_ports = 0;
    std::string reentrancy_support;
    bool enable_logger = false;
    bool enable_global_monitor_registers_and_tracker = false;
    bool exclusive_monitor_match_access_width = false;
    bool exclusive_monitor_clear_on_atomic_from_same_master = true;
    bool exclusive_monitor_clear_on_store_from_same_master = false;
    bool exclusive_monitor_clear_on_stex_address_mismatch = true;
    bool exclusive_monitor_clear_on_stex_success = true;
    bool disable_runtime_params = false;
    // 0 keeps the cache from handing out direct access to its lines.
    bool allow_prefetch_responses = true;

    static construction_settings read(uint32_t sets, uint32_t ways, uint32_t line_length,
                                      const tq::Params& params);
};

}  // namespace cache
