// The per-access state every handler of the engine works on: one per served line piece, on the
// stack of the engine entry, never shared.
#pragma once

#include <cstdint>

#include "framework/cache/records/CacheData.h"
#include "framework/pv/bus/HazardChecker.h"
#include "framework/pv/bus/TransactionRecord.h"

namespace ACE {
class SnoopRequest;
}  // namespace ACE

namespace cache {

class hazard_guard;
struct far_atomic_access;

struct transaction_context {
    pv::TransactionRecord* record = nullptr;  // the piece as the upstream port handed it over
    uint64_t address = 0;                     // of the piece
    bool read_entry = true;                   // came in through the read callback
    uint32_t operation = 0;                   // re-typed by the dispatcher
    bool exclusive = false;
    pv::TransactionAttributes attributes{};
    uint32_t upstream_port = 0;
    tagged_range byte_range{};
    uint64_t tag = 0;
    uint32_t entry = kNoEntry;
    uint64_t latency = 0;  // the hit or miss latency last applied
    uint32_t downstream_port = 0;
    // The entry the handler marked busy, cleared by the entry function on the way out.
    uint32_t busy_entry = kNoEntry;
    // The access met a line held with other attributes.
    bool mismatched = false;
    // A preload: a line to bring in, no data to move, nothing sent on.
    bool preload = false;
    // The entry function's hazard registration; null on the uncached path.
    hazard_guard* guard = nullptr;
    // The entry looked the line up a moment ago and found it missing (its tag in `tag`), with
    // nothing run since: the handler's first lookup takes that answer.
    bool known_miss = false;
    // A far atomic: its record, attributes and address (the piece's record is its carrier).
    const far_atomic_access* far_atomic = nullptr;
    // A snoop from downstream: its request (the context has no record then).
    ACE::SnoopRequest* snoop = nullptr;

    uint64_t bytes() const { return uint64_t(record->beats) * record->width(); }
    bool has_beats() const { return record->beats != 0; }
};

}  // namespace cache
