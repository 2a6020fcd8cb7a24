// The common read miss in one step: a read of non-shareable data that allocates, while nothing
// else is in flight in the cache, served as the general path (entry, dispatch, ReadNoSnoop
// handler, victim choice, eviction, linefill, completion, annotation) would serve it, without
// the context set-up and the hazard brackets that cannot matter then.
#include <cstring>

#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/bus/SmallCopy.h"
#include "framework/pv/metadata/MetadataOperations.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

uint32_t line_traffic::idle_victim(const TA& attributes, entry_range set) const {
    if (set.empty()) return kNoEntry;
    const uint32_t w = set.last - set.first + 1;
    if (w > 32) return kNoEntry;
    const uint32_t all = w == 32 ? 0xffffffffu : (1u << w) - 1;
    const uint32_t allowed = state.requested_ways(attributes) & unlocked_ways & all;
    // Every way locked or outside the portion: the general choice's own fallback.
    if (allowed == 0) return kNoEntry;
    const bool checking = state.hazard_checker.enabled();
    // The allowed ways in order: the first invalid one, else the rotation's among them all.
    uint32_t count = 0;
    for (uint32_t left = allowed; left; left &= left - 1) {
        const uint32_t e = set.first + uint32_t(__builtin_ctz(left));
        if (checking && state.hazard_checker.is_entry_busy(e, 0)) return kNoEntry;
        if (!state.ram.valid(e)) return e;
        ++count;
    }
    const uint32_t selector = allocation_counter;
    uint32_t k = (count & (count - 1)) == 0 ? selector & (count - 1) : selector % count;
    uint32_t left = allowed;
    for (; k; --k) left &= left - 1;
    return set.first + uint32_t(__builtin_ctz(left));
}

bool line_traffic::serve_read_miss_alone(uint32_t port, uint64_t address,
                                         pv::TransactionRecord& record, const TA& attributes,
                                         uint64_t tag, Tx_Result& result) {
    // What the first half checked stands: beats, a cacheable type, not exclusive, a read the
    // ReadNoSnoop handler or the shared-read handler takes, nothing in flight, not held.
    const uint32_t flags = attributes.flags & ~(TA::CACHE_MAINTENANCE | TA::DEBUG);
    const uint32_t share = (flags >> TA::SHAREABILITY_SHIFT) & 3u;
    if (share != TA::NON_SHAREABLE) return false;
    const attribute_policy_t& p = state.attribute_policy;
    const uint32_t type = p.is_inner_cacheable ? flags & 0xF : (flags >> 4) & 0xF;
    if (!((p.read_allocate_mask >> type) & 1) || state.latency.any_set || record.grantRequested ||
        record.metadataOp[1] ||
        (state.hazard_checker.enabled() && !state.hazard_checker.quiescentWithoutLone()))
        return false;
    TA a = attributes;
    a.flags = flags;
    const uint64_t tagged = tagged_address(address, flags);
    const uint32_t victim = idle_victim(a, state.geometry.entries_of(tagged));
    if (victim == kNoEntry) return false;
    const uint64_t victim_tag = state.ram.tag(victim);
    // A dirty victim is written back, a granted or monitored one calls out: the general path.
    if ((victim_tag & VALID) && (victim_tag & (DIRTY | PREFETCHED | WRITE_MONITORED))) return false;
    const uint64_t bytes = uint64_t(record.beats) * record.width();
    // The general path's context, for the steps that take one (none on the usual way).
    const auto context = [&] {
        transaction_context c;
        c.record = &record;
        c.address = address;
        c.upstream_port = port;
        c.operation = ACE::ReadNoSnoop;
        c.attributes = a;
        c.byte_range = range_from_start_and_size(tagged, bytes);
        c.tag = tag;
        c.entry = victim;
        return c;
    };

    // The ReadNoSnoop handler's miss: every latency is 0, so the miss latency adds nothing.
    ++state.stats.operations[ACE::ReadNoSnoop];
    record.readLatency = 0;
    if (state.trace && state.trace->cache_read_miss.active())
        state.trace->cache_read_miss.fire(0, 0, a.masterId, 0);
    ++state.stats.read_misses_with_allocation;
    // The victim choice's turn.
    ++allocation_counter;

    const tagged_range line = range_of_tag(state.geometry.line_offset_mask, tag);
    const uint64_t line_address = line.first & ADDRESS_56;
    uint8_t responses[kMaxLineLength >> kEngineBeatLog2];
    {
        lone_hold hold(state.hazard_checker, line, victim, ACE::ReadNoSnoop);
        if (victim_tag & VALID) {
            // A clean victim leaves without traffic.
            if (state.trace && state.trace->eviction.active())
                state.trace->eviction.fire(victim, (victim_tag & NON_SECURE) != 0,
                                           state.ram.line_range(victim).first & ADDRESS_56, true);
            ++state.stats.clean_evictions;
            // invalidate_entry's steps for a line neither granted nor monitored.
            entry_side_record& side = state.ram.side(victim);
            state.counted_invalidation(victim);
            --state.lines_held[(victim_tag & NON_SECURE) != 0];
            state.page_attributes.release_page_reference(
                static_cast<page_record*>(side.page_attributes));
            side.page_attributes = nullptr;
            if (state.events) state.events->entry_becomes_invalid(victim);
            side.mismatch_flags = 0;
            state.ram.tag_ref(victim) &= ~(VALID | MONITOR_BITS);
        }

        // The linefill: ReadNoSnoop leaves every domain as it is.
        const uint32_t downstream_port = state.downstream->downstream_port_of(line_address);
        uint8_t* const data = state.ram.data(victim);
        pv::TransactionRecord r;
        line_record(r, ACE::ReadNoSnoop, data, state.geometry.line_length, responses);
        pv::clearSmall(responses, r.beats);
        // The line's tags come with it in their once form, straight into the entry's tag bytes;
        // a memory without tags leaves them 0.
        uint8_t* const tags = state.ram.metadata(victim);
        pv::clearSmall(tags, (state.geometry.line_length + 15) >> 4);
        pv::MetaData::details::GetMetaDataOp_t<pv::MetaData::MetaDataElement_t, 1> once_tags;
        pv::MetaData::MetaDataMultipleOp_t<decltype(once_tags)&> once_op(once_tags);
        once_tags.cursor.init(tags, line_address);
        pv::MetaData::attachMetadataOperation(r, &once_op);
        {
            // Debug accesses see the line while it is on its way.
            inflight_transaction_buffer_modification_if element;
            element.view = {data, nullptr, line};
            state.inflight_lists[1].link(&element);
            result = state.downstream->send_downstream(true, downstream_port, a, line_address, r);
            inflight_list::unlink(&element);
        }
        record.latency += r.latency;
        if (result == Tx_Result::OK) {
            // A downstream cache answering tells whether it passed the line dirty and whether
            // others keep copies.
            const uint8_t f = ACE::snoopResponseFlags(r.snoopResponse);
            state.install_entry(victim, (f & ACE::CRRESP_PASS_DIRTY) != 0,
                                (f & ACE::CRRESP_SHARED) == 0, tag, a);
            if (state.trace && state.trace->alloc_linefill.active())
                state.trace->alloc_linefill.fire(line.first, victim, a.flags, a.masterId);
            // The hit's completion.
            const uint32_t offset = uint32_t(address) & state.geometry.line_offset_mask;
            if (record.data) pv::copySmall(record.data, data + offset, bytes);
            complete_beats(record, Tx_Result::OK);
            if (state.trace && state.ram.grant_suppression > 0) trace_entry_access(context());
        } else {
            // A beat that failed carries zeros, never the bytes of the line that was here; the
            // request is answered from what came.
            for (uint32_t b = 0; b < r.beats; ++b)
                if (responses[b] != uint8_t(Tx_Result::OK)) {
                    std::memset(data + (b << kEngineBeatLog2), 0, 1u << kEngineBeatLog2);
                    if (responses[b] == 0) responses[b] = uint8_t(result);
                }
            transaction_context c = context();
            const Tx_Result served = read_from_fill_buffer(c, responses);
            ++(served == Tx_Result::OK ? state.stats.uninstalled_fills_read_ok
                                       : state.stats.uninstalled_fills_failed);
            if (served == Tx_Result::OK) result = served;
        }
    }
    if (state.latency.any_set) {
        // Set while the line came: annotated as the general path annotates.
        transaction_context c = context();
        annotate_latency(c);
    } else if (!state.latency.annotated_grant &&
               (record.readHostPointer || record.writeHostPointer) && !record.grantRange.empty()) {
        state.latency.annotated_grant = true;
    }
    return true;
}

}  // namespace cache
