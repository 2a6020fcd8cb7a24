// The ICMP layer: echo answers for the stack's own addresses, the refusal of pings to the
// outside, and Time Exceeded, Host Unreachable and Protocol Unreachable.
#include <cstring>

#include "devices/network/usernet/Stack.h"

namespace UserNetProxy {

namespace {
constexpr uint8_t kEchoReply = 0, kEchoRequest = 8;
}  // namespace

void ICMPv4::input(PacketReader& reader, uint32_t source, uint32_t destination,
                   const DatagramQuote& quote) {
    const uint8_t* message = reader.position();
    const int32_t length = reader.remaining();
    world->dump(message, uint32_t(length), "icmpv4in");
    if (internetChecksum(message, length, length) != 0) return;
    const uint8_t type = reader.u8();
    reader.u8();
    reader.u16();
    if (type != kEchoRequest) return;
    switch (ipv4->classify(destination)) {
        case AddressClass::Service: {
            PacketBuffer reply(1601);
            reply.put8(0, kEchoReply);
            reply.put8(1, 0);
            reply.put16(2, 0);
            reply.write(4, reader.position(), uint32_t(reader.remaining()));
            output(reply, destination, source);
            break;
        }
        case AddressClass::Outside:
            sendError(ProtocolUnreachable, quote, ipv4->gatewayAddress());
            break;
        default:
            break;
    }
}

void ICMPv4::sendError(Kind kind, const DatagramQuote& quote, uint32_t source) {
    const uint8_t* q = quote.bytes;
    if (quote.count > 9 && q[9] == IPv4::kICMP) {
        const uint32_t typeAt = uint32_t(q[0] & 0x0F) * 4;
        if (quote.count <= typeAt || q[typeAt] != kEchoRequest) return;
    }
    if (quote.count < 16) return;
    uint8_t type, code;
    switch (kind) {
        case TimeExceeded:
            type = 11, code = 0;
            break;
        case HostUnreachable:
            type = 3, code = 1;
            break;
        case ProtocolUnreachable:
            type = 3, code = 2;
            break;
        default:
            return;
    }
    PacketBuffer message(1601);
    message.put8(0, type);
    message.put8(1, code);
    message.put16(2, 0);
    message.put32(4, 0);
    message.write(8, q, quote.count);
    uint32_t destination;
    std::memcpy(&destination, q + 12, 4);
    output(message, source, destination);
}

void ICMPv4::output(PacketBuffer& message, uint32_t source, uint32_t destination) {
    message.put16(2, 0);
    message.put16(2, internetChecksum(message.data(), message.length(), message.length()));
    world->dump(message.data(), message.length(), "icmpv4out");
    ipv4->output(source, destination, IPv4::kICMP, message, true);
}

}  // namespace UserNetProxy
