#include "devices/terminal/ByteRing.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace terminal {

namespace {

uint64_t powerOfTwoAtLeast(uint64_t n) {
    uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// A hint to the processor inside a spin.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

// The read count and a reader's mark are loaded and changed in one total order (seq_cst): a
// producer that saw no mark made its read count visible before a reader's check of it (see
// beginRead).
constexpr auto kOrdered = std::memory_order_seq_cst;

ByteRing::ByteRing(uint32_t size)
    : size_(std::max<uint32_t>(size, 2)),
      capacity_(size_ - 1),
      storageSize_(powerOfTwoAtLeast(2 * uint64_t(size_))),
      storageMask_(storageSize_ - 1),
      storage_(new uint8_t[storageSize_]()),
      limit_(capacity_) {}

uint32_t ByteRing::readIndex() const {
    return static_cast<uint32_t>(read_.load(std::memory_order_acquire) % size_);
}
uint32_t ByteRing::writeIndex() const {
    return static_cast<uint32_t>(write_.load(std::memory_order_acquire) % size_);
}

void ByteRing::reposition(uint32_t position) {
    const uint64_t count = position % size_;
    read_.store(count, kOrdered);
    write_.store(count, std::memory_order_release);
    written_ = count;
    limit_ = count + capacity_;
}

// The read count first: the write count seen afterwards is never below it.
uint32_t ByteRing::used() const {
    const uint64_t r = read_.load(std::memory_order_acquire);
    const uint64_t w = write_.load(std::memory_order_acquire);
    return static_cast<uint32_t>(w - r);
}

uint32_t ByteRing::free() const { return capacity_ - used(); }

uint64_t ByteRing::limitFor(uint64_t read, uint64_t mark) const {
    const uint64_t logical = read + capacity_;
    return mark == kNotReading ? logical : std::min(logical, mark + storageSize_);
}

bool ByteRing::refreshLimit() {
    const uint64_t r = read_.load(kOrdered);
    limit_ = limitFor(r, readingFrom_.load(kOrdered));
    return written_ < limit_;
}

bool ByteRing::makeRoom() {
    bool dropped = false;
    for (uint32_t spins = 0;; ++spins) {
        uint64_t r = read_.load(kOrdered);
        if (written_ - r >= capacity_) {
            // Full: the oldest byte goes, unless the consumer takes it first.
            if (!read_.compare_exchange_strong(r, r + 1, kOrdered)) continue;
            ++r;
            dropped = true;
        }
        limit_ = limitFor(r, readingFrom_.load(kOrdered));
        if (written_ < limit_) return dropped;
        // A reader still sees the slot: it lets go within one non-blocking send. This happens
        // only after the producer has dropped more than the storage's spare half during it.
        if (spins < 1000)
            relax();
        else
            std::this_thread::yield();
    }
}

uint32_t ByteRing::write(const uint8_t* source, uint32_t n) {
    refreshLimit();
    if (n == 0) return 0;
    n = static_cast<uint32_t>(std::min<uint64_t>(n, limit_ > written_ ? limit_ - written_ : 0));
    // In at most two pieces: to the end of the storage, then from its start.
    const uint64_t at = written_ & storageMask_;
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(n, storageSize_ - at));
    std::memcpy(&storage_[at], source, first);
    std::memcpy(&storage_[0], source + first, n - first);
    written_ += n;
    write_.store(written_, std::memory_order_release);
    return n;
}

// The reader marks where it reads from, then checks the read count again. A producer that saw
// the mark writes nothing at or beyond mark + storage size. One that saw no mark had seen a read
// count of at most the one checked here, and writes below that count + capacity: so once the
// check finds the read count at most (storage size - capacity) past the mark, no byte from the
// mark on can change until endRead.
uint32_t ByteRing::beginRead(Pieces& pieces, uint32_t n, uint64_t& from) {
    uint64_t mark = read_.load(kOrdered);
    for (;;) {
        readingFrom_.store(mark, kOrdered);
        const uint64_t r = read_.load(kOrdered);
        if (r - mark <= storageSize_ - capacity_) {
            from = r;
            break;
        }
        mark = r;
    }
    const uint64_t w = write_.load(std::memory_order_acquire);
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, w - from));
    const uint64_t at = from & storageMask_;
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(count, storageSize_ - at));
    pieces.data[0] = &storage_[at];
    pieces.size[0] = first;
    pieces.data[1] = &storage_[0];
    pieces.size[1] = count - first;
    pieces.count = count == 0 ? 0 : count == first ? 1 : 2;
    return count;
}

void ByteRing::endRead(uint64_t from, uint32_t taken) {
    advanceReadTo(from + taken);
    readingFrom_.store(kNotReading, kOrdered);
}

void ByteRing::advanceReadTo(uint64_t target) {
    uint64_t r = read_.load(std::memory_order_acquire);
    while (r < target && !read_.compare_exchange_weak(r, target, kOrdered)) {
    }
}

void ByteRing::copyOut(const Pieces& pieces, uint8_t* destination) const {
    for (uint32_t i = 0; i < pieces.count; ++i) {
        std::memcpy(destination, pieces.data[i], pieces.size[i]);
        destination += pieces.size[i];
    }
}

int ByteRing::get() {
    // The UART polls on every character time: an empty ring answers without a mark.
    if (isEmpty()) return -1;
    Pieces pieces;
    uint64_t from = 0;
    const bool any = beginRead(pieces, 1, from) == 1;
    const int byte = any ? pieces.data[0][0] : -1;
    endRead(from, any ? 1 : 0);
    return byte;
}

uint32_t ByteRing::peek(uint8_t* destination, uint32_t n) {
    Pieces pieces;
    uint64_t from = 0;
    const uint32_t count = beginRead(pieces, n, from);
    copyOut(pieces, destination);
    endRead(from, 0);
    return count;
}

uint32_t ByteRing::read(uint8_t* destination, uint32_t n) {
    Pieces pieces;
    uint64_t from = 0;
    const uint32_t count = beginRead(pieces, n, from);
    copyOut(pieces, destination);
    endRead(from, count);
    return count;
}

uint32_t ByteRing::consume(uint32_t n) {
    uint64_t r = read_.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t w = write_.load(std::memory_order_acquire);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, w - r));
        if (count == 0) return 0;
        if (read_.compare_exchange_weak(r, r + count, kOrdered)) return count;
    }
}

void ByteRing::clear() { advanceReadTo(write_.load(std::memory_order_acquire)); }

}  // namespace terminal
