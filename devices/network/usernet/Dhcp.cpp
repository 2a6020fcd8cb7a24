// The DHCP server: DISCOVER, REQUEST and INFORM answered, DECLINE and RELEASE noted, with a
// lease table over the pool of the user subnet.
#include <cstring>

#include "devices/network/usernet/Stack.h"

namespace UserNetProxy {

namespace {

constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
constexpr uint8_t kDeclinedMac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
constexpr uint32_t kOptionDataLimit = 255;

enum Type : uint8_t {
    kDiscover = 1,
    kOffer = 2,
    kRequest = 3,
    kDecline = 4,
    kAck = 5,
    kNak = 6,
    kRelease = 7,
    kInform = 8
};

// The options a client may ask for, in the order a reply carries them.
constexpr uint8_t kSupported[] = {1, 3, 6, 28, 119};

uint32_t supportedBit(uint8_t code) {
    for (uint32_t i = 0; i < sizeof kSupported; ++i)
        if (kSupported[i] == code) return 1u << i;
    return 0;
}

}  // namespace

void DhcpServer::handleRequest(PacketReader& reader) {
    world->dump(reader.position(), uint32_t(reader.remaining()), "dhcpv4in");
    const uint8_t* fixed = reader.take(240);
    if (fixed[1] != 1 || fixed[2] != 6 || std::memcmp(fixed + 236, kCookie, 4) != 0) return;
    uint8_t xid[4], chaddr[6];
    std::memcpy(xid, fixed + 4, 4);
    std::memcpy(chaddr, fixed + 28, 6);
    uint32_t ciaddr, giaddr;
    std::memcpy(&ciaddr, fixed + 12, 4);
    std::memcpy(&giaddr, fixed + 24, 4);

    uint32_t requested = ciaddr;
    int32_t type = -1;
    uint32_t bits = 0;
    const uint32_t gateway = ipv4->gatewayAddress();
    while (reader.remaining() > 0) {
        const uint8_t code = reader.u8();
        if (code == 255) break;
        if (code == 0) continue;
        const int32_t stated = reader.u8();
        const int32_t n = stated < reader.remaining() ? stated : reader.remaining();
        const uint8_t* data = reader.take(n);
        switch (code) {
            case 50:
                if (n < 4) throw DecodingFailure();
                std::memcpy(&requested, data, 4);
                break;
            case 53:
                if (n < 1) throw DecodingFailure();
                type = data[0];
                break;
            case 54:
                if (n < 4) throw DecodingFailure();
                if (std::memcmp(data, &gateway, 4) != 0) return;
                break;
            case 55:
                for (int32_t i = 0; i < n; ++i) bits |= supportedBit(data[i]);
                break;
            default:
                break;
        }
    }

    const uint64_t now = world->now();
    for (auto i = leases.begin(); i != leases.end();)
        i = i->second.expiry < now ? leases.erase(i) : std::next(i);

    auto indexOf = [this](uint32_t address) { return hostOrder(address) - poolFirst; };
    auto addressOf = [this](uint32_t index) { return networkOrder(poolFirst + index); };
    auto held = [&](const Lease& l) { return std::memcmp(l.mac, chaddr, 6) == 0; };

    switch (type) {
        case kDiscover: {
            uint32_t offer = poolSize;
            for (const auto& l : leases)
                if (held(l.second) && l.first < poolSize) {
                    offer = l.first;
                    break;
                }
            if (offer == poolSize) {
                uint32_t free = 0;
                for (const auto& l : leases) {
                    if (l.first != free) break;
                    ++free;
                }
                offer = free;
            }
            // An exhausted pool offers nothing.
            if (offer >= poolSize) return;
            sendReply(kOffer, xid, chaddr, bits, kLimitedBroadcast, giaddr, addressOf(offer));
            return;
        }
        case kRequest: {
            const uint32_t index = indexOf(requested);
            bool ack = index < poolSize;
            if (ack) {
                auto found = leases.find(index);
                if (found == leases.end()) {
                    ack = leases.size() < kLeaseLimit;
                    if (ack) found = leases.emplace(index, Lease{{}, 0}).first;
                    if (ack) std::memcpy(found->second.mac, chaddr, 6);
                } else {
                    ack = held(found->second);
                }
                if (ack) found->second.expiry = now + kLeaseMs;
            }
            sendReply(ack ? kAck : kNak, xid, chaddr, bits, kLimitedBroadcast, giaddr, requested);
            return;
        }
        case kDecline: {
            const uint32_t index = indexOf(requested);
            if (index >= poolSize) return;
            auto found = leases.find(index);
            if (found == leases.end()) {
                if (leases.size() >= kLeaseLimit) return;
                found = leases.emplace(index, Lease{{}, 0}).first;
            }
            std::memcpy(found->second.mac, kDeclinedMac, 6);
            return;
        }
        case kRelease: {
            const uint32_t index = indexOf(ciaddr);
            if (index < poolSize) leases.erase(index);
            return;
        }
        case kInform:
            sendReply(kAck, xid, chaddr, bits, ciaddr, giaddr, 0);
            return;
        default:
            return;
    }
}

void DhcpServer::appendDomainSearch(PacketBuffer& out) const {
    // Offsets count from the option's first data byte; each domain's labels are written
    // until a suffix already written can be pointed at.
    const uint32_t base = out.length();
    std::map<std::string, uint32_t> written;
    for (const std::string& domain : stack->searchDomains) {
        std::vector<std::string> labels;
        bool usable = true;
        for (size_t at = 0; at <= domain.size();) {
            size_t dot = domain.find('.', at);
            if (dot == std::string::npos) dot = domain.size();
            if (dot > at) {
                if (dot - at > 63) usable = false;
                labels.push_back(std::string(1, char(dot - at)) + domain.substr(at, dot - at));
            }
            at = dot + 1;
        }
        if (!usable) continue;
        std::string wire;
        std::vector<std::pair<std::string, uint32_t>> recorded;
        bool pointed = false;
        for (size_t k = 0; k < labels.size(); ++k) {
            std::string suffix;
            for (size_t j = k; j < labels.size(); ++j) suffix += labels[j];
            const auto found = written.find(suffix);
            if (found != written.end()) {
                wire += char(0xC0 | found->second >> 8);
                wire += char(found->second & 0xFF);
                pointed = true;
                break;
            }
            recorded.emplace_back(suffix, out.length() - base + uint32_t(wire.size()));
            wire += labels[k];
        }
        if (!pointed) wire += '\0';
        // The option's length byte holds up to 255: later domains are left out.
        if (out.length() - base + wire.size() > kOptionDataLimit) break;
        out.append(wire.data(), uint32_t(wire.size()));
        written.insert(recorded.begin(), recorded.end());
    }
}

void DhcpServer::sendReply(uint8_t type, const uint8_t xid[4], const uint8_t chaddr[6],
                           uint32_t bits, uint32_t destination, uint32_t giaddr, uint32_t yiaddr) {
    const uint32_t gateway = ipv4->gatewayAddress();
    PacketBuffer m(1601);
    m.put8(0, 2);
    m.put8(1, 1);
    m.put8(2, 6);
    m.put8(3, 0);
    m.write(4, xid, 4);
    m.putAddress(12, destination == kLimitedBroadcast ? 0 : destination);
    m.putAddress(16, yiaddr);
    m.putAddress(20, gateway);
    m.putAddress(24, giaddr);
    m.write(28, chaddr, 6);
    m.write(236, kCookie, 4);  // sname and file stay zero
    const uint8_t head[] = {53, 1, type, 54, 4};
    m.append(head, sizeof head);
    m.appendAddress(gateway);
    if (type != kNak) {
        if (yiaddr != 0) {
            const uint8_t lease[] = {51, 4};
            m.append(lease, 2);
            m.append32(86400);
        }
        for (uint32_t i = 0; i < sizeof kSupported; ++i) {
            if (!(bits & 1u << i)) continue;
            const uint8_t code = kSupported[i];
            m.append8(code);
            const uint32_t lengthAt = m.length();
            m.append8(0);
            switch (code) {
                case 1:
                    m.appendAddress(ipv4->netmaskAddress());
                    break;
                case 3:
                    m.appendAddress(gateway);
                    break;
                case 6:
                    // Whole addresses only, as many as the length byte holds.
                    for (size_t k = 0; k < ipv4->virtualDnsAddresses().size() && k < 63; ++k)
                        m.appendAddress(ipv4->virtualDnsAddresses()[k]);
                    break;
                case 28:
                    m.appendAddress(ipv4->broadcastAddress());
                    break;
                case 119:
                    appendDomainSearch(m);
                    break;
                default:
                    break;
            }
            m.put8(lengthAt, static_cast<uint8_t>(m.length() - lengthAt - 1));
        }
    }
    m.append8(255);
    m.append8(1);
    world->dump(m.data(), m.length(), "dhcpv4out");
    udp->output(gateway, destination, 67, 68, m.data(), m.length());
}

}  // namespace UserNetProxy
