// What the user-mode network stack needs of the real host, as interfaces: sockets, time, the
// hand-back of frames and the packet dump (real_world_interface), host UDP sockets, and the
// receivers through which the host sockets call back into the stack's flows.
//
// Everything here runs on the back end's thread. A receiver owns its host socket.
#pragma once

#include <cstdint>
#include <string>

namespace UserNetProxy {

class socket_callback_receiver {
  public:
    virtual ~socket_callback_receiver() = default;
    // A connect attempt of the receiver's socket has finished (0: success).
    virtual void onConnect(int error) = 0;
    virtual void onReadable(bool urgent) = 0;
    virtual void onWritable() = 0;
    // The receiver's deadline has passed; the receiver may destroy itself.
    virtual void onDeadline() = 0;
    virtual bool wantsRead() = 0;
    virtual bool wantsWrite() = 0;
    // False when there is no deadline; otherwise its world time in `at`.
    virtual bool nextDeadline(uint64_t& at) = 0;
};

class host_tcp_socket {
  public:
    enum State : int32_t {
        Connecting = 0,
        Connected = 1,
        Refused = 2,
        Unreachable = 3,
        TimedOut = 4,
        Failed = 5
    };
    virtual ~host_tcp_socket() = default;
    virtual State state() = 0;
    // Up to `capacity` bytes; with `urgent` given, one byte is kept for a pending urgent byte,
    // read after the others (*urgent tells). Status 1: data or none yet, 0: end of stream,
    // -1: error (the state becomes Failed).
    virtual uint32_t receive(uint8_t* buffer, uint32_t capacity, bool* urgent, int* status) = 0;
    // Bytes taken; status as for receive (a send that would block takes 0 with status 1).
    virtual uint32_t send(const uint8_t* data, uint32_t length, bool urgent, int* status) = 0;
    virtual void shutdownSend() = 0;
    // For an accepted socket, whose connection is made after it.
    virtual void setReceiver(socket_callback_receiver* receiver) = 0;
};

class host_udp_socket {
  public:
    virtual ~host_udp_socket() = default;
    // One datagram; a datagram the host refuses is lost. Address in network order.
    virtual void sendTo(uint32_t address, uint32_t port, const uint8_t* data, uint32_t length) = 0;
    // One datagram into the buffer; 0 when none (or an error, or a sender that is not IPv4).
    virtual uint32_t receiveFrom(uint32_t& address, uint32_t& port, uint8_t* buffer,
                                 uint32_t capacity) = 0;
};

class real_world_interface {
  public:
    virtual ~real_world_interface() = default;
    // A socket connecting to address (network order) and port; one that cannot be made is
    // Failed. The buffer size sets the socket's send and receive buffers.
    virtual host_tcp_socket* createTcpSocket(uint32_t address, uint32_t port,
                                             socket_callback_receiver* receiver,
                                             int32_t bufferSize) = 0;
    // A socket bound to an ephemeral port; one that could not be made sends nothing.
    virtual host_udp_socket* createUdpSocket(socket_callback_receiver* receiver) = 0;
    // World time in milliseconds since the world was made.
    virtual uint64_t now() = 0;
    // One frame for the simulation; false when it was lost.
    virtual bool deliverFrame(const uint8_t* data, uint32_t length) = 0;
    virtual void dump(const uint8_t* data, uint32_t length, const char* label) = 0;
    // A warning for the user, shown on the simulation thread.
    virtual void warning(const std::string& text) = 0;
    // True when address:port (network order, host order) is served by this program itself: a
    // listening TCP socket (`stream`) or a bound UDP socket of its own. The guest never reaches
    // the program's debug servers and terminals, whatever the options.
    virtual bool reachesThisProgram(uint32_t address, uint32_t port, bool stream) {
        (void)address;
        (void)port;
        (void)stream;
        return false;
    }
};

}  // namespace UserNetProxy
