#pragma once
// The outgoing requests of one instance that wait for their responses. A response is matched
// by request id, stored into its request and every waiter is woken. The set does not own the
// requests: a request leaves the set when its response is matched or when its sender gives up
// (removeRequest), so a late response never reaches a request that no longer exists.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "protocol/orvi/OrviInterface.h"

namespace orvi {
namespace r0master {

class OrviLogger;
class OrviRequest;

class OrviPendingRequestSet : public OrviInterface {
  public:
    explicit OrviPendingRequestSet(const OrviLogger& logger);
    ~OrviPendingRequestSet() override;

    void addRequest(OrviRequest* request);
    // True when the request was still waiting.
    bool removeRequest(OrviRequest* request);
    // Blocks until the request's response has been stored; no time limit of its own (a
    // watched call is ended by failRequest).
    void waitForResponse(OrviRequest* request);
    // Stores the given response into a request that is still waiting, as if it had arrived,
    // and takes it out of the set; false when it was not waiting (its answer came first).
    bool failRequest(OrviRequest* request, const uint64_t* response);
    size_t size() const;

    // Responses only; a request or notification throws OrviInternalError.
    OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    void* obtainInterface(uint64_t instId, const std::string& interfaceName) override;

  private:
    std::condition_variable responseArrived_;
    std::mutex responseMutex_;
    mutable std::mutex setMutex_;
    std::set<OrviRequest*> waiting_;
    const OrviLogger& logger_;
};

}  // namespace r0master
}  // namespace orvi
