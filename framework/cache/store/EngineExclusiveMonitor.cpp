/*
 * Remembers which cache entry each master has under exclusive monitoring, so that a
 * store-exclusive passes only while its master's slot still names that entry. load_exclusive opens
 * or moves a slot, and close_slot is the common way to close one. in_use has a bit for each slot
 * holding an entry, kept in step with the slots. close_slot does not touch the ram's monitor bits,
 * so its callers must see to their recomputing afterwards.
 */
#include "framework/cache/store/EngineExclusiveMonitor.h"

#include "framework/cache/store/TagAndDataRam.h"

namespace cache {

// The shift stops the search above the highest open slot and the kNoEntry test skips gaps: with
// in_use 0b101, slots 0 to 2 are examined.
uint32_t engine_exclusive_monitor::find_master_slot(uint32_t master_id) const {
    for (uint32_t i = 0; i < kSlots && (in_use >> i) != 0; ++i)
        if (slots[i].entry != kNoEntry && slots[i].master_id == master_id) return i;
    return kNoEntry;
}

bool engine_exclusive_monitor::holds_entry(uint32_t entry) const {
    for (uint32_t i = 0; i < kSlots && (in_use >> i) != 0; ++i)
        if (slots[i].entry == entry) return true;
    return false;
}

engine_exclusive_monitor::result_t engine_exclusive_monitor::load_exclusive(
    const access_t& access) {
    // The master's own slot; else any free one (also above the highest in use, so another
    // master's monitor is closed only when all 48 are taken); else the replacement index.
    uint32_t chosen = find_master_slot(access.master_id);
    if (chosen == kNoEntry)
        for (uint32_t i = 0; i < kSlots; ++i)
            if (slots[i].entry == kNoEntry) {
                chosen = i;
                break;
            }
    if (chosen == kNoEntry) {
        // Round robin: the index moves only when a victim is needed, and 47 wraps to 0.
        chosen = replacement;
        replacement = (replacement + 1) % kSlots;
    }
    slot_t& s = slots[chosen];
    const uint32_t old_entry = s.entry;
    // A master moving its own slot causes no clearing event or count. close_slot wipes the slot
    // and its in_use bit, so it must run before both are written.
    if (old_entry != kNoEntry && s.master_id != access.master_id) close_slot(chosen);
    s.entry = access.entry;
    s.master_id = access.master_id;
    s.range = access.byte_range;
    in_use |= uint64_t(1) << chosen;
    if (ram) {
        ram->set_write_monitored(access.entry);
        // Comes after the slot is rewritten, so that the slot no longer names the old entry.
        if (old_entry != kNoEntry && old_entry != access.entry) ram->update_monitor(old_entry);
    }
    if (listener)
        listener->global_monitor(access.master_id, 1,
                                 s.range.first & granule_mask & cache_line_tag::ADDRESS_56,
                                 (s.range.first & cache_line_tag::NON_SECURE) != 0, granule_size);
    ++counters.load_exclusives;
    return {true, pv::Tx_Result::OK};
}

// Steps a 48-bit linear congruential generator twice: bits 47:17 of the first state form the low
// 31 bits of v, bit 31 of the second its top bit. The 64-bit product may wrap, since only its low
// 48 bits are kept.
uint32_t engine_exclusive_monitor::draw() {
    constexpr uint64_t a = 0x5DEECE66Dull, c = 0xB, m = (uint64_t(1) << 48) - 1;
    const uint64_t x1 = (a * generator_state + c) & m;
    const uint64_t x2 = (a * x1 + c) & m;
    generator_state = x2;
    const uint32_t v = uint32_t(((x1 >> 17) & 0x7FFFFFFFu) | (x2 & 0x80000000u));
    return v % 100;
}

engine_exclusive_monitor::result_t engine_exclusive_monitor::store_exclusive_passes(
    const access_t& access) {
    const uint32_t i = find_master_slot(access.master_id);
    if (i == kNoEntry) {
        ++counters.store_exclusives_without_slot;
        return {false, pv::Tx_Result::EXCLUSIVEABORT};
    }
    slot_t& s = slots[i];
    bool pass = s.entry == access.entry;
    // Draws run from 0 to 99, so 25 fails draws 0 to 24, 0 fails none and 100 fails all. An entry
    // mismatch still uses up a draw.
    if (failure_percentage && *failure_percentage > draw()) pass = false;
    // Copied now because close_slot resets the slot that s refers to.
    const tagged_range slot_range = s.range;
    const uint32_t held = s.entry;
    // Compares entries instead of testing pass, so an injected failure closes the slot just as a
    // success does.
    if ((held == access.entry && clear_on_stex_success) ||
        (held != access.entry && clear_on_stex_address_mismatch)) {
        close_slot(i);
        if (ram) ram->update_monitor(held);
    }
    if (!pass) {
        ++counters.store_exclusives_failed;
        return {false, pv::Tx_Result::EXCLUSIVEABORT};
    }
    // Only selects the counter; a store to other bytes of the same entry passes too.
    const bool same = slot_range.empty() == access.byte_range.empty() &&
                      slot_range.first == access.byte_range.first &&
                      slot_range.last == access.byte_range.last;
    ++(same ? counters.store_exclusives_passed_same_range
            : counters.store_exclusives_passed_other_range);
    return {true, pv::Tx_Result::OK};
}

uint64_t engine_exclusive_monitor::clear_on_store(const access_t& write) {
    const uint64_t at_start = in_use;
    uint64_t closed = 0;
    for (uint32_t i = 0; i < kSlots && (at_start >> i) != 0; ++i) {
        const slot_t& s = slots[i];
        if (s.entry == kNoEntry) continue;
        const bool same_master = s.master_id == write.master_id;
        bool close;
        if (s.entry == write.entry) {
            if (!same_master)
                close = true;
            else if (write.exclusive)
                close = clear_on_stex_success;
            else if (write.far_atomic)
                close = clear_on_atomic_from_same_master;
            else
                close = clear_on_store_from_same_master;
        } else {
            close = same_master && write.exclusive && clear_on_stex_address_mismatch;
        }
        if (close) {
            close_slot(i);
            closed |= uint64_t(1) << i;
        }
    }
    return closed;
}

uint64_t engine_exclusive_monitor::close_entry_slots(uint32_t entry) {
    const uint64_t at_start = in_use;
    uint64_t closed = 0;
    for (uint32_t i = 0; i < kSlots && (at_start >> i) != 0; ++i)
        if (slots[i].entry != kNoEntry && slots[i].entry == entry) {
            close_slot(i);
            closed |= uint64_t(1) << i;
        }
    return closed;
}

// The slot must be open. The listener is told first, as the reset at the end erases the master and
// range it needs.
void engine_exclusive_monitor::close_slot(uint32_t i) {
    slot_t& s = slots[i];
    if (listener) {
        listener->global_monitor(s.master_id, 0,
                                 s.range.first & granule_mask & cache_line_tag::ADDRESS_56,
                                 (s.range.first & cache_line_tag::NON_SECURE) != 0, granule_size);
        listener->monitor_cleared(s.master_id);
    }
    ++counters.slots_closed;
    in_use &= ~(uint64_t(1) << i);
    s = slot_t{};
}

// Bypasses close_slot, so the listener hears nothing and no closing is counted; restoring the seed
// makes the draws repeat.
void engine_exclusive_monitor::reset() {
    for (slot_t& s : slots) s = slot_t{};
    in_use = 0;
    generator_state = kSeed;
}

}  // namespace cache
