/*
 * Manages the life of one TCP connection: attaching its socket as client or server, timing the
 * handshake, unfinished messages and the closing phase, and limiting the memory of large incoming
 * frames. A server starts in the handshaking state; beginEnding starts a linger period, and
 * repeated calls of continueEnding then drain the socket until it closes. The timers belong to the
 * connection, but the frame budget is one atomic counter for all server connections. The free
 * functions near the end decide whether HTTP Host and Origin values name the local machine.
 */
#include "debug/orvi/transport/OrviRpcAdapterTcp.h"

#include <arpa/inet.h>

#include <chrono>

#include "debug/orvi/transport/OrviRpcTexts.h"
#include "debug/orvi/transport/OrviTcpLimits.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
// The steady clock does not follow changes of the system time, so the differences taken below stay
// valid.
uint64_t nowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The bytes of large frames all server connections hold while they arrive.
std::atomic<size_t> g_heldFrameBytes{0};
}  // namespace

OrviRpcAdapterTcp::OrviRpcAdapterTcp(const OrviLogger& logger)
    : logger_(logger), handshakeTimeoutMs_(kServerHandshakeTimeoutMs) {}

OrviRpcAdapterTcp::~OrviRpcAdapterTcp() {
    // Returns this connection's share to the common counter; otherwise the budget of the others
    // would stay smaller for good.
    holdBufferedFrameBytes(0);
    // All ones means that no channel is registered.
    if (connection_ && channelId_ != ~uint64_t(0)) {
        // An exception that left the destructor would end the program, so it is logged instead.
        try {
            connection_->unregisterChannel(channelId_);
        } catch (const std::exception& e) {
            logger_.orviLogError("OrviRpcAdapterTcp::~OrviRpcAdapterTcp(): %s\n", e.what());
        }
    }
}

void* OrviRpcAdapterTcp::obtainInterface(uint64_t, const std::string&) {
    throw OrviErrorExceptionString(E_function_not_supported_by_instance,
                                   rpctext::kObtainInterfaceNotSupported, std::string());
}

OrviErrorCode OrviRpcAdapterTcp::attachAsClient(OrviTcpSocket* socket, OrviTcpSocketSet* socketSet,
                                                OrviConnectionInterface* connection,
                                                uint32_t verbose) {
    return attach(socket, socketSet, connection, verbose, roleClient);
}

OrviErrorCode OrviRpcAdapterTcp::attachAsServer(OrviTcpSocket* socket, OrviTcpSocketSet* socketSet,
                                                OrviConnectionInterface* connection,
                                                uint32_t verbose) {
    return attach(socket, socketSet, connection, verbose, roleServer);
}

OrviErrorCode OrviRpcAdapterTcp::attach(OrviTcpSocket* socket, OrviTcpSocketSet* socketSet,
                                        OrviConnectionInterface* connection, uint32_t verbose,
                                        Role role) {
    verbose_ = verbose;
    // Refused before the socket, connection or role is stored, and before a channel is registered.
    if (!socket || !socket->isConnected()) return E_socket_error;
    socket_ = socket;
    socketSet_ = socketSet;
    connection_ = connection;
    receiver_ = connection ? connection->getOrviInterface() : nullptr;
    if (connection) channelId_ = connection->registerChannel(this);
    role_ = role;
    if (role == roleServer) {
        state_ = handshaking;
        handshakeStartMs_ = nowMs();
        // Until the handshake is accepted only a header is expected.
        socket_->setReceiveLimit(kMaxHeaderBytes + 1);
    }
    return E_ok;
}

// All ones means that no deadline applies: for a client, and for a server once it has left the
// handshaking state.
uint32_t OrviRpcAdapterTcp::handshakeTimeLeftMs() const {
    if (role_ != roleServer || state_ != handshaking) return ~uint32_t(0);
    uint64_t elapsed = nowMs() - handshakeStartMs_;
    return elapsed >= handshakeTimeoutMs_ ? 0 : uint32_t(handshakeTimeoutMs_ - elapsed);
}

uint32_t OrviRpcAdapterTcp::endingTimeLeftMs() const {
    if (!ending_) return ~uint32_t(0);
    uint64_t elapsed = nowMs() - endingStartMs_;
    return elapsed >= kServerLingerMs ? 0 : uint32_t(kServerLingerMs - elapsed);
}

uint64_t OrviRpcAdapterTcp::unfinishedMessageMs() const {
    if (!unfinishedSinceMs_) return 0;
    const uint64_t now = nowMs();
    return now > unfinishedSinceMs_ ? now - unfinishedSinceMs_ : 0;
}

// The clock starts with the first bytes of a message and restarts only when a message was taken.
// Bytes at 1000 ms and more at 1500 ms leave the start at 1000, so a slow trickle does not extend
// the time.
void OrviRpcAdapterTcp::noteUnfinishedMessage(bool messageTaken) {
    const bool unfinished =
        socket_ && socket_->getNumberOfReceivedBytes() != 0 && !unreadMessages_ && !heldBack_;
    if (!unfinished)
        unfinishedSinceMs_ = 0;
    else if (messageTaken || !unfinishedSinceMs_)
        unfinishedSinceMs_ = nowMs();
}

void OrviRpcAdapterTcp::beginEnding() {
    // A repeated call keeps the first start time, so the linger period cannot be prolonged.
    if (ending_) return;
    ending_ = true;
    endingStartMs_ = nowMs();
}

void OrviRpcAdapterTcp::continueEnding() {
    holdBufferedFrameBytes(0);
    socket_->setReceiveLimit(kReadWindowBytes);
    // Input is discarded because closing a TCP socket with unread data can reset the connection
    // and lose the answer still on its way.
    socket_->consumeReceivedData(socket_->getNumberOfReceivedBytes());
    // The peer reads the answer, then the end of the stream.
    if (!endingShutDown_ && !socket_->hasPendingSendData()) {
        socket_->shutdown(false);
        endingShutDown_ = true;
    }
    if (endingTimeLeftMs() == 0) closeConnection();
}

// Sets the connection's total share rather than adding to it; 0 gives everything back. On false
// the earlier share is unchanged.
bool OrviRpcAdapterTcp::holdBufferedFrameBytes(size_t frameBytes) {
    // A frame the receive buffer holds anyway (twice the read window) needs no share.
    const size_t wanted = frameBytes > 2 * kReadWindowBytes ? frameBytes : 0;
    if (wanted <= heldFrameBytes_) {
        g_heldFrameBytes -= heldFrameBytes_ - wanted;
        heldFrameBytes_ = wanted;
        return true;
    }
    // Only the increase is claimed. A failed exchange reloads held, so the limit is tested again
    // and two connections cannot both take the last room.
    const size_t more = wanted - heldFrameBytes_;
    size_t held = g_heldFrameBytes.load();
    do {
        if (held + more > kServerBufferedFrameBytes) return false;
    } while (!g_heldFrameBytes.compare_exchange_weak(held, held + more));
    heldFrameBytes_ = wanted;
    return true;
}

size_t OrviRpcAdapterTcp::pendingRequestCount() const {
    std::lock_guard<std::mutex> guard(pendingMutex_);
    return pendingRequestIds_.size();
}

void OrviRpcAdapterTcp::closeConnection() {
    if (socket_ && socket_->isConnected()) socket_->close();
    state_ = closed;
}

bool isLoopbackHost(const std::string& hostValue) {
    std::string host = toLower(trim(hostValue));
    if (host.empty()) return false;
    // For "[::1]:8080" the bracket closes at index 4, the rest is ":8080" and the inner text "::1"
    // matches. Longer spellings of the same address do not.
    if (host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) return false;
        std::string rest = host.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
        return host.substr(1, close - 1) == "::1";
    }
    // An IPv6 address without brackets fails here: "::1" leaves ":1" as its port, which is not all
    // digits.
    size_t colon = host.find(':');
    if (colon != std::string::npos) {
        std::string port = host.substr(colon + 1);
        if (port.find_first_not_of("0123456789") != std::string::npos) return false;
        host = host.substr(0, colon);
    }
    // A final dot marks a fully qualified name, so "localhost." counts as "localhost".
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host == "localhost") return true;
    const std::string suffix = ".localhost";
    if (host.size() > suffix.size() &&
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    in_addr address;
    // Dotted quad only: inet_aton would also take "2130706433" and similar forms.
    if (host.find_first_not_of("0123456789.") != std::string::npos ||
        ::inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool isLoopbackOrigin(const std::string& originValue) {
    std::string origin = toLower(trim(originValue));
    for (const char* scheme : {"http://", "https://"}) {
        std::string s(scheme);
        if (origin.compare(0, s.size(), s) == 0) {
            std::string rest = origin.substr(s.size());
            size_t slash = rest.find('/');
            if (slash != std::string::npos) {
                if (rest.substr(slash) != "/") return false;
                rest = rest.substr(0, slash);
            }
            return isLoopbackHost(rest);
        }
    }
    return false;  // "null", other schemes
}

bool OrviRpcAdapterTcp::httpOriginAllowed(const std::vector<std::string>& lines) const {
    if (!requireLoopbackHttp_) return true;
    // Starts at 1 to skip the request line. Each Origin and Host line is tested, so one that does
    // not match refuses the request even among others that do; a header that is absent refuses
    // nothing.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Splits at the first colon, so "Host: localhost:8080" keeps its port in the value.
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = toLower(trim(line.substr(0, colon)));
        std::string value = trim(line.substr(colon + 1));
        if (name == "origin" && !isLoopbackOrigin(value)) return false;
        if (name == "host" && !isLoopbackHost(value)) return false;
    }
    return true;
}

}  // namespace impl
}  // namespace orvi
