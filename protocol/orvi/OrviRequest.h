#pragma once
// One outgoing call, from its first word to its decoded response. Written and sent by one
// thread; its response may be stored by another (the pending request set), so the response
// side is guarded by the request's own mutex and the arrival flag is atomic.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

class OrviPendingRequestSet;

class OrviRequest {
  public:
    explicit OrviRequest(bool noWait = false);
    virtual ~OrviRequest();
    OrviRequest(const OrviRequest&) = delete;
    OrviRequest& operator=(const OrviRequest&) = delete;

    void beginRequest(const std::string& method, uint64_t targetInstId);
    void beginRequest(const char* method, uint64_t targetInstId) {
        beginRequest(std::string(method ? method : ""), targetInstId);
    }
    bool isBegun() const { return !buffer_.empty(); }
    // The open params object (valid between beginRequest and getMessage).
    OrviU64JsonWriterScope& params() { return messageWriter_.params(); }
    OrviU64JsonWriter& buffer() { return buffer_; }

    // Writes the id (when assigned) and finishes the message; a request whose id was never
    // assigned goes out as a notification with id 0.
    const uint64_t* getMessage();

    // Copies the response (its length from its header) and sets the arrival flag.
    void storeResponse(const uint64_t* message);
    // Reads the stored response into the error code, message, result and error data.
    void decodeResponse();
    // The response decoding proper; its definition lives with the framework's completion code.
    void completeFromResponse();

    bool hasResponseArrived() const { return responseArrived_.load(std::memory_order_acquire); }
    OrviErrorCode getErrorCode() const { return errorCode_; }
    const std::string& getErrorMessage() const { return errorMessage_; }
    // The message, then ", data=" and the data as JSON text when the error carries data.
    std::string getErrorText() const;
    // A reader over the result value (success) or the error data (when present).
    OrviU64JsonReader resultReader() const { return OrviU64JsonReader(result_.begin, result_.end); }
    OrviU64JsonReader errorDataReader() const {
        return OrviU64JsonReader(errorData_.begin, errorData_.end);
    }
    bool hasErrorData() const { return !errorData_.empty(); }

    bool wantsResponse() const { return wantsResponse_; }
    void setWantsResponse(bool wants) { wantsResponse_ = wants; }
    bool isNoWait() const { return noWait_; }
    bool isIdUnassigned() const { return idUnassigned_; }
    uint64_t getRequestId() const { return requestId_; }
    void assignRequestId(uint64_t id) {
        requestId_ = id;
        idUnassigned_ = false;
    }

    // Kept by the pending request set while the request waits there, so that a request
    // destroyed before its response came (a no-wait call given up) leaves the set first.
    void setPendingSet(OrviPendingRequestSet* set) {
        pendingSet_.store(set, std::memory_order_release);
    }

  private:
    std::atomic<OrviPendingRequestSet*> pendingSet_{nullptr};
    std::vector<uint64_t> response_;
    std::atomic<bool> responseArrived_{false};
    OrviValueRange result_;
    OrviValueRange errorData_;
    OrviU64JsonWriter buffer_;
    OrviRequestMessageWriter messageWriter_;
    OrviErrorCode errorCode_ = E_no_response_yet;
    std::string errorMessage_;
    bool wantsResponse_ = true;
    bool noWait_;
    bool idUnassigned_ = true;
    uint64_t requestId_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace r0master
}  // namespace orvi
