// The cache component's entry for a far atomic from upstream: refused while in reset or at a
// size no beat layout exists for, otherwise handed to the engine (performed here when the
// cache is on for its security, below it otherwise).
#include <ostream>

#include "framework/cache/atomics/FarAtomicAccess.h"
#include "framework/cache/atomics/FarAtomics.h"
#include "framework/cache/component/CacheBase.h"
#include "framework/cache/print/CacheVerbosity.h"

namespace pv {

Tx_Result cache_component::acceptFarAtomicRequest(uint32_t port, ReadTransaction tx) {
    cache::far_atomic_access access;
    access.record = tx.transaction;
    access.request = farAtomicRequestOf(*tx.transaction);
    access.attributes = *tx.attributes;
    access.attributes.userFlags &= ~TransactionAttributes::KIND_MASK;
    access.attributes.flags &= ~TransactionAttributes::NOT_ADDRESS_ROUTED;
    access.address = tx.address;
    // Nothing to perform.
    if (!access.request) return Tx_Result::ABORT;
    if (in_reset_) {
        if (cache::pv_cache_verbosity() >= cache::kResetMessageLevel) {
            std::ostream& os = getWarningStream();
            os << getHierarchicalName()
               << ": Received a downstream request whilst cache is held in reset.\n"
                  "This implies that the upstream system is not in reset but we are.\n"
                  "The request from upstream was:-\n    ";
            cache::printAccessWithMetadata(os, access) << "\n";
            os.flush();
        }
        return Tx_Result::ABORT;
    }
    // A size no beat layout exists for is refused before anything moves.
    if (!cache::far_atomic_size_is_legal(access.request->byte_size)) {
        access.request->service_found = true;
        access.request->setResponse(Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
    ++access_depth;
    cache::far_atomics atomics(core(), core().traffic);
    const Tx_Result result = effective_enable(access.attributes.isNonSecure() ? 1 : 0)
                                 ? atomics.handle_request(port, access)
                                 : atomics.handle_uncached(port, access);
    if (--access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
    return result;
}

}  // namespace pv
