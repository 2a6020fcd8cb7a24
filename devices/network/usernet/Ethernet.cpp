// The Ethernet layer, ARP and the stack's assembly.
#include <cstring>

#include "devices/network/usernet/Stack.h"

namespace UserNetProxy {

namespace {
const uint8_t kBroadcastMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint16_t kRequest = 1, kReply = 2;
}  // namespace

// ---- Ethernet ----

Ethernet::Ethernet(real_world_interface* world) : world(world) {}

void Ethernet::input(PacketReader reader) {
    world->dump(reader.position(), uint32_t(reader.remaining()), "etherin");
    try {
        uint8_t destination[6], source[6];
        reader.mac(destination);
        reader.mac(source);
        const uint16_t type = reader.u16();
        if (std::memcmp(destination, mac, 6) != 0 &&
            std::memcmp(destination, kBroadcastMac, 6) != 0)
            return;
        if (type == kIPv4) {
            ipv4->input(reader);
        } else if (type == kARP) {
            arp->input(reader);
        }
    } catch (const DecodingFailure&) {
        // A truncated header somewhere below: the frame ends here.
    }
}

void Ethernet::output(const uint8_t source[6], const uint8_t destination[6], uint16_t type,
                      const uint8_t* payload, uint32_t length) {
    PacketBuffer frame(1607);
    frame.write(0, destination, 6);
    frame.write(6, source, 6);
    frame.put16(12, type);
    frame.write(14, payload, length);
    world->dump(frame.data(), frame.length(), "etherout");
    world->deliverFrame(frame.data(), frame.length());
}

// ---- ARP ----

void ARP::remember(uint32_t address, const uint8_t mac[6]) {
    auto found = cache.find(address);
    if (found == cache.end()) {
        if (cache.size() >= kCacheLimit) {
            auto oldest = cache.begin();
            for (auto i = cache.begin(); i != cache.end(); ++i)
                if (i->second.age < oldest->second.age) oldest = i;
            cache.erase(oldest);
        }
        found = cache.emplace(address, Entry{{}, nextAge++}).first;
    }
    std::memcpy(found->second.mac, mac, 6);
}

bool ARP::lookup(uint32_t address, uint8_t mac[6]) const {
    const auto found = cache.find(address);
    if (found == cache.end()) return false;
    std::memcpy(mac, found->second.mac, 6);
    return true;
}

void ARP::input(PacketReader& reader) {
    world->dump(reader.position(), uint32_t(reader.remaining()), "arpin");
    const uint16_t hardware = reader.u16();
    const uint16_t protocol = reader.u16();
    const uint8_t hardwareLength = reader.u8();
    const uint8_t protocolLength = reader.u8();
    if (hardware != 1 || protocol != Ethernet::kIPv4 || hardwareLength != 6 || protocolLength != 4)
        return;
    const uint16_t opcode = reader.u16();
    uint8_t senderMac[6], targetMac[6];
    reader.mac(senderMac);
    const uint32_t sender = reader.address();
    reader.mac(targetMac);
    const uint32_t target = reader.address();
    remember(sender, senderMac);
    if (opcode != kRequest) return;
    const AddressClass c = ipv4->classify(target);
    if (c == AddressClass::Outside || c == AddressClass::Service)
        send(kReply, target, senderMac, sender);
}

void ARP::send(uint16_t opcode, uint32_t sender, const uint8_t targetMac[6], uint32_t target) {
    PacketBuffer packet(1601);
    packet.put16(0, 1);
    packet.put16(2, Ethernet::kIPv4);
    packet.put8(4, 6);
    packet.put8(5, 4);
    packet.put16(6, opcode);
    packet.write(8, ethernet->mac, 6);
    packet.putAddress(14, sender);
    packet.write(18, targetMac, 6);
    packet.putAddress(24, target);
    world->dump(packet.data(), packet.length(), "arpout");
    ethernet->output(ethernet->mac, targetMac, Ethernet::kARP, packet.data(), packet.length());
}

void ARP::output(uint32_t sender, uint32_t destination, uint16_t type,
                 const std::vector<PacketBuffer>& frames) {
    uint8_t to[6];
    if (ipv4->classify(destination) == AddressClass::Broadcast) {
        std::memcpy(to, kBroadcastMac, 6);
    } else if (!lookup(destination, to)) {
        send(kRequest, sender, kBroadcastMac, destination);
        return;
    }
    for (const PacketBuffer& f : frames)
        ethernet->output(ethernet->mac, to, type, f.data(), f.length());
}

// ---- the stack ----

const std::string* findOption(const Options* options, const std::string& key) {
    if (!options) return nullptr;
    for (size_t i = 0; i + 1 < options->size(); i += 2)
        if ((*options)[i] == key) return &(*options)[i + 1];
    return nullptr;
}

Stack::Stack(real_world_interface* world, const Options* options, uint32_t offload)
    : world(world),
      ethernet(world),
      arp(world),
      ipv4(world, options),
      icmp(world),
      tcp(world, (offload & 1) != 0, (offload & 4) != 0),
      udp(world, (offload & 8) != 0),
      dhcp(world) {
    ethernet.arp = &arp;
    ethernet.ipv4 = &ipv4;
    arp.ethernet = &ethernet;
    arp.ipv4 = &ipv4;
    ipv4.ethernet = &ethernet;
    ipv4.arp = &arp;
    ipv4.udp = &udp;
    ipv4.dhcp = &dhcp;
    ipv4.icmp = &icmp;
    ipv4.tcp = &tcp;
    icmp.ipv4 = &ipv4;
    tcp.ipv4 = &ipv4;
    tcp.icmp = &icmp;
    tcp.options = options;
    udp.ipv4 = &ipv4;
    udp.dhcp = &dhcp;
    dhcp.ipv4 = &ipv4;
    dhcp.udp = &udp;
    dhcp.stack = this;
}

}  // namespace UserNetProxy
