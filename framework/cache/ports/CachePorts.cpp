/*
 * Makes the connectors of the three cache ports reachable by name. Each constructor passes the
 * address of its own member connectors to addBehaviour, in the order in which the header declares
 * them. The connectors are members, so they are already constructed when the constructor body
 * registers them.
 */
#include "framework/cache/ports/CachePorts.h"

namespace pv {

// The string is what a behaviour is registered under, and nothing ties it to the member at compile
// time: renaming a connector means changing both. A new connector needs its own line here, placed
// with the registration order in mind, since inserting one in the middle shifts those after it.
PVCacheMaintenance::PVCacheMaintenance() {
    addBehaviour("clean_all", &clean_all);
    addBehaviour("clean_by_addr", &clean_by_addr);
    addBehaviour("clean_by_set_way", &clean_by_set_way);
    addBehaviour("invalidate_all", &invalidate_all);
    addBehaviour("clean_and_invalidate_all", &clean_and_invalidate_all);
    addBehaviour("invalidate_by_addr", &invalidate_by_addr);
    addBehaviour("clean_and_invalidate_by_addr", &clean_and_invalidate_by_addr);
    addBehaviour("invalidate_by_addr_if_clean", &invalidate_by_addr_if_clean);
    addBehaviour("invalidate_by_set_way", &invalidate_by_set_way);
    addBehaviour("clean_and_invalidate_by_set_way", &clean_and_invalidate_by_set_way);
    addBehaviour("preload", &preload);
    addBehaviour("find_in_cache", &find_in_cache);
    addBehaviour("setLockDown", &setLockDown);
    addBehaviour("getLockDown", &getLockDown);
    addBehaviour("setIsInner", &setIsInner);
    addBehaviour("getEnabled", &getEnabled);
    addBehaviour("setEnabled", &setEnabled);
    addBehaviour("setCacheStateModelled", &setCacheStateModelled);
    addBehaviour("getCacheStateModelled", &getCacheStateModelled);
    addBehaviour("enableUpstreamAcceptsSnoopRequests", &enableUpstreamAcceptsSnoopRequests);
    addBehaviour("enableUpstreamAcceptsDVM", &enableUpstreamAcceptsDVM);
    addBehaviour("enableLocalDVMMessageProcessing", &enableLocalDVMMessageProcessing);
    addBehaviour("cacheSizeOverride", &cacheSizeOverride);
    addBehaviour("setBitmapOfUpstreamPortsThatTreatNonSharedAsShared",
                 &setBitmapOfUpstreamPortsThatTreatNonSharedAsShared);
    addBehaviour("setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared",
                 &setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared);
}

// Members are destroyed before the base class, so the connectors registered above are already gone
// when the tq::Port destructor runs.
PVCacheMaintenance::~PVCacheMaintenance() = default;

PVCache_DebugRamPort::PVCache_DebugRamPort() {
    addBehaviour("getConfig", &getConfig);
    addBehaviour("peekLine", &peekLine);
    addBehaviour("pokeLine", &pokeLine);
    addBehaviour("getDeferredActions", &getDeferredActions);
    addBehaviour("getAttribute", &getAttribute);
}

PVCache_DebugRamPort::~PVCache_DebugRamPort() = default;

CacheLatencyPort::CacheLatencyPort() {
    addBehaviour("setLatency", &setLatency);
    addBehaviour("getLatency", &getLatency);
}

CacheLatencyPort::~CacheLatencyPort() = default;

}  // namespace pv
