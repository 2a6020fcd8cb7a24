#include "protocol/orvi/OrviPendingRequestSet.h"

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviLogger.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequest.h"

namespace orvi {
namespace r0master {

OrviPendingRequestSet::OrviPendingRequestSet(const OrviLogger& logger) : logger_(logger) {}

OrviPendingRequestSet::~OrviPendingRequestSet() {
    std::lock_guard<std::mutex> guard(setMutex_);
    for (OrviRequest* request : waiting_) request->setPendingSet(nullptr);
    waiting_.clear();
}

void OrviPendingRequestSet::addRequest(OrviRequest* request) {
    std::lock_guard<std::mutex> guard(setMutex_);
    waiting_.insert(request);
    request->setPendingSet(this);
}

bool OrviPendingRequestSet::removeRequest(OrviRequest* request) {
    std::lock_guard<std::mutex> guard(setMutex_);
    request->setPendingSet(nullptr);
    return waiting_.erase(request) != 0;
}

size_t OrviPendingRequestSet::size() const {
    std::lock_guard<std::mutex> guard(setMutex_);
    return waiting_.size();
}

void OrviPendingRequestSet::waitForResponse(OrviRequest* request) {
    std::unique_lock<std::mutex> lock(responseMutex_);
    responseArrived_.wait(lock, [request] { return request->hasResponseArrived(); });
}

bool OrviPendingRequestSet::failRequest(OrviRequest* request, const uint64_t* response) {
    std::lock_guard<std::mutex> setGuard(setMutex_);
    if (!waiting_.erase(request)) return false;
    request->setPendingSet(nullptr);
    std::lock_guard<std::mutex> responseGuard(responseMutex_);
    request->storeResponse(response);
    responseArrived_.notify_all();
    return true;
}

OrviErrorCode OrviPendingRequestSet::orviHandleMessage(const uint64_t* message) {
    unsigned kind = getMessageKind(message);
    if (kind == 0xE0 || kind == 0xE1)
        throw OrviInternalError(
            "OrviPendingRequestSet::orviHandleMessage() must only be called with responses.");
    uint64_t id = getMessageRequestId(message);
    // The set mutex stays held while the response is stored: a sender that gives up its
    // request (removeRequest) either removes it first or waits until the store is done, so a
    // response never reaches a request that has been destroyed. Lock order: set, response,
    // request.
    std::lock_guard<std::mutex> setGuard(setMutex_);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        OrviRequest* request = *it;
        if (request->getRequestId() != id) continue;
        waiting_.erase(it);
        request->setPendingSet(nullptr);
        {
            std::lock_guard<std::mutex> responseGuard(responseMutex_);
            request->storeResponse(message);
            responseArrived_.notify_all();
        }
        return E_ok;
    }
    // The copy of a failed request's answer that wakes a waiting caller: nobody to tell.
    if (getMessageKind(message) == 0xE2 &&
        OrviParsedResponse(message, message + getMessageLength(message)).getErrorCode() ==
            E_no_response_yet)
        return E_ok;
    logger_.orviLogWarning(
        "OrviPendingRequestSet: Received response with request id 0x%016llx but no such request is "
        "waiting for a response (numPendingRequests=%lld).\n",
        static_cast<unsigned long long>(id), static_cast<long long>(waiting_.size()));
    return E_ok;
}

void* OrviPendingRequestSet::obtainInterface(uint64_t, const std::string&) {
    throw OrviErrorExceptionString(E_function_not_supported_by_instance,
                                   "obtainInterface() is reserved for future use.", std::string());
}

}  // namespace r0master
}  // namespace orvi
