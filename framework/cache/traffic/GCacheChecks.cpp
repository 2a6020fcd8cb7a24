// The engine's checks of a hit (attributes that differ from the line's, the same line dirty in
// the other world), the page check of the routing decision, the entry traces of an access and
// the opening of a report on a line.
#include <ostream>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/smmu/MemoryAttributeNames.h"

namespace cache {

using namespace cache_line_tag;
using TA = pv::TransactionAttributes;

void line_traffic::trace_entry_access(const transaction_context& c) {
    const uint32_t op = c.operation;
    const bool read = op <= ACE::CleanInvalid || op == ACE::DebugRead;
    const bool write = (op >= ACE::WriteNoSnoop && op <= ACE::WriteClean) || op == ACE::DebugWrite;
    auto& after_read = state.trace->entry_after_read;
    auto& after_write = state.trace->entry_after_write;
    if (!(read && after_read.active()) && !(write && after_write.active())) return;
    const uint32_t e = c.entry;
    const uint64_t t = state.ram.tag(e);
    const uint64_t line = range_of_tag(state.geometry.line_offset_mask, c.tag).first;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    const uint64_t size = c.byte_range.empty() ? 0 : c.byte_range.last - c.byte_range.first + 1;
    const cache_trace_sources::bytes2048 data{int32_t(size), state.ram.data(e) + offset};
    const bool ns = (line & NON_SECURE) != 0;
    if (read)
        after_read.fire(e, line & ADDRESS_56, ns, c.snoop != nullptr, op, (t & UNIQUE) != 0,
                        (t & DIRTY) != 0, c.byte_range.first & ADDRESS_56, data);
    else
        after_write.fire(e, line & ADDRESS_56, ns, op, c.byte_range.first & ADDRESS_56, data);
}

void line_traffic::write_mismatch_report(std::ostream& os, const std::string& name, uint32_t entry,
                                         uint32_t port, uint64_t entry_tag, uint64_t lookup_tag) {
    os << name << "-entry" << entry << ": Mismatch in transaction from upstream port" << port
       << " and an existing entry in the cache:\n    ";
    printEntryMismatch(os, entry_tag, lookup_tag) << std::endl;
}

void line_traffic::write_maintenance_mismatch_report(std::ostream& os, const std::string& name,
                                                     uint32_t entry, uint32_t port,
                                                     uint32_t shareability, uint64_t entry_tag) {
    os << name << "-entry" << entry << ": Cache maintenance operation from upstream port" << port
       << " has a shareability ";
    SMMU::printShareability(os, SMMU::Shareability(shareability));
    os << " but hit an existing entry in the cache:\n        ";
    printEntryTag(os, entry_tag) << "\n";
    os << "that has a larger shareability than the cache-maintenance operation.\n"
          "This implies that the data may exist in places where this cache-maintenance\n"
          "operation may not be able to touch.  This need not be an error if you can\n"
          "guarantee that the data only exists in the caches this CMO will touch.\n"
       << std::endl;
}

void line_traffic::mark_entry_mismatched(transaction_context& c) {
    c.mismatched = true;
    const uint32_t e = c.entry;
    if (e != kNoEntry && state.ram.valid(e)) {
        entry_side_record& side = state.ram.side(e);
        side.mismatch_flags = 1;
        if ((state.ram.tag(e) & PREFETCHED) &&
            (side.read_routing_recorded || side.write_routing_recorded))
            state.ram.revoke_all_routing_decisions(e);
        state.ram.tag_ref(e) |= WRITE_MONITORED;
    }
    if (state.trace && state.trace->error_mixed_attributes_line.active()) {
        const uint64_t line = c.tag & LINE_KEY;
        const bool wraps = ((line & ADDRESS_56) | state.geometry.line_offset_mask) > ADDRESS_56;
        state.trace->error_mixed_attributes_line.fire(e, wraps ? 0x8000000000000001ull : line);
    }
    ++state.stats.attribute_mismatches;
}

void line_traffic::check_hit_attributes(transaction_context& c) {
    const uint32_t e = c.entry;
    const uint64_t t = state.ram.tag(e);
    // The common hit: no copy in the other world, the same attributes, never marked.
    if (!state.lines_held[(t & NON_SECURE) == 0] && ((t ^ c.tag) & ATTRIBUTE_KEY) == 0 &&
        !(t & WRITE_MONITORED))
        return;
    check_other_world_dirty(c);
    // A maintenance operation may work in a larger domain than the line's.
    const bool maintenance = (c.attributes.flags & TA::CACHE_MAINTENANCE) != 0;
    const uint32_t shareability = (c.attributes.flags >> TA::SHAREABILITY_SHIFT) & 3u;
    const uint32_t line_shareability = uint32_t(t >> SHAREABILITY_SHIFT) & 3u;
    if (((t ^ c.tag) & ATTRIBUTE_KEY) == 0 || (maintenance && line_shareability <= shareability)) {
        if ((t & WRITE_MONITORED) && state.ram.side(e).mismatch_flags) mark_entry_mismatched(c);
        return;
    }
    if (pv_cache_verbosity() >= kReportLevel) {
        if (maintenance) {
            write_maintenance_mismatch_report(*state.errors, state.instance_name, e,
                                              c.upstream_port, shareability, t);
            state.stats.reports += 1;
        } else {
            write_mismatch_report(*state.errors, state.instance_name, e, c.upstream_port, t, c.tag);
            state.stats.reports += 3;
        }
    }
    mark_entry_mismatched(c);
}

void line_traffic::check_other_world_dirty(const transaction_context& c) {
    const uint32_t e = c.entry;
    const uint64_t t = state.ram.tag(e);
    // The same line held in the other security state, one of the two dirty.
    if (!state.lines_held[(t & NON_SECURE) == 0]) return;
    const uint32_t other = state.find_entry(c.tag ^ NON_SECURE, state.geometry.entries_of(c.tag));
    if (other == kNoEntry || !((t | state.ram.tag(other)) & DIRTY)) return;
    if (state.trace && state.trace->ns_s_dirty_hit.active())
        state.trace->ns_s_dirty_hit.fire(t & ADDRESS_56 & ~uint64_t(7), e, t, other,
                                         state.ram.tag(other));
    ++state.stats.ns_s_dirty_hits;
}

bool line_traffic::check_page_attributes(uint64_t tagged, uint32_t flags) {
    if (!state.page_attributes.mismatches(tagged, flags)) return false;
    const uint64_t page = page_attribute_map::page_of(tagged);
    uint32_t references = 0, attributes = 0;
    state.page_attributes.lookup_page(tagged, references, attributes);
    if (state.trace && state.trace->error_mixed_attributes_page.active())
        state.trace->error_mixed_attributes_page.fire(page);
    if (state.trace && state.trace->cached_attributes_mismatch.active())
        state.trace->cached_attributes_mismatch.fire(page, flags, attributes, references);
    ++state.stats.page_mismatches;
    for (uint32_t e = 0; e < state.ram.number_of_entries(); ++e) {
        if (!state.ram.valid(e) || page_attribute_map::page_of(state.ram.tag(e)) != page) continue;
        if (state.trace && state.trace->cached_attributes_mismatch_lineinfo.active())
            state.trace->cached_attributes_mismatch_lineinfo.fire(state.ram.tag(e),
                                                                  state.ram.line_range(e).first);
        ++state.stats.page_line_reports;
    }
    return true;
}

std::ostream& line_traffic::begin_line_report(const transaction_context& c) {
    std::ostream& os = *state.errors;
    os << state.instance_name << "-entry" << c.entry << ' ';
    printTaggedRange(os, c.byte_range) << ": ";
    printAceOperation(os, c.operation);
    return os;
}

}  // namespace cache
