// The line traffic of the cache engine: lookup, victims, linefills, write-backs, the upstream
// peers' snoops, the non-snooping reads and writes, the checks on hits and the lone paths of a
// read hit, a read miss and a write. An object over the engine's state, which it is handed; it
// owns what only it uses (the remembered hit, the lockdown).
#pragma once

#include <bitset>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "framework/cache/state/EngineState.h"

namespace cache {

class line_traffic {
  public:
    explicit line_traffic(engine_state& state) : state(state) {}
    line_traffic(const line_traffic&) = delete;
    line_traffic& operator=(const line_traffic&) = delete;

    // The lines, records and counters the traffic works on.
    engine_state& state;

    // ---- lookup, victims and the lone paths ----

    // A read miss the first half found (its tag in `tag`) of non-shareable data of a type
    // that allocates on reads, asking for the bytes alone, while every latency is 0 and
    // nothing is in flight or waits: its victim an idle way that is invalid or clean and
    // neither granted nor monitored. Served in one step as the general path serves it
    // (counters, traces, eviction, linefill, install, answer, annotation), its hazard records
    // and busy mark held as the checker's note. False, nothing changed, for anything else.
    bool serve_read_miss_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                               const pv::TransactionAttributes& attributes, uint64_t tag,
                               pv::Tx_Result& result);
    // The first half's shortcut (inline, in RememberedHit.h): the request of the last plainest
    // hit again, served as that hit was; false (nothing changed) otherwise. Besides what it
    // checks, it takes as given what held when the hit was remembered and changes only with
    // forget_remembered_hit: no line in the other world, the cacheable types, and (for the
    // component) the reset and the enables. `s` is the traffic's own state (`state`), handed in
    // by a caller that holds it without a load: the plainest hit is a few loads deep, and the
    // engine is its state. plain_hit_allowed and serve_plain_read_hit take it so too.
    inline bool serve_remembered_read_hit(engine_state& s, uint64_t address,
                                          pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes);
    // A write of one line piece of non-shareable data (Default or WriteNoSnoop, not exclusive,
    // of a cacheable type that is not written through, no grant wished, no tag operation) while
    // nothing else is in flight: a hit of a line held with these attributes and unmarked, or a
    // write-allocate miss (victim, its write-back, the linefill and the written bytes), served
    // as the general path would serve it. False (nothing changed) for anything else.
    bool serve_write_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                           const pv::TransactionAttributes& attributes, pv::Tx_Result& result);
    // Off: every write takes the general path (the two are compared by the tests).
    bool serve_writes_alone = true;
    // The victim for an allocation into the set: an invalid way first, then a valid idle one,
    // among the ways the request's portion and the lockdown allow.
    uint32_t choose_victim(const pv::TransactionAttributes& attributes, entry_range set);
    uint32_t choose_victim_in_set(entry_range set, uint32_t selector) const;
    uint32_t choose_victim_in_portion(entry_range set, uint32_t selector, uint32_t allowed) const;
    // The victim choose_victim would give while no way of the set is busy, without taking
    // the rotation's turn; kNoEntry when a way is busy, the set has more than 32 ways or no
    // way is both unlocked and in the request's portion.
    uint32_t idle_victim(const pv::TransactionAttributes& attributes, entry_range set) const;
    // Lockdown: bit w locks way w; at least way 0 stays unlocked.
    void set_lock_down(uint32_t mask);
    uint32_t get_lock_down() const { return lock_down; }
    // The base victim policy: the rotating selector and the ways the lockdown leaves.
    uint32_t allocation_counter = 0;
    uint32_t unlocked_ways = 0xffffffffu;
    // At a reset of the engine the selector starts again and every way is open to the choice
    // (the lockdown reads back as it was set).
    void reset_victim_choice() {
        allocation_counter = 0;
        unlocked_ways = 0xffffffffu;
    }
    // The victim decision and write-back of a valid entry: a clean line is dropped (EVICTION,
    // CLEAN true), a dirty one is written downstream first. Answers the write's response (OK
    // when nothing was sent) and leaves the entry invalid.
    pv::Tx_Result evict_entry(uint32_t entry);

    // ---- cleaning ----

    // The write-back decision for an entry, from its tag alone. Nothing to send (false): an
    // invalid line; with `retain`, a clean one; a system-shareable one (left as it is, dirty or
    // not); without `retain`, a clean line is dropped (EVICTION, CLEAN true). Otherwise the
    // request is filled: WriteNoSnoop for non-shareable data, WriteClean (retained) or
    // WriteBack for shareable data, and a dropped line fires EVICTION with CLEAN false. A
    // `victim` must make room: a system-shareable one is written back as non-shareable data.
    bool prepare_eviction(uint32_t entry, write_back_request& request, bool retain,
                          bool victim = false);
    // Sends a prepared write-back from the entry's data (converted where the coherency domain
    // ends), then clears the dirty bit and, unless retained, invalidates the entry.
    pv::Tx_Result write_back_entry(write_back_request& request);
    // Cleans one entry (and invalidates it with `invalidate`), waiting while another
    // transaction holds it. The write-back's response and the downstream port it took
    // (kNoEntry when nothing was sent).
    std::pair<pv::Tx_Result, uint32_t> clean_entry(uint32_t entry, bool invalidate);
    // An imprecise abort of a failed write-back of the line `line` (tag or tagged address).
    void report_failed_write_back(uint64_t line, uint32_t port, pv::Tx_Result response);

    // ---- the upstream peers ----

    // The snoop ports without the requesting one; false when none remain.
    bool compute_snoop_targets(peer_snoop_request& request) const;
    // Snoops the record's targets in ascending order (OK at once without targets), holding an
    // outgoing-upstream hazard record over the line: reads stop at the first data, CleanShared
    // at the first passed dirty data, every snoop at an error or a unique copy. ABORT when a
    // peer answered an error.
    pv::Tx_Result snoop_upstream(peer_snoop_request& request);
    // Marks the entry (when valid) and the access as mismatched: ERROR_MIXED_ATTRIBUTES_LINE.
    void mark_entry_mismatched(transaction_context& c);
    // An access reaching a page whose lines were allocated with other attributes:
    // ERROR_MIXED_ATTRIBUTES_PAGE, the cached_attributes_mismatch record and one #lineinfo per
    // line of the page held. False when the page agrees (or holds no line).
    bool check_page_attributes(uint64_t tagged_address, uint32_t flags);
    // The report of a hit whose attributes differ from the line's, as printed at verbosity 2.
    static void write_mismatch_report(std::ostream& os, const std::string& name, uint32_t entry,
                                      uint32_t port, uint64_t entry_tag, uint64_t lookup_tag);
    // The report of a cache-maintenance operation of `shareability` (0 nsh to 3 sys) that hit a
    // line of a larger domain, as printed at verbosity 2.
    static void write_maintenance_mismatch_report(std::ostream& os, const std::string& name,
                                                  uint32_t entry, uint32_t port,
                                                  uint32_t shareability, uint64_t entry_tag);

    // ---- what the mechanisms above (coherence, maintenance, atomics, requests) call ----

    // The opening of a report on the context's line: "<name>-entry<n> <range>: <operation>".
    std::ostream& begin_line_report(const transaction_context& c);
    // The other-world dirty-hit warning for a hit of the context's tag.
    void check_other_world_dirty(const transaction_context& c);
    // The non-snooping reads and writes (ReadNoSnoop, WriteNoSnoop and the Default of
    // non-shareable data).
    pv::Tx_Result read_no_snoop(transaction_context& c);
    // The plainest hit: no latency to charge or annotate, nothing that traces the hit or the
    // line's bytes, no copy in the other world, the line (tag word `t`) unmarked. Its service
    // is what the full hit does then, less what has no effect (latencies of 0, checks that
    // pass, traces not taken).
    // Inline, in RememberedHit.h.
    inline bool plain_hit_allowed(const engine_state& s, uint64_t t);
    // A request asking for no more than the bytes: no direct-access grant, no memory-tag
    // operation.
    static inline bool plain_request(const pv::TransactionRecord& r);
    inline void serve_plain_read_hit(engine_state& s, pv::TransactionRecord& record, uint32_t entry,
                                     uint64_t t, uint32_t offset, uint64_t bytes, uint32_t op,
                                     bool coherent);
    // The last plainest hit: its request's shape, line and entry, and the install count then.
    struct hit_memo {
        uint64_t install_epoch = ~uint64_t(0);
        uint64_t tag_word = 0;
        uint64_t line = 0;  // the tagged line address
        uint32_t flags = 0;
        uint32_t operation = 0;
        int32_t log2_width = 0;
        uint32_t beats = 0;
        uint32_t entry = kNoEntry;
        uint32_t bytes = 0;
        uint32_t line_offset_mask = 0;
        uint32_t served_operation = 0;
        bool coherent = false;
    };
    hit_memo last_plain_hit;
    pv::Tx_Result write_no_snoop(transaction_context& c);
    // Write-back of this cache's copy of the context's line for a maintenance request.
    void clean_hit_entry(transaction_context& c, bool retain);
    // The line a peer passed dirty into phantom entry `phantom`, written downstream as
    // `operation` with the given attributes; with `tags`, the phantom line's tags go with it.
    // With `latency`, the write starts from that total and leaves its own there.
    pv::Tx_Result write_snooped_line(transaction_context& c, uint32_t phantom, uint32_t operation,
                                     pv::TransactionAttributes attributes, bool tags = false,
                                     uint64_t* latency = nullptr);
    // Snoops the other peers of the domain for the context's line, their data into the phantom
    // entry and their tags into its tag bytes (0 when none came; `tags_taken` tells); the merged
    // response flags, the attributes of passed dirty data in `peer_attributes`.
    uint8_t snoop_peers_into(transaction_context& c, uint32_t operation, uint32_t phantom,
                             uint32_t& peer_attributes, bool* tags_taken = nullptr);
    // The maintenance request itself, past the coherency domain's conversion; OK without
    // traffic where the domain ends here and the operation has nothing to do.
    pv::Tx_Result send_maintenance_downstream(transaction_context& c, bool clean_unique_type);
    pv::Tx_Result forward_request_downstream(transaction_context& c);
    // A victim for the context's line and the line filled into it (ReadNoSnoop); inline, as
    // the linefill is the deepest call of a read or write miss.
    pv::Tx_Result fill_line_no_snoop(transaction_context& c, uint8_t* responses) {
        bool arrived = false;
        const uint32_t victim = allocate_victim(c, arrived);
        if (arrived) return pv::Tx_Result::OK;
        if (victim == kNoEntry) return pv::Tx_Result::ABORT;
        return linefill_from_downstream(c, victim, ACE::ReadNoSnoop, responses);
    }
    // The victim of the context's set for its line, marked busy and written back when dirty;
    // kNoEntry when no way may take it. `arrived`: the line came in while waiting (c.entry).
    // With `give_up`, a busy victim is not waited for: kNoEntry at once.
    uint32_t allocate_victim(transaction_context& c, bool& arrived, bool give_up = false);
    // The attribute word a linefill of `operation` leaves through downstream port `port` with:
    // `flags` without the exclusive mark and, where the domain ends here, converted with the
    // operation (which it updates). `crossing`: the fill does go down (the domain's first
    // crossing reports what it finds).
    uint32_t linefill_flags(uint32_t port, uint32_t& operation, uint32_t flags, bool crossing);
    // The context's line read from downstream into `entry` with `operation` (converted where
    // the domain ends), shown in flight meanwhile, and installed as the answer says; a failed
    // fill leaves zeros in the beats that failed and their codes in `responses`.
    pv::Tx_Result linefill_from_downstream(transaction_context& c, uint32_t entry,
                                           uint32_t operation, uint8_t* responses);
    pv::Tx_Result complete_read_hit(transaction_context& c);
    pv::Tx_Result access_line_data(transaction_context& c, bool write_through);
    // entry_after_read or entry_after_write for the access, while traced.
    void trace_entry_access(const transaction_context& c);
    pv::Tx_Result read_from_fill_buffer(transaction_context& c, const uint8_t* responses);
    void lookup_request(transaction_context& c);
    void apply_latency(transaction_context& c, uint64_t ticks);
    // A read hit: the attribute check, the hit latency, CACHE_READ_HIT and the hit counters.
    void charge_read_hit(transaction_context& c, uint8_t is_shared);
    void annotate_latency(transaction_context& c);
    bool fill_installed(const transaction_context& c, pv::Tx_Result response) const;
    void check_hit_attributes(transaction_context& c);

  private:
    // The part of plain_hit_allowed that can change while no line is installed and the entry's tag
    // word stays (another world's line needs an install, a mark changes the tag word).
    inline bool plain_hit_still_allowed(const engine_state& s);
    // The prelude of read_no_snoop and write_no_snoop: an access the engine holds no line of (a
    // cache without storage, a type it does not cache) goes on downstream, answered in `result`
    // (WONTPREFETCH without beats) with true; otherwise false, the access's memory-type bit in
    // `bit`.
    bool no_snoop_passed_on(transaction_context& c, uint16_t& bit, pv::Tx_Result& result);
    // Their miss: the miss latency, trace and counter of the direction; without `allocate` the
    // access goes on downstream (WONTPREFETCH without beats), else its line is filled into a
    // victim, each 8-byte beat's response in `responses`. `filled` tells which answer it is.
    template <bool IsRead>
    pv::Tx_Result no_snoop_miss(transaction_context& c, bool allocate, uint8_t* responses,
                                bool& filled);
    // The copy of a read hit whose access carries a memory-tag operation.
    pv::Tx_Result read_hit_with_tags(transaction_context& c);
    // A write hitting a UniqueDirty line with the direct-access wish gets the whole line.
    void grant_line_for_writes(transaction_context& c);
    // A read of ReadNoSnoop, ReadOnce, Default or DebugRead with the direct-access wish gets
    // the whole line, whatever its state, unless the line is read-monitored.
    void grant_line_for_reads(transaction_context& c);
    // annotate_latency for a write of the alone path (inline there).
    inline void annotate_write(transaction_context& c);

    // Bit w locks way w (set_lock_down).
    uint32_t lock_down = 0;
};

}  // namespace cache
