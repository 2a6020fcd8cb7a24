// A printf-style formatter into a growing buffer that accumulates: every `format` appends to
// the text already there and answers the whole text. Components keep one and `reset` it before
// each message, or make one per message.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace tv {

class TvPrintfHelper {
  public:
    static constexpr uint32_t kInitialReserve = 128;
    // One formatted piece takes at most this many bytes with its terminator; a longer one is
    // cut to kCutLimit - 1 characters.
    static constexpr uint32_t kCutLimit = 0x440000;
    static constexpr uint8_t kGuard = 0xAA;
    static constexpr uint32_t kGuardSize = 4;

    TvPrintfHelper();
    virtual ~TvPrintfHelper();
    TvPrintfHelper(const TvPrintfHelper&) = delete;
    TvPrintfHelper& operator=(const TvPrintfHelper&) = delete;

    // Ensures more than n free bytes: the capacity grows by 2 n when n is not below `freeBytes`.
    void reserve(uint32_t n);
    // Empties the text; the storage stays.
    void reset();
    // Appends the formatted text and answers the whole text (valid until the next change). A
    // format the formatter rejects appends nothing and reserves nothing.
    const char* format(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    const char* formatf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* text() const { return buffer_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t freeBytes() const { return free_; }
    // Where the next text goes; characters written here (NUL-terminated, within `freeBytes`)
    // become part of the next `format`'s result.
    char* writePosition() { return write_; }
    // The guard bytes after the capacity are intact.
    bool guardIntact() const;

  private:
    char* write_ = nullptr;
    uint32_t free_ = 0;
    char* buffer_ = nullptr;
    uint32_t capacity_ = 0;
};

}  // namespace tv
