/*
 * Gives the network stack non-blocking host sockets, a millisecond clock and the wait that drives
 * both. Open sockets link themselves into the world's TCP or UDP list; poll collects their wishes
 * through prepareEvents, waits, stores the results in pending and calls dispatchEvent until
 * nothing is due or the pass has used up its allowance. Dispatching calls the socket's receiver,
 * which may read, write or destroy sockets. Listeners are kept apart, and a connection they accept
 * goes to the stack through the acceptor. Sockets unlink themselves from the world when destroyed,
 * so they must not outlive it.
 */
#include "devices/network/usernet/UserNetWorld.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "devices/network/usernet/UserNet.h"
#include "host/EnvironmentVariables.h"
#include "host/OwnListeners.h"

namespace smsc {

namespace {

// One thread serves all these sockets, so a call that blocked on one would hold up the others.
// Close-on-exec keeps child processes from inheriting the descriptor.
int nonBlockingSocket(int type) {
    return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// The address is stored as given and must already be in network order; the port comes in host
// order and is converted here.
sockaddr_in inetAddress(uint32_t networkAddress, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = networkAddress;
    a.sin_port = htons(port);
    return a;
}

}  // namespace

// ---- host UDP sockets ----

tarvex_udp_socket::tarvex_udp_socket(UserNetWorld* world,
                                     UserNetProxy::socket_callback_receiver* receiver,
                                     uint16_t port)
    : world(world), receiver(receiver) {
    // If creating or binding fails, the handle stays negative and the socket stays out of the
    // world's list. Sends and receives on it then do nothing.
    handle = nonBlockingSocket(SOCK_DGRAM);
    if (handle < 0) return;
    const sockaddr_in any = inetAddress(htonl(INADDR_ANY), port);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        ::close(handle);
        handle = -1;
        return;
    }
    next = world->udpSockets;
    if (next) next->previous = this;
    world->udpSockets = this;
}

tarvex_udp_socket::~tarvex_udp_socket() {
    // A negative handle means that the socket was never linked, so there is nothing to unlink or
    // close. Without this return, the branch below would overwrite the head of the list.
    if (handle < 0) return;
    if (previous)
        previous->next = next;
    else
        world->udpSockets = next;
    if (next) next->previous = previous;
    ::close(handle);
}

uint16_t tarvex_udp_socket::localPort() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

void tarvex_udp_socket::sendTo(uint32_t address, uint32_t port, const uint8_t* data,
                               uint32_t length) {
    if (handle < 0) return;
    const sockaddr_in to = inetAddress(address, static_cast<uint16_t>(port));
    // The result is ignored because UDP promises no delivery: a datagram that the host does not
    // take is simply lost.
    const ssize_t sent = ::sendto(handle, data, length, MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    (void)sent;
}

uint32_t tarvex_udp_socket::receiveFrom(uint32_t& address, uint32_t& port, uint8_t* buffer,
                                        uint32_t capacity) {
    if (handle < 0) return 0;
    sockaddr_storage from{};
    socklen_t n = sizeof from;
    const ssize_t got =
        ::recvfrom(handle, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &n);
    // A return of 0 stands alike for an error, for nothing waiting and for an empty datagram;
    // address and port are set only when there is data.
    if (got <= 0 || from.ss_family != AF_INET) return 0;
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&from);
    address = in->sin_addr.s_addr;
    port = ntohs(in->sin_port);
    return static_cast<uint32_t>(got);
}

void tarvex_udp_socket::prepareEvents(std::vector<pollfd>& w) {
    const bool read = receiver->wantsRead(), write = receiver->wantsWrite();
    // These four fields describe one pass and start afresh in each. A slot of -1 means that the
    // socket is not in the wait list, though its deadline still counts through lowerTimeout.
    slot = -1;
    pending = 0;
    stale = false;
    served = 0;
    if (read || write) {
        slot = int32_t(w.size());
        w.push_back({handle, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0});
    }
    world->lowerTimeout(receiver);
}

// Serves at most one event, reading before writing before the deadline, and returns true if it
// did; poll keeps calling until every socket returns false. The receiver is asked anew each time,
// since an earlier event may have changed what it wants.
bool tarvex_udp_socket::dispatchEvent() {
    const bool read = receiver->wantsRead(), write = receiver->wantsWrite();
    uint64_t at = 0;
    const bool deadline = receiver->nextDeadline(at);
    if (stale && pending) {
        // One datagram was taken: ask again, so that a pass drains what is queued.
        pollfd again{handle, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
        pending = ::poll(&again, 1, 0) == 1 ? again.revents : 0;
        // After kReadsPerPass reads the read bits are masked out, so a busy socket cannot keep the
        // pass to itself. What is still queued shows up at the next wait.
        if (served >= UserNetWorld::kReadsPerPass) pending &= short(~(POLLIN | POLLERR));
    }
    stale = false;
    // An error counts as readable, because the receive call fetches and clears it; left in place,
    // it would end each wait at once.
    if (read && (pending & (POLLIN | POLLERR))) {
        // Fields are changed before the receiver is called, never after, as the receiver may
        // destroy this socket.
        stale = true;
        ++served;
        receiver->onReadable(false);
        return true;
    }
    if (write && (pending & POLLOUT)) {
        pending &= short(~POLLOUT);
        receiver->onWritable();
        return true;
    }
    // nowMs stands still while events are dispatched, so onDeadline has to move or drop its
    // deadline. One that stays due is served again until the pass reaches its limit.
    if (deadline && at <= world->nowMs) {
        receiver->onDeadline();
        return true;
    }
    return false;
}

// ---- host TCP sockets ----

namespace {
// Sorts an error number into the states the stack knows. EINPROGRESS is the usual answer of a
// non-blocking connect and not a failure.
UserNetProxy::host_tcp_socket::State connectOutcome(int error) {
    using S = UserNetProxy::host_tcp_socket;
    switch (error) {
        case 0:
            return S::Connected;
        case EINPROGRESS:
            return S::Connecting;
        case ECONNREFUSED:
            return S::Refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
            return S::Unreachable;
        case ETIMEDOUT:
            return S::TimedOut;
        default:
            return S::Failed;
    }
}
}  // namespace

tarvex_tcp_socket::tarvex_tcp_socket(UserNetWorld* world, uint32_t address, uint32_t port,
                                     UserNetProxy::socket_callback_receiver* receiver,
                                     int32_t bufferSize)
    : world(world), receiver(receiver) {
    handle = nonBlockingSocket(SOCK_STREAM);
    if (handle < 0) return;
    // Sizes are set before the connect, because TCP settles its window scaling in the handshake
    // and a larger receive buffer would come too late for that.
    if (bufferSize > 0) {
        const int size = bufferSize < kLargestBuffer ? bufferSize : kLargestBuffer;
        setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    const sockaddr_in to = inetAddress(address, static_cast<uint16_t>(port));
    const int result = ::connect(handle, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // errno means something only after a failed call, hence the explicit 0 on success. A result
    // known at once is left in state_ for the creator to look at: onConnect is called only for a
    // socket that is still Connecting.
    state_ = connectOutcome(result == 0 ? 0 : errno);
    link();
}

// An accepted socket has no connect to wait for. As long as its receiver is null, prepareEvents
// and dispatchEvent pass over it.
tarvex_tcp_socket::tarvex_tcp_socket(UserNetWorld* world, int acceptedHandle)
    : world(world), state_(Connected), handle(acceptedHandle) {
    link();
}

// Puts the socket at the head of the list. The linked flag is needed because the connecting
// constructor can return before this call, and the destructor must then leave the list alone.
void tarvex_tcp_socket::link() {
    next = world->tcpSockets;
    if (next) next->previous = this;
    world->tcpSockets = this;
    linked = true;
}

tarvex_tcp_socket::~tarvex_tcp_socket() {
    if (linked) {
        if (previous)
            previous->next = next;
        else
            world->tcpSockets = next;
        if (next) next->previous = previous;
    }
    if (handle >= 0) ::close(handle);
}

// Reads ordinary bytes and, if urgent is given, tries for one urgent byte to put behind them.
// *status becomes 1 while the stream goes on, 0 when the peer has finished sending and -1 on
// failure. *urgent set to true means that the last byte counted in the result is the urgent one.
uint32_t tarvex_tcp_socket::receive(uint8_t* buffer, uint32_t capacity, bool* urgent, int* status) {
    uint32_t count = 0;
    // One byte of room is kept for the urgent byte: with a capacity of 100, up to 99 ordinary
    // bytes are read. A capacity of 1 leaves no room for ordinary ones, so that read is skipped.
    if (!(urgent && capacity < 2)) {
        const ssize_t n = ::recv(handle, buffer, urgent ? capacity - 1 : capacity, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                *status = 1;
            } else {
                *status = -1;
                state_ = Failed;
            }
        } else {
            *status = n == 0 ? 0 : 1;
            count = uint32_t(n);
        }
        // At the end of the stream or after an error there is no point in asking for an urgent
        // byte.
        if (*status != 1 || !urgent) return count;
    } else {
        *status = 1;
    }
    *urgent = false;
    const ssize_t n = ::recv(handle, buffer + count, 1, MSG_OOB);
    if (n < 0) {
        // No urgent byte here (yet): what was read stands.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINVAL || errno == EINTR)
            return count;
        *status = -1;
        state_ = Failed;
        return count;
    }
    if (n == 0) {
        *status = 0;
        return count;
    }
    *urgent = true;
    return count + 1;
}

uint32_t tarvex_tcp_socket::send(const uint8_t* data, uint32_t length, bool urgent, int* status) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it SIGPIPE
    // could end the whole program. The host may take fewer bytes than offered, and the caller has
    // to keep the rest.
    const ssize_t n = ::send(handle, data, length, MSG_NOSIGNAL | (urgent ? MSG_OOB : 0));
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            *status = 1;
            // Makes prepareEvents wait for POLLOUT. Otherwise the write would be tried again at
            // once and the loop would spin on a full buffer.
            sendBlocked = true;
        } else {
            *status = -1;
            state_ = Failed;
        }
        return 0;
    }
    *status = 1;
    return uint32_t(n);
}

// Closes only the sending direction, so the peer sees the end of the stream while its own data can
// still be received.
void tarvex_tcp_socket::shutdownSend() {
    if (handle < 0 || ::shutdown(handle, SHUT_WR) != 0) state_ = Failed;
}

void tarvex_tcp_socket::prepareEvents(std::vector<pollfd>& w) {
    slot = -1;
    pending = 0;
    if (!receiver || handle < 0) return;
    const bool read = receiver->wantsRead(), write = receiver->wantsWrite();
    short events = 0;
    // The end of a connect shows as writability, so this is asked for whether or not the receiver
    // wants to write.
    if (state_ == Connecting) events |= POLLOUT;
    if (read) events |= POLLIN | POLLPRI;
    if (write) {
        if (sendBlocked) {
            events |= POLLOUT;
        } else {
            // The write is tried at once, after a wait that does not wait.
            world->timeout = 0;
        }
    }
    // A socket that only wants to write and is not blocked gets no slot. It is served all the
    // same, since dispatchEvent needs no pending bit for such a write.
    if (events) {
        slot = int32_t(w.size());
        w.push_back({handle, events, 0});
    }
    world->lowerTimeout(receiver);
}

bool tarvex_tcp_socket::dispatchEvent() {
    if (!receiver) return false;
    const bool read = receiver->wantsRead(), write = receiver->wantsWrite();
    uint64_t at = 0;
    const bool deadline = receiver->nextDeadline(at);
    // The host reports these two whether or not they were asked for.
    const short broken = POLLERR | POLLHUP;
    if (state_ == Connecting && (pending & (POLLOUT | broken))) {
        int error = 0;
        socklen_t n = sizeof error;
        // SO_ERROR holds the outcome of the connect, 0 for success, and reading it clears it.
        if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &n) != 0) error = errno;
        state_ = connectOutcome(error);
        // The wait for this connect is over, so a result that still reads as in progress counts as
        // a failure and onConnect finds a final state.
        if (state_ == Connecting) state_ = Failed;
        // The error bits go as well, or the same failed connect would be served a second time as a
        // readable event.
        pending &= short(~(POLLOUT | broken));
        receiver->onConnect(error);
        return true;
    }
    if (read) {
        if (pending & POLLPRI) {
            pending &= short(~POLLPRI);
            receiver->onReadable(true);
            return true;
        }
        // A broken connection counts as readable, so that the receiver's next read meets the end
        // of the stream or the error.
        if (pending & (POLLIN | broken)) {
            pending &= short(~(POLLIN | broken));
            receiver->onReadable(false);
            return true;
        }
    }
    // A broken connection also ends the blocked state, since the next send then returns the error
    // where otherwise the socket would wait for room that never comes.
    if (sendBlocked && (pending & (POLLOUT | broken))) sendBlocked = false;
    // Served again and again while the receiver wants to write and the host takes the data; a send
    // that blocks sets sendBlocked and ends the run.
    if (write && !sendBlocked) {
        pending &= short(~POLLOUT);
        receiver->onWritable();
        return true;
    }
    if (deadline && at <= world->nowMs) {
        receiver->onDeadline();
        return true;
    }
    return false;
}

// ---- the world ----

uint64_t UserNetWorld::clockMs() {
    // The monotonic clock does not jump when the host's date is changed, so deadlines keep their
    // distance.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

UserNetWorld::UserNetWorld(UserNet* owner) : owner(owner), start(clockMs()) {
    QNEnvironmentVariables::try_get_env("TARVEX_USERNET_DUMP", dumpFilter);
}

// Each destructor unlinks its socket, so deleting the head moves the list on until it is empty. No
// receiver is told, which is why the stack has to be gone by now.
UserNetWorld::~UserNetWorld() {
    while (tcpSockets) delete tcpSockets;
    while (udpSockets) delete udpSockets;
    for (const ListenerRecord& l : listeners) {
        // The record goes before the close, because the host may give the same descriptor number
        // to the next socket opened.
        OwnListeners::remove(l.handle);
        ::close(l.handle);
    }
}

UserNetProxy::host_tcp_socket* UserNetWorld::createTcpSocket(
    uint32_t address, uint32_t port, UserNetProxy::socket_callback_receiver* receiver,
    int32_t bufferSize) {
    return new tarvex_tcp_socket(this, address, port, receiver, bufferSize);
}

UserNetProxy::host_udp_socket* UserNetWorld::createUdpSocket(
    UserNetProxy::socket_callback_receiver* receiver) {
    return new tarvex_udp_socket(this, receiver, 0);
}

bool UserNetWorld::deliverFrame(const uint8_t* data, uint32_t length) {
    return owner && owner->postToSimulation(data, length);
}

void UserNetWorld::warning(const std::string& text) {
    if (owner) {
        owner->queueWarning(text);
    } else {
        std::cerr << text << std::endl;
    }
}

namespace {

// True when `address` (network order) is one of this host's own: loopback, 0.0.0.0/8 (which
// the host takes as itself) or an address of one of its interfaces.
bool isLocalAddress(uint32_t address) {
    const uint32_t h = ntohl(address);
    if (h >> 24 == 127 || h >> 24 == 0) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool local = false;
    // An interface can come without an address, hence the null test before the family is read. The
    // loop ends at the first match.
    for (const ifaddrs* i = list; i && !local; i = i->ifa_next)
        local = i->ifa_addr && i->ifa_addr->sa_family == AF_INET &&
                reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address;
    freeifaddrs(list);
    return local;
}

}  // namespace

bool UserNetWorld::reachesThisProgram(uint32_t address, uint32_t port, bool stream) {
    // The program's servers are all TCP listeners; a UDP flow hears only its own peers.
    return stream && isLocalAddress(address) && OwnListeners::serves(address, port, true);
}

// Reports directly, for listen, which is called while the network is being configured on the
// simulation thread; warning, used by the running stack, has to queue its text.
void UserNetWorld::configurationWarning(const std::string& text) {
    if (owner) {
        owner->report(tq::Component::Warning, text);
    } else {
        std::cerr << text << std::endl;
    }
}

void UserNetWorld::dump(const uint8_t* data, uint32_t length, const char* label) {
    if (dumpFilter.empty()) return;
    bool selected = false;
    // Compares whole items with the label, so "udpin,udpout" selects both and "udp" neither. After
    // the last item the position lies past the end of the filter, which ends the loop.
    for (size_t at = 0; at <= dumpFilter.size() && !selected;) {
        size_t comma = dumpFilter.find(',', at);
        if (comma == std::string::npos) comma = dumpFilter.size();
        selected = dumpFilter.compare(at, comma - at, label) == 0;
        at = comma + 1;
    }
    if (!selected) return;
    std::string out;
    char piece[32];
    std::snprintf(piece, sizeof piece, "#%llu ", static_cast<unsigned long long>(nowMs));
    out += piece;
    out += label;
    out += ":\n";
    for (uint32_t line = 0; line < length; line += 16) {
        std::snprintf(piece, sizeof piece, "%06x  ", line);
        out += piece;
        // A short last line is filled with blanks, so that its text column stays in place.
        for (uint32_t i = line; i < line + 16; ++i) {
            if (i < length) {
                std::snprintf(piece, sizeof piece, " %02x", data[i]);
                out += piece;
            } else {
                out += "   ";
            }
        }
        out += " | ";
        for (uint32_t i = line; i < line + 16 && i < length; ++i)
            out += std::isprint(data[i]) ? char(data[i]) : '.';
        out += " |\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void UserNetWorld::lowerTimeout(UserNetProxy::socket_callback_receiver* receiver) {
    // The timeout is only ever lowered, so once each socket has been asked it is the time to the
    // nearest deadline: 1250 with nowMs at 1000 allows a wait of 250.
    uint64_t at = 0;
    // A deadline already due does not shorten the wait; the pass serves it after.
    if (receiver->nextDeadline(at) && at > nowMs && at - nowMs < timeout) timeout = at - nowMs;
}

bool UserNetWorld::poll(int wakeEvent) {
    timeout = kNoTimeout;
    waits.clear();
    // The wake event must come first, as its result is read from waits[0] below. Everything else
    // remembers its own index in slot.
    waits.push_back({wakeEvent, POLLIN, 0});
    for (tarvex_tcp_socket* s = tcpSockets; s; s = s->next) s->prepareEvents(waits);
    for (tarvex_udp_socket* s = udpSockets; s; s = s->next) s->prepareEvents(waits);
    for (ListenerRecord& l : listeners) {
        l.slot = int32_t(waits.size());
        waits.push_back({l.handle, POLLIN, 0});
    }

    // A timeout of -1 waits until something happens; one that does not fit an int is cut to
    // INT_MAX, after which the next pass waits again.
    const int limit = timeout == kNoTimeout         ? -1
                      : timeout > uint64_t(INT_MAX) ? INT_MAX
                                                    : int(timeout);
    const int ready = ::poll(waits.data(), waits.size(), limit);
    // A wait that ran its full time moves nowMs on by exactly that time, so the deadline it was
    // meant for is due even if the clock, rounded to milliseconds, reads a little less. In the
    // other cases the clock decides, but nowMs never goes back.
    if (ready == 0 && limit >= 0) {
        nowMs += uint64_t(limit);
    } else {
        const uint64_t clock = clockMs() - start;
        if (clock > nowMs) nowMs = clock;
    }
    // Reading sets the event's counter back to 0; otherwise each later wait would return at once.
    if (waits[0].revents & POLLIN) {
        uint64_t count;
        const ssize_t got = ::read(wakeEvent, &count, sizeof count);
        (void)got;
    }
    // prepareEvents has cleared pending, so after a timeout or a failed wait there is nothing to
    // copy. Deadlines and unblocked writes are still served below.
    if (ready > 0) {
        for (tarvex_tcp_socket* s = tcpSockets; s; s = s->next)
            if (s->slot >= 0) s->pending = waits[size_t(s->slot)].revents;
        for (tarvex_udp_socket* s = udpSockets; s; s = s->next)
            if (s->slot >= 0) s->pending = waits[size_t(s->slot)].revents;
    }

    // A dispatch may destroy any socket: start again from the head after each one served.
    uint32_t served = 0;
    for (bool again = true; again && served < kDispatchesPerPass;) {
        again = false;
        for (tarvex_tcp_socket* s = tcpSockets; s; s = s->next)
            if (s->dispatchEvent()) {
                again = true;
                ++served;
                break;
            }
    }
    // The count carries on from the TCP loop: the two lists share one allowance, and UDP sockets
    // get what is left of it. Work not reached is found again in the next pass.
    for (bool again = true; again && served < kDispatchesPerPass;) {
        again = false;
        for (tarvex_udp_socket* s = udpSockets; s; s = s->next)
            if (s->dispatchEvent()) {
                again = true;
                ++served;
                break;
            }
    }

    // One connection per listener and pass; the rest are seen again at the next wait.
    if (ready > 0)
        for (size_t i = 0; i < listeners.size(); ++i) {
            const ListenerRecord l = listeners[i];
            // A slot of -1 belongs to a listener added after the wait list was built, so it has no
            // result to look at.
            if (l.slot < 0 || !(waits[size_t(l.slot)].revents & POLLIN)) continue;
            sockaddr_storage peer{};
            socklen_t n = sizeof peer;
            const int accepted = ::accept4(l.handle, reinterpret_cast<sockaddr*>(&peer), &n,
                                           SOCK_NONBLOCK | SOCK_CLOEXEC);
            // The peer may have given up between the wait and this call; the other listeners still
            // get their turn.
            if (accepted < 0) continue;
            if (peer.ss_family != AF_INET || !acceptor) {
                ::close(accepted);
                continue;
            }
            const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&peer);
            // The socket links itself into the world here and is handed to the acceptor. Its own
            // events are first asked for in the next pass.
            auto* socket = new tarvex_tcp_socket(this, accepted);
            acceptor(socket, in->sin_addr.s_addr, ntohs(in->sin_port), l.guestAddress, l.guestPort);
        }
    return true;
}

// Returns the port really bound, in host order, or 0 when there is no listener.
uint32_t UserNetWorld::listen(uint32_t hostAddress, uint32_t hostPort, uint32_t guestAddress,
                              uint32_t guestPort) {
    const int handle = nonBlockingSocket(SOCK_STREAM);
    if (handle < 0) {
        configurationWarning("Unable to create tcp listener socket");
        return 0;
    }
    const int one = 1;
    // Lets the port be bound again soon after an earlier run, while old connections on it are
    // still in TIME_WAIT.
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    char text[22] = {};
    const uint32_t address = htonl(hostAddress);
    std::string addressText;
    if (inet_ntop(AF_INET, &address, text, sizeof text)) {
        addressText = text;
    } else {
        configurationWarning("couldn't convert ip address to string!");
        addressText = "BAD ADDRESS";
    }
    const bool any = addressText == "0.0.0.0";
    uint32_t port = hostPort;
    bool bound = false;
    // Tries the ports upwards from the one asked for: if 8080 is taken, 8081 comes next, until one
    // binds, kBindAttempts are used up or the range ends at 65535. Each failure is reported with
    // the port it concerns.
    for (uint32_t attempt = 0; attempt < kBindAttempts && port <= 65535; ++attempt, ++port) {
        const sockaddr_in at = inetAddress(address, static_cast<uint16_t>(port));
        if (::bind(handle, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
            bound = true;
            break;
        }
        configurationWarning(any ? "Unable to bind to port '" + std::to_string(port) + "'"
                                 : "Unable to bind to '" + addressText + ":" +
                                       std::to_string(port) + "'");
    }
    if (!bound) {
        ::close(handle);
        return 0;
    }
    // The real number is needed because 0 tells the caller that nothing was bound.
    if (port == 0) {
        // The host chose the port.
        sockaddr_in a{};
        socklen_t n = sizeof a;
        if (getsockname(handle, reinterpret_cast<sockaddr*>(&a), &n) == 0) port = ntohs(a.sin_port);
    }
    if (::listen(handle, 5) != 0) {
        configurationWarning(any ? "Failed to launch tcp listener on port '" +
                                       std::to_string(port) + "'"
                                 : "Failed to launch tcp listener on '" + addressText + ":" +
                                       std::to_string(port) + "'");
        ::close(handle);
        return 0;
    }
    // From now on reachesThisProgram can recognise a guest connection that leads back to this
    // listener.
    OwnListeners::add(handle);
    // The guest address is turned into network order here, the order in which the acceptor also
    // gets the peer's address. The slot stays -1 until poll assigns one.
    listeners.push_back({handle, -1, htonl(guestAddress), guestPort});
    return port;
}

}  // namespace smsc
