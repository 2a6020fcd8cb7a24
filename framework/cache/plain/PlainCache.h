// The plain caches: the cache engine over policy sets without cache-portion partitioning and
// without storage-usage monitors, its assembly, and the creation code the "PVCache" and
// "PVCache64" factories share.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/cache/component/CacheBase.h"
#include "framework/cache/engine/EngineAssembly.h"
#include "framework/cache/engine/GCache.h"

namespace cache {

// Every way the lockdown leaves is a candidate; the engine's rotating selector and lockdown
// mask are the whole policy.
struct simple_eviction_policy {
    uint32_t requested_ways(const pv::TransactionAttributes&) const { return ~0u; }
};

// The engine's counters and trace sources without a storage-usage link: allocating and
// invalidating a line count nothing further.
struct plain_statistics_policy {
    void count_line(const pv::TransactionAttributes&) {}
    void uncount_line(const pv::TransactionAttributes&) {}
};

}  // namespace cache

namespace PVCache {

struct my_cache_policies {
    static constexpr bool zero_size = false;
    using eviction_policy = cache::simple_eviction_policy;
    using statistics_policy = cache::plain_statistics_policy;
};

struct my_zero_cache_policies {
    static constexpr bool zero_size = true;
    using eviction_policy = cache::simple_eviction_policy;
    using statistics_policy = cache::plain_statistics_policy;
};

using pv_cache = ZeroAndNonZeroCache<cache::GCache<my_cache_policies>>;
using zero_pv_cache = ZeroAndNonZeroCache<cache::GCache<my_zero_cache_policies>>;

class plain_cache_engine : public cache::owned_engine_assembly {
  public:
    // Sets or ways 0 give the zero-size engine of one set of one way. Refused settings throw
    // std::invalid_argument and build nothing.
    static std::unique_ptr<plain_cache_engine> create(const std::string& name, uint32_t sets,
                                                      uint32_t ways, uint32_t line_length,
                                                      const tq::Params& params);

  private:
    plain_cache_engine() = default;
};

// A plain cache of the given component type ("PVCache" or "PVCache64"); its run-time
// parameters come from the "PVCache" description either way. Sets or ways 0 give the
// zero-size cache (one set of one way), which leaves `debug_interface` untouched; it may be
// null. Refused settings throw std::invalid_argument and build nothing.
std::unique_ptr<pv::cache_component> create_cache_worker(
    const std::string& name, const std::string& component_type, tq::SimulationContext* context,
    uint32_t sets, uint32_t ways, uint32_t line_length, bool cache_state_modelled,
    bool ignore_local_dvm_messages, const std::bitset<256>& downstream_snoop_channels,
    uint32_t upstream_ports, uint32_t downstream_ports, const tq::Params& params,
    pv::CacheBase_SKIV** debug_interface);

// A "PVCache" cache.
std::unique_ptr<pv::cache_component> create_pv_cache(
    const std::string& name, tq::SimulationContext* context, uint32_t sets, uint32_t ways,
    uint32_t line_length, bool cache_state_modelled, bool ignore_local_dvm_messages,
    const std::bitset<256>& downstream_snoop_channels, uint32_t upstream_ports,
    uint32_t downstream_ports, const tq::Params& params, pv::CacheBase_SKIV** debug_interface);

}  // namespace PVCache
