// The engine's victim choice (base policy, whole-set and portion choosers, lockdown) and the
// eviction of a victim: a clean line dropped, a dirty one written downstream first.
#include "framework/cache/CacheTrace.h"
#include "framework/cache/EngineHazards.h"
#include "framework/cache/GCache.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {
constexpr uint32_t kWriteBackWidthLog2 = 3;  // write-backs move 8-byte beats
}

// With the hazard checker off no way counts as busy, so the choosers below then go by validity
// alone.
bool gcache_core::way_busy(uint32_t entry) const {
    return hazard_checker.enabled() && hazard_checker.is_entry_busy(entry, 0);
}

// The counter advances on each call, so successive calls rotate through the ways. In a 4-way set
// `all` is 0xF: an allowed mask of 0xF uses the whole-set chooser, 0x6 restricts the choice to
// ways 1 and 2, and 0 falls through to the lowest unlocked way, busy or not.
uint32_t gcache_core::choose_victim(const TA& attributes, entry_range set) {
    const uint32_t selector = allocation_counter++;
    const uint32_t w = set.empty() ? 0 : set.last - set.first + 1;
    // A shift by 32 would be undefined, hence the separate full mask for 32 or more ways.
    const uint32_t all = w == 0 ? 0 : (w >= 32 ? 0xffffffffu : (1u << w) - 1);
    const uint32_t allowed = requested_ways(attributes) & unlocked_ways;
    if ((allowed & all) == all) return choose_victim_in_set(set, selector);
    if (allowed & all) return choose_victim_in_portion(set, selector, allowed);
    for (uint32_t way = 0; way < w && way < 32; ++way)
        if ((unlocked_ways >> way) & 1) return set.first + way;
    return kNoEntry;
}

uint32_t gcache_core::choose_victim_in_set(entry_range set, uint32_t selector) const {
    if (set.empty()) return kNoEntry;
    const uint32_t w = set.last - set.first + 1;
    const uint32_t n = selector % w;
    uint32_t fallback = kNoEntry;
    uint32_t candidates[32];
    uint32_t count = 0;
    for (uint32_t way = 0; way < w; ++way) {
        const uint32_t e = set.first + way;
        if (way == n) fallback = e;
        // Busy is tested before validity, so an invalid entry that is still in use is not handed
        // out.
        if (way_busy(e)) continue;
        if (!ram.valid(e)) return e;
        if (count < 32) candidates[count++] = e;
    }
    // With way 1 of 4 busy, the rest valid and selector 5, the candidates are ways 0, 2 and 3, and
    // 5 % 3 picks way 3. If every way is busy, the answer is way `selector % w`, so a caller can
    // receive a busy entry.
    return count ? candidates[selector % count] : fallback;
}

uint32_t gcache_core::choose_victim_in_portion(entry_range set, uint32_t selector,
                                               uint32_t allowed) const {
    if (set.empty()) return kNoEntry;
    uint32_t busy[32], valid[32];
    uint32_t busy_count = 0, valid_count = 0;
    const uint32_t w = set.last - set.first + 1;
    for (uint32_t way = 0; way < w && way < 32; ++way) {
        if (!((allowed >> way) & 1)) continue;
        const uint32_t e = set.first + way;
        if (way_busy(e)) {
            busy[busy_count++] = e;
        } else {
            if (!ram.valid(e)) return e;
            valid[valid_count++] = e;
        }
    }
    if (valid_count) return valid[selector % valid_count];
    // A busy way is taken only when no allowed way is free of hazards.
    if (busy_count) return busy[selector % busy_count];
    return kNoEntry;
}

void gcache_core::set_lock_down(uint32_t mask) {
    lock_down = mask;
    const uint32_t w = geometry.ways;
    const uint32_t all = w == 0 ? 0 : (w >= 32 ? 0xffffffffu : (1u << w) - 1);
    unlocked_ways = all & ~mask;
    // At least one way stays unlocked: with 4 ways, mask 0x3 leaves 0xC, while mask 0xF would
    // leave nothing and so yields way 0.
    if (unlocked_ways == 0) unlocked_ways = 1;
}

Tx_Result gcache_core::evict_entry(uint32_t entry) {
    if (!ram.valid(entry)) return Tx_Result::OK;
    const uint64_t tag = ram.tag(entry);
    // The range keeps its tag bits for the hazard checker; only the masked address goes
    // downstream.
    const tagged_range line = ram.line_range(entry);
    const uint64_t address = line.first & ADDRESS_56;
    const bool ns = (tag & NON_SECURE) != 0;
    if (tag & PREFETCHED) ram.revoke_all_routing_decisions(entry);
    if (!(tag & DIRTY)) {
        // A clean line is dropped without traffic.
        if (trace && trace->eviction.active()) trace->eviction.fire(entry, ns, address, true);
        ++stats.clean_evictions;
        invalidate_entry(entry);
        return Tx_Result::OK;
    }
    const uint32_t share = uint32_t((tag & SHAREABILITY) >> SHAREABILITY_SHIFT);
    pv::TransactionRecord r;
    r.operation = (share == TA::INNER_SHAREABLE || share == TA::OUTER_SHAREABLE)
                      ? ACE::WriteBack
                      : ACE::WriteNoSnoop;
    r.log2Width = int32_t(kWriteBackWidthLog2);
    // A 64-byte line makes 8 beats, sent straight from the entry's storage, so the entry must stay
    // in place until the send returns.
    r.beats = geometry.line_length >> kWriteBackWidthLog2;
    r.data = ram.data(entry);
    uint8_t responses[kMaxLineLength >> kWriteBackWidthLog2];
    r.beatResponses = responses;
    TA a = ram.side(entry).install_attributes;
    // The attributes are those recorded at install; the write-back must not pass as an instruction
    // fetch or an exclusive store.
    a.flags = (a.flags | TA::PRIVILEGED) & ~(TA::INSTRUCTION | TA::EXCLUSIVE);
    if (trace && trace->eviction.active()) trace->eviction.fire(entry, ns, address, false);
    ++stats.write_backs_invalidating;
    Tx_Result result;
    {
        // The hold covers just the send and ends before the entry is invalidated.
        outgoing_hazard hold(hazard_checker, line, r.operation);
        result = downstream->send_downstream(false, downstream->downstream_port_of(address), a,
                                             address, r);
    }
    // State is read again because the entry may have changed during the send.
    if (ram.valid(entry) && (ram.tag(entry) & DIRTY)) set_entry_dirty(entry, false);
    if (ram.valid(entry)) invalidate_entry(entry);
    return result;
}

}  // namespace cache
