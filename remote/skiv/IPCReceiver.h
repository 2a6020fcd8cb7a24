// The one network thread of the remote SKIV server. It owns the listener and the table of
// channels, admits new clients with the hello frame (only while connections are enabled),
// hands every whole frame to the message callback and removes channels whose connection
// failed. Any thread writes frames through sendData.
//
// Threads: the table is changed only by the receiver thread, under the writer side of the
// channel lock; every other thread reads it under the reader side. The callbacks run on the
// receiver thread without the lock, so they may send (and disconnect) freely.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "debug/orvi/transport/OrviProcessEventsInterface.h"
#include "remote/skiv/ChannelInfo.h"
#include "remote/skiv/SKIVChannel.h"
#include "remote/skiv/TCPIPConnection.h"

namespace orvi {
namespace impl {
class OrviTcpSocketSet;
class OrviWorkerThread;
}  // namespace impl
}  // namespace orvi

namespace ksnapi {

class IPCReceiver : private orvi::impl::OrviProcessEventsInterface {
  public:
    // The table never holds more channels than this; the next client is refused.
    static constexpr size_t kMaxChannels = 1023;
    static constexpr const char* kThreadName = "SKIVReceiver";
    // A disconnected channel's last frames get this long to reach the peer.
    static constexpr unsigned kLingerMs = 2000;
    // A channel not bound to a connection server within this time is closed (a connection
    // that sends nothing would otherwise hold one of the channels for good).
    static constexpr unsigned kHandshakeTimeoutMs = 10000;
    // Frames one channel has handed to the callback per pass before the others get their turn.
    static constexpr size_t kFramesPerPass = 16;
    // ... and none begun after this time of its turn (one at least): a call served on the
    // simulation thread takes a round trip, and the other channels wait for it.
    static constexpr unsigned kMicrosPerTurn = 2000;

    IPCReceiver();
    ~IPCReceiver() override;
    IPCReceiver(const IPCReceiver&) = delete;
    IPCReceiver& operator=(const IPCReceiver&) = delete;

    // Takes the listener over; false (logged) when the receiver cannot be set up.
    bool initialize(std::unique_ptr<TCPIPConnection> listener);
    bool init();
    void setMessageCallback(IReceiveMessageCB* callback) { m_messageCB = callback; }
    void setUpdateCallback(IUpdateConnectionCB* callback) { m_updateCB = callback; }
    // Starts the receiver thread; false when it runs already.
    bool start();
    // Ends the thread (not from the thread itself), then disconnects and destroys every
    // channel (no channelClosed) and the listener.
    bool stop();
    // One frame to the channel, or to every bound channel when channel is null.
    bool sendData(const MessageBuffer& message, IChannel* channel);
    void enableConnections();
    void disableConnections();
    int getPort() const;

    // A partial frame older than this closes its connection.
    void setFrameTimeoutMs(unsigned ms) { m_frameTimeoutMs = ms; }
    void setHandshakeTimeoutMs(unsigned ms) { m_handshakeTimeoutMs = ms; }
    size_t getChannelCount() const;
    // Any thread: the receiver looks at its channels again (a channel was disconnected).
    void wake();

    class ChannelLock;

  private:
    struct Lingering {
        std::unique_ptr<TCPIPConnection> connection;
        std::chrono::steady_clock::time_point deadline;
        bool finSent = false;
    };

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

    void admitClients();
    void serveChannels();
    void lingerOn(std::unique_ptr<TCPIPConnection> connection);
    void serveLingering();
    static void sendFrame(TCPIPConnection& connection, uint32_t first, uint32_t second);

    std::vector<ChannelInfo*> m_channels;  // owned; in the order of admission
    IReceiveMessageCB* m_messageCB = nullptr;
    IUpdateConnectionCB* m_updateCB = nullptr;
    std::unique_ptr<orvi::impl::OrviWorkerThread> m_thread;
    std::unique_ptr<TCPIPConnection> m_listener;
    std::unique_ptr<ChannelLock> m_lock;
    std::unique_ptr<orvi::impl::OrviTcpSocketSet> m_set;
    bool m_listenerInSet = false;
    std::list<Lingering> m_lingering;
    std::atomic<bool> m_shutdown{false};
    std::atomic<bool> m_acceptConnections{false};
    std::atomic<unsigned> m_frameTimeoutMs{TCPIPConnection::kDefaultFrameTimeoutMs};
    std::atomic<unsigned> m_handshakeTimeoutMs{kHandshakeTimeoutMs};
    // Receiver thread: channels whose frames did not all fit in their last turn.
    std::vector<const ChannelInfo*> m_unfinished;
};

}  // namespace ksnapi
