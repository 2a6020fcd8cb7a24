// The MPAM cache component and its creator. The component is the sized or the zero-size cache
// over the MPAM engine; a malformed output_attributes does not stop it: the message is printed
// at the first reset and every transaction carries the zero label.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/cache/component/CacheBase.h"
#include "framework/cache/mpam/MpamCache.h"

namespace MPAMCache {

class mpam_component_layer {
  public:
    explicit mpam_component_layer(mpam_cache_engine& engine)
        : mpam(&engine), output_attributes_message(engine.take_output_attributes_message()) {}
    mpam_cache_engine& mpam_engine() { return *mpam; }
    const std::string& pending_output_attributes_message() const {
        return output_attributes_message;
    }

  protected:
    // Once: "<instance>: <message>" as one error message, then the message is gone.
    void report_output_attributes(tq::Component& c);

  private:
    mpam_cache_engine* mpam;
    std::string output_attributes_message;
};

template <class Engine>
class MPAMZeroAndNonZeroCache : public PVCache::ZeroAndNonZeroCache<Engine>,
                                public mpam_component_layer {
  public:
    // The MPAM layer finds its engine in the shell, which owns it by then.
    MPAMZeroAndNonZeroCache(const pv::cache_component::arguments& args,
                            std::unique_ptr<mpam_cache_engine> engine,
                            bool ignore_local_dvm_messages)
        : PVCache::ZeroAndNonZeroCache<Engine>(args, std::move(engine), ignore_local_dvm_messages),
          mpam_component_layer(static_cast<mpam_cache_engine&>(*this->assembly)) {}

  protected:
    void resetHook(int level) override {
        report_output_attributes(*this);
        PVCache::ZeroAndNonZeroCache<Engine>::resetHook(level);
    }
};

using mpam_cache = MPAMZeroAndNonZeroCache<cache::GCache<my_mpam_cache_policies>>;
using zero_mpam_cache = MPAMZeroAndNonZeroCache<cache::GCache<my_zero_mpam_cache_policies>>;

// Sets or ways 0 give the zero-size component (one set of one way). The output locations may be
// null; a zero-size component leaves the debug-interface location untouched. Refused settings
// throw std::invalid_argument and build nothing.
std::unique_ptr<pv::cache_component> create_mpam_cache(
    const std::string& name, tq::SimulationContext* context, uint32_t sets, uint32_t ways,
    uint32_t line_length, bool cache_state_modelled, bool ignore_local_dvm_messages,
    std::bitset<256> downstream_snoop_channels, uint32_t upstream_ports, uint32_t downstream_ports,
    const tq::Params& params, pv::CacheBase_SKIV** debug_interface,
    cache_portion_partition_control_if** partition_control,
    cache_storage_usage_monitor_control_if** monitor_control);

}  // namespace MPAMCache
