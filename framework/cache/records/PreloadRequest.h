// One preload from the maintenance port as the cache serves it: the line to bring in, the
// attributes it is brought in with, the answer the engine gives for it and the latency it
// charges. No data moves and nothing is sent on.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/cache/records/CacheData.h"
#include "framework/pv/bus/TransactionAttributes.h"

namespace cache {

struct preload_request {
    // The caller's, without the exclusive, debug and maintenance marks.
    pv::TransactionAttributes attributes{};
    // Bits 55:0 the address, bit 63 the non-secure bit of the attributes.
    uint64_t address = 0;
    // As a snoop answers: the CRRESP flags in bits 39:32 (shared when a copy stays elsewhere).
    uint64_t response = 0;
    // Ticks, grown by the latencies the engine charges.
    uint64_t latency = 0;
};

inline preload_request make_preload_request(const pv::TransactionAttributes& attributes,
                                            uint64_t address, uint64_t latency) {
    using TA = pv::TransactionAttributes;
    preload_request r;
    r.attributes = attributes;
    r.attributes.flags &= ~(TA::EXCLUSIVE | TA::DEBUG | TA::CACHE_MAINTENANCE);
    r.address = tagged_address(address, attributes.flags);
    r.latency = latency;
    return r;
}

// "preload:[", the address, ", ", the attributes, " -> ", the response's pass and share
// state, "]".
std::ostream& printPreloadRequest(std::ostream& os, const preload_request& request);

}  // namespace cache
