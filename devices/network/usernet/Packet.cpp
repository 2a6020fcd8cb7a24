#include "devices/network/usernet/Packet.h"

#include <new>

namespace UserNetProxy {

PacketBuffer::PacketBuffer(uint32_t initial) : bytes(new uint8_t[initial]), room(initial) {}

void PacketBuffer::grow(uint64_t needed) {
    const uint64_t size = needed * 5 / 4 + 1600;
    if (size > UINT32_MAX) throw std::bad_alloc();
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[size]);
    if (used) std::memcpy(bigger.get(), bytes.get(), used);
    bytes = std::move(bigger);
    room = static_cast<uint32_t>(size);
}

void PacketBuffer::write(uint32_t offset, const void* source, uint32_t n) {
    const uint64_t end = uint64_t(offset) + n;
    if (end > room) grow(end);
    // A write past the end leaves no unset bytes before it.
    if (offset > used) std::memset(bytes.get() + used, 0, offset - used);
    if (n) std::memcpy(bytes.get() + offset, source, n);
    if (end > used) used = static_cast<uint32_t>(end);
}

namespace {

uint64_t sumWords(const uint8_t* data, uint64_t n, uint64_t sum) {
    uint64_t i = 0;
    for (; i + 1 < n; i += 2) sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (i < n) sum += uint32_t(data[i]) << 8;
    return sum;
}

uint16_t fold(uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace

uint16_t internetChecksum(const uint8_t* data, int64_t available, int64_t toSum) {
    if (toSum < 0 || toSum > available) throw DecodingFailure();
    return fold(sumWords(data, uint64_t(toSum), 0));
}

uint16_t pseudoHeaderChecksum(uint32_t source, uint32_t destination, uint8_t protocol,
                              const uint8_t* segment, uint32_t length) {
    uint8_t header[12];
    std::memcpy(header, &source, 4);
    std::memcpy(header + 4, &destination, 4);
    header[8] = 0;
    header[9] = protocol;
    header[10] = static_cast<uint8_t>(length >> 8);
    header[11] = static_cast<uint8_t>(length);
    // The pseudo-header is a whole number of words: the segment's words line up.
    return fold(sumWords(segment, length, sumWords(header, 12, 0)));
}

}  // namespace UserNetProxy
