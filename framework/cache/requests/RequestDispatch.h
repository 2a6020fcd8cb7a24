// The request dispatch of the cache engine: an upstream request's entry (its lone paths, its
// context and hazard registration, the annotation) and its dispatch to the mechanisms below,
// and preloads. An object over the engine's state, its line traffic and its coherence, which it
// is handed.
#pragma once

#include <cstdint>

#include "framework/cache/coherence/CoherentTraffic.h"

namespace pv {
class pvbusmaster_t;
}

namespace cache {

struct preload_request;

class request_dispatch {
  public:
    request_dispatch(engine_state& state, line_traffic& traffic, coherent_traffic& coherence)
        : state(state), traffic(traffic), coherence(coherence) {}
    request_dispatch(const request_dispatch&) = delete;
    request_dispatch& operator=(const request_dispatch&) = delete;

    engine_state& state;
    line_traffic& traffic;
    coherent_traffic& coherence;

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
    // A CleanShared line piece (no beats, no data, no grant or tag operation) of a line held
    // clean or not held, that snoops nobody and goes on downstream, while nothing else is in
    // flight and every latency is 0: served as the general path serves it (counter, busy mark,
    // hazard records, the request itself downstream, annotation). False, nothing changed, for
    // anything else. The component runs its deferred actions and pulses after it, as after the
    // general path. The caller has found the record a CleanShared without beats, data, grant,
    // payload or tag operation, and names the downstream port of the address and that port's
    // master port, through whose generator the request goes (as send_downstream would send it).
    // Inline, in CleanSharedAlone.h. A request `below` answers untouched at once is not
    // sent; one that is sets `sent` and counts `depth` (the caller's access depth) up while it
    // is below.
    inline bool serve_clean_shared_alone(uint64_t address, pv::TransactionRecord& record,
                                         const pv::TransactionAttributes& attributes,
                                         uint32_t downstream_port, pv::pvbusmaster_t& below,
                                         pv::Tx_Result& result, uint32_t& depth, bool& sent);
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

  private:
    // The hit of such a read that the plainest hit's shortcut does not cover.
    pv::Tx_Result serve_read_hit(uint32_t port, uint64_t address, pv::TransactionRecord& record,
                                 const pv::TransactionAttributes& attributes, uint32_t op,
                                 const tagged_range& byte_range, uint64_t tag, uint32_t entry);
};

}  // namespace cache
