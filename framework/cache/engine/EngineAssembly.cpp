/*
 * Copies construction settings into an engine, splitting only where a zero-size engine needs
 * different treatment from a sized one. The choice follows the engine's own zero_size_engine flag,
 * not the zero_size setting.
 */
#include "framework/cache/engine/EngineAssembly.h"

namespace cache {

void configure_engine(gcache_core& e, const construction_settings& s,
                      const uint32_t* stex_failures) {
    e.set_number_of_phantom_entries(s.number_of_phantom_entries);
    e.configure_geometry(s.line_length, s.sets, s.ways);
    if (e.zero_size_engine) {
        e.attribute_policy = {};
        e.attribute_policy.is_inner_cacheable = false;
        e.monitor.failure_percentage = nullptr;
    } else {
        e.attribute_policy.update_masks();
        // The address is kept, not the value, so a percentage the owner changes later is the one
        // the monitor finds.
        e.monitor.failure_percentage = stex_failures;
    }
    e.monitor.clear_on_stex_success = s.exclusive_monitor_clear_on_stex_success;
    e.monitor.clear_on_stex_address_mismatch = s.exclusive_monitor_clear_on_stex_address_mismatch;
    e.monitor.clear_on_store_from_same_master = s.exclusive_monitor_clear_on_store_from_same_master;
    e.monitor.clear_on_atomic_from_same_master =
        s.exclusive_monitor_clear_on_atomic_from_same_master;
    // The setting permits and the flag refuses, hence the inversion: allow_prefetch_responses true
    // gives grants_refused false.
    e.ram.grants_refused = !s.allow_prefetch_responses;
    e.hazard_checker.parseReentrancySupport(s.reentrancy_support, false);
}

}  // namespace cache
