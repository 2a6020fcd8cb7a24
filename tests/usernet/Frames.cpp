#include "tests/usernet/Frames.h"

#include <arpa/inet.h>

#include <cstring>

namespace frames {

const Mac kGateway = {{0x0a, 0x5c, 0x39, 0xe4, 0xff, 0xff}};
const Mac kBroadcast = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};

Bytes ip(const std::string& text) {
    uint8_t a[4] = {};
    inet_pton(AF_INET, text.c_str(), a);
    return Bytes(a, a + 4);
}

std::string dotted(const uint8_t* four) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, four, text, sizeof text);
    return text;
}

uint16_t checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += uint32_t(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, uint16_t(v >> 16));
    put16(b, uint16_t(v));
}

uint16_t get16(const Bytes& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

Bytes ethernet(const Mac& to, const Mac& from, uint16_t type, const Bytes& payload) {
    Bytes f(to.b, to.b + 6);
    f.insert(f.end(), from.b, from.b + 6);
    put16(f, type);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes arp(uint16_t opcode, const Mac& senderMac, const std::string& sender, const Mac& targetMac,
          const std::string& target, uint16_t hardware, uint16_t protocol) {
    Bytes p;
    put16(p, hardware);
    put16(p, protocol);
    p.push_back(6);
    p.push_back(4);
    put16(p, opcode);
    p.insert(p.end(), senderMac.b, senderMac.b + 6);
    const Bytes s = ip(sender), t = ip(target);
    p.insert(p.end(), s.begin(), s.end());
    p.insert(p.end(), targetMac.b, targetMac.b + 6);
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

Bytes ipv4(const IpFields& f, const Bytes& payload) {
    const size_t headerLength = size_t(f.headerWords) * 4;
    Bytes d;
    d.push_back(uint8_t(0x40 | f.headerWords));
    d.push_back(0);
    put16(d, uint16_t(headerLength + payload.size()));
    put16(d, f.id);
    put16(d, f.flagsAndOffset);
    d.push_back(f.ttl);
    d.push_back(f.protocol);
    put16(d, 0);
    const Bytes s = ip(f.source), t = ip(f.destination);
    d.insert(d.end(), s.begin(), s.end());
    d.insert(d.end(), t.begin(), t.end());
    d.resize(headerLength, 0);
    const uint16_t c = checksum(d.data(), d.size());
    d[10] = uint8_t(c >> 8);
    d[11] = uint8_t(c);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

std::vector<Bytes> fragments(IpFields f, const Bytes& payload, size_t piece) {
    std::vector<Bytes> out;
    for (size_t at = 0; at < payload.size(); at += piece) {
        const size_t n = std::min(piece, payload.size() - at);
        f.flagsAndOffset = uint16_t((at + n < payload.size() ? 0x2000 : 0) | at / 8);
        out.push_back(ipv4(f, Bytes(payload.begin() + long(at), payload.begin() + long(at + n))));
    }
    return out;
}

namespace {
uint16_t udpChecksum(const Bytes& source, const Bytes& destination, const uint8_t* segment,
                     size_t length, uint8_t protocol = 17) {
    Bytes pseudo(source);
    pseudo.insert(pseudo.end(), destination.begin(), destination.end());
    pseudo.push_back(0);
    pseudo.push_back(protocol);
    put16(pseudo, uint16_t(length));
    pseudo.insert(pseudo.end(), segment, segment + length);
    return checksum(pseudo.data(), pseudo.size());
}
}  // namespace

Bytes udp(const std::string& source, uint16_t sourcePort, const std::string& destination,
          uint16_t destinationPort, const Bytes& data) {
    Bytes u;
    put16(u, sourcePort);
    put16(u, destinationPort);
    put16(u, uint16_t(8 + data.size()));
    put16(u, 0);
    u.insert(u.end(), data.begin(), data.end());
    uint16_t c = udpChecksum(ip(source), ip(destination), u.data(), u.size());
    if (c == 0) c = 0xFFFF;
    u[6] = uint8_t(c >> 8);
    u[7] = uint8_t(c);
    return u;
}

Bytes tcp(const std::string& source, const std::string& destination, const TcpFields& f) {
    Bytes options = f.options;
    while (options.size() % 4) options.push_back(0);
    Bytes t;
    put16(t, f.sourcePort);
    put16(t, f.destinationPort);
    put32(t, f.sequence);
    put32(t, f.acknowledgement);
    put16(t, uint16_t(((5 + options.size() / 4) << 12) | f.flags));
    put16(t, f.window);
    put16(t, 0);
    put16(t, f.urgent);
    t.insert(t.end(), options.begin(), options.end());
    t.insert(t.end(), f.data.begin(), f.data.end());
    Bytes pseudo = ip(source);
    const Bytes d = ip(destination);
    pseudo.insert(pseudo.end(), d.begin(), d.end());
    pseudo.push_back(0);
    pseudo.push_back(6);
    put16(pseudo, uint16_t(t.size()));
    pseudo.insert(pseudo.end(), t.begin(), t.end());
    const uint16_t c = checksum(pseudo.data(), pseudo.size());
    t[16] = uint8_t(c >> 8);
    t[17] = uint8_t(c);
    return t;
}

Segment parseTcp(const Bytes& t) {
    Segment s;
    if (t.size() < 20) return s;
    s.f.sourcePort = get16(t, 0);
    s.f.destinationPort = get16(t, 2);
    s.f.sequence = uint32_t(get16(t, 4)) << 16 | get16(t, 6);
    s.f.acknowledgement = uint32_t(get16(t, 8)) << 16 | get16(t, 10);
    s.headerLength = uint32_t(t[12] >> 4) * 4;
    s.f.flags = get16(t, 12) & 0x3F;
    s.f.window = get16(t, 14);
    s.f.urgent = get16(t, 18);
    if (s.headerLength < 20 || s.headerLength > t.size()) return s;
    s.f.options.assign(t.begin() + 20, t.begin() + long(s.headerLength));
    s.f.data.assign(t.begin() + long(s.headerLength), t.end());
    s.ok = true;
    return s;
}

Bytes icmp(uint8_t type, const Bytes& rest, uint8_t code) {
    Bytes m(4 + rest.size(), 0);
    m[0] = type;
    m[1] = code;
    std::copy(rest.begin(), rest.end(), m.begin() + 4);
    const uint16_t c = checksum(m.data(), m.size());
    m[2] = uint8_t(c >> 8);
    m[3] = uint8_t(c);
    return m;
}

Bytes echoRest(uint16_t identifier, uint16_t sequence, const Bytes& data) {
    Bytes r;
    put16(r, identifier);
    put16(r, sequence);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

Bytes dhcp(const Dhcp& m) {
    Bytes d(240, 0);
    d[0] = 1;
    d[1] = m.htype;
    d[2] = 6;
    for (int i = 0; i < 4; ++i) d[4 + size_t(i)] = uint8_t(m.xid >> (24 - 8 * i));
    const Bytes ci = ip(m.ciaddr);
    std::copy(ci.begin(), ci.end(), d.begin() + 12);
    std::copy(m.chaddr.b, m.chaddr.b + 6, d.begin() + 28);
    const uint8_t cookie[4] = {99, 130, 83, m.badCookie ? uint8_t(98) : uint8_t(99)};
    std::copy(cookie, cookie + 4, d.begin() + 236);
    d.push_back(53);
    d.push_back(1);
    d.push_back(m.type);
    if (!m.requested.empty()) {
        d.push_back(50);
        d.push_back(4);
        const Bytes r = ip(m.requested);
        d.insert(d.end(), r.begin(), r.end());
    }
    if (!m.server.empty()) {
        d.push_back(54);
        d.push_back(4);
        const Bytes s = ip(m.server);
        d.insert(d.end(), s.begin(), s.end());
    }
    if (!m.parameters.empty()) {
        d.push_back(55);
        d.push_back(uint8_t(m.parameters.size()));
        d.insert(d.end(), m.parameters.begin(), m.parameters.end());
    }
    d.insert(d.end(), m.extra.begin(), m.extra.end());
    if (m.end) d.push_back(255);
    return d;
}

Bytes udpFrame(const Mac& from, const Mac& to, const std::string& source, uint16_t sourcePort,
               const std::string& destination, uint16_t destinationPort, const Bytes& data,
               uint16_t id) {
    IpFields f;
    f.source = source;
    f.destination = destination;
    f.id = id;
    return ethernet(to, from, 0x0800,
                    ipv4(f, udp(source, sourcePort, destination, destinationPort, data)));
}

std::vector<std::pair<std::string, Bytes>> malformedFrames(const Mac& from,
                                                           const std::string& source,
                                                           const std::string& destination,
                                                           uint16_t port) {
    const Bytes good = udpFrame(from, kGateway, source, 5000, destination, port, Bytes(32, 7));
    auto edit = [&](auto change) {
        Bytes f = good;
        change(f);
        return f;
    };
    auto fixHeader = [](Bytes& f) {
        f[24] = f[25] = 0;
        const uint16_t c = checksum(f.data() + 14, size_t(f[14] & 15) * 4);
        f[24] = uint8_t(c >> 8);
        f[25] = uint8_t(c);
    };
    IpFields far;
    far.source = source;
    far.destination = destination;
    far.flagsAndOffset = 8191;  // offset 65528
    IpFields icmpTo;
    icmpTo.source = source;
    icmpTo.destination = "172.20.51.254";
    icmpTo.protocol = 1;
    auto badChecksum = [](Bytes m) {
        m[3] ^= 1;
        return m;
    };
    IpFields tcpTo = far;
    tcpTo.flagsAndOffset = 0;
    tcpTo.protocol = 6;
    IpFields tcpBroadcast = tcpTo;
    tcpBroadcast.destination = "172.20.51.255";
    TcpFields syn;
    syn.destinationPort = port;
    syn.flags = 0x02;
    Bytes shortOffset = tcp(source, destination, syn);
    shortOffset[12] = 0x40;  // four words; the checksum covers it again
    shortOffset[16] = shortOffset[17] = 0;
    {
        Bytes pseudo = ip(source);
        const Bytes d = ip(destination);
        pseudo.insert(pseudo.end(), d.begin(), d.end());
        pseudo.push_back(0);
        pseudo.push_back(6);
        put16(pseudo, uint16_t(shortOffset.size()));
        pseudo.insert(pseudo.end(), shortOffset.begin(), shortOffset.end());
        const uint16_t c = checksum(pseudo.data(), pseudo.size());
        shortOffset[16] = uint8_t(c >> 8);
        shortOffset[17] = uint8_t(c);
    }
    TcpFields past = syn;
    past.options = {1, 1, 2, 4};  // the MSS value would lie beyond the option area
    const Bytes pastOptions = tcp(source, destination, past);
    Bytes badTcp = tcp(source, destination, syn);
    badTcp[17] ^= 1;
    Bytes shortHeader(good.begin(), good.begin() + 34);
    shortHeader[14] = 0x46;  // six words, five present
    shortHeader[16] = 0;
    shortHeader[17] = 20;
    return {
        {"10 bytes", Bytes(10, 0xff)},
        {"unknown EtherType", edit([](Bytes& f) { f[12] = 0x86, f[13] = 0xdd; })},
        {"another unicast destination", edit([](Bytes& f) { f[0] = 0x02; })},
        {"version 6", edit([&](Bytes& f) { f[14] = 0x65, fixHeader(f); })},
        {"header length 4", edit([&](Bytes& f) { f[14] = 0x44, fixHeader(f); })},
        {"header length 6 with 20 bytes", shortHeader},
        {"bad header checksum", edit([](Bytes& f) { f[24] ^= 1; })},
        {"total length beyond the data", edit([&](Bytes& f) { f[17] += 1, fixHeader(f); })},
        {"fragment at 65528 with 16 bytes",
         ethernet(kGateway, from, 0x0800, ipv4(far, Bytes(16, 1)))},
        {"UDP length under 8", edit([](Bytes& f) { f[38] = 0, f[39] = 7; })},
        {"UDP length beyond the data", edit([](Bytes& f) { f[39] += 1; })},
        {"bad UDP checksum", edit([](Bytes& f) { f[41] ^= 1; })},
        {"cut UDP header", edit([&](Bytes& f) {
             f.resize(14 + 20 + 4);
             f[16] = 0, f[17] = 24;
             fixHeader(f);
         })},
        {"ARP with hardware type 6",
         ethernet(kBroadcast, from, 0x0806, arp(1, from, source, Mac{}, "172.20.51.254", 6))},
        {"ARP for IPv6", ethernet(kBroadcast, from, 0x0806,
                                  arp(1, from, source, Mac{}, "172.20.51.254", 1, 0x86DD))},
        {"cut ARP", ethernet(kBroadcast, from, 0x0806, Bytes(20, 0))},
        {"ICMP under 4 bytes", ethernet(kGateway, from, 0x0800, ipv4(icmpTo, Bytes{0xff, 0xff}))},
        {"ICMP with a bad checksum",
         ethernet(kGateway, from, 0x0800, ipv4(icmpTo, badChecksum(icmp(8, echoRest(1, 1, {1})))))},
        {"ICMP echo reply",
         ethernet(kGateway, from, 0x0800, ipv4(icmpTo, icmp(0, echoRest(1, 1, {1}))))},
        {"ICMP unreachable", ethernet(kGateway, from, 0x0800, ipv4(icmpTo, icmp(3, Bytes(28, 0))))},
        {"TCP header under 20 bytes", ethernet(kGateway, from, 0x0800, ipv4(tcpTo, Bytes(12, 0)))},
        {"TCP data offset below 5", ethernet(kGateway, from, 0x0800, ipv4(tcpTo, shortOffset))},
        {"TCP option past its area", ethernet(kGateway, from, 0x0800, ipv4(tcpTo, pastOptions))},
        {"TCP bad checksum", ethernet(kGateway, from, 0x0800, ipv4(tcpTo, badTcp))},
        {"TCP to the broadcast address",
         ethernet(kGateway, from, 0x0800, ipv4(tcpBroadcast, tcp(source, "172.20.51.255", syn)))},
    };
}

Received parse(const Bytes& frame) {
    Received r;
    if (frame.size() < 14) return r;
    std::memcpy(r.to.b, frame.data(), 6);
    std::memcpy(r.from.b, frame.data() + 6, 6);
    r.type = get16(frame, 12);
    if (r.type != 0x0800 || frame.size() < 34) return r;
    const size_t headerLength = size_t(frame[14] & 15) * 4;
    const size_t total = get16(frame, 16);
    if (frame.size() < 14 + total || total < headerLength) return r;
    r.headerChecksumOk = checksum(frame.data() + 14, headerLength) == 0;
    r.id = get16(frame, 18);
    r.flagsAndOffset = get16(frame, 20);
    r.protocol = frame[23];
    r.source = dotted(frame.data() + 26);
    r.destination = dotted(frame.data() + 30);
    r.ipPayload.assign(frame.begin() + long(14 + headerLength), frame.begin() + long(14 + total));
    r.ok = true;
    if (r.protocol == 6 && (r.flagsAndOffset & 0x3FFF) == 0)
        r.tcpChecksumOk = udpChecksum(Bytes(frame.begin() + 26, frame.begin() + 30),
                                      Bytes(frame.begin() + 30, frame.begin() + 34),
                                      r.ipPayload.data(), r.ipPayload.size(), 6) == 0;
    if (r.protocol == 17 && (r.flagsAndOffset & 0x3FFF) == 0 && r.ipPayload.size() >= 8) {
        const Bytes& u = r.ipPayload;
        r.sourcePort = get16(u, 0);
        r.destinationPort = get16(u, 2);
        const size_t length = get16(u, 4);
        if (length >= 8 && length <= u.size()) {
            r.udpData.assign(u.begin() + 8, u.begin() + long(length));
            r.udpChecksumOk =
                get16(u, 6) == 0 ||
                udpChecksum(Bytes(frame.begin() + 26, frame.begin() + 30),
                            Bytes(frame.begin() + 30, frame.begin() + 34), u.data(), length) == 0;
        }
    }
    return r;
}

std::vector<DhcpOption> dhcpOptions(const Bytes& message) {
    std::vector<DhcpOption> out;
    for (size_t at = 240; at < message.size();) {
        const uint8_t code = message[at++];
        if (code == 255) {
            out.push_back({code, Bytes(message.begin() + long(at), message.end())});
            break;
        }
        if (code == 0 || at >= message.size()) continue;
        const size_t stated = message[at++];
        const size_t n = std::min(stated, message.size() - at);
        out.push_back({code, Bytes(message.begin() + long(at), message.begin() + long(at + n))});
        at += n;
    }
    return out;
}

}  // namespace frames
