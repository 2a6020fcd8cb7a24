// The cache engine: geometry, storage, exclusive monitor, hazard checker, phantom entries,
// pooled records and in-flight lists. `GCache` is one template over a policy set; what does not
// depend on the policies lives in `gcache_core`, compiled once.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "framework/cache/CacheData.h"
#include "framework/cache/CoherencyDomain.h"
#include "framework/cache/EngineExclusiveMonitor.h"
#include "framework/cache/PageAttributeMap.h"
#include "framework/cache/RecordPool.h"
#include "framework/cache/TagAndDataRam.h"
#include "framework/pv/bus/HazardChecker.h"
#include "framework/tq/component/DeferredActions.h"

namespace cache {

// Entry events the component's trace sources report.
class engine_events_if {
  public:
    virtual ~engine_events_if() = default;
    virtual void entry_set_dirty(uint32_t entry, bool value) = 0;
    virtual void entry_becomes_invalid(uint32_t entry) = 0;
};

class gcache_core;

// Holds a phantom entry for the duration of a transaction; the entry is invalidated and
// given back when the holder ends.
class phantom_entry_holder {
  public:
    explicit phantom_entry_holder(gcache_core& engine) : engine(&engine) {}
    ~phantom_entry_holder();
    phantom_entry_holder(const phantom_entry_holder&) = delete;
    phantom_entry_holder& operator=(const phantom_entry_holder&) = delete;

    void release();
    uint32_t index = kNoEntry;

  private:
    gcache_core* engine;
};

class gcache_core : public NumberOfCacheEntries_if {
  public:
    static constexpr uint32_t kDefaultPhantomEntries = 32;

    explicit gcache_core(std::string name);
    ~gcache_core() override;
    gcache_core(const gcache_core&) = delete;
    gcache_core& operator=(const gcache_core&) = delete;

    // Sizes the entry arrays for `set_entries` set entries plus the phantom entries; every
    // entry becomes invalid.
    void set_number_of_entries(uint32_t line_length, uint32_t set_entries, uint32_t ways) override;
    // The whole geometry: entries first, then the set/way fields.
    void configure_geometry(uint32_t line_length, uint32_t sets, uint32_t ways);

    uint32_t find_entry(uint64_t tag, const entry_range& set) const;
    // Installs a line into an entry: its page takes a reference and the storage-usage monitors
    // count it. An entry that was valid gives its old page reference back first.
    void install_entry(uint32_t entry, bool dirty, bool unique, uint64_t tag,
                       const pv::TransactionAttributes& attributes);
    void invalidate_entry(uint32_t entry);
    void set_entry_dirty(uint32_t entry, bool value);
    void set_entry_unique(uint32_t entry, bool value);

    // A free phantom entry, marked busy for a write-back. With hazard checking on it waits
    // until one is free; with it off and all in use it reports the cache by name and answers
    // kNoEntry, so the request fails instead of scanning for ever.
    uint32_t allocate_phantom_entry(phantom_entry_holder& holder);
    void lower_phantom_high_water_mark();

    // Debug index space: entries, then phantom entries below the high-water mark, then the
    // elements of in-flight list 0.
    line_view inflight_view_of_index(uint32_t index) const;

    // Drops the engine's transient state: monitor slots, in-flight list links.
    void reset_contents();
    // A reset of the engine: with `clear` every valid line is dropped without being written
    // back and every tag word cleared; either way the transient state goes, every direct-access
    // grant is revoked and the ownership and routing slots of every entry are cleared, so a
    // line kept over a reset (clear off) keeps only its tag, data and install record.
    void reset_engine(bool clear);

    const std::string& name() const { return instance_name; }
    uint32_t number_of_entries() const { return entries; }
    uint32_t number_of_phantom_entries() const { return phantom_entries; }
    uint32_t first_phantom_entry() const { return first_phantom; }
    uint32_t phantom_entries_in_use_end() const { return phantom_end; }
    void set_number_of_phantom_entries(uint32_t n) { phantom_entries = n; }

    set_way_geometry geometry;
    attribute_policy_t attribute_policy;
    TagAndDataRam ram;
    engine_exclusive_monitor monitor;
    simple_hazard_checker hazard_checker;
    page_attribute_map page_attributes;
    downstream_side domain;
    record_pool<line_buffer_record> line_buffers;
    record_pool<inflight_transaction_record> transaction_records;
    inflight_list inflight_lists[2];
    engine_events_if* events = nullptr;
    // Actions queued while a request runs, made before it returns.
    tq_deferred_actions::deferred_actions_t deferred_actions;
    std::ostream* errors;  // where the engine reports a failed request
    // Whether a hazard-checker wait can block (a scheduler is attached); without one a wait
    // returns at once and could never free an entry.
    bool scheduler_attached = false;

  protected:
    // The policy set's statistics links.
    virtual void counted_install(uint32_t) {}
    virtual void counted_invalidation(uint32_t) {}

  private:
    friend class phantom_entry_holder;
    bool phantom_busy(uint32_t entry) const;

    std::string instance_name;
    uint32_t entries = 0;
    uint32_t phantom_entries = kDefaultPhantomEntries;
    uint32_t first_phantom = 0;
    uint32_t phantom_end = 0;
    // Phantom entries a holder has, also while they are still invalid and the hazard checker
    // (off) keeps no busy mark for them: a held entry is never handed out twice.
    std::vector<uint8_t> phantom_held;
};

template <class Policies>
class GCache : public gcache_core {
  public:
    using policies = Policies;
    static constexpr bool zero_size = Policies::zero_size;

    explicit GCache(std::string name) : gcache_core(std::move(name)) {}
    ~GCache() override = default;

    typename Policies::eviction_policy eviction;
    typename Policies::statistics_policy statistics;

  protected:
    void counted_install(uint32_t entry) override {
        statistics.count_line(ram.side(entry).install_attributes);
    }
    void counted_invalidation(uint32_t entry) override {
        statistics.uncount_line(ram.side(entry).install_attributes);
    }
};

}  // namespace cache
