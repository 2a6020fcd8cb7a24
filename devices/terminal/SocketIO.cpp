#include "devices/terminal/SocketIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "host/ConsoleLineGate.h"
#include "host/EnvironmentVariables.h"
#include "host/OwnListeners.h"

namespace terminal {

namespace {

void closeSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// How long a failed port search waits before the next (the search is 1000 binds).
constexpr int kSearchRetryMs = 1000;

}  // namespace

SocketIO::SocketIO(const std::string& name_, uint32_t ringSize)
    : receiveRing(ringSize), transmitRing(ringSize), name(name_), handler(&defaultHandler) {
    std::string value;
    allowRemote = QNEnvironmentVariables::try_get_env(kAllowRemoteVariable, value) && value != "0";
    // Without it the waits end at their time-outs, as they would anyway.
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SocketIO::~SocketIO() { closeSocket(wakeFd); }

void SocketIO::requestStop() {
    stop.store(true, std::memory_order_release);
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    // A full counter is readable already; nothing to report.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

bool SocketIO::waitReadable(int fd, int ms) const {
    if (stopRequested()) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    if (::poll(fds, count, ms) <= 0 || stopRequested()) return false;
    return (fds[0].revents & POLLIN) != 0;
}

void SocketIO::setHandler(EventHandler* h) { handler = h ? h : &defaultHandler; }

uint32_t SocketIO::EventHandler::transmit(int socket, uint8_t* buffer, uint32_t count) {
    if (count == 0) return 0;
    const ssize_t s = ::send(socket, buffer, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    return s > 0 ? static_cast<uint32_t>(s) : 0;
}

bool SocketIO::tryListen(uint32_t candidate) {
    // Never inherited by a program the terminal starts.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const linger off{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    // Lets a port in TIME_WAIT be bound again; a port someone listens on still fails.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(allowRemote ? INADDR_ANY : INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(candidate & 0xFFFF));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port.store(ntohs(bound.sin_port), std::memory_order_release);
    if (!quiet) {
        // From the terminal's own thread: not into the middle of a line a UART is writing to
        // standard output.
        char line[512];
        std::snprintf(line, sizeof line, kListening, name.c_str(), static_cast<int>(getPort()));
        ConsoleLineGate::printLines(line);
    }
    if (allowRemote && !remoteWarned) {
        remoteWarned = true;
        std::fprintf(stderr, kRemoteAllowed, name.c_str(), static_cast<int>(getPort()));
    }
    listenSocket = fd;
    OwnListeners::add(fd);
    return true;
}

void SocketIO::openListener() {
    OwnListeners::remove(listenSocket);
    closeSocket(listenSocket);
    for (uint32_t p = startPort; p < uint32_t(startPort) + kPortCandidates; ++p) {
        if (stopRequested()) return;
        if (tryListen(p)) return;
    }
}

void SocketIO::acceptPending() {
    if (listenSocket < 0) return;
    pollfd waiting[2] = {{listenSocket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    if (::poll(waiting, count, stopRequested() ? 0 : kAcceptWaitMs) <= 0) return;
    if (!(waiting[0].revents & POLLIN)) return;
    const int fd = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The thread already gathers the UART's bytes into chunks: a small piece (a prompt, the
    // first part of an answer) goes at once, not after the client's delayed acknowledgement of
    // the piece before.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    clientSocket = fd;
    connected.store(true, std::memory_order_release);
    handler->onConnect(fd);
}

void SocketIO::disconnectClient() {
    if (clientSocket < 0) return;
    handler->onDisconnect();
    closeSocket(clientSocket);
    connected.store(false, std::memory_order_release);
}

void SocketIO::pause(int ms) {
    if (stopRequested()) return;
    pollfd waiting{wakeFd, POLLIN, 0};
    ::poll(&waiting, wakeFd >= 0 ? 1 : 0, ms);
}

void SocketIO::receiveFromClient() {
    const uint32_t room = receiveRing.free();
    if (room == 0) return;
    const ssize_t n = ::recv(clientSocket, chunk, std::min(room, kChunk), 0);
    if (n > 0) {
        const uint32_t keep = handler->filterReceived(chunk, static_cast<uint32_t>(n));
        receiveRing.write(chunk, std::min(keep, static_cast<uint32_t>(n)));
    } else if (n == 0) {
        disconnectClient();
        acceptPending();
    }
    // An error leaves the connection as it is.
}

// Only what the socket took leaves the ring; the rest is offered again on the next pass. The
// bytes go from the ring to the socket in place, unless the handler rewrites them.
bool SocketIO::sendToClient() {
    ByteRing::Pieces pieces;
    uint64_t from = 0;
    const uint32_t count = transmitRing.beginRead(pieces, kChunk, from);
    ssize_t s = 0;
    if (handler->filtersTransmit()) {
        if (count == 0 && !handler->owesBytes()) return false;
        uint32_t at = 0;
        for (uint32_t i = 0; i < pieces.count; at += pieces.size[i++])
            std::memcpy(chunk + at, pieces.data[i], pieces.size[i]);
        s = handler->transmit(clientSocket, chunk, count);
    } else if (count > 0) {
        iovec parts[2];
        for (uint32_t i = 0; i < pieces.count; ++i)
            parts[i] = {const_cast<uint8_t*>(pieces.data[i]), pieces.size[i]};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = pieces.count;
        s = ::sendmsg(clientSocket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    const uint32_t sent = s > 0 ? std::min(static_cast<uint32_t>(s), count) : 0;
    transmitRing.endRead(from, sent);
    return sent > 0;
}

// While the simulation is sending, the thread sends whole chunks (one system call each, like a
// program writing its own buffers) and, after each, gathers bytes for a moment instead of
// sending every few bytes it finds. It looks at the ring every few microseconds (a closer
// watch would take the ring's write count away from the simulation thread's cache at every
// byte) and yields the processor in between, to the simulation thread should they share one.
void SocketIO::sendWhileSending() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto gatherUntil = start;  // what is waiting now goes at once
    for (;;) {
        const uint32_t waiting = transmitRing.used();
        const auto now = Clock::now();
        if (waiting >= kChunk || (waiting > 0 && now >= gatherUntil)) {
            // A socket that takes nothing more is waited for in poll.
            if (!sendToClient()) return;
            gatherUntil = Clock::now() + std::chrono::microseconds(kGatherUs);
            continue;
        }
        if ((waiting == 0 && now >= gatherUntil) || stopRequested() ||
            now - start >= std::chrono::microseconds(kSendingUs))
            return;
        const auto next = now + std::chrono::microseconds(kLookUs);
        while (Clock::now() < next) std::this_thread::yield();
    }
}

void SocketIO::pollPass() {
    pollfd fds[2];
    const bool canReceive = receiveRing.free() > 0 && !handler->holdsInput();
    const bool hasToSend = !transmitRing.isEmpty() || handler->owesBytes();
    fds[0] = {clientSocket,
              static_cast<short>((canReceive ? POLLIN : 0) | (hasToSend ? POLLOUT : 0)), 0};
    nfds_t count = 1;
    if (listenSocket >= 0) {
        fds[1] = {listenSocket, POLLIN, 0};
        count = 2;
    }
    const timespec wait{0, kConnectedWaitNs};
    if (::ppoll(fds, count, &wait, nullptr) <= 0) return;
    const short client = fds[0].revents;
    if (client & (POLLERR | POLLNVAL)) {
        disconnectClient();
        acceptPending();
        return;
    }
    // A hang-up is read to its end first: bytes the client sent before closing still count.
    if ((client & (POLLIN | POLLHUP)) && canReceive) receiveFromClient();
    if (clientSocket >= 0 && (client & POLLOUT) && hasToSend) {
        // What the handler owes goes even when the ring has nothing more.
        if (transmitRing.isEmpty())
            sendToClient();
        else
            sendWhileSending();
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        // A newcomer replaces the current client.
        disconnectClient();
        acceptPending();
        return;
    }
    // A hung-up client whose bytes cannot be taken yet (the receive ring is full) would wake
    // every pass at once: keep to the pass interval instead.
    if ((client & POLLHUP) && !canReceive) {
        const timespec interval{0, kConnectedWaitNs};
        ::nanosleep(&interval, nullptr);
    }
}

// The simulation has written its last bytes by the time it asks for the stop (the run's end): they
// are the last the client sees before the connection closes, however far behind the thread was.
// The stop's wake-up stays readable, so these waits leave it out.
void SocketIO::drainToClient() {
    if (clientSocket < 0) return;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    while (!transmitRing.isEmpty() || handler->owesBytes()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        pollfd client{clientSocket, POLLOUT, 0};
        if (::poll(&client, 1, static_cast<int>(left.count())) <= 0) continue;
        if (client.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        // A handler that takes nothing although the socket would is given a moment.
        if ((client.revents & POLLOUT) && !sendToClient()) ::poll(nullptr, 0, 1);
    }
}

void SocketIO::run() {
    while (!stopRequested()) {
        if (clientSocket >= 0) {
            pollPass();
        } else if (listenSocket >= 0) {
            acceptPending();
        } else {
            openListener();
            if (listenSocket < 0) pause(kSearchRetryMs);
        }
    }
    OwnListeners::remove(listenSocket);
    closeSocket(listenSocket);
    drainToClient();
    disconnectClient();
}

}  // namespace terminal
