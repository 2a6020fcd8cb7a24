// The cache engine's state: geometry, storage, exclusive monitor, hazard checker, phantom
// entries, pooled records, in-flight lists and counters, with what changes an entry (install,
// invalidation, the dirty and unique marks, phantom entries, the write of a line downstream).
// The mechanisms above it (line traffic, coherence, request dispatch) are objects of their own
// that hold a reference to it; what only one of them uses lives in that one.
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

// Whether attribute flags say inner or outer shareable.
inline bool shareable_flags(uint32_t flags) {
    const uint32_t s = (flags >> pv::TransactionAttributes::SHAREABILITY_SHIFT) & 3u;
    return s == pv::TransactionAttributes::INNER_SHAREABLE ||
           s == pv::TransactionAttributes::OUTER_SHAREABLE;
}

class cache_trace_sources;
struct transaction_context;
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

class engine_state;

// Holds a phantom entry for the duration of a transaction; the entry is invalidated and
// given back when the holder ends.
class phantom_entry_holder {
  public:
    explicit phantom_entry_holder(engine_state& engine) : engine(&engine) {}
    ~phantom_entry_holder();
    phantom_entry_holder(const phantom_entry_holder&) = delete;
    phantom_entry_holder& operator=(const phantom_entry_holder&) = delete;

    void release();
    uint32_t index = kNoEntry;

  private:
    engine_state* engine;
};

class engine_state : public NumberOfCacheEntries_if {
  public:
    static constexpr uint32_t kDefaultPhantomEntries = 32;

    explicit engine_state(std::string name);
    ~engine_state() override;
    engine_state(const engine_state&) = delete;
    engine_state& operator=(const engine_state&) = delete;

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
    // A reset of the lines: with `clear` every valid line is dropped without being written
    // back and every tag word cleared; either way the transient state goes, every direct-access
    // grant is revoked and the ownership and routing slots of every entry are cleared, so a
    // line kept over a reset (clear off) keeps only its tag, data and install record.
    void reset_lines(bool clear);

    void forget_remembered_hit() { ++install_epoch; }
    // In use by a transaction, either way (inline: the victim choice asks it of every way).
    bool way_busy(uint32_t entry) const {
        return hazard_checker.enabled() && hazard_checker.is_entry_busy(entry, 0);
    }
    // The write of an entry's whole line with its tags, as `operation` with `attributes`
    // (converted already) through downstream port `port`, its outgoing record held over
    // `lines` as `held_as` while it is below; valid and dirty until it returns, then clean and,
    // unless `retain`, invalid. The write's response. Inline, in EngineWriteBack.h.
    inline pv::Tx_Result write_line_down(uint32_t entry, uint32_t operation, uint32_t held_as,
                                         const pv::TransactionAttributes& attributes,
                                         uint64_t address, uint32_t port, const tagged_range& lines,
                                         bool retain);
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
    record_pool<inflight_transaction_record> transaction_records;
    inflight_list inflight_lists[2];
    engine_events_if* events = nullptr;
    downstream_ports_if* downstream = nullptr;
    cache_trace_sources* trace = nullptr;
    latency_table latency;
    engine_statistics stats;
    // Upstream ports with a snoop path that accept snoops (bit n: port n), and the way to them.
    std::bitset<256> snoop_ports;
    upstream_snoops_if* upstream_snoops = nullptr;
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

    // The ways the request's portion may allocate into (every way without portions).
    virtual uint32_t requested_ways(const pv::TransactionAttributes&) const { return ~0u; }
    // The policy set's statistics links.
    virtual void counted_install(uint32_t) {}
    virtual void counted_invalidation(uint32_t) {}

    // Advanced by every install of a line, every change of the entries and by
    // forget_remembered_hit.
    uint64_t install_epoch = 0;
    // Valid lines by security state (valid_lines).
    uint32_t lines_held[2] = {};
    std::string instance_name;
    uint32_t first_phantom = 0;
    uint32_t phantom_end = 0;

  protected:
    uint32_t entries = 0;

  private:
    friend class phantom_entry_holder;
    bool phantom_busy(uint32_t entry) const;
    uint32_t phantom_entries = kDefaultPhantomEntries;
    // Phantom entries a holder has, also while they are still invalid and the hazard checker
    // (off) keeps no busy mark for them: a held entry is never handed out twice.
    std::vector<uint8_t> phantom_held;
};

}  // namespace cache
