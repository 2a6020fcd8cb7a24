#include "remote/skiv/SKIVServerErrorCallback.h"

#include <cstring>

namespace ksnapi {

namespace {
using M = SKIVWireMarshaller;
size_t textLength(const char* text) { return text ? std::strlen(text) : 0; }
}  // namespace

SKIVServerErrorCallback::SKIVServerErrorCallback(const SKIVWireMarshaller& marshaller,
                                                 IChannel* channel, ICallSender* sender,
                                                 uint64_t handle)
    : m_marshaller(marshaller), m_channel(channel), m_link(channel, sender), m_handle(handle) {}

void SKIVServerErrorCallback::Error(uint32_t first, uint32_t second, uint32_t third,
                                    const char* message) {
    SKIVCallbackPacket p(m_marshaller, SKIVCallbackPacketCode::kError, textLength(message));
    M::writeAddr(p.writer(), m_handle);
    M::writeU32From(p.writer(), SKIVWireVersion::k6_0, first);
    M::writeU32From(p.writer(), SKIVWireVersion::k6_0, second);
    M::writeU32(p.writer(), third);
    M::writeTextP(p.writer(), message);
    m_link.send(p);
}

}  // namespace ksnapi
