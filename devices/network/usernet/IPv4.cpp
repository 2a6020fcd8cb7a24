// The IPv4 layer: the address plan, classification, the checks on received datagrams,
// reassembly, dispatch by protocol, and output with identification and fragmentation.
#include <algorithm>
#include <cstring>

#include "devices/network/usernet/Stack.h"

namespace UserNetProxy {

namespace {
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
constexpr uint16_t kMoreFragments = 0x2000;
constexpr uint16_t kFragmentFields = 0x3FFF;
}  // namespace

IPv4::~IPv4() = default;

void IPv4::setNetwork(uint32_t address, int32_t prefix) {
    const uint32_t hostMask = 0xFFFFFFFFu >> prefix;
    broadcast = address | hostMask;
    netmask = ~hostMask;
    network = address & netmask;
    size = broadcast - network + 1;
    gateway = networkOrder(broadcast - 1);
    hostAlias = networkOrder(broadcast - 2);
    floor = broadcast - 3;
    const uint32_t poolSize = size / 2 - 1;
    poolLast = network + poolSize;
    hostDns.clear();
    virtualDns.clear();
    if (dhcp) dhcp->setPool(network + 1, poolSize);
}

bool IPv4::addDnsServer(uint32_t address) {
    if (!virtualDns.empty()) {
        // The plan holds only while the service addresses stay above the pool.
        if (floor <= poolLast) return false;
        virtualDns.push_back(networkOrder(floor));
        --floor;
    } else {
        virtualDns.push_back(gateway);
    }
    hostDns.push_back(address);
    return true;
}

AddressClass IPv4::classify(uint32_t address) const {
    if (address == kLimitedBroadcast) return AddressClass::Broadcast;
    const uint32_t h = hostOrder(address);
    if (h - network >= size) return AddressClass::Outside;
    if (h == broadcast) return AddressClass::Broadcast;
    return h < floor ? AddressClass::Guest : AddressClass::Service;
}

void IPv4::input(PacketReader& reader) {
    const uint8_t* start = reader.position();
    const int32_t received = reader.remaining();
    PacketReader header = reader;
    const uint8_t versionAndLength = header.u8();
    header.u8();
    const uint16_t totalLength = header.u16();
    const uint16_t id = header.u16();
    const uint16_t flags = header.u16();
    const uint8_t ttl = header.u8();
    const uint8_t protocol = header.u8();
    header.u16();
    const uint32_t source = header.address();
    const uint32_t destination = header.address();
    world->dump(start, uint32_t(received), (flags & kFragmentFields) ? "ipv4fragin" : "ipv4in");

    const int32_t headerLength = (versionAndLength & 0x0F) * 4;
    if (versionAndLength >> 4 != 4 || headerLength < 20) return;
    if (internetChecksum(start, received, headerLength) != 0) return;
    if (received < totalLength || totalLength < headerLength) return;
    reader.trim(totalLength);
    reader.skip(headerLength);

    DatagramQuote quote;
    quote.count = uint32_t(std::min<int32_t>({totalLength, headerLength + 64, 124}));
    std::memcpy(quote.bytes, start, quote.count);

    // Nothing is forwarded: any TTL but 0 is accepted as it is.
    if (ttl == 0) {
        icmp->sendError(ICMPv4::TimeExceeded, quote, gateway);
        return;
    }

    std::unique_ptr<uint8_t[]> whole;
    if (flags & kFragmentFields) {
        if (!reassemble({source, destination, id}, reader, flags, ttl, start,
                        uint32_t(headerLength), whole))
            return;
    }
    switch (protocol) {
        case kUDP:
            udp->input(reader, source, destination);
            break;
        case kICMP:
            icmp->input(reader, source, destination, quote);
            break;
        case kTCP:
            tcp->input(reader, source, destination, quote);
            break;
        default:
            icmp->sendError(ICMPv4::ProtocolUnreachable, quote, gateway);
            break;
    }
}

bool IPv4::reassemble(const Key& key, PacketReader& reader, uint16_t flags, uint8_t ttl,
                      const uint8_t* header, uint32_t headerLength,
                      std::unique_ptr<uint8_t[]>& whole) {
    const uint32_t offset = uint32_t(flags & 0x1FFF) * 8;
    const uint32_t length = uint32_t(reader.remaining());
    // Checked before any entry is made: a fragment that cannot fit leaves nothing behind.
    if (offset + length > 65536) return false;
    const uint64_t now = world->now();

    auto found = fragments.find(key);
    if (found != fragments.end() && !(now < found->second->deadline)) {
        fragments.erase(found);
        found = fragments.end();
    }
    if (found == fragments.end()) {
        if (fragments.size() >= kReassemblyLimit) {
            auto oldest = fragments.begin();
            for (auto i = fragments.begin(); i != fragments.end(); ++i)
                if (i->second->order < oldest->second->order) oldest = i;
            fragments.erase(oldest);
        }
        auto fresh = std::make_unique<FragmentBuffer>();
        fresh->order = fragmentOrder++;
        found = fragments.emplace(key, std::move(fresh)).first;
    }
    FragmentBuffer& b = *found->second;
    std::memcpy(b.data + offset, reader.take(int32_t(length)), length);
    std::memset(b.presence + offset, 1, length);
    if (!(flags & kMoreFragments)) b.totalLength = offset + length;
    b.deadline = std::min(b.deadline, now + uint64_t(ttl) * 1000);
    if (b.totalLength == 65537 || std::memchr(b.presence, 0, b.totalLength)) return false;

    const uint32_t total = b.totalLength;
    whole.reset(new uint8_t[total ? total : 1]);
    std::memcpy(whole.get(), b.data, total);
    fragments.erase(found);
    reader.reset(whole.get(), int32_t(total));

    // The datagram as one, for the dump only.
    const uint32_t dumpLength = std::min<uint32_t>(headerLength + total, 65535);
    PacketBuffer copy(dumpLength);
    copy.write(0, header, headerLength);
    copy.write(headerLength, whole.get(), dumpLength - headerLength);
    copy.put16(2, static_cast<uint16_t>(dumpLength));
    copy.put16(6, 0);
    copy.put16(10, 0);
    copy.put16(10, internetChecksum(copy.data(), headerLength, headerLength));
    world->dump(copy.data(), copy.length(), "ipv4in");
    return true;
}

bool IPv4::refusesHostLoopback(uint32_t address) {
    // 127.0.0.0/8, and 0.0.0.0/8, which the host takes as itself.
    const uint32_t h = hostOrder(address);
    if (h >> 24 != 127 && h >> 24 != 0) return false;
    const std::string* allowed = findOption(options, "net.host_loopback");
    if (allowed && *allowed == "on") return false;
    if (!loopbackRefused) {
        loopbackRefused = true;
        world->warning("Refused guest traffic to the host's loopback address " +
                       std::to_string(h >> 24) + "." + std::to_string(h >> 16 & 255) + "." +
                       std::to_string(h >> 8 & 255) + "." + std::to_string(h & 255) +
                       ": userNetOptions net.host_loopback=on allows it");
    }
    return true;
}

bool IPv4::refusesOwnEndpoint(uint32_t address, uint32_t port, bool stream) {
    if (!world->reachesThisProgram(address, port, stream)) return false;
    if (!ownEndpointRefused) {
        ownEndpointRefused = true;
        const uint32_t h = hostOrder(address);
        world->warning("Refused guest traffic to this program's own port " +
                       std::to_string(h >> 24) + "." + std::to_string(h >> 16 & 255) + "." +
                       std::to_string(h >> 8 & 255) + "." + std::to_string(h & 255) + ":" +
                       std::to_string(port) + (stream ? " (TCP)" : " (UDP)"));
    }
    return true;
}

void IPv4::sweep() {
    const uint64_t now = world->now();
    for (auto i = fragments.begin(); i != fragments.end();)
        i = now < i->second->deadline ? std::next(i) : fragments.erase(i);
}

void IPv4::output(uint32_t source, uint32_t destination, uint8_t protocol,
                  const PacketBuffer& payload, bool mayFragment) {
    const uint32_t total = 20 + payload.length();
    if (total > 65535) return;
    PacketBuffer datagram(1607);
    datagram.put8(0, 0x45);
    datagram.put8(1, 0x10);
    datagram.put16(2, static_cast<uint16_t>(total));
    datagram.put16(4, static_cast<uint16_t>(identification));
    identification = (identification + 1) & 0xFFFF;
    datagram.put16(6, 0);
    datagram.put8(8, 64);
    datagram.put8(9, protocol);
    datagram.put16(10, 0);
    datagram.putAddress(12, source);
    datagram.putAddress(16, destination);
    datagram.put16(10, internetChecksum(datagram.data(), 20, 20));
    datagram.write(20, payload.data(), payload.length());
    world->dump(datagram.data(), datagram.length(), "ipv4out");

    std::vector<PacketBuffer> frames;
    const int32_t mtu = ethernet->mtu;
    if (mayFragment && total > uint32_t(mtu)) {
        const uint32_t piece = uint32_t(mtu - 20) / 8 * 8;
        for (uint32_t at = 0; at < payload.length(); at += piece) {
            const uint32_t n = std::min(piece, payload.length() - at);
            PacketBuffer f(1607);
            f.write(0, datagram.data(), 20);
            f.put16(2, static_cast<uint16_t>(20 + n));
            const bool more = at + n < payload.length();
            f.put16(6, static_cast<uint16_t>((more ? kMoreFragments : 0) | at / 8));
            f.put16(10, 0);
            f.put16(10, internetChecksum(f.data(), 20, 20));
            f.write(20, payload.data() + at, n);
            world->dump(f.data(), f.length(), "ipv4fragout");
            frames.push_back(std::move(f));
        }
    } else {
        frames.push_back(std::move(datagram));
    }
    const uint32_t sender = classify(source) == AddressClass::Outside ? gateway : source;
    arp->output(sender, destination, Ethernet::kIPv4, frames);
}

}  // namespace UserNetProxy
