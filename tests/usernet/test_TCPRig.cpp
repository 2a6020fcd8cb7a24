// ctest-labels: threads
// Guest TCP through the controller's registers and the real bridge: a connection to a TCP echo
// server on 127.0.0.1, a refused port, and a forwarded host port that a client on 127.0.0.1
// connects to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "host/OwnListeners.h"
#include "tests/support/ExpectedReports.h"
#include "tests/usernet/UserNetRig.h"

namespace test_tcp_rig {

using namespace frames;
using usernetrig::BridgeSettings;
using usernetrig::UserNetRig;

// Sends hand-built guest segments through the rig to real sockets on the host's loopback, and
// checks both the segments that return and the bytes the host end sees. TcpGuest wraps the rig but
// keeps no TCP state, so each test works out its own sequence and acknowledgement numbers. Every
// test calls announce() before the guest's first segment. The host end is an echo server,
// OneConnectionServer or a plain client socket, so waits run in real time and have limits.
const std::string kMe = "172.20.51.1";

// Holds the rig by reference, so the rig has to be declared first and outlive it.
struct TcpGuest {
    explicit TcpGuest(UserNetRig& t) : t(t), me(t.guestMac()) {}
    void send(const std::string& to, const TcpFields& f) {
        IpFields i;
        i.source = kMe;
        i.destination = to;
        i.protocol = 6;
        // Each datagram gets its own IP identification; a test also derives source ports from this
        // counter.
        i.id = id++;
        t.transmit(ethernet(kGateway, me, 0x0800, ipv4(i, tcp(kMe, to, f))));
    }
    // The next TCP segment that lands, or an empty one after the limit.
    std::pair<Received, Segment> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        // Frames of other protocols do not end the wait.
        const Bytes f = t.await([](const Bytes& g) { return parse(g).protocol == 6; }, limit);
        // Callers tell a timeout from a segment by `ok`, which is false in the empty pair.
        if (f.empty()) return {};
        const Received r = parse(f);
        // Checked here so that each segment a test takes has its checksum verified.
        EXPECT_TRUE(r.tcpChecksumOk);
        return {r, parseTcp(r.ipPayload)};
    }
    UserNetRig& t;
    Mac me;
    uint16_t id = 1;
};

TEST(UserNetTCPRig, AConnectionToAnEchoServerOnLoopback) {
    UserNetRig t;
    benchnet::EchoServer echo;
    TcpGuest g(t);
    ASSERT_TRUE(t.announce());
    TcpFields syn;
    syn.destinationPort = uint16_t(echo.port);
    syn.sequence = 5000;
    syn.flags = SYN;
    // Option 2 with length 4 is the MSS: 0x05b4 = 1460.
    syn.options = {2, 4, 0x05, 0xb4};
    g.send("127.0.0.1", syn);
    auto [ip, synAck] = g.next();
    ASSERT_TRUE(synAck.ok) << "no SYN|ACK";
    EXPECT_EQ(ip.source, "127.0.0.1");
    EXPECT_EQ(synAck.f.sourcePort, echo.port);
    EXPECT_EQ(synAck.f.flags, SYN | ACK);
    EXPECT_EQ(synAck.f.acknowledgement, 5001u);
    // 20 bytes of fixed header and the 8 option bytes below: the MSS of 1460, a window scale of 0
    // and one byte of padding.
    EXPECT_EQ(synAck.headerLength, 28u);
    EXPECT_EQ(synAck.f.options, Bytes({2, 4, 5, 0xb4, 3, 3, 0, 0}));

    // No bare ACK goes first: this segment's acknowledgement completes the handshake while it
    // already carries data.
    TcpFields data;
    data.destinationPort = uint16_t(echo.port);
    data.sequence = 5001;
    data.acknowledgement = synAck.f.sequence + 1;
    data.flags = ACK | PSH;
    // The 1000 bytes fit one segment under the MSS of 1460. The pattern wraps at 256: byte 37 is
    // 259 - 256 = 3.
    for (int i = 0; i < 1000; ++i) data.data.push_back(uint8_t(i * 7));
    g.send("127.0.0.1", data);
    // The echo comes back, the guest acknowledging as it goes; the last segment has PSH.
    Bytes echoed;
    uint16_t lastFlags = 0;
    // The echo may return in pieces of any size, so the loop counts bytes and not segments.
    while (echoed.size() < 1000) {
        auto [r, s] = g.next();
        ASSERT_TRUE(s.ok) << "echo stopped at " << echoed.size();
        // A bare acknowledgement of the guest's data carries nothing to collect.
        if (s.f.data.empty()) continue;
        // Each piece must start where the last one ended; a gap or a repeated segment fails here.
        EXPECT_EQ(s.f.sequence, synAck.f.sequence + 1 + echoed.size());
        echoed.insert(echoed.end(), s.f.data.begin(), s.f.data.end());
        lastFlags = s.f.flags;
        TcpFields a = data;
        // The guest's 1000 bytes took 5001 to 6000, so its acknowledgements carry 6001.
        a.sequence = 6001;
        a.acknowledgement = synAck.f.sequence + 1 + uint32_t(echoed.size());
        a.flags = ACK;
        a.data.clear();
        g.send("127.0.0.1", a);
    }
    EXPECT_EQ(echoed, data.data);
    EXPECT_TRUE(lastFlags & PSH);
}

// A listener on 127.0.0.1 that takes one connection and reads what it is sent.
class OneConnectionServer {
  public:
    OneConnectionServer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname() reads back below.
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The kernel completes connections into the backlog, so a client can connect and send
        // before read() accepts it.
        EXPECT_EQ(::listen(listener, 4), 0);
        socklen_t n = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~OneConnectionServer() {
        if (peer >= 0) ::close(peer);
        ::close(listener);
    }
    // Reads until `count` bytes came, the peer ended its stream or 5 s passed; `ended` tells
    // whether the stream's end was seen.
    std::string read(size_t count, bool& ended) {
        ended = false;
        // The first call accepts the connection and later ones go on with the same stream.
        if (peer < 0) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) return "";
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        std::string got;
        // A count of 0 reads on until the stream ends.
        while (got.size() < count || count == 0) {
            pollfd p{peer, POLLIN, 0};
            // The 5 s apply to each wait anew, not to the whole call.
            if (::poll(&p, 1, 5000) != 1) break;
            char buffer[256];
            // May take more than `count` asks for, so a test sends the next bytes only after it
            // has read the earlier ones.
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Zero is an orderly end of the stream; an error such as a reset leaves `ended`
                // false.
                ended = n == 0;
                break;
            }
            got.append(buffer, size_t(n));
        }
        return got;
    }
    int listener = -1, peer = -1;
    uint16_t port = 0;
};

// Data carried by the guest's SYN reaches the host server whole and is acknowledged with the
// SYN; the stream goes on after it, and a FIN on the SYN ends it once the data is written.
TEST(UserNetTCPRig, DataOnTheSynReachesTheServerWhole) {
    for (const bool fin : {false, true}) {
        SCOPED_TRACE(fin ? "SYN|FIN" : "SYN");
        // Declared before the rig, so the listener is still open while the rig is torn down.
        OneConnectionServer server;
        UserNetRig t;
        TcpGuest g(t);
        ASSERT_TRUE(t.announce());
        TcpFields syn;
        syn.destinationPort = server.port;
        syn.sequence = 5000;
        syn.flags = uint16_t(SYN | (fin ? FIN : 0));
        syn.options = {2, 4, 0x05, 0xb4};
        const std::string carried = "0123456789";
        syn.data.assign(carried.begin(), carried.end());
        g.send("127.0.0.1", syn);
        auto [ip, synAck] = g.next();
        ASSERT_TRUE(synAck.ok) << "no SYN|ACK";
        EXPECT_EQ(synAck.f.flags, SYN | ACK);
        // 5000 + 1 for the SYN + 10 data bytes. With a FIN the number is the same: the FIN would
        // make it 5012, but it is not acknowledged yet.
        EXPECT_EQ(synAck.f.acknowledgement, 5011u);

        TcpFields ack;
        ack.destinationPort = server.port;
        ack.sequence = 5011;
        ack.acknowledgement = synAck.f.sequence + 1;
        ack.flags = ACK;
        g.send("127.0.0.1", ack);
        bool ended = false;
        if (fin) {
            // Reads to the end of the stream, so the ten bytes have to arrive before the close and
            // nothing after them.
            EXPECT_EQ(server.read(0, ended), carried);
            EXPECT_TRUE(ended);
            continue;
        }
        EXPECT_EQ(server.read(carried.size(), ended), carried);
        // Keeps sequence 5011, since the bare ACK used up no sequence numbers.
        TcpFields more = ack;
        more.flags = ACK | PSH;
        more.data = {'a', 'b', 'c'};
        g.send("127.0.0.1", more);
        EXPECT_EQ(server.read(3, ended), "abc");
    }
}

TEST(UserNetTCPRig, AClosedPortGivesAReset) {
    // A port that was bound and closed again.
    const int h = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(h, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(h);
    UserNetRig t;
    TcpGuest g(t);
    ASSERT_TRUE(t.announce());
    TcpFields syn;
    // The address still holds the port number after the close, and with no listener there the host
    // refuses the connection.
    syn.destinationPort = ntohs(a.sin_port);
    // The acknowledgement, one higher, is 0x80000000, so the sum crosses the sign bit of a 32-bit
    // number.
    syn.sequence = 0x7FFFFFFF;
    syn.flags = SYN;
    g.send("127.0.0.1", syn);
    auto [ip, reset] = g.next();
    ASSERT_TRUE(reset.ok);
    EXPECT_EQ(reset.f.flags, RST | ACK);
    // The SYN carried no acknowledgement to take a sequence number from, so the reset uses 0.
    EXPECT_EQ(reset.f.sequence, 0u);
    EXPECT_EQ(reset.f.acknowledgement, 0x80000000u);
}

// With the host's loopback open to the guest, a listener of the program's own (a debug server,
// a terminal) still answers the guest with a reset, while another listener on loopback is reached.
TEST(UserNetTCPRig, TheProgramsOwnListenersAreNeverReached) {
    qntest::ExpectReports reports("Refused guest traffic");
    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(own, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(own, 4), 0);
    socklen_t n = sizeof a;
    getsockname(own, reinterpret_cast<sockaddr*>(&a), &n);
    // Only this listener is registered by the test; the echo server is not, and serves as the one
    // that must stay reachable.
    OwnListeners::add(own);
    benchnet::EchoServer echo;
    UserNetRig t;
    TcpGuest g(t);
    ASSERT_TRUE(t.announce());
    for (const std::string to : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(to);
        TcpFields syn;
        // The counter grows with each datagram sent, so the two SYNs come from different ports:
        // 41001, then 41002.
        syn.sourcePort = uint16_t(41000 + g.id);
        syn.destinationPort = ntohs(a.sin_port);
        syn.sequence = 99;
        syn.flags = SYN;
        g.send(to, syn);
        auto [ip, reset] = g.next();
        ASSERT_TRUE(reset.ok);
        EXPECT_EQ(reset.f.flags, RST | ACK);
        EXPECT_EQ(reset.f.acknowledgement, 100u);
    }
    // A listener turns readable once a connection waits in its backlog. Nothing accepts here, so a
    // connection that got through would still show.
    pollfd p{own, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "the guest reached the program's own listener";
    TcpFields syn;
    syn.destinationPort = uint16_t(echo.port);
    syn.flags = SYN;
    g.send("127.0.0.1", syn);
    auto [ip, synAck] = g.next();
    ASSERT_TRUE(synAck.ok);
    EXPECT_EQ(synAck.f.flags, SYN | ACK);
    // Unregistered before the close, because the descriptor number may be reused afterwards.
    OwnListeners::remove(own);
    ::close(own);
}

// Returns once the kernel has completed the handshake with the listener, which does not need the
// guest to have answered. The caller closes the socket.
int connectTo(uint16_t port) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return c;
}

// The client's own port in host byte order; the guest should see it unchanged as the SYN's source
// port.
uint16_t localPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

TEST(UserNetTCPRig, AForwardedPortBringsASynToTheGuest) {
    usernetrig::HeldPorts free(0);
    ASSERT_NE(free.first(), 0);
    BridgeSettings settings;
    // Host port on the left, guest port on the right.
    settings.ports = std::to_string(free.first()) + "=80";
    UserNetRig t(settings);
    TcpGuest g(t);
    ASSERT_TRUE(t.announce());
    const int client = connectTo(free.first());
    auto [ip, syn] = g.next();
    ASSERT_TRUE(syn.ok) << "no SYN";
    EXPECT_EQ(ip.source, "172.20.51.253");
    EXPECT_EQ(ip.destination, kMe);
    EXPECT_EQ(syn.f.sourcePort, localPort(client));
    EXPECT_EQ(syn.f.destinationPort, 80);
    EXPECT_EQ(syn.f.flags, SYN);
    EXPECT_EQ(syn.f.options, Bytes({2, 4, 5, 0xb4, 3, 3, 0, 0}));

    // The guest answers; bytes pass both ways.
    TcpFields synAck;
    synAck.sourcePort = 80;
    synAck.destinationPort = syn.f.sourcePort;
    synAck.sequence = 900;
    // The SYN takes one sequence number, so its answer acknowledges one more; likewise the guest's
    // own 900 is acknowledged as 901 below.
    synAck.acknowledgement = syn.f.sequence + 1;
    synAck.flags = SYN | ACK;
    synAck.options = {2, 4, 0x05, 0xb4};
    g.send("172.20.51.253", synAck);
    auto [ip2, ack] = g.next();
    ASSERT_TRUE(ack.ok);
    EXPECT_EQ(ack.f.flags, ACK);
    EXPECT_EQ(ack.f.acknowledgement, 901u);

    ASSERT_EQ(::send(client, "hello", 5, 0), 5);
    auto [ip3, data] = g.next();
    ASSERT_TRUE(data.ok);
    EXPECT_EQ(data.f.data, Bytes({'h', 'e', 'l', 'l', 'o'}));

    TcpFields reply = synAck;
    reply.sequence = 901;
    // One for the SYN and five for "hello".
    reply.acknowledgement = syn.f.sequence + 6;
    reply.flags = ACK | PSH;
    // The copy still has the MSS option, which belongs on a SYN.
    reply.options.clear();
    reply.data = {'w', 'o', 'r', 'l', 'd'};
    g.send("172.20.51.253", reply);
    char got[8] = {};
    // The socket blocks, so polling first keeps a lost reply from hanging the test in recv().
    pollfd w{client, POLLIN, 0};
    ASSERT_EQ(::poll(&w, 1, 5000), 1);
    ASSERT_EQ(::recv(client, got, sizeof got, 0), 5);
    EXPECT_EQ(std::string(got, 5), "world");
    ::close(client);
}

TEST(UserNetTCPRig, TwoClientsAtOnceAndAPeerThatResets) {
    usernetrig::HeldPorts free(0);
    ASSERT_NE(free.first(), 0);
    BridgeSettings settings;
    settings.ports = std::to_string(free.first()) + "=80";
    UserNetRig t(settings);
    TcpGuest g(t);
    ASSERT_TRUE(t.announce());
    const int a = connectTo(free.first()), b = connectTo(free.first());
    // The two SYNs may land in either order, so the ports are sorted before they are compared.
    auto first = g.next(), second = g.next();
    ASSERT_TRUE(first.second.ok && second.second.ok);
    EXPECT_EQ(first.second.f.flags, SYN);
    EXPECT_EQ(second.second.f.flags, SYN);
    std::vector<uint16_t> ports = {first.second.f.sourcePort, second.second.f.sourcePort};
    std::sort(ports.begin(), ports.end());
    std::vector<uint16_t> expected = {localPort(a), localPort(b)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ports, expected);

    // A host peer that resets: the connection goes, and the guest's next segment is reset.
    TcpFields synAck;
    synAck.sourcePort = 80;
    synAck.destinationPort = localPort(a);
    synAck.sequence = 300;
    synAck.flags = SYN | ACK;
    // Picks the SYN that belongs to client `a` by its source port, as either of the two may be it.
    const uint32_t isn = first.second.f.sourcePort == localPort(a) ? first.second.f.sequence
                                                                   : second.second.f.sequence;
    synAck.acknowledgement = isn + 1;
    g.send("172.20.51.253", synAck);
    // Waiting for this ACK makes sure the connection is established before the host peer resets
    // it.
    ASSERT_TRUE(g.next().second.ok);  // its ACK
    // Lingering switched on with a time of zero makes close() send a reset instead of a FIN.
    const linger hard = {1, 0};
    ASSERT_EQ(setsockopt(a, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    ::close(a);
    EXPECT_FALSE(g.next(std::chrono::milliseconds(300)).second.ok);  // nothing to the guest
    // The copy keeps the acknowledgement of isn + 1, which the reset must return as its sequence
    // number.
    TcpFields data = synAck;
    data.sequence = 301;
    data.flags = ACK | PSH;
    data.data = {1, 2, 3};
    g.send("172.20.51.253", data);
    auto [ip, reset] = g.next();
    ASSERT_TRUE(reset.ok);
    // No ACK flag: the segment matches no connection any more and carried an acknowledgement,
    // unlike a refused SYN, which gets RST|ACK.
    EXPECT_EQ(reset.f.flags, RST);
    EXPECT_EQ(reset.f.sequence, isn + 1);
    ::close(b);
}

}  // namespace test_tcp_rig
