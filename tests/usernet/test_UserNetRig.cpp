// ctest-labels: threads
// The controller on the bus bench with the real host bridge in user-mode networking, driven
// through the controller's registers: DHCP and ARP answers in packet memory, UDP through the
// address translation to an echo server on 127.0.0.1 and back (fragments both ways), the
// loopback refusal, malformed frames, and the DNS relay to a resolver of the test's own in a
// network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ExpectedReports.h"
#include "tests/usernet/UserNetRig.h"

namespace test_usernet_rig {

using namespace frames;
using usernetrig::BridgeSettings;
using usernetrig::UdpEcho;
using usernetrig::UserNetRig;

// The mask 0x3FFF covers the more-fragments bit and the 13-bit offset, so this matches whole
// datagrams. A first fragment, with 0x2000 set, is rejected even though it carries the port;
// don't-fragment, 0x4000, is ignored.
bool isUdpTo(const Bytes& f, uint16_t port) {
    const Received r = parse(f);
    return r.ok && r.protocol == 17 && (r.flagsAndOffset & 0x3FFF) == 0 &&
           r.destinationPort == port;
}

TEST(UserNetRig, DhcpOfferAndArpAnswersReachPacketMemory) {
    UserNetRig t;
    ASSERT_NE(t.backend(), nullptr);
    const Mac me = t.guestMac();
    Dhcp discover;
    discover.chaddr = me;
    // The codes ask for subnet mask, router, DNS server, broadcast address and domain search list.
    discover.parameters = {1, 3, 6, 28, 119};
    t.transmit(udpFrame(me, kBroadcast, "0.0.0.0", 68, "255.255.255.255", 67, dhcp(discover)));
    const Bytes offer = t.await([](const Bytes& f) { return isUdpTo(f, 68); });
    ASSERT_FALSE(offer.empty()) << "no offer";
    const Received r = parse(offer);
    EXPECT_EQ(Bytes(r.to.b, r.to.b + 6), Bytes(kBroadcast.b, kBroadcast.b + 6));
    EXPECT_EQ(Bytes(r.from.b, r.from.b + 6), Bytes(kGateway.b, kGateway.b + 6));
    EXPECT_EQ(r.source, "172.20.51.254");
    EXPECT_EQ(r.destination, "255.255.255.255");
    EXPECT_EQ(r.sourcePort, 67);
    EXPECT_TRUE(r.udpChecksumOk);
    // 240 bytes are the fixed DHCP header of 236 and the magic cookie of 4. Stopping here on a
    // shorter message keeps the reads at offset 16, the offered address, and at the end within
    // bounds.
    ASSERT_GE(r.udpData.size(), 240u);
    EXPECT_EQ(dotted(r.udpData.data() + 16), "172.20.51.1");
    EXPECT_EQ(Bytes(r.udpData.end() - 2, r.udpData.end()), Bytes({0xFF, 0x01}));

    struct Case {
        const char* target;
        bool answered;
    } cases[] = {{"172.20.51.254", true},
                 {"172.20.51.253", true},
                 {"198.51.100.7", true},
                 {"172.20.51.20", false},
                 {"172.20.51.255", false}};
    for (const Case& c : cases) {
        t.transmit(ethernet(kBroadcast, me, 0x0806, arp(1, me, "172.20.51.1", Mac{}, c.target)));
        // 42 bytes are a 14-byte Ethernet header and a 28-byte ARP body. A case that expects
        // silence has to sit out its whole wait, so that wait is kept to 300 ms.
        const Bytes reply =
            t.await([](const Bytes& f) { return f.size() >= 42 && get16(f, 12) == 0x0806; },
                    std::chrono::milliseconds(c.answered ? 5000 : 300));
        if (!c.answered) {
            EXPECT_TRUE(reply.empty()) << c.target;
            continue;
        }
        ASSERT_FALSE(reply.empty()) << c.target;
        // Comparing the first 42 bytes leaves out any padding behind the ARP body.
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 42),
                  ethernet(me, kGateway, 0x0806, arp(2, kGateway, c.target, me, "172.20.51.1")))
            << c.target;
    }
}

TEST(UserNetRig, PingsToTheGatewayAreAnsweredAndToTheOutsideRefused) {
    UserNetRig t;
    const Mac me = t.guestMac();
    ASSERT_TRUE(t.announce());
    IpFields f;
    f.source = "172.20.51.1";
    f.destination = "172.20.51.254";
    f.protocol = 1;
    // Identifier, sequence number and data are kept apart from the ICMP type, so the same bytes
    // build both the request, type 8, and the expected reply, type 0.
    const Bytes rest = echoRest(0xBEEF, 3, Bytes(56, 0x61));
    t.transmit(ethernet(kGateway, me, 0x0800, ipv4(f, icmp(8, rest))));
    const Bytes reply = t.await([](const Bytes& g) { return parse(g).protocol == 1; });
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(parse(reply).source, "172.20.51.254");
    EXPECT_EQ(parse(reply).ipPayload, icmp(0, rest));
    // Source and protocol stay as set above; the new destination alone turns the answer into a
    // refusal.
    f.destination = "203.0.113.5";
    t.transmit(ethernet(kGateway, me, 0x0800, ipv4(f, icmp(8, rest))));
    const Bytes refused = t.await([](const Bytes& g) { return parse(g).protocol == 1; });
    ASSERT_FALSE(refused.empty());
    // Type 3 with code 2 is Destination Unreachable, protocol unreachable. at() throws on a short
    // payload, which fails the test instead of reading past the end.
    EXPECT_EQ(parse(refused).ipPayload.at(0), 3);
    EXPECT_EQ(parse(refused).ipPayload.at(1), 2);
}

TEST(UserNetRig, UdpThroughTheTranslationToAnEchoServerAndBack) {
    UserNetRig t;
    UdpEcho echo, other;
    const Mac me = t.guestMac();
    const std::string port = std::to_string(echo.port());
    ASSERT_TRUE(t.announce());

    // 4000 bytes (sent in fragments: the controller sends at most 2042 bytes a frame) come
    // back as three fragments of the first datagram the stack sends.
    Bytes big(4000);
    // The pattern repeats every 256 bytes and 1480 is not a multiple of 256, so pieces joined in
    // the wrong order would not match.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 3);
    IpFields out;
    out.source = "172.20.51.1";
    out.destination = "127.0.0.1";
    for (const Bytes& piece :
         fragments(out, udp(out.source, 5000, out.destination, echo.port(), big), 1480))
        t.transmit(ethernet(kGateway, me, 0x0800, piece));
    // The 8-byte UDP header and 4000 bytes of data make 4008, split as 1480 + 1480 + 1048. Offsets
    // count units of 8 bytes: 1480 / 8 = 185 and 2960 / 8 = 370. 0x2000 marks that more fragments
    // follow, so the last piece lacks it.
    struct Expected {
        size_t payload;
        uint16_t flagsAndOffset;
    } expected[] = {{1480, 0x2000 | 0}, {1480, 0x2000 | 185}, {1048, 370}};
    Bytes joined;
    for (const Expected& e : expected) {
        // isUdpTo() would reject these fragments, so any valid UDP packet is taken here. The loop
        // therefore also requires the pieces to arrive in order.
        const Bytes f = t.await([](const Bytes& g) {
            const Received r = parse(g);
            return r.ok && r.protocol == 17;
        });
        ASSERT_FALSE(f.empty()) << "missing fragment";
        const Received r = parse(f);
        EXPECT_EQ(r.id, 0);
        EXPECT_EQ(r.flagsAndOffset, e.flagsAndOffset);
        EXPECT_EQ(r.ipPayload.size(), e.payload);
        EXPECT_EQ(r.source, "127.0.0.1");
        EXPECT_TRUE(r.headerChecksumOk);
        joined.insert(joined.end(), r.ipPayload.begin(), r.ipPayload.end());
    }
    ASSERT_EQ(joined.size(), 4008u);
    // The UDP header occurs once, at the start of the first fragment: source port at 0,
    // destination port at 2, data from 8.
    EXPECT_EQ(get16(joined, 0), echo.port());
    EXPECT_EQ(get16(joined, 2), 5000);
    EXPECT_EQ(Bytes(joined.begin() + 8, joined.end()), big);

    // A small one comes back whole, from the server's address and port.
    t.transmit(
        udpFrame(me, kGateway, "172.20.51.1", 5000, "127.0.0.1", echo.port(), {'h', 'i'}, 2));
    const Bytes answer = t.await([](const Bytes& f) { return isUdpTo(f, 5000); });
    ASSERT_FALSE(answer.empty());
    const Received r = parse(answer);
    EXPECT_EQ(r.source, "127.0.0.1");
    EXPECT_EQ(r.sourcePort, echo.port());
    EXPECT_EQ(r.destination, "172.20.51.1");
    EXPECT_EQ(r.udpData, Bytes({'h', 'i'}));
    // The identification counts datagrams, not fragments: the three pieces above shared 0.
    EXPECT_EQ(r.id, 1);
    EXPECT_TRUE(r.udpChecksumOk);

    // The same guest port to another destination leaves from the same host socket.
    t.transmit(udpFrame(me, kGateway, "172.20.51.1", 5000, "127.0.0.1", other.port(), {1}, 3));
    // The answer must be awaited before the peer ports are compared, because it shows that the
    // second server has received its datagram.
    ASSERT_FALSE(t.await([](const Bytes& f) { return isUdpTo(f, 5000); }).empty());
    EXPECT_EQ(other.lastPeerPort(), echo.lastPeerPort());

    // Guest fragments in reverse order reach the server as one datagram.
    IpFields f;
    f.source = "172.20.51.1";
    f.destination = "127.0.0.1";
    f.id = 99;
    // 3000 bytes and the UDP header make pieces of 1480, 1480 and 48, so the piece sent first is
    // the short one at offset 370.
    Bytes data(3000, 0x5A);
    const auto pieces = fragments(f, udp(f.source, 5001, f.destination, echo.port(), data), 1480);
    for (auto i = pieces.rbegin(); i != pieces.rend(); ++i)
        t.transmit(ethernet(kGateway, me, 0x0800, *i));
    // The answer is fragmented again: wait for its last piece.
    ASSERT_FALSE(t.await([](const Bytes& g) {
                      const Received x = parse(g);
                      return x.ok && x.protocol == 17 && (x.flagsAndOffset & 0x3FFF) == 370;
                  }).empty());
    // A length of 3000 shows that the server got the data in one datagram, not piece by piece.
    EXPECT_EQ(echo.lastLength(), 3000u);
}

// After each malformed frame a valid datagram is sent, and its answer shows that the stack has got
// past the bad frame and still works. A failure thus names the frame that caused it.
TEST(UserNetRig, MalformedFramesAreDroppedAndTheNextDatagramStillWorks) {
    UserNetRig t;
    UdpEcho echo;
    const Mac me = t.guestMac();
    ASSERT_TRUE(t.announce());
    const auto cases = malformedFrames(me, "172.20.51.1", "127.0.0.1", echo.port());
    // Started after the set-up, so what is compared is the output while the bad frames are
    // handled: dropping them must print nothing.
    testing::internal::CaptureStdout();
    uint16_t id = 1000;
    for (const auto& c : cases) {
        t.transmit(c.second);
        t.transmit(udpFrame(me, kGateway, "172.20.51.1", 6000, "127.0.0.1", echo.port(),
                            Bytes(32, 0x11), id++));
        const Bytes answer = t.await([](const Bytes& f) { return isUdpTo(f, 6000); });
        EXPECT_FALSE(answer.empty()) << c.first;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The datagrams relayed are the valid ones only.
    EXPECT_EQ(echo.received(), int(cases.size()));
}

TEST(UserNetRig, GuestTrafficToTheHostLoopbackIsRefusedWithOneWarning) {
    qntest::ExpectReports reports("Refused guest traffic");
    BridgeSettings settings;
    settings.options = "";
    UserNetRig t(settings);
    UdpEcho echo;
    const Mac me = t.guestMac();
    ASSERT_TRUE(t.announce());
    testing::internal::CaptureStdout();
    // Two datagrams are sent so that the single expected line proves the warning is not repeated.
    for (uint16_t id = 1; id <= 2; ++id)
        t.transmit(udpFrame(me, kGateway, "172.20.51.1", 5000, "127.0.0.1", echo.port(), {1}, id));
    // Besides checking for silence, this wait gives both datagrams time to be handled before the
    // capture ends.
    EXPECT_TRUE(
        t.await([](const Bytes& f) { return isUdpTo(f, 5000); }, std::chrono::milliseconds(500))
            .empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: board.hostbridge: Refused guest traffic to the host's loopback address "
              "127.0.0.1: userNetOptions net.host_loopback=on allows it\n");
    EXPECT_EQ(echo.received(), 0);
}

// ---- the DNS relay, in a network namespace where the test may bind 127.0.0.1:53 ----

constexpr const char* kInside = "QN_USERNET_DNS_NETNS";

// Runs a command found through PATH and returns its exit status, 127 if it could not be executed,
// or -1 if the pipe, the fork or the wait failed or a signal ended it. Standard output and error
// are appended together to output; with a null output they are still read, then dropped.
int run(std::vector<const char*> argv, std::string* output) {
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        execvp(argv[0], const_cast<char* const*>(argv.data()));
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    // The parent's write end must go first, or the read loop would not see the end of the output.
    close(out[1]);
    char buffer[4096];
    // The pipe is drained before waitpid: a child with more output than the pipe holds would block
    // while the parent waited for it.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        if (output) output->append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A resolver that answers every query with the query's first two bytes and "answer".
int scriptedResolver() {
    // This binds the UDP socket and returns it, or -1 if the bind fails; the test itself receives
    // the query and sends the reply. The caller closes the socket. SOCK_CLOEXEC keeps it out of
    // programs started later.
    const int h = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(53);
    if (::bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(h);
        return -1;
    }
    return h;
}

// The body runs twice. The outer run finds the variable unset, starts this same executable in a
// new network namespace with a filter for this one test, and judges its output. The inner run
// finds the variable set and does the real work.
TEST(UserNetRig, DnsQueriesAreRelayedToTheResolverOfTheResolverFile) {
    if (!std::getenv(kInside)) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is held
        // back.
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        // Set before the fork so that the child inherits it, and removed afterwards so that a
        // repeated run in this process starts as the outer one again.
        setenv(kInside, "1", 1);
        std::string output;
        const int status =
            run({"unshare", "--net", "--map-root-user", self, filter.c_str()}, &output);
        unsetenv(kInside);
        // An "unshare:" message or status 127 means the namespace could not be made or the tool is
        // absent, which skips the test instead of failing it.
        if (output.find("unshare:") != std::string::npos || status == 127)
            GTEST_SKIP() << "no network namespace: " << output;
        if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
        EXPECT_EQ(status, 0) << output;
        // The exit status alone is not enough: a filter that matches no test also ends with 0.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    if (run({"ip", "link", "set", "lo", "up"}, nullptr) != 0)
        GTEST_SKIP() << "'ip link set lo up' failed in the namespace";
    const int resolver = scriptedResolver();
    if (resolver < 0) GTEST_SKIP() << "cannot bind 127.0.0.1:53 in the namespace";
    const std::string file = testing::TempDir() + "qn_usernet_dns_resolv.conf";
    // The file is complete and closed when this statement ends, ahead of the rig that is given its
    // path.
    std::ofstream(file) << "nameserver 127.0.0.1\nsearch a.b.c b.c\n";

    BridgeSettings settings;
    settings.options = "";  // the relay to a loopback resolver needs no option
    settings.resolverFile = file;
    UserNetRig t(settings);
    const Mac me = t.guestMac();
    ASSERT_TRUE(t.announce("172.20.51.10"));
    // A 12-byte DNS header, with ID 0xABCD and a question count of 1, and one zero byte. The
    // resolver must receive these 13 bytes unchanged.
    const Bytes query = {0xAB, 0xCD, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    t.transmit(udpFrame(me, kGateway, "172.20.51.10", 5353, "172.20.51.254", 53, query));

    pollfd w{resolver, POLLIN, 0};
    ASSERT_EQ(::poll(&w, 1, 5000), 1) << "the query did not reach the resolver";
    uint8_t got[512];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t length =
        ::recvfrom(resolver, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &n);
    ASSERT_EQ(length, ssize_t(query.size()));
    EXPECT_EQ(Bytes(got, got + length), query);
    // Not a well-formed DNS message, so its arrival at the guest shows that the relay passes the
    // answer on as it is.
    const Bytes reply = {0xAB, 0xCD, 'a', 'n', 's', 'w', 'e', 'r'};
    ASSERT_EQ(
        ::sendto(resolver, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), n),
        ssize_t(reply.size()));

    const Bytes answer = t.await([](const Bytes& f) { return isUdpTo(f, 5353); });
    ASSERT_FALSE(answer.empty()) << "no answer";
    const Received r = parse(answer);
    // The guest sees the address it asked, not the resolver's 127.0.0.1.
    EXPECT_EQ(r.source, "172.20.51.254");
    EXPECT_EQ(r.sourcePort, 53);
    EXPECT_EQ(r.destination, "172.20.51.10");
    EXPECT_EQ(r.udpData, reply);

    // The resolver file's search list reaches the guest through DHCP.
    Dhcp discover;
    discover.chaddr = me;
    discover.parameters = {6, 119};
    t.transmit(udpFrame(me, kBroadcast, "0.0.0.0", 68, "255.255.255.255", 67, dhcp(discover)));
    const Bytes offer = t.await([](const Bytes& f) { return isUdpTo(f, 68); });
    ASSERT_FALSE(offer.empty());
    const auto options = dhcpOptions(parse(offer).udpData);
    // The two requested options come fourth and fifth, so at least five must be present before
    // they are indexed.
    ASSERT_GE(options.size(), 5u);
    EXPECT_EQ(options[3].code, 6);
    EXPECT_EQ(options[3].data, ip("172.20.51.254"));
    EXPECT_EQ(options[4].code, 119);
    // "a.b.c" fills bytes 0 to 6 as length-prefixed labels and a zero. "b.c" is then a compression
    // pointer, 0xC0 0x02, to offset 2, where the labels "b" and "c" already stand.
    EXPECT_EQ(options[4].data, Bytes({1, 'a', 1, 'b', 1, 'c', 0, 0xC0, 2}));

    // TCP to the virtual DNS address reaches a TCP server of the resolver's address.
    const int tcpResolver = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(53);
    ASSERT_EQ(::bind(tcpResolver, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(tcpResolver, 1), 0);
    // Both calls use guest port 41000 and sequence number 1; the differing destinations keep the
    // two connections apart.
    auto synTo = [&](const std::string& to, uint16_t port) {
        TcpFields syn;
        syn.sourcePort = 41000;
        syn.destinationPort = port;
        syn.sequence = 1;
        syn.flags = SYN;
        IpFields i;
        i.source = "172.20.51.10";
        i.destination = to;
        i.protocol = 6;
        t.transmit(ethernet(kGateway, me, 0x0800, ipv4(i, tcp(i.source, to, syn))));
    };
    synTo("172.20.51.254", 53);
    pollfd l{tcpResolver, POLLIN, 0};
    // A listening socket becomes readable when a connection is waiting; accepting it is not needed
    // for the check.
    EXPECT_EQ(::poll(&l, 1, 5000), 1) << "no TCP connection at the resolver";
    const Bytes synAck = t.await([](const Bytes& f) { return parse(f).protocol == 6; });
    ASSERT_FALSE(synAck.empty());
    EXPECT_EQ(parse(synAck).source, "172.20.51.254");
    EXPECT_EQ(parseTcp(parse(synAck).ipPayload).f.flags, SYN | ACK);

    // No route here: the connect fails at once, and the guest gets a Host Unreachable.
    synTo("203.0.113.5", 80);
    const Bytes unreachable = t.await([](const Bytes& f) { return parse(f).protocol == 1; });
    ASSERT_FALSE(unreachable.empty());
    const Received u = parse(unreachable);
    EXPECT_EQ(u.source, "172.20.51.254");
    EXPECT_EQ(u.ipPayload.at(0), 3);
    EXPECT_EQ(u.ipPayload.at(1), 1);
    // Behind the 8-byte ICMP header stands the guest's own IP header, whose destination address is
    // at offset 16. It names the address that could not be reached.
    EXPECT_EQ(dotted(u.ipPayload.data() + 8 + 16), "203.0.113.5");
    ::close(tcpResolver);
    ::close(resolver);
    std::remove(file.c_str());
}

}  // namespace test_usernet_rig
