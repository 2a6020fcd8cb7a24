// The packet pipe: the controller's frames exchanged with another program over one local TCP
// connection. The packets on the wire (a 4-byte header 'S', kind, 16-bit payload length, then
// the payload, little-endian), the socket they travel on, the reader that assembles them, and
// the packet interface `PktPipe` that the controller's holder selects with the kind "pipe".
//
// The simulation thread owns the socket: it connects, writes and closes it. The reader thread
// only reads it and queues frames in a ring that the simulation thread empties.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "models/ethernet/PktInterface.h"

namespace smsc {

namespace pipe {
constexpr uint8_t kMagic = 0x53;  // 'S'
enum Kind : uint8_t { kClientSetup = 1, kServerWelcome = 2, kData = 3, kGoodbye = 4 };
constexpr uint32_t kHeaderBytes = 4;
// The largest packet the client takes, header included.
constexpr uint32_t kMaxPacket = 2048;
constexpr uint16_t kDefaultPort = 4152;
}  // namespace pipe

// The receive settings the server is told about; sent whole on every change.
struct ClientSetup {
    static constexpr uint32_t kBytes = 28;
    uint32_t version = 1;
    uint32_t size = kBytes;
    uint8_t promiscuous = 0;
    uint8_t receiveEnable = 1;
    uint8_t allMulticast = 0;
    uint8_t multicastTable[8] = {};
    uint8_t mac[6] = {};
    // The wire form: the fields in order, then three zero bytes.
    void encode(uint8_t out[kBytes]) const;
};

struct ClientSetupSizeError {};
struct SocketNotOpenError {};

class InternalPacket {
  public:
    virtual ~InternalPacket();

    // A new array of payloadLength + 4 bytes with the header written.
    void setHeader(uint8_t kind, uint16_t payloadLength);
    void assign(uint32_t length, const uint8_t* source);

    bool isValid() const { return bytes_ && length_ > 0 && bytes_[0] == pipe::kMagic; }
    // 1 to 4, otherwise 0.
    uint8_t kind() const;
    uint16_t payloadLength() const;
    const uint8_t* payload() const { return bytes_.get() + pipe::kHeaderBytes; }
    uint8_t* payload() { return bytes_.get() + pipe::kHeaderBytes; }
    const uint8_t* bytes() const { return bytes_.get(); }
    uint32_t length() const { return length_; }

  private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t length_ = 0;
};

class ClientSetupPacket : public InternalPacket {
  public:
    // ClientSetupSizeError when the record's size field is not 28.
    void set(const ClientSetup& record);
};

class DataPacket : public InternalPacket {
  public:
    DataPacket() = default;
    DataPacket(uint16_t status, uint32_t frameLength, const uint8_t* frame);
    // Only meaningful when hasFrameStatus().
    bool hasFrameStatus() const { return length() >= pipe::kHeaderBytes + 2; }
    uint16_t status() const;
    const uint8_t* frame() const { return payload() + 2; }
    uint32_t frameLength() const { return hasFrameStatus() ? payloadLength() - 2u : 0u; }
};

// One TCP stream. The descriptor is closed once, by close() or the destructor, and marked
// closed; requestStop wakes a receive that waits without closing anything.
class Sock {
  public:
    Sock(std::string host, uint16_t port);
    virtual ~Sock();
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    // Takes over a connected descriptor (made non-blocking here).
    void adopt(int descriptor);
    void setNoDelay();
    // Writes all of it (partial sends are continued); false when the stream failed, or when
    // a peer that stopped reading left it unwritable for a second.
    bool send(const InternalPacket& packet);
    bool sendBytes(const uint8_t* data, uint32_t length);
    void requestStop();
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    // Waits for data, at most a second per look at the stop flag. The bytes received; 0 when
    // the peer closed the stream; -1 on an error or a stop request.
    long receive(uint8_t* buffer, uint32_t size);
    void close();
    bool isOpen() const { return handle_ >= 0; }
    int descriptor() const { return handle_; }
    uint16_t port() const { return port_; }

  protected:
    std::string host_;
    uint16_t port_;
    int handle_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stop_{false};
};

class ClientSock : public Sock {
  public:
    using Sock::Sock;
    // Failures are written on standard error as the pipe's users know them.
    bool connect();
};

// Assembles packets from a stream: the header first, then as many receives as the payload
// takes.
class InternalPacketStream {
  public:
    explicit InternalPacketStream(Sock& socket) : socket(socket) {}
    virtual ~InternalPacketStream();
    // False when the stream ended or the packet is longer than kMaxPacket (each with its line
    // on standard output). The magic is the caller's to check.
    bool readPacket(InternalPacket& packet);

  private:
    bool fill(uint32_t upTo);

    Sock& socket;
    uint32_t received = 0;
    uint8_t buffer[pipe::kMaxPacket] = {};
};

class PktPipe : public PktInterface {
  public:
    static constexpr uint32_t kRingSlots = 128;
    static constexpr uint16_t kMinPort = 1024;
    static constexpr uint16_t kMaxPort = 65535;

    PktPipe(Listener* listener, MsgInterface* messages);
    ~PktPipe() override;

    void setMACAddress(const uint8_t mac[6]) override;
    void setAddressFilter(bool filter, uint8_t rcr) override;
    void setReceiveEnable(bool on) override;
    void setAllMulticast(bool on) override;
    void setMulticastTable(const uint8_t table[8], uint32_t value) override;
    bool init(const std::string& argument, bool promiscuous) override;
    void reset() override { setReceiveEnable(false); }
    bool start() override;
    void stop() override;
    bool send(const uint8_t* data, uint32_t length) override;
    bool hasPacket() override;
    uint32_t nextPacketLength() override;
    ReceivedFrame* takePacket() override;
    void releasePacket(ReceivedFrame* frame) override;
    void reserved(int, int, int) override {}

    // "host:port", "port" or "": host (127.0.0.1 when empty) and port text.
    static void parseAddress(const std::string& argument, std::string& host, std::string& port);
    // The port a text names: digits after leading blanks, 4152 for an empty text, 0 for none.
    static uint32_t parsePort(const std::string& text);

    uint16_t serverPort() const { return port; }
    const ClientSock* connection() const { return socket.get(); }
    const std::string& serverHost() const { return host; }
    // Frames waiting for the controller.
    uint32_t waiting() const;
    // True until stop, or until the server's goodbye or the end of the stream.
    bool readerRunning() const { return readerActive.load(std::memory_order_acquire); }

  private:
    struct Frame : ReceivedFrame {
        std::unique_ptr<uint8_t[]> bytes;
    };

    void sendSetup();
    void readerLoop();
    void queueReceived(const uint8_t* frame, uint32_t length, uint16_t status);
    void discardWaiting();

    std::unique_ptr<ClientSetup> setup;
    Frame* ring[kRingSlots] = {};
    std::atomic<uint32_t> readIndex{0};
    std::atomic<uint32_t> writeIndex{0};
    uint16_t port = 0;
    std::string host;
    std::unique_ptr<ClientSock> socket;
    std::atomic<bool> running{false};
    std::atomic<bool> readerActive{false};
    std::thread reader;
};

}  // namespace smsc
