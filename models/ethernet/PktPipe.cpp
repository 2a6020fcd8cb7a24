/*
 * Exchanges ethernet frames with a server over TCP, using small packets with a 4-byte header.
 * Setters change one ClientSetup record and send it whole; send wraps a frame in a DataPacket and
 * writes it from the calling thread. A reader thread started by start assembles incoming packets
 * and queues their frames in a ring, which hasPacket and takePacket empty on the simulation
 * thread. The ring has one producer and one consumer and relies on its two atomic indices instead
 * of a lock. The order is init, start, then stop, which joins the reader before closing the
 * socket.
 */
#include "models/ethernet/PktPipe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace smsc {

namespace {

// Bounds each poll: a waiting receive looks at the stop flag at least this often, and a send gives
// up after one such wait without room.
constexpr int kWaitMs = 1000;

// Lowest byte first whatever the host's byte order: 28 becomes 1C 00 00 00.
void put32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One flag for the process: the full-ring message is given once.
std::atomic<bool> receiveLostReported{false};

}  // namespace

// Written field by field at fixed offsets, so struct padding and host byte order do not reach the
// wire: 11 bytes of numbers and flags, 8 of table, 6 of address and 3 of zeros make 28.
void ClientSetup::encode(uint8_t out[kBytes]) const {
    put32(out, version);
    put32(out + 4, size);
    out[8] = promiscuous;
    out[9] = receiveEnable;
    out[10] = allMulticast;
    std::memcpy(out + 11, multicastTable, 8);
    std::memcpy(out + 19, mac, 6);
    out[25] = out[26] = out[27] = 0;
}

// ---- packets ----

InternalPacket::~InternalPacket() = default;

// Replaces the array, so it must come before anything is written through payload(), and older
// payload pointers die here. A 28-byte setup gives 32 bytes starting 53 01 1C 00.
void InternalPacket::setHeader(uint8_t kind, uint16_t payloadLength) {
    length_ = uint32_t(payloadLength) + pipe::kHeaderBytes;
    bytes_ = std::make_unique<uint8_t[]>(length_);
    bytes_[0] = pipe::kMagic;
    bytes_[1] = kind;
    bytes_[2] = static_cast<uint8_t>(payloadLength);
    bytes_[3] = static_cast<uint8_t>(payloadLength >> 8);
}

// An empty source still gets an array, but length 0 keeps isValid false.
void InternalPacket::assign(uint32_t length, const uint8_t* source) {
    bytes_ = std::make_unique<uint8_t[]>(length ? length : 1);
    if (length) std::memcpy(bytes_.get(), source, length);
    length_ = length;
}

// Kinds outside the protocol collapse to 0, which readerLoop passes over without ending the
// connection.
uint8_t InternalPacket::kind() const {
    if (!bytes_ || length_ < 2) return 0;
    const uint8_t k = bytes_[1];
    return k >= 1 && k <= 4 ? k : 0;
}

uint16_t InternalPacket::payloadLength() const {
    if (!bytes_ || length_ < pipe::kHeaderBytes) return 0;
    return static_cast<uint16_t>(bytes_[2] | (bytes_[3] << 8));
}

void ClientSetupPacket::set(const ClientSetup& record) {
    // Checked before the header is built, so a refused record leaves the packet as it was.
    if (record.size != ClientSetup::kBytes) throw ClientSetupSizeError();
    setHeader(pipe::kClientSetup, ClientSetup::kBytes);
    record.encode(payload());
}

// The status word sits in front of the frame and counts as payload: a 60-byte frame has payload
// length 62, travels as 66 bytes and starts at offset 6.
DataPacket::DataPacket(uint16_t status, uint32_t frameLength, const uint8_t* frame) {
    setHeader(pipe::kData, static_cast<uint16_t>(frameLength + 2));
    payload()[0] = static_cast<uint8_t>(status);
    payload()[1] = static_cast<uint8_t>(status >> 8);
    if (frameLength) std::memcpy(payload() + 2, frame, frameLength);
}

uint16_t DataPacket::status() const {
    if (!hasFrameStatus()) return 0;
    return static_cast<uint16_t>(payload()[0] | (payload()[1] << 8));
}

// ---- sockets ----

Sock::Sock(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

Sock::~Sock() { close(); }

void Sock::adopt(int descriptor) {
    // ClientSock::connect passes the handle already stored here; without this test the new
    // connection would be closed at once.
    if (descriptor != handle_) close();
    handle_ = descriptor;
    // Non-blocking mode is what lets sendBytes see a full send buffer as EAGAIN and wait with a
    // time limit rather than hang in ::send.
    const int flags = fcntl(handle_, F_GETFL, 0);
    if (flags >= 0) fcntl(handle_, F_SETFL, flags | O_NONBLOCK);
    connected_.store(true, std::memory_order_release);
}

void Sock::setNoDelay() {
    const int on = 1;
    if (setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        std::cerr << "Failed to turn off NAGLE: Error=" << errno << std::endl;
}

bool Sock::send(const InternalPacket& packet) { return sendBytes(packet.bytes(), packet.length()); }

bool Sock::sendBytes(const uint8_t* data, uint32_t length) {
    if (handle_ < 0) return false;
    uint32_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the process. If 40 of 66 bytes are taken, the next round offers the remaining
        // 26.
        const ssize_t n = ::send(handle_, data + done, length - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{handle_, POLLOUT, 0};
            if (poll(&p, 1, kWaitMs) > 0 && !(p.revents & (POLLERR | POLLNVAL))) continue;
        }
        return false;
    }
    return true;
}

void Sock::requestStop() {
    // Set before the shutdown, so a reader woken by it finds the flag. The flag is not cleared
    // again: receive on this object returns -1 from then on.
    stop_.store(true, std::memory_order_release);
    // Wakes a reader that waits in poll; the descriptor stays ours to close.
    if (handle_ >= 0) shutdown(handle_, SHUT_RDWR);
}

long Sock::receive(uint8_t* buffer, uint32_t size) {
    while (!stopRequested()) {
        pollfd p{handle_, POLLIN, 0};
        const int ready = poll(&p, 1, kWaitMs);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Looked at again after the wait, because the shutdown in requestStop also makes the
        // descriptor readable.
        if (stopRequested()) break;
        const ssize_t n = recv(handle_, buffer, size, 0);
        // Readiness from poll is only a hint; a recv that finds nothing goes back to waiting.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
    connected_.store(false, std::memory_order_release);
    return -1;
}

void Sock::close() {
    if (handle_ < 0) return;
    ::close(handle_);
    // Marks the descriptor as gone, so a later close or the destructor does not close a number the
    // system may have reused.
    handle_ = -1;
    connected_.store(false, std::memory_order_release);
}

// Resolves the host to IPv4 and tries the first address found. The socket stays blocking until it
// is connected, so ::connect gives a final result; adopt then makes it non-blocking.
bool ClientSock::connect() {
    connected_.store(false, std::memory_order_release);
    close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    const int status = getaddrinfo(host_.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || !found) {
        std::cerr << "Failed to get address for " << host_ << ". Error=" << status << std::endl;
        return false;
    }
    handle_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle_ < 0) {
        const int error = errno;
        freeaddrinfo(found);
        std::cerr << "Failed to connect to port " << port_ << ". Error=" << error << std::endl;
        return false;
    }
    int result;
    do {
        result = ::connect(handle_, found->ai_addr, found->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    // Saved first, since freeaddrinfo may change errno before the message is printed.
    const int error = errno;
    freeaddrinfo(found);
    if (result != 0) {
        std::cerr << "Failed to connect to port " << port_ << ". Error=" << error << std::endl;
        close();
        return false;
    }
    adopt(handle_);
    return true;
}

// ---- reading packets ----

InternalPacketStream::~InternalPacketStream() = default;

// `upTo` is a total, not an increment: after fill(4), fill(66) asks for 62 more. It never requests
// more than that, so bytes of the next packet stay in the socket and readPacket can start from 0.
bool InternalPacketStream::fill(uint32_t upTo) {
    while (received < upTo) {
        const long n = socket.receive(buffer + received, upTo - received);
        if (n < 1) {
            std::cout << "Connection Closed." << std::endl;
            return false;
        }
        received += static_cast<uint32_t>(n);
    }
    return true;
}

bool InternalPacketStream::readPacket(InternalPacket& packet) {
    received = 0;
    if (!fill(pipe::kHeaderBytes)) return false;
    const uint32_t total = uint32_t(buffer[2] | (buffer[3] << 8)) + pipe::kHeaderBytes;
    // Keeps the second fill inside `buffer`: a payload of 2044 makes exactly 2048 and passes, 2045
    // is refused.
    if (total > pipe::kMaxPacket) {
        std::cout << "Message too long at " << total << ". Only space for " << pipe::kMaxPacket
                  << std::endl;
        return false;
    }
    if (!fill(total)) return false;
    packet.assign(total, buffer);
    return true;
}

// ---- the interface ----

PktPipe::PktPipe(Listener* listener, MsgInterface* messages) : PktInterface(listener, messages) {}

// The reader uses this object and must be joined before the members go; destroying a joinable
// std::thread would terminate the process. With the reader gone, the ring can be emptied without a
// competing producer.
PktPipe::~PktPipe() {
    try {
        stop();
    } catch (...) {
    }
    discardWaiting();
    socket.reset();
}

void PktPipe::sendSetup() {
    // The record exists from start until stop, so settings made outside that span are not sent or
    // kept.
    if (!setup || !socket) return;
    ClientSetupPacket packet;
    packet.set(*setup);
    socket->send(packet);
}

void PktPipe::setMACAddress(const uint8_t mac[6]) {
    if (!setup) return;
    std::memcpy(setup->mac, mac, 6);
    sendSetup();
}

void PktPipe::setAddressFilter(bool filter, uint8_t) {
    if (!setup) return;
    // The sense is inverted: filtering on means promiscuous off.
    setup->promiscuous = filter ? 0 : 1;
    sendSetup();
}

void PktPipe::setReceiveEnable(bool on) {
    if (setup) {
        setup->receiveEnable = on ? 1 : 0;
        sendSetup();
    }
    // Runs for both values and even without a record, so frames queued under the former setting do
    // not reach the controller.
    discardWaiting();
}

void PktPipe::setAllMulticast(bool on) {
    if (!setup) return;
    setup->allMulticast = on ? 1 : 0;
    sendSetup();
}

void PktPipe::setMulticastTable(const uint8_t table[8], uint32_t) {
    if (!setup) return;
    std::memcpy(setup->multicastTable, table, 8);
    sendSetup();
}

// Splits at the first colon: "5000" gives the local host and port 5000, ":5000" the same, and
// "box:" leaves the port text empty, which parsePort turns into the default.
void PktPipe::parseAddress(const std::string& argument, std::string& hostText,
                           std::string& portText) {
    hostText = "127.0.0.1";
    portText = argument;
    const size_t colon = argument.find(':');
    if (colon != std::string::npos) {
        hostText = argument.substr(0, colon);
        portText = argument.substr(colon + 1);
    }
    if (hostText.empty()) hostText = "127.0.0.1";
}

// Stops at the first non-digit, so " 5000x" gives 5000 and "abc" gives 0. Both 0 and the overflow
// value lie outside init's range and are refused there.
uint32_t PktPipe::parsePort(const std::string& text) {
    if (text.empty()) return pipe::kDefaultPort;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(text[i] - '0');
        // Anything this long is out of range already; stop before it could wrap.
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(value);
}

bool PktPipe::init(const std::string& argument, bool) {
    std::string portText;
    parseAddress(argument, host, portText);
    const uint32_t number = parsePort(portText);
    // Compared at 32 bits before narrowing; 70000 cut to 16 bits would be 4464 and look valid.
    if (number < kMinPort || number > kMaxPort) {
        const std::string text =
            "Invalid port number " + argument + ". Use a number between MIN_PORT and MAX_PORT";
        if (messages) messages->message(0, text.c_str());
        return false;
    }
    port = static_cast<uint16_t>(number);
    socket = std::make_unique<ClientSock>(host, port);
    // Sockets need no start-up on this host.
    return true;
}

bool PktPipe::start() {
    setup = std::make_unique<ClientSetup>();
    if (!socket) throw SocketNotOpenError();
    if (!socket->connect()) return false;
    // Both flags are set before the thread exists: the loop tests `running` at once, and setting
    // `readerActive` later could overwrite the false of a reader that had already ended.
    running.store(true, std::memory_order_release);
    readerActive.store(true, std::memory_order_release);
    reader = std::thread(&PktPipe::readerLoop, this);
    socket->setNoDelay();
    return true;
}

// Can be called repeatedly. The join must precede close, or the reader could poll a descriptor
// number that already belongs to something else. After a goodbye `running` is already false and
// the reader leaves without being woken.
void PktPipe::stop() {
    if (running.exchange(false, std::memory_order_acq_rel) && socket) socket->requestStop();
    if (reader.joinable()) reader.join();
    // The reader is gone: the socket is the simulation thread's alone to close.
    if (socket) socket->close();
    setup.reset();
}

bool PktPipe::send(const uint8_t* data, uint32_t length) {
    if (!socket || !socket->isOpen()) return true;
    DataPacket packet(0, length, data);
    // Lost when the stream died: the frame left as far as the guest can tell.
    socket->send(packet);
    return true;
}

bool PktPipe::hasPacket() {
    // The acquire pairs with the release in queueReceived, so a frame seen as waiting is
    // completely written. The read index is changed on this side alone and needs no ordering.
    return readIndex.load(std::memory_order_relaxed) != writeIndex.load(std::memory_order_acquire);
}

uint32_t PktPipe::nextPacketLength() {
    if (!hasPacket()) return 0;
    return ring[readIndex.load(std::memory_order_relaxed)]->length;
}

ReceivedFrame* PktPipe::takePacket() {
    if (!hasPacket()) return nullptr;
    const uint32_t at = readIndex.load(std::memory_order_relaxed);
    Frame* frame = ring[at];
    // Cleared before the index moves on; once the slot is given back, the reader may store a new
    // frame in it.
    ring[at] = nullptr;
    readIndex.store((at + 1) % kRingSlots, std::memory_order_release);
    return frame;
}

// The cast back to Frame is required: ReceivedFrame has no virtual destructor, and Frame owns the
// bytes.
void PktPipe::releasePacket(ReceivedFrame* frame) { delete static_cast<Frame*>(frame); }

uint32_t PktPipe::waiting() const {
    const uint32_t w = writeIndex.load(std::memory_order_acquire);
    const uint32_t r = readIndex.load(std::memory_order_acquire);
    // Handles a wrapped write index: write 3 and read 126 give (3 + 128 - 126) % 128 = 5.
    return (w + kRingSlots - r) % kRingSlots;
}

void PktPipe::discardWaiting() {
    while (ReceivedFrame* frame = takePacket()) releasePacket(frame);
}

// Runs on the reader thread. The frame is copied because its packet is destroyed at the end of
// each loop pass.
void PktPipe::queueReceived(const uint8_t* frame, uint32_t length, uint16_t status) {
    const uint32_t at = writeIndex.load(std::memory_order_relaxed);
    const uint32_t next = (at + 1) % kRingSlots;
    // One slot stays empty to tell full from empty, so the ring holds 127 frames and drops the
    // newest beyond that.
    if (next == readIndex.load(std::memory_order_acquire)) {
        if (!receiveLostReported.exchange(true) && messages)
            messages->message(2, "Receive lost due to full buffer");
        return;
    }
    auto* entry = new Frame;
    entry->bytes = std::make_unique<uint8_t[]>(length ? length : 1);
    if (length) std::memcpy(entry->bytes.get(), frame, length);
    entry->length = length;
    entry->data = entry->bytes.get();
    entry->status = status;
    ring[at] = entry;
    // Publishes the entry, so it must follow the slot write; the listener is told afterwards and
    // can find the frame at once.
    writeIndex.store(next, std::memory_order_release);
    if (listener) listener->packetArrived(this);
}

void PktPipe::readerLoop() {
    pthread_setname_np(pthread_self(), "packet pipe");
    InternalPacketStream stream(*socket);
    bool welcomed = false;
    while (running.load(std::memory_order_acquire)) {
        DataPacket packet;
        if (!stream.readPacket(packet)) break;
        // A wrong first byte means the packet boundaries can no longer be relied on, so the reader
        // ends instead of searching for the next header.
        if (!packet.isValid()) {
            if (messages) messages->message(0, "Invalid message received. Aborting connection.");
            break;
        }
        switch (packet.kind()) {
            case pipe::kServerWelcome:
                // Data that arrives before the welcome is read and dropped.
                welcomed = true;
                break;
            case pipe::kData:
                // A payload without the whole status word carries no frame.
                if (welcomed && packet.hasFrameStatus())
                    queueReceived(packet.frame(), packet.frameLength(), packet.status());
                break;
            case pipe::kGoodbye:
                // The break leaves just the switch; clearing the flag is what ends the loop.
                running.store(false, std::memory_order_release);
                break;
            default:
                break;
        }
    }
    readerActive.store(false, std::memory_order_release);
}

}  // namespace smsc
