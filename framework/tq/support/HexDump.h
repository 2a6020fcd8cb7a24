// A hexadecimal dump of bytes onto a stream: " xx" per byte, sixteen to a line, each new line
// starting with the prefix. The stream's fill, flags and width are kept.
#pragma once

#include <cstddef>
#include <ostream>

namespace tq {

std::ostream& writeHexDump(std::ostream& out, const void* data, size_t count,
                           const char* linePrefix, bool reverse, bool endLine);

}  // namespace tq
