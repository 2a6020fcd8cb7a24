#include "debug/orvi/transport/OrviServiceClient.h"

#include <vector>

#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace impl {

using namespace r0master;

OrviServiceClient::OrviServiceClient(OrviConnectionInterface* connection)
    : connection_(connection),
      verbose_(uint32_t(getEnvU64(kVerboseVariable, 0))),
      set_(logger_, verbose_) {
    if (verbose_) logger_.orviLogInfo(kVerboseLog, int(verbose_));
    worker_.reset(new OrviWorkerThread(*this, kThreadName));
}

OrviServiceClient::~OrviServiceClient() {
    if (verbose_) logger_.orviLogInfo("%s", kStoppingLog);
    worker_.reset();
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (auto& entry : connections_) {
        Connection& c = entry.second;
        if (c.socket->isConnected()) c.socket->close();
        c.adapter->setState(OrviRpcAdapterTcp::closed);
        c.adapter->failPendingRequests();
        set_.remove(c.socket.get());
        c.adapter.reset();
        c.socket.reset();
    }
    connections_.clear();
}

size_t OrviServiceClient::getConnectionCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return connections_.size();
}

OrviErrorCode OrviServiceClient::connectService(const std::string& hostname, uint16_t port,
                                                uint32_t timeoutMs, std::string& errorResponse) {
    if (verbose_)
        logger_.orviLogInfo(kConnectEnterLog, hostname.c_str(), unsigned(port),
                            unsigned(timeoutMs));
    const std::string key = keyOf(hostname, port);
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (connections_.count(key)) return E_already_connected;
    }
    Connection c;
    c.socket.reset(new OrviTcpSocket(logger_, verbose_));
    OrviErrorCode code = c.socket->create();
    if (code == E_ok) code = c.socket->setNonBlocking();
    if (code == E_ok) code = c.socket->connect(hostname, port, timeoutMs);
    if (code == E_ok) {
        c.adapter.reset(new OrviRpcAdapterTcp(logger_));
        code = c.adapter->attachAsClient(c.socket.get(), &set_, connection_, verbose_);
        if (code == E_ok) code = c.adapter->handshakeClient(errorResponse, timeoutMs);
    }
    if (code == E_ok) {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        // Another thread may have connected the same key meanwhile.
        if (connections_.count(key)) {
            code = E_already_connected;
        } else {
            set_.add(c.socket.get());
            connections_.emplace(key, std::move(c));
        }
    }
    if (code != E_ok) {
        if (c.socket && c.socket->isConnected()) c.socket->close();
        c.adapter.reset();
        c.socket.reset();
    } else {
        set_.stopWaitForEvent();
    }
    if (verbose_) logger_.orviLogInfo(kConnectLeaveLog, orviErrorCodeName(code));
    return code;
}

OrviErrorCode OrviServiceClient::disconnectService(const std::string& hostname, uint16_t port) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        auto it = connections_.find(keyOf(hostname, port));
        if (it == connections_.end()) return E_not_connected;
        it->second.disconnectRequested = true;
    }
    // The worker closes it; until it has, the key still answers E_already_connected.
    set_.stopWaitForEvent();
    return E_ok;
}

void OrviServiceClient::processEvents() {
    if (verbose_) logger_.orviLogInfo("OrviServiceClient::processEvents() enter\n");
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Walks the keys present now: a message handled here may connect (same thread) and so
    // add to the table while it is walked.
    std::vector<std::string> keys;
    for (const auto& entry : connections_) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        auto it = connections_.find(key);
        if (it == connections_.end()) continue;
        Connection& c = it->second;
        OrviRpcAdapterTcp& a = *c.adapter;
        bool answered = false;
        if (c.disconnectRequested && a.isConnected()) {
            c.socket->close();
            a.setState(OrviRpcAdapterTcp::closed);
        }
        if (a.isConnected()) {
            OrviErrorCode code = c.socket->sendReceive();
            if (code == E_ok) {
                a.handleIncomingMessages();
            } else if (code == E_not_connected || code == E_socket_error) {
                if (c.socket->isConnected()) c.socket->close();
                a.setState(OrviRpcAdapterTcp::closed);
                a.failPendingRequests();
                answered = true;
            }
        } else {
            a.failPendingRequests();
            answered = true;
        }
        if (a.isConnected() && c.socket->isConnected()) continue;
        if (verbose_) logger_.orviLogInfo("%s", kRemovingLog);
        if (!answered) a.failPendingRequests();
        if (c.socket->isConnected()) c.socket->close();
        a.setState(OrviRpcAdapterTcp::closed);
        c.adapter.reset();
        set_.remove(c.socket.get());
        c.socket.reset();
        connections_.erase(it);
    }
    if (verbose_) logger_.orviLogInfo("OrviServiceClient::processEvents(): leave\n");
}

void OrviServiceClient::waitForEvent() {
    if (verbose_) logger_.orviLogInfo("OrviServiceClient::waitForEvent() enter\n");
    set_.waitForEvent(OrviTcpSocketSet::kNoTimeLimit);
    if (verbose_) logger_.orviLogInfo("OrviServiceClient::waitForEvent() leave\n");
}

void OrviServiceClient::stopWaitForEvent() {
    if (verbose_) logger_.orviLogInfo("OrviServiceClient::stopWaitForEvent()\n");
    set_.stopWaitForEvent();
}

}  // namespace impl
}  // namespace orvi
