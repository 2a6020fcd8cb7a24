// The TCP layer: segment dispatch, the segment builder and the proxied connections.
#include "devices/network/usernet/TCP.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace UserNetProxy {

namespace {

constexpr uint32_t kSmallBuffer = 32768, kLargeBuffer = 262144;
constexpr uint32_t kLargestBuffer = 536870912;
constexpr uint32_t kLargeSegment = 65464;
constexpr uint64_t kLingerMs = 120000;
constexpr uint64_t kProbeMs = 100;

bool before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }
bool after(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

bool positiveNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value > 0;
}

}  // namespace

uint32_t parseSize(const std::string& text) {
    const char* p = text.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || v <= 0) return 0;
    unsigned long long scaled = static_cast<unsigned long long>(v);
    const unsigned long long factor = *end == 'k'   ? 1024ull
                                      : *end == 'm' ? 1048576ull
                                      : *end == 'g' ? 1073741824ull
                                                    : 1ull;
    if (scaled > 0xFFFFFFFFull / factor) return 0;
    scaled *= factor;
    return static_cast<uint32_t>(scaled);
}

// ---- the layer ----

template <class Network>
bool TCP<Network>::Key::operator<(const Key& o) const {
    if (guest != o.guest) return hostOrder(guest) < hostOrder(o.guest);
    if (remote != o.remote) return hostOrder(remote) < hostOrder(o.remote);
    if (guestPort != o.guestPort) return guestPort < o.guestPort;
    return remotePort < o.remotePort;
}

template <class Network>
TCP<Network>::TCP(real_world_interface* world, bool largeIncoming, bool largeSegments)
    : world(world),
      largeIncoming(largeIncoming),
      largeSegments(largeSegments),
      random(std::random_device{}()) {}

template <class Network>
TCP<Network>::~TCP() {
    // Each connection takes itself out of the table.
    while (!table.empty()) delete table.begin()->second;
}

template <class Network>
typename TCP<Network>::connection* TCP<Network>::find(uint32_t guest, uint32_t remote,
                                                      uint32_t guestPort, uint32_t remotePort) {
    const auto found = table.find({guest, remote, guestPort, remotePort});
    return found == table.end() ? nullptr : found->second;
}

template <class Network>
bool TCP<Network>::makeRoom() {
    if (table.size() < kConnectionLimit) return true;
    connection* nearest = nullptr;
    for (const auto& entry : table)
        if (entry.second->lingering &&
            (!nearest || entry.second->lingerDeadline < nearest->lingerDeadline))
            nearest = entry.second;
    if (!nearest) {
        if (!tableFullWarned) {
            tableFullWarned = true;
            world->warning("The user network's " + std::to_string(kConnectionLimit) +
                           " TCP connections are all in use: new connections are refused "
                           "until one ends");
        }
        return false;
    }
    delete nearest;
    return true;
}

template <class Network>
void TCP<Network>::input(PacketReader& reader, uint32_t source, uint32_t destination,
                         const DatagramQuote& quote) {
    world->dump(reader.position(), uint32_t(reader.remaining()), "tcpin");
    const AddressClass c = ipv4->classify(destination);
    if (c == AddressClass::Broadcast) return;
    const uint8_t* segment = reader.position();
    const int32_t length = reader.remaining();
    const uint16_t sourcePort = reader.u16();
    const uint16_t destinationPort = reader.u16();
    const uint32_t sequence = reader.u32();
    const uint32_t acknowledgement = reader.u32();
    const uint16_t offsetAndFlags = reader.u16();
    const uint16_t window = reader.u16();
    reader.u16();
    const uint16_t urgentPointer = reader.u16();
    const int32_t dataOffset = offsetAndFlags >> 12;
    if (dataOffset < 5) return;
    if (pseudoHeaderChecksum(source, destination, Network::kTCP, segment, uint32_t(length)) != 0)
        return;

    uint32_t mss = 536, shift = 0;
    const int32_t optionBytes = std::min(reader.remaining(), dataOffset * 4 - 20);
    PacketReader options(reader.take(optionBytes), optionBytes);
    while (options.remaining() > 0) {
        const uint8_t kind = options.u8();
        if (kind == 0) break;
        if (kind == 1) continue;
        const uint8_t size = options.u8();
        if (kind == 2) {
            mss = options.u16();
        } else if (kind == 3) {
            shift = std::min<uint32_t>(options.u8(), 14);
        } else if (size > 2) {
            options.skip(size - 2);
        }
    }
    // A tiny MSS would make segments of nothing.
    if (mss < 64) mss = 536;
    const uint16_t flags = offsetAndFlags & 0x3F;
    const uint32_t urgentPoint = sequence + urgentPointer;

    if (connection* live = find(source, destination, sourcePort, destinationPort)) {
        live->input(flags, sequence, acknowledgement, urgentPoint, window, mss, shift, reader,
                    quote);
        return;
    }
    if ((flags & (SYN | ACK | RST)) == SYN) {
        uint32_t connectTo = 0;
        bool carried = false;
        if (c == AddressClass::Outside) {
            carried = !ipv4->refusesHostLoopback(destination) &&
                      !ipv4->refusesOwnEndpoint(destination, destinationPort, true);
            connectTo = destination;
        } else if (destinationPort == 53) {
            const std::vector<uint32_t>& virtuals = ipv4->virtualDnsAddresses();
            const auto found = std::find(virtuals.begin(), virtuals.end(), destination);
            carried = found != virtuals.end();
            if (carried) connectTo = ipv4->dnsServers()[size_t(found - virtuals.begin())];
        }
        if (carried && makeRoom()) {
            auto* fresh = new connection(this, source, destination, sourcePort, destinationPort);
            fresh->socket = world->createTcpSocket(
                connectTo, destinationPort, fresh,
                int32_t(std::min<uint64_t>(uint64_t(window) << shift, INT32_MAX)));
            fresh->input(flags, sequence, acknowledgement, urgentPoint, window, mss, shift, reader,
                         quote);
            return;
        }
    }
    // A reset is never answered.
    if (flags & RST) return;
    sendReset(destination, source, destinationPort, sourcePort, (flags & SYN) ? ACK : 0,
              (flags & ACK) ? acknowledgement : 0, (flags & SYN) ? sequence + 1 : 0);
}

template <class Network>
void TCP<Network>::output(uint32_t source, uint32_t destination, uint32_t sourcePort,
                          uint32_t destinationPort, uint32_t sequence, uint32_t acknowledgement,
                          uint16_t flags, uint32_t window, uint32_t urgentPointer,
                          const uint8_t* data, uint32_t length, uint32_t windowShift) {
    PacketBuffer segment(1607);
    segment.put16(0, uint16_t(sourcePort));
    segment.put16(2, uint16_t(destinationPort));
    segment.put32(4, sequence);
    segment.put32(8, acknowledgement);
    segment.put16(12, uint16_t(((flags & SYN) ? 0x7000 : 0x5000) | flags));
    segment.put16(14, uint16_t(window));
    segment.put16(16, 0);
    segment.put16(18, uint16_t(urgentPointer));
    if (flags & SYN) {
        const uint32_t mss = uint32_t(ipv4->ethernet->mtu - 40);
        const uint8_t options[8] = {2, 4, uint8_t(mss >> 8),    uint8_t(mss),
                                    3, 3, uint8_t(windowShift), 0};
        segment.write(20, options, 8);
    }
    segment.append(data, length);
    segment.put16(16, pseudoHeaderChecksum(source, destination, Network::kTCP, segment.data(),
                                           segment.length()));
    world->dump(segment.data(), segment.length(), "tcpout");
    ipv4->output(source, destination, Network::kTCP, segment, !largeSegments);
}

template <class Network>
void TCP<Network>::sendReset(uint32_t source, uint32_t destination, uint32_t sourcePort,
                             uint32_t destinationPort, uint16_t flags, uint32_t sequence,
                             uint32_t acknowledgement) {
    output(source, destination, sourcePort, destinationPort, sequence, acknowledgement,
           uint16_t(flags | RST), 0, 0, nullptr, 0, 0);
}

template <class Network>
void TCP<Network>::accept(host_tcp_socket* socket, uint32_t peerAddress, uint32_t peerPort,
                          uint32_t guestAddress, uint32_t guestPort) {
    // The host's own loopback appears to the guest as the host alias.
    if (hostOrder(peerAddress) == 0x7F000001u) peerAddress = ipv4->hostAliasAddress();
    if (connection* old = find(guestAddress, peerAddress, guestPort, peerPort)) delete old;
    if (!makeRoom()) {
        delete socket;
        return;
    }
    auto* fresh = new connection(this, guestAddress, peerAddress, guestPort, peerPort);
    fresh->socket = socket;
    socket->setReceiver(fresh);
    fresh->output(0);
}

// ---- a connection ----

template <class Network>
TCP<Network>::connection::connection(TCP* layer, uint32_t guestAddress, uint32_t remoteAddress,
                                     uint32_t guestPort, uint32_t remotePort)
    : layer(layer),
      guestAddress(guestAddress),
      remoteAddress(remoteAddress),
      guestPort(guestPort),
      remotePort(remotePort),
      outgoing(256, 0),
      incoming(256, 0) {
    sendBase = uint32_t(layer->random());
    const uint64_t now = layer->world->now();
    lastTransmission = lingerDeadline = probeDeadline = now;
    readOptions(layer->options);
    if (outgoingLimit == 0) outgoingLimit = layer->largeSegments ? kLargeBuffer : kSmallBuffer;
    if (incomingLimit == 0) incomingLimit = layer->largeIncoming ? kLargeBuffer : kSmallBuffer;
    while ((incomingLimit >> ownShift) > 65535) ++ownShift;
    layer->table[{guestAddress, remoteAddress, guestPort, remotePort}] = this;
}

template <class Network>
TCP<Network>::connection::~connection() {
    const auto found = layer->table.find({guestAddress, remoteAddress, guestPort, remotePort});
    // A newer connection may hold the key now.
    if (found != layer->table.end() && found->second == this) layer->table.erase(found);
    delete socket;
}

template <class Network>
void TCP<Network>::connection::readOptions(const Options* options) {
    if (!options) return;
    for (size_t i = 0; i + 1 < options->size(); i += 2) {
        const std::string& key = (*options)[i];
        const std::string& value = (*options)[i + 1];
        auto bounded = [](uint32_t size) {
            if (size == 0) return 0u;
            if (size < 256) return 256u;
            return std::min(size, kLargestBuffer);
        };
        uint64_t n = 0;
        if (key == "tcp.recv_buffer") {
            outgoingLimit = bounded(parseSize(value));
        } else if (key == "tcp.send_buffer") {
            incomingLimit = bounded(parseSize(value));
        } else if (key == "tcp.recv_limit") {
            inFlightLimit = parseSize(value);
        } else if (key == "tcp.dack") {
            if (value == "false" || value == "f" || value == "off" || value == "0") {
                delayedAck = false;
            } else if (value == "true" || value == "t" || value == "on") {
                delayedAck = true;
                ackDelay = 18;
            } else if (positiveNumber(value, n)) {
                delayedAck = true;
                ackDelay = n;
            }
        } else if (key == "tcp.forward_wait") {
            if (positiveNumber(value, n)) forwardWait = n;
        }
    }
}

template <class Network>
bool TCP<Network>::connection::wantsRead() {
    return established && !hostEnded && buffered < outgoingLimit;
}

template <class Network>
bool TCP<Network>::connection::nextDeadline(uint64_t& at) {
    bool any = false;
    auto consider = [&](uint64_t t) {
        if (!any || t < at) at = t;
        any = true;
    };
    if (lingering) consider(lingerDeadline);
    if (retransmitting)
        consider(lastTransmission + (uint64_t(3000) << std::min(retransmissions, 40)));
    if (ackPending) consider(ackDeadline);
    if (forwardDeadline) consider(forwardDeadline);
    if (sendWindow == 0) consider(probeDeadline);
    return any;
}

template <class Network>
void TCP<Network>::connection::onConnect(int) {
    if (!established) output(0);
}

template <class Network>
bool TCP<Network>::connection::sendMore() const {
    return (inFlight < buffered && inFlight < inFlightLimit) ||
           (inFlight == buffered && hostEnded && !finAcknowledged);
}

template <class Network>
bool TCP<Network>::connection::input(uint16_t flags, uint32_t sequence, uint32_t acknowledgement,
                                     uint32_t urgentPoint, uint32_t window, uint32_t mss,
                                     uint32_t shift, PacketReader& payload,
                                     const DatagramQuote& q) {
    quote = q;
    bool due = false;
    if (flags & RST) {
        const bool accepted = !synReceived ? (flags & ACK) && after(acknowledgement, sendBase) &&
                                                 !after(acknowledgement, sendBase + buffered + 1)
                                           : !before(sequence, lastAcknowledged) &&
                                                 !after(sequence, receiveBase + received);
        if (accepted) {
            destroy();
            return false;
        }
    }
    if ((flags & SYN) && !synReceived) {
        receiveBase = lastAcknowledged = sequence + 1;
        synReceived = true;
        if (!socket || socket->state() != host_tcp_socket::Connecting) due = true;
        guestShift = shift;
        guestMss = mss;
        segmentSize = layer->largeSegments ? kLargeSegment : guestMss;
        if (inFlightLimit == 0) inFlightLimit = layer->largeSegments ? outgoingLimit : 3 * guestMss;
        inFlightLimit = std::max(inFlightLimit, guestMss + 200);
    }
    if (flags & ACK) {
        const uint32_t acked = acknowledgement - sendBase;
        const uint32_t room = hostEnded ? highestSent + 1 : highestSent;
        if (!established) {
            if (acked == 1) {
                established = true;
                sendBase += 1;
                retransmitting = false;
            }
        } else if (acked > 0 && acked <= room) {
            uint32_t n = acked;
            if (acked > highestSent) {
                n = highestSent;
                finAcknowledged = true;
            }
            std::memmove(outgoing.data(), outgoing.data() + n, buffered - n);
            buffered -= n;
            highestSent -= n;
            inFlight = inFlight > n ? inFlight - n : 0;
            if (inFlight == 0) {
                retransmitting = false;
            } else {
                lastTransmission = layer->world->now();
                retransmissions = 0;
            }
            urgentMark = urgentMark > n ? urgentMark - n : 0;
            sendBase += acked;
        }
        if (recovering && acked <= room) recovering = false;
        if (window == 0 && sendWindow != 0) probeDeadline = layer->world->now() + kProbeMs;
        sendWindow = uint32_t(std::min<uint64_t>(uint64_t(window) << guestShift, 0xFFFFFFFFu));
        if (!recovering && inFlight < sendWindow && sendMore()) due = true;
    }
    // Data that comes with a SYN starts after it: the SYN takes the first sequence number.
    const uint32_t first = (flags & SYN) ? sequence + 1 : sequence;
    const int32_t length = payload.remaining();
    if (length > 0) {
        const uint32_t next = receiveBase + received;
        const uint32_t end = first + uint32_t(length);
        if (!after(end, next) || after(first, next) || received >= incomingLimit) {
            due = true;
        } else {
            const uint32_t skip = next - first;
            const uint32_t take = std::min(uint32_t(length) - skip, incomingLimit - received);
            const bool cut = take < uint32_t(length) - skip;
            if (incoming.size() < received + take) {
                size_t size = incoming.size();
                if (cut) {
                    size = incomingLimit;
                } else {
                    while (size < received + take) size *= 4;
                    if (size > incomingLimit || size >= kLargeBuffer) size = incomingLimit;
                }
                incoming.resize(std::max<size_t>(size, received + take), 0);
            }
            const uint8_t* bytes = payload.take(length);
            std::memcpy(incoming.data() + received, bytes + skip, take);
            received += take;
            if (flags & PSH) {
                pushPending = true;
                forwardDeadline = 0;
            } else if (!pushPending && forwardDeadline == 0) {
                forwardDeadline = layer->world->now() + forwardWait;
            }
            if (flags & URG) {
                const uint32_t u = urgentPoint - receiveBase;
                if (u < incoming.size()) urgentCount = u;
            }
            if (delayedAck) {
                if (!ackPending) {
                    ackPending = true;
                    ackDeadline = layer->world->now() + ackDelay;
                }
            } else {
                due = true;
            }
        }
    }
    // Only at the next expected sequence number (or again, once consumed): a FIN ahead of a
    // lost segment waits for it.
    const uint32_t finAt = first + uint32_t(length > 0 ? length : 0);
    const bool finInOrder =
        finAt == receiveBase + received || (finForwarded && finAt + 1 == receiveBase + received);
    if ((flags & FIN) && finInOrder) {
        finReceived = true;
        if (socket && socket->state() == host_tcp_socket::Connected && received == 0) {
            if (!finForwarded) {
                socket->shutdownSend();
                receiveBase += 1;
                finForwarded = true;
            }
            due = true;
        }
    }
    if (due && !output(0)) return false;
    checkClosed();
    return true;
}

template <class Network>
bool TCP<Network>::connection::output(uint32_t bits) {
    const host_tcp_socket::State state = socket ? socket->state() : host_tcp_socket::Failed;
    switch (state) {
        case host_tcp_socket::Connecting:
            return true;
        case host_tcp_socket::Refused:
        case host_tcp_socket::Failed:
            layer->output(remoteAddress, guestAddress, remotePort, guestPort, 0, receiveBase,
                          RST | ACK, 0, 0, nullptr, 0, 0);
            destroy();
            return false;
        case host_tcp_socket::Unreachable:
            layer->icmp->sendError(ICMPv4::HostUnreachable, quote, layer->ipv4->gatewayAddress());
            destroy();
            return false;
        case host_tcp_socket::TimedOut:
            destroy();
            return false;
        default:
            break;
    }
    uint16_t flags = 0;
    uint32_t acknowledgement = 0;
    if (synReceived) {
        acknowledgement = receiveBase + received;
        lastAcknowledged = acknowledgement;
        ackPending = false;
        flags = ACK;
    }
    bool transmitted = false;
    if (!established) {
        transmit(sendBase + inFlight, acknowledgement, uint16_t(flags | SYN), nullptr, 0);
        transmitted = true;
    } else {
        uint32_t limit = inFlightLimit;
        if (bits & 1) {
            limit = guestMss + 200;
            inFlight = 0;
            recovering = true;
        }
        limit = std::min(limit, sendWindow);
        bool probe = false;
        if (limit < buffered) {
            probe = limit <= guestMss && (inFlight < sendWindow || (bits & 2));
        } else {
            if (hostEnded && !finAcknowledged) flags |= FIN;
            limit = buffered;
        }
        if (limit > inFlight) {
            highestSent = std::max(highestSent, limit);
            while (inFlight < limit) {
                const uint32_t n = std::min(segmentSize, limit - inFlight);
                const bool last = inFlight + n >= limit;
                const uint16_t f = last ? uint16_t(flags | PSH) : uint16_t(flags & ~FIN);
                transmit(sendBase + inFlight, acknowledgement, f, outgoing.data() + inFlight, n);
                inFlight += n;
            }
            transmitted = true;
        } else if (!probe) {
            transmit(sendBase + inFlight, acknowledgement, flags, nullptr, 0);
            if (flags & FIN) transmitted = true;
        }
        if (probe) {
            const uint8_t* byte = inFlight ? outgoing.data() + inFlight - 1 : outgoing.data();
            transmit(sendBase + inFlight - 1, acknowledgement, uint16_t(flags | PSH), byte, 1);
            transmitted = true;
        }
    }
    if (transmitted) {
        lastTransmission = layer->world->now();
        if (!retransmitting) {
            retransmitting = true;
            retransmissions = 0;
        }
    }
    checkClosed();
    return true;
}

template <class Network>
void TCP<Network>::connection::transmit(uint32_t sequence, uint32_t acknowledgement, uint16_t flags,
                                        const uint8_t* data, uint32_t length) {
    const uint32_t window = (incomingLimit - received) >> ownShift;
    advertisedWindow = window << ownShift;
    uint32_t urgentPointer = 0;
    const int32_t off = int32_t(sequence - sendBase);
    if (urgentMark && off >= 0 && off < int32_t(urgentMark)) {
        urgentPointer = urgentMark - uint32_t(off);
        flags |= URG;
    }
    layer->output(remoteAddress, guestAddress, remotePort, guestPort, sequence, acknowledgement,
                  flags, window, urgentPointer, data, length, ownShift);
}

template <class Network>
void TCP<Network>::connection::checkClosed() {
    if (finReceived && finForwarded && hostEnded && finAcknowledged && !lingering) {
        lingerDeadline = layer->world->now() + kLingerMs;
        lingering = true;
    }
}

template <class Network>
void TCP<Network>::connection::growOutgoing() {
    size_t size = outgoing.size() * 4;
    if (size > outgoingLimit || size >= kLargeBuffer) size = outgoingLimit;
    if (size > outgoing.size()) outgoing.resize(size, 0);
}

template <class Network>
void TCP<Network>::connection::onReadable(bool urgent) {
    if (buffered >= outgoing.size()) growOutgoing();
    if (buffered >= outgoing.size()) return;
    int status = 1;
    bool urgentRead = false;
    const uint32_t count =
        socket->receive(outgoing.data() + buffered, uint32_t(outgoing.size()) - buffered,
                        urgent ? &urgentRead : nullptr, &status);
    if (status < 0) {
        destroy();
        return;
    }
    if (status == 0) hostEnded = true;
    buffered += count;
    if (urgentRead) urgentMark = buffered;
    if (!recovering && inFlight < sendWindow && sendMore()) output(0);
}

template <class Network>
void TCP<Network>::connection::onWritable() {
    if (received == 0) {
        pushPending = false;
        return;
    }
    const bool urgent = urgentCount > 0 && urgentCount <= received;
    const uint32_t length = urgent ? urgentCount : received;
    int status = 1;
    const uint32_t count = socket->send(incoming.data(), length, urgent, &status);
    if (status < 0) {
        output(0);
        return;
    }
    if (count == 0) return;
    std::memmove(incoming.data(), incoming.data() + count, received - count);
    const bool ackDue =
        !delayedAck || (receiveBase - lastAcknowledged + guestMss + received) > advertisedWindow;
    receiveBase += count;
    received -= count;
    if (urgentCount) urgentCount = urgentCount > count ? urgentCount - count : 0;
    if (received == 0) {
        pushPending = false;
        if (finReceived && !finForwarded) {
            socket->shutdownSend();
            receiveBase += 1;
            finForwarded = true;
            output(0);
            return;
        }
    }
    if (ackDue) output(0);
}

template <class Network>
void TCP<Network>::connection::onDeadline() {
    const uint64_t now = layer->world->now();
    if (lingering && now >= lingerDeadline) {
        destroy();
        return;
    }
    uint32_t bits = 0;
    if (retransmitting &&
        now >= lastTransmission + (uint64_t(3000) << std::min(retransmissions, 40))) {
        if (retransmissions > 5) {
            destroy();
            return;
        }
        ++retransmissions;
        bits |= 1;
    }
    if (forwardDeadline && now >= forwardDeadline) {
        pushPending = true;
        forwardDeadline = 0;
    }
    if (sendWindow == 0 && now >= probeDeadline) {
        bits |= 2;
        probeDeadline = now + kProbeMs;
    }
    if (bits) {
        output(bits);
    } else if (ackPending && now >= ackDeadline) {
        output(0);
    }
}

template class TCP<IPv4>;

}  // namespace UserNetProxy
