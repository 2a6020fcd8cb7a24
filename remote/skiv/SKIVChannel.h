// The interfaces between the remote SKIV transport and the layers above it: a client channel,
// the request servers a channel is bound to, and the receiver's two callbacks.
#pragma once

#include <cstdint>

#include "remote/skiv/MessageBuffer.h"

namespace ksnapi {

class IChannel;

// A received packet with the channel it came on, or a reply with the channel it goes to.
struct RequestPacket {
    DataBlock block;
    IChannel* channel = nullptr;
};

class IRequestServer {
  public:
    virtual ~IRequestServer() = default;
    virtual void handleRequest(const RequestPacket& packet) = 0;
    virtual void channelClosed(IChannel* channel) = 0;
};

// One client connection.
class IChannel {
  public:
    virtual ~IChannel() = default;
    // The peer's protocol version, 0 until the peer announced one.
    virtual uint32_t getVersion() = 0;
    virtual void setVersion(uint32_t version) = 0;
    // The request server the channel is bound to, null while unbound.
    virtual IRequestServer* getHandler() = 0;
    // One frame on this channel; false on a closed channel (nothing is written).
    virtual bool send(const DataBlock& block) = 0;
    virtual bool sendResponse(const DataBlock& block) = 0;
    virtual bool isValid() = 0;
    // Closes the connection once; any thread.
    virtual void disconnect() = 0;
    // Whether the peer connected from a loopback address.
    virtual bool isPeerLoopback() = 0;
    virtual int getChannelId() = 0;
};

class IReceiveMessageCB {
  public:
    virtual ~IReceiveMessageCB() = default;
    // Receiver thread: one frame of the channel; the message is valid during the call only.
    virtual void onMessage(IChannel* channel, MessageBuffer& message) = 0;
};

class IUpdateConnectionCB {
  public:
    virtual ~IUpdateConnectionCB() = default;
    // Receiver thread: after the channel entered the table.
    virtual void channelAdded(IChannel* channel) = 0;
    // Receiver thread: after the channel left the table, just before it is destroyed (so
    // whoever keeps the channel lets go of it here, under the lock it uses it under).
    virtual void channelClosed(IChannel* channel) = 0;
};

}  // namespace ksnapi
