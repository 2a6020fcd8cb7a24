// The remote server's own lines on standard output. They go through the console line gate, so
// that none lands inside a line a UART is writing there (a UART whose output is "-").
#pragma once

#include <string>

namespace ksnapi {

// A printf-formatted text of whole lines, printed and flushed, or held by the gate until the
// UART's line under way ends.
void printServerLines(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printServerText(const std::string& text);

}  // namespace ksnapi
