#include "framework/tq/support/ShortText.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/tq/trace/TvPrintfHelper.h"

namespace tq {

int formatBounded(char (&buffer)[256], int maxCount, const char* format, va_list args) {
    const int capacity = maxCount < 0 || maxCount > 255 ? 255 : maxCount;
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer, static_cast<size_t>(capacity) + 1, format, copy);
    va_end(copy);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    return n > capacity ? -1 : n;
}

void ShortText::clear() {
    if (text_ != inline_) delete[] text_;
    text_ = inline_;
}

void ShortText::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatList(format, args);
    va_end(args);
}

void ShortText::formatList(const char* format, va_list args) {
    clear();
    const int n = formatBounded(inline_, -1, format, args);
    if (n >= 0 && n <= kInlineLimit) return;
    // The long form: format into a growing buffer, then keep a heap copy of exactly that size.
    tv::TvPrintfHelper formatter;
    va_list copy;
    va_copy(copy, args);
    const char* formatted = formatter.format(format, copy);
    va_end(copy);
    const size_t size = std::strlen(formatted) + 1;
    char* heap = new char[size];
    std::memcpy(heap, formatted, size);
    text_ = heap;
}

}  // namespace tq
