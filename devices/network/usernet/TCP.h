// One proxied TCP connection: toward the guest the stack plays the remote end of a TCP
// connection; toward the outside a host socket carries the byte stream. Runs on the back end's
// thread; it may destroy itself inside any of its operations, so a caller never touches it
// after a false return.
#pragma once

#include <vector>

#include "devices/network/usernet/Stack.h"

namespace UserNetProxy {

template <class Network>
class TCP<Network>::connection : public socket_callback_receiver {
  public:
    connection(TCP* layer, uint32_t guestAddress, uint32_t remoteAddress, uint32_t guestPort,
               uint32_t remotePort);
    ~connection() override;

    void onConnect(int error) override;
    void onReadable(bool urgent) override;
    void onWritable() override;
    void onDeadline() override;
    bool wantsRead() override;
    bool wantsWrite() override { return pushPending; }
    bool nextDeadline(uint64_t& at) override;

    // One segment from the guest; false when the connection has destroyed itself.
    bool input(uint16_t flags, uint32_t sequence, uint32_t acknowledgement, uint32_t urgentPoint,
               uint32_t window, uint32_t guestMss, uint32_t guestShift, PacketReader& payload,
               const DatagramQuote& quote);
    // The send step: bit 1 a retransmission, bit 2 a window probe. False when destroyed.
    bool output(uint32_t bits);
    void transmit(uint32_t sequence, uint32_t acknowledgement, uint16_t flags, const uint8_t* data,
                  uint32_t length);
    void checkClosed();
    void readOptions(const Options* options);

    TCP* layer;
    uint32_t guestAddress, remoteAddress, guestPort, remotePort;
    host_tcp_socket* socket = nullptr;
    DatagramQuote quote;

    std::vector<uint8_t> outgoing;
    uint32_t outgoingLimit = 0;
    uint32_t sendBase = 0;
    uint32_t urgentMark = 0;
    bool established = false, hostEnded = false, finAcknowledged = false;
    uint32_t sendWindow = 4;
    uint32_t guestMss = 536;
    uint32_t segmentSize = 536;
    uint32_t ownShift = 0;
    uint32_t buffered = 0, highestSent = 0, inFlight = 0;

    std::vector<uint8_t> incoming;
    uint32_t incomingLimit = 0;
    uint32_t lastAcknowledged = 0, receiveBase = 0, received = 0, urgentCount = 0;
    uint32_t advertisedWindow = 0;
    bool synReceived = false, finReceived = false, finForwarded = false;
    uint32_t guestShift = 0;

    bool retransmitting = false;
    uint64_t lastTransmission = 0;
    int32_t retransmissions = 0;
    bool recovering = false;
    uint32_t inFlightLimit = 0;
    bool delayedAck = true, ackPending = false;
    uint64_t ackDeadline = 0, ackDelay = 18;
    bool pushPending = false;
    uint64_t forwardDeadline = 0, forwardWait = 8;
    bool lingering = false;
    uint64_t lingerDeadline = 0, probeDeadline = 0;

  private:
    void growOutgoing();
    bool sendMore() const;
    void destroy() { delete this; }
};

// A size: a decimal number and an optional "k", "m" or "g"; 0 when unusable.
uint32_t parseSize(const std::string& text);

}  // namespace UserNetProxy
