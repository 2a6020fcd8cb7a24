// The last hop of a call: hands a call packet to the request server its channel is bound to,
// tells that server when the channel closes, and sends the server's replies back on the
// channel. Only bound channels reach it.
#pragma once

#include "remote/skiv/SKIVChannel.h"

namespace ksnapi {

class IResponseReceiver {
  public:
    virtual ~IResponseReceiver() = default;
    virtual void sendResponse(const RequestPacket& packet) = 0;
};

class ICallReceiver : public IRequestServer, public IResponseReceiver {};

class SKIVCallReceiver : public ICallReceiver {
  public:
    void handleRequest(const RequestPacket& packet) override;
    void channelClosed(IChannel* channel) override;
    void sendResponse(const RequestPacket& packet) override;
};

}  // namespace ksnapi
