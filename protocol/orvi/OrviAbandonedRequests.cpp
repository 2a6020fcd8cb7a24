#include "protocol/orvi/OrviAbandonedRequests.h"

#include <atomic>

namespace orvi {
namespace r0master {

namespace {
std::atomic<OrviAbandonedRequestCheck*> abandonedCheck{nullptr};
}

OrviAbandonedRequestCheck* setOrviAbandonedRequestCheck(OrviAbandonedRequestCheck* check) {
    return abandonedCheck.exchange(check);
}

void clearOrviAbandonedRequestCheck(OrviAbandonedRequestCheck* check) {
    abandonedCheck.compare_exchange_strong(check, nullptr);
}

bool isOrviRequestAbandoned(const uint64_t* request) {
    OrviAbandonedRequestCheck* check = abandonedCheck.load();
    return check && check->isAbandoned(request);
}

}  // namespace r0master
}  // namespace orvi
