// ctest-labels: threads
// The world on real host sockets: the packet dump and its filter, the wait with a receiver's
// deadline, the wake, and a pass that drains a socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "devices/network/usernet/UserNetWorld.h"

namespace test_usernet_world {

// A deadline of 0 means none is set. The tests set `socket` after construction and delete it
// themselves, as this struct has no destructor for it.
struct Receiver : UserNetProxy::socket_callback_receiver {
    void onConnect(int) override {}
    void onReadable(bool) override {
        uint32_t a, p;
        uint8_t buffer[64];
        // Takes at most one datagram a call, so `reads` counts datagrams and not passes; a call
        // that finds nothing to read adds nothing. `socket` must be set before the first poll,
        // since it is used here unchecked.
        if (socket->receiveFrom(a, p, buffer, sizeof buffer) > 0) ++reads;
    }
    void onWritable() override {}
    void onDeadline() override {
        ++deadlines;
        // Disarms the deadline: nextDeadline() then returns false, so the same time is not
        // reported again.
        deadline = 0;
    }
    bool wantsRead() override { return true; }
    bool wantsWrite() override { return false; }
    bool nextDeadline(uint64_t& at) override {
        at = deadline;
        return deadline != 0;
    }
    UserNetProxy::host_udp_socket* socket = nullptr;
    int reads = 0;
    int deadlines = 0;
    uint64_t deadline = 0;
};

// Owns an eventfd for poll() to wait on. A signal sent before the wait is kept in its counter, so
// it is not lost.
struct Wake {
    Wake() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wake() { ::close(fd); }
    void signal() {
        const uint64_t one = 1;
        EXPECT_EQ(::write(fd, &one, sizeof one), 8);
    }
    int fd;
};

// The variable is set before the world is constructed and removed before dump() runs, so a filter
// that works here was taken up at construction. Removing it also keeps one case from leaking into
// the next.
std::string dumped(const char* filter, const std::string& bytes, const char* label) {
    if (filter) {
        setenv("TARVEX_USERNET_DUMP", filter, 1);
    } else {
        unsetenv("TARVEX_USERNET_DUMP");
    }
    smsc::UserNetWorld world(nullptr);
    unsetenv("TARVEX_USERNET_DUMP");
    testing::internal::CaptureStdout();
    world.dump(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), label);
    return testing::internal::GetCapturedStdout();
}

TEST(UserNetWorld, DumpFilterAndFormat) {
    const std::string twenty = std::string("ABCDEFGHIJKLMNOP") + '\x01' + "xy" + '\xff';
    EXPECT_EQ(dumped(nullptr, twenty, "udpin"), "");
    EXPECT_EQ(dumped("", twenty, "udpin"), "");
    EXPECT_EQ(dumped("tcp", twenty, "tcpin"), "");
    // A filter entry must be the whole label: "udp" does not select "udpin".
    EXPECT_EQ(dumped("udp", twenty, "udpin"), "");
    EXPECT_EQ(dumped("etherin,udpin", twenty, "udpin"),
              "#0 udpin:\n"
              "000000   41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 | ABCDEFGHIJKLMNOP |\n"
              "000010   01 78 79 ff                                     | .xy. |\n");
}

TEST(UserNetWorld, ADeadlineTimesTheWaitOutAndTimeMovesByExactlyIt) {
    smsc::UserNetWorld world(nullptr);
    Wake wake;
    Receiver r;
    // In milliseconds: the wait lasts about 3 s of real time, while the world's clock must land on
    // exactly 3000. The bounds on the measured time leave room for scheduling.
    r.deadline = 3000;
    r.socket = world.createUdpSocket(&r);
    const auto begun = std::chrono::steady_clock::now();
    world.poll(wake.fd);
    const auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(world.now(), 3000u);
    EXPECT_EQ(r.deadlines, 1);
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    // Deleted while `world` and `r` are both still alive.
    delete r.socket;
}

TEST(UserNetWorld, AWakeEndsTheWaitAndAPassDrainsASocket) {
    smsc::UserNetWorld world(nullptr);
    Wake wake;
    Receiver r;
    r.socket = world.createUdpSocket(&r);
    const uint16_t port = static_cast<smsc::tarvex_udp_socket*>(r.socket)->localPort();
    ASSERT_NE(port, 0);

    // Signalled before the poll, and the receiver has no deadline, so the wake is what ends this
    // wait early.
    wake.signal();
    const auto begun = std::chrono::steady_clock::now();
    world.poll(wake.fd);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
    EXPECT_EQ(r.reads, 0);

    const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // All three are queued before the poll, so one pass has to call onReadable repeatedly to count
    // them.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sendto(peer, "abc", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    world.poll(wake.fd);
    EXPECT_EQ(r.reads, 3);

    // Beyond what one pass takes, the rest waits for the next.
    const int burst = int(smsc::UserNetWorld::kReadsPerPass) + 6;
    // With a limit of N a pass, N + 6 are queued: the first poll reads N and the second the
    // remaining 6.
    for (int i = 0; i < burst; ++i)
        ASSERT_EQ(::sendto(peer, "abc", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 3);
    world.poll(wake.fd);
    EXPECT_EQ(r.reads, 3 + int(smsc::UserNetWorld::kReadsPerPass));
    world.poll(wake.fd);
    EXPECT_EQ(r.reads, 3 + burst);
    ::close(peer);
    delete r.socket;
}

// A receiver that destroys itself and its socket when its deadline comes.
struct Expiring : Receiver {
    // The socket goes first because its pointer is a member; nothing may touch the object after
    // `delete this`, so instances must come from `new`.
    void onDeadline() override {
        delete socket;
        delete this;
    }
};

TEST(UserNetWorld, AReceiverMayDestroyItselfDuringThePass) {
    smsc::UserNetWorld world(nullptr);
    Wake wake;
    auto* a = new Expiring;
    a->deadline = 5;
    a->socket = world.createUdpSocket(a);
    // Sits between two receivers that expire at the same time, 5, so the pass has to carry on past
    // destroyed entries on both sides of a live one.
    Receiver b;
    b.socket = world.createUdpSocket(&b);
    auto* c = new Expiring;
    c->deadline = 5;
    c->socket = world.createUdpSocket(c);
    world.poll(wake.fd);
    EXPECT_EQ(world.now(), 5u);
    delete b.socket;
}

}  // namespace test_usernet_world
