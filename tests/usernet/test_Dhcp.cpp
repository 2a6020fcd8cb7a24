// The DHCP server on a world of the test's own: offers, leases and refusals, the options a
// client asks for, the domain search encoding, INFORM, RELEASE and DECLINE, and the messages
// it ignores.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/usernet/FakeWorld.h"
#include "tests/usernet/Frames.h"

namespace test_dhcp {

using namespace frames;
using fakeworld::StackOnFakeWorld;

uint32_t addr(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

const Mac kA = {{0x02, 0, 0, 0, 0, 0xA}};
const Mac kB = {{0x02, 0, 0, 0, 0, 0xB}};

struct Server : StackOnFakeWorld {
    explicit Server(std::vector<uint32_t> dns = {addr("192.0.2.53")})
        : StackOnFakeWorld(0xAC143300u, 24, std::move(dns)) {}
    // The messages answered, as UDP payloads; every answer is checked for its addressing.
    std::vector<Bytes> ask(const Dhcp& m, const std::string& to = "255.255.255.255",
                           uint16_t fromPort = 68) {
        input(udpFrame(m.chaddr, kBroadcast, "0.0.0.0", fromPort, to, 67, dhcp(m)));
        std::vector<Bytes> out;
        for (const Bytes& f : take()) {
            const Received r = parse(f);
            EXPECT_TRUE(r.ok && r.udpChecksumOk && r.headerChecksumOk);
            EXPECT_EQ(r.source, "172.20.51.254");
            EXPECT_EQ(r.sourcePort, 67);
            EXPECT_EQ(r.destinationPort, 68);
            out.push_back(r.udpData);
        }
        return out;
    }
    Bytes one(const Dhcp& m, const std::string& to = "255.255.255.255") {
        const auto out = ask(m, to);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? Bytes() : out[0];
    }
};

Dhcp message(uint8_t type, const Mac& mac, const std::string& requested = "") {
    Dhcp m;
    m.type = type;
    m.chaddr = mac;
    m.requested = requested;
    return m;
}

std::string yiaddr(const Bytes& reply) { return dotted(reply.data() + 16); }
uint8_t typeOf(const Bytes& reply) {
    for (const DhcpOption& o : dhcpOptions(reply))
        if (o.code == 53 && !o.data.empty()) return o.data[0];
    return 0;
}
std::vector<uint8_t> codes(const Bytes& reply) {
    std::vector<uint8_t> c;
    for (const DhcpOption& o : dhcpOptions(reply)) c.push_back(o.code);
    return c;
}
Bytes option(const Bytes& reply, uint8_t code) {
    for (const DhcpOption& o : dhcpOptions(reply))
        if (o.code == code) return o.data;
    return {};
}

TEST(DhcpServer, OfferLeaseAndRefusalsOnTheDefaultPlan) {
    Server s;
    Dhcp discover = message(1, kA);
    discover.parameters = {1, 3, 6, 28, 119};
    // The offer, whole: broadcast from the gateway's MAC.
    s.input(udpFrame(kA, kBroadcast, "0.0.0.0", 68, "255.255.255.255", 67, dhcp(discover)));
    const auto frames = s.take();
    ASSERT_EQ(frames.size(), 1u);
    const Received r = parse(frames[0]);
    EXPECT_EQ(Bytes(r.to.b, r.to.b + 6), Bytes(kBroadcast.b, kBroadcast.b + 6));
    EXPECT_EQ(Bytes(r.from.b, r.from.b + 6), Bytes(kGateway.b, kGateway.b + 6));
    EXPECT_EQ(r.destination, "255.255.255.255");
    const Bytes& offer = r.udpData;
    ASSERT_GE(offer.size(), 240u);
    EXPECT_EQ(offer[0], 2);
    EXPECT_EQ(Bytes(offer.begin() + 4, offer.begin() + 8), Bytes({0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(dotted(offer.data() + 12), "0.0.0.0");
    EXPECT_EQ(yiaddr(offer), "172.20.51.1");
    EXPECT_EQ(dotted(offer.data() + 20), "172.20.51.254");
    EXPECT_EQ(Bytes(offer.begin() + 28, offer.begin() + 44),
              Bytes({0x02, 0, 0, 0, 0, 0xA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<DhcpOption> o = dhcpOptions(offer);
    ASSERT_EQ(o.size(), 9u);
    EXPECT_EQ(codes(offer), (std::vector<uint8_t>{53, 54, 51, 1, 3, 6, 28, 119, 255}));
    EXPECT_EQ(o[0].data, Bytes({2}));
    EXPECT_EQ(o[1].data, ip("172.20.51.254"));
    EXPECT_EQ(o[2].data, Bytes({0, 1, 0x51, 0x80}));
    EXPECT_EQ(o[3].data, ip("255.255.255.0"));
    EXPECT_EQ(o[4].data, ip("172.20.51.254"));
    EXPECT_EQ(o[5].data, ip("172.20.51.254"));
    EXPECT_EQ(o[6].data, ip("172.20.51.255"));
    EXPECT_EQ(o[7].data, Bytes());
    EXPECT_EQ(o[8].data, Bytes({1}));  // FF 01 ends it
    EXPECT_EQ(Bytes(offer.end() - 2, offer.end()), Bytes({0xFF, 0x01}));

    // A's REQUEST: an ACK with a 24-hour lease; A is offered .1 again, B .2.
    const Bytes ack = s.one(message(3, kA, "172.20.51.1"));
    EXPECT_EQ(typeOf(ack), 5);
    EXPECT_EQ(yiaddr(ack), "172.20.51.1");
    EXPECT_EQ(option(ack, 51), Bytes({0, 1, 0x51, 0x80}));
    ASSERT_EQ(s.stack->dhcp.leaseTable().count(0), 1u);
    EXPECT_EQ(s.stack->dhcp.leaseTable().at(0).expiry, 86400000u);
    EXPECT_EQ(yiaddr(s.one(message(1, kA))), "172.20.51.1");
    EXPECT_EQ(yiaddr(s.one(message(1, kB))), "172.20.51.2");

    // B asking for A's address, or for one outside the pool: NAK carrying the address.
    for (const char* wanted : {"172.20.51.1", "172.20.51.200"}) {
        const Bytes nak = s.one(message(3, kB, wanted));
        EXPECT_EQ(typeOf(nak), 6) << wanted;
        EXPECT_EQ(yiaddr(nak), wanted);
        EXPECT_EQ(codes(nak), (std::vector<uint8_t>{53, 54, 255}));
    }

    // Ignored: another server identifier, a wrong cookie, htype 6, another source port, and a
    // unicast to the host alias.
    Dhcp other = message(3, kB, "172.20.51.2");
    other.server = "172.20.51.253";
    EXPECT_TRUE(s.ask(other).empty());
    Dhcp cookie = message(1, kB);
    cookie.badCookie = true;
    EXPECT_TRUE(s.ask(cookie).empty());
    Dhcp htype = message(1, kB);
    htype.htype = 6;
    EXPECT_TRUE(s.ask(htype).empty());
    EXPECT_TRUE(s.ask(message(1, kB), "255.255.255.255", 1068).empty());
    EXPECT_TRUE(s.ask(message(1, kB), "172.20.51.253").empty());
    // To the gateway address it is served.
    EXPECT_EQ(s.ask(message(1, kB), "172.20.51.254").size(), 1u);

    // The lease ends after 24 hours: A's address is free for B.
    s.world.time = 86400001;
    EXPECT_EQ(yiaddr(s.one(message(1, kB))), "172.20.51.1");
}

TEST(DhcpServer, RequestedOptionsInTableOrder) {
    Server one;
    Dhcp m = message(1, kA);
    m.parameters = {119, 15, 6, 3, 1};
    EXPECT_EQ(codes(one.one(m)), (std::vector<uint8_t>{53, 54, 51, 1, 3, 6, 119, 255}));
    Server two({addr("192.0.2.53"), addr("192.0.2.54")});
    m.parameters = {6};
    EXPECT_EQ(option(two.one(m), 6), Bytes({172, 20, 51, 254, 172, 20, 51, 252}));
    Server none(std::vector<uint32_t>{});
    const Bytes reply = none.one(m);
    EXPECT_EQ(codes(reply), (std::vector<uint8_t>{53, 54, 51, 6, 255}));
    EXPECT_EQ(option(reply, 6), Bytes());
}

TEST(DhcpServer, DomainSearchEncoding) {
    const std::string long64(64, 'y');
    struct Case {
        std::vector<std::string> domains;
        Bytes expected;
    } cases[] = {
        {{"a.b.c", "b.c"}, {1, 'a', 1, 'b', 1, 'c', 0, 0xC0, 2}},
        {{"a.b.c", "a.b.c"}, {1, 'a', 1, 'b', 1, 'c', 0, 0xC0, 0}},
        {{"a..b.", "x.b"}, {1, 'a', 1, 'b', 0, 1, 'x', 0xC0, 2}},
        {{"B.c", "b.c"}, {1, 'B', 1, 'c', 0, 1, 'b', 0xC0, 2}},  // case counts
        {{""}, {0}},
        {{"a." + long64 + ".c", "d"}, {1, 'd', 0}},
    };
    for (const Case& c : cases) {
        Server s;
        for (const std::string& d : c.domains) s.stack->addSearchDomain(d);
        Dhcp m = message(1, kA);
        m.parameters = {119};
        EXPECT_EQ(option(s.one(m), 119), c.expected) << c.domains[0];
    }
    // Option data beyond 255 bytes: whole domains only.
    Server s;
    for (int i = 0; i < 5; ++i)
        s.stack->addSearchDomain(std::string(1, char('a' + i)) + std::string(62, 'x'));
    Dhcp m = message(1, kA);
    m.parameters = {119};
    const Bytes data = option(s.one(m), 119);
    EXPECT_EQ(data.size(), 3u * 65);
    EXPECT_EQ(data[65], 63);
}

TEST(DhcpServer, InformReleaseAndDecline) {
    Server s;
    // INFORM from a configured guest: unicast, so it waits for the guest to be known.
    Dhcp inform = message(8, kA);
    inform.ciaddr = "172.20.51.50";
    s.input(udpFrame(kA, kGateway, "172.20.51.50", 68, "172.20.51.254", 67, dhcp(inform)));
    auto out = s.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get16(out[0], 12), 0x0806);  // an ARP request instead; the ACK is lost
    s.input(ethernet(kBroadcast, kA, 0x0806, arp(1, kA, "172.20.51.50", Mac{}, "172.20.51.254")));
    s.take();
    const Bytes ack = s.one(inform, "172.20.51.254");
    EXPECT_EQ(typeOf(ack), 5);
    EXPECT_EQ(dotted(ack.data() + 12), "172.20.51.50");
    EXPECT_EQ(yiaddr(ack), "0.0.0.0");
    EXPECT_TRUE(option(ack, 51).empty());
    EXPECT_TRUE(s.stack->dhcp.leaseTable().empty());

    // RELEASE by another hardware address still removes the lease.
    s.one(message(3, kA, "172.20.51.1"));
    Dhcp release = message(7, kB);
    release.ciaddr = "172.20.51.1";
    EXPECT_TRUE(s.ask(release).empty());
    EXPECT_TRUE(s.stack->dhcp.leaseTable().empty());

    // DECLINE of an address leased an hour ago blocks it until that lease would have ended.
    s.one(message(3, kA, "172.20.51.1"));
    s.world.time = 3600000;
    EXPECT_TRUE(s.ask(message(4, kA, "172.20.51.1")).empty());
    EXPECT_EQ(yiaddr(s.one(message(1, kA))), "172.20.51.2");
    EXPECT_EQ(typeOf(s.one(message(3, kB, "172.20.51.1"))), 6);
    s.world.time = 86400001;
    EXPECT_EQ(yiaddr(s.one(message(1, kB))), "172.20.51.1");
    // A declined address that was never leased is free again at the next message.
    EXPECT_TRUE(s.ask(message(4, kA, "172.20.51.5")).empty());
    EXPECT_EQ(typeOf(s.one(message(3, kB, "172.20.51.5"))), 5);
}

TEST(DhcpServer, CutMessagesAndBounds) {
    Server s;
    // A missing length byte: dropped; an option running past the end is cut to what is left.
    Dhcp noLength = message(1, kA);
    noLength.extra = {12};
    noLength.end = false;
    EXPECT_TRUE(s.ask(noLength).empty());
    Dhcp past = message(1, kA);
    past.extra = {12, 200, 'h'};
    past.end = false;
    EXPECT_EQ(s.ask(past).size(), 1u);
    Dhcp shortType = message(1, kA);
    shortType.extra = {50, 2, 1, 2};
    EXPECT_TRUE(s.ask(shortType).empty());
    // Cut inside the fixed part.
    Bytes cut = dhcp(message(1, kA));
    cut.resize(200);
    s.input(udpFrame(kA, kBroadcast, "0.0.0.0", 68, "255.255.255.255", 67, cut));
    EXPECT_TRUE(s.take().empty());

    // A /24 pool of 127: once every address is leased the offer is nothing, and a lease
    // beyond the table's bound is refused.
    for (uint8_t i = 1; i <= 127; ++i) {
        const Mac m = {{0x02, 0, 0, 0, 1, i}};
        ASSERT_EQ(typeOf(s.one(message(3, m, "172.20.51." + std::to_string(i)))), 5);
    }
    EXPECT_TRUE(s.ask(message(1, kB)).empty());

    StackOnFakeWorld wide(0x0A000000u, 8);
    for (uint32_t i = 0; i < UserNetProxy::DhcpServer::kLeaseLimit; ++i) {
        Mac m = {{0x02, 0, 0, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}};
        Dhcp r = message(
            3, m, "10.0." + std::to_string((i + 1) >> 8) + "." + std::to_string((i + 1) & 255));
        wide.input(udpFrame(m, kBroadcast, "0.0.0.0", 68, "255.255.255.255", 67, dhcp(r)));
    }
    wide.take();
    EXPECT_EQ(wide.stack->dhcp.leaseTable().size(), UserNetProxy::DhcpServer::kLeaseLimit);
    wide.input(udpFrame(kB, kBroadcast, "0.0.0.0", 68, "255.255.255.255", 67,
                        dhcp(message(3, kB, "10.1.0.1"))));
    const auto nak = wide.take();
    ASSERT_EQ(nak.size(), 1u);
    EXPECT_EQ(typeOf(parse(nak[0]).udpData), 6);
}

}  // namespace test_dhcp
