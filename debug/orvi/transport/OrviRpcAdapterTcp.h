#pragma once
// One TCP connection of the Orvi transport: the OrviRpc/1.0 handshake in either role, then
// Orvi messages framed both ways in the connection's format (OrviU64Json, OrviJson or
// JSON-RPC over HTTP).
//
// Threads: the handshake and the reading run on the owner's worker thread (a client
// handshake on the thread that connects); orviHandleMessage may be called from any thread at
// the same time. The socket and socket set are borrowed from the owner and outlive the adapter.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "debug/orvi/transport/OrviMessageFormat.h"
#include "protocol/orvi/OrviInterface.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

class OrviTcpSocket;
class OrviTcpSocketSet;

class OrviRpcAdapterTcp : public r0master::OrviInterface {
  public:
    enum State : uint32_t { handshaking = 0, connected = 1, closed = 2 };
    enum Role : uint32_t { roleUnset = 0, roleClient = 1, roleServer = 2 };

    explicit OrviRpcAdapterTcp(const r0master::OrviLogger& logger);
    // Unregisters the channel; neither closes nor frees the socket.
    ~OrviRpcAdapterTcp() override;
    OrviRpcAdapterTcp(const OrviRpcAdapterTcp&) = delete;
    OrviRpcAdapterTcp& operator=(const OrviRpcAdapterTcp&) = delete;

    // Sends one message to the peer (any thread).
    r0master::OrviErrorCode orviHandleMessage(const uint64_t* message) override;
    // Always throws: no native interface crosses a TCP connection.
    void* obtainInterface(uint64_t instId, const std::string& interfaceName) override;

    // E_socket_error when the socket is not connected. Registers the adapter as a channel of
    // the connection interface, whose OrviInterface receives what arrives.
    r0master::OrviErrorCode attachAsClient(OrviTcpSocket* socket, OrviTcpSocketSet* socketSet,
                                           r0master::OrviConnectionInterface* connection,
                                           uint32_t verbose);
    r0master::OrviErrorCode attachAsServer(OrviTcpSocket* socket, OrviTcpSocketSet* socketSet,
                                           r0master::OrviConnectionInterface* connection,
                                           uint32_t verbose);

    // Handshake.
    r0master::OrviErrorCode handshakeClient(std::string& errorResponse, uint32_t timeoutMs);
    void tryToEstablishConnectionFromServerSide();
    r0master::OrviErrorCode parseHeader(std::string& errorResponse);
    void parseHeaderLines(const std::vector<std::string>& lines,
                          const std::vector<std::string>& startTokens);
    r0master::OrviErrorCode chooseSendingFormat();
    void closeConnection();
    // A server connection still handshaking is closed when this runs out; the owner bounds its
    // wait by it (all ones: no handshake pending).
    uint32_t handshakeTimeLeftMs() const;
    // A server connection whose input could not be read on has answered the error and is
    // ending: it reads nothing more (what arrives is dropped), closes its sending side once the
    // answer is out, and closes when the peer does or when this runs out (all ones: not ending).
    bool isEnding() const { return ending_; }
    uint32_t endingTimeLeftMs() const;

    // Framing. Delivers what complete messages were received, at most the per-pass budget
    // (when set), and stops early while the socket's unsent answers are backlogged.
    void handleIncomingMessages();
    // The budget of one call: at most n messages, and none begun after `micros` have passed
    // (one at least). 0: no limit (the default).
    void setMessagesPerPass(size_t n, uint32_t micros = 0) {
        messagesPerPass_ = n;
        microsPerPass_ = micros;
    }
    // Whether received messages are left for a later pass (the budget ran out, or the backlog
    // stopped the reading).
    bool hasUnreadMessages() const { return unreadMessages_; }
    // Asked before each received message is handed on: while it answers false the reader
    // stops, leaving the message and what follows received (the owner stops reading the
    // socket, so the peer's sends stall), and reads again at its next pass.
    void setDeliveryGate(std::function<bool()> open) { deliveryGate_ = std::move(open); }
    // Whether the last pass stopped at a closed gate.
    bool isHeldBack() const { return heldBack_; }
    // Milliseconds since the received bytes began a message that has not ended yet (0: none
    // begun). A message that takes long is no sign of life: the server may count the
    // connection as idle then.
    uint64_t unfinishedMessageMs() const;
    // One received message of wordCount words; delivered when its header agrees with the count.
    void handleIncomingMessage(const uint64_t* words, size_t wordCount);
    void failPendingRequests();
    void flushSendBuffer();

    bool isClient() const { return role_ == roleClient; }
    bool isServer() const { return role_ == roleServer; }
    bool isConnected() const { return state_ == connected; }
    uint32_t getState() const { return state_; }
    void setState(uint32_t state) { state_ = state; }
    OrviMessageFormat getEffectiveSendingFormat() const {
        return OrviMessageFormat(effectiveFormat_.load());
    }
    uint64_t getPeerFormats() const { return peerFormats_; }
    uint64_t getChannelId() const { return channelId_; }
    bool getSendIntegersAsObjects() const { return sendIntegersAsObjects_; }
    void setSendIntegersAsObjects(bool on) { sendIntegersAsObjects_ = on; }
    size_t pendingRequestCount() const;
    // On (the default): an HTTP request whose Origin is not a loopback origin, or whose Host is
    // not a loopback name or address, is refused (a web page must not reach a local server).
    void setRequireLoopbackHttp(bool on) { requireLoopbackHttp_ = on; }
    void setHandshakeTimeoutMs(uint32_t ms) { handshakeTimeoutMs_ = ms; }

  private:
    r0master::OrviErrorCode attach(OrviTcpSocket* socket, OrviTcpSocketSet* socketSet,
                                   r0master::OrviConnectionInterface* connection, uint32_t verbose,
                                   Role role);
    void setStateLogged(uint32_t state);
    void refuseAndClose(const std::string& errorResponse);
    bool httpOriginAllowed(const std::vector<std::string>& lines) const;
    // One pass of the reader over data: the bytes to drop, or false for an incomplete frame
    // (drop then holds the whole frame's size when known, else 0).
    bool readOrviFrame(const char* data, size_t size, size_t& drop);
    bool readHttpMessage(const char* data, size_t size, size_t& drop);
    void readMessages();
    // The large frame awaited, once all of it has arrived.
    void readLargeFrame();
    void deliverJsonText(const char* text, size_t size, const char* what);
    // A request received over HTTP, server side: handed on, or answered with an error at once.
    void deliverHttpRequest(const char* body, size_t size);
    // Once a large message's text has been read into its words: gives the received text back
    // before the words are handed on (so the two are not held together with the receiver's).
    void releaseReadText();
    void answerHttpError(const std::string& idJson, r0master::OrviErrorCode code,
                         const std::string& message);
    // handleIncomingMessage: false when the message was malformed or its hand-over failed.
    bool deliver(const uint64_t* words, size_t wordCount);
    void deliverRegistration(const uint64_t* words, size_t wordCount);
    void logGarbage(size_t count);
    // After a pass of the reader: whether received bytes are left that begin a message, and
    // since when (a message taken in the pass begins the time anew).
    void noteUnfinishedMessage(bool messageTaken);
    // Server side: answers a framing error (in the connection's format; over HTTP with the
    // status) and begins the connection's end. Drops all `size` bytes; true.
    bool endOnFramingError(int httpStatus, r0master::OrviErrorCode code, const char* message,
                           size_t size, size_t& drop);
    void beginEnding();
    void continueEnding();
    // Server side: the share of the connections' common budget held for the frame awaited
    // (frames within the read window need none). False when the budget cannot hold it.
    bool holdBufferedFrameBytes(size_t frameBytes);

    std::atomic<uint32_t> state_{closed};
    OrviTcpSocket* socket_ = nullptr;
    OrviTcpSocketSet* socketSet_ = nullptr;
    r0master::OrviInterface* receiver_ = nullptr;
    uint32_t role_ = roleUnset;
    int32_t requestedFormat_ = OrviMessageFormat_OrviU64Json;
    std::atomic<uint32_t> effectiveFormat_{OrviMessageFormat_OrviU64Json};
    uint64_t peerFormats_ = 0;
    uint32_t verbose_ = 0;
    const r0master::OrviLogger& logger_;
    std::string webSocketAcceptKey_;
    std::atomic<bool> sendIntegersAsObjects_{false};
    r0master::OrviConnectionInterface* connection_ = nullptr;
    uint64_t channelId_ = ~uint64_t(0);
    mutable std::mutex pendingMutex_;
    std::vector<uint64_t> pendingRequestIds_;
    // Safe-form state: when the server handshake began, and the HTTP guard.
    uint64_t handshakeStartMs_ = 0;
    bool requireLoopbackHttp_ = true;
    uint32_t handshakeTimeoutMs_;
    // Worker thread: the received bytes the frame at the front needs before it is read again.
    size_t awaitingBytes_ = 0;
    size_t messagesPerPass_ = 0;
    uint32_t microsPerPass_ = 0;
    bool unreadMessages_ = false;
    std::function<bool()> deliveryGate_;
    bool heldBack_ = false;
    uint64_t messagesTaken_ = 0;
    // While a large message taken out of the receive buffer is read: its text, which the
    // reader may give back once it has been read.
    std::string* releasableText_ = nullptr;
    uint64_t unfinishedSinceMs_ = 0;
    // Worker thread: the end after a framing error, and the budget held for a large frame.
    bool ending_ = false;
    bool endingShutDown_ = false;
    uint64_t endingStartMs_ = 0;
    size_t heldFrameBytes_ = 0;
    // The send buffer's overflow is logged once per connection.
    std::atomic<bool> overflowLogged_{false};
};

// Whether an HTTP Host value (name or address, optional port) names this machine's loopback,
// and whether an Origin value is an http(s) origin on such a host.
bool isLoopbackHost(const std::string& host);
bool isLoopbackOrigin(const std::string& origin);

}  // namespace impl
}  // namespace orvi
