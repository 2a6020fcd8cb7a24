// Any bytes as a guest frame into the user network stack, over a world of the test's own: the
// stack must never crash or read out of bounds, and a frame it sends back must be a whole
// Ethernet frame. The first byte picks the stack's state (a guest announced, a flow open, a
// DNS server, fragments pending, a TCP connection open), so that the deeper paths are reached;
// the same bytes then come from the host on the flow and the connection, and the timers run.
#include <cstdint>
#include <cstdlib>

#include "tests/usernet/FakeWorld.h"
#include "tests/usernet/Frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    fakeworld::StackOnFakeWorld s(
        0xAC143300u, 24, (mode & 1) ? std::vector<uint32_t>{0x3500000Au} : std::vector<uint32_t>{});
    const frames::Mac guest = {{0x02, 0, 0, 0, 0, 1}};
    if (mode & 2)
        s.input(
            frames::ethernet(frames::kBroadcast, guest, 0x0806,
                             frames::arp(1, guest, "172.20.51.1", frames::Mac{}, "172.20.51.254")));
    if (mode & 4)
        s.input(
            frames::udpFrame(guest, frames::kGateway, "172.20.51.1", 5000, "198.51.100.7", 9, {1}));
    if (mode & 8) {
        frames::IpFields f;
        f.source = "172.20.51.1";
        f.destination = "198.51.100.7";
        f.flagsAndOffset = 0x2000;
        s.input(frames::ethernet(frames::kGateway, guest, 0x0800,
                                 frames::ipv4(f, frames::Bytes(64, 3))));
    }
    if (mode & 16) {
        // A TCP connection to the outside, established.
        frames::TcpFields syn;
        syn.flags = frames::SYN;
        syn.sequence = 100;
        syn.options = {2, 4, 5, 0xb4, 3, 3, 2};
        frames::IpFields i;
        i.source = "172.20.51.1";
        i.destination = "198.51.100.7";
        i.protocol = 6;
        s.input(frames::ethernet(frames::kGateway, guest, 0x0800,
                                 frames::ipv4(i, frames::tcp(i.source, i.destination, syn))));
        if (!s.world.tcpSockets.empty()) {
            s.world.tcpSockets.back()->current = fakeworld::FakeTcpSocket::Connected;
            s.world.tcpSockets.back()->receiver->onConnect(0);
        }
    }
    s.world.time = mode >> 5;
    s.input(frames::Bytes(data + 1, data + size));
    // What came back to a flow's socket goes to the guest too.
    if (!s.world.sockets.empty())
        s.world.arrive(s.world.sockets.front(), 0x0700A8C0u, 53,
                       frames::Bytes(data + 1, data + size));
    if (!s.world.tcpSockets.empty() && s.world.tcpSockets.back()->receiver) {
        auto* t = s.world.tcpSockets.back();
        t->toGuest.assign(data + 1, data + size);
        t->receiver->onReadable(false);
    }
    if (!s.world.tcpSockets.empty()) {
        s.world.time += 200000;
        s.world.expire();
    }
    for (const frames::Bytes& f : s.take())
        if (f.size() < 14) std::abort();
    return 0;
}
