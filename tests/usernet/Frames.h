// Frames a guest sends, built byte by byte (Ethernet, ARP, IPv4 with fragments, UDP, DHCP),
// and readers of the frames the user network sends back. Addresses are written "a.b.c.d".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace frames {

using Bytes = std::vector<uint8_t>;

struct Mac {
    uint8_t b[6];
};

extern const Mac kGateway;    // 0a:5c:39:e4:ff:ff
extern const Mac kBroadcast;  // ff:ff:ff:ff:ff:ff

// "a.b.c.d" as four bytes.
Bytes ip(const std::string& dotted);
std::string dotted(const uint8_t* four);
uint16_t checksum(const uint8_t* data, size_t length);

void put16(Bytes& b, uint16_t v);
void put32(Bytes& b, uint32_t v);
uint16_t get16(const Bytes& b, size_t at);

Bytes ethernet(const Mac& to, const Mac& from, uint16_t type, const Bytes& payload);
Bytes arp(uint16_t opcode, const Mac& senderMac, const std::string& sender, const Mac& targetMac,
          const std::string& target, uint16_t hardware = 1, uint16_t protocol = 0x0800);

struct IpFields {
    std::string source, destination;
    uint8_t protocol = 17;
    uint16_t id = 1;
    uint16_t flagsAndOffset = 0;
    uint8_t ttl = 64;
    uint8_t headerWords = 5;  // options are zero bytes
};
// With a correct header checksum.
Bytes ipv4(const IpFields& f, const Bytes& payload);
// The payload cut into pieces of `piece` bytes (a multiple of 8), as IPv4 fragments.
std::vector<Bytes> fragments(IpFields f, const Bytes& payload, size_t piece);

// A UDP datagram with its checksum (over the pseudo-header of source and destination).
Bytes udp(const std::string& source, uint16_t sourcePort, const std::string& destination,
          uint16_t destinationPort, const Bytes& data);

// A TCP segment with its checksum; `options` go after the 20-byte header (padded to words).
struct TcpFields {
    uint16_t sourcePort = 40000, destinationPort = 80;
    uint32_t sequence = 0, acknowledgement = 0;
    uint16_t flags = 0;
    uint16_t window = 65535;
    uint16_t urgent = 0;
    Bytes options;
    Bytes data;
};
Bytes tcp(const std::string& source, const std::string& destination, const TcpFields& f);
// The fields of a received segment (ipPayload of a Received); `ok` false when it is no
// segment.
struct Segment {
    bool ok = false;
    TcpFields f;
    uint32_t headerLength = 0;
};
Segment parseTcp(const Bytes& segment);
enum TcpFlag : uint16_t { FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10, URG = 0x20 };

// An ICMP message: type, code, checksum, then `rest` (an echo's identifier, sequence number
// and data).
Bytes icmp(uint8_t type, const Bytes& rest, uint8_t code = 0);
Bytes echoRest(uint16_t identifier, uint16_t sequence, const Bytes& data);

struct Dhcp {
    uint8_t type = 1;
    uint32_t xid = 0x11223344;
    Mac chaddr{};
    std::string ciaddr = "0.0.0.0";
    uint8_t htype = 1;
    bool badCookie = false;
    std::string requested;  // option 50 when set
    std::string server;     // option 54 when set
    Bytes parameters;       // option 55 when set
    Bytes extra;            // raw bytes after the options above, before the end
    bool end = true;
};
Bytes dhcp(const Dhcp& m);

// A whole guest frame: Ethernet to `to`, IPv4, UDP.
Bytes udpFrame(const Mac& from, const Mac& to, const std::string& source, uint16_t sourcePort,
               const std::string& destination, uint16_t destinationPort, const Bytes& data,
               uint16_t id = 1);

// Malformed guest frames, each with what is wrong with it: each is to be dropped without a
// trace. The well-formed frame they are made from is a UDP datagram of 32 bytes from
// source:5000 to destination:port through the gateway.
std::vector<std::pair<std::string, Bytes>> malformedFrames(const Mac& from,
                                                           const std::string& source,
                                                           const std::string& destination,
                                                           uint16_t port);

// What a received frame holds; `ok` false when it is not Ethernet + IPv4 (+ UDP).
struct Received {
    bool ok = false;
    Mac to{}, from{};
    uint16_t type = 0;
    uint16_t id = 0, flagsAndOffset = 0;
    uint8_t protocol = 0;
    std::string source, destination;
    Bytes ipPayload;
    uint16_t sourcePort = 0, destinationPort = 0;
    Bytes udpData;
    bool headerChecksumOk = false, udpChecksumOk = false, tcpChecksumOk = false;
};
Received parse(const Bytes& frame);

// Options of a DHCP reply (the bytes after the cookie), code by code in order; the last entry
// is the end marker with what follows it.
struct DhcpOption {
    uint8_t code;
    Bytes data;
};
std::vector<DhcpOption> dhcpOptions(const Bytes& message);

}  // namespace frames
