#include "remote/skiv/TCPIPConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "protocol/orvi/OrviLogger.h"
#include "remote/skiv/SKIVCommLog.h"

using orvi::impl::OrviTcpSocket;
using orvi::r0master::E_ok;
using orvi::r0master::OrviErrorCode;

namespace {
// The socket layer logs nothing at verbosity 0; the transport writes its own comm log.
const orvi::r0master::OrviLogger& socketLogger() {
    static const orvi::r0master::OrviLogger logger("SKIVComm");
    return logger;
}

std::atomic<int> g_channelIdCounter{0};

// The socket layer holds at most this much before the connection takes it over.
constexpr size_t kSocketReceiveChunk = 256 * 1024;
// Connect time-out of an outgoing connection (the receive time-out of the protocol).
constexpr uint32_t kConnectTimeoutMs = 30000;

bool isLoopbackPeer(const OrviTcpSocket& socket) {
    return socket.peerAddressText().compare(0, 4, "127.") == 0;
}

uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

TCPIPConnection::TCPIPConnection(std::unique_ptr<OrviTcpSocket> socket, int port, std::string host,
                                 int channelId, bool peerLoopback)
    : m_socket(std::move(socket)),
      m_port(port),
      m_host(std::move(host)),
      m_channelId(channelId),
      m_peerLoopback(peerLoopback) {}

TCPIPConnection::~TCPIPConnection() = default;

TCPIPConnection::ReceiveBuffer::~ReceiveBuffer() { release(); }

void TCPIPConnection::ReceiveBuffer::release() {
    if (m_mapped)
        ::munmap(m_data, size());
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mapped = false;
}

void TCPIPConnection::ReceiveBuffer::grow(size_t n, size_t keep) {
    if (n <= size()) return;
    // Mapped from a page on: the heap would keep such blocks once they are freed.
    constexpr size_t kMapFrom = 64 * 1024;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    uint8_t* grown;
    bool mapped = n >= kMapFrom;
    if (mapped) {
        n = (n + page - 1) / page * page;
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        grown = static_cast<uint8_t*>(p);
    } else {
        grown = static_cast<uint8_t*>(std::malloc(n));
        if (!grown) throw std::bad_alloc();
    }
    if (keep) std::memcpy(grown, m_data, std::min(keep, size()));
    release();
    m_data = grown;
    m_size = n;
    m_mapped = mapped;
}

bool TCPIPConnection::getInetAddress(const char* host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (!host || ::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_in in;
    std::memcpy(&in, found->ai_addr, sizeof in);
    ::freeaddrinfo(found);
    // The all-ones address marks a failed resolution.
    if (in.sin_addr.s_addr == INADDR_NONE) return false;
    address = in.sin_addr.s_addr;
    return true;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::createListener(const char* address, int startPort,
                                                                 int endPort) {
    std::unique_ptr<OrviTcpSocket> socket(new OrviTcpSocket(socketLogger(), 0));
    if (socket->create() != E_ok) {
        CommLog::errorCode(socket->getLastHostError(), "Allocating socket failed!");
        return nullptr;
    }
    uint32_t inet = 0;
    if (!getInetAddress(address, inet)) {
        CommLog::error(1, "Could not resolve address of host: %s", address ? address : "");
        return nullptr;
    }
    const int first = std::max(startPort, 1);
    const int last = std::min(endPort, 65535);
    using Result = OrviTcpSocket::ListenResult;
    Result result = Result::noFreePort;
    if (first <= last) result = socket->bindAndListenAt(inet, uint16_t(first), uint16_t(last));
    switch (result) {
        case Result::listening:
            break;
        case Result::bindFailed:
            CommLog::errorCode(socket->getLastHostError(), "Binding socket failed");
            return nullptr;
        case Result::listenFailed:
            CommLog::errorCode(socket->getLastHostError(), "listen on socket failed");
            return nullptr;
        case Result::noFreePort:
            CommLog::errorCode(socket->getLastHostError(),
                               "Failed to connect to any port in range");
            return nullptr;
    }
    if (socket->setNonBlocking() != E_ok) {
        CommLog::errorCode(socket->getLastHostError(), "listen on socket failed");
        return nullptr;
    }
    const int port = socket->getLocalPort();
    return std::unique_ptr<TCPIPConnection>(
        new TCPIPConnection(std::move(socket), port, "localhost", 0, false));
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::accept() {
    std::unique_ptr<OrviTcpSocket> socket = m_socket->accept();
    if (!socket) {
        const int error = m_socket->getLastHostError();
        if (error != EAGAIN && error != EWOULDBLOCK)
            CommLog::errorCode(error, "accept on socket failed");
        return nullptr;
    }
    socket->setNonBlocking();
    socket->setReceiveLimit(kSocketReceiveChunk);
    socket->setSendBacklogLimit(kSendBacklogBytes);
    const int sendBuffer = kHostSendBuffer;
    ::setsockopt(socket->getHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const bool loopback = isLoopbackPeer(*socket);
    const int id = ++g_channelIdCounter;
    std::unique_ptr<TCPIPConnection> c(
        new TCPIPConnection(std::move(socket), m_port.load(), m_host, id, loopback));
    return c;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::connect(const char* host, int port) {
    std::unique_ptr<OrviTcpSocket> socket(new OrviTcpSocket(socketLogger(), 0));
    if (socket->create() != E_ok) {
        CommLog::errorCode(socket->getLastHostError(), "Allocating socket failed!");
        return nullptr;
    }
    uint32_t inet = 0;
    if (!getInetAddress(host, inet)) {
        CommLog::error("getInetAddress(server.c_str(), source_sin.sin_addr.s_addr) failed");
        return nullptr;
    }
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &inet, text, sizeof text);
    if (port <= 0 || port > 65535 ||
        socket->connect(text, uint16_t(port), kConnectTimeoutMs) != E_ok)
        return nullptr;
    socket->setNonBlocking();
    socket->setReceiveLimit(kSocketReceiveChunk);
    const bool loopback = (ntohl(inet) >> 24) == 127;
    std::unique_ptr<TCPIPConnection> c(
        new TCPIPConnection(std::move(socket), port, host, 0, loopback));
    return c;
}

void TCPIPConnection::wakeReceiver() const {
    if (orvi::impl::OrviTcpSocketSet* set = m_wakeSet.load()) set->stopWaitForEvent();
}

bool TCPIPConnection::sendMessage(const MessageBuffer& message) {
    std::lock_guard<std::mutex> guard(m_sendMutex);
    if (!isOpen() || !m_socket->isConnected() || m_overflowed.load()) return false;
    uint8_t head[4];
    const uint32_t n = uint32_t(message.length());
    for (int i = 0; i < 4; ++i) head[i] = uint8_t(n >> (8 * i));
    if (!m_socket->appendToSendBuffer(head, 4, message.data(), n, kSendBufferLimit)) {
        // Once: the receiver drops what the peer still asked for and frees the channel.
        m_overflowed = true;
        CommLog::error(1, "peer does not read, closing channel id = %d", m_channelId);
        m_socket->shutdown(true);
        wakeReceiver();
        return false;
    }
    const OrviErrorCode code = m_socket->sendPendingData();
    if (code != E_ok) {
        CommLog::errorCode(1, m_socket->getLastHostError(), "error during send, %d",
                           m_socket->getLastHostError());
        return false;
    }
    if (m_socket->hasPendingSendData()) wakeReceiver();
    return true;
}

bool TCPIPConnection::isSendBacklogged() const { return m_socket->isSendBacklogged(); }

std::chrono::steady_clock::time_point TCPIPConnection::noteSendBacklog(
    std::chrono::steady_clock::time_point now) {
    const size_t pending = m_socket->getNumberOfPendingSendBytes();
    if (!m_socket->isSendBacklogged())
        m_stalledSince = {};
    else if (m_stalledSince == std::chrono::steady_clock::time_point{} || pending < m_backlogSeen)
        m_stalledSince = now;  // backlogged from now, or the peer took some
    m_backlogSeen = pending;
    return m_stalledSince;
}

bool TCPIPConnection::fill() {
    if (!m_socket->isConnected()) return true;  // what is left is handed out, then the end
    if (m_socket->sendPendingData() != E_ok) {
        CommLog::errorCode(1, m_socket->getLastHostError(), "error during send, %d",
                           m_socket->getLastHostError());
        return false;
    }
    if (m_socket->sendReceive() != E_ok) {
        CommLog::errorCode(1, m_socket->getLastHostError(), "recv on connection failed, %d",
                           m_socket->getLastHostError());
        return false;
    }
    return true;
}

bool TCPIPConnection::makeRoom() {
    if (m_recvBegin == m_recvEnd) {
        m_recvBegin = m_recvEnd = 0;
        // What a large frame needed is given back once it has been handed out.
        if (m_recvBuffer.size() > kInitialReceiveBuffer) m_recvBuffer.release();
    }
    if (m_recvEnd == m_recvBuffer.size() && m_recvBegin > 0) {
        std::memmove(m_recvBuffer.data(), m_recvBuffer.data() + m_recvBegin,
                     m_recvEnd - m_recvBegin);
        m_recvEnd -= m_recvBegin;
        m_recvBegin = 0;
    }
    if (m_recvEnd < m_recvBuffer.size()) return true;
    if (m_recvBuffer.size() >= kInitialReceiveBuffer) return false;
    m_recvBuffer.grow(
        std::min(std::max(kMinReceiveBuffer, 2 * m_recvBuffer.size()), kInitialReceiveBuffer),
        m_recvEnd);
    return true;
}

size_t TCPIPConnection::takeIn() {
    // Nothing is waiting: an idle connection keeps no buffer.
    if (m_socket->getNumberOfReceivedBytes() == 0) {
        if (m_recvBegin == m_recvEnd && m_recvBuffer.size() > kMinReceiveBuffer) {
            m_recvBegin = m_recvEnd = 0;
            m_recvBuffer.release();
        }
        return 0;
    }
    if (!makeRoom()) return 0;
    const size_t n = m_socket->takeReceivedData(m_recvBuffer.data() + m_recvEnd,
                                                m_recvBuffer.size() - m_recvEnd);
    m_recvEnd += n;
    return n;
}

TCPIPConnection::ReceiveStatus TCPIPConnection::receiveMessage(MessageBuffer& message) {
    for (;;) {
        const size_t have = m_recvEnd - m_recvBegin;
        if (have >= 4) {
            const uint32_t n = loadU32(m_recvBuffer.data() + m_recvBegin);
            if (n > kMaxFrameLength) {
                CommLog::error(1, "frame of %u bytes refused on channel id = %d", n, m_channelId);
                return ReceiveStatus::failed;
            }
            if (have >= size_t(n) + 4) {
                message.assign(m_recvBuffer.data() + m_recvBegin + 4, n, true, false);
                m_recvBegin += size_t(n) + 4;
                m_partialSince = {};
                return ReceiveStatus::message;
            }
            if (size_t(n) + 4 > m_recvBuffer.size() - m_recvBegin) {
                // Room for the whole frame at the start of the buffer (given back once the
                // frame has been handed out and nothing follows it).
                std::memmove(m_recvBuffer.data(), m_recvBuffer.data() + m_recvBegin, have);
                m_recvBegin = 0;
                m_recvEnd = have;
                if (size_t(n) + 4 > m_recvBuffer.size()) m_recvBuffer.grow(size_t(n) + 4, have);
            }
        }
        if (takeIn()) continue;
        if (!m_socket->isConnected()) {
            CommLog::info(2, "recv returned 0 size, client closed gracefully");
            return ReceiveStatus::failed;
        }
        if (m_recvEnd == m_recvBegin)
            m_partialSince = {};
        else if (m_partialSince == std::chrono::steady_clock::time_point{})
            m_partialSince = std::chrono::steady_clock::now();
        return ReceiveStatus::incomplete;
    }
}

void TCPIPConnection::logFrameTimeout() const {
    CommLog::errorCode(1, ETIMEDOUT, "recv on connection failed, %d", ETIMEDOUT);
}

void TCPIPConnection::shutdown() {
    if (m_port.exchange(0) != 0) m_socket->shutdown(true);
}

void TCPIPConnection::shutdownSend() {
    if (m_port.exchange(0) != 0) m_socket->shutdown(false);
}

void TCPIPConnection::close() {
    m_port = 0;
    if (m_socket->hasHandle()) m_socket->close();
}

bool TCPIPConnection::hasPendingSendData() const { return m_socket->hasPendingSendData(); }

bool TCPIPConnection::isConnected() const { return m_socket->isConnected(); }
