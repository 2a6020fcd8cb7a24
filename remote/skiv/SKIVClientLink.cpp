#include "remote/skiv/SKIVClientLink.h"

namespace ksnapi {

SKIVCallbackPacket::SKIVCallbackPacket(const SKIVWireMarshaller& marshaller, uint32_t code,
                                       size_t variable)
    : m_buffer(new uint8_t[8 + kFixedRoom + variable]),
      m_writer(marshaller.writer(m_buffer.get() + 8, kFixedRoom + variable)) {
    SKIVWireMarshaller::writeU32(m_writer, kCallbackKind);
    SKIVWireMarshaller::writeU32(m_writer, code);
}

SKIVWireReader replyFields(const SKIVWireMarshaller& marshaller, const SKIVResponse& reply) {
    SKIVWireReader r = marshaller.reader(reply.data(), reply.size());
    uint32_t first = 0, ignored = 0;
    SKIVWireMarshaller::readU32(r, first);
    if (first == SKIVCallSender::kSequenceWord) {
        SKIVWireMarshaller::readU32(r, ignored);  // sequence number
        SKIVWireMarshaller::readU32(r, ignored);  // kind
    }
    SKIVWireMarshaller::readU32(r, ignored);  // code
    return r;
}

void SKIVClientLink::send(const SKIVCallbackPacket& packet) const {
    if (packet.ok() && m_sender) m_sender->send(packet.block(), m_channel);
}

SKIVResponse SKIVClientLink::sendAndWait(const SKIVCallbackPacket& packet) const {
    if (!packet.ok() || !m_sender) return {};
    return m_sender->sendAndWait(packet.block(), m_channel);
}

}  // namespace ksnapi
