#include "protocol/orvi/OrviRequest.h"

#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviPendingRequestSet.h"

namespace orvi {
namespace r0master {

OrviRequest::OrviRequest(bool noWait) : noWait_(noWait) {}

OrviRequest::~OrviRequest() {
    // Waits for a response being stored right now, then no later response can find it.
    if (OrviPendingRequestSet* set = pendingSet_.load(std::memory_order_acquire))
        set->removeRequest(this);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        response_.clear();
    }
    try {
        messageWriter_.finishMessage();
    } catch (...) {
        // Too large to finish: the buffer goes anyway.
    }
}

void OrviRequest::beginRequest(const std::string& method, uint64_t targetInstId) {
    messageWriter_.beginRequestMessage(buffer_, method, targetInstId);
}

const uint64_t* OrviRequest::getMessage() {
    if (messageWriter_.isOpen()) {
        if (!idUnassigned_) messageWriter_.setRequestId(requestId_);
        messageWriter_.finishMessage();
    } else if (!idUnassigned_ && !buffer_.empty()) {
        // Finished earlier as a notification: make it the request it has become.
        size_t header = messageWriter_.headerIndex();
        buffer_[header + 1] = requestId_;
        buffer_[header] =
            u64json::messageHeader(u64json::kRequest, buffer_[header] & u64json::kLow48);
    }
    return buffer_.data();
}

void OrviRequest::storeResponse(const uint64_t* message) {
    uint64_t length = getMessageLength(message);
    std::lock_guard<std::mutex> guard(mutex_);
    response_.assign(message, message + length);
    responseArrived_.store(true, std::memory_order_release);
}

void OrviRequest::decodeResponse() { completeFromResponse(); }

std::string OrviRequest::getErrorText() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string text = errorMessage_;
    if (!errorData_.empty())
        text += ", data=" +
                u64JsonToJsonString(errorData_.begin, size_t(errorData_.end - errorData_.begin));
    return text;
}

}  // namespace r0master
}  // namespace orvi
