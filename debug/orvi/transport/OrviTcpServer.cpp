#include "debug/orvi/transport/OrviTcpServer.h"

#include <algorithm>

#include "debug/orvi/services/OrviCallerLocality.h"
#include "debug/orvi/transport/OrviTcpLimits.h"
#include "host/DebuggerClients.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
bool isLoopbackPeer(const std::string& peer) {
    return peer.compare(0, 4, "127.") == 0 || peer.compare(0, 5, "[::1]") == 0 ||
           peer.compare(0, 3, "::1") == 0;
}
}  // namespace

OrviTcpServer::OrviTcpServer(OrviConnectionInterface* connection,
                             OrviTcpServerChannelGuard::CallerCheck callerCheck)
    : connection_(connection),
      callerCheck_(std::move(callerCheck)),
      verbose_(uint32_t(getEnvU64(kVerboseVariable, 0))),
      listener_(logger_, verbose_),
      set_(logger_, verbose_) {
    if (verbose_) logger_.orviLogInfo(kVerboseLog, int(verbose_));
    set_.add(&listener_);
}

OrviTcpServer::~OrviTcpServer() {
    if (listener_.hasHandle() || worker_) stopServer();
}

OrviErrorCode OrviTcpServer::startServer(uint16_t minPort, uint16_t maxPort) {
    if (listener_.hasHandle()) stopServer();
    const bool allowRemote = getEnvU64(kAllowRemoteVariable, 0) != 0;
    // The services ask the transport where a caller is connected from; with no connection
    // from another host the answer is always "local".
    setOrviRemoteCallerCheck(&OrviTcpServerChannelGuard::isCallerOnRemoteConnection);
    OrviErrorCode code = listener_.create();
    if (code != E_ok) return code;
    code = listener_.bindAndListen(minPort, maxPort, allowRemote);
    if (code != E_ok) return code;
    if (listener_.setNonBlocking() != E_ok) return E_socket_error;
    if (!set_.size()) set_.add(&listener_);
    port_ = listener_.getLocalPort();
    if (allowRemote) logger_.orviLogWarning(kRemoteWarning, int(port_));
    if (verbose_) logger_.orviLogInfo(kStartedLog, int(port_));
    worker_.reset(new OrviWorkerThread(*this, kThreadName));
    return E_ok;
}

void OrviTcpServer::destroy(Connection& c) {
    // Before the channel goes: what the connection left queued is not served any more.
    if (c.guard) c.guard->closeSource();
    c.adapter.reset();
    c.guard.reset();
    c.socket.reset();
}

void OrviTcpServer::stopServer() {
    worker_.reset();
    if (!listener_.hasHandle()) return;
    if (verbose_) logger_.orviLogInfo("%s", kStoppingLog);
    // Every connection is closed before any is unregistered: an unregistration tells the
    // registry's watchers, and a watcher on a connection nobody reads any more must be answered
    // at once (not connected) instead of being waited for.
    for (Connection& c : connections_) {
        if (c.socket->isConnected()) c.socket->close();
        c.adapter->setState(OrviRpcAdapterTcp::closed);
        c.guard->closeSource();
    }
    for (Connection& c : connections_) c.adapter->failPendingRequests();
    for (Connection& c : connections_) {
        set_.remove(c.socket.get());
        destroy(c);
    }
    connections_.clear();
    bySocket_.clear();
    attention_.clear();
    connectionCount_ = 0;
    listener_.close();
    set_.remove(&listener_);
}

bool OrviTcpServer::hasTurn(const Connection& c) {
    const bool waiting =
        c.adapter->hasUnreadMessages() || (c.adapter->isHeldBack() && !c.guard->source()->isFull());
    return waiting && c.socket->isConnected() && !c.socket->isSendBacklogged();
}

bool OrviTcpServer::needsAttention(const Connection& c) {
    const uint32_t state = c.adapter->getState();
    return state != OrviRpcAdapterTcp::connected || c.adapter->hasUnreadMessages() ||
           c.adapter->isHeldBack() || c.adapter->isEnding() || !c.socket->isConnected() ||
           c.socket->hasPeerEnded();
}

bool OrviTcpServer::answeredAfterPeerEnd(const Connection& c) {
    const OrviRpcAdapterTcp& a = *c.adapter;
    if (c.socket->hasPendingSendData()) return false;
    if (a.getState() != OrviRpcAdapterTcp::connected || a.isEnding()) return true;
    return !a.hasUnreadMessages() && !a.isHeldBack() && c.guard->source()->queuedMessages() == 0;
}

static_assert(kServerMessageRateWindowMs <= OrviTcpSocket::kRecentReceiveMs,
              "the socket counts what arrived over the rate's window");

uint64_t OrviTcpServer::idleMs(const Connection& c) {
    const uint64_t idle = c.socket->idleMs();
    const uint64_t unfinished = c.adapter->unfinishedMessageMs();
    if (unfinished < kServerMessageTimeMs) return idle;
    // The rate of the last few seconds, not of the message's life: a burst at its start buys
    // no time for a drip after it.
    const size_t recent = c.socket->bytesReceivedWithinMs(kServerMessageRateWindowMs);
    return recent >= kServerMessageRateWindowMs / 1000 * kServerMessageBytesPerSecond
               ? idle
               : std::max(idle, unfinished);
}

OrviTcpServer::ConnectionList::iterator OrviTcpServer::longestIdle(
    ConnectionList::const_iterator except) {
    auto found = connections_.end();
    uint64_t longest = 0;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it == except || !it->adapter->isConnected() || it->adapter->isEnding() ||
            !it->socket->isConnected())
            continue;
        // Idle: nothing to send, nothing left to read, no answer awaited from the peer.
        if (it->socket->hasPendingSendData() || it->adapter->hasUnreadMessages() ||
            it->adapter->isHeldBack() || it->adapter->pendingRequestCount() != 0 ||
            it->guard->source()->queuedMessages() != 0)
            continue;
        const uint64_t idle = idleMs(*it);
        if (idle >= kServerIdleGiveWayMs && idle > longest) {
            longest = idle;
            found = it;
        }
    }
    return found;
}

void OrviTcpServer::remove(ConnectionList::iterator it, bool pendingAnswered) {
    if (verbose_) logger_.orviLogInfo(kRemovingLog, it->peer.c_str());
    it->adapter->setState(OrviRpcAdapterTcp::closed);
    if (!pendingAnswered) it->adapter->failPendingRequests();
    set_.remove(it->socket.get());
    attention_.erase(it->serial);
    bySocket_.erase(it->socket.get());
    destroy(*it);
    connections_.erase(it);
    --connectionCount_;
}

size_t OrviTcpServer::countInState(uint32_t state) const {
    size_t n = 0;
    for (const Connection& c : connections_) n += c.adapter->getState() == state;
    return n;
}

void OrviTcpServer::acceptConnections() {
    size_t pending = countInState(OrviRpcAdapterTcp::handshaking);
    const size_t established = countInState(OrviRpcAdapterTcp::connected);
    while (std::unique_ptr<OrviTcpSocket> socket = listener_.accept()) {
        Connection c;
        c.peer = socket->peerAddressText();
        // Closed at once, so the peer sees the end instead of a silent connection (unless an
        // idle connection will give way to it once its handshake is done).
        if (established >= kMaxConnections &&
            longestIdle(connections_.end()) == connections_.end()) {
            logger_.orviLogError(kRefusedLog, c.peer.c_str(), int(kMaxConnections));
            socket->close();
            continue;
        }
        if (pending >= kMaxPendingHandshakes) {
            logger_.orviLogError(kRefusedPendingLog, c.peer.c_str(), int(kMaxPendingHandshakes));
            socket->close();
            continue;
        }
        if (verbose_) logger_.orviLogInfo(kNewConnectionLog, c.peer.c_str());
        socket->setVerbose(verbose_);
        if (socket->setNonBlocking() != E_ok) continue;
        // A peer that does not read its answers is read no further until it does; the
        // answers to what it sent before are bounded too.
        socket->setSendBacklogLimit(kServerSendBacklogBytes);
        socket->setSendQueueLimit(kServerSendQueueBytes);
        socket->setKeepOpenAfterPeerEnd(true);
        ++pending;
        set_.add(socket.get());
        c.socket = std::move(socket);
        c.guard.reset(new OrviTcpServerChannelGuard(*connection_, callerCheck_,
                                                    isLoopbackPeer(c.peer), logger_));
        c.adapter.reset(new OrviRpcAdapterTcp(logger_));
        c.adapter->attachAsServer(c.socket.get(), &set_, c.guard.get(), verbose_);
        c.adapter->setMessagesPerPass(kServerMessagesPerPass, kServerMicrosPerPass);
        // A connection whose share of the engine's queue is full is read no further until the
        // share has room: its requests wait, none is refused.
        OrviRequestSource* source = c.guard->source().get();
        c.adapter->setDeliveryGate([source] { return !source->isFull(); });
        source->setRoomListener([this] { set_.stopWaitForEvent(); });
        c.serial = nextSerial_++;
        const auto it = connections_.insert(connections_.end(), std::move(c));
        bySocket_[it->socket.get()] = it;
        attention_[it->serial] = it;  // in its handshake
        ++connectionCount_;
        DebuggerClients::noteArrived();
    }
}

void OrviTcpServer::processEvents() {
    if (verbose_) logger_.orviLogInfo("OrviTcpServer::processEvents() enter\n");
    // Connections first, so that those whose end the same wait reported have made room under
    // the cap before new ones are accepted: a debugger that reconnects at once is not refused.
    const bool accept = set_.wasReady(&listener_);
    // What the wait reported and what needs attention, in the order of acceptance.
    std::map<uint64_t, ConnectionList::iterator> turn = attention_;
    bool givenWay = false;
    for (const OrviTcpSocket* ready : set_.readySockets()) {
        auto found = bySocket_.find(ready);
        if (found != bySocket_.end()) turn.emplace(found->second->serial, found->second);
    }
    for (auto& entry : turn) {
        const ConnectionList::iterator it = entry.second;
        OrviRpcAdapterTcp& a = *it->adapter;
        // Only what the wait reported, and handshakes whose time ran out: an idle connection
        // costs nothing here.
        OrviTcpSocket& socket = *it->socket;
        const bool handshaking = a.getState() == OrviRpcAdapterTcp::handshaking;
        if (!set_.wasReady(&socket) && socket.isConnected() && !socket.hasPeerEnded() &&
            a.getState() != OrviRpcAdapterTcp::closed &&
            !(handshaking && a.handshakeTimeLeftMs() == 0) &&
            !(a.isEnding() && a.endingTimeLeftMs() == 0) && !hasTurn(*it))
            continue;
        // A peer that hung up or failed gets nothing more: what it has not read cannot reach it.
        if (set_.wasHungUp(&socket) && socket.isConnected()) {
            socket.close();
            a.setState(OrviRpcAdapterTcp::closed);
        }
        bool failed = false;
        socket.sendReceive();
        switch (a.getState()) {
            case OrviRpcAdapterTcp::handshaking:
                a.tryToEstablishConnectionFromServerSide();
                if (a.isConnected() &&
                    countInState(OrviRpcAdapterTcp::connected) > kMaxConnections) {
                    const ConnectionList::iterator idle = longestIdle(it);
                    if (idle != connections_.end()) {
                        // The one idle the longest gives way; it goes with the next pass.
                        logger_.orviLogInfo(kGiveWayLog, idle->peer.c_str(),
                                            static_cast<unsigned long long>(idleMs(*idle)),
                                            int(kMaxConnections));
                        idle->socket->close();
                        idle->adapter->setState(OrviRpcAdapterTcp::closed);
                        attention_[idle->serial] = idle;
                        givenWay = true;
                    } else {
                        logger_.orviLogError(kRefusedLog, it->peer.c_str(), int(kMaxConnections));
                        socket.close();
                        a.setState(OrviRpcAdapterTcp::closed);
                    }
                }
                if (a.isConnected()) {
                    socket.sendReceive();
                    a.handleIncomingMessages();
                }
                break;
            case OrviRpcAdapterTcp::connected:
                a.handleIncomingMessages();
                break;
            default:
                a.failPendingRequests();
                failed = true;
                break;
        }
        // A peer that ended its sending has what it sent before answered, then the end.
        if (socket.isConnected() && socket.hasPeerEnded() &&
            (answeredAfterPeerEnd(*it) ||
             socket.msSincePeerEnded() >= kServerAnswerAfterPeerEndMs)) {
            socket.close();
            a.setState(OrviRpcAdapterTcp::closed);
        }
        // Requests left for a later turn (or held back) are not added to until they are served.
        socket.setReceivePaused(a.hasUnreadMessages() || a.isHeldBack());
        if (it->socket->isConnected()) {
            if (needsAttention(*it))
                attention_[it->serial] = it;
            else
                attention_.erase(it->serial);
            continue;
        }
        remove(it, failed);
    }
    // Connections that gave way in this pass (they may have had their turn already).
    if (givenWay) {
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (!it->socket->isConnected() && it->adapter->getState() == OrviRpcAdapterTcp::closed)
                remove(it, false);
            it = next;
        }
    }
    if (accept) acceptConnections();
    if (verbose_) logger_.orviLogInfo("OrviTcpServer::processEvents(): leave\n");
}

void OrviTcpServer::waitForEvent() {
    if (verbose_) logger_.orviLogInfo("OrviTcpServer::waitForEvent() enter\n");
    uint32_t timeout = OrviTcpSocketSet::kNoTimeLimit;
    // Only connections that need attention have a time-out or a turn waiting.
    for (const auto& entry : attention_) {
        const Connection& c = *entry.second;
        timeout = std::min(timeout, c.adapter->handshakeTimeLeftMs());
        timeout = std::min(timeout, c.adapter->endingTimeLeftMs());
        // Requests already received and waiting for their turn: no wait.
        if (hasTurn(c)) timeout = 0;
        // Answers to a peer that ended its sending come from other threads unannounced.
        if (c.socket->hasPeerEnded()) timeout = std::min<uint32_t>(timeout, kServerPeerEndedPollMs);
    }
    set_.waitForEvent(timeout);
    if (verbose_) logger_.orviLogInfo("OrviTcpServer::waitForEvent() leave\n");
}

void OrviTcpServer::stopWaitForEvent() {
    if (verbose_) logger_.orviLogInfo("OrviTcpServer::stopWaitForEvent()\n");
    set_.stopWaitForEvent();
}

}  // namespace impl
}  // namespace orvi
