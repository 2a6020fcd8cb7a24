// The engine's requests: the entry of an upstream line piece (the read hit served alone, the
// general path), the dispatch by operation to the line traffic's non-snooping handlers, the
// coherent reads and writes, the debug accesses and the maintenance operations, the passing on
// of an access the cache is not active for, and preloads.
#include <algorithm>
#include <cstring>

#include "framework/cache/maintenance/BusMaintenance.h"
#include "framework/cache/records/GrantHold.h"
#include "framework/cache/records/PreloadRequest.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/requests/RequestDispatch.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/RememberedHit.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/bus/SmallCopy.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

bool shareable(uint32_t flags) {
    const uint32_t s = (flags >> TA::SHAREABILITY_SHIFT) & 3u;
    return s == TA::INNER_SHAREABLE || s == TA::OUTER_SHAREABLE;
}

// The bit of the policy's allocation masks for an access: its inner or its outer memory type.
uint16_t memory_type_bit(bool inner, uint32_t flags) {
    return uint16_t(1u << (inner ? flags & 0xF : (flags >> 4) & 0xF));
}

}  // namespace

// ---- entry ----

Tx_Result request_dispatch::handle_upstream_request(uint32_t port, bool is_read, uint64_t address,
                                                    pv::TransactionRecord& record,
                                                    const TA& attributes) {
    Tx_Result hit;
    bool missed = false;
    uint64_t missed_tag = 0;
    if (is_read && serve_read_hit_alone(port, address, record, attributes, hit, missed, missed_tag))
        return hit;
    if (missed && traffic.serve_read_miss_alone(port, address, record, attributes, missed_tag, hit))
        return hit;
    return handle_looked_up_request(port, is_read, address, record, attributes, missed, missed_tag);
}

Tx_Result request_dispatch::handle_looked_up_request(uint32_t port, bool is_read, uint64_t address,
                                                     pv::TransactionRecord& record,
                                                     const TA& attributes, bool missed,
                                                     uint64_t missed_tag) {
    transaction_context c;
    c.known_miss = missed;
    c.tag = missed_tag;
    c.record = &record;
    c.address = address;
    c.read_entry = is_read;
    c.upstream_port = port;
    // Default means the same under every shareability.
    c.operation = record.operation == ACE::Default ? uint32_t(ACE::Default)
                                                   : pv::effectiveAceOperation(record, attributes);
    c.attributes = attributes;
    uint32_t& f = c.attributes.flags;
    const uint32_t op = c.operation;
    f = (op >= ACE::CleanShared && op <= ACE::MakeInvalid) ? f | TA::CACHE_MAINTENANCE
                                                           : f & ~TA::CACHE_MAINTENANCE;
    f = (op == ACE::DebugRead || op == ACE::DebugWrite) ? f | TA::DEBUG : f & ~TA::DEBUG;
    c.exclusive = (f & TA::EXCLUSIVE) != 0;
    const uint64_t bytes = c.bytes();
    c.byte_range = range_from_start_and_size(tagged_address(address, f), bytes ? bytes : 1);

    Tx_Result result;
    {
        hazard_guard guard(state.hazard_checker, c,
                           widen_to_lines(c.byte_range, state.geometry.line_offset_mask));
        c.guard = &guard;
        result = dispatch_request(c, is_read);
    }
    traffic.annotate_latency(c);
    return result;
}

// The common read hit, without the general path's context set-up, dispatch and hazard guard:
// an access that would take the ReadNoSnoop handler (Default or ReadNoSnoop, neither
// shareable nor exclusive, of a cacheable type) or the shared-read handler (one of the four
// shared reads, or Default or ReadNoSnoop, of inner- or outer-shareable data, not exclusive),
// while no other transaction is in flight (so the general path would neither register nor
// wait), to a line the cache holds. Everything else the general path does for it (attribute
// check, hit latency, trace, counters, line state, copy, response word, annotation) is done by
// the same functions. Checked before anything changes: a miss or any other access answers
// false untouched.
bool request_dispatch::serve_read_hit_alone(uint32_t port, uint64_t address,
                                            pv::TransactionRecord& record, const TA& attributes,
                                            Tx_Result& result, bool& missed, uint64_t& missed_tag) {
    if (traffic.serve_remembered_read_hit(state, address, record, attributes)) {
        result = Tx_Result::OK;
        return true;
    }
    if (state.zero_size_engine || record.beats == 0) return false;
    const uint64_t bytes = uint64_t(record.beats) * record.width();
    if (bytes == 0) return false;
    // An operation of neither debug nor maintenance: the entry would clear both flags.
    const uint32_t flags = attributes.flags & ~(TA::CACHE_MAINTENANCE | TA::DEBUG);
    if (flags & TA::EXCLUSIVE) return false;
    const bool coherent = shareable(flags);
    uint32_t op = coherent ? uint32_t(ACE::ReadOnce) : uint32_t(ACE::ReadNoSnoop);
    if (record.operation != ACE::Default) {
        const uint32_t effective = pv::effectiveAceOperation(record, attributes);
        if (coherent ? effective < ACE::ReadOnce || effective > ACE::ReadNotSharedDirty
                     : effective != ACE::ReadNoSnoop)
            return false;
        op = effective;
    }
    const attribute_policy_t& p = state.attribute_policy;
    if (!(p.cacheable_mask & memory_type_bit(p.is_inner_cacheable, flags))) return false;
    if (state.hazard_checker.enabled() && !hazard_guard::idle(state.hazard_checker)) return false;
    const tagged_range byte_range =
        range_from_start_and_size(tagged_address(address, flags), bytes);
    const auto [tag, set] = state.geometry.tag_and_entries(byte_range.first, flags);
    const uint32_t entry = state.find_entry(tag, set);
    if (entry == kNoEntry) {
        missed = true;
        missed_tag = tag;
        return false;
    }

    // The plainest hit: no latency to charge or annotate, nothing that traces the hit or the
    // line's bytes, a request for the bytes alone (no grant, no tag operation), the line held
    // with these attributes and unmarked, no copy in the other world, and no unique state to
    // give up. What the full hit below does then, less what has no effect (latencies of 0,
    // checks that pass, traces not taken).
    const uint64_t t = state.ram.tag(entry);
    if (traffic.plain_hit_allowed(state, t) && traffic.plain_request(record) &&
        ((t ^ tag) & ATTRIBUTE_KEY) == 0 && !(coherent && op != ACE::ReadOnce && (t & UNIQUE))) {
        const uint32_t offset = uint32_t(address) & state.geometry.line_offset_mask;
        traffic.serve_plain_read_hit(state, record, entry, t, offset, bytes, op, coherent);
        // Remembered for the next access when it has the line to itself (a phantom entry's line
        // may be installed again) and fits in it.
        if (entry < state.first_phantom &&
            offset + bytes <= uint64_t(state.geometry.line_offset_mask) + 1)
            traffic.last_plain_hit = {state.install_epoch,
                                      t,
                                      tag & LINE_KEY,
                                      attributes.flags,
                                      record.operation,
                                      record.log2Width,
                                      record.beats,
                                      entry,
                                      uint32_t(bytes),
                                      state.geometry.line_offset_mask,
                                      op,
                                      coherent};
        result = Tx_Result::OK;
        return true;
    }
    result = serve_read_hit(port, address, record, attributes, op, byte_range, tag, entry);
    return true;
}

Tx_Result request_dispatch::serve_read_hit(uint32_t port, uint64_t address,
                                           pv::TransactionRecord& record, const TA& attributes,
                                           uint32_t op, const tagged_range& byte_range,
                                           uint64_t tag, uint32_t entry) {
    const uint32_t flags = attributes.flags & ~(TA::CACHE_MAINTENANCE | TA::DEBUG);
    const bool coherent = shareable(flags);
    transaction_context c;
    c.record = &record;
    c.address = address;
    c.upstream_port = port;
    c.operation = op;
    c.attributes = attributes;
    c.attributes.flags = flags;
    c.byte_range = byte_range;
    c.tag = tag;
    c.entry = entry;
    ++state.stats.operations[op];
    traffic.check_hit_attributes(c);
    traffic.apply_latency(c, state.latency.latencies[latency_table::kHit]);
    if (state.trace && state.trace->cache_read_hit.active())
        state.trace->cache_read_hit.fire(uint8_t(coherent), 0, c.attributes.masterId, c.latency);
    ++state.stats.read_hits;
    const Tx_Result result = coherent ? coherence.complete_shared_read_hit(c, op != ACE::ReadOnce)
                                      : traffic.complete_read_hit(c);
    traffic.annotate_latency(c);
    return result;
}

Tx_Result request_dispatch::preload(const TA& attributes, uint64_t address, bool make_unique,
                                    uint64_t& accumulated_latency) {
    preload_request request = make_preload_request(attributes, address, accumulated_latency);
    const Tx_Result result = preload(request, make_unique);
    accumulated_latency = request.latency;
    return result;
}

Tx_Result request_dispatch::preload(preload_request& request, bool make_unique) {
    pv::TransactionRecord record;  // no beats, no data
    record.beats = 0;
    record.latency = request.latency;
    transaction_context c;
    c.record = &record;
    c.address = request.address & cache_line_tag::ADDRESS_56;
    c.preload = true;
    c.upstream_port = 0xffff;
    c.operation = ACE::Default;
    c.attributes = request.attributes;
    c.byte_range = range_from_start_and_size(request.address, 1);
    Tx_Result result;
    {
        hazard_guard guard(state.hazard_checker, c,
                           widen_to_lines(c.byte_range, state.geometry.line_offset_mask));
        c.guard = &guard;
        // A preload that makes the line unique is served as a write.
        result = dispatch_request(c, !make_unique);
    }
    request.response = record.snoopResponse;
    request.latency = record.latency;
    return result;
}

Tx_Result request_dispatch::handle_uncached_request(uint32_t port, bool is_read, uint64_t address,
                                                    pv::TransactionRecord& record,
                                                    const TA& attributes) {
    transaction_context c;
    c.record = &record;
    c.address = address;
    c.read_entry = is_read;
    c.upstream_port = port;
    c.operation = pv::effectiveAceOperation(record, attributes);
    c.attributes = attributes;
    const uint64_t bytes = c.bytes();
    c.byte_range =
        range_from_start_and_size(tagged_address(address, attributes.flags), bytes ? bytes : 1);
    return traffic.forward_request_downstream(c);
}

Tx_Result request_dispatch::dispatch_request(transaction_context& c, bool is_read) {
    uint32_t op = c.operation;
    if (op > ACE::DebugWrite) return Tx_Result::ABORT;
    // Default takes its direction; the non-snooping operations of shareable data are served
    // as their coherent forms.
    if (op == ACE::Default) op = is_read ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
    const uint32_t flags = c.attributes.flags;
    if (shareable(flags)) {
        if (op == ACE::ReadNoSnoop) op = ACE::ReadOnce;
        if (op == ACE::WriteNoSnoop) op = ACE::PseudoWriteOnce;
    }
    c.operation = op;
    switch (op) {
        case ACE::ReadNoSnoop:
            ++(c.preload ? state.stats.preload_read_no_snoop : state.stats.operations[op]);
            return traffic.read_no_snoop(c);
        case ACE::WriteNoSnoop:
            ++state.stats.operations[op];
            return traffic.write_no_snoop(c);
        case ACE::Evict:
        case ACE::MemoryBarrier:
        case ACE::SynchronisationBarrier:
        case ACE::NoOperation:
            ++state.stats.operations[op];
            return Tx_Result::OK;
        case ACE::DebugRead:
            return coherence.debug_read(c);
        case ACE::DebugWrite:
            return coherence.debug_write(c);
        case ACE::PseudoWriteOnce:
            return coherence.write_unique_family(c);
        case ACE::WriteUnique:
        case ACE::WriteLineUnique:
            ++state.stats.operations[op];
            return coherence.write_unique_family(c);
        case ACE::WriteBack:
            ++state.stats.operations[op];
            return coherence.write_back_from_upstream(c);
        case ACE::WriteClean:
            ++state.stats.operations[op];
            return coherence.write_clean_from_upstream(c);
        case ACE::ReadOnce:
            ++(c.preload ? state.stats.preload_read_once : state.stats.operations[op]);
            return coherence.read_shared_family(
                c, {ACE::ReadShared, ACE::ReadShared, ACE::ReadOnce, ACE::ReadOnce}, false);
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            ++state.stats.operations[op];
            return coherence.read_shared_family(c, {ACE::ReadShared, ACE::ReadShared, op, op},
                                                true);
        case ACE::ReadUnique:
            ++state.stats.operations[op];
            return coherence.read_unique(c);
        case ACE::MakeInvalid:
        case ACE::MakeUnique:
            ++state.stats.operations[op];
            return coherence.make_invalid(c);
        case ACE::CleanShared:
            ++state.stats.operations[op];
            return bus_maintenance(state, traffic).clean_shared(c);
        case ACE::CleanInvalid:
        case ACE::CleanUnique:
            ++state.stats.operations[op];
            return bus_maintenance(state, traffic).clean_invalid(c);
        default:
            ++(c.preload && op == ACE::ReadOnce ? state.stats.preload_read_once
                                                : state.stats.operations[op]);
            break;
    }
    // The coherent operations: the line leaves the cache first (its dirty data downstream),
    // then the access goes on as it came.
    traffic.lookup_request(c);
    if (c.entry != kNoEntry) {
        if (c.guard) c.guard->before_leaving();
        const Tx_Result r = traffic.evict_entry(c.entry);
        if (r != Tx_Result::OK)
            state.downstream->imprecise_abort(
                state.ram.line_range(c.entry).first & ADDRESS_56,
                state.downstream->downstream_port_of(c.byte_range.first & ADDRESS_56),
                (c.byte_range.first & NON_SECURE) != 0, r);
        c.entry = kNoEntry;
    }
    return traffic.forward_request_downstream(c);
}

}  // namespace cache
