// The bus maintenance operations of a cache: CleanShared keeps the copies and writes dirty data
// downstream; CleanInvalid and CleanUnique remove them, dirty data written back first. The
// mechanism keeps no state of its own: it works on the engine's lines and counters with the
// engine's line traffic (lookup, the hit checks, write-backs, the peers' snoops, the request
// sent on), and is made for each request over the state and traffic it is handed.
#pragma once

#include "framework/pv/bus/TransactionRecord.h"

namespace cache {

class engine_state;
class line_traffic;
struct transaction_context;

class bus_maintenance {
  public:
    bus_maintenance(engine_state& state, line_traffic& traffic) : state(state), traffic(traffic) {}

    pv::Tx_Result clean_shared(transaction_context& c);
    pv::Tx_Result clean_invalid(transaction_context& c);

  private:
    // The incoherence a CleanUnique finds: a peer's dirty copy beside ours, or a peer's unique
    // copy while we held one. Printed at verbosity 2.
    void write_clean_unique_report(const transaction_context& c, bool dirty);

    engine_state& state;
    line_traffic& traffic;
};

}  // namespace cache
