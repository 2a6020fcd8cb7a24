// A ring of bytes shared by two threads: one producer (moves the write count) and one consumer
// (moves the read count). It holds at most size - 1 bytes. The producer may also drop the
// oldest byte of a full ring (`putDroppingOldest`), which moves the read count too: both sides
// therefore move it by compare-and-swap.
//
// Counts never wrap (64 bits); the positions the ring shows are the counts modulo `size`. The
// storage is a power of two of at least twice `size` bytes and byte c lives at c modulo its
// size: after dropping bytes the producer can go on writing while the consumer still reads
// bytes it looked at earlier. A consumer reads in place between `beginRead` and `endRead`
// (a socket send straight from the storage); it marks the count it reads from, and the producer
// never writes a slot that such a reader may still see. A producer that has dropped more than
// the storage's spare part during one such read waits for its end (one non-blocking send).
//
// The producer keeps its own write count and a limit up to which it writes without looking at
// the consumer's side: a byte costs a store into the storage and the publication of the write
// count (a plain move on x86, release order), no read-modify-write and no fence. The write count
// sits on a cache line of its own, which the consumer should read only now and then.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace terminal {

class ByteRing {
  public:
    // Where a reader finds the bytes it may read: at most two pieces of the storage.
    struct Pieces {
        const uint8_t* data[2];
        uint32_t size[2];
        uint32_t count;  // 0, 1 or 2
    };

    explicit ByteRing(uint32_t size);
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    uint32_t size() const { return size_; }
    // The counts modulo size, 0 .. size - 1.
    uint32_t readIndex() const;
    uint32_t writeIndex() const;
    // Empties the ring with both indices at `position` (where the next byte goes). Neither side
    // may be working on the ring meanwhile.
    void reposition(uint32_t position);

    // ---- Either side ----
    uint32_t used() const;
    uint32_t free() const;
    bool isEmpty() const { return used() == 0; }
    bool isFull() const { return free() == 0; }

    // ---- Producer ----
    // True while the producer is below its limit: there is room, without a look at the other
    // side. False says nothing yet (isFullForProducer looks).
    bool hasRoomBelowLimit() const { return written_ < limit_; }
    // Stores a byte where hasRoomBelowLimit said there is room. Inline: it is the UART's path.
    void putBelowLimit(uint8_t byte) {
        const uint64_t w = written_;  // a byte store could alias it: read once
        storage_[w & storageMask_] = byte;
        written_ = w + 1;
        write_.store(w + 1, std::memory_order_release);
    }
    // isFull as the producer sees it: it looks at the other side only when its limit is reached.
    bool isFullForProducer() { return !hasRoomBelowLimit() && !refreshLimit(); }
    // 1, or -1 when full (nothing stored).
    int put(uint8_t byte) {
        if (isFullForProducer()) return -1;
        putBelowLimit(byte);
        return 1;
    }
    // Stores the byte; on a full ring the oldest byte goes first. True when one was dropped.
    bool putDroppingOldest(uint8_t byte) {
        const bool dropped = !hasRoomBelowLimit() && makeRoom();
        putBelowLimit(byte);
        return dropped;
    }
    // Stores min(n, free) bytes; returns how many.
    uint32_t write(const uint8_t* source, uint32_t n);

    // ---- Consumer ----
    // The oldest byte (0 .. 255), or -1 when empty.
    int get();
    // Copies up to n of the oldest bytes without taking them; returns how many.
    uint32_t peek(uint8_t* destination, uint32_t n);
    // Discards up to n of the oldest bytes; returns how many.
    uint32_t consume(uint32_t n);
    // peek, then consume of what was copied.
    uint32_t read(uint8_t* destination, uint32_t n);
    // Drops everything waiting.
    void clear();

    // Up to n of the oldest bytes, in place: `pieces` stay unchanged until `endRead`, whatever
    // the producer does meanwhile. `from` is the count of the first; the result is how many
    // (0 on an empty ring). Every beginRead is followed by one endRead.
    uint32_t beginRead(Pieces& pieces, uint32_t n, uint64_t& from);
    // Takes the `taken` bytes from count `from` on (leaving alone whatever the producer has
    // dropped in the meantime) and lets the producer have the pieces back.
    void endRead(uint64_t from, uint32_t taken);

  private:
    static constexpr uint64_t kNotReading = ~uint64_t(0);

    // A new limit from the consumer's side; true when there is room for a byte.
    bool refreshLimit();
    // For a producer at its limit: drops the oldest byte if the ring is full and waits, if need
    // be, for a reader to leave the slot the next byte goes to. True when a byte was dropped.
    bool makeRoom();
    // The limit the producer may write up to, from a read count and a reader's mark.
    uint64_t limitFor(uint64_t read, uint64_t mark) const;
    // Moves the read count towards `target` unless it is already there.
    void advanceReadTo(uint64_t target);
    void copyOut(const Pieces& pieces, uint8_t* destination) const;

    const uint32_t size_;
    const uint32_t capacity_;  // size_ - 1
    const uint64_t storageSize_;
    const uint64_t storageMask_;
    std::unique_ptr<uint8_t[]> storage_;
    // The counts, apart, so that the two sides do not share a cache line.
    alignas(64) std::atomic<uint64_t> read_{0};
    // Where a reader between beginRead and endRead reads from, else kNotReading.
    std::atomic<uint64_t> readingFrom_{kNotReading};
    alignas(64) std::atomic<uint64_t> write_{0};
    // The producer's own: its write count (write_ is its published copy) and its limit.
    alignas(64) uint64_t written_ = 0;
    uint64_t limit_;
};

}  // namespace terminal
