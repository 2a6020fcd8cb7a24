// The ICMP layer on a world of the test's own: echo answers for the stack's own addresses,
// the refusal of pings to the outside, and the errors for a spent TTL and an unknown protocol.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/usernet/FakeWorld.h"
#include "tests/usernet/Frames.h"

namespace test_icmpv4 {

using namespace frames;
using fakeworld::StackOnFakeWorld;

// Feeds hand-built guest frames to a stack on a fake world and compares the ICMP messages that
// come out, byte for byte. Pinged announces the guest by ARP, and its send() returns the parsed
// frames that one datagram brought out. The expected messages come from the same frame builders,
// with errorOf() cutting the quote to size. The last test calls sendError() directly, because its
// quotes are not ones that a whole datagram from the guest would give.
const Mac kGuest = {{0x02, 0, 0, 0, 0, 0x10}};

struct Pinged : StackOnFakeWorld {
    Pinged() : StackOnFakeWorld(0xAC143300u, 24, {0x3500000Au}) {
        input(ethernet(kBroadcast, kGuest, 0x0806,
                       arp(1, kGuest, "172.20.51.10", Mac{}, "172.20.51.254")));
        // Drops whatever the ARP request brought out, so that send() returns the frames of its own
        // datagram and the size checks hold.
        take();
    }
    std::vector<Received> send(IpFields f, const Bytes& payload) {
        input(ethernet(kGateway, kGuest, 0x0800, ipv4(f, payload)));
        std::vector<Received> out;
        for (const Bytes& frame : take()) out.push_back(parse(frame));
        return out;
    }
};

IpFields from10(const std::string& to, uint8_t protocol = 1) {
    IpFields f;
    f.source = "172.20.51.10";
    f.destination = to;
    f.protocol = protocol;
    return f;
}

TEST(UserNetICMP, EchoRequestsToTheStackAreAnsweredAndOthersNot) {
    // Seven data bytes give the message an odd length, so the checksum has to cover a last byte
    // without a partner.
    const Bytes rest = echoRest(0x1234, 7, {'p', 'i', 'n', 'g', 0, 1, 2});
    for (const char* to : {"172.20.51.254", "172.20.51.253"}) {
        Pinged s;
        const auto out = s.send(from10(to), icmp(8, rest));
        ASSERT_EQ(out.size(), 1u) << to;
        EXPECT_EQ(out[0].source, to);
        EXPECT_EQ(out[0].destination, "172.20.51.10");
        EXPECT_EQ(out[0].protocol, 1);
        EXPECT_TRUE(out[0].headerChecksumOk);
        EXPECT_EQ(out[0].ipPayload, icmp(0, rest)) << to;
    }
    for (const char* to : {"172.20.51.10", "172.20.51.255", "255.255.255.255"}) {
        Pinged s;
        EXPECT_TRUE(s.send(from10(to), icmp(8, rest)).empty()) << to;
    }
}

// An error's body: type, code, checksum, four zero bytes and the quote.
Bytes errorOf(uint8_t type, uint8_t code, const Bytes& datagram) {
    // The low four bits of the first byte count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    const size_t headerLength = size_t(datagram[0] & 15) * 4;
    // A 20-byte header allows a quote of 84 bytes; a shorter datagram is quoted whole.
    const size_t quoted = std::min(datagram.size(), headerLength + 64);
    Bytes body(4 + quoted, 0);
    std::copy(datagram.begin(), datagram.begin() + long(quoted), body.begin() + 4);
    return icmp(type, body, code);
}

TEST(UserNetICMP, ErrorsQuoteTheHeaderAndTheFirst64PayloadBytes) {
    // Longer than the 64 payload bytes a quote holds, so every case is cut; the counting values
    // make a shifted quote differ.
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    const Bytes datagramUdp = udp("172.20.51.10", 5000, "198.51.100.7", 9, data);
    struct Case {
        const char* what;
        IpFields fields;
        Bytes payload;
        uint8_t type, code;
    } cases[] = {
        {"a ping to the outside", from10("203.0.113.5"), icmp(8, echoRest(1, 2, data)), 3, 2},
        {"UDP with TTL 0",
         [] {
             IpFields f = from10("198.51.100.7", 17);
             f.ttl = 0;
             return f;
         }(),
         datagramUdp, 11, 0},
        {"protocol 47", from10("198.51.100.7", 47), data, 3, 2},
        {"an echo request with TTL 0",
         [] {
             // The gateway would answer this ping if its TTL were not spent, so a single error
             // shows that the TTL is checked first.
             IpFields f = from10("172.20.51.254");
             f.ttl = 0;
             return f;
         }(),
         icmp(8, echoRest(1, 2, data)), 11, 0},
    };
    for (const Case& c : cases) {
        Pinged s;
        const auto out = s.send(c.fields, c.payload);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].source, "172.20.51.254") << c.what;
        EXPECT_EQ(out[0].destination, "172.20.51.10") << c.what;
        EXPECT_EQ(out[0].ipPayload, errorOf(c.type, c.code, ipv4(c.fields, c.payload))) << c.what;
        // A refused UDP datagram must not leave a flow behind.
        EXPECT_EQ(s.stack->udp.flowCount(), 0u) << c.what;
    }
    // None for a quoted ICMP message other than an echo request.
    IpFields reply = from10("198.51.100.7");
    reply.ttl = 0;
    Pinged s;
    EXPECT_TRUE(s.send(reply, icmp(0, echoRest(1, 2, data))).empty());
}

TEST(UserNetICMP, ShortQuotesAndQuotedIcmpSendNothing) {
    UserNetProxy::DatagramQuote q;
    Pinged s;
    // Fifteen bytes: no source address to answer to.
    q.count = 15;
    // The source address fills header bytes 12 to 15, so a count of 15 stops just short of its
    // last byte.
    std::memset(q.bytes, 0x45, sizeof q.bytes);
    s.stack->icmp.sendError(UserNetProxy::ICMPv4::TimeExceeded, q, s.stack->ipv4.gatewayAddress());
    EXPECT_TRUE(s.take().empty());
    // A quoted ICMP datagram cut before its type byte.
    q.count = 20;
    q.bytes[0] = 0x45;
    // Protocol 1 is ICMP, but the type would be byte 20, just past the count, so nothing tells
    // whether this was an echo request.
    q.bytes[9] = 1;
    s.stack->icmp.sendError(UserNetProxy::ICMPv4::HostUnreachable, q,
                            s.stack->ipv4.gatewayAddress());
    EXPECT_TRUE(s.take().empty());
    // An unknown kind.
    q.bytes[9] = 17;
    s.stack->icmp.sendError(UserNetProxy::ICMPv4::Kind(3), q, s.stack->ipv4.gatewayAddress());
    EXPECT_TRUE(s.take().empty());
}

}  // namespace test_icmpv4
