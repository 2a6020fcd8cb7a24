// The UDP layer: guest datagrams relayed through host sockets, one flow per guest address and
// port; DHCP requests to the server; DNS queries to a virtual DNS address relayed to the host
// DNS server behind it.
#include <algorithm>
#include <cstring>

#include "devices/network/usernet/Stack.h"

namespace UserNetProxy {

namespace {

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so a read into a buffer of this
// size never cuts a datagram short.
constexpr uint32_t kHostDatagram = 65536;

// The address fills the upper 32 bits and the port the lower ones, so two guest endpoints share a
// key only if both parts agree: address 1 with port 68 gives 0x100000044.
uint64_t flowKey(uint32_t address, uint32_t port) { return uint64_t(address) << 32 | port; }

}  // namespace

template <class Network>
UDP<Network>::UDP(real_world_interface* world, bool fragmentationOff)
    : world(world), fragmentationOff(fragmentationOff) {}

template <class Network>
UDP<Network>::~UDP() {
    // Each flow takes itself out of the table.
    while (!flows.empty()) delete flows.begin()->second;
}

// The flow enters itself in the layer's table under its guest endpoint, so relay first makes sure
// that the key is free. It is also the receiver of its own host socket, which is how answers reach
// onReadable.
template <class Network>
UDP<Network>::connection::connection(UDP* layer, uint32_t guestAddress, uint32_t guestPort,
                                     bool dns)
    : layer(layer),
      guestAddress(guestAddress),
      guestPort(guestPort),
      dns(dns),
      socket(layer->world->createUdpSocket(this)),
      lastActivity(layer->world->now()) {
    layer->flows[flowKey(guestAddress, guestPort)] = this;
}

template <class Network>
UDP<Network>::connection::~connection() {
    // The entry is found by key, so the guest address and port must not change while the flow
    // lives.
    layer->flows.erase(flowKey(guestAddress, guestPort));
    delete socket;
}

template <class Network>
bool UDP<Network>::connection::sentTo(uint32_t address, uint32_t port) const {
    for (const auto& p : peers)
        if (p.first == address && p.second == port) return true;
    return false;
}

template <class Network>
void UDP<Network>::connection::remember(uint32_t address, uint32_t port) {
    if (sentTo(address, port)) return;
    // At the limit the peer remembered first makes room, even if the guest still sends to it,
    // since sending again does not move it back. Answers from its address are then dropped until
    // the guest's next datagram adds it again, unless another remembered peer has the same
    // address.
    if (peers.size() >= kPeerLimit) peers.erase(peers.begin());
    peers.emplace_back(address, port);
}

template <class Network>
bool UDP<Network>::connection::repliesFrom(uint32_t address) const {
    // By address alone: a server may answer from another port (as file transfer servers do).
    for (const auto& p : peers)
        if (p.first == address) return true;
    return false;
}

template <class Network>
void UDP<Network>::connection::onReadable(bool) {
    // One buffer serves the flows of the whole layer and is made at the first read; its contents
    // last only until the next one.
    if (!layer->hostDatagram) layer->hostDatagram.reset(new uint8_t[kHostDatagram]);
    uint8_t* buffer = layer->hostDatagram.get();
    uint32_t address = 0, port = 0;
    const uint32_t length = socket->receiveFrom(address, port, buffer, kHostDatagram);
    if (length == 0) return;
    // The host socket takes datagrams from anyone; only the peers the guest sent to are
    // answering it.
    if (!repliesFrom(address)) return;
    // The guest asked a virtual address and must see the answer come from there. The two lists run
    // in parallel, so a reply from dnsServers()[1] goes out as from virtualDnsAddresses()[1], the
    // reverse of the lookup in input.
    if (dns) {
        const std::vector<uint32_t>& servers = layer->ipv4->dnsServers();
        const auto found = std::find(servers.begin(), servers.end(), address);
        if (found == servers.end()) return;
        address = layer->ipv4->virtualDnsAddresses()[size_t(found - servers.begin())];
    }
    layer->output(address, guestAddress, port, guestPort, buffer, length);
    lastActivity = layer->world->now();
    // A counter rather than the clock, so that flows used within the same millisecond still have
    // an order for dropLeastRecentFlow.
    lastUse = ++layer->uses;
}

template <class Network>
void UDP<Network>::input(PacketReader& reader, uint32_t source, uint32_t destination) {
    world->dump(reader.position(), uint32_t(reader.remaining()), "udpin");
    // Kept because the checksum covers the header too, which the reads below move past.
    const uint8_t* segment = reader.position();
    const int32_t received = reader.remaining();
    const uint16_t sourcePort = reader.u16();
    const uint16_t destinationPort = reader.u16();
    const uint16_t length = reader.u16();
    const uint16_t checksum = reader.u16();
    // The length field counts the 8 header bytes: a length of 40 means 32 bytes of payload.
    if (length > received || length < 8) return;
    reader.trim(length - 8);
    // In UDP over IPv4 a checksum of 0 means that the sender gave none. Otherwise the sum over an
    // intact datagram, its checksum field included, comes to 0.
    if (checksum != 0 &&
        pseudoHeaderChecksum(source, destination, Network::kUDP, segment, length) != 0)
        return;

    const AddressClass c = ipv4->classify(destination);
    if (c == AddressClass::Outside) {
        // Asked for each outside datagram, also on a flow that exists; the check in relay is made
        // only for a peer that the flow does not remember.
        if (ipv4->refusesHostLoopback(destination)) return;
        relay(source, sourcePort, destination, destinationPort, false, reader);
        return;
    }
    if (sourcePort == 68 && destinationPort == 67 &&
        (c == AddressClass::Broadcast || destination == ipv4->gatewayAddress())) {
        dhcp->handleRequest(reader);
        return;
    }
    if (destinationPort == 53) {
        const std::vector<uint32_t>& virtuals = ipv4->virtualDnsAddresses();
        const auto found = std::find(virtuals.begin(), virtuals.end(), destination);
        if (found != virtuals.end())
            relay(source, sourcePort, ipv4->dnsServers()[size_t(found - virtuals.begin())], 53,
                  true, reader);
    }
}

template <class Network>
void UDP<Network>::relay(uint32_t source, uint32_t sourcePort, uint32_t destination,
                         uint32_t destinationPort, bool dns, PacketReader& payload) {
    connection* flow = nullptr;
    const auto found = flows.find(flowKey(source, sourcePort));
    if (found != flows.end()) flow = found->second;
    // A remembered peer has passed the check before. DNS queries skip it, since their destination
    // comes from the server list and not from the guest. A refusal comes before a flow is made, so
    // it takes no place in the table and pushes no other flow out.
    if (!flow || !flow->sentTo(destination, destinationPort)) {
        if (!dns && ipv4->refusesOwnEndpoint(destination, destinationPort, false)) return;
        if (!flow) {
            if (flows.size() >= kFlowLimit) dropLeastRecentFlow();
            flow = new connection(this, source, sourcePort, dns);
        }
        flow->remember(destination, destinationPort);
    }
    // Read before the call below, because the order in which arguments are evaluated is not fixed
    // and take moves the reader on.
    const int32_t n = payload.remaining();
    flow->socket->sendTo(destination, destinationPort, payload.take(n), uint32_t(n));
    flow->lastActivity = world->now();
    flow->lastUse = ++uses;
}

template <class Network>
void UDP<Network>::dropLeastRecentFlow() {
    auto oldest = flows.begin();
    for (auto i = flows.begin(); i != flows.end(); ++i)
        if (i->second->lastUse < oldest->second->lastUse) oldest = i;
    if (oldest == flows.end()) return;
    if (!flowTableFullWarned) {
        flowTableFullWarned = true;
        world->warning("The user network's " + std::to_string(kFlowLimit) +
                       " UDP flows are all in use: the least recently used one gives way to a "
                       "new one");
    }
    // The flow takes itself out of the table.
    delete oldest->second;
}

template <class Network>
void UDP<Network>::output(uint32_t source, uint32_t destination, uint32_t sourcePort,
                          uint32_t destinationPort, const uint8_t* data, uint32_t length) {
    // What one IPv4 datagram can carry.
    if (length > 65535 - 20 - 8) return;
    PacketBuffer datagram(1608);
    datagram.put16(0, static_cast<uint16_t>(sourcePort));
    datagram.put16(2, static_cast<uint16_t>(destinationPort));
    datagram.put16(4, static_cast<uint16_t>(length + 8));
    // The sum runs over the checksum field as well, so the field must hold 0 until the result
    // replaces it.
    datagram.put16(6, 0);
    datagram.write(8, data, length);
    datagram.put16(6, pseudoHeaderChecksum(source, destination, Network::kUDP, datagram.data(),
                                           datagram.length()));
    world->dump(datagram.data(), datagram.length(), "udpout");
    ipv4->output(source, destination, Network::kUDP, datagram, !fragmentationOff);
}

template class UDP<IPv4>;

}  // namespace UserNetProxy
