// Far atomics: the handlers that perform an atomic on a line the cache holds, and the passing on of
// one it does not hold, forwarded whole to the port's slave or, where the coherency domain ends
// here, performed by this cache as its slave with a read and a write of the atomic's bytes.
#include "framework/cache/atomics/FarAtomics.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "framework/cache/atomics/FarAtomicAccess.h"
#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/records/GrantHold.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/metadata/BusRequestText.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

bool is_shareable(uint32_t flags) {
    const uint32_t s = (flags >> TA::SHAREABILITY_SHIFT) & 3u;
    return s == TA::INNER_SHAREABLE || s == TA::OUTER_SHAREABLE;
}

uint16_t type_bit(const attribute_policy_t& p, uint32_t flags) {
    return uint16_t(1u << (p.is_inner_cacheable ? flags & 0xF : (flags >> 4) & 0xF));
}

// An atomic moves in beats of its own size up to 8 bytes (a 16-byte one as two 8-byte beats),
// or byte by byte when its address is not a multiple of the beat.
struct beat_layout {
    int32_t log2_width;
    uint32_t beats;
};

beat_layout layout_of(unsigned bytes, uint64_t address) {
    int32_t log2 = 0;
    while ((2u << log2) <= bytes && log2 < 3) ++log2;
    if (address & ((uint64_t(1) << log2) - 1)) log2 = 0;
    return {log2, uint32_t(bytes >> log2)};
}

// Links an in-flight view into a list for the duration of a send.
class listed_buffer {
  public:
    listed_buffer(inflight_list& list, uint8_t* data, const tagged_range& range) {
        element.view = {data, nullptr, range};
        list.link(&element);
    }
    ~listed_buffer() { inflight_list::unlink(&element); }
    listed_buffer(const listed_buffer&) = delete;
    listed_buffer& operator=(const listed_buffer&) = delete;

  private:
    inflight_transaction_buffer_modification_if element;
};

}  // namespace

std::ostream& printAccessWithMetadata(std::ostream& os, const far_atomic_access& access) {
    if (access.request)
        os << *access.request;
    else
        os << "<no far atomic>";
    os << "-";
    pv::MetaData::printRequestAttributes(os, access.attributes);
    os << "-0x";
    return printHex64(os, access.address);
}

// ---- entries ----

namespace {

// The context of a far atomic: WriteNoSnoop for non-shareable data, else PseudoWriteOnce; the
// atomic's bytes (at least one).
void far_atomic_context(transaction_context& c, uint32_t port, const far_atomic_access& access) {
    c.record = access.record;
    c.far_atomic = &access;
    c.address = access.address;
    c.read_entry = false;
    c.upstream_port = port;
    c.attributes = access.attributes;
    const uint32_t flags = c.attributes.flags;
    c.operation = (flags & TA::SHAREABILITY_MASK) ? ACE::PseudoWriteOnce : ACE::WriteNoSnoop;
    c.exclusive = (flags & TA::EXCLUSIVE) != 0;
    const unsigned bytes = access.request->byte_size;
    c.byte_range =
        range_from_start_and_size(tagged_address(access.address, flags), bytes ? bytes : 1);
}

}  // namespace

Tx_Result far_atomics::handle_request(uint32_t port, const far_atomic_access& access) {
    transaction_context c;
    far_atomic_context(c, port, access);
    hazard_guard guard(state.hazard_checker, c,
                       widen_to_lines(c.byte_range, state.geometry.line_offset_mask));
    c.guard = &guard;
    return dispatch_far_atomic(c);
}

Tx_Result far_atomics::handle_uncached(uint32_t port, const far_atomic_access& access) {
    transaction_context c;
    far_atomic_context(c, port, access);
    return forward_far_atomic(c);
}

Tx_Result far_atomics::dispatch_far_atomic(transaction_context& c) {
    // An atomic across lines (up to three of 8 bytes) cannot be performed in any of them:
    // every copy goes, and it is performed below.
    const tagged_range lines = widen_to_lines(c.byte_range, state.geometry.line_offset_mask);
    if (!c.byte_range.empty() && lines.last - lines.first >= state.geometry.line_length) {
        if (c.operation == ACE::WriteNoSnoop) ++state.stats.operations[ACE::WriteNoSnoop];
        if (!state.zero_size_engine)
            for (uint64_t line = lines.first; line <= lines.last;
                 line += state.geometry.line_length)
                give_up_line(c, line);
        return forward_far_atomic(c);
    }
    if (c.operation == ACE::WriteNoSnoop) {
        ++state.stats.operations[ACE::WriteNoSnoop];
        return far_atomic_no_snoop(c);
    }
    // Uncacheable memory types are passed on, unless this cache holds the type anyway.
    const uint32_t flags = c.attributes.flags;
    const bool uncacheable = ((flags >> 4) & 0xF) <= 1 || (flags & 0xEE) == 0x22;
    if (uncacheable && (state.zero_size_engine || !(state.attribute_policy.cacheable_mask &
                                                    type_bit(state.attribute_policy, flags))))
        return forward_far_atomic(c);
    return far_atomic_shareable(c);
}

// ---- handlers ----

Tx_Result far_atomics::far_atomic_no_snoop(transaction_context& c) {
    if (state.zero_size_engine) return forward_far_atomic(c);
    const attribute_policy_t& p = state.attribute_policy;
    const uint16_t bit = type_bit(p, c.attributes.flags);
    if (!(p.cacheable_mask & bit)) return forward_far_atomic(c);

    traffic.lookup_request(c);
    if (c.entry == kNoEntry) {
        if (c.exclusive) return Tx_Result::EXCLUSIVEABORT;
        const bool system =
            ((c.attributes.flags >> TA::SHAREABILITY_SHIFT) & 3u) == TA::SYSTEM_SHAREABLE;
        const bool allocate = !system && (p.write_allocate_mask & bit);
        traffic.apply_latency(c, state.latency.latencies[latency_table::kMiss]);
        if (state.trace && state.trace->cache_write_miss.active())
            state.trace->cache_write_miss.fire(0, 0, c.attributes.masterId, c.latency);
        if (!allocate) {
            ++state.stats.write_misses_without_allocation;
            return forward_far_atomic(c);
        }
        ++state.stats.write_misses_with_allocation;
        uint8_t responses[kMaxLineLength >> 3];
        const Tx_Result fill = traffic.fill_line_no_snoop(c, responses);
        if (!traffic.fill_installed(c, fill)) {
            // Nothing was kept: the atomic is performed below, which reports its own outcome.
            ++state.stats.uninstalled_fills_failed;
            return forward_far_atomic(c);
        }
    } else {
        traffic.check_hit_attributes(c);
        traffic.apply_latency(c, state.latency.latencies[latency_table::kHit]);
        if (state.trace && state.trace->cache_write_hit.active())
            state.trace->cache_write_hit.fire(0, 0, c.attributes.masterId, c.latency);
        ++state.stats.write_hits;
    }
    const bool write_through = (p.write_through_mask & bit) != 0;
    bool performed = false;
    const Tx_Result r = apply_far_atomic_to_entry(c, !write_through, performed);
    if (write_through && performed) {
        const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
        write_atomic_bytes_through(c, state.ram.data(c.entry) + offset);
    }
    return r;
}

Tx_Result far_atomics::far_atomic_shareable(transaction_context& c) {
    // A cache without storage holds no copy, but its peers may: they are asked all the same.
    if (state.zero_size_engine) {
        c.tag = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags).first;
        c.entry = kNoEntry;
    } else {
        traffic.lookup_request(c);
    }
    if (c.entry != kNoEntry && (state.ram.tag(c.entry) & UNIQUE)) {
        // No peer holds a unique line: the atomic is performed here.
        traffic.check_hit_attributes(c);
        traffic.apply_latency(c, state.latency.latencies[latency_table::kHit]);
        if (state.trace && state.trace->cache_write_hit.active())
            state.trace->cache_write_hit.fire(0, 0, c.attributes.masterId, c.latency);
        ++state.stats.write_hits;
        const attribute_policy_t& p = state.attribute_policy;
        const bool write_through = (p.write_through_mask & type_bit(p, c.attributes.flags)) != 0;
        bool performed = false;
        const Tx_Result r = apply_far_atomic_to_entry(c, !write_through, performed);
        if (write_through && performed) {
            const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
            write_atomic_bytes_through(c, state.ram.data(c.entry) + offset);
        }
        return r;
    }
    if (c.entry != kNoEntry) give_up_line(c, c.byte_range.first);
    if (is_shareable(c.attributes.flags) && state.snoop_ports.any()) {
        // The peers' copies go too; dirty data one of them passes is written back first, so
        // the atomic below works on the latest bytes.
        if (c.guard) c.guard->before_leaving();
        phantom_entry_holder holder(state);
        const uint32_t phantom = state.allocate_phantom_entry(holder);
        if (phantom == kNoEntry) {
            c.far_atomic->request->setResponse(Tx_Result::ABORT);
            return Tx_Result::ABORT;
        }
        uint32_t peer_attributes = 0;
        bool tags_taken = false;
        const uint8_t f =
            traffic.snoop_peers_into(c, ACE::CleanInvalid, phantom, peer_attributes, &tags_taken);
        if (f & 0x04) {
            state.install_entry(phantom, true, false, c.tag, c.attributes);
            TA a = c.attributes;
            a.flags &= ~(TA::EXCLUSIVE | TA::DEBUG | TA::CACHE_MAINTENANCE);
            // With the line's tags: the atomic below checks or changes them.
            traffic.write_snooped_line(c, phantom, ACE::WriteBack, a, tags_taken);
            holder.release();
        }
    }
    return forward_far_atomic(c);
}

void far_atomics::give_up_line(transaction_context& c, uint64_t tagged) {
    transaction_context l = c;
    l.byte_range = {tagged, tagged};
    l.known_miss = false;
    l.busy_entry = kNoEntry;
    traffic.lookup_request(l);
    if (l.entry == kNoEntry) return;
    traffic.clean_hit_entry(l, false);
    if (l.busy_entry != kNoEntry) state.hazard_checker.clear_entry_busy(l.busy_entry, l.operation);
}

// ---- the line ----

// `performed` tells whether the atomic changed the line's bytes (whatever the answer: a tag
// operation may answer otherwise after they moved), so that a write-through line's bytes go down.
Tx_Result far_atomics::apply_far_atomic_to_entry(transaction_context& c, bool mark_dirty,
                                                 bool& performed) {
    performed = false;
    pv::FarAtomicRequest& q = *c.far_atomic->request;
    const uint32_t e = c.entry;
    const engine_exclusive_monitor::access_t access{e, c.attributes.masterId, c.byte_range,
                                                    c.exclusive, true};
    const bool monitored = (state.ram.tag(e) & WRITE_MONITORED) != 0;
    if (c.exclusive) {
        const engine_exclusive_monitor::result_t check =
            state.monitor.store_exclusive_passes(access);
        if (!check.first) return check.second;
    }
    q.service_found = true;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    uint8_t* line = state.ram.data(e);
    Tx_Result r = Tx_Result::ABORT;
    pv::MetaData::MetaDataOpInterface* const tags =
        c.far_atomic->record ? pv::MetaData::metadataOperationOf(*c.far_atomic->record) : nullptr;
    if (q.isWellFormed() && tags && tags->appliesTo(*c.far_atomic->record)) {
        // The access's tag operation goes with the atomic as with any write of its bytes.
        const pv::MetaData::TagWindow window = line_tag_window(state.ram, e, c.byte_range);
        bool applied = false;
        r = move_with_window_tags(
            tags, window, [&] { q.execute(line + offset); }, &applied);
        performed = applied && q.getResponse() == Tx_Result::OK;
        if (applied && q.getResponse() != Tx_Result::OK) r = q.getResponse();
        if (r != Tx_Result::OK) q.setResponse(r);
        // Refused, the line still goes dirty when it holds written tags of those granules.
        bool written = applied;
        for (uint64_t g = 0; !written && g < (window.length() >> 4); ++g)
            written = (window.tags[g] & pv::MetaData::kTagDirty) != 0;
        if (written && mark_dirty && !(state.ram.tag(e) & DIRTY)) state.set_entry_dirty(e, true);
    } else if (q.isWellFormed()) {
        r = q.execute(line + offset);
        performed = r == Tx_Result::OK;
        if (mark_dirty && !(state.ram.tag(e) & DIRTY)) state.set_entry_dirty(e, true);
    } else {
        // Refused before anything moves.
        q.setResponse(Tx_Result::ABORT);
    }
    if (monitored) {
        if (state.monitor.clear_on_store(access)) ++state.monitor.counters.stores_that_closed_slots;
        state.ram.update_monitor(e);
    }
    if (state.trace && state.trace->entry_after_far_atomic.active()) {
        const uint64_t first = range_of_tag(state.geometry.line_offset_mask, c.tag).first;
        const int32_t s = q.byte_size;
        const bool cas = q.op == far_atomic::atomic_compare_and_swap;
        // Without a prior value the trace carries one placeholder byte.
        static const uint8_t no_prior_value = 0xFA;
        state.trace->entry_after_far_atomic.fire(
            c.attributes.masterId, e, first & ADDRESS_56, (first & NON_SECURE) != 0,
            c.byte_range.first & ADDRESS_56, q.op, q.big_endian,
            cache_trace_sources::bytes32{cas ? 2 * s : s, q.operand},
            q.prior_value_valid ? cache_trace_sources::bytes16{s, q.prior_value}
                                : cache_trace_sources::bytes16{1, &no_prior_value},
            cache_trace_sources::bytes2048{int32_t(state.geometry.line_length), line});
    }
    if (c.exclusive && r != Tx_Result::OK) return Tx_Result::EXCLUSIVEABORT;
    return r;
}

void far_atomics::write_atomic_bytes_through(transaction_context& c, uint8_t* data) {
    pv::FarAtomicRequest& q = *c.far_atomic->request;
    const uint64_t address = c.byte_range.first & ADDRESS_56;
    if (c.guard) c.guard->before_leaving();
    c.downstream_port = state.downstream->downstream_port_of(address);
    const downstream_side::conversion out =
        state.domain.convert(c.downstream_port, ACE::WriteNoSnoop, c.attributes.flags);
    const beat_layout l = layout_of(q.byte_size, address);
    uint8_t responses[16];
    pv::TransactionRecord w;
    w.operation = out.operation;
    w.log2Width = l.log2_width;
    w.beats = l.beats;
    w.data = data;
    w.beatResponses = responses;
    TA a = c.attributes;
    a.flags = out.flags & ~TA::EXCLUSIVE;
    // Tags the access gave the line go down with its bytes: the line stays clean and would
    // take them nowhere else.
    namespace md = pv::MetaData;
    md::MetaDataOpInterface* const op =
        c.far_atomic->record ? md::metadataOperationOf(*c.far_atomic->record) : nullptr;
    const md::TagWindow window = line_tag_window(state.ram, c.entry, c.byte_range);
    md::details::SetMetaDataOp_t<md::MetaDataElement_t, 1> set;
    set.cursor.init(window.tags, window.first);
    md::MetaDataMultipleOp_t<decltype(set)&> set_op(set);
    if (op && op->kind == md::MetaDataOpInterface::SET && op->appliesTo(*c.far_atomic->record))
        md::attachMetadataOperation(w, &set_op);
    Tx_Result result;
    {
        outgoing_hazard hold(state.hazard_checker,
                             widen_to_lines(c.byte_range, state.geometry.line_offset_mask),
                             ACE::WriteNoSnoop);
        result = state.downstream->send_downstream(false, c.downstream_port, a, address, w);
    }
    c.record->latency += w.latency;
    if (result != Tx_Result::OK) q.setResponse(result);
}

// ---- below the cache ----

Tx_Result far_atomics::forward_far_atomic(transaction_context& c) {
    if (c.guard) c.guard->before_leaving();
    c.downstream_port = state.downstream->downstream_port_of(c.byte_range.first & ADDRESS_56);
    uint32_t& flags = c.attributes.flags;
    const bool convert = state.domain.ends_here(c.downstream_port, c.operation, flags);
    if (convert) {
        const uint8_t b = state.domain.conversion_byte(c.operation);
        c.operation = b & 0x7Fu;
        if (b & kClearShareability) flags &= ~(TA::SHAREABILITY_MASK | kReallyNonShared);
    }
    outgoing_hazard hold(state.hazard_checker,
                         widen_to_lines(c.byte_range, state.geometry.line_offset_mask),
                         c.operation);
    if (!state.deferred_actions.empty()) state.deferred_actions.run();
    far_atomic_transfer(c, convert);
    return Tx_Result::WONTPREFETCH;
}

void far_atomics::far_atomic_transfer(transaction_context& c, bool convert) {
    pv::FarAtomicRequest& q = *c.far_atomic->request;
    const uint64_t address = c.address & ADDRESS_56;
    const uint32_t port = c.downstream_port;
    if (!convert) {
        // The slave below performs it and answers in the record. A port that fails the call
        // leaves no answer there, or one that the failure contradicts: the record says ABORT.
        TA a = c.attributes;
        a.userFlags =
            (a.userFlags & ~TA::KIND_MASK) | (uint64_t(TA::KIND_FAR_ATOMIC) << TA::KIND_SHIFT);
        a.flags &= ~TA::NOT_ADDRESS_ROUTED;
        pv::TransactionRecord& r = *c.record;
        Tx_Result result;
        {
            grant_hold hold(r);
            result = state.downstream->send_downstream(true, port, a, address, r);
        }
        const bool failed = result != Tx_Result::OK && result != Tx_Result::WONTPREFETCH;
        if (failed && (q.response == 0 || q.getResponse() == Tx_Result::OK))
            q.setResponse(Tx_Result::ABORT);
        return;
    }

    // This cache is the atomic's slave.
    q.service_found = true;
    const unsigned s = q.byte_size;
    if (!far_atomic_size_is_legal(s)) {
        q.setResponse(Tx_Result::ABORT);
        return;
    }
    const beat_layout l = layout_of(s, address);
    uint8_t buffer[16] = {};
    uint8_t responses[16] = {};
    pv::TransactionRecord r;
    r.operation = ACE::Default;
    r.log2Width = l.log2_width;
    r.beats = l.beats;
    r.data = buffer;
    r.beatResponses = responses;
    // The access's tag operation goes with the atomic: the tags of its granules (two at most)
    // come up with the read, the operation takes or changes them around the atomic, and tags
    // it wrote go down with the write.
    namespace md = pv::MetaData;
    md::MetaDataOpInterface* const op =
        c.far_atomic->record ? md::metadataOperationOf(*c.far_atomic->record) : nullptr;
    const bool tagged = op && op->appliesTo(*c.far_atomic->record);
    uint8_t tags[2] = {};
    const md::TagWindow window = md::windowOver(tags, address, address + (s - 1));
    md::details::GetMetaDataOp_t<md::MetaDataElement_t, 1> get;
    get.cursor.init(tags, address);
    md::MetaDataMultipleOp_t<decltype(get)&> get_op(get);
    if (tagged) md::attachMetadataOperation(r, &get_op);
    TA a = c.attributes;
    a.flags &= ~TA::EXCLUSIVE;
    Tx_Result result;
    {
        listed_buffer listed(state.inflight_lists[1], buffer, c.byte_range);
        result = state.downstream->send_downstream(true, port, a, address, r);
    }
    c.record->latency += r.latency;
    if (result != Tx_Result::OK) {
        q.setResponse(result);
        trace_atomic_slave_access(c, buffer, true);
        return;
    }
    if (!q.isWellFormed()) {
        // Refused: nothing to write back.
        q.setResponse(Tx_Result::ABORT);
        trace_atomic_slave_access(c, buffer, false);
        return;
    }
    // Written back even when the bytes stay as they were (a compare that did not match).
    if (tagged) {
        bool applied = false;
        const Tx_Result t = move_with_window_tags(
            op, window, [&] { q.execute(buffer); }, &applied);
        if (!applied) {
            // Refused by the tags: not performed, nothing to write back.
            q.setResponse(Tx_Result::ABORT);
            trace_atomic_slave_access(c, buffer, false);
            return;
        }
        if (t != Tx_Result::OK && q.getResponse() == Tx_Result::OK) q.setResponse(t);
    } else {
        q.execute(buffer);
    }
    pv::TransactionRecord w;
    w.operation = ACE::Default;
    w.log2Width = l.log2_width;
    w.beats = l.beats;
    w.data = buffer;
    w.beatResponses = responses;
    md::details::SetMetaDataOp_t<md::MetaDataElement_t, 1> set;
    set.cursor.init(tags, address);
    md::MetaDataMultipleOp_t<decltype(set)&> set_op(set);
    bool tags_written = false;
    for (uint64_t g = 0; g < (window.length() >> 4); ++g)
        tags_written = tags_written || (tags[g] & md::kTagDirty) != 0;
    if (tags_written) md::attachMetadataOperation(w, &set_op);
    {
        listed_buffer listed(state.inflight_lists[0], buffer, c.byte_range);
        result = state.downstream->send_downstream(false, port, a, address, w);
    }
    c.record->latency += w.latency;
    if (result != Tx_Result::OK) q.setResponse(result);
    trace_atomic_slave_access(c, buffer, false);
}

void far_atomics::trace_atomic_slave_access(const transaction_context& c, const uint8_t* buffer,
                                            bool read_failed) {
    const pv::FarAtomicRequest& q = *c.far_atomic->request;
    if (!state.trace || !state.trace->atomic_slave_access.active()) {
        ++state.atomic_slave_accesses;
        return;
    }
    if (q.op == far_atomic::atomic_metadata_op) return;
    using bytes = cache_trace_sources::bytes16;
    const int32_t s = q.byte_size;
    const bool cas = q.op == far_atomic::atomic_compare_and_swap;
    const uint32_t result = q.getResponse() == Tx_Result::OK ? 0u : read_failed ? 1u : 2u;
    state.trace->atomic_slave_access.fire(
        c.attributes.masterId, c.address & ADDRESS_56, (c.attributes.flags & TA::NON_SECURE) != 0,
        q.op, result, bytes{s, cas ? q.operand + s : q.operand},
        cas ? bytes{s, q.operand} : bytes{0, nullptr},
        q.prior_value_valid ? bytes{s, q.prior_value} : bytes{0, nullptr}, bytes{s, buffer});
    ++state.atomic_slave_accesses;
}

}  // namespace cache
