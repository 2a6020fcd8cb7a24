// The real host as the user-mode network stack sees it: host UDP sockets, world time, the
// packet dump and one wait over every host socket and the back end's wake descriptor. Also the
// listeners of forwarded host ports.
//
// Everything runs on the back end's thread except construction, listen and destruction, which
// run on the simulation thread while that thread is stopped.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/network/usernet/World.h"

namespace smsc {

class UserNet;
class UserNetWorld;

class tarvex_tcp_socket : public UserNetProxy::host_tcp_socket {
  public:
    // Bounds the buffer sizes a guest's window asks for.
    static constexpr int32_t kLargestBuffer = 4 << 20;

    // Outgoing: connects to address:port (network order, host order).
    tarvex_tcp_socket(UserNetWorld* world, uint32_t address, uint32_t port,
                      UserNetProxy::socket_callback_receiver* receiver, int32_t bufferSize);
    // Accepted: connected, the receiver set later.
    tarvex_tcp_socket(UserNetWorld* world, int acceptedHandle);
    ~tarvex_tcp_socket() override;

    State state() override { return state_; }
    uint32_t receive(uint8_t* buffer, uint32_t capacity, bool* urgent, int* status) override;
    uint32_t send(const uint8_t* data, uint32_t length, bool urgent, int* status) override;
    void shutdownSend() override;

    void setReceiver(UserNetProxy::socket_callback_receiver* r) override { receiver = r; }

  private:
    friend class UserNetWorld;
    void link();
    void prepareEvents(std::vector<pollfd>& waits);
    bool dispatchEvent();

    UserNetWorld* world;
    tarvex_tcp_socket* previous = nullptr;
    tarvex_tcp_socket* next = nullptr;
    State state_ = Failed;
    UserNetProxy::socket_callback_receiver* receiver = nullptr;
    int handle = -1;
    int32_t slot = -1;
    short pending = 0;
    bool sendBlocked = false;
    bool linked = false;
};

class tarvex_udp_socket : public UserNetProxy::host_udp_socket {
  public:
    // Bound to 0.0.0.0 and `port`; one that cannot be made or bound stays silent.
    tarvex_udp_socket(UserNetWorld* world, UserNetProxy::socket_callback_receiver* receiver,
                      uint16_t port);
    ~tarvex_udp_socket() override;
    void sendTo(uint32_t address, uint32_t port, const uint8_t* data, uint32_t length) override;
    uint32_t receiveFrom(uint32_t& address, uint32_t& port, uint8_t* buffer,
                         uint32_t capacity) override;

    // The host port, for tests; 0 when there is no socket.
    uint16_t localPort() const;

  private:
    friend class UserNetWorld;
    void prepareEvents(std::vector<pollfd>& waits);
    bool dispatchEvent();

    UserNetWorld* world;
    tarvex_udp_socket* previous = nullptr;
    tarvex_udp_socket* next = nullptr;
    UserNetProxy::socket_callback_receiver* receiver;
    int handle = -1;
    int32_t slot = -1;    // in this pass's waits; -1: not waited on
    short pending = 0;    // what the wait reported, less what was served
    bool stale = false;   // served since the wait: ask the socket again before trusting it
    uint32_t served = 0;  // reads in this pass
};

class UserNetWorld : public UserNetProxy::real_world_interface {
  public:
    static constexpr uint64_t kNoTimeout = ~uint64_t(0);
    // Datagrams read from one socket in one pass; the rest wait for the next.
    static constexpr uint32_t kReadsPerPass = 64;
    static constexpr uint32_t kBindAttempts = 100;

    // `owner` may be null (tests): frames are then lost and warnings go to standard error.
    explicit UserNetWorld(UserNet* owner);
    ~UserNetWorld() override;
    UserNetWorld(const UserNetWorld&) = delete;
    UserNetWorld& operator=(const UserNetWorld&) = delete;

    UserNetProxy::host_tcp_socket* createTcpSocket(uint32_t address, uint32_t port,
                                                   UserNetProxy::socket_callback_receiver* receiver,
                                                   int32_t bufferSize) override;
    UserNetProxy::host_udp_socket* createUdpSocket(
        UserNetProxy::socket_callback_receiver* receiver) override;
    uint64_t now() override { return nowMs; }
    bool deliverFrame(const uint8_t* data, uint32_t length) override;
    void dump(const uint8_t* data, uint32_t length, const char* label) override;
    void warning(const std::string& text) override;
    bool reachesThisProgram(uint32_t address, uint32_t port, bool stream) override;

    // One pass: waits for a host socket, a due deadline or the wake descriptor, then serves
    // the sockets. Always true.
    bool poll(int wakeEvent);

    // A listener for a forwarded port on hostAddress (host order), moving up from hostPort
    // while ports are taken; the port bound, or 0 with warnings written.
    uint32_t listen(uint32_t hostAddress, uint32_t hostPort, uint32_t guestAddress,
                    uint32_t guestPort);

    void setDumpFilter(const std::string& filter) { dumpFilter = filter; }

    // Takes a connection accepted on a forwarded port: the socket, the peer's address (network
    // order) and port, the listener's guest address (network order) and port. Set by the back
    // end; without one, accepted connections are closed.
    using Acceptor =
        std::function<void(tarvex_tcp_socket* socket, uint32_t peerAddress, uint32_t peerPort,
                           uint32_t guestAddress, uint32_t guestPort)>;
    void setAcceptor(Acceptor a) { acceptor = std::move(a); }
    // Events served in one pass at most: a receiver that never settles cannot hold the thread.
    static constexpr uint32_t kDispatchesPerPass = 100000;

  private:
    friend class tarvex_udp_socket;
    friend class tarvex_tcp_socket;
    struct ListenerRecord {
        int handle;
        int32_t slot;
        uint32_t guestAddress;  // network order
        uint32_t guestPort;
    };
    // On the simulation thread, at once.
    void configurationWarning(const std::string& text);
    void lowerTimeout(UserNetProxy::socket_callback_receiver* receiver);
    static uint64_t clockMs();

    UserNet* owner;
    uint64_t timeout = kNoTimeout;
    std::string dumpFilter;
    std::vector<ListenerRecord> listeners;
    tarvex_udp_socket* udpSockets = nullptr;
    tarvex_tcp_socket* tcpSockets = nullptr;
    Acceptor acceptor;
    uint64_t start;
    uint64_t nowMs = 0;
    std::vector<pollfd> waits;
};

}  // namespace smsc
