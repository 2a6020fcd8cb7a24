#include "remote/skiv/ChannelInfo.h"

#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/SKIVCommLog.h"

namespace ksnapi {

ChannelInfo::ChannelInfo(std::unique_ptr<TCPIPConnection> connection, IPCReceiver* receiver)
    : m_connection(std::move(connection)),
      m_receiver(receiver),
      m_channelId(m_connection ? m_connection->channelId() : 0),
      m_peerLoopback(m_connection && m_connection->isPeerLoopback()) {}

ChannelInfo::~ChannelInfo() = default;

bool ChannelInfo::send(const DataBlock& block) {
    if (m_closed.load()) return false;
    MessageBuffer message;
    message.assign(block.data, block.length, true, false);
    return m_receiver->sendData(message, this);
}

void ChannelInfo::disconnect() {
    if (m_closed.exchange(true)) return;
    CommLog::info(2, "Disconnecting channel id = %d", m_channelId);
    // The receiver thread sends what is still queued, then closes the connection.
    if (m_receiver) m_receiver->wake();
}

}  // namespace ksnapi
