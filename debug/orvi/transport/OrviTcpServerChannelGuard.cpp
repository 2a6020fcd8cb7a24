#include "debug/orvi/transport/OrviTcpServerChannelGuard.h"

#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
constexpr unsigned kRequestKind = 0xE0;
constexpr unsigned kNotificationKind = 0xE1;
constexpr unsigned kResponseKind = 0xE2;

// Requests that read this host's files or load code, refused from peers not on loopback
// whatever their caller id (a client that never registered calls with id 0).
struct LocalOnlyFunction {
    const char* method;
    OrviErrorCode code;
    const char* text;
};
const LocalOnlyFunction kLocalOnlyFunctions[] = {
    {"plugin_load", E_error_loading_dso, OrviTcpServerChannelGuard::kRemoteLoadRefused},
    {"image_loadFile", E_error_opening_file, OrviTcpServerChannelGuard::kRemoteFileRefused},
};

// Every live guard, for the remote-caller check.
std::mutex& guardsMutex() {
    static std::mutex m;
    return m;
}
std::set<const OrviTcpServerChannelGuard*>& guards() {
    static std::set<const OrviTcpServerChannelGuard*> g;
    return g;
}
}  // namespace

OrviTcpServerChannelGuard::OrviTcpServerChannelGuard(OrviConnectionInterface& connection,
                                                     CallerCheck check, bool peerIsLoopback,
                                                     const OrviLogger& logger)
    : connection_(connection),
      check_(std::move(check)),
      peerIsLoopback_(peerIsLoopback),
      logger_(logger) {
    std::lock_guard<std::mutex> lock(guardsMutex());
    guards().insert(this);
}

OrviTcpServerChannelGuard::~OrviTcpServerChannelGuard() {
    source_->close();
    std::lock_guard<std::mutex> lock(guardsMutex());
    guards().erase(this);
}

bool OrviTcpServerChannelGuard::isCallerOnRemoteConnection(uint64_t callerInstId) {
    std::lock_guard<std::mutex> lock(guardsMutex());
    for (const OrviTcpServerChannelGuard* g : guards()) {
        if (g->peerIsLoopback_ || !g->check_) continue;
        uint64_t channel = g->channelId_.load();
        if (channel != ~uint64_t(0) && g->check_(callerInstId, channel)) return true;
    }
    return false;
}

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

void* OrviTcpServerChannelGuard::Outbound::obtainInterface(uint64_t instId,
                                                           const std::string& name) {
    return guard_.adapter_->obtainInterface(instId, name);
}

void OrviTcpServerChannelGuard::refuse(const uint64_t* message, OrviErrorCode code,
                                       const char* text) {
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
            for (const LocalOnlyFunction& f : kLocalOnlyFunctions) {
                if (context.getMethod() != f.method) continue;
                g.refuse(message, f.code, f.text);
                return E_ok;
            }
        }
        if (kind == kRequestKind && caller == 0) {
            // Caller id 0 is the global instance's own: the request is served under an id
            // whose answer the global instance sends back here.
            uint64_t served = id;
            if (!g.connection_.adoptAnonymousRequest(g.channelId_, id, served)) {
                g.refuse(message, E_operation_interrupted, kTooManyAnonymous);
                return E_ok;
            }
            if (served != id) {
                // What enters here is the adapter's own buffer of the message, read by nobody
                // after this call: the id is rewritten in place rather than in a copy (a large
                // message would otherwise be held twice).
                uint64_t* words = const_cast<uint64_t*>(message);
                words[1] = served;
                OrviRequestSource::Scope from(g.source_);
                const OrviErrorCode code =
                    g.connection_.getOrviInterface()->orviHandleMessage(words);
                words[1] = id;
                return code;
            }
        }
        OrviRequestSource::Scope from(g.source_);
        return g.connection_.getOrviInterface()->orviHandleMessage(message);
    }
    return g.connection_.getOrviInterface()->orviHandleMessage(message);
}

}  // namespace impl
}  // namespace orvi
