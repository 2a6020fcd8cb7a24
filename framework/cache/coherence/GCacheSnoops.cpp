// The engine's snoops from downstream (the entry with its hazard window and latencies, the read
// snoops, ReadUnique and the cleans, MakeInvalid) and the debug accesses, from upstream and as
// snoops from downstream.
//
// A snoop whose range runs past the end of its line is refused before anything is looked up:
// no bytes are copied and no line changes, so a snoop that cannot take the data never drops
// the line's dirty responsibility.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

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

// Response bits, combined by OR into response_flags. A read that hits a unique line answers DT |
// SH | WU, which is 0x01 + 0x08 + 0x10 = 0x19.
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, SH = 0x08, WU = 0x10;
// Latency kinds of the snoops from downstream.
constexpr uint32_t kSnoopDataTransfer = 2;
constexpr uint32_t kCacheMaintenance = 4;

// lookup_snoop compares this value directly with the one from shareability_of_flags, so the tag
// field and the attribute flags must use the same encoding.
uint32_t shareability_of_tag(uint64_t tag) {
    return uint32_t((tag & SHAREABILITY) >> SHAREABILITY_SHIFT);
}

uint32_t shareability_of_flags(uint32_t flags) { return (flags >> TA::SHAREABILITY_SHIFT) & 3u; }

bool inner_or_outer(uint32_t share) {
    return share == TA::INNER_SHAREABLE || share == TA::OUTER_SHAREABLE;
}

bool maintenance_operation(uint32_t op) {
    return op == ACE::CleanShared || op == ACE::CleanInvalid || op == ACE::MakeInvalid;
}

// The snoops that move line data into or out of the snoop's buffer.
bool moves_data(uint32_t op) {
    // The range test depends on the numeric order of the ACE constants. An operation added between
    // ReadOnce and CleanInvalid would be held to the one-line limit as well.
    return (op >= ACE::ReadOnce && op <= ACE::CleanInvalid) || op == ACE::DebugRead ||
           op == ACE::DebugWrite;
}

// Both ends are inclusive, and the bits above the address are masked off so that the world bit
// does not enter the difference: 0x1000 to 0x103f gives 64.
uint64_t byte_count(const tagged_range& r) {
    return r.empty() ? 0 : (r.last & ADDRESS_56) - (r.first & ADDRESS_56) + 1;
}

// The bytes both ranges hold; empty when they do not overlap (or lie in different worlds).
tagged_range overlap(const tagged_range& a, const tagged_range& b) {
    // The tagged values are compared whole, so equal addresses in different worlds do not meet.
    // The ends are inclusive: 0x100-0x13f and 0x120-0x15f share 0x120-0x13f.
    if (a.empty() || b.empty() || a.last < b.first || b.last < a.first) return {};
    return {std::max(a.first, b.first), std::min(a.last, b.last)};
}

// The outgoing snoop of a handler, for the context's range (empty becomes {1, 0}).
peer_snoop_request peer_snoop(uint32_t operation, uint8_t* data, const tagged_range& range,
                              const ACE::SnoopRequest& from) {
    peer_snoop_request r;
    r.operation = operation;
    r.data = data;
    r.range = range.empty() ? tagged_range{} : range;
    r.shareability = from.shareability;
    r.originating_operation = from.operation;
    // Peers continue from the latency the snoop has gathered so far. A handler that wants their
    // time in the answer has to copy the field back, as snoop_read does.
    r.accumulated_latency = from.accumulated_latency;
    r.metadata_handler = from.metadata_handler;
    return r;
}

// An in-flight copy of line data, linked into one of the engine's lists while it lives.
class published_buffer : public inflight_transaction_buffer_modification_if {
  public:
    // Unlinking here means an early return cannot leave the engine's list pointing at a dead stack
    // object. The destructor, publish and withdraw all unlink without checking, so unlink must
    // accept an element that is not linked.
    ~published_buffer() override { inflight_list::unlink(this); }
    void publish(inflight_list& list, uint8_t* data, const tagged_range& range, char letter) {
        inflight_list::unlink(this);
        // The view holds a pointer to the bytes, not a copy, so the buffer must stay valid until
        // withdraw or destruction.
        view = {data, nullptr, range};
        situation = letter;
        list.link(this);
    }
    void withdraw() {
        inflight_list::unlink(this);
        situation = 'x';
    }
    // Holds 'x' while the element is in no list, and the letter given to publish while it is
    // linked.
    char situation = 'x';
};

}  // namespace

// ---- entry ----

Tx_Result coherent_traffic::handle_downstream_snoop(uint32_t port, ACE::SnoopRequest& s) {
    (void)port;  // every downstream port's snoops are served alike
    const uint32_t op = s.operation;
    // The world arrives as a bit of the tagged address and is repeated in the attribute flags,
    // because tag_and_entries is given both.
    const bool ns = (s.range.first & NON_SECURE) != 0;
    const uint64_t mask = state.geometry.line_offset_mask;
    // A read snoop of a line the cache does not hold, with no peer to ask and nothing its window
    // could wait for or wake, is answered before a context is built: a miss without flags.
    if (op >= ACE::ReadOnce && op <= ACE::ReadNotSharedDirty && state.snoop_ports.none() &&
        ((s.range.first ^ s.range.last) & ~mask) == 0 &&
        (!state.hazard_checker.enabled() || !state.scheduler_attached ||
         state.hazard_checker.quiescent())) {
        // Built exactly like the context's flags further down, so this early lookup and the full
        // one search for the same tag in the same set.
        const uint32_t flags =
            (s.shareability & 3u) << TA::SHAREABILITY_SHIFT | (ns ? TA::NON_SECURE : 0u);
        const auto [tag, set] = state.geometry.tag_and_entries(s.range.first, flags);
        if (state.find_entry(tag, set) == kNoEntry) {
            // dispatch_snoop is bypassed here, so the arrival and the miss are counted by hand.
            // When an entry is found nothing is counted yet, and the snoop takes the full path.
            ++snoop_stats.arrivals[op];
            ++snoop_stats.read_misses;
            s.setResponse(0, 0);
            if (!state.deferred_actions.empty()) state.deferred_actions.run();
            return Tx_Result::OK;
        }
    }
    transaction_context c;
    c.snoop = &s;
    c.operation = op;
    c.upstream_port = kNoEntry;
    c.exclusive = false;
    c.attributes.flags =
        (s.shareability & 3u) << TA::SHAREABILITY_SHIFT | (ns ? TA::NON_SECURE : 0u);
    c.attributes.masterId = 0xffffffffu;
    // An empty range becomes one byte at its start, so the lookup still has a line to search for.
    // s.range itself stays empty, and the copy lengths are taken from it, so no bytes move.
    c.byte_range = s.range.empty() ? tagged_range{s.range.first, s.range.first} : s.range;
    // A snoop the cache could serve only by copying bytes of two lines is refused whole.
    if (moves_data(op) && !s.range.empty() && ((s.range.first ^ s.range.last) & ~mask)) {
        // Two addresses share a line when they differ only in offset bits. With 64-byte lines,
        // 0x1038 ^ 0x1047 is 0x7f, and clearing the offset mask 0x3f leaves 0x40, so that range is
        // refused.
        ++snoop_stats.refused;
        s.setResponse(0, 0);
        return Tx_Result::ABORT;
    }

    // The window covers whole lines, not just the bytes asked for, because state changes apply to
    // lines. It is null when the checker is off or no scheduler is attached, and the removal below
    // receives that null too.
    simple_hazard_checker::hazard_record_t* window =
        state.hazard_checker.enabled() && state.scheduler_attached
            ? state.hazard_checker.addIncomingUpstream(
                  widen_to_lines(c.byte_range, state.geometry.line_offset_mask), op)
            : nullptr;
    // The window stays open for the whole handler, including the time spent asking peers, and is
    // closed before latencies are added and deferred actions run.
    const Tx_Result result = dispatch_snoop(c, s);
    state.hazard_checker.removeIncomingUpstream(window);

    if (op >= ACE::ReadOnce && op <= ACE::ReadUnique) {
        // Data transfer is charged per byte and only when the answer carries data: at a latency of
        // 2 per byte, a 64-byte answer adds 128.
        if (s.response_flags & DT)
            s.accumulated_latency += state.latency.get(kSnoopDataTransfer) * byte_count(s.range);
    } else if (maintenance_operation(op)) {
        // Maintenance pays one flat charge, whether it hit or missed and whether or not data was
        // passed.
        s.accumulated_latency += state.latency.get(kCacheMaintenance);
    }
    if (!state.deferred_actions.empty()) state.deferred_actions.run();
    return result;
}

Tx_Result coherent_traffic::dispatch_snoop(transaction_context& c, ACE::SnoopRequest& s) {
    const uint32_t op = c.operation;
    // Read snoops: the share flag says whether a unique copy gives up its uniqueness.
    switch (op) {
        case ACE::ReadOnce:
            ++snoop_stats.arrivals[op];
            return snoop_read(c, s, false);
        case ACE::ReadClean:
        case ACE::ReadShared:
        case ACE::ReadNotSharedDirty:
            ++snoop_stats.arrivals[op];
            return snoop_read(c, s, true);
        case ACE::ReadUnique:
        case ACE::CleanShared:
        case ACE::CleanInvalid: {
            // Only ReadUnique is counted as an arrival here; the two cleans show up solely in the
            // hit and miss counters below.
            if (op == ACE::ReadUnique) ++snoop_stats.arrivals[op];
            bool hit = false, dirty = false;
            const Tx_Result r = snoop_unique_or_clean(c, s, hit, dirty);
            // The counters are indexed by distance from ReadUnique, so the three operations must
            // keep neighbouring values, giving 0, 1 and 2.
            const uint32_t k = op - ACE::ReadUnique;
            // Dirty is tested first because a dirty line also sets hit. Both flags survive the
            // handler's second round, so a line that arrived while the peers were asked counts as
            // a hit.
            ++(dirty ? snoop_stats.hit_dirty[k]
               : hit ? snoop_stats.hit_clean[k]
                     : snoop_stats.misses[k]);
            return r;
        }
        case ACE::MakeInvalid:
            ++snoop_stats.arrivals[op];
            return snoop_make_invalid(c, s);
        case ACE::NoOperation:
            s.setResponse(0, 0);
            return Tx_Result::OK;
        case ACE::DebugRead:
            return debug_read_snoop(c, s);
        case ACE::DebugWrite:
            return debug_write_snoop(c, s);
        default:
            // Nothing a cache could answer for: the port marks the error.
            s.setResponse(0, 0);
            return Tx_Result::ABORT;
    }
}

// ---- lookup ----

void coherent_traffic::lookup_snoop(transaction_context& c, const ACE::SnoopRequest& s) {
    const auto [tag, set] = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags);
    // The tag is stored before the hit test, so it is valid on a miss too. snoop_make_invalid
    // relies on this to build the line range for its peers.
    c.tag = tag;
    c.entry = state.find_entry(tag, set);
    if (c.entry == kNoEntry) return;
    traffic.check_other_world_dirty(c);
    const uint32_t share = shareability_of_flags(c.attributes.flags);
    // A system shareable snoop accepts the entry whatever domain the line was stored with.
    if (share == TA::SYSTEM_SHAREABLE) return;
    const uint64_t t = state.ram.tag(c.entry);
    const uint32_t line_share = shareability_of_tag(t);
    // A maintenance snoop may validly work in a wider domain than the data it hits.
    const bool maintenance =
        maintenance_operation(s.operation) || maintenance_operation(s.originating_operation);
    // The comparison needs wider domains to have larger values. With a snoop of value 2,
    // maintenance accepts lines of 0, 1 or 2, while a read accepts only 2. A read sent on behalf
    // of a maintenance operation gets the wider rule as well.
    if (maintenance ? line_share <= share : line_share == share) return;
    // The entry is marked at every verbosity level; only the text and the report count depend on
    // the level.
    traffic.mark_entry_mismatched(c);
    const bool report = pv_cache_verbosity() >= kReportLevel;
    if (report) {
        std::ostream& os = *state.errors;
        os << state.instance_name << "-entry" << c.entry << ": Received a snoop request for ";
        printTaggedRange(os, c.byte_range)
            << "\nand we hit an existing entry in the cache but it was incompatible with\n"
               "being the response to a snoop request:\n    ";
        printCmoShareabilityMismatch(os, t, maintenance, share);
        state.stats.reports += 2;
    }
    // Maintenance keeps its hit despite the mismatch, so the line is still cleaned or invalidated.
    if (maintenance) return;
    if (report) {
        *state.errors
            << "\nWe are suppressing the hit in the cache, but a specific implementation\n"
               "may or may not do the same thing."
            << std::endl;
        ++state.stats.reports;
    }
    // From here the handler sees a miss and may ask the peers, while the line itself stays in the
    // cache.
    c.entry = kNoEntry;
}

Tx_Result coherent_traffic::copy_entry_to_snoop(const transaction_context& c,
                                                ACE::SnoopRequest& s) {
    // The length comes from s.range, not c.byte_range, since the latter is widened to one byte
    // when the snoop's range is empty. The caller must have found an entry.
    const uint64_t n = byte_count(s.range);
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    // Kept as a callable so that move_with_window_tags can run the byte copy together with the tag
    // move, and report through the copied flag whether it took place.
    const auto copy = [&] {
        if (s.data && n) std::memcpy(s.data, state.ram.data(c.entry) + offset, n);
    };
    // The snooper's tags of the snooped granules go with the bytes.
    Tx_Result result = Tx_Result::OK;
    bool copied = true;
    if (s.metadata_handler && n)
        result = move_with_window_tags(s.metadata_handler,
                                       line_tag_window(state.ram, c.entry, s.range), copy, &copied);
    else
        copy();
    // A copy that was refused leaves no access in the trace. Without a tag handler the flag keeps
    // its initial true.
    if (copied && state.trace) traffic.trace_entry_access(c);
    return result;
}

// ---- read snoops ----

Tx_Result coherent_traffic::snoop_read(transaction_context& c, ACE::SnoopRequest& s, bool share) {
    // The cache looks in itself first, asks the peers only on a miss, then looks again.
    // compute_snoop_targets has to run before snoop_upstream, as it fills in whom the request goes
    // to.
    lookup_snoop(c, s);
    if (c.entry == kNoEntry) {
        ++snoop_stats.read_misses;
        uint8_t shared = 0;
        if (state.snoop_ports.any()) {
            peer_snoop_request r = peer_snoop(s.operation, s.data, c.byte_range, s);
            traffic.compute_snoop_targets(r);
            traffic.snoop_upstream(r);
            s.accumulated_latency = r.accumulated_latency;
            const uint8_t f = r.response_flags;
            // An error outranks data: the answer keeps just the sharing bits, and DT is dropped
            // even if a peer set it.
            if (f & ERR) {
                s.setResponse(0, f & (SH | WU));
                return Tx_Result::ABORT;
            }
            // The peers were given s.data as their buffer, so the bytes are already in place and
            // only the flags remain to be passed on.
            if (f & DT) {
                ++snoop_stats.reads_served_from_upstream;
                s.setResponse(0, DT | (f & (PD | SH | WU)));
                return Tx_Result::OK;
            }
            // A peer may hold the line without supplying data. Its SH bit is kept for the miss
            // answer.
            shared = f & SH;
            // The line may have arrived while the peers were asked.
            lookup_snoop(c, s);
        }
        if (c.entry == kNoEntry) {
            s.setResponse(0, shared);
            return Tx_Result::OK;
        }
    }
    // A line found by the second lookup has already been counted as a miss above, so one snoop can
    // raise both counters.
    ++snoop_stats.read_hits;
    // Sampled before the line gives up its uniqueness, because the answer must still report WU.
    const bool unique = (state.ram.tag(c.entry) & UNIQUE) != 0;
    // A refused copy gives its answer; the line's state changes all the same.
    const Tx_Result copied = copy_entry_to_snoop(c, s);
    // The dirty responsibility stays here: UniqueDirty becomes SharedDirty.
    if (unique && share) state.set_entry_unique(c.entry, false);
    // PD is left out, since this cache remains responsible for writing dirty data back. SH is set
    // because it keeps its copy.
    s.setResponse(0, DT | SH | (unique ? WU : 0));
    return copied;
}

// ---- ReadUnique, CleanShared, CleanInvalid ----

Tx_Result coherent_traffic::snoop_unique_or_clean(transaction_context& c, ACE::SnoopRequest& s,
                                                  bool& hit, bool& dirty) {
    // The loop runs at most twice. The first round takes what this cache holds and answers at once
    // if the line was unique in an inner or outer domain; otherwise the peers are asked, and the
    // second round deals with whatever the cache holds by then.
    const uint32_t op = c.operation;
    Tx_Result result = Tx_Result::OK;
    bool have_data = false, passed_dirty = false, snooped = false;
    uint32_t own_attributes = 0;
    uint8_t upstream_flags = 0;
    uint32_t upstream_attributes = 0;
    published_buffer published;
    for (;;) {
        lookup_snoop(c, s);
        bool last_unique = false;
        if (c.entry != kNoEntry) {
            const uint32_t e = c.entry;
            hit = true;
            const uint64_t t = state.ram.tag(e);
            // Declared per round, so the final answer sees the uniqueness found in the second
            // lookup, not the first.
            last_unique = (t & UNIQUE) != 0;
            const bool in_domains = inner_or_outer(shareability_of_tag(t));
            bool invalidated = false;
            if (t & DIRTY) {
                dirty = true;
                // Taken with the line's tags, written marks and all, before they are cleared.
                result = copy_entry_to_snoop(c, s);
                have_data = passed_dirty = true;
                // Responsibility moves with the bytes: the line becomes clean here and the answer
                // later carries PD. Without this, both sides would write the data back.
                state.set_entry_dirty(e, false);
                // The attributes the dirty line was installed with are returned with its data, and
                // take precedence over those from a peer.
                own_attributes = state.ram.side(e).install_attributes.flags;
            } else if (op == ACE::ReadUnique && !have_data) {
                // Clean bytes are taken only while the buffer is empty of data, so they cannot
                // overwrite dirty bytes from an earlier round or a peer. The cleans do not fetch
                // clean data at all.
                result = copy_entry_to_snoop(c, s);
                have_data = true;
            }
            // A line that may have peer copies stays resident during the first round and is
            // dropped only after the peers have answered.
            if (op != ACE::CleanShared && snooped) {
                state.invalidate_entry(e);
                invalidated = true;
            }
            // The invalidated flag keeps a line dropped just above from being invalidated a second
            // time. CleanShared leaves the line in place but no longer unique, to agree with the
            // SH it answers.
            if (last_unique && in_domains) {
                // No peer can hold the line: answered here.
                if (op == ACE::CleanShared)
                    state.set_entry_unique(e, false);
                else if (!invalidated)
                    state.invalidate_entry(e);
                // ReadUnique on a dirty unique line answers WU | PD | DT = 0x15; CleanShared on a
                // clean unique line answers WU | SH = 0x18.
                s.setResponse(own_attributes, WU | (op == ACE::CleanShared ? SH : 0) |
                                                  (passed_dirty ? PD : 0) | (have_data ? DT : 0));
                return result;
            }
        }
        if (snooped) {
            // Merges both sources: PD and DT count if either this cache or a peer supplied them,
            // WU if a peer or the second lookup saw a unique line.
            const uint8_t f = (op == ACE::CleanShared ? SH : 0) |
                              ((upstream_flags & PD) || passed_dirty ? PD : 0) |
                              ((upstream_flags & WU) || last_unique ? WU : 0) |
                              ((upstream_flags & DT) || have_data ? DT : 0);
            // Zero stands for no attributes of our own, in which case those of the peer's dirty
            // line are passed down.
            s.setResponse(own_attributes ? own_attributes : upstream_attributes, f);
            return result;
        }
        // The data taken stays visible to debug reads while the peers are asked.
        if (have_data)
            published.publish(state.inflight_lists[passed_dirty ? 0 : 1], s.data, s.range,
                              passed_dirty ? 'c' : 'T');
        peer_snoop_request r = peer_snoop(op, s.data, c.byte_range, s);
        // The buffer already holds dirty bytes with their tags, so the peers get no tag handler
        // that could replace those tags.
        if (passed_dirty) r.metadata_handler = nullptr;
        traffic.compute_snoop_targets(r);
        result = traffic.snoop_upstream(r);
        // A provisional answer; the second round replaces it with the merged one.
        s.setResponse(r.dirty_attributes, r.response_flags);
        upstream_flags = r.response_flags;
        upstream_attributes = r.dirty_attributes;
        snooped = true;
        // Carried into the second round, so a clean copy found there does not overwrite data a
        // peer delivered.
        passed_dirty |= (upstream_flags & PD) != 0;
        have_data |= (upstream_flags & DT) != 0;
        // A peer that gave up a dirty line may be writing it back through this cache.
        if (state.hazard_checker.enabled() && state.scheduler_attached)
            state.hazard_checker.wait_for_overlapping_writebacks(
                widen_to_lines(c.byte_range, state.geometry.line_offset_mask));
        // The entry leaves the list before the next round may write into the same buffer or the
        // handler returns it to the snooper.
        published.withdraw();
    }
}

// ---- MakeInvalid ----

Tx_Result coherent_traffic::snoop_make_invalid(transaction_context& c, ACE::SnoopRequest& s) {
    lookup_snoop(c, s);
    if (c.entry != kNoEntry) {
        // The dirty data is dropped: the snooper writes the whole line.
        if (state.ram.tag(c.entry) & DIRTY) state.set_entry_dirty(c.entry, false);
        // Lines are dropped without copying anything to s.data.
        state.invalidate_entry(c.entry);
    }
    // The peers' request needs somewhere to point, although the bytes are never read here. The
    // buffer goes back to the pool only after snoop_upstream has returned.
    line_buffer_record* scratch = line_buffers.allocate(0);
    // The whole line is named, whatever part of it the snoop asked for, since invalidation works
    // on lines.
    peer_snoop_request r = peer_snoop(ACE::MakeInvalid, scratch->data,
                                      range_of_tag(state.geometry.line_offset_mask, c.tag), s);
    traffic.compute_snoop_targets(r);
    traffic.snoop_upstream(r);
    line_buffers.push(scratch);
    s.setResponse(0, r.response_flags & WU);
    return Tx_Result::OK;
}

// ---- debug accesses from upstream ----

namespace {

// A part of a debug read that bytes on their way down hold: patched over what came from below.
struct deferred_copy {
    tagged_range range;
    // Points into the in-flight buffer itself, so that buffer must stay valid until debug_read has
    // applied its patches.
    const uint8_t* source;
};

}  // namespace

// Sources are tried in order: the own entry for a cacheable access, the peers, the own entry for a
// non-cacheable one, dirty data in flight, then downstream. The line states are left as they are.
Tx_Result coherent_traffic::debug_read(transaction_context& c) {
    c.exclusive = false;
    c.attributes.flags &= ~TA::EXCLUSIVE;
    pv::TransactionRecord& r = *c.record;
    const uint32_t flags = c.attributes.flags;
    const attribute_policy_t& p = state.attribute_policy;
    // The inner type sits in bits 0-3 and the outer in bits 4-7: flags ending in 0xF4 give 4 or
    // 0xF. The result selects one bit of cacheable_mask.
    const uint32_t type = p.is_inner_cacheable ? flags & 0xFu : (flags >> 4) & 0xFu;
    const bool cacheable = !state.zero_size_engine && (p.cacheable_mask & (1u << type));
    const auto [tag, set] = state.geometry.tag_and_entries(c.byte_range.first, flags);
    c.tag = tag;
    const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
    const auto serve_from_entry = [&](uint32_t e) {
        c.entry = e;
        if (r.data) std::memcpy(r.data, state.ram.data(e) + offset, c.bytes());
        complete_beats(r, Tx_Result::OK);
        if (state.trace) traffic.trace_entry_access(c);
        return Tx_Result::OK;
    };
    if (cacheable) {
        const uint32_t e = state.find_entry(tag, set);
        if (e != kNoEntry) return serve_from_entry(e);
    }
    // Without beats there is nothing to fill, so only an own cacheable hit could have served the
    // request.
    if (!c.has_beats()) return Tx_Result::WONTPREFETCH;
    bool shared = false;
    const uint32_t share = shareability_of_flags(flags);
    // Peers are skipped for types 0 and 1, even when the access is marked shareable.
    if (inner_or_outer(share) && type >= 2 && state.snoop_ports.any()) {
        peer_snoop_request s;
        s.operation = ACE::DebugRead;
        s.data = r.data;
        s.range = c.byte_range;
        s.shareability = share;
        s.originating_operation = c.operation;
        s.accumulated_latency = r.latency;
        s.requesting_port = c.upstream_port;
        traffic.compute_snoop_targets(s);
        traffic.snoop_upstream(s);
        if (s.response_flags & ERR) {
            complete_beats(r, Tx_Result::ABORT);
            return Tx_Result::ABORT;
        }
        if (s.response_flags & DT) {
            ++snoop_stats.debug_reads_served_by_peers;
            complete_beats(r, Tx_Result::OK);
            return Tx_Result::OK;
        }
        shared = (s.response_flags & SH) != 0;
    }
    (void)shared;  // reported with the requester's response word, where the record has one
    // A non-cacheable access can still match a resident line; it is consulted only after the peers
    // had no data.
    if (!cacheable) {
        const uint32_t e = state.find_entry(tag, set);
        if (e != kNoEntry) return serve_from_entry(e);
    }
    // Dirty data on its way down is newer than what lies below.
    bool served = false;
    std::vector<deferred_copy> patches;
    state.inflight_lists[0].for_each(
        [&](const inflight_transaction_buffer_modification_if& element) {
            const line_view v = element.build_view();
            const tagged_range o = overlap(v.range, c.byte_range);
            if (v.empty() || o.empty()) return;
            // Moves from the buffer's start to the first shared byte: a buffer at 0x1000 and a
            // read at 0x1020 give data + 0x20.
            const uint8_t* source = v.data + (o.first - v.range.first);
            // The overlap lies inside the request, so equal sizes mean this buffer holds every
            // byte asked for.
            if (byte_count(o) == byte_count(c.byte_range)) {
                if (r.data) std::memcpy(r.data, source, c.bytes());
                complete_beats(r, Tx_Result::OK);
                served = true;
            } else {
                patches.push_back({o, source});
            }
        });
    Tx_Result result = Tx_Result::OK;
    if (!served) {
        c.operation = ACE::DebugRead;
        result = traffic.forward_request_downstream(c);
    }
    // Applied after the downstream read has filled the buffer; done earlier, the older bytes from
    // below would overwrite them. Patches go on in list order, so where two overlap the later one
    // stays.
    for (const deferred_copy& d : patches)
        if (r.data)
            std::memcpy(r.data + (d.range.first - c.byte_range.first), d.source,
                        byte_count(d.range));
    return result;
}

// Keeps secondary copies in step with a debug write: in-flight buffers on every list, clean or
// dirty, and phantom entries. The caller must set c.tag and c.entry first and still has to write
// the main entry itself.
void coherent_traffic::debug_write_copies(const transaction_context& c, const uint8_t* data) {
    if (!data) return;
    const tagged_range& range = c.byte_range;
    for (inflight_list& list : state.inflight_lists)
        list.for_each([&](const inflight_transaction_buffer_modification_if& element) {
            const line_view v = element.build_view();
            const tagged_range o = overlap(v.range, range);
            if (v.empty() || o.empty()) return;
            std::memcpy(v.data + (o.first - v.range.first), data + (o.first - range.first),
                        byte_count(o));
        });
    // The phantoms are searched only when the lookup found an ordinary entry, whose index lies
    // below first_phantom.
    if (c.entry == kNoEntry || c.entry >= state.first_phantom) return;
    const uint32_t offset = uint32_t(range.first) & state.geometry.line_offset_mask;
    // The test holds when the stored tag differs from the line key in exactly the VALID bit, so
    // one comparison checks both validity and a matching line.
    for (uint32_t i = state.first_phantom; i < state.phantom_end; ++i)
        if (((state.ram.tag(i) & MATCH_MASK) ^ (c.tag & LINE_KEY)) == VALID)
            std::memcpy(state.ram.data(i) + offset, data, byte_count(range));
}

// Unlike a read, a debug write does not stop at the first holder: it updates in-flight copies, the
// own entry, the peers if needed, and then what lies below. The entry is not made dirty, because
// the same bytes are also sent downstream.
Tx_Result coherent_traffic::debug_write(transaction_context& c) {
    c.exclusive = false;
    c.attributes.flags &= ~TA::EXCLUSIVE;
    pv::TransactionRecord& r = *c.record;
    if (!c.has_beats()) return Tx_Result::WONTPREFETCH;
    const auto [tag, set] = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags);
    c.tag = tag;
    c.entry = state.find_entry(tag, set);
    debug_write_copies(c, r.data);
    if (c.entry != kNoEntry) {
        const uint32_t e = c.entry;
        const bool unique = (state.ram.tag(e) & UNIQUE) != 0;
        // Routing decisions based on the monitored line are revoked before its bytes change.
        if (state.ram.tag(e) & WRITE_MONITORED) state.ram.revoke_all_routing_decisions(e);
        const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
        if (r.data) std::memcpy(state.ram.data(e) + offset, r.data, c.bytes());
        if (state.trace) traffic.trace_entry_access(c);
        // No peer holds a copy of a unique line, so the peer snoop is skipped and the write goes
        // straight down.
        if (unique) return traffic.forward_request_downstream(c);
    }
    const uint32_t share = shareability_of_flags(c.attributes.flags);
    if (inner_or_outer(share) && state.snoop_ports.any()) {
        peer_snoop_request s;
        s.operation = ACE::DebugWrite;
        s.data = r.data;
        s.range = c.byte_range;
        s.shareability = share;
        s.originating_operation = c.operation;
        s.accumulated_latency = r.latency;
        s.requesting_port = c.upstream_port;
        traffic.compute_snoop_targets(s);
        traffic.snoop_upstream(s);
    }
    return traffic.forward_request_downstream(c);
}

// ---- debug snoops from downstream ----

Tx_Result coherent_traffic::debug_read_snoop(transaction_context& c, ACE::SnoopRequest& s) {
    // Uses find_entry directly instead of lookup_snoop, so a debug read does no domain check,
    // marks no mismatch and prints no report.
    const auto [tag, set] = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags);
    c.tag = tag;
    const auto serve_from_entry = [&] {
        const Tx_Result copied = copy_entry_to_snoop(c, s);
        // The same flags as a hit in snoop_read, but the line keeps its uniqueness.
        s.setResponse(0, DT | SH | ((state.ram.tag(c.entry) & UNIQUE) ? WU : 0));
        return copied;
    };
    c.entry = state.find_entry(tag, set);
    if (c.entry != kNoEntry) return serve_from_entry();
    uint8_t shared = 0;
    if (inner_or_outer(s.shareability & 3u) && state.snoop_ports.any()) {
        peer_snoop_request r = peer_snoop(ACE::DebugRead, s.data, c.byte_range, s);
        traffic.compute_snoop_targets(r);
        traffic.snoop_upstream(r);
        const uint8_t f = r.response_flags;
        if (f & ERR) {
            s.setResponse(0, f & (SH | WU));
            return Tx_Result::ABORT;
        }
        if (f & DT) {
            ++snoop_stats.reads_served_from_upstream;
            s.setResponse(0, DT | (f & (PD | SH | WU)));
            return Tx_Result::OK;
        }
        shared = f & SH;
    }
    // Only dirty data on its way down that holds every byte asked for serves the snoop.
    bool served = false;
    const uint64_t n = byte_count(s.range);
    state.inflight_lists[0].for_each(
        [&](const inflight_transaction_buffer_modification_if& element) {
            const line_view v = element.build_view();
            const tagged_range o = overlap(v.range, c.byte_range);
            // Partial overlaps are passed over, because this path reads nothing from below that
            // they could be patched onto.
            if (v.empty() || o.empty() || byte_count(o) != byte_count(c.byte_range)) return;
            if (s.data && n) std::memcpy(s.data, v.data + (o.first - v.range.first), n);
            served = true;
        });
    if (served) {
        s.setResponse(0, DT | SH);
        return Tx_Result::OK;
    }
    // Looks again, since the line may have been installed while the peers were asked.
    c.entry = state.find_entry(tag, set);
    if (c.entry != kNoEntry) return serve_from_entry();
    s.setResponse(0, shared);
    return Tx_Result::OK;
}

Tx_Result coherent_traffic::debug_write_snoop(transaction_context& c, ACE::SnoopRequest& s) {
    const auto [tag, set] = state.geometry.tag_and_entries(c.byte_range.first, c.attributes.flags);
    c.tag = tag;
    c.entry = state.find_entry(tag, set);
    const uint64_t n = byte_count(s.range);
    // For an empty snoop c.byte_range still names one byte, so without this check one byte would
    // be written to the copies.
    if (n) debug_write_copies(c, s.data);
    if (c.entry != kNoEntry) {
        const uint32_t e = c.entry;
        const uint32_t offset = uint32_t(c.byte_range.first) & state.geometry.line_offset_mask;
        if (state.ram.tag(e) & WRITE_MONITORED) state.ram.revoke_all_routing_decisions(e);
        if (s.data && n) std::memcpy(state.ram.data(e) + offset, s.data, n);
        if (state.trace) traffic.trace_entry_access(c);
        if (state.ram.tag(e) & UNIQUE) {
            // The unique line was the sole cached copy, so the write ends here without asking
            // peers or going downstream.
            s.setResponse(0, SH | WU);
            return Tx_Result::OK;
        }
    }
    const uint32_t share = s.shareability & 3u;
    if (inner_or_outer(share)) {
        peer_snoop_request r = peer_snoop(ACE::DebugWrite, s.data, c.byte_range, s);
        traffic.compute_snoop_targets(r);
        traffic.snoop_upstream(r);
        s.setResponse(0, SH | (r.response_flags & WU));
        return Tx_Result::OK;
    }
    // Outside the domains the write goes on below, byte by byte.
    s.setResponse(0, 0);
    if (!n) return Tx_Result::OK;
    pv::TransactionRecord w;
    w.operation = ACE::DebugWrite;
    // One-byte beats make the beat count equal the byte count and suit any start: 6 bytes at
    // 0x1003 become 6 beats.
    w.log2Width = 0;
    w.beats = uint32_t(n);
    w.data = s.data;
    // A copy, so that adding the DEBUG flag leaves the context's attributes unchanged.
    TA a = c.attributes;
    a.flags |= TA::DEBUG;
    // The world bit is stripped from the address; it travels in the attribute flags instead.
    const uint64_t address = c.byte_range.first & ADDRESS_56;
    const uint32_t port = state.downstream->downstream_port_of(address);
    return state.downstream->send_downstream(false, port, a, address, w);
}

}  // namespace cache
