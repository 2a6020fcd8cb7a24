// The user-mode network stack: the Ethernet layer, ARP, IPv4 with reassembly and
// fragmentation, the UDP layer with its host flows and the DNS relay, and the DHCP server. The
// stack owns every layer; the layers refer to each other by plain pointers set once when the
// stack is built.
//
// Everything here runs on the back end's thread, without locks; a stack is built, configured
// (IPv4::setNetwork, IPv4::addDnsServer, addSearchDomain) and destroyed only while that thread
// is stopped. Addresses are in network order unless a name says otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "devices/network/usernet/Packet.h"
#include "devices/network/usernet/World.h"

namespace UserNetProxy {

class ARP;
class IPv4;
class ICMPv4;
class DhcpServer;
template <class Network>
class UDP;
template <class Network>
class TCP;
class Stack;

using Options = std::vector<std::string>;

enum class AddressClass : int32_t { Outside = 0, Broadcast = 1, Service = 2, Guest = 3 };

class Ethernet {
  public:
    static constexpr uint16_t kIPv4 = 0x0800;
    static constexpr uint16_t kARP = 0x0806;

    explicit Ethernet(real_world_interface* world);
    // One guest frame; a truncated one is dropped, with what the layers did before kept.
    void input(PacketReader reader);
    void output(const uint8_t source[6], const uint8_t destination[6], uint16_t type,
                const uint8_t* payload, uint32_t length);

    real_world_interface* world;
    ARP* arp = nullptr;
    IPv4* ipv4 = nullptr;
    int32_t mtu = 1500;
    uint8_t mac[6] = {0x0a, 0x5c, 0x39, 0xe4, 0xff, 0xff};
};

class ARP {
  public:
    // Beyond it a new address replaces the oldest entry.
    static constexpr size_t kCacheLimit = 1024;

    explicit ARP(real_world_interface* world) : world(world) {}
    void input(PacketReader& reader);
    // IPv4 frames towards `destination`; lost, after an ARP request, when it is not cached.
    void output(uint32_t sender, uint32_t destination, uint16_t type,
                const std::vector<PacketBuffer>& frames);
    void send(uint16_t opcode, uint32_t sender, const uint8_t targetMac[6], uint32_t target);

    bool lookup(uint32_t address, uint8_t mac[6]) const;
    size_t cacheSize() const { return cache.size(); }

    real_world_interface* world;
    Ethernet* ethernet = nullptr;
    IPv4* ipv4 = nullptr;

  private:
    struct Entry {
        uint8_t mac[6];
        uint64_t age;
    };
    void remember(uint32_t address, const uint8_t mac[6]);

    std::map<uint32_t, Entry> cache;
    uint64_t nextAge = 0;
};

// One datagram being put together: a byte of presence per data byte.
struct FragmentBuffer {
    uint8_t data[65536];
    uint8_t presence[65536] = {};
    uint32_t totalLength = 65537;
    uint64_t deadline = ~uint64_t(0);
    uint64_t order = 0;
};

class IPv4 {
  public:
    // Beyond it a new datagram identity gives up the oldest reassembly.
    static constexpr size_t kReassemblyLimit = 16;
    static constexpr uint8_t kICMP = 1;
    static constexpr uint8_t kTCP = 6;
    static constexpr uint8_t kUDP = 17;

    IPv4(real_world_interface* world, const Options* options) : world(world), options(options) {}
    ~IPv4();
    IPv4(const IPv4&) = delete;
    IPv4& operator=(const IPv4&) = delete;

    // The address plan; the network in host order, a prefix of 1 to 29.
    void setNetwork(uint32_t network, int32_t prefix);
    // False (and nothing added) when its virtual address would fall into the DHCP pool.
    bool addDnsServer(uint32_t address);
    AddressClass classify(uint32_t address) const;

    void input(PacketReader& reader);
    void output(uint32_t source, uint32_t destination, uint8_t protocol,
                const PacketBuffer& payload, bool mayFragment);
    // Gives up reassemblies whose time is over.
    void sweep();
    // True (with a warning the first time) when guest traffic to `address` would reach the
    // host's loopback and the options do not allow it.
    bool refusesHostLoopback(uint32_t address);
    // True (with a warning the first time) when guest traffic to address:port would reach one
    // of this program's own sockets: its debug servers, terminals and forwarded ports.
    bool refusesOwnEndpoint(uint32_t address, uint32_t port, bool stream);

    uint32_t gatewayAddress() const { return gateway; }
    uint32_t hostAliasAddress() const { return hostAlias; }
    uint32_t netmaskAddress() const { return networkOrder(netmask); }
    uint32_t broadcastAddress() const { return networkOrder(broadcast); }
    uint32_t networkAddress() const { return networkOrder(network); }
    uint32_t subnetSize() const { return size; }
    uint32_t serviceFloor() const { return floor; }
    const std::vector<uint32_t>& dnsServers() const { return hostDns; }
    const std::vector<uint32_t>& virtualDnsAddresses() const { return virtualDns; }
    size_t reassemblies() const { return fragments.size(); }
    uint16_t nextIdentification() const { return static_cast<uint16_t>(identification); }
    void setNextIdentification(uint16_t id) { identification = id; }

    real_world_interface* world;
    const Options* options;
    Ethernet* ethernet = nullptr;
    ARP* arp = nullptr;
    UDP<IPv4>* udp = nullptr;
    DhcpServer* dhcp = nullptr;
    ICMPv4* icmp = nullptr;
    TCP<IPv4>* tcp = nullptr;

  private:
    struct Key {
        uint32_t source, destination, identification;
        bool operator<(const Key& o) const {
            if (source != o.source) return source < o.source;
            if (destination != o.destination) return destination < o.destination;
            return identification < o.identification;
        }
    };
    // The whole datagram in `whole` and the reader on its payload when `key` completes.
    bool reassemble(const Key& key, PacketReader& reader, uint16_t flags, uint8_t ttl,
                    const uint8_t* header, uint32_t headerLength,
                    std::unique_ptr<uint8_t[]>& whole);

    uint32_t identification = 0;
    std::map<Key, std::unique_ptr<FragmentBuffer>> fragments;
    uint64_t fragmentOrder = 0;
    uint32_t network = 0, broadcast = 0, size = 0, netmask = 0, floor = 0;
    uint32_t gateway = 0, hostAlias = 0;
    uint32_t poolLast = 0;
    bool loopbackRefused = false;
    bool ownEndpointRefused = false;
    std::vector<uint32_t> hostDns;
    std::vector<uint32_t> virtualDns;
};

// Echo answers for the stack's own addresses and the stack's three error messages. Echo is
// never relayed to the host.
class ICMPv4 {
  public:
    enum Kind : int32_t { TimeExceeded = 0, HostUnreachable = 1, ProtocolUnreachable = 2 };

    explicit ICMPv4(real_world_interface* world) : world(world) {}
    void input(PacketReader& reader, uint32_t source, uint32_t destination,
               const DatagramQuote& quote);
    // To the quoted datagram's source; nothing for a quoted ICMP message other than an echo
    // request, or a quote without a source address.
    void sendError(Kind kind, const DatagramQuote& quote, uint32_t source);
    // Stores the checksum and sends.
    void output(PacketBuffer& message, uint32_t source, uint32_t destination);

    real_world_interface* world;
    IPv4* ipv4 = nullptr;
};

template <class Network>
class UDP {
  public:
    // A new guest address and port beyond them takes the place of the least recently used flow.
    static constexpr size_t kFlowLimit = 256;
    // The destinations a flow remembers: datagrams from other addresses are not the guest's.
    static constexpr size_t kPeerLimit = 16;
    static constexpr uint64_t kFlowIdleMs = 300000;

    // One guest address and port relayed through one host socket.
    class connection : public socket_callback_receiver {
      public:
        connection(UDP* layer, uint32_t guestAddress, uint32_t guestPort, bool dns);
        ~connection() override;
        void onConnect(int) override {}
        void onReadable(bool urgent) override;
        void onWritable() override {}
        void onDeadline() override { delete this; }
        bool wantsRead() override { return true; }
        bool wantsWrite() override { return false; }
        bool nextDeadline(uint64_t& at) override {
            at = lastActivity + kFlowIdleMs;
            return true;
        }

        // True when the guest sent to address:port through this flow.
        bool sentTo(uint32_t address, uint32_t port) const;
        void remember(uint32_t address, uint32_t port);
        // True when datagrams from `address` are replies: the guest sent to it.
        bool repliesFrom(uint32_t address) const;

        UDP* layer;
        uint32_t guestAddress;
        uint32_t guestPort;
        bool dns;
        host_udp_socket* socket;
        uint64_t lastActivity;
        // The layer's use count at the flow's last datagram either way: the least recent gives
        // way first.
        uint64_t lastUse = 0;
        // Oldest first; the oldest gives way beyond kPeerLimit.
        std::vector<std::pair<uint32_t, uint32_t>> peers;
    };

    UDP(real_world_interface* world, bool fragmentationOff);
    ~UDP();
    UDP(const UDP&) = delete;
    UDP& operator=(const UDP&) = delete;

    void input(PacketReader& reader, uint32_t source, uint32_t destination);
    void output(uint32_t source, uint32_t destination, uint32_t sourcePort,
                uint32_t destinationPort, const uint8_t* data, uint32_t length);
    size_t flowCount() const { return flows.size(); }

    real_world_interface* world;
    Network* ipv4 = nullptr;
    bool fragmentationOff;
    DhcpServer* dhcp = nullptr;

  private:
    void relay(uint32_t source, uint32_t sourcePort, uint32_t destination, uint32_t destinationPort,
               bool dns, PacketReader& payload);

    // Makes room for a new flow by ending the least recently used one (one warning a run).
    void dropLeastRecentFlow();

    std::map<uint64_t, connection*> flows;
    std::unique_ptr<uint8_t[]> hostDatagram;
    bool flowTableFullWarned = false;
    uint64_t uses = 0;
};

// The guest's TCP connections, each carried on by a host TCP socket.
template <class Network>
class TCP {
  public:
    static constexpr size_t kConnectionLimit = 512;
    enum Flags : uint16_t {
        FIN = 0x01,
        SYN = 0x02,
        RST = 0x04,
        PSH = 0x08,
        ACK = 0x10,
        URG = 0x20
    };

    class connection;

    // The flags come from the offload word: bit 0 a larger buffer from the guest, bit 2 large
    // segments towards it.
    TCP(real_world_interface* world, bool largeIncoming, bool largeSegments);
    ~TCP();
    TCP(const TCP&) = delete;
    TCP& operator=(const TCP&) = delete;

    void input(PacketReader& reader, uint32_t source, uint32_t destination,
               const DatagramQuote& quote);
    void output(uint32_t source, uint32_t destination, uint32_t sourcePort,
                uint32_t destinationPort, uint32_t sequence, uint32_t acknowledgement,
                uint16_t flags, uint32_t window, uint32_t urgentPointer, const uint8_t* data,
                uint32_t length, uint32_t windowShift);
    void sendReset(uint32_t source, uint32_t destination, uint32_t sourcePort,
                   uint32_t destinationPort, uint16_t flags, uint32_t sequence,
                   uint32_t acknowledgement);
    // A connection accepted on a forwarded port (the peer as the guest sees it); the socket is
    // the connection's from here on, or closed when no connection can be had.
    void accept(host_tcp_socket* socket, uint32_t peerAddress, uint32_t peerPort,
                uint32_t guestAddress, uint32_t guestPort);

    size_t connectionCount() const { return table.size(); }
    connection* find(uint32_t guest, uint32_t remote, uint32_t guestPort, uint32_t remotePort);

    real_world_interface* world;
    Network* ipv4 = nullptr;
    ICMPv4* icmp = nullptr;
    const Options* options = nullptr;
    bool largeIncoming;
    bool largeSegments;

  private:
    friend class connection;
    struct Key {
        uint32_t guest, remote, guestPort, remotePort;
        bool operator<(const Key& o) const;
    };
    // Room for one more: false when the table is full of connections that are not lingering
    // (one warning a run).
    bool makeRoom();

    std::map<Key, connection*> table;
    bool tableFullWarned = false;
    std::mt19937 random;
};

class DhcpServer {
  public:
    // A REQUEST for a new lease beyond them is refused.
    static constexpr size_t kLeaseLimit = 1024;
    static constexpr uint64_t kLeaseMs = 86400000;

    struct Lease {
        uint8_t mac[6];
        uint64_t expiry;
    };

    explicit DhcpServer(real_world_interface* world) : world(world) {}
    void setPool(uint32_t first, uint32_t count) {
        poolFirst = first;
        poolSize = count;
    }
    void handleRequest(PacketReader& reader);
    void sendReply(uint8_t type, const uint8_t xid[4], const uint8_t chaddr[6], uint32_t bits,
                   uint32_t destination, uint32_t giaddr, uint32_t yiaddr);

    const std::map<uint32_t, Lease>& leaseTable() const { return leases; }

    real_world_interface* world;
    IPv4* ipv4 = nullptr;
    UDP<IPv4>* udp = nullptr;
    Stack* stack = nullptr;

  private:
    void appendDomainSearch(PacketBuffer& out) const;

    std::map<uint32_t, Lease> leases;
    uint32_t poolFirst = 0;  // host order
    uint32_t poolSize = 0;
};

class Stack {
  public:
    // The offload word's bit 3 turns UDP fragmentation off; "net.host_loopback" "on" among
    // the options lets guest datagrams reach the host's loopback addresses.
    Stack(real_world_interface* world, const Options* options, uint32_t offload);
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    void addSearchDomain(const std::string& name) { searchDomains.push_back(name); }

    real_world_interface* world;
    Ethernet ethernet;
    ARP arp;
    IPv4 ipv4;
    ICMPv4 icmp;
    TCP<IPv4> tcp;
    UDP<IPv4> udp;
    DhcpServer dhcp;
    std::vector<std::string> searchDomains;
};

// The value of `key` in a flat key, value list; null when absent.
const std::string* findOption(const Options* options, const std::string& key);

}  // namespace UserNetProxy
