// The engine's two entry points that the component's read node and read entry call inline: a
// lone CleanShared and the hit of the last plainest read. Declared in GCache.h; included only
// where they are called, with the definitions they forward to.
#pragma once

#include "framework/cache/engine/GCache.h"
#include "framework/cache/requests/CleanSharedAlone.h"
#include "framework/cache/traffic/RememberedHit.h"

namespace cache {

[[gnu::always_inline]] inline bool gcache_core::serve_clean_shared_alone(
    uint64_t address, pv::TransactionRecord& record, const pv::TransactionAttributes& attributes,
    uint32_t downstream_port, pv::pvbusmaster_t& below, pv::Tx_Result& result, uint32_t& depth,
    bool& sent) {
    return requests.serve_clean_shared_alone(address, record, attributes, downstream_port, below,
                                             result, depth, sent);
}

[[gnu::always_inline]] inline bool gcache_core::serve_remembered_read_hit(
    uint64_t address, pv::TransactionRecord& record, const pv::TransactionAttributes& attributes) {
    return traffic.serve_remembered_read_hit(*this, address, record, attributes);
}

}  // namespace cache
