#include "debug/orvi/transport/OrviTcpServerChannelGuard.h"

#include "debug/orvi/OrviErrorException.h"
#include "debug/orvi/OrviMessage.h"
#include "debug/orvi/OrviRequestContext.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
constexpr unsigned kRequestKind = 0xE0;
constexpr unsigned kNotificationKind = 0xE1;
constexpr unsigned kResponseKind = 0xE2;
}  // namespace

OrviTcpServerChannelGuard::OrviTcpServerChannelGuard(OrviConnectionInterface& connection,
                                                     CallerCheck check, bool peerIsLoopback,
                                                     const OrviLogger& logger)
    : connection_(connection), check_(std::move(check)), peerIsLoopback_(peerIsLoopback),
      logger_(logger) {}

uint64_t OrviTcpServerChannelGuard::registerChannel(OrviInterface* receiver) {
    adapter_ = receiver;
    channelId_ = connection_.registerChannel(&outbound_);
    return channelId_;
}

void OrviTcpServerChannelGuard::unregisterChannel(uint64_t channelId) {
    connection_.unregisterChannel(channelId);
}

OrviErrorCode OrviTcpServerChannelGuard::Outbound::orviHandleMessage(const uint64_t* message) {
    if (getMessageKind(message) == kRequestKind) {
        std::lock_guard<std::mutex> guard(guard_.mutex_);
        guard_.sentRequestIds_.insert(getMessageRequestId(message));
    }
    return guard_.adapter_->orviHandleMessage(message);
}

void* OrviTcpServerChannelGuard::Outbound::obtainInterface(uint64_t instId, const std::string& name) {
    return guard_.adapter_->obtainInterface(instId, name);
}

void OrviTcpServerChannelGuard::refuse(const uint64_t* message, OrviErrorCode code, const char* text) {
    if (getMessageKind(message) != kRequestKind) return;
    OrviRequestContext context(message);
    adapter_->orviHandleMessage(context.setError(code, text).data());
}

OrviErrorCode OrviTcpServerChannelGuard::Inbound::orviHandleMessage(const uint64_t* message) {
    OrviTcpServerChannelGuard& g = guard_;
    const unsigned kind = getMessageKind(message);
    const uint64_t id = getMessageRequestId(message);
    if (kind == kResponseKind) {
        {
            std::lock_guard<std::mutex> lock(g.mutex_);
            if (!g.sentRequestIds_.erase(id)) {
                g.logger_.orviLogError(kDroppedResponseLog, static_cast<unsigned long long>(id));
                return E_ok;
            }
        }
        return g.connection_.getOrviInterface()->orviHandleMessage(message);
    }
    if (kind == kRequestKind || kind == kNotificationKind) {
        const uint64_t caller = callerInstIdOfRequestId(id);
        if (caller != 0 && (!g.check_ || !g.check_(caller, g.channelId_))) {
            g.logger_.orviLogError(kDroppedRequestLog, static_cast<unsigned long long>(caller));
            g.refuse(message, E_unknown_instance_id, kForeignCaller);
            return E_ok;
        }
        if (!g.peerIsLoopback_) {
            OrviRequestContext context(message);
            if (context.getMethod() == "plugin_load") {
                g.refuse(message, E_error_loading_dso, kRemoteLoadRefused);
                return E_ok;
            }
        }
    }
    return g.connection_.getOrviInterface()->orviHandleMessage(message);
}

}  // namespace impl
}  // namespace orvi
