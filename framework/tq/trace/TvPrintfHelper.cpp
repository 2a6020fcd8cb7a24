/*
 * Formats in two passes, measuring the piece first and then writing it into a heap buffer that
 * grows as needed. Between calls `write_` points at the terminator of the text and `free_` counts
 * the bytes from there to the capacity, so both must move together. Growth replaces the storage,
 * which invalidates pointers obtained earlier.
 */
#include "framework/tq/trace/TvPrintfHelper.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace tv {

TvPrintfHelper::TvPrintfHelper() { reserve(kInitialReserve); }

TvPrintfHelper::~TvPrintfHelper() { delete[] buffer_; }

void TvPrintfHelper::reserve(uint32_t n) {
    if (buffer_ && n < free_) return;
    const uint32_t used = static_cast<uint32_t>(write_ - buffer_);
    // The first call asks for 128 and gets a capacity of 256. With 256 free, a piece of 200
    // characters reserves 400 and grows the capacity to 256 + 800 = 1056.
    const uint64_t grown = static_cast<uint64_t>(capacity_) + 2 * static_cast<uint64_t>(n);
    // Pieces are cut at kCutLimit, so a reservation never comes near this; it only keeps the
    // size arithmetic in 32 bits.
    if (grown > UINT32_MAX - kGuardSize) throw std::bad_alloc();
    const uint32_t capacity = static_cast<uint32_t>(grown);
    char* storage = new char[static_cast<size_t>(capacity) + kGuardSize];
    // Only counted text moves, without its terminator; `format` therefore counts directly written
    // characters before it reserves.
    if (used) std::memcpy(storage, buffer_, used);
    delete[] buffer_;
    buffer_ = storage;
    capacity_ = capacity;
    write_ = buffer_ + used;
    free_ = capacity - used;
    *write_ = 0;
    std::memset(buffer_ + capacity_, kGuard, kGuardSize);
}

void TvPrintfHelper::reset() {
    write_ = buffer_;
    free_ = capacity_;
    *write_ = 0;
}

bool TvPrintfHelper::guardIntact() const {
    for (uint32_t i = 0; i < kGuardSize; ++i)
        if (static_cast<uint8_t>(buffer_[capacity_ + i]) != kGuard) return false;
    return true;
}

const char* TvPrintfHelper::format(const char* format, va_list args) {
    // Text put straight into the free space stays part of the result.
    const size_t already = strnlen(write_, free_ ? free_ - 1 : 0);
    write_ += already;
    free_ -= static_cast<uint32_t>(already);
    *write_ = 0;

    va_list copy;
    // Each `vsnprintf` pass consumes its argument list, so both work on copies and `args` stays
    // usable for the second.
    va_copy(copy, args);
    const int measured = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (measured < 0) return buffer_;

    const uint32_t length = static_cast<uint32_t>(measured) < kCutLimit
                                ? static_cast<uint32_t>(measured)
                                : kCutLimit - 1;
    reserve(2 * length);
    va_copy(copy, args);
    const int written = std::vsnprintf(write_, static_cast<size_t>(length) + 1, format, copy);
    va_end(copy);
    if (written < 0) {
        *write_ = 0;
        return buffer_;
    }
    // For a cut piece `vsnprintf` returns the uncut length, so the advance is limited to what was
    // stored.
    const uint32_t put =
        static_cast<uint32_t>(written) < length ? static_cast<uint32_t>(written) : length;
    write_ += put;
    free_ -= put;
    return buffer_;
}

const char* TvPrintfHelper::formatf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* text = this->format(format, args);
    va_end(args);
    return text;
}

}  // namespace tv
