// The cache's trace sources. Every source is declared once as data (name, description, fields)
// and built by one template over its field signature; the owner registers them with the
// component's trace in the order plug-ins see them.
//
// An inactive source costs a flag test: callers fire through `active()`.
#pragma once

#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

#include "framework/cache/state/EngineState.h"
#include "framework/cache/store/EngineExclusiveMonitor.h"
#include "framework/cache/store/TagAndDataRam.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/TraceSourceT.h"

namespace cache {

struct trace_field_spec {
    const char* name;
    const char* description;
    uint32_t type;
    uint16_t size;      // 0 for a byte block
    uint16_t max_size;  // the block's maximum
    std::vector<std::pair<int32_t, const char*>> value_names;
};

struct trace_source_spec {
    const char* name;
    const char* description;
    std::vector<trace_field_spec> fields;
};

template <class Signature>
class cache_trace_source : public trace_source_t<Signature> {
  public:
    explicit cache_trace_source(const trace_source_spec& spec) : spec(&spec) {}
    void describe() override {
        if (!*this->getName()) this->setName(spec->name);
        if (!*this->getDescription()) this->setDescription(spec->description);
        for (const trace_field_spec& f : spec->fields) {
            tq::TraceFieldDescription d(f.description);
            for (const auto& [value, name] : f.value_names) d.addEnumValue(value, name);
            this->defineField(f.name, d, f.type, f.size, f.max_size);
        }
    }
    bool active() { return this->isActive(); }

    // Told (context, untraced) whenever the source gains its first or loses its last consumer.
    void* activation_context = nullptr;
    void (*activation_callback)(void*, bool untraced) = nullptr;
    void activationChanged(bool value) override {
        if (activation_callback && activation_context)
            activation_callback(activation_context, !value);
    }

  private:
    const trace_source_spec* spec;
};

class cache_trace_sources {
  public:
    using bytes16 = tq::size_and_pointer<16>;
    using bytes32 = tq::size_and_pointer<32>;
    using bytes256 = tq::size_and_pointer<256>;
    using bytes2048 = tq::size_and_pointer<2048>;
    using set_way_t = cache_trace_source<void(uint32_t, bool, uint8_t)>;
    using hit_t = cache_trace_source<void(uint8_t, uint8_t, uint32_t, uint64_t)>;
    using ports_t = cache_trace_source<void(uint32_t, uint32_t, bytes256, bytes256)>;

    cache_trace_sources();

    // The engine's sources, then GLOBAL_MONITOR when the global monitor is enabled. (The
    // component trace lists its sources to plug-ins by name; the order here is the order of
    // registration.)
    void register_engine_sources(tq::ComponentTrace& trace, bool global_monitor);
    // The component shell's two sources, after the engine's.
    void register_shell_sources(tq::ComponentTrace& trace);
    template <class F>
    void for_each_engine_source(bool global_monitor, F&& f);

    // While any of CACHE_READ_HIT, CACHE_WRITE_HIT and the three entry_after sources is traced,
    // the RAM hands out no direct-access grant, so every access reaches them.
    void install_grant_suppression(TagAndDataRam& ram);
    // Fires a disabled-ports source with the low 32 bits of both bitmaps and the lists of their
    // set bits; nothing is built while the source is unobserved.
    static void trace_disabled_ports_change(ports_t& source, const std::bitset<256>& before,
                                            const std::bitset<256>& after);
    template <class F>
    void for_each_shell_source(F&& f) {
        f(change_upstream_disabled_ports);
        f(change_dvm_disabled_ports);
    }

    // Trace link.
    set_way_t maintenance_inv_set_way;
    set_way_t maintenance_clean_set_way;
    cache_trace_source<void(bool)> maintenance_invalidate_all;
    using imprecise_t = cache_trace_source<void(uint64_t, uint32_t, bool, bool)>;
    imprecise_t imprecise_abort;
    cache_trace_source<void(uint32_t, uint32_t, uint64_t, uint32_t, uint32_t)> global_monitor;
    cache_trace_source<void(uint32_t, bool, uint64_t, bool)> eviction;
    // Mismatched-attribute checker link.
    cache_trace_source<void(uint64_t, uint32_t, uint32_t, uint32_t)> alloc_linefill;
    cache_trace_source<void(uint64_t, uint32_t, uint32_t)> alloc_write;
    cache_trace_source<void(uint32_t)> entry_becomes_invalid;
    cache_trace_source<void(uint32_t, uint8_t)> entry_set_dirty;
    cache_trace_source<void(uint32_t, uint64_t)> error_mixed_attributes_line;
    cache_trace_source<void(uint64_t)> error_mixed_attributes_page;
    cache_trace_source<void(uint64_t, uint32_t, uint32_t, uint32_t)> cached_attributes_mismatch;
    cache_trace_source<void(uint64_t, uint64_t)> cached_attributes_mismatch_lineinfo;
    hit_t cache_read_miss;
    hit_t cache_write_miss;
    hit_t cache_read_hit;
    hit_t cache_write_hit;
    cache_trace_source<void(uint64_t, uint32_t, uint64_t, uint32_t, uint64_t)> ns_s_dirty_hit;
    cache_trace_source<void(uint32_t, uint64_t, bool, bool, uint32_t, bool, bool, uint64_t,
                            bytes2048)>
        entry_after_read;
    cache_trace_source<void(uint32_t, uint64_t, bool, uint32_t, uint64_t, bytes2048)>
        entry_after_write;
    cache_trace_source<void(uint32_t, uint32_t, uint64_t, bool, uint64_t, uint32_t, bool, bytes32,
                            bytes16, bytes2048)>
        entry_after_far_atomic;
    cache_trace_source<void(uint32_t, uint64_t, bool, uint32_t, uint32_t, bytes16, bytes16, bytes16,
                            bytes16)>
        atomic_slave_access;
    // Component shell.
    ports_t change_upstream_disabled_ports;
    ports_t change_dvm_disabled_ports;
};

// Reports the engine's entry events and monitor changes on their sources, and passes every
// closed monitor's master id on (to the component's exclusive_monitor_cleared port).
class engine_trace_listener : public exclusive_monitor_listener_if, public engine_events_if {
  public:
    using cleared_function = void (*)(void* context, uint32_t master_id);

    explicit engine_trace_listener(cache_trace_sources& sources) : sources(&sources) {}
    void global_monitor(uint32_t master_id, uint32_t state, uint64_t address, bool non_secure,
                        uint32_t granule_size) override {
        if (sources->global_monitor.active())
            sources->global_monitor.fire(master_id, state, address, uint32_t(non_secure),
                                         granule_size);
    }
    void monitor_cleared(uint32_t master_id) override {
        if (cleared) cleared(cleared_context, master_id);
    }
    void entry_set_dirty(uint32_t entry, bool value) override {
        if (sources->entry_set_dirty.active()) sources->entry_set_dirty.fire(entry, uint8_t(value));
    }
    void entry_becomes_invalid(uint32_t entry) override {
        if (sources->entry_becomes_invalid.active()) sources->entry_becomes_invalid.fire(entry);
    }

    cleared_function cleared = nullptr;
    void* cleared_context = nullptr;

  private:
    cache_trace_sources* sources;
};

template <class F>
void cache_trace_sources::for_each_engine_source(bool with_global_monitor, F&& f) {
    f(alloc_linefill);
    f(alloc_write);
    f(entry_becomes_invalid);
    f(entry_set_dirty);
    f(error_mixed_attributes_line);
    f(error_mixed_attributes_page);
    f(cached_attributes_mismatch);
    f(cached_attributes_mismatch_lineinfo);
    f(ns_s_dirty_hit);
    f(cache_read_hit);
    f(cache_write_hit);
    f(cache_read_miss);
    f(cache_write_miss);
    f(entry_after_read);
    f(entry_after_write);
    f(entry_after_far_atomic);
    f(atomic_slave_access);
    f(maintenance_inv_set_way);
    f(maintenance_clean_set_way);
    f(maintenance_invalidate_all);
    f(imprecise_abort);
    f(eviction);
    if (with_global_monitor) f(global_monitor);
}

}  // namespace cache
