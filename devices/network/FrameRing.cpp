#include "devices/network/FrameRing.h"

#include <cstdlib>
#include <cstring>

namespace smsc {

namespace {

void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

uint32_t get32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

}  // namespace

FrameRing::~FrameRing() { clear(); }

void FrameRing::writeHeader(uint32_t position, uint32_t length, uint8_t kind) {
    const uint32_t offset = position % kBufferBytes;
    uint8_t* header = buffers[position / kBufferBytes] + offset;
    put32(header, kMagic);
    put32(header + 4, offset + kHeaderBytes);
    put32(header + 8, length);
    header[12] = kind;
}

bool FrameRing::ensureBuffer(uint32_t slot, uint32_t consumerBuffer) {
    if (allocated == int32_t(kBuffers)) return true;
    const uint32_t inUse = (slot + kBuffers - consumerBuffer) % kBuffers;
    if (uint32_t(allocated) == inUse) {
        void* memory = std::aligned_alloc(16, kBufferBytes);
        if (!memory) return false;
        buffers[slot] = static_cast<uint8_t*>(memory);
        ++allocated;
        return true;
    }
    // The oldest spare: the first of the consecutive slots that end at the producer's.
    const uint32_t spare = (slot + kBuffers - uint32_t(allocated)) % kBuffers;
    buffers[slot] = buffers[spare];
    buffers[spare] = nullptr;
    return true;
}

uint8_t* FrameRing::reserve(uint32_t length) {
    if (length > kMaxPayload) return nullptr;
    const uint32_t size = recordBytes(length);
    const uint32_t w = writePos.load(std::memory_order_relaxed);
    const uint32_t r = readPos.load(std::memory_order_acquire);
    const uint32_t wb = w / kBufferBytes, wo = w % kBufferBytes;
    const uint32_t rb = r / kBufferBytes, ro = r % kBufferBytes;
    const uint32_t end = wo + size;
    const uint32_t next = (wb + 1) % kBuffers;
    if (wb != rb || wo >= ro) {
        if (end == kBufferBytes) {
            // Ending exactly where the consumer waits would make the ring look empty.
            if (next == rb && ro == 0) return nullptr;
        } else if (end > kBufferBytes) {
            if (next == rb && size >= ro) return nullptr;
            writeHeader(w, kMaxPayload - wo, kFiller);
            // Published with the filler: the consumer skips it to the next buffer's start.
            writePos.store(next * kBufferBytes, std::memory_order_release);
            if (!ensureBuffer(next, rb)) return nullptr;
            return buffers[next] + kHeaderBytes;
        }
    } else if (end >= ro) {
        return nullptr;
    }
    if (wo == 0 && !ensureBuffer(wb, rb)) return nullptr;
    return buffers[wb] + wo + kHeaderBytes;
}

void FrameRing::commit(uint32_t length) {
    const uint32_t w = writePos.load(std::memory_order_relaxed);
    writeHeader(w, length, kData);
    writePos.store((w + recordBytes(length)) % kTotalBytes, std::memory_order_release);
}

bool FrameRing::peek(const uint8_t*& data, uint32_t& length) {
    for (;;) {
        const uint32_t r = readPos.load(std::memory_order_relaxed);
        if (r == writePos.load(std::memory_order_acquire)) return false;
        const uint8_t* header = buffers[r / kBufferBytes] + r % kBufferBytes;
        const uint32_t size = get32(header + 8);
        if (header[12] == kFiller) {
            pop();
            continue;
        }
        data = header + kHeaderBytes;
        length = size;
        return true;
    }
}

void FrameRing::pop() {
    const uint32_t r = readPos.load(std::memory_order_relaxed);
    uint8_t* header = buffers[r / kBufferBytes] + r % kBufferBytes;
    const uint32_t size = get32(header + 8);
    std::memset(header, 0, kHeaderBytes);
    readPos.store((r + recordBytes(size)) % kTotalBytes, std::memory_order_release);
}

void FrameRing::clear() {
    writePos.store(0, std::memory_order_relaxed);
    readPos.store(0, std::memory_order_relaxed);
    for (uint8_t*& b : buffers) {
        std::free(b);
        b = nullptr;
    }
    allocated = 0;
}

}  // namespace smsc
