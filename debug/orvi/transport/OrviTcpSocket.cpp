#include "debug/orvi/transport/OrviTcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "debug/orvi/transport/OrviTcpLimits.h"
#include "host/OwnListeners.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
constexpr size_t kReceiveChunk = 4096;

// Messages are small and answered one by one: without this, a second small frame waits for
// the acknowledgement of the first (up to the peer's delayed-acknowledgement time).
void setNoDelay(int handle) {
    int one = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

uint64_t nowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
}  // namespace

OrviErrorCode mapSocketError(int hostError) {
    switch (hostError) {
        case ETIMEDOUT:
            return E_timeout;
        case ECONNREFUSED:
            return E_connection_refused;
        default:
            return E_socket_error;
    }
}

OrviTcpSocket::OrviTcpSocket(const OrviLogger& logger, uint32_t verbose)
    : logger_(logger),
      verbose_(verbose),
      receiveLimit_(kReceiveBufferLimit),
      sendQueueLimit_(kSendBufferLimit),
      lastActivityMs_(nowMs()) {}

OrviTcpSocket::OrviTcpSocket(const OrviLogger& logger, uint32_t verbose, int handle,
                             const uint8_t peerAddress[4], uint16_t peerPort)
    : peerPort_(peerPort),
      connected_(true),
      logger_(logger),
      verbose_(verbose),
      handle_(handle),
      receiveLimit_(kReceiveBufferLimit),
      sendQueueLimit_(kSendBufferLimit),
      lastActivityMs_(nowMs()) {
    std::memcpy(peerAddress_, peerAddress, 4);
}

OrviTcpSocket::~OrviTcpSocket() {
    int h = handle_.exchange(-1);
    if (h < 0) return;
    if (listening_) OwnListeners::remove(h);
    ::close(h);
}

OrviErrorCode OrviTcpSocket::create() {
    std::lock_guard<std::mutex> guard(handleMutex_);
    if (handle_.load() >= 0)
        throw OrviInternalError("OrviTcpSocket::create(): Socket was already created.");
    int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (h < 0) {
        lastHostError_ = errno;
        return mapSocketError(errno);
    }
    setNoDelay(h);
    handle_.store(h);
    interestChanged();
    return E_ok;
}

OrviErrorCode OrviTcpSocket::bindAndListen(uint16_t minPort, uint16_t maxPort, bool allowRemote) {
    int h = handle_.load();
    if (h < 0) throw OrviInternalError("OrviTcpSocket::bindAndListen(): Socket not yet created.");
    if (minPort == 0 || maxPort < minPort)
        throw OrviInternalError("OrviTcpSocket::bindAndListen(): Invalid ports specified");
    // Lets a restarted server take a port whose old connections linger in TIME_WAIT; a port
    // another socket listens on still fails to bind, so the search moves on.
    int one = 1;
    ::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(allowRemote ? INADDR_ANY : INADDR_LOOPBACK);
    bool listening = false;
    // An unsigned counter so that a range ending at 65535 ends instead of wrapping.
    for (uint32_t port = minPort; port <= maxPort && !listening; ++port) {
        address.sin_port = htons(uint16_t(port));
        if (::bind(h, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) return mapSocketError(errno);
            continue;
        }
        if (::listen(h, 10) == 0) {
            listening = true;
            break;
        }
        if (errno != EADDRINUSE) return mapSocketError(errno);
        // Another socket bound the same port at the same moment and listened first. A bound
        // socket cannot be bound again, so the search goes on with a fresh one.
        int fresh = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fresh < 0) return mapSocketError(errno);
        setNoDelay(fresh);
        ::setsockopt(fresh, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        {
            std::lock_guard<std::mutex> guard(handleMutex_);
            ::close(handle_.exchange(fresh));
        }
        interestChanged();
        h = fresh;
    }
    if (!listening) return E_socket_error;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(h, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return mapSocketError(errno);
    localPort_ = ntohs(local.sin_port);
    listening_ = true;
    OwnListeners::add(h);
    interestChanged();
    return E_ok;
}

OrviTcpSocket::ListenResult OrviTcpSocket::bindAndListenAt(uint32_t address, uint16_t minPort,
                                                           uint16_t maxPort) {
    int h = handle_.load();
    if (h < 0) throw OrviInternalError("OrviTcpSocket::bindAndListenAt(): Socket not yet created.");
    int one = 1;
    ::setsockopt(h, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    for (uint32_t port = minPort; port <= maxPort; ++port) {
        local.sin_port = htons(uint16_t(port));
        if (::bind(h, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            lastHostError_ = errno;
            if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) return ListenResult::bindFailed;
            continue;
        }
        if (::listen(h, SOMAXCONN) == 0) {
            localPort_ = uint16_t(port);
            listening_ = true;
            OwnListeners::add(h);
            return ListenResult::listening;
        }
        lastHostError_ = errno;
        if (errno != EADDRINUSE) return ListenResult::listenFailed;
        // Another socket took the port between our bind and listen; a bound socket cannot be
        // bound again, so the search goes on with a fresh one.
        int fresh = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fresh < 0) {
            lastHostError_ = errno;
            return ListenResult::bindFailed;
        }
        setNoDelay(fresh);
        ::setsockopt(fresh, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        {
            std::lock_guard<std::mutex> guard(handleMutex_);
            ::close(handle_.exchange(fresh));
        }
        interestChanged();
        h = fresh;
    }
    return ListenResult::noFreePort;
}

std::unique_ptr<OrviTcpSocket> OrviTcpSocket::accept() {
    if (!listening_)
        throw OrviInternalError(
            "OrviTcpSocket::accept(): Socket must be a server socket (call bindAndListen() before "
            "accepting connections).");
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int h;
    do {
        h = ::accept4(handle_.load(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (h < 0 && errno == EINTR);
    if (h < 0) {
        lastHostError_ = errno;
        return nullptr;
    }
    setNoDelay(h);
    uint8_t address[4];
    std::memcpy(address, &peer.sin_addr.s_addr, 4);
    return std::unique_ptr<OrviTcpSocket>(
        new OrviTcpSocket(logger_, verbose_.load(), h, address, ntohs(peer.sin_port)));
}

OrviErrorCode OrviTcpSocket::connect(const std::string& hostname, uint16_t port,
                                     uint32_t timeoutMs) {
    int h = handle_.load();
    if (h < 0) throw OrviInternalError("OrviTcpSocket::connect(): Socket not yet created.");
    if (connected_.load())
        throw OrviInternalError("OrviTcpSocket::connect(): Socket already connected.");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostname.c_str(), nullptr, &hints, &found) != 0 || !found) {
        lastHostError_ = errno;
        if (found) ::freeaddrinfo(found);
        return E_socket_error;
    }
    sockaddr_in address;
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(port);
    if (::connect(h, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        connected_.store(true);
        return E_ok;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        lastHostError_ = errno;
        return mapSocketError(errno);
    }
    const uint64_t start = nowMs();
    for (;;) {
        uint64_t elapsed = nowMs() - start;
        if (elapsed >= timeoutMs) return E_timeout;
        pollfd p{h, POLLOUT, 0};
        int n = ::poll(&p, 1, int(timeoutMs - elapsed));
        if (n > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(h, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                return mapSocketError(errno);
            if (error) {
                lastHostError_ = error;
                return mapSocketError(error);
            }
            connected_.store(true);
            return E_ok;
        }
        if (n < 0 && errno != EINTR) return mapSocketError(errno);
    }
}

OrviErrorCode OrviTcpSocket::setNonBlocking() {
    std::lock_guard<std::mutex> guard(handleMutex_);
    int h = handle_.load();
    if (h < 0) return E_socket_error;
    int flags = ::fcntl(h, F_GETFL, 0);
    if (flags < 0 || ::fcntl(h, F_SETFL, flags | O_NONBLOCK) != 0) return E_socket_error;
    return E_ok;
}

void OrviTcpSocketChanges::note(OrviTcpSocket* socket) {
    std::lock_guard<std::mutex> guard(mutex);
    if (open && std::find(changed.begin(), changed.end(), socket) == changed.end())
        changed.push_back(socket);
}

void OrviTcpSocket::interestChanged() {
    std::lock_guard<std::mutex> guard(watchMutex_);
    for (const auto& changes : watchers_) changes->note(this);
}

void OrviTcpSocket::watch(const std::shared_ptr<OrviTcpSocketChanges>& changes) {
    std::lock_guard<std::mutex> guard(watchMutex_);
    // Sets that ended without letting go are dropped here.
    watchers_.erase(std::remove_if(watchers_.begin(), watchers_.end(),
                                   [](const std::shared_ptr<OrviTcpSocketChanges>& c) {
                                       std::lock_guard<std::mutex> g(c->mutex);
                                       return !c->open;
                                   }),
                    watchers_.end());
    if (std::find(watchers_.begin(), watchers_.end(), changes) == watchers_.end())
        watchers_.push_back(changes);
}

void OrviTcpSocket::unwatch(const OrviTcpSocketChanges* changes) {
    std::lock_guard<std::mutex> guard(watchMutex_);
    watchers_.erase(std::remove_if(watchers_.begin(), watchers_.end(),
                                   [changes](const std::shared_ptr<OrviTcpSocketChanges>& c) {
                                       return c.get() == changes;
                                   }),
                    watchers_.end());
}

OrviErrorCode OrviTcpSocket::close() {
    std::lock_guard<std::mutex> guard(handleMutex_);
    return closeLocked();
}

OrviErrorCode OrviTcpSocket::closeLocked() {
    if (verbose_ > 2) logger_.orviLogInfo("OrviTcpSocket::close()\n");
    int h = handle_.exchange(-1);
    if (h < 0) return E_socket_error;
    if (listening_) OwnListeners::remove(h);
    OrviErrorCode code = ::close(h) == 0 ? E_ok : mapSocketError(errno);
    connected_.store(false);
    interestChanged();
    return code;
}

void OrviTcpSocket::shutdown(bool receiveToo) {
    std::lock_guard<std::mutex> guard(handleMutex_);
    int h = handle_.load();
    if (h >= 0) ::shutdown(h, receiveToo ? SHUT_RDWR : SHUT_WR);
}

void OrviTcpSocket::setReceiveLimit(size_t limit) {
    receiveLimit_ = std::min(limit, kReceiveBufferLimit);
}

void OrviTcpSocket::setSendQueueLimit(size_t bytes) {
    sendQueueLimit_ = std::min(bytes, kSendBufferLimit);
}

size_t OrviTcpSocket::getNumberOfPendingSendBytes() const { return sendBytes_.load(); }

bool OrviTcpSocket::appendToSendBuffer(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(sendMutex_);
    if (!sendBuffer_.empty() && sendBuffer_.size() + bytes.size() > sendQueueLimit_.load())
        return false;
    sendBuffer_ += bytes;
    sendBytes_ = sendBuffer_.size();
    interestChanged();
    return true;
}

bool OrviTcpSocket::appendToSendBuffer(const void* head, size_t headSize, const void* body,
                                       size_t bodySize, size_t limit) {
    std::lock_guard<std::mutex> guard(sendMutex_);
    const size_t size = headSize + bodySize;
    if (size > kSendBufferLimit) return false;
    if (!sendBuffer_.empty() && sendBuffer_.size() + size > std::min(limit, kSendBufferLimit))
        return false;
    sendBuffer_.append(static_cast<const char*>(head), headSize);
    sendBuffer_.append(static_cast<const char*>(body), bodySize);
    sendBytes_ = sendBuffer_.size();
    interestChanged();
    return true;
}

OrviErrorCode OrviTcpSocket::sendPendingData() {
    if (!connected_.load()) {
        if (verbose_ > 2)
            logger_.orviLogInfo("OrviTcpSocket::sendPendingData(): E_not_connected\n");
        return E_not_connected;
    }
    std::lock_guard<std::mutex> guard(sendMutex_);
    if (sendBuffer_.empty()) return E_ok;
    ssize_t sent;
    int error = 0;
    {
        std::lock_guard<std::mutex> handleGuard(handleMutex_);
        int h = handle_.load();
        if (h < 0) return E_not_connected;
        do {
            sent = ::send(h, sendBuffer_.data(), sendBuffer_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) error = errno;
    }
    if (verbose_ > 2)
        logger_.orviLogInfo(
            "OrviTcpSocket::sendPendingData(): send() numBytes=%d, getLastError()=%d\n", int(sent),
            error);
    if (sent < 0) {
        if (error == EAGAIN || error == EWOULDBLOCK) return E_ok;
        // EPIPE, ECONNRESET and the like: nothing queued can reach the peer any more. The
        // buffer is given back now, and stopping both directions wakes the owner's wait, whose
        // next sendReceive closes.
        lastHostError_ = error;
        sendFailed_ = true;
        std::string().swap(sendBuffer_);
        sendBytes_ = 0;
        interestChanged();
        {
            std::lock_guard<std::mutex> handleGuard(handleMutex_);
            int h = handle_.load();
            if (h >= 0) ::shutdown(h, SHUT_RDWR);
        }
        return mapSocketError(error);
    }
    if (sent > 0) lastActivityMs_ = nowMs();
    sendBuffer_.erase(0, size_t(sent));
    sendBytes_ = sendBuffer_.size();
    interestChanged();
    return E_ok;
}

OrviErrorCode OrviTcpSocket::sendReceive() {
    OrviErrorCode code = sendFailed_.load() ? E_socket_error : sendPendingData();
    if (code != E_ok) {
        // Before the receive that would see the end: the connection is over either way.
        if (code != E_not_connected && hasHandle()) close();
        return code;
    }
    bool closeNow = false;
    OrviErrorCode result = E_ok;
    if (!isReceivePaused()) {
        std::lock_guard<std::mutex> guard(receiveMutex_);
        char chunk[kReceiveChunk];
        for (;;) {
            // A full buffer is left to the reader first; the host keeps the rest meanwhile.
            const size_t limit = receiveLimit_.load();
            size_t room = limit - std::min(limit, receiveBuffer_.size());
            if (room == 0) break;
            ssize_t n;
            int error = 0;
            {
                std::lock_guard<std::mutex> handleGuard(handleMutex_);
                int h = handle_.load();
                if (h < 0) return E_not_connected;
                do {
                    n = ::recv(h, chunk, std::min(room, sizeof chunk), MSG_DONTWAIT);
                } while (n < 0 && errno == EINTR);
                if (n < 0) error = errno;
            }
            if (verbose_ > 2)
                logger_.orviLogInfo(
                    "OrviTcpSocket::sendReceive(): recv() numBytes=%d, getLastError()=%d\n", int(n),
                    error);
            if (n < 0) {
                if (error == EAGAIN || error == EWOULDBLOCK) break;
                lastHostError_ = error;
                if (error == ECONNABORTED) {
                    if (verbose_ > 2)
                        logger_.orviLogInfo(
                            "OrviTcpSocket::sendReceive(): Connection aborted. Closing socket.\n");
                    closeNow = true;
                    result = E_socket_error;
                } else if (error == ECONNRESET) {
                    if (verbose_ > 2)
                        logger_.orviLogInfo(
                            "OrviTcpSocket::sendReceive(): Peer closed connection on error "
                            "WSAECONNRESET. "
                            "Closing our side as well.\n");
                    closeNow = true;
                    result = E_socket_error;
                } else {
                    result = mapSocketError(error);
                }
                break;
            }
            if (n == 0 && keepOpenAfterPeerEnd_.load()) {
                // Half closed: what arrived before the end is still to be answered.
                peerEndedMs_ = nowMs();
                peerEnded_ = true;
                interestChanged();
                break;
            }
            if (n == 0) {
                if (verbose_ > 2)
                    logger_.orviLogInfo(
                        "OrviTcpSocket::sendReceive(): Read 0 bytes: Peer closed connection. "
                        "Closing our side "
                        "as well.\n");
                closeNow = true;
                break;
            }
            const uint64_t now = nowMs();
            lastActivityMs_ = now;
            ReceiveStep& step =
                recentReceives_[now / kRecentReceiveStepMs % std::size(recentReceives_)];
            if (step.step != now / kRecentReceiveStepMs) step = {now / kRecentReceiveStepMs, 0};
            step.bytes += size_t(n);
            receiveBuffer_.append(chunk, size_t(n));
            if (size_t(n) < sizeof chunk) break;
        }
    }
    if (closeNow) close();
    return result;
}

std::string OrviTcpSocket::peekPendingReceivedData() const {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    return receiveBuffer_;
}

std::string OrviTcpSocket::peekPendingReceivedData(size_t max) const {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    return receiveBuffer_.substr(0, max);
}

void OrviTcpSocket::consumeReceivedData(size_t count) {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    receiveBuffer_.erase(0, std::min(count, receiveBuffer_.size()));
}

size_t OrviTcpSocket::getNumberOfReceivedBytes() const {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    return receiveBuffer_.size();
}

std::string OrviTcpSocket::takeReceivedFront(size_t count) {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    std::string front;
    if (count >= receiveBuffer_.size()) {
        front.swap(receiveBuffer_);
    } else {
        front = receiveBuffer_.substr(0, count);
        receiveBuffer_.erase(0, count);
    }
    return front;
}

void OrviTcpSocket::putBackReceivedFront(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    receiveBuffer_.insert(0, bytes);
}

void OrviTcpSocket::reserveReceiveBuffer(size_t bytes) {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    if (receiveBuffer_.capacity() < bytes)
        receiveBuffer_.reserve(std::min(bytes, receiveLimit_.load()));
}

size_t OrviTcpSocket::takeReceivedData(void* out, size_t max) {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    const size_t n = std::min(max, receiveBuffer_.size());
    std::memcpy(out, receiveBuffer_.data(), n);
    receiveBuffer_.erase(0, n);
    return n;
}

bool OrviTcpSocket::receivedDataContains(const std::string& text) const {
    std::lock_guard<std::mutex> guard(receiveMutex_);
    return receiveBuffer_.find(text) != std::string::npos;
}

uint64_t OrviTcpSocket::idleMs() const {
    const uint64_t now = nowMs(), last = lastActivityMs_.load();
    return now > last ? now - last : 0;
}

size_t OrviTcpSocket::bytesReceivedWithinMs(uint64_t ms) const {
    const uint64_t now = nowMs() / kRecentReceiveStepMs;
    const uint64_t steps = std::min<uint64_t>(
        std::size(recentReceives_), (ms + kRecentReceiveStepMs - 1) / kRecentReceiveStepMs);
    std::lock_guard<std::mutex> guard(receiveMutex_);
    size_t bytes = 0;
    for (const ReceiveStep& step : recentReceives_)
        if (step.step <= now && now - step.step < steps) bytes += step.bytes;
    return bytes;
}

uint64_t OrviTcpSocket::msSincePeerEnded() const {
    if (!peerEnded_.load()) return 0;
    const uint64_t now = nowMs(), then = peerEndedMs_.load();
    return now > then ? now - then : 0;
}

std::string OrviTcpSocket::peerAddressText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", peerAddress_[0], peerAddress_[1],
                  peerAddress_[2], peerAddress_[3], int(peerPort_));
    return text;
}

}  // namespace impl
}  // namespace orvi
