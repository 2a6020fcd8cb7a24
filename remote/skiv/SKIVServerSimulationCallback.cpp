#include "remote/skiv/SKIVServerSimulationCallback.h"

#include <cstring>

namespace ksnapi {

namespace {
using M = SKIVWireMarshaller;
size_t textLength(const char* text) { return text ? std::strlen(text) : 0; }
}  // namespace

SKIVServerSimulationCallback::SKIVServerSimulationCallback(const SKIVWireMarshaller& marshaller,
                                                           IChannel* channel, ICallSender* sender,
                                                           uint64_t handle, const uint8_t* enable)
    : m_marshaller(marshaller), m_channel(channel), m_link(channel, sender), m_handle(handle) {
    if (enable)
        std::memcpy(m_enable, enable, sizeof m_enable);
    else
        std::memset(m_enable, 0, sizeof m_enable);
}

void SKIVServerSimulationCallback::simMessage(const char* message) {
    if (!m_enable[0]) return;
    SKIVCallbackPacket p(m_marshaller, SKIVCallbackPacketCode::kSimMessage, textLength(message));
    M::writeAddr(p.writer(), m_handle);
    M::writeTextP(p.writer(), message);
    m_link.send(p);
}

void SKIVServerSimulationCallback::simShutdown() {
    if (!m_enable[1]) return;
    SKIVCallbackPacket p(m_marshaller, SKIVCallbackPacketCode::kSimShutdown, 0);
    M::writeAddr(p.writer(), m_handle);
    m_link.send(p);
}

void SKIVServerSimulationCallback::simKilled() {
    if (!m_enable[2]) return;
    SKIVCallbackPacket p(m_marshaller, SKIVCallbackPacketCode::kSimKilled, 0);
    M::writeAddr(p.writer(), m_handle);
    m_link.send(p);
}

}  // namespace ksnapi
