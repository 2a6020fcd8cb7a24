#include "debug/orvi/services/OrviCallerLocality.h"

#include <atomic>

namespace orvi {
namespace r0master {

namespace {
std::atomic<OrviRemoteCallerCheck> remoteCallerCheck{nullptr};
}

OrviRemoteCallerCheck setOrviRemoteCallerCheck(OrviRemoteCallerCheck check) {
    return remoteCallerCheck.exchange(check);
}

bool isOrviCallerRemote(uint64_t callerInstId) {
    OrviRemoteCallerCheck check = remoteCallerCheck.load();
    return check && check(callerInstId);
}

}  // namespace r0master
}  // namespace orvi
