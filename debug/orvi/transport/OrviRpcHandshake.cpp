// The OrviRpc/1.0 handshake of OrviRpcAdapterTcp, in both roles.
#include <chrono>

#include "debug/orvi/transport/Base64.h"
#include "debug/orvi/transport/OrviRpcAdapterTcp.h"
#include "debug/orvi/transport/OrviRpcTexts.h"
#include "debug/orvi/transport/OrviTcpLimits.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "debug/orvi/transport/Sha1Digest.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviStringHelpers.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
uint64_t nowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string after(const std::string& text, const char* prefix) {
    return text.substr(std::char_traits<char>::length(prefix));
}
}  // namespace

void OrviRpcAdapterTcp::setStateLogged(uint32_t state) {
    if (state_ == state) return;
    state_ = state;
    if (verbose_ > 0)
        logger_.orviLogInfo(
            "OrviRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", int(state));
}

OrviErrorCode OrviRpcAdapterTcp::handshakeClient(std::string& errorResponse, uint32_t timeoutMs) {
    if (!socket_ || !socket_->isConnected() || role_ == roleServer || state_ != closed)
        return E_socket_error;
    std::string request = rpctext::kConnectRequestStart;
    std::vector<std::string> formats;
    if (requestedFormat_ <= OrviMessageFormat_OrviU64Json) formats.push_back(rpctext::kOrviU64Json);
    if (requestedFormat_ <= OrviMessageFormat_OrviJson) formats.push_back(rpctext::kOrviJson);
    request += join(formats, ", ");
    request += rpctext::kHeaderEnd;
    socket_->setReceiveLimit(kMaxHeaderBytes + 1);
    socket_->appendToSendBuffer(request);
    flushSendBuffer();

    OrviErrorCode code = E_ok;
    {
        OrviTcpSocketSet privateSet(logger_, verbose_);
        privateSet.add(socket_);
        const uint64_t start = nowMs();
        if (verbose_ > 0)
            logger_.orviLogInfo(
                "OrviRpcAdapterTcp::handshakeClient(): sending CONNECT and waiting for response\n");
        for (;;) {
            socket_->sendReceive();
            if (!socket_->hasPendingSendData() &&
                socket_->receivedDataContains(rpctext::kHeaderEnd))
                break;
            if (socket_->getNumberOfReceivedBytes() > kMaxHeaderBytes) {
                // An answer that never ends its header: refused like a wrong one.
                errorResponse = socket_->peekPendingReceivedData();
                closeConnection();
                return E_not_compatible;
            }
            uint64_t elapsed = nowMs() - start;
            if (elapsed >= timeoutMs) {
                code = E_timeout;
                break;
            }
            privateSet.waitForEvent(uint32_t(timeoutMs - elapsed));
        }
    }
    if (code == E_timeout) {
        if (verbose_ > 0)
            logger_.orviLogInfo(
                "OrviTcpClient::handshakeClient(): timeout (no response for %d ms, "
                "peekPendingReceivedData()='%s')\n",
                int(timeoutMs), socket_->peekPendingReceivedData().c_str());
        return E_timeout;
    }
    code = parseHeader(errorResponse);
    if (code != E_ok) {
        closeConnection();
        return code;
    }
    socket_->setReceiveLimit(kReceiveBufferLimit);
    state_ = connected;
    if (verbose_ > 0)
        logger_.orviLogInfo(
            "OrviRpcAdapterTcp::handshakeClient(): connected (effectiveSendingFormat=%d)\n",
            int(effectiveFormat_.load()));
    return E_ok;
}

void OrviRpcAdapterTcp::refuseAndClose(const std::string& errorResponse) {
    socket_->appendToSendBuffer(errorResponse);
    flushSendBuffer();
    {
        OrviTcpSocketSet privateSet(logger_, verbose_);
        privateSet.add(socket_);
        const uint64_t start = nowMs();
        socket_->sendReceive();
        for (;;) {
            uint64_t elapsed = nowMs() - start;
            if (!socket_->isConnected() || !socket_->hasPendingSendData() || elapsed >= 1000) break;
            privateSet.waitForEvent(uint32_t(1000 - elapsed));
            socket_->sendReceive();
        }
    }
    // An orderly end after the answer; what the peer still sends is read away first, since
    // closing over unread data would reset the connection and could lose the answer.
    socket_->shutdown(false);
    socket_->sendReceive();
    closeConnection();
}

void OrviRpcAdapterTcp::tryToEstablishConnectionFromServerSide() {
    if (verbose_ > 0)
        logger_.orviLogInfo(
            "OrviRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): enter (state=%d)\n",
            int(state_.load()));
    if (!socket_ || !socket_->isConnected()) {
        setStateLogged(closed);
    } else if (state_ == closed) {
        setStateLogged(handshaking);
        handshakeStartMs_ = nowMs();
    }
    if (state_ == handshaking && !socket_->hasPendingSendData()) {
        std::string errorResponse;
        bool complete = socket_->receivedDataContains(rpctext::kHeaderEnd);
        OrviErrorCode code = E_ok;
        if (complete) {
            code = parseHeader(errorResponse);
        } else if (socket_->getNumberOfReceivedBytes() > kMaxHeaderBytes) {
            socket_->consumeReceivedData(socket_->getNumberOfReceivedBytes());
            errorResponse = rpctext::kHeaderTooLarge;
            code = E_not_compatible;
        } else if (handshakeTimeLeftMs() == 0) {
            logger_.orviLogError(
                "OrviRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): no complete "
                "handshake within %u ms "
                "from %s. Closing connection.\n",
                handshakeTimeoutMs_, socket_->peerAddressText().c_str());
            closeConnection();
        }
        if (complete || code != E_ok) {
            if (verbose_ > 0)
                logger_.orviLogInfo(
                    "OrviRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): "
                    "parseHeader()=%s, "
                    "errorResponse='%s'\n",
                    orviErrorCodeName(code), jsonQuoteString(errorResponse, false).c_str());
            if (code != E_ok) {
                refuseAndClose(errorResponse);
                setStateLogged(closed);
            } else {
                socket_->setReceiveLimit(kReceiveBufferLimit);
                if (effectiveFormat_ != OrviMessageFormat_JsonRpcOverHttp) {
                    socket_->appendToSendBuffer(rpctext::kConnectAnswer);
                    flushSendBuffer();
                }
                setStateLogged(connected);
            }
        }
    }
    if (verbose_ > 0)
        logger_.orviLogInfo(
            "OrviRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): leave (state=%d)\n",
            int(state_.load()));
}

OrviErrorCode OrviRpcAdapterTcp::parseHeader(std::string& errorResponse) {
    errorResponse.clear();
    const bool server = role_ == roleServer;
    std::string data = socket_->peekPendingReceivedData();
    size_t end = data.find(rpctext::kHeaderEnd);
    if (end == std::string::npos) {
        // Callers parse only a complete header; an incomplete one is not compatible.
        errorResponse = server ? rpctext::kInvalidStartLine : data;
        return E_not_compatible;
    }
    const std::string headerText = data.substr(0, end);
    const size_t headerLength = end + 4;
    data.clear();
    if (verbose_ > 0)
        logger_.orviLogInfo("OrviRpcAdapterTcp::parseHeader(): got headerText='%s'\n",
                            jsonQuoteString(headerText, false).c_str());
    std::vector<std::string> lines = split(headerText, '\n', 0, true);
    if (lines.empty()) {
        errorResponse = server ? rpctext::kMissingStartLine : headerText;
        socket_->consumeReceivedData(headerLength);
        return E_not_compatible;
    }
    std::vector<std::string> tokens = split(lines[0], ' ', 2, true);
    // A POST stays for the HTTP reader, unless it is refused.
    const bool keep = server && !tokens.empty() && tokens[0] == "POST";
    if (!keep) socket_->consumeReceivedData(headerLength);
    auto refuse = [&](const std::string& text) {
        errorResponse = text;
        if (keep) socket_->consumeReceivedData(headerLength);
        return E_not_compatible;
    };
    if (headerLength > kMaxHeaderBytes + 4)
        return refuse(server ? rpctext::kHeaderTooLarge : headerText);
    if (tokens.size() < 3) return refuse(server ? rpctext::kInvalidStartLine : headerText);

    if (!server) {
        if (tokens[0] != "OrviRpc/1.0" || tokens[1] != "200") return refuse(headerText);
        parseHeaderLines(lines, tokens);
        if (chooseSendingFormat() != E_ok) return refuse(headerText);
    } else {
        const std::string& method = tokens[0];
        const std::string& path = tokens[1];
        const std::string& version = tokens[2];
        const bool connect = method == "CONNECT";
        if (!connect && method != "POST" && method != "GET")
            return refuse(rpctext::kMethodNotAllowed);
        if (path != "/") return refuse(rpctext::kNotFound);
        if (connect && !startsWith(version, "OrviRpc/")) return refuse(rpctext::kOnlyOrviRpc);
        if (connect && version != "OrviRpc/1.0") return refuse(rpctext::kVersionNotSupported);
        if (!connect && version != "HTTP/1.1") return refuse(rpctext::kHttpVersionNotSupported);
        if (!httpOriginAllowed(lines)) {
            logger_.orviLogError(
                "OrviRpcAdapterTcp::parseHeader(): refused a request with a foreign Origin or Host "
                "from %s\n",
                socket_->peerAddressText().c_str());
            return refuse(rpctext::kForbiddenOrigin);
        }
        parseHeaderLines(lines, tokens);
        if (chooseSendingFormat() != E_ok) return refuse(rpctext::kNotImplemented);
    }
    if (verbose_ > 0)
        logger_.orviLogInfo(
            "OrviRpcAdapterTcp::parseHeader(): formatsSupportedByPeer=0x%llx (bitfield)\n",
            static_cast<unsigned long long>(peerFormats_));
    return E_ok;
}

void OrviRpcAdapterTcp::parseHeaderLines(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& startTokens) {
    peerFormats_ = 0;
    const std::string first = startTokens.empty() ? std::string() : startTokens[0];
    if (first == "CONNECT" || first == "OrviRpc/1.0") {
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!startsWith(lines[i], rpctext::kSupportedFormats)) continue;
            for (const std::string& item :
                 split(after(lines[i], rpctext::kSupportedFormats), ',', 0, true)) {
                if (item == rpctext::kOrviU64Json || item == rpctext::kOrviCbor)
                    peerFormats_ |= formatBit(OrviMessageFormat_OrviU64Json);
                else if (item == rpctext::kOrviJson)
                    peerFormats_ |= formatBit(OrviMessageFormat_OrviJson);
                else if (item == rpctext::kJsonRpcOverHttp)
                    peerFormats_ |= formatBit(OrviMessageFormat_JsonRpcOverHttp);
            }
        }
    } else if (first == "POST") {
        peerFormats_ = formatBit(OrviMessageFormat_JsonRpcOverHttp);
    } else if (first == "GET" || first == "HTTP/1.1") {
        bool upgrade = false;
        std::string key;
        const char* keyPrefix = first == "GET" ? rpctext::kWebSocketKey : rpctext::kWebSocketAccept;
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line == rpctext::kUpgradeWebsocket) {
                upgrade = true;
            } else if (startsWith(line, keyPrefix)) {
                key = trim(line.substr(std::char_traits<char>::length(keyPrefix)));
            } else if (startsWith(line, rpctext::kWebSocketProtocol)) {
                for (const std::string& item :
                     split(after(line, rpctext::kWebSocketProtocol), ',', 0, true)) {
                    if (item == rpctext::kOrviU64Json)
                        peerFormats_ |= formatBit(OrviMessageFormat_WebSocketU64Json);
                    if (item == rpctext::kOrviJson)
                        peerFormats_ |= formatBit(OrviMessageFormat_WebSocketJson);
                }
            }
        }
        if (!upgrade || key.empty() || chooseSendingFormat() != E_ok) {
            peerFormats_ = 0;
        } else {
            webSocketAcceptKey_ = tq::base64Encode(tq::sha1Digest(key + rpctext::kWebSocketGuid));
        }
    }
}

OrviErrorCode OrviRpcAdapterTcp::chooseSendingFormat() {
    uint32_t chosen;
    if (requestedFormat_ >= 0 && (peerFormats_ & formatBit(requestedFormat_))) {
        chosen = uint32_t(requestedFormat_);
    } else if (peerFormats_ == 0) {
        return E_not_compatible;
    } else {
        chosen = uint32_t(__builtin_ctzll(peerFormats_));
    }
    if ((chosen == OrviMessageFormat_WebSocketU64Json ||
         chosen == OrviMessageFormat_WebSocketJson) &&
        !tq::isSha1Available()) {
        logger_.orviLogWarning("%s\n", rpctext::kSha1NotAvailable);
        return E_not_compatible;
    }
    effectiveFormat_ = chosen;
    return E_ok;
}

}  // namespace impl
}  // namespace orvi
