#include "components/terminal/ByteRing.h"

#include <algorithm>

namespace terminal {

ByteRing::ByteRing(uint32_t size)
    : size_(std::max<uint32_t>(size, 2)),
      mask_((size_ & (size_ - 1)) == 0 ? size_ - 1 : 0),
      buffer_(new std::atomic<uint8_t>[size_]) {
    for (uint32_t i = 0; i < size_; ++i) buffer_[i].store(0, std::memory_order_relaxed);
}

uint32_t ByteRing::readIndex() const { return slot(read_.load(std::memory_order_acquire)); }
uint32_t ByteRing::writeIndex() const { return slot(write_.load(std::memory_order_acquire)); }

void ByteRing::reposition(uint32_t position) {
    const uint64_t count = position % size_;
    read_.store(count, std::memory_order_release);
    write_.store(count, std::memory_order_release);
    producerReadView_ = count;
}

// The read count first: the write count seen afterwards is never below it.
uint32_t ByteRing::used() const {
    const uint64_t r = read_.load(std::memory_order_acquire);
    const uint64_t w = write_.load(std::memory_order_acquire);
    return static_cast<uint32_t>(w - r);
}

uint32_t ByteRing::free() const { return size_ - 1 - used(); }

bool ByteRing::refreshProducerView(uint64_t w) {
    producerReadView_ = read_.load(std::memory_order_acquire);
    return w - producerReadView_ >= size_ - 1;
}

int ByteRing::put(uint8_t byte) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    if (w - producerReadView_ >= size_ - 1) {
        producerReadView_ = read_.load(std::memory_order_acquire);
        if (w - producerReadView_ >= size_ - 1) return -1;
    }
    store(w, byte);
    write_.store(w + 1, std::memory_order_release);
    return 1;
}

bool ByteRing::makeRoom(uint64_t w) {
    uint64_t r = read_.load(std::memory_order_acquire);
    bool dropped = false;
    while (w - r >= size_ - 1) {
        // Full: the oldest byte goes, unless the consumer takes it first.
        if (read_.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            ++r;
            dropped = true;
            break;
        }
    }
    producerReadView_ = r;
    return dropped;
}

uint32_t ByteRing::write(const uint8_t* source, uint32_t n) {
    const uint64_t w = write_.load(std::memory_order_relaxed);
    producerReadView_ = read_.load(std::memory_order_acquire);
    const uint32_t room = static_cast<uint32_t>(size_ - 1 - (w - producerReadView_));
    n = std::min(n, room);
    // In at most two pieces: to the end of the buffer, then from its start.
    const uint32_t at = slot(w);
    const uint32_t first = std::min(n, size_ - at);
    for (uint32_t i = 0; i < first; ++i)
        buffer_[at + i].store(source[i], std::memory_order_release);
    for (uint32_t i = first; i < n; ++i)
        buffer_[i - first].store(source[i], std::memory_order_release);
    write_.store(w + n, std::memory_order_release);
    return n;
}

int ByteRing::get() {
    uint64_t r = read_.load(std::memory_order_acquire);
    for (;;) {
        if (r == write_.load(std::memory_order_acquire)) return -1;
        const uint8_t byte = buffer_[slot(r)].load(std::memory_order_acquire);
        if (read_.compare_exchange_weak(r, r + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return byte;
    }
}

uint32_t ByteRing::copyOut(uint64_t from, uint8_t* destination, uint32_t n) const {
    const uint32_t at = slot(from);
    const uint32_t first = std::min(n, size_ - at);
    for (uint32_t i = 0; i < first; ++i)
        destination[i] = buffer_[at + i].load(std::memory_order_acquire);
    for (uint32_t i = first; i < n; ++i)
        destination[i] = buffer_[i - first].load(std::memory_order_acquire);
    return n;
}

uint32_t ByteRing::peekStable(uint8_t* destination, uint32_t n, uint64_t& from) const {
    for (;;) {
        const uint64_t r = read_.load(std::memory_order_acquire);
        const uint64_t w = write_.load(std::memory_order_acquire);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, w - r));
        from = r;
        if (count == 0) return 0;
        copyOut(r, destination, count);
        const uint64_t now = read_.load(std::memory_order_acquire);
        if (now == r) return count;
        // The producer dropped bytes meanwhile: a slot it may have overwritten belongs to a
        // byte before `now`, so the copies from `now` on are intact.
        if (now < r + count) {
            const uint32_t skip = static_cast<uint32_t>(now - r);
            for (uint32_t i = skip; i < count; ++i) destination[i - skip] = destination[i];
            from = now;
            return count - skip;
        }
    }
}

void ByteRing::advanceReadTo(uint64_t target) {
    uint64_t r = read_.load(std::memory_order_acquire);
    while (r < target) {
        if (read_.compare_exchange_weak(r, target, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return;
    }
}

void ByteRing::consumeFrom(uint64_t from, uint32_t n) { advanceReadTo(from + n); }

uint32_t ByteRing::peek(uint8_t* destination, uint32_t n) const {
    uint64_t from = 0;
    return peekStable(destination, n, from);
}

uint32_t ByteRing::consume(uint32_t n) {
    uint64_t r = read_.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t w = write_.load(std::memory_order_acquire);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, w - r));
        if (count == 0) return 0;
        if (read_.compare_exchange_weak(r, r + count, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return count;
    }
}

uint32_t ByteRing::read(uint8_t* destination, uint32_t n) {
    uint64_t from = 0;
    const uint32_t count = peekStable(destination, n, from);
    consumeFrom(from, count);
    return count;
}

void ByteRing::clear() { advanceReadTo(write_.load(std::memory_order_acquire)); }

}  // namespace terminal
