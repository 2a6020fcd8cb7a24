// A ring of bytes shared by two threads: one producer (moves the write index) and one consumer
// (moves the read index). One slot always stays free, so a ring of `size` bytes holds
// size - 1. The producer may also drop the oldest byte of a full ring (`putDroppingOldest`),
// which moves the read index too: both sides therefore move it by compare-and-swap, and the
// consumer takes bytes out with `peekStable` / `consumeFrom`, which never send a byte twice
// and never hand out a slot the producer has overwritten.
//
// The indices are kept as 64-bit counts that never wrap; the positions in the buffer are the
// counts modulo `size`. Slots are atomics (stored with release, loaded with acquire: plain moves
// on x86), so a copy that races with an overwrite is a detected stale read, not undefined
// behaviour: a consumer that saw an overwritten slot sees the moved read index after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace terminal {

class ByteRing {
  public:
    explicit ByteRing(uint32_t size);
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    uint32_t size() const { return size_; }
    // Positions in the buffer, 0 .. size - 1.
    uint32_t readIndex() const;
    uint32_t writeIndex() const;
    // Empties the ring with both indices at `position` (where the next byte goes).
    void reposition(uint32_t position);

    // ---- Either side ----
    uint32_t used() const;
    uint32_t free() const;
    bool isEmpty() const { return used() == 0; }
    bool isFull() const { return free() == 0; }

    // ---- Producer ----
    // isFull as the producer sees it (cheaper: it rereads the read index only when the ring
    // looked full).
    bool isFullForProducer() {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        return w - producerReadView_ >= size_ - 1 && refreshProducerView(w);
    }
    // 1, or -1 when full (nothing stored).
    int put(uint8_t byte);
    // Stores the byte; on a full ring the oldest byte goes first. True when one was dropped.
    // Inline: it is the UART's path, one call per character.
    bool putDroppingOldest(uint8_t byte) {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const bool dropped = w - producerReadView_ >= size_ - 1 && makeRoom(w);
        store(w, byte);
        write_.store(w + 1, std::memory_order_release);
        return dropped;
    }
    // Stores min(n, free) bytes; returns how many.
    uint32_t write(const uint8_t* source, uint32_t n);

    // ---- Consumer ----
    // The oldest byte (0 .. 255), or -1 when empty.
    int get();
    // Copies up to n of the oldest bytes without taking them; returns how many.
    uint32_t peek(uint8_t* destination, uint32_t n) const;
    // Discards up to n of the oldest bytes; returns how many.
    uint32_t consume(uint32_t n);
    // peek, then consume of what was copied.
    uint32_t read(uint8_t* destination, uint32_t n);
    // Drops everything waiting.
    void clear();

    // A copy of up to n of the oldest bytes that the producer has not dropped or overwritten
    // meanwhile, and the count of the first of them in `from`; 0 when the ring is empty.
    uint32_t peekStable(uint8_t* destination, uint32_t n, uint64_t& from) const;
    // Takes the n bytes from count `from` on (as peekStable handed them out), leaving alone
    // whatever the producer has dropped in the meantime.
    void consumeFrom(uint64_t from, uint32_t n);

  private:
    // A mask for the usual power-of-two size: a division per byte would cost more than the rest
    // of a put.
    uint32_t slot(uint64_t count) const {
        return static_cast<uint32_t>(mask_ ? count & mask_ : count % size_);
    }
    void store(uint64_t count, uint8_t byte) {
        buffer_[slot(count)].store(byte, std::memory_order_release);
    }
    // The read index again; true when the ring is still full.
    bool refreshProducerView(uint64_t w);
    // For a ring that looked full: drops the oldest byte unless the consumer freed a slot
    // meanwhile. True when a byte was dropped.
    bool makeRoom(uint64_t w);
    uint32_t copyOut(uint64_t from, uint8_t* destination, uint32_t n) const;
    // Moves the read count from `expected` towards `target` unless it is already there.
    void advanceReadTo(uint64_t target);

    const uint32_t size_;
    const uint64_t mask_;  // size_ - 1 when size_ is a power of two, else 0
    std::unique_ptr<std::atomic<uint8_t>[]> buffer_;
    // Apart, so that the two sides do not share a cache line.
    alignas(64) std::atomic<uint64_t> read_{0};
    alignas(64) std::atomic<uint64_t> write_{0};
    // The producer's last view of read_ (read_ only grows: a stale view errs towards full).
    alignas(64) uint64_t producerReadView_ = 0;
};

}  // namespace terminal
