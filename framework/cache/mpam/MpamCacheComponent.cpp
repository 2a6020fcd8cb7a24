/*
 * Creates the MPAM cache component around its engine and prints a refused output_attributes text.
 * The engine is built first and then moved into the component, while the control interfaces handed
 * to the caller keep pointing into it.
 */
#include "framework/cache/mpam/MpamCacheComponent.h"

#include "framework/cache/component/CacheCreation.h"

namespace MPAMCache {

void mpam_component_layer::report_output_attributes(tq::Component& c) {
    if (output_attributes_message.empty()) return;
    // The text is moved out and the member cleared, since a moved-from string has no guaranteed
    // content; the next reset then finds it empty and prints nothing.
    std::string text = std::move(output_attributes_message);
    output_attributes_message.clear();
    // The component's message adds the line end.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    c.message(c.getHierarchicalName() + ": " + text, tq::Component::Error);
}

std::unique_ptr<pv::cache_component> create_mpam_cache(
    const std::string& name, tq::SimulationContext* context, uint32_t sets, uint32_t ways,
    uint32_t line_length, bool cache_state_modelled, bool ignore_local_dvm_messages,
    std::bitset<256> downstream_snoop_channels, uint32_t upstream_ports, uint32_t downstream_ports,
    const tq::Params& params, pv::CacheBase_SKIV** debug_interface,
    cache_portion_partition_control_if** partition_control,
    cache_storage_usage_monitor_control_if** monitor_control) {
    std::unique_ptr<mpam_cache_engine> engine =
        mpam_cache_engine::create(name, sets, ways, line_length, params);
    // Taken before the engine is moved away. They remain valid afterwards because only the owning
    // pointer moves, and they live as long as the component does.
    cache_portion_partition_control_if& portions = engine->portions();
    cache_storage_usage_monitor_control_if& monitors = engine->monitors();

    const auto args = pv::cache_component::arguments::of(
        name, pv::cache_component::kComponentType, context, cache_state_modelled,
        downstream_snoop_channels, upstream_ports, downstream_ports, params,
        cache::mpamcache_parameter_table());
    std::unique_ptr<pv::cache_component> c = cache::create_component<mpam_cache, zero_mpam_cache>(
        args, std::move(engine), ignore_local_dvm_messages, debug_interface);
    // Written last, so an exception from the creation leaves these two locations as they were.
    if (partition_control) *partition_control = &portions;
    if (monitor_control) *monitor_control = &monitors;
    return c;
}

}  // namespace MPAMCache
