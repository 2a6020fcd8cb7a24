// The cache engine: geometry, storage, exclusive monitor, hazard checker, phantom entries,
// pooled records and in-flight lists. `GCache` is one template over a policy set; what does not
// depend on the policies lives in `gcache_core`, compiled once.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "framework/cache/records/CacheData.h"
#include "framework/cache/records/RecordPool.h"
#include "framework/cache/store/CoherencyDomain.h"
#include "framework/cache/store/EngineExclusiveMonitor.h"
#include "framework/cache/store/PageAttributeMap.h"
#include "framework/cache/store/TagAndDataRam.h"
#include "framework/pv/ace/SnoopRequest.h"
#include "framework/pv/bus/HazardChecker.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/tq/component/DeferredActions.h"

namespace pv {
class pvbusmaster_t;
}

namespace cache {

namespace engine_record_detail {

template <size_t... Block>
inline void copy_blocks(unsigned char* to, const unsigned char* from,
                        std::index_sequence<Block...>) {
    (std::memcpy(to + 16 * Block, from + 16 * Block, 16), ...);
}

}  // namespace engine_record_detail

// A record as a default-constructed one, made by copying a cleared prototype in 16-byte moves:
// g++ clears a record built in place with a string store, and copies one whole in a large
// function with a string move, whose start-up costs more than the copy (a good part of a
// linefill's or a write-back's own time).
inline void clear_record(pv::TransactionRecord& r) {
    static const pv::TransactionRecord cleared{};
    constexpr size_t bytes = sizeof(pv::TransactionRecord);
    constexpr size_t tail = bytes % 16;
    unsigned char* to = reinterpret_cast<unsigned char*>(&r);
    const unsigned char* from = reinterpret_cast<const unsigned char*>(&cleared);
    engine_record_detail::copy_blocks(to, from, std::make_index_sequence<bytes / 16>{});
    if constexpr (tail != 0) std::memcpy(to + bytes - tail, from + bytes - tail, tail);
}

// Marks every beat of the piece done with `result`.
inline void complete_beats(pv::TransactionRecord& r, pv::Tx_Result result) {
    if (r.beatResponses)
        for (uint32_t i = 0; i < r.beats; ++i) r.beatResponses[i] = uint8_t(result);
    r.beatsDone = r.beats;
}

// The engine's own transfers (linefills, write-backs, snoop data) move 8-byte beats.
constexpr uint32_t kEngineBeatLog2 = 3;

// A cleared record of one of the engine's own whole-line transfers: `operation` over the
// `line_length` bytes at `data` in the engine's beats, a response byte per beat in `responses`.
inline void line_record(pv::TransactionRecord& r, uint32_t operation, uint8_t* data,
                        uint32_t line_length, uint8_t* responses) {
    clear_record(r);
    r.operation = operation;
    r.log2Width = int32_t(kEngineBeatLog2);
    r.beats = line_length >> kEngineBeatLog2;
    r.data = data;
    r.beatResponses = responses;
}

class cache_trace_sources;
struct transaction_context;
class far_atomics;
class bus_maintenance;
struct preload_request;

// Where the engine's own traffic and the accesses it passes on leave the cache: the
// component's downstream ports.
class downstream_ports_if {
  public:
    virtual ~downstream_ports_if() = default;
    // The downstream port of an access starting at this 56-bit address (1 inside the second
    // port's window, else 0).
    virtual uint32_t downstream_port_of(uint64_t address) const = 0;
    // Sends the record on downstream port `port`; answers the port's response.
    virtual pv::Tx_Result send_downstream(bool is_read, uint32_t port,
                                          const pv::TransactionAttributes& attributes,
                                          uint64_t address, pv::TransactionRecord& record) = 0;
    // An imprecise abort: the IMPRECISE_ABORT trace, then a pulse on imprecise_error once the
    // operation is done.
    virtual void imprecise_abort(uint64_t address, uint32_t port, bool non_secure,
                                 pv::Tx_Result response) = 0;
};

// The upstream side the engine snoops its peers through: the component's upstream ports.
class upstream_snoops_if {
  public:
    virtual ~upstream_snoops_if() = default;
    // Hands the snoop to the master on upstream port `port`, which writes the response word
    // (and the line's bytes where it passes data).
    virtual void snoop_upstream_port(uint32_t port, ACE::SnoopRequest& request) = 0;
};

// A snoop the engine sends to its upstream peers for one line. The peers see the record as
// their `ACE::SnoopRequest`; after the fan-out its response word is the merge of their answers.
struct peer_snoop_request : ACE::SnoopRequest {
    uint32_t requesting_port = kNoEntry;  // never snooped
    std::bitset<256> targets;             // kept as computed; the fan-out works on a copy
};

// A write-back of one entry, as the eviction decision fills it in.
struct write_back_request {
    uint32_t operation = ACE::NoOperation;
    tagged_range range{};
    uint32_t entry = kNoEntry;
    pv::TransactionAttributes attributes{};
    uint32_t downstream_port = kNoEntry;  // once sent
    bool retained = false;                // the line stays valid (and clean) afterwards
};

// The latencies the engine annotates with, in ticks, by `pv::CacheLatencyPort::LatencyKind`.
struct latency_table {
    static constexpr uint32_t kKinds = 9;
    static constexpr uint32_t kSnoopIssue = 3;
    static constexpr uint32_t kMiss = 7;
    static constexpr uint32_t kHit = 8;
    uint64_t latencies[kKinds] = {};
    uint32_t read_bus_width_in_bytes = 8;
    uint32_t write_bus_width_in_bytes = 8;
    // Set when an annotated access left its master holding a direct-access grant: the next
    // effective change of a latency withdraws every grant.
    bool annotated_grant = false;
    void (*revoke)(void* context) = nullptr;
    void* revoke_context = nullptr;

    // Whether any latency is not 0; kept by `set` and `refresh`.
    bool any_set = false;

    uint64_t get(uint32_t kind) const { return kind < kKinds ? latencies[kind] : 0; }
    void set(uint32_t kind, uint64_t ticks);
    // After the latencies were written directly.
    void refresh();
};

// The engine's counters, by what advances them.
struct engine_statistics {
    uint32_t operations[24] = {};  // by ACE operation, the one finally served
    uint32_t preload_read_no_snoop = 0;
    uint32_t preload_read_once = 0;
    uint32_t read_misses_with_allocation = 0;
    uint32_t preload_read_misses = 0;
    uint32_t read_misses_without_allocation = 0;
    uint32_t read_hits = 0;
    uint32_t preload_read_hits = 0;
    uint32_t write_misses_with_allocation = 0;
    uint32_t preload_write_misses = 0;
    uint32_t write_misses_without_allocation = 0;
    uint32_t write_hits = 0;
    uint32_t preload_write_hits = 0;
    uint32_t uninstalled_fills_read_ok = 0;
    uint32_t uninstalled_fills_failed = 0;
    uint32_t clean_evictions = 0;
    uint32_t write_backs_invalidating = 0;
    uint32_t write_backs_retained = 0;
    uint32_t attribute_mismatches = 0;  // mismatch markings
    uint32_t ns_s_dirty_hits = 0;
    uint32_t reports = 0;  // lines of coherency reports printed
    uint32_t page_mismatches = 0;
    uint32_t page_line_reports = 0;
    uint32_t write_grants = 0;
    uint32_t read_grants = 0;
    uint32_t invalidate_alls_discarding_dirty = 0;
    uint32_t snoops_issued = 0;  // fan-outs to the upstream peers
    uint32_t set_way_cleans = 0;
    uint32_t set_way_invalidations = 0;
    uint32_t zero_size_write_backs_passed = 0;   // every WriteBack of a cache without storage
    uint32_t zero_size_write_cleans_passed = 0;  // and every WriteClean
};

// ---- the coherent writes: counters ----
// The outcomes of the WriteUnique family, WriteBack and WriteClean.
struct coherent_write_statistics {
    uint32_t hits_unique = 0;  // a write hitting a unique line
    uint32_t hits_shared = 0;  // a write hitting a shared line (its peers snooped)
    uint32_t misses_allocated = 0;
    uint32_t misses_not_allocated_dirty_snooped = 0;
    uint32_t misses_not_allocated_clean = 0;
    uint32_t non_cacheable_dirty_snooped = 0;  // also every such write of a cache without storage
    uint32_t non_cacheable_clean = 0;
    uint32_t preload_hits_unique = 0;
    uint32_t preload_hits_shared = 0;
    uint32_t preload_misses_allocated = 0;
    uint32_t exclusive_writes_refused = 0;  // an exclusive write that missed
    uint32_t write_back_hits = 0;           // merged into the line
    uint32_t write_back_misses_allocated = 0;
    uint32_t write_back_misses_forwarded = 0;
    uint32_t write_clean_hits = 0;
    uint32_t write_clean_misses_forwarded = 0;
};
// ---- end of the coherent writes: counters ----

// Entry events the component's trace sources report.
class engine_events_if {
  public:
    virtual ~engine_events_if() = default;
    virtual void entry_set_dirty(uint32_t entry, bool value) = 0;
    virtual void entry_becomes_invalid(uint32_t entry) = 0;
};

class gcache_core;

// Holds a phantom entry for the duration of a transaction; the entry is invalidated and
// given back when the holder ends.
class phantom_entry_holder {
  public:
    explicit phantom_entry_holder(gcache_core& engine) : engine(&engine) {}
    ~phantom_entry_holder();
    phantom_entry_holder(const phantom_entry_holder&) = delete;
    phantom_entry_holder& operator=(const phantom_entry_holder&) = delete;

    void release();
    uint32_t index = kNoEntry;

  private:
    gcache_core* engine;
};

class gcache_core : public NumberOfCacheEntries_if {
  public:
    static constexpr uint32_t kDefaultPhantomEntries = 32;

    explicit gcache_core(std::string name);
    ~gcache_core() override;
    gcache_core(const gcache_core&) = delete;
    gcache_core& operator=(const gcache_core&) = delete;

    // Sizes the entry arrays for `set_entries` set entries plus the phantom entries; every
    // entry becomes invalid.
    void set_number_of_entries(uint32_t line_length, uint32_t set_entries, uint32_t ways) override;
    // The whole geometry: entries first, then the set/way fields.
    void configure_geometry(uint32_t line_length, uint32_t sets, uint32_t ways);

    // Inline: every access asks it.
    uint32_t find_entry(uint64_t tag, const entry_range& set) const {
        const uint64_t key = tag & cache_line_tag::LINE_KEY;
        for (uint64_t i = set.first; i <= set.last && !set.empty(); ++i)
            if (((ram.tag(uint32_t(i)) & cache_line_tag::MATCH_MASK) ^ key) ==
                cache_line_tag::VALID)
                return uint32_t(i);
        for (uint32_t i = first_phantom; i < phantom_end; ++i)
            if (((ram.tag(i) & cache_line_tag::MATCH_MASK) ^ key) == cache_line_tag::VALID)
                return i;
        return kNoEntry;
    }
    // Installs a line into an entry: its page takes a reference and the storage-usage monitors
    // count it. An entry that was valid gives its old page reference back first.
    void install_entry(uint32_t entry, bool dirty, bool unique, uint64_t tag,
                       const pv::TransactionAttributes& attributes);
    void invalidate_entry(uint32_t entry);
    // Drops every valid line (with `non_secure_only`, only the non-secure ones) without writing
    // anything back. With a message, the dirty lines discarded are reported at verbosity 2 under
    // it: a heading, up to ten tags, "    ..." past them and the total. Busy entries are
    // waited for.
    void invalidate_all_entries(bool non_secure_only, const char* message);
    // One entry of that walk; `count` is the number of dirty lines met so far.
    void invalidate_entry_reporting_dirty(uint32_t entry, uint32_t& count, uint32_t limit,
                                          bool non_secure_only, const char* message);
    void set_entry_dirty(uint32_t entry, bool value);
    void set_entry_unique(uint32_t entry, bool value);

    // A free phantom entry, marked busy for a write-back. With hazard checking on it waits
    // until one is free; with it off and all in use it reports the cache by name and answers
    // kNoEntry, so the request fails instead of scanning for ever.
    uint32_t allocate_phantom_entry(phantom_entry_holder& holder);
    void lower_phantom_high_water_mark();

    // Debug index space: entries, then phantom entries below the high-water mark, then the
    // elements of in-flight list 0.
    line_view inflight_view_of_index(uint32_t index) const;

    // Drops the engine's transient state: monitor slots, in-flight list links.
    void reset_contents();
    // A reset of the engine: with `clear` every valid line is dropped without being written
    // back and every tag word cleared; either way the transient state goes, every direct-access
    // grant is revoked and the ownership and routing slots of every entry are cleared, so a
    // line kept over a reset (clear off) keeps only its tag, data and install record.
    void reset_engine(bool clear);

    // ---- traffic ----

    // One line piece of an upstream read or write, served through the engine (the cache is
    // active for the access's security state).
    pv::Tx_Result handle_upstream_request(uint32_t port, bool is_read, uint64_t address,
                                          pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes);
    // Its two halves. A read hit of non-shareable data, or of a shared read, while nothing else
    // is in flight, served as the general path below would serve it; false (nothing changed)
    // for anything else, with `missed` set when it was such a read but the line is not held
    // (its tag in `tag`). Then the general path: context, hazard registration, dispatch,
    // annotation, taking a miss the first half found as known.
    bool serve_read_hit_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                              const pv::TransactionAttributes& attributes, pv::Tx_Result& result,
                              bool& missed, uint64_t& tag);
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
    // component) the reset and the enables.
    inline bool serve_remembered_read_hit(uint64_t address, pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes);
    void forget_remembered_hit() { ++install_epoch; }
    // A CleanShared line piece (no beats, no data, no grant or tag operation) of a line held
    // clean or not held, that snoops nobody and goes on downstream, while nothing else is in
    // flight and every latency is 0: served as the general path serves it (counter, busy mark,
    // hazard records, the request itself downstream, annotation). False, nothing changed, for
    // anything else. The component runs its deferred actions and pulses after it, as after the
    // general path. The caller has found the record a CleanShared without beats, data, grant,
    // payload or tag operation, and names the downstream port of the address and that port's
    // master port, through whose generator the request goes (as send_downstream would send it).
    // Inline, in EngineCleanSharedAlone.h. A request `below` answers untouched at once is not
    // sent; one that is sets `sent` and counts `depth` (the caller's access depth) up while it
    // is below.
    inline bool serve_clean_shared_alone(uint64_t address, pv::TransactionRecord& record,
                                         const pv::TransactionAttributes& attributes,
                                         uint32_t downstream_port, pv::pvbusmaster_t& below,
                                         pv::Tx_Result& result, uint32_t& depth, bool& sent);
    // A write of one line piece of non-shareable data (Default or WriteNoSnoop, not exclusive,
    // of a cacheable type that is not written through, no grant wished, no tag operation) while
    // nothing else is in flight: a hit of a line held with these attributes and unmarked, or a
    // write-allocate miss (victim, its write-back, the linefill and the written bytes), served
    // as the general path would serve it. False (nothing changed) for anything else.
    bool serve_write_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                           const pv::TransactionAttributes& attributes, pv::Tx_Result& result);
    // Off: every write takes the general path (the two are compared by the tests).
    bool serve_writes_alone = true;
    pv::Tx_Result handle_looked_up_request(uint32_t port, bool is_read, uint64_t address,
                                           pv::TransactionRecord& record,
                                           const pv::TransactionAttributes& attributes, bool missed,
                                           uint64_t missed_tag);
    // One line piece of an access the cache is not active for: passed on unchanged.
    pv::Tx_Result handle_uncached_request(uint32_t port, bool is_read, uint64_t address,
                                          pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes);
    pv::Tx_Result dispatch_request(transaction_context& c, bool is_read);
    // Brings the line of `address` in without moving data (as a write when `make_unique`);
    // the latencies charged are added to `accumulated_latency`.
    pv::Tx_Result preload(const pv::TransactionAttributes& attributes, uint64_t address,
                          bool make_unique, uint64_t& accumulated_latency);
    // The same for a preload record: its response and latency are filled in.
    pv::Tx_Result preload(preload_request& request, bool make_unique);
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
    // The victim decision and write-back of a valid entry: a clean line is dropped (EVICTION,
    // CLEAN true), a dirty one is written downstream first. Answers the write's response (OK
    // when nothing was sent) and leaves the entry invalid.
    pv::Tx_Result evict_entry(uint32_t entry);
    // In use by a transaction, either way (inline: the victim choice asks it of every way).
    bool way_busy(uint32_t entry) const {
        return hazard_checker.enabled() && hazard_checker.is_entry_busy(entry, 0);
    }

    // ---- coherent reads, MakeInvalid/MakeUnique and the coherent miss path ----

    // The operations a shared read uses: towards the peers and downstream when its miss
    // allocates, and when it does not.
    struct read_operations {
        uint32_t miss_snoop, miss_fill, peer_snoop, downstream;
    };
    // What a failed miss left for the request: each 8-byte beat's response of a failed
    // downstream fill (the bytes stay in the allocated entry), or none when the peers failed.
    struct miss_outcome {
        uint8_t beat_responses[kMaxLineLength >> 3];
        bool peers_failed = false;
    };
    // The counters of the coherent handlers.
    struct coherent_statistics {
        uint32_t reads_from_peers = 0;      // forwarded reads a peer answered with data
        uint32_t linefills_from_peers = 0;  // misses whose line a peer supplied
        uint32_t upgrades_sent = 0;         // CleanUnique of a line a peer passed shared
        uint32_t miss_restarts = 0;         // the line was taken during its upgrade
        uint32_t read_unique_hits_unique = 0;
        uint32_t read_unique_hits_shared_dirty = 0;
        uint32_t read_unique_hits_dirty_snooped = 0;
        uint32_t read_unique_hits_shared_clean = 0;
        uint32_t read_unique_misses_unique_snooped = 0;
        uint32_t read_unique_misses_dirty_snooped = 0;
        uint32_t read_unique_misses_clean_snooped = 0;
        uint32_t read_unique_misses_from_downstream = 0;
        uint32_t read_unique_restarts = 0;  // the hit line changed while the peers were asked
    };
    coherent_statistics coherent_stats;

    // ReadOnce, ReadClean, ReadShared and ReadNotSharedDirty: a hit is served here (the line
    // gives up its unique state when `loses_unique`), an allocating miss goes through the
    // coherent miss path, anything else asks the peers and then goes on downstream.
    pv::Tx_Result read_shared_family(transaction_context& c, const read_operations& operations,
                                     bool loses_unique);
    // ReadUnique: the requester takes the line and this cache keeps no copy.
    pv::Tx_Result read_unique(transaction_context& c);
    // MakeInvalid and MakeUnique: the cache's copy is dropped unwritten, the peers' copies are
    // invalidated, and the request goes on unless the domain ends here.
    pv::Tx_Result make_invalid(transaction_context& c);
    // The coherent miss path: a victim of the request's set (written back when dirty), the line
    // from the peers (snooped with `snoop_operation`, their data straight into the entry) or
    // else from downstream (`fill_operation`; ReadNoSnoop for non-shareable data). With
    // `make_unique`, a line a peer passed shared is upgraded with a CleanUnique; a line lost
    // during the upgrade restarts the miss. OK: the line is installed in c.entry.
    pv::Tx_Result handle_miss(transaction_context& c, uint32_t snoop_operation,
                              uint32_t fill_operation, bool make_unique, miss_outcome& outcome);
    // A dataless request of the engine's own for the context's line (CleanUnique, MakeInvalid,
    // MakeUnique), converted where the coherency domain ends. `sent` is false, and the answer
    // OK, when nothing is to be sent.
    pv::Tx_Result send_line_request(transaction_context& c, uint32_t operation, bool& sent);
    // The response word the requester sees (attributes 0).
    static void set_requester_response(transaction_context& c, uint8_t flags);

  private:
    // A shared read that is not allocated here: the peers first (Normal memory), then
    // downstream as `operations.downstream`.
    pv::Tx_Result forward_shared_read(transaction_context& c, const read_operations& operations);
    // A shared read of the line held in c.entry: the line gives up its unique state when
    // `loses_unique`, the data is copied and the requester told what the line was.
    pv::Tx_Result complete_shared_read_hit(transaction_context& c, bool loses_unique);
    // The context's access, as re-typed, sent on with its conversion where the domain ends.
    pv::Tx_Result forward_converted(transaction_context& c);
    // A read whose miss path failed, answered from what the fill left.
    pv::Tx_Result complete_failed_miss(transaction_context& c, pv::Tx_Result result,
                                       const miss_outcome& outcome);
    // The peers of the context's line snooped with `operation` on behalf of `originating`, their
    // data into `data` and, when `tags` is given, their tags into the line's tag bytes there
    // (0 when no peer passed them); the merged flags, the fan-out's answer in `result`.
    uint8_t snoop_line_into(transaction_context& c, uint32_t operation, uint32_t originating,
                            uint8_t* data, pv::Tx_Result& result, uint8_t* tags = nullptr);
    // The context's bytes of `entry`'s line copied to the requester under its tag operation,
    // every beat answered; `moved` false when the operation refused (nothing copied, every
    // beat ABORT). The operation's answer.
    pv::Tx_Result hand_line_over(transaction_context& c, uint32_t entry, bool& moved);
    void write_read_unique_report(const transaction_context& c, bool dirty);
    // The opening of a report on the context's line: "<name>-entry<n> <range>: <operation>".
    std::ostream& begin_line_report(const transaction_context& c);

  public:
    // ---- end of the coherent reads ----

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
    // The write of an entry's whole line with its tags, as `operation` with `attributes`
    // (converted already) through downstream port `port`, its outgoing record held over
    // `lines` as `held_as` while it is below; valid and dirty until it returns, then clean and,
    // unless `retain`, invalid. The write's response. Inline, in EngineWriteBack.h.
    inline pv::Tx_Result write_line_down(uint32_t entry, uint32_t operation, uint32_t held_as,
                                         const pv::TransactionAttributes& attributes,
                                         uint64_t address, uint32_t port, const tagged_range& lines,
                                         bool retain);
    // Cleans one entry (and invalidates it with `invalidate`), waiting while another
    // transaction holds it. The write-back's response and the downstream port it took
    // (kNoEntry when nothing was sent).
    std::pair<pv::Tx_Result, uint32_t> clean_entry(uint32_t entry, bool invalidate);
    // An imprecise abort of a failed write-back of the line `line` (tag or tagged address).
    void report_failed_write_back(uint64_t line, uint32_t port, pv::Tx_Result response);

    // ---- the coherent writes (WriteUnique family, WriteBack, WriteClean) ----
    coherent_write_statistics write_stats;
    // A WriteBack or WriteClean hitting a line here: the line becomes dirty; one that was
    // unique or dirty here is reported (verbosity 2) and marked, unless the lookup marked it.
    void write_back_hit_state(transaction_context& c);
    // ---- end of the coherent writes ----

    // ---- the upstream peers ----

    // Upstream ports with a snoop path that accept snoops (bit n: port n).
    std::bitset<256> snoop_ports;
    upstream_snoops_if* upstream_snoops = nullptr;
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
    // Valid lines by security state (0 secure, 1 non-secure).
    uint32_t valid_lines(bool non_secure) const { return lines_held[non_secure]; }

    // Far atomics this cache performed below it as their slave (a read and a write), counted
    // whether or not ATOMIC_SLAVE_ACCESS is traced (by `far_atomics`).
    uint32_t atomic_slave_accesses = 0;

    const std::string& name() const { return instance_name; }
    uint32_t number_of_entries() const { return entries; }
    uint32_t number_of_phantom_entries() const { return phantom_entries; }
    uint32_t first_phantom_entry() const { return first_phantom; }
    uint32_t phantom_entries_in_use_end() const { return phantom_end; }
    void set_number_of_phantom_entries(uint32_t n) { phantom_entries = n; }

    set_way_geometry geometry;
    attribute_policy_t attribute_policy;
    TagAndDataRam ram;
    engine_exclusive_monitor monitor;
    simple_hazard_checker hazard_checker;
    page_attribute_map page_attributes;
    downstream_side domain;
    record_pool<line_buffer_record> line_buffers;
    record_pool<inflight_transaction_record> transaction_records;
    inflight_list inflight_lists[2];
    engine_events_if* events = nullptr;
    downstream_ports_if* downstream = nullptr;
    cache_trace_sources* trace = nullptr;
    latency_table latency;
    engine_statistics stats;
    // The base victim policy: the rotating selector and the ways the lockdown leaves.
    uint32_t allocation_counter = 0;
    uint32_t unlocked_ways = 0xffffffffu;
    // A cache without storage: every access passes on.
    bool zero_size_engine = false;
    // The attributes of a WriteClean or WriteBack that carries dirty data a peer passed for a
    // clean request: 0 memory types 0x66, 1 the peer's, 2 memory types 0xff.
    uint32_t cmo_eviction_attributes_policy = 0;
    // Actions queued while a request runs, made before it returns.
    tq_deferred_actions::deferred_actions_t deferred_actions;
    std::ostream* errors;  // where the engine reports a failed request
    // Whether a hazard-checker wait can block (a scheduler is attached); without one a wait
    // returns at once and could never free an entry.
    bool scheduler_attached = false;

    // ---- snoops from downstream and debug accesses (hsnoop) ----

    // Counters of the snoops from downstream, by what advances them.
    struct snoop_statistics {
        uint32_t arrivals[9] = {};  // by operation: ReadOnce .. ReadUnique, MakeInvalid
        uint32_t read_hits = 0;     // ReadOnce, ReadClean, ReadShared, ReadNotSharedDirty
        uint32_t read_misses = 0;
        uint32_t reads_served_from_upstream = 0;  // read and DebugRead snoops
        // ReadUnique, CleanShared, CleanInvalid (index operation - ReadUnique): hit on a dirty
        // line, on a clean line, miss.
        uint32_t hit_dirty[3] = {};
        uint32_t hit_clean[3] = {};
        uint32_t misses[3] = {};
        uint32_t refused = 0;  // answered with an error before any lookup
        // Debug reads from upstream answered with a peer's data.
        uint32_t debug_reads_served_by_peers = 0;
    };
    snoop_statistics snoop_stats;

    // A snoop arriving on downstream port `port`: served one at a time in arrival order, after
    // any write-back of the same line this cache has on its way down. Writes the response word;
    // OK, or ABORT for the port to mark as an error.
    pv::Tx_Result handle_downstream_snoop(uint32_t port, ACE::SnoopRequest& request);
    // Debug accesses from upstream: they see the newest copy wherever it is (here, a peer, data
    // on its way down, below) and change no state, counter or hazard record.
    pv::Tx_Result debug_read(transaction_context& c);
    pv::Tx_Result debug_write(transaction_context& c);

  private:
    pv::Tx_Result dispatch_snoop(transaction_context& c, ACE::SnoopRequest& s);
    // The line of the snoop, with the other-world dirty check and the shareability check that
    // may suppress the hit.
    void lookup_snoop(transaction_context& c, const ACE::SnoopRequest& s);
    pv::Tx_Result snoop_read(transaction_context& c, ACE::SnoopRequest& s, bool share);
    pv::Tx_Result snoop_unique_or_clean(transaction_context& c, ACE::SnoopRequest& s, bool& hit,
                                        bool& dirty);
    pv::Tx_Result snoop_make_invalid(transaction_context& c, ACE::SnoopRequest& s);
    pv::Tx_Result debug_read_snoop(transaction_context& c, ACE::SnoopRequest& s);
    pv::Tx_Result debug_write_snoop(transaction_context& c, ACE::SnoopRequest& s);
    // The snooped bytes of the context's entry into the snoop's buffer, with the after-read
    // trace.
    // The snooped bytes, with their tags when the snoop carries a metadata handler: ABORT,
    // and nothing copied, when the handler refuses them.
    pv::Tx_Result copy_entry_to_snoop(const transaction_context& c, ACE::SnoopRequest& s);
    // The bytes of a debug write into every in-flight buffer and phantom copy of its line.
    void debug_write_copies(const transaction_context& c, const uint8_t* data);
    // The other-world dirty-hit warning for a hit of the context's tag.
    void check_other_world_dirty(const transaction_context& c);

  public:
    // ---- end of snoops from downstream and debug accesses ----

  protected:
    // The ways the request's portion may allocate into (every way without portions).
    virtual uint32_t requested_ways(const pv::TransactionAttributes&) const { return ~0u; }
    // The policy set's statistics links.
    virtual void counted_install(uint32_t) {}
    virtual void counted_invalidation(uint32_t) {}

  private:
    friend class phantom_entry_holder;
    // The far atomics and the bus maintenance operations work on the engine's lines with its
    // own line traffic.
    friend class far_atomics;
    friend class bus_maintenance;
    bool phantom_busy(uint32_t entry) const;
    // Handlers, in the line traffic (traffic/).
    pv::Tx_Result read_no_snoop(transaction_context& c);
    // A read hit of non-shareable data while nothing else is in flight, served as the entry,
    // the dispatch and read_no_snoop would serve it; false (nothing changed) for anything else.
    // `missed` is set when it was such a read but the line is not held (its tag in `tag`).
    // The plainest hit: no latency to charge or annotate, nothing that traces the hit or the
    // line's bytes, no copy in the other world, the line (tag word `t`) unmarked. Its service
    // is what the full hit does then, less what has no effect (latencies of 0, checks that
    // pass, traces not taken).
    // Inline, in RememberedHit.h.
    inline bool plain_hit_allowed(uint64_t t);
    // The part of it that can change while no line is installed and the entry's tag word stays
    // (another world's line needs an install, a mark changes the tag word).
    inline bool plain_hit_still_allowed();
    // A request asking for no more than the bytes: no direct-access grant, no memory-tag
    // operation.
    static inline bool plain_request(const pv::TransactionRecord& r);
    inline void serve_plain_read_hit(pv::TransactionRecord& record, uint32_t entry, uint64_t t,
                                     uint32_t offset, uint64_t bytes, uint32_t op, bool coherent);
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
    // Advanced by every install of a line, every change of the entries and by
    // forget_remembered_hit.
    uint64_t install_epoch = 0;
    // The hit of such a read that the plainest hit's shortcut does not cover.
    pv::Tx_Result serve_read_hit(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                                 const pv::TransactionAttributes& attributes, uint32_t op,
                                 const tagged_range& byte_range, uint64_t tag, uint32_t entry);
    pv::Tx_Result write_no_snoop(transaction_context& c);
    // The prelude of both: an access the engine holds no line of (a cache without storage, a
    // type it does not cache) goes on downstream, answered in `result` (WONTPREFETCH without
    // beats) with true; otherwise false, the access's memory-type bit in `bit`.
    bool no_snoop_passed_on(transaction_context& c, uint16_t& bit, pv::Tx_Result& result);
    // Their miss: the miss latency, trace and counter of the direction; without `allocate` the
    // access goes on downstream (WONTPREFETCH without beats), else its line is filled into a
    // victim, each 8-byte beat's response in `responses`. `filled` tells which answer it is.
    template <bool IsRead>
    pv::Tx_Result no_snoop_miss(transaction_context& c, bool allocate, uint8_t* responses,
                                bool& filled);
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
    // The copy of a read hit whose access carries a memory-tag operation.
    pv::Tx_Result read_hit_with_tags(transaction_context& c);
    pv::Tx_Result access_line_data(transaction_context& c, bool write_through);
    // A write hitting a UniqueDirty line with the direct-access wish gets the whole line.
    void grant_line_for_writes(transaction_context& c);
    // A read of ReadNoSnoop, ReadOnce, Default or DebugRead with the direct-access wish gets
    // the whole line, whatever its state, unless the line is read-monitored.
    void grant_line_for_reads(transaction_context& c);
    // entry_after_read or entry_after_write for the access, while traced.
    void trace_entry_access(const transaction_context& c);
    pv::Tx_Result read_from_fill_buffer(transaction_context& c, const uint8_t* responses);
    void lookup_request(transaction_context& c);
    void apply_latency(transaction_context& c, uint64_t ticks);
    // A read hit: the attribute check, the hit latency, CACHE_READ_HIT and the hit counters.
    void charge_read_hit(transaction_context& c, uint8_t is_shared);
    void annotate_latency(transaction_context& c);
    // The same for a write of the alone path (inline there).
    inline void annotate_write(transaction_context& c);
    bool fill_installed(const transaction_context& c, pv::Tx_Result response) const;
    void check_hit_attributes(transaction_context& c);

    // ---- the coherent writes (WriteUnique family, WriteBack, WriteClean) ----
    pv::Tx_Result write_unique_family(transaction_context& c);
    pv::Tx_Result write_back_from_upstream(transaction_context& c);
    pv::Tx_Result write_clean_from_upstream(transaction_context& c);
    // A shared line hit by a coherent write: its peers' copies invalidated, ownership taken
    // below. False when the line changed meanwhile (the caller looks it up again); a refused
    // ownership leaves the line shared, its answer in `refused`.
    bool make_hit_line_unique(transaction_context& c, pv::Tx_Result& refused);
    // A coherent write that does not allocate: a peer's dirty copy collected first.
    pv::Tx_Result write_unique_without_allocation(transaction_context& c);
    // The request's bytes into the context's entry; the line becomes dirty.
    pv::Tx_Result write_into_entry(transaction_context& c);
    // The snoop-response report of a coherent write (verbosity 2).
    void write_coherent_write_report(const transaction_context& c, bool unique_claimed);
    // ---- end of the coherent writes ----

    uint32_t lock_down = 0;
    uint32_t lines_held[2] = {};

    std::string instance_name;
    uint32_t entries = 0;
    uint32_t phantom_entries = kDefaultPhantomEntries;
    uint32_t first_phantom = 0;
    uint32_t phantom_end = 0;
    // Phantom entries a holder has, also while they are still invalid and the hazard checker
    // (off) keeps no busy mark for them: a held entry is never handed out twice.
    std::vector<uint8_t> phantom_held;
};

template <class Policies>
class GCache : public gcache_core {
  public:
    using policies = Policies;
    static constexpr bool zero_size = Policies::zero_size;

    explicit GCache(std::string name) : gcache_core(std::move(name)) {
        zero_size_engine = zero_size;
    }
    ~GCache() override = default;

    typename Policies::eviction_policy eviction;
    typename Policies::statistics_policy statistics;

  protected:
    uint32_t requested_ways(const pv::TransactionAttributes& attributes) const override {
        return eviction.requested_ways(attributes);
    }
    void counted_install(uint32_t entry) override {
        statistics.count_line(ram.side(entry).install_attributes);
    }
    void counted_invalidation(uint32_t entry) override {
        statistics.uncount_line(ram.side(entry).install_attributes);
    }
};

}  // namespace cache
