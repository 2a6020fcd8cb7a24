/*
 * Builds the plain cache in two layers: an engine assembly that owns a GCache, and the component
 * wrapped around it. create_pv_cache fills in the component type and forwards to
 * create_cache_worker, which gathers the component arguments, has plain_cache_engine::create read
 * the settings and install an engine, and hands both to cache::create_component. The zero-size
 * choice is made once from the settings, and the installed engine must be one that the pv_cache or
 * zero_pv_cache wrapper is written for.
 */
#include "framework/cache/plain/PlainCache.h"

#include "framework/cache/component/CacheCreation.h"

namespace PVCache {

std::unique_ptr<plain_cache_engine> plain_cache_engine::create(const std::string& name,
                                                               uint32_t sets, uint32_t ways,
                                                               uint32_t line_length,
                                                               const tq::Params& params) {
    // The constructor is private, so std::make_unique could not reach it; the result goes straight
    // into a unique_ptr, which frees the half-built assembly if reading the settings throws.
    std::unique_ptr<plain_cache_engine> p(new plain_cache_engine);
    p->settings_ = cache::construction_settings::read(sets, ways, line_length, params);
    p->percent_of_stexes_to_fail = p->settings_.percent_of_stexes_to_fail;
    // Asked only after settings_ has been filled. The policy set is a template argument, so each
    // branch instantiates its own GCache type and the choice cannot change later.
    if (p->zero_size())
        p->install(std::make_unique<cache::GCache<my_zero_cache_policies>>(name));
    else
        p->install(std::make_unique<cache::GCache<my_cache_policies>>(name));
    return p;
}

std::unique_ptr<pv::cache_component> create_cache_worker(
    const std::string& name, const std::string& component_type, tq::SimulationContext* context,
    uint32_t sets, uint32_t ways, uint32_t line_length, bool cache_state_modelled,
    bool ignore_local_dvm_messages, const std::bitset<256>& downstream_snoop_channels,
    uint32_t upstream_ports, uint32_t downstream_ports, const tq::Params& params,
    pv::CacheBase_SKIV** debug_interface) {
    const auto args = pv::cache_component::arguments::of(
        name, component_type, context, cache_state_modelled, downstream_snoop_channels,
        upstream_ports, downstream_ports, params, cache::pvcache_parameter_table());
    // The engine is created while the arguments are evaluated, so a refused setting throws before
    // create_component is entered.
    return cache::create_component<pv_cache, zero_pv_cache>(
        args, plain_cache_engine::create(name, sets, ways, line_length, params),
        ignore_local_dvm_messages, debug_interface);
}

std::unique_ptr<pv::cache_component> create_pv_cache(
    const std::string& name, tq::SimulationContext* context, uint32_t sets, uint32_t ways,
    uint32_t line_length, bool cache_state_modelled, bool ignore_local_dvm_messages,
    const std::bitset<256>& downstream_snoop_channels, uint32_t upstream_ports,
    uint32_t downstream_ports, const tq::Params& params, pv::CacheBase_SKIV** debug_interface) {
    return create_cache_worker(name, pv::cache_component::kComponentType, context, sets, ways,
                               line_length, cache_state_modelled, ignore_local_dvm_messages,
                               downstream_snoop_channels, upstream_ports, downstream_ports, params,
                               debug_interface);
}

}  // namespace PVCache
