/*
 * Takes received messages apart by fixed word positions: header at 0, request id at 1, instId at
 * 2. The request reader runs front to back once, in its constructor, and ends at an open params
 * object. The response reader keeps the position of the id word and sets its cursor from there in
 * each read call, so those calls need no order and can be repeated.
 */
#include "protocol/orvi/OrviMessage.h"

#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

using namespace u64json;

namespace {
void checkHeader(const uint64_t* message) {
    if (nibble(message[0]) != 0xE) throw OrviErrorException(E_u64json_encoding_error);
}
}  // namespace

uint64_t getMessageRequestId(const uint64_t* message) {
    checkHeader(message);
    return message[1];
}

uint64_t getMessageTargetInstId(const uint64_t* message) {
    checkHeader(message);
    return message[2];
}

unsigned getMessageKind(const uint64_t* message) {
    return nibble(message[0]) == 0xE ? topByte(message[0]) : 0;
}

// The low 48 bits hold the length: 0xE200000000000005 gives 5.
uint64_t getMessageLength(const uint64_t* message) {
    return nibble(message[0]) == 0xE ? (message[0] & kLow48) : 0;
}

OrviParsedRequest::OrviParsedRequest(const uint64_t* begin, const uint64_t* end)
    : reader_(begin, end), params_(openParams(begin, end)) {}

OrviU64JsonObjectReader OrviParsedRequest::openParams(const uint64_t* begin, const uint64_t* end) {
    OrviU64JsonReader whole(begin, end);
    reader_ = whole.openRequest();
    end_ = reader_.end;
    notification_ = topByte(*reader_.cur) == kNotification;
    idPosition_ = reader_.cur + 1;
    // Header, id and target instId are raw words rather than encoded values, so they are stepped
    // over before readString can take the method name.
    reader_.cur += 3;
    method_ = reader_.readString();
    return reader_.openObject();
}

uint64_t OrviParsedRequest::getRequestId() const {
    if (notification_) throw OrviInternalError("Tried to read request id from a notification");
    return *idPosition_;
}

OrviParsedResponse::OrviParsedResponse(const uint64_t* begin, const uint64_t* end)
    : reader_(begin, end) {
    reader_ = reader_.openResponse();
    end_ = reader_.end;
    idPosition_ = reader_.cur + 1;
    reader_.cur += 1;
}

OrviValueRange OrviParsedResponse::readResult() {
    if (getErrorCode() != 0) throw OrviInternalError("Tried to read result from an error response");
    // From the id word, three words on (id, caller instId, error code) is the first encoded value.
    reader_.cur = idPosition_ + 3;
    OrviValueRange range;
    range.begin = reader_.cur;
    reader_.skipValue();
    range.end = reader_.cur;
    return range;
}

bool OrviParsedResponse::readError(OrviErrorCode& code, std::string& message) {
    if (getErrorCode() == 0)
        throw OrviInternalError("Tried to read error from a non-error response");
    code = getErrorCode();
    reader_.cur = idPosition_ + 3;
    message = reader_.readString();
    // Words left after the message string mean that a data value follows.
    return reader_.cur < end_;
}

OrviValueRange OrviParsedResponse::readErrorData() {
    if (getErrorCode() == 0)
        throw OrviInternalError("Tried to read error data from a non-error response");
    reader_.cur = idPosition_ + 3;
    // The message string is skipped as a value to reach the data behind it.
    reader_.skipValue();
    OrviValueRange range;
    range.begin = reader_.cur;
    reader_.skipValue();
    range.end = reader_.cur;
    return range;
}

}  // namespace r0master
}  // namespace orvi
