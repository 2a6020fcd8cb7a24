// A world of the test's own for the user network stack: frames for the guest are kept, time
// moves when the test says, and host UDP sockets record what they send and take datagrams the
// test hands them. Header only: the fuzz target uses it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devices/network/usernet/Stack.h"

namespace fakeworld {

using Bytes = std::vector<uint8_t>;
class FakeWorld;

class FakeUdpSocket : public UserNetProxy::host_udp_socket {
  public:
    struct Datagram {
        uint32_t address;  // network order
        uint32_t port;
        Bytes data;
    };
    FakeUdpSocket(FakeWorld* world, UserNetProxy::socket_callback_receiver* receiver, uint32_t port)
        : world(world), receiver(receiver), port(port) {}
    ~FakeUdpSocket() override;
    void sendTo(uint32_t address, uint32_t to, const uint8_t* data, uint32_t length) override {
        sent.push_back({address, to, Bytes(data, data + length)});
    }
    uint32_t receiveFrom(uint32_t& address, uint32_t& from, uint8_t* buffer,
                         uint32_t capacity) override {
        if (incoming.empty()) return 0;
        const Datagram d = incoming.front();
        incoming.pop_front();
        const uint32_t n = std::min<uint32_t>(uint32_t(d.data.size()), capacity);
        if (n) std::memcpy(buffer, d.data.data(), n);
        address = d.address;
        from = d.port;
        return n;
    }

    FakeWorld* world;
    UserNetProxy::socket_callback_receiver* receiver;
    uint32_t port;
    std::vector<Datagram> sent;
    std::deque<Datagram> incoming;
};

// A host TCP socket whose state and bytes the test sets and reads.
class FakeTcpSocket : public UserNetProxy::host_tcp_socket {
  public:
    FakeTcpSocket(FakeWorld* world, UserNetProxy::socket_callback_receiver* receiver,
                  uint32_t address, uint32_t port, int32_t bufferSize)
        : world(world), receiver(receiver), address(address), port(port), bufferSize(bufferSize) {}
    ~FakeTcpSocket() override;
    State state() override { return current; }
    // With `urgentLast`, the last byte waiting is the urgent byte.
    uint32_t receive(uint8_t* buffer, uint32_t capacity, bool* urgent, int* status) override {
        const uint32_t n = std::min<uint32_t>(capacity, uint32_t(toGuest.size()));
        std::copy(toGuest.begin(), toGuest.begin() + n, buffer);
        toGuest.erase(toGuest.begin(), toGuest.begin() + n);
        *status = (n == 0 && ended) ? 0 : 1;
        if (urgent) *urgent = urgentLast && n > 0 && toGuest.empty();
        return n;
    }
    uint32_t send(const uint8_t* data, uint32_t length, bool, int* status) override {
        *status = 1;
        const uint32_t n = std::min(length, room);
        fromGuest.insert(fromGuest.end(), data, data + n);
        room -= n;
        return n;
    }
    void shutdownSend() override { shut = true; }
    void setReceiver(UserNetProxy::socket_callback_receiver* r) override { receiver = r; }

    FakeWorld* world;
    UserNetProxy::socket_callback_receiver* receiver;
    uint32_t address, port;
    int32_t bufferSize;
    State current = Connecting;
    std::deque<uint8_t> toGuest;
    bool ended = false;
    bool urgentLast = false;
    Bytes fromGuest;
    uint32_t room = 0xFFFFFFFFu;
    bool shut = false;
};

class FakeWorld : public UserNetProxy::real_world_interface {
  public:
    // An endpoint the test says is the program's own (address in network order).
    struct OwnEndpoint {
        uint32_t address, port;
        bool stream;
    };
    std::vector<OwnEndpoint> own;

    ~FakeWorld() override = default;
    UserNetProxy::host_tcp_socket* createTcpSocket(uint32_t address, uint32_t port,
                                                   UserNetProxy::socket_callback_receiver* receiver,
                                                   int32_t bufferSize) override {
        auto* s = new FakeTcpSocket(this, receiver, address, port, bufferSize);
        tcpSockets.push_back(s);
        return s;
    }
    UserNetProxy::host_udp_socket* createUdpSocket(
        UserNetProxy::socket_callback_receiver* receiver) override {
        auto* s = new FakeUdpSocket(this, receiver, 40000 + created++);
        sockets.push_back(s);
        return s;
    }
    uint64_t now() override { return time; }
    bool deliverFrame(const uint8_t* data, uint32_t length) override {
        frames.emplace_back(data, data + length);
        return true;
    }
    void dump(const uint8_t*, uint32_t, const char* label) override { labels.push_back(label); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    bool reachesThisProgram(uint32_t address, uint32_t port, bool stream) override {
        for (const OwnEndpoint& o : own)
            if (o.address == address && o.port == port && o.stream == stream) return true;
        return false;
    }

    // A datagram arriving at `s` from address:port, read at once as the world would.
    void arrive(FakeUdpSocket* s, uint32_t address, uint32_t port, const Bytes& data) {
        s->incoming.push_back({address, port, data});
        s->receiver->onReadable(false);
    }
    // Runs every receiver whose deadline is due (each may destroy itself).
    void expire() {
        auto due = [this](UserNetProxy::socket_callback_receiver* r) {
            uint64_t at = 0;
            if (!r || !r->nextDeadline(at) || at > time) return false;
            r->onDeadline();
            return true;
        };
        for (bool again = true; again;) {
            again = false;
            for (FakeUdpSocket* s : sockets)
                if (due(s->receiver)) {
                    again = true;
                    break;
                }
            if (again) continue;
            for (FakeTcpSocket* s : tcpSockets)
                if (due(s->receiver)) {
                    again = true;
                    break;
                }
        }
    }
    // The earliest deadline of any TCP receiver; false when none.
    bool nextTcpDeadline(uint64_t& at) {
        bool any = false;
        for (FakeTcpSocket* s : tcpSockets) {
            uint64_t t = 0;
            if (s->receiver && s->receiver->nextDeadline(t) && (!any || t < at)) {
                at = t;
                any = true;
            }
        }
        return any;
    }

    uint64_t time = 0;
    uint32_t created = 0;
    std::vector<Bytes> frames;
    std::vector<FakeUdpSocket*> sockets;
    std::vector<FakeTcpSocket*> tcpSockets;
    std::vector<std::string> labels;
    std::vector<std::string> warnings;
};

inline FakeUdpSocket::~FakeUdpSocket() {
    world->sockets.erase(std::remove(world->sockets.begin(), world->sockets.end(), this),
                         world->sockets.end());
}

inline FakeTcpSocket::~FakeTcpSocket() {
    world->tcpSockets.erase(std::remove(world->tcpSockets.begin(), world->tcpSockets.end(), this),
                            world->tcpSockets.end());
}

// A stack on the fake world, configured the way the back end configures it.
struct StackOnFakeWorld {
    explicit StackOnFakeWorld(uint32_t network = 0xAC143300u, int32_t prefix = 24,
                              std::vector<uint32_t> dns = {}, uint32_t offload = 0,
                              UserNetProxy::Options opts = {})
        : options(std::move(opts)) {
        stack = std::make_unique<UserNetProxy::Stack>(&world, &options, offload);
        stack->ipv4.setNetwork(network, prefix);
        for (uint32_t d : dns) stack->ipv4.addDnsServer(d);
    }
    ~StackOnFakeWorld() { stack.reset(); }
    void input(const Bytes& frame) {
        stack->ethernet.input(UserNetProxy::PacketReader(frame.data(), int32_t(frame.size())));
    }
    std::vector<Bytes> take() {
        std::vector<Bytes> out;
        out.swap(world.frames);
        return out;
    }

    FakeWorld world;
    UserNetProxy::Options options;
    std::unique_ptr<UserNetProxy::Stack> stack;
};

}  // namespace fakeworld
