#include "remote/skiv/IPCReceiver.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "debug/orvi/transport/OrviWorkerThread.h"
#include "protocol/orvi/OrviLogger.h"
#include "remote/skiv/SKIVCommLog.h"

namespace ksnapi {

using Clock = std::chrono::steady_clock;

// Readers share, the one writer (the receiver thread) waits until no reader holds it. A reader
// never waits for a writer that is only waiting, so a thread may take the reader side twice.
class IPCReceiver::ChannelLock {
  public:
    void lock(bool writer) {
        std::unique_lock<std::mutex> g(m_mutex);
        if (writer) {
            m_cond.wait(g, [this] { return !m_writer && m_readers == 0; });
            m_writer = true;
        } else {
            m_cond.wait(g, [this] { return !m_writer; });
            ++m_readers;
        }
    }
    void unlock(bool writer) {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (writer)
                m_writer = false;
            else
                --m_readers;
        }
        m_cond.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_readers = 0;
    bool m_writer = false;
};

namespace {
struct Guard {
    Guard(IPCReceiver::ChannelLock& l, bool w) : lock(l), writer(w) { lock.lock(writer); }
    ~Guard() { lock.unlock(writer); }
    IPCReceiver::ChannelLock& lock;
    bool writer;
};

const orvi::r0master::OrviLogger& setLogger() {
    static const orvi::r0master::OrviLogger logger("SKIVComm");
    return logger;
}

bool expired(Clock::time_point since, unsigned ms, Clock::time_point now) {
    return since != Clock::time_point{} && now - since >= std::chrono::milliseconds(ms);
}
}  // namespace

IPCReceiver::IPCReceiver() = default;

IPCReceiver::~IPCReceiver() {
    if (m_thread || m_listener || !m_channels.empty()) stop();
}

bool IPCReceiver::initialize(std::unique_ptr<TCPIPConnection> listener) {
    m_listener = std::move(listener);
    if (!init()) {
        CommLog::error("init() failed");
        return false;
    }
    return true;
}

bool IPCReceiver::init() {
    if (!m_lock) m_lock.reset(new ChannelLock);
    if (!m_set) {
        try {
            m_set.reset(new orvi::impl::OrviTcpSocketSet(setLogger(), 0));
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

bool IPCReceiver::start() {
    if (m_thread || !m_set) return false;
    m_shutdown = false;
    m_thread.reset(new orvi::impl::OrviWorkerThread(*this, kThreadName));
    return true;
}

bool IPCReceiver::stop() {
    if (!m_lock || !m_set) {
        m_listener.reset();
        return true;
    }
    if (m_thread) {
        if (m_thread->isCurrentThread()) return false;
        m_shutdown = true;
        m_thread->stop();
        m_thread.reset();
    }
    std::vector<ChannelInfo*> channels;
    {
        Guard g(*m_lock, true);
        channels.swap(m_channels);
    }
    for (ChannelInfo* channel : channels) {
        channel->disconnect();
        if (TCPIPConnection* c = channel->connection()) {
            // One last push of what is queued, then the peer reads the end.
            c->socket()->sendPendingData();
            c->shutdownSend();
            m_set->remove(c->socket());
        }
        delete channel;
    }
    m_unfinished.clear();
    for (Lingering& l : m_lingering) m_set->remove(l.connection->socket());
    m_lingering.clear();
    if (m_listener) {
        m_set->remove(m_listener->socket());
        m_listenerInSet = false;
        m_listener.reset();
    }
    return true;
}

void IPCReceiver::wake() {
    if (m_set) m_set->stopWaitForEvent();
}

void IPCReceiver::enableConnections() {
    m_acceptConnections = true;
    wake();
}

void IPCReceiver::disableConnections() {
    m_acceptConnections = false;
    wake();
}

int IPCReceiver::getPort() const { return m_listener ? m_listener->port() : 0; }

size_t IPCReceiver::getChannelCount() const {
    Guard g(*m_lock, false);
    return m_channels.size();
}

bool IPCReceiver::sendData(const MessageBuffer& message, IChannel* channel) {
    Guard g(*m_lock, false);
    CommLog::info(2, "Sending data size %d on channel %d", int(message.length()),
                  channel ? channel->getChannelId() : 0);
    if (channel) {
        ChannelInfo* info = dynamic_cast<ChannelInfo*>(channel);
        if (!info || info->isClosed() || !info->connection()) return false;
        return info->connection()->sendMessage(message);
    }
    for (ChannelInfo* c : m_channels)
        if (c->getHandler() && !c->isClosed() && c->connection())
            c->connection()->sendMessage(message);
    return true;
}

void IPCReceiver::stopWaitForEvent() { wake(); }

void IPCReceiver::waitForEvent() {
    // While connections are off the listener is not watched: pending clients wait in the
    // host's backlog instead of waking every wait.
    const bool accept = m_acceptConnections.load() && m_listener;
    if (accept != m_listenerInSet) {
        if (accept)
            m_set->add(m_listener->socket());
        else
            m_set->remove(m_listener->socket());
        m_listenerInSet = accept;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    const auto frameTimeout = std::chrono::milliseconds(m_frameTimeoutMs.load());
    for (ChannelInfo* c : m_channels)
        if (c->connection() && c->connection()->partialFrameSince() != Clock::time_point{})
            next = std::min(next, c->connection()->partialFrameSince() + frameTimeout);
    const auto handshakeTimeout = std::chrono::milliseconds(m_handshakeTimeoutMs.load());
    for (ChannelInfo* c : m_channels)
        if (!c->getHandler()) next = std::min(next, c->admittedAt() + handshakeTimeout);
    const auto stalled = std::chrono::milliseconds(TCPIPConnection::kStalledReaderMs);
    for (ChannelInfo* c : m_channels)
        if (c->connection() && c->connection()->backlogStalledSince() != Clock::time_point{})
            next = std::min(next, c->connection()->backlogStalledSince() + stalled);
    for (const Lingering& l : m_lingering) next = std::min(next, l.deadline);
    // Frames already received wait for their turn: no wait.
    if (!m_unfinished.empty()) next = now;
    uint32_t timeout = orvi::impl::OrviTcpSocketSet::kNoTimeLimit;
    if (next != Clock::time_point::max()) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        timeout = uint32_t(std::max<int64_t>(0, std::min<int64_t>(ms, 0x7FFFFFFF)));
    }
    CommLog::info(2, "Before select on all sockets");
    m_set->waitForEvent(timeout);
}

void IPCReceiver::processEvents() {
    if (m_shutdown.load()) {
        CommLog::info(2, "After select, shutdown detected exiting loop");
        return;
    }
    CommLog::info(2, "After select, received signal on socket(s)");
    if (m_listenerInSet && m_set->wasReady(m_listener->socket()) && m_acceptConnections.load())
        admitClients();
    serveChannels();
    serveLingering();
}

void IPCReceiver::sendFrame(TCPIPConnection& connection, uint32_t first, uint32_t second) {
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = uint8_t(first >> (8 * i));
        bytes[4 + i] = uint8_t(second >> (8 * i));
    }
    MessageBuffer m;
    m.assign(bytes, sizeof bytes, true, false);
    connection.sendMessage(m);
}

void IPCReceiver::admitClients() {
    CommLog::info(2, "Received signal on listener socket");
    // Connections may be switched off while clients queue up: those stay in the backlog.
    while (m_acceptConnections.load()) {
        std::unique_ptr<TCPIPConnection> connection = m_listener->accept();
        if (!connection) break;
        connection->setWakeSet(m_set.get());
        m_set->add(connection->socket());
        const int id = connection->channelId();
        ChannelInfo* channel = new ChannelInfo(std::move(connection), this);
        if (m_channels.size() >= kMaxChannels) {
            CommLog::info(2,
                          "Refusing new client connection attempt due to connection limit, "
                          "Channel ID = %d",
                          id);
            sendFrame(*channel->connection(), TCPIPConnection::kHelloValue + 1, uint32_t(id));
            lingerOn(channel->takeConnection());
            delete channel;
            continue;
        }
        uint8_t hello[8];
        for (int i = 0; i < 4; ++i) {
            hello[i] = uint8_t(TCPIPConnection::kHelloValue >> (8 * i));
            hello[4 + i] = uint8_t(uint32_t(id) >> (8 * i));
        }
        MessageBuffer m;
        m.assign(hello, sizeof hello, true, false);
        if (!sendData(m, channel)) {
            m_set->remove(channel->connection()->socket());
            delete channel;
            continue;
        }
        {
            Guard g(*m_lock, true);
            m_channels.push_back(channel);
        }
        CommLog::info(2, "New client connected, Channel ID = %d", id);
        if (m_updateCB) m_updateCB->channelAdded(channel);
    }
}

void IPCReceiver::serveChannels() {
    struct Lost {
        ChannelInfo* channel;
        bool byPeer;
    };
    std::vector<Lost> lost;
    const unsigned timeoutMs = m_frameTimeoutMs.load();
    const unsigned handshakeMs = m_handshakeTimeoutMs.load();
    const Clock::time_point now = Clock::now();
    std::vector<const ChannelInfo*> unfinished;
    // Only this thread changes the table, so it reads it without the lock; a callback that
    // disconnects a channel only marks it.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        ChannelInfo* channel = m_channels[i];
        TCPIPConnection* c = channel->connection();
        if (channel->isClosed()) {
            lost.push_back({channel, false});
            continue;
        }
        bool failed = false;
        const bool hadMore =
            std::find(m_unfinished.begin(), m_unfinished.end(), channel) != m_unfinished.end();
        // Answers waiting unsent hold the channel's requests back (they cost the others
        // nothing meanwhile); a peer that takes none of them for a while is let go.
        const bool wasBacklogged = c->backlogStalledSince() != Clock::time_point{};
        bool backlogged = false;
        if (!c->hasOverflowed() && c->isSendBacklogged()) {
            if (!c->fill()) failed = true;
            backlogged = !failed && c->isSendBacklogged();
        }
        if (!failed && expired(c->noteSendBacklog(now), TCPIPConnection::kStalledReaderMs, now)) {
            CommLog::error(1, "peer does not read, closing channel id = %d",
                           channel->getChannelId());
            failed = true;
        }
        if (failed || backlogged) {
            // Served again once its answers have gone.
        } else if (c->hasOverflowed()) {
            // The peer does not read its answers: what else it asked for is dropped unread.
            failed = true;
        } else if (hadMore || wasBacklogged || m_set->wasReady(c->socket())) {
            if (!c->fill()) {
                failed = true;
            } else {
                MessageBuffer message;
                const Clock::time_point turn = Clock::now();
                for (size_t handed = 0;; ++handed) {
                    // Its answers back up: the rest waits until they have gone.
                    if (handed == kFramesPerPass || c->isSendBacklogged() ||
                        (handed > 0 &&
                         Clock::now() - turn >= std::chrono::microseconds(kMicrosPerTurn))) {
                        unfinished.push_back(channel);
                        break;
                    }
                    TCPIPConnection::ReceiveStatus s = c->receiveMessage(message);
                    if (s == TCPIPConnection::ReceiveStatus::incomplete) break;
                    if (s == TCPIPConnection::ReceiveStatus::failed) {
                        failed = true;
                        break;
                    }
                    CommLog::info(2, "Received data on Channel ID = %d", channel->getChannelId());
                    if (m_messageCB) m_messageCB->onMessage(channel, message);
                    if (channel->isClosed()) break;
                    if (c->hasOverflowed()) {
                        failed = true;
                        break;
                    }
                }
            }
        }
        if (!failed && !channel->isClosed() && expired(c->partialFrameSince(), timeoutMs, now)) {
            c->logFrameTimeout();
            failed = true;
        }
        if (!failed && !channel->isClosed() && !channel->getHandler() &&
            expired(channel->admittedAt(), handshakeMs, now)) {
            CommLog::error(1, "no handshake within %u ms, closing channel id = %d", handshakeMs,
                           channel->getChannelId());
            failed = true;
        }
        if (failed || channel->isClosed())
            unfinished.erase(std::remove(unfinished.begin(), unfinished.end(), channel),
                             unfinished.end());
        if (channel->isClosed() && !c->hasOverflowed()) {
            lost.push_back({channel, false});
        } else if (failed || channel->isClosed()) {
            CommLog::info(2, "Client Disconnected, channel id = %d", channel->getChannelId());
            lost.push_back({channel, true});
        }
    }
    m_unfinished.swap(unfinished);
    if (lost.empty()) return;
    {
        Guard g(*m_lock, true);
        for (const Lost& l : lost) {
            l.channel->disconnect();
            m_channels.erase(std::find(m_channels.begin(), m_channels.end(), l.channel));
        }
    }
    for (const Lost& l : lost) {
        if (m_updateCB) m_updateCB->channelClosed(l.channel);
        std::unique_ptr<TCPIPConnection> connection = l.channel->takeConnection();
        delete l.channel;
        if (l.byPeer) {
            m_set->remove(connection->socket());
            connection.reset();
        } else {
            lingerOn(std::move(connection));
        }
    }
}

void IPCReceiver::lingerOn(std::unique_ptr<TCPIPConnection> connection) {
    Lingering l;
    l.connection = std::move(connection);
    l.deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    m_lingering.push_back(std::move(l));
    serveLingering();
}

void IPCReceiver::serveLingering() {
    const Clock::time_point now = Clock::now();
    for (auto it = m_lingering.begin(); it != m_lingering.end();) {
        TCPIPConnection& c = *it->connection;
        orvi::impl::OrviTcpSocket* s = c.socket();
        bool done = !s->isConnected() || now >= it->deadline;
        if (!done) {
            // Whatever the peer still sends is read and dropped, so that closing does not
            // reset the connection under the frames it has yet to read.
            if (s->sendReceive() != orvi::r0master::E_ok) done = true;
            s->consumeReceivedData(s->getNumberOfReceivedBytes());
            if (!done && !it->finSent && !c.hasPendingSendData()) {
                c.shutdownSend();
                it->finSent = true;
            }
            done = done || !s->isConnected();
        }
        if (!done) {
            ++it;
            continue;
        }
        m_set->remove(s);
        it = m_lingering.erase(it);
    }
}

}  // namespace ksnapi
