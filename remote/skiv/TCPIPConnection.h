// One TCP socket of the remote SKIV server: the listener, or one accepted client connection.
//
// Frames are [u32 N, little-endian][N bytes]. Sockets are non-blocking: a sender appends the
// whole frame to the connection's send buffer under its send lock and pushes what the host takes
// at once; the receiver thread flushes the rest when the socket has room. Received bytes are
// reassembled per connection, so a peer that stops in the middle of a frame holds up nobody;
// the receiver thread closes a connection whose partial frame grows too old.
//
// Threads: receiving belongs to the receiver thread; sendMessage is for any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "remote/skiv/MessageBuffer.h"

namespace orvi {
namespace impl {
class OrviTcpSocket;
class OrviTcpSocketSet;
}  // namespace impl
}  // namespace orvi

class TCPIPConnection {
  public:
    // The first frame on every accepted connection: [kHelloValue][channel id]; a refused client
    // gets [kHelloValue + 1][channel id] and is closed.
    static constexpr uint32_t kHelloValue = 0x56494B53;
    // The receive buffer grows on demand: to this much for a stream of frames, and beyond
    // only to hold one large frame whole. Drained, a buffer above the first size is given
    // back; an idle connection holds none.
    static constexpr size_t kMinReceiveBuffer = 0x4000;
    static constexpr size_t kInitialReceiveBuffer = 0x80000;
    // A longer frame is refused: the connection is closed before anything is allocated.
    static constexpr uint32_t kMaxFrameLength = 16u << 20;
    // A peer whose unsent frames would pass this is closed for good (one frame of any size
    // still goes into an empty send buffer).
    static constexpr size_t kSendBufferLimit = size_t(2) * kMaxFrameLength + 64 * 1024;
    static constexpr unsigned kDefaultFrameTimeoutMs = 30000;
    // Back-pressure: while this much of the answers waits unsent, the connection's requests
    // are neither read nor served (the peer's own sends stall until it reads).
    static constexpr size_t kSendBacklogBytes = 64 * 1024;
    // The host's own send buffer of a connection, fixed (the host would grow it to megabytes
    // for a peer that does not read, and its backlog would show that much later).
    static constexpr int kHostSendBuffer = 64 * 1024;
    // A peer whose backlog has not moved for this long does not read: it is closed.
    static constexpr unsigned kStalledReaderMs = 2000;

    enum class ReceiveStatus { message, incomplete, failed };

    ~TCPIPConnection();
    TCPIPConnection(const TCPIPConnection&) = delete;
    TCPIPConnection& operator=(const TCPIPConnection&) = delete;

    // A listener on the first port of [startPort, endPort] (the end capped at 65535) that can
    // be bound on address, or null (logged).
    static std::unique_ptr<TCPIPConnection> createListener(const char* address, int startPort,
                                                           int endPort);
    // The next pending connection on the listener, or null when none is pending (a failure is
    // logged). Channel ids count up from 1 for the whole process.
    std::unique_ptr<TCPIPConnection> accept();
    // An outgoing connection to host:port, or null.
    static std::unique_ptr<TCPIPConnection> connect(const char* host, int port);
    // The IPv4 address of host (network byte order); false when unresolved.
    static bool getInetAddress(const char* host, uint32_t& address);

    // One whole frame into the send buffer, then as much as the host takes. False when the
    // connection is shut down, the frame cannot be queued (the peer is then closed, with one
    // log line, and every later send fails at once) or the host reports an error.
    bool sendMessage(const MessageBuffer& message);
    // Whether a frame did not fit: the peer does not read, and the connection is over.
    bool hasOverflowed() const { return m_overflowed.load(); }
    // Receiver thread: whether answers are backlogged, and since when the backlog has not
    // moved (a time point of 0: not backlogged). Noted at each look.
    bool isSendBacklogged() const;
    std::chrono::steady_clock::time_point noteSendBacklog(
        std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point backlogStalledSince() const { return m_stalledSince; }

    // Receiver thread. Flushes pending output and takes in what the host has; false (logged)
    // when the connection failed. Then call receiveMessage until it stops answering message.
    bool fill();
    // The next whole frame as a view of the connection's receive buffer, valid until the next
    // call; incomplete when the rest has not arrived; failed when the frame is refused or the
    // peer has closed and no whole frame is left (logged).
    ReceiveStatus receiveMessage(MessageBuffer& message);
    // Since when a frame has been waiting for its rest (a time point of 0: none).
    std::chrono::steady_clock::time_point partialFrameSince() const { return m_partialSince; }
    // Logs the time-out of a partial frame the way a failed receive is logged.
    void logFrameTimeout() const;

    // Stops both directions once (m_port becomes 0).
    void shutdown();
    // Stops sending after what is queued; the peer reads an orderly end.
    void shutdownSend();
    void close();
    bool hasPendingSendData() const;
    bool isOpen() const { return m_port.load() != 0; }
    bool isConnected() const;

    int port() const { return m_port.load(); }
    const std::string& host() const { return m_host; }
    int channelId() const { return m_channelId; }
    bool isPeerLoopback() const { return m_peerLoopback; }
    size_t receiveBufferSize() const { return m_recvBuffer.size(); }
    orvi::impl::OrviTcpSocket* socket() const { return m_socket.get(); }
    // Where the receiver thread waits: woken when output is left for it to flush.
    void setWakeSet(orvi::impl::OrviTcpSocketSet* set) { m_wakeSet = set; }

  private:
    TCPIPConnection(std::unique_ptr<orvi::impl::OrviTcpSocket> socket, int port, std::string host,
                    int channelId, bool peerLoopback);
    // Moves the socket's received bytes into the receive buffer, as far as there is room.
    size_t takeIn();
    void wakeReceiver() const;

    std::unique_ptr<orvi::impl::OrviTcpSocket> m_socket;
    std::atomic<int> m_port;
    std::string m_host;
    int m_channelId;
    bool m_peerLoopback;
    std::mutex m_sendMutex;
    // [m_recvBegin, m_recvEnd) holds received bytes not yet handed out.
    // Large buffers are mapped from the host and unmapped when released, so that what one
    // connection held is given back, not kept by the heap for the process's life.
    class ReceiveBuffer {
      public:
        ReceiveBuffer() = default;
        ~ReceiveBuffer();
        ReceiveBuffer(const ReceiveBuffer&) = delete;
        ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;
        // Keeps the first `keep` bytes.
        void grow(size_t n, size_t keep);
        void release();
        uint8_t* data() const { return m_data; }
        size_t size() const { return m_size.load(std::memory_order_relaxed); }

      private:
        uint8_t* m_data = nullptr;
        // Read by other threads for what the connection holds.
        std::atomic<size_t> m_size{0};
        bool m_mapped = false;
    };
    // Room after m_recvEnd for more of the stream (false: none can be made).
    bool makeRoom();
    ReceiveBuffer m_recvBuffer;
    size_t m_recvBegin = 0;
    size_t m_recvEnd = 0;
    std::chrono::steady_clock::time_point m_partialSince{};
    std::chrono::steady_clock::time_point m_stalledSince{};
    size_t m_backlogSeen = 0;
    std::atomic<orvi::impl::OrviTcpSocketSet*> m_wakeSet{nullptr};
    std::atomic<bool> m_overflowed{false};
};
