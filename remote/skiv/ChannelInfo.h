// One accepted client connection of the receiver, as a channel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "remote/skiv/SKIVChannel.h"
#include "remote/skiv/TCPIPConnection.h"

namespace ksnapi {

class IPCReceiver;

class ChannelInfo : public IChannel {
  public:
    ChannelInfo(std::unique_ptr<TCPIPConnection> connection, IPCReceiver* receiver);
    ~ChannelInfo() override;

    uint32_t getVersion() override { return m_version.load(); }
    void setVersion(uint32_t version) override { m_version = version; }
    IRequestServer* getHandler() override { return m_handler.load(); }
    // The connection server binds the channel (receiver thread).
    void setHandler(IRequestServer* handler) { m_handler = handler; }
    bool send(const DataBlock& block) override;
    bool sendResponse(const DataBlock& block) override { return send(block); }
    bool isValid() override { return true; }
    void disconnect() override;
    bool isPeerLoopback() override { return m_peerLoopback; }
    int getChannelId() override { return m_channelId; }

    bool isClosed() const { return m_closed.load(); }
    TCPIPConnection* connection() const { return m_connection.get(); }
    // The receiver keeps a disconnected channel's connection until its last frames are out.
    std::unique_ptr<TCPIPConnection> takeConnection() { return std::move(m_connection); }
    // When the receiver admitted the channel (its handshake time counts from here).
    std::chrono::steady_clock::time_point admittedAt() const { return m_admittedAt; }

  private:
    std::atomic<IRequestServer*> m_handler{nullptr};
    std::unique_ptr<TCPIPConnection> m_connection;
    std::atomic<uint32_t> m_version{0};
    IPCReceiver* m_receiver;
    std::atomic<bool> m_closed{false};
    const int m_channelId;
    const bool m_peerLoopback;
    const std::chrono::steady_clock::time_point m_admittedAt = std::chrono::steady_clock::now();
};

}  // namespace ksnapi
