// Formatting into fixed buffers: short results stay inline, long ones move to the heap.
#pragma once

#include <cstdarg>

namespace tq {

// Formats into a 256-character buffer, writing at most `maxCount` characters (-1: as many as
// fit). The buffer is always terminated. Answers the number of characters, or -1 when the
// formatting failed or was cut.
int formatBounded(char (&buffer)[256], int maxCount, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

class ShortText {
  public:
    static constexpr int kInlineCapacity = 256;
    // Results up to this many characters stay inline.
    static constexpr int kInlineLimit = 253;

    ShortText() { inline_[0] = 0; }
    ~ShortText() { clear(); }
    ShortText(const ShortText&) = delete;
    ShortText& operator=(const ShortText&) = delete;

    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void formatList(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    const char* text() const { return text_; }
    bool isInline() const { return text_ == inline_; }

  private:
    void clear();
    char inline_[kInlineCapacity];
    char* text_ = inline_;
};

}  // namespace tq
