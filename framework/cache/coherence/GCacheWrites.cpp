// The engine's coherent writes: the WriteUnique family (PseudoWriteOnce, WriteUnique,
// WriteLineUnique), which ends with no other cache above this one holding the line, and the
// write-backs of upstream caches (WriteBack, WriteClean), which this cache absorbs where it holds
// the line.
#include <cstring>
#include <ostream>

#include "framework/cache/coherence/CoherentTraffic.h"
#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

constexpr uint8_t PD = 0x04, WU = 0x10;
// The flags a line written down on behalf of an upstream write keeps: exclusive, debug,
// maintenance, bit 20 and the top byte go.
constexpr uint32_t kOutgoingWriteFlags = 0xe1ffff;

uint32_t memory_type(const attribute_policy_t& p, uint32_t flags) {
    return p.is_inner_cacheable ? flags & 0xF : (flags >> 4) & 0xF;
}

bool system_shareable(uint32_t flags) {
    return ((flags >> TA::SHAREABILITY_SHIFT) & 3u) == TA::SYSTEM_SHAREABLE;
}

}  // namespace

// ---- helpers ----

Tx_Result coherent_traffic::write_into_entry(transaction_context& c) {
    pv::TransactionRecord& r = *c.record;
    const uint32_t e = c.entry;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    bool written = true;
    const Tx_Result result = move_with_line_tags(
        state.ram, c,
        [&] {
            if (r.data) std::memcpy(state.ram.data(e) + offset, r.data, c.bytes());
        },
        &written);
    // Refused by the tags: nothing was written and the line stays as clean as it was.
    complete_beats(r, written ? Tx_Result::OK : Tx_Result::ABORT);
    if (!written) return result;
    if (!(state.ram.tag(e) & DIRTY)) state.set_entry_dirty(e, true);
    if (state.trace) traffic.trace_entry_access(c);
    return result;
}

void coherent_traffic::write_coherent_write_report(const transaction_context& c,
                                                   bool unique_claimed) {
    std::ostream& os = traffic.begin_line_report(c);
    os << " made a snoop request upstream and the upstream\n";
    if (unique_claimed)
        os << "system claimed that it had a Unique copy of this line.\n"
              "However, we still have a copy and this means that the system's coherent state\n"
              "has been corrupted in some way.  Typically this is by mixed attributes, or\n"
              "by poorly entering and leaving the coherency domain.  Data corruption may "
              "occur.";
    else
        os << "system claimed that it was dirty while we are dirty ourselves.\n";
    os << std::endl;
}

// ---- the WriteUnique family ----

Tx_Result coherent_traffic::write_unique_family(transaction_context& c) {
    const attribute_policy_t& p = state.attribute_policy;
    const uint16_t bit = uint16_t(1u << memory_type(p, c.attributes.flags));
    const auto tag_only = [&] {
        c.tag = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags).first;
        c.entry = kNoEntry;
    };
    if (state.zero_size_engine) {
        tag_only();
        return c.preload ? Tx_Result::WONTPREFETCH : write_unique_without_allocation(c);
    }
    coherent_write_statistics& s = write_stats;
    for (;;) {
        if (!(p.cacheable_mask & bit)) {
            tag_only();
            return c.preload ? Tx_Result::WONTPREFETCH : write_unique_without_allocation(c);
        }
        traffic.lookup_request(c);
        if (c.entry == kNoEntry) {
            if (c.exclusive) {
                ++s.exclusive_writes_refused;
                return Tx_Result::EXCLUSIVEABORT;
            }
            // System-shareable data is never held: no line of it could ever be written back.
            if (system_shareable(c.attributes.flags) || !(p.write_allocate_mask & bit))
                return c.preload ? Tx_Result::WONTPREFETCH : write_unique_without_allocation(c);
            c.latency = 0;
            if (!c.preload && state.trace && state.trace->cache_write_miss.active())
                state.trace->cache_write_miss.fire(1, 0, c.attributes.masterId, 0);
            ++(c.preload ? s.preload_misses_allocated : s.misses_allocated);
            // Filled unique: from a peer (a shared copy upgraded by a CleanUnique below) or
            // else read unique from downstream.
            miss_outcome outcome;
            const Tx_Result fill = handle_miss(c, ACE::ReadUnique, ACE::ReadUnique, true, outcome);
            if (fill != Tx_Result::OK) {
                if (!c.preload) complete_beats(*c.record, fill);
                return fill;
            }
            // Brought in shared by another request while this one waited for a way: its peers
            // still have to be asked.
            if (!(state.ram.tag(c.entry) & UNIQUE)) continue;
            break;
        }
        traffic.check_hit_attributes(c);
        c.latency = 0;
        const bool unique = (state.ram.tag(c.entry) & UNIQUE) != 0;
        if (!c.preload && c.has_beats() && state.trace && state.trace->cache_write_hit.active())
            state.trace->cache_write_hit.fire(1, 0, c.attributes.masterId, 0);
        if (c.preload)
            ++(unique ? s.preload_hits_unique : s.preload_hits_shared);
        else
            ++(unique ? s.hits_unique : s.hits_shared);
        Tx_Result refused = Tx_Result::OK;
        if (unique || make_hit_line_unique(c, refused)) {
            // Ownership refused below: the line stays shared and the write is not made.
            if (refused != Tx_Result::OK) {
                if (!c.preload) complete_beats(*c.record, refused);
                return refused;
            }
            break;
        }
        // The line changed while its peers were asked: looked up again, the marks kept.
    }

    if (!(p.write_through_mask & bit)) return traffic.access_line_data(c, false);
    const Tx_Result r = traffic.access_line_data(c, true);
    if (r != Tx_Result::OK) return r;
    // A preload brings the line in and passes nothing on.
    return c.preload ? Tx_Result::WONTPREFETCH : traffic.forward_request_downstream(c);
}

bool coherent_traffic::make_hit_line_unique(transaction_context& c, Tx_Result& refused) {
    const uint32_t e = c.entry;
    const uint64_t seen = state.ram.tag(e);
    // Held busy while the peers are asked: no allocation takes it as a victim meanwhile.
    if (state.hazard_checker.enabled() && c.busy_entry == kNoEntry) {
        state.hazard_checker.mark_entry_busy(e, c.operation);
        c.busy_entry = e;
    }
    if (c.guard) c.guard->before_leaving();
    const tagged_range line = range_of_tag(state.geometry.line_offset_mask, c.tag);
    {
        pooled_record_lease<line_buffer_record> buffer(line_buffers, line, 0, true);
        // A peer passing its line passes its tags into the buffer's tag store.
        uint8_t* const peer_tags = buffer.take()->buffer.inline_tags;
        line_tags_taker taker(peer_tags, state.geometry.line_length, line.first);
        peer_snoop_request snoop;
        snoop.metadata_handler = taker.handler();
        snoop.operation = ACE::CleanInvalid;
        snoop.data = buffer.take()->data;
        snoop.range = line;
        snoop.shareability = (c.attributes.flags >> TA::SHAREABILITY_SHIFT) & 3u;
        snoop.originating_operation = c.operation;
        snoop.accumulated_latency = c.record->latency;
        snoop.requesting_port = c.upstream_port;
        traffic.compute_snoop_targets(snoop);
        traffic.snoop_upstream(snoop);
        const uint8_t f = snoop.response_flags;
        const bool report = pv_cache_verbosity() >= kReportLevel;
        // The findings concern our line; gone meanwhile, it is looked up again below.
        const bool same_line = state.ram.valid(e) && ((state.ram.tag(e) ^ seen) & LINE_KEY) == 0;
        if ((f & PD) && same_line) {
            if (state.ram.tag(e) & DIRTY) {
                // Two dirty copies: ours keeps its data.
                if (report) {
                    write_coherent_write_report(c, false);
                    ++state.stats.reports;
                }
                traffic.mark_entry_mismatched(c);
            } else {
                // The peer's copy was the dirty one of the same data: ours takes the duty.
                if ((state.ram.tag(e) & (PREFETCHED | UNIQUE)) == PREFETCHED) {
                    const entry_side_record& side = state.ram.side(e);
                    if (side.read_routing_recorded || side.write_routing_recorded)
                        state.ram.revoke_all_routing_decisions(e);
                }
                state.set_entry_dirty(e, true);
            }
            // The tags come with the dirty duty, on a line that was dirty too; a peer that
            // passed none leaves the line's own.
            if (taker.taken())
                std::memcpy(state.ram.metadata(e), peer_tags,
                            (state.geometry.line_length + 15) >> 4);
        }
        if ((f & WU) && same_line) {
            if (report) {
                write_coherent_write_report(c, true);
                ++state.stats.reports;
            }
            traffic.mark_entry_mismatched(c);
        }
    }
    // Ownership below. A refusal leaves the line shared: made unique, it would take writes
    // that another copy below never sees.
    bool sent = false;
    const Tx_Result upgrade = send_line_request(c, ACE::CleanUnique, sent);
    if (state.ram.tag(e) == seen) {
        if (upgrade == Tx_Result::OK)
            state.set_entry_unique(e, true);
        else
            refused = upgrade;
        return true;
    }
    if (c.busy_entry != kNoEntry) {
        state.hazard_checker.clear_entry_busy(c.busy_entry, c.operation);
        c.busy_entry = kNoEntry;
    }
    c.entry = kNoEntry;
    return false;
}

Tx_Result coherent_traffic::write_unique_without_allocation(transaction_context& c) {
    if (!c.has_beats()) return Tx_Result::WONTPREFETCH;
    const attribute_policy_t& p = state.attribute_policy;
    const uint32_t type = memory_type(p, c.attributes.flags);
    // Memory that may not be modified on the way: nothing is snooped.
    if (type <= 1) return forward_converted(c);
    const bool cacheable = !state.zero_size_engine && (p.cacheable_mask & (1u << type));
    coherent_write_statistics& s = write_stats;
    if (c.guard) c.guard->before_leaving();
    phantom_entry_holder holder(state);
    const uint32_t phantom = state.allocate_phantom_entry(holder);
    if (phantom == kNoEntry) return Tx_Result::ABORT;
    uint32_t peer_attributes = 0;
    bool tags_taken = false;
    const uint8_t f =
        traffic.snoop_peers_into(c, ACE::CleanInvalid, phantom, peer_attributes, &tags_taken);
    c.latency = 0;
    const bool fire_miss = cacheable && state.trace && state.trace->cache_write_miss.active();
    if (!(f & PD)) {
        if (fire_miss) state.trace->cache_write_miss.fire(1, 0, c.attributes.masterId, 0);
        ++(cacheable ? s.misses_not_allocated_clean : s.non_cacheable_clean);
        holder.release();
        return forward_converted(c);
    }

    state.install_entry(phantom, true, (f & WU) != 0, c.tag, c.attributes);
    if (fire_miss) state.trace->cache_write_miss.fire(1, 0, c.attributes.masterId, 0);
    ++(cacheable ? s.misses_not_allocated_dirty_snooped : s.non_cacheable_dirty_snooped);
    const uint32_t port = state.downstream->downstream_port_of(c.byte_range.first & ADDRESS_56);
    const bool ends_here = state.domain.ends_here(port, c.operation, c.attributes.flags);
    // Where the domain ends here the write joins the peer's line, with its tags, and goes down
    // as one write; otherwise the peer's line is written back and the write follows it. The
    // line's tags go down with it, and the request's latency runs on through its write.
    bool merged = true;
    Tx_Result merge = Tx_Result::OK;
    if (ends_here) {
        const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
        c.entry = phantom;
        merge = move_with_line_tags(
            state.ram, c,
            [&] {
                if (c.record->data)
                    std::memcpy(state.ram.data(phantom) + offset, c.record->data, c.bytes());
            },
            &merged);
        c.entry = kNoEntry;
        if (merged && pv::MetaData::metadataOperationOf(*c.record)) tags_taken = true;
    }
    TA a = c.attributes;
    a.flags &= kOutgoingWriteFlags;
    Tx_Result r =
        traffic.write_snooped_line(c, phantom, ends_here ? ACE::PseudoWriteOnce : ACE::WriteBack, a,
                                   tags_taken, &c.record->latency);
    holder.release();
    if (!ends_here) return forward_converted(c);
    // Refused by its tags, the write is not made; the peer's data went down all the same.
    if (r == Tx_Result::OK && (!merged || merge != Tx_Result::OK)) r = Tx_Result::ABORT;
    complete_beats(*c.record, r);
    return r;
}

// ---- WriteBack and WriteClean ----

void coherent_traffic::write_back_hit_state(transaction_context& c) {
    const uint32_t e = c.entry;
    const uint64_t t = state.ram.tag(e);
    if (c.mismatched || !(t & (UNIQUE | DIRTY))) {
        if (!(t & DIRTY)) state.set_entry_dirty(e, true);
        return;
    }
    if (pv_cache_verbosity() >= kReportLevel) {
        ++state.stats.reports;
        std::ostream& os = *state.errors;
        os << state.instance_name << "-entry" << e << ' ';
        printTaggedRange(os, c.byte_range)
            << ": A WriteClean/WriteBack was received from upstream port" << c.upstream_port
            << " but hit in the cache as:-\n    ";
        printEntryTag(os, t) << "\n"
                             << "This is incompatible with a WriteClean/WriteBack accessing "
                                "this line.  The\n"
                                "entry must not be Dirty or Unique.  This means that the "
                                "attributes for this\n"
                                "line must have been mixed in the past -- usually the "
                                "shareability of the\n"
                                "location was mismatched.  Data corruption at this point is "
                                "almost inevitable."
                             << std::endl;
    }
    traffic.mark_entry_mismatched(c);
    if (!(state.ram.tag(e) & DIRTY)) state.set_entry_dirty(e, true);
}

Tx_Result coherent_traffic::write_back_from_upstream(transaction_context& c) {
    if (state.zero_size_engine) {
        ++state.stats.zero_size_write_backs_passed;
        return forward_converted(c);
    }
    coherent_write_statistics& s = write_stats;
    c.latency = 0;
    traffic.lookup_request(c);
    if (c.entry != kNoEntry) {
        // An upstream access of the same bytes in progress: the write-back goes past the line.
        if (!state.hazard_checker.overlaps_busy_upstream(c.byte_range)) {
            traffic.check_hit_attributes(c);
            write_back_hit_state(c);
            if (state.trace && state.trace->cache_write_hit.active())
                state.trace->cache_write_hit.fire(1, 0, c.attributes.masterId, 0);
            ++s.write_back_hits;
            return write_into_entry(c);
        }
        c.entry = kNoEntry;
    } else {
        const attribute_policy_t& p = state.attribute_policy;
        const uint16_t bit = uint16_t(1u << memory_type(p, c.attributes.flags));
        const tagged_range line = range_of_tag(state.geometry.line_offset_mask, c.tag);
        const bool whole_line = c.byte_range.first == line.first && c.byte_range.last == line.last;
        if (whole_line && (p.write_allocate_mask & bit) && !system_shareable(c.attributes.flags)) {
            // A busy victim is not waited for: the write-back goes on downstream instead. An
            // upstream access of the same bytes that starts while the victim is written back
            // (the overlap tested on either side of it), or the line coming in meanwhile
            // through another way, sends it on as well.
            const bool before = state.hazard_checker.overlaps_busy_upstream(c.byte_range);
            bool waited = false;
            const uint32_t victim = traffic.allocate_victim(c, waited, true);
            if (victim != kNoEntry) {
                const bool after = state.hazard_checker.overlaps_busy_upstream(c.byte_range);
                const bool arrived =
                    state.find_entry(c.tag, state.geometry.entries_of(c.byte_range.first)) !=
                    kNoEntry;
                if (!before && !after && !arrived) {
                    state.install_entry(victim, true, false, c.tag, c.attributes);
                    if (state.trace && state.trace->alloc_write.active())
                        state.trace->alloc_write.fire(line.first & ADDRESS_56, victim,
                                                      c.attributes.flags);
                    const Tx_Result r = write_into_entry(c);
                    if (state.trace && state.trace->cache_write_miss.active())
                        state.trace->cache_write_miss.fire(1, 0, c.attributes.masterId, 0);
                    ++s.write_back_misses_allocated;
                    return r;
                }
            }
            c.entry = kNoEntry;
        }
    }
    if (state.trace && state.trace->cache_write_miss.active())
        state.trace->cache_write_miss.fire(1, 0, c.attributes.masterId, 0);
    ++s.write_back_misses_forwarded;
    return forward_converted(c);
}

Tx_Result coherent_traffic::write_clean_from_upstream(transaction_context& c) {
    if (state.zero_size_engine) {
        ++state.stats.zero_size_write_cleans_passed;
        return forward_converted(c);
    }
    coherent_write_statistics& s = write_stats;
    c.latency = 0;
    traffic.lookup_request(c);
    if (c.entry != kNoEntry && !state.hazard_checker.overlaps_busy_upstream(c.byte_range)) {
        traffic.check_hit_attributes(c);
        write_back_hit_state(c);
        if (state.trace && state.trace->cache_write_hit.active())
            state.trace->cache_write_hit.fire(1, 0, c.attributes.masterId, 0);
        ++s.write_clean_hits;
        return write_into_entry(c);
    }
    c.entry = kNoEntry;
    if (state.trace && state.trace->cache_write_miss.active())
        state.trace->cache_write_miss.fire(1, 0, c.attributes.masterId, 0);
    ++s.write_clean_misses_forwarded;
    return forward_converted(c);
}

}  // namespace cache
