// The cache engine's exclusive monitor: 48 slots, one monitored region per master, with the
// store-exclusive failure injection that lets software see failing store-exclusives.
//
// Runs on the thread serving the access, inside the entry's hazard registration; no lock.
#pragma once

#include <cstdint>
#include <utility>

#include "framework/cache/records/CacheData.h"
#include "framework/pv/bus/TxResult.h"

namespace cache {

class TagAndDataRam;

// Told about every slot that opens or closes (the GLOBAL_MONITOR trace and the
// exclusive_monitor_cleared port of the component).
class exclusive_monitor_listener_if {
  public:
    virtual ~exclusive_monitor_listener_if() = default;
    virtual void global_monitor(uint32_t master_id, uint32_t state, uint64_t address,
                                bool non_secure, uint32_t granule_size) = 0;
    virtual void monitor_cleared(uint32_t master_id) = 0;
};

class engine_exclusive_monitor {
  public:
    static constexpr uint32_t kSlots = 48;
    static constexpr uint64_t kSeed = 0x1234ABCD330Eull;

    struct slot_t {
        uint32_t entry = kNoEntry;
        uint32_t master_id = 0;
        tagged_range range{};
    };
    // In the order the engine's statistics list them.
    struct counters_t {
        uint32_t load_exclusives = 0;
        uint32_t store_exclusives_without_slot = 0;
        uint32_t store_exclusives_passed_same_range = 0;
        uint32_t store_exclusives_passed_other_range = 0;
        uint32_t store_exclusives_failed = 0;
        uint32_t stores_that_closed_slots = 0;
        uint32_t invalidations_that_closed_slots = 0;
        uint32_t slots_closed = 0;
    };
    // What an access tells the monitor.
    struct access_t {
        uint32_t entry = kNoEntry;
        uint32_t master_id = 0;
        tagged_range byte_range{};
        bool exclusive = false;
        bool far_atomic = false;
    };
    using result_t = std::pair<bool, pv::Tx_Result>;

    uint64_t generator_state = kSeed;
    const uint32_t* failure_percentage = nullptr;  // null: no injection
    uint8_t clear_on_stex_success = 1;
    uint8_t clear_on_stex_address_mismatch = 1;
    uint8_t clear_on_store_from_same_master = 1;
    uint8_t clear_on_atomic_from_same_master = 1;
    counters_t counters;
    exclusive_monitor_listener_if* listener = nullptr;
    TagAndDataRam* ram = nullptr;  // recomputes the monitor bits of entries that lose a slot
    uint64_t granule_mask = ~uint64_t(63);
    uint32_t granule_size = 64;

    result_t load_exclusive(const access_t& access);
    result_t store_exclusive_passes(const access_t& access);
    // Applied after a write changed a write-monitored line; the caller counts and recomputes.
    uint64_t clear_on_store(const access_t& write);
    uint64_t close_entry_slots(uint32_t entry);
    void close_slot(uint32_t slot);
    void reset();

    bool holds_entry(uint32_t entry) const;
    uint64_t slots_in_use() const { return in_use; }
    uint32_t replacement_index() const { return replacement; }
    const slot_t& slot(uint32_t i) const { return slots[i]; }
    // The next draw of the failure generator, as v mod 100 (advances the generator).
    uint32_t draw();

  private:
    uint32_t find_master_slot(uint32_t master_id) const;

    uint64_t in_use = 0;
    uint32_t replacement = 0;
    slot_t slots[kSlots];
};

}  // namespace cache
