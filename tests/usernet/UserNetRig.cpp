/*
 * Joins the bench's controller to a real host bridge and carries frames between a test and the
 * bridge's back end, with loopback sockets standing in for the outside peers. The constructor
 * wires both sides before it resets the controller. After that, transmit queues a frame through
 * the controller's registers, and await runs the scheduler and drains the receive FIFO; collect
 * and announce are built on await. UdpEcho answers on its own thread and shares only atomics with
 * the test, while HeldPorts just keeps listening sockets open.
 */
#include "tests/usernet/UserNetRig.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace usernetrig {

using namespace ethbench;

UserNetRig::UserNetRig(const BridgeSettings& settings)
    : rig(params({{"enabled", "1"}}), false, false) {
    tq::Params p;
    p["userNetworking"] = "1";
    if (!settings.subnet.empty()) p["userNetSubnet"] = settings.subnet;
    p["userNetPorts"] = settings.ports;
    p["userNetOptions"] = settings.options;
    tq::ComponentFactory* factory = HostBridge_GetFactory();
    bridge.reset(static_cast<smsc::HostBridgeComponent*>(
        factory->instantiate("top.board:hostbridge", &rig.simulation, p)));
    factory->release();
    EXPECT_TRUE(rig.controller->eth.connectTo(&bridge->eth));
    EXPECT_TRUE(bridge->state.connectTo(&rig.controller->state));
    bridge->getControlPort().configure(tq::Params());
    bridge->getControlPort().init();
    // Must come before the reset below, which starts the back end, so that it starts with this
    // resolver path already set.
    if (smsc::UserNet* b = backend()) {
        resolverPath = settings.resolverFile;
        if (resolverPath.empty()) resolverPath = "/nonexistent/qn-usernet-resolv.conf";
        b->setResolverFile(resolverPath);
    }
    rig.interconnect();
    rig.reset();
    // AUTO_RELEASE: a sent frame frees its packet.
    rig.bank(1);
    rig.write8(kCONTROL + 1, static_cast<uint8_t>(rig.read8(kCONTROL + 1) | 0x08));
}

// The controller lets go of its connections first, while the bridge still exists; the members
// themselves are destroyed only after this body.
UserNetRig::~UserNetRig() {
    rig.controller->getControlPort().disconnect();
    bridge->getControlPort().terminate();
}

smsc::UserNet* UserNetRig::backend() const {
    return dynamic_cast<smsc::UserNet*>(bridge->backend());
}

frames::Mac UserNetRig::guestMac() const {
    frames::Mac m{};
    std::memcpy(m.b, rig.controller->mac(), 6);
    return m;
}

void UserNetRig::transmit(const Bytes& f) {
    rig.bank(0);
    rig.write8(kTCR, 0x01);
    const uint8_t packet = rig.allocate();
    // A packet number with bit 7 set means the allocation failed. The assertion leaves only this
    // function, so the calling test runs on with nothing sent.
    ASSERT_LT(packet, 0x80) << "no transmit packet";
    rig.writeTxPacket(packet, f);
    rig.enqueue(packet);
}

// The deadline is checked after a drain, so even a zero limit gets one full pass. Frames queued
// behind the accepted one stay in the FIFO for the next call.
Bytes UserNetRig::await(const std::function<bool(const Bytes&)>& match,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        rig.simulation.scheduler.runQueued();
        rig.bank(2);
        while (rig.read8(kFIFO + 1) != 0x80) {
            // The frame is copied out before the release command gives its packet memory back.
            const Bytes f = rig.rxFrame();
            rig.command(kReleaseRx);
            if (match(f)) return f;
        }
        if (std::chrono::steady_clock::now() >= deadline) return {};
        rig.simulation.scheduler.waitQueued(std::chrono::milliseconds(20));
    }
}

std::vector<Bytes> UserNetRig::collect(std::chrono::milliseconds window) {
    std::vector<Bytes> out;
    // A matcher that refuses each frame keeps await going for the whole window; its empty result
    // is ignored.
    await(
        [&](const Bytes& f) {
            out.push_back(f);
            return false;
        },
        window);
    return out;
}

bool UserNetRig::announce(const std::string& address) {
    const frames::Mac me = guestMac();
    transmit(frames::ethernet(frames::kBroadcast, me, 0x0806,
                              frames::arp(1, me, address, frames::Mac{}, "172.20.51.254")));
    return !await([](const Bytes& f) {
                // 42 bytes are the 14-byte Ethernet header plus 28 of ARP. The opcode sits at 14 +
                // 6 = 20, so byte 21 is its low half, and 2 marks a reply.
                return f.size() >= 42 && frames::get16(f, 12) == 0x0806 && f[21] == 2;
            }).empty();
}

// ---- the echo server ----

UdpEcho::UdpEcho() {
    handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(handle, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n);
    bound = ntohs(a.sin_port);
    stopper = eventfd(0, EFD_CLOEXEC);
    // Started last, since run uses both descriptors as soon as it begins.
    thread = std::thread(&UdpEcho::run, this);
}

UdpEcho::~UdpEcho() {
    const uint64_t one = 1;
    // The poll in run has no timeout, so without this wake-up the join would never return. The
    // descriptors are closed only once the thread has ended.
    if (::write(stopper, &one, sizeof one) < 0) std::abort();
    thread.join();
    ::close(handle);
    ::close(stopper);
}

void UdpEcho::run() {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        pollfd w[2] = {{handle, POLLIN, 0}, {stopper, POLLIN, 0}};
        if (::poll(w, 2, -1) < 0) continue;
        if (w[1].revents) return;
        sockaddr_in from{};
        socklen_t n = sizeof from;
        const ssize_t got = ::recvfrom(handle, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0) continue;
        // Length and port are stored before the count rises, and the count before the echo leaves,
        // so a test that holds the reply already sees its datagram counted.
        last = size_t(got);
        peerPort = ntohs(from.sin_port);
        ++count;
        ::sendto(handle, buffer.data(), size_t(got), 0, reinterpret_cast<sockaddr*>(&from), n);
    }
}

// ---- held ports ----

namespace {
int listenOn(uint16_t port) {
    const int h = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(h, 1) != 0) {
        ::close(h);
        return -1;
    }
    return h;
}
}  // namespace

// Binds count + 1 consecutive ports or starts over elsewhere. With count 3 and start 25000 it
// takes 25000 to 25003, then frees 25003; if 25002 is taken, the two sockets held are closed and
// another start is drawn. Starts lie in 20000 to 39999, so a base of 0 can only mean that all 50
// attempts failed.
HeldPorts::HeldPorts(int count) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50 && base == 0; ++attempt) {
        const uint16_t start = uint16_t(20000 + random() % 20000);
        std::vector<int> held;
        for (int i = 0; i <= count; ++i) {
            const int h = listenOn(uint16_t(start + i));
            if (h < 0) break;
            held.push_back(h);
        }
        if (int(held.size()) == count + 1) {
            // The one after the run is let go again: the thing under test may take it.
            ::close(held.back());
            held.pop_back();
            handles = held;
            base = start;
        } else {
            for (int h : held) ::close(h);
        }
    }
}

HeldPorts::~HeldPorts() {
    for (int h : handles) ::close(h);
}

}  // namespace usernetrig
