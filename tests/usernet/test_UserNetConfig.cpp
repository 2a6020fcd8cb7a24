// ctest-labels: threads
// The user network's settings: the subnet specifier, the options text, the resolver file,
// and the forwarded ports through the real bridge with its warnings and its debug register.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "devices/network/HostBridge.h"
#include "devices/network/usernet/UserNet.h"
#include "devices/network/usernet/UserNetConfig.h"
#include "tests/ethernet/EthernetBench.h"
#include "tests/support/ExpectedReports.h"
#include "tests/usernet/UserNetRig.h"

namespace test_usernet_config {

using smsc::usernet::parseOptions;
using smsc::usernet::parseSubnet;
using smsc::usernet::Subnet;

TEST(UserNetConfig, SubnetSpecifiers) {
    struct Case {
        const char* text;
        bool parsed;
        // In host byte order: 172 is 0xAC and sits in the top byte.
        uint32_t network;
        int32_t prefix;
    } cases[] = {
        {"172.20.51.0/24", true, 0xAC143300u, 24},
        {"10.1.2.3/8", true, 0x0A000000u, 8},
        {"192.168.7/24", true, 0xC0A80700u, 24},
        {"10/8", true, 0x0A000000u, 8},
        {"192.168.7.0/30", true, 0xC0A80700u, 29},
        {"192.168.7.0/0", true, 0xC0A80700u, 24},
        {"192.168.7.0/-3", true, 0xC0A80700u, 24},
        {"300.1.2.3/24", true, 0x2C010200u, 24},
        {"10.1.2.3/8 trailing", true, 0x0A000000u, 8},
        {"192.168.7.0", false, 0, 0},
        {"garbage", false, 0, 0},
        {"", false, 0, 0},
        {"1.2.3.4/", false, 0, 0},
    };
    for (const Case& c : cases) {
        Subnet s{0, 0};
        EXPECT_EQ(parseSubnet(c.text, s), c.parsed) << c.text;
        // After a failed parse the contents of s are not checked, so callers must go by the return
        // value.
        if (!c.parsed) continue;
        EXPECT_EQ(s.network, c.network) << c.text;
        EXPECT_EQ(s.prefix, c.prefix) << c.text;
    }
}

// Items are split at commas, lowercased and trimmed at their outer ends, and empty items are
// dropped. Blanks around the separator stay, which is why "TCP.DACK = Off" gives "tcp.dack " and "
// off". The first '=' or ':' separates name from value and later ones belong to the value, so
// "x:y=z" gives "x" and "y=z".
TEST(UserNetConfig, OptionsText) {
    struct Case {
        const char* text;
        // Names and values alternate in one flat list; an item without a separator still adds an
        // empty value, which keeps the pairs aligned.
        std::vector<std::string> pairs;
    } cases[] = {
        {" TCP.DACK = Off , tcp.recv_buffer:1M", {"tcp.dack ", " off", "tcp.recv_buffer", "1m"}},
        {",,  ,tcp.dack", {"tcp.dack", ""}},
        {"", {}},
        {"net.host_loopback=on\r\n", {"net.host_loopback", "on"}},
        {"a=b=c,x:y=z", {"a", "b=c", "x", "y=z"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseOptions(c.text), c.pairs) << c.text;
}

// IPv4 name servers are collected in file order, while the IPv6 address and the unparsable one are
// passed over. The last search line replaces earlier ones, and a domain line counts when there is
// no search line, whichever comes first.
TEST(UserNetConfig, ResolverFile) {
    struct Case {
        const char* text;
        std::vector<std::string> servers;
        std::vector<std::string> search;
    } cases[] = {
        {"nameserver 192.0.2.1\nnameserver ::1\nnameserver 192.0.2.2 # second\n",
         {"192.0.2.1", "192.0.2.2"},
         {}},
        {"domain d.example\nsearch a.b.c  b.c\n", {}, {"a.b.c", "b.c"}},
        {"search first\nsearch a b ; comment\ndomain d\n", {}, {"a", "b"}},
        {"domain only.example\n# nameserver 192.0.2.9\n;x\n", {}, {"only.example"}},
        {"nameserver not-an-address\nnameserver\n", {}, {}},
    };
    const std::string path = testing::TempDir() + "qn_usernet_resolv.conf";
    for (const Case& c : cases) {
        // The temporary stream is flushed and closed at the end of this statement, so the read
        // below sees the whole text. Opening it also truncates what the previous case left.
        std::ofstream(path) << c.text;
        const smsc::usernet::Resolver r = smsc::usernet::readResolverFile(path);
        std::vector<std::string> servers;
        for (uint32_t a : r.servers) {
            char text[INET_ADDRSTRLEN];
            // The addresses are held in network byte order, so they go to inet_ntop without
            // conversion.
            inet_ntop(AF_INET, &a, text, sizeof text);
            servers.push_back(text);
        }
        EXPECT_EQ(servers, c.servers) << c.text;
        EXPECT_EQ(r.searchDomains, c.search) << c.text;
    }
    std::remove(path.c_str());
    // With the file gone, the reader returns an empty server list instead of failing.
    EXPECT_TRUE(smsc::usernet::readResolverFile(path).servers.empty());
}

// The bridge's messages while its back end starts, and what it then forwards.
struct Started {
    std::string output;
    std::string actual;
};
// The capture begins before the bridge is built and ends after it is destroyed, so messages from
// both ends of its life are compared. The inner block also ends one bridge before the next case
// asks for the same port.
Started start(const std::string& ports, const std::string& subnet = "") {
    usernetrig::BridgeSettings settings;
    settings.ports = ports;
    settings.subnet = subnet;
    testing::internal::CaptureStdout();
    Started s;
    {
        usernetrig::UserNetRig rig(settings);
        s.actual = rig.bridge->actualUserNetPortsText();
    }
    s.output = testing::internal::GetCapturedStdout();
    return s;
}

bool canBind(const char* address, uint16_t port) {
    const int h = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(port);
    const bool ok = ::bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(h);
    return ok;
}

// A bad item is warned about and skipped, and the items after it still take effect: a leading
// comma yields an empty item, yet the port behind it is forwarded. A trailing comma yields no
// item. The reported text leaves out the host address but keeps a guest address that was given.
TEST(UserNetConfig, ForwardedPortsAndTheirWarnings) {
    qntest::ExpectReports reports("board.hostbridge: ");
    usernetrig::HeldPorts free(0);
    ASSERT_NE(free.first(), 0);
    const std::string p = std::to_string(free.first());
    const std::string w = "WARNING: board.hostbridge: ";
    struct Case {
        std::string ports;
        std::string output;
        std::string actual;
    } cases[] = {
        {"", "", ""},
        {"8080", w + "Unable to find '=' in port specification '8080'\n", ""},
        {"localhost:8080=80", w + "Unable to parse IP & Port specification 'localhost:8080'\n", ""},
        {"8080=nohost:80", w + "Unable to parse IP & Port specification 'nohost:80'\n", ""},
        {"," + p + "=80", w + "Unable to find '=' in port specification ''\n", p + "=80"},
        {p + "=80,", "", p + "=80"},
        {p + "=10.0.0.5:22", "", p + "=10.0.0.5:22"},
        {"0.0.0.0:" + p + "=22",
         w + "remote connections are allowed: anyone who can reach port " + p +
             " reaches the guest's port 22\n",
         p + "=22"},
        {"127.0.0.2:" + p + "=22", "", p + "=22"},
    };
    for (const Case& c : cases) {
        const Started s = start(c.ports);
        // The whole output is compared, so an unexpected extra message fails the case too.
        EXPECT_EQ(s.output, c.output) << c.ports;
        EXPECT_EQ(s.actual, c.actual) << c.ports;
    }
}

TEST(UserNetConfig, ATakenPortMovesUpAndLoopbackIsTheDefault) {
    qntest::ExpectReports reports("board.hostbridge: ");
    usernetrig::HeldPorts one(1);
    ASSERT_NE(one.first(), 0);
    const uint32_t p = one.first();
    // With port 40000 held, for example, the bridge warns about 40000, takes 40001 and reports
    // "40001=80". The expected text needs the port after the held one to be free.
    const Started s = start(std::to_string(p) + "=80");
    EXPECT_EQ(s.output, "WARNING: board.hostbridge: Unable to bind to '127.0.0.1:" +
                            std::to_string(p) + "'\nINFO: board.hostbridge: ...binding to port " +
                            std::to_string(p + 1) + " instead\n");
    EXPECT_EQ(s.actual, std::to_string(p + 1) + "=80");

    usernetrig::HeldPorts ten(10);
    ASSERT_NE(ten.first(), 0);
    const Started t = start(std::to_string(ten.first()) + "=80");
    std::string expected;
    // Each held port costs one warning, and the single INFO line follows for the eleventh port,
    // first + 10.
    for (uint32_t i = 0; i < 10; ++i)
        expected += "WARNING: board.hostbridge: Unable to bind to '127.0.0.1:" +
                    std::to_string(ten.first() + i) + "'\n";
    expected += "INFO: board.hostbridge: ...binding to port " + std::to_string(ten.first() + 10) +
                " instead\n";
    EXPECT_EQ(t.output, expected);

    // Forwarded ports listen on loopback unless the item names an address.
    usernetrig::HeldPorts free(0);
    const uint16_t q = free.first();
    ASSERT_NE(q, 0);
    {
        usernetrig::BridgeSettings settings;
        settings.ports = std::to_string(q) + "=80";
        usernetrig::UserNetRig rig(settings);
        EXPECT_TRUE(canBind("127.0.0.2", q));
        EXPECT_FALSE(canBind("127.0.0.1", q));
    }
    {
        usernetrig::BridgeSettings settings;
        settings.ports = "0.0.0.0:" + std::to_string(q) + "=80";
        usernetrig::UserNetRig rig(settings);
        EXPECT_FALSE(canBind("127.0.0.2", q));
        EXPECT_EQ(rig.bridge->actualUserNetPortsText(), std::to_string(q) + "=80");
    }
}

TEST(UserNetConfig, ABadSubnetWarnsAndTheDefaultIsUsed) {
    qntest::ExpectReports reports("board.hostbridge: ");
    const Started s = start("", "192.168.7.0");
    EXPECT_EQ(s.output,
              "WARNING: board.hostbridge: Unable to parse subnet specifier "
              "'192.168.7.0', using default '172.20.51.0/24'.\n");
    usernetrig::BridgeSettings settings;
    settings.subnet = "junk";
    testing::internal::CaptureStdout();
    usernetrig::UserNetRig rig(settings);
    // Ends the capture and drops the text, since the wording was checked above; here the address
    // in use matters.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(rig.backend(), nullptr);
    // The thread runs: the stack is read only after the stop.
    rig.backend()->stop();
    EXPECT_EQ(rig.backend()->stack()->ipv4.gatewayAddress(), htonl(0xAC1433FEu));
}

TEST(UserNetConfig, FrameSizesTheBackEndTakes) {
    usernetrig::UserNetRig rig;
    smsc::UserNet* b = rig.backend();
    ASSERT_NE(b, nullptr);
    b->stop();
    // One byte longer than the largest accepted frame, so the refused call is also given a length
    // that the buffer really has.
    std::vector<uint8_t> frame(65569, 0);
    uint32_t written = 0;
    EXPECT_TRUE(b->sendFrame(frame.data(), 65568, &written));
    EXPECT_EQ(written, 65568u);
    EXPECT_FALSE(b->sendFrame(frame.data(), 65569, &written));
    // The debug register shows the forwardings in force.
    std::string text;
    // No ports are configured in this rig, so the read succeeds with an empty text.
    EXPECT_EQ(rig.bridge->debugInterface()->RegisterReadString(0, text, 0), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(text, "");
}

}  // namespace test_usernet_config
