// Proxied TCP connections on a world of the test's own, whose host sockets and clock the test
// drives: the handshake and its options, data both ways with the close and the linger, the
// resets and errors, the option settings, and the timers (retransmission, window probes,
// delayed acknowledgements, the forward wait) without any sleep.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/network/usernet/TCP.h"
#include "tests/usernet/FakeWorld.h"
#include "tests/usernet/Frames.h"

namespace test_tcp {

using namespace frames;
using fakeworld::FakeTcpSocket;
using fakeworld::StackOnFakeWorld;
using Connection = UserNetProxy::TCP<UserNetProxy::IPv4>::connection;

uint32_t addr(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

const Mac kGuest = {{0x02, 0, 0, 0, 0, 0x21}};
const std::string kMe = "172.20.51.1";
const std::string kPeer = "198.51.100.7";
const Bytes kMss1460 = {2, 4, 0x05, 0xb4};

struct Got {
    Received ip;
    Segment s;
};

// A guest at .1 talking to kPeer:80 from port 40000.
struct Guest : StackOnFakeWorld {
    explicit Guest(UserNetProxy::Options opts = {}, uint32_t offload = 0,
                   std::vector<uint32_t> dns = {})
        : StackOnFakeWorld(0xAC143300u, 24, std::move(dns), offload, std::move(opts)) {
        input(ethernet(kBroadcast, kGuest, 0x0806, arp(1, kGuest, kMe, Mac{}, "172.20.51.254")));
        take();
    }
    void send(TcpFields f, const std::string& to = kPeer) {
        input(ethernet(kGateway, kGuest, 0x0800, [&] {
            IpFields i;
            i.source = kMe;
            i.destination = to;
            i.protocol = 6;
            return ipv4(i, tcp(kMe, to, f));
        }()));
    }
    std::vector<Got> segments() {
        std::vector<Got> out;
        for (const Bytes& frame : take()) {
            Got g{parse(frame), {}};
            EXPECT_TRUE(g.ip.ok && g.ip.headerChecksumOk);
            if (g.ip.protocol == 6) {
                EXPECT_TRUE(g.ip.tcpChecksumOk);
                g.s = parseTcp(g.ip.ipPayload);
            }
            out.push_back(g);
        }
        return out;
    }
    Got one() {
        auto all = segments();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Got{} : all[0];
    }
    FakeTcpSocket* socket() { return world.tcpSockets.empty() ? nullptr : world.tcpSockets.back(); }

    // SYN with MSS 1460, the host connects, SYN|ACK back, the guest's ACK: established.
    void connect(uint32_t isn = 1000, uint16_t window = 65535) {
        TcpFields syn;
        syn.sequence = isn;
        syn.flags = SYN;
        syn.window = window;
        syn.options = kMss1460;
        send(syn);
        ASSERT_NE(socket(), nullptr);
        EXPECT_TRUE(take().empty());  // nothing while the host connects
        socket()->current = FakeTcpSocket::Connected;
        socket()->receiver->onConnect(0);
        synAck = one();
        guestSeq = isn + 1;
        serverIsn = synAck.s.f.sequence;
        ack(serverIsn + 1, window);
    }
    void ack(uint32_t n, uint16_t window = 65535, uint16_t flags = ACK) {
        TcpFields a;
        a.sequence = guestSeq;
        a.acknowledgement = n;
        a.flags = flags;
        a.window = window;
        send(a);
    }
    // Host bytes for the guest, read as the world would: pass after pass while it wants them.
    void hostSends(size_t n, bool end = false) {
        for (size_t i = 0; i < n; ++i) socket()->toGuest.push_back(uint8_t(i));
        socket()->ended = end;
        FakeTcpSocket* s = socket();
        while (connection() && connection()->wantsRead() &&
               (!s->toGuest.empty() || (end && !connection()->hostEnded)))
            s->receiver->onReadable(false);
    }
    Connection* connection() { return stack->tcp.find(addr(kMe), addr(kPeer), 40000, 80); }

    Got synAck;
    uint32_t guestSeq = 0, serverIsn = 0;
};

TEST(UserNetTCP, HandshakeAndItsOptions) {
    Guest g;
    g.connect(1000, 1000);
    EXPECT_EQ(g.socket()->address, addr(kPeer));
    EXPECT_EQ(g.socket()->port, 80u);
    EXPECT_EQ(g.socket()->bufferSize, 1000);
    const Segment& s = g.synAck.s;
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(g.synAck.ip.source, kPeer);
    EXPECT_EQ(g.synAck.ip.destination, kMe);
    EXPECT_EQ(s.f.sourcePort, 80);
    EXPECT_EQ(s.f.destinationPort, 40000);
    EXPECT_EQ(s.f.flags, SYN | ACK);
    EXPECT_EQ(s.f.acknowledgement, 1001u);
    EXPECT_EQ(s.headerLength, 28u);
    EXPECT_EQ(s.f.options, Bytes({2, 4, 5, 0xb4, 3, 3, 0, 0}));
    EXPECT_EQ(s.f.window, 32768);
    ASSERT_NE(g.connection(), nullptr);
    EXPECT_TRUE(g.connection()->established);

    // With a larger buffer from the guest: shift 3, window field 32768.
    Guest big({"tcp.send_buffer", "256k"});
    big.connect();
    EXPECT_EQ(big.synAck.s.f.options, Bytes({2, 4, 5, 0xb4, 3, 3, 3, 0}));
    EXPECT_EQ(big.synAck.s.f.window, 32768);

    // The guest's window times its scale, the shift capped at 14, asks for the host buffer.
    Guest scaled;
    TcpFields syn;
    syn.sequence = 5;
    syn.flags = SYN;
    syn.window = 1000;
    syn.options = {3, 3, 20, 1, 2, 4, 5, 0xb4};
    scaled.send(syn);
    ASSERT_NE(scaled.socket(), nullptr);
    EXPECT_EQ(scaled.socket()->bufferSize, 1000 * 16384);
}

TEST(UserNetTCP, OptionSettings) {
    struct Case {
        UserNetProxy::Options options;
        uint32_t outgoingLimit, incomingLimit;
        bool delayedAck;
        uint64_t ackDelay, forwardWait;
    } cases[] = {
        {{}, 32768, 32768, true, 18, 8},
        {{"tcp.recv_buffer", "100"}, 256, 32768, true, 18, 8},
        {{"tcp.recv_buffer", "0"}, 32768, 32768, true, 18, 8},
        {{"tcp.recv_buffer", "abc"}, 32768, 32768, true, 18, 8},
        {{"tcp.recv_buffer", "4g"}, 32768, 32768, true, 18, 8},
        {{"tcp.recv_buffer", "1m", "tcp.recv_buffer", "2m"}, 2097152, 32768, true, 18, 8},
        {{"tcp.send_buffer", "1g"}, 32768, 536870912, true, 18, 8},
        {{"tcp.dack", "off"}, 32768, 32768, false, 18, 8},
        {{"tcp.dack", "40"}, 32768, 32768, true, 40, 8},
        {{"tcp.dack", "maybe"}, 32768, 32768, true, 18, 8},
        {{"tcp.dack ", " off"}, 32768, 32768, true, 18, 8},
        {{"tcp.forward_wait", "30"}, 32768, 32768, true, 18, 30},
    };
    for (const Case& c : cases) {
        Guest g(c.options);
        g.connect();
        Connection* k = g.connection();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->outgoingLimit, c.outgoingLimit) << c.options.size();
        EXPECT_EQ(k->incomingLimit, c.incomingLimit);
        EXPECT_EQ(k->delayedAck, c.delayedAck);
        EXPECT_EQ(k->ackDelay, c.ackDelay);
        EXPECT_EQ(k->forwardWait, c.forwardWait);
    }
    // The offload flags raise both defaults.
    Guest large({}, 1 | 4);
    large.connect();
    EXPECT_EQ(large.connection()->outgoingLimit, 262144u);
    EXPECT_EQ(large.connection()->incomingLimit, 262144u);
}

TEST(UserNetTCP, DataBothWaysTheCloseAndTheLinger) {
    Guest g;
    g.connect();
    // 1000 bytes from the host, read as the buffer grows (256 bytes, then the rest): every
    // read's last segment carries PSH.
    g.hostSends(1000);
    const auto d = g.segments();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].s.f.sequence, g.serverIsn + 1);
    EXPECT_EQ(d[0].s.f.data.size(), 256u);
    EXPECT_EQ(d[1].s.f.data.size(), 744u);
    for (const Got& x : d) EXPECT_EQ(x.s.f.flags, PSH | ACK);
    g.ack(g.serverIsn + 1001);
    EXPECT_TRUE(g.take().empty());

    // 10,000 bytes and the end, nothing acknowledged: no more than 3 x MSS in flight ...
    g.hostSends(10000, true);
    auto burst = g.segments();
    uint32_t inFlight = 0;
    for (const Got& x : burst) inFlight += uint32_t(x.s.f.data.size());
    EXPECT_EQ(inFlight, 3u * 1460);
    EXPECT_EQ(burst.back().s.f.flags, PSH | ACK);
    // ... and more as the guest acknowledges, the last bytes with FIN|PSH|ACK.
    uint32_t next = burst.back().s.f.sequence + uint32_t(burst.back().s.f.data.size());
    Got last = burst.back();
    for (int rounds = 0; rounds < 20 && !(last.s.f.flags & FIN); ++rounds) {
        g.ack(next);
        const auto all = g.segments();
        ASSERT_FALSE(all.empty());
        last = all.back();
        next = last.s.f.sequence + uint32_t(last.s.f.data.size());
    }
    EXPECT_EQ(last.s.f.flags, FIN | PSH | ACK);
    EXPECT_EQ(next, g.serverIsn + 1001 + 10000);
    g.ack(next + 1);  // our FIN acknowledged
    EXPECT_FALSE(g.connection()->lingering);
    // The guest's FIN reaches the host; then the connection lingers 120 s.
    g.ack(next + 1, 65535, FIN | ACK);
    EXPECT_TRUE(g.socket()->shut);
    auto finAck = g.one();
    EXPECT_EQ(finAck.s.f.acknowledgement, g.guestSeq + 1);
    ASSERT_TRUE(g.connection()->lingering);
    g.world.time = g.connection()->lingerDeadline - 1;
    g.world.expire();
    ASSERT_NE(g.connection(), nullptr);
    g.world.time += 1;
    g.world.expire();
    EXPECT_EQ(g.connection(), nullptr);
    EXPECT_TRUE(g.world.tcpSockets.empty());
}

TEST(UserNetTCP, GuestBytesReachTheHostAfterTheForwardWaitOrAtOnceWithPush) {
    Guest g;
    g.connect();
    TcpFields d;
    d.sequence = g.guestSeq;
    d.acknowledgement = g.serverIsn + 1;
    d.flags = ACK;
    d.data = Bytes(100, 'x');
    g.send(d);
    Connection* k = g.connection();
    EXPECT_FALSE(k->wantsWrite());
    EXPECT_EQ(k->forwardDeadline, g.world.time + 8);
    g.world.time += 8;
    g.world.expire();
    ASSERT_TRUE(k->wantsWrite());
    k->onWritable();
    EXPECT_EQ(g.socket()->fromGuest, Bytes(100, 'x'));

    d.sequence += 100;
    d.flags = ACK | PSH;
    d.data = Bytes(50, 'y');
    g.send(d);
    EXPECT_TRUE(k->wantsWrite());
    k->onWritable();
    EXPECT_EQ(g.socket()->fromGuest.size(), 150u);

    // A FIN ahead of missing bytes waits for them.
    d.sequence += 60;
    d.flags = ACK | FIN;
    d.data.clear();
    g.send(d);
    EXPECT_FALSE(k->finReceived);
    EXPECT_FALSE(g.socket()->shut);
}

TEST(UserNetTCP, DelayedAcknowledgements) {
    struct Case {
        UserNetProxy::Options options;
        int64_t after;  // -1: at once
    } cases[] = {
        {{}, 18}, {{"tcp.dack", "off"}, -1}, {{"tcp.dack", "40"}, 40}, {{"tcp.dack", "maybe"}, 18}};
    for (const Case& c : cases) {
        Guest g(c.options);
        g.connect();
        g.take();
        TcpFields d;
        d.sequence = g.guestSeq;
        d.acknowledgement = g.serverIsn + 1;
        d.flags = ACK;
        d.data = Bytes(10, 1);
        g.send(d);
        if (c.after < 0) {
            EXPECT_EQ(g.one().s.f.acknowledgement, g.guestSeq + 10);
            continue;
        }
        EXPECT_TRUE(g.take().empty());
        g.world.time += uint64_t(c.after) - 1;
        g.world.expire();
        EXPECT_TRUE(g.take().empty());
        g.world.time += 1;
        g.world.expire();
        EXPECT_EQ(g.one().s.f.acknowledgement, g.guestSeq + 10);
    }
}

TEST(UserNetTCP, RetransmissionsBackOffThenTheConnectionEnds) {
    Guest g;
    g.connect();
    g.hostSends(5000);
    g.take();
    const uint64_t sent = g.world.time;
    uint64_t latest = sent;
    for (uint64_t wait : {3000, 6000, 12000, 24000, 48000, 96000}) {
        g.world.time = latest + wait - 1;
        g.world.expire();
        EXPECT_TRUE(g.take().empty()) << wait;
        g.world.time = latest + wait;
        g.world.expire();
        auto again = g.segments();
        ASSERT_EQ(again.size(), 2u) << wait;  // at most MSS + 200 bytes, from the send base
        EXPECT_EQ(again[0].s.f.sequence, g.serverIsn + 1);
        EXPECT_EQ(again[0].s.f.data.size() + again[1].s.f.data.size(), 1660u);
        latest = g.world.time;
    }
    g.world.time = latest + 192000 - 1;
    g.world.expire();
    ASSERT_NE(g.connection(), nullptr);
    g.world.time += 1;
    g.world.expire();
    EXPECT_EQ(g.connection(), nullptr);
    EXPECT_TRUE(g.take().empty());
    EXPECT_TRUE(g.world.tcpSockets.empty());
}

TEST(UserNetTCP, AZeroWindowIsProbedEvery100ms) {
    Guest g;
    g.connect();
    g.ack(g.serverIsn + 1, 0);
    g.hostSends(10);
    EXPECT_TRUE(g.take().empty());
    for (int i = 0; i < 3; ++i) {
        g.world.time += 100;
        g.world.expire();
        auto probe = g.segments();
        ASSERT_EQ(probe.size(), 1u);
        EXPECT_EQ(probe[0].s.f.data.size(), 1u);
        EXPECT_EQ(probe[0].s.f.sequence, g.serverIsn);  // the byte before the send base
    }
    g.ack(g.serverIsn + 1, 1000);
    auto opened = g.segments();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].s.f.data.size(), 10u);
}

// A SYN to one of the program's own listeners (its debug servers, terminals, forwarded ports) is
// answered with a reset and no host socket, whatever the options, with one warning.
TEST(UserNetTCP, TheProgramsOwnListenersAreNeverReached) {
    for (const std::string& to : {std::string("127.0.0.1"), std::string("198.51.100.7")}) {
        SCOPED_TRACE(to);
        Guest g({"net.host_loopback", "on"});
        g.world.own.push_back({addr(to), 80, true});
        TcpFields syn;
        syn.sequence = 777;
        syn.flags = SYN;
        syn.destinationPort = 80;
        g.send(syn, to);
        EXPECT_TRUE(g.world.tcpSockets.empty());
        const Got r = g.one();
        EXPECT_EQ(r.s.f.flags, RST | ACK);
        EXPECT_EQ(r.s.f.acknowledgement, 778u);
        g.send(syn, to);
        EXPECT_EQ(g.world.warnings, std::vector<std::string>{"Refused guest traffic to this "
                                                             "program's own port " +
                                                             to + ":80 (TCP)"});
        syn.destinationPort = 81;
        g.send(syn, to);
        EXPECT_EQ(g.world.tcpSockets.size(), 1u);
    }
}

TEST(UserNetTCP, ResetsAndErrors) {
    {
        // The host refuses: RST|ACK, sequence 0, acknowledgement ISN + 1.
        Guest g;
        TcpFields syn;
        syn.sequence = 777;
        syn.flags = SYN;
        g.send(syn);
        g.socket()->current = FakeTcpSocket::Refused;
        g.socket()->receiver->onConnect(ECONNREFUSED);
        const Got r = g.one();
        EXPECT_EQ(r.s.f.flags, RST | ACK);
        EXPECT_EQ(r.s.f.sequence, 0u);
        EXPECT_EQ(r.s.f.acknowledgement, 778u);
        EXPECT_EQ(g.connection(), nullptr);
    }
    {
        // Unreachable: a Host Unreachable quoting the SYN, no reset.
        Guest g;
        TcpFields syn;
        syn.sequence = 5;
        syn.flags = SYN;
        g.send(syn);
        g.socket()->current = FakeTcpSocket::Unreachable;
        g.socket()->receiver->onConnect(ENETUNREACH);
        const Got r = g.one();
        EXPECT_EQ(r.ip.protocol, 1);
        EXPECT_EQ(r.ip.source, "172.20.51.254");
        EXPECT_EQ(r.ip.ipPayload.at(0), 3);
        EXPECT_EQ(r.ip.ipPayload.at(1), 1);
        IpFields i;
        i.source = kMe;
        i.destination = kPeer;
        i.protocol = 6;
        const Bytes quoted = ipv4(i, tcp(kMe, kPeer, syn));
        EXPECT_EQ(Bytes(r.ip.ipPayload.begin() + 8, r.ip.ipPayload.end()), quoted);
    }
    {
        // Timed out: nothing.
        Guest g;
        TcpFields syn;
        syn.flags = SYN;
        g.send(syn);
        g.socket()->current = FakeTcpSocket::TimedOut;
        g.socket()->receiver->onConnect(ETIMEDOUT);
        EXPECT_TRUE(g.take().empty());
        EXPECT_EQ(g.connection(), nullptr);
    }
    Guest g;
    // A SYN to a guest address: a reset with ACK, acknowledgement = sequence + 1.
    TcpFields syn;
    syn.sequence = 41;
    syn.flags = SYN;
    g.send(syn, "172.20.51.20");
    Got r = g.one();
    EXPECT_EQ(r.s.f.flags, RST | ACK);
    EXPECT_EQ(r.s.f.acknowledgement, 42u);
    EXPECT_EQ(r.ip.source, "172.20.51.20");
    // An ACK for no connection: a reset whose sequence is that acknowledgement.
    TcpFields stray;
    stray.sequence = 9;
    stray.acknowledgement = 0xABCD;
    stray.flags = ACK;
    g.send(stray);
    r = g.one();
    EXPECT_EQ(r.s.f.flags, RST);
    EXPECT_EQ(r.s.f.sequence, 0xABCDu);
    // A reset, a bad checksum, a segment to a broadcast address: nothing.
    TcpFields reset;
    reset.flags = RST;
    g.send(reset);
    {
        IpFields i;
        i.source = kMe;
        i.destination = kPeer;
        i.protocol = 6;
        Bytes bad = tcp(kMe, kPeer, syn);
        bad[16] ^= 0x10;
        g.input(ethernet(kGateway, kGuest, 0x0800, ipv4(i, bad)));
    }
    g.send(syn, "172.20.51.255");
    EXPECT_TRUE(g.take().empty());
    EXPECT_TRUE(g.world.tcpSockets.empty());
    // Without net.host_loopback a SYN to the host's loopback is refused with a reset.
    g.send(syn, "127.0.0.1");
    r = g.one();
    EXPECT_EQ(r.s.f.flags, RST | ACK);
    EXPECT_TRUE(g.world.tcpSockets.empty());
    EXPECT_EQ(g.world.warnings.size(), 1u);
}

TEST(UserNetTCP, GuestResetsInAndOutOfTheWindow) {
    Guest g;
    g.connect();
    // Below the last acknowledgement: ignored.
    TcpFields r;
    r.sequence = g.guestSeq - 10;
    r.flags = RST;
    g.send(r);
    ASSERT_NE(g.connection(), nullptr);
    r.sequence = g.guestSeq;
    g.send(r);
    EXPECT_EQ(g.connection(), nullptr);
    EXPECT_TRUE(g.world.tcpSockets.empty());
    EXPECT_TRUE(g.take().empty());
}

TEST(UserNetTCP, SequenceNumbersWrap) {
    Guest g({"tcp.dack", "off"});
    g.connect(0xFFFFFF00u);
    Bytes all;
    uint32_t seq = g.guestSeq;
    for (int i = 0; i < 4; ++i) {
        TcpFields d;
        d.sequence = seq;
        d.acknowledgement = g.serverIsn + 1;
        d.flags = ACK | PSH;
        d.data = Bytes(100, uint8_t(i));
        all.insert(all.end(), d.data.begin(), d.data.end());
        g.send(d);
        seq += 100;
        EXPECT_EQ(g.one().s.f.acknowledgement, seq);
        g.connection()->onWritable();
        g.take();
    }
    EXPECT_EQ(g.socket()->fromGuest, all);
    EXPECT_LT(seq, 0x100u);

    // Toward the guest too: a send base just below 2^32.
    Connection* k = g.connection();
    k->sendBase = 0xFFFFFF80u;
    g.hostSends(300);
    const auto out = g.segments();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].s.f.sequence, 0xFFFFFF80u);
    g.ack(0xFFFFFF80u + 300);
    EXPECT_EQ(k->buffered, 0u);
    EXPECT_EQ(k->sendBase, 300u - 0x80u);
    EXPECT_FALSE(k->retransmitting);
}

// A full table refuses a guest's SYN with a reset and closes a forwarded connection, with one
// warning a run that names the limit.
TEST(UserNetTCP, TheTableIsBounded) {
    const size_t limit = UserNetProxy::TCP<UserNetProxy::IPv4>::kConnectionLimit;
    const std::vector<std::string> warned = {
        "The user network's " + std::to_string(limit) +
        " TCP connections are all in use: new connections are refused until one ends"};
    for (const bool forwarded : {false, true}) {
        SCOPED_TRACE(forwarded ? "a forwarded connection" : "a guest SYN");
        Guest g({"net.host_loopback", "on"});
        for (size_t i = 0; i < limit; ++i) {
            TcpFields syn;
            syn.sourcePort = uint16_t(1000 + i);
            syn.flags = SYN;
            g.send(syn);
        }
        EXPECT_EQ(g.stack->tcp.connectionCount(), limit);
        EXPECT_TRUE(g.world.warnings.empty());
        for (int again = 0; again < 2; ++again) {
            if (forwarded) {
                auto* accepted = new FakeTcpSocket(&g.world, nullptr, 0, 0, 0);
                accepted->current = FakeTcpSocket::Connected;
                g.world.tcpSockets.push_back(accepted);
                g.stack->tcp.accept(accepted, addr(kPeer), uint32_t(2000 + again), addr(kMe), 22);
                EXPECT_EQ(g.world.tcpSockets.size(), limit);  // closed
                EXPECT_TRUE(g.take().empty());
            } else {
                TcpFields syn;
                syn.sourcePort = uint16_t(1000 + limit + again);
                syn.flags = SYN;
                g.send(syn);
                auto out = g.segments();
                ASSERT_EQ(out.size(), 1u);  // its reset
                EXPECT_EQ(out[0].s.f.flags, RST | ACK);
            }
            EXPECT_EQ(g.stack->tcp.connectionCount(), limit);
            EXPECT_EQ(g.world.warnings, warned);
        }
    }
}

}  // namespace test_tcp

namespace test_tcp {

TEST(UserNetTCP, LingeringKeysNewSynsAndForwardedAccepts) {
    Guest g;
    g.connect();
    g.hostSends(0, true);
    Got fin = g.one();
    ASSERT_TRUE(fin.s.f.flags & FIN);
    g.ack(fin.s.f.sequence + 1, 65535, FIN | ACK);
    g.take();
    Connection* lingering = g.connection();
    ASSERT_TRUE(lingering && lingering->lingering);
    // A new SYN under that key reaches the lingering connection and changes nothing.
    TcpFields syn;
    syn.sequence = 99999;
    syn.flags = SYN;
    g.send(syn);
    EXPECT_EQ(g.connection(), lingering);
    EXPECT_EQ(g.world.tcpSockets.size(), 1u);
    EXPECT_EQ(lingering->receiveBase, g.guestSeq + 1);
    // An accepted host connection under the same key replaces it.
    auto* accepted = new FakeTcpSocket(&g.world, nullptr, 0, 0, 0);
    accepted->current = FakeTcpSocket::Connected;
    g.world.tcpSockets.push_back(accepted);
    g.stack->tcp.accept(accepted, addr(kPeer), 80, addr(kMe), 40000);
    Connection* fresh = g.connection();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->socket, accepted);  // the new one (it may reuse the old one's memory)
    EXPECT_FALSE(fresh->lingering);
    const Got synToGuest = g.one();
    EXPECT_EQ(synToGuest.s.f.flags, SYN);
    EXPECT_EQ(synToGuest.ip.source, kPeer);
    EXPECT_EQ(g.world.tcpSockets.size(), 1u);
    // From the host's loopback the guest sees the host alias.
    auto* local = new FakeTcpSocket(&g.world, nullptr, 0, 0, 0);
    local->current = FakeTcpSocket::Connected;
    g.world.tcpSockets.push_back(local);
    g.stack->tcp.accept(local, addr("127.0.0.1"), 5555, addr(kMe), 22);
    EXPECT_EQ(g.one().ip.source, "172.20.51.253");
}

TEST(UserNetTCP, UrgentBytesBothWaysAndATinyMss) {
    Guest g({"tcp.dack", "off"});
    g.connect();
    // The host's urgent byte: URG with the pointer just past it.
    g.socket()->toGuest = {1, 2, 3};
    g.socket()->urgentLast = true;
    g.socket()->receiver->onReadable(true);
    const Got u = g.one();
    EXPECT_TRUE(u.s.f.flags & URG);
    EXPECT_EQ(u.s.f.urgent, 3);
    // The guest's urgent data goes to the host as far as its urgent point.
    TcpFields d;
    d.sequence = g.guestSeq;
    d.acknowledgement = g.serverIsn + 4;
    d.flags = ACK | PSH | URG;
    d.urgent = 2;
    d.data = {9, 8, 7, 6};
    g.send(d);
    EXPECT_EQ(g.connection()->urgentCount, 2u);
    g.connection()->onWritable();
    EXPECT_EQ(g.socket()->fromGuest, Bytes({9, 8}));
    g.connection()->onWritable();
    EXPECT_EQ(g.socket()->fromGuest, Bytes({9, 8, 7, 6}));

    // An MSS below 64 counts as absent: 536.
    Guest tiny;
    TcpFields syn;
    syn.flags = SYN;
    syn.options = {2, 4, 0, 1};
    tiny.send(syn);
    ASSERT_NE(tiny.connection(), nullptr);
    EXPECT_EQ(tiny.connection()->guestMss, 536u);
}

}  // namespace test_tcp
