// The engine's coherent reads and invalidations: ReadOnce, ReadClean, ReadShared and
// ReadNotSharedDirty (one handler over a table of operations), ReadUnique, MakeInvalid and
// MakeUnique, the coherent miss path with its CleanUnique upgrade, and the response word the
// requester sees.
//
// A line a peer or downstream supplies is written straight into the entry chosen for it; only a
// failed fill leaves bytes behind for the request to be answered from.
#include <algorithm>
#include <cstring>
#include <optional>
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

constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, SH = 0x08, WU = 0x10;
// Attribute flags a request loses when its shareability is cleared at the domain boundary.
constexpr uint32_t kNonShareableFlags = 0xff7ffcffu;

uint32_t shareability_of(uint32_t flags) { return (flags >> TA::SHAREABILITY_SHIFT) & 3u; }

bool coherent(uint32_t flags) {
    const uint32_t s = shareability_of(flags);
    return s == TA::INNER_SHAREABLE || s == TA::OUTER_SHAREABLE;
}

bool maintenance_operation(uint32_t op) {
    return op == ACE::CleanShared || op == ACE::CleanInvalid || op == ACE::MakeInvalid;
}

// The memory type the policy looks at: the inner or the outer one.
uint32_t memory_type(bool inner, uint32_t flags) {
    return inner ? flags & 0xF : (flags >> 4) & 0xF;
}

void complete_every_beat(pv::TransactionRecord& r, Tx_Result result) {
    if (r.beatResponses)
        for (uint32_t i = 0; i < r.beats; ++i) r.beatResponses[i] = uint8_t(result);
    r.beatsDone = r.beats;
}

Tx_Result worse(Tx_Result a, Tx_Result b) { return uint32_t(b) > uint32_t(a) ? b : a; }

}  // namespace

void coherent_traffic::set_requester_response(transaction_context& c, uint8_t flags) {
    c.record->snoopResponse = ACE::snoopResponseWord(0, flags);
}

// ---- requests of the engine's own ----

Tx_Result coherent_traffic::send_line_request(transaction_context& c, uint32_t operation,
                                              bool& sent) {
    sent = false;
    const tagged_range line = range_of_tag(state.geometry.line_offset_mask, c.tag);
    const uint64_t address = line.first & ADDRESS_56;
    const uint32_t port = state.downstream->downstream_port_of(address);
    TA a = c.attributes;
    a.flags &= ~(TA::EXCLUSIVE | TA::CACHE_MAINTENANCE);
    if (maintenance_operation(operation)) a.flags |= TA::CACHE_MAINTENANCE;
    uint32_t out = operation;
    if (state.domain.ends_here(port, operation, a.flags)) {
        // Past the boundary only ReadUnique and the cleaning operations have a form; the
        // others (CleanUnique, MakeUnique) end here.
        if (operation != ACE::ReadUnique && !maintenance_operation(operation)) return Tx_Result::OK;
        const uint8_t b = state.domain.conversion_byte(operation);
        out = b & 0x7Fu;
        if (operation != ACE::ReadUnique && out == ACE::NoOperation) return Tx_Result::OK;
        if (b & kClearShareability) a.flags &= kNonShareableFlags;
    }
    pooled_record_lease<line_buffer_record> scratch(line_buffers, line, state.geometry.line_length,
                                                    true);
    pv::TransactionRecord r;
    line_record(r, out, scratch.held()->data, state.geometry.line_length, nullptr);
    r.latency = c.record->latency;
    Tx_Result result;
    {
        outgoing_hazard hold(state.hazard_checker, line, operation);
        result = state.downstream->send_downstream(true, port, a, address, r);
    }
    c.record->latency = r.latency;
    sent = true;
    return result;
}

uint8_t coherent_traffic::snoop_line_into(transaction_context& c, uint32_t operation,
                                          uint32_t originating, uint8_t* data, Tx_Result& result,
                                          uint8_t* tags) {
    peer_snoop_request s;
    // A peer passing the line passes its tags into the entry's.
    std::optional<line_tags_taker> taker;
    if (tags) {
        taker.emplace(tags, state.geometry.line_length,
                      range_of_tag(state.geometry.line_offset_mask, c.tag).first);
        s.metadata_handler = taker->handler();
    }
    s.operation = operation;
    s.data = data;
    s.range = range_of_tag(state.geometry.line_offset_mask, c.tag);
    s.shareability = shareability_of(c.attributes.flags);
    s.originating_operation = originating;
    s.accumulated_latency = c.record->latency;
    s.requesting_port = c.upstream_port;
    result = Tx_Result::OK;
    if (!traffic.compute_snoop_targets(s)) return 0;
    if (c.guard) c.guard->before_leaving();
    result = traffic.snoop_upstream(s);
    c.record->latency = s.accumulated_latency;
    return s.response_flags;
}

// ---- the coherent miss path ----

Tx_Result coherent_traffic::handle_miss(transaction_context& c, uint32_t snoop_operation,
                                        uint32_t fill_operation, bool make_unique,
                                        miss_outcome& outcome) {
    const bool snooping = coherent(c.attributes.flags) && snoop_operation != ACE::NoOperation;
    const uint32_t fill = coherent(c.attributes.flags) ? fill_operation : ACE::ReadNoSnoop;
    for (;;) {
        bool arrived = false;
        const uint32_t victim = traffic.allocate_victim(c, arrived);
        if (arrived) return Tx_Result::OK;
        if (victim == kNoEntry) return Tx_Result::ABORT;
        if (snooping) {
            Tx_Result r;
            const uint8_t f =
                snoop_line_into(c, snoop_operation, fill_operation, state.ram.data(victim), r,
                                state.ram.metadata(victim));
            if (f & DT) {
                ++coherent_stats.linefills_from_peers;
                // Data that came with an error is not installed; the attempt ends there (peers
                // that keep failing would otherwise be asked for ever).
                if (r != Tx_Result::OK) {
                    outcome.peers_failed = true;
                    return r;
                }
                state.install_entry(victim, (f & PD) != 0, (f & WU) && !(f & SH), c.tag,
                                    c.attributes);
                if (state.trace && state.trace->alloc_linefill.active()) {
                    // The attributes the fill would have gone downstream with.
                    const tagged_range line = state.ram.line_range(victim);
                    uint32_t op = fill;
                    const uint32_t flags = traffic.linefill_flags(
                        state.downstream->downstream_port_of(line.first & ADDRESS_56), op,
                        c.attributes.flags, false);
                    state.trace->alloc_linefill.fire(line.first, victim, flags,
                                                     c.attributes.masterId);
                }
                if (!make_unique || (f & WU)) return Tx_Result::OK;
                bool sent = false;
                const Tx_Result upgrade = send_line_request(c, ACE::CleanUnique, sent);
                if (sent) ++coherent_stats.upgrades_sent;
                if (!traffic.fill_installed(c, Tx_Result::OK)) {
                    // A snoop took the line while the upgrade was out: start again.
                    state.hazard_checker.clear_entry_busy(victim, c.operation);
                    c.busy_entry = kNoEntry;
                    c.entry = kNoEntry;
                    ++coherent_stats.miss_restarts;
                    continue;
                }
                // A refused upgrade leaves the line shared: the requester is told, and no write
                // may take the line as its own.
                if (upgrade == Tx_Result::OK) state.set_entry_unique(victim, true);
                return upgrade;
            }
        }
        return traffic.linefill_from_downstream(c, victim, fill, outcome.beat_responses);
    }
}

// ---- the shared reads ----

Tx_Result coherent_traffic::complete_failed_miss(transaction_context& c, Tx_Result result,
                                                 const miss_outcome& outcome) {
    if (c.preload || !c.has_beats()) {
        ++state.stats.uninstalled_fills_failed;
        return c.preload ? result : Tx_Result::WONTPREFETCH;
    }
    if (outcome.peers_failed || c.entry == kNoEntry) {
        // Nothing arrived that could be handed on.
        ++state.stats.uninstalled_fills_failed;
        complete_every_beat(*c.record, result);
        return result;
    }
    const Tx_Result r = traffic.read_from_fill_buffer(c, outcome.beat_responses);
    ++(r == Tx_Result::OK ? state.stats.uninstalled_fills_read_ok
                          : state.stats.uninstalled_fills_failed);
    return r == Tx_Result::OK ? r : result;
}

Tx_Result coherent_traffic::forward_converted(transaction_context& c) {
    c.downstream_port = state.downstream->downstream_port_of(c.byte_range.first & ADDRESS_56);
    if (state.domain.ends_here(c.downstream_port, c.operation, c.attributes.flags)) {
        const uint8_t b = state.domain.conversion_byte(c.operation);
        c.operation = b & 0x7Fu;
        if (b & kClearShareability) c.attributes.flags &= kNonShareableFlags;
    }
    pv::TransactionRecord& r = *c.record;
    const uint32_t sent_as = r.operation;
    r.operation = c.operation;
    r.snoopResponse = 0;
    const Tx_Result result = traffic.forward_request_downstream(c);
    r.operation = sent_as;
    return result;
}

Tx_Result coherent_traffic::forward_shared_read(transaction_context& c,
                                                const read_operations& operations) {
    pv::TransactionRecord& r = *c.record;
    uint8_t shared = 0;
    // Device memory is never held by a peer.
    if (memory_type(state.attribute_policy.is_inner_cacheable, c.attributes.flags) >= 2 &&
        state.snoop_ports.any() && state.upstream_snoops) {
        peer_snoop_request s;
        s.operation = operations.peer_snoop;
        s.data = r.data;
        s.range = c.byte_range;
        s.shareability = shareability_of(c.attributes.flags);
        s.originating_operation = c.operation;
        s.accumulated_latency = r.latency;
        s.requesting_port = c.upstream_port;
        // A peer supplying the bytes supplies their tags to the requester.
        pv::MetaData::MetaDataOpInterface* const op = pv::MetaData::metadataOperationOf(r);
        if (op && op->appliesTo(r)) s.metadata_handler = op;
        if (traffic.compute_snoop_targets(s)) {
            if (c.guard) c.guard->before_leaving();
            traffic.snoop_upstream(s);
            r.latency = s.accumulated_latency;
            const uint8_t f = s.response_flags;
            if (f & ERR) {
                set_requester_response(c, f & (SH | WU));
                complete_every_beat(r, Tx_Result::ABORT);
                return Tx_Result::ABORT;
            }
            if (f & DT) {
                ++coherent_stats.reads_from_peers;
                set_requester_response(c, DT | (f & (PD | SH | WU)));
                complete_every_beat(r, Tx_Result::OK);
                return Tx_Result::OK;
            }
            shared = f & SH;
        }
    }
    c.operation = operations.downstream;
    const Tx_Result result = forward_converted(c);
    if (result == Tx_Result::OK && shared) r.snoopResponse |= ACE::snoopResponseWord(0, SH);
    return result;
}

Tx_Result coherent_traffic::read_shared_family(transaction_context& c,
                                               const read_operations& operations,
                                               bool loses_unique) {
    const bool beats = c.has_beats();
    const attribute_policy_t& p = state.attribute_policy;
    const uint16_t bit = uint16_t(1u << memory_type(p.is_inner_cacheable, c.attributes.flags));
    if (state.zero_size_engine || !(p.cacheable_mask & bit)) {
        if (c.preload || !beats) return Tx_Result::WONTPREFETCH;
        c.tag = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags).first;
        return forward_shared_read(c, operations);
    }
    traffic.lookup_request(c);
    if (c.entry == kNoEntry) {
        // System-shareable data is never held: no line of it could ever be written back.
        const bool allocate =
            shareability_of(c.attributes.flags) != TA::SYSTEM_SHAREABLE &&
            ((c.exclusive ? p.exclusive_read_allocate_mask : p.read_allocate_mask) & bit);
        if (!allocate) {
            if (c.preload || !beats) return Tx_Result::WONTPREFETCH;
            traffic.apply_latency(c, state.latency.latencies[latency_table::kMiss]);
            if (state.trace && state.trace->cache_read_miss.active())
                state.trace->cache_read_miss.fire(1, 0, c.attributes.masterId, c.latency);
            ++state.stats.read_misses_without_allocation;
            return forward_shared_read(c, operations);
        }
        c.attributes.flags &= ~TA::EXCLUSIVE;
        traffic.apply_latency(c, state.latency.latencies[latency_table::kMiss]);
        if (state.trace && state.trace->cache_read_miss.active())
            state.trace->cache_read_miss.fire(1, uint8_t(c.preload), c.attributes.masterId,
                                              c.latency);
        ++(c.preload ? state.stats.preload_read_misses : state.stats.read_misses_with_allocation);
        miss_outcome outcome;
        const Tx_Result fill =
            handle_miss(c, operations.miss_snoop, operations.miss_fill, false, outcome);
        if (fill != Tx_Result::OK) return complete_failed_miss(c, fill, outcome);
    } else {
        traffic.charge_read_hit(c, 1);
    }
    return complete_shared_read_hit(c, loses_unique);
}

Tx_Result coherent_traffic::complete_shared_read_hit(transaction_context& c, bool loses_unique) {
    // Read once, after the miss path: the state the requester is told of.
    const bool was_unique = (state.ram.tag(c.entry) & UNIQUE) != 0;
    if (was_unique && loses_unique) state.set_entry_unique(c.entry, false);
    const Tx_Result result = traffic.complete_read_hit(c);
    set_requester_response(c, DT | SH | (was_unique ? WU : 0));
    return result;
}

// ---- ReadUnique ----

void coherent_traffic::write_read_unique_report(const transaction_context& c, bool dirty) {
    std::ostream& os = traffic.begin_line_report(c);
    if (dirty)
        os << " had a Dirty copy of this this line.\n"
              "However, the upstream system claimed that it also had Dirty copy.\n";
    else
        os << " had a copy of this this line.\n"
              "However, the upstream system claimed that it had a Unique copy.\n";
    os << "This means that the system's coherent state has been corrupted in some\n"
          "way.  Typically this is by mixed attributes, or by poorly entering and\n"
          "leaving the coherency domain.  Data corruption may occur."
       << std::endl;
}

Tx_Result coherent_traffic::read_unique(transaction_context& c) {
    const attribute_policy_t& p = state.attribute_policy;
    const uint16_t bit = uint16_t(1u << memory_type(p.is_inner_cacheable, c.attributes.flags));
    pv::TransactionRecord& record = *c.record;
    const bool beats = c.has_beats();
    if (state.zero_size_engine || !(p.cacheable_mask & bit)) {
        c.tag = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags).first;
        c.entry = kNoEntry;
    } else {
        traffic.lookup_request(c);
    }
    while (c.entry != kNoEntry) {
        traffic.check_hit_attributes(c);
        traffic.apply_latency(c, state.latency.latencies[latency_table::kHit]);
        uint64_t seen = state.ram.tag(c.entry);
        const bool dirty = (seen & DIRTY) != 0;
        auto fire_hit = [&] {
            if (beats && state.trace && state.trace->cache_read_hit.active())
                state.trace->cache_read_hit.fire(1, 0, c.attributes.masterId, c.latency);
        };
        if (seen & UNIQUE) {
            fire_hit();
            ++coherent_stats.read_unique_hits_unique;
        } else {
            // Shared: the peers give up their copies (a dirty one of theirs is dropped when
            // ours is dirty too), and the domain below is asked for ownership.
            if (state.hazard_checker.enabled() && c.busy_entry == kNoEntry) {
                state.hazard_checker.mark_entry_busy(c.entry, c.operation);
                c.busy_entry = c.entry;
            }
            pooled_record_lease<line_buffer_record> scratch(
                line_buffers, range_of_tag(state.geometry.line_offset_mask, c.tag),
                state.geometry.line_length, true);
            Tx_Result r;
            uint8_t* const peer_tags = scratch.held()->buffer.inline_tags;
            const uint8_t f = snoop_line_into(c, dirty ? ACE::MakeInvalid : ACE::CleanInvalid,
                                              c.operation, scratch.held()->data, r, peer_tags);
            // The peers contradict our copy: reported at verbosity 2, the line marked.
            const auto contradicted = [&](bool dirty_too) {
                if (pv_cache_verbosity() >= kReportLevel) {
                    write_read_unique_report(c, dirty_too);
                    ++state.stats.reports;
                }
                traffic.mark_entry_mismatched(c);
            };
            if (f & WU) contradicted(false);
            if (dirty) {
                if ((f & PD) && !c.mismatched) contradicted(true);
                fire_hit();
                ++coherent_stats.read_unique_hits_shared_dirty;
            } else if (f & PD) {
                // The peer's dirty data is the newest: it replaces ours, with its tags.
                if (state.ram.valid(c.entry)) {
                    std::memcpy(state.ram.data(c.entry), scratch.held()->data,
                                state.geometry.line_length);
                    std::memcpy(state.ram.metadata(c.entry), peer_tags,
                                (state.geometry.line_length + 15) >> 4);
                    state.set_entry_dirty(c.entry, true);
                }
                seen |= DIRTY;
                fire_hit();
                ++coherent_stats.read_unique_hits_dirty_snooped;
            } else {
                fire_hit();
                ++coherent_stats.read_unique_hits_shared_clean;
            }
            bool sent = false;
            send_line_request(c, ACE::CleanUnique, sent);
            // The mismatch marking changes the tag word as well; either way the line moved on.
            seen = (seen & ~MONITOR_BITS) | (state.ram.tag(c.entry) & MONITOR_BITS);
        }
        if (state.ram.tag(c.entry) == seen) {
            bool moved = true;
            const Tx_Result answer = hand_line_over(c, c.entry, moved);
            if (!moved) {
                // Refused by the tags: the line stays here as it is, dirty data and all.
                set_requester_response(c, 0);
                return Tx_Result::ABORT;
            }
            if (state.trace && state.ram.grant_suppression > 0) traffic.trace_entry_access(c);
            const bool handed_dirty = (state.ram.tag(c.entry) & DIRTY) != 0;
            if (state.ram.tag(c.entry) & PREFETCHED)
                state.ram.revoke_all_routing_decisions(c.entry);
            if (handed_dirty) state.set_entry_dirty(c.entry, false);
            state.invalidate_entry(c.entry);
            set_requester_response(c, DT | (handed_dirty ? PD : 0));
            return answer;
        }
        // The line changed while the peers or the domain below were asked: look again.
        if (c.busy_entry != kNoEntry) {
            state.hazard_checker.clear_entry_busy(c.busy_entry, c.operation);
            c.busy_entry = kNoEntry;
        }
        ++coherent_stats.read_unique_restarts;
        traffic.lookup_request(c);
    }

    // Miss: the line is collected into a phantom entry, handed over and dropped.
    traffic.apply_latency(c, state.latency.latencies[latency_table::kMiss]);
    auto fire_miss = [&] {
        if (state.trace && state.trace->cache_read_miss.active())
            state.trace->cache_read_miss.fire(1, 0, c.attributes.masterId, c.latency);
    };
    if (c.guard) c.guard->before_leaving();
    phantom_entry_holder holder(state);
    const uint32_t phantom = state.allocate_phantom_entry(holder);
    if (phantom == kNoEntry) {
        complete_every_beat(record, Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
    // The phantom line and its tags go to the requester. Refused by the tags, nothing goes and
    // the requester holds no copy: dirty data, which only the phantom entry holds now (the
    // peers gave theirs up), is written back rather than dropped with it.
    auto hand_over = [&](Tx_Result answer) {
        bool moved = true;
        const Tx_Result tags = hand_line_over(c, phantom, moved);
        if (!moved) {
            if (state.ram.tag(phantom) & DIRTY) {
                TA a = c.attributes;
                a.flags &= ~(TA::EXCLUSIVE | TA::DEBUG | TA::CACHE_MAINTENANCE);
                traffic.write_snooped_line(c, phantom, ACE::WriteBack, a, true);
            }
            set_requester_response(c, 0);
            return Tx_Result::ABORT;
        }
        set_requester_response(c, DT | ((state.ram.tag(phantom) & DIRTY) ? PD : 0));
        return answer == Tx_Result::OK ? tags : answer;
    };
    Tx_Result answer = Tx_Result::OK;
    Tx_Result r;
    const uint8_t f = snoop_line_into(c, ACE::ReadUnique, c.operation, state.ram.data(phantom), r,
                                      state.ram.metadata(phantom));
    if ((f & DT) && r == Tx_Result::OK) {
        state.install_entry(phantom, (f & PD) != 0, (f & WU) != 0, c.tag, c.attributes);
        fire_miss();
        if (f & WU) {
            ++coherent_stats.read_unique_misses_unique_snooped;
        } else {
            ++((f & PD) ? coherent_stats.read_unique_misses_dirty_snooped
                        : coherent_stats.read_unique_misses_clean_snooped);
            bool sent = false;
            answer = send_line_request(c, ACE::CleanUnique, sent);
            if (sent && answer != Tx_Result::OK)
                state.downstream->imprecise_abort(
                    c.byte_range.first & ADDRESS_56,
                    state.downstream->downstream_port_of(c.tag & ADDRESS_56),
                    (c.byte_range.first & NON_SECURE) != 0, answer);
        }
        if (state.ram.valid(phantom)) return hand_over(answer);
        // Taken by a snoop while the CleanUnique was out: from downstream after all.
    }
    fire_miss();
    ++coherent_stats.read_unique_misses_from_downstream;
    miss_outcome outcome;
    // The fill installs the phantom line; its response word says whether it came dirty.
    const Tx_Result fill =
        traffic.linefill_from_downstream(c, phantom, ACE::ReadUnique, outcome.beat_responses);
    if (fill == Tx_Result::OK) return hand_over(answer);
    const uint32_t saved = c.entry;
    c.entry = phantom;
    const Tx_Result read = traffic.read_from_fill_buffer(c, outcome.beat_responses);
    c.entry = saved;
    set_requester_response(c, DT);
    return read == Tx_Result::OK ? read : fill;
}

Tx_Result coherent_traffic::hand_line_over(transaction_context& c, uint32_t entry, bool& moved) {
    pv::TransactionRecord& record = *c.record;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    const uint32_t saved = c.entry;
    c.entry = entry;
    const Tx_Result result = move_with_line_tags(
        state.ram, c,
        [&] {
            if (record.data && c.has_beats())
                std::memcpy(record.data, state.ram.data(entry) + offset, c.bytes());
        },
        &moved);
    c.entry = saved;
    complete_every_beat(record, moved ? Tx_Result::OK : Tx_Result::ABORT);
    return result;
}

// ---- MakeInvalid and MakeUnique ----

Tx_Result coherent_traffic::make_invalid(transaction_context& c) {
    const uint32_t op = c.operation;
    const attribute_policy_t& p = state.attribute_policy;
    const uint16_t bit = uint16_t(1u << memory_type(p.is_inner_cacheable, c.attributes.flags));
    const bool is_coherent = coherent(c.attributes.flags);
    if (!state.zero_size_engine && (op == ACE::MakeInvalid || (p.cacheable_mask & bit))) {
        traffic.lookup_request(c);
    } else {
        c.tag = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags).first;
        c.entry = kNoEntry;
    }
    set_requester_response(c, 0);
    bool was_unique = false;
    if (c.entry != kNoEntry) traffic.check_hit_attributes(c);
    if (c.entry != kNoEntry) {
        // The data is about to be overwritten whole: it is dropped, never written back.
        const uint64_t tag = state.ram.tag(c.entry);
        was_unique = (tag & UNIQUE) != 0;
        if (tag & PREFETCHED) state.ram.revoke_all_routing_decisions(c.entry);
        if (tag & DIRTY) state.set_entry_dirty(c.entry, false);
        state.invalidate_entry(c.entry);
        if (op == ACE::MakeUnique && was_unique && is_coherent) {
            set_requester_response(c, WU);
            return Tx_Result::OK;
        }
    }
    if (!is_coherent) return traffic.send_maintenance_downstream(c, op == ACE::MakeUnique);

    pooled_record_lease<line_buffer_record> scratch(
        line_buffers, range_of_tag(state.geometry.line_offset_mask, c.tag),
        state.geometry.line_length, true);
    Tx_Result peers;
    const uint8_t f = snoop_line_into(c, ACE::MakeInvalid, op, scratch.held()->data, peers);
    // The worst of what the peers and the domain below answered: a copy that may not have
    // gone is no success.
    Tx_Result result = peers;
    if (!(op == ACE::MakeUnique && (f & WU))) {
        bool sent = false;
        result = worse(result, send_line_request(c, op, sent));
    }
    return result;
}

}  // namespace cache
