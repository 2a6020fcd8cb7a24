// ctest-labels: threads
// The controller on the bus bench with the real host bridge on a real tap interface, in a
// network namespace of the test's own (the test runs itself again under unshare): the back end
// starts at the controller's reset, the namespace's kernel answers an ARP request and an ICMP
// echo sent through the controller's registers, and the answers land in packet memory.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/network/HostBridge.h"
#include "tests/ethernet/EthernetBench.h"

namespace test_tap {

using namespace ethbench;

constexpr const char* kTap = "qntap0";
const uint8_t kHostIp[4] = {10, 200, 0, 1};
const uint8_t kGuestIp[4] = {10, 200, 0, 2};

constexpr const char* kInside = "QN_ETHERNET_TAP_NETNS";

// Runs a program (no shell); its exit status, -1 when it could not run. The output goes to
// `output` when given, else nowhere.
int run(std::vector<const char*> argv, std::string* output = nullptr) {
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
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        if (output) output->append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ok(std::vector<const char*> argv) { return run(std::move(argv)) == 0; }

// Empty when the tap could be made here, else why not.
std::string makeTap() {
    if (access("/dev/net/tun", F_OK) != 0) return "no /dev/net/tun on this host";
    // Only in a namespace of our own: never add interfaces to the host's network.
    struct if_nameindex* names = if_nameindex();
    bool onlyLoopback = true;
    for (struct if_nameindex* n = names; n && n->if_index != 0; ++n)
        if (std::strcmp(n->if_name, "lo") != 0 && std::strcmp(n->if_name, kTap) != 0)
            onlyLoopback = false;
    if (names) if_freenameindex(names);
    if (!onlyLoopback) return "not in a network namespace of its own (unshare --net refused?)";
    if (if_nametoindex(kTap) == 0 && !ok({"ip", "tuntap", "add", "dev", kTap, "mode", "tap"}))
        return "'ip tuntap add' failed: no root in a network namespace here";
    ok({"ip", "addr", "add", "10.200.0.1/24", "dev", kTap});
    if (!ok({"ip", "link", "set", kTap, "up"})) return "'ip link set up' failed";
    return "";
}

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

uint16_t checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += uint32_t(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

Bytes arpRequest(const uint8_t mac[6]) {
    Bytes f(6, 0xFF);
    f.insert(f.end(), mac, mac + 6);
    put16(f, 0x0806);
    put16(f, 1);
    put16(f, 0x0800);
    f.push_back(6);
    f.push_back(4);
    put16(f, 1);
    f.insert(f.end(), mac, mac + 6);
    f.insert(f.end(), kGuestIp, kGuestIp + 4);
    f.insert(f.end(), 6, 0);
    f.insert(f.end(), kHostIp, kHostIp + 4);
    f.resize(60, 0);
    return f;
}

Bytes echoRequest(const uint8_t mac[6], const uint8_t to[6]) {
    Bytes f(to, to + 6);
    f.insert(f.end(), mac, mac + 6);
    put16(f, 0x0800);
    Bytes icmp = {8, 0, 0, 0, 0x12, 0x34, 0x00, 0x01};
    for (int i = 0; i < 32; ++i) icmp.push_back(static_cast<uint8_t>(i));
    const uint16_t ic = checksum(icmp.data(), icmp.size());
    icmp[2] = static_cast<uint8_t>(ic >> 8);
    icmp[3] = static_cast<uint8_t>(ic);
    Bytes ip = {0x45, 0};
    put16(ip, static_cast<uint16_t>(20 + icmp.size()));
    put16(ip, 0x4321);
    put16(ip, 0x4000);
    ip.push_back(64);
    ip.push_back(1);
    put16(ip, 0);
    ip.insert(ip.end(), kGuestIp, kGuestIp + 4);
    ip.insert(ip.end(), kHostIp, kHostIp + 4);
    const uint16_t hc = checksum(ip.data(), ip.size());
    ip[10] = static_cast<uint8_t>(hc >> 8);
    ip[11] = static_cast<uint8_t>(hc);
    f.insert(f.end(), ip.begin(), ip.end());
    f.insert(f.end(), icmp.begin(), icmp.end());
    return f;
}

struct TapRig {
    TapRig() : rig(params({{"enabled", "1"}}), false, false) {
        tq::ComponentFactory* factory = HostBridge_GetFactory();
        bridge.reset(static_cast<smsc::HostBridgeComponent*>(factory->instantiate(
            "top.board:hostbridge", &rig.simulation, params({{"interfaceName", kTap}}))));
        factory->release();
        EXPECT_TRUE(rig.controller->eth.connectTo(&bridge->eth));
        EXPECT_TRUE(bridge->state.connectTo(&rig.controller->state));
        bridge->getControlPort().configure(tq::Params());
        bridge->getControlPort().init();
        rig.interconnect();
        rig.reset();
        // AUTO_RELEASE: a sent frame frees its packet, so requests can be sent again.
        rig.bank(1);
        rig.write8(kCONTROL + 1, static_cast<uint8_t>(rig.read8(kCONTROL + 1) | 0x08));
    }
    ~TapRig() {
        rig.controller->getControlPort().disconnect();
        bridge->getControlPort().terminate();
    }

    uint64_t readState(uint64_t n) {
        rig.controller->state.setValue(n);
        return rig.controller->state.getValue();
    }

    void transmit(const Bytes& f) {
        rig.bank(0);
        rig.write8(kTCR, 0x01);
        const uint8_t packet = rig.allocate();
        ASSERT_LT(packet, 0x80);
        rig.writeTxPacket(packet, f);
        rig.enqueue(packet);
    }

    // Sends `request` and runs the intake until a frame that `match` accepts lands in packet
    // memory, sending the request again each second without one: until the kernel's link watch
    // has seen the tap's carrier, what the kernel sends through it is dropped.
    Bytes exchange(const Bytes& request, const std::function<bool(const Bytes&)>& match) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        auto resend = Clock::now();
        while (Clock::now() < deadline) {
            if (Clock::now() >= resend) {
                transmit(request);
                resend = Clock::now() + std::chrono::seconds(1);
            }
            rig.simulation.scheduler.waitQueued(std::chrono::milliseconds(50));
            rig.simulation.scheduler.runQueued();
            rig.bank(2);
            while (rig.read8(kFIFO + 1) != 0x80) {
                const Bytes f = rig.rxFrame();
                rig.command(kReleaseRx);
                if (match(f)) return f;
            }
        }
        return {};
    }

    Rig rig;
    std::unique_ptr<smsc::HostBridgeComponent> bridge;
};

// Outside the namespace: runs this test again inside a new one and reports its outcome.
void runInsideANamespace() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    setenv(kInside, "1", 1);
    std::string output;
    const int status = run({"unshare", "--net", "--map-root-user", self, filter.c_str()}, &output);
    unsetenv(kInside);
    if (output.find("unshare:") != std::string::npos || status == 127)
        GTEST_SKIP() << "no network namespace: " << output;
    if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(Tap, TheNamespaceKernelAnswersThroughTheController) {
    if (!std::getenv(kInside)) {
        runInsideANamespace();
        return;
    }
    const std::string why = makeTap();
    if (!why.empty()) GTEST_SKIP() << why;
    TapRig t;
    ASSERT_NE(t.bridge->backend(), nullptr) << "the tap did not open";
    EXPECT_EQ(t.readState(1), 2u);
    const uint8_t* mac = t.rig.controller->mac();

    const Bytes reply = t.exchange(arpRequest(mac), [&](const Bytes& f) {
        return f.size() >= 42 && f[12] == 0x08 && f[13] == 0x06 && f[21] == 2 &&
               std::memcmp(f.data() + 28, kHostIp, 4) == 0;
    });
    ASSERT_FALSE(reply.empty()) << "no ARP reply";
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), Bytes(mac, mac + 6));
    EXPECT_EQ(Bytes(reply.begin() + 38, reply.begin() + 42), Bytes(kGuestIp, kGuestIp + 4));
    const Bytes hostMac(reply.begin() + 22, reply.begin() + 28);

    const Bytes request = echoRequest(mac, hostMac.data());
    const Bytes echo = t.exchange(request, [&](const Bytes& f) {
        return f.size() >= 42 && f[12] == 0x08 && f[13] == 0x00 && f[23] == 1 && f[34] == 0 &&
               std::memcmp(f.data() + 26, kHostIp, 4) == 0;
    });
    ASSERT_FALSE(echo.empty()) << "no echo reply";
    EXPECT_EQ(Bytes(echo.begin() + 38, echo.begin() + 42), Bytes({0x12, 0x34, 0x00, 0x01}));
    EXPECT_EQ(Bytes(echo.begin() + 42, echo.end()), Bytes(request.begin() + 42, request.end()));

    // The tap keeps no offload word.
    testing::internal::CaptureStdout();
    t.rig.controller->state.setValue(2);
    t.rig.controller->state.setValue(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "INFO: board.hostbridge: Reconfigure TAP 'qntap0'\n");
    EXPECT_EQ(t.readState(2), 0u);

    // Stopping returns at once, although no frame comes.
    const auto begun = std::chrono::steady_clock::now();
    t.rig.controller->state.setValue(1);
    t.rig.controller->state.setValue(1);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(100));
    EXPECT_EQ(t.readState(1), 1u);
}

}  // namespace test_tap
