// The far atomics of a cache: an atomic performed on a line the engine holds or allocates, or
// passed on below it. The mechanism keeps no state of its own: it works on the engine's lines
// and counters with the engine's line traffic (lookup, victims, linefills, the peers' snoops
// and the write-backs), and is made for each atomic over the state and traffic it is handed.
#pragma once

#include <cstdint>

#include "framework/pv/bus/TransactionRecord.h"

namespace cache {

class engine_state;
class line_traffic;
struct far_atomic_access;
struct transaction_context;

class far_atomics {
  public:
    far_atomics(engine_state& state, line_traffic& traffic) : state(state), traffic(traffic) {}

    // One far atomic from upstream port `port`, the cache active for its security state:
    // performed on the line when the cache holds it or allocates it, else passed on.
    pv::Tx_Result handle_request(uint32_t port, const far_atomic_access& access);
    // One the cache is not active for: passed on without allocation.
    pv::Tx_Result handle_uncached(uint32_t port, const far_atomic_access& access);

  private:
    pv::Tx_Result dispatch_far_atomic(transaction_context& c);
    // WriteNoSnoop: non-shareable data, allocated on a write-allocate miss.
    pv::Tx_Result far_atomic_no_snoop(transaction_context& c);
    // PseudoWriteOnce: performed in a unique line; otherwise the peers' copies and this
    // cache's go (dirty data written back) and the atomic is passed on.
    pv::Tx_Result far_atomic_shareable(transaction_context& c);
    // Writes this cache's copy of the line at `tagged` back when dirty and drops it.
    void give_up_line(transaction_context& c, uint64_t tagged);
    // Passes the atomic on without allocation: performed here by a read and a write where the
    // coherency domain ends, else forwarded whole. Answers WONTPREFETCH: the outcome is the
    // record's response.
    pv::Tx_Result forward_far_atomic(transaction_context& c);
    void far_atomic_transfer(transaction_context& c, bool convert);
    // Applies the atomic to the context's entry (marking it dirty when `mark_dirty`).
    pv::Tx_Result apply_far_atomic_to_entry(transaction_context& c, bool mark_dirty,
                                            bool& performed);
    // Writes the atomic's bytes from `data` through to memory, with the tags the access gave.
    void write_atomic_bytes_through(transaction_context& c, uint8_t* data);
    void trace_atomic_slave_access(const transaction_context& c, const uint8_t* buffer,
                                   bool read_failed);

    engine_state& state;
    line_traffic& traffic;
};

}  // namespace cache
