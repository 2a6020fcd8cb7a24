/*
 * Changes cache entries while keeping what hangs on them in step: the line counts per security
 * state, page references, monitor slots, trace events and the derived class's counting hooks.
 * Entries form one index range, set entries first and phantom entries after them, so both go
 * through the same install and invalidate paths. Sizing comes first, since every later index
 * depends on it. Walks and phantom allocation wait on the hazard checker only when a scheduler is
 * attached.
 */
#include "framework/cache/state/EngineState.h"

#include <iostream>
#include <vector>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"

namespace cache {

using namespace cache_line_tag;

namespace {
constexpr uint32_t kWriteBack = 15;  // the busy mark of a held phantom entry
}

phantom_entry_holder::~phantom_entry_holder() {
    // Release comes first: the high-water mark cannot drop past an entry that is still held.
    release();
    engine->lower_phantom_high_water_mark();
}

// Safe to call twice, as the index is reset at the end. The entry is invalidated while still
// marked held, so it cannot be handed out again before its line is gone.
void phantom_entry_holder::release() {
    if (index == kNoEntry) return;
    if (engine->ram.valid(index)) engine->invalidate_entry(index);
    simple_hazard_checker& h = engine->hazard_checker;
    if (h.enabled() && h.is_entry_busy(index, 0)) h.clear_entry_busy(index, kWriteBack);
    engine->phantom_held[index - engine->first_phantom_entry()] = 0;
    index = kNoEntry;
}

engine_state::engine_state(std::string name) : errors(&std::cerr), instance_name(std::move(name)) {
    ram.monitor = &monitor;
    monitor.ram = &ram;
}

engine_state::~engine_state() {
    inflight_lists[0].detach_all();
    inflight_lists[1].detach_all();
}

void engine_state::set_number_of_entries(uint32_t line_length, uint32_t set_entries,
                                         uint32_t ways) {
    ++install_epoch;
    lines_held[0] = lines_held[1] = 0;
    // With 1024 set entries and 32 phantom ones, first_phantom and phantom_end are 1024 and
    // entries is 1056; the equal marks mean lookups scan no phantom entry yet. A changed phantom
    // count sizes the arrays only here.
    first_phantom = phantom_end = set_entries;
    entries = set_entries + phantom_entries;
    phantom_held.assign(phantom_entries, 0);
    ram.set_number_of_entries(line_length, entries, ways);
}

void engine_state::configure_geometry(uint32_t line_length, uint32_t sets, uint32_t ways) {
    set_number_of_entries(line_length, sets * ways, ways);
    geometry.configure(line_length, sets, ways);
    ++install_epoch;
    monitor.granule_size = line_length;
    // Needs a power-of-two line length: 64 gives a mask that clears the low six address bits.
    monitor.granule_mask = ~uint64_t(line_length - 1);
}

void engine_state::install_entry(uint32_t entry, bool dirty, bool unique, uint64_t tag,
                                 const pv::TransactionAttributes& attributes) {
    ++install_epoch;
    entry_side_record& side = ram.side(entry);
    // Replacing a valid line settles the old one's accounts while its tag is still readable;
    // write_entry_state below overwrites it. No entry_becomes_invalid event is raised on this
    // path.
    if (ram.valid(entry)) {
        counted_invalidation(entry);
        page_attributes.release_page_reference(static_cast<page_record*>(side.page_attributes));
        --lines_held[(ram.tag(entry) & NON_SECURE) != 0];
    }
    ++lines_held[(tag & NON_SECURE) != 0];
    ram.write_entry_state(entry, dirty, unique, tag, attributes);
    side.page_attributes = page_attributes.add_page_reference(tag, attributes.flags);
    counted_install(entry);
}

void engine_state::invalidate_entry(uint32_t entry) {
    // Only a line that was installed is uncounted: invalidating an invalid entry twice must
    // not take a monitor count or a page reference that was never given.
    entry_side_record& side = ram.side(entry);
    if (ram.valid(entry)) {
        counted_invalidation(entry);
        --lines_held[(ram.tag(entry) & NON_SECURE) != 0];
    }
    page_attributes.release_page_reference(static_cast<page_record*>(side.page_attributes));
    // Forgetting the pointer keeps a second invalidation from giving the same page reference back
    // again.
    side.page_attributes = nullptr;
    if (events) events->entry_becomes_invalid(entry);
    if ((ram.tag(entry) & WRITE_MONITORED) && monitor.slots_in_use() &&
        monitor.close_entry_slots(entry))
        ++monitor.counters.invalidations_that_closed_slots;
    // Last, because the count, the event's listener and the monitor test above may all need the
    // old tag.
    ram.clear_entry(entry);
}

void engine_state::invalidate_all_entries(bool non_secure_only, const char* message) {
    constexpr uint32_t kReportLimit = 10;
    uint32_t count = 0;
    std::vector<uint32_t> deferred;
    // Without a scheduler nothing could finish while the walk waited: busy entries go in turn.
    const bool checking = hazard_checker.enabled() && scheduler_attached;
    for (uint32_t e = 0; e < ram.number_of_entries(); ++e) {
        if (checking && hazard_checker.is_entry_busy(e, 0))
            deferred.push_back(e);
        else if (ram.valid(e))
            invalidate_entry_reporting_dirty(e, count, kReportLimit, non_secure_only, message);
    }
    // Entered only when checking is on, since nothing is deferred otherwise. Each pass moves the
    // still busy entries to the front of the list; kept never overtakes the read position, so
    // compacting in place is sound. Validity is tested again because the entry may have changed
    // during the wait.
    while (!deferred.empty()) {
        if (checking) hazard_checker.waitForFewerBusyEntries();
        size_t kept = 0;
        for (const uint32_t e : deferred) {
            if (checking && hazard_checker.is_entry_busy(e, 0))
                deferred[kept++] = e;
            else if (ram.valid(e))
                invalidate_entry_reporting_dirty(e, count, kReportLimit, non_secure_only, message);
        }
        deferred.resize(kept);
    }
    // Dirty lines are counted only when a message was given, so a silent walk always ends here.
    if (count == 0) return;
    if (pv_cache_verbosity() >= kReportLevel) {
        *errors << "  Total : " << count << "\n";
        ++stats.reports;
    }
    ++stats.invalidate_alls_discarding_dirty;
}

// The caller has checked that the entry is valid. For 12 dirty lines and a limit of 10 the output
// is two heading lines, ten tags, one ellipsis and the total, adding 14 to stats.reports. The
// count advances at any verbosity.
void engine_state::invalidate_entry_reporting_dirty(uint32_t entry, uint32_t& count, uint32_t limit,
                                                    bool non_secure_only, const char* message) {
    const uint64_t tag = ram.tag(entry);
    if (non_secure_only && !(tag & NON_SECURE)) return;
    if (tag & DIRTY) {
        if (message) {
            const bool report = pv_cache_verbosity() >= kReportLevel;
            if (report && count == 0) {
                *errors << instance_name << ": " << message << "\n"
                        << (non_secure_only ? "  (Non-secure world only)\n"
                                            : "  (Both secure and non-secure worlds)\n");
                stats.reports += 2;
            }
            if (report && count < limit) {
                *errors << "    ";
                printEntryTag(*errors, tag) << "\n";
                ++stats.reports;
            } else if (report && count == limit) {
                *errors << "    ...\n";
                ++stats.reports;
            }
            ++count;
        }
        ram.revoke_all_routing_decisions(entry);
        if (events) events->entry_set_dirty(entry, false);
    }
    invalidate_entry(entry);
}

// The event is raised on every call, even if the bit already had this value.
void engine_state::set_entry_dirty(uint32_t entry, bool value) {
    ram.set_dirty_bit(entry, value);
    if (events) events->entry_set_dirty(entry, value);
}

void engine_state::set_entry_unique(uint32_t entry, bool value) {
    ram.set_unique_bit(entry, value);
}

// Takes a phantom index only, as the held array starts at first_phantom. The held flag alone
// protects an entry while hazard checking is off.
bool engine_state::phantom_busy(uint32_t entry) const {
    return phantom_held[entry - first_phantom] ||
           (hazard_checker.enabled() && hazard_checker.is_entry_busy(entry, 0));
}

// The holder must be empty, since its index is overwritten without a release.
uint32_t engine_state::allocate_phantom_entry(phantom_entry_holder& holder) {
    for (;;) {
        for (uint32_t i = first_phantom; i < entries; ++i) {
            if (ram.valid(i) || phantom_busy(i)) continue;
            holder.index = i;
            phantom_held[i - first_phantom] = 1;
            if (hazard_checker.enabled()) hazard_checker.mark_entry_busy(i, kWriteBack);
            // find_entry searches phantom entries only below this mark, so a line in entry 1026 is
            // found only once the mark is at least 1027.
            if (i >= phantom_end) phantom_end = i + 1;
            return i;
        }
        if (!hazard_checker.enabled() || !scheduler_attached) {
            *errors << instance_name << ": all " << phantom_entries
                    << " phantom entries are in use and hazard checking is off; the request "
                       "fails (raise number_of_phantom_entries)\n";
            return kNoEntry;
        }
        hazard_checker.waitForFewerBusyEntries();
    }
}

// Stops at the highest entry in use, leaving gaps below it: with the mark at 1027 and only 1024
// held, it drops to 1025.
void engine_state::lower_phantom_high_water_mark() {
    while (phantom_end > first_phantom && !ram.valid(phantom_end - 1) &&
           !phantom_busy(phantom_end - 1))
        --phantom_end;
}

// The boundary moves with the high-water mark: at 1027, index 1030 is element 3 of the list, and
// an index below 1027 gives an empty view.
line_view engine_state::inflight_view_of_index(uint32_t index) const {
    if (index < phantom_end) return {};
    return inflight_lists[0].element_at(index - phantom_end);
}

void engine_state::reset_contents() {
    monitor.reset();
    inflight_lists[0].detach_all();
    inflight_lists[1].detach_all();
}

// Dropping the lines comes first because the dirty report reads their tags.
void engine_state::reset_lines(bool clear) {
    if (clear)
        invalidate_all_entries(false, "Reset received whilst dirty lines exist in the cache.");
    reset_contents();
    for (uint32_t e = 0; e < ram.number_of_entries(); ++e) {
        if (ram.tag(e) & cache_line_tag::PREFETCHED) ram.revoke_all_routing_decisions(e);
        entry_side_record& s = ram.side(e);
        s.write_permission_granted = s.read_routing_recorded = s.write_routing_recorded = 0;
        for (uint64_t& token : s.routing_decisions) token = 0;
        // Also zeroes the tag words of invalid entries, which the invalidation walk skips; the
        // PREFETCHED test above must read the tag before this.
        if (clear) ram.tag_ref(e) = 0;
    }
}

}  // namespace cache
