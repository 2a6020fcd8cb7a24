// The user network stack on a world of the test's own: checksums, the address plan and
// classification, ARP, the checks on received datagrams, reassembly and fragmentation, and the
// UDP flows with the DNS relay and their bounds.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/usernet/FakeWorld.h"
#include "tests/usernet/Frames.h"

namespace test_usernet_stack {

using namespace frames;
using fakeworld::FakeUdpSocket;
using fakeworld::StackOnFakeWorld;
using UserNetProxy::AddressClass;

uint32_t addr(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

const Mac kGuest = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
const Mac kOther = {{0x02, 0x00, 0x00, 0x00, 0x00, 0x02}};

// The guest at .1 announced, so that unicast answers reach it.
struct Announced : StackOnFakeWorld {
    explicit Announced(std::vector<uint32_t> dns = {}, uint32_t offload = 0,
                       UserNetProxy::Options opts = {})
        : StackOnFakeWorld(0xAC143300u, 24, std::move(dns), offload, std::move(opts)) {
        input(ethernet(kBroadcast, kGuest, 0x0806,
                       arp(1, kGuest, "172.20.51.1", Mac{}, "172.20.51.254")));
        take();
    }
    void sendUdp(const std::string& to, uint16_t toPort, const Bytes& data, uint16_t from = 5000) {
        input(udpFrame(kGuest, kGateway, "172.20.51.1", from, to, toPort, data));
    }
    FakeUdpSocket* only() { return world.sockets.size() == 1 ? world.sockets[0] : nullptr; }
};

TEST(UserNetChecksum, InternetChecksumVectors) {
    struct Case {
        Bytes data;
        uint16_t expected;
    } cases[] = {
        {{0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},  // RFC 1071's example
        {{0x01}, 0xfeff},                                            // odd byte is the high one
        {{}, 0xffff},
        {{0xff, 0xff, 0xff, 0xff}, 0x0000},  // carries folded
        {{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
          0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7},
         0xb861},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserNetProxy::internetChecksum(c.data.data(), int64_t(c.data.size()),
                                                 int64_t(c.data.size())),
                  c.expected);
    const uint8_t two[2] = {1, 2};
    EXPECT_THROW(UserNetProxy::internetChecksum(two, 2, 3), UserNetProxy::DecodingFailure);
}

TEST(UserNetIPv4, AddressPlanAndClassification) {
    StackOnFakeWorld one(0xAC143300u, 24, {addr("192.0.2.53")});
    UserNetProxy::IPv4& ip = one.stack->ipv4;
    EXPECT_EQ(ip.gatewayAddress(), addr("172.20.51.254"));
    EXPECT_EQ(ip.hostAliasAddress(), addr("172.20.51.253"));
    EXPECT_EQ(ip.serviceFloor(), 0xAC1433FCu);
    EXPECT_EQ(ip.virtualDnsAddresses(), std::vector<uint32_t>{addr("172.20.51.254")});
    struct Case {
        const char* address;
        AddressClass expected;
    } cases[] = {
        {"172.20.51.252", AddressClass::Service},     {"172.20.51.253", AddressClass::Service},
        {"172.20.51.254", AddressClass::Service},     {"172.20.51.255", AddressClass::Broadcast},
        {"255.255.255.255", AddressClass::Broadcast}, {"172.20.51.1", AddressClass::Guest},
        {"172.20.51.251", AddressClass::Guest},       {"172.20.51.0", AddressClass::Guest},
        {"10.0.0.1", AddressClass::Outside},          {"172.20.52.1", AddressClass::Outside},
    };
    for (const Case& c : cases) EXPECT_EQ(ip.classify(addr(c.address)), c.expected) << c.address;

    StackOnFakeWorld two(0xAC143300u, 24, {addr("192.0.2.53"), addr("192.0.2.54")});
    EXPECT_EQ(two.stack->ipv4.virtualDnsAddresses(),
              (std::vector<uint32_t>{addr("172.20.51.254"), addr("172.20.51.252")}));
    EXPECT_EQ(two.stack->ipv4.serviceFloor(), 0xAC1433FBu);
    EXPECT_EQ(two.stack->ipv4.classify(addr("172.20.51.251")), AddressClass::Service);

    StackOnFakeWorld wide(0x0A000000u, 8);
    EXPECT_EQ(wide.stack->ipv4.gatewayAddress(), addr("10.255.255.254"));
    EXPECT_EQ(wide.stack->ipv4.hostAliasAddress(), addr("10.255.255.253"));
    EXPECT_EQ(wide.stack->ipv4.subnetSize(), 16777216u);

    // A /29 has room for two virtual DNS addresses above its pool (.1 to .3), not three.
    StackOnFakeWorld small(0xC0A80700u, 29,
                           {addr("192.0.2.1"), addr("192.0.2.2"), addr("192.0.2.3")});
    EXPECT_EQ(small.stack->ipv4.virtualDnsAddresses(),
              (std::vector<uint32_t>{addr("192.168.7.6"), addr("192.168.7.4")}));
    EXPECT_EQ(small.stack->ipv4.dnsServers().size(), 2u);
}

TEST(UserNetARP, AnswersForTheStackAndOutsideOnlyAndLearnsEverySender) {
    struct Case {
        const char* target;
        bool answered;
    } cases[] = {{"172.20.51.254", true},
                 {"172.20.51.253", true},
                 {"198.51.100.7", true},
                 {"172.20.51.20", false},
                 {"172.20.51.255", false}};
    for (const Case& c : cases) {
        StackOnFakeWorld s;
        s.input(
            ethernet(kBroadcast, kGuest, 0x0806, arp(1, kGuest, "172.20.51.9", Mac{}, c.target)));
        const auto out = s.take();
        uint8_t mac[6];
        EXPECT_TRUE(s.stack->arp.lookup(addr("172.20.51.9"), mac)) << c.target;
        if (!c.answered) {
            EXPECT_TRUE(out.empty()) << c.target;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.target;
        const Bytes expected =
            ethernet(kGuest, kGateway, 0x0806, arp(2, kGateway, c.target, kGuest, "172.20.51.9"));
        EXPECT_EQ(out[0], expected) << c.target;
    }

    StackOnFakeWorld s;
    // A reply, and a request for a guest address, are learnt too; a later MAC replaces.
    s.input(
        ethernet(kGateway, kGuest, 0x0806, arp(2, kGuest, "172.20.51.5", Mac{}, "172.20.51.6")));
    s.input(
        ethernet(kBroadcast, kOther, 0x0806, arp(1, kOther, "172.20.51.5", Mac{}, "172.20.51.6")));
    uint8_t mac[6];
    ASSERT_TRUE(s.stack->arp.lookup(addr("172.20.51.5"), mac));
    EXPECT_EQ(Bytes(mac, mac + 6), Bytes(kOther.b, kOther.b + 6));
    // Other hardware or protocol types are neither answered nor learnt.
    s.input(ethernet(kBroadcast, kGuest, 0x0806,
                     arp(1, kGuest, "172.20.51.7", Mac{}, "172.20.51.254", 6)));
    s.input(ethernet(kBroadcast, kGuest, 0x0806,
                     arp(1, kGuest, "172.20.51.8", Mac{}, "172.20.51.254", 1, 0x86DD)));
    EXPECT_FALSE(s.stack->arp.lookup(addr("172.20.51.7"), mac));
    EXPECT_FALSE(s.stack->arp.lookup(addr("172.20.51.8"), mac));
    EXPECT_TRUE(s.take().empty());
}

TEST(UserNetARP, TheCacheIsBoundedAndGivesUpItsOldestEntry) {
    StackOnFakeWorld s(0x0A000000u, 8);
    for (uint32_t i = 0; i < UserNetProxy::ARP::kCacheLimit + 1; ++i) {
        const uint32_t a = htonl(0x0A000001u + i);
        s.input(ethernet(
            kBroadcast, kGuest, 0x0806,
            arp(1, kGuest, dotted(reinterpret_cast<const uint8_t*>(&a)), Mac{}, "10.255.255.254")));
    }
    EXPECT_EQ(s.stack->arp.cacheSize(), UserNetProxy::ARP::kCacheLimit);
    uint8_t mac[6];
    EXPECT_FALSE(s.stack->arp.lookup(addr("10.0.0.1"), mac));
    EXPECT_TRUE(s.stack->arp.lookup(addr("10.0.0.2"), mac));
    EXPECT_TRUE(s.stack->arp.lookup(addr("10.0.4.1"), mac));
}

TEST(UserNetARP, ADatagramForAnUnknownGuestSendsARequestAndIsLost) {
    StackOnFakeWorld s;
    s.input(udpFrame(kGuest, kGateway, "172.20.51.10", 5000, "198.51.100.7", 123, {1, 2, 3}));
    ASSERT_EQ(s.world.sockets.size(), 1u);
    s.world.arrive(s.world.sockets[0], addr("198.51.100.7"), 123, {9, 9});
    const auto out = s.take();
    ASSERT_EQ(out.size(), 1u);
    // Sent for an outside source: the gateway asks.
    EXPECT_EQ(out[0], ethernet(kBroadcast, kGateway, 0x0806,
                               arp(1, kGateway, "172.20.51.254", kBroadcast, "172.20.51.10")));
}

TEST(UserNetUDP, FlowsRelayBothWaysThroughOneHostSocketPerGuestPort) {
    Announced s;
    s.sendUdp("198.51.100.7", 123, {1, 2, 3});
    FakeUdpSocket* sock = s.only();
    ASSERT_NE(sock, nullptr);
    ASSERT_EQ(sock->sent.size(), 1u);
    EXPECT_EQ(sock->sent[0].address, addr("198.51.100.7"));
    EXPECT_EQ(sock->sent[0].port, 123u);
    EXPECT_EQ(sock->sent[0].data, Bytes({1, 2, 3}));
    // Another destination from the same guest port: the same socket.
    s.sendUdp("203.0.113.9", 7, {4});
    EXPECT_EQ(s.only(), sock);
    EXPECT_EQ(sock->sent.size(), 2u);
    // A host the guest sent to reaches the guest port through it, from any of its ports (a
    // server may answer from another), with its own address as source.
    s.world.arrive(sock, addr("203.0.113.9"), 4444, {7, 7, 7});
    const auto out = s.take();
    ASSERT_EQ(out.size(), 1u);
    const Received r = parse(out[0]);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Bytes(r.to.b, r.to.b + 6), Bytes(kGuest.b, kGuest.b + 6));
    EXPECT_EQ(r.source, "203.0.113.9");
    EXPECT_EQ(r.destination, "172.20.51.1");
    EXPECT_EQ(r.sourcePort, 4444);
    EXPECT_EQ(r.destinationPort, 5000);
    EXPECT_EQ(r.udpData, Bytes({7, 7, 7}));
    EXPECT_TRUE(r.headerChecksumOk);
    EXPECT_TRUE(r.udpChecksumOk);

    // 300 s of silence end the flow; the next datagram gets a new socket.
    s.world.time = UserNetProxy::UDP<UserNetProxy::IPv4>::kFlowIdleMs - 1;
    s.world.expire();
    EXPECT_EQ(s.stack->udp.flowCount(), 1u);
    s.world.time = UserNetProxy::UDP<UserNetProxy::IPv4>::kFlowIdleMs;
    s.world.expire();
    EXPECT_EQ(s.stack->udp.flowCount(), 0u);
    EXPECT_TRUE(s.world.sockets.empty());
    s.sendUdp("198.51.100.7", 123, {1});
    ASSERT_NE(s.only(), nullptr);
    EXPECT_EQ(s.only()->port, 40001u);
}

TEST(UserNetUDP, DnsQueriesGoToTheHostServerBehindEachVirtualAddress) {
    const uint32_t h1 = addr("192.0.2.53"), h2 = addr("192.0.2.54");
    Announced s({h1, h2});
    s.sendUdp("172.20.51.252", 53, {0xAA}, 5300);
    ASSERT_NE(s.only(), nullptr);
    FakeUdpSocket* sock = s.only();
    ASSERT_EQ(sock->sent.size(), 1u);
    EXPECT_EQ(sock->sent[0].address, h2);
    EXPECT_EQ(sock->sent[0].port, 53u);
    // The answer comes from the virtual address; a stranger on that socket is dropped.
    s.world.arrive(sock, addr("198.51.100.1"), 53, {0xEE});
    EXPECT_TRUE(s.take().empty());
    s.world.arrive(sock, h2, 53, {0xBB});
    auto out = s.take();
    ASSERT_EQ(out.size(), 1u);
    Received r = parse(out[0]);
    EXPECT_EQ(r.source, "172.20.51.252");
    EXPECT_EQ(r.sourcePort, 53);
    EXPECT_EQ(r.udpData, Bytes({0xBB}));

    // A flow made by other traffic keeps the real address for a later DNS answer.
    s.sendUdp("198.51.100.7", 9, {1}, 6000);
    s.sendUdp("172.20.51.254", 53, {2}, 6000);
    FakeUdpSocket* plain = s.world.sockets[0] == sock ? s.world.sockets[1] : s.world.sockets[0];
    ASSERT_EQ(plain->sent.size(), 2u);
    EXPECT_EQ(plain->sent[1].address, h1);
    s.world.arrive(plain, h1, 53, {3});
    out = s.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(parse(out[0]).source, "192.0.2.53");

    // Port 53 of an address that is no virtual DNS address, the host alias, another guest and
    // the broadcast address carry nothing.
    const size_t flows = s.stack->udp.flowCount();
    s.sendUdp("172.20.51.253", 53, {1}, 7000);
    s.sendUdp("172.20.51.253", 99, {1}, 7001);
    s.sendUdp("172.20.51.9", 99, {1}, 7002);
    s.sendUdp("255.255.255.255", 99, {1}, 7003);
    EXPECT_EQ(s.stack->udp.flowCount(), flows);
}

TEST(UserNetUDP, GuestTrafficToTheHostLoopbackNeedsTheOption) {
    Announced refused;
    refused.sendUdp("127.0.0.1", 7, {1});
    refused.sendUdp("0.0.0.0", 7, {1});
    refused.sendUdp("127.1.2.3", 7, {1});
    EXPECT_EQ(refused.stack->udp.flowCount(), 0u);
    EXPECT_EQ(refused.world.warnings,
              std::vector<std::string>{"Refused guest traffic to the host's loopback address "
                                       "127.0.0.1: userNetOptions net.host_loopback=on allows it"});
    // The relay to a loopback DNS server stays.
    Announced dns({addr("127.0.0.53")});
    dns.sendUdp("172.20.51.254", 53, {1});
    ASSERT_NE(dns.only(), nullptr);
    EXPECT_EQ(dns.only()->sent.size(), 1u);

    Announced allowed({}, 0, {"net.host_loopback", "on"});
    allowed.sendUdp("127.0.0.1", 7, {1});
    ASSERT_NE(allowed.only(), nullptr);
    EXPECT_EQ(allowed.only()->sent.size(), 1u);
    EXPECT_TRUE(allowed.world.warnings.empty());
}

// A host socket takes datagrams from anyone: the flow hands the guest only those of hosts the
// guest sent to through it.
TEST(UserNetUDP, AFlowIgnoresHostsTheGuestDidNotSendTo) {
    Announced s;
    s.sendUdp("198.51.100.7", 123, {1});
    FakeUdpSocket* sock = s.only();
    ASSERT_NE(sock, nullptr);
    s.world.arrive(sock, addr("198.51.100.8"), 123, {0xEE});
    s.world.arrive(sock, addr("203.0.113.9"), 40000, {0xEE});
    EXPECT_TRUE(s.take().empty());
    s.world.arrive(sock, addr("198.51.100.7"), 123, {0xAA});
    auto out = s.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(parse(out[0]).udpData, Bytes({0xAA}));
    // The remembered peers are bounded: the oldest gives way.
    const size_t peers = UserNetProxy::UDP<UserNetProxy::IPv4>::kPeerLimit;
    for (size_t i = 0; i < peers; ++i) s.sendUdp("203.0.113." + std::to_string(i + 1), 9, {1});
    s.world.arrive(sock, addr("198.51.100.7"), 123, {0xAB});
    EXPECT_TRUE(s.take().empty());
    s.world.arrive(sock, addr("203.0.113.1"), 9, {0xAC});
    EXPECT_EQ(s.take().size(), 1u);
}

// A full table gives up its least recently used flow for a new one, with one warning a run: a
// resolver that takes a new random port for each query keeps getting its answers.
TEST(UserNetUDP, AFullFlowTableDropsItsLeastRecentlyUsedFlow) {
    const uint32_t resolver = addr("192.0.2.53");
    Announced s({resolver});
    const size_t limit = UserNetProxy::UDP<UserNetProxy::IPv4>::kFlowLimit;
    std::mt19937 random(7);
    size_t answered = 0;
    std::set<uint16_t> used;
    for (size_t q = 0; q < 300; ++q) {
        uint16_t port = 0;
        while (port < 1024 || !used.insert(port).second) port = uint16_t(random());
        s.sendUdp("172.20.51.254", 53, {uint8_t(q)}, port);
        FakeUdpSocket* sock = nullptr;
        for (FakeUdpSocket* c : s.world.sockets)
            if (!c->sent.empty() && c->sent.back().data == Bytes({uint8_t(q)})) sock = c;
        if (!sock) continue;
        s.world.arrive(sock, resolver, 53, {uint8_t(q), 0x80});
        const auto out = s.take();
        if (out.size() == 1 && parse(out[0]).destinationPort == port) ++answered;
    }
    EXPECT_EQ(answered, 300u);
    EXPECT_EQ(s.stack->udp.flowCount(), limit);
    EXPECT_EQ(s.world.sockets.size(), limit);
    EXPECT_EQ(s.world.warnings,
              std::vector<std::string>{"The user network's 256 UDP flows are all in use: the least "
                                       "recently used one gives way to a new one"});

    // The flow used last survives the next newcomer; the one used longest ago does not.
    Announced t;
    for (uint16_t p = 0; p < limit; ++p) t.sendUdp("198.51.100.7", 9, {1}, uint16_t(1000 + p));
    t.sendUdp("198.51.100.7", 9, {2}, 1000);
    t.sendUdp("198.51.100.7", 9, {3}, 5000);
    EXPECT_EQ(t.stack->udp.flowCount(), limit);
    t.sendUdp("198.51.100.7", 9, {4}, 1000);
    t.sendUdp("198.51.100.7", 9, {4}, 1001);
    EXPECT_EQ(t.stack->udp.flowCount(), limit);
    EXPECT_EQ(t.world.sockets.size(), limit);
    size_t withFour = 0;
    for (FakeUdpSocket* c : t.world.sockets)
        if (!c->sent.empty() && c->sent.back().data == Bytes({4})) withFour += c->sent.size();
    // Port 1000 kept its socket (three datagrams); port 1001 got a new one (one).
    EXPECT_EQ(withFour, 4u);
}

// Guest datagrams never reach a socket that the world says is the program's own, with one
// warning; other ports of the same address still work.
TEST(UserNetUDP, TheProgramsOwnSocketsAreNeverReached) {
    Announced s({}, 0, {"net.host_loopback", "on"});
    s.world.own.push_back({addr("127.0.0.1"), 7100, false});
    s.sendUdp("127.0.0.1", 7100, {1});
    s.sendUdp("127.0.0.1", 7100, {2}, 5001);
    EXPECT_EQ(s.stack->udp.flowCount(), 0u);
    EXPECT_EQ(s.world.warnings, std::vector<std::string>{"Refused guest traffic to this program's "
                                                         "own port 127.0.0.1:7100 (UDP)"});
    s.sendUdp("127.0.0.1", 7101, {3});
    ASSERT_NE(s.only(), nullptr);
    // A flow that has a peer already still asks for a new destination.
    s.sendUdp("127.0.0.1", 7100, {4});
    EXPECT_EQ(s.only()->sent.size(), 1u);
}

// Each malformed frame leaves no trace on the host side; the valid datagram after it works.
TEST(UserNetIPv4, MalformedInputIsDroppedSilently) {
    const Bytes good = udpFrame(kGuest, kGateway, "172.20.51.1", 5000, "198.51.100.7", 9, {1});
    for (const auto& c : malformedFrames(kGuest, "172.20.51.1", "198.51.100.7", 9)) {
        Announced s;
        s.input(c.second);
        EXPECT_EQ(s.stack->udp.flowCount(), 0u) << c.first;
        EXPECT_EQ(s.stack->tcp.connectionCount(), 0u) << c.first;
        EXPECT_TRUE(s.take().empty()) << c.first;
        EXPECT_TRUE(s.world.warnings.empty()) << c.first;
        s.input(good);
        ASSERT_NE(s.only(), nullptr) << c.first;
        EXPECT_EQ(s.only()->sent.size(), 1u) << c.first;
    }
}

TEST(UserNetIPv4, PaddingIsTrimmedAndAZeroUdpChecksumIsAccepted) {
    Announced s;
    Bytes f = udpFrame(kGuest, kGateway, "172.20.51.1", 5000, "198.51.100.7", 9, {5, 6});
    f.insert(f.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    f[40] = f[41] = 0;  // no UDP checksum
    s.input(f);
    ASSERT_NE(s.only(), nullptr);
    EXPECT_EQ(s.only()->sent.at(0).data, Bytes({5, 6}));
    // A UDP length below the data cuts the payload.
    Bytes g = udpFrame(kGuest, kGateway, "172.20.51.1", 5000, "198.51.100.7", 9, {1, 2, 3});
    g[39] = 10;
    g[40] = g[41] = 0;
    s.input(g);
    EXPECT_EQ(s.only()->sent.at(1).data, Bytes({1, 2}));
}

TEST(UserNetIPv4, ReassemblyInAnyOrderLateFragmentsStartOverAndBounds) {
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    IpFields f;
    f.source = "172.20.51.1";
    f.destination = "198.51.100.7";
    f.id = 77;
    f.ttl = 5;
    const Bytes datagram = udp(f.source, 5000, f.destination, 9, data);
    auto pieces = fragments(f, datagram, 1480);
    ASSERT_EQ(pieces.size(), 3u);
    {
        Announced s;
        for (auto i = pieces.rbegin(); i != pieces.rend(); ++i)
            s.input(ethernet(kGateway, kGuest, 0x0800, *i));
        ASSERT_NE(s.only(), nullptr);
        ASSERT_EQ(s.only()->sent.size(), 1u);
        EXPECT_EQ(s.only()->sent[0].data, data);
        EXPECT_EQ(s.stack->ipv4.reassemblies(), 0u);
        EXPECT_EQ(std::count(s.world.labels.begin(), s.world.labels.end(), "ipv4in"), 1);
        EXPECT_EQ(std::count(s.world.labels.begin(), s.world.labels.end(), "ipv4fragin"), 3);
    }
    {
        // The first piece's TTL (5 s) passes: the rest starts a new datagram that never ends.
        Announced s;
        s.input(ethernet(kGateway, kGuest, 0x0800, pieces[0]));
        s.world.time = 5000;
        s.input(ethernet(kGateway, kGuest, 0x0800, pieces[1]));
        s.input(ethernet(kGateway, kGuest, 0x0800, pieces[2]));
        EXPECT_TRUE(s.world.sockets.empty());
        EXPECT_EQ(s.stack->ipv4.reassemblies(), 1u);
        // Expired entries go at the next sweep.
        s.world.time = 10000;
        s.stack->ipv4.sweep();
        EXPECT_EQ(s.stack->ipv4.reassemblies(), 0u);
    }
    {
        // Overlapping pieces: the later bytes win; nothing breaks.
        Announced s;
        IpFields o = f;
        o.flagsAndOffset = 0x2000 | 100;
        s.input(ethernet(kGateway, kGuest, 0x0800, ipv4(o, Bytes(2000, 0x55))));
        s.input(ethernet(kGateway, kGuest, 0x0800, pieces[0]));
        s.input(ethernet(kGateway, kGuest, 0x0800, pieces[2]));
        s.input(ethernet(kGateway, kGuest, 0x0800, pieces[1]));
        ASSERT_NE(s.only(), nullptr);
        EXPECT_EQ(s.only()->sent.at(0).data, data);
    }
    {
        // Sixteen at once at most; the oldest is given up.
        Announced s;
        for (uint16_t id = 0; id < UserNetProxy::IPv4::kReassemblyLimit + 1; ++id) {
            IpFields g = f;
            g.id = id;
            s.input(ethernet(kGateway, kGuest, 0x0800, fragments(g, datagram, 1480)[0]));
        }
        EXPECT_EQ(s.stack->ipv4.reassemblies(), UserNetProxy::IPv4::kReassemblyLimit);
        IpFields first = f;
        first.id = 0;
        auto rest = fragments(first, datagram, 1480);
        s.input(ethernet(kGateway, kGuest, 0x0800, rest[1]));
        s.input(ethernet(kGateway, kGuest, 0x0800, rest[2]));
        EXPECT_TRUE(s.world.sockets.empty());
        IpFields last = f;
        last.id = UserNetProxy::IPv4::kReassemblyLimit;
        auto more = fragments(last, datagram, 1480);
        s.input(ethernet(kGateway, kGuest, 0x0800, more[1]));
        s.input(ethernet(kGateway, kGuest, 0x0800, more[2]));
        ASSERT_NE(s.only(), nullptr);
        EXPECT_EQ(s.only()->sent.at(0).data, data);
    }
}

TEST(UserNetIPv4, LargeDatagramsLeaveAsFragmentsWithCountingIdentifications) {
    Announced s;
    s.sendUdp("198.51.100.7", 9, {1});
    Bytes big(4000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    s.world.arrive(s.only(), addr("198.51.100.7"), 9, big);
    s.world.arrive(s.only(), addr("198.51.100.7"), 9, {1});
    const auto out = s.take();
    ASSERT_EQ(out.size(), 4u);
    struct Expected {
        size_t payload;
        uint16_t flagsAndOffset;
    } expected[] = {{1480, 0x2000 | 0}, {1480, 0x2000 | 185}, {1048, 370}};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        const Received r = parse(out[i]);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.headerChecksumOk);
        EXPECT_EQ(r.id, 0);
        EXPECT_EQ(r.ipPayload.size(), expected[i].payload);
        EXPECT_EQ(r.flagsAndOffset, expected[i].flagsAndOffset);
        joined.insert(joined.end(), r.ipPayload.begin(), r.ipPayload.end());
    }
    EXPECT_EQ(Bytes(joined.begin() + 8, joined.end()), big);
    EXPECT_EQ(parse(out[3]).id, 1);

    // With UDP fragmentation off the datagram goes whole.
    Announced whole({}, 8);
    whole.sendUdp("198.51.100.7", 9, {1});
    whole.world.arrive(whole.only(), addr("198.51.100.7"), 9, big);
    const auto one = whole.take();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(parse(one[0]).udpData, big);

    // Identifications wrap after 65535.
    s.stack->ipv4.setNextIdentification(65535);
    s.world.arrive(s.only(), addr("198.51.100.7"), 9, {1});
    s.world.arrive(s.only(), addr("198.51.100.7"), 9, {2});
    const auto wrapped = s.take();
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(parse(wrapped[0]).id, 65535);
    EXPECT_EQ(parse(wrapped[1]).id, 0);
}

}  // namespace test_usernet_stack
