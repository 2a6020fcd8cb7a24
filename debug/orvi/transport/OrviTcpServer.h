#pragma once
// The Orvi TCP server: listens on the first free port of a range (127.0.0.1 only, unless
// remote connections are allowed), accepts debugger connections and gives each an adapter
// registered as a channel of the connection interface.
//
// Threads: the connection list and socket set belong to the worker thread "TcpServerSock",
// apart from startServer (before the worker starts) and stopServer (after it stopped).
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>

#include "debug/orvi/transport/OrviProcessEventsInterface.h"
#include "debug/orvi/transport/OrviRpcAdapterTcp.h"
#include "debug/orvi/transport/OrviTcpServerChannelGuard.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "debug/orvi/transport/OrviWorkerThread.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

class OrviTcpServer : public OrviProcessEventsInterface {
  public:
    static constexpr const char* kLoggerName = "framework.TcpServer";
    static constexpr const char* kThreadName = "TcpServerSock";
    static constexpr const char* kVerboseVariable = "ORVI_TCP_SERVER_VERBOSE";
    static constexpr const char* kAllowRemoteVariable = "ORVI_ALLOW_REMOTE_CONNECTION";
    static constexpr const char* kVerboseLog =
        "OrviTcpServer::OrviTcpServer(): verbose logging enabled (level %d)\n";
    static constexpr const char* kStartedLog = "OrviTcpServer::startServer(): started on port %d\n";
    static constexpr const char* kRemoteWarning =
        "OrviTcpServer: remote connections are allowed: anyone who can reach port %d controls "
        "the simulation\n";
    static constexpr const char* kNewConnectionLog =
        "OrviTcpServer::processEvents(): new incoming connection from %s\n";
    static constexpr const char* kRemovingLog = "OrviTcpServer: removing closed connection (%s)\n";
    // Established connections beyond this are accepted and closed at once, with this line.
    static constexpr size_t kMaxConnections = 64;
    static constexpr const char* kRefusedLog =
        "OrviTcpServer: refusing connection from %s: %d connections are open already\n";
    // Connections still in their handshake do not count against that limit, but against this
    // larger one (they end at the handshake time-out).
    static constexpr size_t kMaxPendingHandshakes = 256;
    static constexpr const char* kRefusedPendingLog =
        "OrviTcpServer: refusing connection from %s: %d connections are waiting for their "
        "handshake already\n";
    static constexpr const char* kGiveWayLog =
        "OrviTcpServer: closing connection from %s, idle for %llu ms, to make room for a new "
        "one (%d connections are open)\n";
    static constexpr const char* kStoppingLog =
        "OrviTcpServer: stopping and disconnecting from all clients\n";

    OrviTcpServer(r0master::OrviConnectionInterface* connection,
                  OrviTcpServerChannelGuard::CallerCheck callerCheck = {});
    ~OrviTcpServer() override;
    OrviTcpServer(const OrviTcpServer&) = delete;
    OrviTcpServer& operator=(const OrviTcpServer&) = delete;

    r0master::OrviErrorCode startServer(uint16_t minPort, uint16_t maxPort);
    void stopServer();
    uint16_t getPort() const { return port_; }
    size_t getConnectionCount() const { return connectionCount_.load(); }
    // True on the server's own worker thread (which cannot stop itself).
    bool isWorkerThread() const { return worker_ && worker_->isCurrentThread(); }

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

  private:
    struct Connection {
        std::unique_ptr<OrviTcpSocket> socket;
        std::unique_ptr<OrviTcpServerChannelGuard> guard;
        std::unique_ptr<OrviRpcAdapterTcp> adapter;
        std::string peer;
        uint64_t serial = 0;  // the order of acceptance: connections are served in it
    };
    using ConnectionList = std::list<Connection>;
    void acceptConnections();
    // Connections in the handshake, and established ones.
    size_t countInState(uint32_t state) const;
    // Whether received requests wait for a turn that the connection can take now.
    static bool hasTurn(const Connection& c);
    // Destroys the adapter (unregistering its channel), then the guard and the socket.
    static void destroy(Connection& c);
    // Whether the connection needs a look without being reported ready: in its handshake (it
    // may time out), holding requests for a later turn, or no longer open.
    static bool needsAttention(const Connection& c);
    // For a connection whose peer ended its sending: whether everything it sent before has
    // been answered and the answers are out (then it closes).
    static bool answeredAfterPeerEnd(const Connection& c);
    // How long the connection has shown no sign of life: nothing sent or received, or only
    // the bytes of a message that has long been unfinished and arrives too slowly.
    static uint64_t idleMs(const Connection& c);
    // The established connection idle the longest, when it has been idle for the time that
    // lets it give way to a new one (else the end of the list); `except` is never chosen.
    ConnectionList::iterator longestIdle(ConnectionList::const_iterator except);
    // Takes a connection whose socket has closed out of the lists and destroys it.
    void remove(ConnectionList::iterator it, bool pendingAnswered);

    r0master::OrviLogger logger_{kLoggerName};
    r0master::OrviConnectionInterface* connection_;
    OrviTcpServerChannelGuard::CallerCheck callerCheck_;
    uint16_t port_ = 0;
    uint32_t verbose_;
    OrviTcpSocket listener_;
    OrviTcpSocketSet set_;
    ConnectionList connections_;
    // Every connection by its socket, and those that need attention by their serial. The event
    // loop looks at these and at what the wait reported ready, never at an idle connection.
    std::unordered_map<const OrviTcpSocket*, ConnectionList::iterator> bySocket_;
    std::map<uint64_t, ConnectionList::iterator> attention_;
    uint64_t nextSerial_ = 1;
    std::atomic<size_t> connectionCount_{0};
    std::unique_ptr<OrviWorkerThread> worker_;
};

}  // namespace impl
}  // namespace orvi
