#include "remote/skiv/ConnServer.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/DebuggerClients.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/SKIVConnServer.h"
#include "remote/skiv/ServerLines.h"

namespace ksnapi {

namespace {

ConnServer* g_instance = nullptr;

uint32_t wordAt(const uint8_t* data, size_t length, size_t offset) {
    if (!data || offset + 4 > length) return 0;
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 |
           uint32_t(data[offset + 2]) << 16 | uint32_t(data[offset + 3]) << 24;
}

}  // namespace

// ---- ConnServer ----

ConnServer* ConnServer::getInstance() {
    if (!g_instance) g_instance = new ConnServer();
    return g_instance;
}

void ConnServer::deleteInstance() {
    delete g_instance;
    g_instance = nullptr;
}

ConnServer::~ConnServer() = default;

int ConnServer::decimalValue(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) value = INT_MAX + 1LL;  // clamps; the sign applies below
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

bool ConnServer::getEnvString(const char* prefix, const char* name, std::string& out) {
    const std::string variable = std::string(prefix) + "_" + name;
    const char* value = std::getenv(variable.c_str());
    if (!value) return false;
    out = value;
    return true;
}

bool ConnServer::getEnvInt(const char* prefix, const char* name, int& out, int def) {
    out = def;
    std::string value;
    if (!getEnvString(prefix, name, value)) return false;
    out = decimalValue(value.c_str());
    return true;
}

bool ConnServer::initialize(const char* listenAddress, int startPort, int endPort,
                            IConnectionCB* connectionCB) {
    m_listenAddress = listenAddress ? listenAddress : "";
    m_startPort = startPort;
    m_endPort = endPort;
    m_connectionCB = connectionCB;
    // BSD sockets need no start-up step.
    if (const char* level = std::getenv(kCommLogVariable)) {
        const int value = decimalValue(level);
        if (value >= 0 && value <= 3) CommLog::setLevel(value);
    }
    CommLog::info(2, "%s", kInitialized);
    return true;
}

bool ConnServer::start() {
    if (m_ipcReceiver) return true;
    std::unique_ptr<TCPIPConnection> conn =
        TCPIPConnection::createListener(m_listenAddress.c_str(), m_startPort, m_endPort);
    if (!conn) {
        CommLog::error(0, "%s", kListenerFailed);
        return false;
    }
    CommLog::info(2, kListening, conn->port());
    auto receiver = std::make_unique<IPCReceiver>();
    if (!receiver->initialize(std::move(conn))) {
        CommLog::error(0, "%s", kReceiverInitFailed);
        return false;
    }
    receiver->setMessageCallback(this);
    receiver->setUpdateCallback(this);
    if (!receiver->start()) {
        CommLog::error(0, "%s", kReceiverStartFailed);
        receiver->stop();
        return false;
    }
    m_ipcReceiver = std::move(receiver);
    CommLog::info(2, "%s", kStarted);
    return true;
}

bool ConnServer::stop() {
    if (m_ipcReceiver) {
        if (!m_ipcReceiver->stop()) {
            CommLog::error(0, "%s", kReceiverStopFailed);
            return false;
        }
        m_ipcReceiver.reset();
        m_namesFrozen = false;
        CommLog::info(2, "%s", kStopped);
    } else {
        CommLog::info(2, "%s", kNotRunning);
    }
    return true;
}

bool ConnServer::registerChannelName(const std::string& name, IRequestServer* handler) {
    if (m_namesFrozen.load()) {
        CommLog::error(0, kLateRegistration, name.c_str());
        return false;
    }
    m_channelNames[name] = handler;
    return true;
}

int ConnServer::getPort() const { return m_ipcReceiver ? m_ipcReceiver->getPort() : 0; }

void ConnServer::enableConnections() {
    if (!m_ipcReceiver) return;
    m_namesFrozen = true;
    m_ipcReceiver->enableConnections();
}

void ConnServer::disableConnections() {
    if (m_ipcReceiver) m_ipcReceiver->disableConnections();
}

void ConnServer::onMessage(IChannel* channel, MessageBuffer& message) {
    if (!channel) return;
    if (channel->getHandler()) {
        if (m_connectionCB) m_connectionCB->onMessage(message.block(), channel);
        return;
    }
    const uint8_t* data = message.data();
    const size_t length = message.length();
    if (length < 4) return;
    switch (wordAt(data, length, 0)) {
        case kBrokerRequest: {
            SKIVConnServer* broker = SKIVConnServer::published();
            if (!broker || !m_ipcReceiver) return;
            std::vector<uint8_t> reply = broker->handleRequest(data, length);
            MessageBuffer out;
            out.assign(reply.data(), reply.size(), true, false);
            m_ipcReceiver->sendData(out, channel);
            return;
        }
        case kBindRequest: {
            // The name must end inside the frame.
            const char* name = reinterpret_cast<const char*>(data + 4);
            const void* end = std::memchr(name, 0, length - 4);
            if (!end) return;
            auto found = m_channelNames.find(std::string(name));
            if (found == m_channelNames.end()) return;
            auto* info = dynamic_cast<ChannelInfo*>(channel);
            if (!info || !m_ipcReceiver) return;
            info->setHandler(found->second);
            DebuggerClients::noteArrived();
            MessageBuffer out;
            out.allocate(8);
            out.writeU32(kBindRequest);
            out.writeU32(0);
            m_ipcReceiver->sendData(out, channel);
            return;
        }
        default:
            return;
    }
}

void ConnServer::channelAdded(IChannel*) {}

void ConnServer::channelClosed(IChannel* channel) {
    if (channel && channel->getHandler() && m_connectionCB) m_connectionCB->channelClosed(channel);
}

// ---- SKIVConnectionCB ----

SKIVConnectionCB::SKIVConnectionCB(const SKIVWireMarshaller* marshaller, ICallSender* sender,
                                   IRequestServer* frontEnd)
    : m_sender(sender), m_frontEnd(frontEnd), m_marshaller(marshaller) {
    if (std::getenv(kCallDebugVariable)) SKIVCallSender::setCallDebug(true);
}

void SKIVConnectionCB::onMessage(DataBlock block, IChannel* channel) {
    const uint32_t first = wordAt(block.data, block.length, 0);
    uint32_t kind = first;
    bool complete = block.length >= 4;
    if (complete && channel->getVersion() > SKIVCallSender::kSequencedAbove &&
        first == SKIVCallSender::kSequenceWord) {
        complete = block.length >= 12;
        kind = wordAt(block.data, block.length, 8);
    }
    if (complete) {
        switch (kind) {
            case kPacketCall: {
                RequestPacket packet;
                packet.block = block;
                packet.channel = channel;
                if (m_frontEnd) m_frontEnd->handleRequest(packet);
                return;
            }
            case kPacketCallback:
                printServerText(kMalformedCallback);
                return;
            case kPacketCallbackResponse:
                if (m_sender) m_sender->onResponse(block, channel);
                return;
            default:
                break;
        }
    }
    if (SKIVCallSender::callDebug()) {
        printServerText(kMalformedPacket);
    }
}

void SKIVConnectionCB::channelClosed(IChannel* channel) {
    if (m_frontEnd) m_frontEnd->channelClosed(channel);
}

}  // namespace ksnapi
