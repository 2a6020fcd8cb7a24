#pragma once
// Connections from this process to other Orvi servers, one per "host:port" key exactly as the
// caller wrote it. Each runs the client handshake on the calling thread and is then pumped by
// the worker thread "ServiceClientSock".
//
// Threads: connectService and disconnectService run on the caller's thread; the table is
// guarded by the client's (recursive) mutex, which the worker holds while it processes events
// (never while it waits). A disconnect is handed to the worker, which closes the socket, so no
// socket is closed under a wait that is using it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "debug/orvi/transport/OrviProcessEventsInterface.h"
#include "debug/orvi/transport/OrviRpcAdapterTcp.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "debug/orvi/transport/OrviWorkerThread.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

class OrviServiceClient : public OrviProcessEventsInterface {
  public:
    static constexpr const char* kLoggerName = "framework.ServiceClient";
    static constexpr const char* kThreadName = "ServiceClientSock";
    static constexpr const char* kVerboseVariable = "ORVI_TCP_CLIENT_VERBOSE";
    static constexpr const char* kVerboseLog =
        "OrviServiceClient::OrviServiceClient(): verbose logging enabled (level %d)\n";
    static constexpr const char* kStoppingLog =
        "OrviServiceClient: stopping and disconnecting from all servers.\n";
    static constexpr const char* kConnectEnterLog =
        "OrviServiceClient::connectService(hostname=%s, port=%u, timeout=%u) enter\n";
    static constexpr const char* kConnectLeaveLog =
        "OrviServiceClient::connectService(): leave (%s)\n";
    static constexpr const char* kRemovingLog = "OrviServiceClient: removing closed connection.\n";

    explicit OrviServiceClient(r0master::OrviConnectionInterface* connection);
    ~OrviServiceClient() override;
    OrviServiceClient(const OrviServiceClient&) = delete;
    OrviServiceClient& operator=(const OrviServiceClient&) = delete;

    r0master::OrviErrorCode connectService(const std::string& hostname, uint16_t port,
                                           uint32_t timeoutMs, std::string& errorResponse);
    r0master::OrviErrorCode disconnectService(const std::string& hostname, uint16_t port);
    size_t getConnectionCount() const;

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

  private:
    struct Connection {
        std::unique_ptr<OrviTcpSocket> socket;
        std::unique_ptr<OrviRpcAdapterTcp> adapter;
        bool disconnectRequested = false;
    };
    static std::string keyOf(const std::string& hostname, uint16_t port) {
        return hostname + ":" + std::to_string(port);
    }

    r0master::OrviLogger logger_{kLoggerName};
    r0master::OrviConnectionInterface* connection_;
    uint32_t verbose_;
    OrviTcpSocketSet set_;
    // Recursive: a message handled by the worker may connect or disconnect on that thread.
    mutable std::recursive_mutex mutex_;
    std::unordered_map<std::string, Connection> connections_;
    std::unique_ptr<OrviWorkerThread> worker_;
};

}  // namespace impl
}  // namespace orvi
