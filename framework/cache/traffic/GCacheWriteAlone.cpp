// The engine's plain write served alone: a write of non-shareable data into a line held, or a
// write-allocate miss (victim write-back, linefill and the merge of the written bytes), while
// no other transaction is in flight. What the general path's entry, dispatch, lookup and
// handler do for it is done here in one step, with the same checker calls, counters, traces,
// line states and downstream traffic; what has no effect while nothing else is in flight (the
// deferred registration's bookkeeping, the lookup's and the victim's waits) is left out.
#include <cstring>

#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/state/EngineWriteBack.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/cache/traffic/RememberedHit.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/bus/SmallCopy.h"
#include "framework/pv/metadata/MetadataOperations.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

// The victim of a lone miss leaves as the eviction decision and the write-back would make it
// leave (a victim, not retained): a clean line is dropped (EVICTION, CLEAN true); a dirty one
// goes down whole with its tags (WriteNoSnoop for non-shareable and system-shareable data,
// WriteBack for shareable data), then turns clean and invalid. The write's response (OK when
// nothing was sent).
Tx_Result evict_victim(engine_state& e, uint32_t entry) {
    TagAndDataRam& ram = e.ram;
    const uint64_t tag = ram.tag(entry);
    const tagged_range line = ram.line_range(entry);
    const bool ns = (tag & NON_SECURE) != 0;
    // A line granted to an upstream master comes back before it goes.
    if (tag & PREFETCHED) ram.revoke_all_routing_decisions(entry);
    cache_trace_sources* const trace = e.trace;
    if (!(tag & DIRTY)) {
        if (trace && trace->eviction.active())
            trace->eviction.fire(entry, ns, line.first & ADDRESS_56, true);
        ++e.stats.clean_evictions;
        e.invalidate_entry(entry);
        return Tx_Result::OK;
    }
    const uint32_t share = uint32_t((tag & SHAREABILITY) >> SHAREABILITY_SHIFT);
    const uint32_t operation = share == TA::NON_SHAREABLE || share == TA::SYSTEM_SHAREABLE
                                   ? uint32_t(ACE::WriteNoSnoop)
                                   : uint32_t(ACE::WriteBack);
    if (trace && trace->eviction.active())
        trace->eviction.fire(entry, ns, line.first & ADDRESS_56, false);
    ++e.stats.write_backs_invalidating;
    TA a = ram.side(entry).install_attributes;
    const uint64_t address = line.first & ADDRESS_56;
    const uint32_t port = e.downstream->downstream_port_of(address);
    const downstream_side::conversion out = e.domain.convert(
        port, operation, (a.flags | TA::PRIVILEGED) & ~(TA::INSTRUCTION | TA::EXCLUSIVE));
    a.flags = out.flags;
    return e.write_line_down(entry, out.operation, operation, a, address, port, line, false);
}

}  // namespace

// The annotation of a write (WriteNoSnoop), every latency 0 without a call.
inline void line_traffic::annotate_write(transaction_context& c) {
    if (state.latency.any_set) return annotate_latency(c);
    pv::TransactionRecord& r = *c.record;
    r.writeLatency = 0;
    if (!state.latency.annotated_grant && (r.readHostPointer || r.writeHostPointer) &&
        !r.grantRange.empty())
        state.latency.annotated_grant = true;
}

bool line_traffic::serve_write_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                                     const TA& attributes, Tx_Result& result) {
    if (!serve_writes_alone || state.zero_size_engine || record.beats == 0 ||
        !plain_request(record))
        return false;
    const uint64_t bytes = uint64_t(record.beats) * record.width();
    if (bytes == 0) return false;
    // An operation of neither debug nor maintenance: the entry would clear both flags.
    const uint32_t flags = attributes.flags & ~(TA::CACHE_MAINTENANCE | TA::DEBUG);
    // Non-shareable data only: shareable writes are coherent, system-shareable ones never
    // allocate.
    if ((flags & TA::EXCLUSIVE) || ((flags >> TA::SHAREABILITY_SHIFT) & 3u) != TA::NON_SHAREABLE)
        return false;
    if (record.operation != ACE::Default &&
        pv::effectiveAceOperation(record, attributes) != ACE::WriteNoSnoop)
        return false;
    const attribute_policy_t& p = state.attribute_policy;
    const uint16_t bit = uint16_t(1u << (p.is_inner_cacheable ? flags & 0xF : (flags >> 4) & 0xF));
    if (!(p.cacheable_mask & bit) || (p.write_through_mask & bit)) return false;
    const bool checking = state.hazard_checker.enabled();
    if (checking && !hazard_guard::idle(state.hazard_checker)) return false;
    const tagged_range byte_range =
        range_from_start_and_size(tagged_address(address, flags), bytes);
    const auto [tag, set] = state.geometry.tag_and_entries(byte_range.first, flags);
    const uint32_t hit = state.find_entry(tag, set);
    const uint32_t offset = uint32_t(byte_range.first) & state.geometry.line_offset_mask;

    if (hit != kNoEntry) {
        // The common hit only: no copy in the other world, the line's attributes, unmarked (the
        // attribute check has nothing to do), no grant to hand out, no tag operation.
        const uint64_t t = state.ram.tag(hit);
        if (state.lines_held[(t & NON_SECURE) == 0] || ((t ^ tag) & ATTRIBUTE_KEY) ||
            (t & WRITE_MONITORED) || (state.trace && state.ram.grant_suppression > 0))
            return false;
        ++state.stats.operations[ACE::WriteNoSnoop];
        const uint64_t ticks = state.latency.latencies[latency_table::kHit];
        record.latency += ticks;
        record.writeLatency = ticks;
        if (state.trace && state.trace->cache_write_hit.active())
            state.trace->cache_write_hit.fire(0, 0, attributes.masterId, ticks);
        ++state.stats.write_hits;
        if (record.data) pv::copySmall(state.ram.data(hit) + offset, record.data, bytes);
        complete_beats(record, Tx_Result::OK);
        if (!(t & DIRTY)) state.set_entry_dirty(hit, true);
        transaction_context c;
        c.record = &record;
        c.read_entry = false;
        c.operation = ACE::WriteNoSnoop;
        annotate_write(c);
        result = Tx_Result::OK;
        return true;
    }

    if (!(p.write_allocate_mask & bit)) return false;
    // The victim first, its rotation given back when the way cannot be taken at once.
    TA a = attributes;
    a.flags = flags;
    const uint32_t selector = allocation_counter;
    const uint32_t victim = choose_victim(a, set);
    if (victim == kNoEntry || state.way_busy(victim)) {
        allocation_counter = selector;
        return false;
    }

    transaction_context c;
    c.record = &record;
    c.address = address;
    c.read_entry = false;
    c.operation = ACE::WriteNoSnoop;
    c.attributes = a;
    c.upstream_port = port;
    c.byte_range = byte_range;
    c.tag = tag;
    ++state.stats.operations[ACE::WriteNoSnoop];
    c.latency = state.latency.latencies[latency_table::kMiss];
    record.latency += c.latency;
    record.writeLatency = c.latency;
    if (state.trace && state.trace->cache_write_miss.active())
        state.trace->cache_write_miss.fire(0, 0, a.masterId, c.latency);
    ++state.stats.write_misses_with_allocation;

    // The entry's registration, as the general path makes it before the access first leaves
    // the cache (with nothing in flight: no overlap, no ticket ahead), under the operation the
    // request came with.
    const uint32_t registered =
        record.operation == ACE::Default ? uint32_t(ACE::Default) : uint32_t(ACE::WriteNoSnoop);
    simple_hazard_checker::hazard_record_t* incoming =
        checking ? state.hazard_checker.addIncomingWhileIdle(
                       widen_to_lines(byte_range, state.geometry.line_offset_mask))
                 : nullptr;
    state.hazard_checker.mark_entry_busy(victim, ACE::WriteNoSnoop);
    c.busy_entry = victim;
    c.entry = victim;
    if (state.ram.valid(victim)) {
        const tagged_range line = state.ram.line_range(victim);
        const Tx_Result w = evict_victim(state, victim);
        if (w != Tx_Result::OK)
            state.downstream->imprecise_abort(
                line.first & ADDRESS_56,
                state.downstream->downstream_port_of(line.first & ADDRESS_56),
                (line.first & NON_SECURE) != 0, w);
    }
    uint8_t responses[kMaxLineLength >> kEngineBeatLog2];
    const Tx_Result fill = linefill_from_downstream(c, victim, ACE::ReadNoSnoop, responses);
    const uint64_t filled = state.ram.tag(victim);
    const bool installed =
        fill == Tx_Result::OK && (filled & VALID) && ((filled ^ tag) & LINE_KEY) == 0;
    if (installed && (state.ram.tag(victim) & WRITE_MONITORED)) {
        // Watched while it came in: the general store.
        result = access_line_data(c, false);
    } else if (installed) {
        if (record.data) pv::copySmall(state.ram.data(victim) + offset, record.data, bytes);
        complete_beats(record, Tx_Result::OK);
        if (!(state.ram.tag(victim) & DIRTY)) state.set_entry_dirty(victim, true);
        if (state.trace && state.ram.grant_suppression > 0) trace_entry_access(c);
        result = Tx_Result::OK;
    } else {
        ++state.stats.uninstalled_fills_failed;
        if (p.ignore_abort_on_wa) {
            result = forward_request_downstream(c);
        } else if (p.imprecise_abort_on_wa) {
            c.downstream_port = state.downstream->downstream_port_of(byte_range.first & ADDRESS_56);
            state.downstream->imprecise_abort(byte_range.first & ADDRESS_56, c.downstream_port,
                                              (byte_range.first & NON_SECURE) != 0, fill);
            complete_beats(record, Tx_Result::OK);
            result = Tx_Result::OK;
        } else {
            complete_beats(record, Tx_Result::ABORT);
            result = Tx_Result::ABORT;
        }
    }
    state.hazard_checker.clear_entry_busy(victim, registered);
    if (incoming) state.hazard_checker.removeIncomingDownstream(incoming, registered);
    annotate_write(c);
    return true;
}

}  // namespace cache
