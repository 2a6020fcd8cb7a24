#pragma once
// Requests, notifications and responses: the fixed words every message carries and the
// readers that check and take apart a received request or response.
//
// Request/notification: header, request id (raw; 0 in a notification), target instId (raw),
// method name (string), params object whose first member is "instId".
// Response: header, request id (raw), caller instId (raw; id >> 32), error code (raw,
// sign-extended), then the result value, or the error message and optionally one data value.
#include <cstdint>
#include <string>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviU64Json.h"
#include "protocol/orvi/OrviU64JsonReader.h"

namespace orvi {
namespace r0master {

// Upper half: the sender's instId; lower half: the sender's request counter.
constexpr uint64_t makeRequestId(uint64_t instId, uint32_t counter) {
    return (instId << 32) | counter;
}
constexpr uint64_t callerInstIdOfRequestId(uint64_t requestId) { return requestId >> 32; }

// Fixed words of any message; a first word that is no message header throws -176.
uint64_t getMessageRequestId(const uint64_t* message);
uint64_t getMessageTargetInstId(const uint64_t* message);
// The header's kind byte (0xE0, 0xE1 or 0xE2), or 0 for a word that is no message header.
unsigned getMessageKind(const uint64_t* message);
// Length in words from the header, or 0 for a word that is no message header.
uint64_t getMessageLength(const uint64_t* message);

struct OrviValueRange {
    const uint64_t* begin = nullptr;
    const uint64_t* end = nullptr;
    bool empty() const { return begin == end; }
};

class OrviParsedRequest {
  public:
    // Over [begin, end): checks the header and reads the method and the params object.
    OrviParsedRequest(const uint64_t* begin, const uint64_t* end);
    OrviParsedRequest(const OrviParsedRequest&) = delete;
    OrviParsedRequest& operator=(const OrviParsedRequest&) = delete;

    const std::string& getMethod() const { return method_; }
    bool isNotification() const { return notification_; }
    // Throws OrviInternalError for a notification.
    uint64_t getRequestId() const;
    // 0 for a notification.
    uint64_t getRequestIdOrZero() const { return notification_ ? 0 : *idPosition_; }
    uint64_t getTargetInstId() const { return idPosition_[1]; }
    OrviU64JsonObjectReader& params() { return params_; }
    const uint64_t* messageEnd() const { return end_; }

  private:
    OrviU64JsonObjectReader openParams(const uint64_t* begin, const uint64_t* end);

    // Declaration order matters: openParams fills the fields before params_.
    OrviU64JsonReader reader_;
    std::string method_ = "<invalid>";
    const uint64_t* end_ = nullptr;
    const uint64_t* idPosition_ = nullptr;
    bool notification_ = false;
    OrviU64JsonObjectReader params_;
};

class OrviParsedResponse {
  public:
    // Over [begin, end): checks the header.
    OrviParsedResponse(const uint64_t* begin, const uint64_t* end);

    uint64_t getRequestId() const { return idPosition_[0]; }
    uint64_t getCallerInstId() const { return idPosition_[1]; }
    OrviErrorCode getErrorCode() const { return OrviErrorCode(uint32_t(idPosition_[2])); }
    // Success responses only.
    OrviValueRange readResult();
    // Error responses only: the code and message; true when error data follows.
    bool readError(OrviErrorCode& code, std::string& message);
    OrviValueRange readErrorData();

  private:
    OrviU64JsonReader reader_;
    const uint64_t* end_ = nullptr;
    const uint64_t* idPosition_ = nullptr;
};

}  // namespace r0master
}  // namespace orvi
