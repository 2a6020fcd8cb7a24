// Byte-level tools of the user-mode network stack: a bounds-checked reader over received
// bytes, a growing buffer for packets under construction, and the Internet checksums.
// Multi-byte fields are big-endian on the wire; IPv4 addresses stay in network order (as they
// stand in memory) everywhere in the stack.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace UserNetProxy {

// Thrown when a read would pass the end of the data; caught only by Ethernet::input.
struct DecodingFailure {};

using MacAddress = uint8_t[6];

class PacketReader {
  public:
    PacketReader(const uint8_t* data, int32_t count) : at(data), left(count < 0 ? 0 : count) {}

    int32_t remaining() const { return left; }
    const uint8_t* position() const { return at; }

    uint8_t u8() { return *take(1); }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // An IPv4 address as it stands: network order.
    uint32_t address() {
        uint32_t a;
        std::memcpy(&a, take(4), 4);
        return a;
    }
    void mac(uint8_t out[6]) { std::memcpy(out, take(6), 6); }
    // n bytes taken in place.
    const uint8_t* take(int32_t n) {
        if (n < 0 || n > left) throw DecodingFailure();
        const uint8_t* p = at;
        at += n;
        left -= n;
        return p;
    }
    void skip(int32_t n) { take(n); }
    // Cuts the data to at most n bytes from here.
    void trim(int32_t n) {
        if (n >= 0 && n < left) left = n;
    }
    void reset(const uint8_t* data, int32_t count) {
        at = data;
        left = count < 0 ? 0 : count;
    }

  private:
    const uint8_t* at;
    int32_t left;
};

// A packet being built. A write past the capacity grows it to (needed * 5) / 4 + 1600 bytes.
class PacketBuffer {
  public:
    explicit PacketBuffer(uint32_t initial = 1601);
    PacketBuffer(PacketBuffer&&) noexcept = default;
    PacketBuffer& operator=(PacketBuffer&&) noexcept = default;

    uint8_t* data() { return bytes.get(); }
    const uint8_t* data() const { return bytes.get(); }
    uint32_t length() const { return used; }
    uint32_t capacity() const { return room; }

    void write(uint32_t offset, const void* source, uint32_t n);
    void put8(uint32_t offset, uint8_t v) { write(offset, &v, 1); }
    void put16(uint32_t offset, uint16_t v) {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        write(offset, b, 2);
    }
    void put32(uint32_t offset, uint32_t v) {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        write(offset, b, 4);
    }
    // An address in network order, as it stands.
    void putAddress(uint32_t offset, uint32_t a) { write(offset, &a, 4); }
    void append(const void* source, uint32_t n) { write(used, source, n); }
    void appendAddress(uint32_t a) { putAddress(used, a); }
    void append8(uint8_t v) { put8(used, v); }
    void append16(uint16_t v) { put16(used, v); }
    void append32(uint32_t v) { put32(used, v); }

  private:
    void grow(uint64_t needed);

    std::unique_ptr<uint8_t[]> bytes;
    uint32_t used = 0;
    uint32_t room = 0;
};

// RFC 1071 over `toSum` bytes; throws DecodingFailure when they exceed `available`.
uint16_t internetChecksum(const uint8_t* data, int64_t available, int64_t toSum);

// The TCP/UDP checksum over the pseudo-header and `length` bytes of the segment: 0 for an
// intact received segment; on output, the value to store.
uint16_t pseudoHeaderChecksum(uint32_t source, uint32_t destination, uint8_t protocol,
                              const uint8_t* segment, uint32_t length);

// Up to 124 bytes from the start of a received datagram: its header and at most 64 bytes
// more, kept for ICMP errors.
struct DatagramQuote {
    uint8_t bytes[124];
    uint32_t count = 0;
};

inline uint32_t hostOrder(uint32_t networkOrder) { return __builtin_bswap32(networkOrder); }
inline uint32_t networkOrder(uint32_t hostOrder) { return __builtin_bswap32(hostOrder); }

}  // namespace UserNetProxy
