#pragma once
// Stands between one TCP connection and the global instance. Outgoing requests are noted, so
// that only responses to requests sent on this connection are let in; a request is let in only
// when its caller id is 0 (not yet registered) or an instance registered on this connection.
// From a peer that is not on loopback, requests that would load code into the process are
// refused.
//
// Threads: outgoing messages come from any thread, incoming ones from the connection's worker.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "debug/orvi/transport/OrviRequestSource.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

class OrviTcpServerChannelGuard : public r0master::OrviConnectionInterface {
  public:
    // (caller instance id, channel id) -> whether the instance is registered on that channel.
    using CallerCheck = std::function<bool(uint64_t, uint64_t)>;

    static constexpr const char* kForeignCaller =
        "caller instance id is not registered on this connection";
    static constexpr const char* kRemoteLoadRefused =
        "loading libraries is refused for connections from other machines";
    static constexpr const char* kRemoteFileRefused =
        "Loading a file of this host is not allowed for a remote client";
    static constexpr const char* kTooManyAnonymous =
        "too many requests of unregistered callers are waiting for their answers";
    static constexpr const char* kDroppedResponseLog =
        "OrviTcpServer: dropping response with id 0x%llx not requested on this connection\n";
    static constexpr const char* kDroppedRequestLog =
        "OrviTcpServer: refusing request from instance id %llu not registered on this connection\n";

    OrviTcpServerChannelGuard(r0master::OrviConnectionInterface& connection, CallerCheck check,
                              bool peerIsLoopback, const r0master::OrviLogger& logger);
    ~OrviTcpServerChannelGuard() override;
    OrviTcpServerChannelGuard(const OrviTcpServerChannelGuard&) = delete;
    OrviTcpServerChannelGuard& operator=(const OrviTcpServerChannelGuard&) = delete;

    bool isPeerLoopback() const { return peerIsLoopback_; }
    uint64_t getChannelId() const { return channelId_.load(); }
    // The services' remote-caller check (the server installs it): whether the caller instance
    // was registered on a live connection whose peer is not on loopback. Any thread.
    static bool isCallerOnRemoteConnection(uint64_t callerInstId);

    // The adapter's channel is registered through the guard; the id is the global one.
    uint64_t registerChannel(r0master::OrviInterface* receiver) override;
    void unregisterChannel(uint64_t channelId) override;
    r0master::OrviErrorCode processAsyncMessages(bool wait) override {
        return connection_.processAsyncMessages(wait);
    }
    // What the connection receives enters here: the adapter's own buffers of each message,
    // which the guard may change while it handles the message.
    r0master::OrviInterface* getOrviInterface() override { return &inbound_; }
    // The connection has closed: what it left queued is dropped unrun.
    void closeSource() { source_->close(); }
    const std::shared_ptr<OrviRequestSource>& source() const { return source_; }

  private:
    class Outbound : public r0master::OrviInterface {
      public:
        explicit Outbound(OrviTcpServerChannelGuard& guard) : guard_(guard) {}
        r0master::OrviErrorCode orviHandleMessage(const uint64_t* message) override;
        void* obtainInterface(uint64_t instId, const std::string& name) override;

      private:
        OrviTcpServerChannelGuard& guard_;
    };
    class Inbound : public r0master::OrviInterface {
      public:
        explicit Inbound(OrviTcpServerChannelGuard& guard) : guard_(guard) {}
        r0master::OrviErrorCode orviHandleMessage(const uint64_t* message) override;
        void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }

      private:
        OrviTcpServerChannelGuard& guard_;
    };
    void refuse(const uint64_t* message, r0master::OrviErrorCode code, const char* text);

    r0master::OrviConnectionInterface& connection_;
    CallerCheck check_;
    bool peerIsLoopback_;
    const r0master::OrviLogger& logger_;
    r0master::OrviInterface* adapter_ = nullptr;
    std::atomic<uint64_t> channelId_{~uint64_t(0)};
    Outbound outbound_{*this};
    Inbound inbound_{*this};
    std::mutex mutex_;
    std::set<uint64_t> sentRequestIds_;
    std::shared_ptr<OrviRequestSource> source_ = std::make_shared<OrviRequestSource>();
};

}  // namespace impl
}  // namespace orvi
