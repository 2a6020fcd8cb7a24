/*
 * Moves whole buffers over blocking loopback sockets and runs an echo server on a thread of its
 * own. The server's thread sleeps in poll on an eventfd, the listener and the clients; the
 * destructor writes to the eventfd to end it. Only that thread touches the client list until it
 * has been joined.
 */
#include "bench/support/LoopbackEcho.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace benchnet {

namespace {
void noDelay(int fd) {
    // Small messages go out at once instead of waiting for earlier data to be acknowledged, which
    // would distort round-trip times.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
}  // namespace

int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    noDelay(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    return fd;
}

void sendAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        at += n;
        size -= size_t(n);
    }
}

void receiveAll(int fd, void* data, size_t size) {
    char* at = static_cast<char*>(data);
    while (size) {
        ssize_t n = ::recv(fd, at, size, 0);
        // Zero means the peer closed the connection before the buffer was full, which counts as a
        // failure too.
        if (n <= 0) throw std::runtime_error("receive failed");
        at += n;
        size -= size_t(n);
    }
}

EchoServer::EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 128) != 0)
        throw std::runtime_error("echo server: no listener");
    // The bind left the port at 0, so the system chose a free one; it is read back here for
    // clients.
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    // Started last, since run uses both descriptors straight away.
    thread_ = std::thread([this] { run(); });
}

EchoServer::~EchoServer() {
    uint64_t one = 1;
    ssize_t r = ::write(stop_, &one, sizeof one);
    (void)r;
    // The descriptors are closed only after the join, as run may still be polling them.
    thread_.join();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
    ::close(stop_);
}

void EchoServer::run() {
    std::vector<pollfd> fds;
    char buffer[65536];
    for (;;) {
        // Rebuilt on each pass: entry 0 is the stop event, 1 the listener, and clients start at 2.
        // A client accepted in this pass is first polled in the next.
        fds.assign({{stop_, POLLIN, 0}, {listener_, POLLIN, 0}});
        for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                noDelay(fd);
                clients_.push_back(fd);
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                // An exception that left the thread's function would terminate the program, so a
                // failed echo is dropped here.
                try {
                    sendAll(fds[i].fd, buffer, size_t(n));
                } catch (const std::exception&) {
                }
            }
        }
    }
}

}  // namespace benchnet
