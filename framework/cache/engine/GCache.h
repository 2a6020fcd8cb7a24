// The cache engine: its state and the mechanisms over it (line traffic, coherence, request
// dispatch), each an object of its own that calls down to the ones below it. `GCache` is one
// template over a policy set; what does not depend on the policies lives in `gcache_core`,
// compiled once.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "framework/cache/requests/RequestDispatch.h"

namespace cache {

// The state is the base class and the mechanisms are members working on it, so one object holds
// the whole engine. It has to stay at the address it was built at: the mechanisms are handed
// *this, and the reference members below are bound to parts of this very object. Most methods only
// forward, and the layer they forward to shows which mechanism owns the work.
class gcache_core : public engine_state {
  public:
    // The base state is complete before any mechanism is built on it. The policy overrides of
    // GCache are not yet in reach at that point, so nothing constructed here may rely on those
    // virtual calls.
    explicit gcache_core(std::string name) : engine_state(std::move(name)) {}

    // The mechanisms, lowest first: each is handed the state and the ones below it.
    line_traffic traffic{*this};
    // Declaration order is construction order. Coherence takes traffic, and requests takes both,
    // so moving one of them up would hand it an object not yet built. Destruction runs the other
    // way, highest layer first.
    coherent_traffic coherence{*this, traffic};
    request_dispatch requests{*this, traffic, coherence};

    // What the tests reach of the mechanisms' own state, as members of the engine.
    coherent_traffic::coherent_statistics& coherent_stats = coherence.coherent_stats;
    // These are references, not copies: what a mechanism counts shows here at once, and they must
    // stay declared below the mechanisms they are bound to.
    coherent_write_statistics& write_stats = coherence.write_stats;
    coherent_traffic::snoop_statistics& snoop_stats = coherence.snoop_stats;
    // Writable from outside: assigning to it changes the flag inside traffic itself.
    bool& serve_writes_alone = traffic.serve_writes_alone;
    uint32_t& allocation_counter = traffic.allocation_counter;
    record_pool<line_buffer_record>& line_buffers = coherence.line_buffers;

    using coherent_statistics = coherent_traffic::coherent_statistics;
    using snoop_statistics = coherent_traffic::snoop_statistics;
    using miss_outcome = coherent_traffic::miss_outcome;

    // ---- the entry points of the component and the tests ----

    // A reset of the engine: the victim choice starts again, then the lines' reset.
    void reset_engine(bool clear) {
        // The victim choice is kept by traffic and the lines by the engine state, so a full reset
        // has to go to both; `clear` is handed to the line reset only.
        traffic.reset_victim_choice();
        reset_lines(clear);
    }

    pv::Tx_Result handle_upstream_request(uint32_t port, bool is_read, uint64_t address,
                                          pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes) {
        return requests.handle_upstream_request(port, is_read, address, record, attributes);
    }
    // `result`, `missed` and `tag` come back by reference. The last two have counterparts by value
    // in handle_looked_up_request, and `tag` in serve_read_miss_alone, so a caller can hand on
    // what this lookup found.
    bool serve_read_hit_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                              const pv::TransactionAttributes& attributes, pv::Tx_Result& result,
                              bool& missed, uint64_t& tag) {
        return requests.serve_read_hit_alone(port, address, record, attributes, result, missed,
                                             tag);
    }
    // Inline, in GCacheHot.h with CleanSharedAlone.h (the component's read node calls it).
    inline bool serve_clean_shared_alone(uint64_t address, pv::TransactionRecord& record,
                                         const pv::TransactionAttributes& attributes,
                                         uint32_t downstream_port, pv::pvbusmaster_t& below,
                                         pv::Tx_Result& result, uint32_t& depth, bool& sent);
    pv::Tx_Result handle_looked_up_request(uint32_t port, bool is_read, uint64_t address,
                                           pv::TransactionRecord& record,
                                           const pv::TransactionAttributes& attributes, bool missed,
                                           uint64_t missed_tag) {
        return requests.handle_looked_up_request(port, is_read, address, record, attributes, missed,
                                                 missed_tag);
    }
    pv::Tx_Result handle_uncached_request(uint32_t port, bool is_read, uint64_t address,
                                          pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes) {
        return requests.handle_uncached_request(port, is_read, address, record, attributes);
    }
    // The latency comes back through a reference of its own here. The overload below has no such
    // parameter, so anything it answers beyond the result has to travel in `request`.
    pv::Tx_Result preload(const pv::TransactionAttributes& attributes, uint64_t address,
                          bool make_unique, uint64_t& accumulated_latency) {
        return requests.preload(attributes, address, make_unique, accumulated_latency);
    }
    pv::Tx_Result preload(preload_request& request, bool make_unique) {
        return requests.preload(request, make_unique);
    }
    // Inline, in GCacheHot.h with RememberedHit.h (the component's read entry calls it).
    inline bool serve_remembered_read_hit(uint64_t address, pv::TransactionRecord& record,
                                          const pv::TransactionAttributes& attributes);
    // Goes straight to the line traffic, as serve_write_alone does, without passing through
    // request dispatch or coherence.
    bool serve_read_miss_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                               const pv::TransactionAttributes& attributes, uint64_t tag,
                               pv::Tx_Result& result) {
        return traffic.serve_read_miss_alone(port, address, record, attributes, tag, result);
    }
    bool serve_write_alone(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                           const pv::TransactionAttributes& attributes, pv::Tx_Result& result) {
        return traffic.serve_write_alone(port, address, record, attributes, result);
    }
    // Snoops from below enter at the coherence layer; request dispatch, which takes the upstream
    // requests, has no part in them.
    pv::Tx_Result handle_downstream_snoop(uint32_t port, ACE::SnoopRequest& request) {
        return coherence.handle_downstream_snoop(port, request);
    }
    void set_lock_down(uint32_t mask) { traffic.set_lock_down(mask); }
    uint32_t get_lock_down() const { return traffic.get_lock_down(); }
    bool check_page_attributes(uint64_t tagged_address, uint32_t flags) {
        return traffic.check_page_attributes(tagged_address, flags);
    }
    std::pair<pv::Tx_Result, uint32_t> clean_entry(uint32_t entry, bool invalidate) {
        return traffic.clean_entry(entry, invalidate);
    }
    void report_failed_write_back(uint64_t line, uint32_t port, pv::Tx_Result response) {
        traffic.report_failed_write_back(line, port, response);
    }
    // Const, so the engine's state stays as it is: whatever is worked out beyond the returned bool
    // goes into `request`, the same type that snoop_upstream takes.
    bool compute_snoop_targets(peer_snoop_request& request) const {
        return traffic.compute_snoop_targets(request);
    }
    pv::Tx_Result snoop_upstream(peer_snoop_request& request) {
        return traffic.snoop_upstream(request);
    }
    uint32_t choose_victim(const pv::TransactionAttributes& attributes, entry_range set) {
        return traffic.choose_victim(attributes, set);
    }
    pv::Tx_Result handle_miss(transaction_context& c, uint32_t snoop_operation,
                              uint32_t fill_operation, bool make_unique, miss_outcome& outcome) {
        return coherence.handle_miss(c, snoop_operation, fill_operation, make_unique, outcome);
    }
    // Static, like the maintenance report below: the cache's name and every value printed are
    // passed in, so a report can be written without an engine at hand.
    static void write_mismatch_report(std::ostream& os, const std::string& name, uint32_t entry,
                                      uint32_t port, uint64_t entry_tag, uint64_t lookup_tag) {
        line_traffic::write_mismatch_report(os, name, entry, port, entry_tag, lookup_tag);
    }
    static void write_maintenance_mismatch_report(std::ostream& os, const std::string& name,
                                                  uint32_t entry, uint32_t port,
                                                  uint32_t shareability, uint64_t entry_tag) {
        line_traffic::write_maintenance_mismatch_report(os, name, entry, port, shareability,
                                                        entry_tag);
    }
};

// Adds to the core the parts that depend on the policy set: two policy objects and the virtual
// hooks through which the once-compiled core reaches them. A policy set has to supply a constant
// zero_size and the types eviction_policy and statistics_policy, both constructible without
// arguments.
template <class Policies>
class GCache : public gcache_core {
  public:
    using policies = Policies;
    static constexpr bool zero_size = Policies::zero_size;

    explicit GCache(std::string name) : gcache_core(std::move(name)) {
        // The flag belongs to the base state, so it is assigned in the body once the core exists.
        // configure_engine branches on it, which is why an engine is constructed completely before
        // it is configured.
        zero_size_engine = zero_size;
    }
    // The base destructor is virtual, so an owner holding only a gcache_core pointer, as
    // owned_engine_assembly does, still destroys the policy objects.
    ~GCache() override = default;

    typename Policies::eviction_policy eviction;
    typename Policies::statistics_policy statistics;

    uint32_t requested_ways(const pv::TransactionAttributes& attributes) const override {
        return eviction.requested_ways(attributes);
    }
    // The line is counted under the install attributes kept beside its entry, so these must be in
    // place before this hook is called.
    void counted_install(uint32_t entry) override {
        statistics.count_line(ram.side(entry).install_attributes);
    }
    // Gives back the count under the attributes stored at installation. They must not change while
    // the line is counted, nor be overwritten before this call: with a policy counting by
    // attributes, a line counted under A and given back under B leaves A one too high and B one
    // too low.
    void counted_invalidation(uint32_t entry) override {
        statistics.uncount_line(ram.side(entry).install_attributes);
    }
};

}  // namespace cache
