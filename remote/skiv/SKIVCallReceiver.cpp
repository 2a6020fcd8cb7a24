#include "remote/skiv/SKIVCallReceiver.h"

namespace ksnapi {

void SKIVCallReceiver::handleRequest(const RequestPacket& packet) {
    if (IRequestServer* server = packet.channel ? packet.channel->getHandler() : nullptr)
        server->handleRequest(packet);
}

void SKIVCallReceiver::channelClosed(IChannel* channel) {
    if (IRequestServer* server = channel ? channel->getHandler() : nullptr)
        server->channelClosed(channel);
}

void SKIVCallReceiver::sendResponse(const RequestPacket& packet) {
    if (packet.channel) packet.channel->sendResponse(packet.block);
}

}  // namespace ksnapi
