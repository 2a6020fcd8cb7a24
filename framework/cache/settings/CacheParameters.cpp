#include "framework/cache/settings/CacheParameters.h"

#include <cstdlib>
#include <stdexcept>

#include "framework/cache/records/CacheData.h"
#include "framework/pv/bus/HazardChecker.h"
#include "framework/tq/param/ParameterGetters.h"

namespace cache {

const char* const kMpamCacheVersion = "11.8.59";
const char* const kMpamCacheDescription = "L3 Cache";
const char* const kMpamCacheCategory = "Bus";
const char* const kOrviComponentName = "PVCache";

namespace {

constexpr uint32_t B = ksnapi::SKIV_PARAM_BOOL, I = ksnapi::SKIV_PARAM_INT,
                   S = ksnapi::SKIV_PARAM_STRING;
constexpr int64_t U32 = 0xFFFFFFFF, NO_LIMIT = -1;

const char* const kPhantomText =
    "Number of phantom entries in the cache. Phantom entries are used by certain cache "
    "operations to hold temporary data. Usually this should be left at the default value which "
    "is safe for all systems containing up to 32 masters.";
const char* const kReadAccessText =
    "Timing annotation latency for read accesses given in ticks per access (based on the size "
    "of read_bus_width_in_bytes). If this parameter is non-zero, per-access latencies will be "
    "used instead of per-byte even if read_latency is set. This is only used when "
    "cache_state_modelled=true";
const char* const kWriteAccessText =
    "Timing annotation latency for write accesses given in ticks per access (based on the size "
    "of write_bus_width_in_bytes). If this parameter is non-zero, per-access latencies will be "
    "used instead of per-byte even if write_latency is set. This is only used when "
    "cache_state_modelled=true";
const char* const kCmoText =
    "When a Cache Maintenance Operation received Dirty data from a snoop request then it has "
    "to write it downstream.  This describes what attributes to use:-\n"
    "    0 -- use WriteThrough (recommended by Ovex)\n"
    "    1 -- use model-only extensions to the snoop response to use the real attributes (not "
    "available in SystemC)\n"
    "    2 -- use WriteBack";
const char* const kDomainText =
    "If there are a set of caches that treat non-shared as shared then all of those caches "
    "should have bitmap_of_upstream_ports_that_treat_non_shared_as_shared set and those caches "
    "that represent the boundary of where shared should be converted back to non-shared should "
    "have bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared set for "
    "the appropriate downstream ports.";
#define QN_LATENCY_TEXT(what) \
    "Timing annotation latency for " what ". This is only used when cache_state_modelled=true"

std::vector<ksnapi::SKIVParameterInfo_t> make_pvcache_table() {
    return {
        {1, "number_of_sets", I, "Number of sets", 0, 1, U32, 2},
        {2, "number_of_ways", I, "Number of ways", 0, 1, U32, 2},
        {3, "cache_line_length_in_bytes", I, "Number of bytes in a cache line", 0, 8, U32, 8},
        {4, "allow_prefetch_responses", B, "Allow prefetch responses.", 0, 0, 1, 1},
        {5, "cache_state_modelled", B, "Model the cache state.", 1, 0, 1, 1},
        {6, "ignore_local_dvm_messages", B, "Ignore local DVM messages passed to us.", 0, 0, 1, 0},
        {7, "percent_of_stexes_to_fail", I,
         "The percent of store-exclusives to fail, even if they might have passed.", 0, 0, 99, 0},
        {8, "bitmap_of_downstream_ports_with_a_snoop_channel", I,
         "Bitmap of which downstream ports have a snoop channel.  Thus ACE-Lite ports do not "
         "have a snoop channel, neither do I-side caches.",
         0, 0, U32, U32},
        {9, "reentrancy_support", S, simple_hazard_checker::kParameterDescription, 0, 0, 0, 0,
         "env"},
        {10, "number_of_phantom_entries", I, kPhantomText, 0, 1, U32, 32},
        {11, "read_latency", I, QN_LATENCY_TEXT("read accesses given in ticks per byte accessed"),
         0, 0, NO_LIMIT, 0},
        {12, "write_latency", I, QN_LATENCY_TEXT("write accesses given in ticks per byte accessed"),
         0, 0, NO_LIMIT, 0},
        {13, "snoop_data_transfer_latency", I,
         QN_LATENCY_TEXT(
             "received snoop accesses that perform a data transfer given in ticks per byte "
             "accessed"),
         0, 0, NO_LIMIT, 0},
        {14, "snoop_issue_latency", I,
         QN_LATENCY_TEXT("snoop accesses issued by this cache in total ticks"), 0, 0, NO_LIMIT, 0},
        {15, "cache_maintenance_latency", I,
         QN_LATENCY_TEXT("cache maintenance operations received by this cache in total ticks"), 0,
         0, NO_LIMIT, 0},
        {16, "read_access_latency", I, kReadAccessText, 0, 0, NO_LIMIT, 0},
        {17, "write_access_latency", I, kWriteAccessText, 0, 0, NO_LIMIT, 0},
        {18, "read_bus_width_in_bytes", I,
         "Read bus width in bytes used to calculate per-access timing annotations", 0, 1, U32, 8},
        {19, "write_bus_width_in_bytes", I,
         "Write bus width in bytes used to calculate per-access timing annotations", 0, 1, U32, 8},
        {20, "cmo_eviction_attributes_policy", I, kCmoText, 0, 0, 2, 0},
        {21, "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared", I,
         kDomainText, 0, 0, NO_LIMIT, 0},
        {22, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared", I, kDomainText, 0, 0,
         NO_LIMIT, 0},
    };
}

uint32_t checked(const char* name, uint64_t value, uint64_t minimum, uint64_t maximum) {
    if (value < minimum || value > maximum)
        throw std::invalid_argument(std::string("PVCache: parameter ") + name + " = " +
                                    std::to_string(value) + " is outside " +
                                    std::to_string(minimum) + ".." + std::to_string(maximum));
    return uint32_t(value);
}

}  // namespace

const std::vector<ksnapi::SKIVParameterInfo_t>& pvcache_parameter_table() {
    static const std::vector<ksnapi::SKIVParameterInfo_t> table = make_pvcache_table();
    return table;
}

const std::vector<ksnapi::SKIVParameterInfo_t>& mpamcache_parameter_table() {
    static const std::vector<ksnapi::SKIVParameterInfo_t> table = {
        {1, "cache_state_modelled", B, "Model the cache state.", 1, 0, 1, 0}};
    return table;
}

uint64_t readParameterU64(const tq::Params& params, const std::string& name, uint64_t value) {
    std::string text;
    if (!params[name].get(text)) return value;
    return std::strtoull(text.c_str(), nullptr, 0);
}

uint32_t readParameterU32(const tq::Params& params, const std::string& name, uint32_t value) {
    return uint32_t(readParameterU64(params, name, value));
}

std::bitset<256> parse_squash_bitmap(const std::string& text) {
    const size_t n = text.size() < 256 ? text.size() : 256;
    std::bitset<256> bits;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '0' && c != '1') throw std::invalid_argument("invalid bitset<N> char");
        if (c == '1') bits.set(n - 1 - i);
    }
    return bits;
}

construction_settings construction_settings::read(uint32_t sets, uint32_t ways,
                                                  uint32_t line_length, const tq::Params& params) {
    construction_settings s;
    s.zero_size = uint64_t(sets) * ways == 0;
    s.sets = s.zero_size ? 1 : sets;
    s.ways = s.zero_size ? 1 : ways;
    if (line_length < kMinLineLength || line_length > kMaxLineLength ||
        (line_length & (line_length - 1)) != 0)
        throw std::invalid_argument(
            "PVCache: parameter cache_line_length_in_bytes = " + std::to_string(line_length) +
            " is not a power of two in " + std::to_string(kMinLineLength) + ".." +
            std::to_string(kMaxLineLength));
    s.line_length = line_length;
    if (uint64_t(sets) * ways > 0xFFFFFFFFull)
        throw std::invalid_argument("PVCache: " + std::to_string(sets) + " sets x " +
                                    std::to_string(ways) +
                                    " ways is more entries than 32 bits can count");
    s.number_of_phantom_entries =
        checked("number_of_phantom_entries",
                readParameterU32(params, "number_of_phantom_entries", 32), 1, 0xFFFFFFFF);
    if (uint64_t(s.sets) * s.ways + s.number_of_phantom_entries > 0xFFFFFFFFull)
        throw std::invalid_argument("PVCache: " + std::to_string(uint64_t(s.sets) * s.ways) +
                                    " entries and " + std::to_string(s.number_of_phantom_entries) +
                                    " phantom entries are more than 32 bits can count");
    // A zero-size cache injects no store-exclusive failures: it never reads the percentage.
    if (!s.zero_size)
        s.percent_of_stexes_to_fail =
            checked("percent_of_stexes_to_fail",
                    readParameterU32(params, "percent_of_stexes_to_fail", 0), 0, 99);
    s.cmo_eviction_attributes_policy =
        checked("cmo_eviction_attributes_policy",
                readParameterU32(params, "cmo_eviction_attributes_policy", 0), 0, 2);
    s.squash_memory_types = parse_squash_bitmap(
        tq::getStringParameter(params, "squash_memory_type_to_non_cacheable_bitmap", "0"));
    s.squash_inner_wt_outer_wt_ports =
        readParameterU64(params, "squash_innerWTouterWT_to_non_cacheable_bitmap", 0);
    s.reentrancy_support = tq::getStringParameter(params, "reentrancy_support", "");
    s.enable_logger = tq::getBoolParameter(params, "enable_logger", false);
    s.enable_global_monitor_registers_and_tracker =
        tq::getBoolParameter(params, "enable_global_monitor_registers_and_tracker", false);
    s.exclusive_monitor_match_access_width =
        tq::getBoolParameter(params, "exclusive_monitor_match_access_width", false);
    s.exclusive_monitor_clear_on_atomic_from_same_master =
        tq::getBoolParameter(params, "exclusive_monitor_clear_on_atomic_from_same_master", true);
    s.exclusive_monitor_clear_on_store_from_same_master =
        tq::getBoolParameter(params, "exclusive_monitor_clear_on_store_from_same_master", false);
    s.exclusive_monitor_clear_on_stex_address_mismatch =
        tq::getBoolParameter(params, "exclusive_monitor_clear_on_stex_address_mismatch", true);
    s.exclusive_monitor_clear_on_stex_success =
        tq::getBoolParameter(params, "exclusive_monitor_clear_on_stex_success", true);
    s.disable_runtime_params = tq::getBoolParameter(params, "disable_runtime_params", false);
    s.allow_prefetch_responses = tq::getBoolParameter(params, "allow_prefetch_responses", true);
    return s;
}

}  // namespace cache
