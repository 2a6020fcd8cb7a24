#pragma once
// One non-blocking IPv4 TCP socket with a send buffer and a receive buffer, each behind its
// own mutex: any thread may queue data and send, one worker thread receives. A thread never
// holds both buffer mutexes. Network conditions are results, programming errors throw
// OrviInternalError.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviLogger.h"

namespace orvi {
namespace impl {

// What a socket set is told of its sockets between waits; shared with the sockets it watches
// so that a socket may outlive the set (a set's end closes it).
struct OrviTcpSocketChanges {
    // Any thread: the socket is looked at again before the set's next wait.
    void note(class OrviTcpSocket* socket);

    std::mutex mutex;
    bool open = true;
    std::vector<class OrviTcpSocket*> changed;
};

using r0master::OrviErrorCode;
using r0master::OrviLogger;

class OrviTcpSocket {
  public:
    OrviTcpSocket(const OrviLogger& logger, uint32_t verbose);
    // An accepted connection: connected from the start.
    OrviTcpSocket(const OrviLogger& logger, uint32_t verbose, int handle,
                  const uint8_t peerAddress[4], uint16_t peerPort);
    ~OrviTcpSocket();
    OrviTcpSocket(const OrviTcpSocket&) = delete;
    OrviTcpSocket& operator=(const OrviTcpSocket&) = delete;

    OrviErrorCode create();
    // Binds the first free port of [minPort, maxPort] on 127.0.0.1 (any address when
    // allowRemote) and listens with a backlog of 10.
    OrviErrorCode bindAndListen(uint16_t minPort, uint16_t maxPort, bool allowRemote);
    // Binds the first free port of [minPort, maxPort] on the given IPv4 address (network byte
    // order) and listens with the host's largest backlog. The range is the caller's to check:
    // an empty one binds nothing and answers noFreePort.
    enum class ListenResult { listening, noFreePort, bindFailed, listenFailed };
    ListenResult bindAndListenAt(uint32_t address, uint16_t minPort, uint16_t maxPort);
    // A new connected socket, or null when no connection is pending.
    std::unique_ptr<OrviTcpSocket> accept();
    OrviErrorCode connect(const std::string& hostname, uint16_t port, uint32_t timeoutMs);
    OrviErrorCode setNonBlocking();
    OrviErrorCode close();
    // Stops sending (the peer reads an orderly end after what was sent), and with receiveToo
    // receiving as well (the owner's next receive then sees the end and closes). The handle
    // stays open, so a thread that waits on it is not disturbed.
    void shutdown(bool receiveToo);
    // The receive buffer grows no further than this (at most the transport's limit); a
    // handshake keeps it small.
    void setReceiveLimit(size_t limit);

    // False (nothing appended) when the buffer already holds data and would pass the limit.
    bool appendToSendBuffer(const std::string& bytes);
    // Two pieces as one, under one lock (a frame's head and body). False, with nothing
    // appended, when the buffer already holds data and would pass `limit` (at most the
    // transport's limit), or when the pieces alone pass the transport's limit.
    bool appendToSendBuffer(const void* head, size_t headSize, const void* body, size_t bodySize,
                            size_t limit);
    bool hasPendingSendData() const { return sendBytes_.load() != 0; }
    size_t getNumberOfPendingSendBytes() const;
    // A failed send (the peer reset or went away) drops what is queued and stops both
    // directions, so the owner's next sendReceive sees the end and closes.
    OrviErrorCode sendPendingData();
    // Sends, then receives. Any failure of either closes the socket.
    OrviErrorCode sendReceive();
    // Back-pressure: with a limit set (0: none), a socket whose unsent data has reached it
    // reads nothing more until the peer takes some. The owner may also pause reading itself
    // (it still holds requests to serve). A paused socket is polled for room only.
    void setSendBacklogLimit(size_t bytes) {
        backlogLimit_ = bytes;
        interestChanged();
    }
    void setReceivePaused(bool paused) {
        receivePaused_ = paused;
        interestChanged();
    }
    bool isSendBacklogged() const {
        const size_t limit = backlogLimit_.load();
        return limit && sendBytes_.load() >= limit;
    }
    bool isReceivePaused() const {
        return receivePaused_.load() || peerEnded_.load() || isSendBacklogged();
    }
    // With this on, the peer's orderly end of its sending (a read of 0 bytes) does not close
    // the socket: reading stops, hasPeerEnded() turns true, and the owner answers what it
    // received before it closes. Off (the default): the socket closes at once.
    void setKeepOpenAfterPeerEnd(bool on) { keepOpenAfterPeerEnd_ = on; }
    bool hasPeerEnded() const { return peerEnded_.load(); }
    // Milliseconds since the peer ended its sending (0 before it has).
    uint64_t msSincePeerEnded() const;
    // What appendToSendBuffer(bytes) lets a non-empty buffer grow to (at most the transport's
    // limit).
    void setSendQueueLimit(size_t bytes);
    std::string peekPendingReceivedData() const;
    // At most the first max bytes of it.
    std::string peekPendingReceivedData(size_t max) const;
    void consumeReceivedData(size_t count);
    size_t getNumberOfReceivedBytes() const;
    // Whether the receive buffer holds the text (searched under its mutex, without a copy).
    bool receivedDataContains(const std::string& text) const;
    // The first `count` received bytes, consumed: the buffer itself when it holds no more
    // (no copy, and its room goes with it).
    std::string takeReceivedFront(size_t count);
    // Puts bytes taken out back in front of what was received since.
    void putBackReceivedFront(const std::string& bytes);
    // Room for `bytes` received bytes at once (a large message whose size is known), so that
    // the buffer is not copied as it grows.
    void reserveReceiveBuffer(size_t bytes);
    // Moves up to `max` received bytes to `out` and consumes them; the count moved.
    size_t takeReceivedData(void* out, size_t max);
    // Milliseconds since the socket last received or sent a byte (or was made).
    uint64_t idleMs() const;
    // The bytes received in the last `ms` milliseconds (at most kRecentReceiveMs), counted in
    // steps of kRecentReceiveStepMs: the current step and the whole steps before it.
    size_t bytesReceivedWithinMs(uint64_t ms) const;
    static constexpr uint64_t kRecentReceiveStepMs = 250;
    static constexpr uint64_t kRecentReceiveMs = 8000;
    // The host error (errno) of the last failed host call on this socket, 0 before any.
    int getLastHostError() const { return lastHostError_.load(); }

    std::string peerAddressText() const;
    bool isConnected() const { return connected_.load(); }
    bool hasHandle() const { return handle_.load() >= 0; }
    bool isListening() const { return listening_; }
    uint16_t getLocalPort() const { return localPort_; }
    int getHandle() const { return handle_.load(); }
    void setVerbose(uint32_t verbose) { verbose_ = verbose; }

    // Socket sets: told from now on (until unwatch) of every change of the handle, of
    // listening and of what the socket waits for.
    void watch(const std::shared_ptr<OrviTcpSocketChanges>& changes);
    void unwatch(const OrviTcpSocketChanges* changes);

  private:
    OrviErrorCode closeLocked();
    // After a change of the handle, of listening, or of what the socket waits for (reading
    // paused or not, data left to send): tells the sets that watch it, which look at it again
    // before their next wait (they look at no other socket).
    void interestChanged();

    mutable std::mutex sendMutex_;
    std::string sendBuffer_;
    // Its size, changed under the mutex and read without it (the poll list asks for every
    // socket on every wait).
    std::atomic<size_t> sendBytes_{0};
    mutable std::mutex receiveMutex_;
    std::string receiveBuffer_;
    // Bytes received in each of the last steps (under the receive mutex): the slot of step n
    // (the clock's milliseconds / kRecentReceiveStepMs) is n modulo their count, and holds the
    // step it counts.
    struct ReceiveStep {
        uint64_t step = 0;
        size_t bytes = 0;
    };
    ReceiveStep recentReceives_[kRecentReceiveMs / kRecentReceiveStepMs];
    uint8_t peerAddress_[4] = {0, 0, 0, 0};
    uint16_t peerPort_ = 0;
    std::atomic<bool> connected_{false};
    uint16_t localPort_ = 0;
    bool listening_ = false;
    const OrviLogger& logger_;
    std::atomic<uint32_t> verbose_;
    // Innermost lock: taken around each host call on the handle and around closing it, so a
    // sender on another thread never uses a handle that is being closed (or was reused).
    mutable std::mutex handleMutex_;
    std::atomic<int> handle_{-1};
    std::atomic<size_t> receiveLimit_;
    std::atomic<int> lastHostError_{0};
    std::atomic<size_t> backlogLimit_{0};
    std::atomic<size_t> sendQueueLimit_;
    std::atomic<bool> receivePaused_{false};
    // Taken after the socket's other locks, before a set's change mutex.
    std::mutex watchMutex_;
    std::vector<std::shared_ptr<OrviTcpSocketChanges>> watchers_;
    // The steady clock's milliseconds when a byte was last received or sent.
    std::atomic<uint64_t> lastActivityMs_;
    // Set when a send failed for good; the next sendReceive closes.
    std::atomic<bool> sendFailed_{false};
    std::atomic<bool> keepOpenAfterPeerEnd_{false};
    std::atomic<bool> peerEnded_{false};
    std::atomic<uint64_t> peerEndedMs_{0};
};

// The host error of a socket call as an Orvi code: time-out, refused, anything else.
OrviErrorCode mapSocketError(int hostError);

}  // namespace impl
}  // namespace orvi
