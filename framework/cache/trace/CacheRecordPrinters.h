// The printers of the engine's records in flight: an upstream transfer, a linefill with the
// snoop it sent, a snoop sent upstream, an exclusive-monitor slot and a write-back buffer. Each
// writes its text without a line break and returns the stream, whose format flags and fill are
// as they were afterwards, also when printing throws.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/state/EngineState.h"
#include "framework/cache/store/EngineExclusiveMonitor.h"

namespace cache {

// The data buffer of a write-back in flight: its tagged range and a one-character situation
// code.
struct dirty_or_clean_transaction_buffer_t {
    tagged_range range{};
    uint8_t situation = 0;
};

// "ace_transfer: ", the range, " entry" and the entry, the attributes with "-ex", "-DEBUG" and
// "-CMO" for those flags, " port" and the upstream port, " access_width:", the beat width in
// bytes (0 without one), "Bx" and the beat count.
std::ostream& printAceTransfer(std::ostream& os, const transaction_context& c);
// "linefill: from port" and the snoop's requesting port, the context's operation, the snoop's
// targets and response, the context's tag, then the transfer.
std::ostream& printLinefill(std::ostream& os, const transaction_context& c,
                            const peer_snoop_request& snoop);
// The range, " : upstream " and the operation, " from port" and the requesting port, " to: "
// and the targets, " crresp:" and the response.
std::ostream& printSnoopRecord(std::ostream& os, const peer_snoop_request& snoop);
// "<not-monitoring>" for a free slot; else "entry", the entry, "-master_id:", the master and
// "-" with the range.
std::ostream& printMonitorEntry(std::ostream& os, const engine_exclusive_monitor::slot_t& slot);
// "dirty_or_clean_transaction_buffer_t(ns_addr_range=", the range, ", situation=", the code as a
// character, ")".
std::ostream& printDirtyOrCleanBuffer(std::ostream& os,
                                      const dirty_or_clean_transaction_buffer_t& buffer);
std::ostream& operator<<(std::ostream& os, const dirty_or_clean_transaction_buffer_t& buffer);

}  // namespace cache
