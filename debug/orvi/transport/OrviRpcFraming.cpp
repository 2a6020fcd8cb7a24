// Message framing of OrviRpcAdapterTcp: sending in the connection's format, cutting the
// received bytes into messages (with resynchronisation on garbage), the rewriting of
// registrations made over the connection, and the answers to requests a lost connection
// leaves open.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "debug/orvi/transport/OrviRpcAdapterTcp.h"
#include "debug/orvi/transport/OrviRpcTexts.h"
#include "debug/orvi/transport/OrviTcpLimits.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviStringHelpers.h"
#include "protocol/orvi/OrviU64JsonKey.h"
#include "protocol/orvi/OrviU64JsonReader.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace impl {

using namespace r0master;

namespace {
constexpr size_t kMinimumFrameBytes = 20;
constexpr const char* kReaderName = "OrviTcpServer::handleIncomingMessagesFromClient()";

bool hasPrefix(const char* data, size_t size, const char* prefix) {
    size_t n = std::strlen(prefix);
    return size >= n && std::memcmp(data, prefix, n) == 0;
}

size_t find(const char* data, size_t size, const char* text, size_t from = 0) {
    std::string_view view(data, size);
    size_t pos = view.find(text, from);
    return pos;
}
}  // namespace

// ---- sending ----

OrviErrorCode OrviRpcAdapterTcp::orviHandleMessage(const uint64_t* message) {
    const unsigned kind = getMessageKind(message);
    const bool isRequest = kind == u64json::kRequest || kind == u64json::kNotification;
    const uint64_t length = getMessageLength(message);
    if (kind == 0 || length == 0) throw OrviErrorU64JsonEncodingError("Invalid message header.");
    if (isRequest) {
        if (!socket_ || !socket_->isConnected()) {
            OrviRequestContext context(message, message + length);
            const std::vector<uint64_t>& answer =
                context.setError(E_not_connected, rpctext::kClientDisconnected);
            if (receiver_) receiver_->orviHandleMessage(answer.data());
            return E_ok;
        }
        // A notification gets no answer, so only requests wait for one.
        if (kind == u64json::kRequest) {
            std::lock_guard<std::mutex> guard(pendingMutex_);
            pendingRequestIds_.push_back(message[1]);
        }
    }
    if (verbose_ > 0)
        logger_.orviLogInfo("OrviRpcAdapterTcp::orviHandle%s(): sending over TCP (message=%s)\n",
                            isRequest ? "Request" : "Response",
                            u64JsonToJsonString(message, length).c_str());
    std::string frame;
    const uint32_t format = effectiveFormat_.load();
    if (format == OrviMessageFormat_OrviU64Json) {
        const uint64_t bytes = length * 8;
        // The peer refuses longer frames (and would read the rest as frames of their own).
        if (bytes > kMaxReceivedMessageLength)
            throw OrviErrorExceptionString(E_data_size_error,
                                           "Message too large for the TCP transport.", "");
        frame.reserve(size_t(bytes) + 17);
        frame += rpctext::kU64JsonPrefix;
        uint32_t l = uint32_t(bytes);
        frame.append(reinterpret_cast<const char*>(&l), 4);
        frame.append(reinterpret_cast<const char*>(message), size_t(bytes));
        frame += '\n';
    } else {
        std::string json;
        int style = sendIntegersAsObjects_ ? compactBigIntegersStyle : compactStyle;
        if (formatU64JsonAsText(style, message, size_t(length), json) != E_ok)
            throw OrviInternalError(rpctext::kConversionError);
        if (json.size() > kMaxReceivedMessageLength)
            throw OrviErrorExceptionString(E_data_size_error,
                                           "Message too large for the TCP transport.", "");
        if (verbose_ > 1)
            logger_.orviLogInfo("OrviRpcAdapterTcp::orviHandleMessage(): sending JSON '%s'\n",
                                json.c_str());
        if (format == OrviMessageFormat_JsonRpcOverHttp)
            frame = stringprintf(isRequest ? rpctext::kHttpRequestHead : rpctext::kHttpResponseHead,
                                 static_cast<long long>(json.size()));
        else {
            char length[24];
            const char* end = std::to_chars(length, length + sizeof length, json.size()).ptr;
            frame.reserve(json.size() + 32);
            frame += rpctext::kJsonPrefix;
            frame.append(length, size_t(end - length));
            frame += ':';
        }
        frame += json;
        if (format != OrviMessageFormat_JsonRpcOverHttp) frame += '\n';
    }
    if (!socket_) return E_not_connected;
    if (!socket_->appendToSendBuffer(frame)) {
        // The peer does not read: end the connection rather than queue without bound. The
        // worker sees the end, closes the socket and answers what is still open.
        if (!overflowLogged_.exchange(true))
            logger_.orviLogError(
                "OrviRpcAdapterTcp::orviHandleMessage(): send buffer full, peer %s does not "
                "read. Closing connection.\n",
                socket_->peerAddressText().c_str());
        socket_->shutdown(true);
        if (socketSet_) socketSet_->stopWaitForEvent();
        return E_ok;
    }
    flushSendBuffer();
    return E_ok;
}

void OrviRpcAdapterTcp::flushSendBuffer() {
    if (!socket_) return;
    socket_->sendPendingData();
    if (socketSet_ && socket_->hasPendingSendData()) socketSet_->stopWaitForEvent();
}

// ---- receiving ----

void OrviRpcAdapterTcp::logGarbage(size_t count) {
    logger_.orviLogError("%s: Skipping %d bytes of received garbage. Re-syncing.\n", kReaderName,
                         int(count));
}

void OrviRpcAdapterTcp::handleIncomingMessages() {
    unreadMessages_ = false;
    heldBack_ = false;
    if (!socket_ || state_ != connected) return;
    const uint64_t taken = messagesTaken_;
    if (!ending_) readMessages();
    noteUnfinishedMessage(messagesTaken_ != taken);
    // A server holds a large frame while it arrives only within the budget all its
    // connections share; beyond it the peer is answered and the connection ends.
    if (!ending_ && isServer() && state_ == connected && !holdBufferedFrameBytes(awaitingBytes_)) {
        logger_.orviLogError("%s: Refusing a message of %llu bytes: %s.\n", kReaderName,
                             static_cast<unsigned long long>(awaitingBytes_),
                             "the connections' buffers for large messages are full");
        size_t drop = 0;
        endOnFramingError(413, E_data_size_error, rpctext::kFrameBudgetExhausted, 0, drop);
    }
    if (ending_) {
        if (state_ == connected) continueEnding();
        unreadMessages_ = false;
        return;
    }
    // A reader with a budget takes in little more than it serves in a pass (but all of a
    // frame it awaits): the rest stays with the host, whose flow control holds the peer back,
    // and the buffer never grows into what a flooding peer could send.
    if (messagesPerPass_ && state_ == connected)
        socket_->setReceiveLimit(std::max(2 * kReadWindowBytes, awaitingBytes_));
    if (awaitingBytes_ > 2 * kReadWindowBytes) socket_->reserveReceiveBuffer(awaitingBytes_);
}

bool OrviRpcAdapterTcp::endOnFramingError(int httpStatus, OrviErrorCode code, const char* message,
                                          size_t size, size_t& drop) {
    drop = size;
    if (ending_) return true;
    if (effectiveFormat_ == OrviMessageFormat_JsonRpcOverHttp) {
        const char* reason = httpStatus == 413   ? "Content Too Large"
                             : httpStatus == 431 ? "Request Header Fields Too Large"
                                                 : "Bad Request";
        const std::string json = "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":" +
                                 std::to_string(int32_t(code)) +
                                 ",\"message\":" + jsonQuoteString(message) + "}}";
        const std::string frame = stringprintf(rpctext::kHttpCloseResponseHead, httpStatus, reason,
                                               static_cast<long long>(json.size())) +
                                  json;
        if (socket_->appendToSendBuffer(frame)) flushSendBuffer();
    } else {
        // An answer to no request of the peer's (the request could not be read): id 0.
        OrviU64JsonWriter w;
        size_t header = w.beginResponse(0);
        w.setResponseRequestId(header, 0);
        w.setError(header, code, message);
        w.endResponse(header);
        try {
            orviHandleMessage(w.data());
        } catch (const std::exception& e) {
            logger_.orviLogError("%s: %s\n", kReaderName, e.what());
        }
    }
    beginEnding();
    return true;
}

void OrviRpcAdapterTcp::readMessages() {
    if (verbose_ > 0) logger_.orviLogInfo("OrviRpcAdapterTcp::handleIncomingMessages(): enter\n");
    size_t delivered = 0;
    const auto passStart = std::chrono::steady_clock::now();
    auto budgetSpentNow = [&] {
        if (messagesPerPass_ && delivered >= messagesPerPass_) return true;
        return microsPerPass_ && delivered > 0 &&
               std::chrono::steady_clock::now() - passStart >=
                   std::chrono::microseconds(microsPerPass_);
    };
    for (;;) {
        const size_t available = socket_->getNumberOfReceivedBytes();
        if (available < kMinimumFrameBytes) {
            if (verbose_ > 0)
                logger_.orviLogInfo(
                    "OrviRpcAdapterTcp::handleIncomingMessages(): leave (because less than 20 "
                    "bytes of received data available)\n");
            return;
        }
        // A frame known to be incomplete is looked at again only once all of it is there, so
        // a large frame arriving in pieces is copied once, not once per piece.
        if (available < awaitingBytes_) return;
        if (awaitingBytes_ > 2 * kReadWindowBytes) {
            if (deliveryGate_ && !deliveryGate_()) {
                heldBack_ = true;
                return;
            }
            if (budgetSpentNow() || socket_->isSendBacklogged()) {
                unreadMessages_ = true;
                return;
            }
            readLargeFrame();
            ++delivered;
            if (state_ != connected || ending_) break;
            continue;
        }
        // Only this thread drops received data, so the copy stays in step with the buffer's
        // front; what the passes drop is removed once at the end. A window of the buffer (but
        // all of the frame awaited), so that a peer that sent many small requests is not
        // copied whole for every few of them.
        const std::string data =
            socket_->peekPendingReceivedData(std::max(kReadWindowBytes, awaitingBytes_));
        awaitingBytes_ = 0;
        const bool windowed = data.size() < available;
        size_t pos = 0;
        bool budgetSpent = false, moreBehind = false;
        while (data.size() - pos >= kMinimumFrameBytes) {
            if (budgetSpentNow() || socket_->isSendBacklogged()) {
                budgetSpent = true;
                break;
            }
            if (deliveryGate_ && !deliveryGate_()) {
                heldBack_ = true;
                break;
            }
            const char* d = data.data() + pos;
            const size_t size = data.size() - pos;
            if (verbose_ > 2)
                logger_.orviLogInfo("OrviRpcAdapterTcp::handleIncomingMessages(): data='%s'\n",
                                    jsonQuoteString(std::string(d, size), false).c_str());
            size_t drop = 0;
            bool complete = effectiveFormat_ == OrviMessageFormat_JsonRpcOverHttp
                                ? readHttpMessage(d, size, drop)
                                : readOrviFrame(d, size, drop);
            if (!complete) {
                // drop: the size of the whole frame when its head told it, else 0. Cut off by
                // the window, the frame may be all there already.
                awaitingBytes_ = drop;
                moreBehind = windowed && drop <= available - pos;
                break;
            }
            // Every pass makes progress and stays inside the data.
            pos += std::min(std::max<size_t>(drop, 1), size);
            ++delivered;
            ++messagesTaken_;
            if (state_ != connected || ending_) break;
        }
        // Or the window ended between frames with more received behind it.
        if (!budgetSpent && windowed && data.size() - pos < kMinimumFrameBytes)
            moreBehind = available - pos >= kMinimumFrameBytes;
        socket_->consumeReceivedData(pos);
        if (state_ != connected || ending_) break;
        if (budgetSpent) {
            unreadMessages_ = true;
            break;
        }
        if (heldBack_) break;
        if (!moreBehind) break;
    }
    if (verbose_ > 0) logger_.orviLogInfo("OrviRpcAdapterTcp::handleIncomingMessages(): leave\n");
}

void OrviRpcAdapterTcp::readLargeFrame() {
    // The frame is all there and fills the front of the buffer: taken out without a copy, and
    // its text is given back as soon as it has been read.
    std::string frame = socket_->takeReceivedFront(awaitingBytes_);
    awaitingBytes_ = 0;
    size_t drop = 0;
    releasableText_ = &frame;
    const bool complete = effectiveFormat_ == OrviMessageFormat_JsonRpcOverHttp
                              ? readHttpMessage(frame.data(), frame.size(), drop)
                              : readOrviFrame(frame.data(), frame.size(), drop);
    releasableText_ = nullptr;
    ++messagesTaken_;
    // Not expected (the head told the frame's size), but nothing received is lost: what the
    // reader did not take goes back to the front.
    if (!frame.empty() && (!complete || drop < frame.size()))
        socket_->putBackReceivedFront(frame.substr(complete ? drop : 0));
}

bool OrviRpcAdapterTcp::readOrviFrame(const char* d, size_t size, size_t& drop) {
    if (hasPrefix(d, size, rpctext::kJsonPrefix)) {
        size_t i = 9;
        uint64_t length = 0;
        bool implausible = false;
        while (i < size && d[i] >= '0' && d[i] <= '9') {
            length = length * 10 + unsigned(d[i] - '0');
            if (length > kMaxReceivedMessageLength)
                implausible = true, length = kMaxReceivedMessageLength + 1;
            ++i;
        }
        if (i == 9 || i >= size || d[i] != ':') {
            logger_.orviLogError("%s: Parse error in parsing length of OrviJson message.\n",
                                 kReaderName);
            drop = 9;
            return true;
        }
        if (implausible) {
            logger_.orviLogError(
                "%s: Received message of with implausible size (%llu). Ignoring.\n", kReaderName,
                static_cast<unsigned long long>(length));
            drop = 9;
            return true;
        }
        const size_t frameSize = i + 1 + size_t(length) + 1;
        if (size < frameSize) {
            drop = frameSize;
            return false;
        }
        drop = frameSize;
        if (d[frameSize - 1] != '\n') {
            logger_.orviLogError("%s: OrviJson: Missing trailing LF after message.\n", kReaderName);
            return true;
        }
        deliverJsonText(d + i + 1, size_t(length), "OrviJson: ");
        return true;
    }
    if (hasPrefix(d, size, rpctext::kU64JsonPrefix)) {
        uint32_t length;
        std::memcpy(&length, d + 12, 4);
        if (length > kMaxReceivedMessageLength) {
            logger_.orviLogError(
                "%s: Received message of with implausible size (%llu). Ignoring.\n", kReaderName,
                static_cast<unsigned long long>(length));
            drop = 9;
            return true;
        }
        const size_t frameSize = size_t(length) + 17;
        if (size < frameSize) {
            drop = frameSize;
            return false;
        }
        drop = frameSize;
        if (d[length + 16] != '\n') {
            logger_.orviLogError("%s: OrviU64Json: Missing trailing LF after message.\n",
                                 kReaderName);
            return true;
        }
        if (length % 8 != 0) {
            logger_.orviLogError(
                "OrviRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
            return true;
        }
        std::vector<uint64_t> words(length / 8);
        if (length) std::memcpy(words.data(), d + 16, length);
        releaseReadText();
        handleIncomingMessage(words.data(), words.size());
        return true;
    }
    // Unknown data, including "OrviCbor:" (no reader) and other "Orvi" prefixes: skip to the
    // next "Orvi" after the first byte, keeping a tail that may begin a prefix.
    const size_t from = hasPrefix(d, size, "Orvi") ? 1 : 0;
    size_t next = find(d, size, "Orvi", from);
    drop = next != std::string::npos ? next : size - 3;
    logGarbage(drop);
    return true;
}

namespace {
// The value of a Content-Length header line: digits, or a list of equal ones. False when it is
// no number (an empty value or item included), or the list's numbers differ. A number too
// large for 64 bits reads as the largest one.
bool readContentLength(const std::string& value, uint64_t& length) {
    bool first = true;
    size_t from = 0;
    for (;;) {
        const size_t comma = std::min(value.find(',', from), value.size());
        const std::string item = trim(value.substr(from, comma - from));
        if (item.empty()) return false;
        uint64_t n = 0;
        for (char c : item) {
            if (c < '0' || c > '9') return false;
            const unsigned digit = unsigned(c - '0');
            n = n > (UINT64_MAX - digit) / 10 ? UINT64_MAX : n * 10 + digit;
        }
        if (!first && n != length) return false;
        length = n;
        first = false;
        if (comma == value.size()) return true;
        from = comma + 1;
    }
}

// A header field name: one or more token characters.
bool isHeaderName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        const bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        if (!token || c == 0) return false;
    }
    return true;
}

// Whether every line after the first is a header field as sent today: a name, a colon, a value.
// A line that continues the one before (begins with a space or tab), a line without a colon and
// a name with any other byte (a space, a NUL) are read by different readers differently, so
// the message's end is not told from them.
bool headerLinesReadable(const std::string& header) {
    size_t from = header.find('\n');
    while (from != std::string::npos) {
        const size_t next = header.find('\n', from + 1);
        std::string line = header.substr(
            from + 1, next == std::string::npos ? std::string::npos : next - from - 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        from = next;
        if (line.empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') return false;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || !isHeaderName(line.substr(0, colon))) return false;
    }
    return true;
}
}  // namespace

bool OrviRpcAdapterTcp::readHttpMessage(const char* d, size_t size, size_t& drop) {
    // A server cannot tell where a request ends whose framing it cannot read: it answers the
    // error and ends the connection, so that nothing of a body is ever read as a request.
    const bool server = isServer();
    if (server && (d[0] == '\r' || d[0] == '\n')) {
        // Empty lines before a request are allowed.
        drop = 1;
        while (drop < size && (d[drop] == '\r' || d[drop] == '\n')) ++drop;
        return true;
    }
    if (!hasPrefix(d, size, "POST ") && !hasPrefix(d, size, "HTTP/1.1 ")) {
        if (server) {
            logger_.orviLogError("%s: Parse error in parsing HTTP header.\n", kReaderName);
            return endOnFramingError(400, E_malformatted_request, rpctext::kHttpNotAPost, size,
                                     drop);
        }
        size_t a = find(d, size, "HTTP/1.1 "), b = find(d, size, "POST ");
        size_t next = std::min(a, b);
        drop = next != std::string::npos ? next : size - 8;
        logGarbage(drop);
        return true;
    }
    size_t end = find(d, size, rpctext::kHeaderEnd);
    if (end == std::string::npos || end > kMaxHeaderBytes) {
        if (end == std::string::npos && size <= kMaxHeaderBytes) return false;
        logger_.orviLogError("%s: Parse error in parsing HTTP header.\n", kReaderName);
        if (server)
            return endOnFramingError(431, E_malformatted_request, rpctext::kHttpHeaderTooLarge,
                                     size, drop);
        drop = 5;
        return true;
    }
    const std::string header(d, end);
    std::vector<std::string> lines = split(header, '\n', 0, true);
    std::vector<std::string> tokens =
        lines.empty() ? std::vector<std::string>() : split(lines[0], ' ', 2, true);
    // Header names are matched whatever their case. A length given twice must agree, and a
    // transfer coding (the body's end told by the body) is not read here.
    bool framingReadable = tokens.size() >= 3 && headerLinesReadable(header), lengthSeen = false;
    uint64_t length = 0;
    for (size_t i = 1; i < lines.size() && framingReadable; ++i) {
        const size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        const std::string rawName = lines[i].substr(0, colon);
        const std::string name = toLower(trim(rawName));
        if (name == "transfer-encoding") framingReadable = false;
        if (name != "content-length") continue;
        uint64_t value = 0;
        // No space may stand between the name and its colon.
        if (rawName.size() != name.size() ||
            !readContentLength(lines[i].substr(colon + 1), value) ||
            (lengthSeen && value != length))
            framingReadable = false;
        length = value;
        lengthSeen = true;
    }
    if (!framingReadable) {
        logger_.orviLogError("%s: Parse error in parsing HTTP header.\n", kReaderName);
        if (server)
            return endOnFramingError(400, E_malformatted_request, rpctext::kHttpBadFraming, size,
                                     drop);
        drop = 5;
        return true;
    }
    if (length > kMaxReceivedMessageLength) {
        logger_.orviLogError("%s: Received message of with implausible size (%llu). Ignoring.\n",
                             kReaderName, static_cast<unsigned long long>(length));
        if (server)
            return endOnFramingError(413, E_data_size_error, rpctext::kHttpBodyTooLarge, size,
                                     drop);
        drop = 5;
        return true;
    }
    const size_t total = end + 4 + size_t(length);
    if (size < total) {
        logger_.orviLogInfo("%s: Waiting for full content.\n", kReaderName);
        drop = total;
        return false;
    }
    drop = total;
    const char* body = d + end + 4;
    if (tokens[0] == "HTTP/1.1") {
        if (tokens[1] != "200") {
            logger_.orviLogError("%s: Receive HTTP error code %s\nMessage: %s", kReaderName,
                                 lines[0].size() > 9 ? lines[0].substr(9).c_str() : "",
                                 std::string(body, size_t(length)).c_str());
            return true;
        }
    } else if (server) {
        if (!httpOriginAllowed(lines)) {
            logger_.orviLogError("%s: Dropping an HTTP request with a foreign Origin or Host.\n",
                                 kReaderName);
            answerHttpError("null", E_connection_refused, rpctext::kHttpForeignOrigin);
            return true;
        }
        deliverHttpRequest(body, size_t(length));
        return true;
    }
    deliverJsonText(body, size_t(length), "");
    return true;
}

void OrviRpcAdapterTcp::answerHttpError(const std::string& idJson, OrviErrorCode code,
                                        const std::string& message) {
    const std::string json = "{\"jsonrpc\":\"2.0\",\"id\":" + idJson +
                             ",\"error\":{\"code\":" + std::to_string(int32_t(code)) +
                             ",\"message\":" + jsonQuoteString(message) + "}}";
    std::string frame =
        stringprintf(rpctext::kHttpResponseHead, static_cast<long long>(json.size())) + json;
    if (verbose_ > 1)
        logger_.orviLogInfo("OrviRpcAdapterTcp::orviHandleMessage(): sending JSON '%s'\n",
                            json.c_str());
    if (socket_ && socket_->appendToSendBuffer(frame)) flushSendBuffer();
}

namespace {
// The "id" of a JSON-RPC object that is no request of ours, as JSON text to echo ("null" when
// it has none that can be given back).
std::string idOfInvalidRequest(const OrviU64JsonWriter& parsed) {
    try {
        OrviU64JsonReader reader(parsed.data(), parsed.data() + parsed.size());
        OrviU64JsonObjectReader object = reader.openObject();
        if (!object.findMember(std::string("id"))) return "null";
        const OrviValue::Type type = reader.peekType();
        if (type == OrviValue::String) return jsonQuoteString(reader.readString());
        if (type == OrviValue::NumberU64) return std::to_string(reader.readU64());
        if (type == OrviValue::NumberS64) return std::to_string(reader.readS64());
    } catch (const std::exception&) {
    }
    return "null";
}
}  // namespace

void OrviRpcAdapterTcp::releaseReadText() {
    if (releasableText_) std::string().swap(*releasableText_);
    releasableText_ = nullptr;
}

void OrviRpcAdapterTcp::deliverHttpRequest(const char* body, size_t size) {
    // An HTTP client waits for one answer to each request: whatever is not handed on for an
    // answer from its receiver is answered here at once.
    OrviU64JsonWriter writer;
    try {
        // No framing takes a message larger than a U64JSON frame may be.
        jsonTextToU64Json(
            body, size, writer, [this] { releaseReadText(); }, size_t(kMaxReceivedMessageLength));
        releaseReadText();
    } catch (const std::exception& e) {
        logger_.orviLogError("%s: Error while parsing JSON:\n%s\n", kReaderName, e.what());
        answerHttpError("null", E_json_parse_error,
                        std::string(rpctext::kHttpParseError) + e.what());
        return;
    }
    const bool isMessage = writer.size() >= 3 && u64json::nibble(writer.data()[0]) == 0xE;
    const unsigned kind = isMessage ? u64json::topByte(writer.data()[0]) : 0;
    if (kind == u64json::kResponse) {
        // An answer to a request of ours: nothing answers an answer.
        handleIncomingMessage(writer.data(), writer.size());
        return;
    }
    if (kind == u64json::kNotification) {
        answerHttpError("null", E_malformatted_request, rpctext::kHttpNotification);
        return;
    }
    if (kind != u64json::kRequest) {
        answerHttpError(isMessage ? "null" : idOfInvalidRequest(writer), E_malformatted_request,
                        rpctext::kHttpInvalidRequest);
        return;
    }
    const uint64_t id = writer.data()[1];
    if (!deliver(writer.data(), writer.size()))
        answerHttpError(std::to_string(id), E_malformatted_request, rpctext::kHttpInvalidRequest);
}

void OrviRpcAdapterTcp::deliverJsonText(const char* text, size_t size, const char* what) {
    OrviU64JsonWriter writer;
    try {
        jsonTextToU64Json(
            text, size, writer, [this] { releaseReadText(); }, size_t(kMaxReceivedMessageLength));
        releaseReadText();
    } catch (const std::exception& e) {
        logger_.orviLogError("%s: %sError while parsing JSON:\n%s\n", kReaderName, what, e.what());
        return;
    }
    if (!writer.empty()) handleIncomingMessage(writer.data(), writer.size());
}

void OrviRpcAdapterTcp::handleIncomingMessage(const uint64_t* words, size_t wordCount) {
    deliver(words, wordCount);
}

bool OrviRpcAdapterTcp::deliver(const uint64_t* words, size_t wordCount) {
    // Every message carries at least its header, id and instance id, and its header must state
    // exactly the words received: nothing is read beyond the frame.
    if (wordCount < 3 || u64json::nibble(words[0]) != 0xE || getMessageLength(words) != wordCount) {
        logger_.orviLogError(
            "OrviRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
        return false;
    }
    try {
        if (verbose_ > 0)
            logger_.orviLogInfo("OrviRpcAdapterTcp::handleIncomingMessage(message=%s)\n",
                                u64JsonToJsonString(words, wordCount).c_str());
        const unsigned kind = u64json::topByte(words[0]);
        if (kind == u64json::kResponse) {
            std::lock_guard<std::mutex> guard(pendingMutex_);
            auto it = std::find(pendingRequestIds_.begin(), pendingRequestIds_.end(), words[1]);
            if (it != pendingRequestIds_.end()) pendingRequestIds_.erase(it);
        }
        if (kind == u64json::kRequest && words[2] == 0) {
            deliverRegistration(words, wordCount);
            return true;
        }
        if (receiver_) receiver_->orviHandleMessage(words);
        return true;
    } catch (const std::exception& e) {
        logger_.orviLogError("OrviRpcAdapterTcp::handleIncomingMessage(): %s\n", e.what());
        return false;
    }
}

void OrviRpcAdapterTcp::deliverRegistration(const uint64_t* words, size_t wordCount) {
    static constexpr OrviU64JsonKey kChannelId("channelId");
    OrviU64JsonReader reader(words + 3, words + wordCount);
    const std::string method = reader.readString();
    if (method != "instanceRegistry_registerInstance") {
        if (receiver_) receiver_->orviHandleMessage(words);
        return;
    }
    OrviU64JsonWriter out;
    bool switchSeen = false, switchValue = false;
    {
        OrviRequestMessageWriter request = out.beginRequestMessage(method, words[2]);
        bool channelWritten = false;
        if (!reader.atEnd()) {
            OrviU64JsonObjectReader params = reader.openObject();
            std::string name;
            OrviValue value;
            while (params.nextMember(name, value)) {
                if (name == "instId") continue;
                if (name == "__sendIntegersAsObjects") {
                    if (value.getType() == OrviValue::Boolean)
                        switchValue = value.toBool();
                    else if (value.getType() == OrviValue::NumberU64 && value.getNumber() <= 1)
                        switchValue = value.getNumber() == 1;
                    else
                        throw OrviErrorTypeMismatch("Expected boolean.", name);
                    switchSeen = true;
                }
                if (name == "channelId") {
                    request.params().addMember(kChannelId, channelId_);
                    channelWritten = true;
                } else {
                    request.params().addMember(name, value);
                }
            }
        }
        if (!channelWritten) request.params().addMember(kChannelId, channelId_);
        request.setRequestId(words[1]);
        request.finishMessage();
    }
    if (switchSeen) sendIntegersAsObjects_ = switchValue;
    if (receiver_) receiver_->orviHandleMessage(out.data());
}

void OrviRpcAdapterTcp::failPendingRequests() {
    // Taken out under the mutex and answered outside it: a receiver may send on this adapter
    // while it handles an answer. Each id is answered once.
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::mutex> guard(pendingMutex_);
        ids.swap(pendingRequestIds_);
    }
    for (uint64_t id : ids) {
        OrviU64JsonWriter w;
        size_t header = w.beginResponse(callerInstIdOfRequestId(id));
        w.setResponseRequestId(header, id);
        w.setError(header, E_not_connected, rpctext::kConnectionLost);
        w.endResponse(header);
        try {
            if (receiver_) receiver_->orviHandleMessage(w.data());
        } catch (const std::exception& e) {
            logger_.orviLogError("OrviRpcAdapterTcp::failPendingRequests(): %s\n", e.what());
        }
    }
}

}  // namespace impl
}  // namespace orvi
