// A single-producer, single-consumer ring of variable-length records for frames that cross
// from one thread to another. Sixteen buffers of 131,200 bytes, allocated only as deep as the
// backlog goes and recycled while in use; a record (16-byte header, payload rounded up to 16)
// never spans two buffers, so one that does not fit in the rest of a buffer is preceded by a
// filler record and starts the next one.
//
// The producer owns writePos and every change to the buffer table; the consumer owns readPos
// and reads only the buffers between its position and the producer's. Each publishes its
// position with release ordering after its bytes are written (or, for the consumer, after the
// header it consumed is zeroed). clear() runs only while no producer exists.
#pragma once

#include <atomic>
#include <cstdint>

namespace smsc {

class FrameRing {
  public:
    static constexpr uint32_t kBuffers = 16;
    static constexpr uint32_t kBufferBytes = 131200;
    static constexpr uint32_t kTotalBytes = kBuffers * kBufferBytes;  // 2,099,200
    static constexpr uint32_t kHeaderBytes = 16;
    static constexpr uint32_t kMaxPayload = kBufferBytes - kHeaderBytes;
    static constexpr uint32_t kMagic = 0x1234ABCD;
    static constexpr uint8_t kData = 0;
    static constexpr uint8_t kFiller = 1;

    FrameRing() = default;
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Producer: room for `length` payload bytes, or null when the ring is full, the length is
    // beyond a buffer, or no buffer could be had. The record exists once committed.
    uint8_t* reserve(uint32_t length);
    void commit(uint32_t length);

    // Consumer: the oldest data record (fillers on the way are consumed), false when empty.
    // The bytes stay in place until pop.
    bool peek(const uint8_t*& data, uint32_t& length);
    void pop();

    // Back to empty with every buffer freed. No producer may be running.
    void clear();

    // What the tests look at.
    uint32_t writePosition() const { return writePos.load(std::memory_order_acquire); }
    uint32_t readPosition() const { return readPos.load(std::memory_order_acquire); }
    // The producer's count; read it only while the producer is idle.
    int32_t allocatedBuffers() const { return allocated; }
    const uint8_t* buffer(uint32_t slot) const { return buffers[slot % kBuffers]; }

    static uint32_t recordBytes(uint32_t length) { return ((length + 15u) & ~15u) + kHeaderBytes; }

  private:
    bool ensureBuffer(uint32_t slot, uint32_t consumerBuffer);
    void writeHeader(uint32_t position, uint32_t length, uint8_t kind);

    uint8_t* buffers[kBuffers] = {};
    int32_t allocated = 0;
    std::atomic<uint32_t> writePos{0};
    std::atomic<uint32_t> readPos{0};
};

}  // namespace smsc
