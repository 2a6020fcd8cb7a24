// The engine's write-backs and its peers: the write-back decision for an entry and its
// write-back, the cleaning of one entry (for the maintenance port and a maintenance request's
// hit), the snoop fan-out to the upstream peers and the write of dirty data a peer passed. The
// maintenance operations, the coherent accesses and the far atomics use them.
#include <cstring>
#include <ostream>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineHazards.h"
#include "framework/cache/state/EngineWriteBack.h"
#include "framework/cache/store/LineTags.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/cache/traffic/LineTraffic.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/metadata/MetadataOperations.h"

namespace cache {

using namespace cache_line_tag;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;

namespace {

// Bits of a peer's snoop response: DT for data passed, PD for dirty data passed, ERR for an error,
// WU for a unique copy. They combine, so 0x05 means that dirty data was passed.
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, WU = 0x10;

uint32_t shareability_of_tag(uint64_t tag) {
    return uint32_t((tag & SHAREABILITY) >> SHAREABILITY_SHIFT);
}

// Reads stop at the first peer that passes data.
bool stops_at_data(uint32_t op) {
    // The range test relies on ReadOnce to ReadNotSharedDirty being consecutive values; an
    // operation added between them would stop at the first data too.
    return (op >= ACE::ReadOnce && op <= ACE::ReadNotSharedDirty) || op == ACE::DebugRead;
}

void run_deferred(tq_deferred_actions::deferred_actions_t& actions) {
    if (!actions.empty()) actions.run();
}

}  // namespace

// ---- write-backs ----

bool line_traffic::prepare_eviction(uint32_t entry, write_back_request& request, bool retain,
                                    bool victim) {
    // The decisions below work on this one copy of the tag word, taken before any grant is
    // revoked.
    const uint64_t tag = state.ram.tag(entry);
    if (!(tag & VALID)) return false;
    if (retain && !(tag & DIRTY)) return false;
    uint32_t share = shareability_of_tag(tag);
    // Only a victim gets past this test. Its domain is then taken as non-shareable, which makes
    // the choice of operation below come out as WriteNoSnoop.
    if (share == TA::SYSTEM_SHAREABLE) {
        if (!victim) return false;
        share = TA::NON_SHAREABLE;
    }
    const tagged_range line = state.ram.line_range(entry);
    const bool ns = (tag & NON_SECURE) != 0;
    // A line granted to an upstream master comes back before it goes or turns clean.
    if (tag & PREFETCHED) state.ram.revoke_all_routing_decisions(entry);
    // A clean line gets here only without `retain`, as the test above has already turned the
    // retained case away. So false can also mean that the entry has just been invalidated, not
    // only that nothing happened.
    if (!(tag & DIRTY)) {
        if (state.trace && state.trace->eviction.active())
            state.trace->eviction.fire(entry, ns, line.first & ADDRESS_56, true);
        ++state.stats.clean_evictions;
        state.invalidate_entry(entry);
        return false;
    }
    request.operation = share == TA::NON_SHAREABLE ? ACE::WriteNoSnoop
                        : retain                   ? ACE::WriteClean
                                                   : ACE::WriteBack;
    request.entry = entry;
    request.range = line;
    // The operation alone does not tell whether the line stays, since non-shareable data goes out
    // as WriteNoSnoop either way; write_back_entry passes this flag on for that.
    request.retained = retain;
    if (retain) {
        ++state.stats.write_backs_retained;
    } else {
        if (state.trace && state.trace->eviction.active())
            state.trace->eviction.fire(entry, ns, line.first & ADDRESS_56, false);
        ++state.stats.write_backs_invalidating;
    }
    // The write goes out with the attributes the line was installed with, not those of the access
    // that caused it. It is made a privileged data access without the exclusive mark, whatever the
    // installing access was.
    request.attributes = state.ram.side(entry).install_attributes;
    request.attributes.flags =
        (request.attributes.flags | TA::PRIVILEGED) & ~(TA::INSTRUCTION | TA::EXCLUSIVE);
    return true;
}

// Call this only after prepare_eviction has returned true, as it relies on the entry, range,
// operation and attributes filled in there. It stores the chosen port in the request, where
// callers find it for their answer or for an abort report.
Tx_Result line_traffic::write_back_entry(write_back_request& request) {
    const uint32_t entry = request.entry;
    const uint64_t address = request.range.first & ADDRESS_56;
    request.downstream_port = state.downstream->downstream_port_of(address);
    const downstream_side::conversion out =
        state.domain.convert(request.downstream_port, request.operation, request.attributes.flags);
    TA a = request.attributes;
    a.flags = out.flags;
    // Both operations are handed down: the converted one for the bus and the one the cache decided
    // on before the conversion.
    return state.write_line_down(entry, out.operation, request.operation, a, address,
                                 request.downstream_port, request.range, request.retained);
}

// The security state is read from the unmasked `line`, because the address masks strip that bit
// from the reported address.
void line_traffic::report_failed_write_back(uint64_t line, uint32_t port, Tx_Result response) {
    state.downstream->imprecise_abort(line & LINE_KEY & ADDRESS_56, port, (line & NON_SECURE) != 0,
                                      response);
}

std::pair<Tx_Result, uint32_t> line_traffic::clean_entry(uint32_t entry, bool invalidate) {
    const uint32_t op = invalidate ? ACE::CleanInvalid : ACE::CleanShared;
    run_deferred(state.deferred_actions);
    const bool checking = state.hazard_checker.enabled();
    // The wait comes before the mark below, so that this call does not wait for its own mark.
    // Without an attached scheduler there is no waiting.
    if (checking && state.scheduler_attached) state.hazard_checker.waitWhileHazard(entry, op);
    if (checking) state.hazard_checker.mark_entry_busy(entry, op);
    // Clears the busy mark on both returns below, so the entry stays busy until the write-back has
    // been answered.
    struct busy_mark {
        simple_hazard_checker& h;
        uint32_t entry, op;
        ~busy_mark() { h.clear_entry_busy(entry, op); }
    } mark{state.hazard_checker, entry, op};
    write_back_request request;
    // `retain` is the opposite of `invalidate`. For a clean line with `invalidate` true, the line
    // is dropped in this call and the answer is OK with kNoEntry, as no port was used.
    if (!prepare_eviction(entry, request, !invalidate)) return {Tx_Result::OK, kNoEntry};
    const Tx_Result result = write_back_entry(request);
    return {result, request.downstream_port};
}

// ---- the upstream peers ----

bool line_traffic::compute_snoop_targets(peer_snoop_request& request) const {
    // With snoop ports 0, 2 and 3 and a request from port 2, ports 0 and 3 remain. A port number
    // beyond the set excludes nobody, and the test also keeps reset() within its range.
    request.targets = state.snoop_ports;
    if (request.requesting_port < request.targets.size())
        request.targets.reset(request.requesting_port);
    return request.targets.any();
}

// Without targets the request's response fields are left as they were, so a caller reading them
// must have initialised them.
Tx_Result line_traffic::snoop_upstream(peer_snoop_request& request) {
    if (request.targets.none() || !state.upstream_snoops) return Tx_Result::OK;
    // Debug snoops are neither counted nor held as hazards.
    const bool debug = request.operation == ACE::DebugRead || request.operation == ACE::DebugWrite;
    if (!debug) ++state.stats.snoops_issued;
    const tagged_range lines = widen_to_lines(request.range, state.geometry.line_offset_mask);
    simple_hazard_checker::hazard_record_t* hold =
        state.hazard_checker.enabled()
            ? state.hazard_checker.addOutgoingUpstream(lines, request.operation)
            : nullptr;
    run_deferred(state.deferred_actions);
    // A working copy from which each asked port is removed: `targets.any()` in the loop means that
    // peers are still to be asked, while the request's own set stays whole.
    std::bitset<256> targets = request.targets;
    const uint32_t op = request.operation;
    uint8_t flags = 0;
    uint32_t attributes = 0;
    // Data a peer passed while further peers are asked is in no entry: it is shown to debug
    // accesses meanwhile, on the dirty list once any of it came dirty.
    inflight_transaction_buffer_modification_if published;
    // The list `published` is on: -1 for none, 0 for dirty data, 1 for clean.
    int published_on = -1;
    for (uint32_t port = 0; port < targets.size() && targets.any(); ++port) {
        if (!targets.test(port)) continue;
        targets.reset(port);
        // Each peer starts from a zeroed response word; the merged answer is gathered in `flags`
        // and `attributes` and put back after the loop.
        request.setResponseWord(0);
        // Charged for each peer asked, one after the other: three peers asked cost three issue
        // latencies, and an early stop saves the rest.
        request.accumulated_latency += state.latency.get(latency_table::kSnoopIssue);
        state.upstream_snoops->snoop_upstream_port(port, request);
        const uint8_t f = request.response_flags;
        // Later peers move no memory tags once one has passed dirty data.
        if ((f & DT) && (f & PD)) request.metadata_handler = nullptr;
        flags |= f;
        if (request.dirty_attributes) attributes = request.dirty_attributes;
        // An operation that is neither a read of stops_at_data nor CleanShared goes on past passed
        // data, so that the remaining peers are asked as well.
        if ((f & (ERR | WU)) || ((f & DT) && stops_at_data(op)) ||
            ((f & PD) && op == ACE::CleanShared))
            break;
        const int list = (f & PD) ? 0 : 1;
        // Clean data from a first peer goes on list 1; dirty data from a second moves it to list
        // 0, where it stays even if a third passes clean data. After the last peer nothing is
        // published, as no further snoop follows.
        if ((f & DT) && targets.any() && op != ACE::DebugRead && op != ACE::DebugWrite &&
            published_on != 0 && published_on != list) {
            inflight_list::unlink(&published);
            published.view = {request.data, nullptr, request.range};
            state.inflight_lists[list].link(&published);
            published_on = list;
        }
    }
    // `published` lives on this stack frame and must be off its list before the method returns,
    // whichever way the loop ended.
    inflight_list::unlink(&published);
    // Replaces the last peer's answer with the union of all answers, so an error from one peer
    // shows beside data from another.
    request.setResponse(attributes, flags);
    state.hazard_checker.removeOutgoingUpstream(hold);
    return (flags & ERR) ? Tx_Result::ABORT : Tx_Result::OK;
}

// ---- the bus maintenance operations ----

void line_traffic::clean_hit_entry(transaction_context& c, bool retain) {
    // Held busy until the request is done: a store meanwhile waits rather than being lost
    // under the clearing of the dirty bit.
    if (state.hazard_checker.enabled() && c.busy_entry == kNoEntry) {
        // Skipped when the context already holds a busy entry. The mark is not cleared in this
        // method; `busy_entry` records it for the end of the request.
        state.hazard_checker.mark_entry_busy(c.entry, c.operation);
        c.busy_entry = c.entry;
    }
    write_back_request request;
    if (!prepare_eviction(c.entry, request, retain)) return;
    // Reached only when a write really goes out; a clean or dropped line returns above without
    // calling the guard.
    if (c.guard) c.guard->before_leaving();
    const Tx_Result r = write_back_entry(request);
    // The failure is reported as an imprecise abort and not returned, so the maintenance request
    // itself carries on.
    if (r != Tx_Result::OK)
        report_failed_write_back(request.range.first, request.downstream_port, r);
}

// The address and security state come from the context's tag, while the phantom entry supplies
// only the bytes and memory tags. `attributes` is a copy, so the conversion does not reach the
// caller.
Tx_Result line_traffic::write_snooped_line(transaction_context& c, uint32_t phantom,
                                           uint32_t operation, TA attributes, bool tags,
                                           uint64_t* latency) {
    const tagged_range line = range_of_tag(state.geometry.line_offset_mask, c.tag);
    const uint64_t address = line.first & ADDRESS_56;
    const uint32_t port = state.downstream->downstream_port_of(address);
    const downstream_side::conversion out = state.domain.convert(port, operation, attributes.flags);
    attributes.flags = out.flags;
    pv::TransactionRecord r;
    uint8_t responses[kMaxLineLength >> kEngineBeatLog2];
    line_record(r, out.operation, state.ram.data(phantom), state.geometry.line_length, responses);
    // Declared even when no tags are sent, because the record may refer to these objects until the
    // send below has returned.
    pv::MetaData::details::SetMetaDataOp_t<pv::MetaData::MetaDataElement_t, 1> line_tags;
    line_tags.cursor.init(state.ram.metadata(phantom), address);
    pv::MetaData::MetaDataMultipleOp_t<decltype(line_tags)&> tags_op(line_tags);
    if (tags) pv::MetaData::attachMetadataOperation(r, &tags_op);
    if (latency) r.latency = *latency;
    Tx_Result result;
    {
        // The block ends the hazard record as soon as the write is answered, before a failure is
        // reported.
        outgoing_hazard hold(state.hazard_checker, line, operation);
        result = state.downstream->send_downstream(false, port, attributes, address, r);
    }
    if (latency) *latency = r.latency;
    // A failure is both reported here and returned, so a caller that reported it again would raise
    // a second abort.
    if (result != Tx_Result::OK) report_failed_write_back(line.first, port, result);
    return result;
}

uint8_t line_traffic::snoop_peers_into(transaction_context& c, uint32_t operation, uint32_t phantom,
                                       uint32_t& peer_attributes, bool* tags_taken) {
    peer_snoop_request s;
    // The taker must outlive the snoop, since its handler writes the peers' tags into the phantom
    // entry and it is asked afterwards whether any came.
    line_tags_taker taker(state.ram.metadata(phantom), state.geometry.line_length,
                          range_of_tag(state.geometry.line_offset_mask, c.tag).first);
    s.metadata_handler = taker.handler();
    s.operation = operation;
    s.data = state.ram.data(phantom);
    s.range = range_of_tag(state.geometry.line_offset_mask, c.tag);
    s.shareability = (c.attributes.flags >> TA::SHAREABILITY_SHIFT) & 3u;
    s.originating_operation = c.operation;
    s.accumulated_latency = c.record->latency;
    s.requesting_port = c.upstream_port;
    compute_snoop_targets(s);
    // The result is not used: an error still reaches the caller as ERR in the returned flags.
    snoop_upstream(s);
    peer_attributes = s.dirty_attributes;
    if (tags_taken) *tags_taken = taker.taken();
    return s.response_flags;
}

Tx_Result line_traffic::send_maintenance_downstream(transaction_context& c,
                                                    bool clean_unique_type) {
    const uint64_t first = c.byte_range.first & ADDRESS_56;
    c.downstream_port = state.downstream->downstream_port_of(first);
    // A reference into the context: clearing the shareability below also changes what later steps
    // of the request see.
    uint32_t& flags = c.attributes.flags;
    if (state.domain.ends_here(c.downstream_port, c.operation, flags)) {
        if (clean_unique_type) return Tx_Result::OK;
        // The low seven bits name the operation to send instead, and kClearShareability is a mark
        // in the same byte. A byte of 0x05 would send operation 5.
        const uint8_t b = state.domain.conversion_byte(c.operation);
        if ((b & 0x7Fu) == ACE::NoOperation) return Tx_Result::OK;
        c.operation = b & 0x7Fu;
        if (b & kClearShareability) flags &= ~(TA::SHAREABILITY_MASK | kReallyNonShared);
    }
    run_deferred(state.deferred_actions);
    pv::TransactionRecord& r = *c.record;
    const uint32_t sent_as = r.operation;
    // The record carries the converted operation only during the forward and then gets its own
    // back, for the requester that still holds it. `c.operation` stays converted.
    r.operation = c.operation;
    const Tx_Result result = forward_request_downstream(c);
    r.operation = sent_as;
    return result;
}

}  // namespace cache
