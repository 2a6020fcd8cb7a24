// Completing an outgoing Orvi request from the response stored in it.
#include "debug/orvi/core/OrviMessage.h"
#include "debug/orvi/core/OrviRequest.h"
#include "debug/orvi/core/OrviU64Json.h"

namespace orvi {
namespace r0master {

void OrviRequest::completeFromResponse() {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t* begin = response_.data();
    // The stored copy spans exactly what its header states.
    const uint64_t* end = begin + response_.size();
    OrviParsedResponse response(begin, end);
    if (response.getErrorCode() == 0) {
        errorCode_ = 0;
        result_ = response.readResult();
        errorData_ = OrviValueRange();
        return;
    }
    if (response.readError(errorCode_, errorMessage_))
        errorData_ = response.readErrorData();
    else
        errorData_ = OrviValueRange();
}

}  // namespace r0master
}  // namespace orvi
