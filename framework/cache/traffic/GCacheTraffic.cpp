// The engine's line traffic: the non-snooping read and write handlers with their lookup,
// victim choice, linefill, eviction and timing annotation. The requests' dispatch reaches them,
// and the coherent and maintenance handlers and the far atomics build on them.
#include <algorithm>
#include <cstring>

#include "framework/cache/records/GrantHold.h"
#include "framework/cache/records/PreloadRequest.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/bus/SmallCopy.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

bool system_shareable(uint32_t flags) {
    return ((flags >> TA::SHAREABILITY_SHIFT) & 3u) == TA::SYSTEM_SHAREABLE;
}

// The bit of the policy's allocation masks for an access: its inner or its outer memory type.
uint16_t memory_type_bit(bool inner, uint32_t flags) {
    return uint16_t(1u << (inner ? flags & 0xF : (flags >> 4) & 0xF));
}

// x mod d for d > 0, without a division when d is a power of two (the usual way count).
uint32_t reduce(uint32_t x, uint32_t d) { return (d & (d - 1)) == 0 ? x & (d - 1) : x % d; }

}  // namespace

void latency_table::set(uint32_t kind, uint64_t ticks) {
    if (kind >= kKinds || latencies[kind] == ticks) return;
    latencies[kind] = ticks;
    refresh();
    if (annotated_grant) {
        annotated_grant = false;
        if (revoke) revoke(revoke_context);
    }
}

void latency_table::refresh() {
    any_set = false;
    for (uint32_t k = 0; k < kKinds; ++k) any_set |= latencies[k] != 0;
}

// ---- lookup, victims, eviction ----

void line_traffic::lookup_request(transaction_context& c) {
    if (c.known_miss) {
        c.known_miss = false;
        c.entry = kNoEntry;
        return;
    }
    auto [tag, set] = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags);
    c.tag = tag;
    c.entry = state.zero_size_engine ? kNoEntry : state.find_entry(tag, set);
    // A line another transaction is using (its victim write-back in flight, say) is waited
    // for and looked up again: it may be gone by then. Debug accesses never wait, and a
    // write-back waits only for the line's write-back (the condition is the wait's own: one
    // that tested more would never give up the thread for a line busy otherwise).
    const bool debug = c.operation == ACE::DebugRead || c.operation == ACE::DebugWrite;
    const bool alone = c.guard && c.guard->alone();
    while (c.entry != kNoEntry && !debug && !alone && state.scheduler_attached &&
           state.hazard_checker.enabled() &&
           state.hazard_checker.is_entry_busy(c.entry, c.operation)) {
        if (c.guard) c.guard->before_leaving();
        state.hazard_checker.waitWhileHazard(c.entry, c.operation);
        c.entry = state.find_entry(tag, set);
    }
}

uint32_t line_traffic::choose_victim(const TA& attributes, entry_range set) {
    const uint32_t selector = allocation_counter++;
    const uint32_t w = set.empty() ? 0 : set.last - set.first + 1;
    const uint32_t all = w == 0 ? 0 : (w >= 32 ? 0xffffffffu : (1u << w) - 1);
    const uint32_t allowed = state.requested_ways(attributes) & unlocked_ways;
    if ((allowed & all) == all) return choose_victim_in_set(set, selector);
    if (allowed & all) return choose_victim_in_portion(set, selector, allowed);
    for (uint32_t way = 0; way < w && way < 32; ++way)
        if ((unlocked_ways >> way) & 1) return set.first + way;
    return kNoEntry;
}

uint32_t line_traffic::choose_victim_in_set(entry_range set, uint32_t selector) const {
    if (set.empty()) return kNoEntry;
    const uint32_t w = set.last - set.first + 1;
    const uint32_t n = reduce(selector, w);
    uint32_t fallback = kNoEntry;
    uint32_t candidates[32];
    uint32_t count = 0;
    for (uint32_t way = 0; way < w; ++way) {
        const uint32_t e = set.first + way;
        if (way == n) fallback = e;
        if (state.way_busy(e)) continue;
        if (!state.ram.valid(e)) return e;
        if (count < 32) candidates[count++] = e;
    }
    return count ? candidates[reduce(selector, count)] : fallback;
}

uint32_t line_traffic::choose_victim_in_portion(entry_range set, uint32_t selector,
                                                uint32_t allowed) const {
    if (set.empty()) return kNoEntry;
    uint32_t busy[32], valid[32];
    uint32_t busy_count = 0, valid_count = 0;
    const uint32_t w = set.last - set.first + 1;
    for (uint32_t way = 0; way < w && way < 32; ++way) {
        if (!((allowed >> way) & 1)) continue;
        const uint32_t e = set.first + way;
        if (state.way_busy(e)) {
            busy[busy_count++] = e;
        } else {
            if (!state.ram.valid(e)) return e;
            valid[valid_count++] = e;
        }
    }
    if (valid_count) return valid[reduce(selector, valid_count)];
    if (busy_count) return busy[reduce(selector, busy_count)];
    return kNoEntry;
}

void line_traffic::set_lock_down(uint32_t mask) {
    lock_down = mask;
    const uint32_t w = state.geometry.ways;
    const uint32_t all = w == 0 ? 0 : (w >= 32 ? 0xffffffffu : (1u << w) - 1);
    unlocked_ways = all & ~mask;
    if (unlocked_ways == 0) unlocked_ways = 1;
}

Tx_Result line_traffic::evict_entry(uint32_t entry) {
    write_back_request request;
    if (!prepare_eviction(entry, request, false, true)) return Tx_Result::OK;
    return write_back_entry(request);
}

// ---- timing ----

void line_traffic::apply_latency(transaction_context& c, uint64_t ticks) {
    c.latency = ticks;
    c.record->latency += ticks;
    (c.read_entry ? c.record->readLatency : c.record->writeLatency) = ticks;
}

void line_traffic::charge_read_hit(transaction_context& c, uint8_t is_shared) {
    check_hit_attributes(c);
    apply_latency(c, state.latency.latencies[latency_table::kHit]);
    if (c.preload) {
        ++state.stats.preload_read_hits;
        return;
    }
    if (c.has_beats() && state.trace && state.trace->cache_read_hit.active())
        state.trace->cache_read_hit.fire(is_shared, 0, c.attributes.masterId, c.latency);
    ++state.stats.read_hits;
}

void line_traffic::annotate_latency(transaction_context& c) {
    const uint32_t op = c.operation;
    pv::TransactionRecord& r = *c.record;
    if (!state.latency.any_set && op <= ACE::WriteClean &&
        !(op >= ACE::CleanShared && op <= ACE::MakeUnique)) {
        // Every latency 0: nothing to add, the recorded field becomes 0.
        (c.read_entry ? r.readLatency : r.writeLatency) = 0;
        if (!state.latency.annotated_grant && (r.readHostPointer || r.writeHostPointer) &&
            !r.grantRange.empty())
            state.latency.annotated_grant = true;
        return;
    }
    uint64_t& field = c.read_entry ? r.readLatency : r.writeLatency;
    const uint64_t* l = state.latency.latencies;
    const auto per_access = [&](uint64_t access, uint32_t width, uint64_t per_byte) {
        const uint64_t bytes = c.bytes();
        if (access != 0) {
            if (width == 0) return;
            field = access / width;
            r.latency += access * ((bytes + width - 1) / width);
        } else {
            field = per_byte;
            r.latency += per_byte * bytes;
        }
    };
    if (op <= ACE::ReadUnique) {
        per_access(l[6], state.latency.read_bus_width_in_bytes, l[1]);
    } else if (op >= ACE::CleanShared && op <= ACE::MakeInvalid) {
        field = l[4];
        r.latency += l[4];
        return;
    } else if (op >= ACE::WriteNoSnoop && op <= ACE::WriteClean) {
        per_access(l[5], state.latency.write_bus_width_in_bytes, l[0]);
    } else {
        return;
    }
    if (!state.latency.annotated_grant && (r.readHostPointer || r.writeHostPointer) &&
        !r.grantRange.empty())
        state.latency.annotated_grant = true;
}

// ---- downstream ----

Tx_Result line_traffic::forward_request_downstream(transaction_context& c) {
    if (c.guard) c.guard->before_leaving();
    const uint64_t first = c.byte_range.first & ADDRESS_56;
    c.downstream_port = state.downstream->downstream_port_of(first);
    if (c.preload) {
        // A preload is never sent on; its line is still ordered against other traffic.
        outgoing_hazard hold(state.hazard_checker,
                             widen_to_lines(c.byte_range, state.geometry.line_offset_mask),
                             c.operation);
        return Tx_Result::WONTPREFETCH;
    }
    pv::TransactionRecord& r = *c.record;
    Tx_Result result;
    {
        outgoing_hazard hold(state.hazard_checker,
                             widen_to_lines(c.byte_range, state.geometry.line_offset_mask),
                             c.operation);
        grant_hold no_grant(r);
        if (c.read_entry) {
            inflight_transaction_buffer_modification_if element;
            element.view = {r.data, nullptr, c.byte_range};
            const bool listed = r.data && !((0xda0780u >> c.operation) & 1);
            if (listed) state.inflight_lists[1].link(&element);
            result = state.downstream->send_downstream(true, c.downstream_port, c.attributes,
                                                       c.address, r);
            inflight_list::unlink(&element);
        } else {
            result = state.downstream->send_downstream(false, c.downstream_port, c.attributes,
                                                       c.address, r);
        }
    }
    r.beatsDone = r.beats;
    return result;
}

bool line_traffic::fill_installed(const transaction_context& c, Tx_Result response) const {
    if (response != Tx_Result::OK || c.entry == kNoEntry) return false;
    const uint64_t t = state.ram.tag(c.entry);
    return (t & VALID) && ((t ^ c.tag) & LINE_KEY) == 0;
}

uint32_t line_traffic::allocate_victim(transaction_context& c, bool& arrived, bool give_up) {
    arrived = false;
    if (c.guard) c.guard->before_leaving();
    const entry_range set = state.geometry.entries_of(c.byte_range.first);
    uint32_t victim = choose_victim(c.attributes, set);
    // Every allowed way is in use by other transactions: wait for the chosen one, then look
    // again, since one of them may have brought the line in meanwhile.
    while (victim != kNoEntry && state.scheduler_attached && state.way_busy(victim)) {
        if (give_up) return kNoEntry;
        // Waits as way_busy tests, for either use of the way.
        state.hazard_checker.waitWhileHazard(victim, 0);
        c.entry = state.find_entry(c.tag, set);
        if (c.entry != kNoEntry) {
            arrived = true;
            return c.entry;
        }
        victim = choose_victim(c.attributes, set);
    }
    if (victim == kNoEntry) return kNoEntry;
    state.hazard_checker.mark_entry_busy(victim, c.operation);
    c.busy_entry = victim;
    c.entry = victim;
    if (state.ram.valid(victim)) {
        const tagged_range line = state.ram.line_range(victim);
        // evict_entry's steps, a call shallower: the victim's write-back is the deepest call of
        // a miss, and every level less is a return the host predicts.
        write_back_request request;
        const Tx_Result w = prepare_eviction(victim, request, false, true)
                                ? write_back_entry(request)
                                : Tx_Result::OK;
        if (w != Tx_Result::OK)
            state.downstream->imprecise_abort(
                line.first & ADDRESS_56,
                state.downstream->downstream_port_of(line.first & ADDRESS_56),
                (line.first & NON_SECURE) != 0, w);
    }
    return victim;
}

uint32_t line_traffic::linefill_flags(uint32_t port, uint32_t& operation, uint32_t flags,
                                      bool crossing) {
    flags &= ~TA::EXCLUSIVE;
    // ReadNoSnoop leaves every domain as it is.
    if (operation != ACE::ReadNoSnoop &&
        (crossing ? state.domain.ends_here(port, operation, flags)
                  : state.domain.would_end_here(port, operation, flags))) {
        const uint8_t b = state.domain.conversion_byte(operation);
        operation = b & 0x7Fu;
        if (b & kClearShareability) flags &= 0xff7ffcffu;
    }
    return flags;
}

Tx_Result line_traffic::linefill_from_downstream(transaction_context& c, uint32_t entry,
                                                 uint32_t operation, uint8_t* responses) {
    const tagged_range line = range_of_tag(state.geometry.line_offset_mask, c.tag);
    const uint64_t address = line.first & ADDRESS_56;
    const uint32_t port = state.downstream->downstream_port_of(address);
    TA a = c.attributes;
    uint32_t op = operation;
    a.flags = linefill_flags(port, op, c.attributes.flags, true);
    uint8_t* data = state.ram.data(entry);
    pv::TransactionRecord r;
    line_record(r, op, data, state.geometry.line_length, responses);
    pv::clearSmall(responses, r.beats);
    // The line's tags come with it, straight into the entry's tag bytes; a memory without tags
    // leaves them 0 (not those of the line that was here). Non-shareable fills take them in
    // their once form.
    uint8_t* const tags = state.ram.metadata(entry);
    pv::clearSmall(tags, (state.geometry.line_length + 15) >> 4);
    using pv::MetaData::details::GetMetaDataOp_t;
    GetMetaDataOp_t<pv::MetaData::MetaDataElement_t, 1> once_tags;
    GetMetaDataOp_t<pv::MetaData::MetaDataElement_t, 0> plain_tags;
    pv::MetaData::MetaDataMultipleOp_t<decltype(once_tags)&> once_op(once_tags);
    pv::MetaData::MetaDataMultipleOp_t<decltype(plain_tags)&> plain_op(plain_tags);
    if (op == ACE::ReadNoSnoop) {
        once_tags.cursor.init(tags, address);
        pv::MetaData::attachMetadataOperation(r, &once_op);
    } else {
        plain_tags.cursor.init(tags, address);
        pv::MetaData::attachMetadataOperation(r, &plain_op);
    }
    Tx_Result result;
    {
        // Debug accesses see the line while it is on its way.
        inflight_transaction_buffer_modification_if element;
        element.view = {data, nullptr, line};
        state.inflight_lists[1].link(&element);
        outgoing_hazard hold(state.hazard_checker, line, op);
        result = state.downstream->send_downstream(true, port, a, address, r);
        inflight_list::unlink(&element);
    }
    c.record->latency += r.latency;
    if (result != Tx_Result::OK) {
        // A beat that failed carries zeros, never the bytes of the line that was here.
        for (uint32_t b = 0; b < r.beats; ++b)
            if (responses[b] != uint8_t(Tx_Result::OK)) {
                std::memset(data + (b << kEngineBeatLog2), 0, 1u << kEngineBeatLog2);
                if (responses[b] == 0) responses[b] = uint8_t(result);
            }
        return result;
    }
    // Non-shareable data is held unique and clean; a downstream cache answering a coherent
    // fill tells whether it passed the line dirty and whether others keep copies.
    const uint8_t f = ACE::snoopResponseFlags(r.snoopResponse);
    state.install_entry(entry, (f & ACE::CRRESP_PASS_DIRTY) != 0, (f & ACE::CRRESP_SHARED) == 0,
                        c.tag, c.attributes);
    // A phantom entry only carries the line through the cache: no allocation.
    if (entry < state.first_phantom && state.trace && state.trace->alloc_linefill.active())
        state.trace->alloc_linefill.fire(line.first, entry, a.flags, c.attributes.masterId);
    return result;
}

Tx_Result line_traffic::read_from_fill_buffer(transaction_context& c, const uint8_t* responses) {
    pv::TransactionRecord& r = *c.record;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    const uint8_t* line = state.ram.data(c.entry);
    const auto copy = [&] {
        if (r.data) std::memcpy(r.data, line + offset, c.bytes());
    };
    // The tags come only with a fill that did not fail: a failed one brought none, and the
    // tag bytes there are not the line's, so an access asking for tags fails with it.
    uint32_t worst = 1;
    pv::MetaData::MetaDataOpInterface* const op = pv::MetaData::metadataOperationOf(r);
    if (op && op->appliesTo(r) && c.has_beats()) {
        bool fill_ok = true;
        for (uint32_t b = 0, n = state.geometry.line_length >> kEngineBeatLog2; b < n; ++b)
            fill_ok &= responses[b] <= uint8_t(Tx_Result::OK);
        if (fill_ok) {
            // The entry was never installed: its line is the context's, not its tag's.
            constexpr uint64_t granule = ~uint64_t(pv::MetaData::kGranuleBytes - 1);
            const uint64_t base =
                range_of_tag(state.geometry.line_offset_mask, c.tag).first & ADDRESS_56 & granule;
            const uint64_t first = c.byte_range.first & ADDRESS_56;
            const pv::MetaData::TagWindow window = pv::MetaData::windowOver(
                state.ram.metadata(c.entry) + (((first & granule) - base) >> 4), first,
                c.byte_range.last & ADDRESS_56);
            worst = uint32_t(move_with_window_tags(op, window, copy));
        } else {
            copy();
            worst = uint32_t(Tx_Result::ABORT);
        }
    } else {
        copy();
    }
    const uint64_t width = r.width();
    for (uint32_t b = 0; b < r.beats; ++b) {
        uint32_t code = 1;
        for (uint64_t i = 0; i < width; ++i) {
            const uint32_t byte = uint32_t(offset + b * width + i);
            code = std::max<uint32_t>(code, responses[byte >> kEngineBeatLog2]);
        }
        code = std::max(code, worst);  // a tag failure fails every beat
        if (r.beatResponses) r.beatResponses[b] = uint8_t(code);
        worst = std::max(worst, code);
    }
    r.beatsDone = r.beats;
    return worst <= 1 ? Tx_Result::OK : Tx_Result(worst);
}

Tx_Result line_traffic::complete_read_hit(transaction_context& c) {
    pv::TransactionRecord& r = *c.record;
    if (c.preload) return c.exclusive ? Tx_Result::WONTPREFETCH : Tx_Result::OK;
    if (c.exclusive) {
        if (!c.has_beats()) return Tx_Result::WONTPREFETCH;
        state.monitor.load_exclusive({c.entry, c.attributes.masterId, c.byte_range, true, false});
    } else if (r.grantRequested) {
        grant_line_for_reads(c);
    }
    if (r.metadataOp[1]) return read_hit_with_tags(c);
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    if (r.data) std::memcpy(r.data, state.ram.data(c.entry) + offset, c.bytes());
    complete_beats(r, Tx_Result::OK);
    // Counted by the grant suppression: cheaper than asking both sources on every access.
    if (state.trace && state.ram.grant_suppression > 0) trace_entry_access(c);
    return Tx_Result::OK;
}

Tx_Result line_traffic::read_hit_with_tags(transaction_context& c) {
    pv::TransactionRecord& r = *c.record;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    bool copied = false;
    const Tx_Result result = move_with_line_tags(
        state.ram, c,
        [&] {
            if (r.data) std::memcpy(r.data, state.ram.data(c.entry) + offset, c.bytes());
        },
        &copied);
    if (!copied) {
        // Refused by the tags: nothing was copied.
        complete_beats(r, Tx_Result::ABORT);
        return c.exclusive ? Tx_Result::EXCLUSIVEABORT : Tx_Result::ABORT;
    }
    complete_beats(r, Tx_Result::OK);
    if (state.trace && state.ram.grant_suppression > 0) trace_entry_access(c);
    if (c.exclusive && result != Tx_Result::OK) return Tx_Result::EXCLUSIVEABORT;
    return result;
}

Tx_Result line_traffic::access_line_data(transaction_context& c, bool write_through) {
    pv::TransactionRecord& r = *c.record;
    const uint32_t e = c.entry;
    const engine_exclusive_monitor::access_t access{e, c.attributes.masterId, c.byte_range,
                                                    c.exclusive, false};
    const bool monitored = (state.ram.tag(e) & WRITE_MONITORED) != 0;
    if (c.preload) {
        // Nothing is written and the line stays as clean or dirty as it was.
        if (c.exclusive) return Tx_Result::WONTPREFETCH;
        if (monitored) {
            state.ram.revoke_all_routing_decisions(e);
            if (state.monitor.clear_on_store(access))
                ++state.monitor.counters.stores_that_closed_slots;
            state.ram.update_monitor(e);
        }
        return Tx_Result::OK;
    }
    if (c.exclusive) {
        if (!c.has_beats()) return Tx_Result::WONTPREFETCH;
        if (!state.monitor.store_exclusive_passes(access).first) return Tx_Result::EXCLUSIVEABORT;
    }
    if (!write_through && !c.exclusive && !monitored && r.grantRequested) grant_line_for_writes(c);
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    Tx_Result result = Tx_Result::OK;
    bool written = true;
    if (r.metadataOp[1]) {
        result = move_with_line_tags(
            state.ram, c,
            [&] {
                if (r.data) std::memcpy(state.ram.data(e) + offset, r.data, c.bytes());
            },
            &written);
    } else if (r.data) {
        std::memcpy(state.ram.data(e) + offset, r.data, c.bytes());
    }
    // Refused by the tags: nothing was written and the line stays as clean as it was.
    complete_beats(r, written ? Tx_Result::OK : Tx_Result::ABORT);
    if (written && (!write_through || c.exclusive) && !(state.ram.tag(e) & DIRTY))
        state.set_entry_dirty(e, true);
    if (monitored) {
        if (state.monitor.clear_on_store(access)) ++state.monitor.counters.stores_that_closed_slots;
        state.ram.update_monitor(e);
    }
    // Counted by the grant suppression: cheaper than asking both sources on every access.
    if (written && state.trace && state.ram.grant_suppression > 0) trace_entry_access(c);
    if (c.exclusive && result != Tx_Result::OK) return Tx_Result::EXCLUSIVEABORT;
    return result;
}

void line_traffic::grant_line_for_writes(transaction_context& c) {
    pv::TransactionRecord& r = *c.record;
    const uint32_t e = c.entry;
    constexpr uint32_t kGrantedOperations = 0x841800;  // WriteNoSnoop, PseudoWriteOnce, Default
    const uint64_t t = state.ram.tag(e);
    if (!r.grantRequested || !((kGrantedOperations >> c.operation) & 1) ||
        (t & (UNIQUE | DIRTY)) != (UNIQUE | DIRTY))
        return;
    // Only a grant the line can take back is handed out: the upstream page that serves the
    // access is the token, and a port without a routing slot gets none.
    const tagged_range line = state.ram.line_range(e);
    if (!state.ram.record_routing_decision(e, c.upstream_port,
                                           reinterpret_cast<uint64_t>(r.grantingEndpoint), true))
        return;
    r.writeHostPointer = state.ram.data(e);
    r.grantRange = {line.first & ADDRESS_56, line.last & ADDRESS_56};
    r.writeGrantValid = 1;
    ++state.stats.write_grants;
}

void line_traffic::grant_line_for_reads(transaction_context& c) {
    pv::TransactionRecord& r = *c.record;
    const uint32_t e = c.entry;
    // ReadNoSnoop, ReadOnce, Default, DebugRead
    constexpr uint32_t kGrantedOperations = 0x440003;
    if (!((kGrantedOperations >> c.operation) & 1) || (state.ram.tag(e) & READ_MONITORED)) return;
    // As for writes: only a grant the line can take back, the serving upstream page its token.
    const uint64_t token = reinterpret_cast<uint64_t>(r.grantingEndpoint);
    if (!state.ram.may_record_routing_decision(e, c.upstream_port, token)) return;
    const tagged_range line = state.ram.line_range(e);
    r.readHostPointer = state.ram.data(e);
    r.grantRange = {line.first & ADDRESS_56, line.last & ADDRESS_56};
    r.readGrantValid = 1;
    // A master that wants to hear of writes: the line is watched, and a write into it takes
    // the grant back.
    if (r.writeWatchRequested) {
        state.ram.set_write_monitored(e);
        state.ram.side(e).write_permission_granted = 1;
    }
    state.ram.record_routing_decision(e, c.upstream_port, token, false);
    ++state.stats.read_grants;
}

// ---- the non-snooping handlers ----

bool line_traffic::no_snoop_passed_on(transaction_context& c, uint16_t& bit, Tx_Result& result) {
    const attribute_policy_t& p = state.attribute_policy;
    if (!state.zero_size_engine) {
        bit = memory_type_bit(p.is_inner_cacheable, c.attributes.flags);
        if (p.cacheable_mask & bit) return false;
    }
    result = c.has_beats() ? forward_request_downstream(c) : Tx_Result::WONTPREFETCH;
    return true;
}

template <bool IsRead>
Tx_Result line_traffic::no_snoop_miss(transaction_context& c, bool allocate, uint8_t* responses,
                                      bool& filled) {
    cache_trace_sources::hit_t* const source =
        state.trace ? (IsRead ? &state.trace->cache_read_miss : &state.trace->cache_write_miss)
                    : nullptr;
    filled = allocate;
    if (!allocate) {
        if (!c.has_beats()) return Tx_Result::WONTPREFETCH;
        apply_latency(c, state.latency.latencies[latency_table::kMiss]);
        if (source && source->active()) source->fire(0, 0, c.attributes.masterId, c.latency);
        ++(IsRead ? state.stats.read_misses_without_allocation
                  : state.stats.write_misses_without_allocation);
        return forward_request_downstream(c);
    }
    c.attributes.flags &= ~TA::EXCLUSIVE;
    apply_latency(c, state.latency.latencies[latency_table::kMiss]);
    if (source && source->active())
        source->fire(0, uint8_t(c.preload), c.attributes.masterId, c.latency);
    if (IsRead)
        ++(c.preload ? state.stats.preload_read_misses : state.stats.read_misses_with_allocation);
    else
        ++(c.preload ? state.stats.preload_write_misses : state.stats.write_misses_with_allocation);
    return fill_line_no_snoop(c, responses);
}

Tx_Result line_traffic::read_no_snoop(transaction_context& c) {
    uint16_t bit = 0;
    Tx_Result passed;
    if (no_snoop_passed_on(c, bit, passed)) return passed;
    const attribute_policy_t& p = state.attribute_policy;

    lookup_request(c);
    if (c.entry == kNoEntry) {
        // System-shareable data is never held: no line of it could ever be written back.
        const bool allocate =
            !system_shareable(c.attributes.flags) &&
            ((c.exclusive ? p.exclusive_read_allocate_mask : p.read_allocate_mask) & bit);
        uint8_t responses[kMaxLineLength >> kEngineBeatLog2];
        bool filled;
        const Tx_Result fill = no_snoop_miss<true>(c, allocate, responses, filled);
        if (!filled) return fill;
        if (!fill_installed(c, fill)) {
            if (c.preload) {
                ++(fill == Tx_Result::OK ? state.stats.uninstalled_fills_read_ok
                                         : state.stats.uninstalled_fills_failed);
                return fill;
            }
            if (c.entry == kNoEntry) {
                ++state.stats.uninstalled_fills_failed;
                complete_beats(*c.record, fill);
                return fill;
            }
            const Tx_Result r = read_from_fill_buffer(c, responses);
            ++(r == Tx_Result::OK ? state.stats.uninstalled_fills_read_ok
                                  : state.stats.uninstalled_fills_failed);
            return r == Tx_Result::OK ? r : fill;
        }
    } else {
        charge_read_hit(c, 0);
    }
    return complete_read_hit(c);
}

Tx_Result line_traffic::write_no_snoop(transaction_context& c) {
    uint16_t bit = 0;
    Tx_Result passed;
    if (no_snoop_passed_on(c, bit, passed)) return passed;
    const attribute_policy_t& p = state.attribute_policy;

    lookup_request(c);
    if (c.entry == kNoEntry) {
        if (c.exclusive) return Tx_Result::EXCLUSIVEABORT;
        const bool allocate =
            !system_shareable(c.attributes.flags) && (p.write_allocate_mask & bit);
        uint8_t responses[kMaxLineLength >> kEngineBeatLog2];
        bool filled;
        const Tx_Result fill = no_snoop_miss<false>(c, allocate, responses, filled);
        if (!filled) return fill;
        if (!fill_installed(c, fill)) {
            if (!c.preload) ++state.stats.uninstalled_fills_failed;
            if (p.ignore_abort_on_wa) return forward_request_downstream(c);
            if (p.imprecise_abort_on_wa) {
                c.downstream_port =
                    state.downstream->downstream_port_of(c.byte_range.first & ADDRESS_56);
                state.downstream->imprecise_abort(c.byte_range.first & ADDRESS_56,
                                                  c.downstream_port,
                                                  (c.byte_range.first & NON_SECURE) != 0, fill);
                complete_beats(*c.record, Tx_Result::OK);
                return Tx_Result::OK;
            }
            complete_beats(*c.record, Tx_Result::ABORT);
            return Tx_Result::ABORT;
        }
    } else {
        check_hit_attributes(c);
        apply_latency(c, state.latency.latencies[latency_table::kHit]);
        if (c.preload) {
            ++state.stats.preload_write_hits;
        } else {
            if (c.has_beats() && state.trace && state.trace->cache_write_hit.active())
                state.trace->cache_write_hit.fire(0, 0, c.attributes.masterId, c.latency);
            ++state.stats.write_hits;
        }
    }

    if (!(p.write_through_mask & bit)) return access_line_data(c, false);
    const Tx_Result r = access_line_data(c, true);
    // Refused by the tags: nothing goes through either.
    if (r == Tx_Result::EXCLUSIVEABORT || r == Tx_Result::ABORT) return r;
    if (!c.exclusive) return forward_request_downstream(c);
    c.exclusive = false;
    c.attributes.flags &= ~TA::EXCLUSIVE;
    const Tx_Result d = forward_request_downstream(c);
    const Tx_Result larger = std::max(r, d);
    return larger == Tx_Result::EXCLUSIVEABORT ? pv::combineTxResult(r, d) : larger;
}

}  // namespace cache
