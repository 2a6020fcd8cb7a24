/*
 * Feeds the guest's Ethernet frames to a user-mode network stack and builds that stack from
 * configuration text. The constructor only stores the text; open parses the options and makes the
 * eventfd, and prepare then builds world and stack from the subnet, the resolver file and the port
 * forwards. After that sendFrame copies frames into the ring and signals the eventfd, while each
 * runOnce waits once, serves the host sockets and empties the ring into the stack. Warnings travel
 * the other way, through a locked queue that simulationWork empties.
 */
#include "devices/network/usernet/UserNet.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "devices/network/HostBridge.h"

namespace smsc {

namespace {

// Leading-number semantics: text that does not start with a number gives 0.
uint32_t portNumber(const std::string& text) {
    // A number above 65535 becomes 65536, for which UserNetWorld::listen tries no bind, so 70000
    // is not cut down to port 4464. A negative one becomes 0, which as a host port lets the host
    // choose.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return v < 0 ? 0 : v > 65535 ? 65536 : static_cast<uint32_t>(v);
}

// Splits "address:port" at the last ':'; without one the address is `fallback` (host order).
bool splitEndpoint(const std::string& text, uint32_t fallback, uint32_t& address, uint32_t& port) {
    // Text without a colon is taken whole as a port, so only an address in front of a colon can
    // fail: ":80" does, as an empty address is not a dotted quad. On failure address and port stay
    // as they were.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        address = fallback;
        port = portNumber(text);
        return true;
    }
    in_addr a{};
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    port = portNumber(text.substr(colon + 1));
    return true;
}

}  // namespace

// Until open parses it, optionList holds the raw options text as its single element.
UserNet::UserNet(tq::SimulationContext* context, HostBridgeComponent* owner, std::string subnet,
                 std::string ports, std::string options, VirtualEthernetPort* port,
                 uint32_t offload)
    : VEPBackend(context, owner, port, offload & ~16u),
      subnetSpecifier(std::move(subnet)),
      portSpecifier(std::move(ports)),
      optionList{std::move(options)} {}

UserNet::~UserNet() {
    // The thread runs the stack: it goes first, then the stack, which owns the world's users.
    stop();
    stack_.reset();
    world_.reset();
    if (wakeEvent >= 0) ::close(wakeEvent);
    guestRing.clear();
}

void UserNet::report(int level, const std::string& text) {
    if (owner) {
        owner->report(level, text);
    } else {
        std::cerr << text << std::endl;
    }
}

void UserNet::queueWarning(const std::string& text) {
    {
        std::lock_guard<std::mutex> hold(warningsLock);
        // Returning without a signal loses nothing, as each warning already in the queue has had
        // its own.
        if (warnings.size() >= kQueuedWarnings) return;
        warnings.push_back(text);
    }
    signalSimulation();
}

void UserNet::simulationWork() {
    std::vector<std::string> now;
    {
        std::lock_guard<std::mutex> hold(warningsLock);
        // The swap empties the queue in one step, so the lock is free again before report runs and
        // the back-end thread does not wait for it.
        now.swap(warnings);
    }
    for (const std::string& text : now) report(tq::Component::Warning, text);
}

bool UserNet::open() {
    const std::string text = optionList.empty() ? std::string() : optionList.front();
    optionList = usernet::parseOptions(text);
    // An eventfd from an earlier open is kept. It is non-blocking because runOnce also reads it
    // after a wait that ran out with nothing to read.
    if (wakeEvent < 0) wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent < 0) {
        report(tq::Component::Error, "Unable to establish inter-thread communication");
        return false;
    }
    return true;
}

// Adds 1 to the eventfd's counter. Several wakes before the next wait merge into one, which is
// enough because runOnce goes on until the ring is empty. If the counter is too full to take the
// 1, the descriptor is readable anyway, so the result can be ignored.
void UserNet::wake() {
    if (wakeEvent < 0) return;
    const uint64_t one = 1;
    const ssize_t written = ::write(wakeEvent, &one, sizeof one);
    (void)written;
}

bool UserNet::sendFrame(const uint8_t* data, uint64_t length, uint32_t* written) {
    // False means that the frame was not taken, because it is too long or the ring has no room;
    // *written is then left alone.
    if (length > kLargestFrame) return false;
    // An empty frame carries nothing: taken and dropped.
    if (length != 0) {
        uint8_t* room = guestRing.reserve(static_cast<uint32_t>(length));
        if (!room) return false;
        std::memcpy(room, data, static_cast<size_t>(length));
        // The commit comes before the wake: woken first, the thread could find the ring empty and
        // go back to waiting with the frame still in it.
        guestRing.commit(static_cast<uint32_t>(length));
        wake();
    }
    if (written) *written = static_cast<uint32_t>(length);
    return true;
}

void UserNet::runOnce() {
    if (!world_ || !stack_ || wakeEvent < 0) {
        // Nothing to serve (never prepared, or open failed): wait for the stop.
        pollfd w{wakeEvent, POLLIN, 0};
        ::poll(&w, wakeEvent >= 0 ? 1 : 0, 100);
        // The read sets the counter back to 0; left standing, it would make the next wait return
        // at once and this branch spin.
        uint64_t count;
        if (wakeEvent >= 0 && ::read(wakeEvent, &count, sizeof count) < 0) count = 0;
        return;
    }
    world_->poll(wakeEvent);
    stack_->ipv4.sweep();
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // The frame's bytes stay in the ring while the stack handles them, so pop comes after input;
    // earlier, sendFrame could write over them. Asking stopping() before each frame keeps a full
    // ring from delaying the stop, and what is left is cleared by the next prepare.
    while (!stopping() && guestRing.peek(data, length)) {
        stack_->ethernet.input(UserNetProxy::PacketReader(data, int32_t(length)));
        guestRing.pop();
    }
}

void UserNet::prepare() {
    stack_.reset();
    world_.reset();
    // forwardPorts appends to this text, so the entries of an earlier run must go first.
    actualPorts.clear();
    configure();
    guestRing.clear();
}

void UserNet::configure() {
    world_ = std::make_unique<UserNetWorld>(this);
    // The stack gets pointers to the world and to optionList, so both have to outlive it.
    stack_ = std::make_unique<UserNetProxy::Stack>(world_.get(), &optionList, offload);
    UserNetProxy::Stack& s = *stack_;
    if (s.ethernet.mtu > 65554) s.ethernet.mtu = 65554;
    // The acceptor holds a reference to the stack. That works because the world calls it only from
    // poll, which runOnce enters only while both exist.
    world_->setAcceptor([&s](tarvex_tcp_socket* socket, uint32_t peerAddress, uint32_t peerPort,
                             uint32_t guestAddress, uint32_t guestPort) {
        s.tcp.accept(socket, peerAddress, peerPort, guestAddress, guestPort);
    });

    usernet::Subnet subnet{};
    if (!usernet::parseSubnet(subnetSpecifier, subnet)) {
        report(tq::Component::Warning, "Unable to parse subnet specifier '" + subnetSpecifier +
                                           "', using default '" + usernet::kDefaultSubnet + "'.");
        usernet::parseSubnet(usernet::kDefaultSubnet, subnet);
    }
    s.ipv4.setNetwork(subnet.network, subnet.prefix);

    const usernet::Resolver resolver = usernet::readResolverFile(resolverFile);
    for (uint32_t server : resolver.servers) s.ipv4.addDnsServer(server);
    for (const std::string& domain : resolver.searchDomains) s.addSearchDomain(domain);

    forwardPorts(subnet.network);
    // Each forward ends in a comma, so the last one is dropped: "8080=80,2222=22," becomes
    // "8080=80,2222=22".
    if (!actualPorts.empty()) actualPorts.pop_back();
}

void UserNet::forwardPorts(uint32_t network) {
    if (portSpecifier.empty()) return;
    std::vector<std::string> items;
    for (size_t at = 0;;) {
        const size_t comma = portSpecifier.find(',', at);
        if (comma == std::string::npos) {
            // A ',' at the very end adds no item.
            if (at < portSpecifier.size()) items.push_back(portSpecifier.substr(at));
            break;
        }
        // An empty item between two commas is kept, and the loop below reports it for its missing
        // '='.
        items.push_back(portSpecifier.substr(at, comma - at));
        at = comma + 1;
    }
    for (const std::string& item : items) {
        const size_t equals = item.find('=');
        if (equals == std::string::npos) {
            report(tq::Component::Warning,
                   "Unable to find '=' in port specification '" + item + "'");
            continue;
        }
        const std::string hostPart = item.substr(0, equals);
        const std::string guestPart = item.substr(equals + 1);
        uint32_t hostAddress, hostPort, guestAddress, guestPort;
        // Loopback unless the item names an address: "0.0.0.0:8080=80" asks for every interface.
        if (!splitEndpoint(hostPart, INADDR_LOOPBACK, hostAddress, hostPort)) {
            report(tq::Component::Warning,
                   "Unable to parse IP & Port specification '" + hostPart + "'");
            continue;
        }
        if (!splitEndpoint(guestPart, network + 1, guestAddress, guestPort)) {
            report(tq::Component::Warning,
                   "Unable to parse IP & Port specification '" + guestPart + "'");
            continue;
        }
        const uint32_t bound = world_->listen(hostAddress, hostPort, guestAddress, guestPort);
        // Nothing was bound: this forward is left out and the remaining items still get their
        // turn.
        if (bound == 0) continue;
        // The two differ when an earlier port could not be bound and a later one was, or when port
        // 0 left the choice to the host.
        if (bound != hostPort)
            report(tq::Component::Info, "...binding to port " + std::to_string(bound) + " instead");
        // A forward bound beyond loopback opens the guest's port to other hosts.
        if (hostAddress >> 24 != 127)
            report(tq::Component::Warning,
                   "remote connections are allowed: anyone who can reach port " +
                       std::to_string(bound) + " reaches the guest's port " +
                       std::to_string(guestPort));
        // Records the port really bound with the guest part as written: "8080=80" that ended up on
        // 8081 is listed as "8081=80".
        actualPorts += std::to_string(bound) + "=" + guestPart + ",";
    }
}

}  // namespace smsc
