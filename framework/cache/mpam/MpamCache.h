// The MPAM cache engine as its creator assembles it: the sized or the zero-size engine over
// the MPAM policy sets, the output_attributes transform, the portion tables and the
// storage-usage monitors, configured from the creator's geometry and the parameter bag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/cache/engine/EngineAssembly.h"
#include "framework/cache/engine/GCache.h"
#include "framework/cache/mpam/MpamPolicies.h"
#include "framework/cache/settings/CacheParameters.h"

namespace MPAMCache {

struct my_mpam_cache_policies {
    static constexpr bool zero_size = false;
    using eviction_policy = partition_eviction_policy;
    using statistics_policy = storage_usage_statistics_policy;
};

struct my_zero_mpam_cache_policies {
    static constexpr bool zero_size = true;
    using eviction_policy = partition_eviction_policy;
    using statistics_policy = storage_usage_statistics_policy;
};

class mpam_cache_engine : public cache::owned_engine_assembly {
  public:
    // Sets or ways 0 give the zero-size engine of one set of one way. Refused settings throw
    // std::invalid_argument and build nothing.
    static std::unique_ptr<mpam_cache_engine> create(const std::string& name, uint32_t sets,
                                                     uint32_t ways, uint32_t line_length,
                                                     const tq::Params& params);

    cache_portion_partition_control_if& portions() { return *eviction; }
    cache_storage_usage_monitor_control_if& monitors() { return *statistics; }
    partition_eviction_policy& eviction_policy() { return *eviction; }
    storage_usage_statistics_policy& statistics_policy() { return *statistics; }
    const mpam_attribute_transform_t& transform() const { return transform_; }
    // The error of a refused output_attributes, kept until the first reset prints it.
    const std::string& output_attributes_message() const { return message; }
    std::string take_output_attributes_message() { return std::move(message); }
    uint32_t cpbm_width(uint8_t security) const { return widths[security & 1]; }

  private:
    mpam_cache_engine() = default;
    template <class Engine>
    void assemble(std::unique_ptr<Engine> e);
    uint32_t count_lines(bool ns, uint32_t partid, bool match_partid, uint32_t pmg, bool match_pmg);

    std::string message;
    mpam_attribute_transform_t transform_;
    uint32_t widths[2] = {};
    partition_eviction_policy* eviction = nullptr;
    storage_usage_statistics_policy* statistics = nullptr;
};

}  // namespace MPAMCache
